// gpu/gpu_rect_line.cpp — two-vertex lines (0x40-0x47, 0x50-0x57) and rectangles (0x60-0x7F), with the
// widescreen placement steps for 2D elements in their fixed order.
#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "widescreen/widescreen.h"

// Page x fills bits 0-3, page y bit 4, the blend mode bits 5-6 and the colour depth bits 7-8. With
// x 5, y 1, blend 1 and depth 2 the result is 5 + 16 + 32 + 256 = 0x135.
uint16_t gpu_texture_page_bits(void) {
    return uint16_t((texpage_x & 0xF) | ((texpage_y & 1) << 4) | ((semi_transparency & 3) << 5) |
                    ((texpage_colors & 3) << 7));
}

namespace {

// Bit 24 of the command word, the lowest opcode bit, is passed on as the raw flag. The textured
// paths call this before drawing so that a previous command's colour does not carry over.
void modulation_from_w0(void) {
    const uint32_t w0 = gp0_cmd_buf[0];
    gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, int32_t((w0 >> 24) & 1));
}

int32_t semi_bit(void) { return int32_t((gp0_cmd_buf[0] >> 25) & 1); }

// Only the on/off bit comes from the command; the blend mode comes from the register state.
void semi_from_w0(void) { gr_set_semi_transparency(semi_bit(), semi_transparency); }

// A zero width must stay out, because squash_w returns at least 1 and would make an empty
// rectangle visible.
bool squash_applies(int32_t w) {
    return ws_xden != ws_xnum && w != 0 && !(ws_mode != 0 && gpu_ws_present_native_43());
}

// Scales the distance from anchor a by ws_xnum / ws_xden. The half added before the truncating
// division carries the sign of d, so both sides of the anchor round alike: at 3/4 with a = 0, x =
// 10 gives 32 / 4 = 8 and x = -10 gives -8.
int32_t squash_x(int32_t x, int32_t a) {
    const int64_t d = int64_t(x) - a;
    const int64_t r = d >= 0 ? ws_xden / 2 : -(ws_xden / 2);
    return int32_t(a + (d * ws_xnum + r) / ws_xden);
}

// Rounds to nearest but never below 1, so a thin element cannot vanish: at 1/4, a width of 1
// computes as 3 / 4 = 0 and is raised to 1.
int32_t squash_w(int32_t w) {
    const int64_t v = (int64_t(ws_xden / 2) + int64_t(w) * ws_xnum) / ws_xden;
    return v < 1 ? 1 : int32_t(v);
}

struct Tex {
    int32_t  u, v;
    uint16_t clut_x, clut_y;
};

// The low half holds u and v, the high half the palette position, whose x counts in steps of 16
// pixels. For 0x00431020, u is 32, v is 16 and the palette lies at x 3 * 16 = 48, y 1.
Tex decode_tex(uint32_t word) {
    const uint32_t clut = word >> 16;
    return Tex{int32_t(word & 0xFF), int32_t((word >> 8) & 0xFF), uint16_t((clut & 0x3F) * 16),
               uint16_t((clut >> 6) & 0x1FF)};
}

// Horizontal bounds of variant B (drawing area widened onto a wide target; width ws_disp_w).
void bounds_b(int32_t *left, int32_t *right) {
    *left = int32_t(draw_area_left);
    *right = int32_t(draw_area_right);
    if (!gpu_native_wide_presentation()) return;
    const int32_t O = ws_nw_configured_offset();
    if (O <= 0) return;
    int32_t target = 0;
    // Only the success of these calls matters here; the target value itself is not used.
    if (!(ws_local_viewport_draw_target(&target) || ws_display_viewport_draw_target(&target) ||
          gpu_is_framebuffer_base(int32_t(draw_area_left))))
        return;
    WsView v;
    ws_view_packet(&v);
    // The shift widens one side only, left when positive and right when negative. With left 0, a
    // view width of 320, O 53 and shift 10, the bounds become -63 and 372. The right bound is
    // inclusive, hence the -1.
    const int32_t l = int32_t(draw_area_left) - O - (v.shift > 0 ? v.shift : 0);
    const int32_t r = int32_t(draw_area_left) + ws_disp_w() + O - (v.shift < 0 ? v.shift : 0) - 1;
    *left = l < *left ? l : *left;
    *right = r > *right ? r : *right;
}

// The area's edges are inclusive while x + w and y + h are exclusive: a rectangle at x 0 with
// width 16 misses an area starting at 16, but one starting exactly on the right edge still counts
// as inside.
bool rect_misses(int32_t x, int32_t y, int32_t w, int32_t h, int32_t left, int32_t right) {
    return left >= x + w || right < x || int32_t(draw_area_top) >= y + h || int32_t(draw_area_bottom) < y;
}

void exec_lines(uint8_t op) {
    const bool    gouraud = op >= 0x50;
    const int32_t semi = semi_bit();
    int32_t       xs[2], ys[2];
    parse_vertex(gp0_cmd_buf[1], &xs[0], &ys[0]);
    // A shaded line carries a second colour in word 2, which pushes its second vertex to word 3.
    parse_vertex(gp0_cmd_buf[gouraud ? 3 : 2], &xs[1], &ys[1]);
    const uint16_t c0 = gpu_color15(gp0_cmd_buf[0]), c1 = gouraud ? gpu_color15(gp0_cmd_buf[2]) : c0;
    const int32_t  dx = xs[1] - xs[0], dy = ys[1] - ys[0];
    // Lines spanning more than 1023 across or 511 down are dropped whole. The test uses the
    // command's own coordinates, before any widescreen shift can alter the span.
    if ((dx < 0 ? -dx : dx) > 1023 || (dy < 0 ? -dy : dy) > 511) return;
    // Only flat vertical lines are offered as dividers. The endpoints are put in order first, and
    // the +1s turn the one-pixel column into a box with exclusive ends.
    if (!gouraud && xs[0] == xs[1]) {
        const int32_t ya = ys[0] < ys[1] ? ys[0] : ys[1], yb = ys[0] < ys[1] ? ys[1] : ys[0];
        if (ws_local_viewport_divider(xs[0], ya, xs[0] + 1, yb + 1, c0, semi)) {
            gr_wide_disable_target();
            // A divider is drawn opaque even when the command asks for blending.
            gr_set_semi_transparency(0, semi_transparency);
            gr_draw_line(xs[0] + draw_offset_x, ys[0] + draw_offset_y, xs[0] + draw_offset_x, ys[1] + draw_offset_y,
                         c0);
            ws_nw_sync_target();
            return;
        }
    }
    // The HUD shift works on the command's coordinates, so it has to come before the drawing
    // offset is added.
    ws_nw_hud_shift_vertices(xs);
    for (int i = 0; i < 2; ++i) {
        xs[i] += draw_offset_x;
        ys[i] += draw_offset_y;
    }
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    const int32_t x0 = xs[0] < xs[1] ? xs[0] : xs[1], x1 = xs[0] < xs[1] ? xs[1] : xs[0];
    const int32_t y0 = ys[0] < ys[1] ? ys[0] : ys[1], y1 = ys[0] < ys[1] ? ys[1] : ys[0];
    // All four bounds are inclusive, so a line lying exactly on an edge is still drawn.
    if (x1 < left || x0 > right || y1 < int32_t(draw_area_top) || y0 > int32_t(draw_area_bottom)) return;
    gr_set_semi_transparency(semi, semi_transparency);
    if (gouraud) gr_draw_shaded_line(xs[0], ys[0], c0, xs[1], ys[1], c1);
    else gr_draw_line(xs[0], ys[0], xs[1], ys[1], c0);
}

void exec_flat_rect(void) {
    int32_t x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    const uint32_t w2 = gp0_cmd_buf[2];
    // Any bit above the 10-bit width saturates it: 1024 becomes 1023 here, whereas the plain mask
    // in gp0_exec_textured_rect turns it into 0.
    int32_t        w = (w2 & 0xFC00) ? 1023 : int32_t(w2 & 0x3FF);
    int32_t        h = int32_t(w2 >> 16) > 511 ? 511 : int32_t(w2 >> 16);
    const uint16_t colour = gpu_color15(gp0_cmd_buf[0]);
    if (ws_local_viewport_divider(x, y, x + w, y + h, colour, semi_bit())) {
        gr_wide_disable_target();
        gr_set_semi_transparency(0, semi_transparency);
        gr_draw_flat_rect(x + draw_offset_x, y + draw_offset_y, w, h, colour);
        ws_nw_sync_target();
        return;
    }
    // The expansion may change x, w and h, so it must precede the squash, which tests and scales
    // the resulting width.
    ws_expand_fullscreen_rect(&x, y, &w, h);
    if (squash_applies(w) && w >= 1) {
        // A tagged element is squeezed around its own anchor and keeps its y and height. Without a
        // tag, the automatic transform edits the rectangle in place and its return value is not
        // needed.
        if (const WsSpriteTag *tag = ws_screen_tag()) {
            x = squash_x(x, tag->anchor_x);
            w = squash_w(w);
        } else {
            ws_auto_ui_transform_rect(&x, &y, &w, &h);
        }
    }
    // The shift is computed from the squashed x and width, still without the drawing offset.
    x += ws_nw_hud_shift(x, w) + draw_offset_x;
    y += draw_offset_y;
    if (draw_area_out_rect(x, y, w, h)) return;
    semi_from_w0();
    gr_draw_flat_rect(x, y, w, h, colour);
}

void exec_fixed_rect(uint8_t op) {
    // Opcode bits 3-4 select the size: 0x68 gives 1, 0x70 gives 2 and so 8 pixels, 0x78 gives 3
    // and so 16.
    const int32_t S = ((op >> 3) & 3) == 1 ? 1 : (((op >> 3) & 3) == 2 ? 8 : 16);
    const bool    textured = (op & 4) != 0;
    int32_t       x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    const uint16_t colour = gpu_color15(gp0_cmd_buf[0]);
    // The result is meaningful only when textured is set; the flat branches never read it.
    const Tex      t = decode_tex(gp0_cmd_buf[2]);
    const uint16_t page = gpu_texture_page_bits();
    int32_t        h = S;
    const int32_t  nw = ws_sprt_fixed_transform(&x, &y, S, &h);
    // A transform result of 0 means the width stays S.
    const int32_t  width = (nw != 0 && nw != S) ? nw : S;
    x += ws_nw_hud_shift(x, S) + draw_offset_x;
    y += draw_offset_y;
    // Single pixels ignore the transformed width and height and are always drawn 1 x 1.
    if (S == 1) {
        if (textured) {
            modulation_from_w0();
            semi_from_w0();
            gr_draw_textured_rect(x, y, 1, 1, t.u, t.v, t.clut_x, t.clut_y, page);
            return;
        }
        int32_t left, right;
        draw_area_host_x_bounds(&left, &right);
        if (x < left || x > right || y < int32_t(draw_area_top) || y > int32_t(draw_area_bottom)) return;
        semi_from_w0();
        gr_draw_flat_rect(x, y, 1, 1, colour);
        return;
    }
    if (S == 8) {
        // A negative width result or a height below 1 drops the rectangle before any backend state
        // is changed.
        if (h < 1 || nw < 0 || draw_area_out_rect(x, y, width, h)) return;
        if (textured) {
            modulation_from_w0();
            semi_from_w0();
            // The scaled call spreads the same 8 x 8 texels over the new size; t.u + 8 and t.v + 8
            // are exclusive ends.
            if (width == 8 && h == 8) gr_draw_textured_rect(x, y, 8, 8, t.u, t.v, t.clut_x, t.clut_y, page);
            else gr_draw_textured_rect_scaled(x, y, width, h, t.u, t.v, t.u + 8, t.v + 8, t.clut_x, t.clut_y, page);
        } else {
            semi_from_w0();
            gr_draw_flat_rect(x, y, width, h, colour);
        }
        return;
    }
    // Flat 16 x 16: never culled here; the backend clips.
    semi_from_w0();
    gr_draw_flat_rect(x, y, width, h, colour);
}

void exec_textured_rect16(void) {
    int32_t x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    const Tex      t = decode_tex(gp0_cmd_buf[2]);
    const uint16_t page = gpu_texture_page_bits();
    const bool     host_packet = gpu_cmd_from_host_arena();
    int32_t        width = 16, h = 16;
    // Host packets skip both the fixed-size transform and the HUD shift and take only the drawing
    // offset.
    if (host_packet) {
        x += draw_offset_x;
        y += draw_offset_y;
    } else {
        const int32_t nw = ws_sprt_fixed_transform(&x, &y, 16, &h);
        x += ws_nw_hud_shift(x, 16) + draw_offset_x;
        y += draw_offset_y;
        if (h < 1 || nw < 0) return;
        if (nw != 0 && nw != 16) width = nw;
    }
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    if (rect_misses(x, y, width, h, left, right)) return;
    if (host_packet) {
        // The source address points at the command's first word; its three words end at S + 12,
        // where the bank word follows, and the tag sits at S + 24.
        const uint32_t S = gp0_cmd_source_addr & 0x1FFFFFFFu;
        const uint32_t tag = psx_read_word(S + 24);
        // The top tag bit is a separate flag, so it is masked off before the comparison. A bank of
        // 0 means ordinary VRAM texels.
        const uint32_t bank = (tag & 0x7FFFFFFFu) == k_layer_tag_banked ? psx_read_word(S + 12) >> 16 : 0;
        // A banked tile is skipped unless OpenGL is active and accepts the bank; drawing it from
        // VRAM would show unrelated texels.
        if (bank && !(gr_backend() == 1 && gl_renderer_select_texture_bank_live_clut(bank))) return;
        modulation_from_w0();
        semi_from_w0();
        // The top bit mirrors the tile horizontally: with u 32, sampling runs from 47 down to the
        // exclusive end 31, which covers texels 47 to 32.
        if (tag & 0x80000000u)
            gr_draw_textured_rect_scaled(x, y, 16, 16, t.u + 15, t.v, t.u - 1, t.v + 16, t.clut_x, t.clut_y, page);
        else gr_draw_textured_rect(x, y, 16, 16, t.u, t.v, t.clut_x, t.clut_y, page);
        // The selection outlives the draw, so bank 0 is restored before other commands sample
        // textures.
        if (bank) gl_renderer_select_texture_bank(0);
        return;
    }
    modulation_from_w0();
    semi_from_w0();
    if (width == 16 && h == 16) gr_draw_textured_rect(x, y, 16, 16, t.u, t.v, t.clut_x, t.clut_y, page);
    else gr_draw_textured_rect_scaled(x, y, width, h, t.u, t.v, t.u + 16, t.v + 16, t.clut_x, t.clut_y, page);
}

// Reveal-clear tag of the current textured rectangle (physical source address as key).
bool reveal_clear_tag_applies(uint32_t S) {
    const uint32_t frame = gpu_frame_now();
    for (uint32_t i = 0; i < 8; ++i) {
        // Probes up to eight consecutive slots from the hashed address, wrapping at 4096: for S =
        // 0x3FFC the first slot is 0xFFF and the next is 0.
        const WsTagRecord &t = ws_reveal_clear_tags[((S >> 2) + i) & 0xFFF];
        if (!t.used || t.key != S) continue;
        // The first slot with this key decides. A tag from frame 100 holds through frame 102, and
        // the unsigned difference also works when the counter wraps. Word count and hash reject a
        // packet whose contents changed since tagging.
        return frame - t.frame <= 2 && t.word_count == uint32_t(gp0_words_needed) &&
               t.hash == ws_packet_fingerprint(gp0_cmd_buf, uint32_t(gp0_words_needed));
    }
    return false;
}

void reveal_clear(int32_t y, int32_t h) {
    if (!(ws_mode == 2 && h != 0 && gpu_native_wide_presentation())) return;
    const uint32_t S = gp0_cmd_source_addr & 0x1FFFFFFFu;
    // Only a word-aligned source inside RAM can carry a tag, and 0xFFFFFFFF means the command has
    // no source address.
    if (gp0_cmd_source_addr == 0xFFFFFFFFu || S >= g_psx_ram_size || (S & 3) || !reveal_clear_tag_applies(S)) return;
    int32_t tx = 0;
    if (ws_local_viewport_draw_target(&tx)) {
    } else if (ws_local_viewport_cfg) {
        // With a local viewport configured but no target found, the later fallbacks must not
        // choose another framebuffer.
        return;
    } else if (ws_display_viewport_draw_target(&tx)) {
    } else if (gpu_is_framebuffer_base(int32_t(draw_area_left))) {
        tx = int32_t(draw_area_left);
    } else {
        return;
    }
    // Clips the band to the drawing area, whose bottom is inclusive: rows 0 to 300 against an area
    // of 10 to 239 give top 10 and end 240.
    const int32_t top = y + draw_offset_y > int32_t(draw_area_top) ? y + draw_offset_y : int32_t(draw_area_top);
    const int32_t end = y + draw_offset_y + h < int32_t(draw_area_bottom) + 1 ? y + draw_offset_y + h
                                                                            : int32_t(draw_area_bottom) + 1;
    if (end > top) gr_wide_clear_margins(tx, top, end - top, 0, 3);
}

// Draws a tiled strip (a screen tag with a repeat period) across the squeezed view; false when the
// repetition would need more than 128 copies.
bool draw_tiled(const WsSpriteTag &tag, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                const Tex &t, uint16_t page) {
    // The caller has checked that the period is positive, which the divisions below rely on.
    const int64_t P = tag.period;
    // Moves the origin back to texel 0 and takes the full repeat width: x 40 with u 24 becomes x
    // 16 with u 0.
    if (tag.repeat_width > 0) {
        x -= u;
        u = 0;
        w = tag.repeat_width;
    }
    const int64_t A = tag.anchor_x;
    int32_t       L = 0;
    if (!ws_local_viewport_layout(&L, nullptr, nullptr, nullptr)) L = 0;
    // Inverts the squash to find which unsqueezed span fills the view. At 3/4 with A 160, L 0 and
    // a view width of 320, the span runs from -53 to 373.
    const int64_t start = A + int64_t(ws_xden) * (L - A) / ws_xnum;
    const int64_t end = A + int64_t(ws_xden) * (L + ws_disp_w() - A) / ws_xnum;
    // The division truncates, so one extra copy is tried at each end; the overlap test in the loop
    // discards those not needed.
    const int64_t i_last = (end - x) / P, i_first = (start - x) / P - 1;
    // Refusing before any state is set or copy drawn lets the caller draw the plain rectangle
    // instead.
    if (i_last + 1 - i_first > 128) return false;
    modulation_from_w0();
    semi_from_w0();
    int32_t left, right;
    bounds_b(&left, &right);
    for (int64_t i = i_first; i <= i_last + 1; ++i) {
        const int64_t D = x + P * i - A;
        if (!(start < A + D + w && A + D < end)) continue;
        int32_t       X = squash_x(int32_t(D), 0);
        // The width is the difference of two rounded edges, so neighbouring copies meet without
        // gaps. At 3/4, edges 0, 10 and 20 map to 0, 8 and 15, giving widths of 8 and 7.
        const int32_t Wd = squash_x(int32_t(D + w), 0) - X;
        if (Wd <= 0) continue;
        X += int32_t(A) + draw_offset_x;
        if (left >= X + Wd || right < X) continue;
        if (int32_t(draw_area_top) >= y + draw_offset_y + h || int32_t(draw_area_bottom) < y + draw_offset_y) continue;
        gr_draw_textured_rect_scaled(X, y + draw_offset_y, Wd, h, u, v, u + w, v + h, t.clut_x, t.clut_y, page);
    }
    return true;
}

}  // namespace

void gp0_exec_textured_rect(void) {
    int32_t x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    const Tex      t = decode_tex(gp0_cmd_buf[2]);
    const uint16_t page = gpu_texture_page_bits();
    const int32_t  w = int32_t(gp0_cmd_buf[3] & 0x3FF), h = int32_t((gp0_cmd_buf[3] >> 16) & 0x1FF);
    // Margins are cleared before anything is drawn, and before the zero-width test, so even a
    // command with width 0 can trigger the clear.
    reveal_clear(y, h);
    if (w != 0 && h != 0) {
        const WsSpriteTag *tag = ws_screen_tag();
        if (tag && tag->period > 0 && draw_tiled(*tag, x, y, w, h, t.u, t.v, t, page)) return;
    }
    int32_t width = w;
    if (squash_applies(w)) {
        int32_t anchor = 0, nw = w, nh = h;
        if (ws_tagged_anchor(&anchor)) {
            x = squash_x(x, anchor);
            width = squash_w(w);
        } else if (ws_auto_ui_transform_rect(&x, &y, &nw, &nh)) {
            if (nw != 0) width = nw;
        } else if (ws_hud_sprt) {
            int32_t L = 0;
            if (!ws_local_viewport_layout(&L, nullptr, nullptr, nullptr)) L = 0;
            int32_t       m = x - L;
            // c is six times the element's centre, which compares it with the thirds of the view
            // without fractions. With a view width of 320, m 150 and w 20 give 960, between 640
            // and 1280, so the centre anchor is used; m 300 and w 10 give 1830 and anchor right.
            const int32_t Wd = ws_disp_w(), c = 6 * m + 3 * w;
            int32_t       a = L;
            if (c >= 2 * Wd && c <= 4 * Wd) {
                a = L + Wd / 2;
                m -= Wd / 2;
            } else if (c > 4 * Wd) {
                a = L + Wd;
                m -= Wd;
            }
            // m is now relative to the chosen anchor, so the gap to that edge shrinks with the
            // element: at 3/4, m = -20 from a right edge of 320 gives x 305.
            x = a + squash_x(m, 0);
            width = squash_w(w);
        }
    }
    x += ws_nw_hud_shift(x, width) + draw_offset_x;
    y += draw_offset_y;
    int32_t left, right;
    bounds_b(&left, &right);
    if (width < 1 || h < 1 || rect_misses(x, y, width, h, left, right)) return;
    modulation_from_w0();
    semi_from_w0();
    if (width == w) gr_draw_textured_rect(x, y, w, h, t.u, t.v, t.clut_x, t.clut_y, page);
    else gr_draw_textured_rect_scaled(x, y, width, h, t.u, t.v, t.u + w, t.v + h, t.clut_x, t.clut_y, page);
    // Receives the final position, drawing offset included, but the command's original width.
    // Culled rectangles and tiled strips return earlier and never get here.
    ws_repeat_textured_rect_reveal(x, y, w, h, t.u, t.v, t.clut_x, t.clut_y);
}

void gp0_exec_line(uint8_t op) { exec_lines(op); }

// The order of the tests matters: 0x7C and above must be caught before the fixed-size handler,
// which therefore sees 16 x 16 only in its flat form, 0x78-0x7B.
void gp0_exec_rect(uint8_t op) {
    if (op <= 0x63) exec_flat_rect();
    else if (op <= 0x67) gp0_exec_textured_rect();
    else if (op >= 0x7C) exec_textured_rect16();
    else exec_fixed_rect(op);
}
