// Emoji in launcher text: the display form and its restore on the private-use base, the text-field callback,
// the limits, and the sprites as glyphs of an ImGui font atlas.
#include "launcher/launcher_emoji_text.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *k_font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
const std::string k_grin = "\xF0\x9F\x98\x80";   // U+1F600
const std::string k_heart = "\xE2\x9D\xA4\xEF\xB8\x8F";  // U+2764 U+FE0F

std::string utf8(int32_t cp) {
    char b[4];
    if (cp < 0x10000) {
        b[0] = char(0xE0 | cp >> 12), b[1] = char(0x80 | (cp >> 6 & 0x3F)), b[2] = char(0x80 | (cp & 0x3F));
        return std::string(b, 3);
    }
    b[0] = char(0xF0 | cp >> 18), b[1] = char(0x80 | (cp >> 12 & 0x3F)), b[2] = char(0x80 | (cp >> 6 & 0x3F));
    b[3] = char(0x80 | (cp & 0x3F));
    return std::string(b, 4);
}

std::string shown(const std::string &text, size_t capacity = 1024) {
    std::string out(capacity, '\0');
    emoji_display(text.c_str(), out.data(), capacity);
    return out.c_str();
}

std::string restored(const std::string &text) {
    char out[k_emoji_text_max];
    emoji_restore(text.c_str(), out);
    return out;
}

class EmojiText : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(k_font, R_OK) != 0) GTEST_SKIP() << "fonts-noto-color-emoji is needed";
        setenv("MIRSEL_UI_EMOJI_FONT", k_font, 1);
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
    }
};

TEST_F(EmojiText, DisplayFormAndRestoreOnThePrivateUseBase) {
    EXPECT_EQ(k_emoji_codepoint_base, sizeof(ImWchar) == 2 ? 0xE000 : 0xF0000);
    EXPECT_EQ(shown("a" + k_grin), "a" + k_grin) << "before the first atlas build: plain text";
    EXPECT_TRUE(g_emoji_sprites.empty());

    emoji_atlas_add(nullptr, nullptr, 18.0f);  // the shell's first build sets the size
    EXPECT_EQ(g_emoji_px, 18);
    const std::string grin = utf8(k_emoji_codepoint_base), heart = utf8(k_emoji_codepoint_base + 1);
    EXPECT_EQ(shown("a" + k_grin + "b" + k_grin), "a" + grin + "b" + grin);
    EXPECT_TRUE(g_emoji_atlas_dirty);
    EXPECT_EQ(shown(k_heart + " and " + k_grin), heart + " and " + grin) << "first-seen order, one code point each";
    ASSERT_EQ(g_emoji_sprites.size(), 2u);
    EXPECT_EQ(g_emoji_sprites[0].height, 18);
    EXPECT_GT(g_emoji_sprite_bytes, 0u);

    EXPECT_EQ(restored("a" + grin + "b" + heart), "a" + k_grin + "b" + k_heart);
    EXPECT_EQ(restored(utf8(k_emoji_codepoint_base + 2)), utf8(k_emoji_codepoint_base + 2)) << "no such sprite";
    EXPECT_EQ(restored("x\xE2"), "x\xE2") << "a cut sequence is copied byte by byte";

    // Capacity: a code point is written whole or not at all; copied text is cut.
    const size_t code = grin.size();
    EXPECT_EQ(shown("ab" + k_grin, 2 + code), "ab");
    EXPECT_EQ(shown("ab" + k_grin, 3 + code), "ab" + grin);
    EXPECT_EQ(shown("abcdef", 4), "abc");

    // Restored text stops before a piece that would pass 1023 bytes.
    std::string many;
    for (int i = 0; i < 300; ++i) many += grin;
    const std::string back = restored(many);
    EXPECT_EQ(back.size(), 255 * k_grin.size()) << "255 whole faces in 1023 bytes";
}

TEST_F(EmojiText, TheSpriteLimitLeavesLaterClustersPlain) {
    emoji_atlas_add(nullptr, nullptr, 18.0f);
    for (int i = 0; i < k_emoji_max_sprites; ++i)
        g_emoji_sprites.push_back(EmojiSprite{"#" + std::to_string(i), k_emoji_codepoint_base + i, 1, 1, {}, true, -1});
    EXPECT_EQ(shown(k_grin), k_grin) << "the 1025th cluster";
    EXPECT_EQ(g_emoji_sprites.size(), size_t(k_emoji_max_sprites));
    g_emoji_sprites.resize(10);
    g_emoji_sprite_bytes = k_emoji_max_bytes + 1;
    EXPECT_EQ(shown(k_grin), k_grin) << "over the byte budget";
    EXPECT_EQ(g_emoji_sprites.size(), 10u);
}

// The field keeps its display form while edited; the cursor stays after the same logical text. (On the
// 3-byte base a display form is never longer than what was typed, so the "would not fit" rule cannot arise.)
TEST_F(EmojiText, TheFieldCallbackKeepsTheDisplayForm) {
    emoji_atlas_add(nullptr, nullptr, 18.0f);
    const std::string grin = utf8(k_emoji_codepoint_base);
    struct Case {
        std::string typed;
        int         cursor, size;
        std::string field;
        int         cursor_after;
    };
    const Case k_cases[] = {
        {"hi" + k_grin + "!", 7, 256, "hi" + grin + "!", int(2 + grin.size() + 1)},
        {"hi" + k_grin + "!", 6, 256, "hi" + grin + "!", int(2 + grin.size())},
        {"hi" + k_grin + "!", 2, 256, "hi" + grin + "!", 2},
        {"hi" + grin, 5, 256, "hi" + grin, 5},  // already in display form: untouched
    };
    for (const Case &c : k_cases) {
        char buffer[256] = {};
        std::memcpy(buffer, c.typed.data(), c.typed.size());
        ImGuiInputTextCallbackData data;
        data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
        data.Buf = buffer;
        data.BufTextLen = int(c.typed.size());
        data.BufSize = c.size;
        data.CursorPos = data.SelectionStart = data.SelectionEnd = c.cursor;
        EXPECT_EQ(emoji_input_callback(&data), 0);
        EXPECT_EQ(std::string(buffer), c.field) << c.typed << " at " << c.cursor;
        EXPECT_EQ(data.CursorPos, c.cursor_after) << c.typed << " at " << c.cursor;
        EXPECT_EQ(data.SelectionStart, data.CursorPos);
        EXPECT_EQ(data.SelectionEnd, data.CursorPos);
    }
    ImGuiInputTextCallbackData other;
    other.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    EXPECT_EQ(emoji_input_callback(&other), 0) << "other events are ignored";
}

// The shell's atlas: each rendered sprite is a glyph of the font at its code point, in colour, centred on
// the line; a new size renders every sprite again.
TEST_F(EmojiText, SpritesAreColourGlyphsOfTheAtlas) {
    ImGui::CreateContext();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ImFontConfig cfg;
    cfg.SizePixels = 18.0f;
    ImFont *font = atlas->AddFontDefault(&cfg);
    emoji_atlas_add(atlas, font, 18.0f);
    const std::string grin = shown(k_grin);
    ASSERT_EQ(grin, utf8(k_emoji_codepoint_base));
    atlas->Clear();
    font = atlas->AddFontDefault(&cfg);
    emoji_atlas_add(atlas, font, 18.0f);
    ASSERT_GE(g_emoji_sprites[0].atlas_rect, 0);
    ASSERT_TRUE(atlas->Build());
    emoji_atlas_fill(atlas);
    EXPECT_FALSE(g_emoji_atlas_dirty);

    const ImFontGlyph *glyph = font->FindGlyphNoFallback(ImWchar(k_emoji_codepoint_base));
    ASSERT_NE(glyph, nullptr);
    const EmojiSprite &s = g_emoji_sprites[0];
    EXPECT_FLOAT_EQ(glyph->AdvanceX, float(s.width + 1));
    EXPECT_FLOAT_EQ(glyph->Y0, (18.0f - float(s.height)) / 2.0f);
    unsigned char *pixels = nullptr;
    int            w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.atlas_rect);
    int yellow = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const unsigned char *p = pixels + (size_t(r->Y + y) * size_t(w) + size_t(r->X + x)) * 4;
            yellow += p[3] > 200 && p[0] > 180 && p[1] > 120 && p[2] < 100;
        }
    EXPECT_GT(yellow, s.width * s.height / 4) << "the face's own colours in the atlas";

    emoji_atlas_add(nullptr, nullptr, 27.0f);
    EXPECT_EQ(g_emoji_sprites[0].height, 27) << "rendered again at the new size";
    EXPECT_EQ(shown(k_grin), grin) << "code points never change";
    ImGui::DestroyContext();
}

}  // namespace
