// Drawing primitives of the save-state menu and the rewind panel.
#include "state/overlay_draw.h"

#include "host/host_osd.h"

namespace {

// Draws shapes, text, button icons and thumbnails into a caller's image. Every pixel written
// passes the bounds test here, so shapes may hang over an edge or lie wholly outside. Colours
// replace what was there without blending, so the order of overlapping shapes matters. The pixel
// buffer must hold width times height values with no padding between rows.
void put(const OverlayImage &img, int x, int y, uint32_t color)
{
    if (x >= 0 && y >= 0 && x < img.width && y < img.height)
        img.pixels[y * img.width + x] = color;
}

// Keeps the glyph lookup within 0x20 to 0x5A: 'a' becomes 'A', while '_' and a line break become
// '?'.
unsigned char font_char(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    return c >= 0x20 && c <= 0x5A ? c : '?';
}

}  // namespace

void overlay_fill(const OverlayImage &img, int x0, int y0, int x1, int y1, uint32_t color)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) put(img, x, y, color);
}

void overlay_outline(const OverlayImage &img, int x0, int y0, int x1, int y1, uint32_t color)
{
    for (int x = x0; x <= x1; ++x) {
        put(img, x, y0, color);
        put(img, x, y1, color);
    }
    for (int y = y0; y <= y1; ++y) {
        put(img, x0, y, color);
        put(img, x1, y, color);
    }
}

void overlay_text(const OverlayImage &img, int x, int y, const char *text, uint32_t color, int scale)
{
    for (; text && *text; ++text, x += 8 * scale) {
        const uint8_t *glyph = host_osd_glyph(font_char(static_cast<unsigned char>(*text)));
        // Bit 0 is the leftmost column: at x 10 and scale 2, bit 3 fills columns 16 and 17.
        for (int row = 0; row < 8; ++row)
            for (int bit = 0; bit < 8; ++bit)
                if (glyph[row] >> bit & 1)
                    overlay_fill(img, x + bit * scale, y + row * scale, x + bit * scale + scale - 1,
                                 y + row * scale + scale - 1, color);
    }
}

void overlay_icon_dpad(const OverlayImage &img, int x, int c)
{
    constexpr uint32_t k_color = 0xFFD7DCE6;
    overlay_fill(img, x + 7, c - 7, x + 11, c + 7, k_color);
    overlay_fill(img, x + 2, c - 2, x + 16, c + 2, k_color);
}

void overlay_icon_cross(const OverlayImage &img, int x, int c)
{
    constexpr uint32_t k_color = 0xFF5FA8FF;
    // Overlapping 2 x 2 blocks step along both diagonals, from row c - 6 to c + 5, and meet in the
    // middle at k 5.
    for (int k = 0; k <= 10; ++k) {
        overlay_fill(img, x + 3 + k, c - 6 + k, x + 4 + k, c - 5 + k, k_color);
        overlay_fill(img, x + 13 - k, c - 6 + k, x + 14 - k, c - 5 + k, k_color);
    }
}

void overlay_icon_square(const OverlayImage &img, int x, int c)
{
    constexpr uint32_t k_color = 0xFFFF7EB6;
    overlay_outline(img, x + 3, c - 6, x + 15, c + 6, k_color);
    overlay_outline(img, x + 4, c - 5, x + 14, c + 5, k_color);
}

void overlay_icon_circle(const OverlayImage &img, int x, int c, uint32_t background)
{
    const int cx = x + 9;
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            // The squared distance needs no root: (3, 4) gives 25 and lies in the hole, (4, 4)
            // gives 32 in the ring, (6, 6) gives 72 and is left alone.
            const int d = dx * dx + dy * dy;
            if (d <= 25)
                put(img, cx + dx, c + dy, background);
            else if (d <= 64)
                put(img, cx + dx, c + dy, 0xFFFF6B6B);
        }
}

void overlay_thumbnail(const OverlayImage &img, int x, int y, int w, int h, const uint32_t *thumb, bool opaque)
{
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            // Multiplying first keeps the fraction: at w 64, u 10 reads column 20. As u < w and v
            // < h, the source stays inside 128 x 96.
            const uint32_t p = thumb[(v * 96 / h) * 128 + u * 128 / w];
            put(img, x + u, y + v, opaque ? p | 0xFF000000u : p);
        }
}
