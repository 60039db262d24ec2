// host/shutdown.h — what happens when the guest ends: the exit-trace file, the runtime shutdown, the
// renderer and SDL teardown, and the early end of a netplay session.
#pragma once
#include <cstdint>

struct CPUState;

// Tears the runtime down: local mouse, netplay, rewind, memory cards, runtime compilation and capture,
// audio, gamepads, debug server. Tolerates what was never created.
void shutdown_runtime(void);
// Destroys the presenter objects, the window and SDL.
void host_shutdown_video(void);
// Writes "psx_cps_exit_trace.json" in the working folder (never through a symbolic link); 0 or -1.
int write_exit_trace(const CPUState *ctx, const char *path);
// The normal end after the scheduler returned; reports an unattended run's screenshot; returns the status:
// 0, or 1 when the interpreter stopped the run on an instruction it does not support.
int host_normal_end(CPUState *ctx, const char *screenshot_path);
// Ends a netplay session early (returns only when it goes back to the lobby).
void netplay_soft_exit(const char *reason);
// Asks for a screenshot of the last frame of a --frames run.
void host_frame_screenshot_at_end(const char *path);
