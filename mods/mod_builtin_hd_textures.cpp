// Built-in plug-in "psx.hd-textures": the texture-replacement session over the activated feature's "pack"
// folder, replacements on unless its option says otherwise.
#include "mods/mod_builtins.h"

#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"

#include <cstring>

namespace {

void builtin_hd_textures_activate()
{
    const bool dump = KorvalithV4::builtin_option_true(nullptr, nullptr, "dump");
    char text[16];
    const bool replacements =
        !psx_mod_current_option_value("replacements", text, sizeof text) || std::strcmp(text, "true") == 0;
    psx_mod_set_hd_texture_pack("pack", replacements ? 1 : 0, dump ? 1 : 0);
}

[[maybe_unused]] const int s_registered = (psx_register_builtin_hd_textures_plugin(), 0);

}  // namespace

void psx_register_builtin_hd_textures_plugin(void)
{
    psx_mod_register_activation_plugin("psx.hd-textures", builtin_hd_textures_activate);
}
