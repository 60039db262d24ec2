// input.ini: the default file byte for byte, source lists, per-device sections and their inheritance, the
// [controller] keys, and files that cannot be read.
#include "input/input_config.h"

#include "input/psx_keybinds.h"

#include "temp_dir.h"

#include "tests/host/kill_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Sources = std::vector<ControllerSource>;

// The direction of an axis lives in the kind, not in the number, so both halves of one axis share
// an index: minus(1) is lefty- and plus(1) is lefty+.
constexpr ControllerSource button(int32_t b) { return {k_source_button, b}; }
constexpr ControllerSource plus(int32_t a) { return {k_source_axis_positive, a}; }
constexpr ControllerSource minus(int32_t a) { return {k_source_axis_negative, a}; }

// An independent copy of the file the runtime must write when none exists.
const char k_expected_default[] =
    "; Korvalith input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n\n"
    "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n"
    "[mapping]\nup = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\ncross = a\ncircle = b\nsquare = x\n"
    "triangle = y\nl1 = leftshoulder\nr1 = rightshoulder\nl2 = lefttrigger\nr2 = righttrigger\nl3 = leftstick\n"
    "r3 = rightstick\nstart = start\nselect = back\nls_up = lefty-\nls_down = lefty+\nls_left = leftx-\n"
    "ls_right = leftx+\nrs_up = righty-\nrs_down = righty+\nrs_left = rightx-\nrs_right = rightx+\n";

// Position is the key here: the rows follow the order of the [mapping] lines in the default text,
// from up at 0 through cross at 4 and start at 14 to rs_right at 23. Reordering the map's entries
// means reordering this table too.
const Sources k_builtin[k_controller_map_entries] = {
    {button(11)}, {button(12)}, {button(13)}, {button(14)}, {button(0)},  {button(1)},
    {button(2)},  {button(3)},  {button(9)},  {button(10)}, {plus(4)},    {plus(5)},
    {button(7)},  {button(8)},  {button(6)},  {button(4)},  {minus(1)},   {plus(1)},
    {minus(0)},   {plus(0)},    {minus(3)},   {plus(3)},    {minus(2)},   {plus(2)},
};

// Compares by index, so it checks the order of the entries as well as their sources. Each mismatch
// is reported with the entry's name, and the loop goes on to the next one.
void expect_builtin(const ControllerMap &map, const char *what)
{
    for (int32_t i = 0; i < k_controller_map_entries; ++i)
        EXPECT_EQ(map[i].sources, k_builtin[i]) << what << " " << map[i].name;
}

class InputConfig : public ::testing::Test {
protected:
    // The dead zone is a global that outlives a test, so each test starts from the default value
    // and not from what an earlier one loaded.
    void SetUp() override { controller_deadzone = 3277; }
    // Because the file exists before the loader runs, even as an empty text, this takes the
    // reading path and not the one that writes the default file.
    void load(const std::string &text)
    {
        write_file(dir_.file("input.ini"), text);
        load_input_config(exe_.c_str());
    }
    // The name must be an entry of the map, since its index is used as it comes. The reference
    // points into the map, so read it before the next load.
    static const Sources &entry(const ControllerMap &map, const char *name)
    {
        return map[controller_map_entry_index(name)].sources;
    }
    // Must stay declared before exe_, whose initializer calls it; members are initialized in
    // declaration order.
    TempDir dir_;
    // The loader gets the executable's path and looks for input.ini and keybinds.ini in the same
    // folder.
    std::string exe_ = dir_.file("korvalith");
};

TEST_F(InputConfig, MissingFileIsWrittenByteForByte)
{
    testing::internal::CaptureStdout();
    load_input_config(exe_.c_str());
    testing::internal::GetCapturedStdout();
    // Both the file on disk and the runtime's own constant are held against the separate copy
    // above, so an accidental edit of the constant fails here.
    EXPECT_EQ(read_text(dir_.file("input.ini")), std::string(k_expected_default));
    EXPECT_EQ(std::string(k_input_ini_default_text), std::string(k_expected_default));
    expect_builtin(controller_map, "defaults");
    EXPECT_TRUE(controller_maps_by_guid.empty());
    // keybinds.ini beside it, in the executable's folder.
    EXPECT_TRUE(std::filesystem::exists(dir_.file("keybinds.ini")));
    EXPECT_STREQ(psx_keybinds_path(), (dir_.path().string() + "/keybinds.ini").c_str());
    // The written file reads back as the same mapping.
    testing::internal::CaptureStdout();
    // The file now exists, so this second load parses it instead of writing it.
    load_input_config(exe_.c_str());
    testing::internal::GetCapturedStdout();
    expect_builtin(controller_map, "read back");
    EXPECT_EQ(controller_deadzone, 3277);
}

// The default file written when none exists is there whole or not at all, however the run is killed.
TEST_F(InputConfig, KilledDefaultWriteLeavesAWholeFileOrNone)
{
    const std::string path = dir_.file("input.ini");
    testing::internal::CaptureStdout();
    int left = 0;
    // Each round runs the writer and kills it, then the second lambda inspects what is left on
    // disk. The writer removes input.ini first because the default is written only when the file
    // is missing.
    const KillRounds k = kill_writer_rounds(
        16, 4711,
        [&](uint64_t) {
            std::filesystem::remove(path);
            load_input_config(exe_.c_str());
        },
        [&](int round) {
            // A missing file is a valid result, as the kill can land after the removal and before
            // the new file is in place.
            if (std::filesystem::exists(path)) {
                ASSERT_EQ(read_text(path), k_expected_default) << "a torn input.ini after round " << round;
            }
            // Counts rounds, not files: the comparison adds 1 however many temporaries a round
            // left behind.
            left += temporaries_in(dir_.path().string()) > 0;
        },
        3000);
    // These two guard the test itself. Unless at least half of the rounds were cut off mid-write,
    // and some round left a temporary behind, the whole-or-none check would have proved little.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_GT(left, 0);
    // One undisturbed load must also clear away the temporaries that the killed runs left.
    load_input_config(exe_.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, temporaries_in(dir_.path().string()));
}

TEST(InputSources, Lists)
{
    struct Case {
        const char *list;
        Sources sources;
    };
    // Order and duplicates are kept, so "view,select" yields button 4 twice, while unknown names,
    // lone signs and empty items are dropped. Case does not matter. An axis without a sign counts
    // as positive, and a sign after a button name is ignored: "x+" is plain button 2.
    const Case k_cases[] = {
        {"a, rightshoulder", {button(0), button(10)}},
        {"none", {}},
        {" disabled , , ", {}},
        {"lefttrigger-", {minus(4)}},
        {"lt", {plus(4)}},
        {"R2+", {plus(5)}},
        {"x+", {button(2)}},
        {"LeftX-", {minus(0)}},
        {"leftx\u2212", {minus(0)}},
        {"righty", {plus(3)}},
        {"lsup,lsdown,lsleft,lsright", {minus(1), plus(1), minus(0), plus(0)}},
        {"rsup, rsdown, rsleft, rsright", {minus(3), plus(3), minus(2), plus(2)}},
        {"view,select,menu,guide", {button(4), button(4), button(6), button(5)}},
        {"lb,l1,rb,r1", {button(9), button(9), button(10), button(10)}},
        {"dpadup,dpaddown,dpadleft,dpadright", {button(11), button(12), button(13), button(14)}},
        {"paddle1, misc1, touchpad, misc6", {button(16), button(15), button(20), button(25)}},
        {"foo, a, +, -, b-", {button(0), button(1)}},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(parse_source_list(c.list), c.sources) << c.list;
    EXPECT_TRUE(parse_source_list(nullptr).empty());
}

TEST_F(InputConfig, MappingSectionsAndInheritance)
{
    // The order of the sections is what is tested. A device map copies the default map as it
    // stands at its first header, so EARLY misses all [mapping] lines, and late gets the cross
    // line but not the select line further down.
    load("[mapping.EARLY]\n"
         "circle = y\n"
         "[mapping]\n"
         "cross = a, rightshoulder ; either\n"
         "square = none\n"
         "l2 = lefttrigger-\n"
         "nosuchentry = a\n"
         "triangle\n"
         "[mapping.late]\n"
         "r1 = b   # comment\n"
         "[mapping]\n"
         "select = start\n"
         "[mapping.early]\n"
         "l1 = x\n"
         "[mapping.]\n"
         "up = a\n"
         "[gamepads]\n"
         "down = a\n");
    EXPECT_EQ(entry(controller_map, "cross"), (Sources{button(0), button(10)}));
    // "none" empties an entry; it does not fall back to the built-in source.
    EXPECT_TRUE(entry(controller_map, "square").empty());
    EXPECT_EQ(entry(controller_map, "l2"), (Sources{minus(4)}));
    // A line without an equals sign changes nothing.
    EXPECT_EQ(entry(controller_map, "triangle"), (Sources{button(3)}));
    EXPECT_EQ(entry(controller_map, "select"), (Sources{button(6)}));
    // Neither [mapping.] with its empty GUID nor the unknown section [gamepads] reaches the
    // default map.
    EXPECT_EQ(entry(controller_map, "up"), (Sources{button(11)}));
    EXPECT_EQ(entry(controller_map, "down"), (Sources{button(12)}));
    // EARLY and early fold into one lowercase key, and the empty GUID creates no map.
    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    // Written before [mapping]: only the built-in defaults, then its own lines.
    const ControllerMap &early = controller_maps_by_guid.at("early");
    EXPECT_EQ(entry(early, "cross"), (Sources{button(0)}));
    EXPECT_EQ(entry(early, "circle"), (Sources{button(3)}));
    EXPECT_EQ(entry(early, "l1"), (Sources{button(2)}));  // a second header continues the same map
    // Written after: the [mapping] lines read so far, but not the later ones.
    const ControllerMap &late = controller_maps_by_guid.at("late");
    EXPECT_EQ(entry(late, "cross"), (Sources{button(0), button(10)}));
    EXPECT_EQ(entry(late, "r1"), (Sources{button(1)}));
    EXPECT_EQ(entry(late, "select"), (Sources{button(4)}));
    // A player whose device names a GUID uses its map; others use the default map.
    PlayerInput p;
    std::snprintf(p.device, sizeof p.device, "late");
    // Comparing pointers shows that the player gets the stored map itself and not a copy with
    // equal contents.
    EXPECT_EQ(controller_map_for(p), late.data());
    std::snprintf(p.device, sizeof p.device, "unknown");
    EXPECT_EQ(controller_map_for(p), controller_map.data());
    p.device[0] = '\0';
    EXPECT_EQ(controller_map_for(p), controller_map.data());
    // Loading again starts from the built-in defaults without device maps.
    load("");
    expect_builtin(controller_map, "reloaded");
    EXPECT_TRUE(controller_maps_by_guid.empty());
}

TEST_F(InputConfig, ControllerKeys)
{
    struct Case {
        const char *text;
        int32_t dead_zone;
        bool sources_kept;
    };
    // The dead zone is clamped to 0..32767, so 40000 becomes 32767 and -5 becomes 0, and text that
    // is no number reads as 0. An unknown word for enabled leaves it on, the last of two enabled
    // lines wins, and a deadzone key outside [controller] has no effect.
    const Case k_cases[] = {
        {"[controller]\ndeadzone = 5000\n", 5000, true},
        {"[controller]\ndeadzone = 40000\n", 32767, true},
        {"[controller]\ndeadzone = -5\n", 0, true},
        {"[controller]\ndeadzone = abc\n", 0, true},
        {"[controller]\ndevice = 3\nenabled = maybe\n", 3277, true},
        {"[controller]\nenabled = off\n[mapping.g]\ncross = b\n", 3277, false},
        {"[CONTROLLER]\nEnabled = NO\nenabled = yes\n", 3277, true},
        {"deadzone = 100\n[mapping]\ndeadzone = 100\n", 3277, true},
    };
    for (const Case &c : k_cases) {
        // SetUp runs once for the whole table, so the value is put back for each case.
        controller_deadzone = 3277;
        load(c.text);
        EXPECT_EQ(controller_deadzone, c.dead_zone) << c.text;
        EXPECT_EQ(entry(controller_map, "cross").empty(), !c.sources_kept) << c.text;
        // Matters for the case with [mapping.g]: enabled = off empties device maps as well, even
        // the cross line written after it.
        for (const auto &[guid, map] : controller_maps_by_guid)
            for (const PsxButtonMap &e : map)
                EXPECT_EQ(e.sources.empty(), !c.sources_kept) << c.text << " " << guid;
    }
}

TEST_F(InputConfig, UnreadableFileKeepsDefaultsAndLoadsKeybinds)
{
    // A directory under that name exists but cannot be read as a file, which separates
    // "unreadable" from "missing": the loader must neither replace it nor stop before the key
    // bindings.
    std::filesystem::create_directory(dir_.file("input.ini"));
    write_file(dir_.file("keybinds.ini"), "[player1]\ncross = Q\n");
    testing::internal::CaptureStdout();
    load_input_config(exe_.c_str());
    testing::internal::GetCapturedStdout();
    expect_builtin(controller_map, "unreadable");
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("input.ini")));
    // 20 is the SDL scancode of Q, so keybinds.ini was read although input.ini failed.
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 20);
    // An unknown entry name is ignored, while a known one has its sources replaced, not extended:
    // cross goes from button 0 to button 1 alone.
    apply_sources_to_map("nosuchentry", "a");
    apply_sources_to_map("cross", "b");
    EXPECT_EQ(entry(controller_map, "cross"), (Sources{button(1)}));
}

} // namespace
