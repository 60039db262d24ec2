// render_gl/gl_interpolation.cpp — temporal interpolation: the last two guest frames kept as textures, and
// every guest-frame interval shown as several paced presents, each a blend weighted by its place in the frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "debug/latency_ring.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_passes/frame_interpolation.h"
#include "render_passes/psx_openxr.h"

namespace glr {
namespace {

// Copies guest frames into textures, then spends the frame's share of guest time drawing and
// swapping blends of the latest two at the deadlines of a schedule. interp_capture comes first and
// leaves the texture pair, its validity and the phase range in file-scope state;
// interp_present_source_interval reads them, so it belongs after a capture that returned 1. The
// setters work on the same state and drop the kept frames when rates, source or suspension change.
// A headset session closes the whole path until it ends.
constexpr int k_weight_log = 64;

int s_interp_suspended = 0;
int s_interp_source = 0;  // 1: new frames from guest flips
int s_interp_blend_mode = 0, s_interp_hold = 0;
double s_interp_host_hz = 0, s_interp_target_hz = 0, s_interp_source_hz = 0;
GLuint s_interp_tex[3] = {};
// s_interp_valid is 0 with no frame kept, 1 with one frame that is both previous and current, and
// 2 with a real pair. The other two are slots in s_interp_tex.
int s_interp_cur = 0, s_interp_prev = 0, s_interp_valid = 0;
int s_interp_w = 0, s_interp_h = 0, s_interp_src_w = 0, s_interp_src_h = 0;
int s_interp_source_path = -1, s_interp_force_4_3 = 0, s_interp_linear = 0;
GLuint s_interp_fbo = 0;
FrameInterpolationSchedule s_interp_schedule;
FrameFlipTracker s_interp_flip;
// The part of the guest-frame interval that the next run of presents covers. It is 0 to 1 unless
// the flip tracker spreads one guest frame over several vblanks.
double s_interp_phase_lo = 0, s_interp_phase_hi = 1;
int s_interp_origin_x = -1, s_interp_origin_y = -1;
int s_interp_xr_gated = 0;
uint64_t s_interp_captures = 0, s_interp_duplicates = 0, s_interp_swaps = 0;
int s_interp_diag = 0;
GLuint s_interp_prog = 0;
GLint s_u_prev = -1, s_u_curr = -1, s_u_alpha = -1, s_u_mode = -1, s_u_gamma = -1, s_u_uv = -1;
// Ring of the blend weights last drawn; s_weight_count keeps the running total, and its remainder
// by the ring size is the next place to write.
float s_weight_log[k_weight_log];
uint64_t s_weight_count = 0;
uint64_t s_cadence_t0 = 0, s_cadence_swaps = 0, s_cadence_captures = 0;

uint64_t sdl_now(void) { return sdl3::SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency(void) { return sdl3::SDL_GetPerformanceFrequency(); }
void sdl_sleep(uint32_t ms) { sdl3::SDL_Delay(ms); }
// The schedule, the waits and the time measurements here go through this table, so
// gl_renderer_interpolation_set_clock replaces them together. now and frequency must count in the
// same ticks.
GlInterpolationClock s_clock = {sdl_now, sdl_frequency, sdl_sleep};

const char *const k_type_names[3] = {"linear blend", "change-adaptive blend",
                                     "hold, in-between frames from render passes"};

// Mode 1 trusts the blend where the two frames agree: a channel difference up to 0.08 keeps
// u_alpha, and from 0.20 the pixel comes whole from one frame, the current one once u_alpha
// reaches 0.5. In between the two are mixed: a difference of 0.14 with u_alpha 0.25 gives 0.125.
// Gamma follows the blend, and negatives are cut first because pow is undefined for them.
const char *k_blend_fs = "#version 330 core\n"
                         "in vec2 v_uv;\n"
                         "uniform sampler2D u_prev, u_curr;\n"
                         "uniform float u_alpha, u_gamma;\n"
                         "uniform int u_blend_mode;\n"
                         "out vec4 frag;\n"
                         "void main() {\n"
                         "    vec4 p = texture(u_prev, v_uv), c = texture(u_curr, v_uv);\n"
                         "    float a = u_alpha;\n"
                         "    if (u_blend_mode == 1) {\n"
                         "        vec3 d = abs(p.rgb - c.rgb);\n"
                         "        float safe = 1.0 - smoothstep(0.08, 0.20, max(d.r, max(d.g, d.b)));\n"
                         "        a = mix(step(0.5, u_alpha), u_alpha, safe);\n"
                         "    }\n"
                         "    frag = mix(p, c, a);\n"
                         "    if (u_gamma > 0.0 && u_gamma != 1.0) frag.rgb = pow(max(frag.rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"
                         "}\n";

// Vertex numbers 0, 1 and 2 give p = (0,0), (2,0) and (0,2), one triangle that covers the viewport
// without a vertex buffer. The 1.0 - p.y puts texture row 0 at the top of the window.
const char *k_blend_vs = "#version 330 core\n"
                         "uniform vec4 u_uv_rect;\n"
                         "out vec2 v_uv;\n"
                         "void main() {\n"
                         "    vec2 p = vec2((gl_VertexID * 2) & 2, gl_VertexID & 2);\n"
                         "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                         "    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
                         "}\n";

// Forgets the kept frames but not the GL objects or the counters. The zeroed sizes match no real
// capture, so the next one goes through respecify and starts again from a single frame.
void interp_reset(void) {
    s_interp_valid = 0;
    s_interp_w = s_interp_h = s_interp_src_w = s_interp_src_h = 0;
    s_interp_source_path = -1;
    frame_interpolation_schedule_reset(&s_interp_schedule);
    frame_flip_tracker_reset(&s_interp_flip);
    s_interp_origin_x = s_interp_origin_y = -1;
    s_interp_phase_lo = 0;
    s_interp_phase_hi = 1;
    pass_gen_reset();
}

// The program is built once, at the first capture. A failed build leaves 0 here, so interp_capture
// returns 0 and the next capture tries again.
bool ensure_program(void) {
    if (s_interp_prog) return true;
    s_interp_prog = build_program_ex(k_blend_vs, k_blend_fs, 0);
    if (!s_interp_prog) return false;
    s_u_prev = glGetUniformLocation(s_interp_prog, "u_prev");
    s_u_curr = glGetUniformLocation(s_interp_prog, "u_curr");
    s_u_alpha = glGetUniformLocation(s_interp_prog, "u_alpha");
    s_u_mode = glGetUniformLocation(s_interp_prog, "u_blend_mode");
    s_u_gamma = glGetUniformLocation(s_interp_prog, "u_gamma");
    s_u_uv = glGetUniformLocation(s_interp_prog, "u_uv_rect");
    return true;
}

// New storage has undefined contents, so the kept frames stop being valid here. The texture names
// are generated once and reused for later sizes.
void respecify(int cw, int ch) {
    s_interp_w = cw;
    s_interp_h = ch;
    s_interp_valid = 0;
    s_interp_cur = s_interp_prev = 0;
    if (!s_interp_tex[0]) glGenTextures(3, s_interp_tex);
    for (GLuint t : s_interp_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        // No mipmaps are made, and the default minifying filter needs them; present_pair sets a
        // filter without mipmaps before it samples.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, cw, ch, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Sleeps in whole milliseconds while keeping one back for a late wake-up, then spins. With 5.4 ms
// left it sleeps 4, and the remaining 1.4 or so is spent in the loop. A frequency of 0 returns at
// once, since it could not be divided by.
void wait_until(uint64_t target, uint64_t frequency) {
    if (!frequency) return;
    for (;;) {
        const uint64_t now = s_clock.now();
        if (now >= target) return;
        // The return above guarantees target > now, so the unsigned difference cannot wrap.
        const double ms = double(target - now) * 1000.0 / double(frequency) - 1.0;
        if (ms >= 1.0) s_clock.sleep(uint32_t(ms));
    }
}

// Returns true just on the call that sees the headset session start or end. Frames from before the
// change are dropped then, so they are not blended with later ones.
bool xr_gate_changed(void) {
    const int gated = psx_openxr_session_active() != 0;
    if (gated == s_interp_xr_gated) return false;
    s_interp_xr_gated = gated;
    interp_reset();
    return true;
}

void present_pair(GLuint prev, GLuint curr, int mode, float weight) {
    int ww = 0, wh = 0;
    window_size(&ww, &wh);
    const GlViewport v = s_interp_force_4_3 ? fit_4_3(ww, wh) : fit_aspect(ww, wh, s_aspect_num, s_aspect_den);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, ww, wh);
    // Without margins the triangle covers every pixel, so the clear and the bezel are left out.
    if (v.x || v.y || v.w != ww || v.h != wh) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (s_bezel_tex) present_bezel(ww, wh);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // present_bezel leaves the viewport on the whole window, so the picture's own viewport is set
    // after it.
    glViewport(v.x, v.y, v.w, v.h);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, prev);
    const GLint filter = s_interp_linear ? GL_LINEAR : GL_NEAREST;
    // Filters belong to the texture, and the slots change roles between frames, so both are set
    // again at every draw.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, curr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glUseProgram(s_interp_prog);
    glUniform1i(s_u_prev, 0);
    glUniform1i(s_u_curr, 1);
    glUniform1f(s_u_alpha, weight);
    glUniform1i(s_u_mode, mode);
    if (s_u_gamma != -1) glUniform1f(s_u_gamma, s_present_gamma);
    glUniform4f(s_u_uv, 0, 0, 1, 1);
    // A core profile context draws nothing without a bound vertex array, even though the shader
    // reads no attributes.
    glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    // Unit 0 is left active because code that binds a texture without choosing a unit would
    // otherwise hit unit 1.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    // The record comes before the swap: with the probe on it reads the back buffer, whose contents
    // are undefined afterwards.
    pres_record(4, 0, 0, s_interp_w, s_interp_h, v.x, v.y, v.w, v.h);
    gl_swap_with_osd();
    ++s_interp_swaps;
    s_weight_log[s_weight_count % k_weight_log] = weight;
    ++s_weight_count;
}

}  // namespace

GlInterpGrid interp_grid(void) {
    const double frequency = double(s_clock.frequency());
    const FrameInterpolationSchedule &g = s_interp_schedule;
    // The guest-frame interval is in clock ticks: 1,000,000 ticks per second at 50 guest frames
    // per second gives 20,000. Without a source rate it is 0 instead of a division by zero.
    return GlInterpGrid{g.next_present, g.present_period, g.phase_end,
                        s_interp_source_hz > 0 ? frequency / s_interp_source_hz : 0, frequency, s_interp_hold};
}

int interp_present_due(uint64_t *at) {
    const GlInterpGrid grid = interp_grid();
    // Nothing is due before a schedule has started or while no source rate is set. Otherwise the
    // schedule is asked with a limit one interval past the next frame.
    if (grid.next_frame <= 0 || grid.interval <= 0) return 0;
    return frame_interpolation_schedule_due(&s_interp_schedule, s_clock.now(), at, grid.next_frame + grid.interval);
}

void interp_present_consume(void) { frame_interpolation_schedule_consume(&s_interp_schedule); }

// Hold mode has no effect here: the given weight is used as it is, with a linear or an adaptive
// blend. The program must exist already, which a successful interp_capture ensures.
void interp_present_images(GLuint first, GLuint second, float weight) {
    present_pair(first, second, s_interp_blend_mode ? 1 : 0, weight);
}

GlInterpState interp_state(void) {
    return GlInterpState{s_interp_enabled, s_interp_suspended, s_interp_source,   s_interp_valid,
                         s_interp_source_path, s_interp_w,       s_interp_h,        s_interp_source_hz};
}

bool interp_active(void) { return gl_renderer_interpolation_owns_cadence() != 0; }

// Returns 0 when there is no area or no program, and 1 both for a stored frame and for a repeated
// one, since the caller has an interval to show in either case.
int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path, int origin_x,
                   int origin_y, int rows_changed) {
    const int scale = s_hr_scale > 0 ? s_hr_scale : 1;
    const int W = w * scale, H = h * scale;
    if (W <= 0 || H <= 0 || !ensure_program()) return 0;
    const int cw = W, ch = H;
    const bool unchanged = cw == s_interp_w && ch == s_interp_h && W == s_interp_src_w && H == s_interp_src_h &&
                           source_path == s_interp_source_path && force_4_3 == s_interp_force_4_3;
    // Without the flip source, every call counts as a new frame that fills a whole interval.
    if (s_interp_source != 1) {
        s_interp_phase_lo = 0;
        s_interp_phase_hi = 1;
    } else {
        const int new_frame = frame_flip_is_new_frame(!unchanged, s_interp_valid == 0, rows_changed, origin_x,
                                                      origin_y, s_interp_origin_x, s_interp_origin_y);
        // Stored for repeated frames too, so the next call compares with the vblank just before
        // it.
        s_interp_origin_x = origin_x;
        s_interp_origin_y = origin_y;
        frame_flip_tracker_vblank(&s_interp_flip, new_frame, &s_interp_phase_lo, &s_interp_phase_hi);
        // The pair stays as it is and only the phase range has moved on, so the following presents
        // continue the same blend instead of starting it again.
        if (!new_frame) {
            ++s_interp_duplicates;
            return 1;
        }
    }
    if (!unchanged) respecify(cw, ch);
    s_interp_src_w = W;
    s_interp_src_h = H;
    // The older frame is the one overwritten. The first three captures go to slots 0, 1 and 0: the
    // third replaces the previous frame, and slot 1 then becomes the previous one.
    const int slot = s_interp_valid == 0 ? 0 : s_interp_valid == 1 ? (s_interp_cur == 0 ? 1 : 0) : s_interp_prev;
    if (!s_interp_fbo) glGenFramebuffers(1, &s_interp_fbo);
    // The scissor test would also cut the blit.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_interp_fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_interp_tex[slot], 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Guest coordinates are multiplied by the surface scale: 320x240 at scale 3 reads 960x720
    // texels. Rows are not turned over here; the vertex shader does that.
    glBlitFramebuffer(x * scale, y * scale, x * scale + W, y * scale + H, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT,
                      linear ? GL_LINEAR : GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The first frame serves as both halves of the pair, so any weight shows it unchanged until a
    // second one arrives.
    if (s_interp_valid == 0) {
        s_interp_valid = 1;
        s_interp_prev = slot;
    } else {
        s_interp_valid = 2;
        s_interp_prev = s_interp_cur;
    }
    s_interp_cur = slot;
    ++s_interp_captures;
    // Reached just for new frames, after the copy, so repeated vblanks are not reported as flips.
    if (s_interp_source == 1 && s_interp_source_hz > 0)
        pass_gen_on_flip(origin_x, origin_y, source_path, cw, ch, double(s_clock.now()),
                         double(s_clock.frequency()) / s_interp_source_hz);
    s_interp_force_4_3 = force_4_3;
    s_interp_linear = linear;
    s_interp_source_path = source_path;
    return 1;
}

// Waits for a present deadline; the time goes to pass planning as idle.
void wait_idle(uint64_t target, uint64_t frequency) {
    const uint64_t t0 = s_clock.now();
    wait_until(target, frequency);
    const uint64_t t1 = s_clock.now();
    pass_plan_note_idle(double(t1 - t0));
    dyn_note_host(t1 - t0, 0, 0, 0);
}

// Blocks the calling thread for the whole phase: it waits for each deadline, draws, and then waits
// for the end. If the schedule does not begin a phase, it returns without showing anything.
void interp_present_source_interval(void) {
    const uint64_t frequency = s_clock.frequency();
    const uint64_t now = s_clock.now();
    if (!frame_interpolation_schedule_begin_phase(&s_interp_schedule, now, frequency, s_interp_source_hz,
                                                  s_interp_target_hz, s_interp_phase_lo, s_interp_phase_hi))
        return;
    pass_plan_note_interval();
    uint64_t at = 0;
    float weight = 0;
    while (frame_interpolation_schedule_next(&s_interp_schedule, s_clock.now(), &at, &weight)) {
        wait_idle(at, frequency);
        latency_ring_mark(2);
        const uint64_t t0 = s_clock.now();
        // Tested anew for every present, because the state can change during the waits.
        // xr_gate_changed stands before s_interp_xr_gated so that the flag is current, and
        // pass_gen_present stands last because a nonzero result replaces the blend. Hold mode uses
        // weight 1, the current frame alone.
        if (s_ctx && s_interp_enabled && !xr_gate_changed() && !s_interp_xr_gated && !s_interp_suspended &&
            s_interp_valid > 0 && !pass_gen_present(double(at), s_interp_hold))
            present_pair(s_interp_tex[s_interp_prev], s_interp_tex[s_interp_cur], s_interp_blend_mode ? 1 : 0,
                         s_interp_hold ? 1.0f : weight);
        const uint64_t t1 = s_clock.now();
        pass_plan_note_present(double(t1 - t0));
        dyn_note_host(0, 0, t1 - t0, 1);
        latency_ring_mark(3);
    }
    // The last present may fall before the end of the phase; waiting out the rest keeps the guest
    // at its own rate.
    wait_idle(frame_interpolation_schedule_end(&s_interp_schedule), frequency);
    const uint64_t t = s_clock.now();
    if (!s_cadence_t0) {
        s_cadence_t0 = t;
        s_cadence_swaps = s_interp_swaps;
        s_cadence_captures = s_interp_captures;
    } else if (s_interp_diag && frequency && double(t - s_cadence_t0) >= 5.0 * double(frequency)) {
        // The window is at least five seconds long. Exactly 5 s with 250 captures and 600 swaps
        // prints 50.00 and 120.00, and then a new window starts.
        const double seconds = double(t - s_cadence_t0) / double(frequency);
        std::printf("korvalith: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                    double(s_interp_captures - s_cadence_captures) / seconds,
                    double(s_interp_swaps - s_cadence_swaps) / seconds);
        std::fflush(stdout);
        s_cadence_t0 = t;
        s_cadence_swaps = s_interp_swaps;
        s_cadence_captures = s_interp_captures;
    }
}

}  // namespace glr

using namespace glr;

void gl_renderer_set_interpolation(int mode, int blend, double host_hz, int32_t target_fps, double guest_hz) {
    rth_take("set_interpolation");
    double target = target_fps > 0 ? double(target_fps) : host_hz;
    int enabled = mode != 0;
    // The target is never below the guest rate: 30 requested for a 59.94 Hz guest becomes 59.94.
    // The target then equals guest_hz, so one range check covers both.
    if (guest_hz > target) {
        target = guest_hz;
        enabled = enabled && guest_hz >= 1 && guest_hz <= 1000;
    } else {
        enabled = enabled && guest_hz >= 1 && guest_hz <= 1000 && target <= 1000;
    }
    // Read again at every call. Any value that is not empty and does not begin with 0 turns the
    // cadence report on.
    const char *diag = std::getenv("PSX_GL_INTERP_DIAG");
    s_interp_diag = diag && diag[0] && diag[0] != '0';
    // Compared before the new values are stored. A change of blend alone keeps the frames, as the
    // textures do not depend on it.
    if (enabled != s_interp_enabled || (enabled && (guest_hz != s_interp_source_hz || target != s_interp_target_hz)))
        interp_reset();
    s_interp_enabled = enabled;
    s_interp_host_hz = host_hz;
    s_interp_blend_mode = blend == 1;
    s_interp_hold = blend == 2;
    // An unknown blend number leaves both flags clear, which is the linear blend, so it is also
    // named as such.
    const int type = blend >= 0 && blend <= 2 ? blend : 0;
    if (enabled) {
        s_interp_target_hz = target;
        s_interp_source_hz = guest_hz;
        std::printf("korvalith: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                    "render thread (%s; no motion vectors)\n",
                    target, guest_hz, k_type_names[type]);
    } else {
        // Rates of 0 make interp_present_due answer that nothing is due.
        s_interp_target_hz = s_interp_source_hz = 0;
        std::printf("korvalith: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    }
}

void gl_renderer_set_interpolation_blend(int32_t mode) {
    rth_take("set_interpolation_blend");
    s_interp_blend_mode = mode == 1;
    s_interp_hold = mode == 2;
}

void gl_renderer_set_interpolation_source(int32_t source) {
    rth_take("set_interpolation_source");
    const int flip = source == 1;
    // The phase range and the stored origin mean something just for the source that set them, so a
    // switch starts afresh.
    if (flip != s_interp_source) interp_reset();
    s_interp_source = flip;
    if (s_interp_enabled && flip)
        std::printf("korvalith: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

void gl_renderer_set_interpolation_suspended(int on) {
    const int flag = on != 0;
    // Both edges reset, so a frame from before the suspension is not blended with one from after
    // it.
    if (flag != s_interp_suspended) interp_reset();
    s_interp_suspended = flag;
}

// Not a plain query: with a context and interpolation enabled it also looks at the headset
// session, and a change there drops the kept frames. interp_active inherits this.
int gl_renderer_interpolation_owns_cadence(void) {
    if (!s_ctx || !s_interp_enabled) return 0;
    xr_gate_changed();
    return !s_interp_xr_gated && !s_interp_suspended;
}

void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *valid, double *host_hz, double *target_hz,
                                    uint64_t *swaps) {
    rth_take("interpolation_diag");
    if (enabled) *enabled = s_interp_enabled;
    if (suspended) *suspended = s_interp_suspended;
    if (valid) *valid = s_interp_valid;
    if (host_hz) *host_hz = s_interp_host_hz;
    if (target_hz) *target_hz = s_interp_target_hz;
    if (swaps) *swaps = s_interp_swaps;
}

void gl_renderer_interpolation_source_diag(int *flip_aware, uint32_t *cadence, uint64_t *captures,
                                           uint64_t *duplicates) {
    rth_take("interpolation_source_diag");
    if (flip_aware) *flip_aware = s_interp_source;
    if (cadence) *cadence = s_interp_flip.cadence;
    if (captures) *captures = s_interp_captures;
    if (duplicates) *duplicates = s_interp_duplicates;
}

// Null puts the SDL clock back. The table is copied, so the caller's need not outlive the call,
// but its functions must.
void gl_renderer_interpolation_set_clock(const GlInterpolationClock *clock) {
    s_clock = clock ? *clock : GlInterpolationClock{sdl_now, sdl_frequency, sdl_sleep};
}

int gl_renderer_interpolation_weights(float *out, int capacity) {
    const uint64_t n = s_weight_count < uint64_t(k_weight_log) ? s_weight_count : uint64_t(k_weight_log);
    const int count = capacity < int(n) ? capacity : int(n);
    // Gives the newest weights, oldest of them first. After 70 presents a capacity of 10 reads
    // numbers 60 to 69, which lie in places 60 to 63 and then 0 to 5.
    for (int i = 0; i < count; ++i) out[i] = s_weight_log[(s_weight_count - uint64_t(count) + uint64_t(i)) % k_weight_log];
    return count;
}
