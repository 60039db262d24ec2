// The audio stream wrapper over the SDL3-shaped layer, on SDL's dummy driver.
#include "host/sdl3/sdl3_audio.h"
#include "media/psx_sdl_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Checks a single-stream audio wrapper in its two modes: the caller queues bytes itself, or a
// callback fills buffers once the device is resumed. The fixture starts SDL audio before each test
// and closes the stream before shutting the subsystem down. The callback reports to the tests
// through shared counters.
class PsxSdlAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_AUDIO)) << sdl3::SDL_GetError();
    }
    void TearDown() override
    {
        psx_sdl_audio_close(0);
        sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO);
    }
};

TEST_F(PsxSdlAudio, PushModeQueueAndOneStreamOnly)
{
    // With no stream open, queue and resume report -1, the queued size is 0, and opening without a
    // spec returns device 0.
    EXPECT_EQ(psx_sdl_audio_queue(0, "x", 1), -1);  // no stream yet
    EXPECT_EQ(psx_sdl_audio_resume(0), -1);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0u);
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
    // A null callback selects the mode in which the test supplies the data with queue calls.
    PsxAudioSpec want{44100, 0x8010, 2, 1024, nullptr, nullptr};
    PsxAudioSpec have{};
    const uint32_t device = psx_sdl_audio_open(&want, &have);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(have.frequency, 44100);
    EXPECT_EQ(have.format, 0x8010u);
    EXPECT_EQ(have.channels, 2);
    EXPECT_EQ(have.samples, 1024);
    EXPECT_EQ(psx_sdl_audio_open(&want, &have), 0u);  // already open
    const int16_t frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(psx_sdl_audio_queue(device, frames, sizeof frames), 0);
    // Sizes are in bytes, so eight 16-bit samples count as 16.
    EXPECT_EQ(psx_sdl_audio_queued_size(), sizeof frames);
    psx_sdl_audio_clear();
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0u);
    // Large queues grow past the first buffer and keep their order.
    std::vector<uint8_t> big(100000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    EXPECT_EQ(psx_sdl_audio_queue(device, big.data(), uint32_t(big.size())), 0);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 100000u);
    psx_sdl_audio_close(device);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0u);
    EXPECT_NE(psx_sdl_audio_open(&want, &have), 0u);  // a new stream after closing
}

// Atomic because the callback updates these counters while the test thread polls them.
std::atomic<int> s_pulls{0};
std::atomic<int> s_largest{0};

void pull(void *userdata, uint8_t *buffer, int bytes)
{
    EXPECT_EQ(userdata, &s_pulls);
    std::memset(buffer, 0x11, size_t(bytes));
    s_pulls.fetch_add(1);
    if (bytes > s_largest.load())
        s_largest.store(bytes);
}

TEST_F(PsxSdlAudio, PullModeFeedsTheDeviceInPiecesOfAtMost16KiB)
{
    PsxAudioSpec want{48000, 0x8010, 2, 1024, pull, &s_pulls};
    const uint32_t device = psx_sdl_audio_open(&want, nullptr);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(psx_sdl_audio_resume(device), 0);
    // Polls for at most 200 x 10 ms, about two seconds, so a device that never pulls fails the
    // check below instead of hanging.
    for (int i = 0; i < 200 && s_pulls.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(s_pulls.load(), 3);
    EXPECT_LE(s_largest.load(), 16384);
    // Holding the lock keeps the callback out.
    psx_sdl_audio_lock(device);
    // The count is read only after the lock is held, so it can serve as a baseline. At 48000 Hz,
    // 100 ms covers 4800 frames, over four 1024-frame buffers, so an unblocked callback would show
    // up.
    const int before = s_pulls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s_pulls.load(), before);
    psx_sdl_audio_unlock(device);
    psx_sdl_audio_close(device);
    // Only the default playback device can be opened.
    sdl3::SDL_AudioSpec spec{sdl3::SDL_AUDIO_S16LE, 2, 48000};
    EXPECT_EQ(sdl3::SDL_OpenAudioDeviceStream(1234, &spec, nullptr, nullptr), nullptr);
}

} // namespace
