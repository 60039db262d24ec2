// render_passes/render_pass_transaction.h — one render pass: re-runs guest rendering code with time frozen and
// device side effects fenced off, lets the renderer keep its image, and puts the machine back as it was.
#pragma once
#include <cstdint>

#include "render_gl/gl_render_pass.h"

struct CPUState;

struct RenderPassRequest {
    uint32_t size;      // the caller's record size; must be above 15
    uint32_t argument;  // handed to the callback; for a phase pass the phase in 1/65536 of a frame, 1..65535
    uint16_t x, y;      // VRAM pixels
    uint16_t w, h;      // both non-zero
};

// Non-zero when the callback drew its image.
using RenderPassCallback = int (*)(CPUState *cpu, void *user, uint32_t argument);

enum : int {
    k_render_pass_mode_phase = -1,
    k_render_pass_mode_local_view = -2,
    // 0 and 1: stereo eye with that index
};

// Status codes of transaction_status.
enum : int {
    k_render_pass_ready = 0,
    k_render_pass_backend_not_ready = 1,
    k_render_pass_backend_refuses = 2,
    k_render_pass_disabled = 3,
    k_render_pass_session_forbids = 4,
    k_render_pass_fast_forward = 5,
    k_render_pass_busy = 6,
};

struct RenderPassAttempt {
    const char *failure;  // null while the attempt has not failed
    uint64_t attempt_serial;
    uint64_t plan_serial;
    uint64_t cycle;
    int32_t status;
    uint32_t argument;
    uint32_t size;
    uint16_t x, y, w, h;
    RenderPassBeginDiag begin;
};

struct RenderPassStats {
    uint64_t plans, phases_planned, phase_candidates, plans_cut;
    uint64_t attempts, argument_failures, status_refusals, begin_failures, checkpoint_failures;
    RenderPassAttempt last_failure;
    uint64_t committed, committed_local_views, local_view_requests;
    uint64_t rollbacks, declined, watchdog_overruns, refused_vram_writes, device_read_faults;
    uint32_t last_read_address, last_read_width;
    uint64_t unbalanced_aborts;
    char last_abort_detail[192];
    uint64_t verifications, verify_mismatches;
    uint64_t guest_spans, guest_spans_failed;
    uint64_t dropped_writes[6];  // filled only in the copy render_pass_get_stats hands out
    double last_ms, smoothed_ms, smoothed_begin_ms, smoothed_callback_ms, smoothed_end_ms, smoothed_restore_ms;
    uint64_t last_cycles;
    int32_t disabled;
    int32_t watchdog;
};

// What the eye passes of a stereo pair leave behind.
struct RenderStereoEyes {
    uint64_t eye_cycles[2];
    uint64_t eye_hashes[2];  // 0 when verification is off
    int32_t eye_view[2][3];  // the GTE render view after the callback
    const char *last_failure;
    int32_t last_eye;
};

// 1 when the pass committed its image, 0 otherwise (the reason is in the statistics' last failure).
int render_transaction(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user,
                       int mode);
// kind 0 phase pass, 1 stereo eye, 2 local view.
int transaction_status(int kind);
RenderPassStats *render_pass_get_stats(RenderPassStats *out);
void render_pass_stereo_eyes(RenderStereoEyes *out);
// Before a pair: no eye drawn yet, no failure.
void render_pass_stereo_eyes_reset(void);
// A new pass attempt that opens no generation (the backups of the last one are not reused across it).
void render_pass_advance_plan_serial(void);
// PSX_RENDER_PASS_VERIFY, read once.
int render_pass_verify_on(void);
void render_pass_reset_session(void);

// Netplay's permission for passes (the backend and the status read it).
int psx_mod_set_render_pass_netplay(int on);
int render_pass_netplay_enabled(void);
// Statistics the mod entry points keep: a guest span run inside a pass (ran 0: it failed), a local-view
// request, and a request refused for its arguments before any transaction (kind as transaction_status).
void render_pass_note_guest_span(int ran);
void render_pass_note_local_view_request(void);
void render_pass_fail_arguments(int kind);
// A plan was made: the next phase pass opens a new generation of that period.
void render_pass_note_plan(uint32_t period);
// A plan is being asked for: no generation stays open.
void render_pass_plan_clear(void);
// The planner's result for the statistics: its candidates, and the phases planned (0: a plan cut to nothing
// when there were candidates).
void render_pass_note_plan_result(int32_t candidates, uint32_t phases);
