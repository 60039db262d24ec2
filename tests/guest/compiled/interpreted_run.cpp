#include "tests/guest/compiled/interpreted_run.h"

#include <fmt/format.h>

#include "core/memory.h"
#include "core/psx_icache.h"
#include "interp/dirty_ram.h"
#include "tests/interp/fakes/interp_fakes.h"

void guest_prepare_interpreted(CPUState *ctx, const GuestProgram &program)
{
    interp_test_reset(ctx);
    psx_icache_reset();  // the cache model as the core sets it up, as for compiled code
    guest_place(ctx, program, false);
    dirty_ram_mark_executable_range(program.load_address & 0x1FFFFFFFu, uint32_t(program.payload.size()));
}

bool guest_run_interpreted(CPUState *ctx, uint64_t max_dispatches, uint64_t *dispatches, std::string *error)
{
    uint64_t n = 0;
    while (ctx->pc != k_guest_exit_address) {
        if (++n > max_dispatches) {
            *error = fmt::format("still running after {} dispatches (pc 0x{:08X})", max_dispatches, ctx->pc);
            return false;
        }
        const uint32_t pc = ctx->pc;
        ctx->pc = 0;
        if (!dirty_ram_dispatch(ctx, pc, 0) || ctx->pc == 0) {
            *error = fmt::format("the interpreter could not run 0x{:08X} (pc now 0x{:08X})", pc, ctx->pc);
            return false;
        }
    }
    if (dispatches)
        *dispatches = n;
    return true;
}
