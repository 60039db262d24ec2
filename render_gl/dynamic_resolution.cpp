// render_gl/dynamic_resolution.cpp — the emulation-thread dynamic-resolution controller.
#include "render_gl/dynamic_resolution.h"

#include <algorithm>
#include <cstring>

namespace {

// Lies so far in the past that now - k_never exceeds the default intervals: a level not stepped up
// to recently counts as settled, and the first step is not delayed by an earlier one.
constexpr double k_never = -1e9;

bool has_samples(const DynresState *s) { return s->samples > 0; }

// Also drops what was built up over earlier windows, since consecutive windows no longer adjoin. A
// prev_load of -1 fails the two-window busy test, so one more busy window is needed. The level,
// the learned share, the back-offs and a scheduled undo survive.
void discard_window(DynresState *s) {
    s->sum_period = s->sum_busy = s->sum_interval = 0;
    s->samples = s->late_count = 0;
    s->headroom_s = 0;
    s->up_ready = 0;
    s->pending = 0;
    s->prev_load = -1;
}

void hold_and_discard(DynresState *s) {
    if (has_samples(s)) ++s->held_windows;
    discard_window(s);
}

// Callers check level < max_level first, which keeps the index into the 33-entry tables at 32 or
// less. The fields set here let evaluate_pending learn from the step; with step_down at 0 it
// cannot schedule an undo.
int step_up(DynresState *s, double now) {
    s->pending = 1;
    s->step_from = s->level;
    s->step_to = s->level + 1;
    s->windows_since = 0;
    s->step_down = 0;
    s->load_before = s->load;
    s->load_predicted = s->level > 0 ? dynres_predict(s, s->level, s->level + 1, s->load) : s->load;
    ++s->level;
    // A down step from this level within relapse_s of this time counts as a relapse and blocks the
    // level.
    s->up_step_t[s->level] = now;
    ++s->ups;
    s->last_step_up = 1;
    s->headroom_s = 0;
    s->up_ready = 0;
    s->prev_load = -1;
    s->reason = "headroom";
    s->last_step_t = now;
    s->decided_at = now;
    return s->level;
}

void evaluate_pending(DynresState *s, double now) {
    // The first window to close after a step is passed over. An up step is taken in the middle of
    // a window, so that window can mix samples from both levels.
    if (++s->windows_since < 2) return;
    s->pending = 0;
    const double predicted_drop = s->load_before - s->load_predicted;
    // With load 1.0, share 0.6 and a step from 4 to 3, the prediction is 1.0 * (0.6 * 9/16 + 0.4)
    // = 0.7375, a drop of 0.2625. At the default fraction of 0.3 a measured drop under 0.079 is
    // weak: 0.95 fails, 0.90 passes.
    if (s->step_down && predicted_drop > 0 && s->load_before - s->load < s->p.weak_drop_frac * predicted_drop) {
        // The block doubles with each weak step, by default 30, 60, 120 seconds and on to 480, and
        // starts over after nrb_reset_s without one.
        if (now - s->nrb_last_t > s->p.nrb_reset_s) s->nrb_block_len = s->p.nrb_block_s;
        s->down_blocked_until = now + s->nrb_block_len;
        // The undo is only scheduled here. dynres_sample carries it out at the first window that
        // closes after undo_at, and makes no other step until then.
        s->undo_level = s->step_from;
        s->undo_at = now + s->p.undo_delay_s;
        s->nrb_block_len = std::min(s->p.nrb_block_max_s, 2 * s->nrb_block_len);
        s->nrb_last_t = now;
        s->reason = "down step did not lower the load (not resolution-bound)";
        s->decided_at = now;
    } else if (s->load_before > 0.05 && s->step_to != s->step_from) {
        // Solves the formula of dynres_predict for the share. From 4 to 3 the ratio is 0.5625; a
        // load going from 1.0 to 0.8 gives -0.2 / -0.4375 = 0.457, which moves a share of 0.6 to
        // about 0.557. The conditions above keep both divisors away from zero.
        const double ratio = double(s->step_to) * s->step_to / (double(s->step_from) * s->step_from);
        const double e = std::clamp((s->load / s->load_before - 1) / (ratio - 1), 0.1, 0.95);
        s->scaled_share += (e - s->scaled_share) * s->p.scaled_share_rate;
    }
}

}  // namespace

// The values are positional, so their order must follow the field order of DynresParams; a field
// moved or inserted there must be moved or inserted here too.
void dynres_default_params(DynresParams *p) {
    *p = DynresParams{0.5, 1.1, 4.0, 1.0, 0.9, 2, 0.92, 0.8, 2.0, 6, 0.3, 1.0, 30.0, 480.0, 300.0, 0.75, 3.0, 3.0, 5.0,
                      10.0, 10.0, 160.0, 60.0, 0.6, 0.3, 0.004};
}

// The limits are clamped in dependency order, max, then min within it, then start within both,
// because std::clamp needs its low bound not above its high one. For min 5, max 3, start 9 all
// three end at 3.
void dynres_init(DynresState *s, const DynresParams *params, int min, int max, int start) {
    std::memset(s, 0, sizeof *s);
    if (params) s->p = *params;
    else dynres_default_params(&s->p);
    s->scaled_share = s->p.scaled_share_init;
    s->step_cost_s = s->p.step_cost_init_s;
    for (int i = 0; i <= 32; ++i) {
        s->up_block_len[i] = s->p.up_block_s;
        s->up_step_t[i] = k_never;
    }
    s->nrb_block_len = s->p.nrb_block_s;
    s->last_step_t = s->last_down_t = s->nrb_last_t = k_never;
    s->prev_load = -1;
    s->reason = "start";
    s->max_level = std::clamp(max, 1, 32);
    s->min_level = std::clamp(min, 1, s->max_level);
    s->level = std::clamp(start, s->min_level, s->max_level);
}

// Only scaled_share of the load grows with the pixel count, which goes with the square of the
// level; the rest is constant. Load 0.9 from 2 to 3 at share 0.6 gives 0.9 * (0.6 * 2.25 + 0.4) =
// 1.575. A level of 0 or less returns the load unchanged, which also avoids dividing by zero.
double dynres_predict(const DynresState *s, int from, int to, double load) {
    if (from <= 0 || to <= 0) return load;
    return load * (s->scaled_share * double(to) * to / (double(from) * from) + 1 - s->scaled_share);
}

// A hold can only be extended: a shorter one that arrives during a longer one leaves the end time
// alone, and negative seconds count as 0. The window in progress is dropped either way.
void dynres_hold(DynresState *s, double now, double seconds) {
    s->hold_until = std::max(s->hold_until, now + std::max(seconds, 0.0));
    hold_and_discard(s);
}

// A level of 1 or more pins the scale, clamped to the limits, and dynres_sample then ignores its
// samples. Anything lower releases it, and the controller carries on from the level it was pinned
// at. Pending judgement and undo are cleared so that an old step cannot move the level after the
// release.
int dynres_force(DynresState *s, int level) {
    if (level >= 1) {
        s->pending = 0;
        s->undo_level = 0;
        s->reason = "forced";
        s->level = s->forced = std::clamp(level, s->min_level, s->max_level);
    } else {
        s->forced = 0;
        s->reason = "force released";
    }
    hold_and_discard(s);
    return s->level;
}

// Moving average of what a scale change costs; dynres_sample waits for a frame with at least this
// much idle time before it steps up. From 4 ms, one measurement of 14 ms gives 7 ms.
void dynres_note_step_cost(DynresState *s, double seconds) {
    if (seconds > 0) s->step_cost_s += (seconds - s->step_cost_s) * 0.3;
}

double dynres_up_blocked_s(const DynresState *s, int level, double now) {
    if (level < 0 || level > 32) return 0;
    return std::max(0.0, s->up_blocked_until[level] - now);
}

// Samples add up to a window, and a closing window is handled in a fixed order: judge the last
// step, carry out a due undo, reset a settled back-off, step down if busy, otherwise count
// headroom. Up steps are the exception, taken between windows. The result is the level to use from
// now on.
int dynres_sample(DynresState *s, const DynresSample *sample, double now) {
    if (s->forced || !sample || sample->period_s <= 0) return s->level;
    const double period = sample->period_s, interval = sample->interval_s;
    if (sample->disturbed) {
        hold_and_discard(s);
        return s->level;
    }
    if (now < s->hold_until) {
        if (has_samples(s)) hold_and_discard(s);
        return s->level;
    }
    // With the default factor of 4 and a period of 16.7 ms, an interval above about 67 ms is
    // treated as a stall of the host: it starts a hold and does not enter the load.
    if (interval > s->p.gap_factor * period) {
        s->hold_until = std::max(s->hold_until, now + std::max(s->p.gap_hold_s, 0.0));
        hold_and_discard(s);
        s->reason = "gap";
        return s->level;
    }
    const double busy = std::max(sample->busy_s, 0.0);
    // up_ready is only a permission from the last closed window. The step waits for a frame whose
    // idle time covers the step cost, so that changing the scale need not make that frame late.
    if (s->up_ready && period - busy >= s->step_cost_s && s->level < s->max_level) return step_up(s, now);

    s->sum_period += period;
    s->sum_busy += busy;
    ++s->samples;
    s->sum_interval += interval;
    if (interval > period * s->p.late_factor) ++s->late_count;
    // The length counts guest periods, not host time: 0.5 s at 60 Hz is 30 samples however slowly
    // they arrive. The small tolerance lets a sum that rounding left just short still close the
    // window.
    if (s->sum_period < s->p.window_s - 1e-9) return s->level;

    // The window closes.
    const double window_len = s->sum_period;
    // Busy time as a share of the guest period; it exceeds 1 when the work does not fit.
    s->load = s->sum_busy / s->sum_period;
    s->late = s->late_count;
    s->vblank_hz = s->sum_interval > 0 ? s->samples / s->sum_interval : 0;
    ++s->windows;
    s->window_done = 1;
    s->sum_period = s->sum_busy = s->sum_interval = 0;
    s->samples = s->late_count = 0;

    // Has to come before the undo check, because this call is what schedules an undo.
    if (s->pending) evaluate_pending(s, now);
    if (s->undo_level && now >= s->undo_at) {
        const int target = std::clamp(s->undo_level, s->min_level, s->max_level);
        s->undo_level = 0;
        if (target != s->level) {
            s->level = target;
            ++s->undos;
            // The level returned to keeps its up_step_t of k_never from the down step, so leaving
            // it again soon is not counted as a relapse.
            s->prev_load = -1;
            s->reason = "undo";
            s->last_step_up = 1;
            s->headroom_s = 0;
            s->up_ready = 0;
            s->last_step_t = now;
            s->decided_at = now;
            return s->level;
        }
    }
    // A level that held for settle_s after the up step has proved itself, so its next block starts
    // at the base length again.
    if (now - s->up_step_t[s->level] >= s->p.settle_s) {
        s->up_block_len[s->level] = s->p.up_block_s;
        s->up_step_t[s->level] = k_never;
    }
    const double prev = s->prev_load;
    s->prev_load = s->load;
    // No new step while one is being judged or undone. prev_load is already updated above, so the
    // window after this one has a predecessor to compare with.
    if (s->pending || s->undo_level) return s->level;

    // Two ways to be busy: high load together with late frames acts after one window, while a
    // higher load without enough late frames must last two windows.
    const bool busy_late = s->load >= s->p.busy_load && s->late >= s->p.busy_late;
    if (busy_late || (s->load > s->p.busy2_load && prev > s->p.busy2_load)) {
        s->headroom_s = 0;
        s->up_ready = 0;
        // At the floor or during a block nothing happens. The minimum spacing between down steps
        // is waived when the window had at least down_late late frames.
        if (s->level <= s->min_level || now < s->down_blocked_until ||
            (now - s->last_down_t < s->p.down_interval_s && s->late < s->p.down_late))
            return s->level;
        s->reason = busy_late ? "busy with late frames" : "busy for two windows";
        int n = s->min_level;
        // Takes the highest level predicted to meet target_load, or the minimum if none does. From
        // 4 with load 1.2 and share 0.6, level 3 predicts 0.885, too much for 0.8, and level 2
        // predicts 0.66, so it goes straight to 2.
        for (int k = s->level - 1; k >= s->min_level + 1; --k)
            if (dynres_predict(s, s->level, k, s->load) <= s->p.target_load) {
                n = k;
                break;
            }
        // Falling back soon after stepping up blocks that level, by default for 10 s, then 20, 40
        // and on to 160, which stops it swinging between two levels.
        if (now - s->up_step_t[s->level] < s->p.relapse_s) {
            s->up_blocked_until[s->level] = now + s->up_block_len[s->level];
            s->up_block_len[s->level] = std::min(s->p.up_block_max_s, 2 * s->up_block_len[s->level]);
            ++s->relapses;
        }
        s->up_step_t[s->level] = k_never;
        s->pending = 1;
        s->step_from = s->level;
        s->step_to = n;
        s->windows_since = 0;
        s->step_down = 1;
        s->load_before = s->load;
        s->load_predicted = dynres_predict(s, s->level, n, s->load);
        ++s->downs;
        s->level = n;
        s->last_step_up = 0;
        s->prev_load = -1;
        s->last_step_t = s->last_down_t = now;
        s->decided_at = now;
        return n;
    }
    // Returning here also keeps the level + 1 index below inside the table when max_level is 32.
    if (s->level >= s->max_level) {
        s->headroom_s = 0;
        s->up_ready = 0;
        return s->level;
    }
    // The next level up must be predicted to fit, not just the current one. At level 2 and share
    // 0.6 a load of 0.40 predicts 0.70 and counts; 0.45 predicts 0.79 and resets the sum, as does
    // a single late frame.
    if (s->late == 0 && dynres_predict(s, s->level, s->level + 1, s->load) <= s->p.up_load) s->headroom_s += window_len;
    else s->headroom_s = 0;
    const double since = s->last_step_up ? s->p.up_after_up_s : s->p.up_after_down_s;
    s->up_ready = s->headroom_s >= s->p.up_headroom_s - 1e-9 && now - s->last_step_t >= since &&
                  now >= s->up_blocked_until[s->level + 1];
    return s->level;
}

// ---- the render-thread controller ----

namespace {

// The strike, the blocks and an armed descent survive, so a disturbance interrupts the measuring
// but not the memory of failed steps.
void rt_discard(DynrtState *s) {
    s->sum_period = s->sum_interval = s->sum_cost = s->sum_backpressure = 0;
    s->samples = s->frames = 0;
    s->over_count = 0;
    s->headroom_s = 0;
    s->pending = 0;
}

void rt_hold_and_discard(DynrtState *s) {
    if (s->samples > 0) ++s->held_windows;
    rt_discard(s);
}

void rt_settle(DynrtState *s, double now) {
    if (now - s->up_step_t[s->level] >= s->p.settle_s) {
        s->up_block_len[s->level] = s->p.up_block_s;
        s->up_step_t[s->level] = k_never;
    }
}

// One level at a time unless a descent is armed and the load itself shows the need. A step caused
// only by a full queue can come with a low load, from which no distance can be predicted.
int rt_step_down(DynrtState *s, double now) {
    int t = s->level - 1;
    if (s->descent_armed) {
        if (s->load >= s->p.over_interval_load || s->over_count >= s->p.over_windows) {
            const int n = dynrt_descent_target(s, s->level, s->load);
            if (n < s->level - 1) {
                t = n;
                ++s->fast_downs;
                s->reason = "fast descent (predicted from area)";
            }
        }
        // Set even if the step was a single level: the next window that is not over budget then
        // disarms the descent.
        s->fast_used = 1;
    }
    s->pending = 1;
    s->step_from = s->level;
    s->step_to = t;
    s->windows_since = 0;
    s->step_down = 1;
    s->load_before = s->load;
    s->bp_before = s->bp_share;
    s->load_predicted = dynrt_predict(s, s->level, t, s->load);
    if (now - s->up_step_t[s->level] < s->p.relapse_s) {
        s->up_blocked_until[s->level] = now + s->up_block_len[s->level];
        s->up_block_len[s->level] = std::min(s->p.up_block_max_s, 2 * s->up_block_len[s->level]);
        ++s->relapses;
    }
    s->up_step_t[s->level] = k_never;
    ++s->downs;
    s->level = t;
    s->over_count = 0;
    s->last_step_t = s->last_down_t = now;
    s->decided_at = now;
    return t;
}

// The judgement of the last step two windows on; 1 when it undid the step (the sample's answer is final).
int rt_evaluate(DynrtState *s, double now) {
    s->pending = 0;
    // A step that emptied the queue did its work even if the cost per frame hardly fell, so it is
    // no strike.
    const bool bp_removed = s->bp_before >= s->p.bp_busy && s->bp_share < s->p.bp_idle;
    const double d = s->load_before - s->load_predicted;
    if (s->step_down && d > 0 && s->load_before - s->load < s->p.weak_drop_frac * d && !bp_removed) {
        s->descent_armed = 0;
        // The first weak step stands and only leaves a strike; returning 0 lets this same window
        // lead to a further step down. A second weak step while the strike lasts undoes both.
        if (!s->strike) {
            s->strike = 1;
            s->strike_level = s->step_from;
            s->strike_t = now;
            s->reason = "down step removed less than predicted (one strike)";
            s->decided_at = now;
            return 0;
        }
        s->strike = 0;
        if (now - s->down_block_t > s->p.down_block_reset_s) s->down_block_len = s->p.down_block_s;
        s->down_blocked_until = now + s->down_block_len;
        // Goes back to where the pair of steps began: after 5 to 4 and 4 to 3, the larger of 4 and
        // 5.
        const int target = std::clamp(std::max(s->step_from, s->strike_level), s->min_level, s->max_level);
        s->down_block_len = std::min(s->p.down_block_max_s, 2 * s->down_block_len);
        s->down_block_t = now;
        if (target != s->level) {
            ++s->undos;
            s->level = target;
            s->last_step_t = now;
        }
        s->headroom_s = 0;
        s->over_count = 0;
        s->reason = "two down steps did not lower the cost: undone, down steps blocked";
        s->decided_at = now;
        return 1;
    }
    if (s->step_down) s->strike = 0;
    if (s->load_before > 0.05 && s->step_to != s->step_from) {
        // Learns the share as evaluate_pending does. Weak down steps have returned above and do
        // not distort it.
        const double ratio = double(s->step_to) * s->step_to / (double(s->step_from) * s->step_from);
        const double e = std::clamp((s->load / s->load_before - 1) / (ratio - 1), 0.1, 0.95);
        s->scaled_share += (e - s->scaled_share) * s->p.scaled_share_rate;
    }
    return 0;
}

// Unlike the emulation-thread controller this steps at the window's close, with no wait for an
// idle frame. From 1 to 2 at share 0.8 the load grows by 3.4, so 0.20 fits the default limit of
// 0.7 and 0.21 does not.
int rt_headroom(DynrtState *s, double now, double window_len) {
    if (s->level >= s->max_level) {
        s->headroom_s = 0;
        return s->level;
    }
    const double next = dynrt_predict(s, s->level, s->level + 1, s->load);
    if (s->bp_share < s->p.bp_idle && next <= s->p.up_load) s->headroom_s += window_len;
    else s->headroom_s = 0;
    if (s->headroom_s < s->p.up_headroom_s - 1e-9 || now - s->last_step_t < s->p.up_gap_s ||
        now < s->up_blocked_until[s->level + 1])
        return s->level;
    s->pending = 1;
    s->descent_armed = 0;
    s->step_from = s->level;
    s->step_to = s->level + 1;
    s->windows_since = 0;
    s->step_down = 0;
    s->load_before = s->load;
    s->bp_before = s->bp_share;
    s->load_predicted = next;
    s->up_step_t[s->level + 1] = now;
    s->reason = "headroom";
    ++s->ups;
    ++s->level;
    s->headroom_s = 0;
    s->last_step_t = now;
    s->decided_at = now;
    return s->level;
}

}  // namespace

void dynrt_default_params(DynrtParams *p) {
    *p = DynrtParams{0.25, 0.15, 2, 1.0, 0.05, 0.01, 1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20.0, 320.0, 300.0, 2.0, 10.0,
                     10.0, 160.0, 60.0, 0.8, 0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

void dynrt_init(DynrtState *s, const DynrtParams *params, int min, int max, int start) {
    std::memset(s, 0, sizeof *s);
    if (params) s->p = *params;
    else dynrt_default_params(&s->p);
    s->scaled_share = s->p.scaled_share_init;
    for (int i = 0; i <= 32; ++i) {
        s->up_block_len[i] = s->p.up_block_s;
        s->up_step_t[i] = k_never;
    }
    s->down_block_len = s->p.down_block_s;
    s->down_block_t = k_never;
    s->last_step_t = s->last_down_t = k_never;
    // Armed from the start, so a first scale that is far too high can be left in one step.
    s->descent_armed = s->p.descent_window_s > 0;
    s->reason = "start";
    s->max_level = std::clamp(max, 1, 32);
    s->min_level = std::clamp(min, 1, s->max_level);
    s->level = std::clamp(start, s->min_level, s->max_level);
}

double dynrt_predict(const DynrtState *s, int from, int to, double load) {
    if (from <= 0 || to <= 0) return load;
    return load * (s->scaled_share * double(to) * to / (double(from) * from) + 1 - s->scaled_share);
}

void dynrt_hold(DynrtState *s, double now, double seconds) {
    s->hold_until = std::max(s->hold_until, now + std::max(seconds, 0.0));
    rt_hold_and_discard(s);
}

// Strike, blocks and learned share are kept while forced, and apply again after the release.
int dynrt_force(DynrtState *s, int level) {
    if (level >= 1) {
        s->pending = 0;
        s->reason = "forced";
        s->level = s->forced = std::clamp(level, s->min_level, s->max_level);
    } else {
        s->forced = 0;
        s->reason = "force released";
    }
    rt_hold_and_discard(s);
    return s->level;
}

double dynrt_up_blocked_s(const DynrtState *s, int level, double now) {
    if (level < 0 || level > 32) return 0;
    return std::max(0.0, s->up_blocked_until[level] - now);
}

// A deadline of 0 means the time has not started. It starts at the first window with enough
// frames, so a hold after the disturbance does not use it up.
void dynrt_arm_descent(DynrtState *s) {
    if (s->p.descent_window_s <= 0) return;
    s->descent_armed = 1;
    s->fast_used = 0;
    s->descent_deadline = 0;
}

// Treats the whole load as proportional to the pixel area, where dynrt_predict keeps a constant
// part. From level 6 with load 1.5, level 5 gives 1.04 and level 4 gives 0.67, so the default
// target of 0.78 picks 4.
int dynrt_descent_target(const DynrtState *s, int level, double load) {
    for (int n = level - 1; n >= s->min_level + 1; --n)
        if (double(n) * n * load / (double(level) * level) <= s->p.descent_target_load) return n;
    return std::min(level, s->min_level);
}

int dynrt_sample(DynrtState *s, const DynrtSample *sample, double now) {
    if (s->forced || !sample || sample->period_s <= 0) return s->level;
    if (sample->disturbed) {
        rt_hold_and_discard(s);
        return s->level;
    }
    if (now < s->hold_until) {
        if (s->samples > 0) rt_hold_and_discard(s);
        return s->level;
    }
    // Time spent waiting for the render thread is taken out, so that a full queue is judged as
    // backpressure and not dismissed as a gap.
    const double e = sample->backpressure_s > 0 ? sample->interval_s - sample->backpressure_s : sample->interval_s;
    if (e > s->p.gap_factor * sample->period_s) {
        s->hold_until = std::max(s->hold_until, now + std::max(s->p.gap_hold_s, 0.0));
        rt_hold_and_discard(s);
        s->reason = "gap";
        return s->level;
    }
    ++s->samples;
    s->sum_period += sample->period_s;
    s->sum_interval += sample->interval_s;
    if (sample->frames > 0 && sample->cost_s >= 0) {
        s->sum_cost += sample->cost_s;
        s->frames += sample->frames;
    }
    if (sample->backpressure_s > 0) s->sum_backpressure += sample->backpressure_s;
    if (s->sum_period < s->p.window_s - 1e-9) return s->level;

    // The window closes.
    ++s->windows;
    const double L = s->sum_period, sum_interval = s->sum_interval, sum_cost = s->sum_cost,
                 sum_bp = s->sum_backpressure;
    const int samples = s->samples, frames = s->frames;
    s->sum_period = s->sum_interval = s->sum_cost = s->sum_backpressure = 0;
    s->samples = s->frames = 0;
    // Too few frames give no reliable mean, so the window judges nothing and drops the pending
    // step. With 15 samples and the default share of 0.5, 7 frames are too few and 8 are enough.
    // The test for zero protects the division below even if the share is set to 0.
    if (frames == 0 || frames < s->p.min_frame_share * samples) {
        ++s->thin_windows;
        s->over_count = 0;
        s->headroom_s = 0;
        s->pending = 0;
        return s->level;
    }
    // Cost per rendered frame against one guest period, whatever the frame rate: 12 ms at a period
    // of 16.7 ms is a load of 0.72 even if the game draws only every second vblank.
    const double c = sum_cost / frames, p = L / samples;
    s->load = c / p;
    s->guest_hz = sum_interval > 0 ? samples / sum_interval : 0;
    s->bp_share = sum_interval > 0 ? sum_bp / sum_interval : 0;
    s->window_done = 1;
    if (s->descent_armed && s->descent_deadline <= 0) s->descent_deadline = now + s->p.descent_window_s;
    if (s->descent_armed && now > s->descent_deadline) s->descent_armed = 0;
    const double mean_interval = sum_interval / samples;
    // The guest itself is slow when samples come late, nothing waits on the render thread, and the
    // render cost does not fill the interval. For a period of 16.7 ms and an interval of 20 ms,
    // that means a cost below 18 ms by default.
    s->guest_bound = s->bp_share < s->p.bp_idle && mean_interval > s->p.guest_slow_factor * p &&
                     s->p.guest_cost_frac * mean_interval > c;
    if (s->guest_bound) ++s->guest_bound_windows;

    if (s->pending) {
        if (++s->windows_since == 1) {
            rt_settle(s, now);
            return s->level;
        }
        if (rt_evaluate(s, now)) return s->level;
    }
    // Comes after the judgement, so a strike still counts against the step judged in this window
    // even if it is about to expire.
    if (s->strike && now - s->strike_t > s->p.strike_expiry_s) s->strike = 0;
    rt_settle(s, now);

    const auto calm = [&] {
        s->over = 0;
        s->over_count = 0;
        if (s->fast_used) s->descent_armed = 0;
    };
    if (s->guest_bound) {
        calm();
        s->reason = "guest-bound (no step)";
        return rt_headroom(s, now, L);
    }
    const bool queue_full = s->bp_share >= s->p.bp_busy;
    if (s->load >= 1 - s->p.budget_margin || queue_full) {
        s->over = 1;
        s->headroom_s = 0;
        ++s->over_count;
        if (s->level <= s->min_level) {
            s->reason = "over budget at the floor";
            return s->level;
        }
        if (now < s->down_blocked_until) return s->level;
        // A full queue or a cost over the whole interval acts on the first window. A load between
        // the budget and the interval needs over_windows in a row, so one heavy window passes.
        if (queue_full) {
            s->reason = "queue full (render thread behind)";
        } else if (s->load >= s->p.over_interval_load) {
            s->reason = "render cost over the interval";
        } else {
            if (s->over_count < s->p.over_windows) return s->level;
            s->reason = "render cost over budget";
        }
        return rt_step_down(s, now);
    }
    calm();
    return rt_headroom(s, now, L);
}
