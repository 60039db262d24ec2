// state/savestate.h — save-state safe point.
#pragma once
#include <cstdint>

struct CPUState;

void savestate_poll(CPUState *ctx, uint32_t resume_pc);
// The disc number in state file names (0 or less: no token).
void savestate_set_disc_scope(int disc_number);

// Slots and the save-state menu, as start-up and the host frame use them.
void savestate_configure(const char *dir, uint32_t bios_checksum, uint32_t game_entry, const char *bios_kind,
                         uint32_t bundled_word_sum);
int savestate_request_load(int slot);
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);
// 1 with the menu as a full-screen 32-bit ARGB image while it is open, else 0.
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
