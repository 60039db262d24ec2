// tests/host/render_pass_probe.cpp — linked into a test copy of the executable: once the mods' plug-ins are
// active it selects interpolation from guest flips at RENDER_PASS_PROBE_FPS presents/s holding pass images, as
// a mod using passes would, on a clock that moves only when read or slept on. With RENDER_PASS_PROBE_SPANS =
// "view:view_end:track:track_end:camera:model" (hex guest addresses), every host frame of the title, race and
// attract modes runs a frame of phase passes over the buffer being drawn (the one the next flip shows) whose
// callback re-runs the game's draw routine as guest spans: the camera's view into a buffer on the guest
// stack, then the track drawn with it.
// At exit it writes "pass_probe: record <32 words>" (the game's result record) and
// "pass_probe: frames=<n> committed=<n> spans_failed=<n> rollbacks=<n> promotions=<n> pass_presents=<n>
// verified=<n> mismatches=<n>" and the passes' smoothed times in ms (whole pass, begin, callback, end, restore).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "host/frontend.h"
#include "host/host_frame.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_passes/render_pass_mod.h"
#include "tests/render_gl/fakes/step_clock.h"

extern "C" void __real__Z28mod_runtime_activate_pluginsv(void);

namespace {

constexpr uint32_t k_record = 0x1FFF80u;
constexpr int k_record_mode = 15;  // the game's mode: 2 title, 3 race, 4 attract

struct Spans {
    uint32_t view, view_end, track, track_end, camera, model;
} s_spans;
uint64_t s_frames = 0, s_committed = 0;
RenderPassGenDiag s_gen{};  // as of the last pass frame: the renderer's counts end with its context

uint32_t ram_word(uint32_t physical) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + physical, 4);
    return v;
}

// One guest function from its entry to its end, returning to the end.
bool call(CPUState *cpu, uint32_t start, uint32_t end, uint32_t a0, uint32_t a1, uint32_t sp) {
    cpu->gpr[4] = a0;
    cpu->gpr[5] = a1;
    cpu->gpr[29] = sp;
    cpu->gpr[31] = end;
    return psx_mod_run_guest_span(cpu, start, end) != 0;
}

int redraw(CPUState *cpu, void *, uint32_t) {
    const uint32_t sp = (cpu->gpr[29] - 0x400u) & ~7u, view = sp + 0x100u;
    return call(cpu, s_spans.view, s_spans.view_end, s_spans.camera, view, sp) &&
           call(cpu, s_spans.track, s_spans.track_end, s_spans.model, view, sp);
}

void pass_frame(void) {
    CPUState *cpu = debug_cpu_ptr;
    const uint32_t mode = ram_word(k_record + 4 * k_record_mode);
    if (!cpu || mode < 2 || mode > 4 || (cpu->gpr[29] & 0xFFE00000u) != 0x80000000u) return;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int32_t area[6];
    gpu_get_draw_area(area);
    const RenderPassFrameRequest request{20, 1, 0, uint16_t(area[0]), uint16_t(area[1]), uint16_t(d.width),
                                         uint16_t(d.height)};
    ++s_frames;
    s_committed += uint64_t(psx_mod_render_pass_frame(cpu, &request, redraw, nullptr));
    gl_renderer_pass_diag(&s_gen);
}

int register_passes(void) {
    const char *spans = std::getenv("RENDER_PASS_PROBE_SPANS");
    if (!spans) return 0;
    unsigned v[6];
    if (std::sscanf(spans, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return 0;
    s_spans = Spans{v[0], v[1], v[2], v[3], v[4], v[5]};
    mod_register_frame_hook(pass_frame);
    return 1;
}
[[maybe_unused]] const int s_passes = register_passes();

void report(void) {
    std::fprintf(stderr, "pass_probe: record");
    for (uint32_t i = 0; i < 32; ++i) std::fprintf(stderr, " %08x", ram_word(k_record + 4 * i));
    RenderPassStats s{};
    render_pass_get_stats(&s);
    const RenderPassGenDiag &g = s_gen;
    std::fprintf(stderr,
                 "\npass_probe: frames=%llu committed=%llu spans_failed=%llu rollbacks=%llu promotions=%llu "
                 "pass_presents=%llu verified=%llu mismatches=%llu\npass_probe: ms pass=%.3f begin=%.3f callback=%.3f end=%.3f restore=%.3f\n",
                 (unsigned long long)s_frames, (unsigned long long)s_committed,
                 (unsigned long long)s.guest_spans_failed, (unsigned long long)s.rollbacks,
                 (unsigned long long)g.promotions, (unsigned long long)g.presents, (unsigned long long)s.verifications,
                 (unsigned long long)s.verify_mismatches, s.smoothed_ms, s.smoothed_begin_ms,
                 s.smoothed_callback_ms, s.smoothed_end_ms, s.smoothed_restore_ms);
}

[[maybe_unused]] const int s_registered = std::atexit(report);

}  // namespace

extern "C" void __wrap__Z28mod_runtime_activate_pluginsv(void) {
    __real__Z28mod_runtime_activate_pluginsv();
    const char *fps = std::getenv("RENDER_PASS_PROBE_FPS");
    if (!fps) return;
    gl_renderer_interpolation_set_clock(&step_clock::k_clock);
    psx_mod_set_frame_interpolation_source(1);
    psx_mod_set_render_pass_flip(0);
    psx_mod_set_frame_interpolation_blend(2);
    psx_mod_set_frame_interpolation(uint32_t(std::strtoul(fps, nullptr, 10)));
}
