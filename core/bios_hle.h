// core/bios_hle.h — BIOS call hooks and the HLE plan.
#pragma once

void psx_bios_hle_configure(int kernel_calls, int boot_skip);
