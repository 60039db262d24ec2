// mods/mod_runtime.h — the mod runtime's hooks, as the guest machine core calls them.
#pragma once

int psx_mod_function_entry_active(void);
