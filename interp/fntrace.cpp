// interp/fntrace.cpp — the per-dispatch hook: observers, recent-dispatch rings, the parity trace feed,
// game-start detection and the armed call trace.
#include "interp/fntrace.h"
#include "interp/fntrace_inline.h"
#include "interp/fntrace_observers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "disc/cdrom.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_dispatch.h"
#include "guest/psx_game_image.h"
#include "host/host_frame.h"
#include "interp/interp_diag.h"
#include "mods/mod_runtime.h"
#include "state/boot_state.h"
#include "xlate/text_xlate.h"

FntraceTailEntry g_disp_tail[k_fntrace_tail_size];
uint64_t g_disp_tail_seq;
FntraceSpDomainEntry g_spdom_ring[k_fntrace_spdom_size];
uint64_t g_spdom_seq;
FntraceEntry *g_fntrace_ring;
uint64_t g_fntrace_seq;

uint32_t g_psx_recent_fn[64];
uint32_t g_psx_recent_fn_i;
uint32_t g_psx_recursion_func;
FntraceRoad g_fntrace_road = {1, 0, 0, 0, 0};

namespace {

int s_game_started;
uint32_t s_arm_targets[32];
int s_arm_count;
int s_arm_record_all;
int s_trace_all = -1;

// The short road's summary words: a trace armed (or the setting not yet read), and the game's start
// still to be detected.
void refresh_rare(void)
{
    g_fntrace_road.rare = (s_arm_count | s_arm_record_all | s_trace_all) != 0;
    g_fntrace_road.start_pending = !s_game_started && g_fntrace_road.entry_phys != 0;
}

bool trace_all(void)
{
    if (s_trace_all < 0) {
        const char *v = getenv("PSX_FNTRACE_ALL");
        s_trace_all = (v && v[0] && v[0] != '0') ? 1 : 0;
        refresh_rare();
    }
    return s_trace_all != 0;
}

bool armed(uint32_t target)
{
    for (int i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == target)
            return true;
    return false;
}

// The ring is large; it is allocated once, on the first recorded entry, and lives for the process.
FntraceEntry *ring(void)
{
    if (!g_fntrace_ring) {
        g_fntrace_ring = static_cast<FntraceEntry *>(calloc(k_fntrace_ring_size, sizeof(FntraceEntry)));
        if (!g_fntrace_ring)
            return nullptr;
    }
    return g_fntrace_ring;
}

[[gnu::noinline]] void start_actions(CPUState *ctx)
{
    s_game_started = 1;
    refresh_rare();
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    boot_state_trigger_capture(ctx);
}

// A dispatch into the game's text before its start: the start when that text may run natively.
[[gnu::noinline]] void start_if_text_native(CPUState *ctx, uint32_t target)
{
    if (dirty_ram_text_image_registered() && psx_game_text_native_ok(target))
        start_actions(ctx);
}

// The start test once the start is known to be pending: a dispatch to the entry, or into the game's text
// where it may run natively (the text's extent tested in line, the rest out of line).
inline void check_start(CPUState *ctx, uint32_t target)
{
    const uint32_t phys = target & 0x1FFFFFFFu;
    if (phys == g_fntrace_road.entry_phys)
        start_actions(ctx);
    else if (phys >= k_psx_game_text_lo && phys < k_psx_game_text_hi)
        start_if_text_native(ctx, target);
}

bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';'; }

}  // namespace

int fntrace_init(void) { return ring() ? 0 : -1; }

void fntrace_set_game_range(uint32_t entry, uint32_t)
{
    g_fntrace_road.entry_phys = entry & 0x1FFFFFFFu;
    s_game_started = 0;
    refresh_rare();
}

int fntrace_is_game_started(void) { return s_game_started; }
void fntrace_restore_game_started(int flag)
{
    s_game_started = flag != 0;
    refresh_rare();
}

void fntrace_maybe_mark_game_started(CPUState *ctx, uint32_t target)
{
    if (s_game_started || g_fntrace_road.entry_phys == 0)
        return;
    check_start(ctx, target);
}

void fntrace_mark_game_started(CPUState *ctx)
{
    if (!s_game_started)
        start_actions(ctx);
}

uint32_t parity_rw_cb(CPUState *ctx, uint32_t address) { return ctx->read32(address); }

namespace {

// A stack switch of more than 64 KiB: the stack-domain ring's entry, with the current thread's TCB.
[[gnu::noinline]] void record_sp_domain(uint32_t target, uint32_t ra, uint32_t sp)
{
    if (g_fntrace_road.spdom_sp != 0) {
        const uint64_t seq = g_spdom_seq++;
        uint32_t tcb = psx_read_word(0x108);
        if (tcb != 0)
            tcb = psx_read_word(tcb & 0x1FFFFFFFu);
        g_spdom_ring[seq & (k_fntrace_spdom_size - 1)] =
            FntraceSpDomainEntry{seq, psx_get_cycle_count(), g_fntrace_road.spdom_sp, sp, target, ra, tcb,
                                 uint32_t(s_frame_count)};
    }
    g_fntrace_road.spdom_sp = sp;
}

// The parity trace feed when armed, then the bail record when a bail was flattened since the last one.
[[gnu::noinline]] void record_parity_and_bail(CPUState *ctx, uint32_t target, uint32_t ra, uint32_t sp)
{
    if (g_parity_trace_armed)
        parity_trace_record(0, target, ra, sp, target, parity_rw_cb, ctx);
    if (g_psx_bail_flattened != g_fntrace_road.bail_seen) {
        g_fntrace_road.bail_seen = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }
}

// The armed call trace's entry, when the target is armed (or all are) and the log was not frozen.
[[gnu::noinline]] void record_armed(const CPUState *ctx, uint32_t target, uint32_t ra, uint32_t sp, bool was_frozen)
{
    if (!trace_all() && !s_arm_record_all && (s_arm_count == 0 || !armed(target)))
        return;
    if (was_frozen)
        return;
    FntraceEntry *r = ring();
    if (!r)
        return;
    r[g_fntrace_seq++ & (k_fntrace_ring_size - 1)] = FntraceEntry{
        uint32_t(s_frame_count), target, ra, ctx->gpr[4], ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->gpr[19], sp};
}

inline void write_tail(uint32_t target, uint32_t ra, uint32_t sp)
{
    FntraceTailEntry &tail = g_disp_tail[g_disp_tail_seq++ & (k_fntrace_tail_size - 1)];
    tail = FntraceTailEntry{psx_get_cycle_count(), target, ra, sp};
}

inline void note_freeze(uint32_t target)
{
    if ((target & 0x1FFFFFFFu) < 0x40)
        g_insn_log_frozen = 1;
}

}  // namespace

// The whole record: the observers that want dispatches, the tail ring, then the rare parts, each out of
// line behind one test.
void fntrace_record_full(CPUState *ctx, uint32_t target)
{
    const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
    if (g_mod_runtime_dispatch_observed)
        mod_runtime_on_dispatch(target);

    write_tail(target, ra, sp);

    if (__builtin_expect((g_fntrace_road.spdom_sp ^ sp) > 0xFFFF, 0))
        record_sp_domain(target, ra, sp);

    if (g_text_xlate_dispatch_observed)
        text_xlate_on_dispatch(ctx, target);
    if (__builtin_expect((g_parity_trace_armed != 0) | (g_psx_bail_flattened != g_fntrace_road.bail_seen), 0))
        record_parity_and_bail(ctx, target, ra, sp);
    if (!s_game_started && g_fntrace_road.entry_phys != 0)
        fntrace_maybe_mark_game_started(ctx, target);

    const bool was_frozen = g_insn_log_frozen != 0;
    note_freeze(target);

    if ((s_arm_count | s_arm_record_all | s_trace_all) != 0)
        record_armed(ctx, target, ra, sp, was_frozen);
}

void fntrace_start_test(CPUState *ctx, uint32_t target) { check_start(ctx, target); }

// The short road in line, the rest out of line.
void fntrace_record(CPUState *ctx, uint32_t target) { fntrace_record_inline(ctx, target); }

void fntrace_arm(uint32_t value)
{
    if (value == 0) {
        fntrace_arm_clear();
        return;
    }
    if (value == 0xFFFFFFFFu) {
        s_arm_record_all = 1;
        refresh_rare();
        return;
    }
    if (armed(value) || s_arm_count >= 32)
        return;
    s_arm_targets[s_arm_count++] = value;
    refresh_rare();
}

void fntrace_arm_clear(void)
{
    s_arm_count = 0;
    s_arm_record_all = 0;
    refresh_rare();
}

int fntrace_arm_count(void) { return s_arm_count; }
uint32_t fntrace_arm_get(int index) { return index >= 0 && index < s_arm_count ? s_arm_targets[index] : 0; }
int fntrace_arm_record_all(void) { return s_arm_record_all; }
void fntrace_clear(void) { g_fntrace_seq = 0; }

void fntrace_arm_from_env(const char *name)
{
    const char *v = name ? getenv(name) : nullptr;
    if (!v)
        return;
    const char *p = v;
    while (*p) {
        while (*p && is_separator(*p))
            ++p;
        if (!*p)
            break;
        if ((p[0] | 0x20) == 'a' && (p[1] | 0x20) == 'l' && (p[2] | 0x20) == 'l' && (!p[3] || is_separator(p[3]))) {
            s_arm_record_all = 1;
            refresh_rare();
            p += 3;
            continue;
        }
        char *end = nullptr;
        const unsigned long n = strtoul(p, &end, 0);
        if (end != p && (!*end || is_separator(*end))) {
            fntrace_arm(uint32_t(n));
            p = end;
            continue;
        }
        while (*p && !is_separator(*p))
            ++p;
    }
}

void fntrace_reset_for_tests(void)
{
    s_game_started = 0;
    g_fntrace_road.entry_phys = 0;
    g_fntrace_road.spdom_sp = 0;
    s_arm_count = 0;
    s_arm_record_all = 0;
    s_trace_all = -1;
    g_fntrace_road.bail_seen = g_psx_bail_flattened;
    g_disp_tail_seq = 0;
    g_spdom_seq = 0;
    g_fntrace_seq = 0;
    refresh_rare();
}
