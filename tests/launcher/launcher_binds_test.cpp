// The binding stores and the files the game reads: input.ini, keybinds.ini and config.ini's KeyMap section
// come out byte for byte, and the runtime's own readers give back what the launcher shows.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/pad_binds.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"

#include "host/host_keymap.h"
#include "input/input_config.h"
#include "input/psx_keybinds.h"

#include "../input/temp_dir.h"
#include "psx_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// The runtime reads input.ini and gives the same sources, per button, as the launcher shows for the global
// mapping and for every remembered gamepad.
void expect_runtime_reads_pads(const std::string &dir)
{
    const std::string path = dir + "/input.ini";
    // The loader's printout is captured and dropped. The capture has to be closed again before the
    // next one starts, because googletest aborts on a second open capture of the same stream.
    testing::internal::CaptureStdout();
    load_input_config_file(path, (dir + "/").c_str());
    testing::internal::GetCapturedStdout();
    char label[48];
    for (int b = 0; b < kPsxPadSpec.count; ++b) {
        // The runtime's entry is looked up by button name, so the launcher's button order and the
        // runtime's map order are free to differ.
        const char *key = kPsxPadSpec.names[b];
        // An empty identifier selects the global mapping here. The label goes through the
        // runtime's own parser before the comparison, so sources are compared and not their
        // spelling.
        mui_psx_pad_binds_label(path.c_str(), "", b, label, sizeof label);
        EXPECT_EQ(controller_map[controller_map_entry_index(key)].sources, parse_source_list(label)) << key;
    }
    const int known = mui_psx_pad_binds_known_count(path.c_str());
    for (int i = 0; i < known; ++i) {
        char guid[40];
        // A failing ASSERT in this helper returns from the helper alone; the calling test goes on.
        // The null name buffer with size 0 asks for the identifier without the name.
        ASSERT_EQ(1, mui_psx_pad_binds_known_at(path.c_str(), i, guid, sizeof guid, nullptr, 0));
        // The launcher's spelling of the identifier is the search key, so both readers have to
        // arrive at the same key text for a remembered gamepad.
        const auto it = controller_maps_by_guid.find(guid);
        ASSERT_NE(it, controller_maps_by_guid.end()) << guid;
        for (int b = 0; b < kPsxPadSpec.count; ++b) {
            const char *key = kPsxPadSpec.names[b];
            mui_psx_pad_binds_label(path.c_str(), guid, b, label, sizeof label);
            EXPECT_EQ(it->second[controller_map_entry_index(key)].sources, parse_source_list(label))
                << guid << " " << key;
        }
    }
}

// The runtime reads keybinds.ini and holds the launcher's codes for every player, input and slot.
void expect_runtime_reads_keys(const std::string &dir)
{
    const std::string path = dir + "/keybinds.ini";
    testing::internal::CaptureStdout();
    psx_keybinds_init((dir + "/").c_str());
    testing::internal::GetCapturedStdout();
    // The position in this list is the launcher's input index, and the tests below use those
    // numbers directly: 6 is cross, 7 square, 14 start, 15 select, 16 ls_up. Changing the order
    // breaks this comparison.
    const char *const launcher_names[k_psx_binds_inputs] = {
        "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
        "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down",
        "rs_left", "rs_right"};
    for (int i = 0; i < k_psx_binds_inputs; ++i) {
        // The two sides number their inputs differently: cross is 6 in the launcher and 4 in the
        // runtime. The name ties them together, and an index left at -1 stops the helper before it
        // is used for a lookup.
        int runtime = -1;
        for (int j = 0; j < psx_keybinds_button_count(); ++j)
            if (std::strcmp(psx_keybinds_button_name(j), launcher_names[i]) == 0)
                runtime = j;
        ASSERT_GE(runtime, 0) << launcher_names[i];
        for (int p = 0; p < k_psx_binds_players; ++p) {
            // The runtime counts players from 1 and the store from 0, hence the p + 1. Slot 0 is
            // the primary key and slot 1 the alternate.
            EXPECT_EQ(psx_keybinds_get_button(p + 1, runtime), mui_psx_binds_get_slot(path.c_str(), p, i, 0))
                << "player " << p + 1 << " " << launcher_names[i];
            EXPECT_EQ(psx_keybinds_get_button_alt(p + 1, runtime), mui_psx_binds_get_slot(path.c_str(), p, i, 1))
                << "player " << p + 1 << " " << launcher_names[i] << " alternate";
        }
    }
}

// Builds a 32-digit identifier: eight fixed digits, then n in lower-case hex padded with zeros to
// 24, so guid_of(16) ends in 10. With its terminator it takes 33 of the 40 bytes. Tests on
// nameless gamepads rely on the last eight digits showing n.
std::string guid_of(int n)
{
    char g[40];
    std::snprintf(g, sizeof g, "03000000%024x", n);
    return g;
}

// Golden files.
std::string golden(const char *name)
{
    return read_text(std::string(KORVALITH_SOURCE_DIR) + "/tests/launcher/binds_golden/" + name);
}
// The golden texts are read during static initialization, before a test runs, and come from the
// source tree, not the build folder.
const std::string k_pad_fresh = golden("input_fresh.ini");
// A hand-edited file with several traps at once: up and down share a source, the words for
// "nothing" vary, the gamepad's identifier is in upper case in one section and lower case in the
// other, the stick lines are absent, and [sensors] is no section of the mapping.
const char k_pad_old_before[] =
    "; my own notes\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 4000\n"
    "\n"
    "[mapping]\n"
    "; comments here are lost\n"
    "up = dpdown\n"
    "down = dpdown\n"
    "cross = A, B\n"
    "circle = DISABLED\n"
    "square = None\n"
    "\n"
    "[gamepads]\n"
    "030000005E0400008E02000010010000 = Pad Two\n"
    "\n"
    "[mapping.030000005e0400008e02000010010000]\n"
    "deadzone = 140\n"
    "name_custom = 1\n"
    "name = ignored, [gamepads] names it\n"
    "triangle = rightshoulder\n"
    "\n"
    "[sensors]\n"
    "gyro = off\n";
const std::string k_pad_old_after = golden("input_healed.ini");
const std::string k_pad_bound = golden("input_bound.ini");
const std::string k_keys_fresh = golden("keybinds_fresh.ini");
const std::string k_keys_changed = golden("keybinds_changed.ini");
// Mixes aliases, letter case, stray blanks before a comma and an unknown key name. Players 4 and 5
// have no section, while player 6 lies beyond the five the keyboard file holds. Two tests take
// this text as their input, so an edit here also touches the expected codes and the changed golden
// file.
const char k_keys_aliases[] =
    "# my keys\n"
    "[player1]\n"
    "cross = X, lmb\n"
    "Square = MOUSE3 , mouse x2\n"
    "start = enter, esc\n"
    "select = LSHIFT, NoSuchKey\n"
    "[player2]\n"
    "up = None\n"
    "cross = none\n"
    "[player3]\n"
    "cross = B\n"
    "[player6]\n"
    "cross = Q\n";

// One run of the gamepad store: the file before, an optional change, and the exact bytes expected
// afterwards. The status is compared only when there is a change.
struct PadCase {
    const char *name;
    std::string before;  // empty: no file
    std::function<int(const char *path)> change;  // null: only the first access
    int status;
    std::string after;
};

// Opening the store comes first in each case, so a change works on a file that already went
// through the healing or got its defaults.
TEST(PadBindStore, InputIniGoldenAndReadBack)
{
    const PadCase k_cases[] = {
        {"missing file: header and the defaults", "", nullptr, 0, k_pad_fresh},
        {"old file healed, sticks added, foreign lines kept", k_pad_old_before, nullptr, 0, k_pad_old_after},
        {"a gamepad bound, renamed and unbound", k_pad_fresh,
         [](const char *path) {
             // The results are joined with OR, so one -1 among the calls keeps the sum different
             // from the expected 0. The last three arguments of a set are the kind of source (0
             // none, 1 button, 2 axis), its index and the axis direction: 2, 1, -1 is lefty-.
             const std::string g = guid_of(1);
             int s = mui_psx_pad_binds_remember(path, g.c_str(), "Pad One", 25);
             s |= mui_psx_pad_binds_set(path, g.c_str(), 6, 1, 1, 0);    // cross on east
             s |= mui_psx_pad_binds_set(path, g.c_str(), 9, 2, 4, 1);    // l2 on lefttrigger+
             s |= mui_psx_pad_binds_set(path, g.c_str(), 16, 2, 1, -1);  // ls_up on lefty-
             s |= mui_psx_pad_binds_set(path, g.c_str(), 14, 0, 0, 0);   // start unbound
             // The second gamepad was not remembered before, and renaming it still has to succeed.
             s |= mui_psx_pad_binds_rename(path, guid_of(2).c_str(), "Named");
             return s;
         },
         0, k_pad_bound},
    };
    for (const PadCase &c : k_cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one case's files out of the next.
        TempDir dir;
        const std::string path = dir.file("input.ini");
        // With an empty text no file is created at all, which is a different start from a file of
        // zero length.
        if (!c.before.empty())
            write_file(path, c.before);
        mui_psx_pad_binds_init(path.c_str());
        if (c.change) {
            EXPECT_EQ(c.status, c.change(path.c_str()));
        }
        // The bytes are compared before the runtime loads the folder, so nothing the runtime does
        // can influence this check.
        EXPECT_EQ(read_text(path), c.after);
        expect_runtime_reads_pads(dir.path().string());
    }
}

// A change for no gamepad (an empty identifier) is refused and makes no profile.
TEST(PadBindStore, EmptyIdentifierIsRefused)
{
    TempDir dir;
    const std::string path = dir.file("input.ini");
    ASSERT_EQ(0, mui_psx_pad_binds_init(path.c_str()));
    // The snapshot is taken after the first access, since that access writes the defaults; taken
    // earlier, it would differ from the file even if the four refused calls changed nothing.
    const std::string before = read_text(path);
    EXPECT_EQ(-1, mui_psx_pad_binds_save_profile(path.c_str(), "", "Pad", 0, 10));
    EXPECT_EQ(-1, mui_psx_pad_binds_reset(path.c_str(), ""));
    EXPECT_EQ(-1, mui_psx_pad_binds_set(path.c_str(), "", 6, 1, 1, 0));
    EXPECT_EQ(-1, mui_psx_pad_binds_rename(path.c_str(), "", "Pad"));
    EXPECT_EQ(before, read_text(path));
    EXPECT_EQ(0, mui_psx_pad_binds_known_count(path.c_str()));
}

// With 16 gamepads remembered a seventeenth is refused: nothing changes and nothing is written.
TEST(PadBindStore, SeventeenthGamepadIsRefused)
{
    TempDir dir;
    const std::string path = dir.file("input.ini");
    // No separate init is needed here: the first call starts from a missing file and has to
    // succeed.
    for (int n = 1; n <= 16; ++n)
        ASSERT_EQ(0, mui_psx_pad_binds_remember(path.c_str(), guid_of(n).c_str(), "Pad", -1));
    const std::string full = read_text(path);
    EXPECT_EQ(-1, mui_psx_pad_binds_set(path.c_str(), guid_of(17).c_str(), 6, 1, 1, 0));
    EXPECT_EQ(-1, mui_psx_pad_binds_save_profile(path.c_str(), guid_of(17).c_str(), "Late", 0, 10));
    // Even a reset is refused for an unknown gamepad when the list is full, as there is no free
    // place for its profile.
    EXPECT_EQ(-1, mui_psx_pad_binds_reset(path.c_str(), guid_of(17).c_str()));
    EXPECT_EQ(read_text(path), full);
    EXPECT_EQ(16, mui_psx_pad_binds_known_count(path.c_str()));
    // Freeing a slot lets it in.
    EXPECT_EQ(0, mui_psx_pad_binds_delete(path.c_str(), guid_of(3).c_str()));
    EXPECT_EQ(0, mui_psx_pad_binds_set(path.c_str(), guid_of(17).c_str(), 6, 1, 1, 0));
    char guid[40];
    // Gamepads 1 to 16 sit at places 0 to 15, so deleting the third frees place 2 and the newcomer
    // has to take exactly that one. Had the list closed up instead, gamepad 4 would be found here.
    ASSERT_EQ(1, mui_psx_pad_binds_known_at(path.c_str(), 2, guid, sizeof guid, nullptr, 0));
    EXPECT_EQ(guid_of(17), guid);
    expect_runtime_reads_pads(dir.path().string());
}

// The keyboard counterpart of PadCase. Because an empty expected text stands for the file as it
// was, a kept file need not be spelled out twice.
struct KeyCase {
    const char *name;
    std::string before;  // empty: no file
    std::function<int(const char *path)> change;
    int status;
    std::string after;  // empty: the file as it was
};

TEST(PsxKeyboardStore, KeybindsIniGoldenAndReadBack)
{
    // The cases draw the line between laying a file anew and keeping it: a [player1] header
    // without an input line counts as no bindings and is replaced, while three lines for player 2
    // are enough to preserve the file byte for byte.
    const KeyCase k_cases[] = {
        {"missing file: the defaults", "", nullptr, 0, k_keys_fresh},
        {"no input set: laid anew", "# only a comment\n[player1]\n[other]\nfoo = bar\n", nullptr, 0, k_keys_fresh},
        {"aliases and mouse buttons read, the partial file kept", k_keys_aliases, nullptr, 0, ""},
        {"a file binding up, l2 and start only is kept", "[player2]\nup = I\nl2 = O\nstart = P\n", nullptr, 0, ""},
        {"slots moved, a side button and a reset written", k_keys_aliases,
         [](const char *path) {
             // The arguments are player, input, slot and code, with player and input counted from
             // 0. Setting the alternate to 27 repeats the code its own primary already has.
             int s = mui_psx_binds_set_slot(path, 0, 6, 1, 27);    // cross's alternate onto its primary X
             s |= mui_psx_binds_set_slot(path, 0, 7, 1, 516);      // square's alternate on Mouse4
             s |= mui_psx_binds_set_slot(path, 1, 0, 0, 0);        // player 2's up unbound
             s |= mui_psx_binds_reset(path, 2);
             return s;
         },
         0, k_keys_changed},
        {"bad indices change nothing", "",
         [](const char *path) {
             // Both calls should return -1, so joining them with OR could not tell one refusal
             // from two; the lambda turns "both refused" into 0. Players run from 0 to 4 and
             // inputs from 0 to 23, which makes 5 and 24 the first values out of range.
             return mui_psx_binds_set_slot(path, 5, 0, 0, 4) == -1 && mui_psx_binds_set_slot(path, 0, 24, 0, 4) == -1
                        ? 0
                        : 1;
         },
         0, k_keys_fresh},
    };
    for (const KeyCase &c : k_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("keybinds.ini");
        if (!c.before.empty())
            write_file(path, c.before);
        mui_psx_binds_init(path.c_str());
        if (c.change) {
            EXPECT_EQ(c.status, c.change(path.c_str()));
        }
        EXPECT_EQ(read_text(path), c.after.empty() ? c.before : c.after);
        expect_runtime_reads_keys(dir.path().string());
    }
}

// The codes the aliases and mouse names give, and the unbound player that gets the defaults.
TEST(PsxKeyboardStore, NamesReadAsTheirCodes)
{
    // Key codes are SDL scancodes, such as 27 for X and 40 for Return. Mouse buttons follow from
    // 512 plus the button number, so lmb is 513 and Mouse5 is 517. Zero means unbound.
    TempDir dir;
    const std::string path = dir.file("keybinds.ini");
    write_file(path, k_keys_aliases);
    mui_psx_binds_init(path.c_str());
    struct Case {
        int player, input, slot;
        int32_t code;
    };
    // A written None and an absent line are different things: player 2's cross stays at 0 because
    // the file says so, while its triangle has no line and gets the default 4. An unknown name
    // reads as 0 and leaves the key beside it intact.
    const Case k_cases[] = {
        {0, 6, 0, 27},   {0, 6, 1, 513},  // cross = X, lmb
        {0, 7, 0, 515},  {0, 7, 1, 517},  // square = MOUSE3, mouse x2
        {0, 14, 0, 40},  {0, 14, 1, 41},  // start = enter, esc
        {0, 15, 0, 225}, {0, 15, 1, 0},   // select = LSHIFT, an unknown name
        {0, 0, 0, 82},                    // up: not in the file, the default
        {1, 6, 0, 0},    {1, 4, 0, 4},    // player 2: cross unbound, triangle the default
        {2, 6, 0, 5},    {3, 6, 0, 27},   // player 3's B; player 4 not in the file
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(c.code, mui_psx_binds_get_slot(path.c_str(), c.player, c.input, c.slot))
            << "player " << c.player << " input " << c.input << " slot " << c.slot;
}

// A player whose every line says None is given the defaults again, as the game gives them.
TEST(PsxKeyboardStore, PlayerWithNothingBoundGetsTheDefaults)
{
    TempDir dir;
    const std::string path = dir.file("keybinds.ini");
    std::string text = "[player1]\ncross = K\n[player2]\n";
    // The four rs_ inputs have no line here, and the player still has to count as having nothing
    // bound. Mouse2 goes into each alternate to show that alternates do not count as a binding in
    // that decision.
    for (const char *key : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1",
                            "r2", "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right"})
        text += std::string(key) + " = None, Mouse2\n";
    write_file(path, text);
    mui_psx_binds_init(path.c_str());
    EXPECT_EQ(read_text(path), text);  // kept, not rewritten
    // The default returns to the primary slot in memory while the file keeps saying None. The rule
    // works per player: player 1 has a key of its own and keeps K, code 14.
    EXPECT_EQ(27, mui_psx_binds_get_slot(path.c_str(), 1, 6, 0));
    EXPECT_EQ(514, mui_psx_binds_get_slot(path.c_str(), 1, 6, 1));  // the alternates stay as read
    EXPECT_EQ(14, mui_psx_binds_get_slot(path.c_str(), 0, 6, 0));
    expect_runtime_reads_keys(dir.path().string());
}

// One write of a single key into the KeyMap section. Here a null text stands for a missing file,
// so an empty string would create an empty one.
struct KvCase {
    const char *name;
    const char *before;  // null: no file
    const char *key, *value;
    const char *after;
};

TEST(IniKeyWriter, KeyMapTable)
{
    // A new key goes after the section's last line that is not blank, so the blank lines before
    // the next header stay where they are: Turbo lands directly under TurboToggle with two blank
    // lines still below. Section and key names match in any letter case; the header keeps its
    // spelling, the key takes the one given. A Turbo in another section is not touched.
    const KvCase k_cases[] = {
        {"missing file", nullptr, "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
        {"missing section after other lines", "[Video]\nScale = 2\n\n\n[Audio]\nVolume = 5", "Rewind", "F8",
         "[Video]\nScale = 2\n\n\n[Audio]\nVolume = 5\n\n[KeyMap]\nRewind = F8\n"},
        {"CRLF line ends written as LF", "[keymap]\r\nTurbo = Tab\r\nRewind = F8\r\n", "Turbo", "F2",
         "[keymap]\nTurbo = F2\nRewind = F8\n"},
        {"commented key replaced", "[KeyMap]\nFullscreen = Alt+Return\n# Turbo = Tab\n\n[Next]\nTurbo = Q\n", "Turbo",
         "F3", "[KeyMap]\nFullscreen = Alt+Return\nTurbo = F3\n\n[Next]\nTurbo = Q\n"},
        {"key in another case without blanks", "[KeyMap]\n  turbo=Tab\n", "Turbo", "None", "[KeyMap]\nTurbo = None\n"},
        {"a key that only starts the same is not it", "[KeyMap]\nTurboToggle = F9\n\n\n[B]\n", "Turbo", "F4",
         "[KeyMap]\nTurboToggle = F9\nTurbo = F4\n\n\n[B]\n"},
        {"semicolon lines are ordinary", "[KeyMap]\n; Turbo = Tab\n", "Turbo", "F5",
         "[KeyMap]\n; Turbo = Tab\nTurbo = F5\n"},
        {"an empty section gets the line after its header", "[KeyMap]\n\n\n[B]\nx = 1\n", "Pause", "P",
         "[KeyMap]\nPause = P\n\n\n[B]\nx = 1\n"},
    };
    for (const KvCase &c : k_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("config.ini");
        if (c.before)
            write_file(path, c.before);
        char error[256] = "";
        // The writer's message is printed if the call fails, which tells a failed write from a
        // wrong result in the next check.
        EXPECT_EQ(0, launcher_ini_kv_write(path.c_str(), "KeyMap", c.key, c.value, error, sizeof error)) << error;
        EXPECT_EQ(read_text(path), c.after);
    }
}

// A file that cannot be written is reported, and left as it was.
TEST(IniKeyWriter, UnwritableFolderIsReported)
{
    TempDir dir;
    // The buffer starts empty, so a first byte other than zero can only come from the writer. The
    // path names folders that do not exist, and the writer is expected to fail instead of creating
    // them.
    char error[256] = "";
    EXPECT_EQ(-1, launcher_ini_kv_write(dir.file("no/such/config.ini").c_str(), "KeyMap", "Turbo", "Tab", error,
                                        sizeof error));
    EXPECT_NE(error[0], 0);
}

// The binding manager over a PS1 model: what a change writes, what it shows, and what the game reads back.
class BindingManager : public ::testing::Test {
protected:
    // The model has to be initialized before the bindings are loaded into it. The load is given
    // two paths, yet it also sets up input.ini in the same folder, where the tests look for it.
    void SetUp() override
    {
        launcher_model_init(m.get(), &settings, &descriptor(), nullptr);
        config = dir.file("config.ini");
        keybinds = dir.file("keybinds.ini");
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    }
    // A single descriptor is built at the first call and shared by the tests of this process. It
    // is handed out as a mutable reference, so a change made in one test would still be there in
    // the next.
    static MirselLauncherCHostDescriptor &descriptor()
    {
        static MirselLauncherCHostDescriptor d = psx_host();
        return d;
    }
    TempDir dir;
    // Plain new does not zero members that have no initializer, so the model's fields may be read
    // only after SetUp has initialized it.
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings settings{};
    std::string config, keybinds;
};

TEST_F(BindingManager, LoadWritesBothFilesAndFillsTexts)
{
    // The expected texts are those of the defaults. The text arrays are indexed by player from 0
    // and by input, so [0][6] is the first player's cross.
    EXPECT_EQ(read_text(keybinds), k_keys_fresh);
    EXPECT_TRUE(std::filesystem::exists(dir.file("input.ini")));
    EXPECT_STREQ(m->key_text[0][6], "X");
    EXPECT_STREQ(m->key_alt_text[0][6], "(unbound)");
    EXPECT_STREQ(m->key_text[6][6], "(unbound)");  // the keyboard file holds five players
    EXPECT_STREQ(m->pad_text[0][6], "a");
    EXPECT_STREQ(m->hotkey_text[0], "Alt+Return");
    EXPECT_STREQ(m->hotkey_text[5], "");
}

TEST_F(BindingManager, KeyChangesReachTheGame)
{
    // These manager calls count players from 1, while the texts they update count from 0: player 1
    // here is key_text[0] below.
    EXPECT_EQ(0, launcher_binds_set_button_slot(m.get(), 1, 6, 0, 14));  // cross on K
    EXPECT_EQ(0, launcher_binds_set_button_slot(m.get(), 1, 6, 1, 517));
    EXPECT_STREQ(m->key_text[0][6], "K");
    EXPECT_STREQ(m->key_alt_text[0][6], "Mouse5");
    // The model has room for a seventh player but the keyboard file does not, so the change is
    // refused and the text stays unbound.
    EXPECT_EQ(-1, launcher_binds_set_button_slot(m.get(), 7, 6, 0, 14));
    EXPECT_STREQ(m->key_text[6][6], "(unbound)");
    expect_runtime_reads_keys(dir.path().string());
    EXPECT_EQ(14, psx_keybinds_get_button(1, 4));  // the runtime's cross
    EXPECT_EQ(0, launcher_binds_reset_player(m.get(), 1));
    EXPECT_STREQ(m->key_text[0][6], "X");
    // Cross had both its slots changed, so equality with the fresh file shows that the reset
    // restores the primary key and clears the alternate.
    EXPECT_EQ(read_text(keybinds), k_keys_fresh);
}

TEST_F(BindingManager, PadChangesNeedAGamepad)
{
    // The player has no gamepad identifier yet, so there is no profile the change could go to.
    EXPECT_EQ(-1, launcher_binds_set_pad_button(m.get(), 1, 6, 1, 3, 0));
    const std::string g = guid_of(7);
    // Source 2 is a gamepad and 1 the keyboard; this call counts players from 0. The name given
    // here is the one the new profile receives when the first binding creates it, as checked
    // below.
    launcher_model_set_source(m.get(), 0, 2, 0, "Pad Seven", g.c_str());
    EXPECT_EQ(0, launcher_binds_set_pad_button(m.get(), 1, 6, 1, 3, 0));  // north
    EXPECT_STREQ(m->pad_text[0][6], "y");
    EXPECT_EQ(0, launcher_binds_set_pad_button(m.get(), 1, 7, 0, 0, 0));
    EXPECT_STREQ(m->pad_text[0][7], "(unbound)");
    char name[64];
    mui_psx_pad_binds_name(dir.file("input.ini").c_str(), g.c_str(), name, sizeof name);
    EXPECT_STREQ(name, "Pad Seven");
    expect_runtime_reads_pads(dir.path().string());
    // A reset of the gamepad player leaves the keys, and the pad's profile returns to the defaults.
    launcher_binds_set_button_slot(m.get(), 1, 6, 0, 14);
    // The reset follows the player's present source: with a gamepad chosen it touches the pad's
    // profile and leaves K on cross, whereas for a keyboard player the same call resets the keys.
    EXPECT_EQ(0, launcher_binds_reset_player(m.get(), 1));
    EXPECT_STREQ(m->pad_text[0][6], "a");
    EXPECT_STREQ(m->key_text[0][6], "K");
}

TEST_F(BindingManager, HotkeyChordsReachTheGame)
{
    // The modifier bits tell left from right, but the written chord does not: 0x41 is left Ctrl
    // plus left Shift, and 0x302 is both Alts plus right Shift, which comes out as Alt+Shift. A
    // keycode of 0 unbinds the hotkey whatever the modifiers say.
    struct Case {
        int hotkey, action;
        int keycode;
        int mods;
        const char *text;
    };
    const Case k_cases[] = {
        {0, HOST_KEY_FULLSCREEN, '\r', 0x100, "Alt+Return"},
        {4, HOST_KEY_TURBO, '\t', 0x41, "Ctrl+Shift+Tab"},
        {14, HOST_KEY_REWIND, 'k', 0x302, "Alt+Shift+K"},
        {7, HOST_KEY_VOLUME_UP, 0x40000057, 0x80, "Ctrl+Keypad +"},
        {17, HOST_KEY_TURBO_TOGGLE, 0, 0x100, "(unbound)"},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(0, launcher_binds_set_hotkey(m.get(), c.hotkey, c.keycode, c.mods));
        EXPECT_STREQ(m->hotkey_text[c.hotkey], c.text);
        // The cases share one config.ini, so earlier bindings remain in it. The game's keymap is
        // loaded again after each write because it has to be judged by the file, not by the
        // launcher's memory.
        host_keymap_load(config.c_str());
        char label[64];
        host_keymap_label(c.action, label, sizeof label);
        if (c.keycode) {
            EXPECT_EQ(1, host_keymap_match(c.action, c.keycode, uint32_t(c.mods)));
            // The two sides may write key names in different letter case, so only the letters are
            // compared.
            EXPECT_STRCASEEQ(label, c.text);
        } else {
            EXPECT_EQ(0, host_keymap_binding_count(c.action));
        }
        // The launcher reads back what it wrote.
        std::unique_ptr<LauncherModel> again{new LauncherModel};
        // A second model knows nothing of the change except through the files, so its text cannot
        // be left over from the first one.
        MirselLauncherCSettings s{};
        launcher_model_init(again.get(), &s, &descriptor(), nullptr);
        launcher_binds_load(again.get(), config.c_str(), keybinds.c_str());
        EXPECT_STREQ(again->hotkey_text[c.hotkey], c.text);
    }
}

// Keys whose names hold "," or "#" cannot be read back as the same chord by both readers: refused, with words,
// and the file keeps the binding it had.
TEST_F(BindingManager, HotkeyOnCommaOrHashIsRefused)
{
    // Tab is bound first so that there is a working binding which each refusal has to leave in
    // place, both in the file and in the text shown.
    ASSERT_EQ(0, launcher_binds_set_hotkey(m.get(), 4, '\t', 0));
    const std::string before = read_text(config);
    for (int keycode : {int(','), int('#'), 0x40000085 /* Keypad , */}) {
        EXPECT_EQ(-1, launcher_binds_set_hotkey(m.get(), 4, keycode, 0x40)) << keycode;
        EXPECT_NE(m->binds_error[0], 0);
        EXPECT_STREQ(m->hotkey_text[4], "Tab");
        EXPECT_EQ(read_text(config), before);
    }
}

} // namespace

namespace {

// Makes a connected pad as the sync expects it. Fields not set here are zero, and a name or
// identifier too long for its array is cut.
LauncherPad pad(int id, const char *name, const std::string &guid)
{
    LauncherPad p{};
    p.id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid.c_str());
    return p;
}

// Gamepad players and the connected pads, and the profiles launch preparation leaves for the game.
class PadSources : public BindingManager {
protected:
    std::string input() { return dir.file("input.ini"); }
    // Puts player p, counted from 0, on a gamepad with an empty identifier. This also drops a pad
    // chosen earlier, so the next sync has to pick one.
    void on_gamepad(int p) { launcher_model_set_source(m.get(), p, 2, 0, nullptr, ""); }
};

TEST_F(PadSources, OnePadNeverFeedsTwoPlayers)
{
    on_gamepad(0);
    on_gamepad(1);
    LauncherPad pads[2] = {pad(11, "Pad A", guid_of(1)), pad(12, "Pad B", guid_of(2))};
    // The count of 1 hides the second pad. Player 0 takes the first and player 1 is left without
    // an identifier; the later call with both pads fills that gap with device 12.
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    EXPECT_EQ(guid_of(1), m->settings.pad_guid[0]);
    EXPECT_EQ(11, m->pad_device_index[0]);
    EXPECT_STREQ(m->settings.pad_guid[1], "");  // the one pad is held
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 2);
    EXPECT_EQ(guid_of(2), m->settings.pad_guid[1]);
    EXPECT_EQ(12, m->pad_device_index[1]);
    EXPECT_STREQ(m->pad_display_name[1], "Pad B");
}

// The binding texts follow a pad the sync opens, connected or remembered: not the mapping shown before.
TEST_F(PadSources, APadOpenedByTheSyncShowsItsOwnBindings)
{
    // Binding a gamepad not yet known creates its profile, so this one differs from the global
    // mapping in cross alone: "y" against "a". That difference shows which mapping the texts come
    // from.
    mui_psx_pad_binds_set(input().c_str(), guid_of(1).c_str(), 6, 1, 3, 0);  // cross on north
    on_gamepad(0);
    launcher_binds_refresh(m.get());
    EXPECT_STREQ(m->pad_text[0][6], "a");
    LauncherPad pads[1] = {pad(11, "Pad A", guid_of(1))};
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    EXPECT_STREQ(m->pad_text[0][6], "y");

    on_gamepad(0);
    launcher_binds_refresh(m.get());
    // With no pad connected the player is given the remembered profile, and the texts have to
    // follow that choice as well.
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_EQ(guid_of(1), m->settings.pad_guid[0]);
    EXPECT_STREQ(m->pad_text[0][6], "y");
}

TEST_F(PadSources, WithoutPadsAPlayerTakesAFreeRememberedProfile)
{
    mui_psx_pad_binds_remember(input().c_str(), guid_of(1).c_str(), "Old One", -1);
    // Player 0 already holds the first profile, which leaves this nameless one as the free choice
    // for player 1.
    mui_psx_pad_binds_remember(input().c_str(), guid_of(2).c_str(), "", -1);
    launcher_model_set_source(m.get(), 0, 2, 0, "Old One", guid_of(1).c_str());
    on_gamepad(1);
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_EQ(guid_of(2), m->settings.pad_guid[1]);
    EXPECT_EQ(0, m->pad_device_index[1]);
    EXPECT_STREQ(m->pad_display_name[1], "Controller \u202600000002");
}

TEST_F(PadSources, ANewSdlNameIsRememberedOnceAndACustomNameStays)
{
    launcher_model_set_source(m.get(), 0, 2, 0, "Pad", guid_of(1).c_str());
    LauncherPad pads[1] = {pad(21, "Pad New", guid_of(1))};
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    EXPECT_STREQ(m->pad_display_name[0], "Pad New");
    char name[64];
    mui_psx_pad_binds_name(input().c_str(), guid_of(1).c_str(), name, sizeof name);
    EXPECT_STREQ(name, "Pad New");
    // The snapshot is taken after the new name was stored, so the second sync with the same pad
    // must leave the file's content alone.
    const std::string once = read_text(input());
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    EXPECT_EQ(read_text(input()), once);
    // Renaming marks the name as the user's own. The pad still reports "Pad New", and the sync
    // must not put that back.
    mui_psx_pad_binds_rename(input().c_str(), guid_of(1).c_str(), "Mine");
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    EXPECT_STREQ(m->pad_display_name[0], "Mine");
}

// A player whose pad is unplugged still leaves its profile, with the name shown and its deadzone, for the
// game; a player hidden without the multitap is prepared too.
TEST_F(PadSources, LaunchWritesEveryGamepadPlayersProfile)
{
    launcher_model_set_source(m.get(), 0, 2, 0, "Sofa Pad", guid_of(5).c_str());
    launcher_model_set_deadzone(m.get(), 0, 35);
    // Player index 2 is the third player, set without a name, so the profile written for it has to
    // carry the name made from the identifier.
    launcher_model_set_source(m.get(), 2, 2, 0, nullptr, guid_of(6).c_str());
    EXPECT_EQ(0, launcher_binds_prepare_psx_launch(m.get(), nullptr, 0));
    const std::string text = read_text(input());
    EXPECT_NE(text.find(guid_of(5) + " = Sofa Pad\n"), std::string::npos) << text;
    // The deadzone has to be the first line under the section header, with two blanks before the
    // equals sign.
    EXPECT_NE(text.find("[mapping." + guid_of(5) + "]\ndeadzone  = 35\n"), std::string::npos) << text;
    EXPECT_NE(text.find(guid_of(6) + " = Controller \u202600000006\n"), std::string::npos) << text;
    expect_runtime_reads_pads(dir.path().string());
    // The helper above checks just the gamepads the launcher lists; this makes sure that the
    // unplugged pad's profile really reached the runtime's map.
    EXPECT_EQ(1u, controller_maps_by_guid.count(guid_of(5)));
}

} // namespace

namespace {

// Forgetting a pad both players hold puts both on the keyboard; saving keeps the name shown and the deadzone.
TEST_F(PadSources, ProfileOperations)
{
    // The identifier is assigned to both players directly in the model, since the sync would not
    // give one pad to two players.
    launcher_model_set_source(m.get(), 0, 2, 0, "Shared", guid_of(8).c_str());
    launcher_model_set_source(m.get(), 1, 2, 0, "Shared", guid_of(8).c_str());
    launcher_model_set_deadzone(m.get(), 0, 42);
    EXPECT_EQ(0, launcher_binds_save_psx_gamepad(m.get(), 1));
    EXPECT_EQ(42, mui_psx_pad_binds_deadzone(input().c_str(), guid_of(8).c_str()));
    EXPECT_EQ(0, launcher_binds_rename_psx_gamepad(m.get(), 1, "Couch"));
    // This call and the two listing calls below take neither a model nor a path, so they depend on
    // the load done in SetUp.
    EXPECT_EQ(1, launcher_binds_psx_name_is_custom(guid_of(8).c_str()));
    char guid[40], name[64];
    ASSERT_EQ(1, launcher_binds_psx_known_at(0, guid, sizeof guid, name, sizeof name));
    EXPECT_STREQ(name, "Couch");
    // The second player's deadzone is cleared first, so the 42 found afterwards must come from the
    // saved profile.
    m->settings.deadzone[1] = 0;
    launcher_binds_apply_psx_pad_profile(m.get(), 1);
    EXPECT_EQ(42, m->settings.deadzone[1]);
    EXPECT_STREQ(m->pad_display_name[1], "Couch");
    // The deletion is asked for through player 2, yet player 1 holds the same identifier and has
    // to leave the gamepad too.
    EXPECT_EQ(0, launcher_binds_delete_psx_gamepad(m.get(), 2));
    EXPECT_EQ(1, m->settings.player_source[0]);
    EXPECT_EQ(1, m->settings.player_source[1]);
    EXPECT_EQ(0, launcher_binds_psx_known_count());
}

} // namespace
