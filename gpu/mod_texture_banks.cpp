// gpu/mod_texture_banks.cpp — texture banks need the OpenGL raster path.
#include "gpu/mod_texture_banks.h"

#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"

bool psx_mod_texture_banks_supported(void) { return gr_backend() == 1 && gl_renderer_texture_banks_supported(); }
