// tests/host/frame_gen_probe.cpp — linked into a test copy of the executable: frame generation is
// configured for the display rate FRAME_GEN_PROBE_HZ instead of the host's, and when the process ends its
// diagnostics line is printed on standard error as "frame_gen: {...}".
#include <cstdio>
#include <cstdlib>

#include "render_gl/gpu_gl_renderer.h"

extern "C" void __real__Z31gl_renderer_frame_gen_configuredd(double refresh_hz, double guest_hz);

extern "C" void __wrap__Z31gl_renderer_frame_gen_configuredd(double refresh_hz, double guest_hz) {
    const char *hz = std::getenv("FRAME_GEN_PROBE_HZ");
    __real__Z31gl_renderer_frame_gen_configuredd(hz ? std::strtod(hz, nullptr) : refresh_hz, guest_hz);
}

namespace {

void report(void) {
    char text[2048];
    if (gl_renderer_frame_gen_json(text, sizeof text) > 0) std::fprintf(stderr, "frame_gen: {%s}\n", text);
}

[[maybe_unused]] const int s_registered = std::atexit(report);

}  // namespace
