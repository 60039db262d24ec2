// Settings and dashboard panels that only other hosts reach, drawn without a window under test descriptors:
// the shader presets and their row, the Assist Tools page, the host-BIOS and FMV-optimisation forms of the
// system panel, the MSU-1 rows and the cartridge save rows; and the generic binding table's Auto Map on a
// virtual gamepad. Widgets are found by the layout file and clicked with ImGui's mouse.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_pages.h"

#include "tests/host/launcher_layout.h"

#include "../input/sdl_fixture.h"
#include "headless_imgui.h"
#include "psx_host.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A page drawn headless with the layout file written after each frame; clicks go where it says. One at a
// time: each has its own ImGui context.
class Page {
public:
    Page(TempDir &dir, std::function<void()> draw, float width = 900, float height = 800)
        : ui_(width, height), draw_(std::move(draw)), layout_(dir.file("layout.txt"))
    {
        ::setenv("LNG_LAYOUT_DUMP", layout_.c_str(), 1);
        platform_.window_to_logical = 1.0f;
        launcher_debug_step(&platform_, nullptr);  // notes are taken from the next frame on
        frames(3);
    }
    ~Page() { ::unsetenv("LNG_LAYOUT_DUMP"); }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            ui_.frame(draw_, ImGuiWindowFlags_NoDecoration);
            launcher_debug_step(&platform_, nullptr);
        }
    }
    bool has(const std::string &name) const
    {
        LayoutRect r;
        return layout_rect(layout_, name, &r);
    }
    bool click(const std::string &name)
    {
        LayoutRect r;
        if (!layout_rect(layout_, name, &r))
            return false;
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2(r.x + r.w / 2, r.y + r.h / 2);
        frames(1);
        io.MouseDown[0] = true;
        frames(1);
        io.MouseDown[0] = false;
        frames(2);
        return true;
    }
    const LauncherTheme &theme() const { return ui_.theme; }

private:
    HeadlessImGui ui_;
    std::function<void()> draw_;
    std::string layout_;
    LauncherPlatform platform_{};
};

std::unique_ptr<LauncherModel> model_for(const MirselLauncherCHostDescriptor &d, MirselLauncherCSettings s = {})
{
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    launcher_model_init(m.get(), &s, &d, nullptr);
    return m;
}

void touch(const fs::path &p, const std::string &text = "void main() {}\n")
{
    fs::create_directories(p.parent_path());
    write_file(p.string(), text);
}

// ---- shader presets ----

// Names from the path under the folder, '-', '_' and '/' as spaces, each word capitalised; sorted by bytes;
// hidden parts, other extensions and linked folders stay out; a link to a file counts.
TEST(ShaderPresets, ScanNamesAndOrder)
{
    TempDir dir;
    const fs::path root = fs::path(dir.path) / "shaders";
    for (const char *f : {"crt/crt-royale.glslp", "custom.glsl", "crt.glsl", "crt.GLSLP", "b_side.glsl",
                          "a-b_c d.glsl", "ntsc/mAtrix.glsl", "_wip/test.glsl", ".cache/x.glsl", "notes.txt",
                          "crt/.hidden.glsl"})
        touch(root / f);
    fs::create_directory_symlink(root / "crt", root / "again");
    fs::create_symlink(root / "custom.glsl", root / "linked.glsl");
    std::vector<ShaderPresetEntry> list;
    refresh_shader_presets_in(root.string(), &list);
    std::vector<std::string> names;
    for (const ShaderPresetEntry &e : list)
        names.push_back(e.name);
    EXPECT_EQ((std::vector<std::string>{"A B C D", "B Side", "Crt", "Crt", "Crt Crt Royale", "Custom", "Linked",
                                        "Ntsc MAtrix"}),
              names);
    for (const ShaderPresetEntry &e : list)
        EXPECT_TRUE(fs::path(e.path).is_absolute() && e.path.find('\\') == std::string::npos) << e.path;
    EXPECT_EQ((root / "crt/crt-royale.glslp").generic_string(), list[4].path);

    refresh_shader_presets_in((fs::path(dir.path) / "missing").string(), &list);
    EXPECT_TRUE(list.empty());
}

// A preset matches the stored text that names the same file, whatever the form; a deleted file or an empty
// text matches nothing.
TEST(ShaderPresets, MatchByFileAndStoredText)
{
    TempDir dir;
    const fs::path preset = fs::path(dir.path) / "assets/shaders/a.glsl";
    touch(preset);
    touch(fs::path(dir.path) / "assets/shaders/gone.glsl");
    const fs::path cwd = fs::current_path();
    fs::current_path(fs::path(dir.path));
    const struct {
        const char *stored;
        bool match;
    } cases[] = {{"./assets/shaders/a.glsl", true}, {"assets/shaders/../shaders/a.glsl", true},
                 {"assets/shaders/gone.glsl", false}, {"", false}, {nullptr, false}};
    fs::remove(fs::path(dir.path) / "assets/shaders/gone.glsl");
    for (const auto &c : cases)
        EXPECT_EQ(c.match, shader_path_matches(preset.c_str(), c.stored)) << (c.stored ? c.stored : "null");
    EXPECT_TRUE(shader_path_matches(preset.c_str(), preset.c_str()));

    // A PlayStation host stores the preset relative to the working directory; the SNES under assets/shaders.
    auto psx = model_for(psx_host());
    EXPECT_EQ("assets/shaders/a.glsl", launcher_shader_store_text(psx.get(), preset.string()));
    MirselLauncherCHostDescriptor d = psx_host();
    d.platform_name = "SUPER NINTENDO";
    auto snes = model_for(d);
    EXPECT_EQ("assets/shaders/crt/x.glslp",
              launcher_shader_store_text(snes.get(), launcher_shader_folder() + "/crt/x.glslp"));
    fs::current_path(cwd);
}

TEST(ShaderPresets, FolderUrlIsPercentEncoded)
{
    const struct {
        const char *path, *url;
    } cases[] = {
        {"/opt/game/assets/shaders", "file:///opt/game/assets/shaders"},
        {"/home/u/My Games/a#1/50%/x?y", "file:///home/u/My%20Games/a%231/50%25/x%3Fy"},
        {"/srv/caf\xC3\xA9/it's;$(rm)", "file:///srv/caf%C3%A9/it%27s%3B%24%28rm%29"},
        {"/a/b-c_d.e~f", "file:///a/b-c_d.e~f"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.url, launcher_file_url(c.path)) << c.path;
    const std::string relative = launcher_file_url("assets/shaders");
    EXPECT_EQ("file://" + (fs::current_path() / "assets/shaders").generic_string(), relative);
}

// The row over the real shader folder: a stored file that is no preset reads "Custom" with its disabled item;
// a preset picked stores its relative text, and "None" clears it.
class ShaderRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = launcher_shader_folder();
        made = !fs::exists(folder);
        preset = fs::path(folder) / "pages-test/scan-lines.glsl";
        touch(preset);
        MirselLauncherCHostDescriptor d = psx_host();
        d.shaders_offered = 1;
        m = model_for(d);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(fs::path(folder) / "pages-test", ec);
        if (made)
            fs::remove_all(folder, ec);
    }
    std::string folder;
    bool made = false;
    fs::path preset;
    std::unique_ptr<LauncherModel> m;
    TempDir dir;
};

TEST_F(ShaderRow, CustomPresetAndNone)
{
    launcher_model_set_shader_path(m.get(), dir.file("deleted.glsl").c_str());
    Page page(dir, [&] { draw_shader_row(m.get(), *g_th); });
    ASSERT_TRUE(page.has("shader:combo") && page.has("shader:browse") && page.has("shader:folder"));
    ASSERT_TRUE(page.click("shader:combo"));
    EXPECT_TRUE(page.has("shader:item/custom")) << "the stored file is no preset";
    ASSERT_TRUE(page.has("shader:item:Pages Test Scan Lines"));
    ASSERT_TRUE(page.click("shader:item:Pages Test Scan Lines"));
    EXPECT_TRUE(shader_path_matches(preset.c_str(), m->settings.shader_path)) << m->settings.shader_path;
    EXPECT_FALSE(fs::path(m->settings.shader_path).is_absolute()) << m->settings.shader_path;
    ASSERT_TRUE(page.click("shader:combo"));
    EXPECT_FALSE(page.has("shader:item/custom"));
    ASSERT_TRUE(page.click("shader:item/none"));
    EXPECT_STREQ("", m->settings.shader_path);

    launcher_model_set_shader_path(m.get(), dir.file("deleted.glsl").c_str());
    ASSERT_TRUE(page.click("shader:clear"));
    EXPECT_STREQ("", m->settings.shader_path) << "Clear is enabled for a missing file";
}

// Both forms of the display section carry the row: the short one for a host with none of the full form's
// rows, the full one otherwise.
TEST_F(ShaderRow, InTheShortAndTheFullDisplayForm)
{
    for (int full = 0; full < 2; ++full) {
        MirselLauncherCHostDescriptor d = psx_host();
        d.shaders_offered = d.hd_textures_offered = d.vsync_offered = d.frame_blend_offered = 1;
        d.perspective_textures_offered = full;
        auto host = model_for(d);
        Page page(dir, [&] { draw_display_controls(host.get(), *g_th); });
        EXPECT_TRUE(page.has("shader:combo")) << full;
    }
}

// ---- Assist Tools ----

class AssistPage : public ::testing::Test {
protected:
    void init(int ff_min, int ff_max)
    {
        MirselLauncherCHostDescriptor d = psx_host();
        static const char *const labels[] = {"Rewind", "Save states", "Fast-forward"};
        static const int32_t keys[8] = {66, 67, 68}, pads[8] = {1003, 2, 0};  // F9 F10 F11; a chord, a button
        d.assist_mode = 1;
        d.shortcuts_offered = 1;
        d.shortcut_labels = labels;
        d.shortcut_count = 3;
        d.shortcut_key_defaults = keys;
        d.shortcut_pad_defaults = pads;
        d.fast_forward_min = ff_min;
        d.fast_forward_max = ff_max;
        m = model_for(d);
    }
    std::unique_ptr<LauncherModel> m;
    TempDir dir;
};

TEST_F(AssistPage, SwitchSpeedAndShortcutCaptures)
{
    init(2, 8);
    Page page(dir, [&] { draw_assist_tools(m.get(), *g_th); });
    EXPECT_TRUE(page.has("assist.ff_speed"));
    EXPECT_TRUE(page.has("assist:2/key"));
    EXPECT_FALSE(page.has("assist:0/pad")) << "player 1 is on the keyboard";
    EXPECT_TRUE(page.has("assist.pad_keyboard"));

    ASSERT_TRUE(page.click("assist.enable"));
    EXPECT_EQ(1, m->assist_enabled);
    ASSERT_TRUE(page.click("assist:1/key"));
    EXPECT_TRUE(m->capture_active && m->shortcut_capture);
    EXPECT_EQ(1, m->capture_button);
    EXPECT_FALSE(m->capture_pad);
    launcher_capture_key(m.get(), 'k', 14, 0, false);
    EXPECT_EQ(14, m->settings.shortcut_key[1]);
    EXPECT_FALSE(m->capture_active);
    ASSERT_TRUE(page.click("assist.reset"));
    EXPECT_EQ(67, m->settings.shortcut_key[1]) << "the host's default again";

    // A gamepad player 1 whose pad is not connected still has no Controller column.
    launcher_model_set_source(m.get(), 0, 2, 0, nullptr, "030000005e0400008e02000010010000");
    page.frames(2);
    EXPECT_TRUE(page.has("assist.pad_unplugged"));
    EXPECT_FALSE(page.has("assist:0/pad"));
}

TEST_F(AssistPage, NoSpeedSliderForOneSpeed)
{
    init(3, 3);
    Page page(dir, [&] { draw_assist_tools(m.get(), *g_th); });
    EXPECT_FALSE(page.has("assist.ff_speed"));
    EXPECT_EQ(3, m->settings.fast_forward_speed);
}

// ---- the system panel ----

int verify_ok(const char *path, MirselLauncherCBiosVerify *out)
{
    std::memset(out, 0, sizeof *out);
    out->ok = path && *path;
    return 1;
}

int no_job(const char *, char *, char *, MirselLauncherCProgress, MirselLauncherCJob *) { return 0; }

TEST(SystemPanel, HostBiosForm)
{
    TempDir dir;
    MirselLauncherCHostDescriptor d = psx_host();
    d.bios_selectable = 1;
    d.bios_display_name = "Test BIOS";
    d.bios_verify = verify_ok;  // no file is no BIOS
    auto m = model_for(d);
    Page page(dir, [&] { draw_system_controls(m.get(), *g_th); });
    EXPECT_TRUE(page.has("system:select_bios"));
    EXPECT_FALSE(page.has("system:browse")) << "not the generic form";
    EXPECT_TRUE(page.has("system:status_warn"));
    EXPECT_FALSE(page.has("system:clear")) << "nothing to clear";

    ::setenv("MIRSEL_UI_BUILTIN_FILE_PICKER", "1", 1);
    ASSERT_TRUE(page.click("system:select_bios"));
    EXPECT_TRUE(builtin_picker_active());
    EXPECT_STREQ("Select Test BIOS", builtin_picker_state().title);
    builtin_picker_finish(nullptr);
    ::unsetenv("MIRSEL_UI_BUILTIN_FILE_PICKER");

    const std::string bios = dir.file("bios.bin");
    write_file(bios, std::string(512 * 1024, 'b'));
    launcher_model_request_bios_path(m.get(), bios.c_str());
    ASSERT_STRNE("", m->settings.bios_path);
    page.frames(2);
    EXPECT_TRUE(page.has("system:status_ok"));
    ASSERT_TRUE(page.click("system:clear"));
    EXPECT_STREQ("", m->settings.bios_path);
}

// The PlayStation's generic form: "Use OpenBIOS" only with a file chosen; the FMV optimisation only when
// offered, and enabled only for an identified game while no job runs.
TEST(SystemPanel, OpenBiosAndFmvOptimisation)
{
    TempDir dir;
    MirselLauncherCHostDescriptor d = psx_host();
    d.bios_selectable = 1;
    auto plain = model_for(d);
    {
        Page page(dir, [&] { draw_system_controls(plain.get(), *g_th); });
        EXPECT_TRUE(page.has("system:openbios_disabled"));
        EXPECT_FALSE(page.has("system:pgo") || page.has("system:pgo_disabled")) << "not offered";
    }
    d.pgo_optimize = no_job;
    auto m = model_for(d);
    Page page(dir, [&] { draw_system_controls(m.get(), *g_th); });
    EXPECT_TRUE(page.has("system:pgo_disabled")) << "no game yet";
    m->rom_selected = 1;
    std::strcpy(m->rom_size_text, "--");
    page.frames(2);
    EXPECT_TRUE(page.has("system:pgo_disabled")) << "a game not identified";
    std::strcpy(m->rom_size_text, "512 MB");
    m->job_running = 1;
    page.frames(2);
    EXPECT_TRUE(page.has("system:pgo_disabled")) << "a job runs";
    m->job_running = 0;
    page.frames(2);
    ASSERT_TRUE(page.click("system:pgo"));
    EXPECT_EQ(1, m->pgo_confirm_pending);
}

// ---- MSU-1 ----

TEST(AudioPanel, MsuRowsOnACartridgeHost)
{
    TempDir dir;
    MirselLauncherCHostDescriptor d = psx_host();
    d.platform_name = "SUPER NINTENDO";
    d.msu1_offered = 1;
    d.msu1_text = "Put the .pcm tracks beside the game.";
    auto m = model_for(d);
    {
        Page page(dir, [&] { draw_audio_controls(m.get(), *g_th); });
        EXPECT_TRUE(page.has("msu1:help") && page.has("msu1:folder"));
        ASSERT_TRUE(page.click("msu1:enable"));
        EXPECT_EQ(1, m->settings.msu1_enabled);

        ::setenv("MIRSEL_UI_BUILTIN_FILE_PICKER", "1", 1);
        ASSERT_TRUE(page.click("msu1:browse"));
        ASSERT_TRUE(builtin_picker_active());
        EXPECT_EQ(2, builtin_picker_state().kind);
        EXPECT_STREQ("Select MSU-1 music folder", builtin_picker_state().title);
        builtin_picker_finish(dir.path.c_str());
        ::unsetenv("MIRSEL_UI_BUILTIN_FILE_PICKER");
        EXPECT_STREQ(dir.path.c_str(), m->settings.msu1_dir);
    }

    d.msu1_text = nullptr;
    auto quiet = model_for(d);
    Page other(dir, [&] { draw_audio_controls(quiet.get(), *g_th); });
    EXPECT_TRUE(other.has("msu1:enable"));
    EXPECT_FALSE(other.has("msu1:help"));
}

// ---- cartridge save rows ----

// A Game Boy host's battery save: "no save yet" with Clear disabled; Import copies the chosen file over it
// (keeping the old one as .bak), Clear removes it; the password row edits the host's password file.
TEST(SaveRows, ImportClearAndPassword)
{
    TempDir dir;
    const std::string save = dir.file("game.sav"), chosen = dir.file("other.srm"), pw = dir.file("password.txt");
    write_file(chosen, "NEW SAVE");
    write_file(pw, "ABCD\n");
    MirselLauncherCHostDescriptor d = psx_host();
    d.platform_name = "GAME BOY";
    d.battery_save_path = save.c_str();
    d.password_text_path = pw.c_str();
    auto m = model_for(d);
    ASSERT_TRUE(avail_save(m.get()));
    Page page(dir, [&] { draw_save_row(m.get(), *g_th); });
    EXPECT_TRUE(page.has("save:none") && page.has("save:clear_disabled"));
    EXPECT_TRUE(page.has("save:password_edit"));

    ::setenv("MIRSEL_UI_BUILTIN_FILE_PICKER", "1", 1);
    ASSERT_TRUE(page.click("save:import"));
    ASSERT_TRUE(builtin_picker_active());
    EXPECT_STREQ("Import SRAM save", builtin_picker_state().title);
    builtin_picker_finish(chosen.c_str());
    ::unsetenv("MIRSEL_UI_BUILTIN_FILE_PICKER");
    EXPECT_EQ("NEW SAVE", read_file(save));
    page.frames(2);
    EXPECT_TRUE(page.has("save:file"));

    write_file(chosen, "NEWER");
    launcher_model_import_sram(m.get(), chosen.c_str());
    EXPECT_EQ("NEW SAVE", read_file(save + ".bak"));
    ASSERT_TRUE(page.click("save:clear"));
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ("NEWER", read_file(save + ".bak"));

    EXPECT_STREQ("ABCD", m->password);
    ASSERT_TRUE(page.click("save:password_edit"));
    ASSERT_TRUE(page.has("save:password_field"));
    ASSERT_TRUE(page.click("save:password_field"));
    ImGuiIO &io = ImGui::GetIO();
    io.AddInputCharactersUTF8("EF");
    page.frames(2);
    ASSERT_TRUE(page.click("save:password_save"));
    EXPECT_STREQ("ABCDEF", m->password);
    EXPECT_NE(std::string::npos, read_file(pw).find("ABCDEF"));
    EXPECT_TRUE(page.has("save:password_edit")) << "editing ends";
}

// ---- Auto Map on a gamepad ----

// A SNES player on a virtual pad: Auto Map starts no step while the pad is held, takes one input per step
// in the table's order, waits for the pad to be let go before the next, and Escape ends it.
class AutoMapPad : public SdlFixture {
protected:
    void SetUp() override
    {
        SdlFixture::SetUp();
        MirselLauncherCHostDescriptor d = psx_host();
        d.platform_name = "SUPER NINTENDO";
        m = model_for(d);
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
    void frame_body()
    {
        g_pad_count = launcher_input_poll(g_pads, 8, 0);
        launcher_binds_hydrate_snes_pad_names(m.get(), g_pads, g_pad_count);
        launcher_capture_pad_step(m.get());
        draw_controller_config_view(m.get(), *g_th);
    }
    TempDir dir;
    std::unique_ptr<LauncherModel> m;
    std::string config, keybinds;
};

TEST_F(AutoMapPad, EachStepWaitsForTheRelease)
{
    VirtualPad &pad = add_pad("Pad A");
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    ASSERT_EQ(1, g_pad_count);
    launcher_model_set_source(m.get(), 0, 2, g_pads[0].id, g_pads[0].name, g_pads[0].guid);
    m->config_player = 0;
    Page page(dir, [&] { frame_body(); }, 1100, 880);
    ASSERT_TRUE(page.has("binds.auto_map"));
    const int south = sdl3::SDL_GAMEPAD_BUTTON_SOUTH, east = sdl3::SDL_GAMEPAD_BUTTON_EAST;

    pad.button(south, true);  // held from before the sequence starts
    ASSERT_TRUE(page.click("binds.auto_map"));
    page.frames(2);
    EXPECT_FALSE(m->capture_active) << "no step while the pad is held";
    pad.button(south, false);
    page.frames(1);
    ASSERT_TRUE(m->capture_active && m->capture_pad);
    const int first = m->capture_button;
    const std::string before = m->pad_text[0][first];
    page.frames(1);  // the new capture sees the pad at rest

    pad.button(east, true);
    page.frames(1);
    EXPECT_NE(before, m->pad_text[0][first]) << "the first step took the button";
    page.frames(3);
    EXPECT_FALSE(m->capture_active) << "the next step waits while the button is held";
    pad.button(east, false);
    page.frames(1);
    ASSERT_TRUE(m->capture_active);
    EXPECT_NE(first, m->capture_button) << "the second button of the table";

    launcher_capture_key(m.get(), 27, 41, 0, false);  // Escape
    page.frames(3);
    EXPECT_FALSE(m->capture_active) << "Escape ends the sequence";
    EXPECT_FALSE(page.has("binds.cancel_auto_map"));
}

}  // namespace
