// render_gl/gl_render_pass_plan.cpp — the renderer's pass planning: the presenter's grid and the time it left
// idle, the measured cost of a pass, and the plan the pure maths make of them.
#include <cstdlib>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_render_pass.h"
#include "render_passes/render_pass_plan.h"

namespace glr {
namespace {

// An accumulator and its copy taken at the last plan.
struct TickAccount {
    // Callers add to sum; take() moves it to last and restarts at zero, so last covers exactly the
    // span between the two latest plans.
    double sum, last;
    void take(void) {
        last = sum;
        sum = 0;
    }
};

// All three are in ticks of the presenter's clock, the unit of the grid; dividing by
// grid.frequency gives seconds.
TickAccount s_idle_ticks{}, s_present_ticks{}, s_pass_ticks{};
double s_present_cost_ema = 0;
uint64_t s_intervals_since_plan = 0;
RenderPassCost s_pass_cost{};
// The capture size the cost samples belong to. A cost measured at another size says nothing about
// the present one, so a mismatch makes the plan treat the cost as unknown.
int s_pass_cost_w = 0, s_pass_cost_h = 0;
uint64_t s_pass_cost_rewarms = 0;
RenderPassPlanDiag s_pass_plan_diag{};
// Percent of the budget to use; -1 until the first plan that gets past its checks reads the
// environment, after which the value stays for the process.
int s_budget_share = -1;

}  // namespace

void pass_plan_note_interval(void) { ++s_intervals_since_plan; }

void pass_plan_note_idle(double ticks) { s_idle_ticks.sum += ticks; }

void pass_plan_note_present(double ticks) {
    s_present_ticks.sum += ticks;
    s_present_cost_ema = render_pass_ema(s_present_cost_ema, ticks);
}

// The estimate is held in clock ticks, so it is reported as 0 microseconds while the grid has no
// frequency to convert with.
void pass_plan_cost_diag(uint64_t *cost_us, uint64_t *rewarms) {
    const double frequency = interp_grid().frequency;
    const double estimate = render_pass_cost_estimate(&s_pass_cost);
    *cost_us = frequency > 0 ? uint64_t(estimate * 1e6 / frequency) : 0;
    *rewarms = s_pass_cost_rewarms;
}

}  // namespace glr

using namespace glr;

uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity,
                               int32_t *candidates) {
    rth_take("pass_plan");
    // The accounts close before any early return, so a refused plan still starts a fresh span and
    // the next one does not see time piled up from several.
    s_idle_ticks.take();
    s_present_ticks.take();
    s_pass_ticks.take();
    const uint64_t intervals = s_intervals_since_plan;
    s_intervals_since_plan = 0;
    if (candidates) *candidates = 0;

    const GlInterpGrid grid = interp_grid();
    if (gl_renderer_pass_unavailable() != 0 || intervals == 0 || !phases || capacity == 0 ||
        grid.present_period <= 0 || grid.next_frame <= 0 || grid.frequency <= 0)
        return 0;
    if (s_budget_share < 0) s_budget_share = render_pass_budget_share(std::getenv("PSX_RENDER_PASS_BUDGET"));

    const GlInterpState interp = interp_state();
    const uint32_t limit = render_pass_plan_slot_limit(uint32_t(interp.capture_w), uint32_t(interp.capture_h));
    if (limit == 0) return 0;
    // With another capture size, cost 0 goes into the plan, which stands for "not measured yet".
    const bool cost_fits = s_pass_cost_w == interp.capture_w && s_pass_cost_h == interp.capture_h;
    RenderPassPlanInput input{};
    input.first_present = grid.next_present;
    input.present_period = grid.present_period;
    input.window_start = grid.next_frame + double(offset) * grid.interval;
    input.window_length = double(period) * grid.interval;
    input.cost = cost_fits ? render_pass_cost_estimate(&s_pass_cost) : 0;
    // The caller's array bounds the count too, so phases is not overrun when the slots would allow
    // more.
    input.max_phases = limit < capacity ? limit : capacity;
    // Time spent presenting counts as available again, less two presents at their average cost.
    // With 6 ms idle, 4 ms presenting and an average of 1 ms, 6 + 4 - 2 = 8 ms remain.
    double available = s_idle_ticks.last + s_present_ticks.last - 2 * s_present_cost_ema;
    if (available < 0) available = 0;
    input.budget = render_pass_budget(available, s_pass_ticks.last, input.window_length, s_budget_share / 100.0);

    int32_t found = 0;
    uint32_t n = render_pass_plan_phases(&input, phases, &found);
    if (candidates) *candidates = found;
    // The second run passes null for the count, so found and the caller's candidates keep the
    // figure of the first run.
    if (found > 0 && cost_fits && render_pass_cost_note_plan(&s_pass_cost)) {
        // Re-measure: with no cost known the budget allows one pass.
        ++s_pass_cost_rewarms;
        input.cost = 0;
        n = render_pass_plan_phases(&input, phases, nullptr);
    }

    const double ms = 1000.0 / grid.frequency;
    RenderPassPlanDiag &d = s_pass_plan_diag;
    ++d.plans;
    d.frame = gl_frame_number();
    // Counts plans that had phases to fill but no time at all for them; a plan cut short by a
    // small budget is not counted.
    if (n == 0 && found > 0 && input.budget <= 0) ++d.budget_starved;
    d.idle_ms = s_idle_ticks.last * ms;
    d.present_ms = s_present_ticks.last * ms;
    d.pass_ms = s_pass_ticks.last * ms;
    d.present_cost2_ms = 2 * s_present_cost_ema * ms;
    d.available_ms = available * ms;
    d.window_ms = input.window_length * ms;
    d.cost_ms = input.cost * ms;
    d.budget_ms = input.budget * ms;
    d.candidates = found;
    d.phases = int32_t(n);
    return n;
}

void gl_renderer_pass_plan_diag(RenderPassPlanDiag *out) {
    if (out) *out = s_pass_plan_diag;
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
    rth_take("pass_note_cost");
    const GlInterpState interp = interp_state();
    // A new capture size throws the old samples away before this one is added, so sizes do not mix
    // in the estimate.
    if (s_pass_cost_w != interp.capture_w || s_pass_cost_h != interp.capture_h) {
        s_pass_cost = RenderPassCost{};
        s_pass_cost_w = interp.capture_w;
        s_pass_cost_h = interp.capture_h;
    }
    // The transaction times in nanoseconds; the plan works in the presenter's clock.
    const double frequency = interp_grid().frequency;
    // For example 2,000,000 ns on a 10 MHz clock become 20,000 ticks. With no frequency the number
    // is kept as it came.
    const double clock_ticks = frequency > 0 ? double(ticks) * frequency / 1e9 : double(ticks);
    render_pass_cost_add(&s_pass_cost, pass_allocated(), clock_ticks);
    // The sum is closed by the next plan, which passes it to the budget beside the time left over.
    s_pass_ticks.sum += clock_ticks;
    dyn_note_host(0, uint64_t(clock_ticks), 0, 0);
}
