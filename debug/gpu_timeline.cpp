// debug/gpu_timeline.cpp — the GPU timeline ring.
#include "debug/gpu_timeline.h"

#include "core/psx_cycles.h"
#include "host/host_frame.h"

namespace {

// Keeps the latest 32768 events, each stamped with the cycle and frame counters as it is noted.
// The running total picks the slot and tells a reader which event numbers are still held. Freezing
// drops new events and leaves the held ones readable.
constexpr uint64_t k_size = 32768;
GpuTimelineEvent s_ring[k_size];
uint64_t s_total;
int s_frozen;

}  // namespace

void gpu_timeline_note(int kind, uint32_t a, uint32_t b) {
    if (s_frozen) return;
    s_ring[s_total % k_size] = GpuTimelineEvent{psx_cycle_count, (uint32_t)s_frame_count, (uint8_t)kind, a, b};
    ++s_total;
}

void gpu_timeline_set_frozen(int frozen) { s_frozen = frozen != 0; }
uint64_t gpu_timeline_total(void) { return s_total; }

int gpu_timeline_get(uint64_t n, GpuTimelineEvent *out) {
    // With a total of 40000, n from 7232 to 39999 passes; 7231 is 32769 back, and its slot has
    // been reused.
    if (!out || n >= s_total || s_total - n > k_size) return 0;
    *out = s_ring[n % k_size];
    return 1;
}

const char *gpu_timeline_kind_name(uint8_t kind) {
    static const char *const k_names[] = {"?",       "vblank",       "disp_start",   "draw_area", "ll_start",
                                          "ll_end",  "present",      "present_skip", "disp_capture", "fill"};
    return kind < sizeof k_names / sizeof *k_names ? k_names[kind] : "?";
}
