// debug/starvation_ring.h — the freeze watchdog's hooks (empty in this build).
#pragma once
#include <cstdint>

struct StarvationEntry {
    uint64_t seq;
    uint64_t cycle;
    uint64_t host_us;
    uint32_t func;
    uint32_t store_pc;
    uint8_t kind;
    uint8_t in_exception;
};

void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_ring_reset(void);
// Nothing records entries in this build: the total is 0 and no entry is found.
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint64_t n, StarvationEntry *out);
