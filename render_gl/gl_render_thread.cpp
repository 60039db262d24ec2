// render_gl/gl_render_thread.cpp — the OpenGL backend on a render thread: when the mode may run, its start
// and stop, the private VRAM copy the render thread's software rasteriser draws into, the producer's mirrors,
// taking the context back, the recording table GL_RT_BACKEND, the executor and the statistics JSON.
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "debug/gpu_timeline.h"
#include "debug/latency_ring.h"
#include "host/host_frame.h"
#include "host/host_osd.h"
#include "host/screenshot.h"
#include "render_gl/frame_gen_exec.h"
#include "render_gl/gl_internal.h"
#include "render_gl/render_ring_ops.h"
#include "render_gl/render_thread.h"
#include "render_passes/psx_openxr.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_savestate_menu.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_system.h"
#include "host/sdl3/sdl3_timer.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_backdrop.h"

namespace glr {

// The prefixes below tell the sides apart: s_rthm_ mirrors what the recording side believes the GL
// state will be, s_rthe_ holds the widescreen mode last sent, s_rths_ the mode last replayed, and
// s_rthx_ the flags of the record being replayed.
int       s_rth_on = 0;
// The public copy belongs to the GPU core, the private one to the render thread while it owns the
// context. s_vram points at one or the other.
uint16_t *s_rth_vram_pub = nullptr, *s_rth_vram_priv = nullptr;
// A base of -1 marks a free wide surface slot.
int       s_rthm_scale = 1, s_rthm_area[4] = {0, 0, 1023, 511}, s_rthm_base[4] = {-1, -1, -1, -1};
int       s_rthm_wide_w = 0, s_rthm_wide_off = 0, s_rthm_cur = 0;
// Starting at -1, which no real flag takes, makes the first comparison fail so that the mode is
// sent once.
int       s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
int       s_rths_flat_bd = 0, s_rths_vp_w = 0, s_rths_bg_full = 0;
int       s_rthx_prim = 0, s_rthx_tagged = 0, s_rthx_backdrop = 0;
std::atomic<uint64_t> s_rth_presents{0}, s_rth_presents_stale{0};
int       s_interp_enabled = 0;
// 32 MiB: 32 shifted left by 20 is 33,554,432 bytes.
uint64_t  s_rth_ring_size = 32u << 20;
GlRthOverlay s_rth_ov;

namespace {

constexpr size_t k_vram_bytes = 1024 * 512 * sizeof(uint16_t);
// Set when the last present was dropped as stale; it stops two drops in a row.
int s_skipped_last = 0;
int s_stale_decided = -1;  // the stale rule already applied to the present being run, or -1
// Smoothed CPU and swap time of a frame in seconds, kept for frame generation; 0 means no sample
// yet.
double s_real_ema = 0, s_swap_ema = 0;

bool on_render(void) { return s_rth_on && rt_on_render_thread(); }

// Reads the live GL state, so it must run while the render thread does not own the context: before
// rt_start or before rt_release.
void mirror_refresh(void) {
    s_rthm_scale = s_out_scale;
    for (int i = 0; i < 4; ++i) s_rthm_base[i] = s_wide[i].fbo ? s_wide[i].base : -1;
    s_rthm_wide_w = g_wide_w;
    s_rthm_wide_off = g_wide_off;
    s_rthm_cur = g_wide_cur ? 1 : 0;
    s_rthm_area[0] = s_area_x1, s_rthm_area[1] = s_area_y1, s_rthm_area[2] = s_area_x2, s_rthm_area[3] = s_area_y2;
}

// The backend's pointer and the software rasteriser's must move together, or the two would draw
// into different copies.
void use_vram(uint16_t *vram) {
    s_vram = vram;
    sw_renderer_rebind_vram(vram);
}

// Gives the context to the render thread again with the public copy as its starting point.
void release_to_render(void) {
    // The copy, the pointers and the mirrors are all set before rt_release, because from that call
    // on the render thread may replay records against them.
    std::memcpy(s_rth_vram_priv, s_rth_vram_pub, k_vram_bytes);
    use_vram(s_rth_vram_priv);
    mirror_refresh();
    rt_release();
}

// Sends the mode when one of the three values changed, and before the record that depends on it.
// Without a wide surface nothing is sent and the remembered values stay, so a change made
// meanwhile goes out once there is one.
void send_ws_mode(void) {
    if (s_rthm_wide_w <= 0) return;
    const int flat = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0, vp = gpu_ws_netplay_local_viewport_width(),
              bg = gpu_ws_background_requires_full_composite() ? 1 : 0;
    if (flat == s_rthe_flat_bd && vp == s_rthe_vp_w && bg == s_rthe_bg_full) return;
    s_rthe_flat_bd = flat, s_rthe_vp_w = vp, s_rthe_bg_full = bg;
    rr_record_widescreen_mode(flat, vp, bg);
}

}  // namespace

// On the render thread the frame being replayed counts, which may lie behind the one the emulation
// is producing; elsewhere the plain frame counter answers.
uint32_t gl_frame_number(void) {
    if (!(s_rth_on && rt_on_render_thread())) return uint32_t(s_frame_count);
    RenderThreadStats st{};
    rt_get_stats(&st);
    return uint32_t(st.frames_consumed);
}

bool rth_replaying(void) { return s_rth_on && rt_on_render_thread() && s_rth_ov.active; }

// True on a thread other than the render thread while the render thread owns the context. Once the
// context is held by the producer, calls go the immediate way.
bool rth_recording(void) { return s_rth_on && !rt_on_render_thread() && !rt_held(); }

// Does nothing unless recording, so it can be called from either thread and repeatedly. After a
// take the producer keeps the context, and later calls run immediately, until the frame boundary
// gives it back.
void rth_take(const char *reason) {
    if (!rth_recording()) return;
    rt_acquire(reason);
    // The GPU core writes uploads into the public copy itself, so it is current; the private one is dropped.
    use_vram(s_rth_vram_pub);
}

// Answers 1 when the caller should record, with any changed widescreen mode already in the ring
// ahead of it. On 0 the caller must do the work itself; for a 24-bit display the context has been
// taken for that purpose.
int rth_record_mode(void) {
    if (!rth_recording()) return 0;
    if (gpu_display_is_depth24()) {
        rth_take("depth24");
        return 0;
    }
    send_ws_mode();
    return 1;
}

// Captures the state at the time of the draw, since the live values may have changed by the time
// the record is replayed. Phase mode sends the backdrop state and a zero tag; otherwise the
// backdrop state is zero and the tag is sent.
uint16_t rth_flags(void) {
    return rr_draw_flags(s_rthm_wide_w, g_ws_bd_stretch_on, g_ws_bd_phase_mode,
                         g_ws_bd_phase_mode ? psx_ws_prim_in_backdrop() : 0,
                         g_ws_bd_phase_mode ? 0 : psx_ws_prim_is_tagged());
}

// Answers from the mirror, so the producer need not stop the render thread to learn whether a
// surface exists for this base.
int rth_mirror_has_base(int base) {
    if (s_rthm_wide_w < 1) return 0;
    for (int b : s_rthm_base)
        if (b == base) return 1;
    return 0;
}

// Returns 1 when the present is queued. On 0 the caller has to present itself; the screenshot and
// oversize cases have taken the context back first.
int rth_present_recorded(uint16_t opcode, const int32_t *args, int count) {
    if (!rth_record_mode()) return 0;
    // A screenshot shows this frame, not one still queued: it is presented here.
    if (present_shot_pending()) {
        rth_take("screenshot");
        return 0;
    }
    const uint32_t *px[4] = {};
    int32_t w[4] = {}, h[4] = {};
    // An image counts when its getter answers one.
    if (!host_osd_image(&px[0], &w[0], &h[0])) px[0] = nullptr;
    if (!host_osd_volume_image(&px[1], &w[1], &h[1])) px[1] = nullptr;
    if (!psx_rewind_overlay_image(&px[2], &w[2], &h[2])) px[2] = nullptr;
    if (!psx_savestate_menu_overlay_image(&px[3], &w[3], &h[3])) px[3] = nullptr;
    // The recorder refuses a present it cannot fit; the frame is then shown directly rather than
    // lost.
    if (!rr_record_present(opcode, host_osd_needs_present(), px, w, h, psx_rewind_slide(), args, count)) {
        rth_take("present_oversize");
        return 0;
    }
    // The bookkeeping of a shown frame happens once the present is in the ring, on the producer's
    // side, without waiting for the replay.
    host_osd_present_done();
    psx_ws_dbg_gate_frame_snapshot();
    // The first argument goes in the low 16 bits and the second above them: 320 and 240 give 320 +
    // 65536 * 240 = 15,728,960.
    if (opcode == RR_OP_PRESENT_VRAM) gpu_timeline_note(6, 2, uint32_t(args[0]) + 65536u * uint32_t(args[1]));
    latency_ring_mark(2);
    ++s_rth_presents;
    return 1;
}

// This and the four functions below answer from replayed values on the render thread and from the
// live ones elsewhere. The live state belongs to the emulation, which may be frames further on.
int ws_flat_backdrop(void) { return on_render() ? s_rths_flat_bd : (gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0); }
int ws_viewport_width(void) { return on_render() ? s_rths_vp_w : gpu_ws_netplay_local_viewport_width(); }
int ws_full_composite(void) {
    return on_render() ? s_rths_bg_full : (gpu_ws_background_requires_full_composite() ? 1 : 0);
}
// During replay the backdrop state counts only if the record carried a widescreen context;
// otherwise it reads as 0.
int ws_in_backdrop(void) { return on_render() ? (s_rthx_prim ? s_rthx_backdrop : 0) : psx_ws_prim_in_backdrop(); }
int ws_tagged(void) { return on_render() ? (s_rthx_prim ? s_rthx_tagged : 0) : (psx_ws_prim_is_tagged() ? 1 : 0); }

// ---- frame cost ----

std::atomic<int> s_rthf_want{0};
// -1 until tested, then 0 for CPU timing alone or 1 when GPU queries can be used.
int      s_rthf_qok = -1;
// Eight window slots of four queries each; a window needs one query more each time it is paused
// and resumed.
GLuint   s_rthf_q[32];
int      s_rthf_nseg[8];
uint64_t s_rthf_slot_cpu[8];
// Both counters run freely and their low three bits pick the slot, so head 9 uses slot 1. Their
// unsigned difference is the number of windows still waiting for GPU results.
uint32_t s_rthf_head = 0, s_rthf_tail = 0;
// Taint marks an open window whose times are spoilt; closing it counts it as dropped and leaves
// the cost totals alone.
int      s_rthf_open = 0, s_rthf_has_q = 0, s_rthf_taint = 0, s_rthf_paused = 0;
// Values noted when the window opened or paused. The costs are differences against them, so the
// running idle and swap totals need no reset.
uint64_t s_rthf_pause_t0 = 0, s_rthf_pause_swap = 0, s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_swap0 = 0,
         s_rthf_swap_ns = 0, s_rthf_excl = 0;
// Atomic because the totals grow on the render thread while another thread may read them.
std::atomic<uint64_t> s_rthf_frames{0}, s_rthf_cost_ns{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0},
    s_rthf_gpu_frames{0}, s_rthf_dropped{0};

namespace {

// The product needs 128 bits: with a 10 MHz counter, ticks times 1,000,000,000 would pass 64 bits
// after about half an hour of counting.
uint64_t perf_ns(void) {
    const uint64_t c = sdl3::SDL_GetPerformanceCounter(), f = sdl3::SDL_GetPerformanceFrequency();
    return f ? uint64_t((unsigned __int128)c * 1000000000u / f) : 0;
}

// The segment must already be counted in s_rthf_nseg. Slot 2 with its second segment uses query 2
// * 4 + 1 = 9.
void rthf_begin_segment(void) {
    const uint32_t slot = s_rthf_head & 7;
    glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot * 4 + uint32_t(s_rthf_nseg[slot] - 1)]);
}

}  // namespace

// Needs every entry point used for timing; a PSX_DYNRES_GPU_TIMER value beginning with 0 turns the
// queries off.
int gpu_timer_usable(void) {
    const char *v = std::getenv("PSX_DYNRES_GPU_TIMER");
    return glGenQueries && glBeginQuery && glEndQuery && glGetQueryObjectui64v && glGetQueryObjectiv &&
           !(v && v[0] == '0');
}

// Opens a measuring window and notes the baselines. rthf_close ends it, and the caller checks that
// none is open yet.
void rthf_open(void) {
    // Tested once, here, because creating the queries needs the context to be current on this
    // thread.
    if (s_rthf_qok < 0) {
        s_rthf_qok = gpu_timer_usable();
        if (s_rthf_qok) glGenQueries(32, s_rthf_q);
    }
    s_rthf_open = 1;
    s_rthf_taint = s_rthf_paused = 0;
    s_rthf_excl = 0;
    s_rthf_t0 = perf_ns();
    s_rthf_idle0 = rt_render_idle_ns();
    s_rthf_swap0 = s_rthf_swap_ns;
    s_rthf_has_q = 0;
    // A slot is free while at most seven windows are pending. With eight pending, this window is
    // timed by the CPU alone instead of overwriting queries whose results are still due.
    if (s_rthf_qok == 1 && s_rthf_head - s_rthf_tail <= 7) {
        s_rthf_has_q = 1;
        s_rthf_nseg[s_rthf_head & 7] = 1;
        rthf_begin_segment();
    }
}

namespace {

// Collects finished windows oldest first and stops at the first one not ready, so it does not
// stall the render thread waiting for the GPU.
void harvest(void) {
    if (s_rthf_qok != 1) return;
    while (s_rthf_tail != s_rthf_head) {
        const uint32_t t = s_rthf_tail & 7;
        const int n = s_rthf_nseg[t];
        if (n > 0) {
            GLint ready = 0;
            // Checking the last segment is enough, as results of one query target become available
            // in order.
            glGetQueryObjectiv(s_rthf_q[t * 4 + uint32_t(n - 1)], GL_QUERY_RESULT_AVAILABLE, &ready);
            if (!ready) return;
        }
        uint64_t gpu = 0;
        for (int k = 0; k < n; ++k) {
            GLuint64 v = 0;
            glGetQueryObjectui64v(s_rthf_q[t * 4 + uint32_t(k)], GL_QUERY_RESULT, &v);
            gpu += v;
        }
        const uint64_t cpu = s_rthf_slot_cpu[t];
        s_rthf_cpu_ns += cpu;
        s_rthf_gpu_ns += gpu;
        ++s_rthf_gpu_frames;
        // CPU and GPU work side by side, so the slower of the two is the cost: 6 ms of CPU and 9
        // ms of GPU count as 9 ms.
        s_rthf_cost_ns += cpu > gpu ? cpu : gpu;
        ++s_rthf_frames;
        ++s_rthf_tail;
    }
}

}  // namespace

void rthf_close(void) {
    if (!s_rthf_open) return;
    // A pause has ended the running query. Resuming starts one again, so the glEndQuery below has
    // a query to end, and the paused time gets excluded.
    if (s_rthf_paused) rthf_resume();
    s_rthf_open = 0;
    // A spoilt window still has to end its query, since GL allows one active query per target and
    // the next window could not begin otherwise.
    if (s_rthf_taint) {
        if (s_rthf_has_q) {
            glEndQuery(GL_TIME_ELAPSED);
            ++s_rthf_head;
            s_rthf_tail = s_rthf_head;
        }
        ++s_rthf_dropped;
        return;
    }
    const uint64_t now = perf_ns(), wall = now - s_rthf_t0;
    // Takes pauses, swaps and idle waiting off the wall time. A window of 16 ms with 9 ms idle and
    // 2 ms in swaps leaves 5 ms of CPU.
    const uint64_t excluded = s_rthf_excl + (s_rthf_swap_ns - s_rthf_swap0) + (rt_render_idle_ns() - s_rthf_idle0);
    // The parts are measured separately and may add up to more than the wall time; the test keeps
    // the unsigned subtraction from wrapping.
    const uint64_t cpu = excluded >= wall ? 0 : wall - excluded;
    if (fg_exec_on()) {
        const double swap = double(s_rthf_swap_ns - s_rthf_swap0) / 1e9;
        // The first sample is taken whole, later ones weigh a tenth: an average of 4 ms followed
        // by 6 ms becomes 4.2 ms.
        s_real_ema = s_real_ema > 0 ? 0.9 * s_real_ema + 0.1 * double(cpu) / 1e9 : double(cpu) / 1e9;
        s_swap_ema = s_swap_ema > 0 ? 0.9 * s_swap_ema + 0.1 * swap : swap;
        fg_exec_note_costs(s_real_ema, s_swap_ema);
    }
    if (s_rthf_has_q) {
        glEndQuery(GL_TIME_ELAPSED);
        // The CPU time waits in the slot until harvest has the GPU time to compare it with.
        // Without a query it goes straight into the totals.
        s_rthf_slot_cpu[s_rthf_head & 7] = cpu;
        ++s_rthf_head;
    } else {
        s_rthf_cpu_ns += cpu;
        s_rthf_cost_ns += cpu;
        ++s_rthf_frames;
    }
    harvest();
}

void rthf_note_swap(uint64_t ticks) {
    const uint64_t f = sdl3::SDL_GetPerformanceFrequency();
    if (f) s_rthf_swap_ns += uint64_t((unsigned __int128)ticks * 1000000000u / f);
}

void rthf_end_query(void) {
    if (s_rthf_open && s_rthf_has_q) glEndQuery(GL_TIME_ELAPSED);
}

// Leaves out work that is not part of the frame. The GPU query ends here as well, and rthf_resume
// goes on with the slot's next one.
void rthf_pause(void) {
    if (!s_rthf_open || s_rthf_paused) return;
    s_rthf_paused = 1;
    s_rthf_pause_t0 = perf_ns();
    s_rthf_pause_swap = s_rthf_swap_ns;
    if (s_rthf_has_q) glEndQuery(GL_TIME_ELAPSED);
}

void rthf_resume(void) {
    if (!s_rthf_open || !s_rthf_paused) return;
    s_rthf_paused = 0;
    s_rthf_excl += perf_ns() - s_rthf_pause_t0;
    // Swaps made during the pause already lie inside the excluded span; putting the old total back
    // keeps them from being subtracted twice.
    s_rthf_swap_ns = s_rthf_pause_swap;
    if (!s_rthf_has_q) return;
    int &n = s_rthf_nseg[s_rthf_head & 7];
    // A slot has four queries. A fifth segment reuses the last one, which loses its earlier
    // result, so the window is tainted; the query still has to run because rthf_close will end it.
    if (n >= 4) s_rthf_taint = 1;
    else ++n;
    rthf_begin_segment();
}

// Unpacks the flags of one record for the ws_ functions; gl_rth_exec clears s_rthx_prim when the
// record is done.
void rthx_flags_set(uint16_t flags) {
    s_rthx_prim = flags & RR_FLAG_WS_CONTEXT ? 1 : 0;
    s_rthx_tagged = flags & RR_FLAG_WS_UI ? 1 : 0;
    s_rthx_backdrop = (flags >> RR_FLAG_WS_BACKDROP_SHIFT) & 3;
}

}  // namespace glr

using namespace glr;

namespace {

// The table that draws at once. The recording slots fall back to it and the executor replays
// through it, so both ways end in the same code.
const psx_gpu_backend *imm(void) { return gl_backend_immediate(); }

// ---- the recording table ----

void rtb_init(uint16_t *vram) {
    // Initialising works on the GL state directly, so the context has to be back with the producer
    // first.
    if (s_rth_on && !rt_on_render_thread()) rth_take("init");
    if (s_rth_on) s_rth_vram_pub = vram;
    imm()->init(vram);
    // The init above bound the core's buffer; if the context is not held, drawing must return to
    // the private copy.
    if (s_rth_on && !rt_held()) use_vram(s_rth_vram_priv);
}

void rtb_set_scale(int32_t scale) {
    rth_take("set_scale");
    imm()->set_scale(scale);
}
// While recording, the render thread may change s_out_scale during a replay, so the producer reads
// its mirror.
int32_t rtb_scale(void) { return rth_recording() ? s_rthm_scale : s_out_scale; }
void    rtb_set_texture_filter(int32_t mode) {
    rth_take("texture_filter");
    imm()->set_texture_filter(mode);
}
int32_t rtb_texture_filter(void) { return s_tex_filter; }

// A recorded slot: the record when recording applies, else the immediate path.
#define RTB_RECORD(record, immediate) \
    do {                              \
        if (rth_record_mode()) {      \
            record;                   \
            return;                   \
        }                             \
        immediate;                    \
    } while (0)

void rtb_set_semi_transparency(int32_t enabled, uint32_t mode) {
    RTB_RECORD(rr_record_set_semi_transparency(enabled, mode), imm()->set_semi_transparency(enabled, mode));
}
void rtb_set_mask_bits(int32_t set, int32_t check) {
    RTB_RECORD(rr_record_set_mask_bits(set, check), imm()->set_mask_bits(set, check));
}
void rtb_set_texture_window(uint32_t word) {
    RTB_RECORD(rr_record_set_texture_window(word), imm()->set_texture_window(word));
}
void rtb_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw) {
    RTB_RECORD(rr_record_set_color_modulation(r, g, b, raw), imm()->set_color_modulation(r, g, b, raw));
}
void rtb_set_precise_triangle(int32_t v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    RTB_RECORD(rr_record_set_precise_triangle(v, x0, y0, x1, y1, x2, y2),
               imm()->set_precise_triangle(v, x0, y0, x1, y1, x2, y2));
}
void rtb_set_perspective_triangle(int32_t v, float q0, float q1, float q2) {
    RTB_RECORD(rr_record_set_perspective_triangle(v, q0, q1, q2), imm()->set_perspective_triangle(v, q0, q1, q2));
}
void rtb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) {
    RTB_RECORD(rr_record_fill_rect(x, y, w, h, c), imm()->fill_rect(x, y, w, h, c));
}
void rtb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    RTB_RECORD(rr_record_copy_rect(sx, sy, dx, dy, w, h), imm()->copy_rect(sx, sy, dx, dy, w, h));
}
// In the draw slots rth_flags() stands inside the macro argument, so it is evaluated just on the
// recording path and at the moment of the draw.
void rtb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t c) {
    RTB_RECORD(rr_record_draw_flat_triangle(rth_flags(), x0, y0, x1, y1, x2, y2, c),
               imm()->draw_flat_triangle(x0, y0, x1, y1, x2, y2, c));
}
void rtb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                               int32_t y2, uint16_t c2) {
    RTB_RECORD(rr_record_draw_gouraud_triangle(rth_flags(), x0, y0, c0, x1, y1, c1, x2, y2, c2),
               imm()->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2));
}
void rtb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint16_t cx, uint16_t cy,
                                uint16_t tp) {
    RTB_RECORD(rr_record_draw_textured_triangle(rth_flags(), x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp),
               imm()->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp));
}
void rtb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                       int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                       int32_t u2, int32_t v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t tp,
                                       int32_t raw) {
    RTB_RECORD(rr_record_draw_shaded_textured_triangle(rth_flags(), x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2,
                                                       u2, v2, c2, cx, cy, tp, raw),
               imm()->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx,
                                                    cy, tp, raw));
}
void rtb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) {
    RTB_RECORD(rr_record_draw_flat_rect(rth_flags(), x, y, w, h, c), imm()->draw_flat_rect(x, y, w, h, c));
}
void rtb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t cx,
                            uint16_t cy, uint16_t tp) {
    RTB_RECORD(rr_record_draw_textured_rect(rth_flags(), x, y, w, h, u, v, cx, cy, tp),
               imm()->draw_textured_rect(x, y, w, h, u, v, cx, cy, tp));
}
void rtb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ua, int32_t va, int32_t ub,
                                   int32_t vb, uint16_t cx, uint16_t cy, uint16_t tp) {
    RTB_RECORD(rr_record_draw_textured_rect_scaled(rth_flags(), x, y, w, h, ua, va, ub, vb, cx, cy, tp),
               imm()->draw_textured_rect_scaled(x, y, w, h, ua, va, ub, vb, cx, cy, tp));
}
void rtb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c) {
    RTB_RECORD(rr_record_draw_line(rth_flags(), x0, y0, x1, y1, c), imm()->draw_line(x0, y0, x1, y1, c));
}
void rtb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1) {
    RTB_RECORD(rr_record_draw_shaded_line(rth_flags(), x0, y0, c0, x1, y1, c1),
               imm()->draw_shaded_line(x0, y0, c0, x1, y1, c1));
}
// The caller needs the pixels on return, which a queued record cannot give; the other slots that
// read back take the context for the same reason.
int32_t rtb_render_display(uint32_t *px, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t rows) {
    rth_take("render_display");
    return imm()->render_display(px, stride, x, y, w, rows);
}
int32_t rtb_render_display_hires(uint32_t *px, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t rows) {
    rth_take("render_display_hires");
    return imm()->render_display_hires(px, stride, x, y, w, rows);
}
void rtb_vram_write(int32_t x, int32_t y, uint16_t v) {
    RTB_RECORD(rr_record_vram_write(x, y, v), imm()->vram_write(x, y, v));
}
// A single read makes the rest of the frame run immediately, as the context is not given back
// before the frame boundary.
uint16_t rtb_vram_read(int32_t x, int32_t y) {
    rth_take("vram_read");
    return imm()->vram_read(x, y);
}
void rtb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src) {
    if (rth_record_mode()) {
        if (rr_record_vram_transfer_in(x, y, w, h, src)) return;
        // An upload the ring cannot carry is done directly. Taking the context first keeps it in
        // order behind the records already queued.
        rth_take("oversize_upload");
    }
    imm()->vram_transfer_in(x, y, w, h, src);
}
void rtb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
    rth_take("vram_transfer_out");
    imm()->vram_transfer_out(x, y, w, h, dst);
}
void rtb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (rth_record_mode()) {
        // The mirror and the record both hold the values as given; rtb_get_draw_area clamps them
        // on the way out.
        s_rthm_area[0] = x1, s_rthm_area[1] = y1, s_rthm_area[2] = x2, s_rthm_area[3] = y2;
        rr_record_set_draw_area(x1, y1, x2, y2);
        return;
    }
    imm()->set_draw_area(x1, y1, x2, y2);
}
// The immediate path clamps what the software rasteriser holds; the mirror answers the same way.
void rtb_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2) {
    if (!rth_recording()) {
        imm()->get_draw_area(x1, y1, x2, y2);
        return;
    }
    // An area from -8 to 1100 across reads back as 0 to 1023, and rows are held to 0 to 511 in the
    // same way.
    auto cx = [](int32_t v) { return v < 0 ? 0 : (v > 1023 ? 1023 : v); };
    auto cy = [](int32_t v) { return v < 0 ? 0 : (v > 511 ? 511 : v); };
    if (x1) *x1 = cx(s_rthm_area[0]);
    if (y1) *y1 = cy(s_rthm_area[1]);
    if (x2) *x2 = cx(s_rthm_area[2]);
    if (y2) *y2 = cy(s_rthm_area[3]);
}
void rtb_set_draw_offset(int32_t x, int32_t y) {
    RTB_RECORD(rr_record_set_draw_offset(x, y), imm()->set_draw_offset(x, y));
}

// Forgets the surfaces and the current target, because they belong to the old width.
void mirror_reset(int width) {
    s_rthm_wide_w = width;
    for (int &b : s_rthm_base) b = -1;
    s_rthm_cur = 0;
}

// 1 when base b has a mirrored surface, claiming a free one when the GPU could make it.
int mirror_claim(int b) {
    if (!s_raster_ok || s_rthm_wide_w <= 0) return 0;
    for (int v : s_rthm_base)
        if (v == b) return 1;
    // The surface must fit at the larger of the two scales, in width and in its 512 rows. With a
    // GL limit of 4096, a width of 640 fits at scale 4 (2560 by 2048) but not at 8 (5120).
    const int m = s_rthm_scale > s_alloc_scale ? s_rthm_scale : s_alloc_scale;
    if (s_gl_max_dim > 0 && (s_gl_max_dim < s_rthm_wide_w * m || s_gl_max_dim < 512 * m)) return 0;
    // There are four slots and none is evicted; when all are taken the answer is 0.
    for (int &v : s_rthm_base)
        if (v < 0) {
            v = b;
            return 1;
        }
    return 0;
}

void rtb_wide_configure(int32_t width, int32_t offset) {
    if (!rth_record_mode()) {
        imm()->wide_configure(width, offset);
        return;
    }
    if (s_raster_ok) {
        // A width below 1 turns the wide surfaces off and also zeroes the offset that gets
        // recorded. An unchanged width keeps the claimed surfaces and updates the offset alone.
        if (width < 1) {
            mirror_reset(0);
            offset = 0;
        } else if (width != s_rthm_wide_w) {
            mirror_reset(width);
        }
        s_rthm_wide_off = width < 1 ? 0 : offset;
    }
    rr_record_wide_configure(width, offset);
}
void rtb_wide_set_view(int32_t e, int32_t s, int32_t l, int32_t r) {
    RTB_RECORD(rr_record_wide_set_view(e, s, l, r), imm()->wide_set_view(e, s, l, r));
}
void rtb_wide_set_target(int32_t base) {
    if (!rth_record_mode()) {
        imm()->wide_set_target(base);
        return;
    }
    // Predicts whether the replay will have a wide target for this base. The record is sent either
    // way, and the render thread decides for itself.
    s_rthm_cur = mirror_claim(base);
    rr_record_wide_set_target(base);
}
void rtb_wide_disable_target(void) {
    if (!rth_record_mode()) {
        imm()->wide_disable_target();
        return;
    }
    s_rthm_cur = 0;
    rr_record_wide_disable_target();
}
void rtb_wide_clear(int32_t base, int32_t y, int32_t h, uint16_t c) {
    if (!rth_record_mode()) {
        imm()->wide_clear(base, y, h, c);
        return;
    }
    // Clearing can claim a surface as well. With the ablate setting at 1 the mirror stays as it
    // is, though the record is still sent.
    if (gl_renderer_get_ws_ablate() != 1) mirror_claim(base);
    rr_record_wide_clear(base, y, h, c);
}
void rtb_wide_clear_margins(int32_t base, int32_t y, int32_t h, uint16_t c, uint32_t sides) {
    if (!rth_record_mode()) {
        imm()->wide_clear_margins(base, y, h, c, sides);
        return;
    }
    // Margins exist only with a positive offset, so without one no surface is claimed.
    if (gl_renderer_get_ws_ablate() != 1 && s_rthm_wide_off > 0) mirror_claim(base);
    rr_record_wide_clear_margins(base, y, h, c, sides);
}
int32_t rtb_render_wide_display(uint32_t *px, int32_t stride, int32_t base, int32_t y, int32_t rows) {
    rth_take("render_wide_display");
    return imm()->render_wide_display(px, stride, base, y, rows);
}
int32_t rtb_wide_dump_full(uint32_t *px, int32_t max, int32_t *w, int32_t *h, int32_t base) {
    rth_take("wide_dump_full");
    return imm()->wide_dump_full(px, max, w, h, base);
}
#undef RTB_RECORD

// Filled by position: a slot added to psx_gpu_backend or moved there must be added or moved here
// at the same place.
const psx_gpu_backend GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
};

// ---- the executor ----

}  // namespace

// Keeps pointers to the overlay pixels, not copies, so their memory must last until the present is
// over. A missing image gets size 0 by 0 whatever the header says.
void glr::rth_overlay_set(const RenderPresentPayload *head, const uint32_t *const pixels[4]) {
    s_rth_ov = GlRthOverlay{};
    s_rth_ov.needs_present = head->osd_needs_present;
    s_rth_ov.slide = head->rewind_slide;
    for (int i = 0; i < 4; ++i) {
        s_rth_ov.pixels[i] = pixels[i];
        s_rth_ov.w[i] = pixels[i] ? head->widths[i] : 0;
        s_rth_ov.h[i] = pixels[i] ? head->heights[i] : 0;
    }
    s_rth_ov.display_x = head->args[6];
    s_rth_ov.display_y = head->args[7];
    // Set after the other fields, as rth_replaying() takes it to mean that the overlay is ready to
    // use.
    s_rth_ov.active = 1;
}

namespace {

void exec_present(uint16_t opcode, const RenderPresentPayload *head, const uint32_t *const pixels[4]) {
    // A present is stale when more than one frame is queued and the previous one was not skipped.
    // So while the queue stays long, every other present is still shown and the picture keeps
    // moving.
    const int stale = s_stale_decided >= 0 ? s_stale_decided : rt_frames_ahead() > 1 && !s_skipped_last;
    s_stale_decided = -1;
    if (stale) {
        ++s_rth_presents_stale;
        s_skipped_last = 1;
        return;
    }
    s_skipped_last = 0;
    rth_overlay_set(head, pixels);
    const int32_t *a = head->args;
    if (opcode == RR_OP_PRESENT_VRAM) gl_renderer_present_vram(a[0], a[1], a[2], a[3], a[4], a[5]);
    else gl_renderer_present_wide_fbo(a[0], a[1], a[2], a[3]);
    // A resolution change asked for meanwhile waits until the present has finished, so the
    // surfaces are not changed under it.
    if (s_dyn_pending) {
        const int level = s_dyn_pending;
        s_dyn_pending = 0;
        dyn_apply(level);
    }
    s_rth_ov.active = 0;
}

void exec_ws_mode(int32_t flat, int32_t vp, int32_t bg) {
    s_rths_flat_bd = flat, s_rths_vp_w = vp, s_rths_bg_full = bg;
}

// The display snapshot came with the record, because the live display registers may already belong
// to a later frame. It is valid just for the dyn_apply call.
void exec_scale_step(int32_t scale, int32_t disabled, int32_t x, int32_t y, int32_t w, int32_t h) {
    s_dyn_rth_disp = GlDisplaySnapshot{disabled, x, y, w, h};
    s_dyn_rth_disp_valid = 1;
    dyn_apply(scale);
    s_dyn_rth_disp_valid = 0;
}

// Also filled by position; the order must follow RenderRingExtras.
const RenderRingExtras k_extras = {
    gl_renderer_draw_projected_triangle,
    gl_renderer_note_wide_triangle_recovery,
    gl_renderer_set_interpolation_suspended,
    exec_present,
    exec_ws_mode,
    gl_renderer_fbo_peek,
    exec_scale_step,
    nullptr,  // frame ticks close frame-cost windows, which are not measured here
    nullptr,  // frame-generation sources are taken by the capture step
};

// Frame generation sees every record first: its capture, and its own present step.
int fg_exec_step(const RenderRingRecord *header, const void *payload) {
    // Returns 1 when the record has been dealt with here and 0 when normal decoding should go on.
    const uint16_t op = header->opcode;
    if (op != RR_OP_PRESENT_VRAM && op != RR_OP_PRESENT_WIDE) return fg_capture(header, payload);
    // A payload too short for a present is left to the normal decoder instead of being read past
    // its end.
    if (header->payload_size < sizeof(RenderPresentPayload)) return 0;
    // Decided once and handed on through s_stale_decided: the queue length can change before
    // exec_present runs, and the two would then disagree about the same frame.
    const int stale = rt_frames_ahead() > 1 && !s_skipped_last;
    if (!fg_on_present(op, payload, header->payload_size, stale)) return 1;
    s_stale_decided = stale;
    return 0;
}

// Runs one record on the render thread. Its flags are set before anything draws and cleared after,
// so that no later work sees them.
void gl_rth_exec(void *, const RenderRingRecord *header, const void *payload) {
    rthx_flags_set(header->flags);
    if (header->opcode == RR_OP_FRAME_TICK) {
        // The tick ends the measured frame. The next record of any other kind opens a new window
        // if measuring is still wanted.
        rthf_close();
        return;
    }
    if (!s_rthf_open && s_rthf_want.load(std::memory_order_relaxed)) rthf_open();
    if (fg_exec_on() && fg_exec_step(header, payload)) {
        s_rthx_prim = 0;
        return;
    }
    // Fills and uploads ask the render pass themselves (pass_refuse_write), as on the emulation thread.
    if (!rr_decode_backend_op(imm(), header, payload)) rr_decode_extra_op(&k_extras, header, payload);
    // Drops a decision that was not used, or it would be applied to a later present.
    s_stale_decided = -1;
    s_rthx_prim = 0;
}

void gl_rth_ctx(void *, int make_current) {
    if (make_current) {
        pt_make_drawing_current();
        return;
    }
    // Frame generation is told while the context is still current, before it is detached below.
    if (rt_on_render_thread() && fg_exec_on()) fg_context_lost();
    // Submits the queued GL commands before the context leaves this thread, so the thread that
    // takes it next finds them under way.
    glFlush();
    sdl3::SDL_GL_MakeCurrent(s_win, nullptr);
    // The parked time and another thread's GL work would spoil both clocks of an open window.
    if (rt_on_render_thread() && s_rthf_open) s_rthf_taint = 1;
}

// Owns the private copy; s_rth_vram_priv is a second pointer to the same memory, and the two are
// cleared together.
uint16_t *s_priv_alloc = nullptr;

}  // namespace

// Replays a stored present through the same table with the caller's stale decision, so
// exec_present does not apply its own rule to it.
void glr::rth_present_record(uint16_t opcode, const void *payload, uint32_t size, int stale) {
    const RenderRingRecord header{0, opcode, 0, size, 0};
    s_stale_decided = stale;
    rr_decode_extra_op(&k_extras, &header, payload);
    s_stale_decided = -1;
}

const psx_gpu_backend *gl_rt_backend(void) { return &GL_RT_BACKEND; }

// Whether the render thread may own the context now. It is asked at the start and again at every
// frame boundary, so the mode can pause for a 24-bit display or a render pass and continue later.
int gl_rth_eligible(void) {
    if (!s_raster_ok || !s_ctx) return 0;
    if (s_cpu_auth_dual || s_hd_mode) return 0;
    // The 24-bit skip is the render thread's while it runs; the display test below covers it then.
    if ((!s_rth_on || rt_held()) && s_depth24_skip_up) return 0;
    if (gpu_display_is_depth24() || s_interp_enabled || s_pass_active) return 0;
    if (psx_netplay_active() || psx_openxr_session_active()) return 0;
    return gr_backend() == 1;
}

// Returns 1 when the thread runs, also if it did before, and 0 with the state put back when it
// cannot. The frames allowed ahead are held to 1 to 8, so 0 becomes 1 and 20 becomes 8.
int gl_renderer_render_thread_start(int32_t frames) {
    if (s_rth_on) return 1;
    if (!s_ctx || !s_raster_ok || !s_vram || !gl_rth_eligible()) return 0;
    s_priv_alloc = static_cast<uint16_t *>(std::malloc(k_vram_bytes));
    if (!s_priv_alloc) return 0;
    sdl3::SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    // Batched draws and uploads still refer to the present VRAM, so they go to GL before it is
    // copied and the pointer changes.
    flush_batches();
    flush_uploads_if_any();
    std::memcpy(s_priv_alloc, s_vram, k_vram_bytes);
    s_rth_vram_priv = s_priv_alloc;
    s_rth_vram_pub = s_vram;
    mirror_refresh();
    // Forgets the mode sent in an earlier run, so the new render thread receives it afresh.
    s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
    s_skipped_last = 0;
    use_vram(s_rth_vram_priv);
    // Set before rt_start, since the new thread may test it as soon as it runs.
    s_rth_on = 1;
    pt_begin();
    fg_gl_install();
    const RenderThreadConfig config{s_rth_ring_size, frames < 1 ? 1 : (frames > 8 ? 8 : frames), gl_rth_exec, gl_rth_ctx,
                                    nullptr, fg_tick};
    if (!rt_start(&config)) {
        // Undoes the steps above; the public copy is bound again before the private one is freed,
        // so s_vram does not point into freed memory.
        pt_end();
        s_rth_on = 0;
        use_vram(s_rth_vram_pub);
        std::free(s_priv_alloc);
        s_priv_alloc = s_rth_vram_priv = nullptr;
        return 0;
    }
    gr_refresh_backend();
    return 1;
}

void gl_renderer_render_thread_stop(void) {
    if (!s_rth_on) return;
    // The thread stops first, because until then it may still draw into the private copy that is
    // freed below.
    rt_stop();
    pt_end();
    s_rth_on = 0;
    use_vram(s_rth_vram_pub);
    std::free(s_priv_alloc);
    s_priv_alloc = s_rth_vram_priv = nullptr;
    // Comes after s_rth_on has changed, so the backend choice is made again with the new state.
    gr_refresh_backend();
}

int gl_renderer_render_thread_active(void) { return s_rth_on; }

// Returns the previous setting, so a caller can put it back.
int gl_renderer_render_thread_measure(int on) { return s_rthf_want.exchange(on != 0); }

// Order: frames, cost, CPU time, GPU time, frames with GPU time, dropped windows; times in
// nanoseconds. The values are loaded one by one, so together they need not show a single moment.
void gl_renderer_render_thread_costs(uint64_t out[6]) {
    if (!out) return;
    out[0] = s_rthf_frames, out[1] = s_rthf_cost_ns, out[2] = s_rthf_cpu_ns, out[3] = s_rthf_gpu_ns;
    out[4] = s_rthf_gpu_frames, out[5] = s_rthf_dropped;
}

void gl_renderer_render_thread_frame_boundary(void) {
    if (!s_rth_on) return;
    fg_exec_frame_boundary(double(rt_now_ns()) / 1e9);
    // The one place where a held context goes back to the render thread, so a take in mid-frame
    // lasts until here. If the mode is no longer allowed, the context is taken or stays held.
    if (rt_held()) {
        if (gl_rth_eligible()) release_to_render();
    } else if (!gl_rth_eligible()) {
        rth_take("ineligible");
    }
    // The tick goes in before the frame ends, so it is the last record of the frame it measures.
    // Nothing is recorded while the context is held.
    if (!rt_held() && s_rthf_want.load(std::memory_order_relaxed)) rr_record_frame_tick();
    rt_frame_end();
}

void gl_renderer_render_thread_sync(const char *reason) { rth_take(reason); }

// When recorded, dst is filled at the replay, not on return, so it must stay valid until then.
// When the context is held or must be taken, the pixels are there on return.
int gl_renderer_fbo_peek_deferred(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
    if (rth_record_mode()) {
        // Checked before recording, as a bad rectangle found at the replay could no longer be
        // reported to the caller.
        if (!s_raster_ok || !s_ctx || !dst || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512)
            return 0;
        return rr_record_fbo_peek_deferred(x, y, w, h, dst);
    }
    rth_take("fbo_peek");
    return gl_renderer_fbo_peek(x, y, w, h, dst);
}

namespace {

// Appends one part; false once the buffer is full (the length still counts the whole part).
bool json_part(char *buf, int size, int *len, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
bool json_part(char *buf, int size, int *len, const char *fmt, ...) {
    // Keeps later parts from writing once the buffer is full. With size 100 and 90 used, a part of
    // 25 brings the length to 115; the next call stops here.
    if (*len >= size) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *len, size_t(size - *len), fmt, ap);
    va_end(ap);
    if (n < 0) return false;
    *len += n;
    // The text is cut but still ended with a zero by vsnprintf, and the length tells the caller
    // how much room was needed.
    return *len < size;
}

double ms(uint64_t ns) { return double(ns) / 1e6; }

}  // namespace

// Writes members without the outer braces, for the caller to embed. A result of size or more means
// the text was cut.
int gl_renderer_render_thread_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    RenderThreadStats st{};
    rt_get_stats(&st);
    RenderAcquireEvent ev[16];
    const int nev = rt_acquire_events(ev, 16);
    int len = 0;
    if (!json_part(buf, size, &len,
               "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%" PRIu64 ",\"bytes\":%" PRIu64
               ",\"frames_produced\":%" PRIu64 ",\"frames_consumed\":%" PRIu64 ",\"presents\":%" PRIu64
               ",\"presents_stale\":%" PRIu64 ",\"acquires\":%" PRIu64 ",\"releases\":%" PRIu64
               ",\"oversize\":%" PRIu64 ",\"backpressure_waits\":%" PRIu64 ",\"backpressure_ms\":%.3f"
               ",\"ring_full_waits\":%" PRIu64 ",\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f"
               ",\"render_idle_ms\":%.3f,\"ring_high_water\":%" PRIu64 ",\"recent_acquires\":[",
               s_rth_on, st.held, st.max_ahead, st.records, st.bytes, st.frames_produced, st.frames_consumed,
               s_rth_presents.load(), s_rth_presents_stale.load(), st.acquires, st.releases, st.oversize,
               st.ahead_waits, ms(st.ahead_wait_ns), st.full_waits, ms(st.full_wait_ns), ms(st.acquire_ns),
               ms(st.busy_ns), ms(st.idle_ns), st.high_water))
        return len;
    // At most the 16 events asked for above are listed; the comma goes before each one but the
    // first.
    for (int i = 0; i < nev; ++i) {
        // Reasons are literals of this module: no character needs escaping.
        if (!json_part(buf, size, &len, "%s{\"frame\":%" PRIu64 ",\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "",
                   ev[i].frames_produced, double(ev[i].wait_ns) / 1e3, ev[i].reason))
            return len;
    }
    // The trailing comma expects the present thread's members to follow. Reaching them means room
    // is left, so the size passed on is positive.
    if (!json_part(buf, size, &len, "],")) return len;
    const int n = gl_renderer_present_thread_json(buf + len, size - len);
    return len + n;
}
