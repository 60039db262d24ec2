// The pages only other consoles reach, under test profiles (the PS1 profile never shows them): the Transfer
// Pak cards' grid drawn without a window; then the launcher's window under a private Xvfb: on a Nintendo 64
// host the dashboard lays out a card per port, Remove leaves an empty Transfer Pak, the kind picker turns a
// port's pak off and on again with its cartridge, and the settings page shows the solar panel; on a NES host
// the light-gun switches reach its keybinds.ini; on a SNES host the Controller view's profile buttons write
// the controller's section of config.ini; a host with assist tools offers their page from the dashboard.
#include "launcher/gb_binds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_pages.h"

#include "tests/host/launcher_layout.h"
#include "tests/host/png_image.h"
#include "tests/host/xvfb.h"

#include "headless_imgui.h"
#include "psx_host.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

// Mesa's driver leaks at exit, from a module it has unloaded by then: leak checking is off in this program.
extern "C" int __lsan_is_turned_off(void) { return 1; }

namespace {

// The host's look at a cartridge: "red.gbc" is a known game with a save, any other cartridge is not known.
int inspect(const char *rom, const char *, void *out, int)
{
    if (!std::strstr(rom, "red.gbc"))
        return 0;
    LauncherTpakInfo info{};
    info.identified = 1;
    std::strcpy(info.display_name, "POCKET RED");
    std::strcpy(info.save_title, "RED");
    std::strcpy(info.save_id, "0001");
    info.cart_kind = 2;
    std::memcpy(out, &info, sizeof info);
    return 1;
}

MirselLauncherCHostDescriptor n64_host(int players)
{
    MirselLauncherCHostDescriptor d = psx_host();
    d.platform_name = "NINTENDO 64";
    d.player_count = players;
    d.inspect_pak_save = inspect;
    d.solar_offered = 1;
    return d;
}

struct CardPlaces {
    ImVec2 pos[4], size[4];
    bool drawn[4] = {};
};

CardPlaces draw_tpak(LauncherModel *m, float width)
{
    HeadlessImGui ui(width, 700);
    for (int frame = 0; frame < 4; ++frame)
        ui.frame([&] { panel_tpak_draw(m, ui.theme); }, ImGuiWindowFlags_NoDecoration);
    CardPlaces out;
    for (ImGuiWindow *win : ImGui::GetCurrentContext()->Windows)
        for (int port = 0; port < 4; ++port) {
            const std::string part = "/pk" + std::to_string(port) + "_";
            if (std::string(win->Name).find(part) != std::string::npos && !std::strstr(win->Name, "/pak")) {
                out.pos[port] = win->Pos;
                out.size[port] = win->Size;
                out.drawn[port] = true;
            }
        }
    return out;
}

class PakPanels : public ::testing::Test {
protected:
    void init(int players)
    {
        const MirselLauncherCHostDescriptor d = n64_host(players);
        launcher_model_init(m.get(), &settings, &d, nullptr);
    }
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings settings{};
};

TEST_F(PakPanels, TransferPakCardsShareTheRowsAsPlayerCardsDo)
{
    init(4);
    ASSERT_EQ(4, launcher_model_pak_ports(m.get()));
    EXPECT_FALSE(avail_tpak(m.get())) << "no port has a Transfer Pak yet";
    launcher_model_set_tpak_rom(m.get(), 0, "/games/red.gbc");
    launcher_model_toggle_tpak(m.get(), 1);  // an empty Transfer Pak
    launcher_model_set_tpak_rom(m.get(), 3, "/games/other.gb");
    ASSERT_TRUE(avail_tpak(m.get()));
    EXPECT_EQ(2, m->tpak_info[0].cart_kind);

    const CardPlaces wide = draw_tpak(m.get(), 700);
    ASSERT_TRUE(wide.drawn[0] && wide.drawn[1] && wide.drawn[3]);
    EXPECT_FALSE(wide.drawn[2]) << "a port without a pak has no card";
    EXPECT_EQ(wide.pos[0].y, wide.pos[1].y);
    EXPECT_GT(wide.pos[1].x, wide.pos[0].x + 250.0f);
    EXPECT_EQ(wide.pos[0].x, wide.pos[3].x);
    EXPECT_GT(wide.pos[3].y, wide.pos[0].y + 100.0f) << "the third card opens a second row";
    EXPECT_EQ(wide.size[0].x, wide.size[1].x);
    EXPECT_EQ(wide.size[0].x, wide.size[3].x) << "as wide as the first row's cards";

    const CardPlaces narrow = draw_tpak(m.get(), 500);
    EXPECT_EQ(narrow.pos[0].x, narrow.pos[1].x);
    EXPECT_GT(narrow.pos[1].y, narrow.pos[0].y);

    // "None" and then "Transfer Pak" again: the cartridge is still there.
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 0));
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 0));
    EXPECT_STREQ("/games/red.gbc", m->settings.tpak_rom_path[0]);
}

TEST_F(PakPanels, SolarSettingsAsThePanelStoresThem)
{
    init(1);
    EXPECT_TRUE(avail_solar(m.get()));
    launcher_model_set_solar_zip(m.get(), "  80301  ");
    EXPECT_STREQ("80301", m->settings.solar_zip);
    launcher_model_set_solar_country(m.get(), " de\t");
    EXPECT_STREQ("de", m->settings.solar_country);
    launcher_model_set_solar_country(m.get(), "abcdefghij");
    EXPECT_STREQ("abcdefg", m->settings.solar_country);
    m->solar_offered = 0;
    EXPECT_FALSE(avail_solar(m.get()));
}

// The Controller view's binding table of one console profile, drawn without a window: its columns, their
// width, and the width of a label in the page's font.
struct BindTable {
    int cols = 0;
    float col_w = 0.0f, label_w = 0.0f;
};

BindTable draw_binds(LauncherModel *m, float width, const char *label)
{
    HeadlessImGui ui(width, 880);
    BindTable out;
    for (int frame = 0; frame < 3; ++frame)
        ui.frame([&] {
            draw_controller_config_view(m, ui.theme);
            out.label_w = ImGui::CalcTextSize(label).x;
        });
    ImGuiContext &g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Tables.GetMapSize(); ++i)
        if (const ImGuiTable *t = g.Tables.TryGetMapData(i))
            if (t->OuterWindow && std::strstr(t->OuterWindow->Name, "cfg_binds")) {
                out.cols = t->ColumnsCount;
                out.col_w = t->Columns[0].WidthRequest;
            }
    return out;
}

// One table per console profile: the profile's own column-major layout when it holds exactly the active
// buttons, else as many columns as the width takes (1..4); a column is the widest label + 20 (at least 70)
// and one 160-wide key cell, or two 118-wide slots, + 16. A host that keeps the bindings has one slot.
TEST(GenericBindingTable, ColumnsAndSlotsPerProfile)
{
    static const struct {
        const char *platform;
        int pad_mode, host_kept;
        float width;
        const char *widest;  // the longest label
        int slots, cols;
    } kCases[] = {
        {"SUPER NINTENDO", 0, 0, 1400, "Select", 1, 4},
        {"SUPER NINTENDO", 0, 0, 600, "Select", 1, 2},
        {"NINTENDO 64", 0, 0, 1000, "D-Pad Right", 1, 3},
        {"SEGA GENESIS", 6, 0, 1400, "Start", 1, 3},  // its 3 x 4 layout
        {"SEGA GENESIS", 3, 0, 1400, "Start", 1, 4},  // eight buttons: the width rule
        {"GAME BOY", 0, 0, 1100, "Select", 2, 3},
        {"GAME BOY", 0, 1, 1100, "Select", 1, 4},
        {"GAME BOY ADVANCE", 0, 0, 300, "Select", 1, 1},
    };
    TempDir dir;
    const std::string config = dir.file("config.ini"), keys = dir.file("keys.ini");  // kept by the manager
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.platform) + " at " + std::to_string(int(c.width)));
        MirselLauncherCHostDescriptor d = psx_host();
        d.platform_name = c.platform;
        static const char *const labels[] = {"Rewind"};
        if (c.host_kept) {
            d.shortcuts_offered = 1;
            d.shortcut_labels = labels;
            d.shortcut_count = 1;
        }
        MirselLauncherCSettings settings{};
        settings.pad_mode[0] = c.pad_mode;
        std::unique_ptr<LauncherModel> m{new LauncherModel};
        launcher_model_init(m.get(), &settings, &d, nullptr);
        launcher_binds_load(m.get(), config.c_str(), keys.c_str());
        const BindTable t = draw_binds(m.get(), c.width, c.widest);
        const float label_w = std::max(t.label_w + 20.0f, 70.0f);
        EXPECT_EQ(c.cols, t.cols);
        EXPECT_FLOAT_EQ(label_w + (c.slots == 2 ? 118.0f + 6.0f + 118.0f : 160.0f) + 16.0f, t.col_w);
    }
}

// A host that keeps the bindings itself: a captured key and its Backspace change the settings' own codes,
// and no binding file is written.
TEST(GenericBindingTable, HostKeptCodesStayInTheSettings)
{
    TempDir dir;
    MirselLauncherCHostDescriptor d = psx_host();
    d.platform_name = "SUPER NINTENDO";
    static const char *const labels[] = {"Rewind"};
    d.shortcuts_offered = 1;
    d.shortcut_labels = labels;
    d.shortcut_count = 1;
    MirselLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    launcher_model_init(m.get(), &settings, &d, nullptr);
    const std::string keys = dir.file("keybinds.ini"), config = dir.file("config.ini");  // kept by the manager
    launcher_binds_load(m.get(), config.c_str(), keys.c_str());
    std::filesystem::remove(keys);
    m->config_player = 0;
    launcher_model_begin_capture(m.get(), 4);
    launcher_capture_key(m.get(), 'k', 14, 0, false);
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(14, m->settings.key_binding[0][4]);
    launcher_model_begin_capture(m.get(), 4);
    launcher_capture_key(m.get(), 8, 42, 0, false);  // Backspace
    EXPECT_EQ(0, m->settings.key_binding[0][4]);
    EXPECT_FALSE(std::filesystem::exists(keys)) << "the two-player store is not the host's";
}

// The launcher's window with the test profile, in a folder of its own (it writes its binding files beside
// it). Each run plays a script; the layout file then names where the last frame's widgets were.
class ProfileWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "Xvfb is needed";
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LNG_LAYOUT_DUMP", layout().c_str(), 1);
        cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        std::snprintf(settings->tpak_rom_path[0], sizeof settings->tpak_rom_path[0], "/games/red.gbc");
        settings->tpak_switch[1] = 1;
    }
    void TearDown() override
    {
        unsetenv("LNG_LAYOUT_DUMP");
        unsetenv("LNG_SCRIPT");
        if (!cwd.empty())
            std::filesystem::current_path(cwd);
    }
    std::string layout() const { return dir.file("layout.txt"); }
    bool has(const std::string &name) const
    {
        LayoutRect r;
        return layout_rect(layout(), name, &r);
    }
    LayoutRect rect(const std::string &name) const
    {
        LayoutRect r;
        EXPECT_TRUE(layout_rect(layout(), name, &r)) << name;
        return r;
    }
    void run(const std::string &script)
    {
        std::filesystem::remove(layout());
        setenv("LNG_SCRIPT", script.c_str(), 1);
        char out[512] = "";
        mirsel_launcher_run_window("Test profile window", settings.get(), &host, nullptr, nullptr, out, sizeof out);
    }
    // The launcher's page checks on a shot: the theme's background fills much of it, its text colour draws
    // glyphs.
    void expect_page(const std::string &png, const char *what)
    {
        const PngImage shot = load_png(png);
        ASSERT_GT(shot.w, 0) << what;
        size_t background = 0, text = 0;
        for (uint32_t p : shot.px) {
            const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
            background += std::abs(r - 10) <= 3 && std::abs(g - 13) <= 3 && std::abs(b - 22) <= 3;
            text += std::abs(r - 236) <= 12 && std::abs(g - 238) <= 12 && std::abs(b - 246) <= 12;
        }
        EXPECT_GT(background, shot.px.size() / 20) << what;
        EXPECT_GT(text, 50u) << what;
    }
    MirselLauncherCHostDescriptor host = n64_host(2);
    Xvfb x;
    TempDir dir;
    std::filesystem::path cwd;
    std::unique_ptr<MirselLauncherCSettings> settings{new MirselLauncherCSettings{}};
};

TEST_F(ProfileWindow, DashboardCardsRemoveTheKindPickerAndTheSolarPanel)
{
    const std::string dash = dir.file("dashboard.png"), solar = dir.file("settings.png");
    run("wait:6;shot:" + dash + ";quit");
    expect_page(dash, "dashboard");
    EXPECT_TRUE(has("tpak:insert/0") && has("tpak:remove/0") && has("tpak:insert/1"));
    EXPECT_FALSE(has("tpak:remove/1")) << "an empty Transfer Pak has nothing to remove";
    const LayoutRect card0 = rect("tpak:insert/0"), card1 = rect("tpak:insert/1");
    EXPECT_EQ(card0.y, card1.y) << "two cards side by side";
    EXPECT_GT(card0.h, 20.0f) << "the cards are in view";

    run("wait:6;" + click_on(layout(), "tpak:remove/0") + ";wait:4;quit");
    EXPECT_TRUE(has("tpak:insert/0")) << "the port keeps its Transfer Pak";
    EXPECT_FALSE(has("tpak:remove/0")) << "with no cartridge";
    EXPECT_STREQ("", settings->tpak_rom_path[0]);
    EXPECT_GT(settings->tpak_switch[0], 0);

    // Player 2 in the Controller view: "None" takes the body away, "Transfer Pak" brings the cartridge back.
    std::snprintf(settings->tpak_rom_path[1], sizeof settings->tpak_rom_path[1], "/games/blue.gb");
    const std::string view = "view:controller;player:1;wait:6;";
    run(view + "quit");
    EXPECT_TRUE(has("tpak:remove/1"));
    const std::string kind = click_on(layout(), "pak:kind");
    ASSERT_FALSE(kind.empty());
    run(view + kind + ";wait:4;quit");
    const std::string none = click_on(layout(), "pak:item/0"), transfer = click_on(layout(), "pak:item/1");
    ASSERT_FALSE(none.empty() || transfer.empty()) << "the combo lists both kinds";
    run(view + kind + ";wait:4;" + none + ";wait:4;quit");
    EXPECT_FALSE(has("tpak:insert/1")) << "no body for \"None\"";
    EXPECT_LT(settings->tpak_switch[1], 0);
    EXPECT_STREQ("/games/blue.gb", settings->tpak_rom_path[1]) << "the cartridge stays chosen";
    run(view + kind + ";wait:4;" + transfer + ";wait:4;quit");
    EXPECT_TRUE(has("tpak:remove/1")) << "the Transfer Pak is back with its cartridge";

    run("view:settings;wait:6;shot:" + solar + ";quit");
    expect_page(solar, "settings");
    EXPECT_TRUE(has("solar:live") && has("solar:fixed") && has("solar:zip/edit") && has("solar:country/edit") &&
                has("solar:fullsun"));
    run("view:settings;wait:6;" + click_on(layout(), "solar:fixed") + ";wait:4;quit");
    EXPECT_TRUE(has("solar:level"));
    EXPECT_FALSE(has("solar:zip/edit")) << "a fixed level needs no place";
    EXPECT_EQ(1, settings->solar_source);
}

// A NES host that offers the light gun: the Controller view's switches reach the NES keybinds.ini.
TEST_F(ProfileWindow, TheLightGunSwitchesReachTheNesFile)
{
    host = psx_host();
    host.platform_name = "NINTENDO ENTERTAINMENT SYSTEM";
    host.player_count = 1;
    host.zapper_offered = 1;
    run("view:controller;wait:6;quit");
    EXPECT_NE(std::string::npos, read_file(dir.file("keybinds.ini")).find("\nmouse = true\n"));
    const std::string mouse = click_on(layout(), "zapper.mouse");
    ASSERT_FALSE(mouse.empty());
    run("view:controller;wait:6;" + mouse + ";wait:4;quit");
    const std::string file = read_file(dir.file("keybinds.ini"));
    EXPECT_NE(std::string::npos, file.find("\nmouse = false\n")) << file;
    EXPECT_NE(std::string::npos, file.find("\ncrosshair = true\n"));
}

// A SNES player on a remembered controller: Save Profile, Rename and Delete Profile in the Controller view
// reach the controller's section of config.ini.
TEST_F(ProfileWindow, SnesProfileButtonsWriteTheControllersSection)
{
    host = psx_host();
    host.platform_name = "SUPER NINTENDO";
    host.player_count = 2;
    settings->player_source[0] = 2;
    std::snprintf(settings->pad_guid[0], sizeof settings->pad_guid[0], "030000005e0400008e02000010010000");
    settings->deadzone[0] = 30;
    const std::string view = "view:controller;player:0;wait:6;";
    run(view + "quit");
    const std::string save = click_on(layout(), "profile.save"), rename = click_on(layout(), "profile.rename");
    ASSERT_FALSE(save.empty() || rename.empty());
    run(view + save + ";wait:3;" + rename + ";wait:4;quit");
    const std::string field = click_on(layout(), "profile.rename_field"), ok = click_on(layout(), "profile.rename_ok");
    ASSERT_FALSE(field.empty() || ok.empty()) << "the rename dialog is open";
    run(view + field + ";wait:2;text:Couch pad;wait:2;" + ok + ";wait:3;quit");
    EXPECT_FALSE(has("profile.rename_field")) << "OK closes the dialog";
    const std::string config = read_file(dir.file("config.ini"));
    const char *section = "[Controller.030000005e0400008e02000010010000]\n";
    ASSERT_NE(std::string::npos, config.find(section)) << config;
    EXPECT_NE(std::string::npos, config.find("Deadzone = 30\n")) << config;
    EXPECT_NE(std::string::npos, config.find("Name = Couch pad\nNameCustom = 1\n")) << config;

    run(view + click_on(layout(), "profile.delete") + ";wait:3;quit");
    const std::string after = read_file(dir.file("config.ini"));
    EXPECT_NE(std::string::npos, after.find("Controls = \nDeadzone = \nName = \nNameCustom = 0\n")) << after;
}

// A Game Boy host: a key captured in a cell's alternate slot lands in runtime_prefs.ini, where the store's
// reader finds it; Reset to Defaults brings the defaults back; Auto Map takes one key per button in order
// and Escape ends it, so a later key binds nothing.
TEST_F(ProfileWindow, GameBoyTableReachesItsPrefsFile)
{
    host = psx_host();
    host.platform_name = "GAME BOY";
    host.player_count = 1;
    const std::string view = "view:controller;player:0;wait:6;";
    run(view + "quit");
    const std::string a_alt = click_on(layout(), "binds:A/alternate"), reset = click_on(layout(), "binds.reset"),
                      auto_map = click_on(layout(), "binds.auto_map");
    ASSERT_FALSE(a_alt.empty() || reset.empty() || auto_map.empty());
    EXPECT_TRUE(has("binds:Select/primary") && has("binds:Select/alternate"));
    const std::string prefs = dir.file("runtime_prefs.ini");
    auto slot = [&](int action, int which) {
        mui_gb_binds_init(prefs.c_str());
        return mui_gb_binds_get_slot(prefs.c_str(), action, which);
    };

    run(view + a_alt + ";wait:3;key:k;wait:3;quit");
    EXPECT_NE(std::string::npos, read_file(prefs).find("keyboard.a.1=key:14\n")) << read_file(prefs);
    EXPECT_EQ(14, slot(4, 1));
    EXPECT_EQ(27, slot(5, 0)) << "b keeps X";

    run(view + reset + ";wait:3;quit");
    EXPECT_EQ(13, slot(4, 1)) << "J again";

    run(view + auto_map + ";wait:3;key:q;wait:3;key:p;wait:3;key:escape;wait:3;key:m;wait:3;quit");
    EXPECT_EQ(20, slot(0, 0)) << "Up takes Q";
    EXPECT_EQ(19, slot(1, 0)) << "Down takes P";
    EXPECT_EQ(80, slot(2, 0)) << "Left keeps its default after Escape";
    for (int action = 0; action < 8; ++action)
        for (int which = 0; which < 2; ++which)
            EXPECT_NE(16, slot(action, which)) << "M was pressed after the sequence ended";
}

// A host that marks its shortcuts as assist tools: the dashboard's header offers "Assist Tools", whose page
// holds the switch and the shortcut table; a key captured there reaches the settings block.
TEST_F(ProfileWindow, AssistToolsFromTheHeader)
{
    host = psx_host();
    static const char *const labels[] = {"Rewind", "Save states"};
    host.assist_mode = 1;
    host.shortcuts_offered = 1;
    host.shortcut_labels = labels;
    host.shortcut_count = 2;
    host.fast_forward_min = 2;
    host.fast_forward_max = 6;
    run("wait:6;quit");
    const std::string header = click_on(layout(), "header.Assist Tools");
    ASSERT_FALSE(header.empty()) << read_file(layout());
    run(header + ";wait:6;quit");
    EXPECT_TRUE(has("assist.enable") && has("assist.ff_speed") && has("assist:1/key"));
    const std::string key = click_on(layout(), "assist:1/key");
    run(header + ";wait:6;" + key + ";wait:3;key:k;wait:3;quit");
    EXPECT_EQ(14, settings->shortcut_key[1]) << "K's scancode";
}

} // namespace
