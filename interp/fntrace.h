// interp/fntrace.h — the per-dispatch hook: mod and translation observers, the dispatch-tail and
// stack-domain rings, the parity trace feed, game-start detection and the armed call trace.
#pragma once
#include <cstdint>

#include "core/interp_services.h"  // fntrace_is_game_started
#include "interp/segment_miss.h"

struct CPUState;

void fntrace_record(CPUState *ctx, uint32_t address);
void fntrace_set_game_range(uint32_t entry, uint32_t range);
void fntrace_restore_game_started(int flag);
void fntrace_maybe_mark_game_started(CPUState *ctx, uint32_t target);
void fntrace_mark_game_started(CPUState *ctx);

// Armed targets (debug server): 0 clears all, 0xFFFFFFFF records every dispatch, else arms one of 32.
void fntrace_arm(uint32_t value);
void fntrace_arm_clear(void);
int fntrace_arm_count(void);
uint32_t fntrace_arm_get(int index);
int fntrace_arm_record_all(void);
void fntrace_arm_from_env(const char *name);
void fntrace_clear(void);
uint32_t parity_rw_cb(CPUState *ctx, uint32_t address);

struct FntraceTailEntry {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
};
struct FntraceSpDomainEntry {
    uint64_t sequence;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t target;
    uint32_t ra;
    uint32_t tcb;
    uint32_t frame;
};
struct FntraceEntry {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
};

inline constexpr uint32_t k_fntrace_tail_size = 128;
inline constexpr uint32_t k_fntrace_spdom_size = 512;
inline constexpr uint32_t k_fntrace_ring_size = 1u << 22;

extern FntraceTailEntry g_disp_tail[k_fntrace_tail_size];
extern uint64_t g_disp_tail_seq;
extern FntraceSpDomainEntry g_spdom_ring[k_fntrace_spdom_size];
extern uint64_t g_spdom_seq;
// Allocates the armed trace ring once (about 151 MB of address space; pages become resident only as
// entries are written). Called at start-up; a trace recorded before that allocates it then. 0 or -1.
int fntrace_init(void);
// The armed trace ring.
extern FntraceEntry *g_fntrace_ring;
extern uint64_t g_fntrace_seq;

extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;
extern uint32_t g_psx_recursion_func;

// Test access: clears the game-start state, the rings' counters, the arm list and the latched settings.
void fntrace_reset_for_tests(void);
