// state/psx_selfcheck.h — the determinism self-check's safe point.
#pragma once
#include <cstdint>

struct CPUState;

void psx_selfcheck_poll(CPUState *ctx, uint32_t resume_pc);
int psx_selfcheck_enabled(void);
// 1 with a button word when the masher replaces live input this frame.
int psx_selfcheck_mash_override(uint16_t *buttons);
// The host reports each pad sample it applied.
void psx_selfcheck_note_pad(int32_t slot, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2, uint8_t axis3,
                            uint8_t mode);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);

// The self-check's phases as the host frame sees them.
void psx_selfcheck_init(CPUState *ctx, uint32_t bios_checksum, uint32_t game_entry);
void psx_selfcheck_flush_load(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_input_locked(void);
// A button word to mash in headless runs; 0 when none.
int psx_selfcheck_mash_override(uint16_t *buttons);
void psx_selfcheck_finish_frame(int flag);
