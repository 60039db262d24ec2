// tests/host/interpolation_probe.cpp — linked into a test copy of the executable: once the mods' plug-ins are
// active, it selects temporal interpolation at INTERP_PROBE_FPS presents/s through the mod setter, as a mod
// would, and gives the presenter a clock that moves only when read or slept on. Every guest-frame interval
// the presenter serves is written on standard error as
//   "interp_phase: <owns cadence> <presents> <present records of kind 4> <weight>..."
// each change of the suspension as "interp_suspended: <0 or 1>", and at exit
// "interp_probe: pacer_waits=<n> owned_waits=<n> swaps=<n> captures=<n>", owned_waits counting the
// host's waits while the presenter owned the cadence.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/frontend.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/fakes/step_clock.h"

extern "C" void __real__Z28mod_runtime_activate_pluginsv(void);
extern "C" void __real__ZN3glr30interp_present_source_intervalEv(void);
extern "C" void __real__Z16frame_pacer_waitRmd(uint64_t &deadline, double period_ms);
extern "C" void __real__Z39gl_renderer_set_interpolation_suspendedi(int on);

namespace {

uint64_t s_pacer_waits = 0, s_owned_waits = 0;
int s_suspended = 0;

uint64_t swaps(void) {
    uint64_t n = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &n);
    return n;
}

void report(void) {
    uint64_t captures = 0;
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, nullptr);
    std::fprintf(stderr, "interp_probe: pacer_waits=%llu owned_waits=%llu swaps=%llu captures=%llu\n",
                 (unsigned long long)s_pacer_waits, (unsigned long long)s_owned_waits, (unsigned long long)swaps(),
                 (unsigned long long)captures);
}

[[maybe_unused]] const int s_registered = std::atexit(report);

}  // namespace

extern "C" void __wrap__Z28mod_runtime_activate_pluginsv(void) {
    __real__Z28mod_runtime_activate_pluginsv();
    const char *fps = std::getenv("INTERP_PROBE_FPS");
    if (!fps) return;
    gl_renderer_interpolation_set_clock(&step_clock::k_clock);
    psx_mod_set_frame_interpolation(uint32_t(std::strtoul(fps, nullptr, 10)));
}

extern "C" void __wrap__ZN3glr30interp_present_source_intervalEv(void) {
    const uint64_t swaps0 = swaps(), records0 = gl_renderer_pres_total();
    __real__ZN3glr30interp_present_source_intervalEv();
    const uint64_t presents = swaps() - swaps0, records = gl_renderer_pres_total();
    int kind4 = 0;
    for (uint64_t seq = records0; seq < records; ++seq) {
        GlPresRecord r{};
        if (gl_renderer_pres_get(seq, &r) && r.kind == 4) ++kind4;
    }
    float w[16] = {};
    const int n = gl_renderer_interpolation_weights(w, presents < 16 ? int(presents) : 16);
    std::string line = "interp_phase: " + std::to_string(gl_renderer_interpolation_owns_cadence()) + " " +
                       std::to_string(presents) + " " + std::to_string(kind4);
    char weight[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(weight, sizeof weight, " %.6f", double(w[i]));
        line += weight;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

extern "C" void __wrap__Z16frame_pacer_waitRmd(uint64_t &deadline, double period_ms) {
    ++s_pacer_waits;
    s_owned_waits += gl_renderer_interpolation_owns_cadence() != 0;
    __real__Z16frame_pacer_waitRmd(deadline, period_ms);
}

extern "C" void __wrap__Z39gl_renderer_set_interpolation_suspendedi(int on) {
    if ((on != 0) != s_suspended) {
        s_suspended = on != 0;
        std::fprintf(stderr, "interp_suspended: %d\n", s_suspended);
    }
    __real__Z39gl_renderer_set_interpolation_suspendedi(on);
}
