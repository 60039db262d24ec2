// render_gl/gl_dynres.cpp — internal-scale steps of a running backend: keep a 1x copy of the scaled surface,
// save the displayed and drawing areas at full resolution, reallocate at the new scale, reseed from the 1x
// copy and put the saved areas back rescaled, so the picture changes only in sharpness. Also the host's
// controller: the emulation-thread policy installed behind the host's dynamic-resolution tick.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu.h"
#include "host/dynres.h"
#include "host/frame_pacer.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_gl/dynamic_resolution.h"
#include "render_gl/gl_internal.h"
#include "render_gl/render_thread.h"

namespace glr {

// s_dyn_pending is a level waiting to be applied, 0 when none waits. A request sets it, and so
// does a step that arrives during an active pass.
int s_dyn_on = 0, s_dyn_pending = 0;
// While the valid flag is set, dyn_apply takes the display rectangle from this snapshot instead of
// asking the GPU state.
GlDisplaySnapshot s_dyn_rth_disp{};
int               s_dyn_rth_disp_valid = 0;

namespace {

// -1 until the first real step reads PSX_DYNRES_TIMING, then 0 or 1.
int            s_dyn_timing = -1;
GLuint         s_dyn_tl_prog = 0, s_dyn_tl_fbo = 0, s_dyn_tl_tex = 0, s_dyn_seed_prog = 0, s_dyn_rs_prog = 0;
GLint          s_dyn_tl_uHr = -1, s_dyn_tl_uS = -1, s_dyn_seed_uSrc = -1, s_dyn_seed_uS = -1, s_dyn_rs_uSrc = -1,
      s_dyn_rs_uOld = -1, s_dyn_rs_uNew = -1, s_dyn_rs_uOff = -1, s_dyn_rs_uSrcOff = -1;
GlDynresStats     s_dyn_stats{};
// One spin lock guards both the statistics and the ledger.
std::atomic<char> s_dyn_stats_lock{0};
GlHostLedger      s_dyn_ledger{};

// One triangle that covers the viewport, built from the vertex number alone: vertices 0, 1 and 2
// land on (-1,-1), (3,-1) and (-1,3), so no vertex buffer is needed.
const char *k_fullscreen_vs = "#version 330 core\n"
                              "void main() {\n"
                              "    vec2 p = vec2((gl_VertexID * 2) & 2, gl_VertexID & 2);\n"
                              "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                              "}\n";
// Takes the first texel of each scaled block: at scale 4, native pixel (10,5) reads texel (40,20).
const char *k_tl_fs = "#version 330 core\n"
                      "uniform sampler2D u_hr;\n"
                      "uniform int u_s;\n"
                      "out vec4 frag;\n"
                      "void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }\n";
// The reverse step repeats one native pixel over a whole block: at scale 3, target pixel (31,17)
// reads (10,5).
const char *k_seed_fs = "#version 330 core\n"
                        "uniform sampler2D u_src;\n"
                        "uniform int u_s;\n"
                        "out vec4 frag;\n"
                        "void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }\n";
// Each destination native pixel maps to the same native pixel of the source, each sub-pixel to the
// proportional sub-pixel.
const char *k_rs_fs = "#version 330 core\n"
                      "uniform sampler2D u_src;\n"
                      "uniform int u_old, u_new;\n"
                      "uniform ivec2 u_off, u_src_off;\n"
                      "out vec4 frag;\n"
                      "void main() {\n"
                      "    ivec2 d = ivec2(gl_FragCoord.xy) - u_off, b = d / u_new, r = d - b * u_new;\n"
                      "    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);\n"
                      "}\n";

// The statistics and the ledger are written on the thread that draws and read on the emulation thread.
template <class F>
void with_lock(F &&f) {
    // Acquire here pairs with the release below, so a reader sees complete values. The lock is not
    // recursive: a callback that entered with_lock or with_stats again would spin forever, and
    // callbacks should stay as short as a copy or a few additions.
    while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire)) {
    }
    f();
    s_dyn_stats_lock.store(0, std::memory_order_release);
}
template <class F>
void with_stats(F &&f) {
    with_lock([&] { f(s_dyn_stats); });
}

double now_ms(void) {
    const uint64_t f = sdl3::SDL_GetPerformanceFrequency();
    return f ? double(sdl3::SDL_GetPerformanceCounter()) * 1000.0 / double(f) : 0.0;
}

// Sets the state a plain copy depends on. A scissor, blend, stencil test or colour mask left over
// from drawing would drop or alter pixels. The earlier state is not saved, and pass_end does not
// bring it back.
void pass_begin(GLuint prog, GLuint fbo, int x, int y, int w, int h, GLuint tex) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(x, y, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The core profile needs a vertex array bound for a draw even when the shader reads no
    // attributes.
    glBindVertexArray(s_empty_vao);
}

void pass_end(void) {
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

// x, y, w and h are native pixels, while src_x and src_y are texels of the source. The viewport
// confines the triangle to the target rectangle. From scale 4 to 2, target column 21 inside the
// rectangle is native column 10, sub-pixel 1, and reads source column 10 * 4 + 1 * 4 / 2 = 42.
void dyn_rescale_rect(GLuint src_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x, int y, int w, int h,
                      int new_scale) {
    pass_begin(s_dyn_rs_prog, dst_fbo, x * new_scale, y * new_scale, w * new_scale, h * new_scale, src_tex);
    glUniform1i(s_dyn_rs_uSrc, 0);
    glUniform1i(s_dyn_rs_uOld, old_scale);
    glUniform1i(s_dyn_rs_uNew, new_scale);
    glUniform2i(s_dyn_rs_uOff, x * new_scale, y * new_scale);
    glUniform2i(s_dyn_rs_uSrcOff, src_x, src_y);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
}

namespace {

struct Rect {
    int x, y, w, h;
};

// Clips to VRAM; false when empty.
bool clip_rect(Rect *r) {
    // The left and top edges come first so that the right and bottom checks see the corrected
    // origin: x -8 with width 100 becomes x 0 with width 92. A rectangle wholly outside ends with
    // a width or height of zero or less, so its fields are usable only after a true result.
    if (r->x < 0) r->w += r->x, r->x = 0;
    if (r->y < 0) r->h += r->y, r->y = 0;
    if (r->x + r->w > 1024) r->w = 1024 - r->x;
    if (r->y + r->h > 512) r->h = 512 - r->y;
    return r->w > 0 && r->h > 0;
}

// A limit of zero or less means no limit is applied.
bool fits(int w, int h) { return s_gl_max_dim <= 0 || (w <= s_gl_max_dim && h <= s_gl_max_dim); }

// ---- the host's controllers: one for the emulation thread, one while the render thread runs ----

DynresState s_ctl;
DynrtState  s_rtc;
int         s_ctl_rt = 0;  // the render thread's controller is the active one
// -1 means there is no earlier sample to measure from.
double      s_ctl_last_now = -1;
uint64_t    s_rtc_costs[6] = {}, s_rtc_bp_ns = 0;  // the render thread's totals at the last sample

// In seconds, although the pacer's value is in milliseconds; without a pacer value, one frame at
// 59.94 Hz.
double ctl_period(void) { return g_frame_period_ms > 0 ? g_frame_period_ms / 1000.0 : 1.0 / 59.94; }
// The level the emulation thread sees: while recording, the scale the last step record asked for.
int32_t ctl_current(void) { return rth_recording() ? s_rthm_scale : s_hr_scale; }

// Both results are running totals, so callers subtract an earlier reading. The two kinds of wait
// are added into one back-pressure figure.
void rtc_totals(uint64_t costs[6], uint64_t *bp_ns) {
    gl_renderer_render_thread_costs(costs);
    RenderThreadStats st{};
    rt_get_stats(&st);
    *bp_ns = st.ahead_wait_ns + st.full_wait_ns;
}

void ctl_hold(double now, double seconds) {
    if (s_ctl_rt) dynrt_hold(&s_rtc, now, seconds);
    else dynres_hold(&s_ctl, now, seconds);
}
// Feeds the active controller and returns its answer. The work argument counts only for the
// emulation thread's controller; the other one is given the render thread's own measured time.
int32_t ctl_sample(double work, int suppressed, double now) {
    const double period = ctl_period();
    // The first sample after an install or a switch has no predecessor and counts as one frame
    // period.
    const double interval = s_ctl_last_now < 0 ? period : now - s_ctl_last_now;
    s_ctl_last_now = now;
    if (!s_ctl_rt) {
        const DynresSample sample{period, interval, work, suppressed};
        return dynres_sample(&s_ctl, &sample, now);
    }
    // What the render thread spent on the frames it finished since the last sample.
    uint64_t costs[6], bp = 0;
    rtc_totals(costs, &bp);
    // Differences of totals, nanoseconds turned into seconds: 1200 to 1203 finished frames with
    // 24000000 ns more spent gives 3 frames and 0.024 s.
    const DynrtSample sample{period, interval, int(costs[0] - s_rtc_costs[0]), double(costs[1] - s_rtc_costs[1]) / 1e9,
                             double(bp - s_rtc_bp_ns) / 1e9, suppressed};
    // These readings become the base of the next sample; without this the same frames would be
    // counted again.
    for (int i = 0; i < 6; ++i) s_rtc_costs[i] = costs[i];
    s_rtc_bp_ns = bp;
    return dynrt_sample(&s_rtc, &sample, now);
}
int32_t ctl_force(int32_t level) { return s_ctl_rt ? dynrt_force(&s_rtc, level) : dynres_force(&s_ctl, level); }
// The floor and ceiling are read from s_ctl whichever controller is active, because both are
// always initialised with the same pair.
int32_t ctl_floor(void) { return s_ctl.min_level; }
int32_t ctl_ceiling(void) { return s_ctl.max_level; }
double  ctl_hold_until(void) { return s_ctl_rt ? s_rtc.hold_until : s_ctl.hold_until; }
int32_t ctl_step(int32_t level) { return gl_renderer_step_internal_scale_now(level); }
int32_t ctl_render_thread(void) { return gl_renderer_render_thread_active(); }
// The newly active controller starts from the stored parameters, the floor and ceiling, the current level
// and the other's force; the render thread measures frame costs only for its controller.
void ctl_switch(int32_t on) {
    // Read before s_ctl_rt changes, since that flag decides which controller's force is the
    // current one.
    const int level = ctl_current(), forced = s_ctl_rt ? s_rtc.forced : s_ctl.forced;
    gl_renderer_render_thread_measure(on ? 1 : 0);
    s_ctl_rt = on ? 1 : 0;
    if (on) {
        // The parameters are copied out first because the init call writes to the very state that
        // holds them.
        const DynrtParams p = s_rtc.p;
        dynrt_init(&s_rtc, &p, s_ctl.min_level, s_ctl.max_level, level);
        if (forced > 0) dynrt_force(&s_rtc, forced);
        // Takes the totals as they stand now, so work done before the switch is not charged to the
        // first sample.
        rtc_totals(s_rtc_costs, &s_rtc_bp_ns);
    } else {
        const DynresParams p = s_ctl.p;
        const int min = s_ctl.min_level, max = s_ctl.max_level;
        dynres_init(&s_ctl, &p, min, max, level);
        if (forced > 0) dynres_force(&s_ctl, forced);
    }
    // The time spent across the switch does not count as a frame interval.
    s_ctl_last_now = -1;
}
void    ctl_arm_descent(void) { dynrt_arm_descent(&s_rtc); }
int32_t ctl_descent_armed(void) { return s_ctl_rt && s_rtc.descent_armed ? 1 : 0; }
double  ctl_late_factor(void) { return s_ctl.p.late_factor; }
void    ctl_note_step_cost(double seconds) { dynres_note_step_cost(&s_ctl, seconds); }
// The output is cleared first, so fields the active controller does not supply read as zero.
void ctl_status(double now, DynresControllerStatus *out) {
    DynresControllerStatus &o = *out;
    o = DynresControllerStatus{};
    o.render_thread = s_ctl_rt;
    if (!s_ctl_rt) {
        const DynresState &c = s_ctl;
        o.forced = c.forced, o.load = c.load, o.scaled_share = c.scaled_share, o.late = c.late;
        o.vblank_hz = c.vblank_hz;
        o.downs = c.downs, o.ups = c.ups, o.undos = c.undos, o.relapses = c.relapses;
        o.windows = c.windows, o.held_windows = c.held_windows;
        // Deadlines are reported as time left: blocked until 12.5 at time 10 gives 2.5, and a
        // deadline already passed gives 0.
        o.down_blocked_s = c.down_blocked_until > now ? c.down_blocked_until - now : 0.0;
        // Indexed by the level itself, so entry 0 stays at zero.
        for (int l = 1; l <= 32; ++l) o.up_blocked_s[l] = dynres_up_blocked_s(&c, l, now);
        o.decision = c.reason, o.decided_at = c.decided_at;
        o.step_cost_s = c.step_cost_s;
        return;
    }
    const DynrtState &c = s_rtc;
    // The budget is the share left after the margin: a margin of 0.25 gives 0.75.
    o.forced = c.forced, o.load = c.load, o.scaled_share = c.scaled_share, o.budget = 1 - c.p.budget_margin;
    o.bp_share = c.bp_share, o.guest_hz = c.guest_hz, o.guest_bound = c.guest_bound, o.over = c.over;
    o.descent_armed = c.descent_armed;
    o.downs = c.downs, o.ups = c.ups, o.undos = c.undos, o.relapses = c.relapses, o.windows = c.windows;
    o.held_windows = c.held_windows, o.guest_bound_windows = c.guest_bound_windows;
    o.thin_windows = c.thin_windows, o.fast_downs = c.fast_downs;
    o.down_blocked_s = c.down_blocked_until > now ? c.down_blocked_until - now : 0.0;
    for (int l = 1; l <= 32; ++l) o.up_blocked_s[l] = dynrt_up_blocked_s(&c, l, now);
    o.decision = c.reason, o.decided_at = c.decided_at;
    gl_renderer_render_thread_costs(o.costs);
}
// Declared ahead because the table below needs its address, while its body uses s_ctl_floor, which
// comes after the table.
int32_t ctl_restart(int32_t floor);
// The entries are matched by position, so their order must follow the members of
// DynresControllerOps.
const DynresControllerOps k_ctl_ops{ctl_hold,      ctl_sample,        ctl_force,  ctl_floor,
                                    ctl_ceiling,   ctl_current,       ctl_hold_until, ctl_step,
                                    ctl_render_thread, ctl_switch,    ctl_arm_descent, ctl_descent_armed,
                                    ctl_status,        ctl_late_factor, ctl_note_step_cost, ctl_restart};

// The floor the host chose (1 until it does).
int32_t s_ctl_floor = 1;

// Both controllers from the floor to the allocated ceiling, starting at the ceiling. A level in
// PSX_DYNRES_FORCE (above 0) is forced in both and stepped to at once.
void ctl_install(void) {
    // s_alloc_scale must already be set: it is the ceiling here, and a forced step is turned down
    // while it is zero.
    dynres_init(&s_ctl, nullptr, s_ctl_floor, s_alloc_scale, s_alloc_scale);
    dynrt_init(&s_rtc, nullptr, s_ctl_floor, s_alloc_scale, s_alloc_scale);
    s_ctl_rt = 0;
    s_ctl_last_now = -1;
    dynres_set_controller(&k_ctl_ops);
    dynres_set_enabled(true);
    const char *v = std::getenv("PSX_DYNRES_FORCE");
    // Text that does not start with a number reads as 0 and forces nothing.
    const int forced = v ? std::atoi(v) : 0;
    if (forced > 0) {
        dynrt_force(&s_rtc, forced);
        // The step goes to the level dynres_force returns, not directly to the number from the
        // environment.
        gl_renderer_step_internal_scale_now(dynres_force(&s_ctl, forced));
    }
}

// A new floor: both controllers start again at the current level, the force applied again.
int32_t ctl_restart(int32_t floor) {
    s_ctl_floor = floor;
    // The force and level are saved along with both parameter sets before the init calls below
    // replace the states that hold them.
    const int forced = s_ctl_rt ? s_rtc.forced : s_ctl.forced, level = ctl_current();
    const DynresParams p = s_ctl.p;
    const DynrtParams q = s_rtc.p;
    dynres_init(&s_ctl, &p, floor, s_alloc_scale, level);
    dynrt_init(&s_rtc, &q, floor, s_alloc_scale, level);
    if (forced > 0) {
        dynrt_force(&s_rtc, forced);
        const int to = dynres_force(&s_ctl, forced);
        // A step costs a reallocation and several copies, so it is skipped when the forced level
        // is already current.
        if (to != level) gl_renderer_step_internal_scale_now(to);
    }
    return forced > 0 ? forced : 0;
}

}  // namespace

// Swaps are counted even while dynamic resolution is off, unlike the host's figures below.
void dyn_note_swap(uint64_t ticks) {
    with_lock([&] {
        s_dyn_ledger.swap_ticks += ticks;
        ++s_dyn_ledger.swaps;
    });
}

void dyn_note_host(uint64_t sleep_ticks, uint64_t pass_ticks, uint64_t present_ticks, uint64_t presents) {
    if (!s_dyn_on) return;
    with_lock([&] {
        s_dyn_ledger.interp_sleep_ticks += sleep_ticks;
        s_dyn_ledger.pass_cost_ticks += pass_ticks;
        s_dyn_ledger.interp_present_ticks += present_ticks;
        s_dyn_ledger.interp_presents += presents;
    });
}

// Drops the names without deleting the objects, so it fits only a context that is already gone; in
// a live one they would leak. The next dyn_resources call then builds them again.
void dyn_reset(void) {
    s_dyn_tl_prog = s_dyn_tl_fbo = s_dyn_tl_tex = s_dyn_seed_prog = s_dyn_rs_prog = 0;
    s_dyn_pending = 0;
}

// Can be called repeatedly: whatever exists is kept and only what is missing gets made. After a
// failure the programs that did build remain for the next attempt.
int dyn_resources(void) {
    if (!s_dyn_tl_prog) s_dyn_tl_prog = build_program_ex(k_fullscreen_vs, k_tl_fs, 0);
    if (!s_dyn_seed_prog) s_dyn_seed_prog = build_program_ex(k_fullscreen_vs, k_seed_fs, 0);
    if (!s_dyn_rs_prog) s_dyn_rs_prog = build_program_ex(k_fullscreen_vs, k_rs_fs, 0);
    if (!s_dyn_tl_prog || !s_dyn_seed_prog || !s_dyn_rs_prog) return 0;
    s_dyn_tl_uHr = glGetUniformLocation(s_dyn_tl_prog, "u_hr");
    s_dyn_tl_uS = glGetUniformLocation(s_dyn_tl_prog, "u_s");
    s_dyn_seed_uSrc = glGetUniformLocation(s_dyn_seed_prog, "u_src");
    s_dyn_seed_uS = glGetUniformLocation(s_dyn_seed_prog, "u_s");
    s_dyn_rs_uSrc = glGetUniformLocation(s_dyn_rs_prog, "u_src");
    s_dyn_rs_uOld = glGetUniformLocation(s_dyn_rs_prog, "u_old");
    s_dyn_rs_uNew = glGetUniformLocation(s_dyn_rs_prog, "u_new");
    s_dyn_rs_uOff = glGetUniformLocation(s_dyn_rs_prog, "u_off");
    s_dyn_rs_uSrcOff = glGetUniformLocation(s_dyn_rs_prog, "u_src_off");
    if (!s_dyn_tl_tex) {
        glActiveTexture(GL_TEXTURE0);
        // One texel per native pixel of the 1024 by 512 VRAM, so its size does not depend on the
        // level.
        s_dyn_tl_tex = new_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
        // On failure the texture goes too and both names return to 0; a texture name left behind
        // would make the next call skip this block and report success without a framebuffer.
        if (!make_fbo(&s_dyn_tl_fbo, s_dyn_tl_tex, 0)) {
            if (s_dyn_tl_fbo) glDeleteFramebuffers(1, &s_dyn_tl_fbo);
            glDeleteTextures(1, &s_dyn_tl_tex);
            s_dyn_tl_fbo = s_dyn_tl_tex = 0;
            return 0;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

void dyn_controller_install(void) { ctl_install(); }

// Runs one step from start to end on the thread that owns the context. Returns 1 when the level is
// reached or was already current, and 0 when the step was refused or postponed. S is the old scale
// and C the new one throughout.
int dyn_apply(int level) {
    const int S = s_hr_scale;
    if (!s_alloc_scale || !s_raster_ok || !s_ctx || s_hiw) {
        with_stats([](GlDynresStats &st) { ++st.refused; });
        return 0;
    }
    // With a ceiling of 6, a request for 9 becomes 6 and one for 0 becomes 1.
    const int C = level < 1 ? 1 : (level > s_alloc_scale ? s_alloc_scale : level);
    if (C == S) return 1;
    // The step replaces the framebuffer an active pass is using, so the level is only remembered
    // here.
    if (s_pass_active) {
        with_stats([](GlDynresStats &st) { ++st.deferred; });
        s_dyn_pending = C;
        return 0;
    }
    if (s_dyn_timing < 0) {
        const char *v = std::getenv("PSX_DYNRES_TIMING");
        // Unset, empty or starting with 0 means off.
        s_dyn_timing = v && v[0] && v[0] != '0';
    }
    auto phase_end = [] {
        // Waiting for the GPU makes each phase include its GPU work. Without timing enabled, the
        // recorded times cover mainly the issuing of commands.
        if (s_dyn_timing) glFinish();
        return now_ms();
    };
    const double t0 = now_ms();
    // Queued draws and uploads must reach the old surface before it is copied; whatever was still
    // waiting would otherwise miss the copy.
    flush_batches();
    flush_uploads_if_any();
    hiw_flush();
    pack_if_dirty();
    const double t1 = phase_end();

    pass_begin(s_dyn_tl_prog, s_dyn_tl_fbo, 0, 0, 1024, 512, s_hr_tex);
    glUniform1i(s_dyn_tl_uHr, 0);
    glUniform1i(s_dyn_tl_uS, S);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();

    // The display rectangle and the drawing area keep their detail across the step.
    Rect kept[2];
    int  n = 0;
    GpuDisplayInfo info{};
    if (s_dyn_rth_disp_valid) {
        const GlDisplaySnapshot &d = s_dyn_rth_disp;
        info.display_x = uint32_t(d.x), info.display_y = uint32_t(d.y), info.width = uint32_t(d.w),
        info.height = uint32_t(d.h), info.disabled = uint32_t(d.disabled);
    } else {
        gpu_get_display_info(&info);
    }
    Rect display{int(info.display_x), int(info.display_y), int(info.width), int(info.height)};
    const bool has_display = !info.disabled && display.w > 0 && display.h > 0;
    // The area's corners are inclusive, hence the + 1: 0 to 319 is 320 pixels wide.
    Rect area{s_area_x1, s_area_y1, s_area_x2 - s_area_x1 + 1, s_area_y2 - s_area_y1 + 1};
    const bool has_area = area.w >= 1 && area.h >= 1;
    if (has_display) {
        if (clip_rect(&display) && fits(display.w * S, display.h * S)) kept[n++] = display;
        if (has_area) {
            // An area inside the display is saved along with it, so it needs no place of its own.
            const bool inside = area.x >= display.x && area.y >= display.y && area.x + area.w <= display.x + display.w &&
                                area.y + area.h <= display.y + display.h;
            if (!inside && clip_rect(&area)) {
                // The two rectangles sit side by side in the scratch. A 320x240 display and a
                // 256x224 area at scale 4 need 2304 by 960 texels; an area that would exceed the
                // limit is left to the 1x copy.
                const int sum_w = (n ? kept[0].w : 0) + area.w, max_h = n && kept[0].h > area.h ? kept[0].h : area.h;
                if (fits(sum_w * S, max_h * S)) kept[n++] = area;
            }
        }
    } else if (has_area && clip_rect(&area) && fits(area.w * S, area.h * S)) {
        kept[n++] = area;
    }
    if (n) {
        int sum_w = 0, max_h = 0;
        for (int i = 0; i < n; ++i) sum_w += kept[i].w * S, max_h = kept[i].h * S > max_h ? kept[i].h * S : max_h;
        // If the scratch cannot grow, nothing is kept and the step still goes ahead, with the
        // whole picture coming from the 1x copy.
        if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, sum_w, max_h, "copy/stencil scratch",
                            &s_scratch_refused_logged))
            n = 0;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glDisable(GL_SCISSOR_TEST);
    // o is the running left edge in the scratch. The loop that puts the rectangles back has to
    // advance it in the same way, by the width at the old scale.
    for (int i = 0, o = 0; i < n; o += kept[i].w * S, ++i)
        glBlitFramebuffer(kept[i].x * S, kept[i].y * S, (kept[i].x + kept[i].w) * S, (kept[i].y + kept[i].h) * S, o, 0,
                          o + kept[i].w * S, kept[i].h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const double t2 = phase_end();

    GLuint tex = 0, rb = 0, fbo = 0;
    // The new surface is made before the old one is deleted, so a failed allocation leaves
    // something to draw on. If the existing surface is already large enough, as on a step from 4
    // down to 2, the step carries on inside it.
    if (hr_alloc_surface(C, &tex, &rb, &fbo)) {
        glDeleteFramebuffers(1, &s_hr_fbo);
        glDeleteTextures(1, &s_hr_tex);
        glDeleteRenderbuffers(1, &s_hr_rb);
        s_hr_tex = tex, s_hr_rb = rb, s_hr_fbo = fbo;
        s_hr_alloc = C;
        with_stats([](GlDynresStats &st) { ++st.hr_reallocs; });
    } else if (s_hr_alloc < C) {
        with_stats([](GlDynresStats &st) { ++st.refused; });
        std::printf("korvalith: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", S, C);
        // Neither the surface nor the current scale has changed at this point, so drawing
        // continues at the old level.
        return 0;
    }
    // Covers the whole new surface and therefore comes before the kept rectangles; run afterwards,
    // it would overwrite their detail.
    pass_begin(s_dyn_seed_prog, s_hr_fbo, 0, 0, 1024 * C, 512 * C, s_dyn_tl_tex);
    glUniform1i(s_dyn_seed_uSrc, 0);
    glUniform1i(s_dyn_seed_uS, C);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
    const double t3 = phase_end();
    for (int i = 0, o = 0; i < n; o += kept[i].w * S, ++i)
        dyn_rescale_rect(s_scratch_tex, o, 0, S, s_hr_fbo, kept[i].x, kept[i].y, kept[i].w, kept[i].h, C);
    const double t4 = phase_end();

    const int wide_made = wide_rescale_all(S, C);

    // The scratch follows the level down.
    const int want_w = C > 2 ? 2048 : 1024 * C, want_h = C > 2 ? (512 * C < 2048 ? 512 * C : 2048) : 512 * C;
    // Has to follow the loop that puts the rectangles back, because new storage discards the saved
    // pixels.
    if (s_scratch_w > want_w || s_scratch_h > want_h) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, want_w, want_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s_scratch_w = want_w, s_scratch_h = want_h;
    }
    const double t5 = phase_end();

    // The rest of the renderer sees the new level from here on. The refusals above return before
    // this line, so they leave the scale and the vertex shift in agreement.
    s_out_scale = s_hr_scale = C;
    s_shift_hi = s_shift_hr = gl_vertex_shift(C);
    programs_set_shift(s_shift_hr);
    // The stencil does not match the new surface, so all of VRAM is marked stale, with inclusive
    // corners. It is rebuilt at once only if mask checking is on.
    s_stencil_valid = 0;
    dirty_grow(&s_stencil_stale, 0, 0, 1023, 511);
    if (s_mask_check) rebuild_mask_stencils();
    present_tiles_mark_all();
    const double t6 = now_ms();
    with_stats([&](GlDynresStats &st) {
        ++st.steps;
        st.wide_reallocs += uint64_t(wide_made);
        st.last_from = S, st.last_to = C;
        // last_seed_ms runs from t1 to t3 and so includes saving the 1x copy and the rectangles,
        // which the printed line shows separately.
        st.last_ms = t6 - t0, st.last_prep_ms = t1 - t0, st.last_seed_ms = t3 - t1, st.last_rects_ms = t4 - t3;
        st.last_wide_ms = t5 - t4;
        st.last_rects = n;
    });
    if (s_dyn_timing)
        std::printf("korvalith: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects "
                    "back %.2f, wide %.2f)\n",
                    S, C, t6 - t0, t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4);
    return 1;
}

}  // namespace glr

using namespace glr;

int gl_renderer_set_dynamic_resolution(int on) {
    rth_take("dynamic_resolution");
    s_dyn_on = on != 0;
    // Without a context the switch is only remembered, and no resources are made.
    if (!s_ctx) return s_dyn_on;
    if (!s_raster_ok) return 0;
    if (s_dyn_on) {
        // Reached when dynamic resolution is already set up or cannot start. The combined value is
        // meant as zero or non-zero, not as a scale; it is 0 when the only obstacle is a scale
        // below 2.
        if (s_alloc_scale || s_hiw || s_cpu_auth_dual || s_hr_scale < 2) return s_alloc_scale | s_hiw | s_cpu_auth_dual;
        if (!dyn_resources()) return 0;
        // The scale in use when the feature is turned on becomes the ceiling, and must be stored
        // before the controllers are installed.
        s_alloc_scale = s_hr_scale;
        ctl_install();
        return s_alloc_scale;
    }
    // Turning it off queues a return to the ceiling. s_alloc_scale stays set, because dyn_apply
    // refuses to step without it.
    if (s_alloc_scale) s_dyn_pending = s_alloc_scale;
    return s_alloc_scale;
}

int gl_renderer_dynamic_resolution_ceiling(void) { return s_dyn_on && s_raster_ok ? s_alloc_scale : 0; }

namespace {
// A step while the render thread draws: one record when the scale changes; 0 when the caller steps itself.
int record_step(int level) {
    if (!rth_record_mode()) return 0;
    // The mirror already has this level, so no record is needed.
    if (level == s_rthm_scale) return 1;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // The display rectangle travels with the step, since the emulated display may have moved by
    // the time the record is drawn.
    if (rr_record_scale_step(level, info.disabled ? 1 : 0, int32_t(info.display_x), int32_t(info.display_y),
                             int32_t(info.width), int32_t(info.height))) {
        // The mirror moves when the step is recorded, ahead of the actual change of surface.
        s_rthm_scale = level;
        return 1;
    }
    // When the record cannot be written, the context is taken and the result 0 tells the caller to
    // step directly.
    rth_take("dyn_step");
    return 0;
}
}  // namespace

int gl_renderer_request_internal_scale(int level) {
    if (!s_alloc_scale || !s_raster_ok) return 0;
    level = level < 1 ? 1 : (level > s_alloc_scale ? s_alloc_scale : level);
    if (record_step(level)) return 1;
    // Asking for the level already in use cancels a waiting step.
    s_dyn_pending = level == s_hr_scale ? 0 : level;
    return 1;
}

int gl_renderer_step_internal_scale_now(int level) {
    if (!s_alloc_scale || !s_raster_ok) return 0;
    level = level < 1 ? 1 : (level > s_alloc_scale ? s_alloc_scale : level);
    if (record_step(level)) return 1;
    // An older request must not undo this step later. If a pass is active, dyn_apply stores this
    // level as pending again and the call returns 0.
    s_dyn_pending = 0;
    return dyn_apply(level) && s_hr_scale == level;
}

// Neither takes the context: while the render thread draws, the emulation thread answers from its mirror.
void gl_renderer_dynres_stats(GlDynresStats *stats) {
    if (!stats) return;
    with_stats([&](GlDynresStats &st) { *stats = st; });
    // The counters copied above stay valid without a usable raster; only the level fields are
    // cleared.
    if (!s_raster_ok) {
        stats->level = stats->ceiling = stats->pending = 0;
        return;
    }
    const bool mirror = rth_recording();
    stats->level = mirror ? s_rthm_scale : s_hr_scale;
    stats->ceiling = s_dyn_on ? s_alloc_scale : 0;
    // Steps made while recording travel as records, so none is reported as waiting.
    stats->pending = mirror ? 0 : s_dyn_pending;
}

void gl_renderer_host_ledger(GlHostLedger *ledger) {
    if (ledger) with_lock([&] { *ledger = s_dyn_ledger; });
}
