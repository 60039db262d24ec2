// interp/overlay_shadow.h — the shadow diff: a selected candidate's guest code runs interpreted with its
// memory traffic recorded, then the native function runs on a scratch context against the recording, and
// the two end states are compared; a candidate that differs is never run natively again. The guest always
// keeps the interpreter's result.
#pragma once
#include <cstdint>

struct CPUState;

inline constexpr int k_overlay_shadow_pass_limit = 32;
inline constexpr int k_overlay_shadow_record_capacity = 512;
inline constexpr int k_overlay_shadow_records_per_entry = 16;

// Divergence kinds, in the order the states are compared.
enum OverlayShadowKind : int32_t {
    k_shadow_pc = 1,
    k_shadow_gpr = 2,
    k_shadow_hi = 3,
    k_shadow_lo = 4,
    k_shadow_cop0 = 5,
    k_shadow_gte_data = 6,
    k_shadow_gte_ctrl = 7,
    k_shadow_muldiv_ready = 8,
    k_shadow_gte_ready = 9,
    k_shadow_load_stall = 10,
    k_shadow_stall_reg = 11,
    k_shadow_prev_load = 12,
    k_shadow_pending_load = 13,
    k_shadow_load_latency = 14,
    k_shadow_cycles = 15,
    k_shadow_replay = 16,
    k_shadow_scheduler_bail = 18,
};

void overlay_loader_set_diff_mode(int on);
void overlay_loader_set_diff_address(uint32_t address);
// Whether dispatch diffs this candidate now instead of calling it (the gate of entry and range calls).
bool overlay_shadow_wanted(int index);
// The candidate whose native part runs now; -1 none.
int overlay_shadow_candidate(void);
// Runs the diff for a dispatch of the candidate at address; the dispatch counts as served (1).
int overlay_shadow_run(CPUState *ctx, int index, uint32_t address);

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *address);
int overlay_loader_dump_shadow(char *buffer, int size);
int overlay_loader_dump_shadow_detail(char *buffer, int size);
