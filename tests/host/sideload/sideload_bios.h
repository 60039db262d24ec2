// tests/host/sideload/sideload_bios.h — the test BIOS of host-shell runs (see sideload_bios.cpp).
#pragma once
#include <cstdint>

inline constexpr uint32_t k_sideload_rom_bytes = 524288;
inline constexpr uint32_t k_sideload_exit_address = 0x80000F00u;
