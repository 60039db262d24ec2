// Precise triangles and perspective texture correction armed before each triangle draw.
#include "tests/gpu/gpu_fixture.h"

namespace {

// The recorded calls are cleared last in SetUp, after the draw area has been opened, so a test
// sees just its own. TearDown puts back the widescreen settings that the last test changes.
class Precise : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        use_recording_backend();
        open_draw_area();
        fake::backend_calls.clear();
    }
    void TearDown() override {
        psx_mod_set_native_wide_projection_correction(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        GpuTest::TearDown();
    }
    static constexpr uint32_t k_source = 0x80001000u;
    // Stores the answer for one command word under both forms of its address: word 1 goes in at
    // 0x80001004 and at 0x1004, the same place with the segment bits masked off. Coordinates are
    // 16.16 fixed point.
    static void shadow(uint32_t word_index, uint32_t word, int32_t px, int32_t py, uint16_t pz, int result) {
        fake::precision[k_source + 4 * word_index] = {word, px, py, pz, result};
        fake::precision[(k_source & 0x1FFFFFu) + 4 * word_index] = {word, px, py, pz, result};
    }
};

TEST_F(Precise, ShadowPositionsFollowTheDrawOffset) {
    fake::geometry_correction = 1;
    gp0({0xE5000000u | 100u});
    const uint32_t v1 = vertex(10, 20), v2 = vertex(40, 20), v3 = vertex(10, 50);
    // Only the first vertex has a shadow answer. It becomes 10.5 + 100 = 110.5 after the draw
    // offset, while the other two fall back to their whole coordinates, 40 + 100 = 140 and 10 +
    // 100 = 110.
    shadow(1, v1, int32_t(10.5 * 65536), int32_t(20.25 * 65536), 7, 2);
    fake::backend_calls.clear();
    gpu_set_gp0_source(k_source);
    gp0({0x20000000u, v1, v2, v3});
    EXPECT_EQ(fake::calls_named("set_precise_triangle"),
              (std::vector<std::string>{"set_precise_triangle 1 " + std::to_string(int32_t(110.5 * 65536)) + " " +
                                        std::to_string(int32_t(20.25 * 65536)) + " " + std::to_string(140 * 65536) +
                                        " " + std::to_string(20 * 65536) + " " + std::to_string(110 * 65536) + " " +
                                        std::to_string(50 * 65536)}));
    EXPECT_EQ(fake::triangle_notes, (std::vector<int>{1}));
    fake::geometry_correction = 0;
    fake::backend_calls.clear();
    // With correction off the triangle still sends a call, now with zeros, so the positions armed
    // for the one before don't carry over.
    gp0({0x20000000u, v1, v2, v3});
    EXPECT_EQ(fake::calls_named("set_precise_triangle"), (std::vector<std::string>{"set_precise_triangle 0 0 0 0 0 0 0"}));
}

// A quad's two triangles share two vertex words, asked for once and counted twice: each triangle gets its
// own vertices' shadow positions, in every quad family.
TEST_F(Precise, QuadsShareTheirVertexAnswersAcrossBothTriangles) {
    struct Case {
        uint32_t op;
        int      stride;  // words per vertex
        int      first;   // word of the first vertex
    };
    // The first colour sits in the command word, so the first vertex is word 1 in each family.
    // Textures add a word per vertex, and so does shading.
    const Case k_cases[] = {{0x28u, 1, 1}, {0x2Cu, 2, 1}, {0x38u, 2, 1}, {0x3Cu, 3, 1}};
    const int32_t k_x[4] = {10, 60, 5, 70}, k_y[4] = {10, 12, 50, 55};
    fake::geometry_correction = 1;
    gp0({0xE5000000u});
    for (const Case &c : k_cases) {
        // For 0x38 and 0x3C this is one word more than the command takes, 9 against 8 and 13
        // against 12. The leftover zero goes out as a one-word command of its own after the draw.
        std::vector<uint32_t> words(size_t(1 + 4 * c.stride), 0u);
        words[0] = c.op << 24 | 0x808080u;
        int32_t px[4], py[4];
        for (int k = 0; k < 4; ++k) {
            const int w = c.first + k * c.stride;
            words[size_t(w)] = vertex(k_x[k], k_y[k]);
            if (c.stride == 3 && k > 0) words[size_t(w - 1)] = 0x808080u;
            if (c.stride == 2 && c.op == 0x38u && k > 0) words[size_t(w - 1)] = 0x808080u;
            // A different fraction per vertex makes a swapped or repeated vertex visible in the
            // expected text.
            px[k] = k_x[k] * 65536 + 1000 * (k + 1);
            py[k] = k_y[k] * 65536 + 3000 * (k + 1);
            shadow(uint32_t(w), words[size_t(w)], px[k], py[k], 9, 2);
        }
        // The second vertex's texture word carries the texture page in its upper half: word 4 for
        // 0x2C, word 5 for 0x3C. The value 2 in bits 7 and 8 picks direct 15-bit colour.
        if (c.op == 0x2Cu || c.op == 0x3Cu) words[size_t(c.first + 1 + c.stride)] |= (2u << 7) << 16;
        fake::backend_calls.clear();
        fake::vertex_lookups = 0;
        gpu_set_gp0_source(k_source);
        for (uint32_t w : words) gpu_write_gp0(w);
        auto expect = [&](int a, int b, int d) {
            return "set_precise_triangle 1 " + std::to_string(px[a]) + " " + std::to_string(py[a]) + " " +
                   std::to_string(px[b]) + " " + std::to_string(py[b]) + " " + std::to_string(px[d]) + " " +
                   std::to_string(py[d]);
        };
        const std::vector<std::string> both{expect(0, 1, 2), expect(2, 1, 3)};
        EXPECT_EQ(fake::calls_named("set_precise_triangle"), both) << std::hex << c.op;
        EXPECT_EQ(fake::vertex_lookups, 6u) << std::hex << c.op;
    }
    fake::geometry_correction = 0;
}

TEST_F(Precise, DepthsArmPerspectiveWeights) {
    gpu_texture_correction_set(true);
    const uint32_t v[3] = {vertex(0, 0), vertex(32, 0), vertex(0, 32)};
    const uint16_t depths[3] = {100, 200, 400};
    // Vertices sit at words 1, 3 and 5, each followed by its texture word. A weight is the
    // smallest depth divided by the vertex's own: 100/100 = 1, 100/200 = 0.5 and 100/400 = 0.25.
    for (int k = 0; k < 3; ++k) shadow(uint32_t(1 + 2 * k), v[k], 0, 0, depths[k], 2);
    uint64_t before_attempts, before_armed, nc, ns, before_no_depth;
    gpu_texture_correction_stats(&before_attempts, &before_armed, &nc, &ns, &before_no_depth);
    gpu_set_gp0_source(k_source);
    gp0({0x24808080u, v[0], 0u, v[1], (2u << 7) << 16, v[2], 0u});
    EXPECT_EQ(fake::calls_named("set_perspective_triangle"),
              (std::vector<std::string>{"set_perspective_triangle 0 0 0 0", "set_perspective_triangle 0 0 0 0",
                                        "set_perspective_triangle 1 1 0.5 0.25"}));
    // One zero depth is enough to leave the whole triangle without correction: it counts as an
    // attempt and a no-depth case but not as armed.
    shadow(3, v[1], 0, 0, 0, 2);  // one vertex without depth
    fake::backend_calls.clear();
    gpu_set_gp0_source(k_source);
    gp0({0x24808080u, v[0], 0u, v[1], (2u << 7) << 16, v[2], 0u});
    EXPECT_EQ(fake::calls_named("set_perspective_triangle").back(), "set_perspective_triangle 0 0 0 0");
    uint64_t attempts, armed, no_depth;
    gpu_texture_correction_stats(&attempts, &armed, nullptr, nullptr, &no_depth);
    EXPECT_EQ(attempts - before_attempts, 2u);
    EXPECT_EQ(armed - before_armed, 1u);
    EXPECT_EQ(no_depth - before_no_depth, 1u);
    gpu_texture_correction_set(false);
}

TEST_F(Precise, NativeWideVerticesPastTheElevenBitRange) {
    gp1(0x03000000u);
    gp1(0x08000001u);
    gp1(0x05000000u);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_native_wide_projection_correction(1);
    gp0({0xE3000000u, 0xE4000000u | (239u << 10) | 319u});
    // 1023 is the top of the signed 11-bit coordinate range, so a vertex farther right can't be
    // expressed in the command word and needs the shadow value.
    const uint32_t far = vertex(1023, 10), other = vertex(1023, 40);
    shadow(1, far, 1100 * 65536, 10 * 65536, 5, 0);
    shadow(3, other, int32_t(1023.5 * 65536), 40 * 65536, 5, 0);
    fake::backend_calls.clear();
    gpu_set_gp0_source(k_source);
    gp0({0x20000000u, far, vertex(300, 20), other});
    const auto precise = fake::calls_named("set_precise_triangle");
    ASSERT_EQ(precise.size(), 1u);
    // The first vertex takes 1100; the third keeps 1023 (whole part not above 1023).
    EXPECT_EQ(precise[0], "set_precise_triangle 1 " + std::to_string(1100 * 65536) + " " + std::to_string(10 * 65536) +
                              " " + std::to_string(300 * 65536) + " " + std::to_string(20 * 65536) + " " +
                              std::to_string(1023 * 65536) + " " + std::to_string(40 * 65536));
    uint64_t vertices = 0;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&vertices), 1);
    // Only the vertex replaced by 1100 is counted; 1023.5 has the whole part 1023 and changes
    // nothing.
    EXPECT_EQ(vertices, 1u);
}

}  // namespace
