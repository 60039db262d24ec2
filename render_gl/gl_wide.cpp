// render_gl/gl_wide.cpp — native-wide surfaces: the configuration the widescreen layer sets. This backend
// draws no wide surfaces yet (its wide slots are empty, so the GPU core presents 4:3); the settings are
// kept for when it does.
#include "render_gl/gl_internal.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;

namespace glr {

GLuint g_wide_cur = 0;
int    g_wide_w = 0, g_wide_off = 0, g_wide_cur_base = 0;

namespace {
int s_wide_fast = 1;
}  // namespace

void wide_reset(void) {
    g_wide_cur = 0;
    g_wide_w = g_wide_off = g_wide_cur_base = 0;
}

}  // namespace glr

using namespace glr;

void gl_renderer_set_wide_fast(int on) { s_wide_fast = on != 0; }
int  gl_renderer_get_wide_fast(void) { return s_wide_fast; }
