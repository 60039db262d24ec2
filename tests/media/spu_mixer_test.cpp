// SPU mixer: CD audio input, capture areas, reverb, main volume and output statistics.
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace spu_test;

namespace {

void push_cd(std::initializer_list<int16_t> interleaved)
{
    std::vector<int16_t> v(interleaved);
    spu_cd_audio_push(v.data(), int(v.size() / 2));
}

SpuDebugInfo debug_info()
{
    SpuDebugInfo info;
    spu_debug_info(&info);
    return info;
}

TEST(SpuMixer, CdInputIsHeardThroughItsVolume)
{
    reset_enabled(0x8001);
    write(k_cd_l, 0x4000);
    write(k_cd_r, 0x4000);
    push_cd({1000, -1000, 0, 0});
    const std::vector<int16_t> out = render(3);
    EXPECT_EQ(out[0], 499);  // (1000 * 0x4000 >> 15) * 0x7FFE >> 15
    EXPECT_EQ(out[1], -500);
    EXPECT_EQ(debug_info().cd_frames, 0u);
    EXPECT_EQ(debug_info().cd_underflow_frames, 1u);  // the third frame found the ring empty
    EXPECT_EQ(g_fake.taps[1].frames, 2u);
    EXPECT_EQ(fake_event_count(7), 1u);
}

TEST(SpuMixer, CdInputOffIsDrainedButNotHeard)
{
    reset_enabled(0x8000);
    write(k_cd_l, 0x7FFF);
    push_cd({1000, 1000, 2000, 2000});
    const std::vector<int16_t> out = render(4);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    const SpuDebugInfo info = debug_info();
    EXPECT_EQ(info.cd_frames, 0u);
    EXPECT_EQ(info.cd_underflow_frames, 0u);
    // Still captured, before the CD volume.
    EXPECT_EQ(int16_t(spu_get_ram_ptr()[2] | (spu_get_ram_ptr()[3] << 8)), 2000);
}

TEST(SpuMixer, UnderflowCountsOnlyAfterAPush)
{
    reset_enabled(0x8001);
    render(10);
    EXPECT_EQ(debug_info().cd_underflow_frames, 0u);
    push_cd({1, 1});
    render(10);
    EXPECT_EQ(debug_info().cd_underflow_frames, 9u);
    spu_cd_audio_reset();
    render(10);
    const SpuDebugInfo info = debug_info();
    EXPECT_EQ(info.cd_underflow_frames, 0u);
    EXPECT_EQ(info.cd_push_frames, 0u);
}

TEST(SpuMixer, CdRingOverflowKeepsTheNewestFrames)
{
    reset_enabled(0x8001);
    write(k_cd_l, 0x7FFF);
    std::vector<int16_t> big(400000 * 2);
    for (size_t i = 0; i < 400000; ++i)
        big[i * 2] = int16_t(i & 0x7FFF);
    spu_cd_audio_push(big.data(), 400000);
    SpuDebugInfo info = debug_info();
    EXPECT_EQ(info.cd_frames, 352800u);
    EXPECT_EQ(info.cd_overflow_frames, 47200u);
    EXPECT_EQ(info.cd_push_frames, 352800u);
    // A further push drops the oldest queued frames.
    push_cd({7, 7, 8, 8});
    info = debug_info();
    EXPECT_EQ(info.cd_overflow_frames, 47202u);
    render(1);
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_EQ(int16_t(ram[0] | (ram[1] << 8)), int16_t((47200 + 2) & 0x7FFF));  // captured CD left
}

TEST(SpuMixer, DisabledSpuIsSilentAndFreezesTheCdRing)
{
    reset_enabled(0x0001);
    write(k_cd_l, 0x7FFF);
    push_cd({100, 100, 200, 200});
    std::vector<int16_t> out = render(8);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(debug_info().cd_frames, 2u);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, 0u);
    write(k_ctrl, 0x8001);
    out = render(2);
    EXPECT_EQ(out[0], int16_t((((100 * 0x7FFF) >> 15) * 0x7FFE) >> 15));
    EXPECT_EQ(out[2], int16_t((((200 * 0x7FFF) >> 15) * 0x7FFE) >> 15));
}

TEST(SpuMixer, CaptureAreasWrapAndShowInStatus)
{
    reset_enabled(0x8001);
    put_constant_block(0x2000, 0x00, 0x03, 2);
    setup_voice(1, 0x2000);
    write(voice_reg(1, 14), 0x2000 / 8);
    setup_voice(3, 0x2000);
    write(voice_reg(3, 14), 0x2000 / 8);
    key_on((1 << 1) | (1 << 3));
    std::vector<int16_t> cd(600 * 2);
    for (size_t i = 0; i < 600; ++i) {
        cd[i * 2] = int16_t(i + 1);
        cd[i * 2 + 1] = int16_t(-int(i) - 1);
    }
    spu_cd_audio_push(cd.data(), 600);
    const uint8_t *ram = spu_get_ram_ptr();
    auto at = [&](uint32_t a) { return int16_t(ram[a] | (ram[a + 1] << 8)); };
    for (int f = 0; f < 520; ++f) {
        const bool second_half = (f % 512) >= 256;
        EXPECT_EQ((read(k_status) >> 11) & 1, second_half ? 1 : 0) << f;
        render(1);
        const uint32_t pos = uint32_t(f % 512) * 2;
        ASSERT_EQ(at(0x000 + pos), f + 1) << f;
        ASSERT_EQ(at(0x400 + pos), -f - 1) << f;
        ASSERT_EQ(at(0x800 + pos), at(0xC00 + pos)) << f;  // voices 1 and 3 play the same block
    }
    EXPECT_NE(at(0x800 + 100 * 2), 0);
}

TEST(SpuMixer, CaptureStoresRaiseTheInterruptEvenWhenSilent)
{
    reset_enabled(0x8000);
    write(k_irq_addr, 0x101);  // byte 0x808: voice 1's capture store of the fifth frame
    write(k_transfer_addr, 0x2000);
    write(k_ctrl, 0x8040);
    for (int f = 0; f < 4; ++f) {
        render(1);
        EXPECT_TRUE(g_fake.irqs.empty()) << f;
    }
    render(1);
    ASSERT_EQ(g_fake.irqs.size(), 1u);
    EXPECT_EQ(g_fake.irqs[0].source, 0x808);
}

TEST(SpuMixer, OutputSaturatesBeforeAndAfterTheMainVolume)
{
    reset_enabled(0x8001);
    write(k_main_l, 0x4000);  // -32768
    write(k_cd_l, 0x7FFF);
    put_constant_block(0x2000, 0x00, 0x02, -8);
    setup_voice(0, 0x2000);
    write(voice_reg(0, 14), 0x2000 / 8);
    key_on(1);
    render(4);
    push_cd({-32768, 0});
    const std::vector<int16_t> out = render(1);
    EXPECT_EQ(out[0], 32767);  // sum below -32768, clamped, times -32768 gives 32768: stored as 32767
    const SpuDebugInfo info = debug_info();
    EXPECT_EQ(info.last_peak, 32767);
    EXPECT_EQ(info.render_frames, 5u);
    EXPECT_GE(info.nonzero_frames, 4u);
}

TEST(SpuMixer, VoicesOnlyTapLeavesOutCd)
{
    reset_enabled(0x8001);
    write(k_cd_l, 0x7FFF);
    push_cd({5000, 5000});
    render(1);
    EXPECT_EQ(g_fake.taps[0].nonzero, 1u);
    EXPECT_EQ(g_fake.taps[3].frames, 1u);
    EXPECT_EQ(g_fake.taps[3].nonzero, 0u);
}

// A reverb set-up whose impulse response is two clean echoes: the same-side reflection (offset 0x20)
// writes the input, comb taps 2 (offset 0x18) and 1 (offset 0x10) read it back 32 and 64 reverb steps
// later, before any other writer passes over it (the cross reflection sits below them, at 0x08); with
// buffer writes on, the all-pass stages pass the comb sum through (delays and volumes 0).
void setup_echo_reverb(uint16_t ctrl)
{
    reset_enabled(ctrl);
    write(k_cd_l, 0x7FFF);
    write(k_cd_r, 0x7FFF);
    write(k_mbase, 0xC000);
    write(k_rev_vol_l, 0x7FFF);
    write(k_rev_vol_r, 0x7FFF);
    write(0x1F801DFC, 0x7FFF);  // input volume left
    write(0x1F801DFE, 0x7FFF);
    write(0x1F801DC4, 0x7FFF);  // reflection volume
    write(0x1F801DC6, 0x7FFF);  // comb tap 1 volume
    write(0x1F801DD4, 0x0020);  // same-side reflection left
    write(0x1F801DC8, 0x7FFF);  // comb tap 2 volume
    write(0x1F801DE4, 0x0008);  // cross reflection left
    write(0x1F801DD8, 0x0010);  // comb tap 1 left
    write(0x1F801DDC, 0x0018);  // comb tap 2 left
}

TEST(SpuReverb, ImpulseResponseOfSetRegisters)
{
    setup_echo_reverb(0x8000 | 0x80 | 0x05);
    push_cd({16384, 0});
    const std::vector<int16_t> out = render(400);
    // Input to the step: (16383 + 0) >> 1 = 8191; four 0x7FFF factors give the echo 8187, heard as
    // 8187 >> 1, 8187, 8187 >> 1 over three frames (half-rate reverb), then the main volume.
    std::vector<std::pair<int, int16_t>> expected = {{0, 16382}, {65, 4092}, {66, 8186}, {67, 4092},
                                                     {129, 4092}, {130, 8186}, {131, 4092}};
    for (int f = 0; f < 400; ++f) {
        int16_t want = 0;
        for (const auto &e : expected)
            if (e.first == f)
                want = e.second;
        ASSERT_EQ(out[size_t(f) * 2], want) << "left, frame " << f;
        ASSERT_EQ(out[size_t(f) * 2 + 1], 0) << "right, frame " << f;
    }
}

TEST(SpuReverb, WriteDisabledStillReadsAndSounds)
{
    setup_echo_reverb(0x8000 | 0x05);
    write(0x1F801DF8, 0x0010);  // all-pass 2 left reads where comb tap 1 does
    // Without buffer writes the output is the all-pass 2 word: put one where it is read on the 10th
    // step, and watch the area for writes.
    const uint32_t base = 0xC000 * 8;
    uint8_t *ram = spu_get_ram_ptr();
    const uint32_t word = base + 0x10 * 8 + 2 * 10;
    ram[word] = 0x00;
    ram[word + 1] = 0x20;  // 0x2000
    std::vector<uint8_t> before(ram + base, ram + 0x80000);
    write(k_irq_addr, uint16_t(word >> 3));
    write(k_ctrl, 0x8000 | 0x05 | 0x40);
    push_cd({16384, 16384});
    const std::vector<int16_t> out = render(40);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram + base));
    // Step 10 runs on frame 21: out ~ 0x2000 >> 1 then 0x2000.
    EXPECT_GT(out[21 * 2], 4000);
    EXPECT_GT(out[22 * 2], 8000);
    ASSERT_EQ(g_fake.irqs.size(), 1u);
    EXPECT_EQ(uint32_t(g_fake.irqs[0].source), word & ~7u);
}

TEST(SpuReverb, SmallestWorkAreaStaysAtTheTopOfRam)
{
    reset_enabled(0x8000 | 0x80 | 0x05);
    write(k_cd_l, 0x7FFF);
    write(k_mbase, 0xFFFF);
    for (uint32_t r = 0x1F801DC0; r <= 0x1F801DFE; r += 2)
        write(r, 0x7654);
    std::vector<int16_t> cd(3000 * 2, 12000);
    spu_cd_audio_push(cd.data(), 3000);
    render(3000);
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_TRUE(std::all_of(ram + 0x1000, ram + 0x7FFF8, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::any_of(ram + 0x7FFF8, ram + 0x80000, [](uint8_t b) { return b != 0; }));
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_GE(g.reverb_cur, 0x7FFF8u);
}

TEST(SpuReverb, ZeroAllPassDelayReadsTheWordJustWritten)
{
    // With all-pass 1's delay at 0 its tap reads back the word the same step has just written:
    // yL = 0.5 * L + L, so the echo comes out half as loud again.
    setup_echo_reverb(0x8000 | 0x80 | 0x05);
    write(0x1F801DD0, 0x4000);  // all-pass 1 volume
    // The right all-pass taps move away so that they do not read the left stage's fresh words.
    write(0x1F801DF6, 0x0030);
    write(0x1F801DFA, 0x0030);
    push_cd({16384, 0});
    const std::vector<int16_t> out = render(140);
    EXPECT_EQ(out[130 * 2], 12280);  // (8188 / 2 + 8188) * 0x7FFF >> 15, then the main volume
}

} // namespace
