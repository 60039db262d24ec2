// debug/starvation_ring.h — the freeze watchdog's hooks (empty in this build).
#pragma once

void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_ring_reset(void);
