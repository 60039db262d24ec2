// ADPCM codec: SPU blocks and XA sectors round trip within the format's quantisation step; the encoder
// command line.
#include "tools/adpcm_encode/adpcm_codec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Exercises the ADPCM encoder and decoder with generated signals, plus the WAV reader and writer,
// the resampler and the built command-line tool. Round-trip tests encode, decode, then read the
// header byte of the unit that held a sample, since its shift sets how far that sample may stray.
// Layout tests check single bytes of the blocks and sectors instead. File and tool tests work
// inside a temporary directory that is removed when the test ends.
std::vector<int16_t> sine(size_t n, double freq, double rate, double amplitude, double phase = 0)
{
    std::vector<int16_t> v(n);
    // Phase advances per element, not per frame. An interleaved stereo buffer filled by one call
    // therefore holds neighbouring points of the tone in left and right. The amplitude has to stay
    // within 32767 for the cast to keep the value.
    for (size_t i = 0; i < n; ++i)
        v[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * freq * double(i) / rate + phase)));
    return v;
}

// Largest error allowed for a unit coded with this header: half its quantisation step.
int32_t half_step(uint8_t header)
{
    // The low four bits hold the shift. Clamping 13 to 15 down to 12 keeps the shift count below
    // from going negative.
    const int shift = std::min(header & 15, 12);
    // Header 0x14 has shift 4, so the step is 1 << 8 = 256 and the bound 128. At shift 12 the step
    // is 1 and the integer division gives 0: the sample must come back exactly.
    return (1 << (12 - shift)) / 2;
}

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // mkdtemp writes the generated name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/adpcm_codec_test.XXXXXX";
        path = mkdtemp(tmpl);
    }
    // Runs on an early return from a failed ASSERT too, and takes whatever files the test left
    // with it.
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(AdpcmSpu, RoundTripWithinHalfAStep)
{
    struct Case {
        const char *what;
        std::vector<int16_t> samples;
    };
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<int16_t> noise(28 * 40);
    for (auto &s : noise)
        s = int16_t(int(rng() % 4001) - 2000);
    std::vector<int16_t> mixed = sine(28 * 60, 220, 44100, 9000);
    const std::vector<int16_t> high = sine(28 * 60, 5000, 44100, 3000, 1.0);
    // The peaks add up to at most 9000 + 3000 = 12000, so the sum fits in 16 bits.
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = int16_t(mixed[i] + high[i]);
    // Every length is a multiple of 28, the samples in one block. No padding is added, and the
    // decoded size can be compared with the input size directly.
    const Case k_cases[] = {
        {"440 Hz sine", sine(28 * 80, 440, 44100, 20000)},
        {"quiet low sine", sine(28 * 80, 50, 44100, 300)},
        {"two tones", mixed},
        {"noise", noise},
        {"silence", std::vector<int16_t>(28 * 4, 0)},
    };
    for (const Case &c : k_cases) {
        const std::vector<uint8_t> blocks = adpcm_encode_spu(c.samples.data(), c.samples.size(), {});
        ASSERT_EQ(blocks.size(), c.samples.size() / 28 * 16) << c.what;
        const std::vector<int16_t> decoded = adpcm_decode_spu(blocks.data(), blocks.size());
        ASSERT_EQ(decoded.size(), c.samples.size()) << c.what;
        double signal = 0, noise_energy = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            const int32_t err = decoded[i] - c.samples[i];
            // The order of i / 28 * 16 matters: the division drops the position within the block
            // first. Sample 30 gives block 1, whose header is byte 16.
            ASSERT_LE(std::abs(err), half_step(blocks[i / 28 * 16])) << c.what << " sample " << i;
            signal += double(c.samples[i]) * c.samples[i];
            noise_energy += double(err) * err;
        }
        // Silence has no signal energy to take a logarithm of, and noise is held to the step bound
        // alone. For the rest, 30 dB means signal energy above 1000 times the error energy; the
        // floor of 1.0 avoids dividing by zero after an exact round trip.
        if (signal > 0 && std::string(c.what) != "noise") {
            EXPECT_GT(10 * std::log10(signal / std::max(noise_energy, 1.0)), 30.0) << c.what;
        }
    }
}

TEST(AdpcmSpu, LoopAndEndFlags)
{
    struct Case {
        size_t samples;
        bool loop;
        size_t loop_start;
        std::vector<uint8_t> flags;
    };
    // Flags combine per block: 0x01 on the last one, 0x02 added there when looping, 0x04 on the
    // block holding the loop start. Sample 30 lies in block 30 / 28 = 1, and when start and end
    // share a block the result is 0x07. Empty input still yields one end block.
    const Case k_cases[] = {
        {28 * 3, false, 0, {0x00, 0x00, 0x01}},
        {28 * 3 - 5, false, 0, {0x00, 0x00, 0x01}},  // a partial block is padded
        {28 * 3, true, 0, {0x04, 0x00, 0x03}},
        {28 * 3, true, 30, {0x00, 0x04, 0x03}},
        {28 * 3, true, 10000, {0x00, 0x00, 0x07}},   // loop start past the end: the last block
        {10, true, 0, {0x07}},
        {0, false, 0, {0x01}},
    };
    for (const Case &c : k_cases) {
        std::vector<int16_t> s(c.samples, 1000);
        AdpcmSpuOptions o;
        o.loop = c.loop;
        o.loop_start = c.loop_start;
        const std::vector<uint8_t> blocks = adpcm_encode_spu(s.data(), s.size(), o);
        // Has to be an ASSERT: the loop below indexes blocks by the expected count.
        ASSERT_EQ(blocks.size(), c.flags.size() * 16);
        for (size_t b = 0; b < c.flags.size(); ++b)
            EXPECT_EQ(blocks[b * 16 + 1], c.flags[b]) << c.samples << " block " << b;
    }
}

TEST(AdpcmXa, SectorLayout)
{
    const std::vector<int16_t> stereo = sine(2016 * 2 * 2 + 2 * 100, 1000, 37800, 12000);  // 2 sectors + a bit
    AdpcmXaOptions o;
    o.file = 3;
    o.channel = 5;
    // The header counts from 150 frames before LBA 0. This LBA is 4507, and 4507 + 150 = 4657 = 62
    // * 75 + 7, which is 1 minute, 2 seconds, frame 7.
    o.first_lba = 4500 - 150 + 75 * 2 + 7;  // 01:02:07
    std::vector<uint8_t> sectors;
    char error[128];
    // The length is in frames, hence the division by two: 8264 values are 4132 frames, two full
    // sectors and 100 frames that still take a whole third one.
    ASSERT_TRUE(adpcm_encode_xa(stereo.data(), stereo.size() / 2, o, &sectors, error, sizeof error));
    ASSERT_EQ(sectors.size(), 3 * ADPCM_XA_RAW_SECTOR);
    // Points into the vector, so every check through it must come before the vector is cleared and
    // refilled below.
    const uint8_t *s = sectors.data();
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(s, sync, 12), 0);
    EXPECT_EQ(s[12], 0x01);
    EXPECT_EQ(s[13], 0x02);
    EXPECT_EQ(s[14], 0x07);
    EXPECT_EQ(s[15], 2);
    EXPECT_EQ(s[ADPCM_XA_RAW_SECTOR + 14], 0x08);  // next sector, next frame
    // The four subheader bytes are stored twice in a row, at 16 and at 20.
    for (int copy = 0; copy < 2; ++copy) {
        EXPECT_EQ(s[16 + copy * 4], 3);
        EXPECT_EQ(s[17 + copy * 4], 5);
        EXPECT_EQ(s[18 + copy * 4], 0x64);  // audio, form 2, real time
        EXPECT_EQ(s[19 + copy * 4], 0x01);  // stereo, 37800 Hz, 4-bit
    }
    EXPECT_EQ(s[2 * ADPCM_XA_RAW_SECTOR + 18], 0xE4);  // last sector: end of file too
    for (int i = 0; i < 3; ++i) {
        const uint8_t *sec = s + size_t(i) * ADPCM_XA_RAW_SECTOR;
        // The checksum is little-endian in the last four bytes. It covers everything from the
        // subheader at 16 up to itself: 16 + 2332 = 2348.
        const uint32_t edc = uint32_t(sec[2348]) | (uint32_t(sec[2349]) << 8) | (uint32_t(sec[2350]) << 16) |
                             (uint32_t(sec[2351]) << 24);
        EXPECT_EQ(edc, adpcm_cd_edc(sec + 16, 2332)) << i;
    }
    // Group header: bytes 0-3 and 4-7 repeat units 0-3, bytes 8-11 and 12-15 repeat units 4-7.
    const uint8_t *g = s + 24;
    EXPECT_EQ(std::memcmp(g, g + 4, 4), 0);
    EXPECT_EQ(std::memcmp(g + 8, g + 12, 4), 0);
    // The EDC of a known buffer (CD-ROM EDC of 0x00..0xFF).
    uint8_t ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = uint8_t(i);
    EXPECT_NE(adpcm_cd_edc(ramp, 256), 0u);
    EXPECT_EQ(adpcm_cd_edc(ramp, 0), 0u);

    o.format = ADPCM_XA_SECTOR_FORM2;
    o.stereo = false;
    o.rate = 18900;
    sectors.clear();
    const std::vector<int16_t> mono = sine(4032, 300, 18900, 9000);
    ASSERT_TRUE(adpcm_encode_xa(mono.data(), mono.size(), o, &sectors, error, sizeof error));
    ASSERT_EQ(sectors.size(), ADPCM_XA_FORM2_SECTOR);
    // A form 2 sector starts at the subheader, without the 16 bytes of sync and header, so the
    // coding byte moves from 19 to 3.
    EXPECT_EQ(sectors[3], 0x04);  // mono, 18900 Hz
    o.rate = 44100;
    EXPECT_FALSE(adpcm_encode_xa(mono.data(), mono.size(), o, &sectors, error, sizeof error));
    EXPECT_STREQ(error, "XA rate must be 37800 or 18900");
}

TEST(AdpcmXa, RoundTripCarriesHistoryAcrossSectors)
{
    struct Case {
        bool stereo;
        AdpcmXaSectorFormat format;
    };
    const Case k_cases[] = {{true, ADPCM_XA_SECTOR_RAW}, {false, ADPCM_XA_SECTOR_FORM2}};
    for (const Case &c : k_cases) {
        const size_t per = adpcm_xa_frames_per_sector(c.stereo);
        const size_t channels = c.stereo ? 2 : 1;
        std::vector<int16_t> in = sine(per * 3 * channels, 700, 37800, 15000);
        AdpcmXaOptions o;
        o.stereo = c.stereo;
        o.format = c.format;
        std::vector<uint8_t> sectors;
        char error[64];
        ASSERT_TRUE(adpcm_encode_xa(in.data(), in.size() / channels, o, &sectors, error, sizeof error));
        const size_t bytes = c.format == ADPCM_XA_SECTOR_RAW ? ADPCM_XA_RAW_SECTOR : ADPCM_XA_FORM2_SECTOR;
        ASSERT_EQ(sectors.size(), 3 * bytes);
        // Declared outside the sector loop on purpose. The encoder's prediction runs on from one
        // sector to the next, and a fresh history per sector would decode the start of sectors 1
        // and 2 wrongly.
        AdpcmHistory left, right;
        std::vector<int16_t> out;
        for (size_t s = 0; s < 3; ++s)
            adpcm_decode_xa_sector(sectors.data() + s * bytes, c.format, c.stereo, &left, &right, &out);
        ASSERT_EQ(out.size(), in.size());
        const size_t data = c.format == ADPCM_XA_SECTOR_RAW ? 24 : 8;
        for (size_t i = 0; i < out.size(); ++i) {
            // Find the unit of this sample to get its step.
            const size_t frame = i / channels, ch = i % channels;
            const size_t sector = frame / per, in_sector = frame % per;
            const size_t group = c.stereo ? in_sector / 112 : in_sector / 224;
            // A group has eight units of 28 samples. In stereo they alternate left and right, so a
            // group spans 112 frames. Frame 150 of a sector is in group 1 at position 38, which
            // gives unit 2 for left and 3 for right.
            const size_t unit = c.stereo ? (in_sector % 112) / 28 * 2 + ch : (in_sector % 224) / 28;
            // Starting at byte 4 of the group makes the eight headers contiguous: 4 to 7 are the
            // repeat of units 0-3 and 8 to 11 the first copy of units 4-7.
            const uint8_t header = sectors[sector * bytes + data + group * 128 + 4 + unit];
            ASSERT_LE(std::abs(out[i] - in[i]), half_step(header)) << i;
        }
    }
}

TEST(PcmWav, ReadWriteAndErrors)
{
    TempDir dir;
    const std::string path = (dir.path / "a.wav").string();
    PcmSound s;
    s.rate = 22050;
    s.channels = 2;
    s.samples = {1, -1, 32767, -32768, 5, 6};
    char error[128] = {};
    ASSERT_TRUE(pcm_write_wav(path.c_str(), s, error, sizeof error));
    PcmSound back;
    ASSERT_TRUE(pcm_read_wav(path.c_str(), &back, error, sizeof error)) << error;
    EXPECT_EQ(back.rate, 22050);
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.samples, s.samples);

    struct Case {
        const char *what;
        std::string bytes;
        const char *message;
    };
    // The explicit lengths keep the embedded zero bytes, which would otherwise end the string
    // early. The truncated case declares a 255-byte chunk and supplies two bytes of it.
    const Case k_cases[] = {
        {"not riff", "hello world, not a wave", "not a RIFF/WAVE file"},
        {"no chunks", std::string("RIFF\x04\0\0\0WAVE", 12), "no format chunk"},
        {"8-bit", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x44\xac\0\0\x01\0\x08\0", 36),
         "only 16-bit PCM WAV files are supported"},
        {"truncated", std::string("RIFF\x24\0\0\0WAVEfmt \xff\0\0\0\x01\0", 22), "truncated chunk"},
    };
    for (const Case &c : k_cases) {
        const std::string p = (dir.path / "bad.wav").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before it is read back.
        std::ofstream(p, std::ios::binary) << c.bytes;
        PcmSound bad;
        EXPECT_FALSE(pcm_read_wav(p.c_str(), &bad, error, sizeof error)) << c.what;
        EXPECT_STREQ(error, c.message) << c.what;
    }
    EXPECT_FALSE(pcm_read_wav((dir.path / "missing.wav").c_str(), &back, error, sizeof error));
}

TEST(PcmResample, LinearKeepsLengthRatio)
{
    const std::vector<int16_t> in = sine(44100, 1000, 44100, 10000);
    const std::vector<int16_t> out = pcm_resample_linear(in, 1, 44100, 37800);
    EXPECT_EQ(out.size(), 37800u);
    EXPECT_EQ(pcm_resample_linear(in, 1, 44100, 44100), in);
    // 9450 / 4 is integer division in both places, so sample 2362 is compared with the ideal tone
    // at the same instant. The tolerance of 300 is 3% of the amplitude.
    EXPECT_NEAR(out[9450 / 4], 10000 * std::sin(2 * M_PI * 1000 * (9450 / 4) / 37800.0), 300);
}

class AdpcmEncodeTool : public ::testing::Test {
protected:
    TempDir dir;
    std::string tool = std::string(KORVALITH_BINARY_DIR) + "/tools/adpcm_encode/adpcm_encode";
    int run(const std::string &args)
    {
        // The shell splits this line and nothing is quoted, so paths must not contain spaces. Each
        // run overwrites err.txt, so err() shows the latest run only.
        const std::string cmd = tool + " " + args + " >/dev/null 2>" + (dir.path / "err.txt").string();
        const int status = std::system(cmd.c_str());
        // system() returns a wait status, not an exit code. A shell that did not exit normally
        // gives -1, which matches no expected status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string err()
    {
        std::ifstream f(dir.path / "err.txt");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(AdpcmEncodeTool, EncodesBothFormatsAndReportsErrors)
{
    PcmSound s;
    s.rate = 44100;
    s.channels = 2;
    s.samples = sine(44100 * 2, 440, 44100 * 2, 8000);
    char error[128];
    const std::string wav = (dir.path / "in.wav").string();
    ASSERT_TRUE(pcm_write_wav(wav.c_str(), s, error, sizeof error));
    const std::string spu = (dir.path / "out.spu").string();
    const std::string xa = (dir.path / "out.xa").string();

    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("--loop " + wav + " " + spu), 0) << err();
    // The input is stereo, yet the output has the size of one channel: 44100 samples in 1575
    // blocks.
    EXPECT_EQ(std::filesystem::file_size(spu), (44100 + 27) / 28 * 16);
    EXPECT_EQ(run("--format xa --sector form2 --channel 2 " + wav + " " + xa), 0) << err();
    // 44100 stereo frames become 37800: 19 sectors of 2016 frames.
    EXPECT_EQ(std::filesystem::file_size(xa), 19 * ADPCM_XA_FORM2_SECTOR);

    struct Case {
        std::string args;
        int status;
        const char *message;
    };
    // Status 1 covers bad arguments and unreadable input, 2 an output that cannot be written. The
    // channel range is checked even though that case does not ask for XA.
    const Case k_cases[] = {
        {"--bogus " + wav + " " + spu, 1, "unknown option --bogus"},
        {wav, 1, "needs INPUT and OUTPUT"},
        {"--format mp3 " + wav + " " + spu, 1, "--format must be spu or xa"},
        {"--format xa --xa-rate 44100 " + wav + " " + xa, 1, "--xa-rate must be 37800 or 18900"},
        {"--channel 99 " + wav + " " + spu, 1, "--channel must be a number from 0 to 31"},
        {"--raw " + wav + " " + spu, 1, "--raw needs --rate and --channels"},
        {(dir.path / "none.wav").string() + " " + spu, 1, "cannot open"},
        {wav + " " + (dir.path / "no/such/dir/out").string(), 2, "cannot write"},
    };
    const auto before = std::filesystem::file_size(spu);
    for (const Case &c : k_cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args;
        EXPECT_NE(err().find(c.message), std::string::npos) << c.args << ": " << err();
    }
    EXPECT_EQ(std::filesystem::file_size(spu), before);  // failed runs left the output alone

    // Raw input.
    const std::string raw = (dir.path / "in.raw").string();
    {
        // The inner scope closes the file before the tool opens it.
        std::ofstream f(raw, std::ios::binary);
        const std::vector<int16_t> m = sine(28 * 10, 300, 22050, 5000);
        f.write(reinterpret_cast<const char *>(m.data()), std::streamsize(m.size() * 2));
    }
    EXPECT_EQ(run("--raw --rate 22050 --channels 1 " + raw + " " + spu), 0) << err();
    EXPECT_EQ(std::filesystem::file_size(spu), 10u * 16);
}

} // namespace
