// launcher/launcher_pages_standin.cpp — stand-ins for the pages and panels that are not in the build yet
// (netplay and the identity panel): weak, so each page's own definitions
// win when it lands. The stand-in pages draw nothing and are never available.
#include "launcher/launcher_pages.h"
#include "launcher/launcher_ui_util.h"

#define LAUNCHER_STANDIN __attribute__((weak))

LAUNCHER_STANDIN void panel_identity_draw(LauncherModel *, const LauncherTheme &) {}
LAUNCHER_STANDIN bool avail_identity(LauncherModel *) { return false; }
LAUNCHER_STANDIN void draw_netplay(LauncherModel *, const LauncherTheme &) {}
LAUNCHER_STANDIN void draw_lobby(LauncherModel *, const LauncherTheme &) {}
LAUNCHER_STANDIN void draw_netplay_mode_page(LauncherModel *, const LauncherTheme &) {}
LAUNCHER_STANDIN void draw_netplay_modals(LauncherModel *, const LauncherTheme &) {}
LAUNCHER_STANDIN const char *np_effective_name(LauncherModel *model) { return model ? model->settings.player_name : ""; }
LAUNCHER_STANDIN void np_open_name_modal(LauncherModel *) {}
