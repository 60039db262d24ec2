// debug/audio_trace.cpp — the audio event ring.
#include "debug/audio_trace.h"

#include <algorithm>
#include <vector>

#include "host/host_frame.h"

namespace {

constexpr uint64_t k_size = 524288;
std::vector<AudioTraceEvent> s_ring;  // allocated at the first event
uint64_t s_head;

}  // namespace

void audio_trace_event(unsigned type, int a, uint32_t b) {
    if (s_ring.empty()) s_ring.resize(k_size);
    s_ring[s_head % k_size] = AudioTraceEvent{s_head, 0, (uint32_t)s_frame_count, type, a, b};
    ++s_head;
}

uint64_t audio_trace_events_total(void) { return s_head; }

uint32_t audio_trace_events_get(AudioTraceEvent *out, unsigned count) {
    if (!out || count == 0 || s_head == 0 || s_ring.empty()) return 0;
    uint64_t n = std::min<uint64_t>({count, s_head, k_size});
    for (uint64_t i = 0; i < n; ++i) out[i] = s_ring[(s_head - n + i) % k_size];
    return (uint32_t)n;
}
