// SPU state section: layout, validation of restored indexes, and bit-identical continuation.
#include "spu_test_util.h"
#include "state/snapshot_section.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace spu_test;

namespace {

// A busy SPU: two looping voices (one swept, one noise), reverb, CD input and capture.
void start_scene()
{
    // The control bits above 7 set noise shift 6 and step 1 in the same fields that the noise test
    // fills with 15 and 3.
    reset_enabled(0x8000 | 0x80 | 0x05 | (6 << 10) | (1 << 8));
    // Because 5 and 16 share no factor, the pattern runs -8, -3, 2, 7, -4 and so on through all
    // sixteen nibble values before it repeats.
    int8_t nibbles[28];
    for (int i = 0; i < 28; ++i)
        nibbles[i] = int8_t((i * 5) % 16 - 8);
    // The first block carries the loop start flag and the second loop end plus repeat, so both
    // voices cycle over 56 samples. Filters 1 and 2 make each sample depend on earlier ones, so
    // lost decoder history would show in the output.
    put_block(0x2000, 0x14, 0x04, nibbles);
    put_block(0x2010, 0x23, 0x03, nibbles);
    setup_voice(1, 0x2000, 0x0C34, 0x8A3F, 0x5FC9);
    setup_voice(4, 0x2000, 0x1E00, 0x00FF, 0x1FC2);
    write(voice_reg(1, 0), 0x8014);  // left volume sweeping up
    write(k_non_lo, 1 << 4);
    write(k_eon_lo, (1 << 1) | (1 << 4));
    write(k_mbase, 0xE000);
    write(k_rev_vol_l, 0x3000);
    write(k_rev_vol_r, 0x3000);
    const uint16_t rev[] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
                            0x0904, 0x0876, 0x0BB8, 0x074C, 0x0B1D, 0x06D3, 0x0A3D, 0x0596, 0x09C7, 0x0529,
                            0x08E3, 0x04E9, 0x07A4, 0x0424, 0x06CA, 0x03A0, 0x0333, 0x0227, 0x8000, 0x8000};
    for (uint32_t i = 0; i < 30; ++i)
        write(0x1F801DC0 + 2 * i, rev[i]);
    write(k_cd_l, 0x6000);
    write(k_cd_r, 0x6000);
    // The samples follow from the index alone, which lets the continuation test rebuild the same
    // input. 8000 frames outlast the 1234 + 5000 it renders.
    std::vector<int16_t> cd(8000 * 2);
    for (size_t i = 0; i < cd.size(); ++i)
        cd[i] = int16_t((i * 977) % 20000 - 10000);
    spu_cd_audio_push(cd.data(), 8000);
    key_on((1 << 1) | (1 << 4));
}

TEST(SpuState, SectionIsExactlyItsSizeAndRejectsOtherLengths)
{
    reset_enabled();
    EXPECT_EQ(spu_snapshot_bytes(), 3120u);
    // One byte more than the section, so that a write past its end would overwrite the 0xEE
    // marker. The size is 512 + 24 * 106 bytes up to offset 3056, then 64 more.
    std::vector<uint8_t> s(3121, 0xEE);
    spu_snapshot_write(s.data());
    EXPECT_EQ(s[3120], 0xEE);
    EXPECT_EQ(spu_snapshot_read(s.data(), 3119), 0);
    EXPECT_EQ(spu_snapshot_read(s.data(), 3121), 0);
    EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);
    EXPECT_EQ(spu_snapshot_read(s.data(), 3120), 1);
    spu_snapshot_write(nullptr);  // no effect
}

TEST(SpuState, MidSoundStateContinuesBitIdentically)
{
    start_scene();
    render(1234);  // mid-envelope, mid-block, reverb phase odd, capture wrapped
    std::vector<uint8_t> regs(spu_snapshot_bytes());
    spu_snapshot_write(regs.data());
    // Sound RAM is saved separately because the register section does not hold it, while reverb
    // and capture keep writing to it.
    std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    const std::vector<int16_t> reference = render(5000);
    // More than half of the 10000 values must be nonzero; otherwise two silent renders could
    // compare equal and prove nothing.
    ASSERT_GT(std::count_if(reference.begin(), reference.end(), [](int16_t v) { return v != 0; }), 5000);
    uint32_t digests[3];
    // Taken after the reference render, so the digests compare the state reached 5000 frames later
    // and not just the restored one.
    spu_snapshot_part_digests(digests);

    // Disturb everything, then restore sections 9 and 10 (the CD ring is not part of the state).
    write(k_kon_lo, 0xFFFF);
    write(k_mbase, 0x1000);
    render(777);
    std::copy(ram.begin(), ram.end(), spu_get_ram_ptr());
    ASSERT_EQ(spu_snapshot_read(regs.data(), uint32_t(regs.size())), 1);
    // Frames still queued from the first run must go first, or the replayed input would start
    // late.
    spu_cd_audio_reset();
    std::vector<int16_t> cd(8000 * 2);
    for (size_t i = 0; i < cd.size(); ++i)
        cd[i] = int16_t((i * 977) % 20000 - 10000);
    // Replay the CD input from where it stood: 1234 frames were consumed before the save.
    spu_cd_audio_push(cd.data() + 1234 * 2, 8000 - 1234);
    const std::vector<int16_t> again = render(5000);
    EXPECT_EQ(again, reference);
    uint32_t digests_again[3];
    spu_snapshot_part_digests(digests_again);
    EXPECT_EQ(std::vector<uint32_t>(digests, digests + 3), std::vector<uint32_t>(digests_again, digests_again + 3));
    EXPECT_NE(digests[0], 0u);
}

TEST(SpuState, RefusesSectionsWhoseIndexesDoNotFit)
{
    start_scene();
    render(100);
    std::vector<uint8_t> good(spu_snapshot_bytes());
    spu_snapshot_write(good.data());
    auto put32 = [](std::vector<uint8_t> &s, size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[o + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto put16 = [](std::vector<uint8_t> &s, size_t o, uint16_t v) {
        s[o] = uint8_t(v);
        s[o + 1] = uint8_t(v >> 8);
    };
    // Only voices 1 and 4 are keyed on, so these cases also show that the fields of an idle voice
    // are checked. The offsets inside the record match those in snap_voice.
    const size_t voice3 = 512 + 3 * 106;
    struct Case {
        const char *what;
        size_t offset;
        int bytes;
        uint32_t value;
    };
    // Most values sit just outside the limit: 0x80000 is the first address past 512 KiB, and 0x400
    // the first position past a 1024-byte capture buffer. 0x101 is in range but would split a
    // 16-bit sample.
    const Case k_cases[] = {
        {"sample index past the block", voice3 + 74, 4, 29},
        {"negative sample index", voice3 + 74, 4, 0xFFFFFFFF},
        {"envelope phase 4", voice3 + 93, 1, 4},
        {"envelope above 0x7FFF", voice3 + 87, 2, 0x8000},
        {"block address past sound RAM", voice3 + 4, 4, 0x80000},
        {"repeat address past sound RAM", voice3 + 8, 4, 0xFFFFFFF0},
        {"active neither 0 nor 1", voice3 + 0, 4, 7},
        {"transfer address past sound RAM", 3056, 4, 0x80000},
        {"capture position past its buffer", 3104, 4, 0x400},
        {"odd capture position", 3104, 4, 0x101},
        {"reverb position past sound RAM", 3083, 4, 0x80000},
        {"reverb phase 2", 3087, 1, 2},
    };
    std::vector<uint8_t> current(spu_snapshot_bytes());
    for (const Case &c : k_cases) {
        // Starting from the good section each time leaves one wrong field, so a refusal can only
        // come from that field.
        std::vector<uint8_t> bad = good;
        if (c.bytes == 4)
            put32(bad, c.offset, c.value);
        else if (c.bytes == 2)
            put16(bad, c.offset, uint16_t(c.value));
        else
            bad[c.offset] = uint8_t(c.value);
        // The live state is captured just before the attempt, to be compared byte for byte
        // afterwards.
        spu_snapshot_write(current.data());
        EXPECT_EQ(spu_snapshot_validate(bad.data(), uint32_t(bad.size())), 0) << c.what;
        EXPECT_EQ(spu_snapshot_read(bad.data(), uint32_t(bad.size())), 0) << c.what;
        std::vector<uint8_t> after(spu_snapshot_bytes());
        spu_snapshot_write(after.data());
        EXPECT_EQ(after, current) << c.what << ": a refused section must change nothing";
    }
    // The extremes that a running SPU does produce are accepted.
    std::vector<uint8_t> edge = good;
    // Index 28 means that the block is used up and the next frame decodes another; 0x3FE is the
    // last even capture position.
    put32(edge, voice3 + 74, 28);
    put32(edge, 3104, 0x3FE);
    EXPECT_EQ(spu_snapshot_validate(edge.data(), uint32_t(edge.size())), 1);
    EXPECT_EQ(spu_snapshot_read(edge.data(), uint32_t(edge.size())), 1);
    EXPECT_EQ(g_spu_section.size(), 3120u);
    EXPECT_EQ(g_spu_section.validate, &spu_snapshot_validate);
}

} // namespace
