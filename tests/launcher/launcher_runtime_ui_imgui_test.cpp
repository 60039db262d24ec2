// The overlay drawn with ImGui, without a window: its window size and panes by display size and layout, the
// toast alone while closed, the status count-down, and the overlay's themes by name.
#include "launcher/launcher_runtime_ui_imgui.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

namespace {
// Gives 3 for whichever item is asked, a value inside the 1 to 8 of the range item below.
int get_value(void *, const MirselRuntimeUiItem *, int32_t *out) {
    *out = 3;
    return 1;
}

// Two items in two sections, so the section pane has more than one entry to show.
const MirselRuntimeUiItem k_items[] = {
    {"video.scale", "Video", "Scale", "Internal resolution", MIRSEL_RUNTIME_UI_ITEM_RANGE, 1, 8, 1, nullptr, 0, nullptr},
    {"player.name", "Player", "Name", nullptr, MIRSEL_RUNTIME_UI_ITEM_TEXT, 0, 0, 0, nullptr, 0, nullptr},
};

// One ImGui frame over a display of this size, with the overlay drawn into it.
class ImGuiFrame {
public:
    // Sets up what a window and a renderer would normally provide. Display size and a positive
    // frame time must be set before NewFrame.
    ImGuiFrame(float w, float h) {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window positions, so an earlier run
        // cannot move the windows.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char *pixels;
        int tw, th;
        // Asking for the pixels builds the font atlas. No renderer does that here, and NewFrame
        // needs it built.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    }
    ~ImGuiFrame() { ImGui::DestroyContext(); }
    void draw(MirselRuntimeUi *ui) {
        ImGui::NewFrame();
        mirsel_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    // A window drawn in the last frame whose name holds `part` (children carry their parent's name).
    ImGuiWindow *window(const char *part) const {
        // ImGui keeps windows in this list after they stop being drawn, so Active has to be
        // checked as well as the name.
        for (ImGuiWindow *w : GImGui->Windows) {
            const std::string name = w->Name;
            if (w->Active && name.find(part) != std::string::npos) return w;
        }
        return nullptr;
    }
};

// Owns one overlay over k_items. A flags value of 1 selects the touch layout, 0 the normal one.
struct Overlay {
    MirselRuntimeUi *ui;
    explicit Overlay(uint32_t flags) {
        MirselRuntimeUiDesc d{};
        d.items = k_items;
        d.item_count = 2;
        d.get_value = get_value;
        d.flags = flags;
        ui = mirsel_runtime_ui_create(&d);
    }
    ~Overlay() { mirsel_runtime_ui_destroy(ui); }
};

TEST(RuntimeUiImgui, WindowSizeAndPanesFollowTheDisplay) {
    struct Case { float dw, dh; uint32_t flags; float w, h; bool two_panes; float list_w; };
    // Without touch the window is 48 smaller than the display, and its width stops at 780: 720 -
    // 48 = 672 high. Touch at 1920x1080 leaves 54, so 1920 - 54 = 1866 wide, and the list gets
    // 1866 / 5 = 373.2, floored to 373.
    const Case cases[] = {
        {1280, 720, 0, 780, 672, true, 190},
        {600, 400, 0, 552, 352, false, 0},
        {1920, 1080, 1, 1866, 1026, true, 373.0f},  // touch: margin 54, the list a fifth (floored)
        {800, 600, 1, 760, 560, false, 0},           // touch under 900 wide: one pane, margin 40
    };
    for (const Case &c : cases) {
        ImGuiFrame frame(c.dw, c.dh);
        Overlay o(c.flags);
        mirsel_runtime_ui_open(o.ui);
        frame.draw(o.ui);
        // ImGui may need a frame to settle a new window, so sizes are read after the second one.
        frame.draw(o.ui);
        ImGuiWindow *w = frame.window("##mirsel-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->Size.x, c.w) << c.dw;
        EXPECT_FLOAT_EQ(w->Size.y, c.h) << c.dw;
        EXPECT_FLOAT_EQ(w->Pos.x, (c.dw - c.w) / 2) << "centred";
        ImGuiWindow *sections = frame.window("##sections");
        // With two panes the section list is a child window of its own. With one pane a single
        // "##content" child takes its place.
        EXPECT_EQ(sections != nullptr, c.two_panes) << c.dw;
        EXPECT_EQ(frame.window("##content") != nullptr, !c.two_panes) << c.dw;
        if (sections) {
            EXPECT_NEAR(sections->Size.x, c.list_w, 0.01f) << c.dw;
        }
    }
}

TEST(RuntimeUiImgui, ClosedDrawsOnlyTheToastAndTheStatusCountsDown) {
    ImGuiFrame frame(1280, 720);
    Overlay o(0);
    mirsel_runtime_ui_set_toast(o.ui, "Saved", "Slot 1");
    mirsel_runtime_ui_set_status(o.ui, "Done");
    frame.draw(o.ui);
    EXPECT_NE(frame.window("##mirsel-runtime-ui-toast"), nullptr);
    // The closed overlay drew its toast but did not use up any of the status time. The first frame
    // with the menu open takes one off.
    EXPECT_EQ(o.ui->status_frames, 180u);
    mirsel_runtime_ui_open(o.ui);
    mirsel_runtime_ui_enter_section(o.ui, 0);
    frame.draw(o.ui);
    EXPECT_EQ(o.ui->status_frames, 179u);
    EXPECT_EQ(mirsel_runtime_ui_is_open(o.ui), 1);
    // A null overlay is accepted and draws nothing, even outside a frame.
    mirsel_runtime_ui_render_imgui(nullptr);
}

TEST(RuntimeUiImgui, ThemesByName) {
    struct Case { const char *name; float accent_r, on_primary_r; int32_t scanlines; };
    // "GBz" gets dark text on its accent (0.043) while most others get white (1.0). A null name
    // gives the same values as "SNES".
    const Case cases[] = {
        {"psx", 0.18f, 1.0f, 0}, {"ps", 0.18f, 1.0f, 0}, {"SNES", 0.604f, 1.0f, 1}, {nullptr, 0.604f, 1.0f, 1},
        {"GBz", 0.604f, 0.043f, 0}, {"gba", 0.463f, 1.0f, 0}, {"nds", 0.329f, 0.02f, 0}, {"NES", 0.898f, 1.0f, 1},
        {"genesis", 0.09f, 1.0f, 1}, {"n64", 0.204f, 1.0f, 0},
    };
    for (const Case &c : cases) {
        LauncherTheme t;
        // Every byte 0xFF makes each float a NaN, which equals nothing, and each 32-bit integer
        // -1. A checked field that the theme forgot to fill would therefore fail its comparison.
        std::memset(&t, 0xFF, sizeof t);
        EXPECT_EQ(launcher_theme_by_name(&t, c.name), &t);
        EXPECT_FLOAT_EQ(t.accent_alt[0], c.accent_r) << (c.name ? c.name : "(null)");
        EXPECT_FLOAT_EQ(t.on_accent[0], c.on_primary_r) << (c.name ? c.name : "(null)");
        EXPECT_EQ(t.scanlines, c.scanlines) << (c.name ? c.name : "(null)");
        // These three values are the same for every theme in the table.
        EXPECT_FLOAT_EQ(t.shadow[3], 0.18f);
        EXPECT_FLOAT_EQ(t.row_tall, 44.0f);
        EXPECT_FLOAT_EQ(t.extra_size_2, 2.5f);
    }
}
}  // namespace
