// interp/overlay_dispatch.h — native overlay dispatch: the switches, the native-block list, the nesting that
// render-pass rollback saves, the candidate probe, and the counters and call records the diagnostics read.
// The dispatch entry points themselves are in interp/overlay_loader.h, the runtime-table services in
// interp/overlay_native.h.
#pragma once
#include <cstdint>

struct CPUState;

#include "interp/overlay_loader_control.h"

inline constexpr int k_overlay_native_ring_size = 16384;
inline constexpr int k_overlay_hot_slots = 256;
inline constexpr int k_overlay_active_stack_size = 64;

struct OverlayNativeCall {
    uint32_t address;
    uint32_t expected_crc;
    uint32_t frame;  // low bits of the host frame counter
    uint64_t sequence;  // from 1; 0 marks a slot never written
    int32_t returned;
};

struct OverlayHotSlot {
    uint32_t address;
    uint64_t calls;
};

// Outcomes of the interrupt check points, in the order the diagnostics report them.
enum OverlayCheckOutcome : int {
    k_overlay_ci_unit,
    k_overlay_ci_suppressed,
    k_overlay_ci_none_pending,
    k_overlay_ci_status,
    k_overlay_ci_no_delivery,
    k_overlay_ci_entered,
    k_overlay_ci_outcomes
};

struct OverlayDispatchStats {
    uint64_t native_dispatches;
    uint64_t interpreted;
    uint64_t would_run_native;
    uint64_t native_calls;
    uint64_t segment_native;
    uint64_t segment_interpreted;
    uint64_t gen_fastpath;
    uint64_t revalidations;
    uint64_t rehashes;
    uint64_t rehash_misses;
    uint64_t invalidations;
    uint64_t stale_blocks;
    uint64_t self_mod_blacklists;
    uint32_t self_mod_store_pc;
    uint32_t self_mod_target;
    uint32_t self_mod_size;
    uint64_t native_block_hits;
    uint64_t bad_entries;
    uint32_t bad_entry_owner;
    uint32_t bad_entry_address;
    uint64_t check_outcomes[k_overlay_ci_outcomes];
    uint64_t suppressed_checks;
    uint64_t check_calls;
    uint64_t interior_gated;  // answers the shadow-diff gate refused
    OverlayNativeCall ring[k_overlay_native_ring_size];  // at (native calls mod size)
    OverlayHotSlot hot[k_overlay_hot_slots];
};
OverlayDispatchStats &overlay_dispatch_stats(void);

// Runs a candidate's function as a native call does: the previous module's cycles flushed, the
// candidate's own flush installed around it, the execution phase 2.
void overlay_dispatch_run_function(CPUState *ctx, int index);
// Commits and forgets the running module's pending cycles (an escape leaves its code).
void overlay_dispatch_flush_on_escape(void);
// An escape reached the scheduler loop: no native call runs any more, though none returned.
void overlay_dispatch_forget_native_calls(void);

// The interrupt-check suppression flag and counters, saved and put back around a shadow run.
struct OverlayCheckSettings {
    bool suppress;
    uint64_t calls;
    uint64_t suppressed;
};
void overlay_dispatch_checks_save(OverlayCheckSettings *out);
void overlay_dispatch_checks_restore(const OverlayCheckSettings &saved);

// Takes a candidate out of native use for good (the shadow diff found it diverging): no passes, marked
// device-touched, and no function of its module serves natively any more, since they call it in place.
void overlay_dispatch_demote(int index);

// Takes the loader's start-up settings: native execution, the interrupt settings and the native-block list.
void overlay_dispatch_apply_settings(const OverlayLoaderSettings &settings);

void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed);

// Guest addresses (kept physical) that always run interpreted.
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t *out, int max);
uint64_t overlay_loader_native_block_hits(void);

// The native calls now running: their depth (at most 64 are recorded) and the running entry.
void overlay_loader_native_nesting(int *depth, uint32_t *running_entry);
void overlay_loader_set_native_nesting(int depth, uint32_t running_entry);
int overlay_loader_call_unit_depth(void);
int overlay_unit_defer_enabled(void);

// The candidate probe of a physical address; results through optional out-parameters: address, hits,
// found, candidate index, its range count, matched, outcome, candidates whose ranges contain it.
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t *address, uint32_t *hits, int *found, int *candidate, int *ranges,
                                  int *matched, int *outcome, int *in_range);
