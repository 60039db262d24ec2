// render_passes/render_pass_plan.h — which phases of the coming guest frame get an in-between image, cut to
// what the host can afford, and the measured cost of one pass. Ticks of the host performance counter.
#pragma once
#include <cstdint>

struct RenderPassPlanInput {
    double first_present;   // next scheduled present
    double present_period;  // ticks between presents
    double window_start;    // expected next guest frame plus the plan's offset
    double window_length;   // the plan's period of guest frames
    double cost;            // expected ticks per pass; 0 = not yet measured
    double budget;          // ticks the passes may use; negative = no limit
    uint32_t max_phases;
};

struct RenderPassCost {
    double estimate;  // ticks per pass: median of the warm-up samples, then smoothed
    double samples[3];
    uint32_t sample_count;
    uint32_t skips;            // consecutive samples ignored because their pass allocated surfaces
    uint32_t plans;            // plans since the last sample or re-measurement
    uint32_t rewarm_interval;  // plans between re-measurements; 0 = 30
    double rewarm_reference;   // estimate when the pending re-measurement started; 0 = none
};

// Phases in 1/65536 of the window (1..65535); returns how many were written. candidates (may be null)
// receives the number of candidate presents before any limit.
uint32_t render_pass_plan_phases(const RenderPassPlanInput *input, uint32_t *phases, int32_t *candidates);
double render_pass_budget(double available, double pass_ticks, double window_length, double share);
// Images of a generation for a capture of width x height pixels (three generation slots within 256 MiB):
// 0 when fewer than two fit, else at most 16.
uint32_t render_pass_plan_slot_limit(uint32_t width, uint32_t height);
// The share of the available time passes may use, in percent: an integer 5..100, else 80.
int render_pass_budget_share(const char *text);

void render_pass_cost_add(RenderPassCost *cost, int allocated, double ticks);
double render_pass_cost_estimate(const RenderPassCost *cost);
// Counts a plan; 1 when a re-measurement starts (the samples are dropped).
int render_pass_cost_note_plan(RenderPassCost *cost);
double render_pass_ema(double old_value, double sample);
