// render_gl/gpu_gl_renderer.h — the OpenGL backend.
#pragma once

// Scanlines on or off with a strength (stored clamped to 0..1); returns the stored strength.
float gl_renderer_set_scanlines(int on, float strength);
