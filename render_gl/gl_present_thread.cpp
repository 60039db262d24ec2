// render_gl/gl_present_thread.cpp — the present thread's GL side: a second context shared with the drawing
// one, the off-screen slots presentation draws into while it runs, the fence in place of the swap, and the
// present callback that copies a slot to the window and swaps there.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "render_gl/gl_internal.h"
#include "render_gl/present_thread.h"

namespace glr {

// The per-slot arrays hold four entries, the upper bound that gl_renderer_set_present_thread puts
// on s_pt_slots. While s_pt_on is 0, binds of framebuffer 0 reach the window itself.
int              s_pt_want = 0, s_pt_slots = 3, s_pt_on = 0;
GLenum           s_pt_format = GL_RGBA8;
// Textures are shared between the two contexts but framebuffer objects are not, so these FBO names
// mean something only in the drawing context; the present side keeps its own in s_ptp_fbo.
GLuint           s_pts_fbo[4] = {}, s_pts_rb[4] = {}, s_pts_tex[4] = {};
// s_pts_gen goes up each time a slot's texture is rebuilt. The present side compares it with
// s_ptp_gen to learn that its attachment is stale.
int              s_pts_w[4] = {}, s_pts_h[4] = {}, s_pts_gen[4] = {};
std::atomic<int> s_pt_interval_gen{0}, s_pt_interval{1};
int              s_pt_slow_present_ms = 0;
int              s_ptp_gen[4] = {};

// The window's back buffer has alpha unless it answers 0 bits.
GLenum pt_slot_format(int answered, GLint alpha_bits) { return answered && alpha_bits <= 0 ? GL_RGB8 : GL_RGBA8; }

namespace {

sdl3::SDL_GLContextState *s_pt_ctx = nullptr;
// Present context only.
GLuint s_ptp_fbo[4] = {};
int    s_ptp_interval_gen = -1;

// Needs the drawing context current. The zeroed names and size make pt_target_fbo rebuild the
// slot; the generation is left alone so that a rebuild still counts up from it.
void free_slot(int i) {
    if (s_pts_fbo[i]) glDeleteFramebuffers(1, &s_pts_fbo[i]);
    if (s_pts_rb[i]) glDeleteRenderbuffers(1, &s_pts_rb[i]);
    if (s_pts_tex[i]) glDeleteTextures(1, &s_pts_tex[i]);
    s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
    s_pts_w[i] = s_pts_h[i] = 0;
}

GLenum probe_format(void) {
    using GetAttachment = void(APIENTRY *)(GLenum, GLenum, GLenum, GLint *);
    const auto get = reinterpret_cast<GetAttachment>(sdl3::SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
    if (!get) return pt_slot_format(0, 0);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    // Errors left from earlier calls would otherwise be taken for a failure of the query below.
    gl_drain_errors();
    GLint alpha = 8;
    get(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    return pt_slot_format(glGetError() == GL_NO_ERROR, alpha);
}

int pt_cb_ctx(void *, int make_current) {
    if (make_current) {
        if (!sdl3::SDL_GL_MakeCurrent(s_win, s_pt_ctx)) return 0;
        s_ptp_interval_gen = -1;
        return 1;
    }
    // These FBOs belong to the present context, so they go while it is still current. Zeroed
    // generations force a fresh attach if the thread is started again.
    for (int i = 0; i < 4; ++i) {
        if (s_ptp_fbo[i]) glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    glFinish();
    sdl3::SDL_GL_MakeCurrent(s_win, nullptr);
    return 1;
}

uint64_t pt_cb_present(void *, int slot, uint64_t fence) {
    const int gen = s_pt_interval_gen.load(std::memory_order_relaxed);
    if (gen != s_ptp_interval_gen) {
        s_ptp_interval_gen = gen;
        const int interval = s_pt_interval.load(std::memory_order_relaxed);
        // A negative interval asks for adaptive sync, which a driver may refuse; plain vsync is
        // then used instead.
        if (!sdl3::SDL_GL_SetSwapInterval(interval) && interval < 0) sdl3::SDL_GL_SetSwapInterval(1);
    }
    if (fence) {
        const GLsync sync = reinterpret_cast<GLsync>(uintptr_t(fence));
        // This holds back the GPU, not this thread, until the slot's drawing is done. Deleting the
        // sync straight after is allowed, since GL keeps it alive until the wait has finished.
        glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(sync);
    }
    // The slot's texture and size are the drawing side's; the queue's lock orders them before this.
    if (!s_ptp_fbo[slot]) glGenFramebuffers(1, &s_ptp_fbo[slot]);
    // Generation 0 means never attached. After a resize the slot may go from 1 to 2 while this
    // side still holds 1, so the new texture is attached. Comparing texture names would not do, as
    // GL can reuse a deleted name.
    if (s_ptp_gen[slot] != s_pts_gen[slot] || !s_ptp_gen[slot]) {
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
        s_ptp_gen[slot] = s_pts_gen[slot];
    }
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    if (ww < 1) ww = 1;
    if (wh < 1) wh = 1;
    const int sw = s_pts_w[slot], sh = s_pts_h[slot];
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor box would clip both the clear and the blit.
    glDisable(GL_SCISSOR_TEST);
    // The window can change size between drawing a slot and presenting it. Equal sizes copy pixel
    // for pixel; otherwise, say 1280x720 into 1920x1080, the image is stretched with linear
    // filtering.
    if (sw == ww && sh == wh) {
        glBlitFramebuffer(0, 0, sw, sh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glViewport(0, 0, ww, wh);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBlitFramebuffer(0, 0, sw, sh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    if (s_pt_slow_present_ms > 0) {
        // Split into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns.
        const timespec t{s_pt_slow_present_ms / 1000, long(s_pt_slow_present_ms % 1000) * 1000000L};
        nanosleep(&t, nullptr);
    }
    // Placed after the blit, so it signals once the slot's texture has been read and may be drawn
    // over.
    const GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    sdl3::SDL_GL_SwapWindow(s_win);
    return uint64_t(reinterpret_cast<uintptr_t>(done));
}

void pt_cb_dispose(void *, uint64_t fence) {
    if (fence) glDeleteSync(reinterpret_cast<GLsync>(uintptr_t(fence)));
}

// pt_end frees every slot and clears s_pt_on, so callers up the chain must check that flag again,
// as pt_swap does.
void refuse_slot(void) {
    static int said = 0;
    if (!said) std::printf("korvalith: present thread: slot FBO incomplete; swaps stay on the render thread\n");
    said = 1;
    pt_end();
}

}  // namespace

void pt_make_drawing_current(void) {
    pt_drain();
    sdl3::SDL_GL_MakeCurrent(s_win, s_ctx);
}

// Returns the current slot's FBO, building it on first use or when the window size has changed, or
// 0 for the window itself. A resize rebuilds each slot only when its turn comes.
GLuint pt_target_fbo(void) {
    const int c = pt_current();
    if (c < 0 || !s_pt_on) return 0;
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    if (ww < 1) ww = 1;
    if (wh < 1) wh = 1;
    if (s_pts_fbo[c] && s_pts_w[c] == ww && s_pts_h[c] == wh) return s_pts_fbo[c];
    // This can run inside an ordinary framebuffer bind, so the caller's texture and renderbuffer
    // bindings are saved and put back.
    GLint tex = 0, rb = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    free_slot(c);
    gl_drain_errors();
    glGenTextures(1, &s_pts_tex[c]);
    glBindTexture(GL_TEXTURE_2D, s_pts_tex[c]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(s_pt_format), ww, wh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &s_pts_rb[c]);
    glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[c]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, ww, wh);
    glGenFramebuffers(1, &s_pts_fbo[c]);
    // The raw entry point matters here: binding 0 through gl_bind_fb_redirect would call this
    // function again before the slot's size is recorded.
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pts_fbo[c]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[c], 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[c]);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, GLuint(tex));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(rb));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // Drawing into it would show nothing: the window takes the frames again.
        refuse_slot();
        return 0;
    }
    s_pts_w[c] = ww, s_pts_h[c] = wh;
    ++s_pts_gen[c];
    return s_pts_fbo[c];
}

// Returns 1 once the thread runs; on 0 the caller keeps swapping the window. The drawing context
// must be current, because the probe reads its framebuffer and the new context shares with
// whichever one is current.
int pt_begin(void) {
    if (!s_pt_want || s_pt_on || !s_win || !s_ctx) return 0;
    if (!glFenceSync || !glWaitSync || !glDeleteSync) {
        std::printf("korvalith: present thread: no sync objects; swaps stay on the render thread\n");
        return 0;
    }
    s_pt_format = probe_format();
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = sdl3::SDL_GL_CreateContext(s_win);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!s_pt_ctx) {
        std::printf("korvalith: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    sdl3::SDL_GetError());
        pt_make_drawing_current();
        return 0;
    }
    // Creating a context also makes it current here, and a context can be current on only one
    // thread, so it is released before the present thread takes it.
    sdl3::SDL_GL_MakeCurrent(s_win, nullptr);
    pt_make_drawing_current();
    for (int i = 0; i < 4; ++i) s_pts_fbo[i] = 0, s_ptp_fbo[i] = 0;
    const PresentThreadConfig config{s_pt_slots, pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
    if (!pt_start(&config)) {
        std::printf("korvalith: present thread: start failed; swaps stay on the render thread\n");
        sdl3::SDL_GL_DestroyContext(s_pt_ctx);
        s_pt_ctx = nullptr;
        pt_make_drawing_current();
        return 0;
    }
    s_pt_on = 1;
    std::printf("korvalith: present thread on (%d slots)\n", s_pt_slots);
    return 1;
}

// Does nothing when already off. The thread is stopped before the slots and its context are
// destroyed, since it uses both.
void pt_end(void) {
    if (!s_pt_on) return;
    // Pushes out pending fences, so a wait on one in the present context can complete.
    glFlush();
    pt_stop();
    s_pt_on = 0;
    for (int i = 0; i < 4; ++i) {
        free_slot(i);
        s_pts_gen[i] = 0;
    }
    sdl3::SDL_GL_DestroyContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    pt_make_drawing_current();
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
}

// Returns 1 when the frame went to the present thread and 0 when the caller must swap the window.
int pt_swap(void) {
    if (!s_pt_on) return 0;
    // Gives the slot storage even if nothing bound framebuffer 0 during this frame.
    pt_target_fbo();
    if (!s_pt_on) return 0;  // the slot was refused: the caller swaps the window
    const GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // A fence still sitting in this context's command buffer might never signal for the other
    // context.
    glFlush();
    uint64_t done = 0;
    pt_submit(uint64_t(reinterpret_cast<uintptr_t>(fence)), &done, nullptr);
    if (done) {
        const GLsync sync = reinterpret_cast<GLsync>(uintptr_t(done));
        // Makes the GPU hold later drawing until the copy behind this fence has finished.
        glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(sync);
    }
    // A slot left bound would take the next frame's drawing after it was submitted. Going back to
    // 0 lets the next redirected bind pick the new current slot. The test for a nonzero binding
    // keeps 0 from matching unused entries.
    for (GLenum which : {GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING}) {
        GLint bound = 0;
        glGetIntegerv(which, &bound);
        for (int i = 0; i < 4; ++i)
            if (bound && GLuint(bound) == s_pts_fbo[i])
                p_glBindFramebuffer_raw(which == GL_DRAW_FRAMEBUFFER_BINDING ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER, 0);
    }
    return 1;
}

void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fbo) {
    if (fbo == 0 && s_pt_on) fbo = pt_target_fbo();
    p_glBindFramebuffer_raw(target, fbo);
}

}  // namespace glr

using namespace glr;

// Slots are clamped to 2 through 4, so 1 becomes 2 and 9 becomes 4. pt_begin reads both values, so
// a change does not touch a thread already running.
void gl_renderer_set_present_thread(int want, int32_t slots) {
    s_pt_want = want != 0;
    s_pt_slots = slots < 2 ? 2 : (slots > 4 ? 4 : int(slots));
}

int gl_renderer_present_thread_active(void) { return s_pt_on; }

// Writes one named member without enclosing braces, for embedding in a larger object. The result
// is snprintf's full length, so a value of size or more means the text was cut.
int gl_renderer_present_thread_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    PresentThreadStats st{};
    pt_get_stats(&st);
    // Nanoseconds to milliseconds per present: 48000000 ns over 3 presents gives 16.000. With no
    // presents it stays 0 instead of dividing by zero.
    const double avg = st.presents ? double(st.present_ns) / double(st.presents) / 1e6 : 0.0;
    const int n = std::snprintf(buf, size_t(size),
                                "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%" PRIu64
                                ",\"presents\":%" PRIu64 ",\"waits\":%" PRIu64
                                ",\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
                                s_pt_on, st.slots, st.submits, st.presents, st.waits, double(st.wait_ns) / 1e6, avg,
                                double(st.present_max_ns) / 1e6, st.queue_high);
    return n < 0 ? 0 : n;
}
