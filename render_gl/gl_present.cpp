// render_gl/gl_present.cpp — the present program's quad and the display fitting, the present paths of a
// guest frame (VRAM, CPU image, blank, hold-last) with the skip of unchanged frames, the presentation
// records and the presentation settings.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "debug/gpu_timeline.h"
#include "debug/latency_ring.h"
#include "gpu/gpu.h"
#include "host/frame_pacer.h"
#include "host/host_frame.h"
#include "host/screenshot.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_gl/gl_internal.h"
#include "widescreen/ws_backdrop.h"

// Puts a guest frame in the window and swaps. The drawing paths fit a viewport, clear the window,
// draw one quad and end in finish_present, which records the present, copies the window for
// hold-last and swaps. The VRAM and wide paths first compare their rectangle and the dirty tiles
// with the last present and skip the draw when nothing changed, so code that alters the picture by
// other means must break that comparison, as gl_renderer_invalidate_present does. While
// interpolation is active, the VRAM path hands the frame over and leaves the pacing to it.
uint64_t g_bdg_applied = 0, g_bdg_prims = 0;
// Copies of the s_bdg_ counters from the last finished frame, taken in gl_perf_present_enter while
// the next frame counts from the start again. -999999 is the value the clear position is put back
// to.
int32_t  g_bdg_clearx = -999999, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;

namespace glr {

// fit_aspect divides by both numbers, so they must stay positive; gl_renderer_set_display_aspect
// sees to it.
int    s_aspect_num = 4, s_aspect_den = 3;
float  s_present_gamma = 1.0f, s_scanline_strength = 0.5f;
int    s_scanline_on = 0, s_fmv_filter_cfg = 0;
GLuint s_bezel_tex = 0;
// The path is 0 for VRAM, 1 for wide, 2 for a CPU image, 3 for blank and 5 for stereo. -1 matches
// none of them, so the next VRAM or wide present cannot be skipped.
int    s_last_present_path = -1, s_force_present_remaining = 0;
uint64_t s_probe_skip = 0, s_probe_swap = 0;

namespace {

// The rectangle of the last VRAM or wide present, in guest coordinates; together with the path it
// decides whether a frame is the same.
int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
// The size s_present_tex was last allocated with; 0 makes the next CPU image allocate it.
int s_present_w = 0, s_present_h = 0;
GLuint s_hold_tex = 0, s_hold_fbo = 0;
// Kind 0 means there is no picture to hold; kind 1 is a copy of the window, with its bottom row
// first.
int    s_hold_tw = 0, s_hold_th = 0, s_hold_kind = 0, s_hold_force_4_3 = 0, s_hold_linear = 0;
int    s_present_crop_w = 0, s_present_crop_dx = 0, s_present_crop_dy = 0, s_present_crop_h = 0;

constexpr uint64_t k_pres_ring = 4096;
GlPresRecord       s_pres_ring[k_pres_ring];
uint64_t           s_pres_seq = 0;
// -1 until pres_record has read the environment variable, then 0 or 1.
int                s_present_probe = -1;

// One of the presents an invalidation forces has been made; unforced presents leave the count at 0.
void forced_present_made(void) {
    if (s_force_present_remaining > 0) --s_force_present_remaining;
}

// Storage is replaced just when the window size changes. The texture keeps its name, so the
// framebuffer attachment made the first time stays valid.
void hold_ensure_tex(int w, int h) {
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    if (s_hold_tex && s_hold_tw == w && s_hold_th == h) return;
    glActiveTexture(GL_TEXTURE0);
    if (!s_hold_tex) {
        s_hold_tex = new_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        make_fbo(&s_hold_fbo, s_hold_tex, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, s_hold_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    s_hold_tw = w;
    s_hold_th = h;
}

// The window as it is now (frame and bezel, before the overlays), for hold-last.
void hold_capture_drawable(void) {
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    // A window without area, as when minimised, leaves the earlier copy in place.
    if (!s_ctx || ww <= 0 || wh <= 0) return;
    hold_ensure_tex(ww, wh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    // Blits obey the scissor test, which would leave part of the copy stale.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, ww, wh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 1;
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
}

void clear_window(int ww, int wh) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // glClear ignores the viewport but obeys the scissor test, so the test must be off for the
    // margins to turn black.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, ww, wh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

bool leaves_margin(const GlViewport &v, int ww, int wh) { return v.x || v.y || v.w != ww || v.h != wh; }

// What overrides the skip of an unchanged frame: the overlays, the cadence of vsync, and a pending screenshot
// (a skipped present would leave it unserved, however long the picture stays still).
// A replayed present leaves screenshots to the emulation thread, which presents itself while one is pending.
bool must_present(void) {
    return ov_needs_present() || psx_present_vsync_owns_cadence() || (!rth_replaying() && present_shot_pending());
}

// The end of every drawn present: record, timeline, hold copy, overlays and swap.
void finish_present(int kind, int sx, int sy, int sw, int sh, const GlViewport &v, int timeline_path,
                    uint32_t timeline_value) {
    // Both the record's probe and the hold copy read the back buffer, which is undefined after the
    // swap, so they come before it. A negative timeline_path means that no timeline note is made.
    pres_record(kind, sx, sy, sw, sh, v.x, v.y, v.w, v.h);
    // The emulation thread's rings are its own: a replayed present was noted when it was recorded.
    const bool own = !rth_replaying();
    if (own && timeline_path >= 0) gpu_timeline_note(6, uint32_t(timeline_path), timeline_value);
    hold_capture_drawable();
    if (own) latency_ring_mark(2);
    gl_swap_with_osd();
    if (own) latency_ring_mark(3);
    ++s_probe_swap;
}

// The published stereo pair side by side at twice the display's aspect: false when it is not to be shown.
bool present_stereo(int x0, int y0, int x1, int y1, int w, int h, int linear) {
    GLuint tex[2];
    int ew = 0, eh = 0;
    if (rth_replaying() || !stereo_front_shown(w, h, tex, &ew, &eh)) return false;
    gl_perf_present_enter();
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    // Two pictures side by side need twice the width: 4:3 becomes 8:3. A 1920x1080 window then
    // gets a 1920x720 viewport at y 180, with 960 pixels for each eye.
    const GlViewport v = fit_aspect(ww, wh, s_aspect_num * 2, s_aspect_den);
    clear_window(ww, wh);
    const int half = v.w / 2;
    present_target_quad(tex[0], 0, 0, float(ew), float(eh), linear, float(ew), float(eh), v.x, v.y, half, v.h, 1, 1, 1);
    // The second picture takes v.w - half, so an odd width leaves no empty column at the right.
    present_target_quad(tex[1], 0, 0, float(ew), float(eh), linear, float(ew), float(eh), v.x + half, v.y, v.w - half,
                        v.h, 1, 1, 1);
    finish_present(5, x0, y0, w, h, v, -1, 0);
    stereo_note_present();
    // The changes count as shown, as after a VRAM present.
    if (x0 <= x1 && y0 <= y1) present_tiles_clear(x0, y0, x1, y1);
    return true;
}

}  // namespace

void present_crop_get(int *dx, int *dy, int *w, int *h) {
    *dx = s_present_crop_dx, *dy = s_present_crop_dy, *w = s_present_crop_w, *h = s_present_crop_h;
}

void present_last_rect_get(int rect[4]) {
    rect[0] = s_last_dx, rect[1] = s_last_dy, rect[2] = s_last_dw, rect[3] = s_last_dh;
}

void present_last_rect_set(const int rect[4]) {
    s_last_dx = rect[0], s_last_dy = rect[1], s_last_dw = rect[2], s_last_dh = rect[3];
}

// Gives 0x0 without a window. The size is in pixels, as glViewport needs, and can differ from the
// window's logical size on high-density displays.
void window_size(int *w, int *h) {
    *w = *h = 0;
    if (s_win) sdl3::SDL_GetWindowSizeInPixels(s_win, w, h);
}

GlViewport fit_aspect(int ww, int wh, int num, int den) {
    // The height that the full window width would need. 1920x1080 at 4:3 needs 1440, too much, so
    // the height rules: 1440 wide at x 240. 1000x1000 needs 750 and gets bars of 125 above and
    // below. The 64-bit products keep large ratios from overflowing.
    const int g = int(int64_t(ww) * den / num);
    if (wh < g) {
        const int vw = int(int64_t(num) * wh / den);
        return GlViewport{(ww - vw) / 2, 0, vw, wh};
    }
    return GlViewport{0, (wh - g) >> 1, ww, g};
}

// Always 4:3, whatever display aspect is set.
GlViewport fit_4_3(int ww, int wh) {
    const int h43 = ww * 3 / 4;
    if (wh < h43) {
        const int vw = wh * 4 / 3;
        return GlViewport{(ww - vw) / 2, 0, vw, wh};
    }
    return GlViewport{0, (wh - h43) / 2, ww, h43};
}

void present_set_scanline(GLint loc_on, GLint loc_strength, GLint loc_lines, GLint loc_scale, int src_h, int view_h,
                          float lines) {
    if (loc_on == -1) return;
    // Uniforms keep their value in the program between draws, so the switch is written as 0 here
    // rather than left from an earlier draw.
    if (!s_scanline_on || lines <= 0 || src_h <= 0 || view_h <= 0) {
        glUniform1i(loc_on, 0);
        return;
    }
    glUniform1i(loc_on, 1);
    if (loc_strength != -1) glUniform1f(loc_strength, s_scanline_strength);
    if (loc_lines != -1) glUniform1f(loc_lines, lines);
    // Window pixels per source line: 240 lines in a 960-pixel viewport give 4.
    if (loc_scale != -1) glUniform1f(loc_scale, float(view_h) / float(src_h));
}

void present_target_quad(GLuint tex, float sx, float sy, float sw, float sh, int linear, float tex_w, float tex_h,
                         int vx, int vy, int vw, int vh, int vram_rows, int gamma_on, int scale) {
    // Area filtering starts when more than 1.25 texels fall on one pixel in either direction. 320
    // guest pixels at scale 4 are 1280 texels: in 960 pixels that is 1.33 and turns it on, in 1080
    // it is 1.19 and does not. Surfaces at scale 1 do not use it.
    int area = 0;
    if (scale > 1 && vw > 0 && vh > 0 && sw > 0 && sh > 0)
        area = (sw * float(scale) / float(vw) > 1.25f) || (sh * float(scale) / float(vh) > 1.25f);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(vx, vy, vw, vh);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The area program is given linear filtering even when the caller asked for nearest.
    const GLint filter = (linear || area) ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    present_use(area ? 3 : 0);
    if (s_present_uTex != -1) glUniform1i(s_present_uTex, 0);
    if (s_present_uGamma != -1) glUniform1f(s_present_uGamma, gamma_on ? s_present_gamma : 1.0f);
    if (area) {
        if (s_present_uTexSize != -1) glUniform2f(s_present_uTexSize, tex_w * float(scale), tex_h * float(scale));
        if (s_present_uSharpScale != -1)
            glUniform2f(s_present_uSharpScale, float(vw) / (sw * float(scale)), float(vh) / (sh * float(scale)));
    }
    // With vram_rows 0 the source is a copy of the window that already carries its scanlines;
    // drawing them again would darken it twice.
    if (vram_rows)
        present_set_scanline(s_present_uScanline, s_present_uScanStrength, s_present_uScanLines, s_present_uScanScale,
                             int(sh), vh, tex_h);
    else
        present_set_scanline(s_present_uScanline, s_present_uScanStrength, s_present_uScanLines, s_present_uScanScale, 0,
                             0, 0.0f);
    // Half a texel in guest units, for the sampling limits. At scale 4 it is 0.125, and divided by
    // a width of 1024 that equals half of one texel in 4096.
    const float h = scale > 1 ? 0.5f / float(scale) : 0.5f;
    present_set_rect(sx / tex_w, sy / tex_h, (sx + sw) / tex_w, (sy + sh) / tex_h, h / tex_w, h / tex_h, !vram_rows);
    glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
}

// The viewport's edges on the rectangle's edges (an inset would stretch the picture by a texel and move every
// pixel of a 2x window by one), while samples stay within the edge texels' centres, so a filtered edge never
// takes in VRAM beside the picture. flip: the texture holds its rows bottom first (a copy of the window).
void present_set_rect(float left, float top, float right, float bottom, float inset_u, float inset_v, int flip) {
    if (s_present_uUvRect != -1) {
        if (flip) glUniform4f(s_present_uUvRect, left, bottom, right, top);
        else glUniform4f(s_present_uUvRect, left, top, right, bottom);
    }
    // The limits stay in ascending order with flip too; the direction is changed in the rectangle
    // alone.
    if (s_present_uClamp != -1)
        glUniform4f(s_present_uClamp, left + inset_u, top + inset_v, right - inset_u, bottom - inset_v);
}

// Fills the whole window, so it goes after the clear and before the picture, which then covers the
// middle. It leaves its own viewport set, and the picture's draw has to set another.
void present_bezel(int win_w, int win_h) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, win_w, win_h);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    present_use(0);
    if (s_present_uTex != -1) glUniform1i(s_present_uTex, 0);
    // The uniforms are shared with the picture's draws, so gamma and scanlines are made neutral
    // here; otherwise the last frame's settings would colour the bezel.
    if (s_present_uGamma != -1) glUniform1f(s_present_uGamma, 1.0f);
    present_set_rect(0, 0, 1, 1, 0, 0, 0);
    present_set_scanline(s_present_uScanline, s_present_uScanStrength, s_present_uScanLines, s_present_uScanScale, 0, 0,
                         0.0f);
    glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
}

// Forgets the GL names without deleting them, so it belongs where the context that owned them goes
// away. The zeroed sizes make later presents allocate again.
void present_reset_state(void) {
    s_present_w = s_present_h = 0;
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = s_hold_kind = 0;
    s_last_present_path = -1;
    s_force_present_remaining = 0;
}

void pres_record(int kind, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh) {
    if (s_present_probe < 0) {
        const char *v = std::getenv("PSX_GL_PRESENT_PROBE");
        s_present_probe = v && v[0] == '1';
    }
    // When the ring is full, the oldest record is overwritten; clearing it first keeps old probe
    // values out of the new one.
    GlPresRecord &r = s_pres_ring[s_pres_seq % k_pres_ring];
    r = GlPresRecord{};
    r.frame = gl_frame_number();
    r.ms = uint32_t(sdl3::SDL_GetTicks());
    r.kind = uint8_t(kind);
    // glGetError takes the error off GL's state and can stall the pipeline, so it is called just
    // with the probe on.
    r.gl_error = s_present_probe ? uint16_t(glGetError()) : 0;
    r.sx = int16_t(sx), r.sy = int16_t(sy), r.sw = int16_t(sw), r.sh = int16_t(sh);
    r.vx = int16_t(vx), r.vy = int16_t(vy), r.vw = int16_t(vw), r.vh = int16_t(vh);
    if (s_present_probe && vw > 0 && vh > 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // One pixel from the middle of the picture. The back buffer is read, so the call has to
        // come after the draw and before the swap.
        glReadPixels(vx + vw / 2, vy + vh / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.window_rgb);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    if (s_present_probe && kind == 0 && sw > 0 && sh > 0 && s_hr_fbo) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The same middle point in the high-resolution surface, for comparison with the window
        // pixel. x 0 and width 320 at scale 4 read column 640.
        glReadPixels((sx + sw / 2) * s_hr_scale, (sy + sh / 2) * s_hr_scale, 1, 1, GL_RGB, GL_UNSIGNED_BYTE,
                     r.surface_rgb);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        r.surface_valid = 1;
    }
    ++s_pres_seq;
}

// The VRAM and wide paths call this once per present, also when they skip the draw, so a still
// picture does not add several frames' counts together.
void gl_perf_present_enter(void) {
    g_bdg_applied = s_bdg_applied, g_bdg_prims = s_bdg_prims;
    s_bdg_applied = s_bdg_prims = 0;
    g_bdg_clearx = s_bdg_clearx;
    s_bdg_clearx = -999999;
    g_bdg_cur = g_wide_cur != 0;
    g_bdg_base = g_wide_cur_base, g_bdg_w = g_wide_w, g_bdg_off = g_wide_off;
    if (!rth_replaying()) psx_ws_dbg_gate_frame_snapshot();  // a recorded present took it then
}

}  // namespace glr

using namespace glr;

// ---- the present paths ----

void gl_renderer_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int linear, int force_4_3) {
    // Runs on two sides: recording, it may store the call and return; replaying, it takes the
    // display origin from the record and does the drawing.
    GpuDisplayInfo info{};
    if (rth_replaying()) {
        info.display_x = uint32_t(s_rth_ov.display_x), info.display_y = uint32_t(s_rth_ov.display_y);
    } else {
        gpu_get_display_info(&info);
        // The display origin travels with the record: the render thread does not read the GPU core.
        const int32_t args[8] = {x, y, w, h, linear, force_4_3, int32_t(info.display_x), int32_t(info.display_y)};
        if (rth_present_recorded(RR_OP_PRESENT_VRAM, args, 8)) return;
    }
    s_present_crop_w = w;
    // The offset of the shown rectangle within the display area: x 324 with a display origin of
    // 320 gives 4.
    s_present_crop_dx = x - int(info.display_x);
    s_present_crop_dy = y - int(info.display_y);
    s_present_crop_h = h;
    if (!s_ctx || !s_raster_ok) return;
    // Waiting draws and uploads go out before the dirty test and the sampling; otherwise a changed
    // frame could pass for an unchanged one.
    flush_batches();
    flush_uploads_if_any();
    int       x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    // The tile rectangle is cut to the 1024x512 VRAM with inclusive ends: x 900 and width 320 end
    // at 1023. The quad further down keeps the uncut values.
    const int x1 = x + w - 1 < 1023 ? x + w - 1 : 1023, y1 = y + h - 1 < 511 ? y + h - 1 : 511;
    const bool empty = x1 < x0 || y1 < y0;
    if (!rth_replaying() && !s_hiw && interp_active()) {
        // Interpolation paces the presents: every call captures (or counts a duplicate) and shows an interval.
        const bool changed = !empty && present_tiles_dirty(x0, y0, x1, y1);
        gl_perf_present_enter();
        // Called for unchanged frames as well, because the flip tracker counts vblanks; the last
        // argument tells it whether the shown area was drawn to.
        if (interp_capture(s_hr_fbo, x, y, w, h, linear, force_4_3, 0, int(info.display_x), int(info.display_y),
                           changed ? 1 : 0))
            interp_present_source_interval();
        // Cleared once this frame has been taken, so the next call's dirty test speaks of changes
        // since then.
        if (!empty) present_tiles_clear(x0, y0, x1, y1);
        s_last_dx = x, s_last_dy = y, s_last_dw = w, s_last_dh = h;
        s_last_present_path = 0;
        return;
    }
    if (present_stereo(x0, y0, x1, y1, w, h, linear)) {
        s_last_present_path = 5;
        return;
    }
    const bool same = s_last_present_path == 0 && s_last_dx == x && s_last_dy == y && s_last_dw == w && s_last_dh == h;
    // All conditions must hold for a skip. Since the path is part of the comparison, a VRAM frame
    // after a CPU image or a blank is drawn even if its rectangle and contents are the old ones.
    if (s_force_present_remaining <= 0 && same && (empty || !present_tiles_dirty(x0, y0, x1, y1)) && !must_present()) {
        ++s_probe_skip;
        // Both coordinates in one word, with y in the upper half: x 320 and y 240 give 15728960.
        if (!rth_replaying()) gpu_timeline_note(7, 2, uint32_t(x) + 65536u * uint32_t(y));
        gl_perf_present_enter();
        return;
    }
    gl_perf_present_enter();
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    const GlViewport v = force_4_3 ? fit_4_3(ww, wh) : fit_aspect(ww, wh, s_aspect_num, s_aspect_den);

    GLuint tex = s_hr_tex;
    float  sx = float(x), extent = 1024.0f;
    int    scale = s_out_scale;
    if (s_hiw) {
        s_hiw_last_x0 = x;
        s_hiw_last_x1 = x + w;
        // A tile holds just a strip of VRAM, so x becomes relative to its left edge: x 320 in a
        // tile from 256 is read at 64. Without a tile the main surface is used, and the scale has
        // to follow it.
        if (const GlHiwTile *t = hiw_ensure(x, x + w)) {
            tex = t->tex;
            sx = float(x - t->x0);
            extent = float(t->x1 - t->x0);
        } else {
            scale = s_hr_scale;
        }
    }
    clear_window(ww, wh);
    if (s_bezel_tex && ww > 0 && wh > 0 && leaves_margin(v, ww, wh)) present_bezel(ww, wh);
    float tex_w = extent, tex_h = 512.0f;
    // The surface may be allocated larger than the scale in use, with the picture in its low
    // corner. Enlarging the nominal size corrects the coordinates: allocated for 8 and used at 4,
    // the width counts as 2048, so x 1024 maps to 0.5.
    if (tex == s_hr_tex && s_hr_alloc > s_hr_scale && s_hr_scale > 0) {
        tex_w = 1024.0f * float(s_hr_alloc) / float(s_hr_scale);
        tex_h = 512.0f * float(s_hr_alloc) / float(s_hr_scale);
    }
    present_target_quad(tex, sx, float(y), float(w), float(h), linear, tex_w, tex_h, v.x, v.y, v.w, v.h, 1, 1, scale);
    finish_present(0, x, y, w, h, v, 2, uint32_t(x) + 65536u * uint32_t(y));
    if (!empty) present_tiles_clear(x0, y0, x1, y1);
    forced_present_made();
    s_last_dx = x, s_last_dy = y, s_last_dw = w, s_last_dh = h;
    s_last_present_path = 0;
    coh_record(8, x, y, x + w - 1, y + h - 1);
    // A waiting level is applied after the swap, when this frame no longer reads the surfaces. The
    // variable is cleared first, so a level requested during dyn_apply would not be lost.
    if (s_dyn_pending) {
        const int level = s_dyn_pending;
        s_dyn_pending = 0;
        dyn_apply(level);
    }
}

// Returns 0 when there is no wide surface for this base, so the caller can present another way,
// and 1 when the frame was recorded, skipped or drawn.
int gl_renderer_present_wide_fbo(int32_t base_x, int32_t y, int32_t h, int linear) {
    if (rth_recording()) {
        // While recording, the mirror is asked about the base instead of s_wide, so the answer is
        // known without waiting for the replay.
        if (!s_raster_ok || !rth_mirror_has_base(base_x)) return 0;
        const int32_t args[4] = {base_x, y, h, linear};
        if (rth_present_recorded(RR_OP_PRESENT_WIDE, args, 4)) return 1;
    }
    if (!s_ctx || !s_raster_ok || g_wide_w < 1) return 0;
    const GlWideSlot *slot = nullptr;
    for (const GlWideSlot &s : s_wide)
        if (s.fbo && s.base == base_x) slot = &s;
    if (!slot) return 0;
    if (s_alloc_scale) {
        GlWideSlot &band = s_wide[slot - s_wide];
        const int   a = y > 0 ? y : 0, b = y + h < 512 ? y + h : 512;
        // Widens the slot's row range to take in the rows shown now; y0 >= y1 means the range is
        // empty. Rows 0 to 240 followed by a present of 240 to 480 become 0 to 480.
        if (band.dyn_y0 < band.dyn_y1) {
            band.dyn_y0 = a < band.dyn_y0 ? a : band.dyn_y0;
            band.dyn_y1 = b > band.dyn_y1 ? b : band.dyn_y1;
        } else {
            band.dyn_y0 = a, band.dyn_y1 = b;
        }
    }
    flush_batches();
    flush_uploads_if_any();
    hiw_flush();
    const int  W = g_wide_w, y0 = y > 0 ? y : 0, y1 = y + h - 1 < 511 ? y + h - 1 : 511;
    const bool same = s_last_present_path == 1 && s_last_dx == base_x && s_last_dy == y && s_last_dw == W && s_last_dh == h;
    // The dirty test spans the full VRAM width, so a change anywhere in these rows forces a draw,
    // even outside the base's own columns.
    if (s_force_present_remaining <= 0 && same && (y1 < y0 || !present_tiles_dirty(0, y0, 1023, y1)) && !must_present()) {
        ++s_probe_skip;
        if (!rth_replaying()) gpu_timeline_note(7, 1, uint32_t(base_x) + 65536u * uint32_t(y));
        gl_perf_present_enter();
        return 1;
    }
    gl_perf_present_enter();
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    const GlViewport v = fit_aspect(ww, wh, s_aspect_num, s_aspect_den);
    // Has to run before the quad samples this slot's texture, and after the skip test, as a
    // skipped frame does not need it.
    wide_blit_center(slot->fbo, base_x);
    clear_window(ww, wh);
    const int S = s_out_scale, A = slot->alloc_scale;
    float     tex_w = float(W), tex_h = 512.0f;
    // Same correction as in the VRAM path, but with the slot's own allocation scale.
    if (S > 0 && S < A) {
        tex_w = float(W) * float(A) / float(S);
        tex_h = 512.0f * float(A) / float(S);
    }
    present_target_quad(slot->tex, 0.0f, float(y), float(W), float(h), linear, tex_w, tex_h, v.x, v.y, v.w, v.h, 1, 1, S);
    finish_present(1, base_x, y, W, h, v, 1, uint32_t(base_x) + 65536u * uint32_t(y));
    if (y0 <= y1) present_tiles_clear(0, y0, 1023, y1);
    forced_present_made();
    s_last_dx = base_x, s_last_dy = y, s_last_dw = W, s_last_dh = h;
    s_last_present_path = 1;
    coh_record(8, 0, y, W - 1, y + h - 1);
    if (s_dyn_pending) {
        const int level = s_dyn_pending;
        s_dyn_pending = 0;
        dyn_apply(level);
    }
    return 1;
}

void gl_renderer_present(const uint32_t *pixels, int32_t w, int32_t h, int linear, int force_4_3, int active_w) {
    rth_take("present");
    if (!s_ctx || !s_present_prog) return;
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    clear_window(ww, wh);
    GlViewport v = force_4_3 ? fit_4_3(ww, wh) : fit_aspect(ww, wh, s_aspect_num, s_aspect_den);
    // Images under 192 lines are not stretched to the full height: they take h/240 of it, centred.
    // 120 lines in a 960-pixel viewport get 480 pixels, moved down by 240. The minimum of 1 covers
    // products too small for the division.
    if (h >= 1 && h <= 191) {
        const int f = int64_t(h) * v.h <= 239 ? 1 : int(int64_t(h) * v.h / 240);
        v.y += (v.h - f) / 2;
        v.h = f;
    }
    float frac = 1.0f;
    const bool narrowed = active_w >= 1 && active_w < w;
    // Just the left active_w columns are shown, and the viewport shrinks by the same share, so
    // pixels keep their shape. 320 of 640 columns turn a 1440-pixel viewport into 720; its left
    // edge does not move.
    if (narrowed) {
        frac = float(active_w) / float(w);
        const int vw = int(int64_t(active_w) * v.w / w);
        v.w = vw < 1 ? 1 : vw;
    }
    // Filter setting 0 means nearest and 1 plain linear; 2 and 3 choose programs 1 and 2, which
    // need the texture size and scale set below. Without linear, the setting is ignored.
    const int mode = linear ? s_fmv_filter_cfg - 1 : -1;
    const GLint filter = (linear && s_fmv_filter_cfg >= 1) ? GL_LINEAR : GL_NEAREST;
    glViewport(v.x, v.y, v.w, v.h);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // With null pixels nothing is uploaded, and the texture's present contents are drawn again.
    if (pixels && w >= 1 && h >= 1) {
        // An image of the same size goes into the existing storage; any other size allocates anew
        // and is remembered.
        if (w == s_present_w && h == s_present_h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            s_present_w = w;
            s_present_h = h;
        }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const int sharp = (mode >= 1 && w >= 1 && h >= 1) ? mode : 0;
    present_use(sharp);
    if (s_present_uTex != -1) glUniform1i(s_present_uTex, 0);
    if (s_present_uGamma != -1) glUniform1f(s_present_uGamma, s_present_gamma);
    if (sharp) {
        if (s_present_uTexSize != -1) glUniform2f(s_present_uTexSize, float(w), float(h));
        if (s_present_uSharpScale != -1) glUniform2f(s_present_uSharpScale, float(v.w) / float(w), float(v.h) / float(h));
    }
    present_set_scanline(s_present_uScanline, s_present_uScanStrength, s_present_uScanLines, s_present_uScanScale, h,
                         v.h, float(h));
    // Half a texel of inset keeps filtering from reaching the columns beyond frac. The other
    // branch avoids dividing by an empty size.
    if (w >= 1 && h >= 1) present_set_rect(0.0f, 0.0f, frac, 1.0f, 0.5f / float(w), 0.5f / float(h), 0);
    else present_set_rect(0.0f, 0.0f, frac, 1.0f, 0.0f, 0.0f, 0);
    glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    finish_present(2, 0, 0, w, h, v, -1, 0);
    forced_present_made();
    s_last_present_path = 2;
}

// The hold copy taken in finish_present is black as well, so hold-last after a blank shows black
// until another frame is drawn.
void gl_renderer_present_blank(void) {
    rth_take("present_blank");
    if (!s_ctx) return;
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    clear_window(ww, wh);
    finish_present(3, 0, 0, 0, 0, GlViewport{0, 0, ww, wh}, -1, 0);
    forced_present_made();
    s_last_present_path = 3;
}

int gl_renderer_present_hold_last(void) {
    rth_take("present_hold_last");
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    // Returns 0 without a copy to show, which is also the case after an invalidation or a change
    // of gamma.
    if (!s_ctx || !s_win || !s_hold_kind || !s_hold_tex || ww <= 0 || wh <= 0) return 0;
    clear_window(ww, wh);
    const int tw = s_hold_tw, th = s_hold_th;
    GlViewport v{0, 0, ww, wh};
    if (s_hold_kind == 1) {
        // Keeps the shape the window had when it was copied, comparing by cross products. A copy
        // of 800x600 in a 1920x1080 window gives 864000 < 1152000, so the width becomes 1440 at x
        // 240.
        const int64_t a = int64_t(tw) * wh, b = int64_t(th) * ww;
        if (a < b) {
            v.w = int(a / th) < 1 ? 1 : int(a / th);
            v.x = (ww - v.w) / 2;
        } else if (a > b) {
            v.h = int(b / tw) < 1 ? 1 : int(b / tw);
            v.y = (wh - v.h) / 2;
        }
        // Gamma and scanlines are off because the copy already contains them.
        present_target_quad(s_hold_tex, 0, 0, float(tw), float(th), 0, float(tw), float(th), v.x, v.y, v.w, v.h, 0, 0, 1);
    } else {
        v = s_hold_force_4_3 ? fit_4_3(ww, wh) : fit_aspect(ww, wh, s_aspect_num, s_aspect_den);
        present_target_quad(s_hold_tex, 0, 0, float(tw), float(th), s_hold_linear, float(tw), float(th), v.x, v.y, v.w,
                            v.h, 1, 1, 1);
        hold_capture_drawable();
    }
    // finish_present is not used here, so a window copy is not replaced by its own rescaled image,
    // and repeated holds after resizing do not lose detail step by step.
    gpu_timeline_note(6, 4, 0);
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    return 1;
}

void gl_renderer_invalidate_present(void) {
    rth_take("invalidate_present");
    // Marking the tiles and clearing the path cover the next present; the count of 8 keeps later
    // ones from being skipped as well. The hold copy is dropped because it shows the old state.
    present_tiles_mark_all();
    s_last_present_path = -1;
    s_force_present_remaining = 8;
    s_hold_kind = 0;
}

// ---- settings ----

void gl_renderer_set_display_aspect(int32_t num, int32_t den) {
    rth_take("display_aspect");
    // One invalid number replaces both, so a half-valid pair cannot give an odd shape.
    if (num <= 0 || den <= 0) num = 4, den = 3;
    s_aspect_num = num;
    s_aspect_den = den;
}

namespace {
int64_t gcd(int64_t a, int64_t b) {
    while (b) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}
}  // namespace

// Narrows a requested aspect until its wide surface fits the largest texture. Returns 1 when it
// changed the ratio and 0 when the ratio fits or the input cannot be used.
int gl_renderer_fit_wide_aspect(int32_t base_w, int32_t *num, int32_t *den) {
    if (!s_raster_ok || s_gl_max_dim <= 0 || base_w <= 0 || !num || !den) return 0;
    int S = s_out_scale > s_alloc_scale ? s_out_scale : s_alloc_scale;
    S = S < 1 ? 1 : S;
    // The widest surface in guest pixels. If 512 rows alone exceed the texture limit at this
    // scale, the width drops to 1, which leads to 4:3 below.
    int limit = S * 512 > s_gl_max_dim ? 1 : s_gl_max_dim / S;
    if (limit == 0) limit = 1;
    int64_t need = base_w;
    const int64_t n = *num, d = *den;
    // The base width plus two equal side strips, each rounded to the nearest pixel by the added 4
    // * d. 16:9 with a base of 320 gives strips of 53 and a width of 426.
    if (n > 0 && d > 0 && 3 * n > 4 * d) need = base_w + 2 * ((4 * d + (3 * n - 4 * d) * base_w) / (8 * d));
    if (limit >= need) return 0;
    if (base_w >= limit - 1) {
        *num = 4, *den = 3;
    } else {
        // Aims one pixel below the limit, because rounding the strips can add one. With limit 512
        // and base 400 the ratio is 2044:1200, reduced to 511:300, and the formula above then
        // needs exactly 512.
        const int64_t a = 4 * int64_t(limit - 1), b = 3 * int64_t(base_w), g = gcd(a, b);
        *num = int32_t(a / g), *den = int32_t(b / g);
    }
    return 1;
}

float gl_renderer_set_scanlines(int on, float strength) {
    rth_take("scanlines");
    s_scanline_on = on != 0;
    // Values outside 0 to 1 are cut, and the value in effect is returned: 1.5 gives 1.0.
    s_scanline_strength = strength < 0.0f ? 0.0f : (strength > 1.0f ? 1.0f : strength);
    return s_scanline_strength;
}

int gl_renderer_get_scanlines(float *strength) {
    if (strength) *strength = s_scanline_strength;
    return s_scanline_on;
}

void gl_renderer_set_post_gamma(float g) {
    rth_take("post_gamma");
    float v = g;
    // NaN and infinities become 1, and the rest is held within 0.5 to 3. Values within 0.005 of 1
    // turn into exactly 1, so that an almost neutral setting counts as no correction.
    if (!std::isfinite(v)) v = 1.0f;
    else if (v < 0.5f) v = 0.5f;
    else if (v > 3.0f) v = 3.0f;
    else if (std::fabs(v - 1.0f) <= 0.005f) v = 1.0f;
    // Setting the same gamma again must not force presents or throw away the hold copy.
    if (v == s_present_gamma) return;
    s_present_gamma = v;
    s_last_present_path = -1;
    s_force_present_remaining = 2;
    // The copy has the old gamma drawn into it, so it cannot be shown any more.
    s_hold_kind = 0;
    present_tiles_mark_all();
}

float gl_renderer_get_post_gamma(void) { return s_present_gamma; }

void gl_renderer_set_fmv_filter(int32_t mode) {
    rth_take("fmv_filter");
    // An unknown mode is ignored and the former one stays.
    if (mode >= 0 && mode <= 3) s_fmv_filter_cfg = mode;
}

// The old bezel goes first, so a failed load leaves none. Null or an empty size is the way to
// remove it and counts as success. GL copies the pixels during the call, so the caller may free
// them afterwards.
int gl_renderer_set_bezel(const uint8_t *rgba, int32_t w, int32_t h) {
    rth_take("set_bezel");
    if (s_bezel_tex && s_ctx) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    if (!rgba || w <= 0 || h <= 0) return 1;
    if (!s_ctx || !s_raster_ok) return 0;
    glGenTextures(1, &s_bezel_tex);
    if (!s_bezel_tex) return 0;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return 1;
}

int gl_renderer_has_bezel(void) { return s_bezel_tex != 0; }

// ---- records and probes ----

uint64_t gl_renderer_pres_total(void) { rth_take("pres_ring"); return s_pres_seq; }

int gl_renderer_pres_get(uint64_t seq, GlPresRecord *record) {
    rth_take("pres_ring");
    // Just the last 4096 records still exist: with a total of 5000, numbers 904 to 4999 can be
    // read.
    if (!record || seq >= s_pres_seq || s_pres_seq - seq > k_pres_ring) return 0;
    *record = s_pres_ring[seq % k_pres_ring];
    return 1;
}

void gl_renderer_present_probe_reset(void) { rth_take("present_probe"); s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0; }

// Reading a counter also restarts it, but a null pointer leaves its counter running. The number of
// forced presents is reported without being changed.
void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *dirty_marks, int32_t *forced) {
    rth_take("present_probe");
    if (skips) *skips = s_probe_skip, s_probe_skip = 0;
    if (swaps) *swaps = s_probe_swap, s_probe_swap = 0;
    if (dirty_marks) *dirty_marks = s_probe_dirty_marks, s_probe_dirty_marks = 0;
    if (forced) *forced = s_force_present_remaining;
}

int gl_renderer_present_rect_dirty(int32_t x, int32_t y, int32_t w, int32_t h) {
    rth_take("present_rect_dirty");
    if (!s_raster_ok || w <= 0 || h <= 0) return 0;
    // The tile test takes inclusive ends, hence the - 1; empty rectangles have been turned away
    // above.
    return present_tiles_dirty(x, y, x + w - 1, y + h - 1) ? 1 : 0;
}
