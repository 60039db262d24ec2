// interp/overlay_dispatch.cpp — native overlay dispatch: finding a loaded candidate for a guest address,
// proving its code is still in RAM, lazy loads on a miss, the gates, and the native call with the services
// native code calls back (interrupt check points, cycle charge, nested calls, bad entries). Main thread only;
// native calls nest, so everything a call changes is saved and restored around it.
#include "interp/overlay_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "core/host_frame_count.h"
#include "core/interp_services.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "guest/psx_bios_backend.h"
#include "interp/interp_diag.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_native.h"
#include "interp/overlay_shadow.h"

namespace {

// Cache slots are chosen with a bit mask of size minus one, so both sizes must stay powers of two.
constexpr int k_range_cache_size = 16384;
constexpr int k_miss_cache_size = 16384;
constexpr uint32_t k_kseg0 = 0x80000000;
constexpr uint32_t k_kseg1 = 0xA0000000;
constexpr uint32_t k_cdrom_irq = 4;

// An entry is a hint, not a verdict: range_lookup tests the candidate's shape, code and module
// again before using it. A stored -1 does not end a lookup early; the ranges are scanned again, as
// RAM may match a candidate by then.
struct RangeCacheEntry {
    uint32_t key;  // segment | physical
    uint32_t generation;
    int32_t candidate;
};

// An entry counts as a miss while all three generations still equal the current ones, so a change
// of dirty code, of watched code or of the loader voids it without any clearing.
struct MissEntry {
    uint32_t address;
    uint32_t code_generation;     // the dirty-RAM code generation
    uint32_t watched_generation;  // the loader's watched-code generation
    uint32_t loader_generation;
};

// Probe outcomes of a range call.
enum : int32_t { k_probe_none = 0, k_probe_revalidation_failed = 1, k_probe_native = 2, k_probe_device = 3,
                 k_probe_would_run = 4, k_probe_shadow_gated = 5 };

// A diagnostic record of one physical address. range_lookup fills it and resets the outcome, then
// range_call sets the outcome of the same attempt; exact-entry calls do not touch it.
struct Probe {
    uint32_t address;  // physical; 0 disarmed
    uint32_t hits;
    int32_t found;
    int32_t candidate;
    int32_t ranges;
    int32_t matched;
    int32_t outcome;
    int32_t in_range;
};

// Whether every function of a module owner could run natively at a watched-code generation (0: not known).
struct OwnerCheck {
    // forget_module_verdict writes 0 here to force a new check even though the watched-code
    // generation has not moved.
    uint32_t generation;
    bool intact;
};

struct DispatchState {
    RangeCacheEntry range_cache[k_range_cache_size];
    MissEntry miss[k_miss_cache_size];
    uint32_t seen_watched_generation;
    uint32_t seen_loader_generation;
    OwnerCheck owners[k_overlay_owner_capacity];
    uint32_t owners_generation;  // the latest generation a check saw

    // Candidate indexes of the native calls in progress, the innermost last. A call nested beyond
    // the capacity still runs but is not recorded here.
    int32_t active[k_overlay_active_stack_size];
    int active_depth;
    // Segment and physical entry of the innermost native call, 0 when none runs.
    uint32_t running_entry;

    bool native_exec = true;
    bool hot_stats;
    // Physical addresses without duplicates; overlay_loader_native_block_add keeps both rules.
    uint32_t native_block[k_overlay_native_block_capacity];
    int native_block_count;

    bool irq_suppress;
    uint32_t irq_rate_limit;
    uint32_t irq_budget;
    // All ones means that no check has gone through yet, so the first one is not held back by the
    // budget.
    uint64_t last_check_cycle = ~0ull;
    bool irq_no_cdrom;
    bool irq_defer_cdrom;
    bool irq_post_pump;

    // Raised by psx_native_bad_entry while native code runs, and taken down by the native_call it
    // returns to.
    bool bad_entry;
    uint64_t sequence;
    Probe probe;
    OverlayDispatchStats stats;
};

// Static storage: members without an initialiser start at zero, which means no known generations,
// an empty call stack and no interrupt gates.
DispatchState s_dispatch;

}  // namespace

// The cycle flush of the module whose code runs now.
void (*g_overlay_flush_pending_cycles)(void);

namespace {

// Looks at the top three address bits. 0xBFC00000 reduces to 0xA0000000 and passes; 0xC0000000
// stays as it is and is refused.
bool served_segment(uint32_t segment) { return segment == 0 || segment == k_kseg0 || segment == k_kseg1; }

bool in_ranges(const OverlayCandidate &candidate, uint32_t physical)
{
    // The unsigned subtraction tests both ends at once. With a start of 0x10000 and a length of
    // 0x100, address 0x100FF gives 0xFF and is inside, while 0xFFFC wraps to 0xFFFFFFFC and is
    // outside.
    for (int r = 0; r < candidate.range_count; ++r)
        if (physical - candidate.range_start[r] < candidate.range_length[r]) return true;
    return false;
}

bool native_blocked(uint32_t physical)
{
    for (int i = 0; i < s_dispatch.native_block_count; ++i)
        if (s_dispatch.native_block[i] == physical) return true;
    return false;
}

// The code test of a candidate: unchanged pages keep the verdict; otherwise the CRC decides again.
bool code_current(int index, bool count_fastpath)
{
    // Call this with a candidate that is not blacklisted: a matching CRC sets the state to valid,
    // which would bring a blacklisted one back. validate and module_intact both test for that
    // first.
    OverlayCandidate &candidate = *overlay_loader_candidate(index);
    OverlayDispatchStats &stats = s_dispatch.stats;
    int32_t sum = overlay_loader_candidate_pagegen(candidate);
    if (sum == candidate.pagegen_sum) {
        if (candidate.state == k_overlay_valid) {
            if (count_fastpath) ++stats.gen_fastpath;
            return true;
        }
        // Same pages and not valid: the earlier failure stands, so a stale candidate costs no CRC
        // until one of its pages changes.
        return false;
    }
    ++stats.rehashes;
    // Stored before the CRC test, so that the outcome, good or bad, holds for this page sum.
    candidate.pagegen_sum = sum;
    if (overlay_loader_candidate_matches_ram(candidate)) {
        if (candidate.state != k_overlay_valid) ++stats.revalidations;
        overlay_loader_set_candidate_state(index, k_overlay_valid);
        return true;
    }
    ++stats.rehash_misses;
    if (candidate.state == k_overlay_valid) ++stats.invalidations;
    overlay_loader_set_candidate_state(index, k_overlay_stale);
    ++stats.stale_blocks;
    return false;
}

// A module's functions call each other in place, past this dispatcher, so a module serves only while
// every function of it may run natively: none blacklisted or demoted, all matching RAM. The verdict holds
// until watched code is written again or a function of the module is taken out of use.
bool module_intact(int owner)
{
    DispatchState &d = s_dispatch;
    uint32_t generation = overlay_loader_code_generation();
    OwnerCheck &check = d.owners[owner];
    if (check.generation == generation) return check.intact;
    // After a wrap an old verdict could carry a number that comes round again, so all verdicts are
    // dropped.
    if (generation < d.owners_generation) memset(d.owners, 0, sizeof d.owners);  // wrapped
    d.owners_generation = generation;
    int first = 0;
    int count = overlay_loader_owner_candidates(owner, &first);
    bool intact = true;
    // Stops at the first function that fails. Functions after it keep their old state until they
    // are tested themselves.
    for (int k = first; k < first + count && intact; ++k) {
        const OverlayCandidate &sibling = *overlay_loader_candidate(k);
        // The blacklist test comes before code_current, which could otherwise turn the function
        // valid again. Passing false keeps these sibling tests out of the fast-path count.
        intact = sibling.state != k_overlay_blacklisted && !sibling.device_touch && code_current(k, false);
    }
    d.owners[owner] = {generation, intact};
    return intact;
}

// Drops the cached verdict of a candidate's module: one of its functions was taken out of use.
void forget_module_verdict(int index) { s_dispatch.owners[overlay_loader_candidate(index)->owner].generation = 0; }

// The test at dispatch: the candidate's code and its module's (a blacklisted candidate is never used).
bool validate(int index)
{
    const OverlayCandidate &candidate = *overlay_loader_candidate(index);
    // The order matters: the blacklist test guards code_current, and the module check, which may
    // hash many functions, runs last.
    return candidate.state != k_overlay_blacklisted && code_current(index, true) && module_intact(candidate.owner);
}

// A candidate standing for the function whose ranges hold the address: its lowest range starts at its entry.
bool range_shape_fits(const OverlayCandidate &candidate, uint32_t segment, uint32_t physical)
{
    if (candidate.state == k_overlay_blacklisted || candidate.segment != segment || candidate.range_count < 1 ||
        !in_ranges(candidate, physical))
        return false;
    // With ranges at 0x2000 and 0x1000, an entry of 0x1000 fits an address in either range. An
    // entry of 0x2000 does not, because the function's code begins below it.
    uint32_t lowest = candidate.range_start[0];
    for (int r = 1; r < candidate.range_count; ++r)
        if (candidate.range_start[r] < lowest) lowest = candidate.range_start[r];
    return lowest == candidate.entry;
}

// Higher tier first, then the later registered.
bool range_better(int a, int b)
{
    if (b < 0) return true;
    const OverlayCandidate &x = *overlay_loader_candidate(a), &y = *overlay_loader_candidate(b);
    // Between equal tiers the higher index wins, so the result does not depend on the order in
    // which candidates are visited.
    return x.tier_rank != y.tier_rank ? x.tier_rank > y.tier_rank : a > b;
}

struct RangeScan {
    uint32_t segment;
    uint32_t physical;
    bool choose;  // false: only counts the candidates holding the address
    int best;
    int in_range;
};

// Visitor for range_lookup. The cheap comparison with the best so far comes first, so that
// validate, which may compute CRCs, is spared for candidates that could not win. in_range counts
// candidates whose ranges hold the address, whether or not their code matches RAM.
void range_visit(int index, void *context)
{
    auto *scan = static_cast<RangeScan *>(context);
    const OverlayCandidate &candidate = *overlay_loader_candidate(index);
    if (candidate.state != k_overlay_blacklisted && in_ranges(candidate, scan->physical)) ++scan->in_range;
    if (scan->choose && range_better(index, scan->best) &&
        range_shape_fits(candidate, scan->segment, scan->physical) && validate(index))
        scan->best = index;
}

int range_lookup(uint32_t segment, uint32_t physical)
{
    if (physical >= k_overlay_ram_bytes) return -1;
    uint32_t key = segment | physical;
    // The product spreads neighbouring addresses over the slots. Different keys can share a slot,
    // so the full key is compared below.
    RangeCacheEntry &entry = s_dispatch.range_cache[(key * static_cast<uint32_t>(-1615)) & (k_range_cache_size - 1)];
    uint32_t generation = overlay_loader_range_generation();
    Probe &probe = s_dispatch.probe;
    bool probed = probe.address && probe.address == physical;
    int result = -1;
    // The range generation alone is not enough: the candidate may have gone stale or been
    // blacklisted since it was stored. If any test fails, the full scan picks again and overwrites
    // the slot.
    if (entry.generation == generation && entry.key == key && entry.candidate >= 0 &&
        range_shape_fits(*overlay_loader_candidate(entry.candidate), segment, physical) && validate(entry.candidate)) {
        result = entry.candidate;
        if (probed) {
            // A cache hit skips the scan, so the probe's count of overlapping candidates needs a
            // counting pass of its own.
            RangeScan count{segment, physical, false, -1, 0};
            overlay_loader_visit_range_candidates(physical, range_visit, &count);
            probe.in_range = count.in_range;
        }
    } else {
        RangeScan scan{segment, physical, true, -1, 0};
        overlay_loader_visit_range_candidates(physical, range_visit, &scan);
        result = scan.best;
        entry = {key, generation, result};
        if (probed) probe.in_range = scan.in_range;
    }
    if (probed) {
        ++probe.hits;
        probe.candidate = result;
        probe.found = result >= 0;
        probe.ranges = result >= 0 ? overlay_loader_candidate(result)->range_count : -1;
        probe.matched = result >= 0;
        probe.outcome = k_probe_none;
    }
    return result;
}

void note_probe_outcome(uint32_t physical, int32_t outcome)
{
    if (s_dispatch.probe.address && s_dispatch.probe.address == physical) s_dispatch.probe.outcome = outcome;
}

// A budget lets one check through per so many guest cycles; true when this one is too early.
bool within_budget(void)
{
    if (!s_dispatch.irq_budget) return false;
    uint64_t now = psx_get_cycle_count();
    // A refused check leaves the time stamp alone, so the interval runs from the last check let
    // through. With a budget of 1000, checks at cycles 5000, 5600 and 6000 give pass, refuse,
    // pass.
    if (s_dispatch.last_check_cycle != ~0ull && now - s_dispatch.last_check_cycle < s_dispatch.irq_budget)
        return true;
    s_dispatch.last_check_cycle = now;
    return false;
}

// The optional interrupt check after a native function returns. It draws on the same budget as the
// check points inside native code, so a check let through here delays the next one there.
void pump_interrupts(CPUState *ctx)
{
    if (!s_dispatch.irq_post_pump || psx_overlay_shadow_diff_active()) return;
    if (within_budget()) {
        ++s_dispatch.stats.suppressed_checks;
        return;
    }
    // A non-zero pc left by the function is handed on as the resume address.
    if (ctx->pc)
        psx_check_interrupts_at(ctx, ctx->pc);
    else
        psx_check_interrupts(ctx);
}

// Runs a candidate that has passed its gates. Returns 1 when native code served the call, 0 when
// that code reported a bad entry and the caller has to carry on without it.
int native_call(CPUState *ctx, int index, uint32_t address)
{
    DispatchState &d = s_dispatch;
    OverlayCandidate &candidate = *overlay_loader_candidate(index);
    // The record is a reference into a ring that nested calls also write. The sequence number
    // tells later whether the slot still belongs to this call.
    uint64_t sequence = ++d.sequence;
    OverlayNativeCall &record = d.stats.ring[++d.stats.native_calls % k_overlay_native_ring_size];
    record = {address, candidate.expected_crc, static_cast<uint32_t>(s_frame_count), sequence, 0};
    uint32_t saved_running = d.running_entry;
    d.running_entry = candidate.segment | candidate.entry;
    if (d.hot_stats) {
        OverlayHotSlot &slot = d.stats.hot[((candidate.entry >> 2) * 0x9E3779B1u) & (k_overlay_hot_slots - 1)];
        // Two entries sharing a slot push each other out and the count starts again, so the
        // numbers are a guide to hot code, not exact totals.
        if (slot.address != candidate.entry) slot = {candidate.entry, 0};
        ++slot.calls;
    }
    bool pushed = d.active_depth < k_overlay_active_stack_size;
    // Remember whether the push happened: when the stack is full, popping anyway would remove an
    // outer call's entry.
    if (pushed) d.active[d.active_depth++] = index;
    ++d.stats.native_dispatches;

    overlay_dispatch_run_function(ctx, index);
    // Done before the pop, so the candidate still counts as running if the interrupt check writes
    // over its code or nests further native calls.
    pump_interrupts(ctx);
    if (pushed) --d.active_depth;
    d.running_entry = saved_running;
    if (record.sequence == sequence) record.returned = 1;
    // The flag is cleared here so that an outer native call does not take it for its own. The
    // dispatch is moved from the native count to the interpreted one.
    if (d.bad_entry) {
        d.bad_entry = false;
        --d.stats.native_dispatches;
        ++d.stats.interpreted;
        return 0;
    }
    return 1;
}

// Gates for a call to a candidate's exact entry; dispatch has just validated it. A return of 0
// leaves the call to be done without native code.
int entry_call(CPUState *ctx, int index, uint32_t address)
{
    const OverlayCandidate &candidate = *overlay_loader_candidate(index);
    if (candidate.device_touch) return 0;
    if (overlay_shadow_wanted(index)) {
        // A candidate that needs a shadow run gets it only outside exception handling; inside, the
        // call is refused and counted.
        if (!psx_get_in_exception()) return overlay_shadow_run(ctx, index, address);
        ++s_dispatch.stats.interior_gated;
        return 0;
    }
    if (!s_dispatch.native_exec) {
        ++s_dispatch.stats.would_run_native;
        return 0;
    }
    if (native_blocked(candidate.entry)) {
        ++s_dispatch.stats.native_block_hits;
        ++s_dispatch.stats.would_run_native;
        return 0;
    }
    return native_call(ctx, index, address);
}

constexpr int k_revalidation_failed = -1;

// 1 served, 0 refused, k_revalidation_failed when the candidate's code no longer matches.
int range_call(CPUState *ctx, int index, uint32_t address)
{
    uint32_t physical = address & 0x1FFFFFFF;
    // Validated again, although range_lookup did so, because dispatch may have tried a lazy load
    // between the lookup and this call.
    if (!validate(index)) {
        note_probe_outcome(physical, k_probe_revalidation_failed);
        return k_revalidation_failed;
    }
    const OverlayCandidate &candidate = *overlay_loader_candidate(index);
    if (candidate.device_touch) {
        note_probe_outcome(physical, k_probe_device);
        return 0;
    }
    // The shadow's current candidate goes native ahead of the gates below, so neither the native
    // switch nor the block list stops it.
    if (overlay_shadow_candidate() == index) {
        note_probe_outcome(physical, k_probe_native);
        // The address may lie inside the function instead of at its entry, and pc is how the
        // native code learns where to start.
        ctx->pc = address;
        return native_call(ctx, index, address);
    }
    if (overlay_shadow_wanted(index)) {
        ++s_dispatch.stats.interior_gated;
        note_probe_outcome(physical, k_probe_shadow_gated);
        return 0;
    }
    // Either the function's entry or the exact address called can be on the block list.
    bool blocked = native_blocked(candidate.entry) || native_blocked(physical);
    if (blocked) ++s_dispatch.stats.native_block_hits;
    if (!s_dispatch.native_exec || blocked) {
        ++s_dispatch.stats.would_run_native;
        note_probe_outcome(physical, k_probe_would_run);
        return 0;
    }
    note_probe_outcome(physical, k_probe_native);
    ctx->pc = address;
    return native_call(ctx, index, address);
}

bool miss_cached(uint32_t address)
{
    DispatchState &d = s_dispatch;
    uint32_t watched = overlay_loader_code_generation(), loader = overlay_loader_loader_generation();
    // A generation lower than the last one seen means the counter wrapped. Old entries could then
    // match by chance, so the whole cache is cleared.
    if (watched < d.seen_watched_generation || loader < d.seen_loader_generation)  // wrapped
        memset(d.miss, 0, sizeof d.miss);
    d.seen_watched_generation = watched;
    d.seen_loader_generation = loader;
    // Word addresses map straight to slots, and the segment bits fall outside the mask: 0x00010000
    // and 0x80010000 share slot 0. The full address is compared, so they replace each other but
    // are not confused.
    const MissEntry &entry = d.miss[(address >> 2) & (k_miss_cache_size - 1)];
    return entry.address == address && entry.code_generation == g_dirty_ram_code_gen &&
           entry.watched_generation == watched && entry.loader_generation == loader;
}

// Called at the end of a failed dispatch, so the generations stored already include whatever the
// load attempt changed.
void remember_miss(uint32_t address)
{
    s_dispatch.miss[(address >> 2) & (k_miss_cache_size - 1)] = {
        address, g_dirty_ram_code_gen, overlay_loader_code_generation(), overlay_loader_loader_generation()};
}

// Looks for an exact entry first, then, in CPS mode, for a function whose ranges hold the address,
// and tries one lazy load before giving up. Returns 1 when native code served the call.
int dispatch(CPUState *ctx, uint32_t address)
{
    uint32_t segment = address & 0xE0000000;
    uint32_t physical = address & 0x1FFFFFFF;
    if (!served_segment(segment)) return 0;
    // Decides whether a lazy load and the miss cache apply. Other addresses can still be served by
    // candidates already registered, but they load nothing and their misses are not remembered.
    bool eligible = physical < 0x10000 || physical >= g_overlay_region_floor || dirty_ram_is_dirty(address);
    if (eligible && miss_cached(address)) return 0;

    bool loaded = false;
    // At most two passes: the second follows a load that succeeded and searches again with the new
    // candidates in place.
    for (;;) {
        // The first candidate that validates settles the call, even when entry_call refuses it;
        // later ones with the same entry are not tried.
        for (int k = overlay_loader_first_candidate(physical); k >= 0; k = overlay_loader_candidate(k)->next_same_entry)
            if (overlay_loader_candidate(k)->segment == segment && validate(k)) return entry_call(ctx, k, address);

        int found = -1;
        if (g_psx_cps_mode) {
            found = range_lookup(segment, physical);
            // A load goes first when nothing was found, or when the candidate found is barred by
            // device access and the lazy list names this very address as an entry, so a better one
            // may come in.
            bool load_first = found < 0 || (overlay_loader_candidate(found)->device_touch &&
                                            overlay_loader_lazy_names_entry(address));
            if (!eligible || !load_first || loaded) {
                if (found < 0) break;
                int result = range_call(ctx, found, address);
                if (result != k_revalidation_failed) return result;
                if (!eligible || loaded) break;
            }
        } else if (!eligible) {
            break;
        }
        if (loaded) break;
        loaded = true;
        if (overlay_loader_try_load_region(address)) continue;
        if (!g_psx_cps_mode) break;
        // Nothing was loaded, so a candidate passed over above still gets its turn.
        if (found < 0) found = range_lookup(segment, physical);
        if (found < 0) break;
        int result = range_call(ctx, found, address);
        if (result != k_revalidation_failed) return result;
        break;
    }
    // Reached when no usable candidate was found. Refusals by a gate return earlier and are not
    // remembered, so a gate that opens takes effect at the next call.
    if (eligible) remember_miss(address);
    return 0;
}

void check_interrupts(CPUState *ctx, uint32_t resume_pc, bool with_resume)
{
    // The CD-ROM bit is hidden for the length of the check and then put back. A status of 0x5 is
    // checked as 0x1, so the other source gets through while the CD-ROM request stays pending.
    bool defer = s_dispatch.irq_defer_cdrom && (i_stat & k_cdrom_irq);
    if (defer) i_stat &= ~k_cdrom_irq;
    if (with_resume)
        psx_check_interrupts_at(ctx, resume_pc);
    else
        psx_check_interrupts(ctx);
    if (defer) i_stat |= k_cdrom_irq;
}

// While suppressed, one check in rate-limit calls goes on (none with a limit of 0).
bool rate_limited(void)
{
    uint64_t calls = ++s_dispatch.stats.check_calls;
    // With a limit of 4, calls 1 to 3 are held back and call 4 goes on. Calls are counted only
    // while suppression is on.
    return s_dispatch.irq_rate_limit == 0 || calls % s_dispatch.irq_rate_limit != 0;
}

// The gates of a check point from native code; true when the check goes on.
bool check_wanted(CPUState *ctx)
{
    DispatchState &d = s_dispatch;
    uint64_t *outcome = d.stats.check_outcomes;
    // Inside a deferred unit call nothing is delivered, and the test comes before the gates that
    // count calls or use up the budget.
    if (g_call_unit_depth > 0) {
        ++outcome[k_overlay_ci_unit];
        return false;
    }
    // The PlayStation has eleven interrupt sources, bits 0 to 10.
    uint32_t pending = i_stat & i_mask & 0x7FF;
    // The order has side effects: rate_limited counts a call and within_budget restarts its
    // interval, so each runs only if the tests before it did not suppress the check. A check that
    // passes the budget uses it up even when nothing is pending.
    bool suppressed = psx_overlay_shadow_diff_active() || (d.irq_suppress && rate_limited()) ||
                      (d.irq_no_cdrom && pending == k_cdrom_irq) || within_budget();
    if (suppressed) {
        ++d.stats.suppressed_checks;
        ++outcome[k_overlay_ci_suppressed];
        return false;
    }
    if (!pending) {
        ++outcome[k_overlay_ci_none_pending];
        return false;
    }
    // In the COP0 status register, bit 0 enables interrupts and bit 10 unmasks the hardware line
    // that carries them all. Both must be set.
    if ((ctx->cop0[12] & 0x401) != 0x401) {
        ++outcome[k_overlay_ci_status];
        return false;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        ++outcome[k_overlay_ci_no_delivery];
        return false;
    }
    ++outcome[k_overlay_ci_entered];
    return true;
}

}  // namespace

OverlayDispatchStats &overlay_dispatch_stats(void) { return s_dispatch.stats; }

// The bare native call, with the cycle and phase state saved around it. It applies no gate and
// does not record the call as active.
void overlay_dispatch_run_function(CPUState *ctx, int index)
{
    const OverlayCandidate &candidate = *overlay_loader_candidate(index);
    int32_t saved_phase = g_exec_phase;
    void (*saved_flush)(void) = g_overlay_flush_pending_cycles;
    // The outer module's pending cycles are committed before its flush pointer is replaced; the
    // clock would otherwise lag while the inner function runs.
    if (saved_flush) saved_flush();
    g_overlay_flush_pending_cycles = overlay_loader_owner_flush(candidate.owner);
    g_exec_phase = 2;
    // Cycles are batched as inside a compiled function, so that the runtime's loads take their batch
    // path; the module's charges and check points commit the batch, the next charge after it the rest.
    const int32_t saved_defer = g_psx_cyc_bb_defer;
    // One more than the saved value, not a plain 1, so that nested calls keep their level of
    // deferral.
    g_psx_cyc_bb_defer = saved_defer + 1;
    candidate.function(ctx);
    g_psx_cyc_bb_defer = saved_defer;
    // The pointer is read again because overlay_dispatch_flush_on_escape may have cleared it
    // during the call.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = saved_flush;
    g_exec_phase = saved_phase;
}

// Bars a function from native use. Both gates refuse it from now on, and module_intact fails for
// its owner, so every function of that module stops running natively. The cached verdict must go
// because the code generation has not changed.
void overlay_dispatch_demote(int index)
{
    OverlayCandidate &candidate = *overlay_loader_candidate(index);
    candidate.shadow_diff_passes = 0;
    candidate.device_touch = 1;
    forget_module_verdict(index);
}

void overlay_dispatch_apply_settings(const OverlayLoaderSettings &settings)
{
    DispatchState &d = s_dispatch;
    d.native_exec = !settings.native_off;
    d.hot_stats = settings.perf_diag;
    d.irq_suppress = settings.irq_suppress;
    d.irq_rate_limit = settings.irq_rate_limit;
    d.irq_budget = settings.irq_budget;
    // A new budget starts fresh: the first check after the settings change goes through.
    d.last_check_cycle = ~0ull;
    d.irq_no_cdrom = settings.irq_no_cdrom;
    d.irq_defer_cdrom = settings.irq_defer_cdrom;
    d.irq_post_pump = settings.irq_post_pump;
    overlay_loader_set_diff_mode(settings.shadow_diff);
    overlay_loader_set_diff_address(settings.shadow_diff_address);
    // Emptied first, then filled through the add function, which reduces addresses to physical
    // ones and drops duplicates.
    d.native_block_count = 0;
    for (int i = 0; i < settings.native_block_count; ++i) overlay_loader_native_block_add(settings.native_block[i]);
    memset(d.miss, 0, sizeof d.miss);
    memset(d.owners, 0, sizeof d.owners);
}

int overlay_loader_dispatch(CPUState *ctx, uint32_t address)
{
    if (!overlay_loader_active()) return 0;
    int served = dispatch(ctx, address);
    // These two counters cover calls outside KSEG0 only.
    if ((address & 0xE0000000) != k_kseg0)
        ++(served ? s_dispatch.stats.segment_native : s_dispatch.stats.segment_interpreted);
    return served;
}

// Tries a native call for a caller that has its own way to run the function. Returns 0 before any
// dispatch work when no candidate or lazy entry has this exact address in this segment.
int overlay_loader_call_native(CPUState *ctx, uint32_t address)
{
    uint32_t segment = address & 0xE0000000;
    if (!overlay_loader_active() || !s_dispatch.native_exec || !served_segment(segment)) return 0;
    bool known = false;
    for (int k = overlay_loader_first_candidate(address & 0x1FFFFFFF); k >= 0 && !known;
         k = overlay_loader_candidate(k)->next_same_entry)
        known = overlay_loader_candidate(k)->segment == segment;
    if (!known && !overlay_loader_lazy_names_entry(address)) return 0;
    bool log = overlay_fp_enabled();
    OverlayRegSnapshot input;
    // Taken before the call, as the native code changes the registers that the log needs as input.
    if (log) overlay_regs_snap(&input, ctx);
    bool defer = overlay_unit_defer_enabled();
    // While the depth is above zero, check_wanted refuses every check point, so the called
    // function runs through without interrupt delivery from them.
    if (defer) ++g_call_unit_depth;
    int served = overlay_loader_dispatch(ctx, address);
    if (defer) --g_call_unit_depth;
    if (served && log) overlay_fp_log(address, &input, ctx, 1);
    return served;
}

int overlay_unit_defer_enabled(void)
{
    // The variable is read once, at the first call. Deferral is on unless the value begins with 0,
    // n or N; an unset or empty variable leaves it on.
    static const int enabled = [] {
        const char *value = getenv("PSX_OVERLAY_UNIT_DEFER");
        return !(value && (value[0] == '0' || value[0] == 'n' || value[0] == 'N'));
    }();
    return enabled;
}

int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

namespace {

bool candidate_overlaps(const OverlayCandidate &candidate, uint32_t target, uint32_t size)
{
    // Both intervals exclude their end. For a range of 0x1000 with length 0x100, a 4-byte write at
    // 0x10FC overlaps and one at 0x1100 does not.
    for (int r = 0; r < candidate.range_count; ++r)
        if (target < candidate.range_start[r] + candidate.range_length[r] && candidate.range_start[r] < target + size)
            return true;
    return false;
}

struct UnitWrite {
    uint32_t target, size;
    bool hit;
};

// A write into any function of a running module: its callers call it in place, without the dispatcher.
void note_unit_write(int index, void *context)
{
    UnitWrite &w = *static_cast<UnitWrite *>(context);
    const OverlayCandidate &candidate = *overlay_loader_candidate(index);
    if (w.hit || !candidate_overlaps(candidate, w.target, w.size)) return;
    const DispatchState &d = s_dispatch;
    // It is enough that any call on the stack, not just the innermost, belongs to the module
    // written to.
    for (int i = 0; i < d.active_depth && !w.hit; ++i)
        w.hit = overlay_loader_candidate(d.active[i])->owner == candidate.owner;
}

} // namespace

// To be told of writes to RAM while native code runs. A running function whose own ranges are hit
// is blacklisted; a write into any function of a running module also makes native code bail out.
void overlay_loader_active_write_check(uint32_t address, uint32_t size)
{
    DispatchState &d = s_dispatch;
    uint32_t target = address & 0x1FFFFFFF;
    // The whole stack is searched, since outer functions will be returned to as well. A function
    // that is on it twice is handled once, as the second time it is already blacklisted.
    for (int i = 0; i < d.active_depth; ++i) {
        OverlayCandidate &candidate = *overlay_loader_candidate(d.active[i]);
        if (candidate.state == k_overlay_blacklisted) continue;
        if (!candidate_overlaps(candidate, target, size)) continue;
        // Blacklisted, not stale: a stale candidate becomes usable again when its bytes match,
        // this one does not.
        overlay_loader_set_candidate_state(d.active[i], k_overlay_blacklisted);
        // Its siblings call it in place, so the module's cached verdict has to be worked out
        // again.
        forget_module_verdict(d.active[i]);
        ++d.stats.self_mod_blacklists;
        d.stats.self_mod_store_pc = g_debug_last_store_pc;
        d.stats.self_mod_target = target;
        d.stats.self_mod_size = size;
        overlay_loader_note("blacklist self-mod entry 0x%08X (write 0x%08X)", candidate.entry, target);
    }
    // Running native code leaves for the dispatcher at its next call, which then sees the new code.
    if (d.active_depth > 0 && !g_psx_call_bail) {
        UnitWrite w{target, size, false};
        overlay_loader_visit_range_candidates(target, note_unit_write, &w);
        if (w.hit) {
            g_psx_call_bail = 1;
            // Follows each change made here to g_psx_call_bail or g_idle_note_suppress, so the
            // held state is worked out from the new value.
            psx_irq_held_update();
        }
    }
}

uint32_t overlay_loader_get_inprogress(void) { return s_dispatch.running_entry; }
uint32_t overlay_loader_native_inprogress(void) { return s_dispatch.running_entry; }

void overlay_loader_native_nesting(int *depth, uint32_t *running_entry)
{
    if (depth) *depth = s_dispatch.active_depth;
    if (running_entry) *running_entry = s_dispatch.running_entry;
}

void overlay_loader_set_native_nesting(int depth, uint32_t running_entry)
{
    // Only the depth is put back, not the stack's contents, so the entries below it must still be
    // those of the calls in progress when it was read.
    if (depth >= 0 && depth <= k_overlay_active_stack_size) s_dispatch.active_depth = depth;  // deeper: ignored
    s_dispatch.running_entry = running_entry;
}

void overlay_loader_set_native_exec(int on) { s_dispatch.native_exec = on != 0; }
int overlay_loader_get_native_exec(void) { return s_dispatch.native_exec; }

void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit)
{
    s_dispatch.irq_suppress = on != 0;
    s_dispatch.irq_rate_limit = rate_limit;
    // Restarting the count also restarts the rate limit: with a limit of 4, the fourth check after
    // this call is the first to go on.
    s_dispatch.stats.check_calls = 0;
    s_dispatch.stats.suppressed_checks = 0;
}

// The call count is saved with the switch so that, once restored, the rate limit carries on at the
// same point in its cycle.
void overlay_dispatch_checks_save(OverlayCheckSettings *out)
{
    *out = {s_dispatch.irq_suppress, s_dispatch.stats.check_calls, s_dispatch.stats.suppressed_checks};
}

void overlay_dispatch_checks_restore(const OverlayCheckSettings &saved)
{
    s_dispatch.irq_suppress = saved.suppress;
    s_dispatch.stats.check_calls = saved.calls;
    s_dispatch.stats.suppressed_checks = saved.suppressed;
}

void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed)
{
    if (on) *on = s_dispatch.irq_suppress;
    if (rate_limit) *rate_limit = s_dispatch.irq_rate_limit;
    if (suppressed) *suppressed = s_dispatch.stats.suppressed_checks;
}

// Returns the number of blocked addresses, unchanged for a duplicate, or -1 when the list is full.
int overlay_loader_native_block_add(uint32_t address)
{
    uint32_t physical = address & 0x1FFFFFFF;
    if (native_blocked(physical)) return s_dispatch.native_block_count;
    if (s_dispatch.native_block_count >= k_overlay_native_block_capacity) return -1;
    s_dispatch.native_block[s_dispatch.native_block_count++] = physical;
    return s_dispatch.native_block_count;
}

void overlay_loader_native_block_clear(void)
{
    s_dispatch.native_block_count = 0;
    s_dispatch.stats.native_block_hits = 0;
}

// Copies at most max addresses and returns how many; a null out gives 0.
int overlay_loader_native_block_list(uint32_t *out, int max)
{
    int count = 0;
    for (; out && count < max && count < s_dispatch.native_block_count; ++count)
        out[count] = s_dispatch.native_block[count];
    return count;
}

uint64_t overlay_loader_native_block_hits(void) { return s_dispatch.stats.native_block_hits; }

void overlay_loader_cps_probe_set(uint32_t address)
{
    // Arming clears the old results. A candidate of -2 means no lookup has happened yet, while -1
    // means one ran and found nothing. The address is physical, so all segment aliases hit the
    // same probe, and 0 disarms it.
    s_dispatch.probe = {address & 0x1FFFFFFF, 0, 0, -2, -1, -1, -1, 0};
}

void overlay_loader_cps_probe_get(uint32_t *address, uint32_t *hits, int *found, int *candidate, int *ranges,
                                  int *matched, int *outcome, int *in_range)
{
    const Probe &probe = s_dispatch.probe;
    if (address) *address = probe.address;
    if (hits) *hits = probe.hits;
    if (found) *found = probe.found;
    if (candidate) *candidate = probe.candidate;
    if (ranges) *ranges = probe.ranges;
    if (matched) *matched = probe.matched;
    if (outcome) *outcome = probe.outcome;
    if (in_range) *in_range = probe.in_range;
}

// ---------------------------------------------------------------------------------------------------------
// What native code calls through the runtime table

void overlay_dispatch_call_probed(CPUState *ctx, uint32_t target, uint32_t return_address)
{
    // The call is noted on both sides, with 0 before and 1 after, and the execution phase in
    // between is 3.
    dirty_ram_xprobe_call_note(ctx, target, return_address, 0);
    int32_t saved_phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, return_address);
    g_exec_phase = saved_phase;
    dirty_ram_xprobe_call_note(ctx, target, return_address, 1);
}

// Both check points commit the batch first, as the interpreter's do.
void overlay_ci_wrapper(CPUState *ctx)
{
    psx_cyc_batch_flush();
    if (check_wanted(ctx)) check_interrupts(ctx, 0, false);
}

void overlay_ci_at_wrapper(CPUState *ctx, uint32_t resume_pc)
{
    psx_cyc_batch_flush();
    if (!check_wanted(ctx)) return;
    bool inside = false;
    if (s_dispatch.active_depth > 0) {
        const OverlayCandidate &innermost = *overlay_loader_candidate(s_dispatch.active[s_dispatch.active_depth - 1]);
        // True when execution would resume in the innermost recorded native function itself, in
        // the same segment.
        inside = (resume_pc & 0xE0000000) == innermost.segment && in_ranges(innermost, resume_pc & 0x1FFFFFFF);
    }
    if (resume_pc != ctx->gpr[31] && !inside) {
        check_interrupts(ctx, resume_pc, true);
        return;
    }
    // Resuming at the return address or inside the running function raises the suppress count
    // around the check. It is a counter, so nested checks undo only their own step.
    ++g_idle_note_suppress;
    psx_irq_held_update();
    check_interrupts(ctx, resume_pc, true);
    --g_idle_note_suppress;
    psx_irq_held_update();
}

// A scaled clock takes the charge path's scaling (the carried fraction included); the clock then gets the
// cycles at once, with the pending batch folded in.
void overlay_cpu_charge(uint32_t cycles)
{
    // The factor is 16.16 fixed point, so 0x10000 is exactly 1 and needs no scaling.
    if (g_psx_gcs_recip_q16 != 0x10000u)
        psx_cyc_charge_slow(cycles);
    else
        psx_advance_cycles(cycles);
}

// Only records the event. The native_call in progress sees the flag on return and reports the call
// as not served; owner and address keep the latest case.
void psx_native_bad_entry(CPUState *, uint32_t owner, uint32_t address)
{
    ++s_dispatch.stats.bad_entries;
    s_dispatch.stats.bad_entry_owner = owner;
    s_dispatch.stats.bad_entry_address = address;
    s_dispatch.bad_entry = true;
}

// Called by the escapes out of guest code: the running module's cycles are committed first.
void overlay_dispatch_flush_on_escape(void)
{
    if (void (*flush)(void) = g_overlay_flush_pending_cycles) {
        // Cleared before the call so that the same batch is not flushed a second time, by another
        // escape or by overlay_dispatch_run_function.
        g_overlay_flush_pending_cycles = nullptr;
        flush();
    }
}

// For native calls that are abandoned instead of returned from: the code after the call in
// native_call, which would pop the stack and restore the running entry, does not run for them.
void overlay_dispatch_forget_native_calls(void)
{
    s_dispatch.active_depth = 0;
    s_dispatch.running_entry = 0;
}
