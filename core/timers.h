// core/timers.h — root counters: three counters clocked from the CPU, dot or hblank clock.
#pragma once
#include <cstdint>

#include "core/psx_video_timing.h"

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_get_snapshot(uint16_t counter[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3]);
void timers_set_snapshot(const uint16_t counter[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]);
void timers_get_debug(int index, uint16_t *counter, uint16_t *target, uint32_t *mode, uint64_t *fired);
void timers_tick(int cycles);

extern uint64_t g_timer_irq_fired[3];

// Cycles held back from the counters, how many more may be held without looking at them, and the line
// length that holds for while timer 1 counts lines (0 when it does not).
extern uint32_t g_timers_held;
extern uint32_t g_timers_room;
extern uint32_t g_timers_room_hblank;

// timers_advance with its common case in line: the cycles held while they stay short of every target
// and wrap.
static inline void timers_advance_inline(uint32_t cycles) {
    if (cycles < g_timers_room && (g_timers_room_hblank == 0 || g_timers_room_hblank == g_psx_hblank_cycles)) {
        g_timers_held += cycles;
        g_timers_room -= cycles;
        return;
    }
    timers_advance(cycles);
}
