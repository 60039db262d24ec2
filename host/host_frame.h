// host/host_frame.h — the per-vblank host frame. There is no host loop above the guest: the emulated GPU
// calls sdl_vblank_present once per guest vblank, and that callback does all host work of the frame
// (events, hotkeys, input, audio, presentation, pacing). Main thread only.
#pragma once
#include "host/host_pause_loops.h"

#include <cstdint>

#include "core/host_frame_count.h"  // s_frame_count, advanced once per guest vblank here

// Outcome of one body call.
struct VblankFrameOutcome {
    int32_t netplay_active;  // netplay was active at the input step
    int32_t already_paced;   // presentation skipped for a reason that also owns pacing
    int32_t barrier_frame;   // always -1
};

// The vblank callback registered with the GPU.
void sdl_vblank_present(void);
VblankFrameOutcome sdl_vblank_present_body(void);
// Whether the current vblank is a fast frame (fast forward, load acceleration, movie skipping).
int psx_presentation_fast_forward(void);
// Appends a hook run once per vblank, in registration order; null is ignored.
void mod_register_frame_hook(void (*hook)(void));

// Player 1 gamepad buttons kept from the guest pad by pad hotkeys (latched while held).
extern uint32_t g_p1_claim_latched;
extern uint32_t g_p1_claimed_buttons;
extern bool g_manual_turbo_latched;
extern int32_t g_audio_gate_state;  // s_audio_gate: 0 normal, 1 muted by movie skip, 2 turbo sink

// Bit i lets gamepad shortcut i use a single-button chord without Back.
extern uint32_t g_direct_shortcut_allowed;
// Scanline switch and strength of the presenter.
extern int32_t g_video_scanlines;
extern float g_video_scanline_strength;
// The FPS readout was switched: restarts its sampling and, with restore_title, gives the window back the
// title it had before the readout.
void host_fps_telemetry_restart(bool restore_title);

// Unattended runs: end the run (the normal end of main) once this many frames have run; 0 = never.
void host_frame_set_frame_limit(uint64_t frames);
// The screenshot taken of the last frame of a limited run (empty: none).
void host_frame_set_final_screenshot(const char *path);
// Requests the normal end at the next vblank.
void host_frame_request_end(void);
// Time accounting of the frame for benchmarks and the runtime diagnostics, in performance-counter
// ticks: host work inside the vblank callback (presentation included, pacing excluded) and pacer waits.
struct HostFrameTiming {
    uint64_t host_ticks;
    uint64_t pacer_ticks;
    uint64_t frames;
};
void host_frame_timing(HostFrameTiming *out);
// The post-load probe (PSX_POST_LOAD_PROBE=1): every state load arms it for 300 vblanks, each of which
// prints its counters; the per-vblank step does nothing while it is not armed.
void post_load_probe_arm(void);
void post_load_probe_on_vblank(int load_accelerating, int presented);
// Back to the state at process start (tests and the per-boot reset).
void host_frame_reset(void);
