// Render passes end to end on GL with verification on: guest code run inside a phase pass that stores into
// every dropped-write class and draws outside the pass rectangle, loops into the watchdog or reads a CD-ROM
// register leaves the state hash unchanged and the raw and hi-res surfaces exact; the eighth fault (one of
// them a VRAM write the renderer cannot save) disables passes; plans and pass frames check their arguments,
// count what they planned and blend real frames while passes are refused; stereo pairs refuse bad requests,
// publish only with both eyes, keep the shown pair through failures and are presented side by side while fresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "host/screenshot.h"
#include "host/host_globals.h"
#include "interp/dirty_ram.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"
#include "render_passes/render_pass_mod.h"
#include "tests/host/png_image.h"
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
    // This runs while the program's globals are initialised. The first two settings replace
    // inherited values; an SDL video driver chosen by the environment is kept.
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    setenv("PSX_RENDER_PASS_WATCHDOG", "20000", 1);
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return true;
}();

// Masked with 0x1FFFFF this is offset 0x100000, in the middle of the 2 MB of main RAM. Every test
// program is placed here.
constexpr uint32_t k_code = 0x80100000u;

// A range of guest code; end is the address after the last instruction.
struct Span {
    uint32_t start, end;
    int fail_saves = 0;  // the renderer's next this many backups fail
};

// The pass callback of most tests: it runs the span through the interpreter inside the pass and
// reports success, so a pass that fails here was stopped from outside the callback.
int run_span(CPUState *cpu, void *user, uint32_t) {
    const Span *span = static_cast<const Span *>(user);
    // The failures must be armed before the VRAM write, as that write is what asks the renderer
    // for a backup.
    glr::s_surface_fail_next = span->fail_saves;
    if (span->fail_saves) gr_vram_write(700, 400, 0x7FFF);
    psx_mod_run_guest_span(cpu, span->start, span->end);
    // Failures not used up are cleared, or they would hit a later pass.
    glr::s_surface_fail_next = 0;
    return 1;
}

// The window, GL context and booted machine are made once for the suite and shared. Each test gets
// a fresh copy of the CPU, while RAM, VRAM and the renderer carry over, so SetUp puts back what
// the tests rely on.
class RenderPassGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO));
        // SDL reads the GL attributes when it creates the window, so they are set before it. The
        // context needs the window, and VRAM is bound and uploaded only once the context exists.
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
        // Interpolation is switched off first, then the renderer goes down while its window and
        // context still exist.
        gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
        gl_renderer_shutdown();
        sdl3::SDL_DestroyWindow(s_window);
        sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_VIDEO);
    }
    void SetUp() override {
        // Copied from the booted state, so registers changed by one test do not reach the next.
        cpu = s_cpu;
        for (uint32_t w : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
        // The drawing area becomes all of VRAM with a zero offset, then a fill gives 1008 x 511
        // pixels one known colour, so what earlier tests drew is covered.
        for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u, 0x02402010u, 0u,
                           uint32_t(511) << 16 | 1008u})
            gpu_write_gp0(w);
        // Counters, faults and a disabled state from earlier tests are cleared, which lets the
        // tests compare counters with absolute numbers.
        render_pass_reset_session();
        // Phase passes follow guest flips; one captured frame makes interpolation valid.
        gl_renderer_set_interpolation(1, 0, 60.0, 120, 59.94);
        gl_renderer_set_interpolation_source(1);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        ASSERT_EQ(transaction_status(0), 0);
        // Registers 29 and 31 are the stack pointer and the return address.
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80001234u;
        cpu.gpr[8] = 0x1F800000u;  // t0: the I/O page
    }

    // Every call writes to the same address, so a span is valid only until the next program is
    // loaded.
    Span program(const std::vector<uint32_t> &words) {
        std::memcpy(&g_psx_ram[k_code & 0x1FFFFF], words.data(), words.size() * 4);
        // Without this the instruction cache could still hold words of the program that stood at
        // this address before.
        psx_icache_reset();
        return Span{k_code, k_code + uint32_t(words.size()) * 4};
    }
    int pass(Span *span) {
        // A plan of one phase is noted before the request, as a caller that follows a plan would
        // have it.
        render_pass_note_plan(1);
        // The fields are the record's size, the phase, here half of 0x10000, and the rectangle.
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

// Each program runs in one pass and the whole machine is compared before and after, whether the
// pass commits or is rolled back.
TEST_F(RenderPassGl, PassesLeaveTheMachineAndEverySurfaceAsTheyFoundThem) {
    // The address of the third word, the addiu; the branch after it stands at loop + 4 and jumps
    // back here.
    const uint32_t loop = k_code + 8;
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        int committed;
    };
    // The first program stores once to each of six I/O registers, fills 16 x 16 at (400, 300),
    // outside the 320 x 240 pass, and 64 x 64 at (0, 0), inside it. Then it writes to RAM and to
    // the scratchpad. The other two also write RAM before they are stopped, so the rollback has
    // something to undo.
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
        // Surfaces, VRAM and cycle count are taken after the program is loaded, since loading it
        // changes RAM itself.
        const GlSurfaces before = gl_surfaces_read();
        const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        const uint64_t cycle = psx_cycle_count, verified = stats().verifications;
        // Stopped passes report on stderr; the capture keeps that out of the test log.
        testing::internal::CaptureStderr();
        EXPECT_EQ(pass(&span), c.committed);
        testing::internal::GetCapturedStderr();
        const RenderPassStats s = stats();
        EXPECT_EQ(s.verify_mismatches, 0u) << "state hash or surfaces changed";
        EXPECT_EQ(s.verifications, verified + 1);
        EXPECT_TRUE(gl_surfaces_read() == before);
        EXPECT_TRUE(vram == std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512));
        // Guest code ran inside the pass, yet the guest's clock must not have advanced, or timers
        // and interrupts would shift.
        EXPECT_EQ(psx_cycle_count, cycle);
        EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    }
    const RenderPassStats s = stats();
    // The counters cover all three programs, but only the first makes I/O stores. The CD-ROM
    // access is a read, which stops the pass instead of being dropped.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.dropped_writes[k], 1u) << "class " << k;
    EXPECT_EQ(s.committed, 1u);
    EXPECT_EQ(s.rollbacks, 2u);
    EXPECT_GE(gl_renderer_pass_journaled(), 1u);
    // The real frame captured in SetUp and the one committed pass make two.
    EXPECT_GE(gl_renderer_pass_image_textures(nullptr), 2u) << "the committed image joined its generation";
}

// Three watchdog stops, three I/O reads and two unsaved VRAM writes make eight faults.
TEST_F(RenderPassGl, TheEighthFaultDisablesPasses) {
    Span spin = program({beq(zero, zero, k_code, k_code), nop});
    testing::internal::CaptureStderr();
    for (int n = 0; n < 3; ++n) EXPECT_EQ(pass(&spin), 0);
    // The spinning passes have to be finished by now, because this program overwrites their code.
    Span read = program({lw(t1, 0x1C00, t0), nop});
    for (int n = 0; n < 3; ++n) EXPECT_EQ(pass(&read), 0);
    Span unsaved = program({nop});
    // Two backups in a row fail, so the write at (700, 400) cannot be undone; the pass returns 0
    // and counts a leak.
    unsaved.fail_saves = 2;
    const uint64_t leaks = gl_renderer_pass_leaks();
    EXPECT_EQ(pass(&unsaved), 0);
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks + 1);
    // Seven faults so far, one short of the limit.
    EXPECT_EQ(stats().disabled, 0);
    EXPECT_EQ(pass(&unsaved), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("render passes disabled for this session after 8 faults"), std::string::npos) << log;
    EXPECT_EQ(transaction_status(0), 3);
    EXPECT_EQ(stats().verify_mismatches, 0u);
}

namespace {

// The smallest pose that is accepted: an identity rotation, with 4096 standing for 1, and mode 1
// with the distance and both scales it needs. The cases start from it and change one thing each.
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
    // The refused values sit just past a limit: 4097 for a rotation element, -65537 for an offset,
    // 65536 for a distance. A scale of 0 is refused in mode 1 but accepted in mode 0.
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
    // View changes and guest spans belong to a running pass; outside one all three calls return 0.
    EXPECT_EQ(psx_mod_render_view(&pose), 0) << "outside a pass";
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
    EXPECT_EQ(psx_mod_run_guest_span(&cpu, k_code, k_code + 4), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The callback cannot capture anything, since it is passed as a plain function pointer.
        // The case goes in and the result comes out through the user pointer; -1 would show that
        // the callback never ran.
        struct Probe {
            const Case *c;
            int result;
        } probe{&c, -1};
        const auto callback = [](CPUState *, void *user, uint32_t) {
            Probe *p = static_cast<Probe *>(user);
            RenderPassPose pose = valid_pose();
            p->c->change(&pose);
            p->result = psx_mod_render_view(&pose);
            // Success is returned even for a refused pose, so the pass commits and the pose's own
            // result is judged separately.
            return 1;
        };
        render_pass_note_plan(1);
        const RenderPassRequest r{16, 0x8000, 0, 0, 320, 240};
        EXPECT_EQ(psx_mod_render_pass(&cpu, &r, callback, &probe), 1);
        EXPECT_EQ(probe.result, c.accepted);
    }
    // Only 0 and 1 are accepted; the setting is left at 0 for the tests that follow.
    EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
    EXPECT_EQ(psx_mod_set_render_pass_flip(1), 1);
    EXPECT_EQ(psx_mod_set_render_pass_flip(0), 1);

    const RenderPassStats before = stats();
    // 1000 + 25 = 1025 goes one pixel past the VRAM width of 1024. run_span would read through the
    // null user pointer, so the refusal has to come before the callback.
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
    // Even with 8 samples skipped, 16 of the 24 still pull the measured cost down.
    for (int i = 0; i < 24; ++i) gl_renderer_pass_note_cost(1000);
}

TEST_F(RenderPassGl, PlansAndPassFramesCheckTheirArgumentsAndRunThePlannedPhases) {
    // Planning depends on the time between presents, so a stepped clock stands in for the real
    // one.
    gl_renderer_interpolation_set_clock(&step_clock::k_clock);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint32_t phases[16];
    struct PlanCase {
        const char *name;
        uint32_t period, offset, capacity;
        bool output;
    };
    // The only difference from a valid plan is the named argument: a period outside 1 to 8, an
    // offset of 9, no room for phases or nowhere to write them.
    const PlanCase refusals[] = {
        {"period 0", 0, 0, 16, true}, {"period 9", 9, 0, 16, true}, {"offset 9", 1, 9, 16, true},
        {"capacity 0", 1, 0, 0, true}, {"no output", 1, 0, 16, false},
    };
    for (const PlanCase &c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psx_mod_render_pass_plan(c.period, c.offset, c.output ? phases : nullptr, c.capacity), 0u);
    }
    EXPECT_EQ(stats().plans + stats().phase_candidates + stats().plans_cut, 0u) << "nothing counted";
    // Without this the costs left by earlier tests could leave no budget for a phase.
    cheap_passes();
    const uint32_t n = psx_mod_render_pass_plan(1, 0, phases, 16);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(stats().plans, 1u);
    EXPECT_EQ(stats().phases_planned, n);
    // A plan uses up the source interval; another present is needed before the next one can give
    // phases.
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, phases, 16), 0u) << "no source interval since the last plan";

    auto draws = [](CPUState *, void *, uint32_t) { return 1; };
    const RenderPassFrameRequest good{20, 1, 0, 0, 0, 320, 240};
    struct FrameCase {
        const char *name;
        RenderPassFrameRequest request;
        bool callback, context;
    };
    // The good request with one fault each: a record one byte short, a zero period, an empty
    // rectangle, or a null callback or context.
    const FrameCase bad[] = {
        {"size 19", {19, 1, 0, 0, 0, 320, 240}, true, true}, {"period 0", {20, 0, 0, 0, 0, 320, 240}, true, true},
        {"width 0", {20, 1, 0, 0, 0, 0, 240}, true, true},   {"height 0", {20, 1, 0, 0, 0, 320, 0}, true, true},
        {"no callback", good, false, true},                   {"no context", good, true, false},
    };
    for (const FrameCase &c : bad) {
        SCOPED_TRACE(c.name);
        // A new present opens a source interval for each case, so a 0 below comes from the
        // argument and not from a lack of anything to plan.
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        // The plus turns the lambda into a function pointer; the conditional needs that to share a
        // type with nullptr.
        EXPECT_EQ(psx_mod_render_pass_frame(c.context ? &cpu : nullptr, &c.request, c.callback ? +draws : nullptr,
                                            nullptr),
                  0);
    }
    EXPECT_EQ(stats().plans, 1u) << "refused before any plan";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    cheap_passes();
    // Taken before the call, because the pass frame makes its own plan and the phases of the first
    // one are already counted.
    const uint64_t planned = stats().phases_planned;
    const int committed = psx_mod_render_pass_frame(&cpu, &good, draws, nullptr);
    EXPECT_GE(committed, 1);
    EXPECT_EQ(uint64_t(committed), stats().phases_planned - planned) << "every planned phase ran";
    EXPECT_EQ(stats().committed, uint64_t(committed));

    // Refused passes: the presenter blends real frames, set once; holds pass images again once passes run.
    g_frame_interpolation_blend = 7;
    // The blend was set to 7, a value not used otherwise here, so a write by the call is visible.
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &good, draws, nullptr), 0);
    EXPECT_EQ(g_frame_interpolation_blend, 1);
    // Passes are still refused, so nothing changes between the two calls and the 7 must survive.
    // Writing the blend on every call would override a setting made elsewhere.
    g_frame_interpolation_blend = 7;
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &good, draws, nullptr), 0);
    EXPECT_EQ(g_frame_interpolation_blend, 7) << "only a change sets the blend";
    gl_renderer_pass_force_refuse(0);
    // The refused calls are over; a new present gives the frame an interval to plan.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    cheap_passes();
    EXPECT_GE(psx_mod_render_pass_frame(&cpu, &good, draws, nullptr), 1);
    EXPECT_EQ(g_frame_interpolation_blend, 2);
    // The renderer outlives this test, so the next one needs the normal clock again.
    gl_renderer_interpolation_set_clock(nullptr);
}

namespace {

// Each eye fills the pair's rectangle with its own colour and moves the view to its side; declines from
// `decline_eye` on, or runs `span` in that eye.
struct Eyes {
    // Eyes are numbered 0 and 1, so 2 means that neither declines.
    int decline_eye = 2;
    Span *span = nullptr;
    int span_eye = -1;
    int sleep_ms = 0;
    // Setting inner to 0 asks for the nested pair. The callback stores the result plus 1, so a
    // refusal reads 1 and the second eye does not ask again.
    int inner = -1, inner_status = -1;  // a pair asked for from inside an eye
};

// The callback draws one eye of a pair: it may first decline, run guest code, wait or ask for
// another pair, then it fills the rectangle and shifts the view. Declining comes first, so a
// declined eye has drawn nothing.
int draw_eye(CPUState *cpu, void *user, uint32_t eye) {
    Eyes *e = static_cast<Eyes *>(user);
    if (int(eye) >= e->decline_eye) return 0;
    if (int(eye) == e->span_eye) psx_mod_run_guest_span(cpu, e->span->start, e->span->end);
    if (e->sleep_ms) usleep(useconds_t(e->sleep_ms) * 1000);
    if (e->inner == 0) {
        const StereoRequest again{16, 8, 0, 0, 32, 32};
        e->inner = psx_mod_render_stereo(cpu, &again, draw_eye, e) + 1;
        e->inner_status = psx_mod_render_stereo_status();
    }
    // The GPU takes blue in the high byte and red in the low one, so eye 0 is blue and eye 1 is
    // red.
    const uint32_t colour = eye ? 0x0000FFu : 0xFF0000u;
    for (uint32_t w : {0x02000000u | colour, 0u, uint32_t(240) << 16 | 320u}) gpu_write_gp0(w);
    // The two eyes move 8 units to opposite sides, with the same depth offset of 3.
    psx_mod_render_view_offset(eye ? 8 : -8, 0, 3);
    return 1;
}

RenderStereoStats stereo_stats(void) {
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    return s;
}

}  // namespace

TEST_F(RenderPassGl, StereoPairsCheckTheirRequestAndPublishOnlyWithBothEyes) {
    Eyes eyes;
    const StereoRequest good{16, 8, 0, 0, 320, 240};
    struct Refusal {
        const char *name;
        StereoRequest request;
        bool callback;
    };
    // Each request breaks one rule: 1 to 8 frames, a rectangle that is not empty and stays in 1024
    // x 512 VRAM, a full record and a callback. 1000 + 30 = 1030 and 500 + 13 = 513 both reach
    // past the edge.
    const Refusal refusals[] = {
        {"frames 0", {16, 0, 0, 0, 320, 240}, true}, {"frames 9", {16, 9, 0, 0, 320, 240}, true},
        {"x 1000 and w 30", {16, 1, 1000, 0, 30, 10}, true}, {"y 500 and h 13", {16, 1, 0, 500, 10, 13}, true},
        {"width 0", {16, 1, 0, 0, 0, 240}, true}, {"size 15", {15, 1, 0, 0, 320, 240}, true},
        {"no callback", good, false},
    };
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.name);
        // A bad request counts as an attempt and as refused, but not as failed; that counter is
        // for pairs that were started.
        const RenderStereoStats before = stereo_stats();
        EXPECT_EQ(psx_mod_render_stereo(&cpu, &c.request, c.callback ? draw_eye : nullptr, &eyes), 0);
        const RenderStereoStats after = stereo_stats();
        EXPECT_EQ(after.attempts, before.attempts + 1);
        EXPECT_EQ(after.refused, before.refused + 1);
        EXPECT_STREQ(after.last_failure, "arguments");
        EXPECT_EQ(after.failed, 0u);
    }

    // The first pair makes the eye surfaces (about 100 ms on llvmpipe, beyond any budget): then start over.
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &good, draw_eye, &eyes), 1);
    // This also drops the slow first sample from the average, which would otherwise have the next
    // pairs shed.
    render_pass_reset_session();

    // Pairs over their budget (one frame: 13.3 ms): 29 requests in a row are shed, the 30th runs, and the
    // count starts again after it.
    Eyes slow;
    // Two eyes of 10 ms each make at least 20 ms, well above the 13.3 ms budget.
    slow.sleep_ms = 10;
    const StereoRequest one_frame{16, 1, 0, 0, 320, 240};
    // Nothing is measured after the reset, so the slow pair itself is allowed to run; its time
    // then sheds the quick ones.
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &one_frame, draw_eye, &slow), 1);
    for (int i = 0; i < 29; ++i) EXPECT_EQ(psx_mod_render_stereo(&cpu, &one_frame, draw_eye, &eyes), 0);
    EXPECT_EQ(stereo_stats().shed, 29u);
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &one_frame, draw_eye, &eyes), 1) << "the 30th runs";
    // The quick 30th pair lowers the average, but not below the budget. This guards the next
    // check, which expects shedding to go on.
    ASSERT_GT(stereo_stats().avg_pair_ms, 13.4);
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &one_frame, draw_eye, &eyes), 0);
    EXPECT_EQ(stereo_stats().shed, 30u);
    // Only the slow pair and the 30th request were drawn.
    EXPECT_EQ(stereo_stats().pairs, 2u);
    render_pass_reset_session();

    const GlSurfaces surfaces = gl_surfaces_read();
    const std::vector<uint16_t> vram(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    const uint64_t cycle = psx_cycle_count;
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &good, draw_eye, &eyes), 1);
    RenderStereoStats s = stereo_stats();
    EXPECT_EQ(s.pairs, 1u);
    // A pair takes the number of its attempt as its id, so ids have gaps where attempts failed.
    EXPECT_EQ(s.last_pair_id, s.attempts);
    EXPECT_EQ(s.last_guest_cycle, cycle);
    EXPECT_EQ(s.eye_cycles[0], cycle);
    // Both eyes start from the same guest cycle, and the equal hashes below show the same machine
    // state; otherwise the two halves would show different moments.
    EXPECT_EQ(s.eye_cycles[1], cycle);
    EXPECT_NE(s.eye_hashes[0], 0u) << "verification is on";
    EXPECT_EQ(s.eye_hashes[0], s.eye_hashes[1]);
    // The view offsets set by the callback are recorded for each eye.
    EXPECT_EQ(s.eye_view[0][0], -8);
    EXPECT_EQ(s.eye_view[1][0], 8);
    EXPECT_EQ(s.eye_view[1][2], 3);
    EXPECT_EQ(s.last_eye, 1);
    EXPECT_EQ(s.last_failure, nullptr);
    EXPECT_GT(s.last_pair_ms, 0.0);
    EXPECT_DOUBLE_EQ(s.avg_pair_ms, s.last_pair_ms) << "the first sample as it is";
    EXPECT_TRUE(gl_surfaces_read() == surfaces) << "the eyes leave the surfaces as they were";
    EXPECT_TRUE(vram == std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512));
    EXPECT_EQ(stats().verify_mismatches, 0u);
    StereoPublishedDiag d{};
    // The renderer's own record of the published pair has to agree with the counters.
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1u);
    EXPECT_EQ(d.pair_id, s.last_pair_id);
    EXPECT_EQ(d.width, 320u);
    // Kept to show that the failures below do not replace this pair.
    const uint64_t pair = s.last_pair_id;

    // Failures keep the shown pair: an eye that declines, an eye that runs into the watchdog.
    Span spin = program({beq(zero, zero, k_code, k_code), nop});
    struct Failure {
        const char *name;
        Eyes eyes;
        const char *reason;
        int eye;
    };
    // In the first case the left eye is finished before the right one declines; in the second the
    // watchdog stops the left eye already.
    const Failure failures[] = {
        {"the right eye declines", Eyes{1}, "eye_refused_or_discarded", 1},
        {"the left eye spins", Eyes{2, &spin, 0}, "eye_abort", 0},
    };
    testing::internal::CaptureStderr();
    for (const Failure &c : failures) {
        SCOPED_TRACE(c.name);
        // A copy, because the table is const and the callback takes a pointer it may write
        // through.
        Eyes e = c.eyes;
        const uint64_t failed = stereo_stats().failed;
        EXPECT_EQ(psx_mod_render_stereo(&cpu, &good, draw_eye, &e), 0);
        s = stereo_stats();
        EXPECT_EQ(s.failed, failed + 1);
        EXPECT_STREQ(s.last_failed_reason, c.reason);
        EXPECT_EQ(s.last_failed_eye, c.eye);
        EXPECT_EQ(s.last_failed_attempt, s.attempts);
        EXPECT_EQ(s.retained_pair_id, pair);
        gl_renderer_stereo_diag(&d);
        EXPECT_EQ(d.pair_id, pair);
        // No staged eye is left over. A finished left eye kept here could be joined with a right
        // eye from a later moment.
        EXPECT_EQ(d.staged_mask, 0u);
    }
    testing::internal::GetCapturedStderr();

    // A pair asked for while one is being drawn: refused without a count; the status says busy.
    Eyes nested;
    nested.inner = 0;
    const uint64_t attempts = stereo_stats().attempts;
    // The outer pair is still published; the refused inner request does not disturb it.
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &good, draw_eye, &nested), 1);
    EXPECT_EQ(nested.inner, 1) << "the inner request returned 0";
    EXPECT_EQ(nested.inner_status, 6);
    EXPECT_EQ(stereo_stats().attempts, attempts + 1);
    // Busy lasts only while a pair is being drawn.
    EXPECT_EQ(psx_mod_render_stereo_status(), 0);
}

TEST_F(RenderPassGl, AFreshPairIsPresentedSideBySide) {
    // Without interpolation the present below goes straight to the screen, and no pass images take
    // part.
    gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
    Eyes eyes;
    const StereoRequest request{16, 8, 0, 0, 320, 240};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &request, draw_eye, &eyes), 1);
    EXPECT_EQ(psx_mod_set_stereo_presentation(2), 0);
    ASSERT_EQ(psx_mod_set_stereo_presentation(1), 1);
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
    // array.
    char name[] = "/tmp/korvalith_stereo_XXXXXX";
    const std::string dir = mkdtemp(name), shot = dir + "/sbs.png";
    // The screenshot is asked for first and is then taken by the next present.
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    // The total before the present is the index of the record that the present will add.
    const uint64_t records = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    StereoPublishedDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.presents, 1u);
    GlPresRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(records, &r), 1);
    EXPECT_EQ(r.kind, 5);
    // 640 x 480 at twice 4:3: a 640 x 240 band in the middle, the left eye on the left.
    const PngImage png = load_png(shot);
    ASSERT_EQ(png.w, 640);
    ASSERT_EQ(png.h, 480);
    // Row 240 crosses the middle of the band, and columns 160 and 480 are the centres of its
    // halves. The fill's 0xFF comes back as 0xF8 because VRAM keeps five bits per colour.
    EXPECT_EQ(png.px[240 * 640 + 160], 0x0000F8u);
    EXPECT_EQ(png.px[240 * 640 + 480], 0xF80000u);
    // The band is 640 / (8 / 3) = 240 rows high and starts at row (480 - 240) / 2 = 120, so rows
    // 60 and 420 fall in the black bars.
    EXPECT_EQ(png.px[60 * 640 + 320], 0u);
    EXPECT_EQ(png.px[420 * 640 + 320], 0u);

    // Not side by side: a pair 25 vblanks old, or a display of another size.
    struct Plain {
        const char *name;
        uint64_t age;
        int32_t w;
    };
    const uint64_t now = psx_cycle_count;
    // 25 vblanks is one past the limit of 24, and a width of 256 does not match the pair's 320;
    // each case breaks just one condition.
    const Plain plain[] = {{"stale", 25ull * g_psx_vblank_cycles, 320}, {"other size", 0, 256}};
    for (const Plain &c : plain) {
        SCOPED_TRACE(c.name);
        // Moving the guest clock by hand ages the pair without running any guest code.
        psx_cycle_count = now + c.age;
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, c.w, 240, 0, 0);
        gl_renderer_stereo_diag(&d);
        // The count of side-by-side presents stays at the one from above.
        EXPECT_EQ(d.presents, 1u);
    }
    // The cycle counter and the presentation mode are global, so both are put back for later
    // tests.
    psx_cycle_count = now;
    psx_mod_set_stereo_presentation(0);
    std::remove(shot.c_str());
    // rmdir removes only an empty directory, so the screenshot is deleted before it.
    rmdir(dir.c_str());
}
