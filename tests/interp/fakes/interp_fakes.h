// tests/interp/fakes/interp_fakes.h — recording doubles of the subsystems the interpreter calls besides the
// core (widescreen with its off answers, mods, translation, boot state, drive, overlay loader, GTE), a
// dispatcher backend with the trampoline and call modes of the BIOS dispatch units, and a fixture that
// brings the core up for interpreted code.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu_state.h"

struct InterpFakes {
    // Order of the fallback's attempts, as names.
    std::vector<std::string> calls;
    std::function<int(CPUState *, uint32_t)> overlay_dispatch;
    std::function<int(CPUState *, uint32_t)> overlay_call_native;
    std::function<int(uint32_t)> overlay_candidate;
    int overlay_fp = 0;
    std::vector<std::pair<uint32_t, int>> fp_logs;
    std::function<int(CPUState *, uint32_t)> mod_function_entry;
    std::vector<std::pair<uint32_t, uint32_t>> mod_instructions;
    std::function<void(CPUState *, uint32_t, uint32_t)> mod_instruction;  // also told of each call
    std::vector<uint32_t> mod_dispatches;
    std::vector<uint32_t> xlate_dispatches;
    int boot_state_captures = 0;
    int cdrom_game_started = 0;
    // Widescreen: the margin every hook sees (0 = off answers).
    int32_t ws_margin = 0;
    int32_t ws_backdrop_preload = 0;
    int32_t ws_auto_cull = 0;
    std::vector<uint32_t> ws_backdrop_notes;
    // "BIOS" routines of the test dispatcher: non-zero when the handler ran the address.
    std::function<int(CPUState *, uint32_t)> routine;
    std::vector<uint32_t> dispatched;
    // GTE registers as the interpreter reaches them.
    std::vector<uint32_t> gte_commands;
};

extern InterpFakes g_ifake;

// Activates the dispatcher backend: fntrace_record, the test's routines, the dispatch fallback and the
// unknown-dispatch path, with trampoline and call modes.
void interp_test_activate_backend(void);

// Brings the core up (fake_reset + test_boot), clears the interpreter's state and the doubles.
void interp_test_reset(CPUState *ctx);

// Writes words at a guest address (RAM), without side effects.
void interp_test_poke_words(uint32_t address, const std::vector<uint32_t> &words);

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override;
    CPUState ctx{};
};
