// render_passes/frame_interpolation.cpp
#include "render_passes/frame_interpolation.h"

#include <algorithm>
#include <cmath>

namespace {

// Places presents on an even tick grid within guest frame phases, and separately learns how many
// vblanks a guest frame lasts. A phase is begun first; then either next hands out its presents
// with blend weights, or due reports one and consume takes it. Both ways move the same
// next_present, so they draw on one grid. The flip tracker shares nothing with the schedule and
// expects one call per vblank.
uint64_t round_ticks(double t) { return t <= 0 ? 0 : static_cast<uint64_t>(std::floor(t + 0.5)); }

// NaN fails the comparison and becomes 0.
double clamp01(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }

}  // namespace

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s) {
    if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, uint64_t now, uint64_t ticks_per_second,
                                       double guest_hz, double present_hz) {
    return frame_interpolation_schedule_begin_phase(s, now, ticks_per_second, guest_hz, present_hz, 0.0, 1.0);
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule *s, uint64_t now, uint64_t ticks_per_second,
                                             double guest_hz, double present_hz, double blend_from, double blend_to) {
    if (!s) return 0;
    // The finite checks also reject NaN, and guest_hz may not exceed present_hz, so a phase is at
    // least one present period long.
    const bool rates_ok = ticks_per_second != 0 && std::isfinite(guest_hz) && std::isfinite(present_hz) &&
                          guest_hz >= 1 && guest_hz <= present_hz && present_hz <= 1000;
    const double tps = static_cast<double>(ticks_per_second);
    const double guest_period = rates_ok ? tps / guest_hz : 0;
    const double present_period = rates_ok ? tps / present_hz : 0;
    if (!rates_ok || guest_period < 1 || present_period < 1) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double t = static_cast<double>(now);
    double start = t;
    // A phase that follows on keeps the grid; a stall of more than four guest frames starts a new one, so it
    // never turns into a burst of catch-up presents.
    if (s->last_phase_end > 0 && s->last_phase_end <= t + guest_period && t <= s->last_phase_end + 4 * guest_period)
        start = s->last_phase_end;
    else
        s->next_present = t + present_period;
    s->phase_start = start;
    s->phase_end = s->last_phase_end = start + guest_period;
    s->present_period = present_period;
    s->blend_from = clamp01(blend_from);
    // An end weight below the start is raised to it, so the weight cannot fall during a phase.
    s->blend_to = blend_to > 1 ? 1.0 : (blend_to > s->blend_from ? blend_to : s->blend_from);
    // Keep one overdue present; drop the ones missed before it.
    if (t >= s->next_present + present_period)
        s->next_present += std::floor((t - s->next_present) / present_period) * present_period;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, uint64_t now, uint64_t *out_time,
                                      float *out_weight) {
    // Half a tick of slack keeps a present that rounding has pushed just past the phase end.
    if (!s || s->present_period <= 0 || s->next_present > s->phase_end + 0.5) return 0;
    // A late present moves up to now, but not beyond the phase end.
    const double t = std::min(s->phase_end, std::max(static_cast<double>(now), s->next_present));
    // Steps from the grid slot and not from t, so lateness does not add up.
    s->next_present += s->present_period;
    const double length = s->phase_end - s->phase_start;
    // In a phase from 10000 to 12000, a present at 11000 gives 0.5; blending from 0 to 1, that is
    // also the weight.
    const double f = length > 0 ? clamp01((t - s->phase_start) / length) : 1.0;
    if (out_time) *out_time = round_ticks(t);
    if (out_weight) *out_weight = static_cast<float>(s->blend_from + (s->blend_to - s->blend_from) * f);
    return 1;
}

// Skips to the latest slot that is past neither now nor limit. From slot 1000 with period 1000,
// now 3500 and a high limit, it reports 3000. Until it is consumed, the same slot is reported
// again.
int frame_interpolation_schedule_due(FrameInterpolationSchedule *s, uint64_t now, uint64_t *out_time, double limit) {
    if (!s || s->present_period <= 0 || s->next_present <= 0) return 0;
    const double t = static_cast<double>(now);
    // (A step too small to move a huge tick count ends the walk.)
    for (double next = s->next_present + s->present_period; next <= t && next <= limit && next > s->next_present;
         next = s->next_present + s->present_period)
        s->next_present = next;
    if (s->next_present > t || s->next_present > limit) return 0;
    if (out_time) *out_time = round_ticks(s->next_present);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule *s) {
    if (s) s->next_present += s->present_period;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s) {
    if (!s || s->phase_end <= 0) return 0;
    return round_ticks(s->phase_end);
}

void frame_flip_tracker_reset(FrameFlipTracker *t) {
    if (t) *t = FrameFlipTracker{0, 1, 0};
}

int frame_flip_is_new_frame(int forced, int no_image, int region_changed, int display_x, int display_y,
                            int previous_x, int previous_y) {
    return forced || no_image || region_changed || display_x != previous_x || display_y != previous_y;
}

// At two vblanks per guest frame, the flip reports phase 0 and next 0.5, and the following vblank
// 0.5 and 1. If the next flip is late, both stay at 1.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker *t, int new_frame, double *out_phase, double *out_next) {
    if (!t) {
        if (out_phase) *out_phase = 0;
        if (out_next) *out_next = 1;
        return 0;
    }
    // A zero-filled record has cadence 0, which would be a division by zero below.
    if (t->cadence == 0) t->cadence = 1;
    uint32_t since = t->since_flip;
    if (new_frame) {
        // The first flip only starts the count: there is no interval to learn from yet.
        if (t->flips) t->cadence = std::clamp<uint32_t>(t->since_flip, 1, 4);
        since = 0;
        // Wrapping to 0 would make the next flip look like the first and skip its learning.
        if (t->flips != UINT32_MAX) ++t->flips;
    }
    const double cadence = t->cadence;
    if (out_phase) *out_phase = clamp01(since / cadence);
    if (out_next) *out_next = clamp01((since + 1) / cadence);
    t->since_flip = since < 65535 ? since + 1 : since;
    return since;
}
