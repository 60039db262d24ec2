// A scripted register sequence (sample upload through the transfer registers, voice set-up, key-on, a
// volume change, key-off) rendered into a WAV file, whose level and frequency sox measures.
#include "spu_test_util.h"
#include "tools/adpcm_encode/adpcm_codec.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace spu_test;

namespace {

struct Write {
    int frame;  // render up to this frame before the write
    uint32_t address;
    uint16_t value;
};

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

double sox_value(const std::string &stat, const char *key)
{
    const size_t at = stat.find(key);
    if (at == std::string::npos)
        return NAN;
    return std::atof(stat.c_str() + stat.find(':', at) + 1);
}

TEST(SpuWav, ScriptedSequenceHasTheExpectedLevelAndFrequency)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    // One period of 441 Hz is 100 samples: 14 blocks hold seven periods, looped. Played at pitch 0x2000
    // (twice the rate) the voice sounds at 882 Hz.
    const size_t n = 28 * 25;
    std::vector<int16_t> sine(n);
    for (size_t i = 0; i < n; ++i)
        sine[i] = int16_t(std::lround(16000 * std::sin(2 * M_PI * double(i) / 100.0)));
    AdpcmSpuOptions loop;
    loop.loop = true;
    const std::vector<uint8_t> blocks = adpcm_encode_spu(sine.data(), sine.size(), loop);

    std::vector<Write> script = {
        {0, k_ctrl, 0x8000},
        {0, k_main_l, 0x3FFF},
        {0, k_main_r, 0x3FFF},
        {0, k_transfer_addr, 0x1000 / 8},
    };
    for (size_t i = 0; i + 1 < blocks.size(); i += 2)
        script.push_back({0, k_transfer_data, uint16_t(blocks[i] | (blocks[i + 1] << 8))});
    const Write voice[] = {
        {0, voice_reg(2, 0), 0x3FFF},  // left full
        {0, voice_reg(2, 2), 0x1FFF},  // right half
        {0, voice_reg(2, 4), 0x2000},
        {0, voice_reg(2, 6), 0x1000 / 8},
        {0, voice_reg(2, 8), 0x00FF},  // fast attack, slowest decay, sustain level max
        {0, voice_reg(2, 10), 0x1FC0}, // sustain holds
        {0, k_kon_lo, 1 << 2},
        {44100, voice_reg(2, 0), 0x1FFF},  // after one second, the left side drops to half
        {88200, k_koff_lo, 1 << 2},
    };
    script.insert(script.end(), std::begin(voice), std::end(voice));

    fake_reset();
    spu_init();
    PcmSound wav;
    wav.rate = 44100;
    wav.channels = 2;
    int frame = 0;
    auto render_to = [&](int until) {
        if (until > frame) {
            const std::vector<int16_t> part = render(until - frame);
            wav.samples.insert(wav.samples.end(), part.begin(), part.end());
            frame = until;
        }
    };
    for (const Write &w : script) {
        render_to(w.frame);
        write(w.address, w.value);
    }
    render_to(88200 + 44100);

    char tmpl[] = "/tmp/spu_wav_test.XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string path = (dir / "script.wav").string();
    char error[128];
    ASSERT_TRUE(pcm_write_wav(path.c_str(), wav, error, sizeof error)) << error;

    struct Segment {
        const char *what;
        const char *channel;
        double start, length;
        double rms;  // fraction of full scale
        double frequency;
    };
    // The voice plays the sine (peak 16000) at full envelope; volumes 0x3FFF and 0x1FFF are factors of
    // 32766 and 16382 out of 32768, the main volume 32766 again.
    const double full = 16000.0 / 32768.0 / std::sqrt(2.0) * (32766.0 / 32768.0) * (32766.0 / 32768.0);
    const Segment k_segments[] = {
        {"left, first second", "1", 0.1, 0.8, full, 882.0},
        {"right, first second", "2", 0.1, 0.8, full * 16382.0 / 32766.0, 882.0},
        {"left after the volume change", "1", 1.1, 0.8, full * 16382.0 / 32766.0, 882.0},
        {"after key-off", "1", 2.1, 0.8, 0.0, 0.0},
    };
    for (const Segment &s : k_segments) {
        const std::string stat = run("sox '" + path + "' -n remix " + s.channel + " trim " + std::to_string(s.start) +
                                     " " + std::to_string(s.length) + " stat 2>&1");
        const double rms = sox_value(stat, "RMS     amplitude");
        EXPECT_NEAR(rms, s.rms, 0.004) << s.what << "\n" << stat;
        if (s.frequency > 0) {
            EXPECT_NEAR(sox_value(stat, "Rough   frequency"), s.frequency, 6.0) << s.what << "\n" << stat;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
