// launcher/launcher_emoji.h — colour emoji for the launcher's text: finds emoji clusters in UTF-8 text and
// renders one cluster to an RGBA bitmap. Country flags (regional-indicator pairs) come from a flag sprite
// sheet, everything else from a colour emoji font through FreeType, shaped by HarfBuzz. Process-wide
// state without locks: the launcher's UI thread only. Results are 1 for success and 0 for failure.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Straight-alpha R, G, B, A bytes, rows top-down without gaps, from malloc; empty: 0 x 0 and no pixels.
struct EmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t *rgba;
};

// The first emoji cluster at or after byte `from`: its start and byte length.
int mirsel_emoji_scan(const char *text, size_t len, size_t from, size_t *start, size_t *length);
// One cluster at `px` rows: a flag from the sheet when it has the cell, else the font (probed on first use).
int mirsel_emoji_render(const char *text, size_t len, int px, EmojiBitmap *out);
void mirsel_emoji_free(EmojiBitmap *bitmap);
// "freetype+harfbuzz", "directwrite" or "none", probing first when needed.
const char *mirsel_emoji_backend_name(void);
int mirsel_emoji_backend_available(void);
const char *mirsel_emoji_freetype_name(void);
// The font renderer: MIRSEL_UI_EMOJI_FONT or the first known colour font path, its largest bitmap strike
// box-filtered to `px` rows.
int mirsel_emoji_render_freetype(const char *text, size_t len, int px, EmojiBitmap *out);
// The Windows backend's entry; renders nothing in this build.
int mirsel_emoji_render_win32(const char *text, size_t len, int px, EmojiBitmap *out);

// The flag sheet: a PNG of 26 x 26 equal cells, row = first letter, column = second (A = 0); a fully
// transparent cell is "no flag". A failed load keeps the earlier sheet.
int mirsel_emoji_flags_load(const char *path);
int mirsel_emoji_flags_available(void);
int mirsel_emoji_flags_has(char first, char second);
// An 8-byte regional-indicator pair and its letters in upper case (either out pointer may be null).
int mirsel_emoji_flags_code(const char *text, size_t len, char *first, char *second);
int mirsel_emoji_flags_render(char first, char second, int px, EmojiBitmap *out);
}
