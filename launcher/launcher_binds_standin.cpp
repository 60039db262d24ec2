// launcher/launcher_binds_standin.cpp — stand-ins for the binding stores of the controller and settings
// pages, which are not in the build yet: weak, so the pages' own definitions win when they land.
#include "launcher/launcher_binds.h"

// The light gun's mouse-aim and crosshair switches live in the binding store.
__attribute__((weak)) void launcher_binds_set_zapper(int, int) {}

// One key of a section of an INI file; only the other consoles' settings file writes through it.
__attribute__((weak)) void launcher_ini_kv_write(const char *, const char *, const char *, const char *) {}
