/*
 * Implements the core, trace and host functions as recorders that append to or count in g_fake, so
 * a test calls fake_reset first, runs its scenario and then inspects what was collected.
 */
#include "fakes.h"

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/audio_trace.h"
#include "host/host_frame.h"
#include "host/host_osd.h"
#include "state/psx_netplay.h"

#include <cstdlib>

FakeWorld g_fake;
uint64_t psx_cycle_count = 0;
uint64_t s_frame_count = 0;

void fake_reset(void)
{
    // Both counters live outside FakeWorld, so this assignment leaves them untouched and they need
    // their own resets.
    g_fake = FakeWorld{};
    psx_cycle_count = 0;
    s_frame_count = 0;
}

size_t fake_event_count(unsigned type)
{
    size_t n = 0;
    for (const FakeTraceEvent &e : g_fake.events)
        n += e.type == type;
    return n;
}

void psx_irq_raise(int32_t n, int32_t source)
{
    g_fake.irqs.push_back({n, source});
}

void psx_set_midframe_audio_pump(void (*pump)(void))
{
    g_fake.pump = pump;
}

void audio_trace_init(void)
{
    ++g_fake.trace_inits;
}

void audio_trace_set_tap_rate(int tap, int rate)
{
    if (tap >= 0 && tap < 4 && rate > 0)
        g_fake.tap_rates[tap] = rate;
}

void audio_trace_pcm(int tap, const int16_t *frames, int count)
{
    if (!frames || count <= 0 || tap < 0 || tap > 3)
        return;
    FakeTap &t = g_fake.taps[tap];
    t.frames += uint64_t(count);
    for (int i = 0; i < count; ++i) {
        // Widening to int before abs keeps -32768 representable as 32768.
        const int l = std::abs(int(frames[i * 2])), r = std::abs(int(frames[i * 2 + 1]));
        const int m = l > r ? l : r;
        // Counts frames, not samples: the pair (0, -5) adds one to nonzero and offers 5 as the
        // peak.
        if (m) {
            ++t.nonzero;
            if (m > t.peak)
                t.peak = m;
        }
    }
    // count is in stereo frames, hence twice as many samples.
    if (g_fake.record_samples)
        t.samples.insert(t.samples.end(), frames, frames + size_t(count) * 2);
}

void audio_trace_event(unsigned type, int a, uint32_t b)
{
    g_fake.events.push_back({type, a, b});
}

int host_volume_get(void)
{
    return g_fake.volume;
}

int psx_netplay_active(void)
{
    return 0;
}
