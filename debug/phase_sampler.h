// debug/phase_sampler.h — the 1 ms sampler of the guest's execution phase (interpreter, native overlay,
// compiled code, GPU), the host-code sampler's interface (absent in this build) and the capture mark.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_phase_hot_entries = 4096;

// Starts the sampler thread (the debug server's start does; a second start does nothing) and stops it
// (the server's stop does). The tables keep their counts until cleared.
void phase_sampler_start(void);
void phase_sampler_stop(void);
void phase_sampler_clear(void);
// One sample: what the thread takes at each wake-up. The clock (monotonic milliseconds) can be replaced
// for tests; null restores it.
void phase_sampler_sample(void);
void phase_sampler_set_clock(uint64_t (*now_ms)(void));

// The host-code sampler: nothing fills it in this build.
struct HostSample {
    uint64_t address;
    uint32_t frame;
    uint32_t pass;
};
void host_sampler_start(void);
int host_sampler_supported(void);
uint64_t host_sampler_seq(void);
uint64_t host_sampler_image_base(void);
// 1 and the sample when index < seq and seq - index <= 65,536, else 0.
int host_sampler_get(uint64_t index, HostSample *out);

// Marks the capture (as capture_mark's "mark") unless it is already frozen; returns the frozen flag.
int debug_server_capture_mark(void);
