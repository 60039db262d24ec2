// debug/audio_trace.cpp — audio tap counters and the audio event ring. The taps are relaxed atomics: the
// host output tap is counted on the audio callback thread while the emulation thread reads them.
#include "debug/audio_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

constexpr int k_default_rate = 44100;
constexpr int k_audible_level = 256;

struct Tap {
    std::atomic<uint64_t> total, nonzero, audible;
    std::atomic<int32_t> peak;
};

Tap s_taps[k_audio_taps];
int s_rates[k_audio_taps] = {k_default_rate, k_default_rate, k_default_rate, k_default_rate};
std::vector<AudioTraceEvent> s_ring;  // allocated at the first event
uint64_t s_head;
uint32_t s_frame;
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mutes, s_unmutes;
uint32_t s_hiwater, s_lowater = 0xFFFFFFFFu;

bool valid_tap(int tap) { return tap >= 0 && tap < k_audio_taps; }

}  // namespace

void audio_trace_init(void) {
    for (Tap &tap : s_taps) {
        tap.total.exchange(0);
        tap.nonzero.exchange(0);
        tap.audible.exchange(0);
        tap.peak.exchange(0);
    }
    s_head = 0;
    s_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_mutes = s_unmutes = 0;
    s_hiwater = 0;
    s_lowater = 0xFFFFFFFFu;
}

void audio_trace_set_tap_rate(int tap, int rate) {
    if (valid_tap(tap) && rate != 0) s_rates[tap] = rate;
}

int audio_trace_tap_rate(int tap) { return valid_tap(tap) ? s_rates[tap] : k_default_rate; }

void audio_trace_pcm(int tap, const int16_t *frames, int count) {
    if (!frames || count <= 0 || !valid_tap(tap)) return;
    uint64_t nonzero = 0, audible = 0;
    int32_t peak = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t level = std::max(std::abs((int32_t)frames[2 * i]), std::abs((int32_t)frames[2 * i + 1]));
        nonzero += level != 0;
        audible += level > k_audible_level;
        peak = std::max(peak, level);
    }
    Tap &t = s_taps[tap];
    t.total.fetch_add((uint64_t)count, std::memory_order_relaxed);
    t.nonzero.fetch_add(nonzero, std::memory_order_relaxed);
    t.audible.fetch_add(audible, std::memory_order_relaxed);
    if (peak > t.peak.load(std::memory_order_relaxed)) t.peak.store(peak, std::memory_order_relaxed);
}

uint64_t audio_trace_tap_total(int tap) {
    return valid_tap(tap) ? s_taps[tap].total.load(std::memory_order_relaxed) : 0;
}

void audio_trace_note_frame(uint32_t frame) { s_frame = frame; }

void audio_trace_event(unsigned type, int a, uint32_t b) {
    if (s_ring.empty()) s_ring.resize(k_audio_event_ring);
    s_ring[s_head % k_audio_event_ring] = AudioTraceEvent{s_head, audio_trace_tap_total(0), s_frame, type, a, b};
    ++s_head;
    switch (type) {
    case k_audio_event_render:
        ++s_pump_calls;
        s_hiwater = std::max(s_hiwater, b);
        s_lowater = std::min(s_lowater, b);
        break;
    case k_audio_event_skip: ++s_pump_skips; break;
    case k_audio_event_underrun: ++s_underruns; break;
    case k_audio_event_mute: ++s_mutes; break;
    case k_audio_event_unmute: ++s_unmutes; break;
    default: break;
    }
}

uint64_t audio_trace_events_total(void) { return s_head; }

uint32_t audio_trace_events_get(AudioTraceEvent *out, unsigned count) {
    if (!out || count == 0 || s_head == 0 || s_ring.empty()) return 0;
    uint64_t n = std::min<uint64_t>({count, s_head, k_audio_event_ring});
    for (uint64_t i = 0; i < n; ++i) out[i] = s_ring[(s_head - n + i) % k_audio_event_ring];
    return (uint32_t)n;
}

void audio_trace_get_stats(AudioTraceStats *out) {
    if (!out) return;
    for (int i = 0; i < k_audio_taps; ++i) {
        const Tap &t = s_taps[i];
        out->taps[i] = {t.total.load(std::memory_order_relaxed), t.nonzero.load(std::memory_order_relaxed),
                        t.audible.load(std::memory_order_relaxed), t.peak.load(std::memory_order_relaxed)};
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_hiwater;
    out->queue_lowater = s_lowater == 0xFFFFFFFFu ? 0 : s_lowater;
    out->mutes = s_mutes;
    out->unmutes = s_unmutes;
    out->events_total = s_head;
}

int64_t audio_trace_dump_wav(int, const char *, int64_t) { return -1; }
