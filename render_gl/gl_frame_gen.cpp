// render_gl/gl_frame_gen.cpp — frame generation's switches, source feed and diagnostics on the OpenGL
// renderer, and the renderer's side of the executor's hooks.
#include <cstdlib>

#include "gpu/gpu.h"
#include "render_gl/frame_gen_exec.h"
#include "render_gl/gl_internal.h"
#include "render_gl/render_ring_ops.h"
#include "render_gl/render_thread.h"

namespace glr {

namespace {

void hook_present(void *, uint16_t opcode, const void *payload, uint32_t size, int) {
    rth_present_record(opcode, payload, size, 0);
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
    state->v[12] = s_area_x1, state->v[13] = s_area_y1, state->v[14] = s_area_x2, state->v[15] = s_area_y2;
    state->v[16] = s_off_x, state->v[17] = s_off_y;
    state->v[18] = g_wide_cur ? 1 : 0;
    state->v[19] = g_wide_cur_base;
}

// The generation surfaces and the replay into them are not built: without surfaces nothing is planned, so
// no real frame is held back and the high-resolution window needs no case of its own.
const FgExecHooks k_hooks = {
    nullptr,           hook_present, nullptr, nullptr, nullptr, nullptr, hook_now, hook_frames_ahead,
    hook_backpressure, hook_tick_at, nullptr, hook_renderer,
};

bool force_env(void) {
    const char *v = std::getenv("PSX_FRAME_GEN_FORCE");
    return v && v[0] == '1';
}

}  // namespace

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
