// The audio trace's tap counters and event counts, and the audio commands through the server.
#include <gtest/gtest.h>

#include <string>

#include "debug/audio_trace.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// Two plain tests feed the trace directly and read it back through its getters; the fixture test
// records events in process and then reads them as JSON replies from the server. The trace is
// global state, so each test has audio_trace_init run before it records, and the expected totals
// and sequence numbers count from that call.
class AudioCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        audio_trace_init();
    }
};

}  // namespace

TEST(AudioTrace, TapsCountFramesAudibleLevelsAndPeaks) {
    struct Case {
        const char *name;
        int tap;
        std::vector<int16_t> samples;  // left, right, ...
        int count;
        // Audible means a magnitude above 256, not equal to it: of the frames (100, -50), (0, 256)
        // and (-257, 3) only the last one counts.
        uint64_t total, nonzero, audible;
        // Wider than a sample, because the magnitude of -32768 is one more than int16_t can hold.
        int32_t peak;
    };
    const Case k_cases[] = {
        {"the most negative sample", 0, {0, -32768}, 1, 1, 1, 1, 32768},
        {"silence", 1, {0, 0, 0, 0}, 2, 2, 0, 0, 0},
        {"quiet, then at the audible level, then above it", 2, {100, -50, 0, 256, -257, 3}, 3, 3, 3, 1, 257},
        {"a count of 0 is ignored", 3, {500, 500}, 0, 0, 0, 0, 0},
        {"a tap outside 0..3 is ignored", 4, {500, 500}, 1, 0, 0, 0, 0},
        {"a long buffer, its last frames short of a group of four", 1, {}, 39, 39, 5, 3, 32768},
    };
    // Copied, since the case with no samples fills its own buffer in the loop.
    for (Case c : k_cases) {
        if (c.samples.empty()) {
            // Levels in each lane of a group, left and right, and in the last three frames.
            c.samples.assign(2 * 39, 0);
            c.samples[2 * 0] = -1;
            c.samples[2 * 5 + 1] = 256;
            c.samples[2 * 17] = -32768;
            c.samples[2 * 30 + 1] = 257;
            // Both channels of one frame are loud, yet the frame adds one to audible, giving 3
            // with frames 17 and 30.
            c.samples[2 * 38] = 300;
            c.samples[2 * 38 + 1] = -301;
        }
        audio_trace_init();
        audio_trace_pcm(c.tap, c.samples.data(), c.count);
        // A null buffer must add nothing, so the totals below stay those of the first call.
        audio_trace_pcm(c.tap, nullptr, 5);
        AudioTraceStats stats{};
        audio_trace_get_stats(&stats);
        // Tap 4 has no counters of its own, so tap 3 is read instead and must still be zero.
        const AudioTraceStats::Tap &t = stats.taps[c.tap < k_audio_taps ? c.tap : 3];
        EXPECT_EQ(t.total, c.total) << c.name;
        EXPECT_EQ(t.nonzero, c.nonzero) << c.name;
        EXPECT_EQ(t.audible, c.audible) << c.name;
        EXPECT_EQ(t.peak, c.peak) << c.name;
    }
    audio_trace_set_tap_rate(2, 48000);
    audio_trace_set_tap_rate(2, 0);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000);
    EXPECT_EQ(audio_trace_tap_rate(7), 44100);
}

TEST(AudioTrace, EventsCountThePumpAndItsWaterMarks) {
    audio_trace_init();
    AudioTraceStats stats{};
    audio_trace_get_stats(&stats);
    EXPECT_EQ(stats.queue_lowater, 0u) << "none seen yet";
    const int16_t frame[2] = {1, 1};
    audio_trace_pcm(0, frame, 1);
    audio_trace_note_frame(42);
    audio_trace_event(k_audio_event_render, 100, 3000);
    audio_trace_event(k_audio_event_render, 100, 800);
    // The 40000 must not lift the high-water mark, which stays at the 3000 of the first render
    // event.
    audio_trace_event(k_audio_event_skip, 40000, 0);
    audio_trace_event(k_audio_event_underrun, 0, 0);
    audio_trace_event(k_audio_event_mute, 1764, 2);
    audio_trace_event(k_audio_event_unmute, 1764, 2);
    audio_trace_get_stats(&stats);
    EXPECT_EQ(stats.pump_calls, 2u);
    EXPECT_EQ(stats.queue_hiwater, 3000u);
    EXPECT_EQ(stats.queue_lowater, 800u);
    EXPECT_EQ(stats.pump_skips, 1u);
    EXPECT_EQ(stats.underruns, 1u);
    EXPECT_EQ(stats.mutes, 1u);
    EXPECT_EQ(stats.unmutes, 1u);
    EXPECT_EQ(stats.events_total, 6u);
    AudioTraceEvent events[8];
    ASSERT_EQ(audio_trace_events_get(events, 8), 6u);
    EXPECT_EQ(events[0].frame, 42u);
    EXPECT_EQ(events[0].tap0_total, 1u);
}

TEST_F(AudioCommands, EventsAndTheTapDump) {
    // The -1 comes back as 0xFFFFFFFF, since arguments are listed as unsigned hex. Kind 11 below
    // has no name and lists as "?". A count of 0 is raised to 1 and picks the newest event.
    audio_trace_event(k_audio_event_xa_zero, -1, 0x3FFF);
    audio_trace_event(11, 4, 0x80010000);
    check({
        {"audio_events", R"(,"count":0)",
         "{\"id\":1,\"ok\":true,\"total\":2,\"count\":1,\"events\":[{\"seq\":1,\"smp\":0,\"frame\":0,\"kind\":\"?\","
         "\"a\":\"0x4\",\"b\":\"0x80010000\"}]}\n"},
        {"audio_events", "",
         "{\"id\":1,\"ok\":true,\"total\":2,\"count\":2,\"events\":[{\"seq\":0,\"smp\":0,\"frame\":0,\"kind\":\"XA_ZERO\","
         "\"a\":\"0xFFFFFFFF\",\"b\":\"0x3FFF\"},{\"seq\":1,\"smp\":0,\"frame\":0,\"kind\":\"?\",\"a\":\"0x4\","
         "\"b\":\"0x80010000\"}]}\n"},
        {"audio_wav", R"(,"tap":1)", "{\"id\":1,\"ok\":false,\"err\":\"missing path\"}\n"},
        {"audio_wav", R"(,"path":"out.wav","start":"0x10")",
         "{\"id\":1,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n"},
    });
}
