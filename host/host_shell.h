// host/host_shell.h — process-wide switches the host shell sets at start-up, and its exit paths.
#pragma once
#include <cstdint>
#include <filesystem>

namespace sdl3 {
struct SDL_Window;
}

extern int32_t g_headless;
extern int32_t g_offline_pad_count;  // ports sampled offline, 1 or 2
extern int32_t g_fullscreen;         // configured fullscreen kind: 0 none, 1 desktop, 2 exclusive
extern sdl3::SDL_Window *sdl_window;

// The folder that holds the executable.
std::filesystem::path exe_dir_from_argv(const char *argv0);
// Tears the runtime down (local mouse, netplay, rewind, memory cards, ... gamepads).
void shutdown_runtime(void);
// Ends a netplay session; returns only when the session returns to the lobby.
void netplay_soft_exit(const char *reason);
// Switches the window to windowed (0) or fullscreen kind 1 or 2; 0 on success.
int32_t psx_window_fullscreen_set(sdl3::SDL_Window *window, uint32_t kind);
