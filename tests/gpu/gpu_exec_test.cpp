// GP0 command execution through the port: environment commands, fills and copies, polygon and line
// culls and size limits, quads that become rectangles, texture windows and CLUT modes.
#include "tests/gpu/gpu_fixture.h"

namespace {

// Sends GP0 command words through the port and checks the drawing calls that reach the backend,
// recorded as text lines. Exec tests compare those lines, which show clipping, culling and the
// choice of primitive before rasterising. The Sampling tests further down stay on the software
// backend and read the drawn pixels from VRAM. Draw area, offset, texture page and window persist
// between commands, so the order of words within a test matters. Tests often clear the record
// after changing such state or between two draws, so that each comparison sees only its own calls.
class Exec : public GpuTest {
protected:
    // The base set-up must run first, because it selects the software backend and empties the
    // fakes. Opening the draw area then reaches the recorder, so the record is cleared last.
    void SetUp() override {
        GpuTest::SetUp();
        use_recording_backend();
        open_draw_area();
        fake::backend_calls.clear();
    }
    // Keeps only draw, fill and copy calls, in the order they were made, so state calls such as
    // set_draw_area do not disturb a comparison.
    static std::vector<std::string> draws(void) {
        std::vector<std::string> out;
        for (const std::string &c : fake::backend_calls)
            if (c.rfind("draw_", 0) == 0 || c.rfind("fill_", 0) == 0 || c.rfind("copy_", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST_F(Exec, FillAlignsAndSizeRounding) {
    // A fill works in 16-pixel columns: x 0x3FF is cut down to 1008, and width 0x3F5 = 1013 is
    // rounded up to 1024. The 8-bit red 0xFF arrives as the 5-bit 0x1F.
    gp0({0x020000FFu, (5u << 16) | 0x3FFu, (2u << 16) | 0x3F5u});
    EXPECT_EQ(draws(), (std::vector<std::string>{"fill_rect 1008 5 1024 2 1f"}));
    ASSERT_FALSE(fake::timeline.empty());
    EXPECT_EQ(fake::timeline.back().kind, 9);
    EXPECT_EQ(fake::timeline.back().a, (5u << 16) | 1008u);
    fake::backend_calls.clear();
    gp0({0x02000000u, 0u, 0u});  // width 0 stays 0
    EXPECT_EQ(draws(), (std::vector<std::string>{"fill_rect 0 0 0 0 0"}));
}

TEST_F(Exec, SizeWordZeroMeansWholeVram) {
    // Copies and transfers read a size of 0 as the maximum, as if by ((w - 1) & 0x3FF) + 1 = 1024.
    // This is the opposite of a fill, where 0 stays 0.
    gp0({0x80000000u, 0u, 0u, 0u});
    EXPECT_EQ(draws(), (std::vector<std::string>{"copy_rect 0 0 0 0 1024 512"}));
    gp0({0xC0000000u, 0u, 0u});
    EXPECT_EQ(vram_read_w, 1024);
    EXPECT_EQ(vram_read_h, 512);
}

TEST_F(Exec, DrawModeKeepsOnlyItsTwelveBits) {
    // The two words differ only in bits 12 and 13, which must leave no trace in the status
    // register. Bits 0-3 give page 15, and bit 11 disables texturing.
    gp0({0xE1003FFFu});
    const uint32_t with_extra = gpu_read_gpustat();
    gp0({0xE1000FFFu});
    EXPECT_EQ(gpu_read_gpustat(), with_extra);
    EXPECT_EQ(texpage_x, 15u);
    EXPECT_EQ(texture_disable, 1u);
}

TEST_F(Exec, DrawAreaCornersReachTheBackend) {
    fake::timeline.clear();
    gp0({0xE3000000u | (20u << 10) | 10u, 0xE4000000u | (200u << 10) | 300u});
    // Each corner command sends the whole area, so the first call pairs the new top left with the
    // old bottom right (1023, 511). The timeline, by contrast, gets one entry for the pair.
    EXPECT_EQ(fake::calls_named("set_draw_area"),
              (std::vector<std::string>{"set_draw_area 10 20 1023 511", "set_draw_area 10 20 300 200"}));
    int kind3 = 0;
    for (const auto &e : fake::timeline) kind3 += e.kind == 3;
    EXPECT_EQ(kind3, 1);
}

TEST_F(Exec, VertexDecoding) {
    struct Case {
        uint32_t word;
        int32_t  x, y;
    };
    // Coordinates are 11-bit signed values: 0x7FF is -1 and 0x400 is -1024. The top five bits of
    // each half are ignored, so 0xF800 decodes to 0.
    const Case k_cases[] = {{0x07FF07FFu, -1, -1}, {0x04000400u, -1024, -1024}, {0x03FF03FFu, 1023, 1023},
                            {0xF800F800u, 0, 0}};
    for (const Case &c : k_cases) {
        int32_t x, y;
        parse_vertex(c.word, &x, &y);
        EXPECT_EQ(x, c.x) << std::hex << c.word;
        EXPECT_EQ(y, c.y) << std::hex << c.word;
    }
}

TEST_F(Exec, TriangleSizeLimits) {
    struct Case {
        int  x0, y0, x1, y1, x2, y2;
        bool drawn;
    };
    // A triangle may span up to 1023 columns and 511 rows. Rows -256 to 255 are 511 apart and
    // drawn; -256 to 256 are 512 apart, and the whole triangle is dropped.
    const Case k_cases[] = {
        {0, 0, 1023, 0, 0, 10, true},  {-1024, 0, 0, 0, 0, 10, false},
        {0, -256, 10, 0, 0, 255, true}, {0, -256, 10, 0, 0, 256, false},
    };
    for (const Case &c : k_cases) {
        fake::backend_calls.clear();
        gp0({0x20000000u, vertex(c.x0, c.y0), vertex(c.x1, c.y1), vertex(c.x2, c.y2)});
        EXPECT_EQ(fake::calls_named("draw_flat_triangle").size(), c.drawn ? 1u : 0u) << c.x0 << " " << c.y2;
    }
}

TEST_F(Exec, QuadDrawsOnlyTheHalfWithinLimits) {
    // First half (P0, P1, P2) spans 1100 columns; the second (P2, P1, P3) fits.
    gp0({0x28000000u, vertex(-1000, 0), vertex(100, 0), vertex(50, 10), vertex(100, 10)});
    EXPECT_EQ(fake::calls_named("draw_flat_triangle"),
              (std::vector<std::string>{"draw_flat_triangle 50 10 100 0 100 10 0"}));
}

TEST_F(Exec, DrawAreaCullUsesTheOffsetVertices) {
    gp0({0xE3000000u | (100u << 10) | 100u, 0xE4000000u | (200u << 10) | 200u, 0xE5000000u | (50u << 11) | 50u});
    fake::backend_calls.clear();
    gp0({0x20000000u, vertex(0, 0), vertex(40, 0), vertex(0, 40)});  // at 50..90: left of the area
    EXPECT_TRUE(fake::calls_named("draw_flat_triangle").empty());
    gp0({0x20000000u, vertex(0, 0), vertex(60, 0), vertex(0, 60)});  // reaches x 110
    // The cull compares bounding boxes, not coverage. This triangle's points all have x + y of at
    // most 160, while the area's nearest corner (100, 100) sums to 200. No pixel can land inside,
    // yet the box reaches 110 on both axes and the call is made.
    EXPECT_EQ(fake::calls_named("draw_flat_triangle"),
              (std::vector<std::string>{"draw_flat_triangle 50 50 110 50 50 110 0"}));
}

TEST_F(Exec, TexturedSpriteQuadsBecomeRectangles) {
    gp0({0xE5000000u | (3u << 11) | 2u});
    fake::backend_calls.clear();
    auto quad = [](uint32_t u1) {
        const uint32_t clut = (1u << 6) | 2u, page = 0x95;  // CLUT (32, 1); page x 5, 8-bit
        gp0({0x2C808080u, vertex(10, 20), (clut << 16), vertex(26, 20), (page << 16) | u1, vertex(10, 36),
             (16u << 8), vertex(26, 36), (16u << 8) | u1});
    };
    // 16 texels across 16 pixels is one to one, so the plain rectangle call is enough. The
    // position includes the offset: 10 + 2 = 12 and 20 + 3 = 23.
    quad(16);
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_textured_rect 12 23 16 16 0 0 32 1 95"}));
    fake::backend_calls.clear();
    // 32 texels across the same 16 pixels needs the scaled call, which also carries the source
    // extent, 32 x 16.
    quad(32);
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_textured_rect_scaled 12 23 16 16 0 0 32 16 32 1 95"}));
}

TEST_F(Exec, SemiTransparentAxisAlignedQuadIsOneRectangle) {
    gp0({0x2A0000FFu, vertex(0, 0), vertex(8, 0), vertex(0, 8), vertex(8, 8)});
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_flat_rect 0 0 8 8 1f"}));
    fake::backend_calls.clear();
    // The same corners without the semi-transparency bit stay two triangles, P0 P1 P2 and then P2
    // P1 P3.
    gp0({0x280000FFu, vertex(0, 0), vertex(8, 0), vertex(0, 8), vertex(8, 8)});
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_flat_triangle 0 0 8 0 0 8 1f",
                                                 "draw_flat_triangle 0 8 8 0 8 8 1f"}));
}

TEST_F(Exec, TexturedPolygonPageUpdateSurvivesTheSizeTest) {
    const uint32_t page = (3u << 5) | 7u;  // semi-transparency mode 3, page x 7
    // The page travels in the upper half of the second vertex's texture word. The triangle is 1024
    // columns wide and is dropped, but its page and blend mode must still take effect for later
    // commands.
    gp0({0x24000000u, vertex(-1024, 0), 0, vertex(0, 0), page << 16, vertex(0, 10), 0});
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(semi_transparency, 3u);
    EXPECT_EQ(texpage_x, 7u);
}

TEST_F(Exec, RectangleSizes) {
    // The size asks for 1024 x 512, one more than allowed each way, and is held to 1023 x 511, not
    // wrapped to 0.
    gp0({0x60000000u, vertex(0, 0), 0x02000400u});
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_flat_rect 0 0 1023 511 0"}));
    fake::backend_calls.clear();
    // For a rectangle, a size of 0 really is empty, unlike for a copy.
    gp0({0x64808080u, vertex(0, 0), 0u, 0u});
    EXPECT_TRUE(draws().empty());
}

TEST_F(Exec, LineSpanLimit) {
    // From -512 to 512 is 1024 columns, one too many; ending at 511 makes it 1023, and the line is
    // drawn.
    gp0({0x50000000u, vertex(-512, 0), 0x0000FFu, vertex(512, 0)});
    EXPECT_TRUE(draws().empty());
    gp0({0x50000000u, vertex(-512, 0), 0x0000FFu, vertex(511, 0)});
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_shaded_line -512 0 0 511 0 1f"}));
}

TEST_F(Exec, SmallAndLargeSpritesAreNotCulled) {
    gp0({0xE3000000u | (100u << 10) | 100u, 0xE4000000u | (200u << 10) | 200u});
    fake::backend_calls.clear();
    gp0({0x6C808080u, vertex(0, 0), 0u});    // textured 1 x 1 outside the area
    gp0({0x78000000u, vertex(0, 0)});        // flat 16 x 16 outside the area
    gp0({0x68000000u, vertex(0, 0)});        // flat 1 x 1 outside: culled
    gp0({0x70000000u, vertex(0, 0)});        // flat 8 x 8 outside: culled
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_textured_rect 0 0 1 1 0 0 0 0 0", "draw_flat_rect 0 0 16 16 0"}));
}

TEST_F(Exec, HostBackgroundSpriteMirrorsWithTheTagBit) {
    gpu_ws_bg2d_set_host_arena(0x1000u, 64u);
    // The tag word sits 24 bytes after the sprite's first command word, still inside the 64-byte
    // arena. Its top bit asks for mirroring.
    fake::poke32(0x1004u + 24u, 0x80000000u | 0x56374247u);
    gpu_set_gp0_source(0x80001004u);
    gp0({0x7C808080u, vertex(30, 40), 0x0A05u});
    // The sprite starts at u 5, v 10 and is 16 wide. Mirrored, u runs down from 5 + 15 = 20 to 20
    // - 16 = 4, while v runs 10 to 26 as usual.
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_textured_rect_scaled 30 40 16 16 20 10 4 26 0 0 0"}));
    gpu_ws_bg2d_set_host_arena(0, 0);
}

TEST_F(Exec, TaggedSpriteSquashesTowardItsAnchor) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // 4:3 content on a 16:9 screen shrinks by (4 / 3) / (16 / 9) = 3 / 4.
    ASSERT_EQ(ws_xnum, 3);
    ASSERT_EQ(ws_xden, 4);
    const uint32_t packet = 0x2000u;  // header word; the command words follow
    const uint32_t key = 0x2000u;
    // The slot comes from the packet's word address, here 0x2000 >> 2 = 0x800. Packets 16 KiB
    // apart share a slot, so the full key is stored too.
    WsSpriteTag &tag = ws_tags[(key >> 2) & 0xFFF];
    tag = WsSpriteTag{};
    tag.key = key;
    tag.frame = uint32_t(0);
    tag.anchor_x = 0;
    gpu_set_gp0_source(0x80000000u | (packet + 4));
    gp0({0x64808080u, vertex(100, 0), 0u, (16u << 16) | 16u});
    // The distance from the anchor and the width both shrink: 0 + 100 x 3 / 4 = 75 and 16 x 3 / 4
    // = 12. The height and the 16 x 16 source stay whole, which is why the call is the scaled one.
    EXPECT_EQ(draws(), (std::vector<std::string>{"draw_textured_rect_scaled 75 0 12 16 0 0 16 16 0 0 0"}));
    // The tag and the full-2D switch are put back here because the fixture's set-up resets neither
    // directly.
    tag = WsSpriteTag{};
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
}

class Sampling : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        open_draw_area();
        gp0({0xE1000000u});
    }
};

TEST_F(Sampling, ClutModesAndDirectColour) {
    // CLUT of 256 entries at (0, 500): entry i = i + 0x100. Texture pages at x 512.
    for (int i = 0; i < 256; ++i) px(i, 500) = uint16_t(0x100 + i);
    const uint32_t clut = (500u << 6) | 0u;
    px(512, 0) = 0x4321;  // 4-bit texels 1, 2, 3, 4 / 8-bit texels 0x21, 0x43 / one direct colour
    struct Case {
        uint32_t depth;
        std::vector<uint16_t> expected;
    };
    // Texels are taken from the low bits upwards, so 0x4321 yields indices 1, 2, 3, 4 at four
    // bits, and index 1 looks up 0x101. At eight bits, 0x21 looks up 0x121. Direct colour skips
    // the table.
    const Case k_cases[] = {{0, {0x101, 0x102, 0x103, 0x104}}, {1, {0x121, 0x143}}, {2, {0x4321}}};
    for (const Case &c : k_cases) {
        gp0({0xE1000000u | 8u | (c.depth << 7)});  // page x 8 = VRAM x 512
        gp0({0x65000000u, vertex(0, 100), clut << 16, (1u << 16) | uint32_t(c.expected.size())});
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(px(int(i), 100), c.expected[i]) << c.depth << " " << i;
    }
}

TEST_F(Sampling, TextureWindowRemapsCoordinates) {
    // The + 1 keeps these texels non-zero, since a texel of 0x0000 is transparent and would not be
    // drawn.
    for (int u = 0; u < 64; ++u) px(u, 0) = uint16_t(u + 1);
    for (int v = 0; v < 32; ++v) px(0, v) = uint16_t(0x400 + v);
    gp0({0xE1000000u | (2u << 7)});  // direct colour, page 0
    // Mask 16 texels (2 x 8), offset 3 x 8: bit 4 of u is forced to (2 & 3) = 1.
    gp0({0xE2000000u | 2u | (3u << 10)});
    gp0({0x65000000u, vertex(0, 200), 0u, (1u << 16) | 8u});
    // With bit 4 forced on, u 0..7 becomes 16..23, and those texels hold 17..24.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px(i, 200), uint16_t(16 + i + 1)) << i;
    // The same on v: mask 8 (1 x 8), offset 1: v bit 3 forced on.
    gp0({0xE2000000u | (1u << 5) | (1u << 15)});
    gp0({0x65000000u, vertex(0, 210), 0u, (4u << 16) | 1u});
    for (int j = 0; j < 4; ++j) EXPECT_EQ(px(0, 210 + j), uint16_t(0x400 + 8 + j)) << j;
    gp0({0xE2000000u});
}

}  // namespace
