// core/timers.h — root counters: three counters clocked from the CPU, dot or hblank clock.
#pragma once
#include <cstdint>

// Declares the interface to three root counters: registers are read and written by address, time
// passes through calls that take CPU cycles, and the counter state can be copied out and put back
// as parallel arrays of three.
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
