// Dynamic-resolution host side: hold decisions, samples and level application.
#include "host/dynres.h"

#include "gpu/gpu.h"
#include "host/frame_pacer.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/present.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_timer.h"
#include "interp/fntrace.h"
#include "media/mdec.h"
#include "render_gl/gpu_gl_renderer.h"
#include "state/psx_netplay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct DynresState {
    bool enabled = false;
    const DynresControllerOps *ops = nullptr;
    uint64_t last_tick = 0;
    uint64_t pacer_wait = 0, pacer_wait_prev = 0;
    uint64_t step_cost = 0;
    int32_t last_from = 0, last_to = 0;
    double last_step_ms = 0, last_interval_ms = 0;
    bool step_happened = false;
    uint64_t steps = 0;
    int32_t win_w = -1, win_h = -1;
    bool game_started_prev = false;
    double pending_hold = 0;
    const char *last_reason = "";
    bool render_thread = false;  // which controller ran at the last tick
    // The render thread's cost totals when its last decision was logged (averages since then).
    uint64_t rt_mark[6] = {};
    bool rt_marked = false;
};
DynresState g_dynres;

// The CSV trace: kept across resets of the controller state only until dynres_reset closes it.
struct DynresTrace {
    FILE *file = nullptr;
    double start = 0;
    uint64_t windows = 0;        // the plain controller's window counter at the last row
    double decided_at = -1;      // the render thread's decision last logged
    bool rt_header = false;
};
DynresTrace g_trace;

double seconds(uint64_t ticks)
{
    const uint64_t f = sdl3::SDL_GetPerformanceFrequency();
    return f ? double(ticks) / double(f) : 0.0;
}

// Disturbances after which the render thread's controller may descend several levels at once.
bool arms_descent(const char *reason)
{
    return reason && (!std::strcmp(reason, "savestate load") || !std::strcmp(reason, "game entry") ||
                      !std::strcmp(reason, "window resize"));
}

}  // namespace

DynresHold dynres_hold_decision(const DynresHoldInput &in)
{
    DynresHold h{nullptr, 0.0, false};
    if (!in.game_started)
        h = DynresHold{"boot", 0.0, true};
    else if (!in.game_started_last_tick)
        h = DynresHold{"game entry", 5.0, false};
    if (in.fast_frame)
        h = DynresHold{"fast-forward", 1.0, true};
    if (in.no_display_or_movie)
        h = DynresHold{"FMV or no display", 1.0, true};
    if (in.overlay_compile)
        h = DynresHold{"overlay compile", 1.0, true};
    if (in.resimulating)
        h = DynresHold{"resim", 1.0, true};
    if (in.window_resized)
        h = DynresHold{"window resize", 1.0, h.suppressed};
    if (in.pending_load_hold > h.seconds)
        h = DynresHold{"savestate load", in.pending_load_hold, h.suppressed};
    return h;
}

void dynres_set_controller(const DynresControllerOps *ops)
{
    g_dynres.ops = ops;
}

void dynres_set_enabled(bool enabled)
{
    g_dynres.enabled = enabled;
}

void dynres_note_pacer_wait(uint64_t ticks)
{
    g_dynres.pacer_wait += ticks;
}

void dynres_note_state_load(void)
{
    g_dynres.pending_hold = 2.0;
}

void dynres_reset(void)
{
    const DynresControllerOps *ops = g_dynres.ops;
    g_dynres = DynresState{};
    g_dynres.ops = ops;
    dynres_trace_close();
}

bool dynres_trace_open(const char *path)
{
    dynres_trace_close();
    if (!path || !*path)
        return false;
    const int fd = ::open(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        std::printf("korvalith: dynamic resolution trace %s not opened: %s\n", path, std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    g_trace.file = f;
    g_trace.start = seconds(sdl3::SDL_GetPerformanceCounter());
    std::fputs("t_s,level,load,late,vblank_hz,decision\n", f);
    return true;
}

void dynres_trace_close(void)
{
    if (g_trace.file)
        std::fclose(g_trace.file);
    g_trace = DynresTrace{};
}

void dynres_apply_level(int32_t level)
{
    const DynresControllerOps *ops = g_dynres.ops;
    if (!ops || level == ops->current_level())
        return;
    const int32_t from = ops->current_level();
    const uint64_t before = sdl3::SDL_GetPerformanceCounter();
    if (!ops->step_now(level))
        return;
    const uint64_t cost = sdl3::SDL_GetPerformanceCounter() - before;
    g_dynres.step_cost += cost;
    g_dynres.last_from = from;
    g_dynres.last_to = level;
    g_dynres.last_step_ms = seconds(cost) * 1000.0;
    g_dynres.step_happened = true;
    ++g_dynres.steps;
}

void dynres_tick(void)
{
    DynresState &d = g_dynres;
    if (!d.enabled || !g_gl_active || !d.ops)
        return;
    const uint64_t now = sdl3::SDL_GetPerformanceCounter();
    if (d.last_tick == 0) {
        d.last_tick = now;
        d.pacer_wait_prev = d.pacer_wait;
        d.game_started_prev = fntrace_is_game_started() != 0;
        return;
    }
    const double interval = seconds(now - d.last_tick);
    const double pacer = seconds(d.pacer_wait - d.pacer_wait_prev);
    const double step_cost = seconds(d.step_cost);
    d.last_tick = now;
    d.pacer_wait_prev = d.pacer_wait;
    d.step_cost = 0;
    const double t = seconds(now);
    if (d.step_happened) {
        if (g_trace.file)
            std::fprintf(g_trace.file, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", t - g_trace.start,
                         d.ops->current_level(), d.last_from, d.last_to, d.last_step_ms, interval * 1000.0);
        d.last_interval_ms = interval * 1000.0;
        d.step_happened = false;
    }

    int w = 0, h = 0;
    if (sdl_window)
        sdl3::SDL_GetWindowSizeInPixels(sdl_window, &w, &h);
    const bool resized = d.win_w >= 0 && (w != d.win_w || h != d.win_h);
    d.win_w = w;
    d.win_h = h;

    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const bool started = fntrace_is_game_started() != 0;
    DynresHoldInput in{};
    in.game_started = started;
    in.game_started_last_tick = d.game_started_prev;
    in.fast_frame = psx_presentation_fast_forward() != 0;
    in.no_display_or_movie = info.disabled || info.depth24 || mdec_recently_active(2);
    in.resimulating = psx_netplay_is_resimulating() != 0;
    in.window_resized = resized;
    in.pending_load_hold = d.pending_hold;
    const DynresHold hold = dynres_hold_decision(in);
    d.pending_hold = 0;
    d.game_started_prev = started;

    // The render thread's controller takes over while the render thread runs, from the current level.
    const bool rt = d.ops->render_thread && d.ops->render_thread() != 0;
    double hold_s = hold.seconds;
    const char *reason = hold.reason;
    if (rt && arms_descent(reason))
        d.ops->arm_descent();
    const bool fast = rt && d.ops->descent_armed && d.ops->descent_armed() != 0;
    if (rt != d.render_thread) {
        d.render_thread = rt;
        if (d.ops->switch_mode)
            d.ops->switch_mode(rt ? 1 : 0);
        hold_s = rt && fast ? 0.5 : std::max(hold_s, 1.0);
        if (!reason)
            reason = rt ? "render thread started" : "render thread stopped";
    } else if (fast && hold_s > 0.5) {
        hold_s = 0.5;
    }
    if (hold_s > 0)
        d.ops->hold(t, hold_s);
    if (reason)
        d.last_reason = reason;
    else if (t > d.ops->hold_until())
        d.last_reason = "";
    const double work = interval - pacer - step_cost;
    const int32_t before = d.ops->current_level();
    const int32_t level = d.ops->sample(work > 0 ? work : 0.0, hold.suppressed ? 1 : 0, t);
    DynresControllerStatus st{};
    if (d.ops->status)
        d.ops->status(t, &st);
    if (rt) {
        if (level < before)
            gl_renderer_frame_gen_hold("dynres stepped down", 0.25);
        else if (st.over)
            gl_renderer_frame_gen_hold("dynres over budget", 0.1);
        if (!d.rt_marked) {
            std::memcpy(d.rt_mark, st.costs, sizeof d.rt_mark);
            d.rt_marked = true;
        }
        if (st.decision && st.decided_at != g_trace.decided_at) {
            if (g_trace.file) {
                if (!g_trace.rt_header)
                    std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                               g_trace.file);
                g_trace.rt_header = true;
                const uint64_t frames = st.costs[0] - d.rt_mark[0], gpu_frames = st.costs[4] - d.rt_mark[4];
                const double cpu_ms = frames ? double(st.costs[2] - d.rt_mark[2]) / double(frames) / 1e6 : 0.0;
                const double gpu_ms = gpu_frames ? double(st.costs[3] - d.rt_mark[3]) / double(gpu_frames) / 1e6 : 0.0;
                std::fprintf(g_trace.file, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", t - g_trace.start, level,
                             st.load, st.bp_share, st.guest_hz, cpu_ms, gpu_ms, st.guest_bound, st.decision);
            }
            g_trace.decided_at = st.decided_at;
            std::memcpy(d.rt_mark, st.costs, sizeof d.rt_mark);
        }
    } else {
        d.rt_marked = false;
        if (g_trace.file && st.windows != g_trace.windows)
            std::fprintf(g_trace.file, "%.3f,%d,%.3f,%d,%.2f,%s\n", t - g_trace.start, level, st.load, st.late,
                         st.vblank_hz, st.decision && st.decided_at == t ? st.decision : "");
        g_trace.windows = st.windows;
    }
    dynres_apply_level(level);
}

void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling)
{
    const DynresControllerOps *ops = g_dynres.ops;
    if (enabled)
        *enabled = g_dynres.enabled ? 1 : 0;
    if (level)
        *level = ops ? ops->current_level() : 1;
    if (floor)
        *floor = (g_dynres.enabled && ops) ? ops->floor_level() : 0;
    if (ceiling)
        *ceiling = ops ? ops->ceiling_level() : 1;
}

int psx_dynres_force(int level)
{
    if (!g_dynres.enabled || !g_dynres.ops)
        return -1;
    const int32_t applied = g_dynres.ops->force(level);
    dynres_apply_level(applied);
    return applied;
}

int psx_dynres_status_json(char *buffer, size_t size)
{
    int enabled = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&enabled, &level, &floor, &ceiling);
    const double now = seconds(sdl3::SDL_GetPerformanceCounter());
    const double hold_left = g_dynres.ops ? g_dynres.ops->hold_until() - now : 0.0;
    DynresControllerStatus st{};
    if (g_dynres.ops && g_dynres.ops->status)
        g_dynres.ops->status(now, &st);
    if (g_dynres.ops && g_dynres.ops->status && st.render_thread) {
        // The levels whose upward step is still blocked, "level":seconds, kept short.
        char up[240] = "";
        size_t used = 0;
        for (int l = std::max(floor, 1); l <= std::min(ceiling, 32) && used < 232; ++l) {
            if (st.up_blocked_s[l] <= 0)
                continue;
            const int w = std::snprintf(up + used, sizeof up - used, "%s\"%d\":%.1f", used ? "," : "", l,
                                        st.up_blocked_s[l]);
            if (w < 0 || used + size_t(w) >= sizeof up) {
                up[used] = 0;
                break;
            }
            used += size_t(w);
        }
        const uint64_t frames = st.costs[0] - g_dynres.rt_mark[0], gpu_frames = st.costs[4] - g_dynres.rt_mark[4];
        const double cpu_ms = frames ? double(st.costs[2] - g_dynres.rt_mark[2]) / double(frames) / 1e6 : 0.0;
        const double gpu_ms = gpu_frames ? double(st.costs[3] - g_dynres.rt_mark[3]) / double(gpu_frames) / 1e6 : 0.0;
        typedef unsigned long long ull;
        const int n = std::snprintf(
            buffer, size,
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
            "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu,"
            "\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
            "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,"
            "\"descent_armed\":%d",
            enabled, g_video_dynres ? 1 : 0, ceiling, floor, level, g_video_ref_lines, st.forced, st.load, st.budget,
            st.bp_share, st.guest_hz, cpu_ms, gpu_ms, st.guest_bound, st.over, st.scaled_share, g_dynres.last_reason,
            hold_left > 0 ? hold_left : 0.0, st.decision ? st.decision : "", ull(st.downs), ull(st.ups),
            ull(st.undos), ull(st.relapses), ull(st.windows), ull(st.held_windows), ull(st.guest_bound_windows),
            ull(st.thin_windows), ull(g_dynres.steps), g_dynres.last_from, g_dynres.last_to,
            g_dynres.last_step_ms, ull(st.costs[0]), ull(st.costs[4]), ull(st.costs[5]), st.down_blocked_s, up,
            ull(st.fast_downs), st.descent_armed);
        return n < 0 ? 0 : n;
    }
    const int n = std::snprintf(buffer, size,
                                "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
                                "\"internal_lines\":%d,\"hold\":\"%s\",\"hold_s\":%.2f,\"last_from\":%d,\"last_to\":%d,"
                                "\"last_ms\":%.3f,\"last_interval_ms\":%.3f",
                                enabled, g_video_dynres ? 1 : 0, ceiling, floor, level, g_video_ref_lines,
                                g_dynres.last_reason, hold_left > 0 ? hold_left : 0.0, g_dynres.last_from,
                                g_dynres.last_to, g_dynres.last_step_ms, g_dynres.last_interval_ms);
    return n < 0 ? 0 : n;
}

RuntimePerfSnapshot runtime_perf_snapshot(uint64_t now)
{
    HostFrameTiming timing;
    host_frame_timing(&timing);
    RuntimePerfSnapshot s{};
    s.ticks = now;
    s.frames = timing.frames;
    s.pacer_ticks = timing.pacer_ticks;
    s.guest_work_ticks = 0;
    return s;
}
