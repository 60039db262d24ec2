// The other consoles' binding stores: the files each writes come out byte for byte, what a hand-edited
// file holds reads back as its store's rules say, and the binding manager sends each change to its store.
#include "launcher/gb_binds.h"
#include "launcher/genesis_binds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/n64_binds.h"
#include "launcher/nes_binds.h"
#include "launcher/pad_binds.h"
#include "launcher/snes_binds.h"
#include "launcher/two_player_binds.h"

#include "../input/temp_dir.h"
#include "psx_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Drives the binding stores of five consoles through real files in temporary folders, both by
// their own functions and through the launcher's binding manager. A test typically writes or edits
// a file, has the store load it, changes a binding, then compares the returned code, the text
// shown in the model and the file itself, often against a stored golden copy. Some stores hold
// their bindings outside the model, so tests reset or load them before checking, and load again to
// see what a restart would read. The NES and Genesis store functions count players from 0, the
// manager's from 1.
std::string golden(const char *name)
{
    return read_text(std::string(KORVALITH_SOURCE_DIR) + "/tests/launcher/console_golden/" + name);
}

// A match counts when it starts the text or follows a line break, so a longer line that merely
// ends in the same words is passed over. The last line needs its own line break to count, and line
// must not be empty, because the search moves on by its length.
int count_lines(const std::string &text, const std::string &line)
{
    int n = 0;
    for (size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size())
        if (at == 0 || text[at - 1] == '\n')
            ++n;
    return n;
}

// A model of a console with two players (or more, where the console takes them), its binding files in a
// temporary folder.
class ConsoleModel {
public:
    explicit ConsoleModel(const char *platform, int players = 2, bool host_shortcuts = false)
    {
        MirselLauncherCHostDescriptor d = psx_host();
        d.platform_name = platform;
        d.player_count = players;
        d.shortcuts_offered = host_shortcuts;
        launcher_model_init(m.get(), &settings, &d, nullptr);
    }
    void load(const char *keys_name)
    {
        // Both paths stay in members, so the pointers passed on outlive this call and tests can
        // read the files later. A null keys_name passes null for the second file. Standard output
        // is captured and dropped, since stores report there what they load or write.
        config = dir.file("config.ini");
        keys = keys_name ? dir.file(keys_name) : std::string();
        testing::internal::CaptureStdout();
        launcher_binds_load(m.get(), config.c_str(), keys_name ? keys.c_str() : nullptr);
        testing::internal::GetCapturedStdout();
    }
    void gamepad(int p, const char *guid, const char *name = "Pad")
    {
        // p counts from 0 here, but the manager's calls count from 1: gamepad(2, ...) sets up the
        // player that launcher_binds_set_pad_button calls 3. The 2 is the source value of a
        // gamepad, and 7 + p gives each player a different number.
        launcher_model_set_source(m.get(), p, 2, 7 + p, name, guid);
    }
    TempDir dir;
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings settings{};
    std::string config, keys;
};

const char k_guid_a[] = "030000005e0400008e02000010010000";
const char k_guid_b[] = "03000000de2800000112000011010000";

} // namespace

// ---- the two-player keyboard store ----

class TwoPlayerStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two tables belong to the process, not to this fixture, so bindings set by one test
        // would show up in the next without these resets.
        mirselui_keybinds_reset_player(1);
        mirselui_keybinds_reset_player(2);
    }
    int init(const std::string &path)
    {
        testing::internal::CaptureStdout();
        const int status = mirselui_keybinds_init(path.c_str());
        out = testing::internal::GetCapturedStdout();
        return status;
    }
    TempDir dir;
    std::string out;
};

TEST_F(TwoPlayerStore, MissingFileIsWrittenWithBothPlayersAndTheDefaults)
{
    ASSERT_EQ(0, init(dir.file("keybinds.ini")));
    EXPECT_EQ(read_text(dir.file("keybinds.ini")), golden("two_player_fresh.ini"));
    EXPECT_EQ(out, "[Keybinds] Wrote " + dir.file("keybinds.ini") + "\n");
    EXPECT_EQ(16, mirselui_keybinds_button_count());
    EXPECT_STREQ("r3", mirselui_keybinds_button_name(15));
    EXPECT_STREQ("?", mirselui_keybinds_button_name(16));
}

TEST_F(TwoPlayerStore, FileValuesReadAsTheStoreTakesThem)
{
    write_file(dir.file("keybinds.ini"),
               "[player1]\n"
               "A = Q\n"            // upper-case keys count
               "  Start=esc  \n"    // an alias SDL does not know
               "select = lctrl\n"
               "x = Nonsense\n"     // unknown: unbound
               "y = None\n"
               "[Player2]\n"        // section names are exact
               "a = W\n"
               "[player2]\n"
               "b = Left Shift\n"
               "[player1]\n"        // a second section overrides what it names
               "l = P\n"
               "; r = T\n");
    ASSERT_EQ(0, init(dir.file("keybinds.ini")));
    // Codes are SDL scancodes. Player 1's a stays 20 (Q) although a second [player1] section
    // follows, since that section replaces just l, now 19 (P). The r line there is commented out,
    // so r keeps 25. [Player2] is skipped, so player 2's a keeps 27 instead of W's 26.
    struct Case {
        int player, button;
        int32_t code;
    } cases[] = {
        {1, 0, 20}, {1, 6, 41}, {1, 7, 224}, {1, 2, 0}, {1, 3, 0}, {1, 4, 19}, {1, 5, 25},
        {2, 0, 27}, {2, 1, 225}, {2, 6, 40},
        {0, 0, 20}, {3, 0, 20},  // any player but 2 reads the first table
        {1, 16, 0}, {1, -1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.code, mirselui_keybinds_get_button(c.player, c.button)) << c.player << " " << c.button;
    EXPECT_EQ(out, "[Keybinds] Loaded " + dir.file("keybinds.ini") + "\n");
}

TEST_F(TwoPlayerStore, ResetSaveAndTheButtonWord)
{
    ASSERT_EQ(0, init(dir.file("keybinds.ini")));
    // Distinct values per player and button make a stray write visible: after player 2 alone is
    // reset, player 1's button 5 must still read 105, while player 2's a is back at 27 and its
    // last two buttons are unbound.
    for (int b = 0; b < 16; ++b) {
        mirselui_keybinds_set_button(1, b, 100 + b);
        mirselui_keybinds_set_button(2, b, 200 + b);
    }
    mirselui_keybinds_reset_player(2);
    EXPECT_EQ(27, mirselui_keybinds_get_button(2, 0));
    EXPECT_EQ(0, mirselui_keybinds_get_button(2, 14));
    EXPECT_EQ(0, mirselui_keybinds_get_button(2, 15));
    EXPECT_EQ(105, mirselui_keybinds_get_button(1, 5));

    mirselui_keybinds_reset_player(1);
    mirselui_keybinds_set_button(1, 14, 516);  // a mouse button has no key name
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, mirselui_keybinds_save());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text(dir.file("keybinds.ini")), golden("two_player_fresh.ini"));

    // The array is indexed by scancode. Keys 27 and 82 together give 0x88, one bit each; key 40
    // adds 0x100 without disturbing them. A null state reads as nothing pressed.
    uint8_t state[512] = {};
    state[27] = state[82] = 1;  // a (X) and up
    EXPECT_EQ(0x88, mirselui_keybinds_read_player(state, 1));
    state[40] = 1;
    EXPECT_EQ(0x188, mirselui_keybinds_read_player(state, 1));
    EXPECT_EQ(0, mirselui_keybinds_read_player(nullptr, 1));
}

TEST_F(TwoPlayerStore, TheFileIsKeybindsIniInThePathsFolder)
{
    ASSERT_EQ(0, init(dir.file("settings.cfg")));
    EXPECT_EQ(dir.file("keybinds.ini"), mirselui_keybinds_path());
    EXPECT_FALSE(read_text(dir.file("keybinds.ini")).empty());
    // A path without a folder puts the file in the current one, so the test moves into its
    // temporary folder and back again. The checks in between are EXPECT, which carry on after a
    // failure, so the way back is still taken.
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(0, init("no-folder.cfg"));
    EXPECT_STREQ("keybinds.ini", mirselui_keybinds_path());
    std::filesystem::current_path(before);
    init(dir.file("keybinds.ini"));
    EXPECT_EQ(-1, init(dir.file("missing/keybinds.ini")));  // cannot be created: reported
}

// ---- SNES: gamepad orders and controller profiles in config.ini ----

class SnesBinds : public ::testing::Test {
protected:
    SnesBinds() : c("SUPER NINTENDO") {}
    void SetUp() override
    {
        mirselui_keybinds_reset_player(1);
        mirselui_keybinds_reset_player(2);
        c.load("keybinds.ini");
    }
    const char *pad(int p, int row) { return c.m->pad_text[p][row]; }
    ConsoleModel c;
};

TEST_F(SnesBinds, TheDefaultOrderAndAHandEditedOne)
{
    const char *defaults[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A",
                                "Y",        "X",          "L1",         "R1",          "Start", "Back"};
    for (int row = 0; row < 12; ++row)
        EXPECT_STREQ(defaults[row], pad(0, row)) << row;
    EXPECT_STREQ("(unbound)", c.m->key_text[2][0]);
    EXPECT_STREQ("Up", c.m->key_text[0][0]);
    EXPECT_STREQ("X", c.m->key_text[1][4]);  // SNES A on X

    // Section and key names match whatever their letter case, and the part after # is dropped.
    // Player 2's list has just two pieces, so rows 0 and 1 change to Y and X while row 2 keeps its
    // default, D-Pad Left.
    write_file(c.config, "[gamepadmap]\ncontrolsp2 = Y, X  # swapped\n[GamepadMap]\nControls = r2\n");
    launcher_binds_refresh(c.m.get());
    EXPECT_STREQ("Y", pad(1, 0));
    EXPECT_STREQ("X", pad(1, 1));
    EXPECT_STREQ("D-Pad Left", pad(1, 2));
    EXPECT_STREQ("R2", pad(0, 0));

    SnesOrder order;
    write_file(c.config, "[GamepadMap]\nControls = a,b,c,d,e,f,g,h,i,j,k,l,m,n\n");
    snes_gamepad_read_config_order(0, order);
    EXPECT_STREQ("l", order[11]);  // pieces after the twelfth are dropped
}

TEST_F(SnesBinds, BindingARowWritesTheWholeOrder)
{
    // The cases run in order on one file, so a later line still carries the earlier changes. Rows
    // are not file positions: row 4 changes the seventh piece (B to A), row 8 the eleventh (Lb to
    // L2) and row 11 the fifth, which is left empty. Type 1 is a button, type 2 an axis with a
    // direction, and type 0 unbinds. A refused change has to leave the file equal to last.
    struct Case {
        int row, type, code, direction;
        int status;
        const char *shown;
        const char *controls;  // the line after the change, or null when nothing changes
    } cases[] = {
        {4, 1, 0, 0, 0, "A", "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A, Y, X, Lb, Rb"},
        {8, 2, 4, 1, 0, "L2", "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A, Y, X, L2, Rb"},
        {8, 2, 4, -1, -1, "L2", nullptr},  // a trigger pushed the other way
        {8, 2, 0, 1, -1, "L2", nullptr},   // the left stick
        {8, 1, 15, 0, -1, "L2", nullptr},  // no such button
        {12, 1, 0, 0, -1, nullptr, nullptr},
        {11, 0, 0, 0, 0, "(unbound)", "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, , Start, A, A, Y, X, L2, Rb"},
    };
    std::string last;
    for (const Case &k : cases) {
        EXPECT_EQ(k.status, launcher_binds_set_pad_button(c.m.get(), 1, k.row, k.type, k.code, k.direction)) << k.row;
        const std::string now = read_text(c.config);
        if (k.controls) {
            EXPECT_EQ(now, std::string("[GamepadMap]\n") + k.controls + "\n") << k.row;
            EXPECT_STREQ(k.shown, pad(0, k.row));
        } else {
            EXPECT_EQ(now, last) << k.row;
        }
        last = now;
    }
    // Rows 4 and 5 now both show A: giving a button to one row does not take it from another.
    EXPECT_STREQ("A", pad(0, 5));
    // Reading the file again shows that the empty piece means unbound; it is not filled with the
    // default, Back.
    launcher_binds_refresh(c.m.get());
    EXPECT_STREQ("(unbound)", pad(0, 11));
    EXPECT_STREQ("A", pad(0, 4));

    EXPECT_EQ(0, launcher_binds_reset_player(c.m.get(), 1));
    EXPECT_STREQ("Back", pad(0, 11));
    EXPECT_EQ(-1, launcher_binds_set_pad_button(c.m.get(), 3, 0, 1, 0, 0));
}

TEST_F(SnesBinds, ControllerProfilesSaveApplyRenameAndDelete)
{
    c.gamepad(0, k_guid_a, "Pad One");
    c.m->settings.deadzone[0] = 22;
    ASSERT_EQ(0, launcher_binds_set_pad_button(c.m.get(), 1, 4, 1, 3, 0));
    EXPECT_EQ(0, launcher_binds_snes_profile_exists(c.m.get(), 1));
    ASSERT_EQ(0, launcher_binds_save_snes_gamepad(c.m.get(), 1));
    ASSERT_EQ(0, launcher_binds_rename_snes_gamepad(c.m.get(), 1, "Couch pad"));
    EXPECT_EQ(read_text(c.config), golden("snes_config.ini"));
    EXPECT_EQ(1, launcher_binds_snes_profile_exists(c.m.get(), 1));

    // Another pad's order in GamepadMap; the profile brings the saved one back.
    ASSERT_EQ(0, launcher_binds_reset_player(c.m.get(), 1));
    // Zeroed so that the 22 below can come from the profile alone. The reset before it put the
    // default order back, so the Y in row 4 has to be restored as well.
    c.m->settings.deadzone[0] = 0;
    ASSERT_EQ(0, launcher_binds_apply_snes_pad_profile(c.m.get(), 1));
    EXPECT_STREQ("Y", pad(0, 4));
    EXPECT_EQ(22, c.m->settings.deadzone[0]);
    EXPECT_STREQ("Couch pad", c.m->pad_display_name[0]);

    // The text goes straight into the file and the profile is applied again, so the limits are
    // enforced on reading: 250 becomes 100 and -5 becomes 0.
    for (auto [text, applied] : {std::pair{"250", 100}, {"-5", 0}}) {
        launcher_ini_kv_write(c.config.c_str(), "Controller.030000005e0400008e02000010010000", "Deadzone", text);
        launcher_binds_apply_snes_pad_profile(c.m.get(), 1);
        EXPECT_EQ(applied, c.m->settings.deadzone[0]) << text;
    }

    const std::string map_before = read_text(c.config).substr(0, read_text(c.config).find("[Controller."));
    ASSERT_EQ(0, launcher_binds_delete_snes_gamepad(c.m.get(), 1));
    EXPECT_EQ(0, launcher_binds_snes_profile_exists(c.m.get(), 1));
    ASSERT_EQ(0, launcher_binds_apply_snes_pad_profile(c.m.get(), 1));
    EXPECT_EQ(10, c.m->settings.deadzone[0]);
    EXPECT_STREQ("Couch pad", c.m->pad_display_name[0]);
    EXPECT_EQ(map_before, read_text(c.config).substr(0, read_text(c.config).find("[Controller.")));
    char value[8];
    EXPECT_EQ(1, snes_profile_get(k_guid_a, "NameCustom", value, sizeof value));
    EXPECT_STREQ("0", value);
    EXPECT_EQ(0, snes_profile_get(k_guid_a, "Name", value, sizeof value));  // emptied, the section kept

    c.m->settings.pad_guid[1][0] = 0;
    EXPECT_EQ(-1, launcher_binds_save_snes_gamepad(c.m.get(), 2));  // no identifier
    EXPECT_EQ(-1, launcher_binds_rename_snes_gamepad(c.m.get(), 1, ""));
}

TEST_F(SnesBinds, OnePadGoesToTheFirstGamepadPlayerOnly)
{
    c.m->settings.player_source[0] = c.m->settings.player_source[1] = 2;
    LauncherPad pads[2] = {{3, "Pad One", "", 0, 0.0f}, {4, "Pad Two", "", 0, 0.0f}};
    std::strcpy(pads[0].guid, k_guid_a);
    std::strcpy(pads[1].guid, k_guid_a);  // the same pad model twice has one identifier
    // One pad, two gamepad players: player 1 takes it and player 2 stays empty. A second pad with
    // the same identifier changes nothing, as an identifier already held is not given out twice.
    // Once the second pad has its own, player 2 gets its name and index too.
    launcher_binds_hydrate_snes_pad_names(c.m.get(), pads, 1);
    EXPECT_STREQ(k_guid_a, c.m->settings.pad_guid[0]);
    EXPECT_STREQ("", c.m->settings.pad_guid[1]);
    launcher_binds_hydrate_snes_pad_names(c.m.get(), pads, 2);
    EXPECT_STREQ("", c.m->settings.pad_guid[1]);
    std::strcpy(pads[1].guid, k_guid_b);
    launcher_binds_hydrate_snes_pad_names(c.m.get(), pads, 2);
    EXPECT_STREQ(k_guid_b, c.m->settings.pad_guid[1]);
    EXPECT_STREQ("Pad Two", c.m->pad_display_name[1]);
    EXPECT_EQ(4, c.m->pad_device_index[1]);
}

TEST(SnesPadStore, TablesAndTheInputIniInstance)
{
    // Position in the stored order for each row on screen. The order has Back and Start at 4 and
    // 5, ahead of the face buttons, while the screen lists Start and Back last, so row 10 maps to
    // 5 and row 11 to 4.
    const int rows[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    for (int r = 0; r < 12; ++r)
        EXPECT_EQ(rows[r], mui_snes_pad_binds_index_from_ui(r));
    EXPECT_EQ(-1, mui_snes_pad_binds_index_from_ui(12));
    // Names match whatever their letter case but must match whole: a known name repeated four
    // times finds nothing, like an unknown, empty or null entry. EXPECT_STREQ treats two null
    // pointers as equal, so nullptr can stand for no result.
    struct Token {
        const char *entry, *source;
    } tokens[] = {{"DpadUp", "dpup"}, {"LB", "leftshoulder"}, {"r1", "rightshoulder"}, {"L3", "leftstick"},
                  {"Guide", "guide"}, {"Paddle1", nullptr},   {"", nullptr},            {nullptr, nullptr},
                  {"dpadupdpadupdpadupdpadup", nullptr}};
    for (const Token &t : tokens) {
        const char *got = mui_snes_pad_binds_legacy_token(t.entry);
        EXPECT_STREQ(t.source, got) << (t.entry ? t.entry : "null");
    }
    char label[32];
    for (auto [entry, shown] : {std::pair{"lb", "L1"}, {"R2", "R2"}, {"l3", "L3"}, {"LX", "LX"}, {"start", "Start"}}) {
        snes_gamepad_label(entry, label);
        EXPECT_STREQ(shown, label) << entry;
    }
    TempDir dir;
    const std::string ini = dir.file("input.ini");
    ASSERT_EQ(0, mui_pad_binds_init(&kSnesPadSpec, ini.c_str()));
    ASSERT_EQ(0, mui_pad_binds_set(&kSnesPadSpec, ini.c_str(), k_guid_a, 6, 1, 0, 0));
    EXPECT_EQ(read_text(ini), golden("snes_input.ini"));
}

// ---- N64: input.cfg and the N64 gamepad profiles ----

TEST(N64Store, TheDefaultFileHas43Lines)
{
    TempDir dir;
    const std::string cfg = dir.file("input.cfg");
    ASSERT_EQ(0, mui_n64_binds_init(cfg.c_str()));
    ASSERT_EQ(0, mui_n64_binds_reset_device(cfg.c_str(), 0));
    const std::string text = read_text(cfg);
    EXPECT_EQ(text, golden("n64_input.cfg"));
    EXPECT_EQ(43, std::count(text.begin(), text.end(), '\n'));
    // Devices are 0 for the keyboard and 1 for the gamepad, and inputs end at 17, so device 2 and
    // input 18 are refused. The last call fails because its folder does not exist.
    EXPECT_EQ(-1, mui_n64_binds_reset_device(cfg.c_str(), 2));
    EXPECT_EQ(-1, mui_n64_binds_set(cfg.c_str(), 0, 18, 0, 1, 4));
    EXPECT_EQ(-1, mui_n64_binds_set(dir.file("no/input.cfg").c_str(), 0, 0, 0, 1, 4));
}

TEST(N64Store, HandEditedLinesReadByTheStoresRules)
{
    TempDir dir;
    const std::string cfg = dir.file("input.cfg");
    write_file(cfg,
               "kb.Z.1=key:6\n"       // before its primary: lost
               "kb.Z.0=key:7\n"
               "kb.START.0=key:9\n"
               "kb.START.1=key:10\n"  // after it: kept
               "KB.A.0=key:11\n"      // device words are lower case
               "pad.start.0=button:3\n"  // input names upper case
               "pad.A.0=joyaxis-:2\n"
               "pad.B.0=wobble:2\n"
               "pad.L.0=button:x\n"
               "pad.R.2=button:3\n"
               "pad.R.0=none\n"
               "kb.L=key:3\n"
               "# kb.B.0=key:12\n");
    ASSERT_EQ(0, mui_n64_binds_init(cfg.c_str()));
    // A line that is not understood leaves the default standing: the keyboard's A still reads 27,
    // pad.B button 1 and pad.L button 9. The word none is understood, so pad.R becomes unbound
    // (kind 0, code -1). A primary line clears the secondary, which is why the earlier kb.Z.1 is
    // gone and the later kb.START.1 stays.
    struct Case {
        int device, input, slot, kind, code;
    } cases[] = {
        {0, 2, 0, 1, 7},  {0, 2, 1, 0, -1}, {0, 3, 0, 1, 9},  {0, 3, 1, 1, 10}, {0, 0, 0, 1, 27}, {1, 3, 0, 2, 6},
        {1, 0, 0, 7, 2},  {1, 1, 0, 2, 1},  {1, 8, 0, 2, 9},  {1, 9, 0, 0, -1}, {0, 8, 0, 1, 20}, {0, 1, 0, 1, 29},
        {2, 0, 0, 0, -1}, {0, 0, 2, 0, -1},
    };
    for (const Case &c : cases) {
        int kind = 99, code = 99;
        mui_n64_binds_get(cfg.c_str(), c.device, c.input, c.slot, &kind, &code);
        EXPECT_EQ(c.kind, kind) << c.device << "." << c.input << "." << c.slot;
        EXPECT_EQ(c.code, code) << c.device << "." << c.input << "." << c.slot;
    }
}

TEST(N64Store, Labels)
{
    // Kind 1 is a key, 2 a button, 3 and 4 an axis pushed to plus and minus, and 5 to 7 the
    // numbered joystick button, plus axis and minus axis. Codes without a name fall back to a
    // number or a general word, and no binding or an unknown kind shows a dash. A trigger reads RT
    // even with kind 4.
    struct Case {
        int kind, code;
        const char *text;
    } cases[] = {{1, 4, "A"},        {1, 600, "Key 600"}, {2, 9, "LB"},         {2, 15, "Button"},
                 {3, 1, "L-Stick Down"}, {4, 3, "R-Stick Up"}, {4, 5, "RT"},     {3, 6, "Axis+"},
                 {5, 4, "Btn 4"},    {6, 1, "Axis 1+"},  {7, 3, "Axis 3-"},     {0, -1, "\xE2\x80\x94"},
                 {9, 0, "\xE2\x80\x94"}};
    for (const Case &c : cases) {
        char out[32];
        mui_n64_binds_label(c.kind, c.code, out, sizeof out);
        EXPECT_STREQ(c.text, out) << c.kind << " " << c.code;
    }
    // With a size of 0 there is no room even for the terminator, so the buffer must stay as it
    // was.
    char small[4] = "xyz";
    mui_n64_binds_label(3, 1, small, 0);
    EXPECT_STREQ("xyz", small);
}

TEST(N64Binds, TheManagerWritesBothFiles)
{
    ConsoleModel c("NINTENDO 64", 8);
    c.load("input.cfg");
    EXPECT_STREQ("X", c.m->key_text[0][0]);
    EXPECT_STREQ("X", c.m->key_text[6][0]);  // the keyboard is shared
    EXPECT_STREQ("lefttrigger+", c.m->pad_text[0][2]);

    ASSERT_EQ(0, launcher_binds_set_button(c.m.get(), 2, 10, 82));
    EXPECT_STREQ("Up", c.m->key_text[0][10]);
    EXPECT_EQ(1, count_lines(read_text(c.keys), "kb.C_UP.0=key:82"));

    // Players 3 and 5 share one identifier, so deleting its profile below has to affect both.
    c.gamepad(2, k_guid_a, "Gamepad");
    c.gamepad(4, k_guid_a, "Gamepad");
    ASSERT_EQ(0, launcher_binds_set_pad_button(c.m.get(), 3, 0, 2, 3, -1));
    EXPECT_EQ(1, count_lines(read_text(c.keys), "pad.A.0=axis-:3"));
    EXPECT_STREQ("righty-", c.m->pad_text[2][0]);
    ASSERT_EQ(0, launcher_binds_set_pad_button(c.m.get(), 3, 1, 0, 0, 0));  // unbinding writes no line
    EXPECT_EQ(std::string::npos, read_text(c.keys).find("pad.B.0"));
    mui_n64_binds_init(c.keys.c_str());
    int kind, code;
    mui_n64_binds_get(c.keys.c_str(), 1, 1, 0, &kind, &code);
    EXPECT_EQ(2, kind);  // the default returns at the next start
    EXPECT_EQ(1, code);

    ASSERT_EQ(0, launcher_binds_set_field(c.m.get(), 1, 4, 1, 1, 26));  // kind 1: the keyboard
    EXPECT_EQ(1, count_lines(read_text(c.keys), "kb.DPAD_UP.1=key:26"));
    ASSERT_EQ(0, launcher_binds_set_field(c.m.get(), 3, 4, 1, 5, 2));  // player 3 is on a gamepad
    EXPECT_EQ(1, count_lines(read_text(c.keys), "pad.DPAD_UP.1=joybtn:2"));

    ASSERT_EQ(0, launcher_binds_save_n64_gamepad(c.m.get(), 3));
    // No name was given, so one is built from an ellipsis and the identifier's last eight
    // characters. The literal is split because a hex escape takes in the hex digits that follow
    // it, and 10010000 would become part of the escape.
    EXPECT_STREQ("Controller \xE2\x80\xA6" "10010000", c.m->pad_display_name[2]);
    char name[64];
    mui_pad_binds_name(&kN64PadSpec, c.dir.file("input.ini").c_str(), k_guid_a, name, sizeof name);
    EXPECT_STREQ("Controller \xE2\x80\xA6" "10010000", name);
    EXPECT_EQ(read_text(c.dir.file("input.ini")), golden("n64_input.ini"));

    ASSERT_EQ(0, launcher_binds_delete_n64_gamepad(c.m.get(), 3));
    // Both players with the deleted identifier drop from source 2 to 1, and player 5's identifier
    // is emptied. The rename is then refused, as player 3 has no gamepad to name.
    EXPECT_EQ(1, c.m->settings.player_source[2]);
    EXPECT_EQ(1, c.m->settings.player_source[4]);
    EXPECT_STREQ("", c.m->settings.pad_guid[4]);
    EXPECT_EQ(-1, launcher_binds_rename_n64_gamepad(c.m.get(), 3, "X"));
}

// ---- NES: keybinds.ini with the light gun and the camera ----

TEST(NesStore, TheNewFileAndAnOldOne)
{
    TempDir dir;
    const std::string ini = dir.file("keybinds.ini");
    ASSERT_EQ(0, mui_nes_binds_init(ini.c_str()));
    EXPECT_EQ(read_text(ini), golden("nes_fresh.ini"));
    EXPECT_EQ(49, mui_nes_binds_get(ini.c_str(), 0, 7));  // select and player 2's start share Backslash
    EXPECT_EQ(49, mui_nes_binds_get(ini.c_str(), 1, 6));

    // An older layout with no camera section. Upper-case UP is read for player 3 (12 is I), and
    // player 4, not mentioned, stays unbound. Of the two switches, YES counts as on and the word
    // on does not.
    write_file(ini,
               "[player1]\na = rshift\n"
               "[player3]\nUP = I\n"
               "[gamepad1]\na = b\n"
               "[zapper]\nmouse = YES\ncrosshair = on\n");
    ASSERT_EQ(0, mui_nes_binds_init(ini.c_str()));
    EXPECT_EQ(229, mui_nes_binds_get(ini.c_str(), 0, 4));
    EXPECT_EQ(12, mui_nes_binds_get(ini.c_str(), 2, 0));
    EXPECT_EQ(0, mui_nes_binds_get(ini.c_str(), 3, 0));
    int mouse = -1, crosshair = -1;
    mui_nes_zapper_get(ini.c_str(), &mouse, &crosshair);
    EXPECT_EQ(1, mouse);
    EXPECT_EQ(0, crosshair);
    ASSERT_EQ(0, mui_nes_binds_set(ini.c_str(), 0, 4, 229));
    ASSERT_EQ(0, mui_nes_binds_reset(ini.c_str(), 2));
    EXPECT_EQ(read_text(ini), golden("nes_old.ini"));  // the camera keys added, the alias rewritten

    // Here 1, True and yes turn the switch on; the word on and an empty value count as off instead
    // of keeping the default, which is on.
    for (auto [value, on] : {std::pair{"1", 1}, {"True", 1}, {"yes", 1}, {"on", 0}, {"", 0}}) {
        write_file(ini, std::string("[zapper]\nmouse = ") + value + "\n");
        mui_nes_binds_init(ini.c_str());
        mui_nes_zapper_get(ini.c_str(), &mouse, nullptr);
        EXPECT_EQ(on, mouse) << value;
    }
    EXPECT_EQ(-1, mui_nes_binds_set(ini.c_str(), 4, 0, 4));
    EXPECT_EQ(0, mui_nes_camera_bind_get(ini.c_str(), 12));
}

TEST(NesBinds, TheManagerCameraAndLightGun)
{
    ConsoleModel c("NINTENDO ENTERTAINMENT SYSTEM", 4);
    c.load("keybinds.ini");
    EXPECT_STREQ("Z", c.m->key_text[0][4]);
    EXPECT_STREQ("(unbound)", c.m->key_text[2][0]);
    EXPECT_STREQ("Keypad 8", c.m->camera_key_text[0]);
    EXPECT_EQ(1, c.m->zapper_mouse);

    ASSERT_EQ(0, launcher_binds_set_camera(c.m.get(), 3, 0));  // Backspace in a camera capture
    EXPECT_STREQ("(unbound)", c.m->camera_key_text[3]);
    EXPECT_EQ(1, count_lines(read_text(c.keys), "look_right = None"));
    ASSERT_EQ(0, launcher_binds_reset_camera(c.m.get()));
    EXPECT_STREQ("Keypad 6", c.m->camera_key_text[3]);

    // This call takes no model, yet the change lands in the file loaded above, so the manager
    // keeps that path itself.
    ASSERT_EQ(0, launcher_binds_set_zapper(0, 1));
    EXPECT_EQ(1, count_lines(read_text(c.keys), "mouse = false"));
    ASSERT_EQ(0, launcher_binds_set_button(c.m.get(), 3, 0, 26));
    EXPECT_STREQ("W", c.m->key_text[2][0]);
    ASSERT_EQ(0, launcher_binds_set_button(c.m.get(), 6, 0, 26));  // beyond the file's four players
    EXPECT_STREQ("W", c.m->key_text[5][0]);
    ASSERT_EQ(0, launcher_binds_reset_player(c.m.get(), 3));
    EXPECT_STREQ("(unbound)", c.m->key_text[2][0]);
}

TEST(NesBinds, AHostThatKeepsTheBindingsLeavesTheFileAlone)
{
    // The third argument makes the host offer the shortcuts. The manager then neither creates the
    // file on loading nor accepts a change, and the file's absence is checked twice to cover both.
    ConsoleModel c("NINTENDO ENTERTAINMENT SYSTEM", 2, true);
    c.load("keybinds.ini");
    EXPECT_FALSE(std::filesystem::exists(c.keys));
    EXPECT_STREQ("(unbound)", c.m->key_text[0][0]);
    EXPECT_EQ(-1, launcher_binds_set_button(c.m.get(), 1, 0, 4));
    EXPECT_EQ(-1, launcher_binds_set_camera(c.m.get(), 0, 4));
    EXPECT_FALSE(std::filesystem::exists(c.keys));
}

// ---- Genesis: the players' sections of settings.ini ----

TEST(GenesisStore, ChangesRewriteOnlyThePlayersLines)
{
    ConsoleModel c("SEGA GENESIS");
    // The file exists before the load and holds lines the store must not touch: other sections, a
    // key in the wrong case and a comment. Player 2 has no section, so its first change has to add
    // what is missing.
    write_file(c.dir.file("settings.ini"),
               "[video]\nscale = 3\n"
               "[input.p1]\n"
               "  key.A = 29\n"
               "key.a = 4\n"          // not a button name: kept, and not read
               "pad.B = axis:0\n"     // no direction: positive
               "pad.C = none\n"
               "# mine\n"
               "\n"
               "[audio]\nrate = 48000\n");
    c.load("settings.ini");
    int kind, index, direction;
    mui_genesis_binds_get_pad(c.keys.c_str(), 0, 5, &kind, &index, &direction);
    EXPECT_EQ(2, kind);
    EXPECT_EQ(0, index);
    EXPECT_EQ(1, direction);
    EXPECT_STREQ("leftx+", c.m->pad_text[0][5]);
    EXPECT_STREQ("(unbound)", c.m->pad_text[0][6]);
    // Z is scancode 29 from key.A; reading key.a = 4 by mistake would show A.
    EXPECT_STREQ("Z", c.m->key_text[0][4]);

    ASSERT_EQ(0, launcher_binds_set_button(c.m.get(), 1, 4, 20));
    ASSERT_EQ(0, launcher_binds_set_pad_button(c.m.get(), 2, 5, 2, 0, -1));
    EXPECT_STREQ("leftx-", c.m->pad_text[1][5]);
    ASSERT_EQ(0, launcher_binds_set_pad_button(c.m.get(), 1, 7, 0, 0, 0));
    EXPECT_STREQ("(unbound)", c.m->pad_text[0][7]);
    EXPECT_EQ(read_text(c.keys), golden("genesis_settings.ini"));

    mui_genesis_binds_init(c.keys.c_str());
    EXPECT_EQ(20, mui_genesis_binds_get_key(c.keys.c_str(), 0, 4));
    mui_genesis_binds_get_pad(c.keys.c_str(), 1, 5, &kind, &index, &direction);
    EXPECT_EQ(-1, direction);
    EXPECT_EQ(-1, launcher_binds_set_button(c.m.get(), 3, 0, 4));
    EXPECT_EQ(-1, launcher_binds_set_pad_button(c.m.get(), 1, 12, 1, 0, 0));
}

// ---- Game Boy: runtime_prefs.ini, one key per slot ----

TEST(GbStore, TheSixteenLinesAndOneKeyPerSlot)
{
    TempDir dir;
    const std::string prefs = dir.file("runtime_prefs.ini");
    mui_gb_binds_init(prefs.c_str());
    ASSERT_EQ(0, mui_gb_binds_set_slot(prefs.c_str(), 7, 1, 29));  // Z to select slot 1 takes it from a
    EXPECT_EQ(0, mui_gb_binds_get_slot(prefs.c_str(), 4, 0));
    EXPECT_EQ(read_text(prefs), golden("gb_prefs.ini"));
    EXPECT_EQ(-1, mui_gb_binds_set_slot(prefs.c_str(), 0, 0, 513));  // mouse buttons are refused
    EXPECT_EQ(-1, mui_gb_binds_set_slot(prefs.c_str(), 8, 0, 4));

    // The slot that loses a key ends up with 0 and does not fall back to its default. joy:3 is not
    // a keyboard binding, so b keeps its default 27, whereas none is a real choice and unbinds a.
    // Of two lines for one slot the later wins, here 6.
    struct Case {
        const char *file;
        int action, slot;
        int32_t code;
    } cases[] = {
        // W (26) chosen for up slot 0 and down slot 1: the earlier slot keeps it.
        {"keyboard.up.0=key:26\nkeyboard.down.1=key:26\n", 0, 0, 26},
        {"keyboard.up.0=key:26\nkeyboard.down.1=key:26\n", 1, 1, 0},
        {"keyboard.up.0=key:26\nkeyboard.down.1=key:26\n", 0, 1, 0},
        // A user's choice beats a default holder (up slot 1 holds W by default).
        {"keyboard.down.1=key:26\n", 1, 1, 26},
        {"keyboard.down.1=key:26\n", 0, 1, 0},
        {"  keyboard.start.1 = key:44  \n", 6, 1, 44},
        {"keyboard.a.0=none\nkeyboard.b.0=joy:3\n", 4, 0, 0},
        {"keyboard.a.0=none\nkeyboard.b.0=joy:3\n", 5, 0, 27},
        {"# keyboard.a.0=key:4\nkeyboard.a.0=key:5\nkeyboard.a.0=key:6\n", 4, 0, 6},
    };
    for (const Case &c : cases) {
        // One path serves for all the cases, so each load has to start from the defaults and not
        // from what the case before left behind.
        write_file(prefs, c.file);
        mui_gb_binds_init(prefs.c_str());
        EXPECT_EQ(c.code, mui_gb_binds_get_slot(prefs.c_str(), c.action, c.slot)) << c.file;
    }
}

TEST(GbBinds, TheManagerShowsATakenKeyUnboundAtOnce)
{
    ConsoleModel c("GAME BOY");
    write_file(c.dir.file("runtime_prefs.ini"), "[runner]\nscale=4\nkeyboard.b.0 = key:27\n");
    c.load("runtime_prefs.ini");
    EXPECT_STREQ("J", c.m->key_alt_text[0][4]);
    ASSERT_EQ(0, launcher_binds_set_button_slot(c.m.get(), 1, 5, 0, 13));  // J, a's slot 1
    EXPECT_STREQ("(unbound)", c.m->key_alt_text[0][4]);
    EXPECT_STREQ("J", c.m->key_text[0][5]);
    const std::string text = read_text(c.keys);
    EXPECT_EQ(0u, text.find("[runner]\nscale=4\nkeyboard.b.0=key:13\n"));  // the blanks' line replaced in place
    EXPECT_EQ(1, count_lines(text, "keyboard.a.1=none"));
    EXPECT_EQ(-1, launcher_binds_set_button_slot(c.m.get(), 1, 0, 0, 514));
    EXPECT_EQ(-1, launcher_binds_set_button(c.m.get(), 2, 0, 4));
    // The reset drops b's claim on J, so a's second slot has it again.
    ASSERT_EQ(0, launcher_binds_reset_player(c.m.get(), 1));
    EXPECT_STREQ("J", c.m->key_alt_text[0][4]);
}
