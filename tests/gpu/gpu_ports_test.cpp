// GPU registers, GP1, GPUSTAT, GPUREAD and the GP0 port: reset values, information queries, command
// collection, pixel streams in both directions, polylines and the fatal stops.
#include <cstdlib>
#include <string>
#include <vector>
#include <algorithm>

#include "tests/gpu/gpu_fixture.h"

namespace {

using Ports = GpuTest;

TEST_F(Ports, PowerOnAndResetValues) {
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    gpu_set_power_on_video_mode(1);
    gpu_init();
    EXPECT_EQ(video_mode, 1u);
    px(7, 7) = 0x1234;
    fake::timing_calls.clear();
    gp1(0x00000000);
    EXPECT_EQ(video_mode, 0u);
    ASSERT_FALSE(fake::timing_calls.empty());
    EXPECT_EQ(fake::timing_calls.back(), 0);
    EXPECT_EQ(px(7, 7), 0x1234);  // VRAM survives a GP1 reset
    EXPECT_EQ(h_display_x1, 512u);
    EXPECT_EQ(h_display_x2, 3072u);
    EXPECT_EQ(v_display_y1, 16u);
    EXPECT_EQ(v_display_y2, 256u);
    EXPECT_EQ(gp0_cmd_source_addr, 0xFFFFFFFFu);
}

// A GP1(10h) query fills a latch that GPUREAD returns. Stored GP0 settings come back without their
// opcode byte, and some selectors leave the latch as it was.
TEST_F(Ports, GpuInformationQueries) {
    gp0({0xE2012345u, 0xE3000000u | (7u << 10) | 9u, 0xE4000000u | (300u << 10) | 400u, 0xE5000000u | 0x3FFFFFu});
    struct Case {
        uint32_t selector, expected;
    };
    // Selector 0x17 answers like 7, so bit 4 is dropped. Keeping just three bits would not explain
    // the table, since 8 gives 0 and 15 below keeps the old value.
    const Case k_cases[] = {{2, 0x12345}, {3, (7u << 10) | 9u}, {4, (300u << 10) | 400u}, {5, 0x003FFFFF},
                            {7, 2},       {8, 0},             {0x17, 2}};
    for (const Case &c : k_cases) {
        gp1(0x10000000u | c.selector);
        EXPECT_EQ(gpu_read_gpuread(), c.expected) << c.selector;
    }
    // Puts the known value 2 in the latch first, so a selector that changes nothing must read back
    // 2.
    gp1(0x10000007u);
    const uint32_t unchanged_selectors[] = {0, 1, 6, 9, 15};
    for (uint32_t s : unchanged_selectors) {
        gp1(0x10000000u | s);
        EXPECT_EQ(gpu_read_gpuread(), 2u) << s;
    }
}

TEST_F(Ports, Gp1TopBitsAreIgnored) {
    gp1(0x08000000u | 0x3F);
    EXPECT_EQ(hres1, 3u);
    // 0xC8 is 0x08 with bits 6 and 7 set. Decoding only the low six bits makes it the display mode
    // command with parameter 0, which zeroes the fields the first write raised.
    gp1(0xC8000000u);
    EXPECT_EQ(hres1, 0u);
    EXPECT_EQ(vres, 0u);
    EXPECT_EQ(display_depth, 0u);
    EXPECT_EQ(vertical_interlace, 0u);
}

TEST_F(Ports, DisplayStartKeepsFourDistinctFramebuffers) {
    // 0 and 320 come back after their first use. Repeats neither add an entry nor move one, so the
    // list stays in order of first appearance: 0, 320, 640, 960.
    const uint32_t xs[] = {0, 320, 0, 640, 960, 320};
    for (uint32_t x : xs) gp1(0x05000000u | x);
    EXPECT_EQ(ws_fb_n, 4);
    EXPECT_EQ(std::vector<int32_t>(ws_fb_base, ws_fb_base + 4), (std::vector<int32_t>{0, 320, 640, 960}));
    // A fifth distinct x pushes out the oldest entry, 0, and goes in at the end. The y of 5 sits
    // in bits 10 and up and reaches the timeline as the second value.
    gp1(0x05000000u | 128u | (5u << 10));
    EXPECT_EQ(std::vector<int32_t>(ws_fb_base, ws_fb_base + 4), (std::vector<int32_t>{320, 640, 960, 128}));
    ASSERT_FALSE(fake::timeline.empty());
    EXPECT_EQ(fake::timeline.back().kind, 2);
    EXPECT_EQ(fake::timeline.back().a, 128u);
    EXPECT_EQ(fake::timeline.back().b, 5u);
}

TEST_F(Ports, DepthTwentyFourBookkeeping) {
    gp1(0x08000010u);  // 24-bit
    gp1(0x07000000u | 16u | (256u << 10));
    EXPECT_EQ(s_d24_present_hold, 0);  // first height: no previous one
    gp1(0x07000000u | 16u | (256u << 10));
    EXPECT_EQ(s_d24_present_hold, 0);  // same height again
    gp1(0x07000000u | 16u | (200u << 10));
    EXPECT_EQ(s_d24_present_hold, 3);
    // A 320-wide upload at x 800 reaches past the line: the span clamps to 1024; 255 wide leaves it.
    s_d24_present_hold = 0;
    s_d24_upload_x1 = 0;
    gp0({0xA0000000u, 800u, (1u << 16) | 255u});
    for (int i = 0; i < 128; ++i) gpu_write_gp0(0);
    EXPECT_EQ(s_d24_upload_x1, 0u);
    gp0({0xA0000000u, 800u, (1u << 16) | 320u});
    for (int i = 0; i < 160; ++i) gpu_write_gp0(0);
    EXPECT_EQ(s_d24_upload_x1, 1024u);
    gp1(0x08000000u);  // depth switch clears the span
    EXPECT_EQ(s_d24_upload_x1, 0u);
}

TEST_F(Ports, UndefinedGp1CommandsStop) {
    // The inner try checks the message and rethrows, so EXPECT_THROW still sees the exception, and
    // a command that doesn't stop fails the test too.
    EXPECT_THROW(
        {
            try {
                gp1(0x0A000000u);
            } catch (const fake::FatalHalt &e) {
                EXPECT_STREQ(e.what(), "GPU GP1 unknown command 0x0A (word 0x0A000000)");
                throw;
            }
        },
        fake::FatalHalt);
    EXPECT_THROW(gp1(0x20000000u), fake::FatalHalt);
}

// The poll switch is read once per process, so each variant runs in a child process.
void poll_thousand_times(const char *value, bool expect_irq) {
    // Has to come before the first status read, which settles the switch for the rest of the
    // process.
    setenv("PSX_POLLHACK_VBLANK", value, 1);
    fake::reset();
    gr_set_backend(0);
    gpu_init();
    uint32_t s999 = 0;
    for (int i = 0; i < 999; ++i) s999 = gpu_read_gpustat();
    const uint32_t s1000 = gpu_read_gpustat();
    const bool     raised = fake::irqs.size() == 1 && fake::irqs[0].irq == 0;
    const bool     inverted = ((s999 ^ s1000) >> 31) == 1;
    const bool     recorded = fake::events.size() == 1 && fake::events[0].kind == 10 && fake::events[0].id == 16;
    // The exit code is the verdict the parent checks. All three signs must agree with expect_irq:
    // with true, a single interrupt 0, a bit 31 flipped on the thousandth read and a single
    // recorded event; with false, none of the three.
    std::exit(raised == expect_irq && inverted == expect_irq && recorded == expect_irq ? 0 : 1);
}

TEST_F(Ports, GpustatPollHackNeedsALeadingOne) {
    EXPECT_EXIT(poll_thousand_times("1", true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(poll_thousand_times("true", false), ::testing::ExitedWithCode(0), "");
}

TEST_F(Ports, FillExecutesOnItsThirdWord) {
    gp0({0x020000FFu, 0u});
    EXPECT_EQ(gp0_state, 1u);
    EXPECT_EQ(px(0, 0), 0);
    // Height 2 and width 16 cover x 0 to 15 and y 0 to 1, so (15, 1) is the last pixel filled and
    // (16, 1) lies just outside.
    gp0({(2u << 16) | 16u});
    EXPECT_EQ(gp0_state, 0u);
    EXPECT_EQ(px(15, 1), 0x1Fu);  // red 0xFF becomes 31 in the low bits
    EXPECT_EQ(px(16, 1), 0);
}

TEST_F(Ports, UploadsWrapAndCommitOnTheLastPixel) {
    struct Case {
        uint32_t x, y, w, h;
        std::vector<uint32_t> words;
        std::vector<std::pair<int, int>> written;  // (x, y) of pixels 1, 2, 3 ... in order
    };
    // Pixel values count up from 1, low half of a word first. With an odd pixel count the last
    // word has a spare high half, filled with 0xBEEF so that a stray write would show.
    const Case k_cases[] = {
        {10, 10, 1, 1, {0xBEEF0001u}, {{10, 10}}},
        {10, 20, 3, 1, {0x00020001u, 0xBEEF0003u}, {{10, 20}, {11, 20}, {12, 20}}},
        {10, 40, 3, 2, {0x00020001u, 0x00040003u, 0x00060005u},
         {{10, 40}, {11, 40}, {12, 40}, {10, 41}, {11, 41}, {12, 41}}},  // the second word crosses the row end
        {1020, 30, 8, 1, {0x00020001u, 0x00040003u, 0x00060005u, 0x00080007u},
         {{1020, 30}, {1021, 30}, {1022, 30}, {1023, 30}, {0, 30}, {1, 30}, {2, 30}, {3, 30}}},
        {100, 511, 6, 2, {0x00020001u, 0x00040003u, 0x00060005u, 0x00080007u, 0x000A0009u, 0x000C000Bu},
         {{100, 511}, {101, 511}, {102, 511}, {103, 511}, {104, 511}, {105, 511},
          {100, 0}, {101, 0}, {102, 0}, {103, 0}, {104, 0}, {105, 0}}},  // rows of three words, the second at y 0
    };
    for (const Case &c : k_cases) {
        gp0({0xA0000000u, (c.y << 16) | c.x, (c.h << 16) | c.w});
        EXPECT_EQ(gp0_state, 2u);
        for (size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(gp0_state, 2u) << "word " << i;
            gpu_write_gp0(c.words[i]);
        }
        EXPECT_EQ(gp0_state, 0u);
        for (size_t i = 0; i < c.written.size(); ++i)
            EXPECT_EQ(px(c.written[i].first, c.written[i].second), uint16_t(i + 1)) << c.x << " pixel " << i;
        EXPECT_EQ(px(c.written.back().first + 1, c.written.back().second), 0) << "high half ignored";
    }
}

// A stream handed over in blocks leaves VRAM, the port state and the source addresses exactly as the same
// words written one at a time: uploads at the edges of VRAM, odd widths, two-pixel rows, the mask bits,
// while the upload is captured for diagnostics and after, and commands around them.
TEST_F(Ports, BlockWritesMatchWordByWordWrites) {
    struct Stream {
        const char           *name;
        std::vector<uint32_t> words;
    };
    // Header plus one word per two pixels, rounded up: 5 x 3 = 15 pixels take 8 words. The product
    // wraps modulo 2^32, and the odd multiplier keeps the words of one upload distinct.
    auto upload = [](uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
        std::vector<uint32_t> v = {0xA0000000u, (y << 16) | x, (h << 16) | w};
        for (uint32_t i = 0; i < (w * h + 1) / 2; ++i) v.push_back((seed + i) * 0x9E3779B9u);
        return v;
    };
    auto join = [](std::initializer_list<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> v;
        for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // Placed next to uploads as a probe: if an upload took a word too few or too many, pixels
    // would be read as commands or this triangle as pixels.
    const std::vector<uint32_t> tri = {0x20123456u, vertex(10, 10), vertex(40, 12), vertex(20, 30)};
    // The first upload covers columns 1020 to 1023, 0 and 1 on rows 510, 511 and 0. Streams that
    // change the mask setting end by setting it back to 0.
    const Stream k_streams[] = {
        {"across both VRAM edges", join({upload(1020, 510, 6, 3, 1), tri})},
        {"odd width", join({upload(100, 100, 5, 3, 2), tri})},
        {"two-pixel rows", join({tri, upload(200, 7, 2, 4, 3), tri})},
        {"macroblock", join({upload(320, 0, 16, 16, 4), {0x02000000u, 0u, (8u << 16) | 16u}})},
        {"mask set", join({{0xE6000001u}, upload(50, 60, 8, 2, 5), {0xE6000000u}})},
        {"mask set, rows of six words", join({{0xE6000001u}, upload(60, 70, 12, 3, 10), {0xE6000000u}})},
        {"mask check", join({{0xE6000002u}, upload(0, 0, 8, 2, 6), {0xE6000000u}})},
        {"short last row", join({upload(30, 40, 7, 1, 7), upload(30, 41, 1, 1, 8)})},
        {"long commands", join({{0x3C808080u, vertex(0, 0), 0x7F000000u, 0x00404040u, vertex(30, 0), 0x000A0000u,
                                 0x00202020u, vertex(0, 30), 0x00000F00u, 0x00808080u, vertex(30, 30), 0x00000F0Fu},
                                tri, upload(8, 8, 4, 2, 9)})},
    };
    struct Result {
        std::vector<uint16_t> vram;
        uint32_t              state, col, row, remaining, next_source, cmd_source;
        uint64_t              words;
        bool                  captured;  // the upload's diagnostic record: its first words and its count
        uint32_t              fw0, fw1, noted;
    };
    // Runs one stream from a freshly prepared GPU and snapshots the outcome. A chunk of 1 is the
    // reference path, with the source address set before each word; larger chunks use the block
    // call with the address of their first word.
    auto run = [&](const std::vector<uint32_t> &words, uint32_t chunk) {
        gpu_init();
        open_draw_area();
        for (int i = 0; i < 1024 * 512; i += 3) gpu_get_vram()[i] = uint16_t(0x8000 | i);  // some mask bits
        const uint64_t before = gp0_write_count;
        const int32_t  records = gpu_get_a0_count();
        const uint32_t base = 0x80010000u;
        for (uint32_t i = 0; i < words.size(); i += chunk) {
            const uint32_t n = std::min<uint32_t>(chunk, uint32_t(words.size()) - i);
            // A chunk of 0 would never advance i, and the loop would not end.
            if (chunk == 0 || n == 0) break;
            if (chunk == 1) {
                gpu_set_gp0_source(base + 4 * i);
                gpu_write_gp0(words[i]);
            } else {
                gpu_write_gp0_block(words.data() + i, n, base + 4 * i);
            }
        }
        Result r{std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512),
                 gp0_state, vram_write_col, vram_write_row, vram_write_remaining, gp0_next_source_addr,
                 gp0_cmd_source_addr, gp0_write_count - before, false, 0, 0, 0};
        int32_t x, y, w, h;
        // Only a record added by this run is read. Once the history is full the count stops
        // growing, captured stays false and the record isn't compared.
        if (gpu_get_a0_count() > records)
            r.captured = gpu_get_a0_history(gpu_get_a0_count() - 1, &x, &y, &w, &h, &r.fw0, &r.fw1, &r.noted);
        return r;
    };
    // The pass with capture has to come first, since filling the history ends capturing for the
    // second pass.
    for (int captured = 1; captured >= 0; --captured) {
        if (!captured)
            for (int i = 0; i < 128; ++i) gp0({0xA0000000u, 0u, (1u << 16) | 1u, 0u});  // fills the history
        for (const Stream &st : k_streams) {
            const uint32_t size = uint32_t(st.words.size()), step = size > 40 ? 5 : 1;
            // The step is clamped so the whole stream is tried as well: the 134-word macroblock
            // stream is cut at 125, 130 and 134, and then 139 ends the loop.
            for (uint32_t cut = 0; cut <= size; cut = cut < size && cut + step > size ? size : cut + step) {
                // Prefixes, so the block may end at any word of the stream (of short streams).
                const std::vector<uint32_t> words(st.words.begin(), st.words.begin() + cut);
                const Result one = run(words, 1);
                for (uint32_t chunk : {2u, 5u, 1000u}) {
                    const Result block = run(words, chunk);
                    const std::string what = std::string(st.name) + (captured ? " captured" : "") + ", " +
                                             std::to_string(cut) + " words in blocks of " + std::to_string(chunk);
                    EXPECT_TRUE(block.vram == one.vram) << what;
                    EXPECT_EQ(block.state, one.state) << what;
                    EXPECT_EQ(block.col, one.col) << what;
                    EXPECT_EQ(block.row, one.row) << what;
                    EXPECT_EQ(block.remaining, one.remaining) << what;
                    EXPECT_EQ(block.next_source, one.next_source) << what;
                    EXPECT_EQ(block.cmd_source, one.cmd_source) << what;
                    EXPECT_EQ(block.words, one.words) << what;
                    if (block.captured && one.captured) {
                        EXPECT_EQ(block.fw0, one.fw0) << what;
                        EXPECT_EQ(block.fw1, one.fw1) << what;
                        EXPECT_EQ(block.noted, one.noted) << what;
                    }
                }
            }
        }
    }
}

TEST_F(Ports, UploadMaskBits) {
    // Bit 15 is the mask bit. Set here, it protects this pixel once checking is on, while its
    // neighbour at 41 takes the new value.
    px(40, 0) = 0x8123;
    gp0({0xE6000002u});  // check mask
    gp0({0xA0000000u, 40u, (1u << 16) | 2u, 0x00050004u});
    EXPECT_EQ(px(40, 0), 0x8123);  // dropped; the backend received the old value
    EXPECT_EQ(px(41, 0), 0x0005);
    gp0({0xE6000001u});  // set mask
    gp0({0xA0000000u, 50u, (1u << 16) | 2u, 0x00020001u});
    EXPECT_EQ(px(50, 0), 0x8001);
    EXPECT_EQ(px(51, 0), 0x8002);
}

TEST_F(Ports, ReadbackStreamsTwoPixelsAWord) {
    px(100, 5) = 0x1111;
    px(101, 5) = 0x2222;
    px(102, 5) = 0x3333;
    // Three pixels need two words. The left pixel goes in the low half, and the spare high half of
    // the last word reads as 0.
    gp0({0xC0000000u, (5u << 16) | 100u, (1u << 16) | 3u});
    EXPECT_EQ(gpu_read_gpustat() >> 27 & 1, 1u);
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
    EXPECT_EQ(vram_read_active, 0u);
    // With the transfer over, GPUREAD repeats the last word, and status bit 27 drops.
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
    EXPECT_EQ(gpu_read_gpustat() >> 27 & 1, 0u);
}

TEST_F(Ports, CommandWordCountsAndSizeZeroTransfers) {
    struct Case {
        uint32_t op;
        int32_t  words;
    };
    // Counts include the command word, which also holds the first colour: 0x3C has 4 vertices, 4
    // texture words and 3 further colours, so 1 + 11 = 12. Polylines give -1 because a terminator
    // ends them, not a fixed length.
    const Case k_cases[] = {{0x00, 1}, {0x02, 3}, {0x1F, 1}, {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2C, 9},
                            {0x30, 6}, {0x34, 9}, {0x38, 8}, {0x3C, 12}, {0x40, 3}, {0x48, -1}, {0x50, 4},
                            {0x58, -1}, {0x60, 3}, {0x64, 4}, {0x68, 2}, {0x6C, 3}, {0x7C, 3}, {0x80, 4},
                            {0xA0, 3},  {0xC0, 3}, {0xE1, 1}, {0xF0, 0}, {0xFE, 0}, {0xFF, 1}};
    for (const Case &c : k_cases) {
        EXPECT_EQ(gp0_command_word_count(c.op), c.words) << std::hex << c.op;
        EXPECT_EQ(gpu_gp0_command_word_count(c.op | 0x100), c.words);
    }
    gp0({0xA0000000u, 0u, 0u});
    EXPECT_EQ(vram_write_w, 1024);
    EXPECT_EQ(vram_write_h, 512);
    EXPECT_EQ(vram_write_remaining, 1024u * 512u / 2u);
    // Drops the open upload; otherwise the port would go on waiting for 262144 pixel words.
    gp1(0x01000000u);
}

// Until two vertices are in, the terminator pattern is read as a coordinate. Its low 11 bits are
// 0x555 = 1365, which is 1365 - 2048 = -683 signed, so it forms the second vertex and the next
// copy ends the line.
TEST_F(Ports, FlatPolylineTerminatorNeedsTwoVertices) {
    use_recording_backend();
    // 0x55555555 decodes to (-683, -683): a vertex close enough to (-680, -680) to draw a segment.
    gp0({0x48000000u, vertex(-680, -680), 0x55555555u});
    EXPECT_EQ(gp0_state, 3u);
    EXPECT_EQ(fake::calls_named("draw_line"), (std::vector<std::string>{"draw_line -680 -680 -683 -683 0"}));
    gp0({0x55555555u});
    EXPECT_EQ(gp0_state, 0u);
}

TEST_F(Ports, ShadedPolylineTakesTerminatorAsColourAfterFirstVertex) {
    open_draw_area();
    // The third word matches the terminator pattern but follows a single vertex, so it is kept as
    // the colour of the next one. Once that vertex has arrived, the same word ends the line.
    gp0({0x58000000u, vertex(0, 0), 0x50005000u});
    EXPECT_EQ(gp0_state, 4u);
    EXPECT_EQ(polyline_has_prev, 2);
    gp0({vertex(4, 0)});
    EXPECT_EQ(polyline_has_prev, 3);
    gp0({0x50005000u});
    EXPECT_EQ(gp0_state, 0u);
}

TEST_F(Ports, PolylineSegmentLengthLimit) {
    use_recording_backend();
    gp0({0xE5000000u | (0u << 11) | 0u});
    gp0({0x48000000u, vertex(0, 0), vertex(1023, 0), 0x55555555u});
    EXPECT_EQ(fake::calls_named("draw_line").size(), 1u);
    // A 1024-column segment: x 0 -> 1024 with the draw offset applied.
    gp0({0xE5000001u});
    fake::backend_calls.clear();
    // The offset of 1 turns -1 into 0 and 1023 into 1024. That first segment is 1024 wide and
    // dropped, but its end still becomes the start of the next one, which is drawn.
    gp0({0x48000000u, vertex(-1, 0), vertex(1023, 0), vertex(1023, 5), 0x55555555u});
    const auto lines = fake::calls_named("draw_line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "draw_line 1024 0 1024 5 0");
}

TEST_F(Ports, UndefinedGp0OpcodesStop) {
    try {
        gp0({0x1F000000u});
        FAIL() << "0x1F must stop";
    } catch (const fake::FatalHalt &e) {
        EXPECT_STREQ(e.what(), "GPU GP0 unimplemented command 0x1F (word 0x1F000000)");
    }
    try {
        gp0({0xF5001234u});
        FAIL() << "0xF5 must stop";
    } catch (const fake::FatalHalt &e) {
        EXPECT_STREQ(e.what(), "GPU GP0 unknown command 0xF5 (word 0xF5001234)");
    }
    // The halt leaves by exception, so the phase must be put back during unwinding, not just on a
    // normal return.
    EXPECT_EQ(g_exec_phase, 0);  // the phase is restored on the way out
}

TEST_F(Ports, CommandBufferResetDropsAHalfCollectedCommand) {
    gp0({0x24000000u, vertex(0, 0), 0});
    EXPECT_EQ(gp0_state, 1u);
    gp1(0x01000000u);
    // Without the reset these three words would bring the seven-word triangle to six and draw
    // nothing. Taken as a fill, green 0xF8 becomes 0xF8 >> 3 = 31 in bits 5 to 9.
    gp0({0x0200F800u, 0u, (1u << 16) | 16u});  // taken as a new command word
    EXPECT_EQ(px(0, 0), 31 << 5);
}

}  // namespace
