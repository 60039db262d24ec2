// guest/psx_bios_module.h — BIOS backends built at run time from a user's dump.
#pragma once
#include <cstddef>
#include <cstdint>

struct psx_bios_backend;

const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size);
int psx_bios_module_supported(const char *exe_dir);
int psx_bios_module_is_cached(const char *dump_path, const char *exe_dir);
const psx_bios_backend *psx_bios_module_acquire(const char *dump_path, const char *exe_dir, int build, char *error,
                                                size_t error_size);
