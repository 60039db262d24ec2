// render_gl/gl_copy.cpp — VRAM-to-VRAM copies and rectangle fills on the copy that holds the truth: GL
// through a scratch surface (so overlapping rectangles are safe), the software copy, or both, with the
// mask bit kept in the colour alpha and the stencil as drawing keeps it.
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"

namespace glr {

namespace {

// Two triangles, six x,y pairs, written to whichever array buffer is bound, so the caller binds
// its buffer first. copy_passes draws exactly these six vertices.
void load_quad(float x0, float y0, float x1, float y1) {
    const float q[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
}

// The two stencil passes of a copy: source texels whose mask bit is clear, then set.
void copy_passes(GLint pass_location) {
    glEnable(GL_STENCIL_TEST);
    // Only stencil bit 0, which mirrors the mask bit, may change.
    glStencilMask(1);
    for (int pass = 1; pass <= 2; ++pass) {
        // With mask checking, only pixels whose stencil is 0 are drawn, and since writes are
        // limited to bit 0, GL_INVERT turns that 0 into 1. Pass 2 carries masked texels and so
        // sets the bit; pass 1 does so only when s_mask_set forces it.
        if (s_mask_check) {
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, (pass == 2 || s_mask_set) ? GL_INVERT : GL_KEEP);
        } else {
            // Without checking every pixel passes, and the reference value becomes the new mask
            // bit: 1 in pass 2, s_mask_set in pass 1.
            glStencilFunc(GL_ALWAYS, pass == 2 ? 1 : (s_mask_set ? 1 : 0), 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        glUniform1i(pass_location, pass);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
}

// Also unbinds the program, vertex array and framebuffer, so further drawing needs its set-up
// repeated.
void restore_state(void) {
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The copy on the window tiles at the display scale: columns whose source lies in a tile come from the
// tile's own pixels, the others from the 1x copy scratch.
void copy_on_tiles(int sx, int sy, int dx, int dy, int w, int h) {
    // Earlier tile work has to land before tiles are read as a source. The tile count is read
    // after this call.
    hiw_flush();
    if (!s_hiw_n) return;
    const int O = s_out_scale;
    // Smallest column range holding every destination column that lies in a tile; it stays empty
    // (1024, 0) if none does.
    int       span0 = 1024, span1 = 0;
    for (int t = 0; t < s_hiw_n; ++t) {
        const int lo = dx > s_hiw_t[t].x0 ? dx : s_hiw_t[t].x0, hi = dx + w < s_hiw_t[t].x1 ? dx + w : s_hiw_t[t].x1;
        if (lo < hi) {
            span0 = lo < span0 ? lo : span0;
            span1 = hi > span1 ? hi : span1;
        }
    }
    if (span0 >= span1) return;
    // Columns handled at once, so that the scaled width fits a texture: limit 8192 at 16x gives
    // 512.
    int chunk = s_gl_max_dim > 0 ? s_gl_max_dim / O : span1 - span0;
    if (chunk < 1) chunk = 1;
    // Chunks run in the direction that reads source columns before a later chunk overwrites them.
    // For a copy to the right over columns 100..699 with chunk 512, 188..699 goes first, then
    // 100..187.
    const bool forward = sx >= dx;
    // Per destination column: 1 if the high-resolution scratch holds its pixels, 0 if they come
    // from the 1x scratch.
    uint8_t    hi_src[1024];
    for (int k = 0; k * chunk < span1 - span0; ++k) {
        const int near = k * chunk, far = (k + 1) * chunk < span1 - span0 ? (k + 1) * chunk : span1 - span0;
        const int c0 = forward ? span0 + near : span1 - far, c1 = forward ? span0 + far : span1 - near;
        std::memset(hi_src + c0, 0, size_t(c1 - c0));
        bool grown = false, usable = s_hiw_scratch_fbo != 0;
        for (int t = 0; t < s_hiw_n && usable; ++t) {
            const GlHiwTile &tile = s_hiw_t[t];
            const int        s0 = c0 + (sx - dx), s1 = c1 + (sx - dx);
            const int        lo = s0 > tile.x0 ? s0 : tile.x0, hi = s1 < tile.x1 ? s1 : tile.x1;
            if (lo >= hi) continue;
            // The scratch grows once per chunk, before its first blit, because growing discards
            // contents. If refused, the flags stay 0 and the whole chunk falls back to the 1x
            // scratch.
            if (!grown) {
                usable = stage_tex_grow(s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, (c1 - c0) * O, h * O,
                                        "high-resolution copy scratch", &s_hiw_scratch_refused_logged) != 0;
                grown = true;
                if (!usable) break;
            }
            glBindFramebuffer(GL_READ_FRAMEBUFFER, tile.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hiw_scratch_fbo);
            glDisable(GL_SCISSOR_TEST);
            const int d0 = lo - (sx - dx);
            // Source is relative to the tile, destination relative to the chunk. With tile.x0 256,
            // lo 300 and 8x, reading starts at pixel 352.
            glBlitFramebuffer((lo - tile.x0) * O, sy * O, (hi - tile.x0) * O, (sy + h) * O, (d0 - c0) * O, 0,
                              (d0 - c0 + hi - lo) * O, h * O, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            std::memset(hi_src + d0, 1, size_t(hi - lo));
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        for (int t = 0; t < s_hiw_n; ++t) {
            const GlHiwTile &tile = s_hiw_t[t];
            const int        lo = c0 > tile.x0 ? c0 : tile.x0, hi = c1 < tile.x1 ? c1 : tile.x1;
            if (lo >= hi) continue;
            // One round per source texture, so each needs a single set-up per tile, and none if no
            // column uses it.
            for (int flag = 0; flag <= 1; ++flag) {
                bool drew = false;
                // Walks runs of equal flags: 0 0 1 1 1 0 splits into columns 0-1, 2-4 and 5, and
                // each round draws only its own runs.
                for (int r0 = lo; r0 < hi;) {
                    int r1 = r0;
                    while (r1 < hi && hi_src[r1] == hi_src[r0]) ++r1;
                    if (hi_src[r0] == flag) {
                        if (!drew) {
                            // The 1x scratch starts at dx and is addressed in VRAM pixels, hence
                            // the divisor O. The other starts at c0 and is already in scaled
                            // pixels, hence divisor 1 and offsets times O.
                            if (flag == 0) hiw_blit_begin(tile, s_scratch_tex, O, tile.x0 - dx, -dy, s_mask_set);
                            else hiw_blit_begin(tile, s_hiw_scratch_tex, 1, (tile.x0 - c0) * O, -dy * O, s_mask_set);
                            drew = true;
                        }
                        glScissor((r0 - tile.x0) * O, dy * O, (r1 - r0) * O, h * O);
                        load_quad(float(r0), float(dy), float(r1), float(dy + h));
                        copy_passes(s_uBhPass);
                    }
                    r0 = r1;
                }
                if (drew) restore_state();
            }
        }
    }
}

}  // namespace

namespace {
int gl_copy_block(int sx, int sy, int dx, int dy, int w, int h);
}  // namespace

// 0 when the scratch could not grow and nothing was copied. Overlapping rows below the source go in the
// software copy's bands.
int gl_copy(int sx, int sy, int dx, int dy, int w, int h) {
    // An empty copy counts as done, so the caller does not fall back to software.
    if (w < 1 || h < 1) return 1;
    // Queued drawing and uploads may touch the source or destination, so they must reach the
    // surface before it is read.
    flush_batches();
    flush_uploads_if_any();
    return sw_copy_bands(sx, sy, dx, dy, w, h, [](int a, int b, int c, int d, int e, int f) {
        return gl_copy_block(a, b, c, d, e, f) != 0;
    });
}

namespace {
int gl_copy_block(int sx, int sy, int dx, int dy, int w, int h) {
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (dx < 0) dx = 0;
    if (dy < 0) dy = 0;
    // One size serves both rectangles, so a trim at either edge shortens both: sx 1000 with w 100
    // leaves 24 columns.
    if (sx + w > 1024) w = 1024 - sx;
    if (dx + w > 1024) w = 1024 - dx;
    if (sy + h > 512) h = 512 - sy;
    if (dy + h > 512) h = 512 - dy;
    if (w < 1 || h < 1) return 1;
    const int S = s_hr_scale;
    // Comes before any write to the surface, so returning 0 leaves this block's destination
    // untouched.
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, w * S, h * S, "copy/stencil scratch",
                        &s_scratch_refused_logged))
        return 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(sx * S, sy * S, (sx + w) * S, (sy + h) * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    glScissor(dx * S, dy * S, w * S, h * S);
    glDisable(GL_BLEND);
    glUseProgram(s_blit_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glUniform1i(s_uBlitSrc, 0);
    glUniform1i(s_uBlitMaskset, s_mask_set);
    glUniform1f(s_uBlitSrcDiv, 1.0f);
    // Moves destination pixels to the scratch origin: with dx 64 at 2x, pixel 128 reads scratch
    // pixel 0.
    glUniform2f(s_uBlitSrcOff, float(-dx * S), float(-dy * S));
    glBindVertexArray(s_blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    load_quad(float(dx), float(dy), float(dx + w), float(dy + h));
    copy_passes(s_uBlitPass);
    restore_state();
    // Has to follow the blit above, as the tiles reuse the source pixels in s_scratch_tex.
    if (s_hiw && s_hiw_n) copy_on_tiles(sx, sy, dx, dy, w, h);
    mark_written(dx, dy, dx + w - 1, dy + h - 1, false);
    coh_record(3, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(4, dx, dy, dx + w - 1, dy + h - 1);
    return 1;
}
}  // namespace

void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h) { gl_copy(sx, sy, dx, dy, w, h); }

void gpu_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (w < 1 || h < 1) return;
    flush_batches();
    flush_uploads_if_any();
    // The start wraps into VRAM and the size is capped at one full VRAM, so each axis wraps at
    // most once.
    const int   x0 = x & 1023, y0 = y & 511, width = w < 1024 ? w : 1024, height = h < 512 ? h : 512;
    const float r = vram_channel(colour, 0), g = vram_channel(colour, 1), b = vram_channel(colour, 2);
    // Splits each axis at the edge: x 1000 with width 100 gives 24 columns at 1000 and 76 at 0.
    // Parts that do not wrap have size 0 and are skipped.
    const int w1 = x0 + width > 1024 ? 1024 - x0 : width, w2 = width - w1;
    const int h1 = y0 + height > 512 ? 512 - y0 : height, h2 = height - h1;
    struct Segment {
        int x, y, w, h;
    };
    const Segment segments[4] = {{x0, y0, w1, h1}, {0, y0, w2, h1}, {x0, 0, w1, h2}, {0, 0, w2, h2}};
    hr_begin(0);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    for (int i = 0; i < 4; ++i) {
        const Segment &s = segments[i];
        if (s.w < 1 || s.h < 1) continue;
        fill_segment(s.x, s.y, s.w, s.h, r, g, b);
        // The log marks the unwrapped rectangle; the parts that wrap to 0 are shown too.
        if (i > 0) {
            present_tiles_mark(s.x, s.y, s.x + s.w - 1, s.y + s.h - 1);
            ++s_probe_dirty_marks;
        }
    }
    for (const Segment &s : segments)
        if (s.w >= 1 && s.h >= 1) hiw_clear_rect(s.x, s.y, s.w, s.h, r, g, b);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Marks GL as newer than the software copy. In any of these three modes the flag is left as it
    // was.
    if (!s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up) s_gpu_dirty = 1;
    coh_record(2, x0, y0, x0 + width - 1, y0 + height - 1);
}

}  // namespace glr

using namespace glr;

namespace {
// True when a write goes to the GL copy alone. Without a pipeline, or with s_depth24_skip_up set,
// it is false. The two authority modes also make it false, unless a pass is active or s_fg_drawing
// is set.
bool gl_alone(void) {
    if (!s_raster_ok || s_depth24_skip_up) return false;
    return !(s_cpu_auth_dual || s_hd_native_authority) || s_pass_active || s_fg_drawing;
}
}  // namespace

void glb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    if (pass_refuse_write("copy", dx, dy, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    const bool alone = gl_alone();
    if (!alone) {
        flush_uploads_if_any();  // before the software copy changes the pixels they are read from
        SwFaithful faithful;
        sw_copy_rect(sx, sy, dx, dy, w, h);
    }
    // Without a pipeline the software copy above was the whole job, and the test stops before
    // gl_copy.
    if (!s_raster_ok || gl_copy(sx, sy, dx, dy, w, h)) return;
    // The scratch could not grow: copy on the software side and send the destination up instead.
    if (alone) {
        ensure_cpu();
        sw_copy_rect(sx, sy, dx, dy, w, h);
    }
    up_add_transfer(dx, dy, w, h);
}

void glb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    if (pass_refuse_write("fill", x, y, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    if (!gl_alone()) {
        // Pending uploads read their pixels from the software copy, so they go out before the fill
        // overwrites them.
        flush_uploads_if_any();
        SwFaithful faithful;
        sw_fill_rect(x, y, w, h, colour);
    }
    if (s_raster_ok) gpu_fill_rect(x, y, w, h, colour);
}
