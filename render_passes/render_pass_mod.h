// render_passes/render_pass_mod.h — what a mod may ask of render passes: single passes, netplay local views,
// guest code run inside a pass, the pass's camera, and the switches that set up pass images.
#pragma once
#include <cstdint>

#include "render_passes/render_pass_transaction.h"

struct CPUState;

// The GTE render pose a pass may draw with (rotation in 1.0 = 4096).
struct RenderPassPose {
    uint32_t size;  // at least 76
    int32_t rotation[9];
    int32_t offset[3];
    uint32_t mode;      // 0 the game's projection, 1 the pose's
    uint32_t distance;  // at most 65535; 0 divides by depth
    int32_t scale_x, scale_y;
    int32_t screen_x, screen_y;
};
static_assert(sizeof(RenderPassPose) == 76);

// A frame's worth of phase passes over one rectangle.
struct RenderPassFrameRequest {
    uint32_t size;    // at least 20
    uint32_t period;  // guest frames the plan covers, 1..8
    uint32_t offset;  // guest frames between the next real frame and the plan window, 0..8
    uint16_t x, y, w, h;
};
static_assert(sizeof(RenderPassFrameRequest) == 20);

int psx_mod_render_pass(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user);
int psx_mod_render_pass_status(void);
// Phases (1/65536 of the plan window) that get a pass image for the coming guest frames; how many were
// written into phases (0 = no plan). A plan opens the generation the next phase passes draw into.
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity);
// Plans and runs the phase passes of the coming frame; the number committed. While passes cannot run the
// presenter blends real frames instead of holding pass images.
int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameRequest *request, RenderPassCallback callback,
                              void *user);
// 1 when the local view was committed.
int psx_mod_render_local_view(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback,
                              void *user);
int psx_mod_render_local_view_status(void);
// 0 for a value above 1; otherwise whether passes draw into the buffer the guest's next flip shows.
int psx_mod_set_render_pass_flip(uint32_t value);
// Inside a pass: runs guest code from start up to end through the interpreter; 1 when it ran.
int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t end);
// Inside a pass: the camera for the rest of the pass; 1 when accepted.
int psx_mod_render_view(const RenderPassPose *pose);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
// Frame interpolation from guest flips with pass images, at the rate a mod option gives ("display" or
// nothing: the display refresh); 1 on success.
int psx_mod_activate_render_pass_rate(const char *package, const char *feature, const char *option, uint32_t flip);

// A stereo pair: both eyes drawn over one VRAM rectangle, each in its own pass.
struct StereoRequest {
    uint32_t size;    // at least 16
    uint32_t frames;  // guest frames the pair may take, 1..8; it gets 80% of them
    uint16_t x, y, w, h;
};
static_assert(sizeof(StereoRequest) == 16);

// Draws one eye (0 left, 1 right) inside its pass; non-zero when it drew.
using StereoEyeCallback = int (*)(CPUState *cpu, void *user, uint32_t eye);

struct RenderStereoStats {
    uint64_t attempts;  // also the id of the next pair
    uint64_t pairs, refused, failed, shed;
    uint64_t last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2];
    uint64_t eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;  // -1 before an attempt runs
    const char *last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char *last_failed_reason;
};

// 1 when both eyes were drawn and published as the shown pair.
int psx_mod_render_stereo(CPUState *cpu, const StereoRequest *request, StereoEyeCallback callback, void *user);
int psx_mod_render_stereo_status(void);
void render_stereo_get_stats(RenderStereoStats *out);
// 0 off, 1 side by side; 0 for any other mode.
int psx_mod_set_stereo_presentation(uint32_t mode);
void render_stereo_reset_session(void);
// 1 while a pair taken at pair_cycle may still be shown, by the guest clock now.
int render_stereo_pair_fresh_now(uint64_t pair_cycle);
