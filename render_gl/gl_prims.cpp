// render_gl/gl_prims.cpp — the draw slots: the authority rule, untextured triangles, rectangles and lines,
// and textured triangles and rectangles with the console's sampling limits and the pack check before them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "gpu/gpu_sw_renderer.h"
#include "mods/mod_texture_banks.h"
#include "texpacks/gpu_hd_textures.h"
#include "render_gl/gl_internal.h"

namespace glr {

// Zero means textured draws sample VRAM. Any other value is the GL texture of a bank, which
// replaces the texture page for each textured draw until the selection changes.
GLuint s_selected_bank_tex = 0;
// Counts only while a bank is selected: it tells the pack check that the palette still comes from
// VRAM, although the texels do not.
int    s_selected_bank_live_clut = 0;

namespace {

// -1 stands for opaque, so callers test the sign to choose between no blending and a blend mode.
int semi_key(void) { return s_semi_en ? s_semi_mode : -1; }

// Armed precise positions, depths and projected coordinates belong to one triangle. The triangle
// slots call this last, even when GL did not draw, so that the next primitive cannot pick up old
// values.
void clear_armed(void) { s_pc_valid = s_pq_valid = s_projected_uv_valid = 0; }

// CPU writes still queued for GL are read from the software copy when they go up: they must go up before
// the software copy draws over them, or GL would take the software-drawn pixels for what lies beneath.
void sync_uploads_before_software(void) { flush_uploads_if_any(); }

// Everything a draw slot does before its own GL work: the 24-bit policy, then the software copy when
// the authority rule asks for it. Returns whether GL draws too.
template <class Software>
bool begin_draw(Software &&software) {
    if (s_raster_ok) depth24_upload_policy();
    if (software_draws()) {
        sync_uploads_before_software();
        SwFaithful faithful;
        software();
    }
    // The software copy may already have been drawn when this is false; the result only tells the
    // caller whether to add its GL work.
    return s_raster_ok != 0;
}

// Software last for textured primitives while HD-native authority holds, also when this primitive's
// replacement has just brought it in.
template <class Software, class Gl>
void textured_draw(Software &&software, Gl &&gl) {
    if (s_raster_ok) depth24_upload_policy();
    // Sampled before gl() runs, because gl() can reach take_native_authority() and change the flag
    // halfway through this primitive.
    const bool held = s_hd_native_authority != 0;
    const bool sw = software_draws();
    // Without HD-native authority the software copy goes first, as it does for untextured draws.
    if (sw && !held) {
        sync_uploads_before_software();
        SwFaithful faithful;
        software();
    }
    if (s_raster_ok) gl();
    // The software copy must get the primitive exactly once. If authority was already held, it
    // draws now when sw asked for it. If gl() has just taken authority, it draws now only when it
    // was not drawn above: with sw true it already has the primitive, with sw false the copy taken
    // from GL lacks it.
    if (s_hd_native_authority && (held ? sw : !sw && software_draws())) {
        SwFaithful faithful;
        software();
    }
}

// Widens a 15-bit colour, red in the low bits, by multiplying each 5-bit channel by 8: 31 becomes
// 248/255, not 1.0. Alpha carries the mask bit to be written rather than an opacity.
GlGeoVertex geo_vertex(float x, float y, uint16_t c) {
    return GlGeoVertex{x,
                       y,
                       float((c & 31) * 8) / 255.0f,
                       float(((c >> 5) & 31) * 8) / 255.0f,
                       float(((c >> 10) & 31) * 8) / 255.0f,
                       s_mask_set ? 1.0f : 0.0f};
}

void untextured_triangle(const int *xs, const int *ys, const uint16_t *colours) {
    // Flat and textured primitives wait in separate batches. The textured one must go out first,
    // or this later triangle would land beneath draws that came before it.
    if (s_tb_n) flush_tex_batch();
    flush_uploads_if_any();
    mark_prim_dirty(xs, ys, 3);
    GlGeoVertex v[3];
    // Armed precise positions replace the integer ones in the vertices only; the dirty marking and
    // the gate keep working from the integers.
    for (int i = 0; i < 3; ++i)
        v[i] = geo_vertex(s_pc_valid ? s_pc_x[i] : float(xs[i]), s_pc_valid ? s_pc_y[i] : float(ys[i]), colours[i]);
    // Shading at scale 1 follows the software rasteriser's rows; a flat colour is the same either way.
    const int gate = bd_prim_gate(xs, 3, false);
    if (rows_mode() && !s_pc_valid && (colours[0] != colours[1] || colours[0] != colours[2])) {
        // Bit 15 is not part of the colour, so it is masked off before the 5:5:5 value goes into
        // the row record.
        const int         rgb[3] = {colours[0] & 0x7FFF, colours[1] & 0x7FFF, colours[2] & 0x7FFF};
        const GlRowRecord r = sw_row_record(xs, ys, nullptr, nullptr, nullptr, rgb, 1);
        flat_append(GL_TRIANGLES, v, 3, semi_key(), gate, &r);
    } else {
        flat_append(GL_TRIANGLES, v, 3, semi_key(), gate);
    }
}

// The line as a one-pixel-wide quad extended half a pixel past both ends, so both endpoints are drawn. Pixels
// sample at their top-left corner (the vertex shift), so the quad is centred on the integer positions.
void line_to_quad(int x0, int y0, int x1, int y1, uint16_t c0, uint16_t c1, GlGeoVertex out[6]) {
    const float xa = float(x0), ya = float(y0), xb = float(x1), yb = float(y1);
    const float dx = xb - xa, dy = yb - ya;
    float ax, ay, bx, by, cx, cy, ex, ey;
    // The quad is widened across the minor axis. For (0,0) to (4,2), s is 0.5 and g is 0.25, so
    // the upper edge runs from (-0.5,-0.75) to (4.5,1.75) and the lower edge lies one pixel below
    // it.
    if (std::abs(dx) >= std::abs(dy)) {
        const float s = dx < 0 ? -0.5f : 0.5f;
        // In this branch dx is zero only when dy is zero too. Such a line has no slope, and the
        // quad becomes a one-pixel square around the point.
        const float g = dx == 0 ? 0.0f : dy * s / dx;
        ax = xa - s, ay = ya - g - 0.5f, bx = xb + s, by = yb + g - 0.5f;
        cx = xa - s, cy = ya - g + 0.5f, ex = xb + s, ey = yb + g + 0.5f;
    } else {
        // This branch needs |dy| > |dx|, so dy cannot be zero in the division below.
        const float g = dy < 0 ? -0.5f : 0.5f;
        const float s = dx * g / dy;
        ax = xa - s - 0.5f, ay = ya - g, bx = xb + s - 0.5f, by = yb + g;
        cx = xa - s + 0.5f, cy = ya - g, ex = xb + s + 0.5f, ey = yb + g;
    }
    // Two triangles share the diagonal between the second and third corners. Each end of the line
    // keeps its own colour at both of its corners, so shading runs along the line and not across
    // it.
    out[0] = geo_vertex(ax, ay, c0);
    out[1] = geo_vertex(bx, by, c1);
    out[2] = geo_vertex(cx, cy, c0);
    out[3] = geo_vertex(bx, by, c1);
    out[4] = geo_vertex(cx, cy, c0);
    out[5] = geo_vertex(ex, ey, c1);
}

void gl_line(int x0, int y0, int x1, int y1, uint16_t c0, uint16_t c1, bool shaded) {
    // Same ordering rule as for flat triangles: waiting textured draws go out before the line
    // joins the flat batch.
    if (s_tb_n) flush_tex_batch();
    flush_uploads_if_any();
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    mark_prim_dirty(xs, ys, 2);
    if (rows_mode()) {
        // At scale 1 the software rasteriser's own points, one GL point each.
        GlGeoVertex points[1025];
        // Counts the points stored. The walk may call back more often than the array has room for,
        // so the callback tests n and drops what does not fit.
        int         n = 0;
        sw_line_walk(x0, y0, x1, y1, [&](int64_t x, int64_t y, int64_t k, int64_t steps) {
            if (n < 1025) points[n++] = geo_vertex(float(x), float(y), shaded ? sw_line_shade(c0, c1, k, steps) : c0);
        });
        if (n) flat_append(GL_POINTS, points, n, semi_key(), bd_prim_gate(xs, 2, false));
        return;
    }
    // Here the shaded flag plays no part: GL interpolates between the end colours, and a flat line
    // arrives with the same colour twice.
    GlGeoVertex q[6];
    line_to_quad(x0, y0, x1, y1, c0, c1, q);
    flat_append(GL_TRIANGLES, q, 6, semi_key(), bd_prim_gate(xs, 2, false));
}

// Texel bounds with both ends included, so a single texel has equal minimum and maximum.
struct Limits {
    int u_min, v_min, u_max, v_max;
};

// Inclusive texel range of one axis, the 256-texel block rule applied.
void block_rule(int lo, int hi, int *out_lo, int *out_hi) {
    // Coordinates wrap at 256. A range inside one block keeps its size, so 256..300 becomes 0..44.
    // A range that crosses a block edge, such as 250..260, would wrap into two pieces, so the
    // whole 0..255 is allowed instead.
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

// The range a triangle may sample and whether its coordinates move up by one (mirrored mappings).
void triangle_limits(const int *xs, const int *ys, int *us, int *vs, Limits *l) {
    // Index 0 holds the u range and index 1 the v range, so the loop further down can treat both
    // axes alike.
    int lo[2] = {us[0], vs[0]}, hi[2] = {us[0], vs[0]};
    for (int i = 1; i < 3; ++i) {
        lo[0] = us[i] < lo[0] ? us[i] : lo[0], hi[0] = us[i] > hi[0] ? us[i] : hi[0];
        lo[1] = vs[i] < lo[1] ? vs[i] : lo[1], hi[1] = vs[i] > hi[1] ? vs[i] : hi[1];
    }
    // With depths armed the mapping is not linear on screen, so the gradient test is skipped and
    // the plain minimum and maximum stand.
    if (!s_pq_valid) {
        // Twice the signed area. Zero means a degenerate triangle with no gradient; the sign gives
        // the winding, which would otherwise flip the direction found below.
        const int64_t A = int64_t(xs[1] - xs[0]) * (ys[2] - ys[0]) - int64_t(ys[1] - ys[0]) * (xs[2] - xs[0]);
        if (A != 0) {
            int *ts[2] = {us, vs};
            for (int k = 0; k < 2; ++k) {
                const int    *t = ts[k];
                // The gradients stay multiplied by A, which avoids a division: only their sign and
                // whether they are zero matter here.
                const int64_t ddx = int64_t(t[0]) * (ys[1] - ys[2]) + int64_t(t[1]) * (ys[2] - ys[0]) +
                                    int64_t(t[2]) * (ys[0] - ys[1]);
                const int64_t ddy = int64_t(t[0]) * (xs[2] - xs[1]) + int64_t(t[1]) * (xs[0] - xs[2]) +
                                    int64_t(t[2]) * (xs[1] - xs[0]);
                // Only a coordinate that changes along a single screen axis is adjusted. If it
                // changes along both, as in a rotated mapping, g is 0 and the range is left alone.
                int64_t g = ddy == 0 ? ddx : (ddx == 0 ? ddy : 0);
                if (A < 0) g = -g;
                // The texel at the far end is not reached. Rising from 0 to 16 the range becomes
                // 0..15; falling from 16 to 0 it becomes 1..16.
                if (g > 0 && lo[k] < hi[k]) --hi[k];
                else if (g < 0 && lo[k] < hi[k]) ++lo[k];
                // Writes into the caller's arrays: a falling 16 to 0 becomes 17 to 1. The caller
                // must therefore pass copies if it still needs the original coordinates.
                if (g < 0)
                    for (int i = 0; i < 3; ++i) ++ts[k][i];
            }
        }
    }
    block_rule(lo[0], hi[0], &l->u_min, &l->u_max);
    block_rule(lo[1], hi[1], &l->v_min, &l->v_max);
}

// Both rectangles include their last column and row, so sharing one edge pixel counts as meeting.
// An invalid dirty rectangle meets nothing.
bool footprint_meets(int x0, int y0, int x1, int y1) {
    const GlDirtyRect &d = s_pack_dirty;
    return d.valid && x0 <= d.x1 && d.x0 <= x1 && y0 <= d.y1 && d.y0 <= y1;
}

// Before the software copy is authoritative the packs read it where GL may have drawn: bring it up to date
// when the page or the CLUT row a draw samples (wrapping at the right edge) meets what GL drew since.
void software_copy_current_for(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    // Nothing drawn by GL is outstanding, so the software copy already matches.
    if (!s_gpu_dirty) return;
    const GlDirtyRect &d = s_cpu_dirty;
    auto meets = [&](int x0, int y0, int w, int y1) {
        // GL has drawn but no bounds are known, so every read is taken to be affected.
        if (!d.valid) return true;
        const int x1 = x0 + w - 1;
        if (y0 > d.y1 || d.y0 > y1) return false;
        // The second test handles a read past column 1023. With x0 = 960 and w = 128, x1 is 1087,
        // so columns 0..63 are read as well, and a dirty rectangle starting at column 63 or lower
        // meets them.
        return (x0 <= d.x1 && d.x0 <= x1) || (x1 > 1023 && d.x0 <= x1 - 1024);
    };
    // VRAM columns taken by 256 texels: 64 at four texels a column, 128 at two and 256 at one.
    // Only the first two depths read a palette row, of 16 or 256 entries.
    const int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    if (meets(page_x, page_y, width, page_y + 255) || (depth < 2 && meets(clut_x, clut_y, depth == 0 ? 16 : 256, clut_y)))
        ensure_cpu();
}

// The first replacement GL draws: from here on the software copy draws every primitive and holds the 1x
// truth, starting from GL's copy as it stands.
void take_native_authority(void) {
    // The order matters: queued draws and uploads must reach GL's copy before ensure_cpu() reads
    // it, or the software copy would start without them and never receive them.
    flush_batches();
    flush_uploads_if_any();
    hiw_flush();
    ensure_cpu();
    s_hd_native_authority = 1;
    // Both copies agree at this point, so the record of what GL drew alone is dropped.
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
}

// A textured primitive samples the 1x GL copy: bring it up to date where the primitive will read.
void pack_before_textured(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    if (!s_pack_dirty.valid) return;
    const int clut_w = depth == 0 ? 16 : 256;
    bool meets;
    // A bank supplies the texels itself, so the page in VRAM is not read. Only a live palette can
    // still depend on what has been drawn.
    if (s_selected_bank_tex) {
        meets = s_selected_bank_live_clut && depth < 2 && footprint_meets(clut_x, clut_y, clut_x + clut_w - 1, clut_y);
    } else {
        const int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        meets = footprint_meets(page_x, page_y, page_x + width - 1, page_y + 255) ||
                (depth < 2 && footprint_meets(clut_x, clut_y, clut_x + clut_w - 1, clut_y));
    }
    if (!meets) return;
    // The draws that touched the area may still be queued, so they must be carried out before the
    // pack copies their result. While s_fg_drawing is set the batches go out but the pack is left
    // alone.
    flush_batches();
    if (!s_fg_drawing) pack_flush();
}

// ---- the GL textures of HD replacement images ----

constexpr uint64_t k_hd_cache_budget = 128ull << 20;

struct GlHdCacheEntry {
    uint64_t key[2], last_use;
    GLuint   texture;  // 0: a free slot
    uint64_t bytes;
};
// A small table searched from end to end, so lookups need no index. The byte total below must
// change together with the slots, since eviction relies on it.
GlHdCacheEntry s_hd_gl_cache[64];
uint64_t       s_hd_gl_cache_bytes = 0, s_hd_gl_cache_clock = 0;

// The pending draws may still sample any cached texture.
void hd_cache_flush_users(void) {
    flush_batches();
    hiw_flush();
}

// The cached texture of an image (made on a miss, evicting the least recently used ones as the slots or the
// budget require); 0 when the image is unusable or cannot be held.
GLuint hd_texture_for(const GpuHdImage &image) {
    // Negative sizes count as zero here, so the unsigned product cannot wrap to a huge number
    // before the check below refuses them.
    const uint64_t bytes = uint64_t(image.width > 0 ? image.width : 0) * uint64_t(image.height > 0 ? image.height : 0) * 4;
    const int      larger = image.width > image.height ? image.width : image.height;
    // Rows must be tightly packed, because the upload below sets no row length. An image larger
    // than the whole budget is refused at once, before it could empty the cache for nothing.
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.src_w == 0 || image.src_h == 0 ||
        image.mode == 0 || image.stride != image.width * 4 || (s_gl_max_dim > 0 && larger > s_gl_max_dim) ||
        bytes > k_hd_cache_budget)
        return 0;
    GlHdCacheEntry *free_slot = nullptr;
    for (GlHdCacheEntry &e : s_hd_gl_cache) {
        // A hit renews the entry's age, which keeps images in current use away from eviction.
        if (e.texture && e.key[0] == image.key[0] && e.key[1] == image.key[1]) {
            e.last_use = ++s_hd_gl_cache_clock;
            gpu_hd_textures_note_applied();
            return e.texture;
        }
        if (!e.texture && !free_slot) free_slot = &e;
    }
    // One pass may not be enough. A free slot does not help if the budget is full: with 120 MiB
    // held, a 16 MiB image evicts the oldest entries until at most 112 MiB remain.
    while (!free_slot || s_hd_gl_cache_bytes + bytes > k_hd_cache_budget) {
        GlHdCacheEntry *oldest = nullptr;
        for (GlHdCacheEntry &e : s_hd_gl_cache)
            if (e.texture && (!oldest || e.last_use < oldest->last_use)) oldest = &e;
        if (!oldest) return 0;
        // Batches store texture names and draw later, so they must go out before the name they
        // refer to is deleted.
        hd_cache_flush_users();
        glDeleteTextures(1, &oldest->texture);
        s_hd_gl_cache_bytes -= oldest->bytes;
        *oldest = GlHdCacheEntry{};
        if (!free_slot) free_slot = oldest;
    }
    // Old errors are removed first, so that the check after the upload reports this upload alone.
    gl_drain_errors();
    // The upload is done on unit 2 to leave the binding on unit 0 untouched; unit 0 is made active
    // again afterwards.
    glActiveTexture(GL_TEXTURE2);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Only level 0 is supplied. GL's default minifying filter expects mipmaps and would treat the
    // texture as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
    const bool failed = glGetError() != GL_NO_ERROR;
    glActiveTexture(GL_TEXTURE0);
    // A failed upload leaves the free slot and the byte total as they were, and the caller falls
    // back to the native texels.
    if (failed) {
        glDeleteTextures(1, &tex);
        return 0;
    }
    *free_slot = GlHdCacheEntry{{image.key[0], image.key[1]}, ++s_hd_gl_cache_clock, tex, bytes};
    s_hd_gl_cache_bytes += bytes;
    gpu_hd_textures_note_applied();
    return tex;
}

struct TexColours {
    float rgb[3][3];
    bool  shaded = false;  // per-vertex colours (not the flat modulation)
};

void gpu_textured_triangle(const int *xs, const int *ys, const int *us_in, const int *vs_in, const TexColours &c,
                           uint16_t tpage, int clut_x, int clut_y, int raw, int semi, const Limits *given,
                           const GlRowRecord *rect = nullptr) {
    // Filter 2 is kept only for triangles with precise positions or depths. When the limits are
    // given, projected coordinates must be armed as well, so an ordinary rectangle drops to 0.
    int filter = s_tex_filter;
    if (filter == 2) {
        if (!given) filter = s_pc_valid ? 2 : (s_pq_valid ? 2 : 0);
        else filter = (s_projected_uv_valid && (s_pc_valid || s_pq_valid)) ? 2 : 0;
    }
    // Working copies, because triangle_limits() may shift them by one. The row record further down
    // needs the coordinates as they arrived.
    int    us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    Limits lim;
    if (given) lim = *given;
    else triangle_limits(xs, ys, us, vs, &lim);
    ++s_scene_prims_tex;
    // The low four bits choose the column in steps of 64 and bit 4 chooses the row: 0x1B gives
    // page (704, 256).
    const int page_x = (tpage & 15) * 64, page_y = ((tpage >> 4) & 1) * 256;
    int       depth = (tpage >> 7) & 3;
    // Depth value 3 is drawn as direct colour, like 2.
    if (depth == 3) depth = 2;
    flush_uploads_if_any();
    pack_before_textured(page_x, page_y, depth, clut_x, clut_y);

    mark_prim_dirty(xs, ys, 3);
    // Without the mask check, modes 0, 1 and 3 share key 4 and only mode 2 keeps its own, so a
    // change among those three does not alter the key. The real mode still travels in each vertex
    // as semi + 1, with 0 for opaque.
    const int  key_semi = semi < 0 ? -1 : (s_mask_check ? semi : (semi == 2 ? 2 : 4));
    GlTexKey   key{};
    key.semi_key = key_semi;
    key.mask_set = s_mask_set;
    key.filter = filter;
    key.twin[0] = s_tw_mask_x, key.twin[1] = s_tw_mask_y, key.twin[2] = s_tw_off_x, key.twin[3] = s_tw_off_y;
    key.gate = bd_prim_gate(xs, 3, true);
    key.bank_tex = s_selected_bank_tex;
    key.live_clut = s_selected_bank_tex ? s_selected_bank_live_clut : 0;
    key.batchable = semi < 0 || mod_texture_bank_batchable(s_selected_bank_tex != 0, s_mask_check, semi);
    // Four window fields of five bits each: mask x at bit 0, mask y at 5, offset x at 10, offset y
    // at 15. The resulting 20 bits fit a float's 24-bit precision, so the conversion below loses
    // nothing.
    const uint32_t window_word = uint32_t(s_tw_off_x << 10 | s_tw_mask_y << 5 | s_tw_mask_x | s_tw_off_y << 15);
    const float    twin = float(window_word);
    // In HD-texture mode the HD texture code may replace what GL draws; the software copy keeps the native pixels.
    GpuHdImage image{};
    // A selected bank already replaces the page, so no HD image is looked up for it.
    if (s_hd_mode && !s_selected_bank_tex) {
        const uint32_t range[4] = {uint32_t(lim.u_min), uint32_t(lim.v_min), uint32_t(lim.u_max), uint32_t(lim.v_max)};
        if (!s_hd_native_authority) software_copy_current_for(page_x, page_y, depth, clut_x, clut_y);
        if (gpu_hd_textures_acquire_draw(tpage, uint16_t(clut_x), uint16_t(clut_y), range, window_word, semi >= 0, &image)) {
            // Authority changes before this triangle joins a batch. The software copy therefore
            // starts without it, and textured_draw() adds it afterwards.
            if (!s_hd_native_authority) take_native_authority();
            // May be 0 if the image cannot be held. The vertices then carry no HD fields and the
            // native texels are drawn, but authority stays taken.
            key.hd_tex = hd_texture_for(image);
        }
    }
    GlTexVertex v[3];
    for (int i = 0; i < 3; ++i) {
        GlTexVertex &t = v[i];
        t.x = s_pc_valid ? s_pc_x[i] : float(xs[i]);
        t.y = s_pc_valid ? s_pc_y[i] : float(ys[i]);
        // Projected coordinates keep their fractions; the others come from the copies, including
        // any shift for mirrored mappings.
        t.u = s_projected_uv_valid ? s_projected_u[i] : float(us[i]);
        t.v = s_projected_uv_valid ? s_projected_v[i] : float(vs[i]);
        t.r = c.rgb[i][0], t.g = c.rgb[i][1], t.b = c.rgb[i][2], t.a = 1.0f;
        t.tpage_x = float(page_x), t.tpage_y = float(page_y);
        t.clut_x = float(clut_x), t.clut_y = float(clut_y);
        t.depth = float(depth), t.raw = float(raw ? 1 : 0);
        t.u_min = float(lim.u_min), t.v_min = float(lim.v_min), t.u_max = float(lim.u_max), t.v_max = float(lim.v_max);
        t.semi = float(semi < 0 ? 0 : semi + 1);
        // Zero marks a vertex without a depth.
        t.q = s_pq_valid ? s_pq[i] : 0.0f;
        t.twin = twin;
        if (key.hd_tex) {
            t.hd_x = float(image.src_x), t.hd_y = float(image.src_y), t.hd_w = float(image.src_w), t.hd_h = float(image.src_h);
            t.hd_mode = float(image.mode);
        } else {
            t.hd_x = t.hd_y = t.hd_w = t.hd_h = 0.0f;
            t.hd_mode = 0.0f;
        }
        t.filter = float(filter);
    }
    // The image is needed until here, since the vertices read its source rectangle. The release
    // also runs when nothing was acquired, on the zeroed structure.
    gpu_hd_textures_release_image(&image);
    // At scale 1 a rectangle samples by its column and row, a plain triangle as the software rasteriser's
    // rows do; precise or projected positions keep the interpolated coordinate.
    if (rect && rows_mode() && filter == 0) {
        tex_add_triangle(v, key, rect);
        return;
    }
    if (rows_mode() && !given && !s_pc_valid && !s_projected_uv_valid && filter == 0) {
        const float fu[3] = {float(us_in[0]), float(us_in[1]), float(us_in[2])};
        const float fv[3] = {float(vs_in[0]), float(vs_in[1]), float(vs_in[2])};
        int         rgb[3];
        // Turns the 0..1 colours back into 5-bit channels: 128/255 becomes 128 again, then 16.
        // Adding a half before the cast keeps float error from dropping a channel by one.
        for (int i = 0; i < 3; ++i)
            rgb[i] = (int(c.rgb[i][0] * 255.0f + 0.5f) >> 3) | (int(c.rgb[i][1] * 255.0f + 0.5f) >> 3) << 5 |
                     (int(c.rgb[i][2] * 255.0f + 0.5f) >> 3) << 10;
        // The original coordinates go in, not the shifted ones. The flags start at 1, with 2 added
        // for depths and 4 for per-vertex colours, so a shaded triangle with depths gives 7.
        const GlRowRecord r =
            sw_row_record(xs, ys, fu, fv, s_pq_valid ? s_pq : nullptr, rgb, 1 | (s_pq_valid ? 2 : 0) | (c.shaded ? 4 : 0));
        tex_add_triangle(v, key, &r);
        return;
    }
    tex_add_triangle(v, key);
}

TexColours modulation_colours(void) {
    TexColours c;
    // All three vertices get the same colour, and shaded keeps its default of false.
    for (auto &rgb : c.rgb) {
        rgb[0] = float(s_mod_r) / 255.0f;
        rgb[1] = float(s_mod_g) / 255.0f;
        rgb[2] = float(s_mod_b) / 255.0f;
    }
    return c;
}

void rect_axis(int a, int b, int *lo_out, int *hi_out) {
    int lo = a < b ? a : b, hi = a < b ? b : a;
    // The end coordinate is excluded before the block rule runs. Otherwise 240 to 256 would seem
    // to cross a block and open the full 0..255 instead of 240..255. Equal ends leave a single
    // texel.
    if (b > a && lo < hi) --hi;
    else if (b < a && lo < hi) ++lo;
    block_rule(lo, hi, lo_out, hi_out);
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       uint16_t tpage, int semi) {
    const TexColours c = modulation_colours();
    // At scale 1 the rectangle samples texel u0 + (u1 - u0) * i / w of its column i, as the software copy.
    GlRowRecord rect{};
    // Flag 8 marks the record as a rectangle, which gives its fields another use: origin in top,
    // size in mid, and the first and last texture coordinates in long and upper. It must be filled
    // before the mirrored shift below.
    rect.flags = 8;
    rect.top_x = x, rect.top_y = y, rect.mid_x = w, rect.mid_y = h;
    rect.long_hi = u0, rect.long_lo = v0, rect.upper_hi = u1, rect.upper_lo = v1;
    Limits lim;
    rect_axis(u0, u1, &lim.u_min, &lim.u_max);
    rect_axis(v0, v1, &lim.v_min, &lim.v_max);
    // Both ends move together, so the span is unchanged. This is the same shift that
    // triangle_limits() makes, done here because given limits bypass that function.
    if (u1 < u0) ++u0, ++u1;
    if (v1 < v0) ++v0, ++v1;
    // The two triangles meet along the diagonal from top right to bottom left. They share one set
    // of limits and one record, so the seam cannot sample differently on its two sides.
    const int xs0[3] = {x, x + w, x}, ys0[3] = {y, y, y + h}, us0[3] = {u0, u1, u0}, vs0[3] = {v0, v0, v1};
    const int xs1[3] = {x + w, x, x + w}, ys1[3] = {y, y + h, y + h}, us1[3] = {u1, u0, u1}, vs1[3] = {v0, v1, v1};
    gpu_textured_triangle(xs0, ys0, us0, vs0, c, tpage, clut_x, clut_y, s_mod_raw, semi, &lim, &rect);
    gpu_textured_triangle(xs1, ys1, us1, vs1, c, tpage, clut_x, clut_y, s_mod_raw, semi, &lim, &rect);
}

}  // namespace
}  // namespace glr

using namespace glr;

void glb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour) {
    if (begin_draw([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour); })) {
        const int      xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {colour, colour, colour};
        untextured_triangle(xs, ys, cs);
    }
    clear_armed();
}

void glb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                               int32_t y2, uint16_t c2) {
    if (begin_draw([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); })) {
        const int      xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {c0, c1, c2};
        untextured_triangle(xs, ys, cs);
    }
    clear_armed();
}

namespace {

// A rectangle across the whole 4:3 image (a backdrop or a clear drawn as one) spans the whole wide surface:
// drawn once into VRAM, then once from column 0 to the wide width.
void wide_full_rect(int y, int h, uint16_t colour) {
    if (gl_renderer_get_ws_ablate() == 1) return;
    hiw_flush();
    const int slot = wide_slot_of(g_wide_cur);
    if (!s_mask_check && slot >= 0) wst_add(slot, 0, y, g_wide_w, y + h);
    const float       W = float(g_wide_w), top = float(y), bottom = float(y + h);
    const GlGeoVertex q[6] = {geo_vertex(0, top, colour),    geo_vertex(W, top, colour), geo_vertex(0, bottom, colour),
                              geo_vertex(W, top, colour),    geo_vertex(0, bottom, colour), geo_vertex(W, bottom, colour)};
    wide_target_begin(0.0f);
    geo_program_use(k_geo_plain);
    // A negative key means opaque, so blending is turned off outright and not left as the previous
    // draw set it.
    if (semi_key() < 0) glDisable(GL_BLEND);
    else apply_psx_blend(semi_key());
    stencil_for_untextured(s_mask_check, s_mask_set);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    wide_target_end();
    reset_draw_state();
}

}  // namespace

void glb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    // The software call receives every size; GL skips rectangles with no width or height.
    if (begin_draw([&] { sw_draw_flat_rect(x, y, w, h, colour); }) && w >= 1 && h >= 1) {
        const uint16_t cs[3] = {colour, colour, colour};
        const int      xs0[3] = {x, x + w, x}, ys0[3] = {y, y, y + h};
        const int      xs1[3] = {x + w, x, x + w}, ys1[3] = {y, y + h, y + h};
        // The wide surface without its two side margins. With a width of 426 and an offset of 53
        // this is 320, so a rectangle starting at or before the base and reaching 320 columns past
        // it counts as across.
        const int      inner = g_wide_w - 2 * g_wide_off;
        const bool     across = g_wide_cur && inner > 0 && x <= g_wide_cur_base && x + w - g_wide_cur_base >= inner;
        if (across) {
            // Earlier draws must go out before suppression starts, or they would miss the wide
            // surface too.
            flush_batches();
            s_wide_suppress = 1;
        }
        untextured_triangle(xs0, ys0, cs);
        untextured_triangle(xs1, ys1, cs);
        if (across) {
            // The two triangles must be drawn while suppression is still on. If they stayed queued
            // past the reset, they would reach the wide surface as well as the full-width
            // rectangle.
            flush_flat_batch();
            s_wide_suppress = 0;
            wide_full_rect(y, h, colour);
        }
    }
}

void glb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
    if (begin_draw([&] { sw_draw_line(x0, y0, x1, y1, colour); })) gl_line(x0, y0, x1, y1, colour, colour, false);
}

void glb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    if (begin_draw([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); })) gl_line(x0, y0, x1, y1, c0, c1, true);
}

void glb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint16_t clut_x,
                                uint16_t clut_y, uint16_t tpage) {
    textured_draw([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, tpage); },
                  [&] {
                      const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
                      // No limits are passed, so the range is worked out from the triangle's own
                      // coordinates.
                      gpu_textured_triangle(xs, ys, us, vs, modulation_colours(), tpage, clut_x, clut_y, s_mod_raw,
                                            semi_key(), nullptr);
                  });
    clear_armed();
}

void glb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                       int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                       int32_t u2, int32_t v2, uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                       uint16_t tpage, int32_t raw) {
    textured_draw(
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                             tpage, raw);
        },
        [&] {
            const int      xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
            const uint32_t cs[3] = {c0, c1, c2};
            TexColours     c;
            c.shaded = true;
            // Each colour holds red in its lowest byte, then green and blue: 0x0000FF gives red
            // 1.0 and the others 0. All eight bits are kept here.
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) c.rgb[i][k] = float((cs[i] >> (8 * k)) & 255) / 255.0f;
            gpu_textured_triangle(xs, ys, us, vs, c, tpage, clut_x, clut_y, raw, semi_key(), nullptr);
        });
    clear_armed();
}

void glb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t clut_x,
                            uint16_t clut_y, uint16_t tpage) {
    textured_draw([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, tpage); },
                  [&] {
                      // One texel per pixel: the end coordinates are the start plus the size and
                      // are themselves excluded, so u = 0 with w = 16 samples 0..15.
                      if (w >= 1 && h >= 1) gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, tpage, semi_key());
                  });
}

void glb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                   int32_t v1, uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    textured_draw([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage); },
                  [&] {
                      if (w >= 1 && h >= 1) gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage, semi_key());
                  });
}

// ---- texture banks, HD-texture mode and projected triangles ----

namespace {
// Filled on first selection and indexed by the low 16 bits of the id. Entry 0 stays empty, since
// bank 0 means no bank.
GLuint s_bank_tex[65536];
}  // namespace

bool gl_renderer_texture_banks_supported(void) { return s_raster_ok && !s_cpu_auth_dual && !s_hd_mode; }

namespace {
int select_bank(uint32_t id, bool live_clut) {
    // Cleared first, so a refused selection cannot leave a live palette switched on.
    s_selected_bank_live_clut = 0;
    // Only the low 16 bits count: 0x10001 selects bank 1, and 0x10000 deselects like 0.
    const uint32_t bank = id & 0xFFFF;
    if (!bank) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (!s_raster_ok || s_cpu_auth_dual || s_hd_mode) return 0;
    if (!s_bank_tex[bank]) {
        int32_t         w = 0, h = 0;
        const uint16_t *pixels = mod_texture_bank_pixels(bank, &w, &h);
        if (!pixels || w <= 0 || h <= 0) return 0;
        gl_drain_errors();
        // The unpack settings are shared GL state, so they are read here and put back after the
        // upload.
        GLint row_length = 0, alignment = 4;
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glActiveTexture(GL_TEXTURE0);
        const GLuint tex = new_texture(GL_R16UI, 0, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
        // Rows of 16-bit texels have no padding. With an alignment of 4, a row of 3 texels would
        // be read as 8 bytes instead of 6, and the following rows would slip.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        // A failed texture is not stored, so the next selection of this bank tries again.
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &tex);
            return 0;
        }
        s_bank_tex[bank] = tex;
    }
    s_selected_bank_tex = s_bank_tex[bank];
    s_selected_bank_live_clut = live_clut ? 1 : 0;
    return 1;
}
}  // namespace

int gl_renderer_select_texture_bank(uint32_t id) { rth_take("select_texture_bank"); return select_bank(id, false); }
int gl_renderer_select_texture_bank_live_clut(uint32_t id) { rth_take("select_texture_bank"); return select_bank(id, true); }

// Shutdown: the bank textures go with the context.
void glr::gl_forget_texture_banks(void) {
    // Names can be deleted only while the context exists. The table is emptied either way, so a
    // new context never sees old names.
    for (GLuint &t : s_bank_tex)
        if (t && s_ctx) glDeleteTextures(1, &t);
    std::fill(std::begin(s_bank_tex), std::end(s_bank_tex), 0u);
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
}

void gl_renderer_set_hd_texture_mode(int on) {
    rth_take("hd_texture_mode");
    on = on != 0;
    if (on == s_hd_mode) return;
    s_hd_mode = on;
    // Banks are refused in HD-texture mode, so a selection cannot be carried across a switch.
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
    if (on || !s_hd_native_authority) return;
    // GL's copy may hold replacement pixels: it takes the software copy's again.
    if (s_raster_ok) {
        // Queued work goes out before the restage. If it ran later, it would draw over the
        // restored pixels.
        flush_batches();
        flush_uploads_if_any();
        hiw_flush();
        gl_renderer_restage_vram_after_savestate();
    }
    // Authority is given up only after GL has taken the software copy's contents; the two match
    // again, so the dirty state is cleared too.
    s_hd_native_authority = 0;
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
}

void gl_renderer_clear_hd_texture_cache(void) {
    rth_take("clear_hd_texture_cache");
    if (s_raster_ok) hd_cache_flush_users();
    for (GlHdCacheEntry &e : s_hd_gl_cache) {
        if (e.texture && s_ctx) glDeleteTextures(1, &e.texture);
        e = GlHdCacheEntry{};
    }
    s_hd_gl_cache_bytes = 0;
    // GL may hand out a deleted name again. A remembered name could then match a new texture by
    // accident.
    s_tb_hd_tex = 0;
}

uint64_t glr::hd_cache_bytes(void) { return s_hd_gl_cache_bytes; }

int gl_renderer_projective_supported(void) {
    // While commands are being recorded, the recorder's own current surface is the one that
    // counts.
    const bool cur = rth_recording() ? s_rthm_cur != 0 : g_wide_cur != 0;
    return s_raster_ok && cur && !s_cpu_auth_dual && !s_hd_mode && !s_depth24_skip_up;
}

int gl_renderer_draw_projected_triangle(const GlProjectedTriangle *triangle, uint16_t tpage, uint16_t clut_x,
                                        uint16_t clut_y, int raw, int semi, int perspective) {
    if (!triangle || !s_raster_ok) return 0;
    if (rth_record_mode()) {
        // When the recorder accepts the triangle, nothing is drawn now. When it refuses, the code
        // goes on and draws directly.
        if (rr_record_projected_triangle(rth_flags(), triangle, tpage, clut_x, clut_y, raw, semi, perspective))
            return 1;
        rth_take("projected_oversize");
    }
    // The window covers both the wide image and the drawing area, with a one-pixel margin. With
    // base 0, offset 53, width 426 and an area of 0..319, it runs from -54 to 374.
    const double left = std::min<double>(g_wide_cur_base - g_wide_off, s_area_x1) - 1;
    const double right = std::max<double>(g_wide_cur_base + g_wide_w - g_wide_off, s_area_x2 + 1) + 1;
    const double top = s_area_y1 - 1, bottom = s_area_y2 + 1;
    // Clipping a convex polygon by one plane adds at most one vertex, so five planes turn 3 into
    // at most 8.
    constexpr int k_max = 9;
    GlProjectedVertex poly[k_max], next[k_max];
    int               n = 3;
    for (int i = 0; i < 3; ++i) poly[i] = triangle->v[i];
    // Clip planes as a * (x, y, w) >= b * w: w >= 1, x >= left w, x <= right w, y >= top w, y <= bottom w.
    auto inside = [&](int plane, const GlProjectedVertex &v) {
        // Zero or more means inside. x and y are still multiplied by w, so the edges are compared
        // without dividing, which also works for vertices with w at or below zero.
        switch (plane) {
        case 0: return v.w - 1.0;
        case 1: return v.x - left * v.w;
        case 2: return right * v.w - v.x;
        case 3: return v.y - top * v.w;
        default: return bottom * v.w - v.y;
        }
    };
    for (int plane = 0; plane < 5 && n > 0; ++plane) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const GlProjectedVertex &a = poly[i], &b = poly[(i + 1) % n];
            const double             da = inside(plane, a), db = inside(plane, b);
            if (da >= 0 && m < k_max) next[m++] = a;
            if ((da >= 0) != (db >= 0) && m < k_max) {
                // da and db lie on opposite sides, so the difference is never zero: da = 3 and db
                // = -1 give t = 0.75. Interpolating before the division by w keeps texture
                // coordinates and colours correct in perspective.
                const double t = da / (da - db);
                next[m++] = GlProjectedVertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.w + (b.w - a.w) * t,
                                              a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t, a.r + (b.r - a.r) * t,
                                              a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
            }
        }
        n = m;
        std::copy(next, next + m, poly);
    }
    // Taken from the whole triangle, not the clipped polygon, so each piece of the fan may sample
    // the same range and clipping does not change the picture.
    Limits lim{0, 0, 0, 0};
    lim.u_min = lim.u_max = int(triangle->v[0].u);
    lim.v_min = lim.v_max = int(triangle->v[0].v);
    for (const GlProjectedVertex &v : triangle->v) {
        lim.u_min = std::min(lim.u_min, int(v.u)), lim.u_max = std::max(lim.u_max, int(v.u));
        lim.v_min = std::min(lim.v_min, int(v.v)), lim.v_max = std::max(lim.v_max, int(v.v));
    }
    // A fan around the first vertex: five vertices give three triangles, and a polygon clipped
    // away entirely gives none.
    for (int k = 1; k + 1 < n; ++k) {
        const GlProjectedVertex *fan[3] = {&poly[0], &poly[k], &poly[k + 1]};
        int                      xs[3], ys[3], us[3], vs[3];
        TexColours               c;
        for (int i = 0; i < 3; ++i) {
            const GlProjectedVertex &v = *fan[i];
            // The first clip plane keeps w at 1 or more, so both divisions are well defined.
            s_pc_x[i] = float(v.x / v.w), s_pc_y[i] = float(v.y / v.w);
            s_pq[i] = float(1.0 / v.w);
            s_projected_u[i] = float(v.u), s_projected_v[i] = float(v.v);
            // The truncated integers serve the dirty marking and the gate; the vertices take the
            // armed floats.
            xs[i] = int(s_pc_x[i]), ys[i] = int(s_pc_y[i]), us[i] = int(v.u), vs[i] = int(v.v);
            c.rgb[i][0] = float(v.r), c.rgb[i][1] = float(v.g), c.rgb[i][2] = float(v.b);
        }
        s_pc_valid = 1;
        // Without perspective the depths stay unused and the coordinates are interpolated linearly
        // on screen.
        s_pq_valid = perspective != 0;
        s_projected_uv_valid = 1;
        gpu_textured_triangle(xs, ys, us, vs, c, tpage, clut_x, clut_y, raw, semi, &lim);
    }
    clear_armed();
    return 0;
}
