// render_gl/gl_frame_gen_hold.cpp — the hold request of frame generation, on its own so that a program
// with its own hold (the dynamic-resolution tests record the requests) links without the renderer's.
#include "render_gl/frame_gen_exec.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/render_thread.h"

void gl_renderer_frame_gen_hold(const char *reason, double seconds) { fg_exec_hold(reason, seconds, rt_now_ns()); }
