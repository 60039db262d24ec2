// Projection capture and replay: recording a frame's projections through the GTE hook, pairing them with
// the previous frame, and substituting the blended matrix for a projection issued again inside a pass.
#include <gtest/gtest.h>

#include <cmath>

#include "core/cpu_state.h"
#include "render_passes/render_pass_projection.h"

// The runtime's pass flag and the GTE's hook, owned here instead of the core and GTE libraries.
int32_t g_psx_render_pass_active = 0;
int (*g_psx_projection_command)(CPUState *cpu, uint32_t command) = nullptr;

namespace {

constexpr uint32_t k_rtps = 0x4A180001u;
constexpr uint32_t k_rtpt = 0x4A280030u;

// The GTE's control registers for a rotation about z and a translation.
void set_matrix(CPUState *cpu, double angle, int32_t tx, int32_t ty, int32_t tz) {
    const auto q = [](double v) { return static_cast<int16_t>(std::lround(v * 4096)); };
    const int16_t m[9] = {q(std::cos(angle)), q(-std::sin(angle)), 0, q(std::sin(angle)), q(std::cos(angle)), 0, 0, 0,
                          4096};
    auto pack = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    cpu->gte_ctrl[0] = pack(m[0], m[1]);
    cpu->gte_ctrl[1] = pack(m[2], m[3]);
    cpu->gte_ctrl[2] = pack(m[4], m[5]);
    cpu->gte_ctrl[3] = pack(m[6], m[7]);
    cpu->gte_ctrl[4] = uint32_t(int32_t{m[8]});
    cpu->gte_ctrl[5] = uint32_t(tx), cpu->gte_ctrl[6] = uint32_t(ty), cpu->gte_ctrl[7] = uint32_t(tz);
}

CPUState cpu_at(uint32_t site, double angle, int32_t tz) {
    CPUState cpu{};
    cpu.gpr[31] = 0x80000000u | site;
    cpu.gte_data[0] = 0x00100020u;
    cpu.gte_data[1] = 0x40;
    set_matrix(&cpu, angle, 0, 0, tz);
    return cpu;
}

// One issue of the projection through the installed hook, as the GTE would.
int project(CPUState *cpu, uint32_t command = k_rtps) {
    return g_psx_projection_command ? g_psx_projection_command(cpu, command) : 0;
}

class Projections : public ::testing::Test {
protected:
    void SetUp() override {
        history = psx_projection_create(8);
        ASSERT_NE(history, nullptr);
    }
    void TearDown() override {
        g_psx_render_pass_active = 0;
        psx_projection_destroy(history);
        EXPECT_EQ(g_psx_projection_command, nullptr);
    }
    // Records one real frame holding the given projections and pairs it.
    ProjectionStats frame(std::initializer_list<CPUState> projections, uint32_t frames = 1, double max_jump = 1000) {
        psx_projection_capture_begin(history);
        for (CPUState cpu : projections) EXPECT_EQ(project(&cpu), 0);
        psx_projection_capture_end(history, frames, max_jump);
        ProjectionStats s;
        psx_projection_stats(history, &s);
        return s;
    }
    ProjectionHistory *history = nullptr;
};

TEST(ProjectionHistory, CapacityBounds) {
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(262145), nullptr);
    ProjectionHistory *h = psx_projection_create(262144);
    ASSERT_NE(h, nullptr);
    psx_projection_destroy(h);
    ProjectionStats s{1, 1, 1, 1, 1, 1, 1};
    psx_projection_stats(nullptr, &s);
    EXPECT_EQ(s.captured + s.kept + s.replayed, 0u);
}

TEST_F(Projections, ReplaySubstitutesTheBlendOncePerPass) {
    EXPECT_EQ(frame({cpu_at(0x1000, 0, 1000)}).unmatched, 1u);
    const ProjectionStats paired = frame({cpu_at(0x1000, 1.0, 1600)});
    EXPECT_EQ(paired.captured, 1u);
    EXPECT_EQ(paired.kept, 1u);
    EXPECT_EQ(paired.changed, 1u);
    EXPECT_EQ(g_psx_projection_command, nullptr);  // no hook between capture and replay

    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(history, 32768);
    CPUState cpu = cpu_at(0x1000, 1.0, 1600);
    ASSERT_EQ(project(&cpu), 1);
    CPUState want = cpu_at(0x1000, 0.5, 1300);
    // Each rotation element within one step of the half-way turn.
    auto element = [](const CPUState &c, int i) {
        return int16_t(i % 2 ? c.gte_ctrl[i / 2] >> 16 : c.gte_ctrl[i / 2]);
    };
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(element(cpu, i), element(want, i), 1) << i;
    EXPECT_EQ(cpu.gte_ctrl[7], 1300u);
    CPUState again = cpu_at(0x1000, 1.0, 1600);
    EXPECT_EQ(project(&again), 0);  // each record replays once per pass
    CPUState other = cpu_at(0x1000, 0.7, 1600);  // same input, different matrix than recorded
    EXPECT_EQ(project(&other), 0);
    psx_projection_replay_end(history);
    ProjectionStats s;
    psx_projection_stats(history, &s);
    EXPECT_EQ(s.replayed, 1u);
    EXPECT_EQ(g_psx_projection_command, nullptr);
}

TEST_F(Projections, ADifferentMatrixThanRecordedIsNotSubstituted) {
    frame({cpu_at(0x1000, 0, 1000)});
    frame({cpu_at(0x1000, 0.2, 1000)});
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(history, 32768);
    CPUState cpu = cpu_at(0x1000, 0.3, 1000);
    EXPECT_EQ(project(&cpu), 0);
    CPUState site = cpu_at(0x2000, 0.2, 1000);  // another site: another key
    EXPECT_EQ(project(&site), 0);
    psx_projection_replay_end(history);
}

TEST_F(Projections, PhaseIsClampedToTheCurrentFrame) {
    frame({cpu_at(0x1000, 0, 1000)});
    frame({cpu_at(0x1000, 0.2, 1400)});
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(history, 70000);
    CPUState cpu = cpu_at(0x1000, 0.2, 1400);
    const CPUState recorded = cpu;
    ASSERT_EQ(project(&cpu), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cpu.gte_ctrl[i], recorded.gte_ctrl[i]) << i;
    psx_projection_replay_end(history);
}

TEST_F(Projections, PairingRules) {
    struct Case {
        const char *name;
        uint32_t frames;
        double max_jump;
        int32_t second_tz;
        uint32_t kept, rejected, unmatched;
    };
    const Case k_cases[] = {
        {"jump of 5 within 2 x 3", 3, 2, 1005, 1, 0, 0},
        {"jump of 5 beyond 2 x 2", 2, 2, 1005, 0, 1, 0},
        {"nine frames", 9, 1000, 1005, 0, 0, 1},
        {"no frames", 0, 1000, 1005, 0, 0, 1},
    };
    for (const Case &c : k_cases) {
        psx_projection_invalidate(history);
        frame({cpu_at(0x1000, 0, 1000)});
        const ProjectionStats s = frame({cpu_at(0x1000, 0, c.second_tz)}, c.frames, c.max_jump);
        EXPECT_EQ(s.kept, c.kept) << c.name;
        EXPECT_EQ(s.rejected, c.rejected) << c.name;
        EXPECT_EQ(s.unmatched, c.unmatched) << c.name;
    }
    // A turn beyond the blend limit is rejected.
    psx_projection_invalidate(history);
    frame({cpu_at(0x1000, 0, 1000)});
    EXPECT_EQ(frame({cpu_at(0x1000, 1.5, 1000)}).rejected, 1u);
    // Two issues of one projection pair with the nearest of the previous frame's two.
    psx_projection_invalidate(history);
    frame({cpu_at(0x1000, 0, 1000), cpu_at(0x1000, 0, 5000)});
    const ProjectionStats twice = frame({cpu_at(0x1000, 0, 5010), cpu_at(0x1000, 0, 1010)}, 1, 20);
    EXPECT_EQ(twice.kept, 2u);
    EXPECT_EQ(twice.rejected, 0u);
}

TEST_F(Projections, OverflowAndPassRules) {
    ProjectionHistory *small = psx_projection_create(1);
    ASSERT_NE(small, nullptr);
    psx_projection_capture_begin(small);
    CPUState a = cpu_at(0x1000, 0, 1000), b = cpu_at(0x1004, 0, 1000);
    project(&a);
    project(&b, k_rtpt);
    psx_projection_capture_end(small, 1, 1000);
    ProjectionStats s;
    psx_projection_stats(small, &s);
    EXPECT_EQ(s.overflow, 1u);
    EXPECT_EQ(s.captured, 1u);
    // The frame after an overflow has nothing to pair with.
    psx_projection_capture_begin(small);
    project(&a);
    psx_projection_capture_end(small, 1, 1000);
    psx_projection_stats(small, &s);
    EXPECT_EQ(s.unmatched, 1u);
    psx_projection_destroy(small);

    // Capture does not begin inside a pass; replay does not begin outside one.
    g_psx_render_pass_active = 1;
    psx_projection_capture_begin(history);
    EXPECT_EQ(g_psx_projection_command, nullptr);
    g_psx_render_pass_active = 0;
    psx_projection_replay_begin(history, 100);
    EXPECT_EQ(g_psx_projection_command, nullptr);

    // A replay whose pass ended without a replay end switches itself off at the next projection.
    frame({cpu_at(0x1000, 0, 1000)});
    frame({cpu_at(0x1000, 0.1, 1000)});
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(history, 100);
    g_psx_render_pass_active = 0;
    CPUState late = cpu_at(0x1000, 0.1, 1000);
    EXPECT_EQ(project(&late), 0);
    EXPECT_EQ(g_psx_projection_command, nullptr);

    // Not a projection: the hook leaves it alone.
    psx_projection_capture_begin(history);
    EXPECT_EQ(g_psx_projection_command(&late, 0x4A000006u), 0);
    psx_projection_reset_session();
    EXPECT_EQ(g_psx_projection_command, nullptr);
    psx_projection_stats(history, &s);
    EXPECT_EQ(s.captured, 0u);
}

}  // namespace
