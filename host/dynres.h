// host/dynres.h — the host side of dynamic resolution: once per vblank, measure the frame's guest work,
// decide whether the sample counts or the controller must hold (boot, game entry, fast forward, movies,
// runtime compilation, resimulation, window resizes, state loads), feed it to the OpenGL backend's
// controller and apply the level it answers. The controller policy itself belongs to the OpenGL renderer,
// which installs its operations; without them the tick does nothing. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// What the active controller reports for the trace and the status text.
struct DynresControllerStatus {
    int32_t render_thread;  // which controller answered
    int32_t forced;
    double load, scaled_share;
    int32_t late;  // plain controller
    double vblank_hz;
    double budget, bp_share, guest_hz;  // render thread's controller
    int32_t guest_bound, over, descent_armed;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    double down_blocked_s;
    double up_blocked_s[33];   // by level; 0 = not blocked
    const char *decision;      // null before the first
    double decided_at;
    uint64_t costs[6];         // the render thread's running totals (gl_renderer_render_thread_costs)
    double step_cost_s;        // plain controller: its estimate of one step's cost
};

// The backend's controller (installed by the OpenGL renderer when it starts).
struct DynresControllerOps {
    void (*hold)(double now_s, double seconds);
    int32_t (*sample)(double guest_work_s, int suppressed, double now_s);  // the next level
    int32_t (*force)(int32_t level);                                       // 0 releases; the level to apply
    int32_t (*floor_level)(void);
    int32_t (*ceiling_level)(void);
    int32_t (*current_level)(void);
    double (*hold_until)(void);
    int32_t (*step_now)(int32_t level);  // 0 when the backend refused the step
    // The render thread's controller: whether the render thread runs (its controller is then the one to
    // drive), switching to or from it (the newly active one starts from the current level and the force),
    // arming its fast descent after a disturbance, and whether that is armed. Hold, sample, force and
    // hold_until go to whichever controller is active.
    int32_t (*render_thread)(void);
    void (*switch_mode)(int32_t render_thread);
    void (*arm_descent)(void);
    int32_t (*descent_armed)(void);
    void (*status)(double now_s, DynresControllerStatus *out);  // may be null
    // The plain controller's late factor: an interval above it times the period is a late frame
    // (null: never late).
    double (*late_factor)(void);
    void (*note_step_cost)(double seconds);  // the plain controller learns what a step costs; may be null
    // Both controllers start again from the floor up to the ceiling, a force kept and applied again; answers
    // the forced level (0: none). May be null.
    int32_t (*restart)(int32_t floor);
};
void dynres_set_controller(const DynresControllerOps *ops);
void dynres_set_enabled(bool enabled);

// What one tick decides before the sample reaches the controller.
struct DynresHoldInput {
    bool game_started;
    bool game_started_last_tick;
    bool fast_frame;
    bool no_display_or_movie;  // display off, 24-bit, or MDEC active within 2 vblanks
    bool overlay_compile;
    bool resimulating;
    bool window_resized;       // the pixel size changed since a previous measurement
    double pending_load_hold;  // seconds a state load asked for (0 = none)
};
struct DynresHold {
    const char *reason;  // null when none
    double seconds;
    bool suppressed;
};
DynresHold dynres_hold_decision(const DynresHoldInput &in);

// One interval of the plain controller's sample: what the host spent waiting rather than on the guest's
// frame. The last five are the backend's host ledger's changes over the interval.
struct DynresWorkInput {
    double interval_s, period_s, late_factor;
    double pacer_s, step_cost_s;
    double idle_wait_s, render_pass_s, interp_present_s, swap_s;
    uint64_t interp_presents;
};
// The guest-work seconds of the interval, never below 0.
double dynres_guest_work_s(const DynresWorkInput &in);

// The controllers' floor: the lowest level whose ref_lines a level cover min_lines (-1: the display's
// pixel height; below 2: level 1), clamped to 1..ceiling.
int32_t dynres_floor_level(int32_t min_lines, int32_t ref_lines, int32_t display_lines, int32_t ceiling);
// Start-up, once the OpenGL context is up: clears the state, and with a controller installed and a ceiling
// above 1 restarts it at the floor of min_lines, live when the floor is below the ceiling or a level is
// forced; logs the range, or that dynamic resolution is off when it was requested and nothing was built.
void dynres_start(int32_t min_lines, int32_t ref_lines, int32_t display_lines, int32_t ceiling, bool requested);

void dynres_tick(void);
void dynres_apply_level(int32_t level);
void dynres_note_pacer_wait(uint64_t ticks);
// A state load holds the controller for 2 seconds.
void dynres_note_state_load(void);
void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling);
int psx_dynres_force(int level);
int psx_dynres_status_json(char *buffer, size_t size);
// Clears the state and closes the trace.
void dynres_reset(void);
// Opens the CSV trace at path (null or empty: none) and starts its clock; a file that cannot be opened
// prints one line and leaves the trace off. Returns whether a trace is open.
bool dynres_trace_open(const char *path);
void dynres_trace_close(void);

// Counters of the runtime diagnostics, taken at one moment.
struct RuntimePerfSnapshot {
    uint64_t ticks;
    uint64_t frames;
    uint64_t guest_work_ticks;
    uint64_t pacer_ticks;
    uint64_t autocapture_ticks;
    uint64_t provider_poll_ticks;
};
RuntimePerfSnapshot runtime_perf_snapshot(uint64_t now);
