// widescreen/widescreen.h — the widescreen layer: configuration and modes, the cull margin, split-screen
// detection, native-wide bounds and targets, and the per-primitive services the GPU's command execution
// consults. With `ws_mode` 0 (off) every service gives the plain 4:3 answer.
//
// The layer's state is shared with the GPU: the GPU resets the tag tables and per-frame markers at a
// reset or a register-stream load and copies them around render-pass checkpoints.
#pragma once
#include <cstdint>

// ---- records ----

// Wide view: extra widths revealed left and right, the picture's shift, and unallotted padding.
struct WsView {
    int32_t left, right, shift, padding0, padding1;
};

// HUD-anchor, background, reveal-clear and screen-mask tags (kind is used by screen-mask tags only).
struct WsTagRecord {
    uint32_t key;
    uint32_t frame;
    int8_t   side;
    uint8_t  used;
    uint8_t  kind;
    uint32_t word_count;
    uint64_t hash;
};

struct WsRepeatTagRecord {
    uint32_t key;
    uint32_t frame;
    uint32_t period;
    uint8_t  used;
    uint32_t word_count;
    uint64_t hash;
};

struct WsRadialTagRecord {
    uint32_t key;
    uint32_t frame;
    int8_t   side;
    uint8_t  used;
    uint32_t word_count;
    uint64_t hash;
    float    scale;
};

// Sprite and screen tags (`ws_tags`); a screen tag carries the anchor, repeat period and fixed width.
struct WsSpriteTag {
    uint32_t key;  // 0 = free
    uint32_t frame;
    int32_t  anchor_x;
    int32_t  period;
    int32_t  repeat_width;
    uint32_t screen;  // 0 sprite tag, 1 screen tag
    uint32_t word_count;
    uint64_t hash;
    int32_t  stretch_x0, stretch_x1, stretch_a0, stretch_a1;
};

struct WsPrimitiveRole {
    uint32_t key;  // 0 = free
    uint32_t frame;
    int8_t   hud_anchor;  // -1 left, 0 centre, +1 right
    uint8_t  world;
};

struct WsUiPrepassItem {
    uint32_t style_key;
    int32_t  x, width, y, height, anchor_x;
    uint32_t group;
    uint32_t packet_key;
    uint16_t rank;
    int32_t  y_copy, height_copy;
    uint8_t  opcode, full_width, centre_shared, non_axis;
    int32_t  anchor_y;
    uint32_t word_count;
    uint64_t hash;
};

struct WsUiPrepassNode {
    uint32_t key, header, word_count;
    uint64_t hash;
};

struct WsSceneLatch {
    int32_t last_frame, hold_frame, valid, active;
};

struct WsSceneHold {
    int32_t has_value, held, armed, area_key;
};

struct WsSplitTrace {
    uint8_t  left, right;
    uint16_t display_w, display_h;
};

typedef int32_t (*WsScenePredicate)(void);

constexpr int k_ws_tag_slots = 4096;
constexpr int k_ws_small_tag_slots = 256;
constexpr int k_ws_ui_items = 2048;
constexpr int k_ws_ui_nodes = 8192;

// ---- configuration and modes ----

extern int32_t  ws_mode;  // 0 off, 1 projection squeeze, 2 native wide
extern int32_t  ws_cfg_num, ws_cfg_den;
extern int32_t  ws_xnum, ws_xden;  // horizontal squash ratio (equal when none applies)
extern uint32_t ws_anchor_addr;
extern int32_t  ws_hud_sprt;
extern int32_t  ws_margin_override;
extern int32_t  ws_cull_guard_pixels, ws_activation_guard_pixels;
extern int32_t  ws_local_view_only, ws_local_view_scope;
extern int32_t  ws_full_2d, ws_auto_ui_in_place, ws_auto_ui_proportional, ws_auto_ui_squash, ws_clear_reveal,
    ws_gte_game_mode_cfg, ws_precise_nclip_cfg, ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;
extern int32_t  ws_nw_hud_corners, ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop, ws_nw_textured_edges,
    ws_nw_textured_edge_scale, ws_nw_hud_tag_rects;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
extern int32_t  ws_clip_edge_width;
extern int32_t  s_native_wide_projection_correction;
extern uint64_t s_native_wide_projection_vertices;

// Netplay local viewport and split-screen detection.
extern int32_t      ws_local_viewport_cfg, ws_local_viewport_slot, ws_local_viewport_native;
extern uint32_t     ws_local_viewport_state_addr;
extern int32_t      ws_local_viewport_state_value_count;
extern int32_t      ws_local_viewport_state_values[16];
extern WsSplitTrace split_trace_this, split_trace_last;
extern uint16_t     split_recent_display_w, split_recent_display_h;
extern uint8_t      split_recent_left_age, split_recent_right_age;

// Displayed frame-buffer x positions recorded by GP1(05).
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;

// View anchor and 2D-background host arena.
extern uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
extern uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;

// Tag tables.
extern WsSpriteTag       ws_tags[k_ws_tag_slots];
extern WsTagRecord       ws_hud_anchor_tags[k_ws_tag_slots];
extern WsTagRecord       ws_background_tags[k_ws_tag_slots];
extern WsTagRecord       ws_reveal_clear_tags[k_ws_tag_slots];
extern WsTagRecord       ws_screen_mask_tags[k_ws_tag_slots];
extern WsRepeatTagRecord ws_repeat_rect_tags[k_ws_small_tag_slots];
extern WsRadialTagRecord ws_radial_screen_mask_tags[k_ws_small_tag_slots];
extern WsPrimitiveRole   ws_primitive_roles[k_ws_tag_slots];
extern int32_t           ws_background_tags_used;
extern uint32_t          ws_background_tag_frame;

// Automatic-UI prepass of the current linked list.
extern WsUiPrepassItem ws_ui_prepass[k_ws_ui_items];
extern int32_t         ws_ui_prepass_count;
extern WsUiPrepassNode ws_ui_prepass_nodes[k_ws_ui_nodes];
extern int32_t         ws_ui_prepass_node_count;
extern uint16_t        ws_ui_prepass_rank;
extern int32_t         ws_auto_ui_dense;
extern int32_t         ws_shared_ui_copy;  // -1, or 0/1 while a shared item is drawn for one half

// Per-frame scene detection (frame stamps are low 32 bits of the host frame counter).
extern WsSceneLatch ws_scene_latch;
extern WsSceneHold  s_ws_scene_hold;
extern int32_t      ws_last_gte_stamp, ws_last_tag_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp,
    ws_last_ovh_stamp, ws_sust_ovh_stamp, ws_last_3d_stamp;
extern int32_t      ws_gte_count, ws_gte_frame, ws_gte_prev_verts;
extern int32_t      s_ws_fmv_cached, s_ws_fmv_frame_cache;
extern int32_t      s_bg_phase_frame, s_bg_phase_over;
extern int32_t      ws_census_on;

// Sets the mode and aspect (num:den, non-positive parts fall back to 4:3) and re-syncs wide targets.
void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode);

// Start-up setters of the game configuration.
void gpu_ws_set_full_2d(int32_t on);
void gpu_ws_set_auto_ui_squash(int32_t on);
void gpu_ws_set_auto_ui_in_place(int32_t on);
void gpu_ws_set_auto_ui_proportional(int32_t on);
void gpu_ws_set_clear_reveal(int32_t on);
void gpu_ws_set_gte_game_mode(int32_t on);
void gpu_ws_set_precise_nclip(int32_t on);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const int32_t *values, int32_t count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t *addresses, const uint32_t *expected, int32_t count);
void gpu_ws_set_cull_guard_pixels(int32_t px);
void gpu_ws_set_activation_guard_pixels(int32_t px);
void gpu_ws_set_explicit_cull_sites(const int32_t *bias, int32_t bias_count, const int32_t *slti,
                                    int32_t slti_count, const int32_t *range, int32_t range_count);
void gpu_ws_set_branch_cull_sites(const int32_t *bltz, int32_t bltz_count, const int32_t *bgez,
                                  int32_t bgez_count, const int32_t *keep, int32_t keep_count);
void gpu_ws_set_slti_lower_cull_sites(const int32_t *list, int32_t count);
void gpu_ws_set_bias_lower_cull_sites(const int32_t *list, int32_t count);
void gpu_ws_set_negsub_cull_sites(const int32_t *list, int32_t count);
void gpu_ws_set_vxrange_cull_sites(const int32_t *list, int32_t count);
void gpu_ws_set_depth_cull_sites(const int32_t *list, int32_t count);
void gpu_ws_set_plane_nx_sites(const int32_t *list, int32_t count);
void gpu_ws_set_xclip_load_sites(const int32_t *list, int32_t count);
void gpu_ws_set_clip_edge_x_load_sites(const int32_t *list, int32_t count, int32_t width);
void gpu_ws_set_cull_keep_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *results,
                                int32_t count);
void gpu_ws_set_masked_reject_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *masks,
                                    int32_t count);
void gpu_ws_set_cull_scale_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *operands,
                                 const int32_t *half_extents, int32_t count);
void gpu_ws_set_angle_sites(const uint32_t *addresses, const uint32_t *expected, int32_t count);
void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *words, const int32_t *thresholds,
                            const int32_t *object_regs, const int32_t *x_regs, const int32_t *z_regs,
                            const int32_t *y_regs, const int32_t *queue_guards, int32_t count, uint32_t forward_addr,
                            uint32_t object_type_offset, int32_t hysteresis_pixels, uint32_t queue_reserve,
                            const uint32_t queue_count_addrs[3], const int32_t queue_capacities[3],
                            const uint32_t queue_type_masks[3]);
// Debug view of one cone site: address | 0x80000000 and its eight counters; 0 when unknown.
int  gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint64_t out[9]);
void gpu_ws_set_auto_hooks(int32_t auto_screen_x, int32_t auto_backdrop);
void gpu_ws_set_cull_imms(const int32_t *widths, int32_t width_count, const int32_t *heights,
                          int32_t height_count);
void psx_ws_set_backdrop_sites(const int32_t *list, int32_t count);
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, int32_t ring_cols, int32_t layer_count,
                           int32_t layer_struct_stride, int32_t packet_cap);
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
void gpu_ws_set_local_viewport_width_sites(const int32_t *list, int32_t count);
void gpu_ws_set_local_viewport_native_wide(int32_t on);
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const int32_t *values, int32_t count);
void gpu_ws_set_local_view_only(int32_t on);
void psx_mod_set_world_scene_predicate(WsScenePredicate fn);
void gpu_ws_set_native_scene_predicate(WsScenePredicate fn);
// Presentation tags of one GPU packet for the current frame (mods tag what the game draws).
void  gpu_ws_tag_hud_primitive(uint32_t packet_address, int flag);
void  gpu_ws_tag_world_primitive(uint32_t packet_address, int flag);
void  gpu_ws_tag_hud_prim(uint32_t packet_address, int side);
void  gpu_ws_tag_screen_mask_quad(uint32_t packet_address);
float gpu_ws_tag_radial_screen_mask_quad(uint32_t packet_address, float scale);
void  gpu_ws_set_adaptive_backdrop_preload(int on);
void psx_mod_set_retained_scene_predicate(WsScenePredicate fn);
void gpu_ws_set_nw_hud_corners(int32_t on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int32_t on);
void gpu_ws_set_nw_flat_backdrop(int32_t on);
void gpu_ws_set_nw_phase_backdrop(int32_t on);
void gpu_ws_set_nw_textured_edges(int32_t on, int32_t scale_percent);
void gpu_ws_set_nw_hud_tag_rects(int32_t on);
void psx_mod_set_native_wide_projection_correction(int32_t on);
int  gpu_ws_native_wide_projection_correction(uint64_t *vertices_out);
int  psx_mod_set_native_wide_near_clip(int32_t on);
void gpu_ws_set_netplay_local_viewport(int32_t enabled, int32_t slot);

// Site predicates over the stored address lists (addresses compared by physical address).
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

// Linked-list walk of the GPU DMA: the automatic-UI prepass and the ordering-table rank.
extern uint16_t gp0_ot_rank;
void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t size);

// ---- margins and gating ----

int32_t psx_ws_x_margin(void);
int32_t psx_ws_activation_margin(void);
void    gpu_ws_set_margin_override(int32_t value);
void    gpu_ws_set_local_view_scope(int32_t on);
int32_t gpu_ws_local_view_only(void);
int32_t ws_split_screen_condition(void);
int32_t ws_game_mode(void);
void    psx_ws_note_gte_project(uint32_t vertices);
int32_t gpu_ws_precise_nclip_enabled(void);

// ---- display widths, split screen, local viewport ----

int32_t ws_disp_w(void);
int32_t gpu_ws_display_width(void);
int32_t gpu_ws_netplay_local_viewport_base_x(void);
int32_t ws_disp_x(void);
int32_t gpu_ws_netplay_local_viewport_width(void);
void    split_trace_note_draw_area(void);
int32_t gpu_last_frame_vertical_split_screen(void);
void    gpu_vertical_split_debug(int32_t *split, int32_t *left_age, int32_t *right_age);
int     ws_local_viewport_layout(int32_t *x, int32_t *half, int32_t *lvw, int32_t *pad);
int     ws_local_viewport_draw_target(int32_t *x);
int     ws_local_viewport_divider(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour, int32_t semi);

// ---- native-wide presentation ----

int32_t gpu_ws_present_native_43(void);
int32_t ws_native_wide_active(void);
int32_t ws_nw_configured_offset(void);
int32_t gpu_ws_configured_x_reveal(void);
int32_t ws_nw_extra(void);
int32_t ws_nw_present_width(void);
void    ws_nw_sync_target(void);
int32_t ws_nw_hud_shift(int32_t min_x, int32_t width);
void    ws_nw_hud_shift_vertices(int32_t (&xs)[2]);
void    ws_nw_hud_shift_vertices(int32_t (&xs)[3]);
void    ws_nw_hud_shift_vertices(int32_t (&xs)[4]);
void    ws_view_current(WsView *out);
void    ws_view_packet(WsView *out);

// ---- drawing-area bounds and full-screen primitives ----

int  ws_display_viewport_draw_target(int32_t *x);
void draw_area_host_x_bounds(int32_t *left, int32_t *right);
int  draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]);
int  draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h);
void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h);
int  ws_nw_radial_mask_transform(int32_t xs[4], int32_t ys[4]);
int  ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);

// ---- primitive tags and UI transforms (for the GP0 command being executed) ----

int32_t                psx_ws_prim_is_tagged(void);
int                    ws_tagged_anchor(int32_t *anchor_x);
const WsSpriteTag     *ws_screen_tag(void);
int                    ws_explicit_hud_anchor(int32_t *side);
const WsUiPrepassItem *ws_auto_ui_item(void);
void                   ws_auto_ui_transform_part(int32_t xs[3], int32_t ys[3]);
void                   ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]);
int                    ws_auto_ui_transform_rect(int32_t *x, int32_t *y, int32_t *w, int32_t *h);
void                   ws_screen_transform_quad(int32_t xs[4]);
int32_t                ws_sprt_fixed_transform(int32_t *x, int32_t *y, int32_t size, int32_t *h);

// ---- backdrops and projective redraw ----

int32_t psx_ws_prim_in_backdrop(void);
// What the renderers ask when they compose native-wide frames: the flat-backdrop option, and whether
// background tags require the whole wide background to be composited.
int32_t gpu_ws_nw_flat_backdrop_enabled(void);
int32_t gpu_ws_background_requires_full_composite(void);
void    ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]);
void    ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                       uint16_t clut_x, uint16_t clut_y);
int     native_wide_projective_draw(void);

// Fingerprint of a packet's command words (the tag tables compare it with the executed command).
uint64_t ws_packet_fingerprint(const uint32_t *words, uint32_t count);

// Widescreen cull hooks at the configured sites of compiled game code: the plain comparison while the
// picture is not widened, the edge moved out by the cull margin otherwise.
int psx_ws_cull_slti(int32_t value, int32_t imm);
int psx_ws_cull_bgez(int32_t value);
int psx_ws_cull_bltz(int32_t value);

// ---- interpreter site hooks: structured sites, site decisions, value hooks and automatic detection ----
// (with ws_mode 0 every one gives the plain answer)
struct CPUState;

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
