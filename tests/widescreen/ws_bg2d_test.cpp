// 2D background layers and the view anchor over a synthetic level in guest RAM: the sampled wide view,
// the column hooks, independent layer views and the refill of revealed columns from the tile map.
#include <cstdint>
#include <cstring>

#include "core/host_frame_count.h"
#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_bg2d.h"

namespace {

constexpr uint32_t k_camera = 0x80001000u, k_min = 0x80001002u, k_max = 0x80001004u, k_active = 0x80001006u;
constexpr uint32_t k_layers = 0x80002000u, k_ring = 0x80004000u, k_map_size = 0x80001010u,
                   k_layer_stride = 0x80001012u;
constexpr uint32_t k_map = 0x80010000u, k_tiles = 0x80020000u;

// Takes a signed value so that negative scrolls and cameras can be written; the mask turns a
// 0x80000000 address into an offset within the 2 MB of RAM.
void poke16(uint32_t address, int32_t value) {
    const uint16_t v = uint16_t(value);
    std::memcpy(fake::ram + (address & 0x1FFFFFu), &v, 2);
}
void poke8(uint32_t address, uint32_t value) { fake::ram[address & 0x1FFFFFu] = uint8_t(value); }
uint16_t peek16(uint32_t address) {
    uint16_t v;
    std::memcpy(&v, fake::ram + (address & 0x1FFFFFu), 2);
    return v;
}
bool same(const WsView &a, const WsView &b) {
    return a.left == b.left && a.right == b.right && a.shift == b.shift && a.padding0 == b.padding0 &&
           a.padding1 == b.padding1;
}
::testing::AssertionResult view_is(const WsView &got, const WsView &want) {
    if (same(got, want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << got.left << "," << got.right << "," << got.shift << ","
                                         << got.padding0 << "," << got.padding1 << "}";
}

// Lays out the guest variables that the view anchor and the layer code read, then lets each test
// change them through anchor() and layer(). Those helpers write guest memory, so a view already
// sampled does not follow until it is sampled again.
class Bg2d : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gp1(0x03000000u);  // display on
        gp1(0x08000001u);  // 320 wide
        gp1(0x05000000u);
        gp0({0xE3000000u, 0xE4000000u | (239u << 10) | 319u});
        gpu_ws_bg2d_configure(k_layers, k_ring, k_map_size, k_layer_stride, 64, 1, 84, 1000);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        // A frame of its own for each test: the once-per-frame steps run again.
        static uint64_t frame = 100;
        // A sample stays valid for one more frame, so neighbouring tests need more than one frame
        // between them. The static counter goes on across tests, and a step of 10 exceeds what any
        // test here advances by itself.
        s_frame_count = frame += 10;
    }
    void TearDown() override {
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        // Some tests switch the refill off; it is on by default for the others.
        gpu_ws_vrn7_set_freshfix(1);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        GpuTest::TearDown();
    }
    // Native-wide 16:9 in gameplay: offset 53.
    static void native_wide(void) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    static void anchor(int32_t cam, int32_t lo, int32_t hi, uint32_t active = 1) {
        poke16(k_camera, cam);
        poke16(k_min, lo);
        poke16(k_max, hi);
        poke8(k_active, active);
        gpu_ws_set_view_anchor(k_camera, k_min, k_max, k_active);
    }
    // Layer 0: scroll, map block columns first..last, parent byte.
    static void layer(int32_t sx, int32_t sy, uint32_t first, uint32_t last, uint32_t parent = 0x80) {
        // These are offsets into the first record of the layer table. The default parent byte of
        // 0x80 gives the layer a view of its own, while 0 makes it follow the main view.
        poke16(k_layers + 10, sx);
        poke16(k_layers + 14, sy);
        poke8(k_layers + 77, first);
        poke8(k_layers + 78, last);
        poke8(k_layers + 82, parent);
    }
};

TEST_F(Bg2d, SampledViewKeepsThePictureInsideTheLevel) {
    native_wide();
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    struct Case {
        const char *what;
        int32_t     cam, lo, hi;
        uint32_t    active;
        WsView      view;
    };
    // The extra 106 columns go where the level has room, and shift is left + padding0 - 53. With
    // the camera 20 past the left bound, left is 20, right is 86 and shift is -33. A level with 40
    // columns of room gives 20 + 20 and pads (106 - 40) / 2 = 33 on each side. Bounds that make no
    // sense fall back to 53 and 53.
    const Case k_cases[] = {
        {"at the left bound", 0, 0, 2000, 1, {0, 106, -53, 0, 0}},
        {"at the right bound", 2000, 0, 2000, 1, {106, 0, 53, 0, 0}},
        {"room on both sides", 1000, 0, 2000, 1, {53, 53, 0, 0, 0}},
        {"near the left bound", 20, 0, 2000, 1, {20, 86, -33, 0, 0}},
        {"a level narrower than the extra width", 20, 0, 40, 1, {20, 20, 0, 33, 33}},
        {"camera outside the bounds", 3000, 0, 2000, 1, {53, 53, 0, 0, 0}},
        {"bounds the wrong way round", 10, 2000, 0, 1, {53, 53, 0, 0, 0}},
        {"the asymmetric view switched off", 0, 0, 2000, 0, {53, 53, 0, 0, 0}},
    };
    for (const Case &c : k_cases) {
        anchor(c.cam, c.lo, c.hi, c.active);
        ws_view_sample();
        WsView v;
        ws_view_current(&v);
        EXPECT_TRUE(view_is(v, c.view)) << c.what;
    }

    anchor(0, 0, 2000);
    ws_view_sample();
    WsView v;
    ++s_frame_count;
    ws_view_current(&v);
    EXPECT_TRUE(view_is(v, {0, 106, -53, 0, 0})) << "a sample of the frame before still holds";
    ++s_frame_count;
    ws_view_current(&v);
    EXPECT_TRUE(view_is(v, {53, 53, 0, 0, 0})) << "an older sample does not";

    // The guest still holds 0..2000, so only the override can produce the narrow-level view.
    gpu_ws_set_view_bounds_override(1, 0, 40);
    poke16(k_camera, 20);
    ws_view_sample();
    ws_view_current(&v);
    EXPECT_TRUE(view_is(v, {20, 20, 0, 33, 33})) << "fixed bounds replace the guest's";
}

TEST_F(Bg2d, ColumnHooksWidenOnlyUnderAWideView) {
    // No view anchor: the game's own values in every mode.
    for (int mode : {0, 1, 2}) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, mode);
        EXPECT_EQ(psx_ws_bg2d_stream_left(100), 100) << mode;
        EXPECT_EQ(psx_ws_bg2d_cols(21), 21) << mode;
        // This hook wraps its result to the 64 ring columns even when nothing is widened: 70 & 63
        // = 6.
        EXPECT_EQ(psx_ws_vrn7_bg_startcol(70), 6) << "masked " << mode;
    }
    native_wide();
    anchor(1000, 0, 2000);  // a centred view: 53 and 53
    // No tile map is set up here, so the refill is switched off and the hooks only compute their
    // values.
    gpu_ws_vrn7_set_freshfix(0);
    struct Case {
        const char *what;
        int32_t     got, want;
    };
    // A margin of 53 needs four 16-pixel columns, 64 pixels: 100 - 64 = 36, 100 + 64 = 164 and 21
    // + 2 * 4 = 29. Start column 2 - 4 = -2 wraps to 62. The hooks run while this table is built,
    // so the mode and anchor must be set before it.
    const Case k_cases[] = {
        {"stream left", psx_ws_bg2d_stream_left(100), 36},
        {"start x", psx_ws_vrn7_bg_startx(100), 36},
        {"stream right", psx_ws_bg2d_stream_right(100), 164},
        {"column count", psx_ws_bg2d_cols(21), 29},
        {"start column", psx_ws_bg2d_startcol(10, 63), 6},
        {"start column wraps", psx_ws_vrn7_bg_startcol(2), 62},
        {"under the widened cap", psx_ws_bg2d_undercap(999, 500), 1},
        {"at the widened cap", psx_ws_bg2d_undercap(1000, 500), 0},
        {"game cap 1000", psx_ws_vrn7_bg_undercap(999), 1},
    };
    for (const Case &c : k_cases) EXPECT_EQ(c.got, c.want) << c.what;

    gpu_ws_bg2d_set_host_arena(0x80100000u, 4096);
    EXPECT_EQ(psx_ws_bg2d_stream_left(100), 100) << "the host arena draws the layers itself";
    // With the arena active the game's own cap of 500 counts again, so 600 is over it.
    EXPECT_EQ(psx_ws_bg2d_undercap(600, 500), 0);
    // The refusal also drops the arena that was set before, since the size reads 0 and not 4096.
    gpu_ws_bg2d_set_host_arena(0x80100010u, 4096);
    EXPECT_EQ(g_bg2d_host_size, 0u) << "an unaligned arena is refused";
}

TEST_F(Bg2d, IndependentLayersStayInsideTheirOwnExtent) {
    native_wide();
    // The camera is far from both bounds, so the main view is symmetric and any lopsided result
    // must come from the layer's own extent.
    anchor(1000, 0, 2000);
    ws_view_sample();
    struct Case {
        const char *what;
        uint32_t    first, last;
        int32_t     sx;
        bool        arena;
        WsView      view;
    };
    // A map block is 256 pixels wide, so blocks 2..3 span 512..1023 and the right end is at scroll
    // 1024 - 320 = 704. A single block is narrower than the picture: (426 - 256) / 2 = 85 columns
    // of padding on each side, used only when the host arena is there.
    const Case k_cases[] = {
        {"512 wide at its left end", 2, 3, 512, false, {0, 106, -53, 0, 0}},
        {"512 wide at its right end", 2, 3, 704, false, {106, 0, 53, 0, 0}},
        {"512 wide in the middle", 2, 3, 600, false, {53, 53, 0, 0, 0}},
        {"256 wide with the host arena", 2, 2, 512, true, {0, 0, 85 - 53, 85, 85}},
        {"256 wide without it", 2, 2, 512, false, {53, 53, 0, 0, 0}},
    };
    for (const Case &c : k_cases) {
        layer(c.sx, 0, c.first, c.last);
        gpu_ws_bg2d_set_host_arena(c.arena ? 0x80100000u : 0, c.arena ? 4096 : 0);
        gpu_ws_bg2d_begin_view_layer(0, 0x80100004u, 1);
        EXPECT_TRUE(view_is(ws_bg2d_layer_view(0), c.view)) << c.what;
        gpu_ws_bg2d_end_view_layer(0, 0x80100100u);
    }
    layer(512, 0, 2, 3, 0);
    EXPECT_TRUE(view_is(ws_bg2d_layer_view(0), {53, 53, 0, 0, 0})) << "a layer with a parent follows the view";
    // The last argument marks the layer as independent. With 0 the layer follows the main view,
    // even though layer() puts the parent byte back to 0x80.
    gpu_ws_bg2d_begin_view_layer(0, 0x80100004u, 0);
    layer(512, 0, 2, 3);
    EXPECT_TRUE(view_is(ws_bg2d_layer_view(0), {53, 53, 0, 0, 0})) << "not marked independent";
}

class Bg2dRefill : public Bg2d {
protected:
    // A map 4 blocks wide; tile (block b, row r, column c) holds b * 256 + r * 16 + c + 1.
    void SetUp() override {
        Bg2d::SetUp();
        poke8(k_map_size, 4);
        poke16(k_layer_stride, 64);
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t col = 0; col < 4; ++col) poke8(k_map + row * 4 + col, 1 + row * 4 + col);
        // Block numbers in the map run from 1 to 8, and block 0 is filled as well, so a wrong
        // lookup still gives a recognisable number. The + 1 keeps 0 out of the tiles, which leaves
        // 0 to mean a ring cell that was never written.
        for (uint32_t b = 0; b < 9; ++b)
            for (uint32_t t = 0; t < 256; ++t) poke16(k_tiles + b * 512 + t * 2, int32_t(b * 256 + t + 1));
        // The pointers to the map and the tiles live in the scratchpad. poke16 could not reach
        // them, because its mask would turn 0x1F800004 into RAM offset 4.
        fake::poke32(0x1F800004u, k_map);
        fake::poke32(0x1F800008u, k_tiles);
        // Scroll x 256 puts the first visible column in slot 16, with room for four columns to its
        // left.
        layer(256, 16, 0, 3);
        native_wide();
        anchor(1000, 0, 2000);
    }
    // A ring row has 64 slots of two bytes, and a column's slot is its level x / 16, modulo 64.
    static uint16_t ring(uint32_t row, uint32_t slot) { return peek16(k_ring + (row * 64 + slot) * 2); }
};

TEST_F(Bg2dRefill, RevealedColumnsComeFromTheMap) {
    EXPECT_EQ(psx_ws_vrn7_bg_cols(21), 29) << "the first hook of the frame refills";
    // The count covers the game's 21 columns and four more on each side, columns -4 to 24.
    EXPECT_EQ(gpu_ws_vrn7_refill_cols(), 29u);
    // Column -1 (x 240: block 0, tile column 15) sits in slot 15; rows 0..17 from y 0.
    EXPECT_EQ(ring(0, 15), 0 * 256 + 0 * 16 + 15 + 1 + 256);  // map row 0, block 1
    EXPECT_EQ(ring(17, 15), 5 * 256 + 1 * 16 + 15 + 1) << "row 17 reads the next map row";
    // Column 24 (x 640: block 2, tile column 8) in slot 40.
    EXPECT_EQ(ring(3, 40), 3 * 256 + 3 * 16 + 8 + 1);
    // Starting at -1 shows whether the call wrote the count of wrong cells at all.
    int32_t bad = -1;
    // Validation compares the game's own 21 columns over 18 rows, so the revealed ones at the
    // sides are not counted.
    EXPECT_EQ(gpu_ws_vrn7_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 0);
    // Slot 20 is column 4, well inside the checked area, so exactly one cell becomes wrong.
    poke16(k_ring + (2 * 64 + 20) * 2, 0);
    gpu_ws_vrn7_validate(&bad);
    EXPECT_EQ(bad, 1);
}

TEST_F(Bg2dRefill, NothingWithoutAMapOrTheFix) {
    // A null map pointer must stop the refill before anything is read through it; the column hook
    // can still be called.
    fake::poke32(0x1F800004u, 0);
    psx_ws_vrn7_bg_cols(21);
    EXPECT_EQ(gpu_ws_vrn7_refill_cols(), 0u);
    EXPECT_EQ(ring(0, 15), 0) << "no map, nothing written";

    fake::poke32(0x1F800004u, k_map);
    gpu_ws_vrn7_set_freshfix(0);
    psx_ws_vrn7_bg_refill_all();
    EXPECT_EQ(ring(0, 15), 0) << "the fix switched off";
    gpu_ws_vrn7_set_freshfix(1);
    // The direct refill works in the same frame as the earlier attempts, so turning the switch
    // back on takes effect at once.
    psx_ws_vrn7_bg_refill_all();
    EXPECT_NE(ring(0, 15), 0);
    EXPECT_EQ(gpu_ws_vrn7_refill_cols(), 29u);
}

}  // namespace
