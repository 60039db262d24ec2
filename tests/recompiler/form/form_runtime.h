// Controls and log of the recording runtime that the form tests link with the generated code.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/cpu_state.h"

// Thrown by the stand-ins of the trap entries that never return, and by a check point told to stop.
struct FormTrap {
    std::string what;
};

struct FormRuntime {
    std::vector<std::string> log;
    std::map<uint32_t, uint32_t> memory;      // word address -> word (0 when absent)
    int native_ok = 1;                        // answer of psx_game_text_native_ok
    int mod_hook_answer = 0;                  // answer of psx_mod_function_entry (sets pc = r31 when taken)
    int syscall_answer = 0;
    std::map<uint32_t, uint32_t> slice_pc;    // blocks the slicer takes, with the pc it leaves
    int checks_before_stop = -1;              // a check point throws after this many (negative: never)
    bool log_pgxp = true;
    CPUState *ctx = nullptr;
};

extern FormRuntime g_form;

// A context bound to the recording memory operations, with the runtime state reset.
void form_reset(CPUState *ctx);
uint32_t form_word(uint32_t address);

