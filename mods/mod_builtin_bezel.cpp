// Built-in plug-in "psx.bezel": the bezel artwork from the activated feature's "artwork" resource.
#include "mods/mod_builtins.h"

#include "host/frontend.h"
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"

#include <cstdio>

namespace {

void builtin_bezel_activate()
{
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path))
        psx_mod_set_bezel_artwork(path);
    else
        std::printf("korvalith: bezel artwork enabled with no image selected\n");
}

[[maybe_unused]] const int s_registered = (psx_register_builtin_bezel_plugin(), 0);

}  // namespace

void psx_register_builtin_bezel_plugin(void) { psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate); }
