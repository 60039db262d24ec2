// render_passes/frame_gen_models.h — the guards of frame generation: a circuit breaker with growing
// back-off, the cost model of one generated frame, the ceiling on in-between frames and the pacing grid.
// Times are seconds of the render thread's monotonic clock.
#pragma once
#include <cstdint>

struct FgBreaker {
    double reopen;        // admits again from this time
    double backoff;       // current back-off
    double backoff_end;   // end of the last back-off
    double base, max, window;
    int32_t trips;
    const char *last_reason;
};

struct FgCostModel {
    double estimate;  // seconds per generated frame
    int32_t samples;
    int32_t cold_skipped;
    int32_t probes;
    int32_t cold_left;  // samples still to skip after a surface was created
    int32_t probing;
    double over_since;  // -1 = within budget
    double probe_start;
    double probe_interval;
    double base_interval, max_interval;
};

struct FgCeiling {
    int32_t level;
    int32_t maximum;
    double last_change;
    double step;  // seconds per regained level
};

struct FgPace {
    double next;  // next expected boundary
    int32_t started;
};

void fg_breaker_init(FgBreaker *b, double base, double max, double window);
void fg_breaker_trip(FgBreaker *b, const char *reason, double now);
bool fg_breaker_open(const FgBreaker *b, double now);

void fg_cost_init(FgCostModel *c, double base_interval, double max_interval);
void fg_cost_cold(FgCostModel *c, int32_t n);
void fg_cost_add(FgCostModel *c, double sample, double budget);
// The estimate to plan with; 0 when there is none or while a probe re-measures an over-budget cost.
double fg_cost_estimate(FgCostModel *c, double now, double budget);

void fg_ceiling_init(FgCeiling *c, int32_t max, double step);
void fg_ceiling_trip(FgCeiling *c, int32_t n, double now);
int32_t fg_ceiling_get(FgCeiling *c, double now);

// In-between frames for one real-frame interval (seconds) on a display of refresh_hz: what fits into the
// share of the interval left after the real frame's cost, at most max_n and one less than the refreshes.
// Without a measured frame cost, one frame when at least half the share is free.
int32_t fg_plan(int32_t max_n, double interval, double refresh_hz, double real_cost, double frame_cost, double share);

// True when this boundary came later than tolerance after the expected one.
bool fg_pace_note(FgPace *p, double now, double period, double tolerance);
