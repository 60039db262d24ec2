// render_gl/gl_diag.cpp — counters and experiment switches for the host, the debug server and the render
// passes; none of these draws.
#include "host/sdl3/sdl3_timer.h"
#include "render_gl/gl_internal.h"

using namespace glr;

namespace {
// Holds 0 to 3. The setter stores 0 for a mode outside that range, so 5 becomes 0 and not 3.
int s_ws_ablate = 0;
}  // namespace

// The renderer is taken before the null check, so a call without an output still has that effect.
void gl_renderer_batch_diag(GlBatchDiag *diag) {
    rth_take("batch_diag");
    if (!diag) return;
    diag->total = s_batch_total;
    for (int i = 0; i < 7; ++i) diag->reason[i] = s_batch_reason[i];
}

// Each output may be null. The waiting upload rectangles are merged into one enclosing box:
// (0,0)-(15,15) and (100,40)-(163,71) give a count of 2, then 0, 0, 163, 71.
void gl_renderer_diag(int *gpu_dirty, int32_t uploads[5], int32_t pack[5]) {
    rth_take("diag");
    if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
    if (uploads) {
        GlDirtyRect box{};
        for (int i = 0; i < s_up_nrects; ++i)
            dirty_grow(&box, s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1);
        uploads[0] = s_up_nrects;
        uploads[1] = box.valid ? box.x0 : 0;
        uploads[2] = box.valid ? box.y0 : 0;
        uploads[3] = box.valid ? box.x1 : 0;
        uploads[4] = box.valid ? box.y1 : 0;
    }
    if (pack) {
        pack[0] = s_pack_dirty.valid;
        pack[1] = s_pack_dirty.x0, pack[2] = s_pack_dirty.y0, pack[3] = s_pack_dirty.x1, pack[4] = s_pack_dirty.y1;
    }
}

// With no primitives counted the result is 0.0, which avoids dividing by zero; 300 of 400 gives
// 0.75.
void gl_renderer_perf_prim_split(double *fraction) {
    rth_take("prim_split");
    if (fraction) *fraction = s_scene_prims ? double(s_scene_prims_tex) / double(s_scene_prims) : 0.0;
}

void gl_renderer_set_ws_ablate(int mode) { rth_take("ws_ablate"); s_ws_ablate = mode >= 0 && mode <= 3 ? mode : 0; }
int  gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

uint64_t gl_renderer_perf_ticks(void) { return sdl3::SDL_GetPerformanceCounter(); }
uint64_t gl_renderer_perf_frequency(void) { return sdl3::SDL_GetPerformanceFrequency(); }
