// state/psx_rewind.h — rewind's safe point.
#pragma once
#include <cstdint>

struct CPUState;

void psx_rewind_poll(CPUState *ctx, uint32_t resume_pc);
int psx_rewind_is_open(void);
void psx_rewind_toggle(void);
int psx_rewind_enabled(void);
int psx_rewind_title_blocked(void);

// Rewind set-up, the browser and its panel, as the host frame and start-up use them.
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int frames);
void psx_rewind_set_interval(int frames);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t game_entry);
void psx_rewind_shutdown(void);
void psx_rewind_set_title_blocked(int on);
int psx_rewind_title_blocked(void);
int psx_rewind_is_open(void);
void psx_rewind_toggle(void);
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint64_t ms);
int psx_rewind_needs_present(void);
float psx_rewind_slide(void);
// 1 with the panel as 32-bit ARGB pixels while it is visible, else 0 with null, 0, 0.
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);
