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

// The copy of the scaled surface generated frames are drawn into (native-wide copies are not made).
int hook_surfaces(void *, int wide) {
    if (wide || !s_hr_fbo) return 0;
    const int A = alloc_scale();
    if (s_fg_hr_fbo && s_fg_hr_S == A) return 1;
    delete_copy();
    if (!make_surface(1024 * A, 512 * A, &s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo)) return 0;
    s_fg_hr_S = A;
    fg_cost_cold(fg_exec_cost(), 2);
    return 1;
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
        default:  // precise positions come with each placed triangle; wide records are not redrawn
            break;
        }
    }
}

// Draws generated frame k of the pending sequence into the copy and shows it.
int hook_draw(void *, int32_t, int32_t, double phase) {
    const float *px = nullptr, *py = nullptr;
    const FgFrameList *L = fg_exec_placed(&px, &py);
    int32_t pa = -1, pb = -1;
    if (!L || !fg_exec_pending_lists(&pa, &pb) || s_hiw) return 0;
    const FgFrameList &N = *fg_exec_list(pb), &O = *fg_exec_list(pa);
    if (!N.complete || !O.complete || N.wide || L->wide || !hook_surfaces(nullptr, 0)) return 0;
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
    flush_batches();
    flush_uploads_if_any();
    FgDrawState saved;
    int32_t area[4], ww, wo, sc;
    hook_renderer(nullptr, area, &ww, &wo, &sc, &saved);
    const int S = s_hr_scale;
    const FgDisplayRect &src = N.display, &dst = L->display;
    const int sy = src.y > 0 ? src.y : 0, dy = dst.y > 0 ? dst.y : 0;
    blit(s_hr_fbo, s_fg_hr_fbo, src.x * S, sy * S, dst.x * S, dy * S, src.w * S, visible(src) * S);
    std::swap(s_hr_tex, s_fg_hr_tex), std::swap(s_hr_rb, s_fg_hr_rb), std::swap(s_hr_fbo, s_fg_hr_fbo);
    s_fg_drawing = 1;
    replay(*L, px, py);
    flush_batches();
    s_fg_drawing = 0;
    std::swap(s_hr_tex, s_fg_hr_tex), std::swap(s_hr_rb, s_fg_hr_rb), std::swap(s_hr_fbo, s_fg_hr_fbo);
    apply_state(saved);
    int win_w = 0, win_h = 0;
    window_size(&win_w, &win_h);
    const GlViewport v = N.force_4_3 ? fit_4_3(win_w, win_h) : fit_aspect(win_w, win_h, s_aspect_num, s_aspect_den);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, win_w, win_h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const float extent = float(s_fg_hr_S) / float(S > 0 ? S : 1);
    present_target_quad(s_fg_hr_tex, float(dst.x), float(dst.y), float(dst.w), float(dst.h), N.smooth,
                        1024.0f * extent, 512.0f * extent, v.x, v.y, v.w, v.h, 1, 1, s_out_scale);
    gl_swap_with_osd();
    rthf_resume();
    return 1;
}

const FgExecHooks k_hooks = {
    nullptr,  hook_present,      hook_present_real, hook_surfaces, hook_draw, nullptr, hook_now, hook_frames_ahead,
    hook_backpressure, hook_tick_at, nullptr, hook_renderer,
};

bool force_env(void) {
    const char *v = std::getenv("PSX_FRAME_GEN_FORCE");
    return v && v[0] == '1';
}

}  // namespace

int fg_gl_keep_real(void) {
    if (!s_fg_keep_real || s_pt_on) return 0;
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
    if (!on && s_ctx) delete_copy(), delete_real();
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
