// Recording doubles of the neighbours the media library calls (core clock and interrupts, audio trace,
// host volume and frame counter, netplay).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct FakeIrq {
    int32_t n;
    int32_t source;
};

struct FakeTraceEvent {
    unsigned type;
    int a;
    uint32_t b;
};

struct FakeTap {
    uint64_t frames = 0;
    uint64_t nonzero = 0;
    int32_t peak = 0;
    std::vector<int16_t> samples;  // kept only while recording is switched on
};

struct FakeWorld {
    std::vector<FakeIrq> irqs;
    std::vector<FakeTraceEvent> events;
    FakeTap taps[4];
    bool record_samples = false;
    int volume = 100;
    void (*pump)(void) = nullptr;
    int trace_inits = 0;
    int tap_rates[4] = {44100, 44100, 44100, 44100};
};

extern FakeWorld g_fake;

// Clears every recording and restores the defaults (volume 100, cycle count 0, no pump).
void fake_reset(void);
size_t fake_event_count(unsigned type);
