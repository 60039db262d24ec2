// Keyboard and mouse bindings: keybinds.ini written and read, names and aliases, second bindings, player
// sections, key-bound sticks, suppression of claimed controls, the path rules and the editing functions.
#include "input/psx_keybinds.h"

#include "host/sdl3/sdl3_mouse.h"

#include "temp_dir.h"

#include "tests/host/kill_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Positions in the 24-entry button table, in the order keybinds.ini lists the names: up is 0,
// cross 4, select 15, ls_up 16, rs_up 20. Raw numbers in the tests use the same scale, so 5 is
// circle, 7 triangle and 12 l3. They are not bit numbers of the pad word: cross is entry 4 but
// clears 0x4000.
constexpr int32_t k_cross = 4, k_up = 0, k_ls_left = 18, k_ls_right = 19, k_rs_up = 20, k_select = 15;

// The bindings belong to free functions, not to this fixture, so a test has to call load() or
// psx_keybinds_init() before it can rely on what a button is bound to. Input is simulated in two
// halves: keyboard state through keys_, mouse state through the SDL override.
class Keybinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(keys_, 0, sizeof keys_);
        // A mask of 0 means no mouse button is held, so the real mouse of the machine cannot press
        // a bound button. TearDown sets -1 so that no mask from a test stays in force.
        sdl3::sdl3_override_mouse_buttons(0);
    }
    void TearDown() override { sdl3::sdl3_override_mouse_buttons(-1); }
    // The file must be on disk before init runs, because init writes a default file when it finds
    // none.
    void load(const std::string &text)
    {
        write_file(dir_.file("keybinds.ini"), text);
        psx_keybinds_init(dir_.path().c_str());
    }
    // Narrows the result to the 16 pad bits, where a cleared bit is a pressed button. The
    // narrowing turns the -1 returned when nothing is held into 0xFFFF, so a test that cares about
    // -1 has to call psx_keybinds_pad_word itself.
    uint16_t word(int32_t player = 1) { return uint16_t(psx_keybinds_pad_word(keys_, player)); }
    TempDir dir_;
    // Indexed by SDL scancode, 1 while the key is down. Mouse codes start at 513 and so lie past
    // the end of this array; never index it with one.
    uint8_t keys_[512];
};

// The first init finds an empty directory and writes the defaults; the second must read that same
// file back to the same codes. The message on stdout tells which of the two paths ran.
TEST_F(Keybinds, DefaultFileIsWrittenAndReadBack)
{
    testing::internal::CaptureStdout();
    psx_keybinds_init(dir_.path().c_str());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Keybinds] Wrote " + dir_.file("keybinds.ini")),
              std::string::npos);
    const std::string text = read_text(dir_.file("keybinds.ini"));
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(text.rfind("# Korvalith Keyboard Keybinds (keyboard -> DualShock).\n"
                         "# Edit values and restart, or rebind live in the launcher's Controls page.\n",
                         0),
              0u);
    EXPECT_NE(text.find("# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n\n[player1]\n"
                        "up        = Up\ndown      = Down\nleft      = Left\nright     = Right\ncross     = X\n"
                        "circle    = S\nsquare    = Z\ntriangle  = A\nl1        = Q\nr1        = W\nl2        = E\n"
                        "r2        = R\nl3        = T\nr3        = Y\nstart     = Return\n"
                        "select    = Right Shift\nls_up     = Up\n"),
              std::string::npos);
    EXPECT_NE(text.find("rs_right  = None\n\n[player5]\n"), std::string::npos);
    // The tail is exactly 18 characters: 16 for the last binding and two newlines. It shows that
    // player 5's block closes the file with nothing after it.
    EXPECT_EQ(text.substr(text.size() - 18), "rs_right  = None\n\n");
    testing::internal::CaptureStdout();
    psx_keybinds_init(dir_.path().c_str());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Keybinds] Loaded"), std::string::npos);
    // All five players get the same defaults: X is 27, Right Shift 229, and rs_up is None, which
    // is stored as 0.
    for (int32_t p = 1; p <= 5; ++p) {
        EXPECT_EQ(psx_keybinds_get_button(p, k_cross), 27) << p;
        EXPECT_EQ(psx_keybinds_get_button(p, k_select), 229) << p;
        EXPECT_EQ(psx_keybinds_get_button(p, k_rs_up), 0) << p;
    }
}

TEST_F(Keybinds, NamesAliasesAndSecondBindings)
{
    struct Case {
        const char *name;
        int32_t code;
    };
    // Case does not matter in names. Mouse buttons are 512 plus SDL's button number, so the middle
    // button (2) is 514 and the right one (3) is 515. The range ends at 517, hence 0 for Mouse6.
    // Unknown and empty names also give 0, the same value as None.
    const Case k_cases[] = {
        {"X", 27},         {"x", 27},        {"Right Shift", 229}, {"Return", 40},    {"enter", 40},
        {"Esc", 41},       {"escape", 41},   {"space", 44},        {"LCtrl", 224},    {"ralt", 230},
        {"backslash", 49}, {"Mouse1", 513},  {"mouse5", 517},      {"LMB", 513},      {"mouse middle", 514},
        {"RMB", 515},      {"Mouse X1", 516}, {"mouse x2", 517},   {"Mouse6", 0},     {"None", 0},
        {"", 0},           {"NoSuchKey", 0}, {"F12", 69},          {"Backspace", 42},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(psx_keybinds_code_from_name(c.name), c.code) << c.name;
    EXPECT_EQ(psx_keybinds_code_from_name(nullptr), 0);
    // The circle line has leading blanks, a capital and uneven spacing around the value, and must
    // still be read as S (22).
    load("[player1]\ncross = X, Mouse1\n  Circle=  s  \n");
    EXPECT_EQ(psx_keybinds_get_button(1, k_cross), 27);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, k_cross), 513);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 22);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0);
    keys_[27] = 1;
    EXPECT_EQ(word() & 0x4000, 0);
    keys_[27] = 0;
    EXPECT_EQ(word(), 0xFFFF);
    // With no bound control held the raw result is -1 rather than a word with all bits set, so a
    // caller can tell an idle keyboard from a pad word.
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 1), -1);
    // Only the left mouse button is down now, so cross can come from nothing but its second
    // binding, 513.
    sdl3::sdl3_override_mouse_buttons(sdl3::SDL_BUTTON_MASK(1));
    EXPECT_EQ(word(), 0xFFFF & ~0x4000);
    // Written back with the second binding.
    psx_keybinds_save();
    EXPECT_NE(read_text(dir_.file("keybinds.ini")).find("cross     = X, Mouse1\n"), std::string::npos);
}

TEST_F(Keybinds, SectionsAndEmptyPlayers)
{
    // The player2 block sets each button that has a default key to None; the rs_ lines can be left
    // out because they have no default. A later line for the same button replaces the earlier one,
    // which gives cross its Mouse3. The player6 and controller sections must not spill into the
    // section before them: a stray B or C would give player 2 a primary and stop the return to
    // defaults.
    load("cross = Q\n"                    // before any section: ignored
         "[player2]\n"
         "up = None\ndown = None\nleft = None\nright = None\ncross = None\ncircle = None\nsquare = None\n"
         "triangle = None\nl1 = None\nr1 = None\nl2 = None\nr2 = None\nl3 = None\nr3 = None\nstart = None\n"
         "select = None\nls_up = None\nls_down = None\nls_left = None\nls_right = None\ncross = None, Mouse3\n"
         "[player6]\ncross = B\n"
         "[controller]\ncross = C\n"
         "[Player3] ; trailing text\n# comment\n; comment\nnot a line\nwhatever = 5\ncross = D\n"
         "[player4]\ncross=E,F,G\n");
    EXPECT_EQ(psx_keybinds_get_button(1, k_cross), 27);
    EXPECT_EQ(psx_keybinds_get_button(2, k_cross), 27);        // all primaries None: defaults again
    EXPECT_EQ(psx_keybinds_get_button_alt(2, k_cross), 515);   // the second binding stays as read
    // D is 7. The heading was accepted despite its capital and trailing text, and the comments,
    // the line without an equals sign and the unknown name did not end the section.
    EXPECT_EQ(psx_keybinds_get_button(3, k_cross), 7);
    // The value is split at the first comma only: E (8) is the primary and the rest, "F,G", is
    // looked up as one name.
    EXPECT_EQ(psx_keybinds_get_button(4, k_cross), 8);
    EXPECT_EQ(psx_keybinds_get_button_alt(4, k_cross), 0);     // "F,G" is no key name
    EXPECT_EQ(psx_keybinds_get_button(5, k_cross), 27);
    // Players run from 1 to 5 and buttons from 0 to 23; outside either range this getter gives 0.
    // The getter for second bindings treats a foreign player number differently, as the check on
    // player 9 shows.
    EXPECT_EQ(psx_keybinds_get_button(6, k_cross), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 24), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(9, k_cross), 0);     // another player number reads player 1
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 0), -1);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
}

TEST_F(Keybinds, KeyBoundSticksAndDpad)
{
    load("[player1]\nrs_up = I\n");
    uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
    // Opposite directions do not cancel out: Right wins and the axis goes to 255. Axis 1 keeps the
    // value passed in, since neither key belongs to it.
    keys_[80] = keys_[79] = 1;  // Left and Right both held
    psx_keybinds_sticks(keys_, 1, axes);
    EXPECT_EQ(axes[0], 255);
    EXPECT_EQ(axes[1], 0x80);
    keys_[12] = 1;  // I
    psx_keybinds_sticks(keys_, 1, axes);
    // Up on the right stick is the low end of its axis, so 0x80 becomes 0.
    EXPECT_EQ(axes[3], 0);
    // Left and Right are default keys of the d-pad as well as of the left stick, so the keys that
    // moved the stick also count here.
    EXPECT_TRUE(psx_keybinds_dpad_active(keys_, 1));
    std::memset(keys_, 0, sizeof keys_);
    EXPECT_FALSE(psx_keybinds_dpad_active(keys_, 1));
    // With no stick key held the caller's values are kept, not centred to 0x80, so a reading
    // already in the array survives the call.
    uint8_t untouched[4] = {1, 2, 3, 4};
    psx_keybinds_sticks(keys_, 1, untouched);
    EXPECT_EQ(untouched[0], 1);
    psx_keybinds_sticks(keys_, 7, untouched);
    psx_keybinds_sticks(keys_, 1, nullptr);
    // One key bound to several buttons asserts all of them.
    load("[player1]\ncross = Space\nsquare = Space\n");
    keys_[44] = 1;
    // Both bits are cleared by the one key: 0xFFFF becomes 0x3FFF.
    EXPECT_EQ(word(), 0xFFFF & ~0x4000 & ~0x8000);
}

// Suppression ends when a poll sees the control up, and building the pad word is such a poll. The
// order of calls matters here: the word has to be read while the key is up before the control
// counts as free again.
TEST_F(Keybinds, SuppressedUntilReleasedOnce)
{
    load("[player1]\n");
    keys_[27] = 1;  // X held
    psx_keybinds_suppress_control(1, 27);
    EXPECT_TRUE(psx_keybinds_control_suppressed(1, 27));
    EXPECT_EQ(word(), 0xFFFF);
    uint8_t host[512];
    // The host's copy of the key state hides a suppressed key too, so a key claimed elsewhere
    // triggers neither the pad nor a host shortcut.
    psx_keybinds_host_keys(keys_, host);
    EXPECT_EQ(host[27], 0);
    keys_[27] = 0;
    EXPECT_EQ(word(), 0xFFFF);  // seen released: the suppression ends
    EXPECT_FALSE(psx_keybinds_control_suppressed(1, 27));
    keys_[27] = 1;
    EXPECT_EQ(word() & 0x4000, 0);
    psx_keybinds_host_keys(keys_, host);
    EXPECT_EQ(host[27], 1);
    // A null source still fills the destination, with every key up.
    psx_keybinds_host_keys(nullptr, host);
    EXPECT_EQ(host[27], 0);
    psx_keybinds_host_keys(keys_, nullptr);
    // Out-of-range players and codes are ignored.
    psx_keybinds_suppress_control(6, 27);
    // 517 is the last valid code, so 518 is the first one refused.
    psx_keybinds_suppress_control(1, 518);
    EXPECT_FALSE(psx_keybinds_control_suppressed(6, 27));
    EXPECT_FALSE(psx_keybinds_control_suppressed(1, 518));
    psx_keybinds_suppress_control(2, 513);
    // An explicit release ends the suppression at once, without a poll having seen the button up.
    psx_keybinds_release_control(2, 513);
    EXPECT_FALSE(psx_keybinds_control_suppressed(2, 513));
}

TEST_F(Keybinds, PathRules)
{
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    std::filesystem::create_directories("game/bin");
    struct Case {
        const char *given;
        const char *file;
    };
    // A directory, with or without a trailing slash, gets keybinds.ini inside it. A path that ends
    // in a file name contributes only its directory part. Empty and null both mean the current
    // directory.
    const Case k_cases[] = {
        {"game/bin", "game/bin/keybinds.ini"},
        {"game/bin/", "game/bin/keybinds.ini"},
        {"game/bin/input.ini", "game/bin/keybinds.ini"},
        {"input.ini", "keybinds.ini"},
        {"", "keybinds.ini"},
        {nullptr, "keybinds.ini"},
    };
    for (const Case &c : k_cases) {
        psx_keybinds_init(c.given);
        EXPECT_STREQ(psx_keybinds_path(), c.file) << (c.given ? c.given : "(null)");
        EXPECT_TRUE(std::filesystem::exists(c.file)) << c.file;
        // Several cases share one path, so the file is removed each time; otherwise a leftover
        // would satisfy the next existence check.
        std::filesystem::remove(c.file);
    }
    // The working directory belongs to the whole process and would carry over into later tests.
    ASSERT_EQ(::chdir(cwd), 0);
}

// A code occupies at most one slot per player, primary or second. Setting it somewhere empties the
// slot that had it, which leaves that button unbound rather than swapping the two.
TEST_F(Keybinds, EditingKeepsOneCodePerPlayer)
{
    load("[player1]\n");
    psx_keybinds_set_button(1, k_cross, 4);  // A, triangle's default
    EXPECT_EQ(psx_keybinds_get_button(1, k_cross), 4);
    EXPECT_EQ(psx_keybinds_get_button(1, 7), 0);
    psx_keybinds_set_button_alt(1, k_up, 4);
    EXPECT_EQ(psx_keybinds_get_button(1, k_cross), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, k_up), 4);
    // Moving A to the primary slot of up takes it from the second slot of the same button, so a
    // button cannot hold one code twice.
    psx_keybinds_set_button(1, k_up, 4);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, k_up), 0);
    psx_keybinds_set_button_alt(9, k_ls_left, 55);  // another player sets player 1's second binding
    EXPECT_EQ(psx_keybinds_get_button_alt(1, k_ls_left), 55);
    psx_keybinds_set_button(9, k_up, 1);
    psx_keybinds_set_button(1, 30, 1);
    // A reset restores the default primaries (Up is 82, Right 79) and clears second bindings,
    // including the 55 set above.
    psx_keybinds_reset_player(1);
    EXPECT_EQ(psx_keybinds_get_button(1, k_up), 82);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, k_ls_left), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, k_ls_right), 79);
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_STREQ(psx_keybinds_button_name(12), "l3");
    EXPECT_STREQ(psx_keybinds_button_label(12), "L3 (stick)");
    // An index outside the table gives "?", not null, so the result can be printed without a test.
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(-1), "?");
    // The raw table counts players from 0, while the functions count from 1.
    EXPECT_EQ(psx_keybinds_get()[0][4], 27);
}

} // namespace

namespace {

// A save killed at any moment leaves keybinds.ini whole: the old bindings or the new ones; the next start
// sweeps what the killed saves left.
TEST_F(Keybinds, KilledSavesLeaveAWholeFile)
{
    psx_keybinds_init(dir_.path().c_str());
    const std::string path = dir_.file("keybinds.ini");
    // Saves one binding for cross and returns the resulting file text. The two results serve as
    // the only contents allowed after a kill.
    const auto text_with = [&](int32_t code) {
        psx_keybinds_set_button(1, k_cross, code);
        psx_keybinds_save();
        return read_text(path);
    };
    // Setting a code that another button holds would empty that button and change a second line of
    // the file. With F1 and F2 the two texts differ in the cross line alone, and alternating
    // between them reproduces each exactly.
    const std::string q = text_with(58), e = text_with(59);  // F1, F2: bound nowhere else
    ASSERT_NE(q, e);
    int left = 0;
    const KillRounds k = kill_writer_rounds(
        16, 2024,
        [&](uint64_t i) {
            // Odd counts write F1 and even ones F2, so consecutive saves differ and the file
            // really changes.
            psx_keybinds_set_button(1, k_cross, i & 1 ? 58 : 59);
            psx_keybinds_save();
        },
        [&](int round) {
            const std::string now = read_text(path);
            ASSERT_TRUE(now == q || now == e) << "a torn keybinds.ini after round " << round;
            // Adds at most one per round: it counts the rounds that left temporaries behind, not
            // the files.
            left += temporaries_in(dir_.path().string()) > 0;
        },
        3000);
    // These two keep the test meaningful: enough kills must land inside a write, and at least one
    // must leave a temporary file, or the sweep checked below would have had nothing to remove.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_GT(left, 0);
    psx_keybinds_init(dir_.path().c_str());
    EXPECT_EQ(0, temporaries_in(dir_.path().string()));
}

} // namespace
