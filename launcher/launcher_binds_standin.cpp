// launcher/launcher_binds_standin.cpp — stand-ins for the binding operations that are not in the build yet
// (the other consoles' stores): weak, so the real definitions
// win when they land.
#include "launcher/launcher_binds.h"

#define LAUNCHER_STANDIN __attribute__((weak))

LAUNCHER_STANDIN void launcher_binds_hydrate_snes_pad_names(LauncherModel *, const LauncherPad *, int) {}
LAUNCHER_STANDIN void launcher_binds_set_field(LauncherModel *, int, int, int, int, int) {}
LAUNCHER_STANDIN void launcher_binds_set_camera(LauncherModel *, int, int) {}
// The light gun's mouse-aim and crosshair switches live in the binding store.
LAUNCHER_STANDIN void launcher_binds_set_zapper(int, int) {}
