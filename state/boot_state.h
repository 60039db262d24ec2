// state/boot_state.h — the boot-state capture at the start of the game proper.
#pragma once

struct CPUState;

// Writes the boot state when a capture was requested; nothing otherwise.
void boot_state_trigger_capture(CPUState *ctx);
