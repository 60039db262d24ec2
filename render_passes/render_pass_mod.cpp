// render_passes/render_pass_mod.cpp — the mod entry points of render passes and stereo pairs: argument checks,
// then the transaction.
#include "render_passes/render_pass_mod.h"

#include <chrono>
#include <cstring>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "gte/gte.h"
#include "host/frontend.h"
#include "interp/dirty_ram.h"
#include "interp/overlay_dispatch.h"
#include "mods/mod_runtime.h"
#include "render_passes/render_pass_frame.h"

namespace {

constexpr uint64_t k_span_budget = 1000000;  // instructions
constexpr uint32_t k_frame_phases = 16;

// Zero matches blend value 2 and one matches value 1 in the frame interpolation calls below, so a
// change to either mapping must be made in both places.
int s_crossfade = 0;  // the blend mode last set by a pass frame: 1 blending real frames, 0 holding pass images

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

constexpr uint32_t k_pair_sheds = 29;  // over-budget requests skipped before one runs anyway
constexpr double k_cycles_per_ms = 33868.8;

RenderStereoStats s_stereo;
int s_pair_busy = 0;
uint32_t s_pair_retry = 0;

// The eye being drawn; static, since the transaction's abort returns past the callback.
struct EyeCall {
    StereoEyeCallback callback;
    void *user;
    uint32_t eye;
} s_eye_call;

// The transaction hands its callback its own user pointer and argument, both ignored here. The
// mod's callback, pointer and eye number come from s_eye_call, which must be filled before
// render_transaction runs.
int draw_eye(CPUState *cpu, void *, uint32_t) { return s_eye_call.callback(cpu, s_eye_call.user, s_eye_call.eye); }

double now_ms(void) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// For requests turned down before any eye is drawn. The staged images and the busy flag are
// untouched, because neither has been changed at that point.
int stereo_refuse(const char *failure) {
    ++s_stereo.refused;
    s_stereo.last_failure = failure;
    return 0;
}

// Expects last_failure to be set already and copies it to last_failed_reason, which survives when
// the next attempt clears last_failure. Both exits of a started pair must drop s_pair_busy, or
// every later request would be turned away as busy.
int stereo_fail(void) {
    s_stereo.last_failed_reason = s_stereo.last_failure;
    ++s_stereo.failed;
    s_stereo.last_failed_eye = s_stereo.last_eye;
    s_stereo.last_failed_attempt = s_stereo.attempts;
    s_stereo.retained_pair_id = s_stereo.last_pair_id;
    gl_renderer_stereo_stage_reset();
    s_pair_busy = 0;
    return 0;
}

// Both eyes as the transaction left them; null when the pair stands.
const char *draw_pair(CPUState *cpu, const StereoRequest &r, uint64_t cycle, uint64_t stores, uint64_t rollbacks) {
    RenderStereoEyes eyes{};
    for (uint32_t eye = 0; eye < 2; ++eye) {
        s_stereo.last_eye = int32_t(eye);
        // Both eyes must start from the same guest state. If the cycle or store count has moved
        // since the caller sampled it, the eyes would show different moments, so the pair is given
        // up before the next one is drawn.
        if (psx_cycle_count != cycle || g_guest_store_count != stores) return "checkpoint_changed";
        const RenderPassRequest pass{16, 0, r.x, r.y, r.w, r.h};
        s_eye_call.eye = eye;
        const int drawn = render_transaction(cpu, &pass, draw_eye, nullptr, int(eye));
        // Read before the result is tested, so the statistics also describe an eye that failed.
        render_pass_stereo_eyes(&eyes);
        s_stereo.eye_cycles[eye] = eyes.eye_cycles[eye];
        s_stereo.eye_hashes[eye] = eyes.eye_hashes[eye];
        std::memcpy(s_stereo.eye_view[eye], eyes.eye_view[eye], sizeof s_stereo.eye_view[eye]);
        RenderPassStats now{};
        render_pass_get_stats(&now);
        // The transaction's own reason wins when there is one. Otherwise the rollback count tells
        // the cases apart: unchanged, the eye was refused or discarded; moved, it was aborted.
        if (!drawn) {
            if (eyes.last_failure) return eyes.last_failure;
            return now.rollbacks == rollbacks ? "eye_refused_or_discarded" : "eye_abort";
        }
        // The second eye is compared with the count after the first, so a rollback counted during
        // the first eye is not blamed on the second.
        rollbacks = now.rollbacks;
    }
    return nullptr;
}

}  // namespace

int psx_mod_render_pass(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user) {
    return render_transaction(cpu, request, callback, user, k_render_pass_mode_phase);
}

int psx_mod_render_pass_status(void) { return transaction_status(0); }

uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity) {
    // The old plan goes before the arguments are checked, so a rejected call also leaves no plan
    // behind.
    render_pass_plan_clear();
    if (!phases || capacity == 0 || period < 1 || period > 8 || offset > 8 || transaction_status(0) != 0) return 0;
    int32_t candidates = 0;
    const uint32_t n = gl_renderer_pass_plan(period, offset, phases, capacity, &candidates);
    // The result is noted even when no phase was chosen; the period is noted only for a plan that
    // has phases.
    render_pass_note_plan_result(candidates, n);
    if (n) render_pass_note_plan(period);
    return n;
}

int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameRequest *request, RenderPassCallback callback,
                              void *user) {
    // The blend mode is settled before the arguments are checked, so it follows the pass status
    // even when this request is turned down. It is sent on only when it changes.
    const int status = psx_mod_render_pass_status();
    const int crossfade = status == k_render_pass_backend_refuses || status == k_render_pass_disabled;
    if (crossfade != s_crossfade) {
        s_crossfade = crossfade;
        psx_mod_set_frame_interpolation_blend(crossfade ? 1 : 2);
    }
    if (!request || !callback || !cpu || request->size < sizeof(RenderPassFrameRequest) || request->period == 0 ||
        request->w == 0 || request->h == 0)
        return 0;
    uint32_t phases[k_frame_phases];
    const uint32_t n = psx_mod_render_pass_plan(request->period, request->offset, phases, k_frame_phases);
    int committed = 0;
    // A phase that fails does not stop the others. With three phases planned and the second
    // refused, the result is 2.
    for (uint32_t i = 0; i < n; ++i) {
        const RenderPassRequest pass{16, phases[i], request->x, request->y, request->w, request->h};
        if (psx_mod_render_pass(cpu, &pass, callback, user)) ++committed;
    }
    return committed;
}

int psx_mod_render_local_view(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback,
                              void *user) {
    render_pass_note_local_view_request();
    if (!request || request->size <= 15 || request->x + request->w > 1024 || request->y + request->h > 512) {
        render_pass_fail_arguments(2);
        return 0;
    }
    // The caller's request is const, so the argument is cleared in a copy, and whatever the mod
    // put there never reaches the transaction.
    RenderPassRequest copy;
    std::memcpy(&copy, request, sizeof copy);
    copy.argument = 0;
    return render_transaction(cpu, &copy, callback, user, k_render_pass_mode_local_view);
}

int psx_mod_render_local_view_status(void) { return transaction_status(2); }

int psx_mod_set_render_pass_flip(uint32_t value) {
    if (value > 1) return 0;
    gl_renderer_pass_set_flip_shown(int(value));
    return 1;
}

int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t end) {
    if (!g_psx_render_pass_active || !cpu) return 0;
    const int ran = dirty_ram_run_span(cpu, start, end, k_span_budget) != 0;
    render_pass_note_guest_span(ran);
    return ran;
}

int psx_mod_render_view(const RenderPassPose *pose) {
    // Everything is checked before the GTE pose is set, so a rejected pose leaves the current
    // camera as it was. Scales must be positive only in mode 1, where the pose's own projection is
    // used.
    if (!g_psx_render_pass_active || !pose || pose->size < sizeof(RenderPassPose) || pose->mode > 1 ||
        pose->distance > 65535)
        return 0;
    for (int32_t r : pose->rotation)
        if (!within(r, -4096, 4096)) return 0;
    for (int32_t o : pose->offset)
        if (!within(o, -65536, 65536)) return 0;
    if (pose->mode == 1 && (pose->scale_x <= 0 || pose->scale_y <= 0)) return 0;
    GteRenderPose words;
    // The pose is copied as raw bytes, so both structs must keep the same field order as well as
    // the same size; the assertion catches only a difference in size.
    static_assert(sizeof words == sizeof *pose);
    std::memcpy(&words, pose, sizeof words);
    gte_render_pose_set(&words);
    return 1;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!g_psx_render_pass_active) return 0;
    const GteRenderView view{x, y, z};
    gte_render_view_set(&view);
    return 1;
}

int psx_mod_activate_render_pass_rate(const char *package, const char *feature, const char *option, uint32_t flip) {
    uint32_t rate = 0;
    char value[16] = {};
    if (package && feature && option && psx_mod_option_value(package, feature, option, value, sizeof value) &&
        value[0] && std::strcmp(value, "display") != 0) {
        uint64_t n = 0;
        const char *p = value;
        // The bound on n ends the loop before the 64-bit value can overflow. A number above 32
        // bits or trailing text leaves rate at 0: "120" gives 120, while "120x" gives 0.
        for (; *p >= '0' && *p <= '9' && n <= 0xFFFFFFFFu; ++p) n = n * 10 + uint64_t(*p - '0');
        if (!*p && n <= 0xFFFFFFFFu) rate = uint32_t(n);
    }
    // Must agree with the blend value 2 set just below, or the next pass frame would misjudge
    // whether the mode has changed.
    s_crossfade = 0;
    if (!psx_mod_set_frame_interpolation_source(1) || !psx_mod_set_render_pass_flip(flip) ||
        !psx_mod_set_frame_interpolation_blend(2))
        return 0;
    return psx_mod_set_frame_interpolation(rate);
}

int psx_mod_render_stereo(CPUState *cpu, const StereoRequest *request, StereoEyeCallback callback, void *user) {
    // Stops a callback from starting a pair inside a pair. It comes before the attempt is counted,
    // because attempts serves as the id of the pair being drawn and must not move until that pair
    // is published.
    if (s_pair_busy) return 0;
    ++s_stereo.attempts;
    s_stereo.last_eye = -1;
    if (!request || !callback || !cpu || request->size < sizeof(StereoRequest) || request->frames < 1 ||
        request->frames > 8 || request->w == 0 || request->h == 0 || request->x + request->w > 1024 ||
        request->y + request->h > 512)
        return stereo_refuse("arguments");
    if (transaction_status(1)) return stereo_refuse("status");
    const StereoRequest r = *request;
    // The span of the requested frames in milliseconds, times 0.8. With 564480 cycles per vblank
    // and one frame, that is 16.67 ms and a budget of 13.33 ms.
    const double budget_ms = double(r.frames) * g_psx_vblank_cycles / k_cycles_per_ms * 0.8;
    // While the average is over budget, 29 requests are shed and the 30th runs. Without that retry
    // the average could never come down, since only pairs that run update it.
    if (s_stereo.avg_pair_ms > budget_ms && ++s_pair_retry <= k_pair_sheds) {
        ++s_stereo.shed;
        return 0;
    }
    s_pair_retry = 0;
    // Pending cycles are flushed before the cycle count is sampled, so that they are not taken for
    // a change between the eyes.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();

    RenderPassStats before{};
    render_pass_get_stats(&before);
    const uint64_t cycle = psx_cycle_count, stores = g_guest_store_count;
    s_stereo.eye_cycles[0] = s_stereo.eye_cycles[1] = 0;
    s_stereo.eye_hashes[0] = s_stereo.eye_hashes[1] = 0;
    s_stereo.last_failure = nullptr;
    render_pass_stereo_eyes_reset();
    gl_renderer_stereo_stage_reset();
    render_pass_advance_plan_serial();
    s_pair_busy = 1;
    const double t0 = now_ms();
    s_eye_call = EyeCall{callback, user, 0};

    const char *failure = draw_pair(cpu, r, cycle, stores, before.rollbacks);
    if (!failure) {
        RenderPassStats after{};
        render_pass_get_stats(&after);
        // The eyes must have used equal cycle counts and raised no new verify mismatch. Their
        // hashes are compared only while verification is on.
        if (after.verify_mismatches != before.verify_mismatches || s_stereo.eye_cycles[0] != s_stereo.eye_cycles[1] ||
            (render_pass_verify_on() && s_stereo.eye_hashes[0] != s_stereo.eye_hashes[1]))
            failure = "eye_checkpoint_mismatch";
    }
    s_stereo.last_pair_ms = now_ms() - t0;
    // A moving average in which the newest pair weighs a tenth: 10 ms followed by a 20 ms pair
    // gives 11 ms. The first pair sets it directly, and pairs that failed while drawing count too.
    s_stereo.avg_pair_ms =
        s_stereo.avg_pair_ms > 0 ? s_stereo.avg_pair_ms * 0.9 + s_stereo.last_pair_ms * 0.1 : s_stereo.last_pair_ms;
    if (!failure && !gl_renderer_stereo_publish(s_stereo.attempts, cycle, s_stereo.eye_view)) failure = "pair_publish";
    if (failure) {
        s_stereo.last_failure = failure;
        return stereo_fail();
    }
    ++s_stereo.pairs;
    s_stereo.last_pair_id = s_stereo.attempts;
    s_stereo.last_guest_cycle = cycle;
    s_pair_busy = 0;
    return 1;
}

// The busy flag is tested first, so a query made from inside an eye callback reports the pair
// itself as busy.
int psx_mod_render_stereo_status(void) { return s_pair_busy ? k_render_pass_busy : transaction_status(1); }

void render_stereo_get_stats(RenderStereoStats *out) {
    if (out) *out = s_stereo;
}

int psx_mod_set_stereo_presentation(uint32_t mode) { return mode <= 1 ? gl_renderer_stereo_set_presentation(mode) : 0; }

int render_stereo_pair_fresh_now(uint64_t pair_cycle) {
    return render_pass_stereo_pair_fresh(pair_cycle, psx_cycle_count, g_psx_vblank_cycles);
}

// Clearing the statistics also restarts pair ids from 1 and drops the average, so the first
// request afterwards cannot be shed.
void render_stereo_reset_session(void) {
    s_stereo = RenderStereoStats{};
    s_stereo.last_eye = -1;
    s_pair_busy = 0;
    s_pair_retry = 0;
}
