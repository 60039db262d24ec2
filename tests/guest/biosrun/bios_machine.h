// tests/guest/biosrun/bios_machine.h — runs the compiled OpenBIOS headless from the reset vector on the
// real core with the neighbour doubles, optionally side-loading a PS-X EXE where the BIOS would boot the
// disc, and reads back what a program leaves: the console ring and the result block.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cpu_state.h"

struct psx_bios_backend;

struct BiosRunOptions {
    const psx_bios_backend *backend = nullptr; // null: the compiled OpenBIOS
    const char *rom = nullptr;      // the BIOS file; null: the OpenBIOS ROM
    const char *exe = nullptr;      // side-loaded at the CD boot; null: the BIOS goes on to the drive
    // Mounts a disc in the real drive once the machine is reset; the BIOS then boots it itself and
    // `exe` only names the program expected on it (its entry is watched, nothing is side-loaded).
    std::function<void()> insert_disc;
    bool hle_scheduler = true;      // false: BIOS threads on host fibers
    bool boot_skip = false;         // the shell call returns at once
    uint32_t max_vblanks = 1200;    // the run stops after this many vblanks
    bool stop_at_shell_frame = false; // stop at the first vblank after the shell was entered
    bool stop_at_boot_disc = false; // stop where the BIOS boots the disc (when no EXE is side-loaded)
    std::function<void(CPUState *ctx)> after_boot; // called once the kernel is installed, before the EXE
};

struct BiosRunResult {
    bool side_loaded = false;
    bool entered = false;           // the program started (side-loaded, or its entry reached)
    bool returned = false;          // the program returned to the BIOS (its halt loop)
    bool stopped_at_limit = false;
    uint32_t vblanks = 0;
    uint64_t cycles = 0;
    uint64_t shell_entry_cycle = 0; // 0 when the shell was never entered
    uint64_t shell_frame_cycle = 0; // the first vblank after the shell entry
    uint64_t boot_disc_cycle = 0;   // 0 when the BIOS never reached the disc boot
    uint32_t result_block[32] = {};
    std::string console;            // the console ring's text, oldest first
    uint32_t console_count = 0;
    uint64_t fiber_threads = 0;     // BIOS threads started on host fibers
    uint32_t exception_entries = 0; // dispatches of the kernel's exception entry
    uint32_t boot_disc_vblank = 0;  // vblanks seen when the BIOS reached the disc boot
    size_t shell_gp0_words = 0;     // GP0 words written between the shell entry and the disc boot
};

// Brings the core up with the compiled OpenBIOS active and runs the scheduler loop until the program
// returns, the shell frame is reached (when asked) or the vblank limit passes.
BiosRunResult bios_run(CPUState *ctx, const BiosRunOptions &options);

// The console ring at 0xB000 (magic "TTY0", count, 2,040-byte ring) as text.
std::string bios_console_text(uint32_t *count);
std::string bios_describe_block(const uint32_t block[32]);
