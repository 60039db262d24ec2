// The post-load probe (PSX_POST_LOAD_PROBE=1): for 300 vblanks after every state load, one line of counters
// per vblank and the guest addresses seen while the GPU got no commands.
#include "host/host_frame.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "guest/psx_bios_backend.h"
#include "host/sdl3/sdl3_timer.h"
#include "interp/dirty_ram.h"
#include "render_gl/gpu_gl_renderer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Prints counter differences to stderr for a fixed number of vblanks after being armed. Arming
// takes a baseline and clears the totals; each vblank then reads the counters again, reports the
// change and makes the new reading the baseline. A vblank without GP0 commands counts as a stall,
// and the addresses seen during it gather in two small tables that are printed when the stall or
// the run ends. Both entry points work on the same unlocked statics.
constexpr int k_armed_vblanks = 300;

// Up to 8 distinct addresses with their hit counts.
struct AddressTable {
    uint32_t address[8];
    uint32_t hits[8];
    int count;
    // An address already in the table gets another hit. Once eight are held, a ninth distinct
    // address is dropped, while the eight go on counting.
    void note(uint32_t a)
    {
        for (int i = 0; i < count; ++i)
            if (address[i] == a) {
                ++hits[i];
                return;
            }
        if (count < 8) {
            address[count] = a;
            hits[count++] = 1;
        }
    }
    void print(const char *name, const char *when) const
    {
        std::string line = std::string("post_load_probe ") + name + " (" + when + "):";
        for (int i = 0; i < count; ++i) {
            char entry[40];
            std::snprintf(entry, sizeof entry, " 0x%08X×%u", address[i], hits[i]);
            line += entry;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
};

// Used in two ways: as a reading of the running totals and as the difference between two such
// readings.
struct Baseline {
    uint64_t gp0, vblank_acks, check_entry, check_fast_sr, check_fast_none, total_checks, eval, deliveries;
    uint64_t svc, stores, idle_n, idle_cycles, cycles, ticks;
};

// -1 means the environment has not been looked at yet; after that 0 or 1.
int s_enabled = -1;
int s_left = 0;
int s_index = 0;
uint64_t s_swaps = 0, s_skips = 0, s_dirty_marks = 0, s_gp0_total = 0;
Baseline s_base{};
bool s_in_stall = false;
int s_stall_length = 0;
AddressTable s_stall_pcs{}, s_live_pcs{};

Baseline read_counters(void)
{
    Baseline b{};
    b.gp0 = gpu_get_gp0_count();
    b.vblank_acks = g_vblank_ack_count;
    psx_interrupt_check_path_diag(&b.check_entry, &b.check_fast_sr, &b.check_fast_none, &b.total_checks, &b.eval,
                                  &b.deliveries);
    b.svc = g_plp_svc_calls;
    b.stores = g_guest_store_count;
    b.idle_n = g_idle_skip_count;
    b.idle_cycles = g_idle_skip_cycles;
    b.cycles = psx_cycle_count;
    b.ticks = sdl3::SDL_GetPerformanceCounter();
    return b;
}

// The first non-zero source wins: the last interrupt-check address, then the compiled resume
// address, then the function the debugger tracks.
uint32_t stalled_pc(void)
{
    if (const uint32_t pc = psx_last_irq_check_pc())
        return pc;
    if (const uint32_t pc = psx_compiled_irq_resume_pc())
        return pc;
    return g_debug_current_func_addr;
}

}  // namespace

void post_load_probe_arm(void)
{
    // The variable is read at the first arming and the answer kept. Its value has to start with 1,
    // so "yes" leaves the probe off.
    if (s_enabled < 0) {
        const char *v = std::getenv("PSX_POST_LOAD_PROBE");
        s_enabled = v && v[0] == '1' ? 1 : 0;
    }
    // Disabled: with no vblanks left the per-vblank function returns at once.
    if (!s_enabled) {
        s_left = 0;
        g_plp_cycle_diag = 0;
        return;
    }
    // Arming again during a run starts over, with a new baseline, numbering from 1 and empty
    // tables, so lines of two state loads do not mix.
    s_base = read_counters();
    s_swaps = s_skips = s_dirty_marks = s_gp0_total = 0;
    s_index = 0;
    s_in_stall = false;
    s_stall_length = 0;
    s_stall_pcs = AddressTable{};
    s_live_pcs = AddressTable{};
    gl_renderer_present_probe_reset();
    g_plp_cycle_diag = 1;
    s_left = k_armed_vblanks;
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_on_vblank(int turbo, int presented)
{
    if (s_left <= 0)
        return;
    --s_left;
    ++s_index;
    uint64_t swaps = 0, skips = 0, marks = 0;
    int32_t forced = 0;
    // Takes this vblank's swap, skip and dirty-mark counts from the renderer; they are also added
    // up for the closing line.
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    s_swaps += swaps;
    s_skips += skips;
    s_dirty_marks += marks;
    const Baseline now = read_counters();
    // Unsigned subtraction, so a counter that wrapped still gives the right difference. The first
    // line covers the time from arming to the first vblank, later ones a single vblank.
    const Baseline d{now.gp0 - s_base.gp0,
                     now.vblank_acks - s_base.vblank_acks,
                     now.check_entry - s_base.check_entry,
                     now.check_fast_sr - s_base.check_fast_sr,
                     now.check_fast_none - s_base.check_fast_none,
                     now.total_checks - s_base.total_checks,
                     now.eval - s_base.eval,
                     now.deliveries - s_base.deliveries,
                     now.svc - s_base.svc,
                     now.stores - s_base.stores,
                     now.idle_n - s_base.idle_n,
                     now.idle_cycles - s_base.idle_cycles,
                     now.cycles - s_base.cycles,
                     now.ticks - s_base.ticks};
    s_base = now;
    s_gp0_total += d.gp0;

    const CPUState *cpu = debug_cpu_ptr;
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0, cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    const uint32_t live = cpu ? cpu->pc : 0, ra = cpu ? cpu->gpr[31] : 0;
    int32_t gp9f8 = 0, gpa48 = 0;
    uint32_t tcb = 0;
    // The guest reads need a CPU state with a read function; without them the three values are
    // printed as 0. The word at 0x108 is followed as a pointer, and a zero there is not followed.
    if (cpu && cpu->read32) {
        const uint32_t gp = cpu->gpr[28];
        gp9f8 = int32_t(cpu->read32(gp + 0x9F8));
        gpa48 = int32_t(cpu->read32(gp + 0xA48));
        const uint32_t pcb = cpu->read32(0x108);
        tcb = pcb ? cpu->read32(pcb) : 0;
    }
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int rect_dirty = gl_renderer_present_rect_dirty(int32_t(info.display_x), int32_t(info.display_y),
                                                          int32_t(info.width), int32_t(info.height));
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;

    // Up to two notes per stalled vblank go into the same table. If stalled_pc falls back to the
    // tracked function, that address gets two hits, so hits are not a count of vblanks.
    if (d.gp0 == 0) {
        s_in_stall = true;
        ++s_stall_length;
        s_stall_pcs.note(stalled_pc());
        s_stall_pcs.note(func);
        s_live_pcs.note(live);
    } else if (s_in_stall) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s_index, s_stall_length, irq_pc, resume, func, live, ra, g_call_unit_depth, g_psx_dispatch_depth);
        s_stall_pcs.print("stall_pcs", "end");
        s_live_pcs.print("live_pcs", "end");
        s_in_stall = false;
        s_stall_length = 0;
        s_stall_pcs = AddressTable{};
        s_live_pcs = AddressTable{};
    }
    // Counter ticks become milliseconds: 16,700,000 ticks at 1,000,000,000 per second give 16.70.
    const double host_ms = double(d.ticks) * 1000.0 / double(sdl3::SDL_GetPerformanceFrequency());
    std::fprintf(stderr,
                 "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
                 "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
                 "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
                 "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
                 "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
                 "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
                 "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u "
                 "svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
                 s_index, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc,
                 g_call_unit_depth, g_psx_dispatch_depth, turbo, presented, (unsigned long long)swaps,
                 (unsigned long long)skips, (unsigned long long)marks, forced, rect_dirty, info.width,
                 info.height, info.display_x, info.display_y, int(info.disabled), int(info.depth24),
                 (unsigned long long)d.gp0, 0, 0, 0, 0, 0, 0, 0, 0, psx_get_in_exception(), 0, uint32_t(i_stat),
                 uint32_t(i_mask), 0ull, (unsigned long long)d.deliveries, (unsigned long long)d.vblank_acks, tcb,
                 gp9f8, gpa48, 0ull, 0ull, 0ull, (unsigned long long)d.stores, sr, int(sr & 1), int((sr >> 10) & 1),
                 cause, (unsigned long long)now.cycles, host_ms, (unsigned long long)d.check_entry,
                 (unsigned long long)d.check_fast_sr, (unsigned long long)d.check_fast_none, 0ull,
                 (unsigned long long)d.eval, (unsigned long long)d.deliveries, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull,
                 0ull, (unsigned long long)d.cycles, 0u, (unsigned long long)d.svc, (unsigned long long)d.idle_n,
                 (unsigned long long)d.idle_cycles, 0ull, 0ull);
    if (s_left == 0) {
        // A stall that lasts to the final vblank has had no STALL_END line, so its tables are
        // printed here.
        if (s_in_stall) {
            s_stall_pcs.print("stall_pcs", "done-still-stalled");
            s_live_pcs.print("live_pcs", "done-still-stalled");
        }
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     s_index, (unsigned long long)s_swaps, (unsigned long long)s_skips,
                     (unsigned long long)s_dirty_marks, (unsigned long long)s_gp0_total);
        // Turns off the extra diagnostics that arming turned on.
        g_plp_cycle_diag = 0;
    }
}
