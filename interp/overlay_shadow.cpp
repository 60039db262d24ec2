// interp/overlay_shadow.cpp — the shadow diff of native overlay functions against the interpreter. Main
// thread only; interrupt checks stay suppressed for the whole run so that both executions see one machine.
#include "interp/overlay_shadow.h"

#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "debug/debug_server.h"
#include "gte/gte.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "interp/ls_shadow.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_loader_control.h"
#include "interp/overlay_loader_diag.h"

namespace {

// Bounds the follow-up dispatches of the native part, not its instructions, so a chain of jumps
// that misses the return address still ends.
constexpr int k_native_step_limit = 8192;

// sequence is the value of calls for that run, which counts from 1. reg repeats index for a gpr
// difference and is -1 otherwise; hi and lo are flags that name the differing register, not its
// contents. The trace fields stay 0 when the replay could not begin.
struct DivergenceRecord {
    uint64_t sequence;
    uint32_t entry;
    int32_t kind;
    int32_t index;
    uint64_t native_cycles;
    uint64_t interp_cycles;
    uint32_t trace_ops;
    uint32_t replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc;
    uint32_t trace_address;
    uint32_t trace_expected;
    uint32_t trace_actual;
    int32_t reg;
    uint32_t native_value;
    uint32_t interp_value;
    int32_t hi;
    int32_t lo;
};

// Holds the registers of the first divergence only; later ones leave it alone, so the dump keeps
// showing where the trouble began.
struct Detail {
    bool captured;
    uint32_t entry;
    uint32_t native_gpr[32], interp_gpr[32];
    uint32_t native_hi, native_lo, interp_hi, interp_lo;
};

// What a run changes and puts back at its end or on an escape.
struct Saved {
    int native_exec;
    OverlayCheckSettings checks;
    int32_t mmio_watch;
    int32_t phase;
    int32_t call_bail;
    uint32_t debug_function;
};

// One static instance serves all runs, so runs cannot nest: in_shadow covers the whole run, while
// candidate is 0 or more only during the native part. The escape code tells the two parts apart by
// candidate.
struct ShadowState {
    bool diff_mode;
    uint32_t diff_address;  // 0: every candidate
    bool in_shadow;
    int candidate = -1;  // whose native part runs
    uint64_t epoch;
    bool scheduler_bail;
    bool replays_open;  // GTE, cycle and cache replays of the native part
    Saved saved;

    // Goes up once the interpreted part has come back, so a run that escapes during that part
    // counts in escapes but not here. skipped counts runs that ended without a comparison.
    uint64_t calls;
    uint64_t divergences;
    uint64_t skipped;
    uint32_t escapes;
    uint32_t escapes_native;
    Detail detail;
    DivergenceRecord records[k_overlay_shadow_record_capacity];
    int record_count;
};

ShadowState s_shadow;

// The ranges are half open, so neighbours that merely touch do not overlap: 0x1000 with length
// 0x10 and 0x1010 with length 0x10 give false. An empty range list overlaps nothing.
bool ranges_overlap(const OverlayCandidate &a, const OverlayCandidate &b)
{
    for (int i = 0; i < a.range_count; ++i)
        for (int j = 0; j < b.range_count; ++j)
            if (a.range_start[i] < b.range_start[j] + b.range_length[j] &&
                b.range_start[j] < a.range_start[i] + a.range_length[i])
                return true;
    return false;
}

bool contains(const OverlayCandidate &candidate, uint32_t physical)
{
    // One unsigned compare tests both ends, since an address below the start wraps to a huge
    // value. With start 0x10000 and length 0x100, 0x100FF gives 0xFF and is inside, while 0xFFFF
    // gives 0xFFFFFFFF and is outside.
    for (int r = 0; r < candidate.range_count; ++r)
        if (physical - candidate.range_start[r] < candidate.range_length[r]) return true;
    return false;
}

bool selected(const OverlayCandidate &candidate)
{
    // Dropping the segment bits lets the address be given in virtual form: 0x80012340 becomes
    // 0x00012340. The test for 0 below looks at the address as it was set, before masking.
    uint32_t target = s_shadow.diff_address & 0x1FFFFFFF;
    if (!s_shadow.diff_address) return true;
    if (candidate.entry == target || contains(candidate, target)) return true;
    // Also picks candidates that share code with one entered at the target, even if their own
    // ranges miss it; the chain links the candidates with the same entry.
    for (int k = overlay_loader_first_candidate(target); k >= 0; k = overlay_loader_candidate(k)->next_same_entry)
        if (ranges_overlap(candidate, *overlay_loader_candidate(k))) return true;
    return false;
}

// The clock with the pending batch committed: the replayed clock starts and ends without one, so that
// neither side is charged the other's cycles.
uint64_t committed_cycles(void)
{
    // Advancing by 0 adds no time of its own; the call is made for its side effect of committing
    // the batch before the count is read.
    psx_advance_cycles(0);
    return psx_cycle_count;
}

// Must come before either part runs, because finish and restore_after_native put back what is
// stored here. Each call has to be followed by finish, directly or through end_as_escape.
void save_and_quiet(void)
{
    Saved &saved = s_shadow.saved;
    saved.native_exec = overlay_loader_get_native_exec();
    overlay_dispatch_checks_save(&saved.checks);
    saved.mmio_watch = g_shadow_mmio_watch;
    saved.phase = g_exec_phase;
    saved.call_bail = g_psx_call_bail;
    saved.debug_function = g_debug_current_func_addr;
    // Only the suppression changes; the two counters are written back with the values just read.
    overlay_dispatch_checks_restore({true, saved.checks.calls, saved.checks.suppressed});
    // Native execution stays off through both parts until finish; the candidate itself is started
    // directly by overlay_dispatch_run_function.
    overlay_loader_set_native_exec(0);
    g_shadow_mmio_watch = 1;
}

// The debug function, the check counters and the call bail, as the native part found them.
void restore_after_native(void)
{
    const Saved &saved = s_shadow.saved;
    g_debug_current_func_addr = saved.debug_function;
    // The checks remain suppressed at this point. The caller's own setting returns only with
    // finish, which therefore has to come after this function.
    overlay_dispatch_checks_restore({true, saved.checks.calls, saved.checks.suppressed});
    g_psx_call_bail = saved.call_bail;
}

// Leaves the debug function and the call bail alone: a run that stops after the interpreted part
// keeps what the interpreter left in them, and the other paths call restore_after_native first.
void finish(void)
{
    const Saved &saved = s_shadow.saved;
    s_shadow.in_shadow = false;
    s_shadow.candidate = -1;
    overlay_loader_set_native_exec(saved.native_exec);
    overlay_dispatch_checks_restore(saved.checks);
    g_shadow_mmio_watch = saved.mmio_watch;
    g_exec_phase = saved.phase;
}

// The first field, in the order of the kinds, where the native end state differs.
struct Difference {
    int32_t kind = 0;
    int32_t index = -1;
    uint32_t native = 0, interp = 0;
};

template <typename T>
bool differs(Difference *d, int32_t kind, const T *native, const T *interp, int count, bool indexed)
{
    // Values are compared at full width, but the difference keeps only their low 32 bits. Ready
    // cycles 0x100000005 and 0x5 differ, yet both are reported as 5.
    for (int i = 0; i < count; ++i)
        if (native[i] != interp[i]) {
            *d = {kind, indexed ? i : -1, uint32_t(native[i]), uint32_t(interp[i])};
            return true;
        }
    return false;
}

// The chain of || stops at the first field that differs, so its order decides the reported kind.
// Cycles come last: a timing difference is reported only when all the compared registers and stall
// fields agree. A kind of 0 means that nothing differed.
Difference compare(const CPUState &n, const CPUState &i, uint64_t native_cycles, uint64_t interp_cycles)
{
    Difference d;
    uint32_t n_stall_reg = n.stall_reg, i_stall_reg = i.stall_reg;
    uint32_t n_prev = n.prev_load_reg, i_prev = i.prev_load_reg;
    uint32_t n_pending = n.pending_load_reg, i_pending = i.pending_load_reg;
    uint64_t cycles[2] = {native_cycles, interp_cycles};
    (void)(differs(&d, k_shadow_pc, &n.pc, &i.pc, 1, false) || differs(&d, k_shadow_gpr, n.gpr, i.gpr, 32, true) ||
           differs(&d, k_shadow_hi, &n.hi, &i.hi, 1, false) || differs(&d, k_shadow_lo, &n.lo, &i.lo, 1, false) ||
           differs(&d, k_shadow_cop0, n.cop0, i.cop0, 32, true) ||
           differs(&d, k_shadow_gte_data, n.gte_data, i.gte_data, 32, true) ||
           differs(&d, k_shadow_gte_ctrl, n.gte_ctrl, i.gte_ctrl, 32, true) ||
           differs(&d, k_shadow_muldiv_ready, &n.muldiv_ready_cycle, &i.muldiv_ready_cycle, 1, false) ||
           differs(&d, k_shadow_gte_ready, &n.gte_ready_cycle, &i.gte_ready_cycle, 1, false) ||
           differs(&d, k_shadow_load_stall, n.load_stall, i.load_stall, 33, true) ||
           differs(&d, k_shadow_stall_reg, &n_stall_reg, &i_stall_reg, 1, false) ||
           differs(&d, k_shadow_prev_load, &n_prev, &i_prev, 1, false) ||
           differs(&d, k_shadow_pending_load, &n_pending, &i_pending, 1, false) ||
           differs(&d, k_shadow_load_latency, &n.pending_load_latency, &i.pending_load_latency, 1, false) ||
           differs(&d, k_shadow_cycles, &cycles[0], &cycles[1], 1, false));
    return d;
}

struct ReplayResult {
    bool exact;
    uint32_t position;
    int kind;
    uint32_t pc, address, expected, actual;
};

// Demotes the candidate on each divergence, whatever the kind. The detail and the record are only
// for diagnosis and may be left out when their space is used up; the divergence counter still goes
// up.
void note_divergence(int index, const Difference &d, const CPUState &native, const CPUState &interp,
                     uint64_t native_cycles, uint64_t interp_cycles, uint32_t trace_ops, const ReplayResult &replay)
{
    const OverlayCandidate &candidate = *overlay_loader_candidate(index);
    ++s_shadow.divergences;
    overlay_dispatch_demote(index);
    // Tests the flag and not d.kind, because a run cut short by a thread switch may already have
    // been given another kind, such as a differing pc.
    if (s_shadow.scheduler_bail) {
        overlay_loader_set_candidate_state(index, k_overlay_blacklisted);
        overlay_loader_note("blacklist shadow scheduler divergence 0x%08X", candidate.entry);
    }
    Detail &detail = s_shadow.detail;
    if (!detail.captured) {
        detail.captured = true;
        detail.entry = candidate.entry;
        memcpy(detail.native_gpr, native.gpr, sizeof detail.native_gpr);
        memcpy(detail.interp_gpr, interp.gpr, sizeof detail.interp_gpr);
        detail.native_hi = native.hi;
        detail.native_lo = native.lo;
        detail.interp_hi = interp.hi;
        detail.interp_lo = interp.lo;
    }
    int same_entry = 0;
    // The cap per entry keeps one entry from filling the shared list: its 17th divergence is
    // counted but not stored, even while the list has room.
    for (int r = 0; r < s_shadow.record_count; ++r) same_entry += s_shadow.records[r].entry == candidate.entry;
    if (s_shadow.record_count >= k_overlay_shadow_record_capacity || same_entry >= k_overlay_shadow_records_per_entry)
        return;
    s_shadow.records[s_shadow.record_count++] = {
        s_shadow.calls, candidate.entry, d.kind, d.index, native_cycles, interp_cycles, trace_ops,
        replay.position, replay.kind, replay.pc, replay.address, replay.expected, replay.actual,
        d.kind == k_shadow_gpr ? d.index : -1, d.native, d.interp, d.kind == k_shadow_hi, d.kind == k_shadow_lo};
}

// Ends a run that an exception or the scheduler left in the middle.
void end_as_escape(void)
{
    // Only an escape out of the native part is held against the candidate. During the interpreted
    // part candidate is -1, and the function keeps its standing.
    if (s_shadow.candidate >= 0) {
        overlay_dispatch_demote(s_shadow.candidate);
        ++s_shadow.escapes_native;
        if (gte_precision_speculative_active()) gte_precision_speculative_end();
    }
    // The escape skipped the closing calls in overlay_shadow_run, so the replays are closed here
    // in the same order. The cycle count that psx_cycle_replay_end returns is of no use for an
    // unfinished run.
    if (s_shadow.replays_open) {
        gte_replay_side_effects_end();
        psx_cycle_replay_end();
        psx_icache_shadow_replay_end();
        s_shadow.replays_open = false;
    }
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++s_shadow.escapes;
    restore_after_native();
    finish();
}

}  // namespace

void overlay_loader_set_diff_mode(int on) { s_shadow.diff_mode = on != 0; }
void overlay_loader_set_diff_address(uint32_t address) { s_shadow.diff_address = address; }
int psx_overlay_shadow_diff_active(void) { return s_shadow.in_shadow; }
int overlay_shadow_candidate(void) { return s_shadow.candidate; }

bool overlay_shadow_wanted(int index)
{
    // in_shadow keeps functions called within a run from starting a second one, which would
    // overwrite the saved state.
    if (!s_shadow.diff_mode || s_shadow.in_shadow) return false;
    const OverlayCandidate &candidate = *overlay_loader_candidate(index);
    // Without a diff address a candidate is diffed until it has passed 32 times and is then left
    // to normal dispatch. With an address set the limit does not apply, and a selected candidate
    // is diffed at each dispatch.
    return candidate.entry >= 0x10000 && selected(candidate) &&
           (s_shadow.diff_address || candidate.shadow_diff_passes < k_overlay_shadow_pass_limit);
}

int overlay_shadow_run(CPUState *ctx, int index, uint32_t address)
{
    ShadowState &s = s_shadow;
    // Read before the guest code runs, since the interpreted function may change register 31; both
    // parts need the same return address.
    const uint32_t return_address = ctx->gpr[31];
    s.in_shadow = true;
    s.epoch = psx_exception_setjmp_epoch();
    s.scheduler_bail = false;
    save_and_quiet();
    // Taken before the interpreter touches ctx, so that the native part can later start from
    // identical registers.
    const CPUState entry_state = *ctx;
    const uint64_t start = committed_cycles();

    bool recording = psx_icache_shadow_record_begin();
    recording = recording && ls_shadow_record_begin();
    // Without a recording there is nothing to compare with, but the dispatch must still be served:
    // the code runs interpreted and the run counts as skipped. The cache recording may already be
    // open, hence the abort.
    if (!recording) {
        dirty_ram_dispatch(ctx, address, return_address);
        ++s.calls;
        ++s.skipped;
        psx_icache_shadow_abort();
        finish();
        return 1;
    }
    dirty_ram_dispatch(ctx, address, return_address);
    uint32_t trace_ops = 0;
    int saw_exception = 0;
    const bool usable = ls_shadow_record_end(&trace_ops, &saw_exception);
    ++s.calls;
    const CPUState interp = *ctx;
    const uint64_t interp_cycles = committed_cycles() - start;
    // An incomplete recording or one with an exception cannot be replayed. The interpreter's
    // result stands in ctx, and the candidate neither gains a pass nor is demoted.
    if (!usable || saw_exception) {
        ++s.skipped;
        psx_icache_shadow_abort();
        finish();
        return 1;
    }

    // The native part works on this copy, so whatever it does to the registers does not reach ctx.
    CPUState scratch = entry_state;
    // Each replay opens only if the one before it did, and they are closed below in reverse order.
    // If any fails to open, the native function is not run.
    const bool replaying = ls_shadow_replay_begin();
    const bool cache = replaying && psx_icache_shadow_replay_begin();
    const bool cycles = cache && psx_cycle_replay_begin(start);
    const bool gte = cycles && gte_replay_side_effects_begin();
    uint64_t native_cycles = 0;
    if (gte) {
        // Both are set before native code starts, because an exception or the scheduler can leave
        // it without coming back here; end_as_escape relies on them to clean up.
        s.replays_open = true;
        s.candidate = index;
        overlay_dispatch_run_function(&scratch, index);
        // A native function may return with pc set to where execution goes on. Those targets are
        // dispatched until the return address is reached, no target is left, a call bail is raised
        // or the limit is met.
        for (int steps = 0; scratch.pc && scratch.pc != return_address && !g_psx_call_bail &&
                            steps < k_native_step_limit;
             ++steps) {
            const uint32_t target = scratch.pc;
            // Cleared first, so that a nonzero pc after the call is a new target and not the old
            // one.
            scratch.pc = 0;
            g_exec_phase = 3;
            psx_dispatch_call(&scratch, target, return_address);
        }
        s.candidate = -1;
        s.replays_open = false;
    }
    if (gte) gte_replay_side_effects_end();
    if (cycles) {
        // Commits the last batch while the replayed clock is still in place, so those cycles count
        // for the native part. With a start of 1000 and a replayed end of 1480 it is charged 480.
        committed_cycles();
        native_cycles = psx_cycle_replay_end() - start;
    }
    if (cache) psx_icache_shadow_replay_end();
    ReplayResult replay{};
    if (replaying)
        replay.exact = ls_shadow_replay_end(&replay.position, &replay.kind, &replay.pc, &replay.address,
                                            &replay.expected, &replay.actual);
    psx_icache_shadow_abort();
    restore_after_native();

    Difference d;
    // If the native part did not run or its accesses left the recording, its end state says
    // nothing useful, so the registers are not compared.
    if (!gte || !replay.exact)
        d.kind = k_shadow_replay;
    else
        d = compare(scratch, interp, native_cycles, interp_cycles);
    // A thread switch counts as a divergence even when the end states agree, since the native part
    // was cut short.
    if (!d.kind && s.scheduler_bail) d.kind = k_shadow_scheduler_bail;
    OverlayCandidate &candidate = *overlay_loader_candidate(index);
    if (!d.kind) {
        if (candidate.shadow_diff_passes < k_overlay_shadow_pass_limit) ++candidate.shadow_diff_passes;
    } else {
        note_divergence(index, d, scratch, interp, native_cycles, interp_cycles, trace_ops, replay);
    }
    finish();
    return 1;
}

// Ends only a run begun at the given epoch or later. A run of epoch 5 ends on an escape to 5 or 4,
// but goes on when the escape is to 6, which was set up inside it.
void overlay_loader_shadow_escape_fixup(uint64_t epoch)
{
    overlay_dispatch_flush_on_escape();
    if (s_shadow.in_shadow && s_shadow.epoch >= epoch) end_as_escape();
}

// Unlike the exception case no epoch is compared: whichever run is open ends.
void overlay_loader_shadow_scheduler_escape_fixup(void)
{
    overlay_dispatch_flush_on_escape();
    if (s_shadow.in_shadow) end_as_escape();
    overlay_dispatch_forget_native_calls();
}

// Returns 0 outside the native part, and then changes nothing. Otherwise the call bail stops the
// dispatch loop of overlay_shadow_run, and scheduler_bail makes the run a divergence that
// blacklists the candidate.
int overlay_loader_shadow_native_thread_switch_bail(void)
{
    if (s_shadow.candidate < 0) return 0;
    s_shadow.scheduler_bail = true;
    g_psx_call_bail = 1;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Diagnostics

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *address)
{
    if (calls) *calls = s_shadow.calls;
    if (divergences) *divergences = s_shadow.divergences;
    // This is the entry of the first divergence, not of the latest; 0 until there is one.
    if (address) *address = s_shadow.detail.captured ? s_shadow.detail.entry : 0;
}

int overlay_loader_dump_shadow(char *buffer, int size)
{
    const ShadowState &s = s_shadow;
    OverlayJsonOut out{buffer, size, 0};
    out.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
            "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,"
            "\"records\":[",
            s.diff_mode, (unsigned long long)s.calls, (unsigned long long)s.divergences,
            (unsigned long long)s.skipped, (unsigned long long)overlay_dispatch_stats().interior_gated, s.in_shadow,
            overlay_loader_get_native_exec(), s.escapes, s.escapes_native);
    for (int i = 0; i < s.record_count && out.room(200); ++i) {
        const DivergenceRecord &r = s.records[i];
        // The ram_ fields are fixed text, as memory is not compared directly; an access that
        // strays from the recording appears in the trace_ fields.
        out.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":-1,\"ram_native\":\"0x00000000\","
                "\"ram_interp\":\"0x00000000\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                i ? "," : "", (unsigned long long)r.sequence, r.entry, r.kind, r.index, r.reg, r.native_value,
                r.interp_value, r.hi, r.lo, (unsigned long long)r.native_cycles, (unsigned long long)r.interp_cycles,
                r.trace_ops, r.replay_ops, r.trace_kind, r.trace_pc, r.trace_address, r.trace_expected,
                r.trace_actual);
    }
    out.add("]}");
    return out.length;
}

int overlay_loader_dump_shadow_detail(char *buffer, int size)
{
    static const char *const k_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                            "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                            "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    const Detail &d = s_shadow.detail;
    OverlayJsonOut out{buffer, size, 0};
    out.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", d.captured, d.captured ? d.entry : 0);
    bool first = true;
    for (int r = 0; r < 32; ++r) {
        // Lists only registers that differ, so the list can be empty for a captured divergence,
        // for example one in hi or in the cycles.
        if (d.native_gpr[r] == d.interp_gpr[r]) continue;
        out.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r,
                k_names[r], d.native_gpr[r], d.interp_gpr[r]);
        first = false;
    }
    out.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},"
            "\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
            d.native_hi, d.interp_hi, d.native_lo, d.interp_lo);
    return out.length;
}
