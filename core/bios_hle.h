// core/bios_hle.h — BIOS call hooks: host code in place of the kernel's event services (the kernel-call
// tier) and of the call into the BIOS shell (boot skip), through one hook the BIOS dispatchers offer
// every address. While the hook is installed every A0/B0/C0 call is logged into a ring.
#pragma once
#include <cstdint>

struct CPUState;

// Installs the configuration; activation of a backend resets it with (0, 0).
void psx_bios_hle_configure(int kernel_calls, int boot_skip);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
// Boot skip on and the game not started yet.
int psx_bios_hle_boot_turbo_active(void);
// "HLE (LLE fallback)" with the kernel-call tier on, else "LLE (recompiled BIOS)".
const char *psx_bios_hle_backend_name(void);

// The hook: non-zero when the call at this physical address was done in host code (the dispatcher then
// returns to r31).
int bios_hle_dispatch(CPUState *ctx, uint32_t physical_address);

// Event control blocks: 28 bytes each, array address and byte size at 0x120 / 0x124.
inline constexpr uint32_t k_psx_evcb_bytes = 28;
inline constexpr uint32_t k_psx_evcb_free = 0;
inline constexpr uint32_t k_psx_evcb_disabled = 0x1000;
inline constexpr uint32_t k_psx_evcb_enabled = 0x2000;
inline constexpr uint32_t k_psx_evcb_delivered = 0x4000;
inline constexpr uint32_t k_psx_evcb_mode_call = 0x1000;
inline constexpr uint32_t k_psx_evcb_mode_mark = 0x2000;

struct PsxHleRingEntry {
    uint64_t sequence;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;      // 0xA0, 0xB0, 0xC0, or the shell entry
    uint32_t function;    // t1
    uint32_t a0, a1, a2, a3;
    uint32_t r31;
    uint32_t result;      // the v0 that was set
    uint32_t repeat;
    uint32_t current_tcb; // 0 when the process control block is unset or outside RAM
    uint8_t handled;      // 0 logged only, 1 emulated, 2 shell skipped
    uint8_t in_exception;
};
inline constexpr uint32_t k_psx_hle_ring_size = 16384;
uint64_t psx_hle_ring_seq(void);
// The entry for that sequence number, or null when it is not recorded yet or more than a ring old.
const PsxHleRingEntry *psx_hle_ring_entry(uint64_t sequence);
void psx_hle_ring_clear(void);
