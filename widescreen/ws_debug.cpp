// widescreen/ws_debug.cpp — the debug record, read from the live state on every call.
#include "widescreen/ws_debug.h"

#include "core/host_frame_count.h"
#include "gpu/gpu_regs.h"
#include "widescreen/ws_internal.h"
#include "widescreen/ws_ui_group.h"

namespace {

// A per-frame count of the frame before `now`, from the counter's frame, its count and the count it kept
// of the frame before its own.
int32_t previous_frame_count(int32_t frame, int32_t count, int32_t kept, int32_t now) {
    // Three cases by the frame the counter last ran in. With frame 99, count 40 and kept 12, now
    // 99 gives 12 (count is still growing), now 100 gives 40 (finished), and now 101 gives 0
    // because the frame between saw nothing counted.
    if (frame == now) return kept;
    return frame + 1 == now ? count : 0;
}

}  // namespace

void gpu_ws_get_debug(WsDebugInfo *out) {
    if (!out) return;
    WsDebugInfo   d{};
    const int32_t now = int32_t(gpu_frame_now());
    d.configured = ws_xnum != ws_xden;
    // Mode 0 reports 0 without asking the 4:3 decision, so active then depends on the squash ratio
    // alone.
    d.present_native_43 = ws_mode != 0 ? gpu_ws_present_native_43() : 0;
    d.active = d.configured && !d.present_native_43;
    d.game_mode = ws_game_mode();
    d.x_margin = psx_ws_x_margin();
    d.activation_margin = d.x_margin > 0 ? d.x_margin + ws_activation_guard_pixels : 0;
    d.squash_num = ws_xnum;
    d.squash_den = ws_xden;
    d.mode = ws_mode;
    d.nw_extra = ws_nw_extra();
    const bool anchor = ws_view_camera_addr && ws_view_min_addr && ws_view_max_addr && ws_view_active_addr;
    // Tells that the anchor's conditions hold, not that a sample is in use: ws_view_current also
    // wants a sample from this frame or the one before, and otherwise gives the centred default in
    // view_left and view_right.
    d.view_anchor = anchor && ws_native_wide_active() && ws_disp_w() <= 384;
    WsView v{};
    ws_view_current(&v);
    d.view_left = v.left;
    d.view_right = v.right;
    d.view_shift = v.shift;
    d.view_padding0 = v.padding0;
    d.view_padding1 = v.padding1;
    d.cur_frame = s_frame_count;
    d.bg2d_generations = int32_t(g_bg2d_host_generation);
    d.last_tag_frame = ws_last_tag_stamp;
    d.last_3d_frame = ws_last_3d_stamp;
    // The last finished frame is reported, since the current frame's count depends on when in the
    // frame the record is read.
    d.gte_verts = previous_frame_count(ws_gte_frame, ws_gte_count, ws_gte_prev_verts, now);
    d.last_world3d_frame = ws_sust_world3d_stamp;
    d.ovh_prims = previous_frame_count(ws_ovh_frame, ws_ovh_count, ws_ovh_prev, now);
    d.last_ovh_frame = ws_sust_ovh_stamp;
    d.auto_ui_configured = ws_auto_ui_squash;
    d.auto_ui_in_place = ws_auto_ui_in_place;
    d.auto_ui_dense = ws_auto_ui_dense;
    d.auto_ui_ot_rank = ws_ui_prepass_rank == 0xFFFF ? -1 : int32_t(ws_ui_prepass_rank);
    d.auto_ui_candidates = ws_auto_ui_candidate_count;
    d.auto_ui_transforms = ws_auto_ui_transform_count;
    // Entry i receives counter i, so the order of these pointers has to stay that of
    // ws_aspect_cone_counters.
    uint64_t *cone[8] = {&d.cone_calls,      &d.cone_identity_43,     &d.cone_vanilla_keep,   &d.cone_visible_keep,
                         &d.cone_guard_keep, &d.cone_hysteresis_keep, &d.cone_outside_reject, &d.cone_queue_reject};
    for (int i = 0; i < 8; ++i) *cone[i] = ws_aspect_cone_counters[i];
    for (int i = 0; i < 3; ++i) d.cone_queue_highwater[i] = ws_aspect_cone_queue_highwater[i];
    d.angle_calls = ws_angle_calls;
    d.angle_identity_43 = ws_angle_43_identity;
    d.angle_max_vanilla = ws_angle_max_vanilla;
    d.angle_max_widened = ws_angle_max_widened;
    const WsBackdropCoverage &b = ws_bdx;
    // The same window as the veto inside the 4:3 decision: a sustained frame of 100 vetoes up to
    // and including frame 106. The sum is done in 64 bits so that adding 7 cannot overflow.
    d.backdrop_veto = b.sustained && b.last_incomplete_frame == b.sustained_frame &&
                      int64_t(now) < int64_t(b.sustained_frame) + 7;
    d.bd_eval_frame = uint32_t(b.last_frame);
    d.bd_rects = uint32_t(b.last_count);
    d.bd_last_short = uint32_t(b.last_incomplete_frame);
    d.bd_full = b.ge90;
    d.bd_short = b.margins_incomplete;
    // Without rectangles the stored extents mean nothing, so 0 is reported in their place.
    d.bd_x_min = b.last_count ? b.last_min_x : 0;
    d.bd_x_max = b.last_count ? b.last_max_x : 0;
    d.bd_reveal = b.last_offset;
    d.bd_canon_pct = b.coverage_pct;
    d.bd_left_pct = uint32_t(b.left_pct);
    d.bd_right_pct = uint32_t(b.right_pct);
    d.bd_evaluations = b.evaluations;
    d.bd_short_frames = b.incomplete_evaluations;
    *out = d;
}
