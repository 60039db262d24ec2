// The player cards' source list, the text of gamepad binding codes, and the Controller view drawn headless
// (an ImGui context without a window) for each kind of source, so its widget stacks stay balanced.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_pages.h"
#include "launcher/psx_pad_binds.h"

#include "../input/sdl_fixture.h"
#include "../input/temp_dir.h"
#include "headless_imgui.h"
#include "psx_host.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string guid_of(int n)
{
    char g[40];
    std::snprintf(g, sizeof g, "03000000%024x", n);
    return g;
}

LauncherPad pad(int id, const char *name, const std::string &guid)
{
    LauncherPad p{};
    p.id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid.c_str());
    return p;
}

std::string pad_label(int code, size_t size = 96)
{
    char out[96];
    settings_pad_label(code, out, size);
    return out;
}

TEST(PadCodeText, ButtonsAxesAndChords)
{
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "(unbound)"},     {-4, "(unbound)"},  {1, "a"},         {5, "select"},      {8, "l3"},
        {9, "r3"},            {10, "l1"},         {11, "r1"},       {12, "dpup"},       {27, "button"},
        {100, "leftx-"},      {101, "leftx+"},    {111, "righttrigger+"}, {112, "axis-"}, {999, "axis+"},
        {1000, "(unbound)"},  {1005, "a + x"},    {1000 + (1 << 4) + (1 << 6), "select + start"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pad_label(c.code), c.text) << c.code;
    EXPECT_EQ(pad_label(1005, 4), "a +");  // cut to the caller's buffer
}

// Players and the connected pads, over the PS1 stores in a temporary folder.
class Sources : public ::testing::Test {
protected:
    void SetUp() override
    {
        MirselLauncherCHostDescriptor d = psx_host();
        static const char *const labels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
        d.shortcuts_offered = 1;
        d.shortcut_labels = labels;
        d.shortcut_count = 4;
        launcher_model_init(m.get(), &settings, &d, nullptr);
        config = dir.file("config.ini");
        keybinds = dir.file("keybinds.ini");
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    }
    std::vector<LauncherSourceEntry> list(int player, const LauncherPad *pads, int count)
    {
        LauncherSourceEntry e[32];
        const int n = launcher_source_list(m.get(), player, pads, count, e, 32);
        return std::vector<LauncherSourceEntry>(e, e + n);
    }
    TempDir dir;
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings settings{};
    std::string config, keybinds;
};

// Keys during a capture: a key binds player 1's slot (the Controller view's player is 0-based, the stores'
// 1-based), Escape cancels without a change, Backspace unbinds a key slot and a pad binding.
TEST_F(Sources, CaptureKeysBindCancelAndUnbind)
{
    const int scancode_k = 14;  // SDL's scancode of K
    m->config_player = 0;
    launcher_model_begin_capture_slot(m.get(), 6, 0);
    launcher_capture_key(m.get(), 'k', scancode_k, 0, false);
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->key_text[0][6], "K");
    EXPECT_STREQ(m->key_text[1][6], "X");  // player 2 untouched

    launcher_model_begin_capture_slot(m.get(), 6, 0);
    launcher_capture_key(m.get(), 27, 41, 0, false);  // Escape
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->key_text[0][6], "K");

    launcher_model_begin_capture_slot(m.get(), 6, 0);
    launcher_capture_key(m.get(), 8, 42, 0, false);  // Backspace
    EXPECT_STREQ(m->key_text[0][6], "(unbound)");

    m->config_player = 1;
    launcher_model_set_source(m.get(), 1, 2, 0, "P", guid_of(3).c_str());
    launcher_binds_refresh(m.get());
    ASSERT_STRNE(m->pad_text[1][6], "(unbound)");
    launcher_model_begin_pad_capture(m.get(), 6);
    launcher_capture_key(m.get(), 8, 42, 0, false);
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->pad_text[1][6], "(unbound)");
}

// Mouse buttons during a capture: a keyboard slot takes "Mouse1".."Mouse5" (Map All then moves on); a pad,
// shortcut or hotkey capture and buttons outside 1..5 take nothing and keep listening.
TEST_F(Sources, CaptureMouseButtonsOnlyInKeyboardSlots)
{
    m->config_player = 0;
    launcher_model_begin_capture_slot(m.get(), 6, 1);
    launcher_capture_mouse(m.get(), 4);
    EXPECT_FALSE(m->capture_active);
    EXPECT_STREQ(m->key_alt_text[0][6], "Mouse4");
    EXPECT_STREQ(m->key_text[0][6], "X");
    EXPECT_NE(std::string::npos, read_text(keybinds).find("Mouse4"));

    launcher_model_begin_map_all(m.get());
    launcher_capture_mouse(m.get(), 1);
    EXPECT_STREQ(m->key_text[0][kPsxGamepadBindOrder[0]], "Mouse1");
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(1, m->map_all_step);
    launcher_model_cancel_capture(m.get());

    struct Case {
        const char *what;
        void (*begin)(LauncherModel *);
        int button;
    };
    const Case cases[] = {
        {"pad capture", [](LauncherModel *l) { launcher_model_begin_pad_capture(l, 6); }, 1},
        {"shortcut capture", [](LauncherModel *l) { launcher_model_begin_assist_capture(l, 0, false); }, 1},
        {"hotkey capture", [](LauncherModel *l) { launcher_model_begin_hk_capture(l, 3); }, 1},
        {"button 0", [](LauncherModel *l) { launcher_model_begin_capture_slot(l, 6, 0); }, 0},
        {"button 6", [](LauncherModel *l) { launcher_model_begin_capture_slot(l, 6, 0); }, 6},
    };
    const int shortcut_before = m->settings.shortcut_key[0];
    const std::string before = read_text(keybinds), config_before = read_text(config);
    for (const Case &c : cases) {
        c.begin(m.get());
        launcher_capture_mouse(m.get(), c.button);
        EXPECT_TRUE(m->capture_active || m->hotkey_capture_active) << c.what;
        EXPECT_EQ(before, read_text(keybinds)) << c.what;
        EXPECT_EQ(config_before, read_text(config)) << c.what;
        EXPECT_EQ(shortcut_before, m->settings.shortcut_key[0]) << c.what;
        launcher_model_cancel_capture(m.get());
        launcher_model_cancel_hk_capture(m.get());
    }
}

// One pad, two players: once player 1 takes it, player 2 sees it held; player 1 can still choose it.
TEST_F(Sources, AHeldPadIsDisabledForTheOtherPlayer)
{
    const LauncherPad pads[1] = {pad(7, "Gamepad", guid_of(1))};
    auto before = list(1, pads, 1);
    ASSERT_EQ(1u, before.size());
    EXPECT_STREQ(before[0].name, "Controller");  // SDL's generic name
    EXPECT_FALSE(before[0].held);
    launcher_model_set_source(m.get(), 0, 2, 7, "Gamepad", guid_of(1).c_str());
    auto second = list(1, pads, 1);
    ASSERT_EQ(1u, second.size());
    EXPECT_TRUE(second[0].held);
    auto first = list(0, pads, 1);
    ASSERT_EQ(1u, first.size());
    EXPECT_FALSE(first[0].held);
    EXPECT_TRUE(first[0].connected);
    EXPECT_EQ(7, first[0].instance);
}

// Remembered profiles come first, in store order, and a connected one takes SDL's name unless it was
// renamed; an unplugged one is listed disconnected, with no instance.
TEST_F(Sources, RememberedProfilesConnectedOrNot)
{
    const std::string input = dir.file("input.ini");
    ASSERT_EQ(0, mui_psx_pad_binds_remember(input.c_str(), guid_of(1).c_str(), "Sofa", -1));
    ASSERT_EQ(0, mui_psx_pad_binds_remember(input.c_str(), guid_of(2).c_str(), "Old Name", -1));
    ASSERT_EQ(0, mui_psx_pad_binds_rename(input.c_str(), guid_of(1).c_str(), "Sofa"));
    const LauncherPad pads[2] = {pad(12, "New Pad", guid_of(3)), pad(11, "Pad Two", guid_of(2))};
    auto e = list(0, pads, 2);
    ASSERT_EQ(3u, e.size());
    EXPECT_EQ(guid_of(1), e[0].id);
    EXPECT_STREQ(e[0].name, "Sofa");
    EXPECT_FALSE(e[0].connected);
    EXPECT_EQ(0, e[0].instance);
    EXPECT_EQ(guid_of(2), e[1].id);
    EXPECT_STREQ(e[1].name, "Pad Two");
    EXPECT_TRUE(e[1].connected);
    EXPECT_EQ(11, e[1].instance);
    EXPECT_EQ(guid_of(3), e[2].id);
}

TEST_F(Sources, ShortcutControllerText)
{
    char out[112];
    assist_pad_label(m.get(), 1, out);
    EXPECT_STREQ(out, "select + a");
    assist_pad_label(m.get(), 1000 + 3, out);
    EXPECT_STREQ(out, "a + b");
    assist_pad_label(m.get(), 0, out);
    EXPECT_STREQ(out, "(unbound)");
    // The Controller column needs player 1's gamepad among the connected pads.
    EXPECT_FALSE(assist_pad_column_available(m.get()));
    launcher_model_set_source(m.get(), 0, 2, 0, "P", guid_of(4).c_str());
    EXPECT_FALSE(assist_pad_column_available(m.get()));
    g_pads[0] = pad(3, "P", guid_of(4));
    g_pad_count = 1;
    EXPECT_TRUE(assist_pad_column_available(m.get()));
    g_pad_count = 0;
}

TEST(PlayerCards, ColumnsFitThreeHundredWideCards)
{
    const struct {
        float avail;
        int players, columns;
    } cases[] = {{250, 2, 1}, {0, 8, 1}, {607, 2, 1}, {608, 2, 2}, {2000, 2, 2}, {2000, 8, 6}, {1000, 0, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(c.columns, launcher_card_columns(c.avail, 8.0f, c.players)) << c.avail << " " << c.players;
}

// Several frames of the view and the cards for each kind of source, capture states among them: ImGui's own
// checks stop the program on an unbalanced stack.
TEST_F(Sources, ViewDrawsForEverySource)
{
    HeadlessImGui ui(1100, 880);
    g_pads[0] = pad(5, "Pad", guid_of(9));
    g_pad_count = 1;
    auto frame = [&] {
        ui.frame([&] {
            panel_controller_draw(m.get(), ui.theme);
            draw_controller_config_view(m.get(), ui.theme);
        });
    };
    for (int source : {0, 1, 2}) {
        launcher_model_set_source(m.get(), 0, source, 5, "Pad", source == 2 ? guid_of(9).c_str() : "");
        m->config_player = 0;
        frame();
        launcher_model_begin_capture_slot(m.get(), 6, 1);
        frame();
        launcher_model_cancel_capture(m.get());
        launcher_model_begin_map_all(m.get());
        frame();
        launcher_model_cancel_capture(m.get());
        launcher_model_begin_assist_capture(m.get(), 2, true);
        frame();
        launcher_model_cancel_capture(m.get());
    }
    g_pad_count = 0;
}

// The Settings view headless at a window width: the column choice it made.
class SettingsPage : public Sources {
protected:
    bool draw_at(float width)
    {
        HeadlessImGui ui(width, 880);
        for (int frame = 0; frame < 2; ++frame)
            ui.frame([&] { draw_settings(m.get(), ui.theme); });
        return g_settings_two_col;
    }
};

// Two columns only when half the width holds the widest row; every panel the PS1 host offers draws with
// balanced stacks in both forms.
TEST_F(SettingsPage, OneOrTwoColumnsByWidth)
{
    m->window_size_offered = m->antialiasing_offered = m->fmv_filter_offered = m->scanlines_offered = 1;
    m->vsync_offered = m->rewind_offered = m->screen_model_offered = m->spu_hq_offered = 1;
    m->settings.scanlines = 1;
    EXPECT_TRUE(draw_at(1100));
    EXPECT_FALSE(draw_at(560));
}

// Rows write back what they show: a window scale of 0 reads "1x" and is stored as 1 by the same frame; a
// fullscreen mode of 7 is clamped to 2.
TEST_F(SettingsPage, RowsWriteBackWhatTheyShow)
{
    m->settings.window_scale = 0;
    m->settings.fullscreen = 7;
    draw_at(1100);
    EXPECT_EQ(1, m->settings.window_scale);
    EXPECT_EQ(2, m->settings.fullscreen);
}

// The input panel only where there is something to switch: a two-player host without a stylus has none.
// With it, the panel and a listening hotkey draw in both column forms.
TEST_F(SettingsPage, InputPanelOnlyWithMultitapOrStylus)
{
    EXPECT_FALSE(avail_input(m.get()));
    m->virtual_stylus_offered = 1;
    EXPECT_TRUE(avail_input(m.get()));
    m->virtual_stylus_offered = 0;
    m->player_count = 4;
    EXPECT_TRUE(avail_input(m.get()));
    launcher_model_begin_hk_capture(m.get(), 4);
    EXPECT_TRUE(draw_at(1100));
    EXPECT_FALSE(draw_at(560));
}

// The hotkeys shown: the profile's mask (PS1 or, without a profile, 0..10), with the host's extra keys; and
// the table's columns, one per 280 pixels, 1..3.
TEST_F(SettingsPage, HotkeysShownAndColumns)
{
    EXPECT_EQ(0x2C391, launcher_hotkeys_shown(m.get()));
    m->solar_offered = 1;
    EXPECT_EQ(0x2C391 | 0x3800, launcher_hotkeys_shown(m.get()));
    m->open_launcher_hotkey_offered = 1;
    EXPECT_EQ(0x2C391 | 0x3800 | 0x10000, launcher_hotkeys_shown(m.get()));
    const LauncherSystemProfile *psx = m->system_profile;
    m->system_profile = nullptr;
    m->solar_offered = m->open_launcher_hotkey_offered = 0;
    EXPECT_EQ(0x7FF, launcher_hotkeys_shown(m.get()));
    m->system_profile = psx;

    const struct {
        float width;
        int columns;
    } cases[] = {{0, 1}, {279, 1}, {500, 1}, {560, 2}, {839, 2}, {900, 3}, {2000, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(c.columns, launcher_hotkey_columns(c.width)) << c.width;
}

// Two virtual pads on SDL's dummy driver: player 1 takes the first, player 2's list shows it held, and Map
// All stores one input per step in Map All order, each step waiting for the pad to be let go.
class PadCapture : public SdlFixture {
protected:
    void SetUp() override
    {
        SdlFixture::SetUp();
        MirselLauncherCHostDescriptor d;
        std::memset(&d, 0, sizeof d);
        d.game_title = "Demo";
        d.platform_name = "PLAYSTATION";
        d.player_count = 2;
        static const char *const labels[] = {"Rewind", "Save states"};
        d.shortcuts_offered = 1;
        d.shortcut_labels = labels;
        d.shortcut_count = 2;
        launcher_model_init(m.get(), &settings, &d, nullptr);
        config = dir.file("config.ini");
        keybinds = dir.file("keybinds.ini");
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    }
    void TearDown() override
    {
        g_pad_count = 0;
        launcher_input_shutdown();
        SdlFixture::TearDown();
    }
    void frame()
    {
        g_pad_count = launcher_input_poll(g_pads, 8, 0);
        launcher_binds_sync_psx_pad_sources(m.get(), g_pads, g_pad_count);
        launcher_capture_pad_step(m.get());
    }
    TempDir dir;
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings settings{};
    std::string config, keybinds;
};

TEST_F(PadCapture, MapAllFillsTheMappingInOrder)
{
    VirtualPad &a = add_pad("Pad A");
    add_pad("Pad B");
    launcher_model_set_source(m.get(), 0, 2, 0, nullptr, "");
    frame();
    ASSERT_EQ(2, g_pad_count);
    ASSERT_STREQ(m->settings.pad_guid[0], g_pads[0].guid);
    const std::string guid = m->settings.pad_guid[0];
    LauncherSourceEntry e[32];
    ASSERT_EQ(2, launcher_source_list(m.get(), 1, g_pads, g_pad_count, e, 32));
    EXPECT_TRUE(e[0].held);
    EXPECT_FALSE(e[1].held);

    m->config_player = 0;
    launcher_model_begin_map_all(m.get());
    frame();  // at rest: the first step listens
    static const char *const kNames[4] = {"a", "b", "x", "y"};
    for (int step = 0; step < 24; ++step) {
        ASSERT_TRUE(m->map_all_active) << step;
        a.button(step % 4, true);
        frame();
        frame();  // still held: the next step waits and takes nothing
        a.button(step % 4, false);
        frame();
    }
    EXPECT_FALSE(m->capture_active);
    for (int step = 0; step < 24; ++step)
        EXPECT_STREQ(m->pad_text[0][kPsxGamepadBindOrder[step]], kNames[step % 4]) << step;
    std::ifstream in(dir.file("input.ini"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[mapping." + guid + "]"), std::string::npos) << text.str();

    // One cell: an axis pushed past half binds its direction.
    launcher_model_begin_pad_capture(m.get(), 6);
    frame();
    a.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTY, -30000);
    frame();
    EXPECT_FALSE(m->capture_active);
    char label[96];
    settings_pad_label(100 + 2 * sdl3::SDL_GAMEPAD_AXIS_LEFTY, label, sizeof label);
    EXPECT_STREQ(m->pad_text[0][6], label) << m->pad_text[0][6];
}

// A shortcut takes what is pressed together once it is all let go: two buttons make a chord (1000 + mask),
// one button its own code, and a press already down when the capture starts is not taken.
TEST_F(PadCapture, ShortcutsTakeOneButtonOrAChord)
{
    VirtualPad &a = add_pad("Pad A");
    launcher_model_set_source(m.get(), 0, 2, 0, nullptr, "");
    frame();
    ASSERT_NE(0, m->pad_device_index[0]);

    const int south = sdl3::SDL_GAMEPAD_BUTTON_SOUTH, west = sdl3::SDL_GAMEPAD_BUTTON_WEST;
    launcher_model_begin_assist_capture(m.get(), 0, true);
    frame();
    a.button(south, true);
    frame();
    a.button(west, true);
    frame();
    EXPECT_TRUE(m->capture_active) << "held: nothing is taken yet";
    a.button(south, false);
    frame();
    a.button(west, false);
    frame();
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(1000 + ((1 << south) | (1 << west)), m->settings.shortcut_pad[0]);

    a.button(west, true);
    frame();
    launcher_model_begin_assist_capture(m.get(), 1, true);
    m->capture_wait_release = 1;  // as the view sets it after a click with the pad
    frame();
    a.button(west, false);
    frame();
    EXPECT_TRUE(m->capture_active) << "the click's own press is not taken";
    a.button(south, true);
    frame();
    a.button(south, false);
    frame();
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(1 + south, m->settings.shortcut_pad[1]);
}

}  // namespace
