// render_gl/gl_batch.cpp — the flat and textured batches, what breaks and flushes them, the dirty
// bookkeeping of every GL-side write, and the pack that refreshes the 1x GL copy from the scaled surface.
#include <cstring>

#include "host/sdl3/sdl3_timer.h"
#include "render_gl/gl_internal.h"

namespace glr {

// Collects flat primitives and textured triangles in two arrays and draws an array in one call
// when the state changes, the array fills up or a reader needs the pixels. Adding to one array
// first flushes the other, so at most one holds vertices and primitives keep their order. Draws
// land on the scaled surface, while mark_written grows the rectangles where the 1x copy, the
// stencil and the software copy have fallen behind. pack_if_dirty later redraws the 1x copy from
// the scaled surface, or uploads it from s_vram when the HD native path has authority.
GlGeoVertex s_fb[k_flat_batch_room];
int         s_fb_n = 0, s_fb_semi = -2, s_fb_mask = -1, s_fb_gate = 0;
GLenum      s_fb_mode = GL_TRIANGLES;
GlTexVertex s_tb[k_tex_batch_max];
int         s_tb_n = 0, s_tb_semi = -2, s_tb_mask = 0, s_tb_filter = 0, s_tb_twin[4] = {0, 0, 0, 0}, s_tb_gate = 0,
    s_tb_bank_live_clut = 0;
GLuint      s_tb_bank_tex = 0, s_tb_hd_tex = 0;
int         s_twin_batching = 0;
// One record per triangle, so a record's index is its first vertex's index divided by three.
GlRowRecord s_fb_rows[k_flat_batch_room / 3], s_tb_rows[k_tex_batch_max / 3];
int         s_fb_rows_on = 0, s_tb_rows_on = 0, s_tb_filter_max = 0;
uint64_t    s_batch_total = 0, s_batch_reason[7] = {0, 0, 0, 0, 0, 0, 0};
GlDirtyRect s_pack_dirty{}, s_stencil_stale{}, s_cpu_dirty{};
// s_gpu_dirty set means s_vram lacks pixels that GL has drawn; ensure_cpu reads them back and
// clears it.
int         s_gpu_dirty = 0, s_stencil_valid = 1;
uint64_t    s_scene_prims = 0, s_scene_prims_tex = 0, s_bdg_prims = 0, s_cw_batches = 0, s_cw_flush_depth = 0;
int         s_ptrace_n = 0;
double      s_cw_flush_ms = 0.0;

// Pairs with dirty_book_restore: marks made between the two calls vanish from the fields held
// here. Pending vertices are not part of the book, so a batch left open across the pair stays
// open.
void dirty_book_save(GlDirtyBook *b) {
    b->cpu_dirty = s_cpu_dirty, b->pack_dirty = s_pack_dirty;
    std::memcpy(b->present_dirty, s_present_dirty, sizeof b->present_dirty);
    std::memcpy(b->up_rects, s_up_rects, sizeof b->up_rects);
    b->up_nrects = s_up_nrects, b->gpu_dirty = s_gpu_dirty, b->stencil_valid = s_stencil_valid;
    b->forced_presents = s_force_present_remaining, b->last_present_path = s_last_present_path;
    present_last_rect_get(b->last_present_rect);
}

void dirty_book_restore(const GlDirtyBook &b) {
    s_cpu_dirty = b.cpu_dirty, s_pack_dirty = b.pack_dirty;
    std::memcpy(s_present_dirty, b.present_dirty, sizeof s_present_dirty);
    std::memcpy(s_up_rects, b.up_rects, sizeof s_up_rects);
    s_up_nrects = b.up_nrects, s_gpu_dirty = b.gpu_dirty, s_stencil_valid = b.stencil_valid;
    s_force_present_remaining = b.forced_presents, s_last_present_path = b.last_present_path;
    present_last_rect_set(b.last_present_rect);
}

void hr_begin(int clip) {
    const int S = s_hr_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    if (clip) {
        // The area's corners are inclusive, hence the + 1. An inverted area, such as x1 = 10 and
        // x2 = 5, gives -4, and glScissor rejects negative sizes and keeps its old box, so the
        // size is held at 0 and nothing is drawn.
        const int w = s_area_x2 - s_area_x1 + 1, h = s_area_y2 - s_area_y1 + 1;
        glScissor(s_area_x1 * S, s_area_y1 * S, (w < 0 ? 0 : w) * S, (h < 0 ? 0 : h) * S);
    } else {
        glScissor(0, 0, 1024 * S, 512 * S);
    }
}

void flush_batches(void) {
    if (s_fb_n) flush_flat_batch();
    if (s_tb_n) flush_tex_batch();
}

bool rows_mode(void) { return s_hr_scale == 1 && s_out_scale == 1; }

namespace {

// The batch's row records go up beside its vertices, for the row-rule variants.
void upload_rows(const GlRowRecord *rows, int triangles) {
    glBindBuffer(GL_TEXTURE_BUFFER, s_rows_buf);
    glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(size_t(triangles) * sizeof(GlRowRecord)), rows, GL_STREAM_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_BUFFER, s_rows_tex);
    // Unit 0 becomes active again so that a later bind that selects no unit cannot replace the row
    // texture on unit 3.
    glActiveTexture(GL_TEXTURE0);
}

void append_rows(GlRowRecord *rows, int at, const GlRowRecord *given, int triangles, int *on) {
    for (int i = 0; i < triangles; ++i) {
        // A triangle without a record gets an empty one, or the slot would still hold a record
        // from an earlier batch.
        rows[at + i] = given ? given[i] : GlRowRecord{};
        // Bits 0 and 3 ask for the row rule: flags 1, 8 or 9 switch it on, 2 or 4 do not. It is
        // only ever switched on here, so one such triangle decides for its whole batch.
        if (rows[at + i].flags & 9) *on = 1;
    }
}

}  // namespace

// The order is the precedence: an HD texture beats any filter, and a filter beats the row rule.
// With filter_max 1 and rows_on 1 the batch is bilinear and its row records go unused.
int tex_batch_variant(int filter_max, GLuint hd_tex, int rows_on) {
    if (hd_tex) return k_tex_hd;
    if (filter_max == 2) return k_tex_stable;
    if (filter_max == 1) return k_tex_bilinear;
    return rows_on ? k_tex_rows : k_tex_nearest;
}

void flush_flat_batch(void) {
    const int    count = s_fb_n, semi = s_fb_semi, mask = s_fb_mask;
    const GLenum mode = s_fb_mode;
    const bool   rows = mode == GL_TRIANGLES && s_fb_rows_on;
    // Cleared before any GL work, so a flush_batches call reached from below finds nothing to draw
    // twice. It also means a batch is dropped, not kept, when the rasteriser is not ready.
    s_fb_n = 0;
    s_fb_rows_on = 0;
    if (!count || !s_raster_ok) return;
    // Done before hr_begin, which then sets target, viewport and scissor for the draw whatever
    // this call has bound.
    if (s_mask_check) wide_stencil_ready();
    hr_begin(1);
    if (semi < 0) glDisable(GL_BLEND);
    else apply_psx_blend(semi);
    stencil_for_untextured(s_mask_check, mask);
    if (rows) upload_rows(s_fb_rows, count / 3);
    geo_program_use(rows ? k_geo_rows : k_geo_plain);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(GlGeoVertex)), s_fb, GL_STREAM_DRAW);
    glDrawArrays(mode, 0, count);
    // The mirror gets s_fb itself, still intact because only the count was cleared.
    wide_mirror_batch(GlWideBatch{2, s_fb, count, mode, semi, mask, s_fb_gate, k_geo_plain, {0, 0, 0}});
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    reset_draw_state();
}

void flush_tex_batch(void) {
    const int count = s_tb_n, semi = s_tb_semi, mask = s_tb_mask;
    // Must be read before the two flags are reset below, or a filtered or row batch would be drawn
    // as nearest.
    const int variant = tex_batch_variant(s_tb_filter_max, s_tb_hd_tex, s_tb_rows_on);
    s_tb_n = 0;
    s_tb_rows_on = s_tb_filter_max = 0;
    if (!count || !s_raster_ok) return;
    ++s_batch_total;
    ++s_cw_batches;
    const uint64_t t0 = sdl3::SDL_GetPerformanceCounter();
    // Only the outermost flush adds its time, so a flush nested inside another is not counted
    // twice.
    ++s_cw_flush_depth;
    if (s_mask_check) wide_stencil_ready();
    hr_begin(1);
    if (variant == k_tex_rows) upload_rows(s_tb_rows, count / 3);
    tex_program_use(variant);
    const GLuint vram_tex = s_tb_bank_tex ? s_tb_bank_tex : s_raw_tex;
    // Without a bank both texels and palette come from the 1x copy. With a bank and the live
    // palette flag set, texels come from the bank and the palette still from the 1x copy.
    const GLuint palette_tex = (!s_tb_bank_tex || s_tb_bank_live_clut) ? s_raw_tex : s_tb_bank_tex;
    bind_textured_resources(vram_tex, palette_tex, s_tb_hd_tex);
    glUniform1i(s_uMaskset, mask);
    glBindVertexArray(s_tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(GlTexVertex)), s_tb, GL_STREAM_DRAW);
    tex_draw_passes_ex(count, semi, mask, s_mask_check, 1);
    // The wide surfaces and the window tiles take the batch at their own positions: interpolated, not by rows.
    wide_mirror_batch(GlWideBatch{1, s_tb, count, GL_TRIANGLES, semi, mask, s_tb_gate,
                                  variant == k_tex_rows ? k_tex_nearest : variant, {vram_tex, palette_tex, s_tb_hd_tex}});
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    reset_draw_state();
    if (--s_cw_flush_depth == 0) {
        const uint64_t f = sdl3::SDL_GetPerformanceFrequency();
        if (f) s_cw_flush_ms += double(sdl3::SDL_GetPerformanceCounter() - t0) * 1000.0 / double(f);
    }
}

// The rectangle a GL-side write touched: the 1x copy and the stencil fall behind there, and in the
// GL-authoritative situation the software copy too.
void mark_written(int x0, int y0, int x1, int y1, bool primitive) {
    if (vram_clip(&x0, &y0, &x1, &y1)) {
        dirty_grow(&s_pack_dirty, x0, y0, x1, y1);
        // fill_segment passes false here because it clears the stencil together with the colour.
        if (primitive && s_out_scale > 1) dirty_grow(&s_stencil_stale, x0, y0, x1, y1);
        // In these three situations the software copy is the authority, and a later readback would
        // overwrite it with GL pixels.
        if (!s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up) {
            dirty_grow(&s_cpu_dirty, x0, y0, x1, y1);
            s_gpu_dirty = 1;
        }
    }
}

void mark_prim_dirty(const int *xs, const int *ys, int n) {
    ++s_scene_prims;
    ++s_bdg_prims;
    if (s_ptrace_n < 200) ++s_ptrace_n;
    // Needs at least one vertex, as the box starts from the first.
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    if (s_pc_valid) {
        ++x1;
        ++y1;
    }
    // Inclusive corners cut to the draw area: x from 300 to 340 in an area ending at 319 marks 300
    // to 319.
    const int ax0 = x0 > s_area_x1 ? x0 : s_area_x1, ax1 = x1 < s_area_x2 ? x1 : s_area_x2;
    const int ay0 = y0 > s_area_y1 ? y0 : s_area_y1, ay1 = y1 < s_area_y2 ? y1 : s_area_y2;
    mark_written(ax0, ay0, ax1, ay1, true);
    // Set even when clipping left no rectangle; if none is held at all, ensure_cpu reads back the
    // whole of VRAM.
    if (!s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up) s_gpu_dirty = 1;
    coh_record(5, ax0, ay0, ax1, ay1);
}

void flat_append(GLenum mode, const GlGeoVertex *v, int n, int semi, int gate, const GlRowRecord *rows) {
    if (s_tb_n) flush_tex_batch();
    // The largest fill that still takes n more vertices: 8187 + 3 and 8184 + 6 both end at 8190, a
    // whole number of triangles.
    const int limit = mode == GL_LINES ? 8188 : mode == GL_POINTS ? k_flat_batch_max - n : (n == 6 ? 8184 : 8187);
    if (s_fb_n && (s_fb_mode != mode || s_fb_semi != semi || s_fb_mask != s_mask_set || s_fb_gate != gate))
        flush_flat_batch();
    if (s_fb_n > limit) flush_flat_batch();
    // Has to follow the flushes above, which reset both the index and the row flag.
    if (mode == GL_TRIANGLES) append_rows(s_fb_rows, s_fb_n / 3, rows, n / 3, &s_fb_rows_on);
    s_fb_mode = mode;
    s_fb_semi = semi;
    s_fb_mask = s_mask_set;
    s_fb_gate = gate;
    std::memcpy(&s_fb[s_fb_n], v, size_t(n) * sizeof *v);
    s_fb_n += n;
}

void tex_add_triangle(const GlTexVertex v[3], const GlTexKey &key, const GlRowRecord *rows) {
    if (s_fb_n) flush_flat_batch();
    if (s_tb_n) {
        int reason = -1;
        // A triangle that cannot be batched also counts as reason 0: it pushes out what is pending
        // here and is flushed alone at the end.
        if (key.bank_tex != s_tb_bank_tex || key.live_clut != s_tb_bank_live_clut || key.hd_tex != s_tb_hd_tex ||
            !key.batchable)
            reason = 0;
        else if (key.semi_key != s_tb_semi) reason = 1;
        else if (key.mask_set != s_tb_mask) reason = 2;
        else if (s_mask_check && key.filter != s_tb_filter) reason = 3;
        else if (key.gate != s_tb_gate) reason = 4;
        else if (!(s_twin_batching && !s_mask_check) && std::memcmp(key.twin, s_tb_twin, sizeof s_tb_twin) != 0)
            reason = 5;
        else if (s_tb_n > 8187) reason = 6;
        if (reason >= 0) {
            ++s_batch_reason[reason];
            flush_tex_batch();
        }
    }
    // The state is taken from the batch's first triangle. Later ones may differ in filter while
    // the mask check is off, or in window while s_twin_batching is set, so these two describe only
    // the first.
    if (!s_tb_n) {
        s_tb_semi = key.semi_key;
        s_tb_mask = key.mask_set;
        s_tb_filter = key.filter;
        std::memcpy(s_tb_twin, key.twin, sizeof s_tb_twin);
        s_tb_gate = key.gate;
        s_tb_bank_tex = key.bank_tex;
        s_tb_bank_live_clut = key.live_clut;
        s_tb_hd_tex = key.hd_tex;
    }
    append_rows(s_tb_rows, s_tb_n / 3, rows, 1, &s_tb_rows_on);
    // The strongest filter wins for the whole batch: filters 0, 1, 0 draw all three triangles with
    // the bilinear variant.
    if (key.filter > s_tb_filter_max) s_tb_filter_max = key.filter;
    std::memcpy(&s_tb[s_tb_n], v, 3 * sizeof *v);
    s_tb_n += 3;
    if (!key.batchable) flush_tex_batch();
}

// Uses the rectangle without testing it, so callers must check that it is valid or grow it first.
void pack_flush(void) {
    // Runs before the rectangle is copied, so whatever it adds to s_pack_dirty is still packed
    // now.
    hiw_flush();
    const GlDirtyRect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    coh_record(6, r.x0, r.y0, r.x1, r.y1);
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    if (s_hd_native_authority) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        // A row length of 1024 makes GL step a full VRAM row while taking only w cells from each.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        s_vram + size_t(r.y0) * 1024 + size_t(r.x0));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, 1024, 512);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, w, h);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(s_pack_prog);
    glUniform1i(s_uPackScale, s_hr_scale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    glBindVertexArray(s_empty_vao);
    // One triangle without vertex attributes, confined to the dirty rectangle by the scissor.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    reset_draw_state();
}

void pack_if_dirty(void) {
    // While s_fg_drawing is set the rectangle stays marked for a later call.
    if (s_pack_dirty.valid && !s_fg_drawing) pack_flush();
}

// Expects the scaled surface bound and the scissor test on, as hr_begin leaves them, since glClear
// is limited by the scissor and not by the viewport.
void fill_segment(int x, int y, int w, int h, float r, float g, float b) {
    const int S = s_hr_scale;
    glScissor(x * S, y * S, w * S, h * S);
    glClearColor(r, g, b, 0.0f);
    glClearStencil(0);
    // glClear writes only the stencil bits this mask lets through.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    mark_written(x, y, x + w - 1, y + h - 1, false);
}

}  // namespace glr
