// The projective redraw of textured polygons in native-wide mode: a polygon with a clamped (or too near)
// vertex goes through the OpenGL renderer's projective path from the recorded projection; others draw
// as usual.
#include <cstdint>
#include <string>
#include <vector>

#include "gte/pgxp.h"
#include "tests/gpu/fakes/recording_backend.h"
#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_cull.h"

namespace {

// Feeds textured polygons to GP0 as if they came from guest address k_packet and checks which way
// each is drawn. Projections are recorded under the address of each vertex word before the packet
// is written. The recording backend lists ordinary draws in fake::backend_calls and projective
// ones in fake::projected, so reading both shows that a polygon went one way and not both. The
// choice also depends on state that SetUp prepares: native-wide mode, the correction switch,
// projection tracking and a backend that reports projective support.
constexpr uint32_t k_packet = 0x80010004u;

class WsProjective : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gp1(0x03000000u);
        gp1(0x08000001u);  // 320 wide
        gp1(0x05000000u);
        // Unequal offsets make a swap of x and y visible in the expected coordinates.
        gp0({0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u | (8u << 11) | 5u});  // offset (5, 8)
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        psx_mod_set_native_wide_projection_correction(1);
        pgxp_set_projection_tracking(1);
        use_recording_backend();
        // One case of OnlyWithEverythingInPlace clears this flag, so SetUp has to raise it again
        // each time.
        fake::projective_supported = true;
    }
    void TearDown() override {
        psx_mod_set_native_wide_projection_correction(0);
        pgxp_set_projection_tracking(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        GpuTest::TearDown();
    }
    // Feeds the polygon from guest address k_packet, with a projection recorded for each vertex word.
    static void draw(const std::vector<uint32_t> &words, const std::vector<int> &vertex_words, float near = 0.0f) {
        for (size_t k = 0; k < vertex_words.size(); ++k) {
            const int at = vertex_words[k];
            // Vertex k gets x = 10 * k with y 2 and w 4, so a result tells which vertex it came
            // from: 20 is the third.
            fake::projections[k_packet + 4u * uint32_t(at)] = {words[size_t(at)], {10.0f * float(k), 2.0f, 4.0f, near}};
        }
        // Cleared just before the write, so the list holds the calls of this packet alone;
        // fake::projected is left to the caller.
        fake::backend_calls.clear();
        gpu_write_gp0_block(words.data(), uint32_t(words.size()), k_packet);
    }
    // A flat textured quad: colour, then vertex and texture words; CLUT (64, 5) and page 0x0025 (semi 1).
    static std::vector<uint32_t> quad(int32_t x0) {
        // Vertices sit at words 1, 3, 5 and 7, and x0 moves the first one only. The CLUT half-word
        // 0x0144 gives x (0x144 & 0x3F) * 16 = 64 and y 0x144 >> 6 = 5.
        return {0x2E204060u, vertex(x0, 10), 0x01440201u, vertex(100, 10), 0x00250403u,
                vertex(10, 50),  0x0000000Au, vertex(100, 50), 0x00000B0Cu};
    }
    static size_t textured_draws(void) {
        size_t n = 0;
        for (const std::string &c : fake::backend_calls) n += c.rfind("draw_textured_triangle", 0) == 0;
        return n;
    }
};


TEST_F(WsProjective, AClampedVertexSendsTheWholeQuadThroughTheProjectivePath) {
    draw(quad(10), {1, 3, 5, 7});
    EXPECT_TRUE(fake::projected.empty()) << "nothing clipped";
    EXPECT_EQ(textured_draws(), 2u);

    // -1024 is the lowest value of a signed 11-bit coordinate, which is what a clamped vertex
    // looks like; the other three are in range, yet both triangles change path.
    draw(quad(-1024), {1, 3, 5, 7});
    ASSERT_EQ(fake::projected.size(), 2u) << "two triangles";
    EXPECT_EQ(textured_draws(), 0u) << "and nothing else";
    const fake::ProjectedDraw &a = fake::projected[0], &b = fake::projected[1];
    EXPECT_EQ(a.tpage, 0x025);
    EXPECT_EQ(a.clut_x, 0x040);
    EXPECT_EQ(a.clut_y, 5);
    EXPECT_EQ(a.raw, 0);
    EXPECT_EQ(a.semi, 1);
    // x + offset x * w, y + offset y * w, w, then texel and colour.
    const GlProjectedVertex &v0 = a.triangle.v[0];
    // The drawing offset is multiplied by w because the division by w comes later: (0 + 5 * 4) / 4
    // gives back the offset of 5.
    EXPECT_DOUBLE_EQ(v0.x, 0.0 + 5 * 4.0);
    EXPECT_DOUBLE_EQ(v0.y, 2.0 + 8 * 4.0);
    EXPECT_DOUBLE_EQ(v0.w, 4.0);
    EXPECT_DOUBLE_EQ(v0.u, 1.0);
    EXPECT_DOUBLE_EQ(v0.v, 2.0);
    // The command word 0x2E204060 holds red in its low byte, 0x60, and blue in bits 16 to 23,
    // 0x20.
    EXPECT_DOUBLE_EQ(v0.r, 0x60 / 255.0);
    EXPECT_DOUBLE_EQ(v0.b, 0x20 / 255.0);
    EXPECT_DOUBLE_EQ(b.triangle.v[0].x, 20.0 + 5 * 4.0) << "the second triangle is (third, second, fourth)";
    EXPECT_DOUBLE_EQ(b.triangle.v[1].x, 10.0 + 5 * 4.0);
    EXPECT_DOUBLE_EQ(b.triangle.v[2].u, 12.0);
}

TEST_F(WsProjective, OnlyWithEverythingInPlace) {
    struct Case {
        const char *what;
        void (*setup)(void);
        size_t projected;
    };
    // The first row takes nothing away and must give two triangles, which proves the polygon
    // qualifies; the others each remove one condition.
    const Case k_cases[] = {
        {"a vertex behind the near plane", [] {}, 2},
        {"no projective path", [] { fake::projective_supported = false; }, 0},
        {"projection tracking off", [] { pgxp_set_projection_tracking(0); }, 0},
        {"correction off", [] { psx_mod_set_native_wide_projection_correction(0); }, 0},
        {"not native wide", [] { gpu_ws_configure(16, 9, 0, 0, 1); }, 0},
    };
    for (const Case &c : k_cases) {
        SetUp();
        c.setup();
        fake::projected.clear();
        // With x0 at 10 no vertex is clamped, so the near distance alone asks for the projective
        // path.
        draw(quad(10), {1, 3, 5, 7}, 5.0f);  // near 5 > w 4
        EXPECT_EQ(fake::projected.size(), c.projected) << c.what;
        TearDown();
    }
    // The loop's last TearDown closed the fixture; this opens it again for the check below and for
    // the TearDown that GoogleTest runs.
    SetUp();
    const std::vector<uint32_t> words = quad(-1024);
    // Records the clamped first vertex and none of the others, which is why draw(), with its list
    // of vertex words, is not used.
    fake::projections[k_packet + 4] = {words[1], {0, 0, 4, 0}};
    fake::projected.clear();
    fake::backend_calls.clear();
    gpu_write_gp0_block(words.data(), uint32_t(words.size()), k_packet);
    EXPECT_TRUE(fake::projected.empty()) << "a vertex without a recorded projection";
}

// A gouraud textured triangle takes each vertex's own colour.
TEST_F(WsProjective, GouraudTrianglesUseTheVertexColours) {
    // Each vertex takes three words, colour, position and texture, so positions are at 1, 4 and 7.
    // The first x, 1023, is the top of the signed 11-bit range and counts as clamped.
    const std::vector<uint32_t> words = {0x34010203u, vertex(1023, 10), 0x00000000u, 0x00040506u,
                                         vertex(60, 10),  0x00000000u, 0x00070809u,  vertex(30, 40),
                                         0x00000000u};
    draw(words, {1, 4, 7});
    ASSERT_EQ(fake::projected.size(), 1u);
    EXPECT_DOUBLE_EQ(fake::projected[0].triangle.v[1].r, 6 / 255.0);
    EXPECT_DOUBLE_EQ(fake::projected[0].triangle.v[2].b, 7 / 255.0);
}

}  // namespace
