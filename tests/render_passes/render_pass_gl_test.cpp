// Render passes end to end on GL with verification on: guest code run inside a phase pass that stores into
// every dropped-write class and draws outside the pass rectangle, loops into the watchdog or reads a CD-ROM
// register leaves the state hash unchanged and the raw and hi-res surfaces exact; the eighth fault (one of
// them a VRAM write the renderer cannot save) disables passes; plans and pass frames check their arguments,
// count what they planned and blend real frames while passes are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/psx_cycles.h"
#include "host/host_globals.h"
#include "interp/dirty_ram.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"
#include "render_passes/render_pass_mod.h"
#include "tests/recompiler/mips_encode.h"
#include "tests/render_gl/fakes/step_clock.h"
#include "tests/render_gl/gl_surfaces.h"
#include "tests/state/state_machine.h"

using namespace enc;

// Mesa's driver leaks at exit, from a module it has unloaded by then (no frame to suppress by): leak checking
// is off in this program, as in the other programs that load it. The aborted passes' restore is checked with
// leak detection by render_pass_transaction_test, which loads no driver.
extern "C" int __lsan_is_turned_off(void) { return 1; }

namespace {

// Read once: set before any test runs.
const bool s_env = [] {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    setenv("PSX_RENDER_PASS_WATCHDOG", "20000", 1);
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return true;
}();

constexpr uint32_t k_code = 0x80100000u;

struct Span {
    uint32_t start, end;
    int fail_saves = 0;  // the renderer's next this many backups fail
};

int run_span(CPUState *cpu, void *user, uint32_t) {
    const Span *span = static_cast<const Span *>(user);
    glr::s_surface_fail_next = span->fail_saves;
    if (span->fail_saves) gr_vram_write(700, 400, 0x7FFF);
    psx_mod_run_guest_span(cpu, span->start, span->end);
    glr::s_surface_fail_next = 0;
    return 1;
}

class RenderPassGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO));
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
        sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
        s_window = sdl3::SDL_CreateWindow("pass", 640, 480, sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_HIDDEN);
        ASSERT_NE(s_window, nullptr);
        state_machine_boot(&s_cpu);
        gr_set_backend(1);
        gr_set_scale(1);
        ASSERT_EQ(gl_renderer_init_context(s_window), 1);
        gpu_init();  // binds the GL backend to VRAM
        gl_renderer_restage_vram_after_savestate();
    }
    static void TearDownTestSuite() {
        gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
        gl_renderer_shutdown();
        sdl3::SDL_DestroyWindow(s_window);
        sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_VIDEO);
    }
    void SetUp() override {
        cpu = s_cpu;
        for (uint32_t w : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
        for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u, 0x02402010u, 0u,
                           uint32_t(511) << 16 | 1008u})
            gpu_write_gp0(w);
        render_pass_reset_session();
        // Phase passes follow guest flips; one captured frame makes interpolation valid.
        gl_renderer_set_interpolation(1, 0, 60.0, 120, 59.94);
        gl_renderer_set_interpolation_source(1);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        ASSERT_EQ(transaction_status(0), 0);
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80001234u;
        cpu.gpr[8] = 0x1F800000u;  // t0: the I/O page
    }

    Span program(const std::vector<uint32_t> &words) {
        std::memcpy(&g_psx_ram[k_code & 0x1FFFFF], words.data(), words.size() * 4);
        psx_icache_reset();
        return Span{k_code, k_code + uint32_t(words.size()) * 4};
    }
    int pass(Span *span) {
        render_pass_note_plan(1);
        const RenderPassRequest r{16, 0x8000, 0, 0, 320, 240};
        return psx_mod_render_pass(&cpu, &r, run_span, span);
    }
    RenderPassStats stats() {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }

    CPUState cpu{};
    static inline CPUState s_cpu{};
    static inline sdl3::SDL_Window *s_window = nullptr;
};

}  // namespace

TEST_F(RenderPassGl, PassesLeaveTheMachineAndEverySurfaceAsTheyFoundThem) {
    const uint32_t loop = k_code + 8;
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        int committed;
    };
    const Case cases[] = {
        {"every dropped-write class, a fill outside the pass and one inside",
         {addiu(t1, zero, 0x55), sh(t1, 0x1C00, t0), sb(t1, 0x1800, t0), sw(t1, 0x1100, t0), sw(t1, 0x1080, t0),
          lui(t2, 0x0100), sw(t2, 0x1814, t0), sw(t1, 0x1040, t0),
          lui(t2, 0x02FF), sw(t2, 0x1810, t0), lui(t2, 300), ori(t2, t2, 400), sw(t2, 0x1810, t0),
          lui(t2, 16), ori(t2, t2, 16), sw(t2, 0x1810, t0),
          lui(t2, 0x0200), ori(t2, t2, 0xFF), sw(t2, 0x1810, t0), sw(zero, 0x1810, t0),
          lui(t2, 64), ori(t2, t2, 64), sw(t2, 0x1810, t0),
          lui(t2, 0x8012), sw(t1, 0, t2), sw(t1, 0x10, t0)},
         1},
        {"a guest loop into the watchdog", {lui(t2, 0x8012), sw(t0, 0, t2), addiu(t1, t1, 1),
                                            beq(zero, zero, loop + 4, loop), nop}, 0},
        {"a CD-ROM status read", {lui(t2, 0x8012), sw(t0, 0, t2), lb(t1, 0x1800, t0), nop}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Span span = program(c.words);
        const GlSurfaces before = gl_surfaces_read();
        const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        const uint64_t cycle = psx_cycle_count, verified = stats().verifications;
        testing::internal::CaptureStderr();
        EXPECT_EQ(pass(&span), c.committed);
        testing::internal::GetCapturedStderr();
        const RenderPassStats s = stats();
        EXPECT_EQ(s.verify_mismatches, 0u) << "state hash or surfaces changed";
        EXPECT_EQ(s.verifications, verified + 1);
        EXPECT_TRUE(gl_surfaces_read() == before);
        EXPECT_TRUE(vram == std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512));
        EXPECT_EQ(psx_cycle_count, cycle);
        EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    }
    const RenderPassStats s = stats();
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.dropped_writes[k], 1u) << "class " << k;
    EXPECT_EQ(s.committed, 1u);
    EXPECT_EQ(s.rollbacks, 2u);
    EXPECT_GE(gl_renderer_pass_journaled(), 1u);
    EXPECT_GE(gl_renderer_pass_image_textures(nullptr), 2u) << "the committed image joined its generation";
}

TEST_F(RenderPassGl, TheEighthFaultDisablesPasses) {
    Span spin = program({beq(zero, zero, k_code, k_code), nop});
    testing::internal::CaptureStderr();
    for (int n = 0; n < 3; ++n) EXPECT_EQ(pass(&spin), 0);
    Span read = program({lw(t1, 0x1C00, t0), nop});
    for (int n = 0; n < 3; ++n) EXPECT_EQ(pass(&read), 0);
    Span unsaved = program({nop});
    unsaved.fail_saves = 2;
    const uint64_t leaks = gl_renderer_pass_leaks();
    EXPECT_EQ(pass(&unsaved), 0);
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks + 1);
    EXPECT_EQ(stats().disabled, 0);
    EXPECT_EQ(pass(&unsaved), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("render passes disabled for this session after 8 faults"), std::string::npos) << log;
    EXPECT_EQ(transaction_status(0), 3);
    EXPECT_EQ(stats().verify_mismatches, 0u);
}

namespace {

RenderPassPose valid_pose(void) {
    RenderPassPose p{};
    p.size = sizeof p;
    p.rotation[0] = p.rotation[4] = p.rotation[8] = 4096;
    p.mode = 1;
    p.distance = 200;
    p.scale_x = p.scale_y = 1;
    return p;
}

}  // namespace

TEST_F(RenderPassGl, TheModEntryPointsCheckTheirArguments) {
    struct Case {
        const char *name;
        void (*change)(RenderPassPose *);
        int accepted;
    };
    const Case cases[] = {
        {"a valid pose", [](RenderPassPose *) {}, 1},
        {"a rotation element of 4097", [](RenderPassPose *p) { p->rotation[3] = 4097; }, 0},
        {"a view offset beyond 65536", [](RenderPassPose *p) { p->offset[2] = -65537; }, 0},
        {"mode 2", [](RenderPassPose *p) { p->mode = 2; }, 0},
        {"a distance of 65536", [](RenderPassPose *p) { p->distance = 65536; }, 0},
        {"mode 1 without a scale", [](RenderPassPose *p) { p->scale_y = 0; }, 0},
        {"mode 0 without a scale", [](RenderPassPose *p) { p->mode = 0, p->scale_x = 0; }, 1},
        {"a short record", [](RenderPassPose *p) { p->size = 75; }, 0},
    };
    const RenderPassPose pose = valid_pose();
    EXPECT_EQ(psx_mod_render_view(&pose), 0) << "outside a pass";
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    EXPECT_EQ(psx_mod_run_guest_span(&cpu, k_code, k_code + 4), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct Probe {
            const Case *c;
            int result;
        } probe{&c, -1};
        const auto callback = [](CPUState *, void *user, uint32_t) {
            Probe *p = static_cast<Probe *>(user);
            RenderPassPose pose = valid_pose();
            p->c->change(&pose);
            p->result = psx_mod_render_view(&pose);
            return 1;
        };
        render_pass_note_plan(1);
        const RenderPassRequest r{16, 0x8000, 0, 0, 320, 240};
        EXPECT_EQ(psx_mod_render_pass(&cpu, &r, callback, &probe), 1);
        EXPECT_EQ(probe.result, c.accepted);
    }
    EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
    EXPECT_EQ(psx_mod_set_render_pass_flip(1), 1);
    EXPECT_EQ(psx_mod_set_render_pass_flip(0), 1);

    const RenderPassStats before = stats();
    const RenderPassRequest wide{16, 0, 1000, 0, 25, 10};
    EXPECT_EQ(psx_mod_render_local_view(&cpu, &wide, run_span, nullptr), 0);
    const RenderPassStats after = stats();
    EXPECT_EQ(after.local_view_requests, before.local_view_requests + 1);
    EXPECT_EQ(after.argument_failures, before.argument_failures + 1);
    EXPECT_STREQ(after.last_failure.failure, "arguments");
    EXPECT_EQ(psx_mod_render_local_view_status(), 4) << "local views stand on netplay";
}

// Passes measured as cheap, whatever earlier passes cost (a pass that allocated is skipped up to 8 times).
void cheap_passes(void) {
    for (int i = 0; i < 24; ++i) gl_renderer_pass_note_cost(1000);
}

TEST_F(RenderPassGl, PlansAndPassFramesCheckTheirArgumentsAndRunThePlannedPhases) {
    gl_renderer_interpolation_set_clock(&step_clock::k_clock);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint32_t phases[16];
    struct PlanCase {
        const char *name;
        uint32_t period, offset, capacity;
        bool output;
    };
    const PlanCase refusals[] = {
        {"period 0", 0, 0, 16, true}, {"period 9", 9, 0, 16, true}, {"offset 9", 1, 9, 16, true},
        {"capacity 0", 1, 0, 0, true}, {"no output", 1, 0, 16, false},
    };
    for (const PlanCase &c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psx_mod_render_pass_plan(c.period, c.offset, c.output ? phases : nullptr, c.capacity), 0u);
    }
    EXPECT_EQ(stats().plans + stats().phase_candidates + stats().plans_cut, 0u) << "nothing counted";
    cheap_passes();
    const uint32_t n = psx_mod_render_pass_plan(1, 0, phases, 16);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(stats().plans, 1u);
    EXPECT_EQ(stats().phases_planned, n);
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, phases, 16), 0u) << "no source interval since the last plan";

    auto draws = [](CPUState *, void *, uint32_t) { return 1; };
    const RenderPassFrameRequest good{20, 1, 0, 0, 0, 320, 240};
    struct FrameCase {
        const char *name;
        RenderPassFrameRequest request;
        bool callback, context;
    };
    const FrameCase bad[] = {
        {"size 19", {19, 1, 0, 0, 0, 320, 240}, true, true}, {"period 0", {20, 0, 0, 0, 0, 320, 240}, true, true},
        {"width 0", {20, 1, 0, 0, 0, 0, 240}, true, true},   {"height 0", {20, 1, 0, 0, 0, 320, 0}, true, true},
        {"no callback", good, false, true},                   {"no context", good, true, false},
    };
    for (const FrameCase &c : bad) {
        SCOPED_TRACE(c.name);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        EXPECT_EQ(psx_mod_render_pass_frame(c.context ? &cpu : nullptr, &c.request, c.callback ? +draws : nullptr,
                                            nullptr),
                  0);
    }
    EXPECT_EQ(stats().plans, 1u) << "refused before any plan";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    cheap_passes();
    const uint64_t planned = stats().phases_planned;
    const int committed = psx_mod_render_pass_frame(&cpu, &good, draws, nullptr);
    EXPECT_GE(committed, 1);
    EXPECT_EQ(uint64_t(committed), stats().phases_planned - planned) << "every planned phase ran";
    EXPECT_EQ(stats().committed, uint64_t(committed));

    // Refused passes: the presenter blends real frames, set once; holds pass images again once passes run.
    g_frame_interpolation_blend = 7;
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &good, draws, nullptr), 0);
    EXPECT_EQ(g_frame_interpolation_blend, 1);
    g_frame_interpolation_blend = 7;
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &good, draws, nullptr), 0);
    EXPECT_EQ(g_frame_interpolation_blend, 7) << "only a change sets the blend";
    gl_renderer_pass_force_refuse(0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    cheap_passes();
    EXPECT_GE(psx_mod_render_pass_frame(&cpu, &good, draws, nullptr), 1);
    EXPECT_EQ(g_frame_interpolation_blend, 2);
    gl_renderer_interpolation_set_clock(nullptr);
}
