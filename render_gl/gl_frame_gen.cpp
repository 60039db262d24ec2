// render_gl/gl_frame_gen.cpp — frame generation's switches, source feed and diagnostics on the OpenGL
// renderer, and the renderer's side of the executor's hooks.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/frame_gen_exec.h"
#include "render_gl/gl_internal.h"
#include "render_gl/render_ring_ops.h"
#include "render_gl/render_thread.h"

namespace glr {

GLuint s_fg_hr_tex = 0, s_fg_hr_rb = 0, s_fg_hr_fbo = 0;
int    s_fg_hr_S = 0, s_fg_keep_real = 0;
GLuint s_fg_real_tex = 0, s_fg_real_fbo = 0;
int    s_fg_real_w = 0, s_fg_real_h = 0;
GLuint s_fg_q[4] = {};
int    s_fg_qok = -1;
GLuint s_fg_w_tex = 0, s_fg_w_rb = 0, s_fg_w_fbo = 0;
int    s_fg_w_S = 0, s_fg_w_w = 0;
int    s_fg_presenting = 0;

namespace {

void hook_present(void *, uint16_t opcode, const void *payload, uint32_t size, int capture_real) {
    s_fg_keep_real = capture_real;
    rth_present_record(opcode, payload, size, 0);
    s_fg_keep_real = 0;
}

void delete_real(void) {
    if (s_fg_real_fbo) glDeleteFramebuffers(1, &s_fg_real_fbo);
    if (s_fg_real_tex) glDeleteTextures(1, &s_fg_real_tex);
    s_fg_real_fbo = s_fg_real_tex = 0;
    s_fg_real_w = s_fg_real_h = 0;
}

// Shows the kept real frame unscaled, on black when the window changed size since.
void hook_present_real(void *) {
    if (!s_fg_real_fbo) return;
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    if (ww != s_fg_real_w || wh != s_fg_real_h) {
        glViewport(0, 0, ww, wh);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_fg_real_fbo);
    glBlitFramebuffer(0, 0, s_fg_real_w, s_fg_real_h, 0, 0, s_fg_real_w, s_fg_real_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_swap_without_osd();
}

uint64_t hook_now(void *) { return rt_now_ns(); }
int64_t hook_frames_ahead(void *) { return rt_frames_ahead(); }

void hook_backpressure(void *, uint64_t *events, uint64_t *wait_ns) {
    RenderThreadStats st{};
    rt_get_stats(&st);
    *events = rt_backpressure_events();
    *wait_ns = st.ahead_wait_ns + st.full_wait_ns;
}

void hook_tick_at(void *, uint64_t t) { rt_tick_at(t); }

void hook_renderer(void *, int32_t area[4], int32_t *wide_w, int32_t *wide_off, int32_t *scale, FgDrawState *state) {
    area[0] = s_area_x1, area[1] = s_area_y1, area[2] = s_area_x2, area[3] = s_area_y2;
    *wide_w = g_wide_w, *wide_off = g_wide_off, *scale = s_out_scale;
    if (!state) return;
    *state = FgDrawState{};
    const int head[12] = {s_semi_en, s_semi_mode, s_mask_set, s_mask_check, s_tw_mask_x, s_tw_mask_y,
                          s_tw_off_x, s_tw_off_y, s_mod_r, s_mod_g, s_mod_b, s_mod_raw};
    std::memcpy(state->v, head, sizeof head);
    state->v[12] = s_area_x1, state->v[13] = s_area_y1, state->v[14] = s_area_x2, state->v[15] = s_area_y2;
    state->v[16] = s_off_x, state->v[17] = s_off_y;
    state->v[18] = g_wide_cur ? 1 : 0;
    state->v[19] = g_wide_cur_base;
    state->v[20] = s_view_enabled, state->v[21] = s_view_shift;
    state->v[22] = s_view_pad_left, state->v[23] = s_view_pad_right;
    state->v[24] = ws_flat_backdrop(), state->v[25] = ws_viewport_width(), state->v[26] = ws_full_composite();
}

const psx_gpu_backend *imm(void) { return gl_backend_immediate(); }

void delete_copy(void) {
    if (s_fg_hr_fbo) glDeleteFramebuffers(1, &s_fg_hr_fbo);
    if (s_fg_hr_rb) glDeleteRenderbuffers(1, &s_fg_hr_rb);
    if (s_fg_hr_tex) glDeleteTextures(1, &s_fg_hr_tex);
    s_fg_hr_fbo = s_fg_hr_rb = s_fg_hr_tex = 0;
    s_fg_hr_S = 0;
}

int alloc_scale(void) { return s_hr_alloc > s_hr_scale ? s_hr_alloc : s_hr_scale; }

void delete_wide_copy(void) {
    if (s_fg_w_fbo) glDeleteFramebuffers(1, &s_fg_w_fbo);
    if (s_fg_w_rb) glDeleteRenderbuffers(1, &s_fg_w_rb);
    if (s_fg_w_tex) glDeleteTextures(1, &s_fg_w_tex);
    s_fg_w_fbo = s_fg_w_rb = s_fg_w_tex = 0;
    s_fg_w_S = s_fg_w_w = 0;
}

// A new surface (cleared as it is made): the cost of the first frames drawn on it is not measured.
void warm(void) { fg_cost_cold(fg_exec_cost(), 2); }

// The copy of a native-wide surface at the current scale and wide width.
int wide_copy_ensure(void) {
    if (g_wide_w <= 0) return 0;
    if (s_fg_w_fbo && s_fg_w_S == s_out_scale && s_fg_w_w == g_wide_w) return 1;
    delete_wide_copy();
    if (!wide_alloc_surface(s_out_scale, &s_fg_w_tex, &s_fg_w_rb, &s_fg_w_fbo)) return 0;
    s_fg_w_S = s_out_scale, s_fg_w_w = g_wide_w;
    warm();
    return 1;
}

// The copy of the scaled surface generated frames are drawn into and, for a wide frame, of a wide surface.
int hook_surfaces(void *, int wide) {
    if (!s_hr_fbo) return 0;
    const int A = alloc_scale();
    if (!s_fg_hr_fbo || s_fg_hr_S != A) {
        delete_copy();
        if (!make_surface(1024 * A, 512 * A, &s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo)) return 0;
        s_fg_hr_S = A;
        warm();
    }
    return !wide || wide_copy_ensure();
}

// The wide surface a wide list was drawn into, when it still is what the list saw and the copy matches it.
int wide_slot_of_list(const FgFrameList &L) {
    if (g_wide_w <= 0 || g_wide_w != L.wide_w || !s_fg_w_fbo) return -1;
    for (int i = 0; i < 4; ++i)
        if (s_wide[i].fbo && s_wide[i].base == L.display.x && s_wide[i].alloc_scale == s_fg_w_S) return i;
    return -1;
}

// The wide copy while a generated frame is drawn (in the slot's place), else 0.
GLuint s_fg_w_target = 0;

// The wide target, view and widescreen mode of a draw state; the target given (a copy, or 0 for none).
void apply_wide_state(const FgDrawState &s, GLuint target) {
    flush_batches();
    hiw_flush();
    g_wide_cur = target;
    g_wide_cur_base = s.v[19];
    imm()->wide_set_view(s.v[20], s.v[21], s.v[22], s.v[23]);
    s_rths_flat_bd = s.v[24], s_rths_vp_w = s.v[25], s_rths_bg_full = s.v[26];
}

// A wide or mode record of a list replayed into the copies of a frame displayed at display_x.
void replay_wide(const RenderRingRecord &h, const void *payload, int32_t display_x) {
    int32_t c[6] = {};
    std::memcpy(c, payload, h.payload_size < sizeof c ? h.payload_size : sizeof c);
    switch (h.opcode) {
    case RR_OP_WIDE_SET_VIEW:
        rr_decode_backend_op(imm(), &h, payload);
        break;
    case RR_OP_WIDE_SET_TARGET:
        flush_batches();
        g_wide_cur_base = c[0];
        g_wide_cur = c[0] == display_x ? s_fg_w_target : 0;
        break;
    case RR_OP_WIDE_DISABLE_TARGET:
        flush_batches();
        g_wide_cur = 0;
        break;
    case RR_OP_WIDE_CLEAR:
    case RR_OP_WIDE_CLEAR_MARGINS:
        if (c[0] == display_x && s_fg_w_target) rr_decode_backend_op(imm(), &h, payload);
        break;
    case RR_OP_WIDESCREEN_MODE:
        s_rths_flat_bd = c[0], s_rths_vp_w = c[1], s_rths_bg_full = c[2];
        break;
    default:
        break;
    }
}

void blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h) {
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void apply_state(const FgDrawState &s) {
    const int32_t *v = s.v;
    imm()->set_semi_transparency(v[0], uint32_t(v[1]));
    imm()->set_mask_bits(v[2], v[3]);
    imm()->set_texture_window(uint32_t(v[4]) | uint32_t(v[5]) << 5 | uint32_t(v[6]) << 10 | uint32_t(v[7]) << 15);
    imm()->set_color_modulation(uint32_t(v[8]), uint32_t(v[9]), uint32_t(v[10]), v[11]);
    imm()->set_draw_area(v[12], v[13], v[14], v[15]);
    imm()->set_draw_offset(v[16], v[17]);
    s_pc_valid = s_pq_valid = s_projected_uv_valid = 0;
}

const RenderRingExtras k_replay_extras = {gl_renderer_draw_projected_triangle, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr};

bool meets(const FgDisplayRect &d, int x1, int y1, int x2, int y2) {
    return x2 >= d.x && x1 < d.x + d.w && y2 >= d.y && y1 < d.y + d.h;
}

// Redraws the list's commands with each filed triangle at its placed position.
void replay(const FgFrameList &L, const float *px, const float *py) {
    apply_state(L.state);
    // The copy's stencil is stale: checking that was on already would not have rebuilt it.
    if (s_mask_check && !s_stencil_valid) rebuild_mask_stencils();
    const FgDisplayRect &d = L.display;
    bool drawn = false;
    uint32_t cells[64];
    for (uint32_t i = 0; i < L.count; ++i) {
        const uint8_t *at = L.bytes + L.offsets[i];
        uint32_t word, size;
        std::memcpy(&word, at, 4);
        std::memcpy(&size, at + 4, 4);
        const uint16_t op = uint16_t(word & 0xFFFF);
        const RenderRingRecord h{0, op, uint16_t(word >> 16), size, 0};
        const void *payload = at + 8;
        rthx_flags_set(h.flags);
        switch (op) {
        case RR_OP_FILL_RECT: {
            if (!drawn || size < 20) break;
            int32_t f[4];
            std::memcpy(f, payload, sizeof f);
            if (meets(d, f[0], f[1], f[0] + f[2] - 1, f[1] + f[3] - 1)) rr_decode_backend_op(imm(), &h, payload);
            break;
        }
        case RR_OP_DRAW_FLAT_TRIANGLE:
        case RR_OP_DRAW_GOURAUD_TRIANGLE:
        case RR_OP_DRAW_TEXTURED_TRIANGLE:
        case RR_OP_DRAW_SHADED_TEXTURED_TRIANGLE: {
            const int32_t prim = L.map ? L.map[i] : -1;
            if (prim < 0 || size > sizeof cells) break;
            const float *x = px + 3 * prim, *y = py + 3 * prim;
            if (std::isnan(x[0]) || std::isnan(x[1]) || std::isnan(x[2])) break;
            std::memcpy(cells, payload, size);
            // Vertex positions: cells (0, 1), then every 2, 3, 4 or 5 cells by kind.
            const int stride = op == RR_OP_DRAW_FLAT_TRIANGLE ? 2 : op == RR_OP_DRAW_GOURAUD_TRIANGLE ? 3
                               : op == RR_OP_DRAW_TEXTURED_TRIANGLE ? 4 : 5;
            bool whole = true;
            int32_t fixed[6];
            for (int v = 0; v < 3; ++v) {
                const float vx = x[v] + float(d.x), vy = y[v] + float(d.y);
                const float rx = std::floor(vx + 0.5f), ry = std::floor(vy + 0.5f);
                whole = whole && rx == vx && ry == vy;
                cells[v * stride] = uint32_t(int32_t(rx));
                cells[v * stride + 1] = uint32_t(int32_t(ry));
                fixed[2 * v] = int32_t(std::lrintf(65536.0f * vx));
                fixed[2 * v + 1] = int32_t(std::lrintf(65536.0f * vy));
            }
            if (!whole) imm()->set_precise_triangle(1, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5]);
            rr_decode_backend_op(imm(), &h, cells);
            s_pc_valid = s_pq_valid = s_projected_uv_valid = 0;
            drawn = true;
            break;
        }
        case RR_OP_PROJECTED_TRIANGLE: {
            const int32_t prim = L.map ? L.map[i] : -1;
            GlProjectedTriangle t;
            if (prim < 0 || size < sizeof t || size > sizeof cells) break;
            const float *x = px + 3 * prim, *y = py + 3 * prim;
            if (std::isnan(x[0]) || std::isnan(x[1]) || std::isnan(x[2])) break;
            std::memcpy(cells, payload, size);
            std::memcpy(&t, payload, sizeof t);
            // Unrounded: each vertex moves by its placement, scaled back to before the divide; a vertex
            // left in place keeps its recorded value exactly.
            const FgPrim &p = L.prims.items[prim];
            for (int v = 0; v < 3; ++v) {
                const double w = t.v[v].w > 0 ? t.v[v].w : 1;
                t.v[v].x += (double(x[v]) - double(p.x[v])) * w;
                t.v[v].y += (double(y[v]) - double(p.y[v])) * w;
            }
            std::memcpy(cells, &t, sizeof t);
            rr_decode_extra_op(&k_replay_extras, &h, cells);
            s_pc_valid = s_pq_valid = s_projected_uv_valid = 0;
            drawn = true;
            break;
        }
        case RR_OP_DRAW_FLAT_RECT:
        case RR_OP_DRAW_TEXTURED_RECT:
        case RR_OP_DRAW_TEXTURED_RECT_SCALED:
        case RR_OP_DRAW_LINE:
        case RR_OP_DRAW_SHADED_LINE:
            if (meets(d, s_area_x1, s_area_y1, s_area_x2, s_area_y2)) {
                rr_decode_backend_op(imm(), &h, payload);
                drawn = true;
            }
            break;
        case RR_OP_SET_DRAW_AREA:
        case RR_OP_SET_DRAW_OFFSET:
            flush_batches();
            rr_decode_backend_op(imm(), &h, payload);
            break;
        case RR_OP_SET_SEMI_TRANSPARENCY:
        case RR_OP_SET_MASK_BITS:
        case RR_OP_SET_TEXTURE_WINDOW:
        case RR_OP_SET_COLOR_MODULATION:
        case RR_OP_SET_PERSPECTIVE_TRIANGLE:
            rr_decode_backend_op(imm(), &h, payload);
            break;
        case RR_OP_WIDE_SET_VIEW:
        case RR_OP_WIDE_SET_TARGET:
        case RR_OP_WIDE_DISABLE_TARGET:
        case RR_OP_WIDE_CLEAR:
        case RR_OP_WIDE_CLEAR_MARGINS:
        case RR_OP_WIDESCREEN_MODE:
            replay_wide(h, payload, d.x);
            break;
        default:  // precise positions come with each placed triangle
            break;
        }
    }
    rthx_flags_set(0);
}

// Generated frames' cost: a ring of four GPU time queries with each frame's processor time.
uint64_t s_fg_q_cpu[4];
uint32_t s_fg_qh = 0, s_fg_qt = 0;
int      s_fg_q_running = 0;
uint64_t s_fg_gen_t0 = 0, s_fg_gen_swap0 = 0;

// After the real frame's window is paused (its query ended): this frame's query, when fewer than four wait.
void gen_timing_begin(void) {
    if (s_fg_qok < 0) {
        s_fg_qok = gpu_timer_usable();
        if (s_fg_qok && !s_fg_q[0]) glGenQueries(4, s_fg_q);
        s_fg_qh = s_fg_qt = 0;
    }
    s_fg_gen_t0 = rt_now_ns();
    s_fg_gen_swap0 = s_rthf_swap_ns;
    s_fg_q_running = s_fg_qok == 1 && s_fg_qh - s_fg_qt < 4;
    if (s_fg_q_running) glBeginQuery(GL_TIME_ELAPSED, s_fg_q[s_fg_qh & 3]);
}

// Before the swap: the frame's processor time, less swaps in between, waits with its query.
void gen_timing_end(void) {
    if (!s_fg_q_running) return;
    s_fg_q_running = 0;
    glEndQuery(GL_TIME_ELAPSED);
    const uint64_t wall = rt_now_ns() - s_fg_gen_t0, swap = s_rthf_swap_ns - s_fg_gen_swap0;
    s_fg_q_cpu[s_fg_qh & 3] = wall > swap ? wall - swap : 0;
    ++s_fg_qh;
}

// The oldest generated frame whose GPU time is in.
int hook_cost_sample(void *, double *cpu_s, double *gpu_s) {
    if (s_fg_qok != 1 || s_fg_qt == s_fg_qh) return 0;
    const uint32_t t = s_fg_qt & 3;
    GLint ready = 0;
    glGetQueryObjectiv(s_fg_q[t], GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return 0;
    GLuint64 gpu = 0;
    glGetQueryObjectui64v(s_fg_q[t], GL_QUERY_RESULT, &gpu);
    *cpu_s = double(s_fg_q_cpu[t]) / 1e9, *gpu_s = double(gpu) / 1e9;
    ++s_fg_qt;
    return 1;
}

void delete_queries(void) {
    if (s_fg_q[0]) glDeleteQueries(4, s_fg_q);
    for (GLuint &q : s_fg_q) q = 0;
    s_fg_qok = -1;
    s_fg_qh = s_fg_qt = 0;
}

// Strips of the views' edges that the moved geometry uncovered (views at origin ox, oy; clipped to the drawn
// rectangle), from the real frame (src_fbo, whose rows lie dy_real rows from the drawn ones) into the
// generated surface (dst_fbo); coordinates unscaled.
void patch_edges(const FgMargins &margins, int ox, int oy, const FgDisplayRect &drawn, int dy_real, GLuint src_fbo,
                 GLuint dst_fbo, int S) {
    FgEdgeStrip strips[16];
    const int n = fg_exec_edge_strips(fg_exec_fit(), &margins, ox, oy, &drawn, strips);
    for (int i = 0; i < n; ++i) {
        const FgEdgeStrip &e = strips[i];
        blit(src_fbo, dst_fbo, e.x * S, (e.y + dy_real) * S, e.x * S, e.y * S, e.w * S, e.h * S);
    }
}

// The real frame's rows of a wide surface into the wide copy (its centre brought in first), which then takes
// the surface's place until wide_finish; rows unscaled: the target's at sy, the drawn ones at dy.
void wide_capture(int slot, int sy, int dy, int rows) {
    GlWideSlot &w = s_wide[slot];
    wide_blit_center(w.fbo, w.base);
    const int A = s_fg_w_S, W = g_wide_w;
    blit(w.fbo, s_fg_w_fbo, 0, sy * A, 0, dy * A, W * A, rows * A);
    wst_add(slot, 0, dy, W, dy + rows);
    std::swap(w.fbo, s_fg_w_fbo), std::swap(w.tex, s_fg_w_tex), std::swap(w.rb, s_fg_w_rb);
    s_fg_w_target = w.fbo;
}

// The wide copy's edges patched from the real surface and its centre from the generated scaled copy, then
// the surface put back.
void wide_finish(int slot, const FgMargins &margins, const FgDisplayRect &dst, int sy, int dy, int rows) {
    GlWideSlot &w = s_wide[slot];
    patch_edges(margins, g_wide_off, dst.y, FgDisplayRect{0, dy, g_wide_w, rows}, sy - dy, s_fg_w_fbo, w.fbo,
                s_fg_w_S);
    wide_blit_center(w.fbo, w.base);
    std::swap(w.fbo, s_fg_w_fbo), std::swap(w.tex, s_fg_w_tex), std::swap(w.rb, s_fg_w_rb);
    s_fg_w_target = 0;
}

// The generated wide frame into the window: rows y to y + h of the copy, as a wide present draws them.
void present_wide_copy(const FgDisplayRect &d, int smooth, int win_w, int win_h) {
    const GlViewport v = fit_aspect(win_w, win_h, s_aspect_num, s_aspect_den);
    const int S = s_out_scale, A = s_fg_w_S, W = g_wide_w;
    const float k = S > 0 && S < A ? float(A) / float(S) : 1.0f;
    present_target_quad(s_fg_w_tex, 0.0f, float(d.y), float(W), float(d.h), smooth, float(W) * k, 512.0f * k, v.x,
                        v.y, v.w, v.h, 1, 1, S);
}

// The held-back present's images become the overlay set of a generated frame's swap (an empty set without
// one): the swap stage then draws them as on a replayed present and never calls their owners from here.
void overlays_of_kept(uint16_t opcode) {
    RenderRingExtras overlays{};
    overlays.present = [](uint16_t, const RenderPresentPayload *head, const uint32_t *const pixels[4]) {
        rth_overlay_set(head, pixels);
    };
    uint32_t size = 0;
    const void *payload = fg_exec_real_payload(&size);
    const RenderRingRecord h{0, opcode, 0, size, 0};
    if (!payload || !rr_decode_extra_op(&overlays, &h, payload)) {
        const RenderPresentPayload none{};
        const uint32_t *const no_pixels[4] = {};
        rth_overlay_set(&none, no_pixels);
    }
}

// Draws generated frame k of the pending sequence into the copy and shows it.
int hook_draw(void *, int32_t, int32_t, double phase) {
    const float *px = nullptr, *py = nullptr;
    const FgFrameList *L = fg_exec_placed(&px, &py);
    int32_t pa = -1, pb = -1;
    if (!L || !fg_exec_pending_lists(&pa, &pb) || s_hiw) return 0;
    const FgFrameList &N = *fg_exec_list(pb), &O = *fg_exec_list(pa);
    if (!N.complete || !O.complete || !hook_surfaces(nullptr, N.wide)) return 0;
    const int slot = N.wide ? wide_slot_of_list(N) : -1;
    if (N.wide && slot < 0) return 0;
    const auto visible = [](const FgDisplayRect &r) {
        const int y0 = r.y > 0 ? r.y : 0;
        return (r.y + r.h < 512 ? r.y + r.h : 512) - y0;
    };
    if (visible(N.display) != visible(L->display) || N.display.x != L->display.x || N.display.w != L->display.w)
        return 0;
    // Positions that cannot be held (out of memory) skip the slot.
    FgMargins margins;
    if (!fg_exec_place_at(phase, &margins)) return 0;
    fg_exec_placed(&px, &py);
    rthf_pause();
    gen_timing_begin();
    flush_batches();
    flush_uploads_if_any();
    hiw_flush();
    FgDrawState saved;
    int32_t area[4], ww, wo, sc;
    hook_renderer(nullptr, area, &ww, &wo, &sc, &saved);
    // The renderer's own surfaces keep their records: drawing into the copies must not mark them, nor a
    // rebuild of the copy's stencil clear what theirs still lack.
    GlDirtyBook book;
    dirty_book_save(&book);
    const GlDirtyRect stale = s_stencil_stale;
    const int S = s_hr_scale;
    const FgDisplayRect &src = N.display, &dst = L->display;
    const int sy = src.y > 0 ? src.y : 0, dy = dst.y > 0 ? dst.y : 0;
    blit(s_hr_fbo, s_fg_hr_fbo, src.x * S, sy * S, dst.x * S, dy * S, src.w * S, visible(src) * S);
    const GLuint saved_wide = g_wide_cur;
    if (slot >= 0) wide_capture(slot, sy, dy, visible(src));
    std::swap(s_hr_tex, s_fg_hr_tex), std::swap(s_hr_rb, s_fg_hr_rb), std::swap(s_hr_fbo, s_fg_hr_fbo);
    // Only colour was copied: the copy's stencil there no longer follows its alpha.
    s_stencil_valid = 0;
    int x0 = dst.x, y0 = dy, x1 = dst.x + dst.w - 1, y1 = dy + visible(src) - 1;
    if (vram_clip(&x0, &y0, &x1, &y1)) dirty_grow(&s_stencil_stale, x0, y0, x1, y1);
    s_fg_drawing = 1;
    apply_wide_state(L->state, L->state.v[18] && L->state.v[19] == dst.x ? s_fg_w_target : 0);
    replay(*L, px, py);
    flush_batches();
    hiw_flush();
    patch_edges(margins, dst.x, dst.y, FgDisplayRect{dst.x, dy, dst.w, visible(dst)}, sy - dy, s_fg_hr_fbo, s_hr_fbo,
                S);
    if (slot >= 0) wide_finish(slot, margins, dst, sy, dy, visible(dst));
    s_fg_drawing = 0;
    std::swap(s_hr_tex, s_fg_hr_tex), std::swap(s_hr_rb, s_fg_hr_rb), std::swap(s_hr_fbo, s_fg_hr_fbo);
    dirty_book_restore(book);
    s_stencil_stale = stale;
    apply_state(saved);
    apply_wide_state(saved, saved_wide);
    int win_w = 0, win_h = 0;
    window_size(&win_w, &win_h);
    const GlViewport v = N.force_4_3 ? fit_4_3(win_w, win_h) : fit_aspect(win_w, win_h, s_aspect_num, s_aspect_den);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, win_w, win_h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (slot >= 0) {
        present_wide_copy(dst, N.smooth, win_w, win_h);
    } else {
        const float extent = float(s_fg_hr_S) / float(S > 0 ? S : 1);
        present_target_quad(s_fg_hr_tex, float(dst.x), float(dst.y), float(dst.w), float(dst.h), N.smooth,
                            1024.0f * extent, 512.0f * extent, v.x, v.y, v.w, v.h, 1, 1, s_out_scale);
    }
    gen_timing_end();
    overlays_of_kept(slot >= 0 ? RR_OP_PRESENT_WIDE : RR_OP_PRESENT_VRAM);
    s_fg_presenting = 1;
    gl_swap_with_osd();
    s_fg_presenting = 0;
    s_rth_ov.active = 0;
    rthf_resume();
    return 1;
}

const FgExecHooks k_hooks = {
    nullptr,           hook_present,      hook_present_real, hook_surfaces, hook_draw, hook_cost_sample, hook_now,
    hook_frames_ahead, hook_backpressure, hook_tick_at,      nullptr,       hook_renderer,
};

bool force_env(void) {
    const char *v = std::getenv("PSX_FRAME_GEN_FORCE");
    return v && v[0] == '1';
}

}  // namespace

int fg_gl_keep_real(void) {
    // With the present thread the window is its current slot: the frame is kept from there.
    if (!s_fg_keep_real) return 0;
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    if (ww < 1 || wh < 1) return 0;
    if (!s_fg_real_fbo || ww != s_fg_real_w || wh != s_fg_real_h) {
        delete_real();
        s_fg_real_tex = new_texture(GL_RGBA8, ww, wh, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!s_fg_real_tex || !make_fbo(&s_fg_real_fbo, s_fg_real_tex, 0)) {
            delete_real();
            return 0;
        }
        s_fg_real_w = ww, s_fg_real_h = wh;
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_fg_real_fbo);
    glBlitFramebuffer(0, 0, ww, wh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fg_note_real_kept();
    return 1;
}

void fg_gl_install(void) {
    fg_exec_set_hooks(&k_hooks);
    fg_invalidate();
}

}  // namespace glr

using namespace glr;

int gl_renderer_frame_generation(void) { return fg_exec_on(); }

void gl_renderer_fg_source(const int32_t c0[3], const int32_t positions[3][3], const int32_t c5[3],
                           const int32_t xs[3], const int32_t ys[3]) {
    if (!fg_exec_on() || !rth_record_mode()) return;
    rr_record_fg_source(c0, positions, c5, xs, ys);
}

void gl_renderer_set_frame_generation(int on) {
    // The render thread owns the lists: it is parked while they change.
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) rth_take("frame_generation");
    fg_exec_set_on(on, force_env());
    if (!on && s_ctx) delete_copy(), delete_wide_copy(), delete_real(), delete_queries();
    fg_invalidate();
}

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) { fg_exec_configure(refresh_hz, guest_hz); }

int gl_renderer_frame_gen_json(char *buf, int size) {
    const int running = s_rth_on && rt_running() && !rt_held();
    // The counters belong to the render thread: it is parked while they are read.
    if (fg_exec_on()) rth_take("frame_gen_json");
    uint64_t costs[6] = {};
    gl_renderer_render_thread_costs(costs);
    const double gpu_ms = costs[4] ? double(costs[3]) / double(costs[4]) / 1e6 : 0.0;
    return fg_exec_json(buf, size, running, s_hd_mode, s_swaps_total, gpu_ms, rt_now_ns());
}
