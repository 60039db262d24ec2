// The host hotkey map: config.ini parsing, defaults, exact modifier groups, held keys and labels.
#include "host/host_keymap.h"

#include "tests/host/process_run.h"

#include <gtest/gtest.h>

namespace {

// One mask bit per modifier, so a case can combine them with |, as k_ctrl | k_shift does below.
constexpr uint32_t k_ctrl = 0x0040, k_shift = 0x0001, k_alt = 0x0100, k_num = 0x1000;
constexpr int32_t k_return = 0x0D, k_f = 0x66, k_f8 = 0x40000041, k_f11 = 0x40000044, k_kp_plus = 0x40000057;

// Every call overwrites the same config.ini in the test's folder and loads it again, so one test
// can try several texts in turn.
void load(const TempDir &dir, const std::string &text)
{
    write_file(dir.file("config.ini"), text);
    host_keymap_load(dir.file("config.ini").c_str());
}

// The text is copied into a std::string before buffer goes out of scope, so callers compare values
// and not pointers.
std::string label(int action)
{
    char buffer[64];
    return host_keymap_label(action, buffer, sizeof buffer);
}

}  // namespace

TEST(HostKeymap, DefaultsAndExactModifiers)
{
    // A null path selects the built-in bindings, so the cases do not depend on what another test
    // loaded.
    host_keymap_load(nullptr);
    struct Case {
        int action;
        int32_t key;
        uint32_t mods;
        int match;
    };
    // Fullscreen has two default bindings, and F alone belongs to another action, so the same key
    // code must be told apart by its modifiers alone.
    const Case k_cases[] = {
        {HOST_KEY_FULLSCREEN, k_return, k_alt, 1},
        {HOST_KEY_FULLSCREEN, k_f, k_ctrl, 1},
        {HOST_KEY_DISPLAY_PERF, k_f, 0, 1},
        {HOST_KEY_DISPLAY_PERF, k_f, k_ctrl, 0},      // Ctrl+F belongs to Fullscreen
        {HOST_KEY_DISPLAY_PERF, k_f, k_num, 1},       // Num Lock is not a modifier group
        {HOST_KEY_REWIND, k_f8, 0, 1},
        {HOST_KEY_VOLUME_UP, k_kp_plus, 0, 1},
        {10, k_f8, 0, 0},                             // no such action
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(c.match, host_keymap_match(c.action, c.key, c.mods)) << c.action << " " << c.key;
    // Only the first binding is shown: Ctrl+F also triggers Fullscreen by the table above, yet it
    // is not in the label.
    EXPECT_EQ("Alt+RETURN", label(HOST_KEY_FULLSCREEN));
    EXPECT_EQ("F8", label(HOST_KEY_REWIND));
}

TEST(HostKeymap, FileBindings)
{
    TempDir dir;
    // Each line of the text is one parsing case that the checks below look up. "Turbo = Z" comes
    // last and under another section: if sections were ignored, it would disturb the count of four
    // kept keys.
    load(dir, "; comment\n[KeyMap]\nFullscreen = Ctrl+Return, F11\nRewind = None\nVolumeUp =\n"
              "Turbo = A, B, C, D, E\nCaptureMark = Shift+Alt+Ctrl+X\nScanlines = <\n"
              "SaveStateMenu = NoSuchKey\nTurboToggle = F1 # a comment, as the launcher reads it\n"
              "[Other]\nTurbo = Z\n");
    EXPECT_EQ(1, host_keymap_match(HOST_KEY_FULLSCREEN, k_return, k_ctrl));
    EXPECT_EQ(0, host_keymap_match(HOST_KEY_FULLSCREEN, k_return, k_ctrl | k_shift)) << "Shift makes them differ";
    EXPECT_EQ(1, host_keymap_match(HOST_KEY_FULLSCREEN, k_f11, 0));
    EXPECT_EQ(0, host_keymap_match(HOST_KEY_FULLSCREEN, k_return, k_alt)) << "the file replaces the defaults";
    EXPECT_EQ(0, host_keymap_binding_count(HOST_KEY_REWIND));
    EXPECT_EQ("", label(HOST_KEY_REWIND));
    EXPECT_EQ(0, host_keymap_binding_count(HOST_KEY_VOLUME_UP)) << "an empty value unbinds";
    EXPECT_EQ(4, host_keymap_binding_count(HOST_KEY_TURBO)) << "five keys keep four; other sections are ignored";
    // The label has its own modifier order, whatever order the file uses: Shift+Alt+Ctrl comes out
    // as Ctrl, Alt, Shift.
    EXPECT_EQ("Ctrl+Alt+Shift+X", label(HOST_KEY_CAPTURE_MARK));
    // The binding is named after the key that carries '<' on a US layout, and no Shift is added to
    // it.
    EXPECT_EQ("COMMA", label(HOST_KEY_SCANLINES));
    EXPECT_EQ(0, host_keymap_binding_count(HOST_KEY_SAVE_STATE_MENU)) << "an unknown key binds nothing";
    EXPECT_EQ("", label(HOST_KEY_SAVE_STATE_MENU));
    EXPECT_EQ(1, host_keymap_binding_count(HOST_KEY_DISPLAY_PERF)) << "an action the file omits keeps its default";
    EXPECT_EQ("F1", label(HOST_KEY_TURBO_TOGGLE)) << "the value ends at '#'";
}

TEST(HostKeymap, SectionNamesAndHeldKeys)
{
    TempDir dir;
    load(dir, "[keymap]\nRewind = F1\n");
    EXPECT_EQ("F1", label(HOST_KEY_REWIND)) << "the section name ignores case";
    load(dir, "[KeyMap ]\nRewind = F1\n");
    // F8 is the default, so this also shows that a load starts from the defaults: the F1 of the
    // load before is gone.
    EXPECT_EQ("F8", label(HOST_KEY_REWIND)) << "a blank before ']' is another section";

    host_keymap_load(nullptr);
    // Key states are indexed by scancode, not by the key codes used for matching; Tab is 43 here.
    bool keys[512] = {};
    EXPECT_EQ(0, host_keymap_down(HOST_KEY_TURBO, keys, 0));
    keys[43] = true;  // Tab
    EXPECT_EQ(1, host_keymap_down(HOST_KEY_TURBO, keys, 0));
    // Held keys follow the exact modifier rule too: Tab with Ctrl is not plain Tab.
    EXPECT_EQ(0, host_keymap_down(HOST_KEY_TURBO, keys, k_ctrl));
    // Without a key state array, no key counts as held.
    EXPECT_EQ(0, host_keymap_down(HOST_KEY_TURBO, nullptr, 0));
}
