// state/psx_savestate_menu.h — the save-state menu's image: twelve slot cards with thumbnails and dates,
// drawn in software for the presenters to show over the game.
#pragma once
#include <cstdint>

inline constexpr int k_savestate_menu_width = 640;
inline constexpr int k_savestate_menu_height = 480;

// Clamps the slot to 0..11; a change of either marks the image for redrawing.
void psx_savestate_menu_set_state(int open, int slot);
// A save succeeded: thumbnails and dates are read again at the next redraw.
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);
// While open: 1 with the 640 x 480 image (0xAARRGGBB, rows top to bottom), redrawn when it changed.
// Closed: 0 with null, 0, 0.
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
