// A shared object with the BIOS module exports whose code-generation hash is not the host's.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) uint32_t psx_bios_module_abi(void) { return 0x20001u; }
__attribute__((visibility("default"))) uint32_t psx_bios_module_codegen_hash(void) { return 0xDEADBEEFu; }
__attribute__((visibility("default"))) int psx_bios_module_init(const void *, const void *) { return 1; }
__attribute__((visibility("default"))) const void *psx_bios_module_backend(void) { return nullptr; }
}
