// The present thread's GL side: in a shown window under a private Xvfb (GLX lets two contexts be current on
// one window) the slots it asks for, a slow present holding every later submit, a resize re-creating the
// current slot, the picture reaching the window, an incomplete slot handing the swaps back; and under SDL's
// offscreen driver (EGL refuses that) the refusal line with swaps left on the render thread.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"
#include "render_gl/frame_gen_exec.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/present_thread.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "tests/host/x_window.h"
#include "tests/host/xvfb.h"
#include "tests/render_gl/fakes/fg_scene.h"
#include "tests/render_gl/fakes/gl_host_env.h"

namespace {

sdl3::SDL_Window *open_shown_window(const char *driver, int w, int h) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    if (!sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO)) return nullptr;
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DOUBLEBUFFER, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    return sdl3::SDL_CreateWindow("korvalith present thread test", w, h, sdl3::SDL_WINDOW_OPENGL);
}

// A 320 x 240 display at VRAM 0, 0 filled with one colour (0xBBGGRR), presented and ended as a frame.
void present_fill(uint32_t bgr) {
    gpu_write_gp0(0x02000000u | bgr);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0((240u << 16) | 320u);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
}

// A frame, then the context taken back: the render thread has run it when this returns.
void present_fill_here(uint32_t bgr) {
    present_fill(bgr);
    gl_renderer_render_thread_sync("test");
}

// The X server answers a resize with an event: pumped until the drawable has the new size.
bool resize(sdl3::SDL_Window *window, int w, int h) {
    sdl3::SDL_SetWindowSize(window, w, h);
    for (int i = 0; i < 200; ++i) {
        sdl3::SDL_PumpEvents();
        int ww = 0, wh = 0;
        sdl3::SDL_GetWindowSizeInPixels(window, &ww, &wh);
        if (ww == w && wh == h) return true;
        usleep(10000);
    }
    return false;
}

// The internal format of a slot's texture, asked on the thread holding the drawing context.
GLenum slot_format(int slot) {
    using GetLevel = void(APIENTRY *)(GLenum, GLint, GLenum, GLint *);
    const auto get = reinterpret_cast<GetLevel>(sdl3::SDL_GL_GetProcAddress("glGetTexLevelParameteriv"));
    GLint format = 0;
    if (!get) return 0;
    glr::glBindTexture(GL_TEXTURE_2D, glr::s_pts_tex[slot]);
    get(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glr::glBindTexture(GL_TEXTURE_2D, 0);
    return GLenum(format);
}

// The window's own alpha bits, asked of the driver directly (framebuffer 0 is the window, not a slot).
GLint back_buffer_alpha(void) {
    using Bind = void(APIENTRY *)(GLenum, GLuint);
    using GetAttachment = void(APIENTRY *)(GLenum, GLenum, GLenum, GLint *);
    const auto bind = reinterpret_cast<Bind>(sdl3::SDL_GL_GetProcAddress("glBindFramebuffer"));
    const auto get = reinterpret_cast<GetAttachment>(sdl3::SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
    GLint alpha = -1;
    if (!bind || !get) return alpha;
    bind(GL_FRAMEBUFFER, 0);
    get(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    return alpha;
}

PresentThreadStats stats(void) {
    PresentThreadStats st{};
    pt_get_stats(&st);
    return st;
}

class PresentThreadSuite : public ::testing::Test {
protected:
    static void open(const char *driver) {
        s_window = open_shown_window(driver, 320, 240);
        ASSERT_NE(s_window, nullptr) << "no SDL video (" << driver << ")";
        gr_set_backend(1);
        gr_set_scale(1);
        ASSERT_EQ(gl_renderer_init_context(s_window), 1);
    }
    static void close() {
        gl_renderer_shutdown();
        if (s_window) glfake::close_window(s_window);
        s_window = nullptr;
    }
    void SetUp() override {
        fake::reset();
        glfake::reset();
        gl_renderer_set_cpu_auth_dual(0);
        resize(s_window, 320, 240);
        gpu_init();
        for (uint32_t word : {0x08000001u, 0x05000000u, 0x03000000u}) gpu_write_gp1(word);  // 320 x 240 at 0, 0
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_present_thread(0, 3);
        glr::s_pt_slow_present_ms = 0;
    }
    static inline sdl3::SDL_Window *s_window = nullptr;
};

class PresentThreadX : public PresentThreadSuite {
protected:
    static void SetUpTestSuite() {
        s_xvfb = new Xvfb;
        ASSERT_TRUE(s_xvfb->ok()) << "no Xvfb";
        setenv("DISPLAY", s_xvfb->display().c_str(), 1);
        open("x11");
        sdl3::SDL_SetWindowPosition(s_window, 0, 0);
    }
    static void TearDownTestSuite() {
        close();
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    static inline Xvfb *s_xvfb = nullptr;
};

// The slots take the back buffer's alpha: none gives RGB8; alpha bits, or a query that failed, RGBA8.
TEST(PresentThreadFormat, SlotFormatFollowsTheBackBuffersAlpha) {
    struct Case {
        int answered;
        GLint alpha;
        GLenum format;
    };
    for (const Case &c : {Case{1, 8, GL_RGBA8}, Case{1, 1, GL_RGBA8}, Case{1, 0, GL_RGB8}, Case{1, -1, GL_RGB8},
                          Case{0, 0, GL_RGBA8}, Case{0, 8, GL_RGBA8}})
        EXPECT_EQ(glr::pt_slot_format(c.answered, c.alpha), c.format) << c.answered << " " << c.alpha;
}

TEST_F(PresentThreadX, SlotsWantedAreClampedAndUsed) {
    struct Case {
        int want, slots, expect;
    };
    for (const Case &c : {Case{1, 9, 4}, Case{1, 0, 2}, Case{1, 3, 3}, Case{1, 2, 2}, Case{0, 3, 0}}) {
        gl_renderer_set_present_thread(c.want, c.slots);
        ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
        EXPECT_EQ(gl_renderer_present_thread_active(), c.expect ? 1 : 0) << c.slots;
        if (c.expect) {
            EXPECT_EQ(glr::s_pt_slots, c.expect) << c.slots;
        }
        for (int i = 0; i < 3; ++i) present_fill(0x00FF00);
        gl_renderer_render_thread_sync("test");
        pt_drain();
        if (c.expect) {
            // Xvfb's windows have no alpha: these slots are the RGB8 ones.
            EXPECT_EQ(slot_format(0), GLenum(back_buffer_alpha() > 0 ? GL_RGBA8 : GL_RGB8));
        }
        const PresentThreadStats st = stats();
        if (c.expect) {
            EXPECT_EQ(st.slots, c.expect);
            EXPECT_EQ(st.submits, 3u) << c.slots;
            EXPECT_EQ(st.presents, 3u) << c.slots;
        }
        char json[512];
        const int n = gl_renderer_present_thread_json(json, sizeof json);
        ASSERT_GT(n, 0);
        const std::string text(json, size_t(n));
        EXPECT_NE(text.find("\"active\":" + std::to_string(c.expect ? 1 : 0) + ","), std::string::npos) << text;
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gl_renderer_present_thread_active(), 0);
        EXPECT_EQ(pt_running(), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(glr::s_pts_fbo[i], 0u) << "slot " << i << " left after the stop";
    }
}

TEST_F(PresentThreadX, SlowPresentWithTwoSlotsMakesEveryLaterSubmitWait) {
    gl_renderer_set_present_thread(1, 2);
    glr::s_pt_slow_present_ms = 80;
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    constexpr int k_frames = 5;
    for (int i = 0; i < k_frames; ++i) present_fill(0x0000FF);
    gl_renderer_render_thread_sync("test");
    pt_drain();
    const PresentThreadStats st = stats();
    // A present the render thread found stale is skipped, so fewer may be submitted; each after the first waits.
    EXPECT_GE(st.submits, 3u);
    EXPECT_EQ(st.waits, st.submits - 1);
    EXPECT_GE(st.wait_ns, (st.submits - 2) * 40000000u);  // each waited a good part of a present
    EXPECT_GE(st.present_max_ns, 80000000u);
    EXPECT_EQ(st.presents, st.submits);
}

TEST_F(PresentThreadX, ResizeRecreatesTheCurrentSlotAndThePresentSideFollows) {
    gl_renderer_set_present_thread(1, 2);
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    present_fill_here(0x00FF00);
    present_fill_here(0x00FF00);
    pt_drain();
    ASSERT_EQ(pt_current(), 0);
    EXPECT_EQ(glr::s_pts_gen[0], 1);
    EXPECT_EQ(glr::s_pts_w[0], 320);
    const GLuint old_tex = glr::s_pts_tex[0];
    ASSERT_TRUE(resize(s_window, 400, 300));
    present_fill_here(0x00FF00);
    EXPECT_EQ(glr::s_pts_gen[0], 2);
    EXPECT_EQ(glr::s_pts_w[0], 400);
    EXPECT_EQ(glr::s_pts_h[0], 300);
    EXPECT_EQ(glr::s_pts_gen[1], 1) << "only the current slot is made again";
    pt_drain();
    EXPECT_EQ(glr::s_ptp_gen[0], 2) << "the present side still reads texture " << old_tex;
    present_fill_here(0x00FF00);  // slot 1, still 320 x 240, is made again too
    pt_drain();
    EXPECT_EQ(glr::s_pts_gen[1], 2);
    EXPECT_EQ(glr::s_ptp_gen[1], 2);
    EXPECT_EQ(stats().presents, 4u);
}

// The drawing context is made current on the window only with no present in flight: the driver shares
// the window's buffers among the contexts bound to it and frees them on a make-current after a resize.
TEST_F(PresentThreadX, TakingTheDrawingContextWaitsOutThePresentInFlight) {
    gl_renderer_set_present_thread(1, 3);
    glr::s_pt_slow_present_ms = 150;
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    present_fill_here(0x00FF00);
    PresentThreadStats st = stats();
    EXPECT_EQ(st.submits, 1u);
    EXPECT_EQ(st.presents, st.submits) << "taken here while a present still drew";
    ASSERT_TRUE(resize(s_window, 400, 300));
    present_fill_here(0x00FF00);
    st = stats();
    EXPECT_EQ(st.submits, 2u);
    EXPECT_EQ(st.presents, st.submits) << "taken here after the resize while a present still drew";
}

TEST_F(PresentThreadX, ThePresentedFrameReachesTheWindow) {
    gl_renderer_set_present_thread(1, 3);
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    for (int i = 0; i < 4; ++i) present_fill(0xFF0000);  // blue
    gl_renderer_render_thread_sync("test");
    pt_drain();
    int x = 0, y = 0;
    sdl3::SDL_GetWindowPosition(s_window, &x, &y);
    int sw = 0, sh = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(x_screen_shot(s_xvfb->display(), &sw, &sh, &rgb));
    ASSERT_GE(sw, x + 320);
    ASSERT_GE(sh, y + 240);
    for (const int *p : {(const int[]){10, 10}, (const int[]){160, 120}, (const int[]){310, 230}}) {
        const unsigned char *px = &rgb[(size_t(y + p[1]) * size_t(sw) + size_t(x + p[0])) * 3];
        EXPECT_LT(px[0], 40) << p[0] << "," << p[1];
        EXPECT_LT(px[1], 40) << p[0] << "," << p[1];
        EXPECT_GT(px[2], 200) << p[0] << "," << p[1];
    }
}

// Frame generation with the present thread: the real frame held back goes through the slots after the
// generated one. The slot submitted last but one holds the generated picture (a triangle half-way between
// its two real positions), the last one the real frame, and the window shows the real frame.
TEST_F(PresentThreadX, AKeptRealFrameFollowsItsGeneratedFrameThroughTheSlots) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_set_present_thread(1, 4);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(144, 59.94);
    gl_renderer_render_thread_frame_boundary();
    // An on-screen message: each present record carries it, and the generated frame shows the held-back one's.
    glfake::osd = glfake::Image{std::vector<uint32_t>(64, 0xFF00FF00u), 8, 8};
    const int told = glfake::osd_present_done_calls;
    fg_scene::show(0);
    fg_scene::show(240);
    fg_scene::frame(0, 0);
    fg_scene::show(0);
    fg_scene::frame(240, 100);
    const uint64_t submits = stats().submits;
    fg_scene::show(240);
    usleep(40000);  // the real frame is shown at the tick one step later
    gl_renderer_render_thread_sync("test");
    pt_drain();
    FgExecStats st;
    fg_exec_stats(&st);
    ASSERT_EQ(st.generated, 1u);
    ASSERT_EQ(st.real, 1u);
    const PresentThreadStats p = stats();
    EXPECT_GE(p.submits, submits + 2) << "the generated frame and the kept one";
    EXPECT_EQ(p.presents, p.submits);
    // Where triangle 15's corner lies half-way, and where it lies in the real frame shown (window rows
    // upwards; display and window are both 320 x 240).
    const int32_t oy = st.src_older ? 0 : 240;
    const fg_scene::Vertex mid = fg_scene::vertex(15, 0, 50, oy), last = fg_scene::vertex(15, 0, 100, 240);
    const int gx = int(std::lround(mid.sx)) + 2, gy = 239 - (int(std::lround(mid.sy)) + 2 - oy);
    const int rx = int(std::lround(last.sx)) + 2, ry = 239 - (int(std::lround(last.sy)) + 2 - 240);
    const auto pixel = [](int slot, int x, int y) {
        std::array<uint8_t, 4> px{};
        glr::p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, glr::s_pts_fbo[slot]);
        glr::glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glr::p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
        return px;
    };
    const auto red = [&](int slot, int x, int y) { return pixel(slot, x, y)[0] > 128; };
    const int n = p.slots, cur = pt_current(), real = (cur + n - 1) % n, generated = (cur + n - 2) % n;
    EXPECT_TRUE(red(generated, gx, gy)) << "generated, slot " << generated;
    const std::array<uint8_t, 4> message = pixel(generated, 10, 239 - 10);
    EXPECT_GT(message[1], 200) << "the message at (8, 8) on the generated frame";
    EXPECT_LT(message[0], 60);
    EXPECT_EQ(glfake::osd_present_done_calls - told, 4) << "told once per recorded present, never from the render thread";
    EXPECT_FALSE(red(real, gx, gy)) << "real, slot " << real;
    EXPECT_TRUE(red(real, rx, ry)) << "real, slot " << real;
    int x = 0, y = 0, sw = 0, sh = 0;
    sdl3::SDL_GetWindowPosition(s_window, &x, &y);
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(x_screen_shot(s_xvfb->display(), &sw, &sh, &rgb));
    ASSERT_GE(sw, x + 320);
    ASSERT_GE(sh, y + 240);
    const auto screen_red = [&](int px, int py) {
        return rgb[(size_t(y + 239 - py) * size_t(sw) + size_t(x + px)) * 3] > 128;
    };
    EXPECT_TRUE(screen_red(rx, ry)) << "the window ends on the real frame";
    EXPECT_FALSE(screen_red(gx, gy));
    gl_renderer_set_frame_generation(0);
    unsetenv("PSX_FRAME_GEN_FORCE");
}

TEST_F(PresentThreadX, IncompleteSlotEndsTheThreadAndSwapsReturn) {
    GLint max = 0;
    glr::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    ASSERT_GT(max, 0);
    gl_renderer_set_present_thread(1, 2);
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    present_fill_here(0x00FF00);
    // A window wider than any texture: the slot cannot be made whole.
    ASSERT_TRUE(resize(s_window, max + 16, 64));
    testing::internal::CaptureStdout();
    present_fill_here(0x00FF00);
    present_fill_here(0x00FF00);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "korvalith: present thread: slot FBO incomplete; swaps stay on the render thread\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << "said once";
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(stats().presents, 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(glr::s_pts_fbo[i], 0u) << "slot " << i;
}

class PresentThreadOffscreen : public PresentThreadSuite {
protected:
    static void SetUpTestSuite() {
        unsetenv("DISPLAY");  // EGL would pick the X11 platform of a server that has gone
        open("offscreen");
    }
    static void TearDownTestSuite() { close(); }
};

TEST_F(PresentThreadOffscreen, RefusedContextLeavesSwapsOnTheRenderThread) {
    gl_renderer_set_present_thread(1, 3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("korvalith: present thread: start failed; swaps stay on the render thread\n"), std::string::npos)
        << out;
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(pt_running(), 0);
    for (int i = 0; i < 3; ++i) present_fill(0x00FF00);
    gl_renderer_render_thread_sync("test");
    char json[2048];
    const int n = gl_renderer_render_thread_json(json, sizeof json);
    const std::string text(json, size_t(n));
    EXPECT_NE(text.find("\"frames_consumed\":3,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"present_thread\":{\"active\":0,"), std::string::npos) << text;
}

}  // namespace
