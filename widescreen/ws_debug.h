// widescreen/ws_debug.h — the widescreen layer's state for inspection: one record of what decides the
// current frame, and the census of drawing commands (recorded by the GPU's command execution) with its
// CSV dump into the debug dump folder.
#pragma once
#include <cstddef>
#include <cstdint>

struct WsDebugInfo {
    int32_t  configured, active, game_mode, present_native_43, x_margin, activation_margin;
    int32_t  squash_num, squash_den, mode, nw_extra, view_anchor;
    int32_t  view_left, view_right, view_shift, view_padding0, view_padding1;
    uint64_t cur_frame;
    int32_t  bg2d_generations, last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims,
        last_ovh_frame;
    int32_t  auto_ui_configured, auto_ui_in_place, auto_ui_dense, auto_ui_ot_rank;  // rank -1: none
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t cone_calls, cone_identity_43, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
        cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_highwater[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
    int32_t  backdrop_veto;
    uint32_t bd_eval_frame, bd_rects, bd_last_short;
    int32_t  bd_full, bd_short, bd_x_min, bd_x_max, bd_reveal;
    uint32_t bd_canon_pct, bd_left_pct, bd_right_pct;
    uint64_t bd_evaluations, bd_short_frames;
};

// Fills the record from the live state (nothing for a null record).
void gpu_ws_get_debug(WsDebugInfo *out);

// Census of drawing commands: one record per command while on (on from the start).
constexpr uint32_t k_ws_census_records = 0x200000;
void     gpu_ws_census_set(int32_t on);
uint64_t gpu_ws_census_seq(void);
// Writes the records of frames first..last (the newest k_ws_census_records at most, oldest first) as CSV
// to the plain file `name` in the debug dump folder; never over an existing file or through a link.
// Returns the rows written, 0 without a census buffer (no file), -1 when the file cannot be created.
// The written path goes to path (may be null).
int32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *name, char *path,
                           size_t path_size);
