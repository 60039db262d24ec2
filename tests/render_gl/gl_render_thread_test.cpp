// The OpenGL backend on its render thread: scenes drawn through the recording table read back exactly as the
// immediate backend draws them, also when the emulation thread takes the context in the middle; when the
// mode may start; the producer's mirrors; the statistics JSON; deferred reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/frame_gen_exec.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/render_thread.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/gpu/primitive_table.h"
#include "tests/render_gl/fakes/fg_scene.h"
#include "tests/render_gl/fakes/gl_host_env.h"
#include "tests/render_gl/gl_suite.h"
#include "host/screenshot.h"
#include "tools/gpu_replay/replay.h"
#include "widescreen/widescreen.h"

namespace {

using primitive_table::xy;

struct Copies {
    std::vector<uint16_t> gl, sw;
};

// One GP0 or GP1 word; hook(i) runs before word i.
void feed(const std::vector<GpuReplayWord> &words, const std::function<void(size_t)> &hook) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (hook) hook(i);
        if (words[i].gp1) gpu_write_gp1(words[i].word);
        else gpu_write_gp0(words[i].word);
    }
}

std::vector<GpuReplayWord> gp0(const std::vector<uint32_t> &words) {
    std::vector<GpuReplayWord> out;
    for (uint32_t w : words) out.push_back({w, false});
    return out;
}

// Both copies of VRAM after the words, drawn with or without the render thread.
Copies draw(const std::vector<GpuReplayWord> &words, bool threaded, const std::function<void(size_t)> &hook = {}) {
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    if (threaded) {
        EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
    }
    feed(words, hook);
    Copies c;
    c.gl.resize(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, c.gl.data()), 1);
    gl_renderer_sync_cpu();
    c.sw.assign(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    gl_renderer_render_thread_stop();
    return c;
}

std::string first_difference(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
    int differ = 0;
    char where[96] = "";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && differ++ == 0)
            std::snprintf(where, sizeof where, " first at (%zu, %zu): %04X against %04X", i % 1024, i / 1024, a[i], b[i]);
    return differ ? std::to_string(differ) + " pixels differ;" + where : "";
}

std::vector<GpuReplayWord> scene(const char *name) {
    std::ifstream in(std::string(KORVALITH_SOURCE_DIR) + "/tests/gpu/scenes/" + name + ".txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<GpuReplayWord> words;
    char error[128];
    EXPECT_EQ(gpu_replay_parse(text.str().c_str(), &words, error, sizeof error), 0) << error;
    return words;
}

std::vector<GpuReplayWord> whole_table(void) {
    std::vector<uint32_t> words = primitive_table::setup_words();
    for (const primitive_table::Case &c : primitive_table::cases()) words.insert(words.end(), c.words.begin(), c.words.end());
    return gp0(words);
}

class GlRenderThread : public GlSuite {
protected:
    void TearDown() override {
        gl_renderer_render_thread_stop();
        glr::s_rth_ring_size = 32u << 20;
        glr::s_interp_enabled = 0;
        glr::s_pass_active = 0;
    }
};

TEST_F(GlRenderThread, PrimitiveTableAndScenesMatchTheImmediateBackend) {
    for (const primitive_table::Case &c : primitive_table::cases()) {
        std::vector<uint32_t> words = primitive_table::setup_words();
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Copies want = draw(gp0(words), false), got = draw(gp0(words), true);
        EXPECT_EQ(first_difference(got.gl, want.gl), "") << c.name << " (GL copy)";
        EXPECT_EQ(first_difference(got.sw, want.sw), "") << c.name << " (software copy)";
    }
    for (const char *name : {"rects_blend", "triangles", "textured", "shading_lines", "display24"}) {
        const std::vector<GpuReplayWord> words = scene(name);
        const Copies want = draw(words, false), got = draw(words, true);
        EXPECT_EQ(first_difference(got.gl, want.gl), "") << name << " (GL copy)";
        EXPECT_EQ(first_difference(got.sw, want.sw), "") << name << " (software copy)";
    }
}

// The context taken a third of the way through the whole table for each special reason, given back at
// two thirds: the same pictures, and the acquire carries the reason.
TEST_F(GlRenderThread, TakingTheContextMidStreamKeepsThePicture) {
    glfake::osd.w = glfake::osd.h = 400;  // 640 KB: more than half of a 1 MiB ring
    glfake::osd.pixels.assign(400 * 400, 0xFF204080u);
    std::vector<uint16_t> noise(1024 * 512);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint16_t(i * 2654435761u >> 9);
    struct Case {
        const char *reason;
        uint64_t ring;
        void (*trigger)(const std::vector<uint16_t> &noise);
    };
    const Case k_cases[] = {
        {"depth24", 32u << 20,
         [](const std::vector<uint16_t> &) {
             gpu_write_gp1(0x08000011u);
             uint16_t px = 0;
             gl_renderer_fbo_peek_deferred(0, 0, 1, 1, &px);  // the next recording operation
         }},
        {"oversize_upload", 1u << 20,
         [](const std::vector<uint16_t> &n) { gr_vram_transfer_in(0, 0, 1024, 512, n.data()); }},
        {"present_oversize", 1u << 20, [](const std::vector<uint16_t> &) { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); }},
        // These records are far below half of the smallest ring: the take itself, with their reasons.
        {"projected_oversize", 32u << 20, [](const std::vector<uint16_t> &) { gl_renderer_render_thread_sync("projected_oversize"); }},
        {"dyn_step", 32u << 20, [](const std::vector<uint16_t> &) { gl_renderer_render_thread_sync("dyn_step"); }},
        {"ineligible", 32u << 20,
         [](const std::vector<uint16_t> &) {
             glr::s_interp_enabled = 1;
             gl_renderer_render_thread_frame_boundary();
             glr::s_interp_enabled = 0;
         }},
    };
    const std::vector<GpuReplayWord> words = whole_table();
    for (const Case &k : k_cases) {
        SCOPED_TRACE(k.reason);
        glr::s_rth_ring_size = k.ring;
        const size_t at = words.size() / 3, back = 2 * words.size() / 3;
        std::string reason;
        auto hook = [&](size_t i) {
            if (i == at) {
                k.trigger(noise);
                if (gl_renderer_render_thread_active()) {
                    EXPECT_EQ(rt_held(), 1);
                    RenderAcquireEvent e{};
                    if (rt_acquire_events(&e, 1) == 1) reason = e.reason;
                }
            }
            if (i == back) {
                gpu_write_gp1(0x08000001u);  // 15-bit display again (after the 24-bit case)
                gl_renderer_render_thread_frame_boundary();
                // After a 24-bit display the upload skip it left keeps the mode ineligible a while longer.
                if (gl_renderer_render_thread_active() && std::strcmp(k.reason, "depth24") != 0) {
                    EXPECT_EQ(rt_held(), 0) << "given back at the boundary";
                }
            }
        };
        const Copies want = draw(words, false, hook), got = draw(words, true, hook);
        EXPECT_EQ(reason, k.reason);
        EXPECT_EQ(first_difference(got.gl, want.gl), "") << "GL copy";
        EXPECT_EQ(first_difference(got.sw, want.sw), "") << "software copy";
    }
}

TEST_F(GlRenderThread, IneligibleStatesStartNothing) {
    struct Case {
        const char *what;
        void (*set)(int on);
    };
    const Case k_cases[] = {
        {"24-bit display", [](int on) { gpu_write_gp1(on ? 0x08000011u : 0x08000001u); }},
        {"interpolation", [](int on) { glr::s_interp_enabled = on; }},
        {"HD-texture mode", [](int on) { gl_renderer_set_hd_texture_mode(on); }},
        {"netplay", [](int on) { fake::netplay_active = on != 0; }},
        {"render pass", [](int on) { glr::s_pass_active = on; }},
        {"dual raster", [](int on) { gl_renderer_set_cpu_auth_dual(on); }},
    };
    gpu_init();
    for (const Case &k : k_cases) {
        SCOPED_TRACE(k.what);
        k.set(1);
        EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
        EXPECT_EQ(gl_renderer_render_thread_active(), 0);
        EXPECT_EQ(gl_backend_get(), gl_backend_immediate());
        k.set(0);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        EXPECT_EQ(gl_backend_get(), gl_rt_backend());
        // Turning ineligible while running: the next boundary takes the context and keeps it.
        k.set(1);
        gl_renderer_render_thread_frame_boundary();
        EXPECT_EQ(rt_held(), 1);
        gl_renderer_render_thread_frame_boundary();
        EXPECT_EQ(rt_held(), 1);
        k.set(0);
        gl_renderer_render_thread_frame_boundary();
        EXPECT_EQ(rt_held(), 0);
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gl_backend_get(), gl_backend_immediate());
        EXPECT_EQ(glr::s_vram, gpu_get_vram()) << "the public copy again";
    }
}

TEST_F(GlRenderThread, DrawAreaMirrorAnswersAtOnce) {
    gpu_init();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gr_set_draw_area(10, 20, 300, 200);
    int32_t a[4] = {};
    gr_get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(rt_held(), 0) << "answered without the context";
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[1], 20);
    EXPECT_EQ(a[2], 300);
    EXPECT_EQ(a[3], 200);
    gr_set_draw_area(-5, 600, 2000, -1);  // clamped like the immediate answer
    gr_get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 511);
    EXPECT_EQ(a[2], 1023);
    EXPECT_EQ(a[3], 0);
}

// The producer's copy of the wide-surface slots answers as the surfaces the render thread makes: four bases
// get one, a fifth none, a known one again; a clear claims a slot too, a disabled target none.
TEST_F(GlRenderThread, WideSurfaceMirrorFollowsTheSlots) {
    gpu_init();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gr_wide_configure(432, 56);
    struct Step {
        void (*op)(void);
        int current;
    };
    const Step k_steps[] = {
        {[] { gr_wide_set_target(0); }, 1},   {[] { gr_wide_set_target(512); }, 1},
        {[] { gr_wide_clear(256, 0, 240, 0); }, 1},  // claims the third
        {[] { gr_wide_set_target(768); }, 1}, {[] { gr_wide_set_target(128); }, 0},  // a fifth: no slot
        {[] { gr_wide_set_target(256); }, 1}, {[] { gr_wide_disable_target(); }, 0},
        {[] { gr_wide_set_target(0); }, 1},
    };
    for (const Step &k : k_steps) {
        k.op();
        const int mirrored = gl_renderer_projective_supported();
        EXPECT_EQ(rt_held(), 0);
        gl_renderer_render_thread_sync("test");
        EXPECT_EQ(mirrored, k.current);
        EXPECT_EQ(gl_renderer_projective_supported(), k.current) << "the surfaces themselves";
        gl_renderer_render_thread_frame_boundary();
        ASSERT_EQ(rt_held(), 0);
    }
    gr_wide_configure(0, 0);
}

std::string json_now(void) {
    std::vector<char> buf(1 << 16);
    const int n = gl_renderer_render_thread_json(buf.data(), int(buf.size()));
    return std::string(buf.data(), size_t(n));
}

bool parses_as_json(const std::string &members) {
    char path[] = "/tmp/korvalith_rth_jsonXXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return false;
    const std::string text = "{" + members + "}";
    const bool wrote = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    const std::string cmd = std::string("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' ") + path;
    const bool ok = wrote && std::system(cmd.c_str()) == 0;
    ::unlink(path);
    return ok;
}

TEST_F(GlRenderThread, JsonMembersLimitsAndTruncation) {
    gpu_init();
    struct Case {
        int32_t frames;
        const char *member;
    };
    for (const Case &c : {Case{0, "\"max_frames\":1,"}, Case{-4, "\"max_frames\":1,"}, Case{20, "\"max_frames\":8,"},
                          Case{3, "\"max_frames\":3,"}}) {
        ASSERT_EQ(gl_renderer_render_thread_start(c.frames), 1);
        EXPECT_NE(json_now().find(c.member), std::string::npos) << c.frames;
        gl_renderer_render_thread_stop();
    }
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_sync("probe_one");
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("probe_two");
    const std::string full = json_now();
    EXPECT_TRUE(parses_as_json(full)) << full;
    EXPECT_NE(full.find("\"active\":1,\"held\":1,"), std::string::npos) << full;
    const size_t newest = full.find("\"reason\":\"probe_two\""), older = full.find("\"reason\":\"probe_one\"");
    EXPECT_LT(newest, older) << "newest first";
    EXPECT_NE(full.find("],\"present_thread\":{\"active\":0,"), std::string::npos) << full;

    char small[64];
    std::memset(small, 'x', sizeof small);
    const int n = gl_renderer_render_thread_json(small, sizeof small);
    EXPECT_EQ(size_t(n), full.find('[') + 1) << "the whole first part's length";
    EXPECT_EQ(std::string(small), full.substr(0, 63));
    gl_renderer_render_thread_stop();
    EXPECT_TRUE(parses_as_json(json_now()));
}

TEST_F(GlRenderThread, DeferredPeekIsWrittenByTheSync) {
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gr_fill_rect(64, 64, 16, 16, 0x7C1F);
    uint16_t px[4] = {1, 1, 1, 1};
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(66, 66, 2, 2, px), 1);
    EXPECT_EQ(rt_held(), 0) << "recorded, not taken";
    for (const int32_t *r : {(const int32_t[]){-1, 0, 2, 2}, (const int32_t[]){1023, 0, 2, 1}, (const int32_t[]){0, 0, 0, 1}})
        EXPECT_EQ(gl_renderer_fbo_peek_deferred(r[0], r[1], r[2], r[3], px), 0);
    gl_renderer_render_thread_sync("test");
    for (uint16_t p : px) EXPECT_EQ(p, 0x7C1F);
    // Held: done at once.
    gr_fill_rect(64, 64, 16, 16, 0x03E0);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(66, 66, 2, 2, px), 1);
    for (uint16_t p : px) EXPECT_EQ(p, 0x03E0);
}

// Frames that cost the render thread far more than the emulation thread: presents found with more than one
// complete frame queued behind them are skipped, never two in a row, and every frame is still consumed.
TEST_F(GlRenderThread, StalePresentsAreSkippedNeverTwoInARow) {
    gpu_init();
    for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);  // 320 x 240 at 0, 0
    gl_renderer_restage_vram_after_savestate();
    auto member = [](const std::string &json, const char *name) {
        const size_t at = json.find(std::string("\"") + name + "\":");
        return at == std::string::npos ? -1LL : std::atoll(json.c_str() + at + std::strlen(name) + 3);
    };
    const std::string before = json_now();  // the present counts are the process's
    ASSERT_EQ(gl_renderer_render_thread_start(8), 1);
    constexpr int k_frames = 12;
    for (int f = 0; f < k_frames; ++f) {
        for (int i = 0; i < 60; ++i) gr_draw_textured_rect(0, 0, 320, 240, i, f, 0, 500, uint16_t(10 | 1 << 5));
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_sync("test");
    const std::string json = json_now();
    const long long stale = member(json, "presents_stale") - member(before, "presents_stale");
    EXPECT_EQ(member(json, "presents") - member(before, "presents"), k_frames);
    EXPECT_GE(stale, 1) << json;
    EXPECT_LE(stale, k_frames / 2) << "at most every second present is dropped";
    EXPECT_EQ(member(json, "frames_produced"), k_frames);
    EXPECT_EQ(member(json, "frames_consumed"), k_frames);
}

}  // namespace
namespace glr {
extern int s_rthf_qok;  // decided at the first window; the test decides again
}
namespace {

// Frame cost: with and without GPU timer queries every frame is measured; a window during which this thread
// took the context is dropped; nothing is measured while measuring is off.
TEST_F(GlRenderThread, FrameCostWithAndWithoutTimerQueries) {
    gpu_init();
    gl_renderer_restage_vram_after_savestate();
    for (const char *timer : {"1", "0"}) {
        SCOPED_TRACE(timer);
        setenv("PSX_DYNRES_GPU_TIMER", timer, 1);
        glr::s_rthf_qok = -1;
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        uint64_t before[6], after[6];
        gl_renderer_render_thread_costs(before);
        auto frame = [] {
            for (int i = 0; i < 20; ++i) gr_fill_rect(i * 8, 0, 64, 64, uint16_t(0x1F + i));
            gl_renderer_render_thread_frame_boundary();
        };
        frame();  // not measured: measuring is off
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_render_thread_costs(after);
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(gl_renderer_render_thread_measure(1), 0);
        for (int f = 0; f < 12; ++f) frame();
        // Every timer query's result in (a loaded machine may not have finished one yet), then one more frame,
        // whose end collects the results that waited.
        gl_renderer_render_thread_sync("test");
        glr::glFinish();
        gl_renderer_render_thread_frame_boundary();
        frame();
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_render_thread_costs(after);
        const uint64_t frames = after[0] - before[0], gpu_frames = after[4] - before[4];
        // At most eight frames wait for their GPU results (a frame opens a timer query only while fewer than
        // eight are in flight), so of the thirteen at least five are counted.
        EXPECT_GE(frames, 5u);
        EXPECT_LE(frames, 13u);
        EXPECT_GT(after[2] - before[2], 0u) << "processor time";
        if (timer[0] == '0') {
            EXPECT_EQ(gpu_frames, 0u);
            EXPECT_EQ(after[1] - before[1], after[2] - before[2]) << "the cost is the processor time alone";
        } else {
            // A frame finding all eight query slots still waiting for their results (a slow GPU, a loaded
            // machine) is measured by its processor time alone.
            EXPECT_GT(gpu_frames, 0u);
            EXPECT_LE(gpu_frames, frames);
            EXPECT_GE(after[1] - before[1], after[2] - before[2]);
        }
        // A window open when the context is taken is dropped.
        gr_fill_rect(0, 0, 8, 8, 0x7FFF);
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_costs(after);
        EXPECT_EQ(after[5] - before[5], 1u);
        gl_renderer_render_thread_measure(0);
        gl_renderer_render_thread_stop();
    }
    unsetenv("PSX_DYNRES_GPU_TIMER");
}

// Frame generation pauses the open window while it draws generated frames (its tick, on the render thread:
// here this thread, holding the context with no render thread). A window's query slot holds four segments, so
// the fourth resume (the fifth segment) taints it; without timer queries pauses taint nothing, and time spent
// paused is never charged.
TEST_F(GlRenderThread, PausesPastFourSegmentsTaintAWindow) {
    struct Case {
        const char *timer;
        int         pauses;
        uint64_t    dropped;
    };
    for (const Case &c : {Case{"1", 3, 0}, Case{"1", 4, 1}, Case{"1", 5, 1}, Case{"0", 5, 0}}) {
        SCOPED_TRACE(std::string(c.timer) + " " + std::to_string(c.pauses));
        setenv("PSX_DYNRES_GPU_TIMER", c.timer, 1);
        glr::s_rthf_qok = -1;
        uint64_t before[6], after[6];
        gl_renderer_render_thread_costs(before);
        glr::rthf_open();
        for (int i = 0; i < c.pauses; ++i) {
            glr::rthf_pause();
            usleep(10000);
            glr::rthf_resume();
        }
        glr::rthf_close();
        glr::glFinish();
        glr::rthf_open();  // its close collects the results that waited
        glr::rthf_close();
        gl_renderer_render_thread_costs(after);
        EXPECT_EQ(after[5] - before[5], c.dropped);
        if (!c.dropped) {
            EXPECT_GE(after[0] - before[0], 1u) << "the paused window is measured";
        }
        EXPECT_LT(after[2] - before[2], uint64_t(c.pauses) * 10000000u) << "paused time was charged";
    }
    unsetenv("PSX_DYNRES_GPU_TIMER");
}

// At a high internal scale with dynamic resolution: the scale mirror follows a step record at once and the
// render thread applies it.
TEST(GlRenderThreadScale, ScaleMirrorFollowsAStepRecord) {
    fake::reset();
    glfake::reset();
    sdl3::SDL_Window *w = glfake::open_window(640, 480);
    ASSERT_NE(w, nullptr);
    gr_set_backend(1);
    gr_set_scale(4);
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_renderer_init_context(w), 1);
    gpu_init();
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    EXPECT_EQ(gr_scale(), 4);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(gr_scale(), 2) << "the mirror, before the render thread ran the step";
    EXPECT_EQ(rt_held(), 0);
    // The host reads both every vblank: from the mirror and under the lock, never taking the context.
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    GlHostLedger ledger{};
    gl_renderer_host_ledger(&ledger);
    EXPECT_EQ(st.level, 2);
    EXPECT_EQ(st.ceiling, 4);
    EXPECT_EQ(st.pending, 0);
    EXPECT_EQ(rt_held(), 0);
    gl_renderer_render_thread_sync("test");
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.level, 2);
    EXPECT_EQ(st.steps, 1u);
    EXPECT_EQ(gr_scale(), 2);
    gl_renderer_shutdown();
    glfake::close_window(w);
}

}  // namespace
namespace {
// At 4x with the high-resolution window: the whole table and a present, then the displayed area read back at
// the output scale, with and without the render thread.
TEST(GlRenderThreadWindow, HighResolutionWindowShowsTheSamePicture) {
    std::vector<uint32_t> shots[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
        fake::reset();
        glfake::reset();
        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        sdl3::SDL_Window *w = glfake::open_window(640, 480);
        ASSERT_NE(w, nullptr);
        gr_set_backend(1);
        gr_set_scale(4);
        ASSERT_EQ(gl_renderer_init_context(w), 1);
        unsetenv("PSX_GL_HIRES_WINDOW");
        GlScaleInfo info{};
        gl_renderer_scale_info(&info);
        EXPECT_EQ(info.windowed, 1);
        gpu_init();
        for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);  // 320 x 240 at 0, 0
        if (threaded) {
            ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        }
        const std::vector<GpuReplayWord> words = whole_table();
        for (int frame = 0; frame < 3; ++frame) {
            feed(words, {});
            gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
            gl_renderer_render_thread_frame_boundary();
        }
        const std::string shot = "/tmp/korvalith_rth_shot" + std::to_string(threaded) + ".png";
        present_shot_request(shot.c_str());
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_render_thread_sync("test");
        shots[threaded].resize(1280 * 960);
        int32_t sw = 0, sh = 0;
        EXPECT_GT(gl_renderer_read_display_hires(0, 0, 320, 240, shots[threaded].data(), 1280 * 960, &sw, &sh), 0);
        EXPECT_EQ(sw, 1280);
        if (threaded) {
            // Every frame made was consumed (the table's masked uploads read VRAM, so most frames run on this
            // thread after the read takes the context).
            const std::string json = json_now();
            for (const char *member : {"\"frames_produced\":4,", "\"frames_consumed\":4,"})
                EXPECT_NE(json.find(member), std::string::npos) << member << " in " << json;
        }
        gl_renderer_shutdown();
        glfake::close_window(w);
    }
    size_t differ = 0;
    for (size_t i = 0; i < shots[0].size(); ++i) differ += shots[0][i] != shots[1][i];
    EXPECT_EQ(differ, 0u);
}

// Frame generation runs on the render thread; interpolation parks that thread, so switching it on stops
// generation: no more flips are tracked and nothing is active until interpolation is off again.
TEST_F(GlRenderThread, InterpolationStopsFrameGeneration) {
    gpu_init();
    for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);
    gl_renderer_restage_vram_after_savestate();
    auto member = [](const char *name) {
        char text[2048];
        gl_renderer_frame_gen_json(text, sizeof text);
        const std::string json = text;
        const size_t at = json.find(std::string("\"") + name + "\":");
        return at == std::string::npos ? -1LL : std::atoll(json.c_str() + at + std::strlen(name) + 3);
    };
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(144, 59.94);
    gl_renderer_render_thread_frame_boundary();  // switching parked the thread until here
    auto frames = [](int count) {
        for (int f = 0; f < count; ++f) {
            const int32_t y = f & 1 ? 240 : 0;
            gpu_write_gp1(0x05000000u | uint32_t(y) << 10);
            gr_draw_flat_rect(0, 240 - y, 320, 240, uint16_t(f));
            gl_renderer_present_vram(0, y, 320, 240, 0, 0);
            gl_renderer_render_thread_frame_boundary();
        }
    };
    frames(6);
    EXPECT_EQ(member("active"), 1);
    const long long flips = member("flips");
    EXPECT_EQ(flips, 6);
    gl_renderer_render_thread_frame_boundary();  // the diagnostics parked the thread until here
    gl_renderer_set_interpolation(1, 0, 120, 120, 59.94);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);
    frames(2);
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(member("flips"), flips) << "nothing is captured while interpolating";
    EXPECT_EQ(member("enabled"), 1);
    EXPECT_EQ(member("active"), 0);
    gl_renderer_set_interpolation(0, 0, 120, 120, 59.94);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    frames(2);
    EXPECT_EQ(member("flips"), flips + 2);
    gl_renderer_set_frame_generation(0);
    EXPECT_EQ(member("enabled"), 0);
}

}  // namespace
namespace glr {
extern GLuint s_fg_hr_fbo;
}
namespace {

// A generated frame lies between its two real frames: the triangles of two frames whose camera moved by
// 100 units are drawn half-way, into the generation surface, and the kept real frame follows. With
// `projected`, triangle 15 is a projected triangle (before the divide, w = 2, raw texels of a red page):
// it is matched to its source by its screen position and replayed moved, unrounded.
void expect_a_frame_between_two_real_frames(bool projected) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gpu_init();
    for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);
    gl_renderer_restage_vram_after_savestate();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(144, 59.94);
    gl_renderer_render_thread_frame_boundary();
    using fg_scene::show;
    const auto frame = [&](int32_t oy, double shift) { fg_scene::frame(oy, shift, projected ? 15 : -1); };
    if (projected) {
        gr_set_draw_area(0, 0, 1023, 511);
        gr_fill_rect(640, 256, 64, 64, 0x001F);
    }
    show(0);
    show(240);
    frame(0, 0);
    show(0);
    frame(240, 100);
    show(240);
    usleep(40000);  // the real frame is shown at the tick one step later
    gl_renderer_render_thread_sync("test");
    FgExecStats st;
    fg_exec_stats(&st);
    EXPECT_EQ(st.generated, 1u);
    EXPECT_EQ(st.real, 1u) << "the kept real frame comes last";
    const FgCameraFit *fit = fg_exec_fit();
    EXPECT_EQ(fit->ok, 1) << (fit->message ? fit->message : "");
    // Triangle 15 half-way: its top-left vertex moved by 50 units; the pixel two right and two down of it
    // is covered in the generated frame only.
    const int32_t oy = st.src_older ? 0 : 240;
    const fg_scene::Vertex mid = fg_scene::vertex(15, 0, 50, oy);
    const int x = int(std::lround(mid.sx)) + 2, y = int(std::lround(mid.sy)) + 2, S = glr::s_hr_scale;
    const auto red = [&](GLuint fbo, int py) {
        uint8_t px[4] = {};
        glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glr::glReadPixels(x * S, py * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px[0] > 128;
    };
    EXPECT_TRUE(red(glr::s_fg_hr_fbo, y)) << "generated, at (" << x << ", " << y << ")";
    EXPECT_FALSE(red(glr::s_hr_fbo, y)) << "the real frame in that buffer";
    EXPECT_FALSE(red(glr::s_hr_fbo, y + (oy ? -240 : 240))) << "the other real frame";
    gl_renderer_set_frame_generation(0);
    unsetenv("PSX_FRAME_GEN_FORCE");
}

// A native-wide frame is generated at the wide size: the wide surface's rows are copied (margins and all)
// and the list replayed into the copy, which shows the triangles half-way between the two real frames, with
// the fast path on and off. With every primitive in the backdrop the replay stretches them as the real
// frames were: each record's flags come back before it is drawn again.
TEST_F(GlRenderThread, GeneratesANativeWideFrame) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    constexpr int32_t k_wide = 400, k_off = 40;
    struct Case {
        int fast, stretch, backdrop;
    };
    for (const Case &c : {Case{0, 1, 0}, Case{1, 0, 0}, Case{0, 1, 1}}) {
        SCOPED_TRACE("fast " + std::to_string(c.fast) + " backdrop " + std::to_string(c.backdrop));
        gl_renderer_set_wide_fast(c.fast);
        g_ws_bd_stretch_on = c.stretch;
        gpu_ws_set_nw_phase_backdrop(c.backdrop);
        gpu_init();
        for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);
        gl_renderer_restage_vram_after_savestate();
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        gr_wide_configure(k_wide, k_off);
        gl_renderer_set_frame_generation(1);
        gl_renderer_frame_gen_configure(144, 59.94);
        gl_renderer_render_thread_frame_boundary();
        FgExecStats st0;
        fg_exec_stats(&st0);
        const auto show = [](int32_t y) {
            gpu_write_gp1(0x05000000u | uint32_t(y) << 10);
            EXPECT_EQ(gl_renderer_present_wide_fbo(0, y, 240, 0), 1);
            gl_renderer_render_thread_frame_boundary();
        };
        // The margins are cleared before the frame's first draw, so only the copy of the real rows brings
        // them into the generated frame.
        const auto frame = [](int32_t oy, double shift) {
            gr_wide_set_target(0);
            gr_wide_clear_margins(0, oy, 240, 0x03E0, 3);  // green
            fg_scene::frame(oy, shift);
        };
        frame(0, 0);
        show(0);
        frame(240, 0);
        show(240);
        frame(0, 0);
        show(0);
        frame(240, 100);
        show(240);
        usleep(40000);
        gl_renderer_render_thread_sync("test");
        FgExecStats st;
        fg_exec_stats(&st);
        // The display buffers stay known from the first run: its first frames pair up too.
        EXPECT_GE(st.generated - st0.generated, 1u);
        EXPECT_EQ(st.real - st0.real, st.generated - st0.generated) << "each kept real frame follows";
        ASSERT_NE(glr::s_fg_w_fbo, 0u);
        EXPECT_EQ(glr::s_fg_w_w, k_wide);
        const int32_t oy = st.src_older ? 0 : 240;
        const fg_scene::Vertex mid = fg_scene::vertex(15, 0, 50, oy);
        const int A = glr::s_fg_w_S;
        const auto pixel = [&](int x, int y) {
            std::array<uint8_t, 4> px{};
            glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_fg_w_fbo);
            glr::glReadPixels((x + k_off) * A, y * A, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            return px;
        };
        EXPECT_GT(pixel(int(std::lround(mid.sx)) + 2, int(std::lround(mid.sy)) + 2)[0], 128) << "half-way";
        // Triangle 20 lies off the centre: stretched about it by 400 / 320 in the backdrop.
        const fg_scene::Vertex off = fg_scene::vertex(20, 0, 50, oy);
        const double sx = off.sx + 2;
        EXPECT_GT(pixel(int(c.backdrop ? 160 + (sx - 160) * 1.25 : sx), int(std::lround(off.sy)) + 2)[0], 128)
            << "triangle 20 half-way";
        const std::array<uint8_t, 4> left = pixel(-k_off + 10, oy + 100), right = pixel(320 + 10, oy + 100);
        EXPECT_GT(left[1], 128) << "the left margin from the real frame";
        EXPECT_LT(left[0], 128);
        EXPECT_GT(right[1], 128) << "the right margin";
        gl_renderer_set_frame_generation(0);
        EXPECT_EQ(glr::s_fg_w_fbo, 0u) << "switching off deletes the copies";
        gr_wide_configure(0, 0);
        gl_renderer_render_thread_stop();
    }
    gl_renderer_set_wide_fast(1);
    g_ws_bd_stretch_on = 1;
    gpu_ws_set_nw_phase_backdrop(0);
    unsetenv("PSX_FRAME_GEN_FORCE");
}

// Generated frames are timed: with GPU timer queries each finished one gives the cost model a sample at a
// later present, the first two on a new generation surface skipped; without them (PSX_DYNRES_GPU_TIMER=0)
// frames are still generated and the model gets nothing.
TEST_F(GlRenderThread, GeneratedFramesFeedTheCostModelOnlyWithTimerQueries) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gpu_init();
    for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);
    gl_renderer_restage_vram_after_savestate();
    for (const char *timer : {"1", "0"}) {
        SCOPED_TRACE(timer);
        setenv("PSX_DYNRES_GPU_TIMER", timer, 1);
        const FgCostModel before = *fg_exec_cost();  // the model lives for the whole run
        FgExecStats st0;
        fg_exec_stats(&st0);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        gl_renderer_set_frame_generation(1);
        gl_renderer_frame_gen_configure(144, 59.94);
        gl_renderer_render_thread_frame_boundary();
        fg_scene::show(0);
        fg_scene::show(240);
        for (int f = 0; f < 8; ++f) {
            const int32_t oy = f % 2 ? 240 : 0;
            fg_scene::frame(oy, 20.0 * f);
            fg_scene::show(oy);
            usleep(15000);
        }
        // Every query's result in, then one more flip, whose present takes the samples that waited.
        gl_renderer_render_thread_sync("test");
        glr::glFinish();
        fg_scene::frame(0, 200);
        fg_scene::show(0);
        gl_renderer_render_thread_sync("test");
        FgExecStats st;
        fg_exec_stats(&st);
        const FgCostModel &after = *fg_exec_cost();
        EXPECT_GE(st.generated - st0.generated, 3u);
        if (timer[0] == '1') {
            EXPECT_EQ(after.cold_skipped - before.cold_skipped, 2) << "the new surface's first two";
            EXPECT_GE(after.samples - before.samples, 1);
            EXPECT_GT(after.estimate, 0.0);
            EXPECT_GT(st.gen_cpu_ms, 0.0);
            EXPECT_GT(st.gen_gpu_ms, 0.0);
        } else {
            EXPECT_EQ(after.samples, before.samples);
            EXPECT_EQ(after.cold_skipped, before.cold_skipped);
        }
        gl_renderer_set_frame_generation(0);
        gl_renderer_render_thread_stop();
    }
    unsetenv("PSX_DYNRES_GPU_TIMER");
    unsetenv("PSX_FRAME_GEN_FORCE");
}

TEST_F(GlRenderThread, GeneratesAFrameBetweenTwoRealFrames) { expect_a_frame_between_two_real_frames(false); }

TEST_F(GlRenderThread, AProjectedTriangleIsReplayedAtItsPlacedPosition) { expect_a_frame_between_two_real_frames(true); }

}  // namespace

namespace glr {
extern int s_stencil_valid;
}
namespace {

// A generated frame's copy takes only the real frame's colour: before mask-checked drawing its stencil is
// rebuilt from the copied alpha, so a block of mask-bit pixels (an upload, which the lists do not hold) stays
// under the replayed triangles as in the real frames, whether checking is turned on by a record of the list or
// was on before it. The renderer's own stencil record is put back after.
TEST_F(GlRenderThread, AGeneratedFrameKeepsTheMaskBitsOfItsCopy) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    // Triangle 15's top-left vertex half-way; the block covers the pixel beside it, in both framebuffers.
    const fg_scene::Vertex mid = fg_scene::vertex(15, 0, 50, 0);
    const int x = int(std::lround(mid.sx)) + 2, y = int(std::lround(mid.sy)) + 2;
    const std::vector<uint16_t> block(25, 0x8000 | 0x7C00);  // blue, mask bit set
    enum Check { k_off, k_by_record, k_throughout };
    for (const Check check : {k_by_record, k_throughout, k_off}) {
        SCOPED_TRACE("check " + std::to_string(int(check)));
        const int checked = check != k_off;
        ASSERT_TRUE(fg_scene::start_generation());
        FgExecStats st0;
        fg_exec_stats(&st0);
        gr_set_mask_bits(0, check == k_throughout);
        const auto frame = [&](int32_t oy, double shift) {
            fg_scene::clear(oy);
            gr_vram_transfer_in(x - 2, oy + y - 2, 5, 5, block.data());
            if (check == k_by_record) gr_set_mask_bits(0, 1);
            fg_scene::triangles(oy, shift);
            if (check == k_by_record) gr_set_mask_bits(0, 0);
        };
        fg_scene::two_flips(frame);
        FgExecStats st;
        fg_exec_stats(&st);
        ASSERT_EQ(st.generated - st0.generated, 1u);
        const int32_t oy = st.src_older ? 0 : 240;
        const int S = glr::s_hr_scale;
        const auto pixel = [&](GLuint fbo) {
            std::array<uint8_t, 4> px{};
            glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            glr::glReadPixels(x * S, (oy + y) * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            return px;
        };
        const std::array<uint8_t, 4> gen = pixel(glr::s_fg_hr_fbo), real = pixel(glr::s_hr_fbo);
        EXPECT_GT(real[2], 128) << "the block in the real frame";
        if (checked) {
            EXPECT_GT(gen[2], 128) << "the block kept under the half-way triangle";
            EXPECT_LT(gen[0], 128);
        } else {
            EXPECT_GT(gen[0], 128) << "the half-way triangle over the block";
        }
        EXPECT_EQ(glr::s_stencil_valid, 1) << "the renderer's own stencil record";
        gl_renderer_set_frame_generation(0);
        gl_renderer_render_thread_stop();
        gr_set_mask_bits(0, 0);
    }
    unsetenv("PSX_FRAME_GEN_FORCE");
}

// A present-shot burst names each frame by its kind and the flips seen: generated frames 'g', real ones 'r'.
TEST_F(GlRenderThread, PresentShotBurstsTagGeneratedFrames) {
    if (glr::s_swaps_total) GTEST_SKIP() << "the burst count was read by an earlier present in this process";
    setenv("PSX_PRESENT_SHOT_BURST", "10", 1);
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    char name[] = "/tmp/korvalith_burst_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path dir = name;
    ASSERT_TRUE(fg_scene::start_generation());
    fg_scene::show(0);
    fg_scene::show(240);
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request((dir / "b").c_str()), 1);
    for (int f = 0; f < 12 && present_shot_seq() == seq; ++f) {
        const int32_t oy = f % 2 ? 240 : 0;
        fg_scene::frame(oy, 20.0 * f);
        fg_scene::show(oy);
        usleep(15000);
    }
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(present_shot_ok(), 1);
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 10u);
    int generated = 0;
    unsigned long long last_flip = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        int index = -1;
        char kind = 0;
        unsigned long long flip = 0;
        ASSERT_EQ(std::sscanf(files[i].c_str(), "b_%d_%c_f%llu.png", &index, &kind, &flip), 3) << files[i];
        EXPECT_EQ(index, int(i));
        EXPECT_TRUE(kind == 'g' || kind == 'r') << files[i];
        generated += kind == 'g';
        EXPECT_GE(flip, last_flip) << files[i];
        last_flip = flip;
    }
    EXPECT_GE(generated, 1);
    EXPECT_EQ(files[0][5], 'r') << "the request's own present is a real one";
    gl_renderer_set_frame_generation(0);
    std::filesystem::remove_all(dir);
    unsetenv("PSX_FRAME_GEN_FORCE");
    unsetenv("PSX_PRESENT_SHOT_BURST");
}

}  // namespace
