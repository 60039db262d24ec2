// gpu/gpu_poly.cpp — the eight polygon families (opcodes 0x20-0x3F): vertex decoding, the size limit,
// the draw-area culls, the widescreen transforms in their fixed order, quads split into two triangles
// (or drawn as rectangles where they are rectangles), and the backend draws.
#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "mods/mod_texture_banks.h"
#include "render_gl/gpu_gl_renderer.h"
#include "widescreen/widescreen.h"

namespace {

// Vertex k of the command sits at word 1 + k * (1 + textured + gouraud).
int vertex_word(uint32_t w0, int k) { return 1 + k * (1 + int((w0 >> 26) & 1) + int((w0 >> 28) & 1)); }

// Runs after the widescreen transforms, which work on coordinates without the draw offset, and
// before the culls, which compare against the draw area with the offset included.
void add_offset(int32_t *xs, int32_t *ys, int n) {
    for (int i = 0; i < n; ++i) {
        xs[i] += draw_offset_x;
        ys[i] += draw_offset_y;
    }
}

// Horizontal bounds of the draw-area cull, variant B (drawing area widened onto a wide target).
void cull_bounds_b(int32_t *left, int32_t *right) {
    *left = int32_t(draw_area_left);
    *right = int32_t(draw_area_right);
    // Outside native-wide presentation, without a configured margin, or when the draw goes to none
    // of the wide targets below, the bounds stay the plain drawing area.
    if (!gpu_native_wide_presentation()) return;
    const int32_t O = ws_nw_configured_offset();
    if (O <= 0) return;
    int32_t target = 0;
    const bool wide = ws_local_viewport_draw_target(&target) || ws_display_viewport_draw_target(&target) ||
                      gpu_is_framebuffer_base(int32_t(draw_area_left));
    if (!wide) return;
    WsView v;
    ws_view_packet(&v);
    // The view shift widens only the side it points to. With draw_area_left 0, O 53, W 320 and s 0
    // the bounds become -53 to 372; s 10 moves the left one to -63, and s -10 moves the right one
    // to 382. The final comparisons can only widen the drawing area, so nothing inside it is lost.
    const int32_t s = v.shift, W = ws_disp_w();
    const int32_t l = int32_t(draw_area_left) - O - (s > 0 ? s : 0);
    const int32_t r = int32_t(draw_area_left) + W + O - (s < 0 ? s : 0) - 1;
    *left = l < *left ? l : *left;
    *right = r > *right ? r : *right;
}

// Tests the bounding box, not the exact shape, so a slanted triangle that misses the area may
// still pass. Edges are inclusive on both sides: a box that just touches the border is kept. Needs
// n of at least 1.
bool culled(const int32_t *xs, const int32_t *ys, int n, int32_t left, int32_t right) {
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    return x1 < left || x0 > right || y1 < int32_t(draw_area_top) || y0 > int32_t(draw_area_bottom);
}

// Variant A takes its horizontal bounds from draw_area_host_x_bounds. The flat and gouraud
// triangles and the gouraud quad use it.
bool culled_a(const int32_t *xs, const int32_t *ys, int n) {
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    return culled(xs, ys, n, left, right);
}

// Variant B uses the widened bounds above, for the other quads and the shaded textured triangle.
// The plain textured triangle uses neither variant but draw_area_out_bbox.
bool culled_b(const int32_t *xs, const int32_t *ys, int n) {
    int32_t left, right;
    cull_bounds_b(&left, &right);
    return culled(xs, ys, n, left, right);
}

// Yields raw command coordinates, before any transform or offset. The size limit has to see these
// values, since a widescreen stretch may change the extent.
void decode(const int *words, int n, int32_t *xs, int32_t *ys) {
    for (int i = 0; i < n; ++i) parse_vertex(gp0_cmd_buf[words[i]], &xs[i], &ys[i]);
}

// Writes global state that outlives the command. The textured handlers call it before the size
// limit, so a polygon rejected for its size still changes the page for later draws. It also sets
// the blend mode that semi_from_w0 reads, so it must run first. An upper half of 0x0025 gives
// texpage_x 5, texpage_y 0, semi_transparency 1 and texpage_colors 0.
void page_update(uint32_t tw) {
    texpage_x = (tw >> 16) & 0xF;
    texpage_y = (tw >> 20) & 1;
    semi_transparency = (tw >> 21) & 3;
    texpage_colors = (tw >> 23) & 3;
}

// Texture operands of one polygon. For a triangle only the first three u and v entries are filled;
// the fourth is left unset and must not be read.
struct TexWords {
    int32_t  u[4], v[4];
    uint16_t clut_x, clut_y, page;
};

// The palette position comes from the upper half of the first texture word, the page from the
// upper half of page_word, which is the second vertex's texture word in the callers. A palette
// half of 0x3C42 gives clut_x 2 * 16 = 32 and clut_y 241.
TexWords decode_tex(const int *words, int n, int page_word) {
    TexWords t;
    for (int i = 0; i < n; ++i) {
        t.u[i] = int32_t(gp0_cmd_buf[words[i]] & 0xFF);
        t.v[i] = int32_t((gp0_cmd_buf[words[i]] >> 8) & 0xFF);
    }
    const uint32_t clut = gp0_cmd_buf[words[0]] >> 16;
    t.clut_x = uint16_t((clut & 0x3F) * 16);
    t.clut_y = uint16_t((clut >> 6) & 0x1FF);
    t.page = uint16_t((gp0_cmd_buf[page_word] >> 16) & 0x1FF);
    return t;
}

// For textured polygons with one colour: the low three bytes of word 0 are the colour and bit 24
// goes along as the flag. The shaded variants pass colours and flag with each draw instead.
void modulation_from_w0(void) {
    const uint32_t w0 = gp0_cmd_buf[0];
    gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, int32_t((w0 >> 24) & 1));
}

// Bit 25 switches blending on; the mode is the current semi_transparency, which a textured polygon
// has just replaced through page_update.
void semi_from_w0(void) { gr_set_semi_transparency(int32_t((gp0_cmd_buf[0] >> 25) & 1), semi_transparency); }

// Squashes x toward anchor a by ws_xnum / ws_xden, halves away from the anchor.
int32_t squash_toward(int32_t x, int32_t a) {
    // The difference and product are kept in 64 bits so that a far vertex cannot overflow before
    // the division.
    const int64_t d = int64_t(x) - a;
    // Integer division truncates toward zero, so the rounding term takes the sign of d. With 3/4
    // and anchor 160, x 170 gives (30 + 2) / 4 = 8, so 168, and x 150 gives -8, so 152: both sides
    // shrink evenly.
    const int64_t r = d >= 0 ? ws_xden / 2 : -(ws_xden / 2);
    return int32_t(a + (int64_t(ws_xnum) * d + r) / ws_xden);
}

// a, b and c pick entries of the decoded arrays, while ia, ib and ic are the positions of the same
// vertices in gp0_cmd_buf. The two sets must name the vertices in the same order, or precise
// positions land on the wrong corners.
void draw_textured_tri(const int32_t *xs, const int32_t *ys, const TexWords &t, int a, int b, int c, int ia, int ib,
                       int ic, PreciseVertexMemo *memo = nullptr) {
    const int32_t txs[3] = {xs[a], xs[b], xs[c]}, tys[3] = {ys[a], ys[b], ys[c]};
    // This call clears the perspective weights and the next one may arm them, so swapping the two
    // would lose the weights.
    prepare_precise_triangle(ia, ib, ic, txs, tys, memo);
    prepare_texture_triangle(ia, ib, ic);
    gr_draw_textured_triangle(xs[a], ys[a], t.u[a], t.v[a], xs[b], ys[b], t.u[b], t.v[b], xs[c], ys[c], t.u[c],
                              t.v[c], t.clut_x, t.clut_y, t.page);
}

// Same pairing of indices and same order of preparation as draw_textured_tri, with a 24-bit colour
// for each vertex and the flag from bit 24 of word 0.
void draw_shaded_textured_tri(const int32_t *xs, const int32_t *ys, const TexWords &t, const uint32_t *cs, int a,
                              int b, int c, int ia, int ib, int ic, PreciseVertexMemo *memo = nullptr) {
    const int32_t txs[3] = {xs[a], xs[b], xs[c]}, tys[3] = {ys[a], ys[b], ys[c]};
    prepare_precise_triangle(ia, ib, ic, txs, tys, memo);
    prepare_texture_triangle(ia, ib, ic);
    gr_draw_shaded_textured_triangle(xs[a], ys[a], t.u[a], t.v[a], cs[a], xs[b], ys[b], t.u[b], t.v[b], cs[b], xs[c],
                                     ys[c], t.u[c], t.v[c], cs[c], t.clut_x, t.clut_y, t.page,
                                     int32_t((gp0_cmd_buf[0] >> 24) & 1));
}

// The order is the pattern for the whole family: size limit on raw coordinates, transforms without
// the offset, then the offset, then the cull on final positions. The precise state is armed last
// because it applies to the next draw and is computed from the final coordinates.
void exec_flat_triangle(void) {
    static const int k_words[3] = {1, 2, 3};
    int32_t xs[3], ys[3];
    decode(k_words, 3, xs, ys);
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    ws_auto_ui_transform_part(xs, ys);
    ws_nw_hud_shift_vertices(xs);
    add_offset(xs, ys, 3);
    if (culled_a(xs, ys, 3)) return;
    semi_from_w0();
    prepare_precise_triangle(1, 2, 3, xs, ys);
    gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gpu_color15(gp0_cmd_buf[0]));
}

void exec_textured_triangle(void) {
    // A nonzero result ends the command here, with no page update and no draw below.
    if (native_wide_projective_draw()) return;
    static const int k_words[3] = {1, 3, 5}, k_tex[3] = {2, 4, 6};
    int32_t xs[3], ys[3];
    decode(k_words, 3, xs, ys);
    page_update(gp0_cmd_buf[4]);
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    ws_auto_ui_transform_part(xs, ys);
    ws_nw_hud_shift_vertices(xs);
    add_offset(xs, ys, 3);
    if (draw_area_out_bbox(xs, ys)) return;
    const TexWords t = decode_tex(k_tex, 3, 4);
    modulation_from_w0();
    semi_from_w0();
    draw_textured_tri(xs, ys, t, 0, 1, 2, 1, 3, 5);
}

void exec_gouraud_triangle(void) {
    static const int k_words[3] = {1, 3, 5};
    const uint16_t   cs[3] = {gpu_color15(gp0_cmd_buf[0]), gpu_color15(gp0_cmd_buf[2]), gpu_color15(gp0_cmd_buf[4])};
    int32_t          xs[3], ys[3];
    decode(k_words, 3, xs, ys);
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    ws_auto_ui_transform_part(xs, ys);
    ws_nw_hud_shift_vertices(xs);
    add_offset(xs, ys, 3);
    if (culled_a(xs, ys, 3)) return;
    semi_from_w0();
    prepare_precise_triangle(1, 3, 5, xs, ys);
    gr_draw_gouraud_triangle(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1], xs[2], ys[2], cs[2]);
}

void exec_gouraud_quad(void) {
    static const int k_words[4] = {1, 3, 5, 7};
    const uint16_t   cs[4] = {gpu_color15(gp0_cmd_buf[0]), gpu_color15(gp0_cmd_buf[2]), gpu_color15(gp0_cmd_buf[4]),
                              gpu_color15(gp0_cmd_buf[6])};
    int32_t          xs[4], ys[4];
    decode(k_words, 4, xs, ys);
    // Each half is judged alone and only those that pass are drawn. With x values 0, 600, 0, 1100
    // and small heights, the first half spans 600 and passes, while the second spans 1100 and goes
    // to the precision check.
    const bool first = !gpu_triangle_rejected(xs, ys, 0, 2), second = !gpu_triangle_rejected(xs, ys, 2, 3);
    if (!first && !second) return;
    // A quad taken by the radial mask transform must not be moved again, so the other four
    // transforms run only when it declines.
    if (!ws_nw_radial_mask_transform(xs, ys)) {
        ws_screen_transform_quad(xs);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs);
    }
    add_offset(xs, ys, 4);
    if (culled_a(xs, ys, 4)) return;
    gpu_diag_capture_shaded_quad(xs, ys);
    semi_from_w0();
    // Lives for this one command. Both halves share vertices 1 and 2, so the second can reuse
    // precise answers found for the first.
    PreciseVertexMemo memo;
    if (first) {
        prepare_precise_triangle(1, 3, 5, xs, ys, &memo);
        gr_draw_gouraud_triangle(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1], xs[2], ys[2], cs[2]);
    }
    if (second) {
        // The halves share the edge between vertices 1 and 2, and the second runs 2, 1, 3.
        // prepare_precise_triangle reads positions 0 to 2, so they are copied in that order to
        // match words 5, 3, 7.
        const int32_t txs[3] = {xs[2], xs[1], xs[3]}, tys[3] = {ys[2], ys[1], ys[3]};
        prepare_precise_triangle(5, 3, 7, txs, tys, &memo);
        gr_draw_gouraud_triangle(xs[2], ys[2], cs[2], xs[1], ys[1], cs[1], xs[3], ys[3], cs[3]);
    }
}

}  // namespace

// Replaces x with the full signed 16-bit half of the word, and leaves it untouched when neither
// condition holds. A half of 0x0500 gives 1280, where an 11-bit signed field would read -768. The
// y value is not affected.
void parse_vertex_wide_x(uint32_t word, int32_t *x) {
    if (gpu_cmd_from_host_arena() ||
        (gpu_native_wide_presentation() && gpu_cmd_role() && gpu_cmd_role()->world))
        *x = int32_t(int16_t(word & 0xFFFF));
}

// Returns 0 to keep the triangle and 1 to drop it. Vertex 1 always takes part, so (0, 2) tests the
// first half of a quad and (2, 3) the second. The coordinates must be the raw decoded ones.
int gpu_triangle_rejected(const int32_t *xs, const int32_t *ys, int i0, int i2) {
    const int idx[3] = {i0, 1, i2};
    int32_t   x0 = xs[i0], x1 = xs[i0], y0 = ys[i0], y1 = ys[i0];
    for (int k : idx) {
        x0 = xs[k] < x0 ? xs[k] : x0;
        x1 = xs[k] > x1 ? xs[k] : x1;
        y0 = ys[k] < y0 ? ys[k] : y0;
        y1 = ys[k] > y1 ? ys[k] : y1;
    }
    if (x1 - x0 <= 1023 && y1 - y0 <= 511) return 0;
    // An oversized triangle gets a second chance only with wide projection correction on, a real
    // margin, the OpenGL backend and a known source address, since the precise positions are
    // looked up by address.
    if (!(s_native_wide_projection_correction && gpu_native_wide_presentation() && ws_nw_configured_offset() > 0 &&
          gr_backend() == 1 && gp0_cmd_source_addr != 0xFFFFFFFFu))
        return 1;
    // A triangle that is large only because native-wide vertices ran past the 11-bit range is kept when
    // every vertex word has a precise position that agrees with its decoded value.
    const uint32_t w0 = gp0_cmd_buf[0];
    for (int k : idx) {
        const int      n = vertex_word(w0, k);
        const uint32_t word = gp0_cmd_buf[n];
        int32_t        dx, dy, px = 0, py = 0;
        uint16_t       depth = 0;
        parse_vertex(word, &dx, &dy);
        if (!gte_precision_load_word(gp0_cmd_source_addr + 4u * uint32_t(n), word, &px, &py, &depth) || depth == 0)
            return 1;
        // The height gets no exception: the precise y must equal the decoded one, and a value at
        // either end of the range is refused because it may have been clamped.
        if ((py >> 16) != dy || dy == -1024 || dy == 1023) return 1;
        // Positions are 16.16 fixed point, so this keeps x within about 4096 pixels of zero.
        if (px < -0xFFFFFFF || px > 0xFFFFFFE) return 1;
        const int32_t whole = px >> 16;
        // Only a value at the end of the range may stand for one further out. A decoded 1023
        // accepts a precise 1300, but a decoded 500 accepts nothing except 500.
        if (dx == -1024 ? whole > -1024 : (dx == 1023 ? whole < 1023 : whole != dx)) return 1;
    }
    return 0;
}

void gp0_exec_shaded_textured_quad(void) {
    if (native_wide_projective_draw()) return;
    static const int k_words[4] = {1, 4, 7, 10}, k_tex[4] = {2, 5, 8, 11};
    int32_t xs[4], ys[4];
    decode(k_words, 4, xs, ys);
    page_update(gp0_cmd_buf[5]);
    const bool first = !gpu_triangle_rejected(xs, ys, 0, 2), second = !gpu_triangle_rejected(xs, ys, 2, 3);
    if (!first && !second) return;
    ws_screen_transform_quad(xs);
    ws_auto_ui_transform_quad(xs, ys);
    ws_nw_hud_shift_vertices(xs);
    add_offset(xs, ys, 4);
    if (culled_b(xs, ys, 4)) return;
    const TexWords t = decode_tex(k_tex, 4, 5);
    // The mask drops the top byte, which in word 0 holds the opcode.
    const uint32_t cs[4] = {gp0_cmd_buf[0] & 0xFFFFFF, gp0_cmd_buf[3] & 0xFFFFFF, gp0_cmd_buf[6] & 0xFFFFFF,
                            gp0_cmd_buf[9] & 0xFFFFFF};
    semi_from_w0();
    PreciseVertexMemo memo;
    if (first) draw_shaded_textured_tri(xs, ys, t, cs, 0, 1, 2, 1, 4, 7, &memo);
    if (second) draw_shaded_textured_tri(xs, ys, t, cs, 2, 1, 3, 7, 4, 10, &memo);
}

void gp0_exec_shaded_textured_tri(void) {
    if (native_wide_projective_draw()) return;
    static const int k_words[3] = {1, 4, 7}, k_tex[3] = {2, 5, 8};
    int32_t xs[3], ys[3];
    decode(k_words, 3, xs, ys);
    page_update(gp0_cmd_buf[5]);
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    ws_auto_ui_transform_part(xs, ys);
    ws_nw_hud_shift_vertices(xs);
    add_offset(xs, ys, 3);
    if (culled_b(xs, ys, 3)) return;
    const TexWords t = decode_tex(k_tex, 3, 5);
    const uint32_t cs[3] = {gp0_cmd_buf[0] & 0xFFFFFF, gp0_cmd_buf[3] & 0xFFFFFF, gp0_cmd_buf[6] & 0xFFFFFF};
    // The bank is looked up from the packet's address and its nine words. Low 16 bits of zero mean
    // no replacement, and the triangle takes the ordinary path.
    const uint32_t bank = mod_texture_packet_bank(gp0_cmd_source_addr, gp0_cmd_buf, 9);
    if ((bank & 0xFFFF) == 0) {
        semi_from_w0();
        draw_shaded_textured_tri(xs, ys, t, cs, 0, 1, 2, 1, 4, 7);
        return;
    }
    // A replacement bank needs the OpenGL backend. If it cannot be selected, the triangle is not
    // drawn at all.
    if (gr_backend() != 1 || !gl_renderer_select_texture_bank(bank)) return;
    semi_from_w0();
    prepare_precise_triangle(1, 4, 7, xs, ys);
    prepare_texture_triangle(1, 4, 7);
    float weights[3], coords[6];
    // When the packet carries its own positions and weights, they override what the two prepare
    // calls just armed, so this must come after them.
    if (mod_texture_packet_precision(gp0_cmd_source_addr, weights, coords)) {
        int32_t p[6];
        for (int i = 0; i < 3; ++i) {
            // Converts pixels to 16.16 fixed point with the draw offset included: 10.5 with offset
            // 0 becomes 688128.
            p[2 * i] = int32_t((coords[2 * i] + float(draw_offset_x)) * 65536.0f);
            p[2 * i + 1] = int32_t((coords[2 * i + 1] + float(draw_offset_y)) * 65536.0f);
        }
        gr_set_precise_triangle(1, p[0], p[1], p[2], p[3], p[4], p[5]);
        gr_set_perspective_triangle(1, weights[0], weights[1], weights[2]);
    }
    gr_draw_shaded_textured_triangle(xs[0], ys[0], t.u[0], t.v[0], cs[0], xs[1], ys[1], t.u[1], t.v[1], cs[1], xs[2],
                                     ys[2], t.u[2], t.v[2], cs[2], t.clut_x, t.clut_y, t.page,
                                     int32_t((gp0_cmd_buf[0] >> 24) & 1));
    // Selection persists in the renderer, so bank 0 is put back before the next command draws.
    gl_renderer_select_texture_bank(0);
}

void gp0_exec_textured_quad(void) {
    if (native_wide_projective_draw()) return;
    static const int k_words[4] = {1, 3, 5, 7}, k_tex[4] = {2, 4, 6, 8};
    int32_t xs[4], ys[4];
    decode(k_words, 4, xs, ys);
    page_update(gp0_cmd_buf[4]);
    const bool first = !gpu_triangle_rejected(xs, ys, 0, 2), second = !gpu_triangle_rejected(xs, ys, 2, 3);
    if (!first && !second) return;
    int32_t anchor = 0;
    // A tagged quad is narrowed toward its own anchor, before the transforms and the offset.
    if (ws_tagged_anchor(&anchor))
        for (int32_t &x : xs) x = squash_toward(x, anchor);
    ws_auto_ui_transform_quad(xs, ys);
    ws_nw_backdrop_stretch_quad(xs, ys);
    ws_nw_hud_shift_vertices(xs);
    add_offset(xs, ys, 4);
    if (culled_b(xs, ys, 4)) return;
    const TexWords t = decode_tex(k_tex, 4, 4);
    modulation_from_w0();
    semi_from_w0();
    // Tested on the transformed coordinates. Both the outline and the texture coordinates must
    // follow the axes; a quad with rotated texture stays two triangles.
    const bool sprite = ys[0] == ys[1] && ys[2] == ys[3] && xs[0] == xs[2] && xs[1] == xs[3] && t.u[0] == t.u[2] &&
                        t.u[1] == t.u[3] && t.v[0] == t.v[1] && t.v[2] == t.v[3];
    bool as_rect = sprite;
    // The rectangle calls take whole pixels only. When all four corners have a precise answer the
    // quad is drawn as triangles, which can carry it; with one to three the rectangle is kept and
    // only the bypass is noted.
    if (sprite && (gte_geometry_correction_enabled() || s_texture_correction_enabled) &&
        gp0_cmd_source_addr != 0xFFFFFFFFu) {
        int precise = 0;
        for (int k = 0; k < 4; ++k) {
            int32_t x, y;
            // The probe needs the position as encoded in the word, because xs and ys have already
            // been moved.
            parse_vertex(gp0_cmd_buf[k_words[k]], &x, &y);
            if (pgxp_probe_precise_vertex(gp0_cmd_source_addr + 4u * uint32_t(k_words[k]), gp0_cmd_buf[k_words[k]], x,
                                          y) == 2)
                ++precise;
        }
        if (precise == 4) {
            pgxp_note_rect_bypass(1);
            as_rect = false;
        } else if (precise > 0) {
            pgxp_note_rect_bypass(0);
        }
    }
    if (as_rect) {
        // Vertex 0 may lie right of or below its neighbours. Sorting the corners and swapping u
        // and v with them keeps the picture's orientation: x 100 to 84 gives left 84, w 16 and uL
        // from vertex 1.
        const bool    p0_left = xs[0] < xs[1], p0_top = ys[0] < ys[2];
        const int32_t left = p0_left ? xs[0] : xs[1], top = p0_top ? ys[0] : ys[2];
        const int32_t w = p0_left ? xs[1] - xs[0] : xs[0] - xs[1], h = p0_top ? ys[2] - ys[0] : ys[0] - ys[2];
        const int32_t uL = p0_left ? t.u[0] : t.u[1], uR = p0_left ? t.u[1] : t.u[0];
        const int32_t vT = p0_top ? t.v[0] : t.v[2], vB = p0_top ? t.v[2] : t.v[0];
        // An empty rectangle falls through to the triangle draws.
        if (w > 0 && h > 0) {
            // One texel per pixel takes the plain call. A 16-pixel width with u 0 to 16 qualifies;
            // u 0 to 15, or a mirrored range, goes to the scaled one.
            if (uR - uL == w && vB - vT == h) gr_draw_textured_rect(left, top, w, h, uL, vT, t.clut_x, t.clut_y, t.page);
            else gr_draw_textured_rect_scaled(left, top, w, h, uL, vT, uR, vB, t.clut_x, t.clut_y, t.page);
            return;
        }
    }
    PreciseVertexMemo memo;
    if (first) draw_textured_tri(xs, ys, t, 0, 1, 2, 1, 3, 5, &memo);
    if (second) draw_textured_tri(xs, ys, t, 2, 1, 3, 5, 3, 7, &memo);
}

namespace {

// Screen-mask tag of the current flat quad: in use, fresh, kind 5, fingerprint of words 0-4 equal.
bool valid_screen_mask_tag(void) {
    const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr);
    const uint32_t frame = gpu_frame_now();
    for (uint32_t i = 0; i < 8; ++i) {
        // Linear probing over at most eight slots of a 4096-entry table, wrapping at its end.
        const WsTagRecord &t = ws_screen_mask_tags[((key >> 2) + i) & 0xFFF];
        if (!t.used || t.key != key) continue;
        // The first record with this key decides, even if it fails. The unsigned subtraction
        // accepts ages 0 to 2 and turns a record from a later frame into a huge age, which fails.
        return frame - t.frame <= 2 && t.kind == 5 && t.hash == ws_packet_fingerprint(gp0_cmd_buf, 5);
    }
    return false;
}

int32_t display_height_or_240(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.height ? int32_t(info.height) : 240;
}

// Continues a tagged screen mask across the wide margins with flat rectangles of its colour.
void screen_mask_margins(const int32_t *xs, const int32_t *ys, uint16_t colour, int32_t semi) {
    // Takes coordinates without the draw offset, which fill adds itself. The margin counts as zero
    // unless the draw goes to a wide target, and then nothing is filled.
    int32_t target = 0;
    const bool wide = ws_local_viewport_draw_target(&target) || ws_display_viewport_draw_target(&target) ||
                      gpu_is_framebuffer_base(int32_t(draw_area_left));
    const int32_t O = wide ? ws_nw_configured_offset() : 0, W = ws_disp_w(), H = display_height_or_240();
    if (!(W > 0 && H > 0 && O > 0)) return;
    auto fill = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
        gr_set_semi_transparency(semi, semi_transparency);
        gr_draw_flat_rect(x + draw_offset_x, y + draw_offset_y, w, h, colour);
    };
    const bool band = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] && xs[0] <= 0 &&
                      ys[0] < ys[2] && xs[1] >= W;
    if (band) {
        // A bar must touch exactly one of the top and bottom edges. With O 53, W 320, H 240 and a
        // bar from 0,0 to 320,24, the fills are x -53 to 0 and x 320 to 373. Each starts at the
        // bar's edge, so blending does not hit the bar twice.
        const bool top_only = ys[0] <= 0 && ys[2] < H, bottom_only = ys[0] > 0 && ys[2] >= H;
        if (top_only || bottom_only) {
            if (-O < xs[0]) fill(-O, ys[0], xs[0] + O, ys[2] - ys[0]);
            if (xs[1] < W + O) fill(xs[1], ys[0], W + O - xs[1], ys[2] - ys[0]);
        }
        return;
    }
    // Other masks must span the full height from 0 to H. One with a straight left edge at or
    // beyond the display extends left, else one with a straight right edge extends right; the
    // opposite edge may slant.
    if (!(ys[0] == ys[1] && ys[0] == 0 && ys[2] == H && ys[3] == H)) return;
    if (xs[0] <= 0 && xs[0] == xs[2] && xs[0] < xs[1] && xs[0] < xs[3]) {
        if (-O < xs[0]) fill(-O, 0, xs[0] + O, H);
    } else if (xs[1] == xs[3] && xs[0] < xs[1] && xs[1] >= W && xs[2] < xs[1] && xs[1] < W + O) {
        fill(xs[1], 0, W + O - xs[1], H);
    }
}

}  // namespace

void gp0_exec_mono_quad(void) {
    const uint16_t colour = gpu_color15(gp0_cmd_buf[0]);
    const int32_t  semi = int32_t((gp0_cmd_buf[0] >> 25) & 1);
    static const int k_words[4] = {1, 2, 3, 4};
    int32_t xs[4], ys[4];
    decode(k_words, 4, xs, ys);
    // Checked on raw coordinates before the size limit. A divider is drawn opaque whatever its
    // blend bit says, with the wide target disabled for that one rectangle.
    if (xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] &&
        ws_local_viewport_divider(xs[0], ys[0], xs[1], ys[2], colour, semi)) {
        gr_wide_disable_target();
        gr_set_semi_transparency(0, semi_transparency);
        gr_draw_flat_rect(xs[0] + draw_offset_x, ys[0] + draw_offset_y, xs[1] - xs[0], ys[2] - ys[0], colour);
        ws_nw_sync_target();
        return;
    }
    const bool first = !gpu_triangle_rejected(xs, ys, 0, 2), second = !gpu_triangle_rejected(xs, ys, 2, 3);
    if (!first && !second) return;
    int R = ws_nw_radial_mask_transform(xs, ys);
    if (ws_mode == 2 && gpu_native_wide_presentation() && gp0_cmd_source_addr != 0xFFFFFFFFu &&
        valid_screen_mask_tag()) {
        screen_mask_margins(xs, ys, colour, semi);
        // Marks the quad as a mask, so the interface, backdrop and HUD transforms below are
        // skipped.
        R = 1;
    }
    const bool rect_shape = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1];
    // Reads the coordinates as they stand at the call, still without the offset. Only x and width
    // are expanded; top and height stay. On success the quad is finished, so the caller must
    // return.
    auto full_screen = [&]() {
        const int32_t H = display_height_or_240();
        if (!(xs[0] < xs[1] && ys[0] < ys[2] && ys[2] == ys[3] && xs[0] <= 0 && ys[0] <= 0 && xs[1] >= ws_disp_w() &&
              ys[2] >= H))
            return false;
        int32_t x = xs[0], w = xs[1] - xs[0];
        ws_expand_fullscreen_rect(&x, ys[0], &w, ys[2] - ys[0]);
        gr_set_semi_transparency(semi, semi_transparency);
        gr_draw_flat_rect(x + draw_offset_x, ys[0] + draw_offset_y, w, ys[2] - ys[0], colour);
        return true;
    };
    if (R) {
        ws_screen_transform_quad(xs);
        if (rect_shape && full_screen()) return;
    } else {
        ws_auto_ui_transform_quad(xs, ys);
        ws_screen_transform_quad(xs);
        if (xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && full_screen()) return;
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs);
    }
    add_offset(xs, ys, 4);
    if (culled_b(xs, ys, 4)) return;
    gr_set_semi_transparency(semi, semi_transparency);
    // A blended axis-aligned quad goes out as one rectangle, leaving no diagonal shared by two
    // blended triangles. The corners may come in any order, hence the minimum and maximum; an
    // empty box falls through.
    if (semi && ws_axis_aligned_quad(xs, ys)) {
        int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int i = 1; i < 4; ++i) {
            x0 = xs[i] < x0 ? xs[i] : x0;
            x1 = xs[i] > x1 ? xs[i] : x1;
            y0 = ys[i] < y0 ? ys[i] : y0;
            y1 = ys[i] > y1 ? ys[i] : y1;
        }
        if (x1 - x0 > 0 && y1 - y0 > 0) {
            gr_draw_flat_rect(x0, y0, x1 - x0, y1 - y0, colour);
            return;
        }
    }
    PreciseVertexMemo memo;
    if (first) {
        prepare_precise_triangle(1, 2, 3, xs, ys, &memo);
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], colour);
    }
    if (second) {
        const int32_t txs[3] = {xs[2], xs[1], xs[3]}, tys[3] = {ys[2], ys[1], ys[3]};
        prepare_precise_triangle(3, 2, 4, txs, tys, &memo);
        gr_draw_flat_triangle(xs[2], ys[2], xs[1], ys[1], xs[3], ys[3], colour);
    }
}

// Bits 2, 3 and 4 select textured, quad and gouraud. The two lowest bits are masked off here
// because the handlers read them from word 0: 0x2E gives 0x0C, a textured quad.
void gp0_exec_polygon(uint8_t op) {
    switch (op & 0x1C) {
    case 0x00: exec_flat_triangle(); break;
    case 0x04: exec_textured_triangle(); break;
    case 0x08: gp0_exec_mono_quad(); break;
    case 0x0C: gp0_exec_textured_quad(); break;
    case 0x10: exec_gouraud_triangle(); break;
    case 0x14: gp0_exec_shaded_textured_tri(); break;
    case 0x18: exec_gouraud_quad(); break;
    default: gp0_exec_shaded_textured_quad(); break;
    }
}
