// interp/overlay_autocapture.h — the autocapture scheduler's figures for the debug server and the host's
// counters (each output pointer may be null), and its clocks for tests. The switch, the tick and the
// shutdown are in overlay_capture.h.
#pragma once
#include <cstdint>

struct code_provider_ops;

void overlay_autocapture_get_status(uint32_t *enabled, uint32_t *triggers, uint64_t *last_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile);
const char *overlay_autocapture_gate_name(void);
// 0 before the first sample, else the milliseconds since it (0 when the clock is not ahead of it).
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(uint32_t *active, uint32_t *write_state, uint32_t *job_held, uint32_t *job_retries,
                                   uint32_t *provider_pending, uint32_t *provider_attempts);

// Replaces the frame counter and the millisecond clock (null: the host's frame count and a monotonic
// clock), and clears the scheduler's figures, counting work from now on; for tests.
void overlay_autocapture_set_clocks(uint64_t (*frame)(void), uint64_t (*now_ms)(void));
// Replaces the provider the scheduler asks (null: the active code provider); for tests.
void overlay_autocapture_set_provider(const code_provider_ops *ops);
