// A test "BIOS" for host-shell runs: the registry's one backend (a user's BIOS, not a shipped one) matches a
// 512 KiB ROM of zero bytes, and
// its dispatcher boots the PS-X EXE named by KORVALITH_SIDELOAD_EXE straight from the reset vector,
// running it as compiled game code until it returns.
#include "tests/host/sideload/sideload_bios.h"

#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/traps.h"
#include "disc/digest.h"
#include "guest/ps1_exe_parser.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> s_text;  // the reference text of the guard, kept for the run

uint32_t zero_rom_crc()
{
    static const std::vector<uint8_t> zeros(k_sideload_rom_bytes, 0);
    return crc32_compute(zeros.data(), zeros.size());
}

struct psx_bios_image s_image = {0, 0, 0, 0, 0, k_sideload_rom_bytes, zero_rom_crc(), 0, "", "sideload", 0};

[[noreturn]] void fail(const char *what, uint32_t address)
{
    std::fprintf(stderr, "sideload: %s at 0x%08X\n", what, address);
    std::fflush(stderr);
    std::_Exit(3);
}

void boot(CPUState *ctx)
{
    const char *path = std::getenv("KORVALITH_SIDELOAD_EXE");
    std::string message;
    auto exe = path ? Korvalith::PS1ExeParser::parse_file(path, message) : std::nullopt;
    if (!exe)
        fail("no program to boot (KORVALITH_SIDELOAD_EXE)", 0);
    const uint32_t phys = exe->header.load_address() & 0x1FFFFFFFu;
    std::memcpy(memory_get_ram_ptr() + phys, exe->payload.data(), exe->payload.size());
    s_text = exe->payload;
    dirty_ram_register_text_image(phys, s_text.data(), uint32_t(s_text.size()));
    ctx->cop0[PSX_COP0_SR] = 0;
    ctx->gpr[29] = 0x801FFF00u;
    ctx->gpr[28] = exe->header.gp();
    ctx->gpr[31] = k_sideload_exit_address;
    ctx->pc = exe->header.entry_point();
}

void dispatch(CPUState *ctx, uint32_t address)
{
    if ((address & 0x1FFFFFFFu) == 0x1FC00000u)
        boot(ctx);
    else
        ctx->pc = address;
    while (ctx->pc && ctx->pc != k_sideload_exit_address) {
        const uint32_t pc = ctx->pc;
        if (!psx_dispatch_game_compiled(ctx, pc))
            fail("no compiled code", pc);
    }
    ctx->pc = 0;
}

void dispatch_call(CPUState *ctx, uint32_t address, uint32_t)
{
    dispatch(ctx, address);
}

const psx_bios_backend s_backend = {&s_image, dispatch, dispatch_call, nullptr, 0, nullptr, 0};

}  // namespace

const psx_bios_backend *const psx_bios_builtin_registry[] = {&s_backend};
const uint32_t psx_bios_builtin_registry_count = 1;
