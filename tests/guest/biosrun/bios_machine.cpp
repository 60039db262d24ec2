/*
 * Boots a machine with the compiled OpenBIOS, watches it from two callbacks and collects what the
 * guest left in RAM. bios_run fills the file-wide s_run, brings the machine up with boot_machine,
 * installs harness_hook and on_vblank and then enters the scheduler. The hook recognises a few
 * kernel addresses as they are dispatched and side-loads the program at the disc boot, while the
 * vblank callback enforces the limit. Either ends the run through stop(), after which bios_run
 * reads the result block and the console ring. Since the state is shared, one run must finish
 * before the next begins.
 */
#include "tests/guest/biosrun/bios_machine.h"

#include <cstring>

#include <fmt/format.h>

#include "bios/openbios_exports.h"
#include "core/bios_hle.h"
#include "core/psx_fiber.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "core/traps.h"
#include "guest/ps1_exe_parser.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_dispatch.h"
#include "interp/fntrace.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/interp/fakes/interp_fakes.h"

extern const psx_bios_backend OpenBIOS_psx_bios_backend;

namespace {

// These are offsets into g_psx_ram, not guest addresses. The block takes the last 128 bytes of the
// 2 MiB: 0x1FFF80 + 0x80 = 0x200000.
constexpr uint32_t k_console = 0xB000;
constexpr uint32_t k_console_magic = 0x30595454u;
constexpr uint32_t k_console_ring = 2040;
constexpr uint32_t k_block = 0x1FFF80;

// The callbacks are plain function pointers without a context argument, so they find their run
// here. `options` and `result` point at bios_run's parameter and local and hold only while it
// runs.
struct Run {
    const BiosRunOptions *options = nullptr;
    BiosRunResult *result = nullptr;
    int (*next_hook)(CPUState *, uint32_t) = nullptr;
    std::vector<uint8_t> reference;  // the side-loaded text, kept alive as the host shell keeps it
    Korvalith::PS1Executable exe;
    bool have_exe = false;
    size_t shell_gp0_start = 0;
} s_run;

void stop(void) { psx_request_return_to_lobby(); }

// The program's text as the host shell registers a game's image: RAM that still holds it runs compiled.
void register_text(void)
{
    s_run.reference = s_run.exe.payload;
    // The registration gets a pointer into s_run, so `reference` must not be resized during the
    // run. The mask drops the segment bits: 0x80010000 becomes 0x00010000.
    dirty_ram_register_text_image(s_run.exe.header.load_address() & 0x1FFFFFFFu, s_run.reference.data(),
                                  uint32_t(s_run.reference.size()));
}

void side_load(CPUState *ctx)
{
    const auto &h = s_run.exe.header;
    const uint32_t phys = h.load_address() & 0x1FFFFFFFu;
    std::memcpy(&g_psx_ram[phys], s_run.exe.payload.data(), s_run.exe.payload.size());
    if (h.bss_size())
        std::memset(&g_psx_ram[h.bss_address() & 0x1FFFFFFFu], 0, h.bss_size());
    register_text();
    // A block left by an earlier stage must not be read as this program's result.
    std::memset(&g_psx_ram[k_block], 0, 128);
    // The entry state the BIOS gives a boot executable.
    ctx->gpr[28] = h.gp();
    // A zero stack base in the header means the program names none, and the fixed top is used
    // instead.
    const uint32_t sp = h.sp_base() ? h.sp_base() + h.sp_offset() : 0x801FFF00u;
    ctx->gpr[29] = ctx->gpr[30] = sp;
    ctx->gpr[4] = 1;
    ctx->gpr[5] = 0;
    // When the program's entry function returns it lands in the halt loop, which harness_hook
    // takes as the end of the run.
    ctx->gpr[31] = OPENBIOS_HALT_LOOP;
    ctx->cop0[PSX_COP0_SR] = 0x40000401u;
    ctx->write32(0x1F801074, 0);
    ctx->write32(0x1F801070, 0);
    g_fake.game_started = 1;
    s_run.result->side_loaded = true;
}

// Sees dispatched addresses in physical form, hence the masks on the constants. It only observes
// or redirects; the return value is that of the hook it displaced, or 0 without one.
int harness_hook(CPUState *ctx, uint32_t phys)
{
    BiosRunResult &r = *s_run.result;
    if (phys == OPENBIOS_EXCEPTION_ENTRY)
        ++r.exception_entries;
    if (phys == (OPENBIOS_SHELL_ENTRY & 0x1FFFFFFFu) && !r.shell_entry_cycle) {
        r.shell_entry_cycle = psx_get_cycle_count();
        s_run.shell_gp0_start = g_fake.gp0_words.size();
    }
    // boot_disc_cycle doubles as the once-only guard. It is set before after_boot runs because
    // that callback may dispatch guest calls, which come back through this hook.
    if (phys == (OPENBIOS_BOOT_DISC & 0x1FFFFFFFu) && !r.side_loaded && !r.boot_disc_cycle) {
        r.boot_disc_vblank = r.vblanks;
        r.boot_disc_cycle = psx_get_cycle_count();
        // Counted before after_boot, so that drawing done by the callback is not put down to the
        // shell.
        r.shell_gp0_words = g_fake.gp0_words.size() - s_run.shell_gp0_start;
        if (s_run.options->after_boot)
            s_run.options->after_boot(ctx);
        if (s_run.have_exe && !s_run.options->insert_disc) {
            side_load(ctx);
            psx_scheduler_resume_at(s_run.exe.header.entry_point());
        }
        if (s_run.options->stop_at_boot_disc)
            stop();
    }
    // The halt loop means a return only once a program has started; reached earlier, it does not
    // end the run.
    if (phys == (OPENBIOS_HALT_LOOP & 0x1FFFFFFFu) && (r.side_loaded || fntrace_is_game_started())) {
        r.returned = true;
        stop();
    }
    return s_run.next_hook ? s_run.next_hook(ctx, phys) : 0;
}

void on_vblank(void)
{
    BiosRunResult &r = *s_run.result;
    ++r.vblanks;
    if (r.shell_entry_cycle && !r.shell_frame_cycle) {
        r.shell_frame_cycle = psx_get_cycle_count();
        if (s_run.options->stop_at_shell_frame)
            stop();
    }
    // With max_vblanks = 20 the twentieth vblank ends the run.
    if (r.vblanks >= s_run.options->max_vblanks) {
        r.stopped_at_limit = true;
        stop();
    }
}

// As the interpreter tests bring the machine up, but with the real ROM and the compiled OpenBIOS active,
// the instruction-cache model on, and the context at the reset vector.
void boot_machine(CPUState *ctx, const BiosRunOptions &options)
{
    interp_test_reset(ctx);
    psx_fiber_threads_reset();
    g_psx_icache_active = -1;
    psx_bios_activate(options.backend ? options.backend : &OpenBIOS_psx_bios_backend);
    memory_init(options.rom ? options.rom : OPENBIOS_ROM_FILE);
    psx_cycles_reset_for_boot();
    dma_init();
    timers_init();
    interrupts_init();
    psx_icache_reset();
    psx_idle_reset();
    test_boot(ctx);
    psx_hle_ring_clear();
}

} // namespace

std::string bios_console_text(uint32_t *count)
{
    uint32_t magic, n;
    std::memcpy(&magic, &g_psx_ram[k_console], 4);
    std::memcpy(&n, &g_psx_ram[k_console + 4], 4);
    if (count)
        *count = magic == k_console_magic ? n : 0;
    if (magic != k_console_magic)
        return {};
    std::string text;
    // n counts every character written, so the ring holds the last 2,040 at most. With n = 2100
    // the loop takes i = 60 to 2099, reading slots 60 to 2039 and then 0 to 59, oldest first.
    const uint32_t kept = n < k_console_ring ? n : k_console_ring;
    for (uint32_t i = n - kept; i != n; ++i)
        text += char(g_psx_ram[k_console + 8 + i % k_console_ring]);
    return text;
}

std::string bios_describe_block(const uint32_t b[32])
{
    std::string s = fmt::format("magic {:08X} status {} passed {} failed {} first failed {} results {}:", b[0], b[1], b[2],
                                b[3], b[4], b[5]);
    // The results begin at word 6 of 32, so at most 26 fit, whatever count the program stored.
    for (uint32_t i = 0; i < 26 && i < b[5]; ++i)
        s += fmt::format(" {:08X}", b[6 + i]);
    return s;
}

BiosRunResult bios_run(CPUState *ctx, const BiosRunOptions &options)
{
    BiosRunResult result;
    s_run = Run{};
    s_run.options = &options;
    s_run.result = &result;
    if (options.exe) {
        std::string error;
        auto exe = Korvalith::PS1ExeParser::parse_file(options.exe, error);
        if (!exe) {
            // The reason travels in the console text; the machine has not been touched and the
            // other fields keep their defaults.
            result.console = "cannot read " + std::string(options.exe) + ": " + error;
            return result;
        }
        s_run.exe = *exe;
        s_run.have_exe = true;
    }
    boot_machine(ctx, options);
    fntrace_set_game_range(0, 0);
    if (options.insert_disc) {
        options.insert_disc();
        // The BIOS loads the program; the runtime knows its image and marks the game's start at its entry.
        if (s_run.have_exe) {
            fntrace_set_game_range(s_run.exe.header.entry_point(), 0);
            register_text();
        }
    }
    psx_hle_scheduler_set_default(options.hle_scheduler ? 1 : 0);
    psx_bios_hle_configure(0, options.boot_skip ? 1 : 0);
    // Taken after the configure call, which may install or clear the BIOS hook. Done earlier, the
    // harness would chain to a stale hook or be overwritten itself.
    s_run.next_hook = g_psx_bios_hle_hook;
    g_psx_bios_hle_hook = harness_hook;
    g_fake.on_vblank_tick = on_vblank;
    // A leftover stop request would end this run at once, and this run's own must not reach the
    // next.
    psx_clear_return_to_lobby();
    psx_scheduler_run(ctx);
    psx_clear_return_to_lobby();
    g_fake.on_vblank_tick = nullptr;
    result.cycles = psx_get_cycle_count();
    result.entered = result.side_loaded || fntrace_is_game_started();
    result.fiber_threads = psx_fiber_threads_created();
    std::memcpy(result.result_block, &g_psx_ram[k_block], sizeof result.result_block);
    result.console = bios_console_text(&result.console_count);
    return result;
}
