// guest/psx_bios_builtin.cpp — the built-in backends of an executable that links the compiled OpenBIOS
// image: our image in the bundled slot, then the retail slot. The retail slot describes the image it
// stands for but carries no compiled code (no dispatch entries, no kernel bodies) until a user's dump
// builds a module for it.
#include "guest/psx_bios_backend.h"

extern const struct psx_bios_image OpenBIOS_psx_bios_image;
extern const psx_bios_backend OpenBIOS_psx_bios_backend;

const struct psx_bios_image SCPH1001_psx_bios_image = {
    0x500, 0x8500, 0x10000, 0x30000, 0x80001720, 0x80000, k_psx_scph1001_crc32, 0xF67ECB99, "", "SCPH-1001", 0,
};
const psx_bios_backend SCPH1001_psx_bios_backend = {&SCPH1001_psx_bios_image, nullptr, nullptr, nullptr, 0, nullptr, 0};

const psx_bios_backend *const psx_bios_builtin_registry[] = {&OpenBIOS_psx_bios_backend, &SCPH1001_psx_bios_backend};
const uint32_t psx_bios_builtin_registry_count = 2;
