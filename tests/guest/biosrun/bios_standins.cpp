// Stand-ins of what the BIOS dispatcher calls besides the core, the interpreter and their doubles: no
// mod plug-ins replace guest functions.
#include <cstdint>

#include "core/cpu_state.h"
#include "mods/mod_runtime.h"

int g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState *, uint32_t) { return 0; }
