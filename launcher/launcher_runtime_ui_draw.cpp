// launcher/launcher_runtime_ui_draw.cpp — the overlay drawn straight into a 32-bit frame: backdrop, panel,
// title, the section or item list, footer, status and toast, with the built-in 5x7 font.
#include "launcher/launcher_runtime_ui.h"

#include <emmintrin.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
// Paints the menu and the toast into a caller's 32-bit pixel buffer on the CPU alone. The exported
// render call checks the buffer, wraps it in a Frame, picks a palette by theme name and a
// whole-number scale by height, then draws the menu and after it the toast. Text, borders and
// boxes all end in rect, which clips and writes the pixels. Drawing the menu also counts the
// status line down in the shared ui record, so one call stands for one frame.
struct Palette {
    uint32_t divider, selected, accent, panel, dim, text;
};

// The launcher themes' border, hover, accent, panel, label and value colours.
constexpr Palette k_default = {0x2B3550, 0x242F46, 0x9A5CFF, 0x131A28, 0x8690A8, 0xEBEDF6};
constexpr Palette k_ps = {0x283147, 0x202C45, 0x2D7CFF, 0x121725, 0x7D89A2, 0xE8EBF5};
constexpr Palette k_gba = {0x342F52, 0x292545, 0x766CF0, 0x17152A, 0x8582A4, 0xEBEAF4};
constexpr Palette k_gbc = {0x3B2943, 0x2D1F34, 0x9A5CFF, 0x1A121D, 0x97899E, 0xEEEAF0};
constexpr Palette k_gb = {0x2D381F, 0x232C18, 0x9A5CFF, 0x141A0F, 0x8A9279, 0xE9ECDF};
constexpr Palette k_genesis = {0x25344B, 0x1F2C43, 0x16A1E6, 0x111725, 0x7E8AA3, 0xE9ECF5};
constexpr Palette k_nds = {0x343B44, 0x212A30, 0x5392EC, 0x13151A, 0x8E97A2, 0xEBEFF4};
constexpr Palette k_n64 = {0x34363B, 0x2C2E34, 0x3473DF, 0x181A1D, 0x898E97, 0xECEDF0};
constexpr Palette k_nes = {0x33373C, 0x2C2F36, 0xE43127, 0x181B1E, 0x898E95, 0xEBEBED};

// The array order must match the indices from mirsel_runtime_ui_theme_index, with the default at 0
// and then one entry per prefix in that function's list. A theme added to one has to be added to
// the other at the same position.
const Palette &palette_for(const char *name) {
    static const Palette *const k_palettes[] = {&k_default, &k_ps,  &k_gba, &k_gbc, &k_gb,
                                                &k_genesis, &k_nds, &k_n64, &k_nes};
    return *k_palettes[mirsel_runtime_ui_theme_index(name)];
}

// Characters 32 ("space") to 95 ("_"): seven rows of five pixels, row r in bits 5r..5r+4, bit 4 leftmost.
constexpr uint64_t k_fallback_glyph = 0x100420A2Eull;
constexpr uint64_t k_font[64] = {
    0x000000000, 0x100421084, 0x100420A2E, 0x015F52BEA, 0x100420A2E, 0x460821051, 0x100420A2E, 0x000000884,
    0x088842082, 0x208210888, 0x100420A2E, 0x0084F9080, 0x10C600000, 0x0000F8000, 0x18C000000, 0x410820841,
    0x3A39ACE2E, 0x388421184, 0x7D041062E, 0x78217043E, 0x085F928C2, 0x7821F421F, 0x3A31F420E, 0x21082083F,
    0x3A317462E, 0x38217C62E, 0x008401080, 0x100420A2E, 0x088882082, 0x001F07C00, 0x208208888, 0x10041062E,
    0x100420A2E, 0x4631FC62E, 0x7A31F463E, 0x3A308422E, 0x7A318C63E, 0x7E10F421F, 0x4210F421F, 0x3E31BC22E,
    0x4631FC631, 0x38842108E, 0x325210847, 0x4654C5251, 0x7E1084210, 0x4631AD771, 0x46319D731, 0x3A318C62E,
    0x4210F463E, 0x36558C62E, 0x4654F463E, 0x78217420F, 0x10842109F, 0x3A318C631, 0x11518C631, 0x2AB5AC631,
    0x462A22A31, 0x108422A31, 0x7E082083F, 0x39084210E, 0x100420A2E, 0x38421084E, 0x100420A2E, 0x7C0000000,
};

// Lower case folds onto the capitals because the table ends at 95. Whatever is still outside
// 32..95, such as '{' or a tab, gets the fallback glyph, so the index stays within the 64 entries.
uint64_t glyph_of(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return c >= 32 && c <= 95 ? k_font[c - 32] : k_fallback_glyph;
}

struct Frame {
    uint32_t *pixels;
    // The stride counts bytes, not pixels, so row() steps through a byte pointer. Rows may have
    // padding after the last pixel. y must already be clipped, since a negative one would turn
    // into a huge offset.
    int32_t width, height, stride;
    uint32_t *row(int32_t y) const {
        return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(pixels) + size_t(y) * size_t(stride));
    }
};

// v / 255 for v up to 255 * 255, exactly.
inline uint32_t div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

// Four pixels mixed at once: each channel times `keep`, plus the colour's share, over 255; alpha 0xFF.
inline __m128i blend_four(__m128i old, __m128i share16, __m128i keep16) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    // Works on 16-bit lanes. With keep = 255 - alpha the sum is at most 255 * 255 = 65025, and
    // adding 1 and 254 gives 65280, so nothing overflows. The shifts must be logical, because sums
    // above 32767 would count as negative in an arithmetic shift.
    auto half = [&](__m128i channels) {
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(channels, keep16), share16);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
    };
    const __m128i mixed = _mm_packus_epi16(half(_mm_unpacklo_epi8(old, zero)), half(_mm_unpackhi_epi8(old, zero)));
    // The alpha lanes carry no share of their own and come out as a scaled old alpha, so they are
    // forced to 0xFF here, as the scalar path does.
    return _mm_or_si128(mixed, _mm_set1_epi32(int(0xFF000000u)));
}

// A filled rectangle, clipped; below alpha 255 each colour channel is mixed with the old one, truncated.
void rect(const Frame &f, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint32_t alpha) {
    // Clipping comes first, so later code can index rows and columns freely. A zero or negative
    // width or height, or a box wholly outside the frame, leaves x0 >= x1 or y0 >= y1 and draws
    // nothing.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, f.width), y1 = std::min(y + h, f.height);
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t opaque = 0xFF000000u | (colour & 0xFFFFFFu);
    const uint32_t cr = colour >> 16 & 0xFF, cg = colour >> 8 & 0xFF, cb = colour & 0xFF, keep = 255 - alpha;
    // Scalar twin of blend_four for the pixels left at the end of a row. Both must round alike, or
    // the last columns of a translucent box would show a slightly different shade.
    const auto blend = [&](uint32_t old) {
        const uint32_t r = div255(cr * alpha + (old >> 16 & 0xFF) * keep);
        const uint32_t g = div255(cg * alpha + (old >> 8 & 0xFF) * keep);
        const uint32_t b = div255(cb * alpha + (old & 0xFF) * keep);
        return 0xFF000000u | r << 16 | g << 8 | b;
    };
    // Channel shares in memory order (blue, green, red, alpha), twice for two pixels of 16-bit lanes.
    const __m128i share16 = _mm_setr_epi16(int16_t(cb * alpha), int16_t(cg * alpha), int16_t(cr * alpha), 0,
                                           int16_t(cb * alpha), int16_t(cg * alpha), int16_t(cr * alpha), 0);
    const __m128i keep16 = _mm_set1_epi16(int16_t(keep));
    for (int32_t yy = y0; yy < y1; yy++) {
        uint32_t *p = f.row(yy);
        // The opaque case skips reading the old pixels. It also covers alpha above 255, for which
        // keep would have wrapped around.
        if (alpha >= 255) {
            std::fill(p + x0, p + x1, opaque);
            continue;
        }
        int32_t xx = x0;
        // Ten pixels take two rounds of four and leave two for the scalar loop. Loads and stores
        // are the unaligned kind because x0 can start anywhere in the row.
        for (; xx + 4 <= x1; xx += 4) {
            __m128i *at = reinterpret_cast<__m128i *>(p + xx);
            _mm_storeu_si128(at, blend_four(_mm_loadu_si128(at), share16, keep16));
        }
        for (; xx < x1; xx++) p[xx] = blend(p[xx]);
    }
}

// The border lies inside the given box, so it adds nothing to the size. The four strips overlap at
// the corners, which doesn't show because they are opaque.
void outline(const Frame &f, int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, uint32_t colour) {
    rect(f, x, y, w, t, colour, 255);
    rect(f, x, y + h - t, w, t, colour, 255);
    rect(f, x, y, t, h, colour, 255);
    rect(f, x + w - t, y, t, h, colour, 255);
}

// Bytes of 128 or more are skipped and take no room.
int32_t text_width(const char *text, int32_t s) {
    int32_t n = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++) n += *c < 128;
    // A character takes five columns plus one blank column, also after the last one. Two
    // characters at scale 2 measure 24 pixels, of which the final 2 are blank.
    return 6 * s * n;
}

// Stops at the first glyph that would reach past `limit`: no partial glyph.
void draw_text(const Frame &f, int32_t x, int32_t y, int32_t s, uint32_t colour, const char *text, int32_t limit) {
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++) {
        if (*c >= 128) continue;
        // Only the five inked columns must fit, not the blank one after them. Text placed at limit
        // - text_width(text) therefore always fits whole.
        if (x + 5 * s > limit) return;
        const uint64_t glyph = glyph_of(*c);
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (glyph >> (5 * row + 4 - col) & 1) rect(f, x + col * s, y + row * s, s, s, colour, 255);
        x += 6 * s;
    }
}

int32_t choice_count(const MirselRuntimeUiItem &item) {
    // A zero choice_count means the values are the inclusive run from min to max: 2 to 5 gives 4
    // choices.
    return item.choice_count ? int32_t(item.choice_count) : item.max - item.min + 1;
}

// The value column of an item row (at most 95 characters).
void value_text(const MirselRuntimeUi *ui, const MirselRuntimeUiItem &item, char (&out)[96]) {
    if (item.kind == MIRSEL_RUNTIME_UI_ITEM_ACTION) {
        std::snprintf(out, sizeof out, ">");
        return;
    }
    int32_t v = 0;
    if (!mirsel_runtime_ui_current_value(ui, &item, &v)) {
        std::snprintf(out, sizeof out, "?");
        return;
    }
    if (item.kind == MIRSEL_RUNTIME_UI_ITEM_TOGGLE) {
        std::snprintf(out, sizeof out, "%s", v ? "On" : "Off");
        return;
    }
    if (item.kind == MIRSEL_RUNTIME_UI_ITEM_CHOICE && item.choice_labels) {
        // The "?" is written first and stays if no choice equals the current value. Without
        // choice_values the i-th label belongs to min + i. A choice item without labels doesn't
        // get here and is printed as a number.
        std::snprintf(out, sizeof out, "?");
        for (int32_t i = 0; i < choice_count(item); i++)
            if ((item.choice_values ? item.choice_values[i] : item.min + i) == v) {
                std::snprintf(out, sizeof out, "%s", item.choice_labels[i] ? item.choice_labels[i] : "");
                break;
            }
        return;
    }
    std::snprintf(out, sizeof out, "%d", int(v));
}

// The toast's box and lines: the title first, then the message's lines, eight in all at most.
void render_toast_argb(const MirselRuntimeUi *ui, const Frame &f, const Palette &pal, int32_t s) {
    // The loop below cuts the text by writing zeros over the newlines, so it works on a copy. The
    // line pointers refer into this buffer and into ui, and are used only within this call.
    char message[320];
    std::snprintf(message, sizeof message, "%s", ui->toast_message);
    const char *lines[8];
    int count = 0;
    const bool titled = ui->toast_title[0] != '\0';
    if (titled) lines[count++] = ui->toast_title;
    // A title uses up one of the eight places, leaving seven for the message. An empty line in the
    // middle keeps its row, while a newline at the very end adds none.
    for (char *p = message; *p && count < 8;) {
        lines[count++] = p;
        char *end = std::strchr(p, '\n');
        if (!end) break;
        *end = '\0';
        p = end + 1;
    }
    if (count == 0) return;
    int32_t widest = 0;
    for (int i = 0; i < count; i++) widest = std::max(widest, text_width(lines[i], s));
    // The width allows 4 * s on either side of the widest line but never exceeds the frame less 2
    // * s; longer lines are then cut by the draw limit. Two lines at s = 1 give a height of 24.
    const int32_t bw = std::min(f.width - 2 * s, 8 * s + widest), bh = 9 * s * count + 6 * s;
    const int32_t left = (f.width - bw) / 2, top = 4 * s;
    rect(f, left, top, bw, bh, pal.panel, uint32_t(230.0f * ui->panel_opacity));
    outline(f, left, top, bw, bh, s == 1 ? 1 : s / 2, pal.accent);
    for (int i = 0; i < count; i++)
        draw_text(f, left + 4 * s, 8 * s + 9 * s * i, s, i == 0 && titled ? pal.accent : pal.text, lines[i],
                  left + bw - 4 * s);
}

void render_menu(MirselRuntimeUi *ui, const Frame &f, const Palette &pal, int32_t u) {
    // All positions are multiples of the scale u. A 1920x1080 frame has u = 4, so the panel is 976
    // wide, starts at 472, and its text runs from L = 504 to R = 1416.
    const int32_t P = std::min(244 * u, f.width - 12 * u), X0 = (f.width - P) / 2;
    const int32_t L = X0 + 8 * u, R = X0 + P - 8 * u, inner = P - 16 * u;

    // An opacity of 0.5882353 maps to alpha 130, and 1.0 to about 221. The cap holds larger
    // settings at fully opaque.
    const float backdrop = 130.0f * ui->backdrop_opacity / 0.5882353f;
    rect(f, 0, 0, f.width, f.height, 0x000000, uint32_t(std::min(255.0f, backdrop)));
    rect(f, X0, 6 * u, P, f.height - 12 * u, pal.panel, uint32_t(238.0f * ui->panel_opacity));
    outline(f, X0, 6 * u, P, f.height - 12 * u, u, pal.accent);

    const char *title = ui->desc.title ? ui->desc.title : "Settings";
    draw_text(f, L, 14 * u, u, pal.accent, title, R);
    int32_t shift = 0;
    if (const char *sub = ui->desc.subtitle; sub && sub[0]) {
        const int32_t sw = text_width(sub, u);
        int32_t y = 14 * u;
        // Title and subtitle share a line only with 4 * u between them. At u = 1 and inner = 228,
        // a 120 pixel title and a 108 pixel subtitle need 232, so the subtitle drops a line and
        // the divider and list move down by 10.
        if (inner < 4 * u + text_width(title, u) + sw) {
            y = 24 * u;
            shift = 10 * u;
        }
        draw_text(f, std::max(L, R - sw), y, u, pal.dim, sub, R);
    }
    rect(f, L, 30 * u + shift, inner, u, pal.divider, 255);

    const int32_t T = 38 * u + shift, B = f.height - 34 * u, row_h = 15 * u;
    // A frame 224 high has T = 38 and B = 190, which holds ten rows of 15. At least one row is
    // kept, so the selection is drawn even in a very low frame.
    const int32_t visible = std::max(1, (B - T) / row_h);
    const bool items = ui->in_section != 0;
    const size_t rows = items ? mirsel_runtime_ui_section_item_count(ui, ui->section) : ui->section_count;
    const size_t selected = items ? ui->item : ui->section;
    // No scroll position is stored; it follows from the selection. With ten visible rows and row
    // 12 selected, the list starts at row 3 and the selection sits on the last line.
    const size_t first = selected < size_t(visible) ? 0 : selected - size_t(visible) + 1;
    for (size_t r = first, k = 0; r < rows && k < size_t(visible); r++, k++) {
        const int32_t top = T - 3 * u + row_h * int32_t(k), y = T + row_h * int32_t(k);
        const bool sel = r == selected;
        if (sel) rect(f, X0 + 4 * u, top, P - 8 * u, row_h, pal.selected, 255);
        if (!items) {
            draw_text(f, L, y, u, sel ? pal.text : pal.dim, ui->sections[r], R - 12 * u);
            draw_text(f, R - 5 * u, y, u, sel ? pal.accent : pal.dim, ">", R);
            continue;
        }
        const MirselRuntimeUiItem &item = *mirsel_runtime_ui_section_item(ui, ui->section, r);
        char value[96];
        value_text(ui, item, value);
        // The value is measured first because the label may only run up to 8 * u before it. A long
        // label is cut rather than drawn over the value.
        const int32_t vx = R - text_width(value, u);
        const bool bright = sel && mirsel_runtime_ui_item_enabled(ui, &item);
        const uint32_t label_colour = bright ? pal.text : pal.dim;
        draw_text(f, vx, y, u, bright ? pal.accent : label_colour, value, R);
        draw_text(f, L, y, u, label_colour, item.label ? item.label : "", vx - 8 * u);
    }

    rect(f, L, f.height - 38 * u, inner, u, pal.divider, 255);
    const char *footer = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    if (items)
        if (const MirselRuntimeUiItem *item = mirsel_runtime_ui_section_item(ui, ui->section, ui->item);
            item && item->help && item->help[0])
            footer = item->help;
    draw_text(f, L, f.height - 31 * u, u, pal.dim, footer, R);
    if (ui->status_frames > 0) {
        draw_text(f, R - text_width(ui->status_text, u), f.height - 18 * u, u, pal.accent, ui->status_text, R);
        // The count drops only when the menu is drawn, so a status set while it is closed waits. A
        // count of 3 shows in three renders.
        ui->status_frames--;
    }
}
}  // namespace

int mirsel_runtime_ui_theme_index(const char *name) {
    if (!name) return 0;
    const auto starts = [&](const char *prefix) {
        for (size_t i = 0; prefix[i]; i++)
            if (std::toupper(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
        return true;
    };
    // "GBA" and "GBC" must stand before "GB", which would otherwise match them first. Only the
    // start of the name counts, in either case, so "genesis" matches "GE" and gives 5. A short
    // name fails at its terminating zero, before anything past it is read.
    static const char *const k_prefixes[] = {"PS", "GBA", "GBC", "GB", "GE", "NDS", "N64", "NES"};
    for (int i = 0; i < 8; i++)
        if (starts(k_prefixes[i])) return i + 1;
    return 0;
}

void mirsel_runtime_ui_render_argb8888(MirselRuntimeUi *ui, uint32_t *pixels, int32_t width, int32_t height,
                                       int32_t stride) {
    if (!ui || !pixels || width <= 0 || height <= 0 || stride < 4 * width) return;
    const Frame f{pixels, width, height, stride};
    const Palette &pal = palette_for(ui->desc.theme_name);
    // The scale is a whole number so that font pixels stay square: 480 lines give 2, 1080 give 4,
    // and anything below 448 gives 1.
    const int32_t u = std::max(1, height / 224);
    if (ui->open) render_menu(ui, f, pal, u);
    if (mirsel_runtime_ui_toast_visible(ui)) render_toast_argb(ui, f, pal, u);
}
