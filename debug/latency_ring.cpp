// debug/latency_ring.cpp — the input-to-present latency ring.
#include "debug/latency_ring.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "debug/debug_json.h"

namespace {

// Each host frame opens a record stamped with its input time, and later marks fill the other times
// of that newest record, so the frame has to be begun before its marks. The summary and the dump
// walk the last frames and skip those whose slot a newer frame has taken. Times stay raw clock
// ticks until they are reported in microseconds.
struct LatencyRecord {
    uint64_t times[4];  // input, paced, swap begin, swap end (0: not stamped)
    uint64_t frame;
};

enum { k_input, k_paced, k_swap_begin, k_swap_end };

uint64_t monotonic_ns(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

LatencyRecord s_ring[k_latency_ring_size];
uint64_t s_head;  // frames begun
char s_backend[16] = "?";
int s_present_mode = 1;
// The samples of the statistic being computed, overwritten by the next one; being static, it keeps
// 32 KB off the stack.
double s_scratch[k_latency_ring_size];
uint64_t (*s_ticks)(void) = monotonic_ns;
uint64_t s_frequency = 1000000000ull;

// The record of frame f while it still holds that frame, else null.
const LatencyRecord *record(uint64_t f) {
    const LatencyRecord &r = s_ring[f % k_latency_ring_size];
    // An unused slot is all zero and would pass for frame 0; the head test rules that out.
    return f < s_head && r.frame == f ? &r : nullptr;
}

// Tick differences (a mark before the base is negative) in microseconds.
double to_us(uint64_t ticks) { return (double)(int64_t)ticks * 1000000.0 / (double)(s_frequency ? s_frequency : 1); }

// One statistic over the window's samples, as "name":{...}.
template <typename Sample>
void statistic(DebugJson *json, const char *name, uint64_t first, Sample sample) {
    int n = 0;
    for (uint64_t f = first; f < s_head && n < (int)k_latency_ring_size; ++f) {
        uint64_t ticks = 0;
        if (sample(f, &ticks)) s_scratch[n++] = to_us(ticks);
    }
    std::sort(s_scratch, s_scratch + n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += s_scratch[i];
    const double mean = n ? sum / n : 0, lo = n ? s_scratch[0] : 0, hi = n ? s_scratch[n - 1] : 0;
    // Both indexes round down and stay below n: ten samples give p50 = the sixth smallest and p95
    // = index 9, the largest.
    const double p50 = n ? s_scratch[n / 2] : 0, p95 = n ? s_scratch[(int)(0.95 * n)] : 0;
    debug_json_fmt(json, ",\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
                   name, mean, lo, hi, p50, p95, n);
}

// A sample from one mark to a later one of the same frame, when both were stamped in order.
auto between(int from, int to) {
    return [from, to](uint64_t f, uint64_t *ticks) {
        const LatencyRecord *r = record(f);
        // The order test matters because the input can be restamped after a later mark; the
        // unsigned difference would then wrap to a huge value.
        if (!r || !r->times[from] || !r->times[to] || r->times[to] < r->times[from]) return false;
        *ticks = r->times[to] - r->times[from];
        return true;
    };
}

}  // namespace

void latency_ring_frame_begin(void) {
    LatencyRecord &r = s_ring[s_head % k_latency_ring_size];
    // Replacing the whole record also clears the three later marks left by the frame that held
    // this slot before.
    r = LatencyRecord{{s_ticks(), 0, 0, 0}, s_head};
    ++s_head;
}

void latency_ring_mark(int stage) {
    // Stage 0 is refused, as the input time has its own calls. Before the first frame there is no
    // record, and s_head - 1 would wrap.
    if (stage < 1 || stage > 3 || !s_head) return;
    s_ring[(s_head - 1) % k_latency_ring_size].times[stage] = s_ticks();
}

void latency_ring_restamp_input(void) {
    if (s_head) s_ring[(s_head - 1) % k_latency_ring_size].times[k_input] = s_ticks();
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

void latency_ring_set_backend(const char *name) {
    if (name) snprintf(s_backend, sizeof s_backend, "%s", name);
}

// Stamps already in the ring are not converted, so figures that span a change of clock mix two
// time bases. The frequency is ignored when ticks is null.
void latency_ring_set_clock(uint64_t (*ticks)(void), uint64_t frequency) {
    s_ticks = ticks ? ticks : monotonic_ns;
    s_frequency = ticks ? frequency : 1000000000ull;
}

int latency_ring_summary_json(char *buffer, size_t size, int window) {
    if (!buffer || !size) return 0;
    // A window larger than the ring does no harm: record() returns null for the overwritten frames
    // and they give no sample.
    const uint64_t frames = std::min<uint64_t>(s_head, window <= 0 ? 240 : (uint64_t)window);
    const uint64_t first = s_head - frames;
    DebugJson json;
    debug_json_fixed(&json, buffer, size);
    debug_json_raw(&json, "{\"backend\":", 11);
    debug_json_str(&json, s_backend);
    debug_json_fmt(&json, ",\"present_mode\":%d,\"frames\":%llu", s_present_mode, (unsigned long long)s_head);
    statistic(&json, "frame_period", first, [](uint64_t f, uint64_t *ticks) {
        // A period needs the frame before as well, so frame 0 gives no sample, nor does the oldest
        // frame still held once the ring has wrapped.
        const LatencyRecord *r = record(f), *previous = f ? record(f - 1) : nullptr;
        if (!r || !previous || !previous->times[k_input] || previous->times[k_input] > r->times[k_input]) return false;
        *ticks = r->times[k_input] - previous->times[k_input];
        return true;
    });
    statistic(&json, "input_to_swap", first, between(k_input, k_swap_begin));
    statistic(&json, "swap_block", first, between(k_swap_begin, k_swap_end));
    statistic(&json, "input_to_paced", first, between(k_input, k_paced));
    debug_json_raw(&json, "}", 1);
    return (int)json.length;
}

int latency_ring_dump_json(char *buffer, size_t size, int count) {
    if (!buffer || size < 2) return 0;
    const uint64_t frames = std::min<uint64_t>(s_head, count <= 0 ? 120 : (uint64_t)count);
    DebugJson json;
    debug_json_fixed(&json, buffer, size - 1);  // room kept for the closing bracket
    debug_json_raw(&json, "[", 1);
    bool listed = false;
    uint64_t base = 0;
    // Listing runs from the oldest frame and stops when fewer than 128 bytes are left, so a short
    // buffer loses the newest frames. The format's fixed text takes 51 of those bytes.
    for (uint64_t f = s_head - frames; f < s_head && size - json.length >= 128; ++f) {
        const LatencyRecord *r = record(f);
        if (!r) continue;
        // The base is the first frame actually listed, not the first asked for, so its own input
        // prints as 0.0.
        if (!listed) base = r->times[k_input];
        double at[4];
        for (int i = 0; i < 4; ++i)
            at[i] = r->times[i] ? to_us(r->times[i] - base) : -1.0;
        debug_json_fmt(&json, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                       listed ? "," : "", (unsigned long long)f, at[0], at[1], at[2], at[3]);
        listed = true;
    }
    buffer[json.length] = ']';
    buffer[json.length + 1] = 0;
    return (int)json.length + 1;
}
