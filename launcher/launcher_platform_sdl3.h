// launcher/launcher_platform_sdl3.h — the launcher's window with an OpenGL 3.3 core context, its metrics
// (logical UI size, pixel size, UI scale), presentation, the window icon, and pictures loaded as RGBA
// pixels or OpenGL textures. Main thread only.
#pragma once
#include "host/sdl3/sdl3_gl.h"

#include <cstdint>

struct LauncherPlatform {
    sdl3::SDL_Window *window;
    sdl3::SDL_GLContext gl_context;
    int32_t logical_width, logical_height;  // the unit of the window-size file and of ImGui
    int32_t pixel_width, pixel_height;      // drawable size
    float ui_scale;
    float window_to_logical;  // window coordinates per logical unit
    bool quit_requested;
};

struct LauncherTexture {
    uint32_t id;  // OpenGL texture name, 0 = none
    int32_t width, height;
};

// 1 on success, 0 on failure (the reason on standard error; SDL shut down when the quit-SDL flag is set).
int launcher_platform_open(LauncherPlatform *platform, const char *title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform *platform);
void launcher_platform_present(LauncherPlatform *platform);
// Destroys the context and the window; SDL_Quit when the quit-SDL flag is set.
void launcher_platform_close(LauncherPlatform *platform);
void launcher_platform_set_quit_sdl(int quit);
void launcher_platform_set_icon(LauncherPlatform *platform, const char *path);

// malloc'd RGBA pixels, rows top to bottom; null for a missing or undecodable file or a zero size.
uint8_t *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(uint8_t *pixels);
LauncherTexture launcher_texture_load(const char *path);
// Pixels within `tolerance` levels of the top-left pixel's colour on every channel become transparent.
LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *texture);

// The first fit of a requested window size into a usable desktop area.
void launcher_platform_fit_size(int usable_w, int usable_h, int *width, int *height);
