// state/overlay_draw.h — software drawing into the save-state menu's and the rewind panel's images
// (0xAARRGGBB, rows top to bottom): fills, outlines, the on-screen display's 8x8 glyphs and button icons.
// Pixels outside the image are dropped.
#pragma once
#include <cstdint>

struct OverlayImage {
    uint32_t *pixels;
    int width, height;
};

void overlay_fill(const OverlayImage &img, int x0, int y0, int x1, int y1, uint32_t color);  // x1, y1 inclusive
void overlay_outline(const OverlayImage &img, int x0, int y0, int x1, int y1, uint32_t color);
// Text at (x, y): lower case as upper case, characters outside ' '..'Z' as '?'; 8 pixels a glyph, or
// 16 with scale 2 (every bit a 2 x 2 block). Clear bits leave the image as it is.
void overlay_text(const OverlayImage &img, int x, int y, const char *text, uint32_t color, int scale = 1);

// Button icons anchored at x and centred on (x + 9, c). The circle's hole takes the panel's background.
void overlay_icon_dpad(const OverlayImage &img, int x, int c);
void overlay_icon_cross(const OverlayImage &img, int x, int c);
void overlay_icon_square(const OverlayImage &img, int x, int c);
void overlay_icon_circle(const OverlayImage &img, int x, int c, uint32_t background);
// A w x h copy of a 128 x 96 thumbnail at (x, y), nearest sampling; alpha forced to 255 when asked.
void overlay_thumbnail(const OverlayImage &img, int x, int y, int w, int h, const uint32_t *thumb, bool opaque);
