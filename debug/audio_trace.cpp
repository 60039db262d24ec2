// debug/audio_trace.cpp — audio tap counters and the audio event ring. The taps are relaxed atomics: the
// host output tap is counted on the audio callback thread while the emulation thread reads them.
#include "debug/audio_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <emmintrin.h>
#include <vector>

namespace {

// Measures the sound passing each tap and keeps a ring of recent audio events for later reading.
// PCM buffers are reduced to frame counts and a peak, and the samples are not kept. Each event is
// stamped with the last noted frame and the running total of tap 0, which places it in the sound
// stream. Only the tap counters are atomic: the ring, its head and the event counts are plain
// variables, so their writers and readers must not run at the same time.
constexpr int k_default_rate = 44100;
// A frame must be above this level to count: 256 is not audible, 257 is.
constexpr int k_audible_level = 256;

struct Tap {
    std::atomic<uint64_t> total, nonzero, audible;
    std::atomic<int32_t> peak;
};

Tap s_taps[k_audio_taps];
// Four rates are listed; with a larger k_audio_taps the further ones would start at 0.
int s_rates[k_audio_taps] = {k_default_rate, k_default_rate, k_default_rate, k_default_rate};
std::vector<AudioTraceEvent> s_ring;  // allocated at the first event
// Counts events since the last init and never wraps to the ring size; the slot is its remainder.
uint64_t s_head;
uint32_t s_frame;
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mutes, s_unmutes;
uint32_t s_hiwater, s_lowater = 0xFFFFFFFFu;

bool valid_tap(int tap) { return tap >= 0 && tap < k_audio_taps; }

// Four frames' levels (a frame's is the larger absolute sample of its two, 32768 for -32768) added to the
// counts in 32-bit lanes: this runs on every mixed and output buffer.
struct Levels4 {
    __m128i nonzero = _mm_setzero_si128(), audible = _mm_setzero_si128(), peak = _mm_setzero_si128();

    void add(const int16_t *four_frames) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(four_frames));
        const __m128i sign = _mm_srai_epi16(v, 15);
        // Absolute value without a branch: where sign is all ones, the XOR and subtraction negate.
        // -32768 gives 0x8000, which is 32768 only when read as unsigned.
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);  // read as unsigned
        // Splits each frame into zero-extended 32-bit values, so the signed compares below also
        // work for 32768.
        const __m128i left = _mm_and_si128(magnitude, _mm_set1_epi32(0xFFFF)), right = _mm_srli_epi32(magnitude, 16);
        const __m128i level = max(left, right);
        // A compare yields -1 in each lane that holds, so subtracting it adds one.
        nonzero = _mm_sub_epi32(nonzero, _mm_cmpgt_epi32(level, _mm_setzero_si128()));
        audible = _mm_sub_epi32(audible, _mm_cmpgt_epi32(level, _mm_set1_epi32(k_audible_level)));
        peak = max(peak, level);
    }

    static __m128i max(__m128i a, __m128i b) {
        // SSE2 has no 32-bit maximum, so the compare mask picks the larger value in each lane.
        const __m128i b_larger = _mm_cmpgt_epi32(b, a);
        return _mm_or_si128(_mm_and_si128(b_larger, b), _mm_andnot_si128(b_larger, a));
    }
};

}  // namespace

void audio_trace_init(void) {
    for (Tap &tap : s_taps) {
        tap.total.exchange(0);
        tap.nonzero.exchange(0);
        tap.audible.exchange(0);
        tap.peak.exchange(0);
    }
    // Old ring entries stay in memory but can't be read once the head is 0. Tap rates are kept.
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
    Levels4 levels;
    int i = 0;
    // count is in frames of two samples. With count 10, two rounds take 8 frames and the last 2 go
    // through the padded buffer.
    for (; i + 4 <= count; i += 4) levels.add(frames + 2 * i);
    if (i < count) {
        // The last frames with silent ones after them, which count for nothing.
        int16_t rest[8] = {};
        std::copy(frames + 2 * i, frames + 2 * count, rest);
        levels.add(rest);
    }
    alignas(16) uint32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), levels.nonzero);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), levels.audible);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[2]), levels.peak);
    uint64_t nonzero = 0, audible = 0;
    int32_t peak = 0;
    for (int lane = 0; lane < 4; ++lane) {
        nonzero += lanes[0][lane];
        audible += lanes[1][lane];
        peak = std::max(peak, (int32_t)lanes[2][lane]);
    }
    Tap &t = s_taps[tap];
    // Adds the real count, without the padding frames.
    t.total.fetch_add((uint64_t)count, std::memory_order_relaxed);
    t.nonzero.fetch_add(nonzero, std::memory_order_relaxed);
    t.audible.fetch_add(audible, std::memory_order_relaxed);
    // Load and store are separate steps, so each tap needs a single writer; with two, a lower peak
    // could replace a higher one.
    if (peak > t.peak.load(std::memory_order_relaxed)) t.peak.store(peak, std::memory_order_relaxed);
}

uint64_t audio_trace_tap_total(int tap) {
    return valid_tap(tap) ? s_taps[tap].total.load(std::memory_order_relaxed) : 0;
}

void audio_trace_note_frame(uint32_t frame) { s_frame = frame; }

void audio_trace_event(unsigned type, int a, uint32_t b) {
    if (s_ring.empty()) s_ring.resize(k_audio_event_ring);
    // The sequence number is the head before it is raised, so the first event is 0.
    s_ring[s_head % k_audio_event_ring] = AudioTraceEvent{s_head, audio_trace_tap_total(0), s_frame, type, a, b};
    ++s_head;
    switch (type) {
    case k_audio_event_render:
        ++s_pump_calls;
        // For a render event b is the queue level, which moves both marks.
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
    // Copies the newest n events, oldest first: with head 10 and count 3, those numbered 7, 8 and
    // 9.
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
    // The start value means no render event yet and is reported as 0, the same as a queue that
    // really ran empty.
    out->queue_lowater = s_lowater == 0xFFFFFFFFu ? 0 : s_lowater;
    out->mutes = s_mutes;
    out->unmutes = s_unmutes;
    out->events_total = s_head;
}

int64_t audio_trace_dump_wav(int, const char *, int64_t) { return -1; }
