// render_gl/frame_gen_exec.h — frame generation inside the render-ring executor: the capture of each real
// frame's records into four frame lists, the rotation of the lists, and the decision taken at each present
// (flip tracking, health checks, planning, camera fit, start of a generated sequence), with the tick that
// paces the sequence. It knows no GL: drawing, presenting and the clock come through FgExecHooks.
//
// Everything runs on the render thread except the setters marked for the emulation thread.
#pragma once
#include <cstdint>

#include "render_passes/frame_gen.h"
#include "render_passes/frame_gen_models.h"

struct RenderRingRecord;
struct RenderPresentPayload;

// The renderer's draw state when a list was opened (27 values, in this order): semi-transparency enable,
// mode, mask set, mask check, texture-window mask x, y, offset x, y, modulation r, g, b, raw, draw area
// x1, y1, x2, y2, draw offset x, y, wide active, wide base, view enabled, shift, pad left, pad right, flat
// backdrop, local viewport width, background full composite.
struct FgDrawState {
    int32_t v[27];
};

struct FgDisplayRect {
    int32_t x, y, w, h;
};

// One recorded real frame.
struct FgFrameList {
    uint8_t *bytes;  // entries: u32 opcode | flags << 16, u32 payload size, payload padded to 4
    uint64_t used, capacity;
    uint32_t *offsets;  // byte offset of each entry
    uint32_t count, offsets_capacity;
    FgPrimList prims;
    int32_t *map;  // command index -> prim index, -1 none
    uint32_t map_capacity;
    FgDrawState state;
    int32_t complete;
    int32_t wide;
    FgDisplayRect display;
    int32_t wide_w, wide_off, scale;
    int32_t smooth, force_4_3;
};

// One captured triangle of the current list (before filing).
struct FgRawPrim {
    int32_t command;
    uint32_t key[3];
    float x[3], y[3];
    float src[12];  // cells 10 to 21 of the matching source record: camera x, y, z per vertex, then h
    int32_t area[4];
};

// What the renderer supplies. Any entry may be null (a no-op answering 0).
struct FgExecHooks {
    void *user;
    // The normal present of a record (the executor's own, stale rule already applied); capture_real set
    // asks the swap stage to keep the composed window instead of swapping it.
    void (*present)(void *user, uint16_t opcode, const void *payload, uint32_t size, int capture_real);
    void (*present_real)(void *user);          // shows the kept real frame
    int (*surfaces_ensure)(void *user, int wide);  // 1 when the generation surfaces are ready
    // Draws and shows generated frame k of n at the phase of the placed list; 1 when a frame was shown.
    int (*draw_generated)(void *user, int32_t k, int32_t n, double phase);
    // The oldest finished cost sample of a generated frame (seconds); 0 when none is ready.
    int (*cost_sample)(void *user, double *cpu_s, double *gpu_s);
    uint64_t (*now_ns)(void *user);
    int64_t (*frames_ahead)(void *user);
    // Back-pressure events and the producer's frames-ahead plus ring-full wait total (ns).
    void (*backpressure)(void *user, uint64_t *events, uint64_t *wait_ns);
    void (*tick_at)(void *user, uint64_t t);
    int (*hires_window)(void *user);
    // Current renderer values for capture: draw area, wide width and offset, output scale, draw state.
    void (*renderer)(void *user, int32_t area[4], int32_t *wide_w, int32_t *wide_off, int32_t *scale,
                     FgDrawState *state);
};

struct FgExecStats {
    uint64_t generated, real, flips, dups, flushed, not_planned, rejected, ignored_late, ignored_bp;
    uint32_t src_seen, trips_late, trips_backed_up, trips_behind;
    int32_t last_n, last_slots, flip_vb, pending, n, k, cur_buf, nbuf, partial, broken, newer, older, cur;
    int32_t src_older, capture_real, real_kept, skipped_last;
    double fit_s, match_ms, gen_cpu_ms, gen_gpu_ms, real_ema_s, swap_ema_s;
    const char *reject_why;
    const char *last_hold;
};

// Hooks: the renderer's, or a test's. Null restores no-ops.
void fg_exec_set_hooks(const FgExecHooks *hooks);

// Emulation thread.
void fg_exec_set_on(int on, int force);
int fg_exec_on(void);
int fg_exec_forced(void);
void fg_exec_configure(double refresh_hz, double guest_hz);
double fg_exec_refresh_hz(void);
double fg_exec_guest_hz(void);
// Pauses planning until now_ns + seconds (a non-positive time counts as 0.1 s, a null reason as "hold").
void fg_exec_hold(const char *reason, double seconds, uint64_t now_ns);
// A guest frame boundary at now (seconds) against the pacing grid; a late one is left for the next present.
void fg_exec_frame_boundary(double now_s);
// The render thread's real-frame and swap averages (seconds).
void fg_exec_note_costs(double real_s, double swap_s);

// Render thread.
void fg_invalidate(void);
void fg_list_open(void);
void fg_rotate(void);
// The capture step before a record executes; 1 when the record is consumed (a source record).
int fg_capture(const RenderRingRecord *header, const void *payload);
// The present step for records 31 and 32 while frame generation is on. stale: the executor's stale rule
// says this present would be skipped. 1: the executor presents it as usual; 0: done here (dropped, or a
// generated sequence started after the real frame was kept through the present hook).
int fg_on_present(uint16_t opcode, const void *payload, uint32_t size, int stale);
// The render thread's tick: the next generated frame of a pending sequence; the next due time or 0.
uint64_t fg_tick(void *user, uint64_t now_ns);
// The GL context leaves the render thread: a pending sequence ends, the lists drop at the next present.
void fg_context_lost(void);
// Ends a pending sequence (flushed when frames were left), showing the kept real frame.
void fg_abandon(void);
// The kept real frame has been captured by the swap stage.
void fg_note_real_kept(void);
void fg_note_generated_shown(uint64_t now_ns);

// Diagnostics and the surfaces' view of the pending sequence.
void fg_exec_stats(FgExecStats *out);
const FgFrameList *fg_exec_list(int slot);
const FgRawPrim *fg_exec_raw(uint32_t *count);
const FgCameraFit *fg_exec_fit(void);
// The breaker, cost model and ceiling, initialised on first use.
FgBreaker *fg_exec_breaker(void);
FgCostModel *fg_exec_cost(void);
FgCeiling *fg_exec_ceiling(void);
// The held-back present record of the pending sequence (null when none).
const void *fg_exec_real_payload(uint32_t *size);
int32_t fg_exec_pending_lists(int32_t *older, int32_t *newer);
// The list a pending sequence places and the positions of the last placement; null without a sequence.
const FgFrameList *fg_exec_placed(const float **px, const float **py);
// Places that list at phase with margins; 0 when the positions cannot be held (draw as captured).
int fg_exec_place_at(double phase, FgMargins *margins);
// A rectangle of a generated frame that the real frame fills (unscaled surface coordinates).
struct FgEdgeStrip {
    int32_t x, y, w, h;
};
// The strips along the fitted views' edges that the moved geometry uncovered: each view's area (x from
// floor(x1) to ceil(x2) + 1, y from trunc(y1) to trunc(y2) + 1, exclusive) moved by (ox, oy) and clipped to
// clip; each positive margin m gives a strip ceil(m) + 1 pixels deep, at most the area's width or height.
// The number written.
int fg_exec_edge_strips(const FgCameraFit *fit, const FgMargins *margins, int32_t ox, int32_t oy,
                        const FgDisplayRect *clip, FgEdgeStrip out[16]);
// The diagnostics line (members without braces); the formatted length. running: the render thread runs
// and is not parked; hd_mode: the renderer is in HD-texture mode.
int fg_exec_json(char *buf, int size, int running, int hd_mode, uint64_t swaps, double real_gpu_ms, uint64_t now_ns);
// Trips the breaker and the ceiling at now (reason "guest late" counts as late, else backed up).
void fg_trip(const char *reason);
// Forgets everything, lists freed: for tests and shutdown.
void fg_exec_reset(void);
