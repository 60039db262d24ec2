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

// Availability codes: 0 ready, 1 not ready, 2 refused in the current mode, 6 not yet (interpolation warming up).
int gl_renderer_pass_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_stereo_unavailable(void);

// 1 begun, 0 refused (the diagnostics say why). Every successful begin is paired with one end.
int gl_renderer_pass_begin(int32_t x, int32_t y, int32_t w, int32_t h, int generation, uint32_t period, int reuse);
void gl_renderer_pass_end(uint32_t phase, int committed);
int gl_renderer_local_view_begin(int32_t x, int32_t y, int32_t w, int32_t h);
int gl_renderer_local_view_end(int committed);
int gl_renderer_stereo_begin(int32_t x, int32_t y, int32_t w, int32_t h, int reuse);
int gl_renderer_stereo_end(int eye, int committed);
void gl_renderer_stereo_reset(void);

void gl_renderer_pass_begin_diag(RenderPassBeginDiag *out);
// VRAM writes refused since start-up (never reset).
uint64_t gl_renderer_pass_leaks(void);
// 1 when the last restore put the surfaces back exactly (checked only with PSX_RENDER_PASS_VERIFY on).
int gl_renderer_pass_verify_vram(void);
// The cost of one phase pass in performance-counter ticks, for the planner.
void gl_renderer_pass_note_cost(uint64_t ticks);
// Publishes the generations whose guest frame has been shown.
void gl_renderer_pass_service_presents(void);
void gl_renderer_pass_set_flip_shown(int value);
