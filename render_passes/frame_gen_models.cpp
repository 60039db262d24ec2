// render_passes/frame_gen_models.cpp
#include <algorithm>
#include <cmath>

#include "render_passes/frame_gen_models.h"

// Keeps the running state that decides whether frames may be generated, what one costs, how many
// fit and when the next boundary is due. No function reads a clock; the caller passes the time in.
// Samples given to fg_cost_add shape what fg_cost_estimate returns, and a 0 from there, used as
// frame_cost, makes fg_plan try at most one frame.
void fg_breaker_init(FgBreaker *b, double base, double max, double window) {
    *b = FgBreaker{-1e30, 0, -1e30, base, max, window, 0, nullptr};
}

void fg_breaker_trip(FgBreaker *b, const char *reason, double now) {
    ++b->trips;
    b->last_reason = reason;
    if (now < b->reopen) return;  // already closed: only counted
    // With base 1, max 8 and window 10, a trip at 0 reopens at 1; another at 5 is 4 after that
    // end, so the back-off doubles to 2 and it reopens at 7.
    if (b->backoff > 0 && now - b->backoff_end <= b->window)
        b->backoff = std::min(b->backoff * 2, b->max);
    else
        b->backoff = b->base;
    b->reopen = b->backoff_end = now + b->backoff;
}

bool fg_breaker_open(const FgBreaker *b, double now) { return now >= b->reopen; }

void fg_cost_init(FgCostModel *c, double base_interval, double max_interval) {
    *c = FgCostModel{};
    c->over_since = -1;
    c->probe_interval = c->base_interval = base_interval;
    c->max_interval = max_interval;
}

void fg_cost_cold(FgCostModel *c, int32_t n) { c->cold_left = std::max(c->cold_left, n); }

void fg_cost_add(FgCostModel *c, double sample, double budget) {
    // Written negated so that NaN is dropped too.
    if (!(sample > 0)) return;
    if (c->cold_left > 0) {
        --c->cold_left;
        ++c->cold_skipped;
        return;
    }
    ++c->samples;
    if (c->probing) {
        c->probing = 0;
        // A probe's sample replaces the old average outright, since blending would let a stale
        // high cost linger.
        c->estimate = sample;
        if (budget > 0 && sample > budget) {
            c->probe_interval = std::min(c->probe_interval * 2, c->max_interval);
        } else {
            c->probe_interval = c->base_interval;
            c->over_since = -1;
        }
        return;
    }
    c->estimate = c->samples == 1 ? sample : 0.8 * c->estimate + 0.2 * sample;
    if (budget <= 0 || budget >= c->estimate) c->over_since = -1;
}

double fg_cost_estimate(FgCostModel *c, double now, double budget) {
    if (!(c->estimate > 0)) return 0;
    if (c->probing) {
        // Only the call that starts a probe returns 0; later calls get the old estimate until a
        // sample arrives or the interval runs out.
        if (now - c->probe_start < c->probe_interval) return c->estimate;
        c->probing = 0;  // the probe found no sample in time
        c->over_since = now;
    }
    if (budget <= 0 || c->estimate <= budget) {
        c->over_since = -1;
        return c->estimate;
    }
    if (c->over_since < 0) c->over_since = now;
    if (now - c->over_since >= c->probe_interval) {
        // Over budget for a whole interval: plan one frame and let the next sample re-measure.
        ++c->probes;
        c->probing = 1;
        c->probe_start = c->over_since = now;
        return 0;
    }
    return c->estimate;
}

void fg_ceiling_init(FgCeiling *c, int32_t max, double step) { *c = FgCeiling{max, max, -1e30, step}; }

void fg_ceiling_trip(FgCeiling *c, int32_t n, double now) {
    if (n <= 0) return;
    // A trip at 4 frames caps the level at 3; trips at 1 or 2 both cap it at 1, never 0.
    c->level = std::min(c->level, std::max(n, 2) - 1);
    c->last_change = now;
}

int32_t fg_ceiling_get(FgCeiling *c, double now) {
    while (c->level < c->maximum && now - c->last_change >= c->step) {
        ++c->level;
        // Advancing by step keeps leftover time: with step 10, a change at 0 and a call at 25
        // regain two levels and leave 20.
        c->last_change = c->last_change <= -1e30 ? now : c->last_change + c->step;
    }
    return c->level;
}

int32_t fg_plan(int32_t max_n, double interval, double refresh_hz, double real_cost, double frame_cost, double share) {
    if (!(interval > 0) || !(refresh_hz > 0) || max_n <= 0) return 0;
    const double slots = std::floor(refresh_hz * interval + 0.5);
    if (slots <= 1) return 0;
    double budget = interval * share;
    if (real_cost > 0) budget -= real_cost;
    if (!(budget > 0)) return 0;
    if (!(frame_cost > 0)) return budget >= 0.5 * share * interval ? 1 : 0;
    const double fit = std::max(std::floor(budget / frame_cost), 0.0);
    // The minimum is taken in double because a tiny frame_cost can make fit too large for int32_t.
    return static_cast<int32_t>(std::min({double(max_n), slots - 1, fit}));
}

bool fg_pace_note(FgPace *p, double now, double period, double tolerance) {
    if (period <= 0) return false;
    if (!p->started) {
        p->started = 1;
        p->next = now + period;
        return false;
    }
    const bool late = now > p->next + tolerance;
    // Small jitter keeps the grid: with period 10, next 100 and tolerance 2, 101 gives 110, but
    // 103 is late and restarts the grid at 113.
    const double base = late || now < p->next - period ? now : p->next;
    p->next = base + period;
    return late;
}
