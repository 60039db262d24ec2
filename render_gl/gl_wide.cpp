// render_gl/gl_wide.cpp — native-wide surfaces: one wider image per display framebuffer, drawn at the
// display scale beside the VRAM surface. The widescreen layer configures, targets and clears them through
// the wide slots; finished batches are mirrored into the current one (directly or through the deferred
// queue), backdrops stretched; their stencils are tracked and rebuilt, the 4:3 centre is copied in before
// every use, and two slots read them back.
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/sdl3/sdl3_timer.h"
#include "render_gl/gl_internal.h"
#include "widescreen/widescreen.h"

// Keeps up to four surfaces wider than the 4:3 picture and draws each finished batch into the
// current one as well. glb_wide_configure sets the width and margin, glb_wide_set_target picks the
// surface by its framebuffer's base column, and wide_mirror_batch then draws, queues or skips a
// batch. In the fast mode, batches that lie wholly in the centre are skipped and wide_blit_center
// copies that part from the VRAM surface or the tiles. Stencils fall behind the colours on
// purpose: wst_add notes the stale area and wst_rebuild catches up. Pending batches have to be
// flushed before the target, view or size changes, as they are drawn with the values then in
// force.
int g_ws_bd_stretch_on = 1;
// Above 0 this is the stretch in percent; at 0 the ratio of the wide width to the inner width is
// used.
int g_ws_bd_stretch_pct = 0;
int g_ws_bd_phase_mode = 1;
// Counts only when the phase mode is off: how far, in pixels, a vertex may lie outside the 4:3
// picture.
int g_ws_bd_phase_thresh = 24;

namespace glr {

GLuint   g_wide_cur = 0;
// The offset is the margin on each side: width 428 with offset 54 leaves an inner width of 320.
// The base is the VRAM column where the current picture starts.
int      g_wide_w = 0, g_wide_off = 0, g_wide_cur_base = 0;
// A slot is free while its fbo is 0. Its wst corners are unscaled and half-open, and x0 >= x1 or
// y0 >= y1 means that no stencil work is pending.
GlWideSlot s_wide[4];
int      s_view_enabled = 0, s_view_shift = 0, s_view_pad_left = 0, s_view_pad_right = 0, s_wide_suppress = 0;
uint64_t s_bdg_applied = 0;
int32_t  s_bdg_clearx = -999999;
uint64_t s_wst_rebuilds = 0, s_wst_px = 0, s_wst_deferred = 0;

namespace {

// -1 marks a setting whose environment variable has not been read yet.
int      s_wide_fast = 1, s_wide_queue = -1, s_wide_refused_logged = 0, s_wide_stencil_full = -1;
uint64_t s_cw_wide_cfgs = 0, s_cw_wide_sets = 0, s_cw_wide_clears = 0, s_cw_fbo_creates = 0;
double   s_cw_wide_ms = 0.0;

// Milliseconds spent in the wide slots, as the diagnostics count them.
struct Timed {
    uint64_t t0 = sdl3::SDL_GetPerformanceCounter();
    // Runs on every return path of the timed call. It measures time spent on the CPU, not the
    // GPU's work.
    ~Timed() {
        const uint64_t f = sdl3::SDL_GetPerformanceFrequency();
        if (f) s_cw_wide_ms += double(sdl3::SDL_GetPerformanceCounter() - t0) * 1000.0 / double(f);
    }
};

// On unless the variable starts with "0".
bool wide_queue_on(void) {
    if (s_wide_queue < 0) {
        const char *v = std::getenv("PSX_GL_WIDE_QUEUE");
        s_wide_queue = !(v && v[0] == '0');
    }
    return s_wide_queue != 0;
}

// Off unless the variable starts with "1".
bool stencil_full(void) {
    if (s_wide_stencil_full < 0) {
        const char *v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        s_wide_stencil_full = v && v[0] == '1';
    }
    return s_wide_stencil_full != 0;
}

int inner_width(void) { return g_wide_w - 2 * g_wide_off; }

// Without a context the names are just forgotten, since there is nothing to delete them with.
void free_slot(GlWideSlot &s) {
    if (s_ctx) {
        if (s.fbo) glDeleteFramebuffers(1, &s.fbo);
        if (s.tex) glDeleteTextures(1, &s.tex);
        if (s.rb) glDeleteRenderbuffers(1, &s.rb);
    }
    s = GlWideSlot{};
}

// Clears rows [y0, y1) of columns [x0, x1) (unscaled) of a surface to a VRAM colour and its mask bit.
void clear_surface(GLuint fbo, int x0, int x1, int y, int h, uint16_t colour) {
    const int O = s_out_scale;
    // Rows are cut to the 512 lines of VRAM: y = 500 and h = 20 clear 500..511.
    const int r0 = y * O < 0 ? 0 : y * O, r1 = (y + h) * O > 512 * O ? 512 * O : (y + h) * O;
    if (r0 >= r1 || x0 >= x1) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, g_wide_w * O, 512 * O);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0 * O, r0, (x1 - x0) * O, r1 - r0);
    glClearColor(vram_channel(colour, 0), vram_channel(colour, 1), vram_channel(colour, 2), (colour & 0x8000) ? 1.0f : 0.0f);
    // Alpha and stencil both carry the mask bit, so a cleared area needs no rebuild.
    glClearStencil((colour & 0x8000) ? 1 : 0);
    // glClear obeys the stencil mask, which other draws may have left narrower.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The smallest and largest x and y of a batch's vertices (stride in floats, x and y first).
struct Bounds {
    float x0, y0, x1, y1;
};
// Needs at least one vertex, as the first one seeds the box.
Bounds bounds_of(const float *v, int count, int stride) {
    Bounds b{v[0], v[1], v[0], v[1]};
    for (int i = 1; i < count; ++i) {
        const float x = v[size_t(i) * size_t(stride)], y = v[size_t(i) * size_t(stride) + 1];
        b.x0 = x < b.x0 ? x : b.x0, b.x1 = x > b.x1 ? x : b.x1;
        b.y0 = y < b.y0 ? y : b.y0, b.y1 = y > b.y1 ? y : b.y1;
    }
    return b;
}

// Where a vertex ends up after the stretch, needed for the stale stencil area. With width 428,
// centre 160 and scale 1.3375, x = 0 moves to -54, the left end of the margin. A negative scale
// leaves the middle alone and stretches only beyond it: at -1.3375 the middle is 0..320, so 340
// moves to 346.75.
float stretched(float x, float scale, float centre) {
    if (scale < 0) {
        const float s = -scale, h = float(g_wide_w) / 2.0f / s, l = centre - h, r = centre + h;
        return x < l ? l + (x - l) * s : (x > r ? r + (x - r) * s : x);
    }
    return (x - centre) * scale + centre;
}

// Draws the batch still bound in its vertex buffer once more, into the current wide surface.
void draw_bound_batch(const GlWideBatch &b) {
    if (b.kind == 1) {
        tex_program_use(b.variant);
        glBindVertexArray(s_tex_vao);
        glUniform1i(s_uMaskset, b.mask_set);
        tex_draw_passes_ex(b.count, b.semi, b.mask_set, s_mask_check, 0);
    } else {
        geo_program_use(k_geo_plain);
        glBindVertexArray(s_geo_vao);
        if (b.semi < 0) glDisable(GL_BLEND);
        else apply_psx_blend(b.semi);
        stencil_for_untextured(s_mask_check, b.mask_set);
        glDrawArrays(b.mode, 0, b.count);
    }
}

}  // namespace

// The fast mode holds only while the centre is a plain copy of the 4:3 picture; a shifted view, a
// custom viewport or full compositing turns it off.
bool wide_fast_applies(void) {
    return s_wide_fast && ws_viewport_width() <= 0 && !ws_full_composite() &&
           !s_view_enabled;
}

int wide_slot_of(GLuint fbo) {
    // Free slots hold 0 too, so 0 must not be looked up.
    if (!fbo) return -1;
    for (int i = 0; i < 4; ++i)
        if (s_wide[i].fbo == fbo) return i;
    return -1;
}

int wide_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo) {
    ++s_cw_fbo_creates;
    return make_surface(g_wide_w * scale, 512 * scale, tex, rb, fbo);
}

void wide_free_all(void) {
    // Queued batches may still be meant for these surfaces, so they are drawn while the surfaces
    // exist.
    if (s_ctx) hiw_flush();
    for (GlWideSlot &s : s_wide) free_slot(s);
    g_wide_cur = 0;
}

// Forgets the names without deleting them, unlike wide_free_all, and drops the layout and view as
// well.
void wide_reset(void) {
    for (GlWideSlot &s : s_wide) s = GlWideSlot{};
    g_wide_cur = 0;
    g_wide_w = g_wide_off = g_wide_cur_base = 0;
    s_view_enabled = s_view_shift = s_view_pad_left = s_view_pad_right = 0;
    s_wide_refused_logged = 0;
}

// Finds the surface of a base or makes one in a free slot. 0 means that there is no wide surface,
// and callers then do without: the size is unset or beyond the GPU limit, the allocation failed,
// or four other bases hold the slots.
GLuint wide_fbo_for(int base) {
    if (g_wide_w <= 0) return 0;
    for (const GlWideSlot &s : s_wide)
        if (s.fbo && s.base == base) return s.fbo;
    // The larger of the two scales is tested: with a limit of 4096, scale 8 just fits in height
    // (512 * 8), while 9 is refused.
    const int O = s_out_scale, A = O > s_alloc_scale ? O : s_alloc_scale;
    if (s_gl_max_dim > 0 && (g_wide_w * A > s_gl_max_dim || 512 * A > s_gl_max_dim)) {
        // Reported once, until a new width or a reset allows the message again.
        if (!s_wide_refused_logged) {
            std::printf("korvalith: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                        g_wide_w * A, 512 * A, A, s_gl_max_dim);
            s_wide_refused_logged = 1;
        }
        return 0;
    }
    for (GlWideSlot &s : s_wide) {
        if (s.fbo) continue;
        if (!wide_alloc_surface(O, &s.tex, &s.rb, &s.fbo)) return 0;
        s.base = base;
        s.alloc_scale = O;
        s.dyn_y0 = s.dyn_y1 = 0;
        s.wst_x0 = s.wst_y0 = s.wst_x1 = s.wst_y1 = 0;
        return s.fbo;
    }
    return 0;
}

// Corners are unscaled surface pixels, half-open, cut to the surface.
void wst_add(int i, int x0, int y0, int x1, int y1) {
    x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > g_wide_w ? g_wide_w : x1, y1 = y1 > 512 ? 512 : y1;
    if (x0 >= x1 || y0 >= y1) return;
    GlWideSlot &s = s_wide[i];
    // Growing is right only from a non-empty area. An area emptied by its columns keeps its old
    // rows, which must not leak into the new one.
    if (s.wst_x0 < s.wst_x1 && s.wst_y0 < s.wst_y1) {
        s.wst_x0 = x0 < s.wst_x0 ? x0 : s.wst_x0, s.wst_y0 = y0 < s.wst_y0 ? y0 : s.wst_y0;
        s.wst_x1 = x1 > s.wst_x1 ? x1 : s.wst_x1, s.wst_y1 = y1 > s.wst_y1 ? y1 : s.wst_y1;
    } else {
        s.wst_x0 = x0, s.wst_y0 = y0, s.wst_x1 = x1, s.wst_y1 = y1;
    }
}

void wst_rebuild(int i, int margins_only) {
    GlWideSlot &s = s_wide[i];
    if (!(s.wst_x0 < s.wst_x1 && s.wst_y0 < s.wst_y1)) return;
    const int O = s_out_scale, W = g_wide_w, f = g_wide_off;
    auto rebuild = [&](int x0, int x1) {
        if (x0 >= x1) return;
        rebuild_target_stencil_tiled(s.fbo, W * O, 512 * O, x0 * O, s.wst_y0 * O, (x1 - x0) * O, (s.wst_y1 - s.wst_y0) * O);
        ++s_wst_rebuilds;
        s_wst_px += uint64_t(x1 - x0) * uint64_t(s.wst_y1 - s.wst_y0);
    };
    // Without usable margins there is nothing to split, so the whole area is rebuilt.
    if (!margins_only || f <= 0 || f >= W - f) {
        rebuild(s.wst_x0, s.wst_x1);
        // Making the columns empty is enough to mark the work as done.
        s.wst_x0 = s.wst_x1 = 0;
        return;
    }
    // Only the parts in the margins are rebuilt; what lies in the centre stays pending. With W =
    // 428 and f = 54, a stale 40..200 rebuilds 40..54 and keeps 54..200.
    rebuild(s.wst_x0, s.wst_x1 < f ? s.wst_x1 : f);
    rebuild(s.wst_x0 > W - f ? s.wst_x0 : W - f, s.wst_x1);
    if (s.wst_x1 <= f || s.wst_x0 >= W - f) {
        s.wst_x0 = s.wst_x1 = 0;
    } else {
        ++s_wst_deferred;
        s.wst_x0 = s.wst_x0 > f ? s.wst_x0 : f;
        s.wst_x1 = s.wst_x1 < W - f ? s.wst_x1 : W - f;
    }
}

void wide_rebuild_stencils(void) {
    for (int i = 0; i < 4; ++i) {
        GlWideSlot &s = s_wide[i];
        if (!s.fbo) continue;
        if (s_out_scale <= 1) {
            rebuild_target_stencil(s.fbo, g_wide_w * s_out_scale, 512 * s_hr_scale);
            s.wst_x0 = s.wst_x1 = 0;
        } else if (stencil_full()) {
            // Marks everything stale first, so the rebuild covers the surface whatever was
            // tracked.
            wst_add(i, 0, 0, g_wide_w, 512);
            wst_rebuild(i, 0);
        } else {
            // In the fast mode the centre is copied in anew at each use, so its stencil can wait.
            wst_rebuild(i, wide_fast_applies());
        }
    }
}

// Does the postponed work just before mask checking needs the stencil. With nothing pending it
// returns without a flush.
void wide_stencil_ready(void) {
    if (!g_wide_cur || !s_mask_check || s_out_scale <= 1 || stencil_full() || wide_fast_applies()) return;
    const int i = wide_slot_of(g_wide_cur);
    if (i < 0 || !(s_wide[i].wst_x0 < s_wide[i].wst_x1 && s_wide[i].wst_y0 < s_wide[i].wst_y1)) return;
    // Queued batches still change the surface, so they go first and the rebuild sees the final
    // pixels.
    hiw_flush();
    wst_rebuild(i, 0);
}

// Gate 0, or stretching switched off, gives scale 1 around 0, which leaves vertices where they
// are.
void wide_bd_scale(int gate, float *scale, float *centre) {
    *scale = 1.0f;
    *centre = 0.0f;
    const int I = inner_width();
    if (!gate || !g_ws_bd_stretch_on || g_wide_w <= 0 || I <= 0) return;
    // Width 428 over inner width 320 gives 1.3375, just enough for the 4:3 picture to fill the
    // margins.
    float s = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / 100.0f : float(g_wide_w) / float(I);
    // The sign carries the mode: negative means that only the parts outside the middle are
    // stretched.
    if (gate == 2) s = -(ws_nw_textured_edge_scale > 0 ? float(ws_nw_textured_edge_scale) / 100.0f : s);
    *scale = s;
    *centre = float(g_wide_cur_base) + float(I) / 2.0f;
    if (s != 1.0f) ++s_bdg_applied;
}

// Decides whether a primitive belongs to the backdrop; 0 means no stretch. An untextured one
// counts at once when the flat backdrop is on. In phase mode the answer of ws_in_backdrop is
// passed on as it is, so it may select the edge stretch too.
int bd_prim_gate(const int *xs, int n, bool textured) {
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    if (!textured && ws_flat_backdrop()) return 1;
    if (g_ws_bd_phase_mode) return ws_in_backdrop();
    const int I = inner_width();
    if (I <= 0 || ws_tagged()) return 0;
    // One vertex outside rules the primitive out: with base 0, inner width 320 and threshold 24,
    // each x must lie in -24..344.
    for (int i = 0; i < n; ++i)
        if (xs[i] < g_wide_cur_base - g_ws_bd_phase_thresh || xs[i] > g_wide_cur_base + I + g_ws_bd_phase_thresh) return 0;
    return 1;
}

// Added to a VRAM column this gives the surface column: base 320 and offset 54 give -266, so
// column 320 lands on 54.
int wide_xoff(void) { return g_wide_off + s_view_shift - g_wide_cur_base; }

void wide_target_begin(float xoff) {
    const int O = s_out_scale, ablate = gl_renderer_get_ws_ablate();
    if (ablate != 3) glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * O, 512 * O);
    glEnable(GL_SCISSOR_TEST);
    // The drawing area limits the rows only. Its columns are left out so that drawing can reach
    // the margins; the view's pads bound them instead.
    int y0 = s_area_y1, y1 = s_area_y2 + 1;
    y0 = y0 < 0 ? 0 : y0, y1 = y1 > 512 ? 512 : y1;
    const int x0 = s_view_pad_left, x1 = g_wide_w - s_view_pad_right;
    // Sizes are kept at 0 or more, because glScissor rejects negative ones.
    glScissor(x0 * O, y0 * O, (x1 > x0 ? x1 - x0 : 0) * O, (y1 > y0 ? y1 - y0 : 0) * O);
    // The last value is half the target's width, matching the 512 that wide_target_end sets for
    // the 1024-column VRAM surface.
    programs_set_target(s_hiw ? s_shift_hi : s_shift_hr, xoff, float(g_wide_w) / 2.0f);
}

// The programs are shared with ordinary drawing, so offset, half width and framebuffer must go
// back before the next batch.
void wide_target_end(void) {
    programs_set_target(s_shift_hr, 0.0f, 512.0f);
    if (gl_renderer_get_ws_ablate() != 3) glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}

void wide_mirror_batch(const GlWideBatch &b) {
    const int  ablate = gl_renderer_get_ws_ablate();
    const bool triangles = b.mode == GL_TRIANGLES;
    // Passing no stretch queues the batch for the tiles alone; other modes than triangles are not
    // queued.
    auto       tiles_only = [&] {
        if (triangles) hiw_enqueue_batch(b.kind, b.vertices, b.count, b.semi, b.mask_set, b.textures, b.variant, nullptr);
    };
    if (!g_wide_cur || ablate == 1 || (b.kind == 2 && s_wide_suppress)) return tiles_only();
    // Floats per vertex: 27 for textured batches, 6 for the others.
    const int    stride = b.kind == 1 ? 27 : 6;
    const Bounds box = bounds_of(static_cast<const float *>(b.vertices), b.count, stride);
    // A stretched batch may leave the centre even when its vertices start inside it, so only
    // unstretched ones qualify for the skip.
    const bool   fast = s_wide_fast && (b.kind == 2 ? !g_ws_bd_stretch_on : b.gate == 0);
    // Wholly inside the 4:3 picture: the centre copy will bring it in, so drawing it here would be
    // wasted.
    if (fast && wide_fast_applies() && box.x0 >= float(g_wide_cur_base) &&
        box.x1 < float(g_wide_cur_base + inner_width()))
        return tiles_only();
    GlStretch st;
    wide_bd_scale(b.gate, &st.scale, &st.centre);
    const int xoff = wide_xoff(), slot = wide_slot_of(g_wide_cur);
    // With mask checking off, the area the batch covers is noted as stale for a later rebuild.
    if (!s_mask_check && slot >= 0) {
        float a = stretched(box.x0, st.scale, st.centre), c = stretched(box.x1, st.scale, st.centre);
        if (a > c) std::swap(a, c);
        // The extra 2 and 3 pixels make up for int() cutting fractions towards zero and for
        // coverage at the edges.
        wst_add(slot, xoff + int(a) - 2, int(box.y0) - 2, xoff + int(c) + 3, int(box.y1) + 3);
    }
    bool queued = false;
    if (s_hiw && s_hiw_n) {
        if (ablate == 0)
            queued = hiw_enqueue_batch(b.kind, b.vertices, b.count, b.semi, b.mask_set, b.textures, b.variant, &st);
        else
            tiles_only();
    } else if (!s_hiw && wide_queue_on() && ablate == 0 && triangles) {
        queued = hiw_enqueue_batch(b.kind, b.vertices, b.count, b.semi, b.mask_set, b.textures, b.variant, &st);
    }
    // A queued batch reaches the wide surface when the queue is flushed; drawing it now would
    // blend it twice.
    if (queued) return;
    wide_target_begin(float(xoff));
    programs_set_stretch(st.scale, st.centre);
    if (ablate != 2) draw_bound_batch(b);
    // Back to no stretch, since the next user of the programs does not set it.
    programs_set_stretch(1.0f, 0.0f);
    wide_target_end();
}

// Does nothing outside the fast mode, where the centre has been drawn directly.
void wide_blit_center(GLuint fbo, int base) {
    const int I = inner_width(), W = g_wide_w, f = g_wide_off, O = s_out_scale;
    if (!wide_fast_applies() || W <= 0 || I <= 0 || !fbo) return;
    const int slot = wide_slot_of(fbo);
    // Only colour is copied, so the stencil of the whole centre is stale afterwards.
    if (slot >= 0) wst_add(slot, f, 0, W - f, 512);
    // A left-over scissor would clip the blit.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    if (!s_hiw) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glBlitFramebuffer(base * O, 0, (base + I) * O, 512 * O, f * O, 0, (f + I) * O, 512 * O, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    } else if (const GlHiwTile *t = hiw_ensure(base, base + I)) {
        // Bound again because hiw_ensure runs in between and may have changed the binding.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
        glBlitFramebuffer((base - t->x0) * O, 0, (base + I - t->x0) * O, 512 * O, f * O, 0, (f + I) * O, 512 * O,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        // No single tile spans the picture: the VRAM surface, read at scale 1, is enlarged as a
        // base layer and the tiles' sharper pieces are laid over it.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glBlitFramebuffer(base, 0, base + I, 512, f * O, 0, (f + I) * O, 512 * O, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        for (int i = 0; i < s_hiw_n; ++i) {
            const GlHiwTile &tile = s_hiw_t[i];
            // With base 0, inner width 320 and f = 54, a tile at 256..512 supplies 256..320, which
            // goes to surface columns 310..374.
            const int        lo = tile.x0 > base ? tile.x0 : base, hi = tile.x1 < base + I ? tile.x1 : base + I;
            if (lo >= hi) continue;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, tile.fbo);
            glBlitFramebuffer((lo - tile.x0) * O, 0, (hi - tile.x0) * O, 512 * O, (f + lo - base) * O, 0,
                              (f + hi - base) * O, 512 * O, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

namespace {

// Rescales rows [y0, y1) of a surface in place from scale S to C, in bands of 64 rows through the scratch:
// top to bottom going down, bottom to top going up, so no row is written before it is read. False when the
// scratch cannot hold a band.
bool rescale_in_place(const GlWideSlot &s, const int (*pieces)[2], int npieces, int y0, int y1, int S, int C) {
    const int W = g_wide_w;
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, W * S, 64 * S, "copy/stencil scratch",
                        &s_scratch_refused_logged))
        return false;
    glDisable(GL_SCISSOR_TEST);
    // Rounded up: 100 rows make two bands, of 64 and 36.
    const int bands = (y1 - y0 + 63) / 64;
    for (int k = 0; k < bands; ++k) {
        // Going from S = 2 to C = 4, the first band is read from rows 0..128 but written to
        // 0..256, over the second band's source, so the last band has to go first.
        const int b = C < S ? k : bands - 1 - k, b0 = y0 + 64 * b, b1 = b0 + 64 < y1 ? b0 + 64 : y1;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
        // The band goes through the scratch because a texture cannot be sampled reliably while it
        // is being drawn into.
        glBlitFramebuffer(0, b0 * S, W * S, b1 * S, 0, 0, W * S, (b1 - b0) * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        for (int p = 0; p < npieces; ++p)
            dyn_rescale_rect(s_scratch_tex, pieces[p][0] * S, 0, S, s.fbo, pieces[p][0], b0, pieces[p][1] - pieces[p][0],
                             b1 - b0, C);
    }
    return true;
}

}  // namespace

// After an internal-scale step from S to C: each surface is made again at C and what it showed rescaled into
// it (in the fast mode only the margins; the centre is copied in at every use). When it cannot be made again
// but its allocation is large enough, it is rescaled in place; otherwise it is dropped and made afresh when
// next targeted. Returns the surfaces made again.
int wide_rescale_all(int S, int C) {
    if (g_wide_w <= 0) return 0;
    int made = 0;
    const int W = g_wide_w, f = g_wide_off;
    // Copying the margins alone is enough only if both the margins and the centre have some width.
    const bool sides = wide_fast_applies() && f >= 1 && W - 2 * f >= 1;
    const int pieces[2][2] = {{0, sides ? f : W}, {W - f, W}}, npieces = sides ? 2 : 1;
    for (int i = 0; i < 4; ++i) {
        GlWideSlot &s = s_wide[i];
        if (!s.fbo) continue;
        // A non-empty dyn row range limits the work to those rows; otherwise all 512 are rescaled.
        const int y0 = s.dyn_y0 < s.dyn_y1 ? s.dyn_y0 : 0, y1 = s.dyn_y0 < s.dyn_y1 ? s.dyn_y1 : 512;
        GLuint tex = 0, rb = 0, fbo = 0;
        if (wide_alloc_surface(C, &tex, &rb, &fbo)) {
            for (int p = 0; p < npieces; ++p)
                dyn_rescale_rect(s.tex, pieces[p][0] * S, y0 * S, S, fbo, pieces[p][0], y0, pieces[p][1] - pieces[p][0],
                                 y1 - y0, C);
            // The current target has to follow to the new surface, or drawing would go on into a
            // deleted one.
            if (g_wide_cur == s.fbo) g_wide_cur = fbo;
            // Saved first, as free_slot wipes the whole slot. The old texture is freed only after
            // it has been read.
            const int base = s.base;
            free_slot(s);
            s.tex = tex, s.rb = rb, s.fbo = fbo, s.base = base, s.alloc_scale = C;
            ++made;
        } else if (s.alloc_scale < C || !rescale_in_place(s, pieces, npieces, y0, y1, S, C)) {
            // A dropped surface must not stay the target; mirroring pauses until the next
            // glb_wide_set_target.
            if (g_wide_cur == s.fbo) g_wide_cur = 0;
            free_slot(s);
            continue;
        }
        // Rescaling carries over colour only, so the entire stencil has to be rebuilt.
        wst_add(i, 0, 0, W, 512);
    }
    return made;
}

}  // namespace glr

using namespace glr;

void gl_renderer_set_wide_fast(int on) { rth_take("wide_fast"); s_wide_fast = on != 0; }
int  gl_renderer_get_wide_fast(void) { return s_wide_fast; }

void glb_wide_configure(int32_t width, int32_t offset) {
    if (!s_raster_ok) return;
    Timed t;
    ++s_cw_wide_cfgs;
    if (s_fb_n && s_fb_mode != GL_TRIANGLES) flush_flat_batch();
    if (s_tb_n) flush_tex_batch();
    hiw_flush();
    // A width of 0 or less switches the wide surfaces off.
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    // The surfaces are sized by the width, so a new one discards them all. A new offset alone
    // keeps them.
    if (width != g_wide_w) {
        wide_free_all();
        s_wide_refused_logged = 0;
    }
    g_wide_w = width;
    g_wide_off = offset;
}

void glb_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right) {
    enabled = enabled != 0;
    // Zeroing the unused values makes two disabled views compare equal, which avoids a needless
    // flush.
    if (!enabled) shift = pad_left = pad_right = 0;
    if (enabled == s_view_enabled && shift == s_view_shift && pad_left == s_view_pad_left && pad_right == s_view_pad_right)
        return;
    // Waiting batches belong to the old view and are drawn before it changes.
    flush_batches();
    s_view_enabled = enabled, s_view_shift = shift, s_view_pad_left = pad_left, s_view_pad_right = pad_right;
}

void glb_wide_set_target(int32_t base) {
    if (!s_raster_ok) {
        g_wide_cur = 0;
        return;
    }
    Timed t;
    ++s_cw_wide_sets;
    // Batches are mirrored into whatever target is set when they are flushed, so the old target
    // gets its own first.
    flush_batches();
    g_wide_cur = wide_fbo_for(base);
    g_wide_cur_base = base;
}

void glb_wide_disable_target(void) {
    flush_batches();
    g_wide_cur = 0;
}

void glb_wide_clear(int32_t base, int32_t y, int32_t h, uint16_t colour) {
    if (!s_raster_ok || gl_renderer_get_ws_ablate() == 1) return;
    Timed t;
    ++s_cw_wide_clears;
    if (s_tb_n) flush_tex_batch();
    hiw_flush();
    // A base without a surface gets one here, so a clear can come before the first targeting.
    if (const GLuint fbo = wide_fbo_for(base)) clear_surface(fbo, 0, g_wide_w, y, h, colour);
}

void glb_wide_clear_margins(int32_t base, int32_t y, int32_t h, uint16_t colour, uint32_t sides) {
    if (!s_raster_ok || gl_renderer_get_ws_ablate() == 1 || g_wide_off <= 0) return;
    Timed t;
    ++s_cw_wide_clears;
    flush_batches();
    hiw_flush();
    const GLuint fbo = wide_fbo_for(base);
    // Margins that meet or overlap leave no centre between them, and nothing is cleared.
    if (!fbo || 2 * g_wide_off >= g_wide_w) return;
    // Bit 0 selects the left margin, bit 1 the right.
    if (sides & 1) clear_surface(fbo, 0, g_wide_off, y, h, colour);
    if (sides & 2) clear_surface(fbo, g_wide_w - g_wide_off, g_wide_w, y, h, colour);
}

namespace {

// The surface of a base ready to be read: drawing flushed and the centre copied in; 0 when there is none.
GLuint wide_for_reading(int base, bool flat_too) {
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0) return 0;
    GLuint fbo = 0;
    // Reading looks for an existing surface and never makes one.
    for (const GlWideSlot &s : s_wide)
        if (s.fbo && s.base == base) fbo = s.fbo;
    if (!fbo) return 0;
    if (flat_too && s_fb_n) flush_flat_batch();
    if (s_tb_n) flush_tex_batch();
    flush_uploads_if_any();
    hiw_flush();
    // The copy comes after the flushes and uploads, so the centre holds all drawing issued so far.
    wide_blit_center(fbo, base);
    glFinish();
    return fbo;
}

// Rows of a surface as 0xFFRRGGBB pixels.
bool read_rows(GLuint fbo, int y0, int w, int rows, uint32_t *dst, size_t stride_bytes) {
    std::vector<uint32_t> tmp;
    try {
        tmp.resize(size_t(w) * size_t(rows));
    } catch (const std::bad_alloc &) {
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, y0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, tmp.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int r = 0; r < rows; ++r) {
        // The destination may have gaps between its rows, so the packed rows are copied one by
        // one.
        uint32_t *out = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + size_t(r) * stride_bytes);
        // Alpha holds the mask bit, not opacity, and is forced to opaque for the caller.
        for (int i = 0; i < w; ++i) out[i] = tmp[size_t(r) * size_t(w) + size_t(i)] | 0xFF000000u;
    }
    return true;
}

}  // namespace

// Takes y and rows in VRAM lines and returns the number of pixels written, or 0 on failure: 240
// rows at scale 4 give 960 lines, fewer if they would pass the end of VRAM. The stride is in
// bytes.
int32_t glb_render_wide_display(uint32_t *pixels, int32_t stride, int32_t base, int32_t y, int32_t rows) {
    if (!pixels) return 0;
    const GLuint fbo = wide_for_reading(base, true);
    if (!fbo) return 0;
    const int O = s_out_scale, y0 = y * O < 0 ? 0 : y * O;
    int count = rows * O;
    if (y0 + count > 512 * O) count = 512 * O - y0;
    if (count <= 0) return 0;
    const int w = g_wide_w * O;
    return read_rows(fbo, y0, w, count, pixels, size_t(stride)) ? w * count : 0;
}

int32_t glb_wide_dump_full(uint32_t *pixels, int32_t max_pixels, int32_t *out_w, int32_t *out_h, int32_t base) {
    if (!pixels) return 0;
    const GLuint fbo = wide_for_reading(base, false);
    if (!fbo) return 0;
    const int w = g_wide_w * s_out_scale;
    int       h = 512 * s_out_scale;
    // A limit cuts whole rows from the end: at 1712x2048 a limit of 1000000 leaves 584 rows. 0 or
    // less means no limit.
    if (max_pixels > 0 && int64_t(max_pixels) < int64_t(w) * h) h = max_pixels / w;
    if (h < 1) return 0;
    if (!read_rows(fbo, 0, w, h, pixels, size_t(w) * 4)) return 0;
    // The sizes are written only on success; either pointer may be null.
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return w * h;
}
