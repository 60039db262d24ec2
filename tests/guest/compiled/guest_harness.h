// tests/guest/compiled/guest_harness.h — runs a guest test program as compiled game code: the core
// brought up as the host shell does, the EXE placed in RAM and registered as the reference text, and
// the game dispatch driven from the entry point until the program returns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu_state.h"

// The result block of ktest.h as both builds leave it.
struct KTestWords {
    uint32_t words[32];
};

struct GuestProgram {
    uint32_t load_address = 0;
    uint32_t entry = 0;
    uint32_t gp = 0;
    std::vector<uint8_t> payload;
};

// The address the program returns to when its main() is done; no row serves it.
inline constexpr uint32_t k_guest_exit_address = 0x80000F00;
inline constexpr uint32_t k_ktest_block_address = 0x801FFF80;

bool guest_load_program(const char *exe_path, GuestProgram *program, std::string *error);
// Boots the core, places the program and sets the registers its start-up code expects. Without
// register_text the compiled functions never run (the text guard has no reference).
void guest_prepare(CPUState *ctx, const GuestProgram &program, bool register_text = true);
// Places the program and sets the registers on a core that is already up.
void guest_place(CPUState *ctx, const GuestProgram &program, bool register_text);
// Dispatches from ctx->pc until the exit address; false when an address has no usable compiled entry
// or the program runs past max_dispatches.
bool guest_run(CPUState *ctx, uint64_t max_dispatches, uint64_t *dispatches, std::string *error);
KTestWords guest_result_block(void);
KTestWords guest_host_result_block(void); // runs the host build of the program
std::string guest_describe_block(const KTestWords &block);

// Counters of the slicer stand-in: with g_psx_precise_slice on it counts every block offered, and so
// the guest instructions compiled code ran.
extern uint64_t g_guest_sliced_blocks;
extern uint64_t g_guest_sliced_instructions;

// What the precision-tracking stand-in of compiled runs saw while g_pgxp_active was on: the number of
// out-of-line reports and a digest of them in order.
struct GuestPgxpLog {
    uint64_t count;
    uint64_t digest;
};
extern GuestPgxpLog g_guest_pgxp_log;
