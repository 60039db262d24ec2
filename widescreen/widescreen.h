// widescreen/widescreen.h — the widescreen hooks of the GPU linked-list walk.
#pragma once
#include <cstdint>

void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t size);

// Non-zero when widescreen is on but the current frame is presented as plain 4:3.
int gpu_ws_present_native_43(void);
// Non-zero when precise NCLIP for widescreen is configured and the widened margin makes it matter.
int gpu_ws_precise_nclip_enabled(void);
// Counts projected vertices per frame (1 for RTPS, 3 for RTPT).
void psx_ws_note_gte_project(uint32_t vertices);

// Widescreen cull hooks at the configured sites of compiled game code: the plain comparison while the
// picture is not widened, the edge moved out by the cull margin otherwise.
int psx_ws_cull_slti(int32_t value, int32_t imm);
int psx_ws_cull_bgez(int32_t value);
int psx_ws_cull_bltz(int32_t value);

// ---- interpreter site hooks: predicates, site decisions and value functions ----
struct CPUState;

extern int32_t ws_mode;  // 0 off (every hook gives the plain answer), 1 projection squeeze, 2 native wide

int32_t psx_ws_x_margin(void);
int32_t psx_ws_activation_margin(void);
int32_t psx_ws_is_cull_bias_site(uint32_t address);
int32_t psx_ws_is_cull_bias_lower_site(uint32_t address);
int32_t psx_ws_is_cull_range_site(uint32_t address);
int32_t psx_ws_is_cull_slti_site(uint32_t address);
int32_t psx_ws_is_cull_slti_lower_site(uint32_t address);
int32_t psx_ws_is_cull_negsub_site(uint32_t address);
int32_t psx_ws_is_cull_vxrange_site(uint32_t address);
int32_t psx_ws_is_cull_bltz_site(uint32_t address);
int32_t psx_ws_is_cull_bgez_site(uint32_t address);
int32_t psx_ws_is_cull_branch_keep_site(uint32_t address);
int32_t psx_ws_is_cull_depth_site(uint32_t address);
int32_t psx_ws_is_cull_plane_nx_site(uint32_t address);
int32_t psx_ws_is_cull_xclip_load_site(uint32_t address);
int32_t psx_ws_is_cull_clip_edge_x_load_site(uint32_t address);
int32_t psx_ws_clip_edge_width(void);
int32_t psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word);
int32_t psx_ws_is_local_viewport_width_site(uint32_t address);
int32_t psx_ws_is_backdrop_site(uint32_t address);
int32_t psx_ws_is_cull_w_imm(int32_t immediate);

int32_t psx_ws_angle_site(uint32_t address, uint32_t word, uint32_t *out);
int32_t psx_ws_aspect_cone_site(const CPUState *ctx, uint32_t address, uint32_t word, uint32_t vanilla,
                                uint32_t *out);
int32_t psx_ws_cull_keep_site(uint32_t address, uint32_t word, uint32_t vanilla, uint32_t *out);
int32_t psx_ws_cull_scale_site(uint32_t address, uint32_t word, int32_t left, int32_t right, uint32_t *out);
int32_t psx_ws_masked_reject_site(uint32_t address, uint32_t word, uint32_t value, int32_t taken);
int32_t psx_ws_nclip_branch(uint32_t address, uint32_t word, uint32_t value, int32_t taken);

int32_t psx_ws_screen_x_bound(int32_t edge);
int32_t psx_ws_player_x_bound(int32_t x);
int32_t psx_ws_depth_bound(int32_t bound);
int32_t psx_ws_cull_slti_lower(int32_t value, int32_t immediate);
int32_t psx_ws_cull_sltiu(int32_t value, int32_t immediate);
int32_t psx_ws_cull_vxrange(int32_t value, int32_t immediate);
int32_t psx_ws_clip_edge_x(int32_t x, int32_t edge_width);
int32_t psx_ws_local_viewport_width(int32_t width);
int32_t psx_ws_plane_nx(int32_t nx);
int32_t psx_ws_xclip_bound(int32_t bound);
int32_t psx_ws_backdrop_x(int32_t x);

// Automatic culling and backdrop detection.
int32_t psx_ws_auto_cull_on(void);
int32_t psx_ws_func_has_screen_cull(const uint32_t *words, int32_t count);
int32_t psx_ws_cull_bltz_at(const uint32_t *words, int32_t count, int32_t index);
int32_t psx_ws_backdrop_preload(void);
int32_t psx_ws_backdrop_value(int32_t value, int32_t is_right, int32_t span);
void psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t span, int32_t input, int32_t result,
                               int32_t extra, uint32_t camera, uint32_t count, uint32_t base, uint32_t list);
extern int32_t g_ws_bd_from_interp;  // set by the interpreter before its psx_ws_backdrop_value call
extern uint32_t g_ws_backdrop_lo;
extern uint32_t g_ws_backdrop_hi;
