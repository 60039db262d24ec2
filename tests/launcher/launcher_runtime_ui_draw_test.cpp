// The overlay drawn into 32-bit frames: scale and panel geometry, the backdrop's alpha, the font rules
// (capitals, skipped UTF-8, no partial glyph), the scrolling list, the toast's lines, the status count-down,
// palettes by theme name, and golden images over a frame of the demo at 320x240 and 640x480.
#include "launcher/launcher_runtime_settings.h"
#include "launcher/launcher_runtime_ui.h"

#include "host/png_writer.h"
#include "tests/host/png_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Folder of the reference images in the source tree. It ends in a slash, so a file name can be
// appended directly.
const std::string k_golden = std::string(KORVALITH_SOURCE_DIR) + "/tests/launcher/overlay_golden/";

// A frame of 0xAARRGGBB pixels with no padding between rows, so one row is w * 4 bytes. The
// accessors check no bounds; callers must stay inside the frame.
struct Image {
    int w, h;
    std::vector<uint32_t> px;
    // Widening the width first makes the product a size_t, so it cannot overflow an int.
    Image(int width, int height, uint32_t fill) : w(width), h(height), px(size_t(width) * height, fill) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    // Drops the alpha byte, so colours compare equal whatever the overlay leaves there.
    uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFFu; }
    void draw(MirselRuntimeUi *ui) { mirsel_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
    // The 5x7 cell at (x, y) as a bit pattern of the pixels equal to `colour` (scale s).
    uint64_t cell(int x, int y, int s, uint32_t colour) const {
        // 35 dots do not fit into 32 bits. Row 0 fills bits 4 down to 0 from left to right, and
        // row 6 fills bits 34 down to 30. Only the top left pixel of each scaled dot is read.
        uint64_t bits = 0;
        for (int r = 0; r < 7; r++)
            for (int c = 0; c < 5; c++)
                if (rgb(x + c * s, y + r * s) == colour) bits |= uint64_t(1) << (5 * r + 4 - c);
        return bits;
    }
};

// Values for the fake host. An item has no slot of its own: get_value picks one from the item's
// min, so items with the same min read the same value.
struct Host {
    std::vector<int32_t> values = std::vector<int32_t>(64, 0);
};

// The description keeps pointers to the host and the items, so both must outlive every overlay
// made from it.
MirselRuntimeUiDesc desc_for(Host *h, const MirselRuntimeUiItem *items, size_t count) {
    MirselRuntimeUiDesc d{};
    d.items = items;
    d.item_count = count;
    d.user = h;
    d.get_value = [](void *u, const MirselRuntimeUiItem *item, int32_t *out) {
        // Returning 0 without touching `out` is how the host says that a value cannot be read. An
        // id starting with '!' asks for that.
        if (item->id[0] == '!') return 0;  // unreadable
        *out = static_cast<Host *>(u)->values[size_t(item->min + 32) % 64];
        return 1;
    };
    // Reports success but stores nothing, so the values behind a drawing change only when the test
    // changes them.
    d.set_value = [](void *, const MirselRuntimeUiItem *, int32_t) { return 1; };
    return d;
}

MirselRuntimeUiItem toggle(const char *id, const char *label) {
    return {id, "Main", label, nullptr, MIRSEL_RUNTIME_UI_ITEM_TOGGLE, 0, 1, 1, nullptr, 0, nullptr};
}

// Destroys the overlay at the end of the scope. It must not be copied, or the same overlay would
// be destroyed twice.
struct Overlay {
    MirselRuntimeUi *ui;
    explicit Overlay(MirselRuntimeUi *u) : ui(u) {}
    ~Overlay() { mirsel_runtime_ui_destroy(ui); }
};

// Colours of an overlay without a theme name, as 0xRRGGBB without alpha.
constexpr uint32_t k_default_accent = 0x9A5CFF, k_default_text = 0xEBEDF6;

TEST(RuntimeUiDraw, ScaleAndPanelFollowTheFrame) {
    Host h;
    const MirselRuntimeUiItem items[] = {toggle("a", "A")};
    const MirselRuntimeUiDesc d = desc_for(&h, items, 1);
    struct Case { int w, h, u, panel_left, panel_width; };
    // The panel is centred: at 320 wide (320 - 244) / 2 = 38. Larger frames multiply that panel by
    // the scale, so 1280x720 at scale 3 gives 244 * 3 = 732 and a left edge of 274. At 200 wide
    // the panel shrinks to 188 and leaves 6 on each side.
    const Case cases[] = {{320, 240, 1, 38, 244}, {640, 480, 2, 76, 488}, {200, 240, 1, 6, 188}, {1280, 720, 3, 274, 732}};
    for (const Case &c : cases) {
        Overlay o(mirsel_runtime_ui_create(&d));
        mirsel_runtime_ui_open(o.ui);
        Image img(c.w, c.h, 0x00404040u);
        img.draw(o.ui);
        // The middle row crosses the left and right outline well away from the corners.
        const int mid = c.h / 2;
        EXPECT_EQ(img.rgb(c.panel_left, mid), k_default_accent) << c.w;
        EXPECT_EQ(img.rgb(c.panel_left + c.u - 1, mid), k_default_accent) << c.w << ": outline as thick as the scale";
        EXPECT_NE(img.rgb(c.panel_left + c.u, mid), k_default_accent) << c.w;
        EXPECT_EQ(img.rgb(c.panel_left + c.panel_width - 1, mid), k_default_accent) << c.w;
        EXPECT_NE(img.rgb(c.panel_left - 1, mid), k_default_accent) << c.w;
        EXPECT_EQ(img.rgb(c.panel_left + 10 * c.u, 6 * c.u), k_default_accent) << c.w << ": panel top";
        // The frame was filled with alpha 0, so drawing must have made the pixel opaque.
        EXPECT_EQ(img.at(0, 0) >> 24, 0xFFu);
    }
}

TEST(RuntimeUiDraw, BackdropAlphaFollowsItsOpacity) {
    Host h;
    const MirselRuntimeUiItem items[] = {toggle("a", "A")};
    const MirselRuntimeUiDesc d = desc_for(&h, items, 1);
    struct Case { float opacity; uint32_t grey; };  // 128 under black at 130, 220 and 0
    // Integer division rounds down: 128 * 125 / 255 is 62 and 128 * 35 / 255 is 17. Full opacity
    // stops at alpha 220, so even then the game shows through a little.
    for (const Case c : {Case{150.0f / 255.0f, 128 * 125 / 255}, Case{1.0f, 128 * 35 / 255}, Case{0.0f, 128}}) {
        Overlay o(mirsel_runtime_ui_create(&d));
        mirsel_runtime_ui_set_backdrop(o.ui, c.opacity, 1.0f);
        mirsel_runtime_ui_open(o.ui);
        Image img(320, 240, 0x00808080u);
        img.draw(o.ui);
        // Column 5 lies left of the panel, which starts at 38, so only the backdrop touches this
        // pixel.
        EXPECT_EQ(img.at(5, 100), 0xFF000000u | c.grey << 16 | c.grey << 8 | c.grey) << c.opacity;
    }
}

TEST(RuntimeUiDraw, FontRules) {
    Host h;
    const MirselRuntimeUiItem items[] = {toggle("a", "A")};
    MirselRuntimeUiDesc d = desc_for(&h, items, 1);
    // Draws the menu with the given title and returns rows 14 to 20, where the title's seven dot
    // rows lie at scale 1. Comparing two results compares two titles, as the rest of those rows is
    // the same.
    const auto title_pixels = [&](const char *title, int width) {
        d.title = title;
        Overlay o(mirsel_runtime_ui_create(&d));
        mirsel_runtime_ui_open(o.ui);
        Image img(width, 240, 0);
        img.draw(o.ui);
        std::vector<uint32_t> band;  // the title's rows
        for (int y = 14; y < 21; y++)
            for (int x = 0; x < width; x++) band.push_back(img.rgb(x, y));
        return band;
    };
    EXPECT_EQ(title_pixels("menu", 320), title_pixels("MENU", 320));
    EXPECT_EQ(title_pixels("M\xC3\xA9NU", 320), title_pixels("MNU", 320));  // UTF-8 bytes take no room
    EXPECT_NE(title_pixels("M{NU", 320), title_pixels("MNU", 320));         // other bytes: the fallback glyph
    // Panel 188 wide at width 200: L = 14, R = 186; the 28th glyph ends at 180, a 29th would pass R.
    const std::vector<uint32_t> cut = title_pixels(std::string(40, 'W').c_str(), 200);
    int last = 0;
    // i % 200 is the column. The right outline has the same colour and stands at 6 + 188 - 1 =
    // 193, so columns from there on are left out.
    for (size_t i = 0; i < cut.size(); i++)
        if (cut[i] == k_default_accent && i % 200 < 193) last = std::max(last, int(i % 200));  // not the outline
    // Glyphs are 6 pixels apart and 5 wide. The 28th starts at 14 + 27 * 6 = 176 and its last
    // column is 180.
    EXPECT_EQ(last, 14 + 27 * 6 + 4);
}

TEST(RuntimeUiDraw, ListScrollsSoTheSelectionIsTheLastVisibleRow) {
    Host h;
    const char *names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    std::vector<MirselRuntimeUiItem> items;
    for (const char *n : names) items.push_back(toggle(n, n));
    const MirselRuntimeUiDesc d = desc_for(&h, items.data(), items.size());
    Overlay o(mirsel_runtime_ui_create(&d));
    mirsel_runtime_ui_open(o.ui);
    mirsel_runtime_ui_enter_section(o.ui, 0);
    // Sets the cursor directly. With seven rows visible and index 7 as the last of them, the first
    // row shown is index 1, "B".
    o.ui->item = 7;  // the eighth item; 180 rows high shows seven
    Image img(320, 180, 0);
    img.draw(o.ui);
    // The letters of the rows shown, read from the frame against each letter drawn alone as a title.
    std::string shown;
    for (int k = 0; k < 7; k++) {
        // Rows are 15 pixels apart, and the text of the first one starts at 38.
        const int y = 38 + 15 * k;
        for (const char *n : names) {
            MirselRuntimeUiDesc alone = d;
            alone.title = n;
            Overlay a(mirsel_runtime_ui_create(&alone));
            mirsel_runtime_ui_open(a.ui);
            Image ref(320, 180, 0);
            ref.draw(a.ui);
            const uint32_t colour = k == 6 ? k_default_text : 0x8690A8;  // selected: text, else dim
            // The title is drawn in the accent colour and the rows in others, so the dot patterns
            // are compared and not the pixels. The last condition rejects an empty pattern,
            // because two blank cells would also be equal.
            if (img.cell(46, y, 1, colour) == ref.cell(46, 14, 1, k_default_accent) && img.cell(46, y, 1, colour))
                shown += n;
        }
    }
    EXPECT_EQ(shown, "BCDEFGH");
    EXPECT_EQ(img.rgb(42, 35 + 15 * 6), 0x242F46u) << "the selected band on the last row";
}

TEST(RuntimeUiDraw, ToastShowsEightLinesAtMost) {
    Host h;
    const MirselRuntimeUiItem items[] = {toggle("a", "A")};
    const MirselRuntimeUiDesc d = desc_for(&h, items, 1);
    struct Case { const char *title; const char *message; int lines; };
    // The limit covers title and message together: with "T" on top the box is no taller than
    // without it. Eight lines end at 4 + 9 * 8 + 6 - 1 = 81, a single line at 18.
    const Case cases[] = {
        {"", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 8},
        {"T", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 8},
        {"", "one\n", 1},      // a closing break adds no line
        {"", "one\n\ntwo", 3}, // two in a row give an empty one
    };
    for (const Case &c : cases) {
        Overlay o(mirsel_runtime_ui_create(&d));
        mirsel_runtime_ui_set_toast(o.ui, c.title, c.message);
        Image img(320, 240, 0x00101010u);
        img.draw(o.ui);  // closed: only the toast
        // Ends up as the lowest accent pixel in the middle column, which is the toast's bottom
        // outline.
        int bottom = 0;
        for (int y = 0; y < 240; y++)
            if (img.rgb(160, y) == k_default_accent) bottom = y;
        EXPECT_EQ(bottom, 4 + 9 * c.lines + 6 - 1) << c.message;
        EXPECT_EQ(img.at(0, 200), 0x00101010u) << "closed: no backdrop";
    }
}

TEST(RuntimeUiDraw, StatusCountsDownOnlyWhileTheMenuIsDrawn) {
    Host h;
    const MirselRuntimeUiItem items[] = {toggle("a", "A")};
    const MirselRuntimeUiDesc d = desc_for(&h, items, 1);
    Overlay o(mirsel_runtime_ui_create(&d));
    mirsel_runtime_ui_set_status(o.ui, "OK");
    Image img(320, 240, 0);
    img.draw(o.ui);
    // The closed menu was drawn once already, and the count still stands at its starting value.
    EXPECT_EQ(o.ui->status_frames, 180u);
    mirsel_runtime_ui_open(o.ui);
    img.draw(o.ui);
    img.draw(o.ui);
    EXPECT_EQ(o.ui->status_frames, 178u);
}

TEST(RuntimeUiDraw, PaletteByThemeName) {
    Host h;
    const MirselRuntimeUiItem items[] = {toggle("a", "A")};
    MirselRuntimeUiDesc d = desc_for(&h, items, 1);
    struct Case { const char *theme; uint32_t accent; };
    // "ps" gives the same accent as "psx", and the unknown "gbx" gives that of GBC. SNES shares
    // its accent with the overlay that has no theme name.
    const Case cases[] = {{"psx", 0x2D7CFF}, {"ps", 0x2D7CFF}, {"SNES", 0x9A5CFF}, {"gba", 0x766CF0},
                          {"GBC", 0x9A5CFF}, {"gbx", 0x9A5CFF}, {"Genesis", 0x16A1E6}, {"nds", 0x5392EC},
                          {"N64", 0x3473DF}, {"nes", 0xE43127}, {nullptr, 0x9A5CFF}};
    for (const Case &c : cases) {
        d.theme_name = c.theme;
        Overlay o(mirsel_runtime_ui_create(&d));
        mirsel_runtime_ui_open(o.ui);
        Image img(320, 240, 0);
        img.draw(o.ui);
        // Column 38 is the panel's left outline at this size, so the pixel is the pure accent.
        EXPECT_EQ(img.rgb(38, 120), c.accent) << (c.theme ? c.theme : "(none)");
    }
    // GBC and GB share the accent; their panels differ.
    const auto panel = [&](const char *theme) {
        d.theme_name = theme;
        Overlay o(mirsel_runtime_ui_create(&d));
        mirsel_runtime_ui_open(o.ui);
        // A clear backdrop and a full panel leave the panel's own colour to decide the pixel read
        // below.
        mirsel_runtime_ui_set_backdrop(o.ui, 0.0f, 1.0f);
        Image img(320, 240, 0);
        img.draw(o.ui);
        return img.rgb(200, 150);
    };
    EXPECT_NE(panel("GBC"), panel("GB"));
}

// The demo's race frame at 320x240, and doubled to 640x480.
Image demo_frame(int scale) {
    // Doubling repeats pixels without blending: at scale 2 the pixel (5, 3) is taken from (2, 1).
    // The result stays exact, as a comparison pixel by pixel needs.
    const PngImage png = load_png(k_golden + "demo_race.png");
    Image img(png.w * scale, png.h * scale, 0);
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) img.px[size_t(y) * img.w + x] = png.px[size_t(y / scale) * png.w + x / scale];
    return img;
}

// Compares colours only and leaves out alpha. With KORVALITH_WRITE_GOLDEN set, it first writes the
// image and then reads it back, so such a run compares the drawing with itself. A failing ASSERT
// leaves only this function; the calling test goes on.
void expect_golden(const Image &img, const std::string &name) {
    const std::string path = k_golden + name;
    if (std::getenv("KORVALITH_WRITE_GOLDEN")) {
        std::vector<uint8_t> rgb;
        for (uint32_t p : img.px) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        png_write_channels(f, rgb.data(), img.w, img.h, 3);
        std::fclose(f);
    }
    const PngImage golden = load_png(path);
    ASSERT_EQ(golden.w, img.w) << path;
    ASSERT_EQ(golden.h, img.h) << path;
    // Counts the differing pixels, so a changed picture gives one failure with a number instead of
    // thousands.
    size_t differ = 0;
    for (size_t i = 0; i < img.px.size(); i++) differ += (img.px[i] & 0xFFFFFFu) != golden.px[i];
    EXPECT_EQ(differ, 0u) << name;
}

TEST(RuntimeUiDraw, GoldenImagesOverTheDemo) {
    Host h;
    // get_value reads slot min + 32. The window scale has min 1 and reads slot 33; items with min
    // 0 read slot 32.
    h.values[size_t(1 + 32)] = 6;     // window scale
    h.values[size_t(0 + 32)] = 1;     // the toggles and choices at min 0 read 1
    MirselRuntimeUiStandardDesc sd{};
    sd.base = desc_for(&h, nullptr, 0);
    sd.base.title = "Settings";
    sd.base.subtitle = "Demo race";
    sd.base.theme_name = "psx";
    // The lowest seventeen bits ask for every standard item.
    sd.items_mask = 0x1FFFF;
    sd.view_modes = 0x6;
    const MirselRuntimeUiItem unreadable = {"!net", "System", "Netplay", "Not connected", MIRSEL_RUNTIME_UI_ITEM_RANGE,
                                            0, 9, 1, nullptr, 0, nullptr};
    sd.extra_items = &unreadable;
    sd.extra_item_count = 1;

    // The section list at 320x240, with a status and a toast.
    Overlay sections(mirsel_runtime_ui_create_standard(&sd));
    mirsel_runtime_ui_open(sections.ui);
    // Moves the highlight in the section list without entering the section, so the list itself is
    // drawn.
    sections.ui->section = 1;
    mirsel_runtime_ui_set_status(sections.ui, "Saved");
    mirsel_runtime_ui_set_toast(sections.ui, "Memory card", "Slot 1 saved\nBlocks 2 / 15");
    Image small = demo_frame(1);
    small.draw(sections.ui);
    expect_golden(small, "overlay_sections_320.png");

    // The System items at 640x480, the unreadable item selected (its help in the footer).
    Overlay system(mirsel_runtime_ui_create_standard(&sd));
    mirsel_runtime_ui_open(system.ui);
    // Section 3 is System, after Display, Graphics and Audio. Its four standard items come first,
    // so index 4 is the extra one that cannot be read.
    mirsel_runtime_ui_enter_section(system.ui, 3);
    system.ui->item = 4;
    Image large = demo_frame(2);
    large.draw(system.ui);
    expect_golden(large, "overlay_system_640.png");

    // The Display items at 640x480: choices, a range and a toggle.
    Overlay display(mirsel_runtime_ui_create_standard(&sd));
    mirsel_runtime_ui_open(display.ui);
    mirsel_runtime_ui_enter_section(display.ui, 0);
    // Index 1 in Display is the window scale, which reads the 6 set above.
    display.ui->item = 1;
    Image large2 = demo_frame(2);
    large2.draw(display.ui);
    expect_golden(large2, "overlay_display_640.png");
}
}  // namespace
