// render_passes/render_pass_plan.cpp
#include "render_passes/render_pass_plan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "render_passes/render_pass_frame.h"

namespace {

// Picks the presents that fall inside the coming guest frame window and turns them into phases,
// cut down to what the budget pays for. render_pass_budget yields the ticks passes may use, and
// render_pass_cost_add and render_pass_cost_estimate supply the measured price of one pass.
// render_pass_cost_note_plan drops the samples from time to time, so the estimate reads 0 until
// three new ones have arrived. Apart from the RenderPassCost its caller owns, the code keeps no
// state between calls.
constexpr uint32_t k_max_candidates = 64;
constexpr uint32_t k_max_phases = 16;

// Rounds to the nearest 1/65536, so 0.5 gives 32768. The clamp keeps a fraction just below 1 at
// 65535 instead of the full window, and a tiny one at 1 instead of 0.
uint32_t phase_of(double g) {
    const double v = std::floor(g * 65536.0 + 0.5);
    return static_cast<uint32_t>(std::clamp(v, 1.0, 65535.0));
}

// For 5, 9, 7 the inner min(9, 7) gives 7 and the max with 5 leaves 7, the middle value.
double median3(const double v[3]) {
    return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
}

}  // namespace

uint32_t render_pass_plan_phases(const RenderPassPlanInput *in, uint32_t *phases, int32_t *candidates) {
    if (candidates) *candidates = 0;
    if (!in || !phases || in->max_phases == 0) return 0;
    // The negated comparisons also refuse NaN, which would pass a plain <= 0 test.
    if (!(in->window_length > 0) || !std::isfinite(in->window_length) || !(in->present_period > 0) ||
        !std::isfinite(in->present_period) || !std::isfinite(in->first_present) || !std::isfinite(in->window_start))
        return 0;
    const double start = in->window_start, length = in->window_length, period = in->present_period;
    double d = in->first_present;
    // Jumps in one step to the first present strictly after the start. With start 100, d 70 and
    // period 20 it adds (1 + 1) * 20 and lands on 110; a present exactly at the start moves one
    // period on.
    if (d <= start) d += (std::floor((start - d) / period) + 1) * period;
    if (!(d < start + length)) return 0;

    double found[k_max_candidates];
    uint32_t n = 0;
    while (n < k_max_candidates && d < start + length) {
        const double g = (d - start) / length;
        if (g >= 1) break;
        if (g >= 1.0 / 64) found[n++] = g;  // a present right at the real frame needs no image
        if (d + period <= d) break;          // a period too small to move a huge tick count
        d += period;
    }
    if (n == 0) return 0;
    if (candidates) *candidates = static_cast<int32_t>(n);

    uint32_t count = std::min({n, k_max_phases, in->max_phases});
    // A negative budget skips this cut. Without a measured cost a positive budget buys one pass,
    // which can supply the first sample.
    if (in->budget >= 0) {
        double limit = 0;
        if (in->cost > 0)
            limit = std::max(0.0, std::floor(in->budget / in->cost));
        else
            limit = in->budget > 0 ? 1 : 0;
        // Compared as double before the cast, so a huge quotient is not converted to an integer.
        if (limit < count) count = static_cast<uint32_t>(limit);
    }
    if (count == 0) return 0;
    if (count == n) {
        for (uint32_t i = 0; i < n; ++i) phases[i] = phase_of(found[i]);
        return n;
    }
    // Spread the chosen phases evenly over the candidates.
    uint32_t written = 0;
    int64_t last = -1;
    for (uint32_t k = 0; k < count; ++k) {
        // Takes the middle of each of count equal shares. With n 5 and count 2 the positions 1.25
        // and 3.75 give candidates 1 and 3.
        int64_t index = static_cast<int64_t>(std::floor((k + 0.5) * n / count));
        index = std::min<int64_t>(index, n - 1);
        if (index == last) continue;
        last = index;
        phases[written++] = phase_of(found[index]);
    }
    return written;
}

double render_pass_budget(double available, double pass_ticks, double window_length, double share) {
    if (!(window_length > 0) || !(share > 0)) return 0;
    share = std::min(share, 1.0);
    available = available > 0 ? available : 0;
    pass_ticks = pass_ticks > 0 ? pass_ticks : 0;
    if (available <= 0 && pass_ticks <= 0) return 0;
    return std::min(window_length, (available + pass_ticks) * share);
}

uint32_t render_pass_plan_slot_limit(uint32_t width, uint32_t height) {
    // Image 0 of a generation is the real frame.
    const uint32_t images = render_pass_generation_capacity(width, height);
    return images < 2 ? 0 : images - 1;
}

int render_pass_budget_share(const char *text) {
    if (!text || !*text) return 80;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // errno catches overflow and *end catches trailing text, so "50%" falls back to 80 as "4"
    // does.
    if (errno || *end || v < 5 || v > 100) return 80;
    return static_cast<int>(v);
}

void render_pass_cost_add(RenderPassCost *c, int allocated, double ticks) {
    if (!c || !(ticks >= 0) || !std::isfinite(ticks)) return;
    // A pass that had to allocate surfaces is not typical of the next ones; skip a few of them in a row.
    if (allocated && c->skips < 8) {
        ++c->skips;
        return;
    }
    c->skips = 0;
    // An accepted sample restarts the plan count, so re-measuring waits for a run of plans without
    // one.
    c->plans = 0;
    if (c->sample_count < 3) {
        c->samples[c->sample_count++] = ticks;
        if (c->sample_count < 3) return;
        c->estimate = median3(c->samples);
        if (c->rewarm_reference > 0) {
            // A new median above three quarters of the old one stretches the interval from 30 to
            // 60, 120, 240, 480 and then 960 plans. A larger drop returns it to 30.
            if (c->estimate > 0.75 * c->rewarm_reference) {
                // Stable cost: re-measure less often.
                if (c->rewarm_interval == 0)
                    c->rewarm_interval = 60;
                else
                    c->rewarm_interval = c->rewarm_interval < 480 ? c->rewarm_interval * 2 : 960;
            } else {
                c->rewarm_interval = 0;
            }
            c->rewarm_reference = 0;
        }
        return;
    }
    // A quarter of the new sample goes in: estimate 100 and sample 200 give 125.
    c->estimate = c->estimate > 0 ? 0.25 * ticks + 0.75 * c->estimate : ticks;
}

double render_pass_cost_estimate(const RenderPassCost *c) {
    return c && c->sample_count >= 3 ? c->estimate : 0;
}

int render_pass_cost_note_plan(RenderPassCost *c) {
    if (!c || c->sample_count < 3) return 0;
    ++c->plans;
    const uint32_t interval = c->rewarm_interval ? c->rewarm_interval : 30;
    if (c->plans < interval) return 0;
    // Kept so that the next full set of three samples can be compared with the old estimate.
    c->rewarm_reference = c->estimate;
    c->sample_count = 0;
    c->skips = 0;
    c->plans = 0;
    return 1;
}

double render_pass_ema(double old_value, double sample) {
    if (!(sample >= 0) || !std::isfinite(sample)) return old_value;
    return old_value > 0 ? 0.75 * old_value + 0.25 * sample : sample;
}
