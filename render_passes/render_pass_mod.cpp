// render_passes/render_pass_mod.cpp — the mod entry points of render passes: argument checks, then the
// transaction.
#include "render_passes/render_pass_mod.h"

#include <cstring>

#include "core/psx_cycles.h"
#include "gte/gte.h"
#include "host/frontend.h"
#include "interp/dirty_ram.h"
#include "mods/mod_runtime.h"

namespace {

constexpr uint64_t k_span_budget = 1000000;  // instructions
constexpr uint32_t k_frame_phases = 16;

int s_crossfade = 0;  // the blend mode last set by a pass frame: 1 blending real frames, 0 holding pass images

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

int psx_mod_render_pass(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user) {
    return render_transaction(cpu, request, callback, user, k_render_pass_mode_phase);
}

int psx_mod_render_pass_status(void) { return transaction_status(0); }

uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity) {
    render_pass_plan_clear();
    if (!phases || capacity == 0 || period < 1 || period > 8 || offset > 8 || transaction_status(0) != 0) return 0;
    int32_t candidates = 0;
    const uint32_t n = gl_renderer_pass_plan(period, offset, phases, capacity, &candidates);
    render_pass_note_plan_result(candidates, n);
    if (n) render_pass_note_plan(period);
    return n;
}

int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameRequest *request, RenderPassCallback callback,
                              void *user) {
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
    if (!g_psx_render_pass_active || !pose || pose->size < sizeof(RenderPassPose) || pose->mode > 1 ||
        pose->distance > 65535)
        return 0;
    for (int32_t r : pose->rotation)
        if (!within(r, -4096, 4096)) return 0;
    for (int32_t o : pose->offset)
        if (!within(o, -65536, 65536)) return 0;
    if (pose->mode == 1 && (pose->scale_x <= 0 || pose->scale_y <= 0)) return 0;
    GteRenderPose words;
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
        for (; *p >= '0' && *p <= '9' && n <= 0xFFFFFFFFu; ++p) n = n * 10 + uint64_t(*p - '0');
        if (!*p && n <= 0xFFFFFFFFu) rate = uint32_t(n);
    }
    s_crossfade = 0;
    if (!psx_mod_set_frame_interpolation_source(1) || !psx_mod_set_render_pass_flip(flip) ||
        !psx_mod_set_frame_interpolation_blend(2))
        return 0;
    return psx_mod_set_frame_interpolation(rate);
}
