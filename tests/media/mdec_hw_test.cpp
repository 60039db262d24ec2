// The MDEC against the console's own logs (4-bit, 8-bit and step-by-step decodes).
#include "mdec_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

using namespace mdec_test;

namespace {

// The hex dump of a monochrome log: lines "   8: c9 ec ...".
std::vector<uint8_t> logged_bytes(const std::string &log_name)
{
    std::ifstream f(std::string(KORVALITH_TESTDATA_DIR) + "/hw/mdec/" + log_name);
    std::vector<uint8_t> out;
    std::string line;
    while (std::getline(f, line)) {
        const size_t colon = line.find(':');
        if (line.empty() || line[0] != ' ' || colon == std::string::npos || line.find('(') != std::string::npos)
            continue;
        std::istringstream bytes(line.substr(colon + 1));
        std::string token;
        while (bytes >> token)
            out.push_back(uint8_t(std::stoul(token, nullptr, 16)));
    }
    return out;
}

std::vector<uint8_t> decode_heart(uint32_t depth)
{
    mdec_init();
    upload_reference_tables();
    const std::vector<uint32_t> data = words_of(reference_file("mdec_8bit_heart.mdec"));
    mdec_write(k_data, decode_command(depth, false, false, uint32_t(data.size())));
    for (uint32_t w : data)
        mdec_write(k_data, w);
    std::vector<uint8_t> bytes;
    for (uint32_t w : drain())
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

TEST(MdecHardware, FourBitBlockIsReproducedByteForByte)
{
    const std::vector<uint8_t> logged = logged_bytes("mdec_4bit_psx.log");
    ASSERT_EQ(logged.size(), 32u);
    EXPECT_EQ(decode_heart(0), logged);
}

TEST(MdecHardware, EightBitBlockMatchesExceptTheKnownIdctRounding)
{
    const std::vector<uint8_t> logged = logged_bytes("mdec_8bit_psx.log");
    ASSERT_EQ(logged.size(), 64u);
    const std::vector<uint8_t> ours = decode_heart(1);
    ASSERT_EQ(ours.size(), 64u);
    // Pixels where the integer IDCT as defined rounds one step away from the console.
    struct Deviation {
        int index;
        uint8_t console, ours;
    };
    const Deviation k_known[] = {{16, 0xd5, 0xd6}, {25, 0xf3, 0xf2}, {26, 0xec, 0xed}, {28, 0xeb, 0xea},
                                 {41, 0x05, 0x04}, {43, 0xfc, 0xfb}, {50, 0x1e, 0x1f}, {52, 0x05, 0x04},
                                 {58, 0x40, 0x41}, {62, 0x16, 0x15}};
    std::vector<uint8_t> expected = logged;
    for (const Deviation &d : k_known) {
        ASSERT_EQ(logged[size_t(d.index)], d.console);
        expected[size_t(d.index)] = d.ours;
    }
    EXPECT_EQ(ours, expected);
}

struct StepLog {
    struct Entry {
        enum Kind { STATUS, WRITE, READ } kind;
        uint32_t value;
    };
    std::vector<Entry> entries;
};

StepLog read_step_log()
{
    std::ifstream f(std::string(KORVALITH_TESTDATA_DIR) + "/hw/mdec/mdec_step-by-step-log_psx.log");
    StepLog log;
    std::string line;
    struct Pattern {
        const char *prefix;
        StepLog::Entry::Kind kind;
    };
    const Pattern k_patterns[] = {{"==== MDEC_STATUS: 0x", StepLog::Entry::STATUS},
                                  {"MDEC_DATA <- 0x", StepLog::Entry::WRITE},
                                  {"MDEC_DATA -> 0x", StepLog::Entry::READ}};
    while (std::getline(f, line)) {
        for (const Pattern &p : k_patterns) {
            if (line.rfind(p.prefix, 0) == 0) {
                log.entries.push_back({p.kind, uint32_t(std::stoul(line.substr(std::strlen(p.prefix), 8), nullptr, 16))});
                break;
            }
        }
    }
    return log;
}

TEST(MdecHardware, StepByStepLog)
{
    const StepLog log = read_step_log();
    ASSERT_GT(log.entries.size(), 1000u);
    mdec_init();
    upload_reference_tables();
    mdec_write(k_data, decode_command(3, false, false, 0x100));

    // Feed the logged words one by one, comparing every status read while parameters are collected. The
    // console decodes as the words arrive and shows its pipeline in the upper status bits; commands here
    // run when their last word arrives, so the words-remaining count (bits 15-0) is compared throughout
    // and the whole word while the console still has no output (its first 32 reads).
    std::vector<uint32_t> console_out;
    size_t input_statuses = 0;
    for (size_t i = 0; i < log.entries.size(); ++i) {
        const StepLog::Entry &e = log.entries[i];
        if (e.kind == StepLog::Entry::WRITE) {
            mdec_write(k_data, e.value);
        } else if (e.kind == StepLog::Entry::READ) {
            console_out.push_back(e.value);
        } else if (i + 1 < log.entries.size() && log.entries[i + 1].kind == StepLog::Entry::WRITE) {
            const uint32_t s = status();
            ASSERT_EQ(s & 0xFFFF, e.value & 0xFFFF) << "status before word " << input_statuses;
            if (input_statuses < 32) {
                ASSERT_EQ(s, e.value) << "status before word " << input_statuses;
            }
            ++input_statuses;
        }
    }
    EXPECT_EQ(input_statuses, 256u);
    const std::vector<uint32_t> ours = drain();
    ASSERT_EQ(ours.size(), 512u);
    ASSERT_EQ(console_out.size(), 512u);
    EXPECT_EQ(status(), 0x9604FFFFu);  // idle, input DMA enabled (the console shows 0x8604FFFF)

    // The console hands each macroblock over as its four 8x8 quadrants; here the macroblock is 16x16 rows.
    // Compare pixel by pixel: each 5-bit component equal or one step off (the IDCT rounding above).
    size_t exact = 0;
    for (size_t mb = 0; mb < 4; ++mb)
        for (size_t q = 0; q < 4; ++q)
            for (size_t y = 0; y < 8; ++y)
                for (size_t x = 0; x < 8; ++x) {
                    const size_t console_index = mb * 128 + q * 32 + y * 4 + x / 2;
                    const size_t row = (q >> 1) * 8 + y, col = (q & 1) * 8 + x;
                    const size_t our_index = mb * 128 + row * 8 + col / 2;
                    const uint16_t a = uint16_t(console_out[console_index] >> ((x & 1) * 16));
                    const uint16_t b = uint16_t(ours[our_index] >> ((col & 1) * 16));
                    exact += a == b;
                    for (int c = 0; c < 3; ++c) {
                        const int ca = (a >> (5 * c)) & 31, cb = (b >> (5 * c)) & 31;
                        ASSERT_LE(std::abs(ca - cb), 1) << "macroblock " << mb << " quadrant " << q << " pixel "
                                                         << x << "," << y;
                    }
                    ASSERT_EQ(a & 0x8000, b & 0x8000);
                }
    EXPECT_GE(exact, 940u);  // of 1024 pixels
}

} // namespace
