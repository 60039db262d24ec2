// The backdrop column hook in its margin modes, the ring of backdrop decisions and its JSON, and the
// composition queries.
#include <cstdio>
#include <string>

#include "core/host_frame_count.h"
#include "tests/debug/json_check.h"
#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_backdrop.h"

#include <cstring>

namespace {

class WsBackdrop : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gp1(0x03000000u);  // display on
        gp1(0x08000001u);  // 320 wide
        gp1(0x05000000u);
        s_bd_ring_seq = 0;
        g_ws_bd_from_interp = 0;
        // Tests can run at frame 0, so the remembered frame must be one that no command can have;
        // otherwise the first command would extend an old address range instead of starting one.
        bdg_src_frame = -1;
    }
    void TearDown() override {
        // Switching the preload off also sets g_ws_bd_margin to 0, so a margin mode that a test
        // wrote directly does not reach the next test.
        gpu_ws_set_adaptive_backdrop_preload(0);
        gpu_ws_set_auto_hooks(0, 0);
        // A classification mode left on would replace the backdrop decision in later tests.
        g_dbg_mode = 0;
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        s_bd_ring_seq = 0;
        GpuTest::TearDown();
    }
    // Native wide 16:9 on the 320-wide display (M = 53) with the automatic backdrop hooks on.
    static void native_wide(void) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_auto_hooks(0, 1);
    }
    // The call returns the length of the text, which is used to cut off the unused rest of the
    // buffer. The text is a run of JSON members without enclosing braces.
    static std::string ring_json(size_t size) {
        std::string text(size, '\0');
        const int n = psx_ws_backdrop_ring_json(text.data(), size);
        text.resize(size_t(n));
        return text;
    }
};

TEST_F(WsBackdrop, ColumnBoundsByMarginMode) {
    struct Case {
        int32_t mode, value, is_right, span, result;
    };
    // In mode -2 the span's share of one margin, 20 * 53 / 320 = 3.3, is rounded up, then taken
    // from a left bound or added to a right one. A span of 100000 would give 16563, so the limit
    // of 0x3FFF = 16383 applies.
    const Case k_cases[] = {
        {-2, 10, 0, 20, 6},           // ceil(20 * 53 / 320) = 4 columns
        {-2, 10, 1, -20, 14},         // the span's sign does not matter
        {-2, 2, 0, 20, 0},            // clamped at 0
        {-2, 0x7FFE, 1, 20, 0x7FFF},  // and at 0x7FFF
        {-2, 10, 0, 0, 10},           // no span, no widening
        {-2, 10, 1, 100000, 10 + 0x3FFF},  // a widening of at most 0x3FFF
        {-1, 10, 0, 20, 0},           // the whole row
        {-1, 10, 1, 20, 0x7FFF},
        {0, 10, 1, 20, 10},           // off
        {5, 10, 0, 20, 5},            // a fixed widening
        {5, 10, 1, 20, 15},
    };
    for (const Case &c : k_cases) {
        // Each pass ends in projection mode, so native wide has to be set again before the next
        // case.
        native_wide();
        g_ws_bd_margin = c.mode;
        EXPECT_EQ(psx_ws_backdrop_value(c.value, c.is_right, c.span), c.result)
            << c.mode << " " << c.value << " " << c.is_right << " " << c.span;
        gpu_ws_set_auto_hooks(0, 0);
        EXPECT_EQ(psx_ws_backdrop_value(c.value, c.is_right, c.span), c.value) << "automatic backdrop hooks off";
        gpu_ws_set_auto_hooks(0, 1);
        gpu_ws_configure(16, 9, 0, 0, 1);
        EXPECT_EQ(psx_ws_backdrop_value(c.value, c.is_right, c.span), c.value) << "projection mode";
    }
    gpu_ws_set_adaptive_backdrop_preload(1);
    EXPECT_EQ(g_ws_bd_margin, -2);
    gpu_ws_set_adaptive_backdrop_preload(0);
    EXPECT_EQ(g_ws_bd_margin, 0);
}

TEST_F(WsBackdrop, PreloadAndFlatBackdropQueries) {
    EXPECT_EQ(psx_ws_backdrop_preload(), 0);
    native_wide();
    EXPECT_EQ(psx_ws_backdrop_preload(), 1);
    // The second switch belongs to the backdrop; the first one alone gives no preload.
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_EQ(psx_ws_backdrop_preload(), 0);
    gpu_ws_set_nw_flat_backdrop(1);
    EXPECT_EQ(gpu_ws_nw_flat_backdrop_enabled(), 1);
    gpu_ws_set_nw_flat_backdrop(0);
    EXPECT_EQ(gpu_ws_nw_flat_backdrop_enabled(), 0);
}

TEST_F(WsBackdrop, RingRecordsCompiledAndInterpretedDecisions) {
    native_wide();
    gpu_ws_set_adaptive_backdrop_preload(1);
    s_frame_count = 40;
    psx_ws_backdrop_value(10, 0, -20);  // a compiled site records itself
    // The flag makes the next call leave the record to the interpreter. That call clears it and
    // adds nothing, so the ring ends with two records, not three; a flag that stayed set would
    // also silence the next compiled site.
    g_ws_bd_from_interp = 1;
    psx_ws_backdrop_value(10, 1, 20);  // the interpreter notes its own record
    EXPECT_EQ(g_ws_bd_from_interp, 0) << "read and cleared";
    psx_ws_backdrop_ring_note(0x80012340u, 2, 20, 10, 14, -3, 0x1234, 7, 0x80100000u, 0x80100400u);
    ASSERT_EQ(s_bd_ring_seq, 2u);
    const WsBackdropRingRecord &compiled = s_bd_ring[0], &noted = s_bd_ring[1];
    EXPECT_EQ(compiled.frame, 40u);
    // psx_ws_backdrop_value is given no address, so a compiled site is recorded with pc 0.
    EXPECT_EQ(compiled.pc, 0u);
    EXPECT_EQ(compiled.kind, 1) << "left";
    // The call passed -20; the span is stored without its sign.
    EXPECT_EQ(compiled.span, 20);
    EXPECT_EQ(compiled.input, 10);
    EXPECT_EQ(compiled.result, 6);
    EXPECT_EQ(noted.pc, 0x80012340u);
    EXPECT_EQ(noted.result, 14);
    EXPECT_EQ(noted.extra, -3);
    EXPECT_EQ(noted.camera, 0x1234);
    EXPECT_EQ(noted.count, 7);
    EXPECT_EQ(noted.base, 0x80100000u);
    EXPECT_EQ(noted.list, 0x80100400u);

    const std::string json = ring_json(4096);
    EXPECT_EQ(json.rfind("\"seq\":2,\"n\":2,\"ents\":[{\"f\":40,\"pc\":\"00000000\",\"k\":1,\"wc\":20,\"o\":10,\"fin\":6,", 0),
              0u)
        << json;
    EXPECT_NE(json.find("\"base\":\"80100000\",\"dl\":\"80100400\"}]"), std::string::npos) << json;
}

TEST_F(WsBackdrop, RingKeepsTheLast512AndItsJsonParses) {
    // After 600 notes in 512 slots the oldest one left is 600 - 512 = 88, or 0x58. The last
    // result, 0x18000 + 599 = 0x18257, keeps its low 16 bits, 0x8257, which read as signed give
    // 33367 - 65536 = -32169.
    for (uint32_t i = 0; i < 600; ++i) psx_ws_backdrop_ring_note(i, 1, 0, int32_t(i), int32_t(0x18000 + i), 0, 0, 0, 0, 0);
    const std::string json = ring_json(256 * 1024);
    EXPECT_EQ(json.rfind("\"seq\":600,\"n\":512,\"ents\":[{\"f\":0,\"pc\":\"00000058\",", 0), 0u) << "oldest is 88";
    EXPECT_NE(json.find("\"o\":599,\"fin\":-32169,"), std::string::npos) << "values as signed 16-bit numbers";
    const std::string path = testing::TempDir() + "ws_backdrop_ring.json";
    // The two small buffers cannot hold 512 records. The text must still parse when it is cut
    // short, and stay below the buffer size.
    for (size_t size : {size_t(256 * 1024), size_t(1000), size_t(150)}) {
        const std::string text = ring_json(size);
        EXPECT_LT(text.size(), size);
        EXPECT_TRUE(json_members_are_valid(text, path)) << size << ": " << text;
    }
    EXPECT_EQ(psx_ws_backdrop_ring_json(nullptr, 0), 0);
}

// The debug server's classification replaces the backdrop decision: each mode picks its commands, the
// matches are counted per presented frame, and the frame's range of command addresses is kept.
TEST_F(WsBackdrop, DebugClassificationModes) {
    native_wide();
    struct Command {
        uint32_t source, words[9];
    };
    // The upper half of word 2 is the CLUT, and in the quad the upper half of word 4 is the
    // texture page. The rectangle carries no page, so mode 3 finds only the quad.
    const Command quad = {0x80010004u, {0x2C808080u, 0, 0x12340000u, 0, 0x00550000u, 0, 0, 0, 0}};  // textured
    const Command rect = {0x80010104u, {0x64808080u, 0, 0x12340000u, 0x00100010u, 0, 0, 0, 0, 0}};  // textured
    const Command mono = {0x80010204u, {0x28102030u, 0, 0, 0, 0, 0, 0, 0, 0}};                      // sprite-tagged
    // The slot is the word address of the packet header, 4 bytes before the command, cut to 12
    // bits: 0x10200 >> 2 = 0x4080 gives slot 0x080. Headers 0x4000 bytes apart share a slot, which
    // is why the key holds the longer address.
    WsSpriteTag &tag = ws_tags[((mono.source - 4) & 0x1FFFFCu) >> 2 & 0xFFF];
    tag = WsSpriteTag{};
    tag.key = (mono.source - 4) & 0x1FFFFCu;
    // Fills the GP0 globals as if the command had just been received, then asks for the decision,
    // so no drawing takes place.
    auto ask = [](const Command &c) {
        gp0_cmd_source_addr = c.source;
        gp0_words_needed = 5;
        std::memcpy(gp0_cmd_buf, c.words, sizeof c.words);
        return psx_ws_prim_in_backdrop();
    };
    struct Case {
        int32_t  mode;
        uint32_t lo, hi, clut;
        int32_t  quad, rect, mono;
    };
    // Mode 1 compares physical addresses and leaves out the upper end, so 0x10004 is inside the
    // first range and 0x10104 is not. In mode 3, 0x0255 & 0x1FF = 0x055 equals the quad's page.
    // The mono command is both the tagged and the untextured one, so modes that split by either
    // give the same rows.
    const Case k_cases[] = {
        {1, 0x10000u, 0x10100u, 0, 1, 0, 0}, {1, 0x10004u, 0x10004u, 0, 0, 0, 0},  // an empty range
        {2, 0, 0, 0x1234u, 1, 1, 0},         {3, 0, 0, 0x0255u, 1, 0, 0},          // low 9 bits of word 4
        {4, 0, 0, 0, 0, 0, 1},               {5, 0, 0, 0, 1, 1, 0},
        {6, 0, 0, 0, 1, 1, 0},               {7, 0, 0, 0, 1, 1, 1},
        {8, 0, 0, 0, 0, 0, 1},               {9, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : k_cases) {
        g_dbg_mode = int32_t(c.mode);
        g_dbg_lo = c.lo;
        g_dbg_hi = c.hi;
        g_dbg_clut = c.clut;
        EXPECT_EQ(ask(quad), c.quad) << "mode " << c.mode;
        EXPECT_EQ(ask(rect), c.rect) << "mode " << c.mode;
        EXPECT_EQ(ask(mono), c.mono) << "mode " << c.mode;
    }
    EXPECT_EQ(bdg_src_frame, 0);
    // The range takes in unmatched commands too, and its upper end is the address of the last
    // command itself.
    EXPECT_EQ(g_bdg_src_lo, 0x10004u);
    EXPECT_EQ(g_bdg_src_hi, 0x10204u);

    psx_ws_dbg_gate_frame_snapshot();  // publishes the counts of the frame so far
    // Over all the cases the quad matches 6 times, the rectangle 4 and the tagged command 3.
    EXPECT_EQ(g_dbg_match_n, 13u);
    EXPECT_EQ(g_dbg_match_tagged, 3u);
    // A snapshot restarts the counting, so a second one with no commands in between publishes 0.
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(g_dbg_match_n, 0u);
    s_frame_count = 1;
    // With classification off the address range is still tracked.
    g_dbg_mode = 0;
    ask(rect);
    EXPECT_EQ(bdg_src_frame, 1);
    EXPECT_EQ(g_bdg_src_lo, 0x10104u) << "a new frame starts its own range";
    // The tag table is global, so the entry made here is removed again.
    tag = WsSpriteTag{};
}

}  // namespace
