// SPU voices: key-on, ADPCM block decoding, loop flags, pitch, interpolation and noise.
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace spu_test;

namespace {

// SetUp runs once per test, so tests that loop over cases call reset_enabled again for each case.
class SpuVoice : public ::testing::Test {
protected:
    void SetUp() override { reset_enabled(); }
};

TEST(SpuGaussTable, MatchesTheMeasuredTable)
{
    std::ifstream in(std::string(KORVALITH_TESTDATA_DIR) + "/tables/spu_gauss_table.txt");
    ASSERT_TRUE(in) << "missing reference table";
    std::string line;
    int index = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // This has to stop the test, since a longer reference file would otherwise index past the
        // table.
        ASSERT_LT(index, 512);
        EXPECT_EQ(spu_gauss_table[index], std::stoi(line)) << index;
        ++index;
    }
    // Catches a reference file that is too short, which the loop alone would accept.
    EXPECT_EQ(index, 512);
    // These are the four weights applied together at one interpolation step. They add up to about
    // 32640 of 32768, so a constant signal comes out slightly quieter.
    for (int i = 0; i < 256; ++i) {
        const int sum = spu_gauss_table[255 - i] + spu_gauss_table[511 - i] + spu_gauss_table[256 + i] +
                        spu_gauss_table[i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
}

TEST_F(SpuVoice, KeyOnDecodesTheFirstBlockOnTheFirstFrame)
{
    put_constant_block(0x8000, 0x0C, 0x00, 1);  // filter 0, shift 12: every sample 1
    setup_voice(0, 0x8000);
    // Start addresses count in units of 8 bytes: 0x1000 * 8 = 0x8000.
    write(voice_reg(0, 6), 0x1000);
    key_on(1);
    VoiceSnap v = snap_voice(0);
    EXPECT_EQ(v.active, 1);
    // An index of 28 is one past the last sample, which makes the first rendered frame decode a
    // block.
    EXPECT_EQ(v.sample_idx, 28);
    EXPECT_EQ(v.cur_addr, 0x8000u);
    render(1);
    v = snap_voice(0);
    // The address already points to the following block once a block has been decoded.
    EXPECT_EQ(v.cur_addr, 0x8010u);
    EXPECT_EQ(v.sample_idx, 1);
    EXPECT_EQ(v.block[0], 1);
    EXPECT_EQ(v.block[27], 1);
    // The history holds the samples before the current block, so it is still zero here although
    // the block itself is all ones.
    EXPECT_EQ(v.prev[0] | v.prev[1] | v.prev[2], 0);

    SpuEvent e[2];
    // There is room for two events, so an unexpected second one would be noticed.
    ASSERT_EQ(spu_event_get(e, 2), 1u);
    EXPECT_EQ(e[0].kind, SPU_EVENT_KEYON);
    EXPECT_EQ(e[0].v, 0);
    EXPECT_EQ(e[0].addr, 0x8000u);
    EXPECT_EQ(e[0].pitch, 0x1000);
    EXPECT_EQ(e[0].adsr, 0x1FC000FFu);
    EXPECT_EQ(e[0].vol_l, 0x3FFF);
}

TEST_F(SpuVoice, BlockDecodingFiltersShiftsAndClamping)
{
    struct Case {
        const char *what;
        uint8_t header;
        int8_t nibble;
        int16_t first[3];
        int16_t last;
    };
    // Filter 2 with nibble 7 gives 7, then 7 + ((7 * 115 + 32) >> 6) = 20, then 7 + ((20 * 115 - 7
    // * 52 + 32) >> 6) = 37. Without the limit, shift 13 would turn nibble -2 into -1.
    const Case k_cases[] = {
        {"filter 0, shift 12", 0x0C, 3, {3, 3, 3}, 3},
        {"shift 13 is limited to 12", 0x0D, -2, {-2, -2, -2}, -2},
        {"filter 5 has no coefficients", 0x5C, 5, {5, 5, 5}, 5},
        {"filter 0, shift 0, largest nibble", 0x00, 7, {28672, 28672, 28672}, 28672},
        {"filter 0, shift 0, smallest nibble", 0x00, -8, {-32768, -32768, -32768}, -32768},
        {"filter 1 clamps at the top", 0x10, 7, {28672, 32767, 32767}, 32767},
        {"filter 2 uses both histories", 0x2C, 7, {7, 20, 37}, 0},
        {"filter 1 accumulates", 0x1C, 1, {1, 2, 3}, 0},
    };
    for (const Case &c : k_cases) {
        reset_enabled();
        put_constant_block(0x2000, c.header, 0x00, c.nibble);
        setup_voice(0, 0x2000);
        key_on(1);
        render(1);
        const VoiceSnap v = snap_voice(0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(v.block[i], c.first[i]) << c.what << " sample " << i;
        // A zero in last means that the case states no expectation for the final sample.
        if (c.last) {
            EXPECT_EQ(v.block[27], c.last) << c.what;
        }
    }
}

TEST_F(SpuVoice, LoopFlags)
{
    // 0x2000: a block with loop end only (stop); 0x3000: loop end + repeat; 0x4000: loop start then a plain block.
    put_constant_block(0x2000, 0x0C, 0x01, 1);
    setup_voice(0, 0x2000);
    // The block has no loop start flag, so this address stays in force and becomes the jump
    // target.
    write(voice_reg(0, 14), 0x5000 / 8);
    key_on(1);
    render(1);
    EXPECT_EQ(read(k_endx_lo) & 1, 1);  // set when the block starts
    // After 28 frames the index stands at 28, but the block is left only when the next frame needs
    // a sample.
    render(27);
    EXPECT_EQ(snap_voice(0).active, 1);
    render(1);  // sample index runs past 27: jump to the repeat address and stop
    VoiceSnap v = snap_voice(0);
    EXPECT_EQ(v.active, 0);
    // The block at the repeat address is still fetched in the stopping frame, so the address is
    // one block past 0x5000.
    EXPECT_EQ(v.cur_addr, 0x5010u);
    SpuEvent e[4];
    const uint32_t n = spu_event_get(e, 4);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(e[n - 1].kind, SPU_EVENT_END_STOP);
    EXPECT_EQ(e[n - 1].addr, 0x5000u);

    reset_enabled();
    put_constant_block(0x3000, 0x0C, 0x03, 2);
    setup_voice(0, 0x3000);
    write(voice_reg(0, 14), 0x3000 / 8);
    key_on(1);
    // At one sample per frame this is five full passes plus the first frame of the sixth, just
    // after a jump back.
    render(28 * 5 + 1);
    v = snap_voice(0);
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.cur_addr, 0x3010u);
    const uint32_t m = spu_event_get(e, 4);
    EXPECT_EQ(e[m - 1].kind, SPU_EVENT_END_LOOP);
    EXPECT_EQ(e[m - 1].addr, 0x3000u);

    reset_enabled();
    put_constant_block(0x4000, 0x0C, 0x04, 1);
    put_constant_block(0x4010, 0x0C, 0x00, 1);
    setup_voice(0, 0x4000);
    // A deliberately different repeat address: the loop start flag must replace 0x7000 with the
    // block's own 0x4000.
    write(voice_reg(0, 14), 0x7000 / 8);
    key_on(1);
    render(1);
    v = snap_voice(0);
    EXPECT_EQ(v.repeat_addr, 0x4000u);
    EXPECT_EQ(read(voice_reg(0, 14)), 0x4000 / 8);
    EXPECT_EQ(read(k_endx_lo) & 1, 0);
    // Key-on clears the voice's endx bit.
    put_constant_block(0x2000, 0x0C, 0x01, 1);
    write(voice_reg(0, 6), 0x2000 / 8);
    key_on(1);
    render(1);
    EXPECT_EQ(read(k_endx_lo) & 1, 1);
    // No frame is rendered after this key-on, so the cleared bit comes from the register write
    // itself.
    key_on(1);
    EXPECT_EQ(read(k_endx_lo) & 1, 0);
}

TEST_F(SpuVoice, PitchIsMaskedTo14Bits)
{
    struct Case {
        uint16_t pitch;
        int frames;
        int32_t sample_idx;
        uint32_t phase;
    };
    // The phase counts 4096ths of a sample. Two steps of 0x3FFF make 0x7FFE, which is 7 samples
    // and 0xFFE left over. In the eighth frame 0xFF9 + 0x3FFF = 0x4FF8; one step reaches index 28
    // and 0x3FF8 waits for the next block.
    const Case k_cases[] = {
        {0x4000, 10, 0, 0},               // masked to 0: never advances
        {0x1000, 10, 10, 0},              // one sample per frame
        {0x0800, 3, 1, 0x800},            // half a sample per frame
        {0x3FFF, 2, 7, 0xFFE},            // almost four per frame
        {0x3FFF, 7, 27, 0xFF9},           // still in the first block
        {0x3FFF, 8, 28, 0x3FF8},          // stops at the block's end with the rest kept
    };
    for (const Case &c : k_cases) {
        reset_enabled();
        put_constant_block(0x2000, 0x0C, 0x00, 1);
        put_constant_block(0x2010, 0x0C, 0x00, 1);
        setup_voice(0, 0x2000, c.pitch);
        key_on(1);
        render(c.frames);
        const VoiceSnap v = snap_voice(0);
        EXPECT_EQ(v.sample_idx, c.sample_idx) << std::hex << c.pitch << " " << c.frames;
        EXPECT_EQ(v.phase, c.phase) << std::hex << c.pitch << " " << c.frames;
    }
}

TEST_F(SpuVoice, GaussianInterpolationAndEnvelopeScaling)
{
    put_constant_block(0x2000, 0x00, 0x00, 1);  // every sample 4096
    // Voice 1 is used because its output before volume can be read back from the capture buffer.
    setup_voice(1, 0x2000);
    key_on(2);
    render(8);
    EXPECT_EQ(captured_voice1(0), 0);     // envelope still 0
    EXPECT_EQ(captured_voice1(1), 266);   // two zero history samples, envelope 14336
    // The weights reduce 4096 to about 4080, and scaling by 32767 / 32768 with truncation leaves
    // 4079.
    EXPECT_EQ(captured_voice1(3), 4079);  // all four taps 4096, envelope 0x7FFF
    EXPECT_EQ(captured_voice1(7), 4079);
}

TEST_F(SpuVoice, NoiseVoicePlaysThePreviousFramesGenerator)
{
    reset_enabled(uint16_t(0x8000 | (15 << 10) | (3 << 8)));  // fastest noise clock
    // The block is silent, so any nonzero output must come from the noise generator.
    put_constant_block(0x2000, 0x0C, 0x00, 0);
    setup_voice(1, 0x2000);
    write(k_non_lo, 0x0002);
    key_on(2);
    std::vector<uint16_t> lfsr;
    for (int f = 0; f < 12; ++f) {
        // The generator is read before each frame is rendered, so entry f is the value that frame
        // f has to play.
        SpuGlobalState g;
        spu_get_global_state(&g);
        lfsr.push_back(g.noise_lfsr);
        render(1);
    }
    // The attack adds 14336 per frame, and the third step, 43008, is clamped to 32767.
    const int32_t envs[] = {0, 14336, 28672, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
    bool changed = false;
    for (int f = 0; f < 12; ++f) {
        EXPECT_EQ(captured_voice1(f), int16_t((int16_t(lfsr[size_t(f)]) * envs[f]) >> 15)) << f;
        changed = changed || (f > 0 && lfsr[size_t(f)] != lfsr[size_t(f) - 1]);
    }
    // If the generator never moved, the comparison above could not tell the previous value from
    // the current one.
    EXPECT_TRUE(changed);
}

TEST_F(SpuVoice, KeyOffTimingAndRelease)
{
    put_constant_block(0x2000, 0x00, 0x02, 1);
    put_constant_block(0x2010, 0x00, 0x03, 1);
    setup_voice(1, 0x2000);
    write(voice_reg(1, 14), 0x2000 / 8);
    key_on(2);
    render(10);
    EXPECT_EQ(env_of(1), 0x7FFF);
    // Key-off only switches to release; the release (linear rate 0) takes 16384 per frame.
    write(k_koff_lo, 0x0002);
    // Read before any rendering, which shows that the register write changes the phase but leaves
    // the level alone.
    VoiceSnap v = snap_voice(1);
    EXPECT_EQ(v.env_phase, 3);
    EXPECT_EQ(v.env, 0x7FFF);
    render(1);
    EXPECT_EQ(env_of(1), 0x7FFF - 16384);
    // A frame is scaled by the current level first and the envelope steps afterwards, so the
    // release is heard one frame later.
    EXPECT_EQ(captured_voice1(10), 4079);  // that frame still used the old level
    render(1);
    // The second step would go from 16383 to -1; the level stops at 0 and the voice becomes
    // inactive.
    EXPECT_EQ(env_of(1), 0);
    EXPECT_EQ(snap_voice(1).active, 0);
    // Key-off of an inactive voice records nothing and changes nothing.
    const uint64_t events = spu_event_total();
    write(k_koff_lo, 0x0002);
    EXPECT_EQ(spu_event_total(), events);
}

} // namespace
