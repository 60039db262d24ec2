// host/host_osd.h — on-screen display and the host output volume. The module keeps a transient message,
// a persistent status line and a volume bar, rasterises text with a built-in 8x8 font into small ARGB
// images, and hands them to the presenter. Main thread only; no allocation.
#pragma once
#include <cstdint>

// The host output volume, 0 to 100.
int host_volume_get(void);
void host_volume_set(int volume);
// Adds a signed step (clamped to 0..100), shows the bar for 2000 ms and returns the new volume.
int host_volume_adjust(int step);

// Shows text (cut to 63 characters) as the transient message for duration_ms (<= 0 means 2000).
void host_osd_push(const char *text, int duration_ms);
// Sets the persistent status line; null or empty clears it.
void host_osd_set_status(const char *text);
// Shows the volume bar at level (0..100) for duration_ms (<= 0 means 2000) without changing the volume.
void host_osd_show_volume(int level, int duration_ms);

// Whether a present is needed this frame for the OSD or the save-state/rewind overlays.
int host_osd_needs_present(void);
// 1 and the text image (message over status line) when one is shown, else 0 with null/0/0.
int host_osd_image(const uint32_t **pixels, int *width, int *height);
// 1 and the 32 x 240 bar image while the bar is shown, else 0 with null/0/0.
int host_osd_volume_image(const uint32_t **pixels, int *width, int *height);
// Whether any element is still active; clears the needs-clear flag when none is.
int host_osd_present_done(void);

namespace sdl3 {
struct SDL_Renderer;
}
// Draws everything onto the renderer's current target; null does nothing.
void host_osd_draw_sdl(sdl3::SDL_Renderer *renderer);

// The 8x8 glyph of a character (0x20..0x7E; anything else gives '?'): one byte per row, bit 0 leftmost.
const uint8_t *host_osd_glyph(unsigned char c);
// Millisecond clock of the module (SDL ticks by default); tests install their own. Null restores SDL's.
void host_osd_set_clock(uint32_t (*now_ms)(void));
// Back to the state at process start (tests).
void host_osd_reset(void);
