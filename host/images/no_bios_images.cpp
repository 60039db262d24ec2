// An executable without compiled BIOS code: the built-in BIOS registry is empty.
#include "guest/psx_bios_backend.h"

const psx_bios_backend *const psx_bios_builtin_registry[] = {nullptr};
const uint32_t psx_bios_builtin_registry_count = 0;
