// tests/guest/biosrun/bios_dump.h — a retail-shaped BIOS dump and the toolchain folder that builds a
// module from it: our own image with its CRC-32 forced to SCPH-1001's, and a profile describing it so.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// Sets four bytes at `at` so that the CRC-32 of the whole buffer becomes `target`.
void bios_dump_force_crc(std::vector<uint8_t> &bytes, size_t at, uint32_t target);
// Writes our image, its CRC-32 forced to SCPH-1001's, to `path`.
void bios_dump_write_scph1001(const std::filesystem::path &path);
// Fills `toolchain` (created) with links to the build's toolchain folder and a SCPH1001 profile and seeds
// that describe the dump above.
void bios_dump_make_toolchain(const std::filesystem::path &toolchain);
