// The WAV capture: a header that matches what was written, and no writing through a symlink.
#include "host/wav_capture.h"
#include "tests/host/kill_writer.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {
// Drives the capture through open, write and close, then reads the finished file back as raw
// bytes, with le32 picking out header fields independently of the host's byte order. The refusal
// test stops at open, and the last test repeats whole captures in a writer that gets killed,
// checking the file after each round.
uint32_t le32(const std::string &b, size_t at)
{
    // Going through uint8_t keeps a byte above 0x7F from sign-extending where char is signed and
    // filling the higher bits.
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
}  // namespace

TEST(WavCapture, HeaderDescribesTheFramesWritten)
{
    TempDir dir;
    const std::string path = dir.file("out.wav");
    char error[256] = {};
    ASSERT_EQ(0, host_wav_capture_open(path.c_str(), error, sizeof error)) << error;
    std::vector<int16_t> frames(2 * 3000);
    // Even samples rise and odd ones fall, so swapped channels or a misplaced piece would fail the
    // final comparison.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t(i % 2 ? -int(i) : int(i));
    host_wav_capture_write(frames.data(), 1000);
    // Counts are in frames but the pointer moves in samples: 1000 stereo frames are 2000 samples,
    // so this continues where the first write ended.
    host_wav_capture_write(frames.data() + 2000, 2000);
    host_wav_capture_write(frames.data(), 0);
    EXPECT_EQ(3000u, host_wav_capture_frames());
    ASSERT_EQ(0, host_wav_capture_close());
    EXPECT_FALSE(host_wav_capture_active());

    const std::string b = read_file(path);
    // 3000 frames of 4 bytes make 12000 bytes of data after the 44-byte header.
    ASSERT_EQ(44u + 12000u, b.size());
    EXPECT_EQ("RIFF", b.substr(0, 4));
    // The RIFF size leaves out its own first 8 bytes: 12044 - 8 = 12036.
    EXPECT_EQ(36u + 12000u, le32(b, 4));
    EXPECT_EQ("WAVEfmt ", b.substr(8, 8));
    // Two 16-bit fields read as one: the low half is the format, 1, and the high half the channel
    // count, 2.
    EXPECT_EQ(0x00020001u, le32(b, 20));  // PCM, two channels
    EXPECT_EQ(44100u, le32(b, 24));
    EXPECT_EQ(44100u * 4, le32(b, 28));
    EXPECT_EQ(0x00100004u, le32(b, 32));  // block of 4 bytes, 16 bits
    EXPECT_EQ("data", b.substr(36, 4));
    EXPECT_EQ(12000u, le32(b, 40));
    EXPECT_EQ(0, std::memcmp(b.data() + 44, frames.data(), 12000));
}

TEST(WavCapture, RefusesASymlinkAndLeavesItsTargetAlone)
{
    TempDir dir;
    const std::string target = dir.file("precious.txt");
    write_file(target, "keep me");
    const std::string link = dir.file("out.wav");
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
    char error[256] = {};
    EXPECT_EQ(-1, host_wav_capture_open(link.c_str(), error, sizeof error));
    EXPECT_NE('\0', error[0]);
    EXPECT_FALSE(host_wav_capture_active());
    EXPECT_EQ("keep me", read_file(target));
}

// A capture killed at any moment leaves the last whole capture at the path, and the next one sweeps the
// killed one's temporary file.
TEST(WavCapture, KilledCaptureLeavesTheLastWholeFile)
{
    TempDir dir;
    const std::string path = dir.file("out.wav");
    std::vector<int16_t> frames(2 * 44100);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t(i * 31);
    const auto capture = [&](int seconds) {
        if (host_wav_capture_open(path.c_str(), nullptr, 0) != 0)
            return;
        for (int s = 0; s < seconds; ++s)
            host_wav_capture_write(frames.data(), 44100);
        host_wav_capture_close();
    };
    // A whole capture must exist before the first round, since that round's writer may be killed
    // before it finishes one.
    capture(1);
    int left = 0;
    // Odd captures last one second and even ones three, so a whole file has 176444 or 529244 bytes
    // and any other size is torn.
    const KillRounds k = kill_writer_rounds(12, 99, [&](uint64_t i) { capture(i & 1 ? 1 : 3); },
                                            [&](int round) {
                                                const std::string b = read_file(path);
                                                ASSERT_TRUE(b.size() == 44 + 44100u * 4 || b.size() == 44 + 3 * 44100u * 4)
                                                    << "a torn capture after round " << round << ": " << b.size();
                                                ASSERT_EQ(b.size() - 8, le32(b, 4));
                                                ASSERT_EQ(b.size() - 44, le32(b, 40));
                                                // Adds one per round that has leftovers, not one per
                                                // file.
                                                left += temporaries_in(dir.path) > 0;
                                            });
    // Enough kills must land during a write, or the rounds would prove little about torn files.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_GT(left, 0) << "killed captures leave their temporary files";
    capture(1);
    EXPECT_EQ(0, temporaries_in(dir.path));
}
