// widescreen/ws_internal.h — state shared between the widescreen layer's own source files.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "widescreen/widescreen.h"

// Bounded appends to a caller's buffer for the JSON exports; `length` stops at what fits.
struct WsText {
    char  *buffer;
    size_t size, length;
    [[gnu::format(printf, 2, 3)]] void add(const char *format, ...) {
        if (length + 1 >= size) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer + length, size - length, format, args);
        va_end(args);
        if (n > 0) length = length + size_t(n) < size ? length + size_t(n) : size - 1;
    }
    size_t room(void) const { return size - length; }
};

extern WsScenePredicate s_ws_world_scene_predicate;
extern WsScenePredicate s_ws_native_scene_predicate;
extern WsScenePredicate s_ws_retained_scene_predicate;

// PSX_WS_FORCE_2D, read once: on when its first character is '1'.
bool ws_force_2d(void);

// ---- aspect cones: configured by gpu_ws_set_aspect_cone, decided in ws_cull.cpp ----

// Counters of a site and of the whole cone, in this order.
enum AspectConeCounter {
    k_cone_calls,
    k_cone_43_identity,
    k_cone_vanilla_keep,
    k_cone_visible_keep,
    k_cone_guard_keep,
    k_cone_hysteresis_keep,
    k_cone_outside_reject,
    k_cone_queue_reject,
};

struct AspectConeSite {
    uint32_t address, expected;  // physical address; the SLT or SLTI word
    int32_t  threshold;          // cosine of the half-angle, 1/1024 units
    uint8_t  object_reg, x_reg, z_reg, y_reg, queue_guard;
    uint64_t counters[8];
};
// One remembered (site, object) pair; object 0 marks a free entry.
struct AspectConeMemory {
    uint32_t site, object, last_frame;
    uint8_t  visible;
};
constexpr int k_cone_memory_slots = 512;

extern AspectConeSite   ws_aspect_cone_sites[256];
extern int32_t          ws_aspect_cone_n;
extern uint32_t         ws_aspect_cone_forward_addr, ws_aspect_cone_object_type_offset, ws_aspect_cone_queue_reserve;
extern int32_t          ws_aspect_cone_hysteresis_pixels;
extern uint32_t         ws_aspect_cone_queue_count_addrs[3], ws_aspect_cone_queue_type_masks[3];
extern int32_t          ws_aspect_cone_queue_capacities[3];
extern AspectConeMemory ws_aspect_cone_state[k_cone_memory_slots];
extern uint64_t         ws_aspect_cone_counters[8];
extern uint32_t         ws_aspect_cone_queue_highwater[3];
extern int32_t          ws_aspect_cone_wide_latched;

// ---- structured sites: addresses masked to physical, matched with their expected instruction word ----

struct KeepSite {
    uint32_t address, expected, result;
};
struct MaskedRejectSite {
    uint32_t address, expected, mask;
};
struct ScaleSite {
    uint32_t address, expected, operand;  // operand 0 = rs, 1 = rt
    int32_t  half_extent;
};
struct AngleSite {
    uint32_t address, expected;
};

extern KeepSite         ws_cull_keep_sites[256];
extern int32_t          ws_cull_keep_n;
extern MaskedRejectSite ws_masked_reject_sites[256];
extern int32_t          ws_masked_reject_n;
extern ScaleSite        ws_cull_scale_sites[256];
extern int32_t          ws_cull_scale_n;
extern AngleSite        ws_angle_sites[256];
extern int32_t          ws_angle_n;
extern uint64_t         ws_angle_calls, ws_angle_43_identity;
extern uint32_t         ws_angle_max_vanilla, ws_angle_max_widened;
extern uint32_t         ws_signed_bound_addr[64], ws_signed_bound_expected[64];
extern int32_t          ws_signed_bound_count;
extern uint32_t         ws_local_width_sites[16];
extern int32_t          ws_local_width_count;
extern uint32_t         ws_backdrop_sites[16];
extern int32_t          ws_backdrop_site_n;

// Screen-width and screen-height immediates of the automatic screen-cull detection.
extern int32_t ws_cull_w_imms[8], ws_cull_w_n;
extern int32_t ws_cull_h_imms[8], ws_cull_h_n;

// ---- backdrop debug classification (ws_backdrop.cpp), asked by psx_ws_prim_in_backdrop ----

// Widens this frame's range of command addresses asked about by one command's source address.
void ws_backdrop_note_source(uint32_t source);
// Whether the command (its source address and words) matches the debug mode g_dbg_mode; counts a match.
int32_t ws_backdrop_debug_match(uint32_t source, const uint32_t *words);

// ---- the wide view and the 2D layer views (ws_bg2d.cpp), read by the per-command placement ----

struct WsViewLayer {
    uint32_t first, last, frame;  // packet address range [first, last) and the frame it was drawn in
    WsView   view;
};
constexpr int      k_ws_view_layers = 8;
extern WsView      ws_view;  // the sampled view and its frame
extern int32_t     ws_view_frame;
extern int32_t     ws_view_layer;  // the layer being drawn, -1 none
extern uint32_t    ws_view_independent_mask;
extern WsViewLayer ws_view_layers[k_ws_view_layers];
