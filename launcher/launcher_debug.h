// launcher/launcher_debug.h — the launcher's unattended test mode: a script from LNG_SCRIPT run one command
// a frame (pages, clicks, keys, text, virtual gamepad buttons, waits, screenshots), and LNG_LAYOUT_DUMP, a
// file naming where the frame's noted widgets are, so a script's clicks hit real widgets.
#pragma once
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"

// Reads LNG_SCRIPT; prints "[dbg] script: %d commands" when it holds any.
void launcher_debug_init(void);
bool launcher_debug_active(void);
// After a frame is rendered, before it is presented: at most one command, and the layout file.
void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
// The current GL read buffer's lower-left width x height as an RGB PNG, top row first; 1 written.
int launcher_capture_png(const char *path, int width, int height);
