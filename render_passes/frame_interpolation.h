// render_passes/frame_interpolation.h — the present grid of temporal interpolation and the guest-flip tracker.
// Plain records owned by the caller; times are ticks of a monotonic counter whose rate the caller passes.
#pragma once
#include <cstdint>

struct FrameInterpolationSchedule {
    double last_phase_end;  // end of the most recently begun phase; 0 when none
    double next_present;    // next present on the grid
    double phase_start;
    double phase_end;
    double present_period;  // ticks between presents; <= 0: idle
    double blend_from;      // weight at the phase start, 0..1
    double blend_to;        // weight at the phase end, blend_from..1
};

struct FrameFlipTracker {
    uint32_t since_flip;  // vblanks since the last new guest frame, stops at 65535
    uint32_t cadence;     // vblanks per guest frame, 1..4
    uint32_t flips;       // new guest frames seen, saturating
};

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s);
// Begins the phase of one guest frame interval: continues the grid of the previous phase when it follows
// on, else re-synchronises at now. 0 (and a reset) for rates it cannot serve.
int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, uint64_t now, uint64_t ticks_per_second,
                                       double guest_hz, double present_hz);
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule *s, uint64_t now, uint64_t ticks_per_second,
                                             double guest_hz, double present_hz, double blend_from, double blend_to);
// Hands out the next present of the phase and its blend weight; 0 when the phase has none left.
int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, uint64_t now, uint64_t *out_time,
                                      float *out_weight);
// 1 when a grid present is due at now and no later than limit; take it with _consume.
int frame_interpolation_schedule_due(FrameInterpolationSchedule *s, uint64_t now, uint64_t *out_time, double limit);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule *s);
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s);

void frame_flip_tracker_reset(FrameFlipTracker *t);
int frame_flip_is_new_frame(int forced, int no_image, int region_changed, int display_x, int display_y,
                            int previous_x, int previous_y);
// Per vblank: learns the cadence and reports where in the guest frame this vblank lies (phase and next
// phase, 0..1). Returns the vblanks since the last new frame.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker *t, int new_frame, double *out_phase, double *out_next);
