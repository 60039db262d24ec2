// tools/demo_assets/assets_translations.cpp — the package's translation table: English for the game's
// Japanese text, one row for each way the runtime replaces text.
#include "tools/demo_assets/assets.h"

extern "C" {
#include "demo/logic/vd_game.h"
}

#include <algorithm>
#include <cstdio>

namespace assets {
namespace {

// Writes a text table that pairs the game's original bytes, in hex, with their English
// replacement: a string, a label at a fixed address and a rectangle of VRAM pixels.
// make_translations takes the originals from the game's own constants and from the generated logo,
// so the table follows when those change. It compares the two packed logos to find the area to
// patch, and hex_pixels writes that area through hex_bytes.
std::string hex_bytes(const uint8_t *bytes, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// VRAM pixels as the table writes them: each its two bytes, low byte first.
std::string hex_pixels(const VramRect &r, int x, int y, int w, int h)
{
    std::string out;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) {
            // The arguments are VRAM coordinates, so the rectangle's origin is subtracted. The
            // area asked for must lie inside `r`.
            const uint16_t p = r.pixels[size_t(row - r.y) * r.w + size_t(col - r.x)];
            const uint8_t two[2] = {uint8_t(p), uint8_t(p >> 8)};
            out += hex_bytes(two, 2);
        }
    return out;
}

} // namespace

std::string make_translations(uint32_t label_address)
{
    // An array rather than a pointer, so that sizeof below gives the length in bytes; the 1 taken
    // off there is the terminator.
    static const char k_prompt[] = VD_TITLE_PROMPT_SJIS;
    const uint16_t label[VD_RACE_LABEL_LEN] = VD_RACE_LABEL_CODES;
    uint8_t label_bytes[2 * VD_RACE_LABEL_LEN];
    for (int i = 0; i < VD_RACE_LABEL_LEN; ++i) {
        // Splits the codes low byte first, the order in which they lie in the console's memory.
        label_bytes[2 * i] = uint8_t(label[i]);
        label_bytes[2 * i + 1] = uint8_t(label[i] >> 8);
    }
    // The logo's subtitle: the pixels where the shipped logo and the English one differ.
    const int logo_x = VD_TPAGE_FONT_X * 64 + VD_LOGO_U / 4;
    const VramRect jp = pack_image(make_logo_image(false), logo_x, VD_LOGO_V);
    const VramRect en = pack_image(make_logo_image(true), logo_x, VD_LOGO_V);
    // Starts inside out, so the first differing pixel sets all four edges and later ones widen
    // them.
    int x0 = jp.x + jp.w, y0 = jp.y + jp.h, x1 = jp.x - 1, y1 = jp.y - 1;
    for (int y = 0; y < jp.h; ++y)
        for (int x = 0; x < jp.w; ++x)
            if (jp.pixels[size_t(y) * jp.w + x] != en.pixels[size_t(y) * jp.w + x]) {
                x0 = std::min(x0, jp.x + x);
                x1 = std::max(x1, jp.x + x);
                y0 = std::min(y0, jp.y + y);
                y1 = std::max(y1, jp.y + y);
            }
    // Both edges are inclusive: differences at columns 10 and 14 make a width of 5.
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;

    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", label_address);
    std::string t;
    t += "# Velko Drift in English. Written by tools/demo_assets; the label's address is the game's\n"
         "# g_race_label. [localization] language = \"jp\" (or PSX_LANG=jp) shows the original.\n\n";
    t += "# The title's prompt, passed to the game's text routine.\n[[entry]]\nsrc_hex = \"" +
         hex_bytes(reinterpret_cast<const uint8_t *>(k_prompt), sizeof k_prompt - 1) + "\"\nen = \"PRESS START\"\n\n";
    t += "# The title menu's first item, a label of four characters at a fixed address.\n[[glyph_label]]\naddr = " +
         std::string(address) + "\nsrc_hex = \"" + hex_bytes(label_bytes, sizeof label_bytes) + "\"\nwidth = " +
         std::to_string(sizeof label_bytes) + "\nen = \"RACE\"\n\n";
    // Both pixel strings cover the same rectangle, so they have equal length and matching order.
    t += "# The logo's subtitle, drawn into the texture file.\n[[vram_patch]]\nx = " + std::to_string(x0) +
         "\ny = " + std::to_string(y0) + "\nw = " + std::to_string(w) + "\nh = " + std::to_string(h) +
         "\nsrc_hex = \"" + hex_pixels(jp, x0, y0, w, h) + "\"\nen_hex = \"" + hex_pixels(en, x0, y0, w, h) + "\"\n";
    return t;
}

} // namespace assets
