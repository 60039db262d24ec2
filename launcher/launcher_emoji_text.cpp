// launcher/launcher_emoji_text.cpp — display form, restore, the text-field callback and the atlas glyphs.
#include "launcher/launcher_emoji_text.h"

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_emoji.h"

// Turns emoji in UTF-8 text into private-use code points and back, and puts the matching pixels
// into ImGui's font atlas. Displaying text looks each cluster up in a registry that only grows, so
// an index, and the code point made from it, keeps its meaning while the process runs. A newly
// rendered sprite raises the dirty flag, and its glyph exists only after the next atlas build.
// That build has a fixed order: emoji_atlas_add, the atlas's Build, then emoji_atlas_fill. Until
// the first emoji_atlas_add sets the pixel size, clusters stay plain text.
std::vector<EmojiSprite>             g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
int32_t                              g_emoji_px = 0;
bool                                 g_emoji_atlas_dirty = false;
// Pixel bytes of the sprites rendered at the current size. It restarts from zero when the size
// changes, because every sprite is then rendered again.
size_t                               g_emoji_sprite_bytes = 0;

namespace {

// Writes no NUL, so callers must use the returned length. For example, 0xE000 becomes EE 80 80 and
// 0xF0000 becomes F3 B0 80 80.
size_t utf8_encode(int32_t cp, char *out) {
    if (cp < 0x800) {
        out[0] = char(0xC0 | cp >> 6), out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | cp >> 12), out[1] = char(0x80 | (cp >> 6 & 0x3F)), out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | cp >> 18), out[1] = char(0x80 | (cp >> 12 & 0x3F));
    out[2] = char(0x80 | (cp >> 6 & 0x3F)), out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Renders a sprite at g_emoji_px while the byte budget allows; false leaves it not ok.
bool render(EmojiSprite &s) {
    s.ok = false;
    // The budget is tested before the size of the new bitmap is known, so the sprite that crosses
    // the limit is still kept and the next one is refused.
    if (g_emoji_sprite_bytes > k_emoji_max_bytes) return false;
    EmojiBitmap bitmap{};
    if (!mirsel_emoji_render(s.text.data(), s.text.size(), g_emoji_px, &bitmap)) return false;
    const size_t bytes = size_t(bitmap.width) * size_t(bitmap.height) * 4;
    s.rgba.assign(bitmap.rgba, bitmap.rgba + bytes);
    s.width = bitmap.width, s.height = bitmap.height;
    mirsel_emoji_free(&bitmap);
    s.ok = true;
    g_emoji_sprite_bytes += bytes;
    g_emoji_atlas_dirty = true;
    return true;
}

// The sprite of a cluster, registered and rendered on first sight; null when it shows as plain text.
const EmojiSprite *sprite_of(const char *cluster, size_t len) {
    const std::string key(cluster, len);
    if (const auto it = g_emoji_lookup.find(key); it != g_emoji_lookup.end()) {
        const EmojiSprite &s = g_emoji_sprites[size_t(it->second)];
        // A cluster that failed to render stays registered, so it is not tried again on every
        // frame, only when the size changes.
        return s.ok ? &s : nullptr;
    }
    if (g_emoji_sprites.size() >= size_t(k_emoji_max_sprites) || g_emoji_sprite_bytes > k_emoji_max_bytes)
        return nullptr;
    const int index = int(g_emoji_sprites.size());
    g_emoji_sprites.push_back(EmojiSprite{key, k_emoji_codepoint_base + index, 0, 0, {}, false, -1});
    g_emoji_lookup.emplace(key, index);
    EmojiSprite &s = g_emoji_sprites.back();
    return render(s) ? &s : nullptr;
}

}  // namespace

void emoji_display(const char *text, char *out, size_t capacity) {
    if (!out || capacity == 0) return;
    size_t n = 0;
    const size_t room = capacity - 1;
    // Keeps n <= room, so the subtraction cannot wrap and one byte is left for the NUL.
    auto copy = [&](const char *from, size_t len) {
        const size_t take = len < room - n ? len : room - n;
        std::memcpy(out + n, from, take);
        n += take;
    };
    const size_t len = text ? std::strlen(text) : 0;
    size_t at = 0;
    while (at < len && n < room) {
        size_t start = 0, length = 0;
        if (!mirsel_emoji_scan(text, len, at, &start, &length)) {
            copy(text + at, len - at);
            break;
        }
        copy(text + at, start - at);
        at = start + length;
        const EmojiSprite *s = g_emoji_px ? sprite_of(text + start, length) : nullptr;
        if (!s) {
            copy(text + start, length);
            continue;
        }
        char   code[4];
        const size_t code_len = utf8_encode(s->codepoint, code);
        // A sprite's code goes in whole or the output ends here, as part of a code could not be
        // restored.
        if (code_len > room - n) break;
        std::memcpy(out + n, code, code_len);
        n += code_len;
    }
    out[n] = '\0';
}

void emoji_restore(const char *text, char *out) {
    size_t n = 0;
    const size_t len = text ? std::strlen(text) : 0;
    // With no sprites this is the base minus one, so the range test below matches nothing.
    const int32_t last = k_emoji_codepoint_base + int32_t(g_emoji_sprites.size()) - 1;
    for (size_t at = 0; at < len;) {
        const auto lead = uint8_t(text[at]);
        size_t piece = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        // A sequence cut off by the end of the text is copied byte by byte, which keeps the reads
        // of b[1] to b[3] inside the string.
        if (piece > len - at) piece = 1;
        const char *from = text + at;
        size_t      from_len = piece;
        if (piece >= 3) {
            const auto *b = reinterpret_cast<const uint8_t *>(from);
            const int32_t cp = piece == 3 ? (b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F)
                                          : (b[0] & 0x07) << 18 | (b[1] & 0x3F) << 12 | (b[2] & 0x3F) << 6 | (b[3] & 0x3F);
            char code[4];
            // Encoding the code point again must give the same length. A four-byte spelling of
            // 0xE000 encodes back to three bytes, so it passes through as ordinary text.
            if (cp >= k_emoji_codepoint_base && cp <= last && utf8_encode(cp, code) == piece) {
                const EmojiSprite &s = g_emoji_sprites[size_t(cp - k_emoji_codepoint_base)];
                from = s.text.data(), from_len = s.text.size();
            }
        }
        if (n + from_len > k_emoji_text_max - 1) break;
        std::memcpy(out + n, from, from_len);
        n += from_len;
        at += piece;
    }
    out[n] = '\0';
}

// Each edit is first restored and then displayed again, so sprites already in the field and emoji
// just typed or pasted go through the same conversion.
int emoji_input_callback(ImGuiInputTextCallbackData *data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char restored[k_emoji_text_max], shown[k_emoji_text_max];
    emoji_restore(data->Buf, restored);
    emoji_display(restored, shown, sizeof shown);
    const int shown_len = int(std::strlen(shown));
    // Unchanged text leaves cursor and selection alone. Text that would not fit with its NUL is
    // left as typed, since InsertChars would refuse it after the old text had been deleted.
    if (std::strcmp(shown, data->Buf) == 0 || shown_len >= data->BufSize) return 0;
    int k = data->CursorPos > 0 ? data->CursorPos : 0;
    k = k < data->BufTextLen ? k : data->BufTextLen;
    k = k < int(k_emoji_text_max) - 1 ? k : int(k_emoji_text_max) - 1;
    char head[k_emoji_text_max], head_restored[k_emoji_text_max], head_shown[k_emoji_text_max];
    std::memcpy(head, data->Buf, size_t(k));
    head[k] = '\0';
    // The text before the cursor is converted by itself, and its new length is the new cursor. If
    // an 8-byte flag before the cursor becomes a 3-byte code, the cursor moves from 8 to 3.
    emoji_restore(head, head_restored);
    emoji_display(head_restored, head_shown, sizeof head_shown);
    const int cursor = int(std::strlen(head_shown));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    // Set last, because DeleteChars and InsertChars move the cursor themselves.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
    return 0;
}

void emoji_atlas_add(ImFontAtlas *atlas, ImFont *font, float font_size) {
    // Rounds to the nearest whole pixel, so 17.6 gives 18. A change that rounds to the same value
    // keeps the sprites.
    const int32_t px = int32_t(font_size + 0.5f);
    if (px != g_emoji_px) {
        g_emoji_px = px;
        g_emoji_sprite_bytes = 0;
        for (EmojiSprite &s : g_emoji_sprites) s.ok = false;
        for (EmojiSprite &s : g_emoji_sprites) render(s);
    }
    for (EmojiSprite &s : g_emoji_sprites) {
        s.atlas_rect = -1;
        if (!s.ok || !atlas || !font) continue;
        // The advance leaves one pixel after the sprite, and the offset centres it in the line: 16
        // rows at font size 20 start 2 pixels down.
        s.atlas_rect = atlas->AddCustomRectFontGlyph(font, ImWchar(s.codepoint), s.width, s.height, float(s.width + 1),
                                                     ImVec2(0.0f, (font_size - float(s.height)) / 2.0f));
    }
}

void emoji_atlas_fill(ImFontAtlas *atlas) {
    unsigned char *pixels = nullptr;
    int            w = 0, h = 0;
    if (atlas) atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (const EmojiSprite &s : g_emoji_sprites) {
        if (!pixels || !s.ok || s.atlas_rect < 0) continue;
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.atlas_rect);
        // A rectangle that does not lie fully inside the texture is skipped, so the row copies
        // below stay within the pixel buffer.
        if (!r || r->X + s.width > w || r->Y + s.height > h) continue;
        for (int y = 0; y < s.height; ++y)
            std::memcpy(pixels + (size_t(r->Y + y) * size_t(w) + r->X) * 4, s.rgba.data() + size_t(y) * size_t(s.width) * 4,
                        size_t(s.width) * 4);
    }
    g_emoji_atlas_dirty = false;
}
