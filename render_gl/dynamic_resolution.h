// render_gl/dynamic_resolution.h — the dynamic-resolution controller for frames rendered on the emulation
// thread: a pure policy, no GL and no clock of its own. Once per vblank the host gives it one sample of
// frame timing and the time; it answers the internal scale (1..32) to use. It steps down when a window of
// about half a second is busy, predicts how far from the share of the frame cost that scales with the
// pixel count, learns that share from each step, undoes steps that did not help, and steps up one level at
// a time after seconds of headroom; back-offs that double keep it from oscillating.
#pragma once
#include <cstdint>

struct DynresSample {
    double period_s;    // the guest's frame period
    double interval_s;  // host time since the previous sample
    double busy_s;      // part of the interval spent working; negative counts as 0
    int    disturbed;   // not to be judged (boot, fast forward, movies, compilation, resimulation, resizes)
};

struct DynresParams {
    double window_s, late_factor, gap_factor, gap_hold_s, busy_load;
    int    busy_late;
    double busy2_load, target_load, down_interval_s;
    int    down_late;
    double weak_drop_frac, undo_delay_s, nrb_block_s, nrb_block_max_s, nrb_reset_s, up_load, up_headroom_s,
        up_after_up_s, up_after_down_s, relapse_s, up_block_s, up_block_max_s, settle_s, scaled_share_init,
        scaled_share_rate, step_cost_init_s;
};

struct DynresState {
    DynresParams p;
    int          min_level, max_level, level, forced;
    double       scaled_share, sum_period, sum_busy, sum_interval;
    int          samples, late_count;
    double       load, vblank_hz;
    int          late, window_done;
    double       prev_load, hold_until, headroom_s;
    int          up_ready;
    double       last_step_t, last_down_t;
    int          last_step_up;
    double       up_step_t[33], up_blocked_until[33], up_block_len[33];
    double       down_blocked_until, nrb_block_len, nrb_last_t;
    int          pending, step_from, step_to, windows_since, step_down;
    double       load_before, load_predicted;
    int          undo_level;
    double       undo_at, step_cost_s;
    uint64_t     downs, ups, undos, relapses, windows, held_windows;
    const char  *reason;
    double       decided_at;
};

void    dynres_default_params(DynresParams *params);
void    dynres_init(DynresState *state, const DynresParams *params, int min, int max, int start);
int     dynres_sample(DynresState *state, const DynresSample *sample, double now);
void    dynres_hold(DynresState *state, double now, double seconds);
int     dynres_force(DynresState *state, int level);
void    dynres_note_step_cost(DynresState *state, double seconds);
double  dynres_up_blocked_s(const DynresState *state, int level, double now);
double  dynres_predict(const DynresState *state, int from, int to, double load);

// The controller for frames rendered on the render thread: it judges the render thread's cost per rendered
// frame against the guest period and the backpressure the emulation thread meets, refuses to step when the
// slowness is the guest's, undoes down steps only on a second strike, and after a disturbance may descend
// several levels at once (predicted from the pixel area) for a few seconds.
struct DynrtSample {
    double period_s;        // the guest's frame period
    double interval_s;      // host time since the previous sample
    int    frames;          // frames the render thread completed in it
    double cost_s;          // render-thread time spent on them
    double backpressure_s;  // time the emulation thread waited on the render thread
    int    disturbed;
};

struct DynrtParams {
    double window_s, budget_margin;
    int    over_windows;
    double over_interval_load, bp_busy, bp_idle, guest_slow_factor, guest_cost_frac, up_load, up_headroom_s, up_gap_s,
        weak_drop_frac, down_block_s, down_block_max_s, down_block_reset_s, strike_expiry_s, relapse_s, up_block_s,
        up_block_max_s, settle_s, scaled_share_init, scaled_share_rate, gap_factor, gap_hold_s, min_frame_share,
        descent_window_s, descent_target_load;
};

struct DynrtState {
    DynrtParams p;
    int         min_level, max_level, level, forced;
    double      scaled_share;
    double      sum_period, sum_interval, sum_cost, sum_backpressure;
    int         samples, frames;
    double      load, bp_share, guest_hz;
    int         window_done, guest_bound, over, over_count;
    double      hold_until, headroom_s, last_step_t, last_down_t;
    double      up_step_t[33], up_blocked_until[33], up_block_len[33];
    double      down_blocked_until, down_block_len, down_block_t;
    int         pending, step_from, step_to, windows_since, step_down;
    double      load_before, load_predicted, bp_before;
    int         strike, strike_level;
    double      strike_t;
    int         descent_armed, fast_used;
    double      descent_deadline;
    uint64_t    downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char *reason;
    double      decided_at;
};

void   dynrt_default_params(DynrtParams *params);
void   dynrt_init(DynrtState *state, const DynrtParams *params, int min, int max, int start);
int    dynrt_sample(DynrtState *state, const DynrtSample *sample, double now);
void   dynrt_hold(DynrtState *state, double now, double seconds);
int    dynrt_force(DynrtState *state, int level);
double dynrt_up_blocked_s(const DynrtState *state, int level, double now);
double dynrt_predict(const DynrtState *state, int from, int to, double load);
void   dynrt_arm_descent(DynrtState *state);
int    dynrt_descent_target(const DynrtState *state, int level, double load);
