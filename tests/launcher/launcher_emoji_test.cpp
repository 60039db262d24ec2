// Emoji clusters in UTF-8 text, the flag sheet (a small generated one) and the colour font renderer.
#include "launcher/launcher_emoji.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The UTF-8 form of a code point list.
std::string u8(std::initializer_list<uint32_t> cps)
{
    std::string s;
    for (uint32_t c : cps) {
        // Each branch is one encoded length, from one byte to four. The shift binds tighter than
        // the bar, so the lead byte needs no brackets. U+1F600 takes the last branch: F0 | 0 gives
        // F0, then 1F, 18 and 00 under the 80 marker give 9F 98 80. Values are not checked, so
        // callers pass real code points.
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | c >> 6);
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | c >> 12);
            s += char(0x80 | (c >> 6 & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | c >> 18);
            s += char(0x80 | (c >> 12 & 0x3F));
            s += char(0x80 | (c >> 6 & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Every cluster of the text as (start, length).
std::vector<std::pair<size_t, size_t>> clusters(const std::string &text)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t start = 0, length = 0;
    // Each search resumes at the first byte after the cluster just found, so clusters cannot
    // overlap and the text between them is skipped. For three indicators the first hit is (0, 8),
    // the next search starts at 8 and gives (8, 4), and the one from 12 returns 0 and ends the
    // loop.
    for (size_t from = 0; mirsel_emoji_scan(text.data(), text.size(), from, &start, &length); from = start + length)
        out.emplace_back(start, length);
    return out;
}

using Clusters = std::vector<std::pair<size_t, size_t>>;

TEST(EmojiScan, Clusters)
{
    // The expected lengths below follow from these sizes: code points from U+10000 up take four
    // bytes, while the joiner and the selector take three each.
    const uint32_t ri_a = 0x1F1E6, ri_b = 0x1F1E7, tone = 0x1F3FB, zwj = 0x200D, vs = 0xFE0F;
    const struct Case {
        const char *name;
        std::string text;
        // Offsets and lengths count bytes, not characters. The joined family is 4 + 3 + 4 + 3 + 4
        // = 18. In the heart case the second person starts at 13, after a person (4), a joiner
        // (3), the bare heart (3) and another joiner (3). An empty list means that the first scan
        // already returns 0.
        Clusters expected;
    } k_cases[] = {
        {"plain text", "abc 123", {}},
        {"a face between words", "hi " + u8({0x1F600}) + " there", {{3, 4}}},
        {"a lone regional indicator", u8({ri_a}), {{0, 4}}},
        {"three indicators: a pair, then one", u8({ri_a, ri_b, ri_a}), {{0, 8}, {8, 4}}},
        {"a heart without its selector", u8({0x2764}), {}},
        {"a heart with it", u8({0x2764, vs}), {{0, 6}}},
        {"a joined heart lacking its selector ends the cluster", u8({0x1F469, zwj, 0x2764, zwj, 0x1F468}),
         {{0, 4}, {13, 4}}},
        {"a family joined", u8({0x1F468, zwj, 0x1F469, zwj, 0x1F467}), {{0, 18}}},
        {"a trailing joiner is left out", u8({0x1F468, zwj}) + "x", {{0, 4}}},
        {"a skin tone alone", u8({tone}), {{0, 4}}},
        {"two skin tones are two clusters", u8({tone, tone + 1}), {{0, 4}, {4, 4}}},
        {"a hand with its tone", u8({0x1F44B, tone}), {{0, 8}}},
        {"a black flag with a tag run but no end", u8({0x1F3F4, 0xE0067, 0xE0062}), {{0, 4}}},
        {"a subdivision flag", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), {{0, 28}}},
        {"keycaps", "#" + u8({0x20E3}) + "1" + u8({vs, 0x20E3}), {{0, 4}, {4, 7}}},
        {"a digit alone", "1" + u8({vs}), {}},
        {"a text-default sign with its selector and tone", u8({0x261D, vs, tone}), {{0, 10}}},
        {"bad bytes are stepped over", "\xFF\xC3" + u8({0x1F600}) + "\xF0\x9F", {{2, 4}}},
        {"a truncated face is no cluster", std::string("\xF0\x9F\x98"), {}},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(clusters(c.text), c.expected) << c.name;

    size_t start = 9, length = 9;
    const std::string face = "a" + u8({0x1F600});
    // The face fills bytes 1 to 4, so offset 2 is a continuation byte. A scan from there must
    // neither step back to the lead byte nor report the tail as a cluster.
    EXPECT_EQ(mirsel_emoji_scan(face.data(), face.size(), 2, &start, &length), 0) << "from inside the face";
    // The text and both outputs are required: a null in any of the three gives 0. The flag code
    // function below differs, since it accepts null outputs and still answers.
    EXPECT_EQ(mirsel_emoji_scan(nullptr, 4, 0, &start, &length), 0);
    EXPECT_EQ(mirsel_emoji_scan(face.data(), face.size(), 0, nullptr, &length), 0);
    EXPECT_EQ(mirsel_emoji_scan(face.data(), face.size(), 0, &start, nullptr), 0);
}

TEST(EmojiFlags, CodesOfIndicatorPairs)
{
    char a = 0, b = 0;
    // The indicators run in alphabet order from U+1F1E6 for A, so U+1F1E9 is three further on, D,
    // and U+1F1EA is E.
    const std::string de = u8({0x1F1E9, 0x1F1EA}), lone = u8({0x1F1E9});
    EXPECT_EQ(mirsel_emoji_flags_code(de.data(), de.size(), &a, &b), 1);
    EXPECT_EQ(std::string({a, b}), "DE");
    EXPECT_EQ(mirsel_emoji_flags_code(de.data(), de.size(), nullptr, nullptr), 1);
    EXPECT_EQ(mirsel_emoji_flags_code(lone.data(), lone.size(), &a, &b), 0);
    // Two faces are eight bytes long, just like a flag, so this fails if the pair is recognised by
    // its length alone.
    const std::string face_pair = u8({0x1F600, 0x1F600});
    EXPECT_EQ(mirsel_emoji_flags_code(face_pair.data(), face_pair.size(), &a, &b), 0);
}

// A 520 x 390 sheet (cells 20 x 15): "DE" opaque red over its left half, transparent right; "US" a
// half-transparent blue; every other cell empty.
TEST(EmojiFlags, SheetLoadRenderAndFallback)
{
    const fs::path dir = fs::temp_directory_path() / ("emoji-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The sheet is a grid of 26 by 26 cells, one for each pair of letters: 520 / 26 = 20 and 390 /
    // 26 = 15.
    const int w = 520, h = 390, cw = 20, ch = 15;
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    // The row is the first letter and the column the second. x0 and x1 are relative to the cell,
    // with x1 excluded: the left half of "DE" covers x 80 to 89 and y 45 to 59.
    auto fill = [&](int row, int col, int x0, int x1, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (int y = row * ch; y < (row + 1) * ch; ++y)
            for (int x = col * cw + x0; x < col * cw + x1; ++x) {
                uint8_t *p = &px[(size_t(y) * w + x) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
    };
    fill('D' - 'A', 'E' - 'A', 0, cw / 2, 255, 0, 0, 255);
    fill('U' - 'A', 'S' - 'A', 0, cw, 0, 0, 200, 128);
    const std::string sheet = (dir / "flags.png").string(), odd = (dir / "odd.png").string();
    ASSERT_TRUE(stbi_write_png(sheet.c_str(), w, h, 4, px.data(), w * 4));
    // A valid PNG, but 27 pixels do not divide into 26 columns. It borrows the start of the same
    // pixel buffer, which is far larger than it needs.
    ASSERT_TRUE(stbi_write_png(odd.c_str(), 27, 26, 4, px.data(), 27 * 4));

    // The loaded sheet is kept behind these functions, not in an object the test owns, so this
    // check must come before the first successful load.
    EXPECT_EQ(mirsel_emoji_flags_has('D', 'E'), 0) << "no sheet yet";
    EXPECT_EQ(mirsel_emoji_flags_load(nullptr), 0);
    EXPECT_EQ(mirsel_emoji_flags_load(""), 0);
    EXPECT_EQ(mirsel_emoji_flags_load(odd.c_str()), 0);
    EXPECT_EQ(mirsel_emoji_flags_available(), 0);
    ASSERT_EQ(mirsel_emoji_flags_load(sheet.c_str()), 1);
    EXPECT_EQ(mirsel_emoji_flags_load(odd.c_str()), 0);
    EXPECT_EQ(mirsel_emoji_flags_load((dir / "missing.png").c_str()), 0);
    EXPECT_EQ(mirsel_emoji_flags_available(), 1) << "a failed load keeps the sheet";
    // Letters match in either case, but their order counts: "ED" is a different cell, and an empty
    // one.
    EXPECT_EQ(mirsel_emoji_flags_has('d', 'e'), 1);
    EXPECT_EQ(mirsel_emoji_flags_has('U', 's'), 1);
    EXPECT_EQ(mirsel_emoji_flags_has('E', 'D'), 0);
    EXPECT_EQ(mirsel_emoji_flags_has('D', '1'), 0);

    EmojiBitmap bm;
    // The height is given and the width follows the cell's shape: 20 * 30 / 15 = 40.
    ASSERT_EQ(mirsel_emoji_flags_render('D', 'E', 30, &bm), 1);
    EXPECT_EQ(bm.width, 40);
    EXPECT_EQ(bm.height, 30);
    // Both samples lie in row 10, at columns 5 and 30, well away from the colour edge at column 20
    // where scaling may blend the halves.
    const uint8_t *left = bm.rgba + (10 * 40 + 5) * 4, *right = bm.rgba + (10 * 40 + 30) * 4;
    EXPECT_EQ(std::vector<uint8_t>(left, left + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(right, right + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    mirsel_emoji_free(&bm);
    EXPECT_EQ(bm.width, 0);
    EXPECT_EQ(bm.rgba, nullptr);
    mirsel_emoji_free(nullptr);

    // Downscaled, the half-transparent blue keeps its colour (straight alpha) and its alpha.
    ASSERT_EQ(mirsel_emoji_flags_render('U', 'S', 6, &bm), 1);
    // 20 * 6 / 15 = 8.
    EXPECT_EQ(bm.width, 8);
    EXPECT_EQ(std::vector<uint8_t>(bm.rgba, bm.rgba + 4), (std::vector<uint8_t>{0, 0, 200, 128}));
    mirsel_emoji_free(&bm);
    // A cell with nothing drawn in it counts as no flag. A failed render leaves the pixel pointer
    // null, so there is nothing to free.
    EXPECT_EQ(mirsel_emoji_flags_render('X', 'X', 30, &bm), 0);
    EXPECT_EQ(mirsel_emoji_flags_render('D', 'E', 0, &bm), 0);
    EXPECT_EQ(bm.rgba, nullptr);

    // Through the dispatch: the sheet's cell, and an empty cell goes to the font.
    const std::string de = u8({0x1F1E9, 0x1F1EA}), xx = u8({0x1F1FD, 0x1F1FD});
    ASSERT_EQ(mirsel_emoji_render(de.data(), de.size(), 30, &bm), 1);
    EXPECT_EQ(bm.width, 40);
    mirsel_emoji_free(&bm);
    EmojiBitmap font;
    // Whether a colour font is installed varies by machine, so the dispatch is compared with the
    // font renderer's own answer rather than with a fixed result.
    const int from_font = mirsel_emoji_render_freetype(xx.data(), xx.size(), 30, &font);
    EXPECT_EQ(mirsel_emoji_render(xx.data(), xx.size(), 30, &bm), from_font);
    EXPECT_EQ(bm.width, font.width);
    mirsel_emoji_free(&bm);
    mirsel_emoji_free(&font);
    fs::remove_all(dir);
}

// The colour font at 18 px: a bitmap of 18 rows, in colour, with a transparent surround.
TEST(EmojiFont, GrinningFaceInColour)
{
    const char *font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    if (access(font, R_OK) != 0)
        GTEST_SKIP() << "fonts-noto-color-emoji is needed";
    setenv("MIRSEL_UI_EMOJI_FONT", font, 1);
    EXPECT_STREQ(mirsel_emoji_backend_name(), "freetype+harfbuzz");
    EXPECT_EQ(mirsel_emoji_backend_available(), 1);
    const std::string face = u8({0x1F600});
    EmojiBitmap bm;
    ASSERT_EQ(mirsel_emoji_render(face.data(), face.size(), 18, &bm), 1);
    EXPECT_EQ(bm.height, 18);
    EXPECT_GE(bm.width, 16);
    EXPECT_LE(bm.width, 24);
    size_t coloured = 0, clear = 0;
    for (int i = 0; i < bm.width * bm.height; ++i) {
        const uint8_t *p = bm.rgba + i * 4;
        // Each comparison chain adds 0 or 1, so these are pixel counts.
        coloured += p[3] > 200 && p[0] > 180 && p[1] > 120 && p[2] < 100;  // the yellow face
        clear += p[3] == 0;
    }
    EXPECT_GT(coloured, size_t(bm.width * bm.height / 4));
    EXPECT_GT(clear, 0u);
    mirsel_emoji_free(&bm);

    // A joined family shapes into one glyph (one face wide), not three.
    const std::string family = u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    ASSERT_EQ(mirsel_emoji_render(family.data(), family.size(), 18, &bm), 1);
    // Three separate faces of at least 16 pixels each would be 48 or more wide, so a limit of 24
    // proves the joining.
    EXPECT_LE(bm.width, 24);
    mirsel_emoji_free(&bm);
    EXPECT_EQ(mirsel_emoji_render(face.data(), face.size(), 0, &bm), 0);
    EXPECT_EQ(mirsel_emoji_render(face.data(), 0, 18, &bm), 0);
    // The win32 renderer can be called here too, but it reports failure.
    EXPECT_EQ(mirsel_emoji_render_win32(face.data(), face.size(), 18, &bm), 0);
}

// A font without colour bitmaps named by the variable is not replaced by a candidate: the backend is
// "none" for the process, and nothing renders (in a fresh child: the font state is the process's).
TEST(EmojiFont, AFontWithoutColourMeansNone)
{
    const char *plain = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
    if (access(plain, R_OK) != 0)
        GTEST_SKIP() << "fonts-lato is needed";
    // The threadsafe style starts the test program anew for the child, whereas a plain fork would
    // inherit any font already chosen by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set inside the statement, so only the child's environment changes.
    // Expectations that fail in the child would not reach the parent, so the checks are folded
    // into one flag and handed back as the exit code.
    EXPECT_EXIT(
        {
            setenv("MIRSEL_UI_EMOJI_FONT", plain, 1);
            const std::string face = u8({0x1F600});
            EmojiBitmap bm;
            const bool none = std::string(mirsel_emoji_backend_name()) == "none" && !mirsel_emoji_backend_available() &&
                              !mirsel_emoji_render(face.data(), face.size(), 18, &bm) && !bm.rgba &&
                              !mirsel_emoji_render_freetype(face.data(), face.size(), 18, &bm);
            std::exit(none ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
