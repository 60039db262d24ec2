// host/host_frame.h — state of the per-vblank host frame that other modules read or set.
#pragma once
#include <cstdint>

// Count of host frames, advanced once per guest vblank by the host frame callback.
extern uint64_t s_frame_count;

// Player 1's gamepad buttons claimed by single-button shortcuts a mod allowed without Back (bit = SDL
// button number); kept away from the guest pad.
extern uint32_t g_p1_claimed_buttons;
// Bit i lets gamepad shortcut i use a single-button chord without Back.
extern uint32_t g_direct_shortcut_allowed;
// The locked fast-forward toggle.
extern bool g_manual_turbo_latched;
// Scanline switch and strength of the presenter.
extern int32_t g_video_scanlines;
extern float g_video_scanline_strength;
// The FPS readout was switched: restarts its sampling and, with restore_title, gives the window back the
// title it had before the readout.
void host_fps_telemetry_restart(bool restore_title);
