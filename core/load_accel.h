// core/load_accel.h — idle-loop skip and the vsync-query fast path.
#pragma once
#include <cstdint>

#include "core/memory.h"

struct CPUState;

extern int32_t g_idle_skip_enabled;   // -1 until settled, then 0 or 1
extern int32_t g_idle_note_suppress;  // detection pauses while non-zero; setters call psx_irq_held_update
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

// The idle note's place and the store and I/O counts it saw there, read and moved in place by the quiet
// check point with idle skip on (core/interrupts.cpp); the note keeps the rest of its state to itself.
struct PsxIdleNotePlace {
    uint32_t pc;
    int32_t have_snap;
    uint64_t stores, mmio;
};
extern PsxIdleNotePlace g_psx_idle_note_place;

// The note's first step at a check point: a new place, or a store or I/O since the last one, starts it
// over there (true); otherwise nothing changes (false) and the note looks for the loop's pattern.
static inline __attribute__((always_inline)) bool psx_idle_note_start_over(uint32_t check_pc)
{
    PsxIdleNotePlace &n = g_psx_idle_note_place;
    const uint64_t stores = g_guest_store_count, mmio = g_mmio_access_count;
    if (((check_pc ^ n.pc) | (stores ^ n.stores) | (mmio ^ n.mmio)) == 0)
        return false;
    n.pc = check_pc;
    n.have_snap = 0;
    n.stores = stores;
    n.mmio = mmio;
    return true;
}

int32_t psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState *ctx, uint32_t check_pc);
// The same note where the caller knows idle skip is on and settled, no self-check runs and no interrupt
// exception is being handled (a quiet check point of compiled code).
void psx_idle_note_quiet_check(CPUState *ctx, uint32_t check_pc);
uint32_t psx_idle_cycles_to_next_observable_event(void);
void psx_idle_reset(void);

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
void psx_vsync_query_hle_set_enabled(int32_t on);
void psx_vsync_query_hle_set_horizon_enabled(int32_t on);
void psx_vsync_query_hle_set_extra_horizon_enabled(int32_t on);
int32_t psx_vsync_query_hle_set_horizon_any(int32_t on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc);
int32_t psx_vsync_query_hle_try(CPUState *ctx, uint32_t func);
// The configured routine of the fast path (0: none): the try answers 0 for every other address, so the
// game dispatch tests this first.
extern uint32_t g_psx_vsync_query_hle_func;
int32_t psx_vsync_query_hle_enter(CPUState *ctx, uint32_t func, uint32_t counter_addr,
                                  uint32_t gpustat_ptr_addr, uint32_t timer1_ptr_addr,
                                  uint32_t timer1_cache_addr);
void psx_vsync_query_hle_stats_json(char *buf, int32_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles);
