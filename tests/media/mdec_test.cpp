// MDEC commands, status, DMA readiness, block decoding and the fast paths against their definitions.
#include "fakes/fakes.h"
#include "mdec_test_util.h"
#include "core/psx_cycles.h"
#include "media/mdec_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace mdec_test;

namespace {

// Starts a decode of data at the given depth and feeds it a run at a time; after each run, while ready()
// says a word is ready, read() takes it; then drained().
template <typename Ready, typename Read, typename Drained>
void decode_in_runs(const std::vector<uint32_t> &data, uint32_t depth, uint32_t run, Ready ready, Read read,
                    Drained drained)
{
    mdec_init();
    upload_reference_tables();
    mdec_write(k_data, decode_command(depth, false, false, uint32_t(data.size())));
    for (size_t at = 0; at < data.size() || ready();) {
        if (at < data.size()) {
            const uint32_t n = std::min<uint32_t>(run, uint32_t(data.size() - at));
            at += mdec_dma_write_words(data.data() + at, n);
        }
        while (ready())
            read();
        drained();
    }
}

class Mdec : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        mdec_init();
    }
};

TEST_F(Mdec, StatusWhileCollectingAndIdle)
{
    struct Case {
        const char *what;
        uint32_t ctrl;
        uint32_t command;
        uint32_t status;
    };
    const Case k_cases[] = {
        {"idle after init", 0, 0, 0x80040000u | 0x06000000u | 0xFFFF},
        // The console asks for input only while a command takes parameters (its own log: 0x8604FFFF).
        {"idle with input DMA", 0x60000000u, 0, 0x80040000u | 0x06000000u | 0xFFFF},
        {"set IDCT matrix collecting", 0, 0x60000000u, 0xA0000000u | 0x00040000u | 31},
        {"set IDCT matrix, input DMA on", 0x40000000u, 0x60000000u, 0xB0000000u | 0x00040000u | 31},
        {"luminance table: 16 words", 0, 0x40000000u, 0xA0040000u | 15},
        {"both tables: 32 words", 0, 0x40000001u, 0xA0040000u | 31},
        {"decode with count 0 stays idle", 0, 0x38000000u, 0x80000000u | 0x00040000u | (3u << 25) | 0xFFFF},
        {"decode 5 words, signed, bit 15, 24-bit", 0, 0x36000005u,
         0xA0000000u | 0x00040000u | (1u << 23) | (1u << 24) | (2u << 25) | 4},
        {"no-parameter command", 0, 0xE0000000u, 0x80040000u | 0xFFFF},
    };
    for (const Case &c : k_cases) {
        mdec_init();
        if (c.ctrl)
            mdec_write(k_ctrl, c.ctrl);
        if (c.command)
            mdec_write(k_data, c.command);
        EXPECT_EQ(status(), c.status) << c.what;
    }
}

TEST_F(Mdec, ParameterCountsAndTheQuantTables)
{
    mdec_write(k_data, 0x40000000u);  // luminance only
    for (uint32_t i = 0; i < 16; ++i)
        mdec_write(k_data, 0x03020100u + i * 0x04040404u);
    EXPECT_EQ(status() & 0xFFFF, 0xFFFFu);  // done after 16 words
    EXPECT_EQ(mdec.quant_luma[0], 0);
    EXPECT_EQ(mdec.quant_luma[63], 63);
    EXPECT_EQ(std::memcmp(mdec.quant_luma, mdec.quant_chroma, 64), 0);  // colour copies luminance
    mdec_write(k_data, 0x40000001u);
    for (uint32_t i = 0; i < 32; ++i)
        mdec_write(k_data, 0x80808080u | i);
    EXPECT_EQ(status() & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(mdec.quant_chroma[0], 0x90);  // word 16's low byte
    EXPECT_EQ(mdec.quant_chroma[1], 0x80);
    // The IDCT matrix: halfword i, shifted right by 3, lands transposed.
    mdec_write(k_data, 0x60000000u);
    for (uint32_t i = 0; i < 32; ++i)
        mdec_write(k_data, ((i * 2 + 1) << 19) | ((i * 2) << 3) | (i == 0 ? 0xFFF80000u : 0));
    EXPECT_EQ(mdec.scale[0], 0);
    EXPECT_EQ(mdec.scale[8], -1);  // halfword 1 (0xFFF8 >> 3) goes to element 8
    EXPECT_EQ(mdec.scale[1 * 8 + 1], 9);
    EXPECT_EQ(mdec.scale[7 * 8 + 7], 63);
}

TEST_F(Mdec, OutputReadsReadinessAndUnderflows)
{
    mdec_write(k_ctrl, 0x60000000u);
    // With the tables of start-up every block decodes to 0: 15-bit pixels 0x4210.
    mdec_write(k_data, decode_command(3, false, false, 6));
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    for (int i = 0; i < 6; ++i)
        mdec_write(k_data, 0xFE000000u);  // six blocks: a DC word 0 and an end code each
    // Six blocks: one macroblock of 512 bytes.
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_EQ(mdec_dma_write_ready(), 0);  // output waiting: no input taken
    // As on the console: the input FIFO still being drained (bit 30), the command busy until its output
    // is read (bit 29), output requested (bit 27), block Y1 in the output stage, all parameters in.
    EXPECT_EQ(status(), (1u << 30) | (1u << 29) | (1u << 27) | 0x00010000u | (3u << 25) | 0xFFFF);
    EXPECT_EQ(mdec_dma_write_words(nullptr, 0), 0u);
    const uint32_t more = 0x12345678;
    EXPECT_EQ(mdec_dma_write_words(&more, 1), 0u);
    uint32_t first[10];
    EXPECT_EQ(mdec_dma_read_words(first, 10), 10u);
    EXPECT_EQ(first[0], 0x42104210u);
    const std::vector<uint32_t> rest = drain();
    EXPECT_EQ(rest.size(), 118u);
    MdecDebugState d;
    mdec_debug_get_state(&d);
    EXPECT_EQ(d.output_size, 0u);
    EXPECT_EQ(d.output_pos, 0u);
    EXPECT_EQ(d.dma_out_words, 128u);
    EXPECT_EQ(mdec_read(k_data), 0u);
    mdec_debug_get_state(&d);
    EXPECT_EQ(d.dma_read_underflows, 1u);
    EXPECT_EQ(d.decode_macroblocks, 1u);
    EXPECT_EQ(d.decode_blocks, 6u);
    EXPECT_EQ(d.decode_stop_reason, 1u);

    // Signed output turns 0x4210 into 0; bit 15 adds the mask bit.
    struct Case {
        bool is_signed, bit15;
        uint32_t word;
    };
    const Case k_cases[] = {{true, false, 0x00000000u}, {false, true, 0xC210C210u}, {true, true, 0x80008000u}};
    for (const Case &c : k_cases) {
        mdec_write(k_data, decode_command(3, c.is_signed, c.bit15, 6));
        for (int i = 0; i < 6; ++i)
            mdec_write(k_data, 0xFE000000u);
        const std::vector<uint32_t> out = drain();
        ASSERT_EQ(out.size(), 128u);
        EXPECT_EQ(out[77], c.word);
    }
}

// The output DMA asks for readiness many times between changes; every kind of change must show in the
// next answer, the answer asked just before it notwithstanding.
TEST_F(Mdec, OutputReadinessFollowsEveryChange)
{
    auto start_macroblock = [] {
        mdec_write(k_ctrl, 0x60000000u);
        mdec_write(k_data, decode_command(3, false, false, 6));
        for (int i = 0; i < 6; ++i)
            mdec_write(k_data, 0xFE000000u);
    };
    start_macroblock();
    ASSERT_EQ(mdec_dma_read_ready(), 1);
    std::vector<uint8_t> waiting(mdec_snapshot_bytes());
    mdec_snapshot_write(waiting.data());

    struct Case {
        const char *what;
        void (*change)(const std::vector<uint8_t> &waiting);
        int ready;
    };
    const Case k_cases[] = {
        {"the port reads every word", [](const std::vector<uint8_t> &) { drain_port(); }, 0},
        {"a control reset", [](const std::vector<uint8_t> &) { mdec_write(k_ctrl, 0x80000000u); }, 0},
        {"start-up", [](const std::vector<uint8_t> &) { mdec_init(); }, 0},
        {"a DMA read of all but the last word",
         [](const std::vector<uint8_t> &) {
             uint32_t words[127];
             mdec_dma_read_words(words, 127);
         },
         1},
    };
    for (const Case &c : k_cases) {
        start_macroblock();
        ASSERT_EQ(mdec_dma_read_ready(), 1) << c.what;
        c.change(waiting);
        EXPECT_EQ(mdec_dma_read_ready(), c.ready) << c.what;
    }
    // A loaded state answers for itself, whatever was asked before the load.
    mdec_write(k_ctrl, 0x80000000u);
    ASSERT_EQ(mdec_dma_read_ready(), 0);
    ASSERT_EQ(mdec_snapshot_read(waiting.data(), uint32_t(waiting.size())), 1);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_EQ(drain().size(), 128u);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    // A decode collecting its parameters has nothing to read until its first blocks are in.
    mdec_write(k_data, decode_command(3, false, false, 6));
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    for (int i = 0; i < 6; ++i)
        mdec_write(k_data, 0xFE000000u);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
}

// Port and DMA reads of one colour decode, mixed in several patterns, with readiness asked or not before
// each read: every output word is read exactly once, and asking changes nothing.
TEST_F(Mdec, MixedPortAndDmaReadsTakeEachWordOnce)
{
    const std::vector<uint32_t> data = words_of(reference_file("mdec_step-by-step-log_colors.mdec"));
    ASSERT_FALSE(data.empty());
    auto start = [&] {
        mdec_init();
        upload_reference_tables();
        mdec_write(k_data, decode_command(2, false, false, uint32_t(data.size())));
        for (uint32_t w : data)
            mdec_write(k_data, w);
    };
    start();
    std::vector<uint32_t> all = drain();
    ASSERT_GT(all.size(), 64u);
    std::sort(all.begin(), all.end());
    for (int every : {2, 3, 7}) {
        std::vector<uint32_t> asked;
        for (bool ask : {true, false}) {
            start();
            std::vector<uint32_t> out;
            for (int i = 0;; ++i) {
                if (ask)
                    (void)mdec_dma_read_ready();
                if (i % every == 0) {
                    if (mdec_read(k_ctrl) & 0x80000000u)
                        break;
                    out.push_back(mdec_read(k_data));
                } else if (mdec_dma_read_ready()) {
                    out.push_back(mdec_dma_read_word());
                } else if (mdec_read(k_ctrl) & 0x80000000u) {
                    break;
                }
            }
            MdecDebugState d;
            mdec_debug_get_state(&d);
            EXPECT_EQ(d.dma_read_underflows, 0u) << every;
            if (ask) {
                asked = out;
                std::sort(out.begin(), out.end());
                EXPECT_EQ(out, all) << every;
            } else {
                EXPECT_EQ(out, asked) << every;
            }
        }
    }
}

// The readiness answer a DMA read leaves standing for the next read is the one the check finds afresh: the
// same answers and words, in every output depth, with the input arriving in runs while output is read and
// port reads mixed in, and with the input cut short inside a macroblock.
TEST_F(Mdec, ReadinessLeftByADmaReadIsTheFreshAnswer)
{
    const std::vector<uint32_t> data = words_of(reference_file("mdec_step-by-step-log_colors.mdec"));
    ASSERT_FALSE(data.empty());
    struct Case {
        uint32_t depth, run, port_every;  // the input a run at a time; a port read every so many (0: none)
        uint32_t cut;                     // the input cut short to so many words (0: whole)
    };
    const Case k_cases[] = {{3, 7, 0, 0}, {2, 5, 0, 0}, {1, 3, 0, 0},  {0, 2, 0, 0},  {3, 4, 5, 0},
                            {2, 9, 3, 0}, {3, 1, 2, 0}, {3, 6, 0, 40}, {2, 3, 0, 50}, {3, 5, 4, 30}};
    for (const Case &c : k_cases) {
        ASSERT_LT(c.cut, data.size());
        const std::vector<uint32_t> input(data.begin(), c.cut ? data.begin() + c.cut : data.end());
        std::vector<int64_t> seen[2];
        for (int fresh = 0; fresh < 2; ++fresh) {
            auto ready = [&] {
                if (fresh)
                    g_mdec_read_ready = -1;
                return mdec_dma_read_ready();
            };
            uint32_t reads = 0;
            decode_in_runs(
                input, c.depth, c.run, ready,
                [&] {
                    seen[fresh].push_back(mdec_dma_read_word());
                    if (c.port_every && ++reads % c.port_every == 0 && !(mdec_read(k_ctrl) & 0x80000000u))
                        seen[fresh].push_back(-int64_t(mdec_read(k_data)) - 1);
                },
                [&] { seen[fresh].push_back(-1 - (int64_t(1) << 40)); });  // no word ready here
        }
        EXPECT_GT(seen[0].size(), input.size()) << c.depth << " " << c.run << " " << c.port_every << " " << c.cut;
        EXPECT_EQ(seen[0], seen[1]) << c.depth << " " << c.run << " " << c.port_every << " " << c.cut;
    }
}

// DMA reads alone against the same reads each followed by a status read (which makes the next read run
// the pipeline whatever it left): the same words, and the same status wherever the lone reads look at it,
// in every output depth with the input arriving in runs while output is read.
TEST_F(Mdec, DmaReadsBetweenStatusReadsLeaveThePipelineAsReadsAmongThem)
{
    const std::vector<uint32_t> data = words_of(reference_file("mdec_step-by-step-log_colors.mdec"));
    ASSERT_FALSE(data.empty());
    struct Case {
        uint32_t depth, run, status_every;  // the input a run at a time; the lone reads look every so many
    };
    const Case k_cases[] = {{3, 7, 5}, {2, 5, 7}, {3, 64, 13}, {2, 1, 3}, {1, 3, 4}, {0, 9, 6}};
    for (const Case &c : k_cases) {
        std::vector<uint32_t> words[2], status[2];
        for (int each = 0; each < 2; ++each) {
            uint32_t reads = 0;
            decode_in_runs(
                data, c.depth, c.run, mdec_dma_read_ready,
                [&] {
                    words[each].push_back(mdec_dma_read_word());
                    ++reads;
                    if (each || reads % c.status_every == 0) {
                        const uint32_t s = mdec_read(k_ctrl);
                        if (reads % c.status_every == 0)
                            status[each].push_back(s);
                    }
                },
                [] {});
        }
        EXPECT_GT(words[0].size(), data.size()) << c.depth << " " << c.run << " " << c.status_every;
        EXPECT_EQ(words[0], words[1]) << c.depth << " " << c.run << " " << c.status_every;
        EXPECT_EQ(status[0], status[1]) << c.depth << " " << c.run << " " << c.status_every;
    }
}

// A decode's input split into runs anywhere (inside padding, inside a block, between its halfwords) decodes
// to the same blocks and output as when it arrives whole.
TEST_F(Mdec, InputSplitAnywhereDecodesTheSame)
{
    // Blocks of every ending: an end code, a run past coefficient 63, coefficient 63 reached exactly, and the
    // input cut short; padding between blocks, some of it long.
    std::mt19937 rng(11);
    std::vector<uint16_t> h;
    for (int b = 0; b < 150; ++b) {
        const int padding = int(rng() % 8) == 0 ? int(rng() % 40) : 0;
        h.insert(h.end(), size_t(padding), 0xFE00);
        h.push_back(uint16_t((4u << 10) | (rng() & 0x3FF)));
        switch (b % 4) {
        case 0:
            for (int k = int(rng() % 20); k > 0; --k)
                h.push_back(uint16_t(((rng() % 4) << 10) | (rng() & 0x3FF)));
            h.push_back(0xFE00);
            break;
        case 1:
            h.push_back(uint16_t((40u << 10) | 5));
            h.push_back(uint16_t((40u << 10) | 7));  // past 63: the block ends here
            break;
        case 2:
            for (int k = 0; k < 63; ++k)
                h.push_back(uint16_t(k & 0x3FF));  // coefficient 63 ends the block without an end code
            break;
        default:
            h.push_back(uint16_t((2u << 10) | 9));
            h.push_back(0xFE00);
            break;
        }
    }
    h.push_back(uint16_t((1u << 10) | 3));  // the last block, cut short
    h.push_back(uint16_t(5));
    if (h.size() & 1)
        h.push_back(uint16_t(6));
    std::vector<uint32_t> data(h.size() / 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = h[i * 2] | (uint32_t(h[i * 2 + 1]) << 16);

    struct Result {
        std::vector<uint32_t> out;
        std::vector<uint32_t> ends;
        MdecDebugState state;
    };
    auto run = [&](uint32_t depth, const std::vector<uint32_t> &runs) {
        mdec_init();
        upload_reference_tables();
        mdec_write(k_data, decode_command(depth, false, false, uint32_t(data.size())));
        size_t at = 0;
        for (size_t i = 0; at < data.size(); ++i) {
            const uint32_t n = std::min<uint32_t>(runs[i % runs.size()], uint32_t(data.size() - at));
            EXPECT_EQ(mdec_dma_write_words(data.data() + at, n), n);
            at += n;
        }
        Result r;
        for (uint32_t b = 0; b < mdec.block_count; ++b)
            r.ends.push_back(mdec.blocks[b].end);
        mdec_debug_get_state(&r.state);
        r.out = drain();
        return r;
    };
    std::vector<uint32_t> random_runs(64);
    for (uint32_t &n : random_runs)
        n = 1 + rng() % 9;
    const std::vector<std::vector<uint32_t>> k_splits = {{1}, {2}, {3}, {1, 4}, {31}, {33}, random_runs};
    for (uint32_t depth : {1u, 2u, 3u}) {
        const Result whole = run(depth, {uint32_t(data.size())});
        ASSERT_GT(whole.ends.size(), 100u);
        ASSERT_FALSE(whole.out.empty());
        for (size_t s = 0; s < k_splits.size(); ++s) {
            const Result split = run(depth, k_splits[s]);
            EXPECT_EQ(split.ends, whole.ends) << depth << " split " << s;
            EXPECT_EQ(split.out, whole.out) << depth << " split " << s;
            EXPECT_EQ(split.state.decode_blocks, whole.state.decode_blocks) << depth << " split " << s;
            EXPECT_EQ(split.state.decode_stop_reason, whole.state.decode_stop_reason) << depth << " split " << s;
        }
    }
}

TEST_F(Mdec, PartialMacroblockStopsTheDecode)
{
    // Cr and Cb complete, then the input ends: stop reason 4, no output.
    const uint32_t decodes = mdec_get_decode_count();
    mdec_write(k_data, decode_command(2, false, false, 2));
    mdec_write(k_data, 0xFE000000u);
    mdec_write(k_data, 0xFE000000u);
    MdecDebugState d;
    mdec_debug_get_state(&d);
    EXPECT_EQ(d.decode_stop_reason, 4u);
    EXPECT_EQ(d.output_size, 0u);
    EXPECT_EQ(d.decode_blocks, 2u);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 1);
    EXPECT_TRUE(mdec_recently_active(0));  // a colour decode, complete or not
}

TEST_F(Mdec, ControlResetKeepsTablesAndBuffers)
{
    mdec_write(k_data, 0x40000000u);
    for (int i = 0; i < 16; ++i)
        mdec_write(k_data, 0x05050505u);
    mdec_write(k_data, 0x60000000u);
    for (int i = 0; i < 32; ++i)
        mdec_write(k_data, 0x00400040u);
    mdec_write(k_data, decode_command(0, false, false, 4));  // collecting
    mdec_write(k_ctrl, 0x80000000u);
    EXPECT_EQ(mdec.quant_luma[3], 5);
    EXPECT_EQ(mdec.scale[9], 8);
    EXPECT_EQ(mdec.output_depth, 3);
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(status(), 0x80040000u | 0x06000000u | 0xFFFF);
}

TEST_F(Mdec, RecentActivityWindows)
{
    EXPECT_FALSE(mdec_recently_active(100));
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    psx_cycle_count = 1000000;
    mdec_write(k_data, decode_command(3, false, false, 6));
    for (int i = 0; i < 6; ++i)
        mdec_write(k_data, 0xFE000000u);
    struct Case {
        uint64_t now;
        uint32_t frames;
        bool active;
    };
    const Case k_cases[] = {{1000000 + 169344, 0, true}, {1000000 + 169345, 0, false},
                            {1000000 + 2878848, 8, true}, {1000000 + 2878849, 8, false}, {999999, 5, false}};
    for (const Case &c : k_cases) {
        psx_cycle_count = c.now;
        EXPECT_EQ(mdec_recently_active(c.frames), c.active) << c.now;
    }
    psx_cycle_count = 1000500;
    EXPECT_EQ(mdec_color_age_cycles(), 500);
    // Monochrome decodes do not count as movie activity.
    mdec_init();
    mdec_write(k_data, decode_command(1, false, false, 1));
    mdec_write(k_data, 0xFE000000u);
    EXPECT_FALSE(mdec_recently_active(100));
}

TEST_F(Mdec, CoefficientDecoding)
{
    struct Case {
        const char *what;
        std::vector<uint16_t> words;
        uint8_t q0, qk;
        int16_t dc;
        int ac_index;
        int16_t ac;
        uint32_t used;
    };
    const Case k_cases[] = {
        {"DC 1 with Q0 1", {0x0001, 0xFE00}, 1, 1, 8, -1, 0, 2},
        {"DC -1 with Q0 1", {0x03FF, 0xFE00}, 1, 1, -8, -1, 0, 2},
        {"DC 1 with Q0 0", {0x0001, 0xFE00}, 0, 1, 32, -1, 0, 2},
        {"DC -1 with Q0 0", {0x03FF, 0xFE00}, 0, 1, -32, -1, 0, 2},
        {"padding before the DC word", {0xFE00, 0xFE00, 0x0002, 0xFE00}, 1, 1, 24, -1, 0, 4},
        {"DC saturates", {0x01FF, 0xFE00}, 255, 1, 16383, -1, 0, 2},
        {"AC at k = 1 (scale 2, Q 3): ((5*6) >> 3) * 16 - 8", {0x0800, 0x0005, 0xFE00}, 1, 3, 0, 8, 40, 3},
        {"AC run of 2 lands on k = 3", {0x0800, 0x0801, 0xFE00}, 1, 8, 0, 2, 24, 3},
        {"AC with a zero product", {0x0000, 0x0005, 0xFE00}, 1, 3, 0, 8, 160, 3},
        {"run past 63 ends the block", {0x0800, 0xFC01, 0x0001}, 1, 3, 0, -1, 0, 2},
        {"k reaching 63 ends the block without an end code", {0x0800, 0xF801, 0x1234}, 1, 16, 0, 63, 56, 2},
        {"input ends while skipping padding: DC -512, scale 63", {0xFE00}, 1, 1, -8184, -1, 0, 1},
    };
    for (const Case &c : k_cases) {
        mdec_grow_input(uint32_t(c.words.size()));
        for (size_t i = 0; i < c.words.size(); ++i)
            mdec.input[i] = int16_t(c.words[i]);
        uint8_t quant[64];
        std::memset(quant, c.qk, 64);
        quant[0] = c.q0;
        int16_t block[64];
        uint32_t pos = 0;
        decode_rle_coefficients(block, quant, &pos, uint32_t(c.words.size()));
        EXPECT_EQ(block[0], c.dc) << c.what;
        if (c.ac_index >= 0) {
            EXPECT_EQ(block[c.ac_index], c.ac) << c.what;
        }
        EXPECT_EQ(pos, c.used) << c.what;
    }
}

TEST(MdecFastPaths, IdctEqualsItsDefinitionOnRandomBlocks)
{
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return int(rng() % uint32_t(hi - lo + 1)) + lo; };
    for (int trial = 0; trial < 3000; ++trial) {
        int16_t scale[64];
        for (int16_t &s : scale)
            s = int16_t(trial % 3 == 0 ? pick(-4096, 4095) : pick(-1500, 1500));
        int16_t block[64] = {};
        const int density = trial % 4;
        for (int i = 0; i < 64; ++i) {
            if (density == 3 || pick(0, 3) < density)
                block[i] = int16_t(trial % 5 == 0 ? (pick(0, 1) ? 16383 : -16384) : pick(-16384, 16383));
        }
        if (trial % 7 == 0)
            std::memset(block + 8 * pick(0, 7), 0, 16);  // an all-zero row
        int16_t a[64], b[64];
        std::memcpy(a, block, sizeof a);
        std::memcpy(b, block, sizeof b);
        mdec_idct_reference(a, scale);
        idct_block_sse2(b, scale);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "trial " << trial;
        // DC only.
        int16_t c[64] = {}, d[64] = {};
        c[0] = d[0] = block[0];
        mdec_idct_reference(c, scale);
        idct_block_dc_only(d, scale);
        ASSERT_EQ(std::memcmp(c, d, sizeof c), 0) << "dc trial " << trial;
    }
}

TEST(MdecFastPaths, RowConversionEqualsItsDefinition)
{
    std::mt19937 rng(99);
    for (int trial = 0; trial < 20000; ++trial) {
        int16_t y[8], cr[4], cb[4];
        for (int16_t &v : y)
            v = int16_t(int(rng() % 256) - 128);
        for (int i = 0; i < 4; ++i) {
            cr[i] = int16_t(int(rng() % 256) - 128);
            cb[i] = int16_t(int(rng() % 256) - 128);
        }
        const bool is_signed = trial & 1;
        uint8_t a[24], b[24];
        mdec_encode_row24_reference(y, cr, cb, is_signed, a);
        mdec_encode_row24_sse2(y, cr, cb, is_signed, b);
        ASSERT_EQ(std::memcmp(a, b, 24), 0) << "trial " << trial;
    }
    // Edge values of the formulas: a wrap in 9 bits and the clamp.
    const int16_t y[8] = {127, -128, 100, -100, 0, 127, -128, 64};
    const int16_t cr[4] = {127, -128, 127, -128}, cb[4] = {-128, 127, 127, -128};
    uint8_t a[24], b[24];
    mdec_encode_row24_reference(y, cr, cb, false, a);
    mdec_encode_row24_sse2(y, cr, cb, false, b);
    EXPECT_EQ(std::memcmp(a, b, 24), 0);
    uint8_t rgb[3];
    emit_rgb_pixel(127, 127, 0, rgb);  // 127 + 178 = 305 wraps to -207, clamps to -128
    EXPECT_EQ(rgb[0], 0);
}

TEST(MdecFastPaths, FifteenBitMacroblocksFollowThePixelFormula)
{
    std::mt19937 rng(5);
    mdec_init();
    for (int i = 0; i < 64; ++i)
        mdec.scale[i] = int16_t(int(rng() % 2000) - 1000);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<uint16_t> words;
        for (int b = 0; b < 6; ++b) {
            words.push_back(uint16_t(rng() & 0x3FF));
            for (int k = 0; k < 6; ++k)
                words.push_back(uint16_t(((rng() % 4) << 10) | (rng() & 0x3FF)));
            words.push_back(0xFE00);
        }
        if (words.size() & 1)
            words.push_back(0xFE00);
        const bool is_signed = trial & 1, bit15 = trial & 2;
        mdec_write(k_data, decode_command(3, is_signed, bit15, uint32_t(words.size() / 2)));
        for (size_t i = 0; i < words.size(); i += 2)
            mdec_write(k_data, words[i] | (uint32_t(words[i + 1]) << 16));
        const std::vector<uint32_t> out = drain();
        ASSERT_EQ(out.size(), 128u);
        // Reference: decode the six blocks again and convert each pixel.
        mdec_grow_input(uint32_t(words.size()));
        for (size_t i = 0; i < words.size(); ++i)
            mdec.input[i] = int16_t(words[i]);
        int16_t blocks[6][64];
        uint32_t pos = 0;
        for (int b = 0; b < 6; ++b)
            decode_rle_block(blocks[b], b < 2 ? mdec.quant_chroma : mdec.quant_luma, &pos, uint32_t(words.size()));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                uint8_t rgb[3];
                emit_rgb_pixel(blocks[2 + (y >> 3) * 2 + (x >> 3)][(y & 7) * 8 + (x & 7)],
                               blocks[0][(y >> 1) * 8 + (x >> 1)], blocks[1][(y >> 1) * 8 + (x >> 1)], rgb);
                uint16_t px = 0;
                for (int c = 0; c < 3; ++c)
                    px |= uint16_t(std::min((rgb[c] + 4) >> 3, 31) << (5 * c));
                px ^= uint16_t((bit15 ? 0x8000 : 0) ^ (is_signed ? 0x4210 : 0));
                const uint16_t got = uint16_t(out[size_t(y * 8 + x / 2)] >> ((x & 1) * 16));
                ASSERT_EQ(got, px) << "trial " << trial << " pixel " << x << "," << y;
            }
    }
}

TEST(Mdec15BitRounding, FiveBitComponents)
{
    // R8 = 248 gives 31, 255 is limited to 31, 3 gives 0: Y chosen so that R8 = Y + 128 with no chroma.
    struct Case {
        int16_t y;
        uint16_t r5;
    };
    const Case k_cases[] = {{120, 31}, {127, 31}, {-125, 0}, {-124, 1}};
    for (const Case &c : k_cases) {
        uint8_t rgb[3];
        emit_rgb_pixel(c.y, 0, 0, rgb);
        EXPECT_EQ(std::min((rgb[0] + 4) >> 3, 31), c.r5) << c.y;
    }
}

} // namespace
