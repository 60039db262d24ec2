// Stand-ins for the widescreen hooks the interpreter and renderers call while the widescreen layer does
// not define them yet.
#include "host/absent/absent.h"

#include "widescreen/widescreen.h"

// The interpreter's site hooks: no site is configured, so every predicate says no and every decision or
// value is the plain one.
struct CPUState;
KORVALITH_ABSENT int32_t g_ws_bd_from_interp;
KORVALITH_ABSENT uint32_t g_ws_backdrop_lo;
KORVALITH_ABSENT uint32_t g_ws_backdrop_hi;
KORVALITH_ABSENT int32_t psx_ws_backdrop_preload(void) { return 0; }
KORVALITH_ABSENT int32_t psx_ws_backdrop_value(int32_t value, int32_t, int32_t) { return value; }
KORVALITH_ABSENT void psx_ws_backdrop_ring_note(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                                                uint32_t, uint32_t) {}

// The widescreen layer's composition queries: the flat-backdrop option as configured; no background tags
// ask for a full composite.
KORVALITH_ABSENT int32_t gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }
KORVALITH_ABSENT int32_t gpu_ws_background_requires_full_composite(void) { return 0; }
// The presentation tags: no packet is tagged until the presentation hooks are in the build.
KORVALITH_ABSENT void gpu_ws_tag_hud_primitive(uint32_t, int) {}
KORVALITH_ABSENT void gpu_ws_tag_world_primitive(uint32_t, int) {}
KORVALITH_ABSENT void gpu_ws_tag_hud_prim(uint32_t, int) {}
KORVALITH_ABSENT void gpu_ws_tag_screen_mask_quad(uint32_t) {}
KORVALITH_ABSENT float gpu_ws_tag_radial_screen_mask_quad(uint32_t, float) { return 0.0f; }
KORVALITH_ABSENT void gpu_ws_set_adaptive_backdrop_preload(int) {}
