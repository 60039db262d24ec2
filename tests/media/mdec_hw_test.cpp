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

// Whether two 15-bit pixel pairs differ by at most one step in each colour component.
bool within_one_step(uint32_t a, uint32_t b)
{
    for (int pixel = 0; pixel < 32; pixel += 16) {
        if (((a >> (pixel + 15)) & 1) != ((b >> (pixel + 15)) & 1))
            return false;
        for (int c = 0; c < 15; c += 5) {
            const int x = int((a >> (pixel + c)) & 31), y = int((b >> (pixel + c)) & 31);
            if (x - y > 1 || y - x > 1)
                return false;
        }
    }
    return true;
}

TEST(MdecHardware, StepByStepLog)
{
    // The console's program writes the words one by one and reads the status before every access; once
    // the input FIFO reports full it reads the output through the data port until it reports empty. Every
    // status word must come out as logged; every output word as logged, or (where the IDCT rounds one step
    // away from the console, as in the 8-bit block) within one step per component, at the known count.
    const StepLog log = read_step_log();
    ASSERT_GT(log.entries.size(), 1000u);
    mdec_init();
    upload_reference_tables();
    mdec_write(k_data, decode_command(3, false, false, 0x100));
    size_t statuses = 0, writes = 0, reads = 0, status_mismatches = 0, word_mismatches = 0, rounding = 0;
    for (const StepLog::Entry &e : log.entries) {
        if (e.kind == StepLog::Entry::WRITE) {
            mdec_write(k_data, e.value);
            ++writes;
        } else if (e.kind == StepLog::Entry::READ) {
            const uint32_t w = mdec_read(k_data);
            if (w != e.value && within_one_step(w, e.value))
                ++rounding;
            else if (w != e.value && word_mismatches++ < 8)
                ADD_FAILURE() << "output word " << reads << ": " << std::hex << w << " logged " << e.value;
            ++reads;
        } else {
            const uint32_t s = status();
            if (s != e.value && status_mismatches++ < 8)
                ADD_FAILURE() << "status " << statuses << " after " << writes << " writes, " << reads
                              << " reads: " << std::hex << s << " logged " << e.value;
            ++statuses;
        }
    }
    EXPECT_EQ(statuses, 777u);
    EXPECT_EQ(writes, 256u);
    EXPECT_EQ(reads, 512u);
    EXPECT_EQ(status_mismatches, 0u);
    EXPECT_EQ(word_mismatches, 0u);
    EXPECT_EQ(rounding, 43u);
    EXPECT_EQ(status(), 0x8604FFFFu);  // idle: no data-in request although input DMA is enabled
}

} // namespace
