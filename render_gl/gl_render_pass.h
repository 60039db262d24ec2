// render_gl/gl_render_pass.h — what the renderer offers a render pass: whether one can run, the begin and
// end around it (backups of the surfaces it may touch, the capture of its image), and its diagnostics.
#pragma once
#include <cstdint>

// Why the last begin refused or failed, and the renderer's state at that moment.
struct RenderPassBeginDiag {
    const char *reason;  // null = none
    const char *step;    // the allocation in progress
    int32_t code;        // availability code of the pass kind
    int32_t fb_status;
    int32_t gl_error_before, gl_error_after;
    int32_t pass_active, generation;
    int32_t write_slot, write_slot_valid, write_slot_published;
    int32_t hr_scale, output_scale;
    int32_t interpolation_source;
    int32_t wide_capture, capture_w, capture_h;
    int32_t interpolation_capture_w, interpolation_capture_h;
    int32_t slot_x, slot_y, slot_w, slot_h;
};

// What became of the pass image generations.
struct RenderPassGenDiag {
    uint64_t promotions, presents, blends, expired, unmatched, early;
    uint64_t cost_us;
    uint32_t current_images;
    uint64_t late, cost_rewarms;
};

// Availability codes: 0 ready, 1 not ready, 2 refused in the current mode, 6 not yet (interpolation warming up).
int gl_renderer_pass_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_stereo_unavailable(void);
int gl_renderer_pass_ready(void);  // 1 when phase passes can run
// Forces every kind to answer "refused in the current mode" (debug).
void gl_renderer_pass_force_refuse(int on);

// 1 begun, 0 refused (the diagnostics say why). Every successful begin is paired with one end.
int gl_renderer_pass_begin(int32_t x, int32_t y, int32_t w, int32_t h, int generation, uint32_t period, int reuse);
void gl_renderer_pass_end(uint32_t phase, int committed);
int gl_renderer_local_view_begin(int32_t x, int32_t y, int32_t w, int32_t h);
int gl_renderer_local_view_end(int committed);
int gl_renderer_stereo_begin(int32_t x, int32_t y, int32_t w, int32_t h, int reuse);
int gl_renderer_stereo_end(int eye, int committed);
void gl_renderer_stereo_reset(void);
// Stereo pairs: the eyes are staged in the back slot; a publish with both eyes makes it the front.
struct StereoPublishedDiag {
    uint64_t pair_id, guest_cycle, presents;
    uint32_t valid, staged_mask, mode, width, height;
};
struct StereoCaptureRecord {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t view[2][3];
};
void gl_renderer_stereo_stage_reset(void);
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]);
int gl_renderer_stereo_set_presentation(uint32_t mode);  // 0 off, 1 side by side; 0 for any other
void gl_renderer_stereo_diag(StereoPublishedDiag *out);
// As gl_renderer_pass_dump_arm, for at most 100 published pairs.
int gl_renderer_stereo_dump_arm(const char *subfolder, int count);
int gl_renderer_stereo_capture_records(StereoCaptureRecord *out, int max);

void gl_renderer_pass_begin_diag(RenderPassBeginDiag *out);
// VRAM writes refused since start-up (never reset).
uint64_t gl_renderer_pass_leaks(void);
// 1 when the last restore put the surfaces back exactly (checked only with PSX_RENDER_PASS_VERIFY on).
int gl_renderer_pass_verify_vram(void);
uint64_t gl_renderer_pass_journaled(void);       // VRAM rectangles saved before a write outside a pass
uint64_t gl_renderer_pass_backups_reused(void);  // begins that kept the previous pass's backups
void gl_renderer_pass_diag(RenderPassGenDiag *out);
// Textures held by pass image generations; bytes (may be null) = the images they hold.
uint32_t gl_renderer_pass_image_textures(uint64_t *bytes);
// Dumps the images of the next count generations as PNGs into a plain-named subfolder of the diagnostics
// dump folder; 1 armed, 0 refused (a name that is not plain, or count < 1 disarms).
int gl_renderer_pass_dump_arm(const char *subfolder, int count);
// What the last plans found (times in ms).
struct RenderPassPlanDiag {
    uint64_t plans, frame, budget_starved;
    double idle_ms, present_ms, pass_ms, present_cost2_ms, available_ms, window_ms, cost_ms, budget_ms;
    int32_t candidates, phases;
};

// The phases (1/65536 of the plan window) of the coming guest frames that get a pass image, cut to what the
// host can afford: period guest frames starting offset frames after the next one. Returns how many were
// written; candidates (may be null) receives the count before any limit.
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity,
                               int32_t *candidates);
void gl_renderer_pass_plan_diag(RenderPassPlanDiag *out);
// The cost of one phase pass in nanoseconds, for the planner.
void gl_renderer_pass_note_cost(uint64_t ticks);
// Shows the presents that fall due during a burst of passes from the current generation.
void gl_renderer_pass_service_presents(void);
void gl_renderer_pass_set_flip_shown(int value);
