// Dynamic-resolution host side: hold decisions, samples and level application.
#include "host/dynres.h"

#include "gpu/gpu.h"
#include "host/frame_pacer.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/present.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_timer.h"
#include "interp/autocompile.h"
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

// Everything a tick must remember until the next one. A last_tick of 0 marks a fresh state, so the
// next enabled tick only records baselines. pacer_wait is a running total and pacer_wait_prev its
// value at the last tick; the difference is the wait inside one interval.
struct DynresState {
    bool enabled = false;
    const DynresControllerOps *ops = nullptr;
    uint64_t last_tick = 0;
    uint64_t pacer_wait = 0, pacer_wait_prev = 0;
    GlHostLedger ledger{};  // the backend's host ledger at the last tick
    uint64_t step_cost = 0;
    int32_t last_from = 0, last_to = 0;
    double last_step_ms = 0, last_interval_ms = 0;
    bool step_happened = false;
    uint64_t steps = 0;
    int32_t win_w = -1, win_h = -1;
    bool game_started_prev = false;
    // Seconds of hold asked for by a state load, consumed by the next tick that gets past the
    // baseline step.
    double pending_hold = 0;
    // Borrowed pointer that is never freed here; the reasons stored in it are string literals. It
    // goes into the status JSON unescaped, so a new reason must not contain quotes or backslashes.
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
    // Starts at -1, a value no clock reading in seconds can equal, so the first decision counts as
    // new.
    double decided_at = -1;      // the render thread's decision last logged
    bool rt_header = false;
};
DynresTrace g_trace;

// Performance-counter ticks to seconds; a zero frequency yields 0 instead of a division by zero.
double seconds(uint64_t ticks)
{
    const uint64_t f = sdl3::SDL_GetPerformanceFrequency();
    return f ? double(ticks) / double(f) : 0.0;
}

// Disturbances after which the render thread's controller may descend several levels at once.
bool arms_descent(const char *reason)
{
    // Matches by text against the reasons built in dynres_hold_decision. Rewording one there
    // without changing it here would silently stop that disturbance from arming the descent.
    return reason && (!std::strcmp(reason, "savestate load") || !std::strcmp(reason, "game entry") ||
                      !std::strcmp(reason, "window resize"));
}

// The render thread's mean CPU and GPU milliseconds per frame between two of its cost totals.
void rt_cost_averages(const uint64_t now[6], const uint64_t mark[6], double *cpu_ms, double *gpu_ms)
{
    // Slot 0 counts frames and slot 4 counts frames with a GPU time, so each mean has its own
    // divisor. Slots 2 and 3 are nanosecond totals: 600,000,000 ns over 120 frames is 5,000,000 ns
    // each, or 5.0 ms. With no new frames the mean is 0.
    const uint64_t frames = now[0] - mark[0], gpu_frames = now[4] - mark[4];
    *cpu_ms = frames ? double(now[2] - mark[2]) / double(frames) / 1e6 : 0.0;
    *gpu_ms = gpu_frames ? double(now[3] - mark[3]) / double(gpu_frames) / 1e6 : 0.0;
}

// The levels whose upward step is still blocked, "level":seconds, comma separated and kept short.
void up_blocked_members(const DynresControllerStatus &st, int floor, int ceiling, char *out, size_t size)
{
    size_t used = 0;
    out[0] = 0;
    // The level is also the index into up_blocked_s, so the cap of 32 bounds the read whatever the
    // ceiling. Starting at 1 or above matters because the summary reports floor 0 while the
    // feature is disabled.
    for (int l = std::max(floor, 1); l <= std::min(ceiling, 32) && used < 232; ++l) {
        if (st.up_blocked_s[l] <= 0)
            continue;
        const int w = std::snprintf(out + used, size - used, "%s\"%d\":%.1f", used ? "," : "", l, st.up_blocked_s[l]);
        // snprintf returns the length it wanted, so a result reaching the end means the entry was
        // cut. Putting the terminator back at used drops the partial entry and keeps the list well
        // formed.
        if (w < 0 || used + size_t(w) >= size) {
            out[used] = 0;
            break;
        }
        used += size_t(w);
    }
}

}  // namespace

// Starts from the whole frame interval and takes away each part that was waiting or overhead; what
// remains is the load handed to the controller's sample call.
double dynres_guest_work_s(const DynresWorkInput &in)
{
    // One interpolated present per frame is the frame's own; the others are waiting.
    double interp = in.interp_present_s;
    // With 3 presents taking 6 ms together, 6 * 2/3 = 4 ms is deducted as waiting and 2 ms stays
    // as work.
    if (in.interp_presents >= 2)
        interp *= double(in.interp_presents - 1) / double(in.interp_presents);
    // A late frame's swap wait is real load, unless a render pass took part of the frame.
    const bool late = in.late_factor > 0 && in.interval_s > in.late_factor * in.period_s;
    // With a period of 20 ms and a factor of 1.25, an interval above 25 ms is late and its swap
    // wait stays in the load. A factor of 0 turns the lateness test off, so swap time is then
    // always deducted.
    const double swap = late && in.render_pass_s <= 0 ? 0.0 : in.swap_s;
    const double work =
        in.interval_s - in.pacer_s - in.idle_wait_s - swap - in.render_pass_s - interp - in.step_cost_s;
    // The parts are timed separately and can add up to more than the interval, so a negative
    // remainder becomes 0.
    return work > 0 ? work : 0.0;
}

// Tests run in rising priority: a later match replaces reason and seconds, even with a shorter
// hold. Resize and state load carry the suppressed flag over, so fast-forward plus a 2.0 s load
// hold gives "savestate load", 2.0, still suppressed. No match leaves a null reason and no hold.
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
    // Only a longer load hold wins: 2.0 s replaces a resize's 1.0 s but not a game entry's 5.0 s.
    if (in.pending_load_hold > h.seconds)
        h = DynresHold{"savestate load", in.pending_load_hold, h.suppressed};
    return h;
}

// Keeps the pointer, not a copy, so the table must outlive its use. Install it before
// dynres_start, which turns the feature off without one. The members restart, note_step_cost,
// late_factor, render_thread, descent_armed, switch_mode and status may be null; arm_descent must
// be set if render_thread can report true, and the rest are called unchecked.
void dynres_set_controller(const DynresControllerOps *ops)
{
    g_dynres.ops = ops;
}

void dynres_set_enabled(bool enabled)
{
    g_dynres.enabled = enabled;
}

// Adds to a running total, so several waits within one frame all count; the tick takes the
// difference and never clears the total.
void dynres_note_pacer_wait(uint64_t ticks)
{
    g_dynres.pacer_wait += ticks;
}

// Sets the hold rather than adding to it, so several loads before one tick still ask for 2
// seconds.
void dynres_note_state_load(void)
{
    g_dynres.pending_hold = 2.0;
}

// Smallest scale whose output covers the wanted line count, by rounding the division up. For 1080
// lines over a 240-line reference, (1080 + 239) / 240 = 5; a ceiling of 4 then limits it to 4. A
// min_lines of -1 means the display's own height.
int32_t dynres_floor_level(int32_t min_lines, int32_t ref_lines, int32_t display_lines, int32_t ceiling)
{
    const int32_t lines = min_lines == -1 ? display_lines : min_lines;
    int32_t floor = 1;
    if (lines >= 2 && ref_lines > 0 && ref_lines < lines)
        floor = (lines + ref_lines - 1) / ref_lines;
    // std::clamp needs its lower bound not above its upper one, hence the ceiling is raised to at
    // least 1.
    return std::clamp(floor, 1, std::max(ceiling, 1));
}

void dynres_start(int32_t min_lines, int32_t ref_lines, int32_t display_lines, int32_t ceiling, bool requested)
{
    // The reset also closes the trace, so a trace has to be opened after this call to survive it.
    dynres_reset();
    const DynresControllerOps *ops = g_dynres.ops;
    if (!ops || ceiling <= 1) {
        g_dynres.enabled = false;
        if (requested)
            std::printf("korvalith: dynamic resolution off: the internal scale is fixed here (1x, the "
                        "high-resolution window, or dual raster)\n");
        return;
    }
    const int32_t floor = dynres_floor_level(min_lines, ref_lines, display_lines, ceiling);
    const int32_t forced = ops->restart ? ops->restart(floor) : 0;
    // A forced level keeps the ticks running even when floor and ceiling leave no range to move
    // in.
    g_dynres.enabled = floor < ceiling || forced > 0;
    std::printf("korvalith: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                floor < ceiling ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * ref_lines,
                ceiling * ref_lines);
}

void dynres_reset(void)
{
    const DynresControllerOps *ops = g_dynres.ops;
    // Replacing the whole struct also clears enabled and last_tick: ticks do nothing until the
    // feature is enabled again, and the first one after that only takes baselines. The controller
    // table is the one thing carried over.
    g_dynres = DynresState{};
    g_dynres.ops = ops;
    dynres_trace_close();
}

// Closes any running trace first, so a null, empty or unusable path still ends the previous one.
bool dynres_trace_open(const char *path)
{
    dynres_trace_close();
    if (!path || !*path)
        return false;
    // O_CLOEXEC keeps child processes from inheriting the trace descriptor; an existing file is
    // truncated.
    const int fd = ::open(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        std::printf("korvalith: dynamic resolution trace %s not opened: %s\n", path, std::strerror(errno));
        // fdopen takes ownership of the descriptor only on success, so after a failure it must be
        // closed here. The message comes first because close may overwrite errno.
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
    // Clearing the whole struct also resets the row counters and rt_header, so the next file gets
    // its own render-thread header.
    g_trace = DynresTrace{};
}

// Switches the level at once and records what it cost. Both the tick and psx_dynres_force end up
// here; an unchanged level or a refused step leaves every figure as it was.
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
    if (ops->note_step_cost)
        ops->note_step_cost(seconds(cost));
    // Accumulates until the next tick, which deducts it so that the switch itself is not mistaken
    // for guest load.
    g_dynres.step_cost += cost;
    g_dynres.last_from = from;
    g_dynres.last_to = level;
    g_dynres.last_step_ms = seconds(cost) * 1000.0;
    g_dynres.step_happened = true;
    ++g_dynres.steps;
}

// Runs once per frame interval: measure the interval, work out holds, let the controller sample,
// log, then apply the level it returned.
void dynres_tick(void)
{
    DynresState &d = g_dynres;
    if (!d.enabled || !g_gl_active || !d.ops)
        return;
    const uint64_t now = sdl3::SDL_GetPerformanceCounter();
    GlHostLedger ledger{};
    gl_renderer_host_ledger(&ledger);
    // There is no earlier point to measure from, so only baselines are stored. Recording
    // game_started_prev here means a game already running does not trigger the "game entry" hold.
    if (d.last_tick == 0) {
        d.last_tick = now;
        d.ledger = ledger;
        d.pacer_wait_prev = d.pacer_wait;
        d.game_started_prev = fntrace_is_game_started() != 0;
        return;
    }
    const double interval = seconds(now - d.last_tick);
    // A reference into the state, not a copy: every ledger difference must be taken before
    // d.ledger is overwritten below, or they would all be 0.
    const GlHostLedger &was = d.ledger;
    DynresWorkInput work_in{};
    work_in.interval_s = interval;
    work_in.period_s = g_frame_period_ms / 1000.0;
    work_in.late_factor = d.ops->late_factor ? d.ops->late_factor() : 0.0;
    work_in.pacer_s = seconds(d.pacer_wait - d.pacer_wait_prev);
    work_in.step_cost_s = seconds(d.step_cost);
    work_in.idle_wait_s = seconds(ledger.interp_sleep_ticks - was.interp_sleep_ticks);
    work_in.render_pass_s = seconds(ledger.pass_cost_ticks - was.pass_cost_ticks);
    work_in.interp_present_s = seconds(ledger.interp_present_ticks - was.interp_present_ticks);
    work_in.swap_s = seconds(ledger.swap_ticks - was.swap_ticks);
    work_in.interp_presents = ledger.interp_presents - was.interp_presents;
    d.ledger = ledger;
    d.last_tick = now;
    d.pacer_wait_prev = d.pacer_wait;
    d.step_cost = 0;
    const double t = seconds(now);
    // A step is logged one tick late, because only now is the length of the interval that
    // contained it known.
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
    // The size starts at -1, so the first measurement is not taken for a resize.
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
    in.overlay_compile = autocompile_busy() != 0;
    in.resimulating = psx_netplay_is_resimulating() != 0;
    in.window_resized = resized;
    in.pending_load_hold = d.pending_hold;
    const DynresHold hold = dynres_hold_decision(in);
    // Cleared even if another reason won, so a state load influences one decision only.
    d.pending_hold = 0;
    d.game_started_prev = started;

    // The render thread's controller takes over while the render thread runs, from the current level.
    const bool rt = d.ops->render_thread && d.ops->render_thread() != 0;
    double hold_s = hold.seconds;
    const char *reason = hold.reason;
    if (rt && arms_descent(reason))
        d.ops->arm_descent();
    // Read after arm_descent, so a disturbance on this very tick already gets the short hold.
    const bool fast = rt && d.ops->descent_armed && d.ops->descent_armed() != 0;
    if (rt != d.render_thread) {
        d.render_thread = rt;
        if (d.ops->switch_mode)
            d.ops->switch_mode(rt ? 1 : 0);
        // A controller change always brings a hold. Without an armed descent it is at least 1.0 s,
        // so a 2.0 s load hold stays 2.0; with one on the render thread it is 0.5 s.
        hold_s = rt && fast ? 0.5 : std::max(hold_s, 1.0);
        if (!reason)
            reason = rt ? "render thread started" : "render thread stopped";
    } else if (fast && hold_s > 0.5) {
        // With a descent armed, long holds are cut so the controller can react soon: the 5.0 s of
        // a game entry becomes 0.5 s.
        hold_s = 0.5;
    }
    // "boot" carries 0 seconds, so it never reaches this call and acts through the suppressed flag
    // passed to sample.
    if (hold_s > 0)
        d.ops->hold(t, hold_s);
    // The reason stays visible in the status until the controller's hold has run out, not just for
    // the tick that caused it.
    if (reason)
        d.last_reason = reason;
    else if (t > d.ops->hold_until())
        d.last_reason = "";
    const int32_t before = d.ops->current_level();
    const int32_t level = d.ops->sample(dynres_guest_work_s(work_in), hold.suppressed ? 1 : 0, t);
    DynresControllerStatus st{};
    if (d.ops->status)
        d.ops->status(t, &st);
    if (rt) {
        if (level < before)
            gl_renderer_frame_gen_hold("dynres stepped down", 0.25);
        else if (st.over)
            gl_renderer_frame_gen_hold("dynres over budget", 0.1);
        // The first tick under the render thread sets the starting totals, so the averages do not
        // include earlier frames. The other branch clears the flag, which makes a later restart
        // mark afresh.
        if (!d.rt_marked) {
            std::memcpy(d.rt_mark, st.costs, sizeof d.rt_mark);
            d.rt_marked = true;
        }
        // The time stamp tells a new decision from one already handled. It and the cost mark
        // advance even with no trace open, since the status JSON averages from the same mark.
        if (st.decision && st.decided_at != g_trace.decided_at) {
            if (g_trace.file) {
                if (!g_trace.rt_header)
                    std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                               g_trace.file);
                g_trace.rt_header = true;
                double cpu_ms = 0, gpu_ms = 0;
                rt_cost_averages(st.costs, d.rt_mark, &cpu_ms, &gpu_ms);
                std::fprintf(g_trace.file, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", t - g_trace.start, level,
                             st.load, st.bp_share, st.guest_hz, cpu_ms, gpu_ms, st.guest_bound, st.decision);
            }
            g_trace.decided_at = st.decided_at;
            std::memcpy(d.rt_mark, st.costs, sizeof d.rt_mark);
        }
    } else {
        d.rt_marked = false;
        // One row per change of the window counter, not per tick. The decision column is filled
        // only when its stamp equals the t passed to sample above, so an older decision is not
        // repeated.
        if (g_trace.file && st.windows != g_trace.windows)
            std::fprintf(g_trace.file, "%.3f,%d,%.3f,%d,%.2f,%s\n", t - g_trace.start, level, st.load, st.late,
                         st.vblank_hz, st.decision && st.decided_at == t ? st.decision : "");
        g_trace.windows = st.windows;
    }
    // Comes last, after step_cost was zeroed, so the cost of this step is charged to the next
    // interval, the one it falls in.
    dynres_apply_level(level);
}

// Any output pointer may be null. Without a controller, level and ceiling read 1; the floor reads
// 0 whenever the feature is disabled.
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

// Returns -1 when disabled, otherwise the level the controller settled on, which can differ from
// the one asked for. The step may still be refused, so the result does not prove that the switch
// happened.
int psx_dynres_force(int level)
{
    if (!g_dynres.enabled || !g_dynres.ops)
        return -1;
    const int32_t applied = g_dynres.ops->force(level);
    dynres_apply_level(applied);
    return applied;
}

// Writes bare JSON members without the enclosing braces, which the caller supplies. The return
// value is snprintf's wanted length, so size or more means the text was truncated; an encoding
// error gives 0.
int psx_dynres_status_json(char *buffer, size_t size)
{
    int enabled = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&enabled, &level, &floor, &ceiling);
    const DynresState &d = g_dynres;
    const double now = seconds(sdl3::SDL_GetPerformanceCounter());
    // hold_until is an absolute time on the same clock as now; a hold already past shows as 0.
    const double hold_left = d.ops ? std::max(d.ops->hold_until() - now, 0.0) : 0.0;
    DynresControllerStatus st{};
    if (d.ops && d.ops->status)
        d.ops->status(now, &st);
    char up[240];
    up_blocked_members(st, floor, ceiling, up, sizeof up);
    const char *decision = st.decision ? st.decision : "";
    typedef unsigned long long ull;
    int n = 0;
    if (st.render_thread) {
        double cpu_ms = 0, gpu_ms = 0;
        // Averages run from the mark set at the last decision, so they start over after each one.
        rt_cost_averages(st.costs, d.rt_mark, &cpu_ms, &gpu_ms);
        n = std::snprintf(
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
            st.bp_share, st.guest_hz, cpu_ms, gpu_ms, st.guest_bound, st.over, st.scaled_share, d.last_reason,
            hold_left, decision, ull(st.downs), ull(st.ups), ull(st.undos), ull(st.relapses), ull(st.windows),
            ull(st.held_windows), ull(st.guest_bound_windows), ull(st.thin_windows), ull(d.steps), d.last_from,
            d.last_to, d.last_step_ms, ull(st.costs[0]), ull(st.costs[4]), ull(st.costs[5]), st.down_blocked_s, up,
            ull(st.fast_downs), st.descent_armed);
    } else {
        // The step figures are the backend's own.
        GlDynresStats steps{};
        gl_renderer_dynres_stats(&steps);
        n = std::snprintf(
            buffer, size,
            "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
            "\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,"
            "\"last_to\":%d,\"last_ms\":%.3f,\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,"
            "\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,"
            "\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
            enabled, g_video_dynres ? 1 : 0, ceiling, floor, level, g_video_ref_lines, st.forced, st.load, st.late,
            st.vblank_hz, st.scaled_share, d.last_reason, hold_left, decision, ull(st.downs), ull(st.ups),
            ull(st.undos), ull(st.relapses), ull(st.windows), ull(st.held_windows), ull(steps.steps),
            ull(steps.deferred), steps.last_from, steps.last_to, steps.last_ms, d.last_interval_ms, steps.last_prep_ms,
            steps.last_seed_ms, steps.last_rects_ms, steps.last_wide_ms, ull(steps.hr_reallocs),
            ull(steps.wide_reallocs), st.step_cost_s * 1000.0, st.down_blocked_s, up);
    }
    return n < 0 ? 0 : n;
}

// Pairs the caller's time stamp, copied unchanged, with the host frame timing counters.
// guest_work_ticks is always 0 here and carries no measurement.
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
