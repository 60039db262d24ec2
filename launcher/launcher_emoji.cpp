// Emoji clusters in UTF-8 text, the flag sheet and the FreeType + HarfBuzz colour renderer.
#include "launcher/launcher_emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- code points ----

struct Range {
    // Both ends are inclusive. Tables of ranges have to stay sorted and free of overlaps, because
    // in_table searches them by bisection.
    uint32_t lo, hi;
};

// Emoji without a selector (whole blocks, unassigned code points included).
constexpr Range k_presentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Emoji only when U+FE0F follows.
constexpr Range k_text_default[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// upper_bound finds the first range starting above cp, so only the range before it can hold cp.
// For 0x2615 that is 0x2614..0x2615, a hit; 0x2616 lands on the same range and fails its upper
// end. A cp below the first range has no predecessor.
template <size_t N>
bool in_table(const Range (&table)[N], uint32_t cp)
{
    const Range *it = std::upper_bound(table, table + N, cp, [](uint32_t c, const Range &r) { return c < r.lo; });
    return it != table && cp <= (it - 1)->hi;
}

// k_end lies outside Unicode and k_bad is in no table, so neither end of text nor a malformed byte
// passes a class test below.
constexpr uint32_t k_bad = 0xFFFD, k_end = 0xFFFFFFFF;
constexpr uint32_t k_zwj = 0x200D, k_vs16 = 0xFE0F, k_keycap = 0x20E3, k_tag_end = 0xE007F;

// The 26 regional indicators stand for A to Z; two in a row spell a flag's country code.
bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
// Leaves out the terminator U+E007F, which scan_element tests by itself.
bool tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One code point from n >= 1 bytes; overlong forms and surrogates pass, anything else is U+FFFD of 1 byte.
uint32_t utf8_decode(const unsigned char *p, size_t n, size_t *len)
{
    *len = 1;
    const unsigned char c = p[0];
    if (c < 0x80)
        return c;
    size_t need;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0)
        need = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        need = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        need = 4, cp = c & 0x07;
    else
        return k_bad;
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is never read past it.
    if (n < need)
        return k_bad;
    for (size_t i = 1; i < need; ++i) {
        if (!continuation(p[i]))
            return k_bad;
        // Each continuation byte adds six bits: F0 9F 98 80 goes 0, 0x1F, 0x7D8, 0x1F600.
        cp = cp << 6 | (p[i] & 0x3F);
    }
    *len = need;
    return cp;
}

// The code point at byte i of p[0..n), or k_end past the end.
uint32_t peek(const unsigned char *p, size_t n, size_t i, size_t *len)
{
    *len = 0;
    return i < n ? utf8_decode(p + i, n - i, len) : k_end;
}

// Byte length of the emoji element at p, or 0.
size_t scan_element(const unsigned char *p, size_t n)
{
    // i counts the bytes accepted so far; nl is the length of the code point last peeked at and is
    // added only once that one is accepted.
    size_t l = 0, nl = 0;
    const uint32_t d = utf8_decode(p, n, &l);
    size_t i = l;
    // Indicators pair up from the left, so four in a row are two flags; a lone one is an element
    // by itself.
    if (regional(d))
        return regional(peek(p, n, i, &nl)) ? i + nl : i;
    if (keycap_base(d)) {
        // The selector is optional but U+20E3 is not, so ordinary digits, # and * stay text. "1"
        // with both is 1 + 3 + 3 = 7 bytes.
        if (peek(p, n, i, &nl) == k_vs16)
            i += nl;
        return peek(p, n, i, &nl) == k_keycap ? i + nl : 0;
    }
    if (in_table(k_presentation, d)) {
        if (peek(p, n, i, &nl) == k_vs16)
            i += nl;
        // A skin tone standing alone is itself in the table; it doesn't absorb a second one.
        if (!skin_tone(d) && skin_tone(peek(p, n, i, &nl)))
            i += nl;
        // Tags are scanned with a separate index and accepted only as a non-empty run closed by
        // U+E007F; otherwise the element ends before them. The flag of England is 4 bytes, five
        // tags of 4 and the terminator of 4, 28 in all.
        size_t j = i;
        while (tag(peek(p, n, j, &nl)))
            j += nl;
        if (j > i && peek(p, n, j, &nl) == k_tag_end)
            i = j + nl;
        return i;
    }
    if (in_table(k_text_default, d)) {
        if (peek(p, n, i, &nl) != k_vs16)
            return 0;
        i += nl;
        if (skin_tone(peek(p, n, i, &nl)))
            i += nl;
        return i;
    }
    return 0;
}

// Past one UTF-8 sequence when no element starts here.
size_t step(const unsigned char *p, size_t n)
{
    // The continuation bytes are checked, so a broken sequence is passed one byte at a time and
    // can't hide an emoji behind it. The result is at least 1, which keeps the scan loop moving.
    const unsigned char c = p[0];
    if ((c & 0xE0) == 0xC0 && n >= 2 && continuation(p[1]))
        return 2;
    if ((c & 0xF0) == 0xE0 && n >= 3 && continuation(p[1]) && continuation(p[2]))
        return 3;
    if ((c & 0xF8) == 0xF0 && n >= 4 && continuation(p[1]) && continuation(p[2]) && continuation(p[3]))
        return 4;
    return 1;
}

// Frees nothing: a bitmap that still owns pixels has to go through mirsel_emoji_free before it is
// handed to a renderer again.
void set_empty(EmojiBitmap *b)
{
    b->width = 0;
    b->height = 0;
    b->rgba = nullptr;
}

// ---- flag sheet ----

struct FlagSheet {
    uint8_t *pixels = nullptr;  // stb_image allocation
    // The sheet is a grid of 26 by 26 equal cells, with the row given by the first letter and the
    // column by the second.
    int width = 0, cell_w = 0, cell_h = 0;
    // True where the cell has at least one pixel that isn't fully transparent.
    bool present[26][26] = {};
};
FlagSheet g_sheet;

// Upper and lower case give the same 0..25; -1 has to be ruled out before indexing, as
// mirsel_emoji_flags_has does.
int letter(char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    return -1;
}

// ---- FreeType ----

struct FontState {
    // Set before the first attempt, so a failure is final for the process and the disk isn't
    // searched again for each emoji.
    bool tried = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t *hb = nullptr;
    // Pixel height of the chosen bitmap strike, which is also the height of the canvas glyphs are
    // composed on.
    int strike_h = 0;
};
FontState g_font;

// Tried in this order, after the font named by the environment variable.
const char *const k_candidates[] = {
    "/usr/share/fonts/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/google-noto-emoji/NotoColorEmoji.ttf",
    "/usr/share/fonts/google-noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/TTF/NotoColorEmoji.ttf",
    "/usr/local/share/fonts/NotoColorEmoji.ttf",
    "/System/Library/Fonts/Apple Color Emoji.ttc",
};

// Opens the font on first use. True means that a face is loaded with a strike selected; later
// calls only report that result.
bool font_ready()
{
    FontState &f = g_font;
    if (f.tried)
        return f.face != nullptr;
    f.tried = true;
    if (FT_Init_FreeType(&f.library) != 0) {
        f.library = nullptr;
        return false;
    }
    const char *env = std::getenv("MIRSEL_UI_EMOJI_FONT");
    // A named font that is missing or won't open falls back to the candidates rather than failing.
    if (!env || !*env || FT_New_Face(f.library, env, 0, &f.face) != 0) {
        f.face = nullptr;
        for (const char *path : k_candidates)
            if (FT_New_Face(f.library, path, 0, &f.face) == 0)
                break;
            else
                f.face = nullptr;
    }
    if (!f.face)
        return false;
    // Only fonts with fixed-size strikes will do, since a strike is selected below and its pixels
    // are scaled by this code.
    if (!(f.face->face_flags & FT_FACE_FLAG_COLOR) || f.face->num_fixed_sizes < 1) {
        FT_Done_Face(f.face);
        f.face = nullptr;
        return false;
    }
    // The largest strike keeps the most detail for the scaling to the requested size.
    int best = 0;
    for (int i = 1; i < f.face->num_fixed_sizes; ++i)
        if (f.face->available_sizes[i].height > f.face->available_sizes[best].height)
            best = i;
    if (FT_Select_Size(f.face, best) != 0) {
        FT_Done_Face(f.face);
        f.face = nullptr;
        return false;
    }
    f.strike_h = f.face->available_sizes[best].height;
    // If the strike gives no height, the face's metric is used; it is in 26.6 fixed point, hence
    // the shift by 6. The last fallback keeps the height positive, as the renderer divides by it.
    if (f.strike_h <= 0)
        f.strike_h = int(f.face->size->metrics.height >> 6);
    if (f.strike_h <= 0)
        f.strike_h = 109;
    // Created after the size is selected, because HarfBuzz takes its scale from the face at this
    // point. The font holds its own reference to the face.
    f.hb = hb_ft_font_create_referenced(f.face);
    return true;
}

// The advance is in whole pixels; 0 means not known yet and is filled in by
// mirsel_emoji_render_freetype.
struct Glyph {
    unsigned id;
    int advance;
};

// Shaping lets the font merge a joined sequence into a single glyph. Without a HarfBuzz font, each
// code point is looked up separately, so a family would come out as its members side by side. Both
// ways stop at 16 glyphs.
std::vector<Glyph> cluster_glyphs(const char *text, size_t len)
{
    constexpr size_t k_max = 16;
    std::vector<Glyph> glyphs;
    if (g_font.hb) {
        hb_buffer_t *buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, text, int(len), 0, int(len));
        // hb_shape needs the direction and script set on the buffer; nothing here guesses them
        // from the text.
        hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, HB_SCRIPT_COMMON);
        hb_buffer_set_language(buf, hb_language_from_string("en", -1));
        hb_shape(g_font.hb, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
        // After shaping, codepoint holds a glyph index, and 0 is the missing glyph, which is left
        // out. Advances are in 26.6 fixed point, so 64 units make a pixel.
        for (unsigned i = 0; i < count && glyphs.size() < k_max; ++i)
            if (info[i].codepoint != 0)
                glyphs.push_back({info[i].codepoint, pos[i].x_advance / 64});
        hb_buffer_destroy(buf);
        return glyphs;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0, l = 0; i < len && glyphs.size() < k_max; i += l) {
        const uint32_t cp = utf8_decode(p + i, len - i, &l);
        // Joiners, selectors and modifiers have no picture of their own here; l is at least 1, so
        // skipping them still advances.
        if (cp == k_zwj || cp == k_vs16 || cp == k_keycap || skin_tone(cp) || (cp >= 0xE0020 && cp <= 0xE007F))
            continue;
        if (const unsigned id = FT_Get_Char_Index(g_font.face, cp))
            glyphs.push_back({id, 0});
    }
    return glyphs;
}

// Premultiplied BGRA glyph pixels composed over the premultiplied RGBA canvas.
void draw_glyph(const FT_Bitmap &bm, int top, int left, std::vector<uint8_t> &canvas, int w, int h)
{
    for (unsigned r = 0; r < bm.rows; ++r) {
        // The caller keeps top at 0 or above, so only the lower edge needs a test; left can be
        // negative and is tested on both sides.
        const int y = top + int(r);
        if (y >= h)
            break;
        const uint8_t *src = bm.buffer + ptrdiff_t(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
            const int x = left + int(c);
            if (x < 0 || x >= w)
                continue;
            const uint8_t *s = src + c * 4;
            uint8_t *d = &canvas[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Source-over with premultiplied values, swapping blue and red. With source 100 at
            // alpha 128 over 200: k is 127, 127 * 200 / 255 is 99, and the result is 199.
            const int k = 255 - s[3];
            d[0] = uint8_t(s[2] + k * d[0] / 255);
            d[1] = uint8_t(s[1] + k * d[1] / 255);
            d[2] = uint8_t(s[0] + k * d[2] / 255);
            d[3] = uint8_t(s[3] + k * d[3] / 255);
        }
    }
}

}  // namespace

extern "C" {

// Finds the first cluster at or after byte from. A caller goes on from start + length; on 0 both
// outputs are left untouched.
int mirsel_emoji_scan(const char *text, size_t len, size_t from, size_t *start, size_t *length)
{
    if (!text || !start || !length)
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t pos = from; pos < len;) {
        size_t e = scan_element(p + pos, len - pos);
        if (!e) {
            pos += step(p + pos, len - pos);
            continue;
        }
        size_t end = pos + e, zl = 0;
        // A joiner is taken only when a complete element follows, so a trailing one stays outside
        // the cluster. Man, joiner, laptop is 4 + 3 + 4 = 11 bytes.
        while (peek(p, len, end, &zl) == k_zwj && end + zl < len && (e = scan_element(p + end + zl, len - end - zl)))
            end += zl + e;
        *start = pos;
        *length = end - pos;
        return 1;
    }
    return 0;
}

// Takes null, and a second call does no harm because the pointer is cleared. The pixels have to
// come from malloc, as both renderers' do.
void mirsel_emoji_free(EmojiBitmap *bitmap)
{
    if (!bitmap)
        return;
    std::free(bitmap->rgba);
    set_empty(bitmap);
}

const char *mirsel_emoji_freetype_name(void) { return "freetype+harfbuzz"; }

int mirsel_emoji_render_win32(const char *, size_t, int, EmojiBitmap *) { return 0; }

// Measures the glyphs, composes them at strike size, then averages down or repeats up to px rows.
// On success the caller owns the pixels, which are RGBA with straight, not premultiplied, alpha.
int mirsel_emoji_render_freetype(const char *text, size_t len, int px, EmojiBitmap *out)
{
    if (!out || !text || !len || px <= 0)
        return 0;
    set_empty(out);
    if (!font_ready())
        return 0;
    FT_Face face = g_font.face;
    std::vector<Glyph> glyphs = cluster_glyphs(text, len);
    if (glyphs.empty())
        return 0;
    int w = 0;
    // Advances have to be settled before the canvas is allocated, as their sum is its width. One
    // that is missing comes from the loaded glyph, or failing that from its bitmap's width.
    for (Glyph &g : glyphs) {
        if (FT_Load_Glyph(face, g.id, FT_LOAD_COLOR) != 0)
            return 0;
        if (g.advance <= 0)
            g.advance = int(face->glyph->advance.x >> 6);
        if (g.advance <= 0)
            g.advance = int(face->glyph->bitmap.width);
        w += g.advance;
    }
    if (w <= 0)
        return 0;
    const int h = g_font.strike_h;
    std::vector<uint8_t> canvas(size_t(w) * size_t(h) * 4, 0);
    // Distance from the canvas top to the baseline; subtracting a glyph's bitmap_top gives its
    // first row.
    const int ascender = int(face->size->metrics.ascender >> 6);
    int pen = 0;
    // A glyph not drawn still takes its advance, as the canvas width counts it.
    for (const Glyph &g : glyphs) {
        // The face has a single slot that each load overwrites, so a glyph is drawn before the
        // next is loaded.
        FT_GlyphSlot slot = face->glyph;
        if (FT_Load_Glyph(face, g.id, FT_LOAD_COLOR) == 0 &&
            (slot->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) &&
            slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA)
            draw_glyph(slot->bitmap, std::max(0, ascender - slot->bitmap_top), pen + slot->bitmap_left, canvas, w, h);
        pen += g.advance;
    }

    // For a 136 x 128 canvas and px 32, f is 0.25, the output is 34 wide and each pixel averages a
    // 4 x 4 block.
    const double f = double(px) / double(h);
    const int out_w = std::max(1, int(f * w + 0.5));
    auto *pixels = static_cast<uint8_t *>(std::malloc(size_t(out_w) * size_t(px) * 4));
    if (!pixels)
        return 0;
    for (int y = 0; y < px; ++y) {
        const int y0 = std::min(int(std::floor(y / f)), h - 1);
        // At least one row is taken, so enlarging repeats rows instead of averaging nothing;
        // columns work the same way.
        const int y1 = std::min(std::max(int(std::floor((y + 1) / f)), y0 + 1), h);
        for (int x = 0; x < out_w; ++x) {
            const int x0 = std::min(int(std::floor(x / f)), w - 1);
            const int x1 = std::min(std::max(int(std::floor((x + 1) / f)), x0 + 1), w);
            uint32_t sum[4] = {};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx)
                    for (int k = 0; k < 4; ++k)
                        sum[k] += canvas[(size_t(yy) * size_t(w) + size_t(xx)) * 4 + size_t(k)];
            const uint32_t s = uint32_t((y1 - y0) * (x1 - x0)), mean_a = sum[3] / s;
            uint8_t *d = pixels + (size_t(y) * size_t(out_w) + size_t(x)) * 4;
            // Undoes the premultiplication: mean colour 60 at mean alpha 120 becomes 60 * 255 /
            // 120 = 127. The test sum[3] >= s means a mean alpha of at least 1, which rules out
            // division by zero.
            for (int k = 0; k < 3; ++k)
                d[k] = sum[3] >= s ? uint8_t(std::min<uint32_t>(255, sum[k] / s * 255 / mean_a)) : 0;
            d[3] = uint8_t(mean_a);
        }
    }
    out->width = out_w;
    out->height = px;
    out->rgba = pixels;
    return 1;
}

namespace {
bool g_probed = false;
int g_backend = 0;  // 0 none, 1 DirectWrite (never in this build), 2 FreeType

// Settles the backend once by rendering a real emoji, so a font that opens but can't draw it
// counts as none.
void probe()
{
    if (g_probed)
        return;
    g_probed = true;
    EmojiBitmap b;
    set_empty(&b);
    // U+1F600 in UTF-8; the length 4 passed below leaves out the closing NUL.
    const char grinning[] = "\xF0\x9F\x98\x80";
    g_backend = mirsel_emoji_render_freetype(grinning, 4, 16, &b) ? 2 : 0;
    mirsel_emoji_free(&b);
}
}  // namespace

const char *mirsel_emoji_backend_name(void)
{
    probe();
    return g_backend == 2 ? mirsel_emoji_freetype_name() : g_backend == 1 ? "directwrite" : "none";
}

int mirsel_emoji_backend_available(void)
{
    probe();
    return g_backend != 0;
}

int mirsel_emoji_render(const char *text, size_t len, int px, EmojiBitmap *out)
{
    if (!text || !len || px <= 0 || !out)
        return 0;
    set_empty(out);
    char a = 0, b = 0;
    // The sheet comes before the font, so its flags work with no font at all; a flag it lacks goes
    // on to the font.
    if (mirsel_emoji_flags_code(text, len, &a, &b) && mirsel_emoji_flags_has(a, b))
        return mirsel_emoji_flags_render(a, b, px, out);
    probe();
    return g_backend == 2 ? mirsel_emoji_render_freetype(text, len, px, out) : 0;
}

int mirsel_emoji_flags_load(const char *path)
{
    if (!path || !*path)
        return 0;
    int w = 0, h = 0, channels = 0;
    // Four channels are forced, so byte 3 of each pixel is alpha whatever the file holds.
    uint8_t *pixels = stbi_load(path, &w, &h, &channels, 4);
    if (!pixels)
        return 0;
    // Both sides have to divide evenly into 26 cells. A rejected image leaves the sheet loaded
    // earlier in use.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(pixels);
        return 0;
    }
    stbi_image_free(g_sheet.pixels);
    g_sheet = FlagSheet{};
    g_sheet.pixels = pixels;
    g_sheet.width = w;
    g_sheet.cell_w = w / 26;
    g_sheet.cell_h = h / 26;
    // Each visible pixel marks its cell: the flag for DE is in row 3, column 4.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3])
                g_sheet.present[y / g_sheet.cell_h][x / g_sheet.cell_w] = true;
    return 1;
}

int mirsel_emoji_flags_available(void) { return g_sheet.pixels != nullptr; }

int mirsel_emoji_flags_has(char first, char second)
{
    const int i = letter(first), j = letter(second);
    return g_sheet.pixels && i >= 0 && j >= 0 && g_sheet.present[i][j];
}

int mirsel_emoji_flags_code(const char *text, size_t len, char *first, char *second)
{
    if (!text || len != 8)
        return 0;
    // Matches exactly two regional indicators, each F0 9F 87 and a last byte A6..BF. Last bytes A9
    // and AA give 'D' and 'E'.
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    for (int k = 0; k < 8; k += 4)
        if (p[k] != 0xF0 || p[k + 1] != 0x9F || p[k + 2] != 0x87 || p[k + 3] < 0xA6 || p[k + 3] > 0xBF)
            return 0;
    if (first)
        *first = char('A' + (p[3] - 0xA6));
    if (second)
        *second = char('A' + (p[7] - 0xA6));
    return 1;
}

int mirsel_emoji_flags_render(char first, char second, int px, EmojiBitmap *out)
{
    if (!out)
        return 0;
    set_empty(out);
    if (!mirsel_emoji_flags_has(first, second) || px <= 0)
        return 0;
    const FlagSheet &s = g_sheet;
    // Keeps the cell's proportions: a 60 x 40 cell at px 16 becomes 24 wide.
    const int out_w = int(double(s.cell_w) * px / s.cell_h + 0.5);
    if (out_w <= 0)
        return 0;
    auto *pixels = static_cast<uint8_t *>(std::malloc(size_t(out_w) * size_t(px) * 4));
    if (!pixels)
        return 0;
    const int cx = letter(second) * s.cell_w, cy = letter(first) * s.cell_h;
    // Source pixels per output pixel, the inverse of the scale in mirsel_emoji_render_freetype.
    const double f = double(s.cell_w) / out_w, g = double(s.cell_h) / px;
    for (int y = 0; y < px; ++y) {
        const int y0 = int(std::floor(y * g));
        const int y1 = std::min(std::max(int(std::floor((y + 1) * g)), y0 + 1), s.cell_h);
        for (int x = 0; x < out_w; ++x) {
            const int x0 = int(std::floor(x * f));
            const int x1 = std::min(std::max(int(std::floor((x + 1) * f)), x0 + 1), s.cell_w);
            // Colours are weighted by alpha so that transparent pixels don't tint the edges. One
            // opaque pixel of red 255 and one clear pixel give red 255 at alpha 128, not a darker
            // red.
            double colour[3] = {}, weight = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    const uint8_t *p = s.pixels + (size_t(cy + yy) * size_t(s.width) + size_t(cx + xx)) * 4;
                    const double w = p[3] / 255.0;
                    for (int k = 0; k < 3; ++k)
                        colour[k] += p[k] * w;
                    weight += w;
                }
            uint8_t *d = pixels + (size_t(y) * size_t(out_w) + size_t(x)) * 4;
            // A fully transparent block has no colour to average, and dividing by its weight would
            // be a division by zero.
            if (weight == 0) {
                std::memset(d, 0, 4);
                continue;
            }
            for (int k = 0; k < 3; ++k)
                d[k] = uint8_t(colour[k] / weight + 0.5);
            d[3] = uint8_t(weight / double((y1 - y0) * (x1 - x0)) * 255.0 + 0.5);
        }
    }
    out->width = out_w;
    out->height = px;
    out->rgba = pixels;
    return 1;
}
}
