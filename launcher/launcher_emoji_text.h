// launcher/launcher_emoji_text.h — emoji in the launcher's text fields and labels. Each emoji cluster met in
// shown text is rendered once (launcher_emoji.h) and given a private-use code point of its own, which the
// shell adds to the font atlas as a glyph; text is drawn in that display form and restored to its real UTF-8
// before it is kept or sent. Process-wide state without locks: the launcher's UI thread only.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Sprite code points: from U+E000 where ImGui's characters are 16-bit (6,400 private-use slots, 3 UTF-8
// bytes each), else from U+F0000 (4 bytes each).
constexpr int32_t k_emoji_codepoint_base = sizeof(ImWchar) == 2 ? 0xE000 : 0xF0000;
constexpr int     k_emoji_max_sprites = 1024;
constexpr size_t  k_emoji_max_bytes = 0x7FFFFF;  // a sprite is registered only while the pixels are within
constexpr size_t  k_emoji_text_max = 1024;       // restored text and the callback's buffers, with the NUL

struct EmojiSprite {
    std::string          text;       // the cluster's UTF-8
    int32_t              codepoint;  // the base + the sprite's index
    int32_t              width, height;
    std::vector<uint8_t> rgba;  // straight-alpha R, G, B, A
    bool                 ok;    // rendered at the current size
    int                  atlas_rect;  // the atlas's custom rectangle, -1 none
};

extern std::vector<EmojiSprite>             g_emoji_sprites;  // in registration order
extern std::unordered_map<std::string, int> g_emoji_lookup;   // cluster text -> index
extern int32_t                              g_emoji_px;       // 0 until the shell first builds the atlas
extern bool                                 g_emoji_atlas_dirty;
extern size_t                               g_emoji_sprite_bytes;

// Display form of NUL-terminated UTF-8: each cluster as its sprite's code point when it renders; at most
// capacity - 1 bytes and a NUL. May register and render new sprites.
void emoji_display(const char *text, char *out, size_t capacity);
// The real text of a display form into out (k_emoji_text_max bytes): pieces are never split.
void emoji_restore(const char *text, char *out);
// An ImGui text-input callback (ImGuiInputTextFlags_CallbackEdit) keeping the field in display form.
int emoji_input_callback(ImGuiInputTextCallbackData *data);

// The shell's atlas build: before Build, emoji_atlas_add renders every sprite again when the size changes
// and adds each rendered one as a glyph of font; after Build, emoji_atlas_fill copies their pixels in.
void emoji_atlas_add(ImFontAtlas *atlas, ImFont *font, float font_size);
void emoji_atlas_fill(ImFontAtlas *atlas);
