// render_gl/gl_swap.cpp — the last step of every present: the host's overlay images over the frame, the
// screenshot requests, and the swap with its counters and interval.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_osd.h"
#include "host/screenshot.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_gl/frame_gen_exec.h"
#include "render_gl/gl_internal.h"
#include "state/psx_rewind.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate.h"

namespace glr {

// Puts host images over the finished frame, answers screenshot requests and swaps the window.
// gl_swap_with_osd keeps that order, so a shot read from the window holds the overlays too. During
// a replay it draws the images carried in s_rth_ov; otherwise it asks their owners for them. The
// overlays share one texture, drawn by gl_draw_osd_image at spots worked out by the overlay_place
// functions, and a burst of shots keeps its state from one present to the next. The interval calls
// at the end stand apart from this path.
uint64_t s_swaps_total = 0;

namespace {

// One texture serves the overlays in turn. The size is that of the last upload and has to match
// the texture's storage, because it decides between replacing pixels and allocating anew.
GLuint   s_osd_tex = 0;
int      s_osd_tw = 0, s_osd_th = 0;

// Present shots: single shots, or bursts of consecutive presents written as numbered files, each with its
// kind ('r' real, 'g' generated) and the flip count frame generation had seen.
int                                s_burst = -1;
// The pixels stay in memory until the burst ends, so no PNG is encoded between its presents.
std::vector<std::vector<uint8_t>> s_burst_frames;
std::vector<char>                  s_burst_kind;
std::vector<uint64_t>              s_burst_flip;
// s_burst_i counts the frames taken and also marks a running burst: 0 means the next request
// starts one. The size is fixed by the first frame.
int                                s_burst_i = 0, s_burst_w = 0, s_burst_h = 0;
std::string                        s_burst_path;

// The variable is read once. The whole text must be a positive decimal number: "12" gives 12,
// "500" is cut to 240, while "12x" or "-3" gives 0, which means single shots.
int burst_count(void) {
    if (s_burst < 0) {
        const char *v = std::getenv("PSX_PRESENT_SHOT_BURST");
        char       *end = nullptr;
        const long  n = v ? std::strtol(v, &end, 10) : 0;
        s_burst = (!v || end == v || *end || n <= 0) ? 0 : (n > 240 ? 240 : int(n));
    }
    return s_burst;
}

// The window as tightly packed RGB rows, the top row first; false when it cannot be allocated.
bool read_window_rgb(int w, int h, std::vector<uint8_t> *out) {
    std::vector<uint8_t> bottom_up;
    try {
        bottom_up.resize(size_t(w) * size_t(h) * 3);
        out->resize(bottom_up.size());
    } catch (const std::bad_alloc &) {
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Rows are w * 3 bytes without padding. At the default alignment of 4 a 1366-pixel row of 4098
    // bytes would be written as 4100 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t row = size_t(w) * 3;
    // GL returns the bottom row first, so with h = 3 output row 0 comes from row 2.
    for (int y = 0; y < h; ++y) std::memcpy(out->data() + size_t(y) * row, bottom_up.data() + size_t(h - 1 - y) * row, row);
    return true;
}

// Written beside the target first and renamed, so a failed write leaves no partial file behind.
bool write_png(const std::string &path, const std::vector<uint8_t> &rgb, int w, int h) {
    return png_write_channels_file(path.c_str(), rgb.data(), w, h, 3) != 0;
}

// Once present_shot_take has handed over a path, each way out has to reach present_shot_done, at
// once for a single shot and after the last frame for a burst.
void present_shots(int ww, int wh) {
    const int n = burst_count();
    if (n == 0) {
        char path[512];
        if (!present_shot_take(path, sizeof path)) return;
        std::vector<uint8_t> rgb;
        const bool ok = ww > 0 && wh > 0 && read_window_rgb(ww, wh, &rgb) && write_png(path, rgb, ww, wh);
        present_shot_done(ok ? 1 : 0);
        return;
    }
    bool stop = false;
    if (s_burst_i == 0) {
        char path[512];
        if (!present_shot_take(path, sizeof path)) return;
        if (ww <= 0 || wh <= 0) {
            present_shot_done(0);
            return;
        }
        s_burst_path = path;
        s_burst_w = ww;
        s_burst_h = wh;
        s_burst_frames.assign(size_t(n), {});
        s_burst_kind.assign(size_t(n), 'r');
        s_burst_flip.assign(size_t(n), 0);
    }
    // A changed window size or a failed allocation ends the burst early, as its files share one
    // size.
    if (ww == s_burst_w && wh == s_burst_h && read_window_rgb(ww, wh, &s_burst_frames[size_t(s_burst_i)])) {
        s_burst_kind[size_t(s_burst_i)] = s_fg_presenting ? 'g' : 'r';
        FgExecStats st;
        fg_exec_stats(&st);
        s_burst_flip[size_t(s_burst_i)] = st.flips;
        ++s_burst_i;
    } else {
        stop = true;
    }
    if (s_burst_i < n && !stop) return;
    // A burst cut short reports failure, yet the frames it did take are still written.
    bool ok = s_burst_i == n;
    for (int i = 0; i < s_burst_i; ++i) {
        char name[600];
        // Path "a.png", frame 3, real, 120 flips gives "a.png_03_r_f120.png".
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst_path.c_str(), i, s_burst_kind[size_t(i)],
                      static_cast<unsigned long long>(s_burst_flip[size_t(i)]));
        // write_png stands before ok so that one failed file does not keep the later ones from
        // being written.
        ok = write_png(name, s_burst_frames[size_t(i)], s_burst_w, s_burst_h) && ok;
    }
    s_burst_frames.clear();
    s_burst_i = 0;
    present_shot_done(ok ? 1 : 0);
}

// With the present thread on, the frame drawn into the current slot is handed over instead.
void gl_present_swap(void) {
    if (!pt_swap()) sdl3::SDL_GL_SwapWindow(s_win);
}

void gl_swap_now(void) {
    // A nonzero answer ends the call here: nothing is swapped, counted or timed.
    if (fg_gl_keep_real()) return;
    ++s_swaps_total;
    // The clock is read only when the dynamic scale or the replay will take the result.
    const bool timed = s_dyn_on || rth_replaying();
    const uint64_t t0 = timed ? sdl3::SDL_GetPerformanceCounter() : 0;
    gl_present_swap();
    if (!timed) return;
    const uint64_t ticks = sdl3::SDL_GetPerformanceCounter() - t0;
    if (s_dyn_on) dyn_note_swap(ticks);
    if (rth_replaying()) rthf_note_swap(ticks);
}

}  // namespace

// The image grows by whole steps of 480 window lines, from 1 up to 8. At 1080 lines k is 2 and the
// margin 16, so a 100x20 image lands at 16,16 as 200x40.
GlOverlayPlace overlay_place_osd(int, int win_h, int w, int h) {
    const int k = win_h < 480 ? 1 : (win_h >= 4320 ? 8 : win_h / 480), m = 8 * k;
    return GlOverlayPlace{m, m, k * w, k * h};
}

// Right edge, centred in height. In 1920x1080 a 20x100 image becomes 40x200 at 1864,440. An image
// too large for the window falls back to the margin on that axis.
GlOverlayPlace overlay_place_volume(int win_w, int win_h, int w, int h) {
    const int k = win_h < 480 ? 1 : (win_h >= 4320 ? 8 : win_h / 480), m = 8 * k;
    const int x = k * w + m >= win_w ? m : win_w - k * w - m;
    const int y = k * h >= win_h ? m : (win_h - k * h) / 2;
    return GlOverlayPlace{x, y, k * w, k * h};
}

// Slide 0 puts the strip just below the window and 1 shows it whole. With 1080 lines, h = 60 and
// slide 0.5, dh is 135 and y is 1080 - 68 = 1012. Results under 8 lines use h itself.
GlOverlayPlace overlay_place_rewind(int win_w, int win_h, int, int h, float slide) {
    const int dh = int64_t(win_h) * h >= 3840 ? int(int64_t(win_h) * h / 480) : h;
    return GlOverlayPlace{0, win_h - int(float(dh) * slide + 0.5f), win_w, dh};
}

int ov_needs_present(void) { return rth_replaying() ? s_rth_ov.needs_present : host_osd_needs_present(); }

// x and y count from the window's top left; w and h are the source size, dw and dh the size on
// screen.
void gl_draw_osd_image(const uint32_t *pixels, int w, int h, int dw, int dh, int x, int y, int win_w, int win_h) {
    if (!pixels || w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || !s_present_prog || win_w <= 0 || win_h <= 0) return;
    glActiveTexture(GL_TEXTURE0);
    if (!s_osd_tex) s_osd_tex = new_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w == s_osd_tw && h == s_osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_tw = w;
        s_osd_th = h;
    }
    // Cutting dw or dh makes the viewport smaller; the image coordinates passed below stay the
    // same.
    if (x + dw > win_w) dw = win_w - x;
    if (y + dh > win_h) dh = win_h - y;
    if (dw <= 0 || dh <= 0) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // GL counts the viewport from the bottom: in a 1080-line window y = 16 and dh = 40 give 1024.
    glViewport(x, win_h - y - dh, dw, dh);
    present_use(0);
    if (s_present_uTex != -1) glUniform1i(s_present_uTex, 0);
    if (s_present_uGamma != -1) glUniform1f(s_present_uGamma, 1.0f);
    present_set_scanline(s_present_uScanline, s_present_uScanStrength, s_present_uScanLines, s_present_uScanScale, 0, 0,
                         0.0f);
    present_set_rect(0, 0, 1, 1, 0, 0, 0);
    glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
}

void gl_swap_without_osd(void) { gl_swap_now(); }

void gl_swap_with_osd(void) {
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    if (rth_replaying()) {
        // A replayed present: the images came with the record, and the producer told their owners.
        const GlRthOverlay &o = s_rth_ov;
        // Later images cover earlier ones, so the one stretched over the whole window comes last.
        if (s_present_prog && s_ctx && ww >= 1 && wh >= 1) {
            if (o.pixels[0]) {
                const GlOverlayPlace p = overlay_place_osd(ww, wh, o.w[0], o.h[0]);
                gl_draw_osd_image(o.pixels[0], o.w[0], o.h[0], p.w, p.h, p.x, p.y, ww, wh);
            }
            if (o.pixels[1]) {
                const GlOverlayPlace p = overlay_place_volume(ww, wh, o.w[1], o.h[1]);
                gl_draw_osd_image(o.pixels[1], o.w[1], o.h[1], p.w, p.h, p.x, p.y, ww, wh);
            }
            if (o.pixels[2]) {
                const GlOverlayPlace p = overlay_place_rewind(ww, wh, o.w[2], o.h[2], o.slide);
                gl_draw_osd_image(o.pixels[2], o.w[2], o.h[2], p.w, p.h, p.x, p.y, ww, wh);
            }
            if (o.pixels[3]) gl_draw_osd_image(o.pixels[3], o.w[3], o.h[3], ww, wh, 0, 0, ww, wh);
        }
        // Screenshots are served on the emulation thread, which presents the frame they were asked in; a
        // burst it began goes on here, over real and generated frames alike.
        if (s_burst_i > 0) present_shots(ww, wh);
        gl_swap_now();
        return;
    }
    if (s_present_prog && s_ctx && ww >= 1 && wh >= 1) {
        const uint32_t *px = nullptr;
        int             w = 0, h = 0;
        if (host_osd_image(&px, &w, &h) && px) {
            const GlOverlayPlace p = overlay_place_osd(ww, wh, w, h);
            gl_draw_osd_image(px, w, h, p.w, p.h, p.x, p.y, ww, wh);
        }
        if (host_osd_volume_image(&px, &w, &h) && px) {
            const GlOverlayPlace p = overlay_place_volume(ww, wh, w, h);
            gl_draw_osd_image(px, w, h, p.w, p.h, p.x, p.y, ww, wh);
        }
        if (psx_rewind_overlay_image(&px, &w, &h) && px) {
            const GlOverlayPlace p = overlay_place_rewind(ww, wh, w, h, psx_rewind_slide());
            gl_draw_osd_image(px, w, h, p.w, p.h, p.x, p.y, ww, wh);
        }
        if (psx_savestate_menu_overlay_image(&px, &w, &h) && px) gl_draw_osd_image(px, w, h, ww, wh, 0, 0, ww, wh);
    }
    // Called on each live present, even when no image was drawn.
    host_osd_present_done();
    present_shots(ww, wh);
    gl_swap_now();
}

// Only forgets the texture, without deleting it. The size must go too, or an image of the old size
// would be sent to a new texture that has no storage for it.
void swap_reset_state(void) {
    s_osd_tex = 0;
    s_osd_tw = s_osd_th = 0;
}

}  // namespace glr

using namespace glr;

void gl_renderer_set_swap_interval(int32_t interval) {
    rth_take("swap_interval");
    s_swap_interval = interval;
    s_pt_interval.store(interval, std::memory_order_relaxed);
    s_pt_interval_gen.fetch_add(1, std::memory_order_relaxed);
    // Without a context the value is only remembered.
    if (!s_ctx) return;
    // SDL uses a negative interval for adaptive sync, which a driver may refuse; plain sync at 1
    // takes its place.
    if (!sdl3::SDL_GL_SetSwapInterval(interval) && interval < 0) {
        sdl3::SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}

// -2 stands for no answer, since -1 is a valid interval.
int32_t gl_renderer_get_swap_interval(void) {
    if (!s_ctx) return -2;
    int v = 0;
    return sdl3::SDL_GL_GetSwapInterval(&v) ? v : -2;
}
