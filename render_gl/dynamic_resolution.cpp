// render_gl/dynamic_resolution.cpp — the emulation-thread dynamic-resolution controller.
#include "render_gl/dynamic_resolution.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double k_never = -1e9;

bool has_samples(const DynresState *s) { return s->samples > 0; }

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

int step_up(DynresState *s, double now) {
    s->pending = 1;
    s->step_from = s->level;
    s->step_to = s->level + 1;
    s->windows_since = 0;
    s->step_down = 0;
    s->load_before = s->load;
    s->load_predicted = s->level > 0 ? dynres_predict(s, s->level, s->level + 1, s->load) : s->load;
    ++s->level;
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
    if (++s->windows_since < 2) return;
    s->pending = 0;
    const double predicted_drop = s->load_before - s->load_predicted;
    if (s->step_down && predicted_drop > 0 && s->load_before - s->load < s->p.weak_drop_frac * predicted_drop) {
        if (now - s->nrb_last_t > s->p.nrb_reset_s) s->nrb_block_len = s->p.nrb_block_s;
        s->down_blocked_until = now + s->nrb_block_len;
        s->undo_level = s->step_from;
        s->undo_at = now + s->p.undo_delay_s;
        s->nrb_block_len = std::min(s->p.nrb_block_max_s, 2 * s->nrb_block_len);
        s->nrb_last_t = now;
        s->reason = "down step did not lower the load (not resolution-bound)";
        s->decided_at = now;
    } else if (s->load_before > 0.05 && s->step_to != s->step_from) {
        const double ratio = double(s->step_to) * s->step_to / (double(s->step_from) * s->step_from);
        const double e = std::clamp((s->load / s->load_before - 1) / (ratio - 1), 0.1, 0.95);
        s->scaled_share += (e - s->scaled_share) * s->p.scaled_share_rate;
    }
}

}  // namespace

void dynres_default_params(DynresParams *p) {
    *p = DynresParams{0.5, 1.1, 4.0, 1.0, 0.9, 2, 0.92, 0.8, 2.0, 6, 0.3, 1.0, 30.0, 480.0, 300.0, 0.75, 3.0, 3.0, 5.0,
                      10.0, 10.0, 160.0, 60.0, 0.6, 0.3, 0.004};
}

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

double dynres_predict(const DynresState *s, int from, int to, double load) {
    if (from <= 0 || to <= 0) return load;
    return load * (s->scaled_share * double(to) * to / (double(from) * from) + 1 - s->scaled_share);
}

void dynres_hold(DynresState *s, double now, double seconds) {
    s->hold_until = std::max(s->hold_until, now + std::max(seconds, 0.0));
    hold_and_discard(s);
}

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

void dynres_note_step_cost(DynresState *s, double seconds) {
    if (seconds > 0) s->step_cost_s += (seconds - s->step_cost_s) * 0.3;
}

double dynres_up_blocked_s(const DynresState *s, int level, double now) {
    if (level < 0 || level > 32) return 0;
    return std::max(0.0, s->up_blocked_until[level] - now);
}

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
    if (interval > s->p.gap_factor * period) {
        s->hold_until = std::max(s->hold_until, now + std::max(s->p.gap_hold_s, 0.0));
        hold_and_discard(s);
        s->reason = "gap";
        return s->level;
    }
    const double busy = std::max(sample->busy_s, 0.0);
    if (s->up_ready && period - busy >= s->step_cost_s && s->level < s->max_level) return step_up(s, now);

    s->sum_period += period;
    s->sum_busy += busy;
    ++s->samples;
    s->sum_interval += interval;
    if (interval > period * s->p.late_factor) ++s->late_count;
    if (s->sum_period < s->p.window_s - 1e-9) return s->level;

    // The window closes.
    const double window_len = s->sum_period;
    s->load = s->sum_busy / s->sum_period;
    s->late = s->late_count;
    s->vblank_hz = s->sum_interval > 0 ? s->samples / s->sum_interval : 0;
    ++s->windows;
    s->window_done = 1;
    s->sum_period = s->sum_busy = s->sum_interval = 0;
    s->samples = s->late_count = 0;

    if (s->pending) evaluate_pending(s, now);
    if (s->undo_level && now >= s->undo_at) {
        const int target = std::clamp(s->undo_level, s->min_level, s->max_level);
        s->undo_level = 0;
        if (target != s->level) {
            s->level = target;
            ++s->undos;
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
    if (now - s->up_step_t[s->level] >= s->p.settle_s) {
        s->up_block_len[s->level] = s->p.up_block_s;
        s->up_step_t[s->level] = k_never;
    }
    const double prev = s->prev_load;
    s->prev_load = s->load;
    if (s->pending || s->undo_level) return s->level;

    const bool busy_late = s->load >= s->p.busy_load && s->late >= s->p.busy_late;
    if (busy_late || (s->load > s->p.busy2_load && prev > s->p.busy2_load)) {
        s->headroom_s = 0;
        s->up_ready = 0;
        if (s->level <= s->min_level || now < s->down_blocked_until ||
            (now - s->last_down_t < s->p.down_interval_s && s->late < s->p.down_late))
            return s->level;
        s->reason = busy_late ? "busy with late frames" : "busy for two windows";
        int n = s->min_level;
        for (int k = s->level - 1; k >= s->min_level + 1; --k)
            if (dynres_predict(s, s->level, k, s->load) <= s->p.target_load) {
                n = k;
                break;
            }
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
    if (s->level >= s->max_level) {
        s->headroom_s = 0;
        s->up_ready = 0;
        return s->level;
    }
    if (s->late == 0 && dynres_predict(s, s->level, s->level + 1, s->load) <= s->p.up_load) s->headroom_s += window_len;
    else s->headroom_s = 0;
    const double since = s->last_step_up ? s->p.up_after_up_s : s->p.up_after_down_s;
    s->up_ready = s->headroom_s >= s->p.up_headroom_s - 1e-9 && now - s->last_step_t >= since &&
                  now >= s->up_blocked_until[s->level + 1];
    return s->level;
}
