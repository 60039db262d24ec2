// render_gl/gl_state.cpp — the backend table, the drawing-state setters, semi-transparency as GL blending,
// the passes of a textured batch and the mask-bit stencil with its rebuild from the colour alpha.
#include <cstdlib>

#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"

namespace glr {

// The setters below keep these values beside the software renderer's own copy and pass each call
// on to it. A modulation of 128 per channel is the neutral PSX factor, which is why the state
// starts there and glb_init returns to it.
int   s_semi_en = 0, s_semi_mode = 0, s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
int   s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int   s_mask_set = 0, s_mask_check = 0;
// The drawing area is inclusive at both ends, in unscaled VRAM pixels, so 0..1023 by 0..511 covers
// the whole 1024 x 512 VRAM.
int   s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511, s_off_x = 0, s_off_y = 0;
int   s_tex_filter = 0;
// Each flag says whether the matching arrays below hold values for the current triangle. The
// arrays keep old numbers when a flag drops, so test the flag before reading them.
int   s_pc_valid = 0, s_pq_valid = 0, s_projected_uv_valid = 0;
float s_pc_x[3], s_pc_y[3], s_pq[3], s_projected_u[3], s_projected_v[3];
int   s_cpu_auth_dual = 0, s_hd_native_authority = 0, s_depth24_skip_up = 0, s_pass_active = 0, s_fg_drawing = 0;
int   s_hd_mode = 0;

// Scoped switch: if the native HD authority is on, the old setting is remembered and faithful mode
// is forced on until the object dies. Otherwise saved is not assigned here, and it has to be
// negative for the destructor to leave the setting alone.
SwFaithful::SwFaithful() {
    if (!s_hd_native_authority) return;
    saved = sw_faithful_authority();
    sw_set_faithful_authority(1);
}
SwFaithful::~SwFaithful() {
    if (saved >= 0) sw_set_faithful_authority(saved);
}

// Decides whether a primitive goes to the software rasteriser. A missing GL rasteriser or the
// 24-bit skip flag forces it. Under either CPU authority flag software draws too, except while a
// render pass or foreground drawing is active, when GL takes over.
bool software_draws(void) {
    if (!s_raster_ok || s_depth24_skip_up) return true;
    return (s_cpu_auth_dual || s_hd_native_authority) && !s_pass_active && !s_fg_drawing;
}

// Sets the RGB blend to one of four PSX formulas, chosen by the low two bits of mode. In each of
// them alpha uses ONE and ZERO with addition, so the source alpha replaces the stored one
// unblended; alpha carries the mask bit from which the stencil is rebuilt.
void apply_psx_blend(int mode) {
    glEnable(GL_BLEND);
    switch (mode & 3) {
    // Half of each side: source 0.8 over destination 0.4 gives 0.4 + 0.2 = 0.6. The 0.5 comes from
    // the constant blend alpha, so it does not depend on the fragment's own alpha.
    case 0:
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendColor(0, 0, 0, 0.5f);
        glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        break;
    case 1:
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    // Reverse subtract computes destination minus source, so 0.75 under a source of 0.25 becomes
    // 0.5, and results below zero clamp in a normalised target. Alpha keeps the add equation,
    // because a subtraction there would lose the mask bit.
    case 2:
        glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    // Mode 3 adds a quarter of the source to the full destination: source 0.8 over 0.4 gives 0.2 +
    // 0.4 = 0.6.
    default:
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendColor(0, 0, 0, 0.25f);
        glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
        break;
    }
}

// Stencil bit 0 mirrors the written mask bit: with checking, only pixels whose bit is clear pass, and they
// get the mask-set value; without, every pixel takes it.
void stencil_for_untextured(int mask_check, int mask_set) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        // The reference value is 0 here, so REPLACE could only write 0. INVERT sets the bit
        // instead, since a passing pixel is known to hold 0 and the write mask confines the flip
        // to bit 0. A later overlapping triangle then fails on that pixel, even within the same
        // draw call.
        glStencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, mask_set ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// Returns the context to a neutral state with the default framebuffer bound. The colour mask and
// scissor matter most, since a leftover value of either would silently limit later clears and
// draws.
void reset_draw_state(void) {
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Unit 0 is bound last so that it stays the active unit on return. Without an HD texture, unit 2
// gets s_up_tex, so the sampler there does not keep whatever was bound before.
void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, palette_tex);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, hd_tex ? hd_tex : s_up_tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, vram_tex);
}

// Texels with bit 15 blend by the primitive's mode, the others are drawn opaque; the written mask bit (and
// stencil bit 0) is the mask-set flag for every texel, so the stencil stays exact whatever the texels hold.
void tex_draw_passes_ex(int count, int semi_key, int mask_set, int mask_check, int) {
    glUniform1i(s_uSemimode, semi_key < 0 ? 0 : semi_key);
    auto pass = [&](int semipass) {
        glUniform1i(s_uSemipass, semipass);
        glDrawArrays(GL_TRIANGLES, 0, count);
    };
    stencil_for_untextured(mask_check, mask_set);
    if (semi_key < 0) {
        glDisable(GL_BLEND);
        pass(0);
    } else if (semi_key == 4) {
        // The shader's second output gives the destination factor per fragment: the result is
        // source + destination * factor. A factor of 0 replaces the pixel, 1 adds, and 0.5 halves
        // the background, so opaque and blended texels can share one draw in order. Subtraction
        // does not fit this equation.
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        pass(0);
    } else {
        // The first pass runs with blending off for the opaque texels, the second with the blend
        // mode for the others. The whole batch goes through pass 1 before pass 2 starts, so the
        // semi-transparent texels of an early triangle land after the opaque ones of a later
        // triangle.
        glDisable(GL_BLEND);
        pass(1);
        apply_psx_blend(semi_key);
        pass(2);
    }
    // The uniform belongs to the program and outlives this call, so it goes back to 0 for draws
    // that do not set it.
    glUniform1i(s_uSemipass, 0);
}

// Rebuilds stencil bit 0 of a whole target in one go. The colour is first copied to the scratch
// texture, because sampling a texture attached to the framebuffer being drawn is undefined in GL.
// It leaves framebuffer 0, no program and no vertex array bound.
void rebuild_target_stencil(GLuint fbo, int w, int h) {
    if (s_scratch_w < w || s_scratch_h < h) {
        // Each side grows on its own and never shrinks: a 1024 x 512 scratch asked for 800 x 600
        // becomes 1024 x 600. Reallocating drops the old contents, which is harmless as the blit
        // below fills the part that is used.
        const int nw = s_scratch_w > w ? s_scratch_w : w, nh = s_scratch_h > h ? s_scratch_h : h;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s_scratch_w = nw;
        s_scratch_h = nh;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // Blits obey the scissor of the draw framebuffer, so a leftover scissor would cut the copy
    // short.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    // The write mask also governs glClear, so it is set before the clear; only bit 0 is zeroed and
    // then written.
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // With colour writes off, the draw changes nothing but the stencil: each fragment the program
    // lets through replaces its cleared 0 with 1.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glUseProgram(s_stencil_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    // The draw takes no vertex attributes, but a core profile still requires a vertex array object
    // to be bound.
    glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Does the same rebuild for one rectangle, in target pixels, through a scratch of at most 2048 x
// 2048, so large targets need no copy of their full size. The rectangle is clipped to the target
// first; an empty result returns without touching GL.
void rebuild_target_stencil_tiled(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h) {
    // Cutting the left edge also shortens the width: x = -10 with w = 50 becomes x = 0 with w =
    // 40, and the right edge stays where it was.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > target_w) w = target_w - x;
    if (y + h > target_h) h = target_h - y;
    if (w < 1 || h < 1) return;
    const int tw = w < 2048 ? w : 2048, th = h < 2048 ? h : 2048;
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, tw, th, "copy/stencil scratch",
                        &s_scratch_refused_logged))
        return;
    glUseProgram(s_stencil_prog);
    for (int ty = y; ty < y + h; ty += th) {
        for (int tx = x; tx < x + w; tx += tw) {
            // The last column and row take what remains: a width of 5000 is covered by tiles of
            // 2048, 2048 and 904.
            const int cw = (x + w - tx) < tw ? x + w - tx : tw, ch = (y + h - ty) < th ? y + h - ty : th;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            // Needed in every round, as the previous tile left its scissor on, and that would clip
            // the copy to the scratch origin.
            glDisable(GL_SCISSOR_TEST);
            glBlitFramebuffer(tx, ty, tx + cw, ty + ch, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(0, 0, target_w, target_h);
            glEnable(GL_SCISSOR_TEST);
            // The scissor confines both the clear and the draw to this tile. Without it, the clear
            // would wipe the bits already rebuilt for earlier tiles.
            glScissor(tx, ty, cw, ch);
            glDisable(GL_BLEND);
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glClearStencil(0);
            glClear(GL_STENCIL_BUFFER_BIT);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            // The tile's copy sits at the scratch origin while fragments keep their position in
            // the target, so the program needs the tile's corner to find the matching texel.
            glUniform2i(s_uStencilOff, tx, ty);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
            glBindVertexArray(s_empty_vao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
    // rebuild_target_stencil uses the same program and does not set the offset, so it must find 0,
    // 0 here.
    glUniform2i(s_uStencilOff, 0, 0);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Brings the stencils back in line with the colour alpha. At output scale 1 the main target is
// redone in full; above that only the stale rectangle is, on the main target and on each s_hiw_t
// tile it overlaps. The wide surfaces are rebuilt once either way.
void rebuild_mask_stencils(void) {
    hiw_flush();
    const int S = s_hr_scale;
    if (s_out_scale <= 1) {
        rebuild_target_stencil(s_hr_fbo, 1024 * S, 512 * S);
        wide_rebuild_stencils();
    } else if (s_stencil_stale.valid) {
        const GlDirtyRect r = s_stencil_stale;
        // The stale rectangle includes its last column and row, hence the + 1: x0 = 10 and x1 = 19
        // at scale 4 give a start of 40 and a width of 40.
        rebuild_target_stencil_tiled(s_hr_fbo, 1024 * S, 512 * S, r.x0 * S, r.y0 * S, (r.x1 - r.x0 + 1) * S,
                                     (r.y1 - r.y0 + 1) * S);
        const int O = s_out_scale;
        for (int i = 0; i < s_hiw_n; ++i) {
            const GlHiwTile &t = s_hiw_t[i];
            // Tile ends are exclusive, so the inclusive stale end is raised by one before
            // comparing. A tile of 256..512 and stale columns 200..299 give lo = 256 and hi = 300,
            // thus 44 columns from the tile's own column 0, scaled by O.
            const int lo = r.x0 > t.x0 ? r.x0 : t.x0, hi = (r.x1 + 1) < t.x1 ? r.x1 + 1 : t.x1;
            if (lo >= hi) continue;
            rebuild_target_stencil_tiled(t.fbo, (t.x1 - t.x0) * O, 512 * O, (lo - t.x0) * O, r.y0 * O, (hi - lo) * O,
                                         (r.y1 - r.y0 + 1) * O);
        }
    }
    if (s_out_scale > 1) wide_rebuild_stencils();
    s_stencil_stale = GlDirtyRect{};
    s_stencil_valid = 1;
}

}  // namespace glr

using namespace glr;

namespace {

// The software rasteriser resets its drawing state here; the GL shadow of it follows.
void glb_init(uint16_t *vram) {
    // Queued triangles belong to the old state and the old VRAM pointer, so they are drawn before
    // either changes.
    flush_batches();
    s_vram = vram;
    sw_renderer_init(vram);
    s_semi_en = s_semi_mode = 0;
    s_mask_set = s_mask_check = 0;
    s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = 0;
    s_area_x1 = s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
}

// Only records the request, held to 1..32; glb_scale reports s_out_scale, which may differ from
// it. The software renderer stays at scale 1 whatever is asked.
void glb_set_scale(int32_t scale) {
    s_req_scale = scale <= 0 ? 1 : (scale > 32 ? 32 : scale);
    sw_renderer_set_scale(1);
}

int32_t glb_scale(void) { return s_out_scale; }

void glb_set_texture_filter(int32_t mode) {
    s_tex_filter = (mode == 0 || mode == 1 || mode == 2) ? mode : 0;
    sw_set_texture_filter(mode != 0);
}

int32_t glb_texture_filter(void) { return s_tex_filter; }

void glb_set_semi_transparency(int32_t enabled, uint32_t mode) {
    s_semi_en = enabled;
    s_semi_mode = int(mode & 3);
    sw_set_semi_transparency(enabled, mode);
}

// The stencil is consulted only while checking is on, so its rebuild can wait until checking is
// switched on. Both arguments are reduced to 0 or 1 in the GL copy, and a repeated equal check
// value causes no flush.
void glb_set_mask_bits(int32_t set, int32_t check) {
    const int c = check != 0;
    if (c != s_mask_check) {
        flush_batches();
        if (c && s_raster_ok) {
            // Pending uploads must reach the colour target first, since the rebuild reads the mask
            // bits from its alpha.
            flush_uploads_if_any();
            if (!s_stencil_valid) rebuild_mask_stencils();
        }
    }
    s_mask_check = c;
    s_mask_set = set != 0;
    sw_set_mask_bits(set, check);
}

// Unpacks four 5-bit fields, lowest first: mask x, mask y, offset x, offset y. A word of 2051 (2 *
// 1024 + 3) gives mask x = 3, offset x = 2 and zero for the others.
void glb_set_texture_window(uint32_t word) {
    s_tw_mask_x = int(word & 31);
    s_tw_mask_y = int((word >> 5) & 31);
    s_tw_off_x = int((word >> 10) & 31);
    s_tw_off_y = int((word >> 15) & 31);
    sw_set_texture_window(word);
}

void glb_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw) {
    s_mod_r = int(r & 255);
    s_mod_g = int(g & 255);
    s_mod_b = int(b & 255);
    s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

// Coordinates arrive as 16.16 fixed point and are stored as floats: 98304 / 65536 = 1.5. With
// valid at 0 the arrays are left as they were and only the flag drops.
void glb_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    s_pc_valid = valid != 0;
    if (s_pc_valid) {
        constexpr float k = 1.0f / 65536.0f;
        s_pc_x[0] = float(x0) * k, s_pc_y[0] = float(y0) * k;
        s_pc_x[1] = float(x1) * k, s_pc_y[1] = float(y1) * k;
        s_pc_x[2] = float(x2) * k, s_pc_y[2] = float(y2) * k;
    }
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int32_t valid, float q0, float q1, float q2) {
    s_pq[0] = q0, s_pq[1] = q1, s_pq[2] = q2;
    // One q at or below zero disables perspective for the whole triangle, because it cannot be
    // interpolated and divided by meaningfully.
    s_pq_valid = valid && q0 > 0 && q1 > 0 && q2 > 0;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

void glb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Queued primitives were issued under the old area, so they must be drawn before it moves.
    flush_batches();
    s_area_x1 = x1, s_area_y1 = y1, s_area_x2 = x2, s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

// Answers from the software renderer's copy, clamped to VRAM: an x2 of 1100 is returned as 1023.
// Null output pointers are skipped.
void glb_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2) {
    int32_t a, b, c, d;
    sw_get_draw_area(&a, &b, &c, &d);
    auto cx = [](int32_t v) { return v < 0 ? 0 : (v > 1023 ? 1023 : v); };
    auto cy = [](int32_t v) { return v < 0 ? 0 : (v > 511 ? 511 : v); };
    if (x1) *x1 = cx(a);
    if (y1) *y1 = cy(b);
    if (x2) *x2 = cx(c);
    if (y2) *y2 = cy(d);
}

void glb_set_draw_offset(int32_t x, int32_t y) {
    // The queue is emptied before the offset changes, for the same reason as with the drawing
    // area.
    flush_batches();
    s_off_x = x, s_off_y = y;
    sw_set_draw_offset(x, y);
}

}  // namespace

// The draw, transfer and wide slots live beside their concerns.
void glb_fill_rect(int32_t, int32_t, int32_t, int32_t, uint16_t);
// These are defined in other source files and need external linkage, so they are declared between
// the unnamed namespaces, not inside one.
void glb_copy_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
void glb_draw_flat_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t);
void glb_draw_gouraud_triangle(int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t);
void glb_draw_textured_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t, int32_t, int32_t, uint16_t, uint16_t, uint16_t);
void glb_draw_shaded_textured_triangle(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t,
                                       uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint16_t, uint16_t,
                                       uint16_t, int32_t);
void glb_draw_flat_rect(int32_t, int32_t, int32_t, int32_t, uint16_t);
void glb_draw_textured_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t, uint16_t, uint16_t);
void glb_draw_textured_rect_scaled(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t,
                                   uint16_t, uint16_t);
void glb_draw_line(int32_t, int32_t, int32_t, int32_t, uint16_t);
void glb_draw_shaded_line(int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t);
int32_t glb_render_display(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t glb_render_display_hires(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
void glb_vram_write(int32_t, int32_t, uint16_t);
uint16_t glb_vram_read(int32_t, int32_t);
void glb_vram_transfer_in(int32_t, int32_t, int32_t, int32_t, const uint16_t *);
void glb_vram_transfer_out(int32_t, int32_t, int32_t, int32_t, uint16_t *);
void glb_wide_configure(int32_t, int32_t);
void glb_wide_set_view(int32_t, int32_t, int32_t, int32_t);
void glb_wide_set_target(int32_t);
void glb_wide_disable_target(void);
void glb_wide_clear(int32_t, int32_t, int32_t, uint16_t);
void glb_wide_clear_margins(int32_t, int32_t, int32_t, uint16_t, uint32_t);
int32_t glb_render_wide_display(uint32_t *, int32_t, int32_t, int32_t, int32_t);
int32_t glb_wide_dump_full(uint32_t *, int32_t, int32_t *, int32_t *, int32_t);

namespace {
// Initialised by position, so the order must match psx_gpu_backend. Swapping two entries of equal
// signature, such as glb_render_display and glb_render_display_hires, would still compile.
const psx_gpu_backend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
};
}  // namespace

const psx_gpu_backend *gl_backend_immediate(void) { return &GL_BACKEND; }
// Callers get the gl_rt_backend table while s_rth_on is set; gl_backend_immediate hands out the
// direct table regardless.
const psx_gpu_backend *gl_backend_get(void) { return s_rth_on ? gl_rt_backend() : &GL_BACKEND; }

void gl_renderer_set_texture_window_batching(int on) { rth_take("texture_window_batching"); s_twin_batching = on != 0; }
int  gl_renderer_get_texture_window_batching(void) { return s_twin_batching; }
