// state/psx_selfcheck.h — the determinism self-check: in windows, a snapshot is taken at a safe point, span
// frames of pad input and digests are recorded, and the snapshot is replayed with the same input, each
// replay compared frame by frame with the one before. Armed by PSX_RB_SELFCHECK at start-up.
#pragma once
#include <cstdint>

struct CPUState;

// Reads the settings; keeps the context main runs and the checksum and entry PC of the window snapshots.
void psx_selfcheck_init(CPUState *ctx, uint32_t bios_checksum, uint32_t entry_pc);

int psx_selfcheck_enabled(void);         // phases 1 to 5
int psx_selfcheck_defer_present(void);   // phases 2 to 5
int psx_selfcheck_resim_active(void);    // phases 3 to 5
int psx_selfcheck_input_locked(void);    // phases 3 to 5
int psx_selfcheck_replay_input(void);    // phases 4 and 5: the replay feeds the pads, not live input

// 1 with a button word when the masher replaces live input this frame.
int psx_selfcheck_mash_override(uint16_t *buttons);
// The host reports each pad sample it applied (slots 0..7).
void psx_selfcheck_note_pad(int32_t slot, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2,
                            uint8_t axis3, uint8_t mode);
// Once per host frame after input; a non-zero veto keeps a new window from starting.
void psx_selfcheck_finish_frame(int veto);
// After the host's present: a replay load scheduled for this point.
void psx_selfcheck_flush_load(void);
// The safe point, after savestate_poll.
void psx_selfcheck_poll(CPUState *ctx, uint32_t resume_pc);

// Test hooks: the phase, and back to the state at process start.
int psx_selfcheck_phase(void);
void psx_selfcheck_reset(void);
