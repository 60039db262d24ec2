// launcher/launcher_pages_standin.cpp — stand-ins for the pages and panels that are not in the build yet
// (netplay, assist tools and the cartridge save rows): weak, so each page's own definitions
// win when it lands. The stand-in pages draw nothing and are never available.
#include "launcher/launcher_pages.h"
#include "launcher/launcher_ui_util.h"

#define LAUNCHER_STANDIN __attribute__((weak))

LAUNCHER_STANDIN void draw_assist_tools(LauncherModel *, const LauncherTheme &) {}
LAUNCHER_STANDIN void draw_save_row(LauncherModel *, const LauncherTheme &) {}
