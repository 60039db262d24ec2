// The high-quality shadow mix and its verifier: the switch, engagement on dry voices, degradation when
// the canonical mix carries what the shadow does not (CD audio), and re-engagement.
#include "media/spu_shadow.h"
#include "spu_test_util.h"
#include "tools/adpcm_encode/adpcm_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace spu_test;

namespace {

constexpr int k_window = 65536;

TEST(SpuShadowSwitch, EnvironmentRule)
{
    struct Case {
        const char *value;  // null: unset
        int configured;
        int enabled;
    };
    const Case k_cases[] = {{nullptr, 0, 0}, {nullptr, 1, 1}, {"1", 0, 1},   {"on", 0, 1},   {"off", 0, 1},
                            {"Yes", 0, 1},   {"true", 0, 1},  {"T", 0, 1},   {"0", 1, 0},    {"no", 1, 0},
                            {"false", 1, 0}, {"", 1, 0},      {"enable", 0, 0}};
    for (const Case &c : k_cases) {
        if (c.value)
            setenv("PSX_AUDIO_SHADOW", c.value, 1);
        else
            unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(c.configured);
        EXPECT_EQ(spu_shadow_enabled(), c.enabled) << (c.value ? c.value : "(unset)") << " " << c.configured;
    }
    unsetenv("PSX_AUDIO_SHADOW");
}

TEST(ShadowVerifier, SilenceChangesNothingAndConsistentRatiosCalibrate)
{
    ShadowVerifier v;
    shadow_verifier_init(&v);
    for (int i = 0; i < 2 * k_window; ++i)
        shadow_verifier_judge(&v, 0.001f, 0.001f, 0.9f, 0.9f);  // canon below 0.002: discarded
    EXPECT_EQ(v.engaged, 0);
    EXPECT_EQ(v.good_count, 0u);
    EXPECT_EQ(v.last_ratio, 0.0f);
    EXPECT_EQ(v.ring_index, 0);

    // A steady tone whose shadow is half as loud: three windows record the ratio, then the gain doubles.
    ShadowVerifier c;
    shadow_verifier_init(&c);
    for (int i = 0; i < 3 * k_window; ++i) {
        const float x = 0.4f * std::sin(float(i) * 0.05f) * (1.0f + 0.5f * std::sin(float(i) * 0.0001f));
        shadow_verifier_judge(&c, x, x, 0.5f * x, 0.5f * x);
    }
    EXPECT_EQ(c.calibrated, 1);
    EXPECT_NEAR(c.gain, 2.0f, 0.02f);
    EXPECT_EQ(c.engaged, 0);
    EXPECT_NEAR(c.last_ratio, 0.5f, 0.01f);
    EXPECT_GT(c.last_corr, 0.9f);
}

// A looping tone on voice 0, moderately loud and slowly swelling so that its envelope is not flat.
void start_voice()
{
    const size_t n = 28 * 25;
    std::vector<int16_t> tone(n);
    for (size_t i = 0; i < n; ++i)
        tone[i] = int16_t(std::lround(14000 * std::sin(2 * M_PI * double(i) / 100.0)));
    AdpcmSpuOptions loop;
    loop.loop = true;
    const std::vector<uint8_t> blocks = adpcm_encode_spu(tone.data(), tone.size(), loop);
    std::memcpy(spu_get_ram_ptr() + 0x4000, blocks.data(), blocks.size());
    setup_voice(0, 0x4000, 0x1000);
    write(voice_reg(0, 0), 0x8000 | 0x0030);  // both sides sweep up slowly from 0x2000
    write(voice_reg(0, 2), 0x8000 | 0x0030);
    key_on(1);
}

ShadowInfo info()
{
    ShadowInfo i;
    spu_shadow_get_info(&i);
    return i;
}

TEST(SpuShadow, EngagesOnDryVoicesAndDegradesOnCdAudio)
{
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(1);
    reset_enabled(0x8001);
    write(voice_reg(0, 0), 0x2000);
    write(voice_reg(0, 2), 0x2000);
    start_voice();
    EXPECT_EQ(info().engaged, 0);
    render(k_window);
    EXPECT_EQ(info().enabled, 1);
    EXPECT_EQ(info().engaged, 1) << "ratio " << info().last_ratio << " corr " << info().last_corr;
    EXPECT_NEAR(info().last_ratio, 1.0f, 0.1f);
    EXPECT_GT(info().last_corr, 0.9f);

    // Engaged: the output is the shadow mix, close to but not the canonical one.
    const std::vector<int16_t> shadowed = render(2048);
    ASSERT_GT(spu_shadow_tap_count(), 0);
    const ShadowTapFrame *tap = spu_shadow_tap_buffer();
    EXPECT_EQ(tap[0].enabled, 1u);
    EXPECT_EQ(tap[0].voice[0].active, 1);
    EXPECT_EQ(tap[0].voice[1].active, 0);

    // Loud CD audio is in the canonical mix only: windows go bad, and after three the shadow gives way.
    write(k_cd_l, 0x7FFF);
    write(k_cd_r, 0x7FFF);
    std::vector<int16_t> cd(k_window * 4 * 2);
    for (size_t i = 0; i < cd.size() / 2; ++i)
        cd[i * 2] = cd[i * 2 + 1] = int16_t((i / 40) % 2 ? 30000 : -30000);
    testing::internal::CaptureStderr();
    for (int w = 0; w < 5 && info().degrade_count == 0; ++w) {
        spu_cd_audio_push(cd.data(), k_window);
        render(k_window);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const ShadowInfo degraded = info();
    EXPECT_EQ(degraded.degrade_count, 1u);
    EXPECT_EQ(degraded.engaged, 0);
    EXPECT_NE(log.find("[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 shadow/canon correlation"),
              std::string::npos)
        << log;
    EXPECT_NE(std::string(degraded.message).find("level ratio"), std::string::npos);
    EXPECT_LT(degraded.last_ratio, 0.55f);

    // Dry again: two good windows are needed now.
    spu_cd_audio_reset();
    render(k_window + 2048);
    EXPECT_EQ(info().engaged, 0);
    render(k_window);
    EXPECT_EQ(info().engaged, 1);
    spu_shadow_set_enabled(0);
    spu_init();
}

TEST(SpuShadow, OffLeavesTheCanonicalMixUntouched)
{
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
    reset_enabled();
    start_voice();
    const std::vector<int16_t> canon = render(k_window + 4096);
    spu_shadow_set_enabled(1);
    reset_enabled();
    start_voice();
    const std::vector<int16_t> with_shadow = render(k_window + 4096);
    // Before the first window completes the canonical frames pass unchanged; after, the shadow replaces them.
    EXPECT_TRUE(std::equal(canon.begin(), canon.begin() + (k_window - 2048) * 2, with_shadow.begin()));
    EXPECT_FALSE(std::equal(canon.end() - 4096, canon.end(), with_shadow.end() - 4096));
    double diff = 0, energy = 0;
    for (size_t i = canon.size() - 4096; i < canon.size(); ++i) {
        diff += double(canon[i] - with_shadow[i]) * (canon[i] - with_shadow[i]);
        energy += double(canon[i]) * canon[i];
    }
    // Close: the four-point Gaussian weighs samples x-3..x, the Catmull-Rom curve runs between x and x+1,
    // so the shadow leads by about two samples (7 degrees at 441 Hz, a difference of 1.6 % in energy).
    EXPECT_LT(diff / energy, 0.03);
    spu_shadow_set_enabled(0);
    spu_init();
}

} // namespace
