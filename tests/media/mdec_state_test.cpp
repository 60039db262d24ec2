// MDEC state section: layout, validation, and states saved in the middle of a command or of its output.
#include "core/psx_cycles.h"
#include "fakes/fakes.h"
#include "mdec_test_util.h"
#include "state/snapshot_section.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mdec_test;

namespace {

std::vector<uint8_t> save()
{
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    mdec_snapshot_write(s.data());
    return s;
}

void put32(std::vector<uint8_t> &s, size_t o, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[o + size_t(i)] = uint8_t(v >> (8 * i));
}

// Four macroblocks of the console's step-by-step data, decoded to 15-bit pixels.
std::vector<uint32_t> movie_words()
{
    return words_of(reference_file("mdec_step-by-step-log_symbols.mdec"));
}

TEST(MdecState, IdleSectionAndLayout)
{
    fake_reset();
    mdec_init();
    EXPECT_EQ(mdec_snapshot_bytes(), 380u);
    const std::vector<uint8_t> s = save();
    EXPECT_EQ(s[0], 3);                  // version
    EXPECT_EQ(s[62], 3);                 // output depth
    EXPECT_EQ(s[68], 1);                 // luminance table filled with 1
    EXPECT_EQ(s[332], 0xFF);             // no colour decode yet: -1
    EXPECT_EQ(mdec_snapshot_validate(s.data(), 380), 1);
    EXPECT_EQ(g_mdec_section.validate, &mdec_snapshot_validate);
    mdec_snapshot_write(nullptr);
}

TEST(MdecState, SavedMidCommandLoadsAndResumes)
{
    fake_reset();
    psx_cycle_count = 5000000;
    mdec_init();
    upload_reference_tables();
    const std::vector<uint32_t> data = movie_words();
    mdec_write(k_data, decode_command(3, false, false, uint32_t(data.size())));
    for (size_t i = 0; i < 100; ++i)
        mdec_write(k_data, data[i]);
    const std::vector<uint8_t> mid = save();
    EXPECT_EQ(mid.size(), 380u + 200 * 2);
    for (size_t i = 100; i < data.size(); ++i)
        mdec_write(k_data, data[i]);
    const std::vector<uint32_t> reference = drain();
    ASSERT_EQ(reference.size(), 512u);

    // A fresh MDEC whose parameter buffer is still small: the load must make room for the whole command.
    mdec_init();
    mdec_write(k_ctrl, 0x80000000u);
    ASSERT_EQ(mdec_snapshot_read(mid.data(), uint32_t(mid.size())), 1);
    EXPECT_EQ(status() & 0xFFFF, uint32_t(data.size() - 100 - 1));
    for (size_t i = 100; i < data.size(); ++i)
        mdec_write(k_data, data[i]);
    EXPECT_EQ(drain(), reference);

    // Saved halfway through reading the output.
    mdec_write(k_data, decode_command(3, false, false, uint32_t(data.size())));
    EXPECT_EQ(mdec_dma_write_words(data.data(), uint32_t(data.size())), data.size());
    uint32_t head[200];
    ASSERT_EQ(mdec_dma_read_words(head, 200), 200u);
    psx_cycle_count += 1234;
    const std::vector<uint8_t> reading = save();
    // The parameters stay until the output has been read; loading decodes them again.
    EXPECT_EQ(reading.size(), 380u + 1024);
    mdec_init();
    psx_cycle_count += 10;
    ASSERT_EQ(mdec_snapshot_read(reading.data(), uint32_t(reading.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 1234);  // the age is carried, not the absolute cycle
    const std::vector<uint32_t> tail = drain();
    ASSERT_EQ(tail.size(), 312u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + 200));
}

TEST(MdecState, RefusesPayloadsThatDoNotFit)
{
    fake_reset();
    mdec_init();
    upload_reference_tables();
    mdec_write(k_data, decode_command(3, false, false, 50));
    for (uint32_t i = 0; i < 10; ++i)
        mdec_write(k_data, 0xFE00FE00u);
    const std::vector<uint8_t> good = save();
    ASSERT_EQ(mdec_snapshot_validate(good.data(), uint32_t(good.size())), 1);
    struct Case {
        const char *what;
        size_t offset;
        uint32_t value;
        size_t length;  // 0: the payload's own length
    };
    const Case k_cases[] = {
        {"shorter than its header", 0, 3, 379},
        {"version 4", 0, 4, 0},
        {"pipeline past the input received", 340, 21, 0},
        {"output read past what the pipeline handed on", 360, 1, 0},
        {"input count past the limit", 324, 0x400001, 0},
        {"input count past the payload", 324, 21, 0},
        {"output below its read position", 48, 4, 0},
        {"output size past the limit", 328, 0x800001, 0},
        {"more parameters than the command takes", 8, 19, 0},
        {"parameters collected while idle", 64, 0, 0},
        {"output depth 4", 62, 4, 0},
    };
    for (const Case &c : k_cases) {
        std::vector<uint8_t> bad = good;
        if (c.offset == 62 || c.offset == 64)
            bad[c.offset] = uint8_t(c.value);
        else
            put32(bad, c.offset, c.value);
        const uint32_t length = uint32_t(c.length ? c.length : bad.size());
        EXPECT_EQ(mdec_snapshot_validate(bad.data(), length), 0) << c.what;
        const std::vector<uint8_t> before = save();
        EXPECT_EQ(mdec_snapshot_read(bad.data(), length), 0) << c.what;
        EXPECT_EQ(save(), before) << c.what;
    }
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 400), 0);
    // A version 1 payload with a colour age of 1000 means no colour decode.
    std::vector<uint8_t> v1 = good;
    put32(v1, 0, 1);
    put32(v1, 332, 1000);
    put32(v1, 336, 0);
    ASSERT_EQ(mdec_snapshot_read(v1.data(), uint32_t(v1.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
}

} // namespace
