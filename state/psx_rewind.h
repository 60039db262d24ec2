// state/psx_rewind.h — rewind: a rolling history of raw snapshots (one every few frames) with thumbnails,
// captured and loaded at the check point's safe points; the host opens a panel, picks one and resumes.
#pragma once
#include <cstdint>

struct CPUState;

inline constexpr int k_rewind_panel_width = 640;
inline constexpr int k_rewind_panel_height = 176;

// Preferences from the host (-1: unset); the environment overrides them at the first use.
void psx_rewind_set_enabled(int on);
void psx_rewind_set_interval(int frames);
void psx_rewind_set_depth(int count);
// Sizes the history; 0 when rewind is off or the history cannot be allocated.
int psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);

void psx_rewind_note_frame(void);
void psx_rewind_poll(CPUState *ctx, uint32_t resume_pc);
void psx_rewind_present_tick(uint64_t now_ms);

// 1 when the panel opened or closed.
int psx_rewind_toggle(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now_ms);
int psx_rewind_move(int delta);
int psx_rewind_accept(void);
int psx_rewind_cancel(void);
void psx_rewind_set_title_blocked(int on);

int psx_rewind_enabled(void);
int psx_rewind_is_open(void);
int psx_rewind_snap_count(void);
int psx_rewind_title_blocked(void);
int psx_rewind_needs_present(void);
float psx_rewind_slide(void);
// 1 with the 640 x 176 panel (0xAARRGGBB) while it is visible (slide above 0.01), else 0 with null, 0, 0.
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);

// What the panel shows, for tests: the selected entry and the listed ticks (oldest first).
int psx_rewind_selection(void);
uint32_t psx_rewind_tick_at(int index);
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_fmv_interval(void);
uint32_t psx_rewind_depth(void);
// Back to the state at process start, settings unresolved (tests).
void psx_rewind_reset(void);
