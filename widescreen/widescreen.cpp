// widescreen/widescreen.cpp — widescreen state, configuration setters, stored site lists, the cull and
// activation margins, the gameplay test and the precision-tracking rule of the widescreen switches.
#include "widescreen/widescreen.h"
#include "widescreen/ws_internal.h"
#include "widescreen/ws_ui_group.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "host/host_frame.h"

// ---- state ----

int32_t  ws_mode = 0;
int32_t  ws_cfg_num = 4, ws_cfg_den = 3;
// Horizontal squash factor as a reduced fraction. It stays 1/1 unless gpu_ws_configure runs with
// mode 1, and psx_ws_x_margin takes equal parts to mean no squash.
int32_t  ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t  ws_hud_sprt = 0;
// Negative means no override. Zero is a real override that forces both margins to 0.
int32_t  ws_margin_override = -1;
int32_t  ws_cull_guard_pixels = 0, ws_activation_guard_pixels = 0;
int32_t  ws_local_view_only = 0, ws_local_view_scope = 0;
int32_t  ws_full_2d = 0, ws_auto_ui_in_place = 0, ws_auto_ui_proportional = 0, ws_auto_ui_squash = 0,
        ws_clear_reveal = 0, ws_gte_game_mode_cfg = 0, ws_precise_nclip_cfg = 0, ws_auto_cull_on_cfg = 0,
        ws_auto_backdrop_on_cfg = 0;
int32_t  ws_nw_hud_corners = 0, ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0, ws_nw_phase_backdrop = 0,
        ws_nw_textured_edges = 0, ws_nw_textured_edge_scale = 0, ws_nw_hud_tag_rects = 0;
uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
int32_t  ws_clip_edge_width = 320;
int32_t  s_native_wide_projection_correction = 0;
uint64_t s_native_wide_projection_vertices = 0;

int32_t      ws_local_viewport_cfg = 0, ws_local_viewport_slot = 0, ws_local_viewport_native = 0;
uint32_t     ws_local_viewport_state_addr = 0;
int32_t      ws_local_viewport_state_value_count = 0;
int32_t      ws_local_viewport_state_values[16];
WsSplitTrace split_trace_this, split_trace_last;
uint16_t     split_recent_display_w = 0, split_recent_display_h = 0;
// Starts past the limit of 8 that the split-screen tests accept, so neither half counts as seen at
// startup.
uint8_t      split_recent_left_age = 255, split_recent_right_age = 255;

int32_t ws_fb_base[4];
int32_t ws_fb_n = 0;

uint32_t ws_view_camera_addr = 0, ws_view_min_addr = 0, ws_view_max_addr = 0, ws_view_active_addr = 0;
uint32_t g_bg2d_host_base = 0, g_bg2d_host_size = 0, g_bg2d_host_generation = 0;

WsSpriteTag       ws_tags[k_ws_tag_slots];
WsTagRecord       ws_hud_anchor_tags[k_ws_tag_slots];
WsTagRecord       ws_background_tags[k_ws_tag_slots];
WsTagRecord       ws_reveal_clear_tags[k_ws_tag_slots];
WsTagRecord       ws_screen_mask_tags[k_ws_tag_slots];
WsRepeatTagRecord ws_repeat_rect_tags[k_ws_small_tag_slots];
WsRadialTagRecord ws_radial_screen_mask_tags[k_ws_small_tag_slots];
WsPrimitiveRole   ws_primitive_roles[k_ws_tag_slots];
int32_t           ws_background_tags_used = 0;
uint32_t          ws_background_tag_frame = 0;

WsUiPrepassItem ws_ui_prepass[k_ws_ui_items];
int32_t         ws_ui_prepass_count = 0;
WsUiPrepassNode ws_ui_prepass_nodes[k_ws_ui_nodes];
int32_t         ws_ui_prepass_node_count = 0;
uint16_t        ws_ui_prepass_rank = 0xFFFF;
int32_t         ws_auto_ui_dense = 0;
int32_t         ws_shared_ui_copy = -1;
// 0xFFFF means that no empty list node has been passed yet; see gpu_set_gp0_linked_list_node.
uint16_t        gp0_ot_rank = 0xFFFF;

WsSceneLatch ws_scene_latch = {0, 0, 0, 0};
WsSceneHold  s_ws_scene_hold = {0, 1, 0, 0};
// Far enough in the past that no recency window is open at startup: at frame 0 the distance is
// 1000, well beyond the 45 and 2 frames ws_game_mode allows.
int32_t ws_last_gte_stamp = -1000, ws_last_tag_stamp = -1000, ws_last_world3d_stamp = -1000,
        ws_sust_world3d_stamp = -1000, ws_last_ovh_stamp = -1000, ws_sust_ovh_stamp = -1000, ws_last_3d_stamp = -1000;
int32_t ws_gte_count = 0, ws_gte_frame = -1, ws_gte_prev_verts = 0;
int32_t s_ws_fmv_cached = 0, s_ws_fmv_frame_cache = -1;
int32_t s_bg_phase_frame = -1, s_bg_phase_over = 0;
int32_t ws_census_on = 1;

WsScenePredicate s_ws_world_scene_predicate = nullptr;
WsScenePredicate s_ws_native_scene_predicate = nullptr;
WsScenePredicate s_ws_retained_scene_predicate = nullptr;

namespace {

constexpr int k_site_cap = 256;

// The first n addresses are valid, have their segment bits stripped and are sorted ascending.
// site_lookup's binary search relies on both, so a setter must mask and sort before it publishes
// n.
struct SiteList {
    uint32_t addr[k_site_cap];
    int32_t  n;
};

SiteList ws_explicit_bias_sites, ws_explicit_bias_lower_sites, ws_explicit_range_sites, ws_explicit_slti_sites,
    ws_explicit_slti_lower_sites, ws_explicit_negsub_sites, ws_explicit_vxrange_sites, ws_explicit_bltz_sites,
    ws_explicit_bgez_sites, ws_explicit_branch_keep_sites, ws_explicit_depth_sites, ws_explicit_plane_nx_sites,
    ws_explicit_xclip_load_sites, ws_explicit_clip_edge_x_load_sites;

}  // namespace

// ---- structured sites (decided in ws_cull.cpp) ----

KeepSite         ws_cull_keep_sites[256];
int32_t          ws_cull_keep_n = 0;
MaskedRejectSite ws_masked_reject_sites[256];
int32_t          ws_masked_reject_n = 0;
ScaleSite        ws_cull_scale_sites[256];
int32_t          ws_cull_scale_n = 0;
AngleSite        ws_angle_sites[256];
int32_t          ws_angle_n = 0;
uint64_t         ws_angle_calls = 0, ws_angle_43_identity = 0;
uint32_t         ws_angle_max_vanilla = 0, ws_angle_max_widened = 0;
// Parallel arrays: entry i of one belongs to entry i of the other, so they must not be sorted
// separately.
uint32_t         ws_signed_bound_addr[64], ws_signed_bound_expected[64];
int32_t          ws_signed_bound_count = 0;
uint32_t         ws_local_width_sites[16];
int32_t          ws_local_width_count = 0;
uint32_t         ws_backdrop_sites[16];
int32_t          ws_backdrop_site_n = 0;
int32_t          ws_cull_w_imms[8] = {320, 321}, ws_cull_w_n = 2;
int32_t          ws_cull_h_imms[8] = {224, 241}, ws_cull_h_n = 2;

namespace {

uint32_t ws_gameplay_state_addr = 0;
int32_t  ws_gameplay_state_value_count = 0;
int32_t  ws_gameplay_state_values[16];

// -1 means the environment has not been read yet; ws_force_2d then caches 0 or 1.
int s_force_2d = -1;

// A site list longer than the interpreter's lists hold: the sites past the cap stay plain there.
void warn_site_cap(const char *name, int32_t count) {
    std::fprintf(stderr,
                 "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                 "interpreted code\n",
                 name, count, k_site_cap);
}

// Replaces the whole list. Null values or a negative count leave it empty, and a count of 0 does
// the same. For example 0x80010020, 0x80010010 and 0xA0010010 end up as 0x00010010 and 0x00010020
// with n = 2.
void ws_explicit_store(SiteList &list, const int32_t *values, int32_t count, const char *name) {
    list.n = 0;
    if (!values || count < 0) return;
    // The cut comes before the sort, so the sites kept are the first 256 in the caller's order,
    // not the 256 lowest addresses.
    if (count > k_site_cap) {
        warn_site_cap(name, count);
        count = k_site_cap;
    }
    for (int32_t i = 0; i < count; ++i) list.addr[i] = uint32_t(values[i]) & 0x1FFFFFFFu;
    std::sort(list.addr, list.addr + count);
    // std::unique drops only neighbouring duplicates, hence the sort before it.
    list.n = int32_t(std::unique(list.addr, list.addr + count) - list.addr);
}

// Returns 1 if the address is in the list, else 0. The mask matches the one used when storing, so
// cached and uncached aliases of an instruction find the same entry. An empty list skips the loop
// and gives 0.
int32_t site_lookup(const SiteList &list, uint32_t address) {
    address &= 0x1FFFFFFFu;
    int32_t lo = 0, hi = list.n;
    // Entries before lo are below the address and entries from hi on are not. When the two meet,
    // lo is the first entry not below it, or n if there is none, which is why lo is checked before
    // the array is read.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (list.addr[mid] < address) lo = mid + 1;
        else hi = mid;
    }
    return lo < list.n && list.addr[lo] == address;
}

// Keeps at most the first 16 values, the size of the destination arrays. The address is stored
// even when there are no values; the caller decides what an address without values means.
void store_gate(uint32_t addr, const int32_t *values, int32_t count, uint32_t *out_addr, int32_t *out_n,
                int32_t *out_values) {
    *out_addr = addr;
    *out_n = 0;
    if (!values || count < 1) return;
    *out_n = count > 16 ? 16 : count;
    for (int32_t i = 0; i < *out_n; ++i) out_values[i] = values[i];
}

// Euclid's algorithm: gcd(36, 48) goes through (48, 36), (36, 12) and (12, 0) and returns 12.
int32_t gcd(int32_t a, int32_t b) {
    while (b) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Recomputes precision tracking from all the switches that need it, so turning one off does not
// stop tracking while another still wants it. Setters must store their switch before calling this.
void apply_pgxp_rule(void) {
    if (gpu_texture_correction_enabled()) {
        pgxp_set_enabled(1);
        return;
    }
    pgxp_set_enabled(ws_precise_nclip_cfg || s_native_wide_projection_correction || gte_geometry_correction_enabled());
}

// A gate without an address or without values is open. Otherwise the word now in guest memory must
// equal one of the values, compared over all 32 bits.
bool gate_passes(uint32_t addr, int32_t n, const int32_t *values) {
    if (!addr || n < 1) return true;
    const int32_t word = int32_t(psx_read_word(addr));
    for (int32_t i = 0; i < n && i < 16; ++i)
        if (values[i] == word) return true;
    return false;
}

// Unsigned on purpose: frame distances are taken modulo 2^32, so a stamp later than the current
// frame gives a huge distance and counts as old, not recent.
uint32_t frame_now(void) { return uint32_t(s_frame_count); }

}  // namespace

// ---- aspect cones (decisions in ws_cull.cpp) ----

AspectConeSite   ws_aspect_cone_sites[256];
int32_t          ws_aspect_cone_n = 0;
uint32_t         ws_aspect_cone_forward_addr = 0, ws_aspect_cone_object_type_offset = 0, ws_aspect_cone_queue_reserve = 0;
int32_t          ws_aspect_cone_hysteresis_pixels = 0;
uint32_t         ws_aspect_cone_queue_count_addrs[3], ws_aspect_cone_queue_type_masks[3];
int32_t          ws_aspect_cone_queue_capacities[3];
AspectConeMemory ws_aspect_cone_state[k_cone_memory_slots];
uint64_t         ws_aspect_cone_counters[8];
uint32_t         ws_aspect_cone_queue_highwater[3];
int32_t          ws_aspect_cone_wide_latched = 0;

bool ws_force_2d(void) {
    // Reads the variable once; later changes to the environment have no effect. Only the first
    // character is looked at, so "1" and "10" both turn it on.
    if (s_force_2d < 0) {
        const char *v = std::getenv("PSX_WS_FORCE_2D");
        s_force_2d = (v && v[0] == '1') ? 1 : 0;
    }
    return s_force_2d != 0;
}

// ---- configuration ----

void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode) {
    ws_mode = mode;
    // Each part falls back separately when zero or negative, which also keeps zero out of the
    // fraction below.
    ws_cfg_num = num <= 0 ? 4 : num;
    ws_cfg_den = den <= 0 ? 3 : den;
    if (mode == 1) {
        // The factor is 4:3 divided by the configured aspect. For 16:9, a = 4*9 = 36 and b = 3*16
        // = 48, which reduce to 3/4; for 4:3 both are 12 and the factor is 1/1.
        const int32_t a = 4 * ws_cfg_den, b = 3 * ws_cfg_num, g = gcd(a, b);
        ws_xnum = a / g;
        ws_xden = b / g;
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    // Comes last so that the mode, aspect and HUD settings are already the new ones when it runs.
    ws_nw_sync_target();
}

void gpu_ws_set_full_2d(int32_t on) { ws_full_2d = on != 0; }

void gpu_ws_set_auto_ui_squash(int32_t on) {
    ws_auto_ui_squash = on != 0;
    // Runs on every call, even if the switch keeps its value.
    ws_ui_prepass_clear();
}

void gpu_ws_set_auto_ui_in_place(int32_t on) { ws_auto_ui_in_place = on != 0; }
void gpu_ws_set_auto_ui_proportional(int32_t on) { ws_auto_ui_proportional = on != 0; }
void gpu_ws_set_clear_reveal(int32_t on) { ws_clear_reveal = on != 0; }
void gpu_ws_set_gte_game_mode(int32_t on) { ws_gte_game_mode_cfg = on != 0; }

void gpu_ws_set_precise_nclip(int32_t on) {
    ws_precise_nclip_cfg = on != 0;
    apply_pgxp_rule();
}

void psx_mod_set_native_wide_projection_correction(int32_t on) {
    // Each call restarts the vertex count, even when the correction was already in the requested
    // state.
    s_native_wide_projection_vertices = 0;
    s_native_wide_projection_correction = on != 0;
    apply_pgxp_rule();
}

int gpu_ws_native_wide_projection_correction(uint64_t *vertices_out) {
    // The count is optional: pass null to ask only for the switch.
    if (vertices_out) *vertices_out = s_native_wide_projection_vertices;
    return s_native_wide_projection_correction;
}

int psx_mod_set_native_wide_near_clip(int32_t on) {
    pgxp_set_projection_tracking(on);
    // Returns what the tracker reports afterwards, not the request, so a caller can tell whether
    // the change took effect.
    return pgxp_projection_tracking();
}

void gpu_ws_set_gameplay_state_gate(uint32_t addr, const int32_t *values, int32_t count) {
    ws_gameplay_state_addr = addr;
    // With null values or no count the address is kept but the gate is inactive: ws_game_mode
    // needs at least one value before it lets this gate decide.
    ws_gameplay_state_value_count = !values || count < 0 ? 0 : (count > 16 ? 16 : count);
    for (int32_t i = 0; i < ws_gameplay_state_value_count; ++i) ws_gameplay_state_values[i] = values[i];
}

void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const int32_t *values, int32_t count) {
    store_gate(addr, values, count, &ws_local_viewport_state_addr, &ws_local_viewport_state_value_count,
               ws_local_viewport_state_values);
    // An address without values is dropped, so gate_passes treats this gate as absent and lets
    // everything through.
    if (ws_local_viewport_state_value_count == 0) ws_local_viewport_state_addr = 0;
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t *addresses, const uint32_t *expected, int32_t count) {
    ws_signed_bound_count = 0;
    if (!addresses || !expected || count <= 0) return;
    // Kept in the caller's order, with each address beside its expected word; entries past 64 are
    // dropped.
    for (int32_t i = 0; i < count && i < 64; ++i) {
        ws_signed_bound_addr[i] = addresses[i] & 0x1FFFFFFFu;
        ws_signed_bound_expected[i] = expected[i];
        ++ws_signed_bound_count;
    }
}

// Clamped to 0..256. The result is added to the margins computed from the aspect, but not to an
// override.
void gpu_ws_set_cull_guard_pixels(int32_t px) { ws_cull_guard_pixels = px < 0 ? 0 : (px > 256 ? 256 : px); }
void gpu_ws_set_activation_guard_pixels(int32_t px) {
    ws_activation_guard_pixels = px < 0 ? 0 : (px > 256 ? 256 : px);
}

void gpu_ws_set_explicit_cull_sites(const int32_t *bias, int32_t bias_count, const int32_t *slti, int32_t slti_count,
                                    const int32_t *range, int32_t range_count) {
    ws_explicit_store(ws_explicit_bias_sites, bias, bias_count, "bias_sites");
    ws_explicit_store(ws_explicit_slti_sites, slti, slti_count, "slti_sites");
    ws_explicit_store(ws_explicit_range_sites, range, range_count, "range_sites");
}

void gpu_ws_set_branch_cull_sites(const int32_t *bltz, int32_t bltz_count, const int32_t *bgez, int32_t bgez_count,
                                  const int32_t *keep, int32_t keep_count) {
    ws_explicit_store(ws_explicit_bltz_sites, bltz, bltz_count, "bltz_sites");
    ws_explicit_store(ws_explicit_bgez_sites, bgez, bgez_count, "bgez_sites");
    ws_explicit_store(ws_explicit_branch_keep_sites, keep, keep_count, "branch_keep_sites");
}

void gpu_ws_set_slti_lower_cull_sites(const int32_t *list, int32_t count) {
    ws_explicit_store(ws_explicit_slti_lower_sites, list, count, "slti_lower_sites");
}

void gpu_ws_set_bias_lower_cull_sites(const int32_t *list, int32_t count) {
    SiteList &l = ws_explicit_bias_lower_sites;
    l.n = 0;
    if (!list || count < 0) return;
    if (count > k_site_cap) count = k_site_cap;
    for (int32_t i = 0; i < count; ++i) l.addr[i] = uint32_t(list[i]) & 0x1FFFFFFFu;
    // site_lookup needs the order. Duplicates stay in this list, which the lookup tolerates
    // because it stops at the first of several equal entries.
    std::sort(l.addr, l.addr + count);
    l.n = count;
}

void gpu_ws_set_negsub_cull_sites(const int32_t *list, int32_t count) {
    ws_explicit_store(ws_explicit_negsub_sites, list, count, "negsub_sites");
}
void gpu_ws_set_vxrange_cull_sites(const int32_t *list, int32_t count) {
    ws_explicit_store(ws_explicit_vxrange_sites, list, count, "vxrange_sites");
}
void gpu_ws_set_depth_cull_sites(const int32_t *list, int32_t count) {
    ws_explicit_store(ws_explicit_depth_sites, list, count, "depth_sites");
}
void gpu_ws_set_plane_nx_sites(const int32_t *list, int32_t count) {
    ws_explicit_store(ws_explicit_plane_nx_sites, list, count, "plane_nx_sites");
}
void gpu_ws_set_xclip_load_sites(const int32_t *list, int32_t count) {
    ws_explicit_store(ws_explicit_xclip_load_sites, list, count, "xclip_load_sites");
}
void gpu_ws_set_clip_edge_x_load_sites(const int32_t *list, int32_t count, int32_t width) {
    ws_explicit_store(ws_explicit_clip_edge_x_load_sites, list, count, "clip_edge_x_load_sites");
    // Zero selects the native width of 320.
    ws_clip_edge_width = width == 0 ? 320 : width;
}

void gpu_ws_set_cull_keep_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *results,
                                int32_t count) {
    ws_cull_keep_n = 0;
    if (!addresses || !expected || !results || count <= 0) return;
    // Entries past 256 are dropped. Any nonzero result is stored as 1.
    for (int32_t i = 0; i < count && i < 256; ++i)
        ws_cull_keep_sites[ws_cull_keep_n++] = KeepSite{addresses[i] & 0x1FFFFFFFu, expected[i], results[i] ? 1u : 0u};
}

void gpu_ws_set_masked_reject_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *masks,
                                    int32_t count) {
    ws_masked_reject_n = 0;
    if (!addresses || !expected || !masks || count <= 0) return;
    // The cap equals the size of ws_masked_reject_sites, so the loop below needs no bound of its
    // own.
    if (count > k_site_cap) {
        warn_site_cap("masked_reject", count);
        count = k_site_cap;
    }
    for (int32_t i = 0; i < count; ++i)
        ws_masked_reject_sites[ws_masked_reject_n++] = MaskedRejectSite{addresses[i] & 0x1FFFFFFFu, expected[i], masks[i]};
}

void gpu_ws_set_cull_scale_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *operands,
                                 const int32_t *half_extents, int32_t count) {
    ws_cull_scale_n = 0;
    if (!addresses || !expected || !operands || !half_extents || count <= 0) return;
    for (int32_t i = 0; i < count && i < 256; ++i)
        ws_cull_scale_sites[ws_cull_scale_n++] =
            ScaleSite{addresses[i] & 0x1FFFFFFFu, expected[i], operands[i] ? 1u : 0u, half_extents[i]};
}

void gpu_ws_set_angle_sites(const uint32_t *addresses, const uint32_t *expected, int32_t count) {
    ws_angle_n = 0;
    // The statistics belong to the site list, so they restart with it, even when the new list is
    // empty.
    ws_angle_calls = ws_angle_43_identity = 0;
    ws_angle_max_vanilla = ws_angle_max_widened = 0;
    if (!addresses || !expected || count <= 0) return;
    for (int32_t i = 0; i < count && i < 256; ++i)
        ws_angle_sites[ws_angle_n++] = AngleSite{addresses[i] & 0x1FFFFFFFu, expected[i]};
}

// Replaces the cone configuration as a whole. The arrays up to queue_guards are parallel, one
// element per site, and any of them except addresses may be null. A null addresses or a negative
// count leaves no sites but still stores the shared settings and resets the run-time state.
void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *words, const int32_t *thresholds,
                            const int32_t *object_regs, const int32_t *x_regs, const int32_t *z_regs,
                            const int32_t *y_regs, const int32_t *queue_guards, int32_t count, uint32_t forward_addr,
                            uint32_t object_type_offset, int32_t hysteresis_pixels, uint32_t queue_reserve,
                            const uint32_t queue_count_addrs[3], const int32_t queue_capacities[3],
                            const uint32_t queue_type_masks[3]) {
    // Also zeroes the debug counters held inside each site, which the loop below does not touch.
    std::memset(ws_aspect_cone_sites, 0, sizeof ws_aspect_cone_sites);
    ws_aspect_cone_n = 0;
    const int32_t n = !addresses || count < 0 ? 0 : (count > 256 ? 256 : count);
    // The mask keeps a register number within the 32 general registers. A null list gives register
    // 0, which reads as zero on MIPS.
    auto reg = [](const int32_t *list, int32_t i) { return uint8_t(list ? list[i] & 31 : 0); };
    for (int32_t i = 0; i < n; ++i) {
        AspectConeSite &site = ws_aspect_cone_sites[i];
        site.address = addresses[i] & 0x1FFFFFFFu;
        site.expected = words ? words[i] : 0;
        site.threshold = thresholds ? thresholds[i] : 0;
        site.object_reg = reg(object_regs, i);
        site.x_reg = reg(x_regs, i);
        site.z_reg = reg(z_regs, i);
        site.y_reg = reg(y_regs, i);
        // Unlike the other optional lists, a missing one here means on: each site then has its
        // queue guard set.
        site.queue_guard = uint8_t(queue_guards ? (queue_guards[i] != 0) : 1);
    }
    ws_aspect_cone_n = n;
    ws_aspect_cone_forward_addr = forward_addr;
    ws_aspect_cone_object_type_offset = object_type_offset;
    ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    ws_aspect_cone_queue_reserve = queue_reserve;
    for (int i = 0; i < 3; ++i) {
        ws_aspect_cone_queue_count_addrs[i] = queue_count_addrs ? queue_count_addrs[i] : 0;
        ws_aspect_cone_queue_capacities[i] = queue_capacities ? queue_capacities[i] : 0;
        ws_aspect_cone_queue_type_masks[i] = queue_type_masks ? queue_type_masks[i] : 0;
    }
    // Latch, counters, high-water marks and per-object memory were gathered under the previous
    // sites and thresholds, so none of it may carry over to the new ones.
    ws_aspect_cone_wide_latched = 0;
    std::memset(ws_aspect_cone_counters, 0, sizeof ws_aspect_cone_counters);
    std::memset(ws_aspect_cone_queue_highwater, 0, sizeof ws_aspect_cone_queue_highwater);
    std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
}

// Fills out with the site's address in the 0x80000000 segment and then its eight counters. Returns
// 0 and leaves out untouched when the address is not a cone site.
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, uint64_t out[9]) {
    if (!out) return 0;
    address &= 0x1FFFFFFFu;
    // A linear scan, because the cone sites stay in the caller's order and are not sorted.
    for (int32_t i = 0; i < ws_aspect_cone_n; ++i) {
        const AspectConeSite &site = ws_aspect_cone_sites[i];
        if (site.address != address) continue;
        out[0] = site.address | 0x80000000u;
        for (int k = 0; k < 8; ++k) out[1 + k] = site.counters[k];
        return 1;
    }
    return 0;
}

void gpu_ws_set_auto_hooks(int32_t auto_screen_x, int32_t auto_backdrop) {
    ws_auto_cull_on_cfg = auto_screen_x != 0;
    ws_auto_backdrop_on_cfg = auto_backdrop != 0;
}

void gpu_ws_set_cull_imms(const int32_t *widths, int32_t width_count, const int32_t *heights, int32_t height_count) {
    // Unlike the site setters, a null or empty list keeps the current values, so widths and
    // heights can be changed independently. At most eight of each are used.
    if (widths && width_count > 0) {
        ws_cull_w_n = width_count > 8 ? 8 : width_count;
        for (int32_t i = 0; i < ws_cull_w_n; ++i) ws_cull_w_imms[i] = widths[i];
    }
    if (heights && height_count > 0) {
        ws_cull_h_n = height_count > 8 ? 8 : height_count;
        for (int32_t i = 0; i < ws_cull_h_n; ++i) ws_cull_h_imms[i] = heights[i];
    }
}

void psx_ws_set_backdrop_sites(const int32_t *list, int32_t count) {
    ws_backdrop_site_n = 0;
    if (!list || count <= 0) return;
    // Takes the first 16 sites, the size of the array, and keeps them in the caller's order.
    for (int32_t i = 0; i < count && i < 16; ++i) ws_backdrop_sites[ws_backdrop_site_n++] = uint32_t(list[i]) & 0x1FFFFFFFu;
}

void gpu_ws_set_local_viewport_width_sites(const int32_t *list, int32_t count) {
    ws_local_width_count = 0;
    if (!list || count <= 0) return;
    for (int32_t i = 0; i < count && i < 16; ++i)
        ws_local_width_sites[ws_local_width_count++] = uint32_t(list[i]) & 0x1FFFFFFFu;
}

void gpu_ws_set_local_viewport_native_wide(int32_t on) { ws_local_viewport_native = on != 0; }
void gpu_ws_set_local_view_only(int32_t on) { ws_local_view_only = on != 0; }
void psx_mod_set_world_scene_predicate(WsScenePredicate fn) { s_ws_world_scene_predicate = fn; }
void gpu_ws_set_native_scene_predicate(WsScenePredicate fn) { s_ws_native_scene_predicate = fn; }

void psx_mod_set_retained_scene_predicate(WsScenePredicate fn) {
    s_ws_retained_scene_predicate = fn;
    // Returns the hold to its startup value, so that a hold begun under the previous predicate
    // does not outlast it.
    s_ws_scene_hold = WsSceneHold{0, 1, 0, 0};
}

void gpu_ws_set_nw_hud_corners(int32_t on) { ws_nw_hud_corners = on != 0; }

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    // Stored without segment bits, so a packet address must be masked the same way before it is
    // compared with these bounds.
    ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}

void gpu_ws_set_nw_backdrop(int32_t on) { ws_nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int32_t on) { ws_nw_flat_backdrop = on != 0; }
void gpu_ws_set_nw_phase_backdrop(int32_t on) { ws_nw_phase_backdrop = on != 0; }

void gpu_ws_set_nw_textured_edges(int32_t on, int32_t scale_percent) {
    ws_nw_textured_edges = on != 0;
    // Stored as given, without a range check, and kept even when the switch is off.
    ws_nw_textured_edge_scale = scale_percent;
}

void gpu_ws_set_nw_hud_tag_rects(int32_t on) { ws_nw_hud_tag_rects = on != 0; }

// ---- site predicates ----

int32_t psx_ws_is_cull_bias_site(uint32_t a) { return site_lookup(ws_explicit_bias_sites, a); }
int32_t psx_ws_is_cull_bias_lower_site(uint32_t a) { return site_lookup(ws_explicit_bias_lower_sites, a); }
int32_t psx_ws_is_cull_range_site(uint32_t a) { return site_lookup(ws_explicit_range_sites, a); }
int32_t psx_ws_is_cull_slti_site(uint32_t a) { return site_lookup(ws_explicit_slti_sites, a); }
int32_t psx_ws_is_cull_slti_lower_site(uint32_t a) { return site_lookup(ws_explicit_slti_lower_sites, a); }
int32_t psx_ws_is_cull_negsub_site(uint32_t a) { return site_lookup(ws_explicit_negsub_sites, a); }
int32_t psx_ws_is_cull_vxrange_site(uint32_t a) { return site_lookup(ws_explicit_vxrange_sites, a); }
int32_t psx_ws_is_cull_bltz_site(uint32_t a) { return site_lookup(ws_explicit_bltz_sites, a); }
int32_t psx_ws_is_cull_bgez_site(uint32_t a) { return site_lookup(ws_explicit_bgez_sites, a); }
int32_t psx_ws_is_cull_branch_keep_site(uint32_t a) { return site_lookup(ws_explicit_branch_keep_sites, a); }
int32_t psx_ws_is_cull_depth_site(uint32_t a) { return site_lookup(ws_explicit_depth_sites, a); }
int32_t psx_ws_is_cull_plane_nx_site(uint32_t a) { return site_lookup(ws_explicit_plane_nx_sites, a); }
int32_t psx_ws_is_cull_xclip_load_site(uint32_t a) { return site_lookup(ws_explicit_xclip_load_sites, a); }
int32_t psx_ws_is_cull_clip_edge_x_load_site(uint32_t a) {
    return site_lookup(ws_explicit_clip_edge_x_load_sites, a);
}
int32_t psx_ws_clip_edge_width(void) { return ws_clip_edge_width; }

// ---- margins and gating ----

int32_t psx_ws_x_margin(void) {
    // When widening is limited to local views, code outside such a scope sees no margin. This
    // comes first, so it beats even the override.
    if (ws_local_view_only && !ws_local_view_scope) return 0;
    // Returned as it is: neither the aspect nor the cull guard pixels change it.
    if (ws_margin_override >= 0) return ws_margin_override;
    // True only for aspects wider than 4:3, compared without division: 16:9 gives 36 < 48, while
    // 4:3 gives 12 < 12 and falls through to the squash case, where the 1/1 factor returns 0.
    if (ws_mode == 2 && ws_cfg_den * 4 < ws_cfg_num * 3) {
        const int32_t O = ws_nw_configured_offset();
        // A configured view camera address doubles the offset; the guard pixels are added once
        // either way.
        return (ws_view_camera_addr ? 2 * O : O) + ws_cull_guard_pixels;
    }
    if (ws_xnum == ws_xden) return 0;
    if (ws_mode != 0 && gpu_ws_present_native_43()) return 0;
    // The extra half-width beyond the native 160 pixels, rounded to nearest by adding half the
    // divisor. At 16:9 the factor 3/4 gives (1*160 + 1) / 3 = 53; at 21:9 the factor 4/7 gives
    // (3*160 + 2) / 4 = 120. The guard pixels come on top.
    return ((ws_xden - ws_xnum) * 160 + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}

int32_t psx_ws_activation_margin(void) {
    if (ws_local_view_only && !ws_local_view_scope) return 0;
    // An override of 0 stays 0: the activation guard widens an existing margin but does not create
    // one.
    if (ws_margin_override >= 0) return ws_margin_override > 0 ? ws_margin_override + ws_activation_guard_pixels : 0;
    const int32_t M = psx_ws_x_margin();
    // Builds on the cull margin, so both guards add up. With a 16:9 squash margin of 53, a cull
    // guard of 8 and an activation guard of 16, the result is 77.
    return M > 0 ? M + ws_activation_guard_pixels : 0;
}

// Pass a negative value to go back to the computed margins.
void    gpu_ws_set_margin_override(int32_t value) { ws_margin_override = value; }
void    gpu_ws_set_local_view_scope(int32_t on) { ws_local_view_scope = on != 0; }
int32_t gpu_ws_local_view_only(void) { return ws_local_view_only; }

// Needs a wide aspect in mode 2, both halves of the screen seen within the last 8 age steps, and
// an open state gate. One stale half is enough to end it.
int32_t ws_split_screen_condition(void) {
    return ws_local_viewport_cfg && ws_mode == 2 && ws_cfg_den * 4 < ws_cfg_num * 3 && split_recent_left_age <= 8 &&
           split_recent_right_age <= 8 &&
           gate_passes(ws_local_viewport_state_addr, ws_local_viewport_state_value_count, ws_local_viewport_state_values);
}

// Decides whether the current frame counts as gameplay. The tests run from explicit knowledge to
// guesswork, and their order matters because the first one to decide ends the search.
int32_t ws_game_mode(void) {
    const uint32_t f = frame_now();
    // The predicate can only say yes; a zero result leaves the decision to the tests below.
    if (ws_mode == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate()) return 1;
    if (ws_local_viewport_cfg && ws_local_viewport_native && split_recent_left_age <= 8 && split_recent_right_age <= 8 &&
        gate_passes(ws_local_viewport_state_addr, ws_local_viewport_state_value_count, ws_local_viewport_state_values))
        return 1;
    // A configured state gate is final in both directions: when its word does not match, the
    // result is 0 and the switches and recency tests below are not consulted.
    if (ws_gameplay_state_addr && ws_gameplay_state_value_count >= 1)
        return gate_passes(ws_gameplay_state_addr, ws_gameplay_state_value_count, ws_gameplay_state_values);
    if (ws_force_2d() || ws_full_2d) return 1;
    // Bridges up to 45 frames without projection work, so a short pause does not end gameplay
    // mode.
    if (ws_gte_game_mode_cfg && f - uint32_t(ws_last_gte_stamp) <= 45) return 1;
    // The last resort is a recent tag: a stamp from frame 100 still counts at frame 102 but not at
    // 103.
    return f - uint32_t(ws_last_tag_stamp) <= 2;
}

// Adds up the vertices projected in the current frame and refreshes the stamps that ws_game_mode
// and the scene tests use. It may be called many times per frame, so the thresholds apply to the
// running total, not to one call.
void psx_ws_note_gte_project(uint32_t vertices) {
    const int32_t f = int32_t(frame_now());
    int32_t       count;
    if (ws_gte_frame == f) {
        count = ws_gte_count + int32_t(vertices);
    } else {
        // The finished total is kept only if it belongs to the frame directly before this one;
        // after a gap the previous count is 0.
        ws_gte_prev_verts = (ws_gte_frame + 1 == f) ? ws_gte_count : 0;
        ws_gte_frame = f;
        count = int32_t(vertices);
    }
    ws_gte_count = count;
    if (ws_gte_game_mode_cfg) {
        // One or two vertices in a frame are too few to count as 3D activity. The early return
        // loses nothing, since such a total cannot reach the limit of 48 below either.
        if (count <= 2) return;
        ws_last_gte_stamp = f;
    }
    if (count <= 47) return;
    // Acts once per frame, on the call that brings the total to 48 or more.
    if (ws_last_world3d_stamp != f) {
        // The sustained stamp needs two frames in a row, and must be tested before the last stamp
        // is overwritten. If frames 10 and 11 both reach 48 vertices, frame 10 sets only the last
        // stamp and frame 11 sets both.
        if (ws_last_world3d_stamp + 1 == f) ws_sust_world3d_stamp = f;
        ws_last_world3d_stamp = f;
    }
}

// Being configured is not enough: without a positive margin this reports 0, although
// apply_pgxp_rule still keeps tracking on for the setting.
int32_t gpu_ws_precise_nclip_enabled(void) { return ws_precise_nclip_cfg && psx_ws_x_margin() > 0; }

// FNV-1a style hash: each byte is xored in and then multiplied by the 64-bit FNV prime. Bytes are
// taken by shifting, low one first, so the result does not depend on the host's byte order.
uint64_t ws_packet_fingerprint(const uint32_t *words, uint32_t count) {
    uint64_t h = 0x14650fb0739d0383ull;
    for (uint32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * 0x100000001b3ull;
    // Mixes in the length as well. With a count of 0 the words are not read at all.
    return (h ^ count) * 0x100000001b3ull;
}

// ---- linked-list walk ----

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = 0xFFFF; }
// Forgets the rank, so that primitives sent outside a list do not inherit the last entry's.
void gpu_ws_end_linked_list(void) { gp0_ot_rank = 0xFFFF; }
// Narrowing to 16 bits turns a saved -1 back into 0xFFFF, the value for no rank.
void gpu_ws_restore_linked_list_rank(int32_t rank) { gp0_ot_rank = uint16_t(rank); }

void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t size) {
    (void)address;
    // Empty nodes are taken as ordering-table entries, and packets share the rank of the last one
    // passed. Node sizes 0, 0, 5, 0 give ranks 0, 1, 1, 2; a packet ahead of the first empty node
    // keeps 0xFFFF.
    if (size == 0) gp0_ot_rank = gp0_ot_rank == 0xFFFF ? 0 : uint16_t(gp0_ot_rank + 1);
}
