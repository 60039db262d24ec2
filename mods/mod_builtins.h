// mods/mod_builtins.h — the built-in enhancement plug-ins (CD speed, fast loading, PGXP, bezel artwork,
// 8 MiB RAM, HD textures). Each registers its activation callback before main; packages switch them on
// through [[plugin]] entries. The runtime names the registrations so that the linker keeps them.
#pragma once

extern "C" {
void psx_register_builtin_speed_plugins(void);
void psx_register_builtin_pgxp_plugin(void);
void psx_register_builtin_bezel_plugin(void);
void psx_register_builtin_ram_plugins(void);
void psx_register_builtin_hd_textures_plugin(void);
}

namespace KorvalithV4 {
// An option of the feature being activated (or of a fixed package and feature): present only when it
// fits the buffer; a switch is on only when its text is exactly "true".
bool builtin_option_true(const char *package, const char *feature, const char *option);
// A whole base-10 number of at least 1, else 0.
unsigned builtin_option_number(const char *package, const char *feature, const char *option);
}  // namespace KorvalithV4
