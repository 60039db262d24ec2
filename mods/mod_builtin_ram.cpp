// Built-in plug-in "psx.8mb-ram": asks memory initialisation for 8 MiB of main RAM.
#include "mods/mod_builtins.h"

#include "core/memory.h"
#include "mods/mod_packages.h"

namespace {

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

[[maybe_unused]] const int s_registered = (psx_register_builtin_ram_plugins(), 0);

}  // namespace

void psx_register_builtin_ram_plugins(void) { psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate); }
