// debug/starvation_ring.cpp — the freeze watchdog's hooks; no periodic watchdog runs in this build.
#include "debug/starvation_ring.h"

void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void starvation_ring_reset(void) {}
uint64_t starvation_ring_total(void) { return 0; }
int starvation_ring_get(uint64_t, StarvationEntry *) { return 0; }
