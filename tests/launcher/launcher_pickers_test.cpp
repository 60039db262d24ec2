// Pick requests and the built-in browser: which road a request takes, where the browser opens, what it
// lists and in which order, its action button's checks, one callback per pick, and the BIOS, disc and game
// requests handing their path to the model.
#include "launcher/launcher_model.h"
#include "launcher/launcher_pages.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shields each test from the machine it runs on and undoes its changes afterwards. SetUp points
// PATH and HOME into a folder of the test's own, so no installed dialog is found until
// install_zenity writes a script there. Requests built by request() record their answers in
// `picks`, and listed() reads the browser's rows. The browser's state and g_native_picker_failed
// outlive a test, so both are reset here.
class Pickers : public testing::Test {
protected:
    // The process id keeps test programs running at the same time apart. Tests within one process
    // share this path, which is why TearDown must remove the whole tree.
    fs::path dir = fs::temp_directory_path() / ("pickers-" + std::to_string(getpid()));
    // Variables as they were before the test. The one-character value "\x01" stands for "was not
    // set", so that an unset variable is not restored as an empty one.
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> picks;  // "<null>" for a cancel

    void SetUp() override
    {
        for (const char *name : {"PATH", "HOME", "MIRSEL_UI_BUILTIN_FILE_PICKER", "MIRSEL_APPIMAGE_PATH",
                                 "MIRSEL_DISC_HINT", "DISPLAY"}) {
            const char *v = std::getenv(name);
            // The value is copied before unsetenv, since the pointer from getenv need not stay
            // valid once the environment changes.
            saved.emplace_back(name, v ? v : std::string("\x01"));
            unsetenv(name);
        }
        fs::create_directories(dir / "bin");
        setenv("PATH", (dir / "bin").c_str(), 1);  // no desktop dialog unless a test installs one
        setenv("HOME", dir.c_str(), 1);
        builtin_picker_finish(nullptr);
        g_native_picker_failed = false;
    }
    void TearDown() override
    {
        // Runs while the fixture still exists: an open request's callback holds `this` and writes
        // to `picks`.
        builtin_picker_finish(nullptr);
        for (const auto &[name, value] : saved) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        fs::remove_all(dir);
    }
    void touch(const fs::path &p)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    // A desktop dialog that prints `out` and exits with `code`.
    void install_zenity(const std::string &out, int code)
    {
        const fs::path p = dir / "bin" / "zenity";
        // The path is printed only when it is not empty. The text goes between single quotes, so
        // it must hold none itself. The temporary stream closes at the end of the statement,
        // before the script can be run; Linux refuses to execute a file that is still open for
        // writing.
        std::ofstream(p) << "#!/bin/sh\n[ -n '" << out << "' ] && echo '" << out << "'\nexit " << code << "\n";
        // A newly created file has no execute permission, and without it the script could not be
        // run as a dialog.
        fs::permissions(p, fs::perms::owner_all);
    }
    // Kind 0 opens a file, 1 saves one and 2 chooses a folder. The callback keeps `this`, so a
    // request must be finished or replaced before the fixture goes away.
    PickRequest request(int32_t kind, std::vector<std::string> patterns = {}, std::string start = {})
    {
        PickRequest r;
        r.kind = kind;
        r.patterns = std::move(patterns);
        r.start_path = std::move(start);
        r.on_pick = [this](const char *path) { picks.push_back(path ? path : "<null>"); };
        return r;
    }
    // Reads the browser as it stands now and cuts each row down to its file name. The order is
    // kept, so comparing the result checks sorting as well as filtering.
    std::vector<std::string> listed()
    {
        std::vector<PickerEntry> rows;
        builtin_picker_list(&rows);
        std::vector<std::string> names;
        for (const PickerEntry &e : rows)
            names.push_back((e.is_dir ? "[Folder] " : "") + fs::path(e.path).filename().string());
        return names;
    }
};

}  // namespace

// Every case runs the whole dispatch and then looks at three results: whether the browser is open,
// what the callback got and whether the dialog is marked as failed. The checks follow ui_pick
// directly, so a dialog's answer must have arrived by the time it returns.
TEST_F(Pickers, DispatchPrefersTheDesktopDialogUnlessForcedOrFailing)
{
    struct Case {
        const char *forced;  // MIRSEL_UI_BUILTIN_FILE_PICKER, null unset
        int zenity_code;     // -1: not installed
        bool browser;
        std::vector<std::string> picks;
        bool failed;
    };
    // "FALSE" in capitals still counts as off, while "1" and "yes" both force the browser although
    // a working dialog is installed. When the browser opens, `picks` stays empty because nobody
    // has chosen yet.
    const Case k_cases[] = {
        {nullptr, 0, false, {"/games/a.cue"}, false},
        {"FALSE", 0, false, {"/games/a.cue"}, false},
        {"1", 0, true, {}, false},
        {"yes", 0, true, {}, false},
        {nullptr, 1, false, {"<null>"}, false},  // cancelled: once, with null
        {nullptr, 3, true, {}, true},            // could not run: the browser, for the rest of the run
        {nullptr, -1, true, {}, false},
    };
    for (const Case &c : k_cases) {
        // Must come before picks.clear(), since closing the browser calls the old request back
        // with null.
        builtin_picker_finish(nullptr);  // the last case's browser
        picks.clear();
        // The case with exit code 3 sets this flag, and it would otherwise send the next case to
        // the browser for the wrong reason.
        g_native_picker_failed = false;
        fs::remove(dir / "bin" / "zenity");
        if (c.forced)
            setenv("MIRSEL_UI_BUILTIN_FILE_PICKER", c.forced, 1);
        else
            unsetenv("MIRSEL_UI_BUILTIN_FILE_PICKER");
        // The script prints the path for codes 1 and 3 too. Code 1 must still give "<null>", which
        // shows that the exit code decides and not the output.
        if (c.zenity_code >= 0)
            install_zenity("/games/a.cue", c.zenity_code);
        // Keeps what the pick writes to stderr out of the test's own output; the text itself is
        // not checked.
        testing::internal::CaptureStderr();
        ui_pick(nullptr, request(0));
        testing::internal::GetCapturedStderr();
        const std::string what = std::string(c.forced ? c.forced : "-") + " " + std::to_string(c.zenity_code);
        EXPECT_EQ(c.browser, builtin_picker_active()) << what;
        EXPECT_EQ(c.picks, picks) << what;
        EXPECT_EQ(c.failed, g_native_picker_failed) << what;
    }
}

TEST_F(Pickers, TheBrowserOpensWhereTheRequestPoints)
{
    touch(dir / "games" / "a.cue");
    const std::string file = (dir / "games" / "a.cue").string();
    struct Case {
        int32_t kind;
        std::string start, appimage;
        std::string folder, name;
    };
    // For opening and saving, an existing file gives its parent as the folder and its full path as
    // the name. Choosing a folder leaves the name empty, whether the start is a file or a folder.
    // Game.AppImage is not created: with no start path, the folder that would hold it is enough.
    const Case k_cases[] = {
        {0, file, "", (dir / "games").string(), file},
        {1, file, "", (dir / "games").string(), file},
        {2, file, "", (dir / "games").string(), ""},
        {2, (dir / "games").string(), "", (dir / "games").string(), ""},
        {0, (dir / "missing.cue").string(), "", dir.string(), ""},  // then HOME
        {0, "", (dir / "games" / "Game.AppImage").string(), (dir / "games").string(), ""},
    };
    for (const Case &c : k_cases) {
        if (c.appimage.empty())
            unsetenv("MIRSEL_APPIMAGE_PATH");
        else
            setenv("MIRSEL_APPIMAGE_PATH", c.appimage.c_str(), 1);
        // The browser of the previous case is still open here, so each case also replaces an older
        // request.
        open_builtin_picker(nullptr, request(c.kind, {}, c.start));
        const BuiltinPickerState &p = builtin_picker_state();
        EXPECT_EQ(c.folder, p.folder) << c.kind << " " << c.start;
        EXPECT_EQ(c.name, p.name) << c.kind << " " << c.start;
        EXPECT_STREQ(c.kind == 2 ? "Select folder" : c.kind == 1 ? "Save file" : "Select file", p.title);
    }
}

TEST_F(Pickers, ListingFoldersFirstThenNamesWithoutCase)
{
    const fs::path f = dir / "list";
    touch(f / "b.bin");
    touch(f / "A.cue");
    touch(f / "notes.txt");
    // The name is nothing but the extension. std::filesystem sees no extension in ".cue", yet
    // "*.cue" has to match it with an empty star.
    touch(f / ".cue");
    fs::create_directories(f / "sub");
    fs::create_directories(f / ".hidden");
    // The target does not exist. The link's name matches "*.cue", but it must not be listed.
    fs::create_symlink(f / "nowhere.cue", f / "broken.cue");
    // A link to a folder is listed as a folder, under the link's own name.
    fs::create_symlink(f / "sub", f / "link");
    open_builtin_picker(nullptr, request(0, {"*.cue", "*.bin"}, f.string()));
    EXPECT_EQ((std::vector<std::string>{"[Folder] .hidden", "[Folder] link", "[Folder] sub", ".cue", "A.cue", "b.bin"}),
              listed());
    // The pattern is in capitals and the file endings are not, so matching must ignore case. b.bin
    // drops out because its pattern is gone.
    open_builtin_picker(nullptr, request(0, {"*.CUE"}, f.string()));
    EXPECT_EQ((std::vector<std::string>{"[Folder] .hidden", "[Folder] link", "[Folder] sub", ".cue", "A.cue"}),
              listed());
    open_builtin_picker(nullptr, request(2, {}, f.string()));
    EXPECT_EQ((std::vector<std::string>{"[Folder] .hidden", "[Folder] link", "[Folder] sub"}), listed());

    // Writes the folder straight into the state, as if the user had moved there. A folder that
    // cannot be read gives no rows and a message, not a failure.
    std::snprintf(builtin_picker_state().folder, sizeof builtin_picker_state().folder, "%s", (f / "gone").c_str());
    EXPECT_TRUE(listed().empty());
    EXPECT_STREQ("Unable to open this folder.", builtin_picker_state().message);
}

TEST_F(Pickers, ActionButtonChecksBeforeItFinishes)
{
    touch(dir / "games" / "a.cue");
    touch(dir / "games" / "old.mcd");
    // One reference serves the whole test, because every opening fills the same shared state.
    BuiltinPickerState &p = builtin_picker_state();

    // Open: the typed name is a path of its own, relative to the working folder, not to the listed one.
    ASSERT_EQ(0, chdir(dir.c_str()));
    PickRequest open = request(0, {"*.cue"});
    open.filter_name = "Disc image";
    open_builtin_picker(nullptr, std::move(open));
    // The listed folder does hold a.cue, but the typed name is looked up from the working folder
    // `dir`, where there is none. The refusal names the request's filter_name and leaves the
    // browser open.
    std::snprintf(p.folder, sizeof p.folder, "%s", (dir / "games").c_str());
    std::snprintf(p.name, sizeof p.name, "a.cue");
    EXPECT_FALSE(builtin_picker_act(false));
    EXPECT_STREQ("Select an existing file matching: Disc image", p.message);
    std::snprintf(p.name, sizeof p.name, "games/a.cue");
    EXPECT_TRUE(builtin_picker_act(false));
    EXPECT_FALSE(builtin_picker_active());
    // The working folder belongs to the whole process. It is moved out of `dir` before TearDown
    // deletes that tree, so later tests do not start in a folder that is gone.
    ASSERT_EQ(0, chdir("/"));

    // Save: a new name joins the folder; an existing one asks once.
    open_builtin_picker(nullptr, request(1, {}, (dir / "games").string()));
    std::snprintf(p.name, sizeof p.name, "%s", "");
    EXPECT_FALSE(builtin_picker_act(false));
    EXPECT_STREQ("Type a file name to save as.", p.message);
    std::snprintf(p.name, sizeof p.name, "old.mcd");
    // The first press on an existing file only arms the overwrite. The second press, with the name
    // unchanged, finishes the pick.
    EXPECT_FALSE(builtin_picker_act(false));
    EXPECT_TRUE(p.overwrite_armed);
    EXPECT_STREQ("That file already exists. Press Overwrite to replace it.", p.message);
    EXPECT_TRUE(builtin_picker_act(false));
    open_builtin_picker(nullptr, request(1, {}, (dir / "games").string()));
    // Joined to the folder this gives games/missing/new.mcd, whose parent does not exist. The
    // browser stays open after the refusal, so correcting the name below is enough.
    std::snprintf(p.name, sizeof p.name, "missing/new.mcd");
    EXPECT_FALSE(builtin_picker_act(false));
    EXPECT_STREQ("That folder does not exist.", p.message);
    std::snprintf(p.name, sizeof p.name, "new.mcd");
    EXPECT_TRUE(builtin_picker_act(false));

    // Folder: it must exist.
    open_builtin_picker(nullptr, request(2, {}, (dir / "games").string()));
    // For a folder request the folder field is the answer, so that is what gets checked, not the
    // name.
    std::snprintf(p.folder, sizeof p.folder, "%s", (dir / "nothing").c_str());
    EXPECT_FALSE(builtin_picker_act(false));
    EXPECT_STREQ("Open an existing folder first.", p.message);
    std::snprintf(p.folder, sizeof p.folder, "%s", (dir / "games").c_str());
    EXPECT_TRUE(builtin_picker_act(false));

    // Four accepted presses give four entries, and the refused ones add none. An opened file comes
    // back as it was typed, even when relative; a saved one comes back joined to its folder.
    EXPECT_EQ((std::vector<std::string>{"games/a.cue", (dir / "games" / "old.mcd").string(),
                                        (dir / "games" / "new.mcd").string(), (dir / "games").string()}),
              picks);
}

TEST_F(Pickers, OneCallbackPerPickAndANewerRequestDropsTheOlder)
{
    open_builtin_picker(nullptr, request(0));
    // Replaces the first request without calling it back. If it were called, `picks` would hold
    // two entries at the end instead of one.
    open_builtin_picker(nullptr, request(2));
    bool reopened = false;
    // Takes the place of the callback that request(2) brought along, so the single "<null>"
    // expected below comes from here.
    builtin_picker_state().on_pick = [&](const char *path) {
        picks.push_back(path ? path : "<null>");
        // The state is reset before the call: the callback may start the next pick.
        open_builtin_picker(nullptr, request(0));
        reopened = builtin_picker_active();
    };
    builtin_picker_finish(nullptr);
    EXPECT_EQ(std::vector<std::string>{"<null>"}, picks);
    EXPECT_TRUE(reopened);
}

// Follows requests from the model's settings to the browser and back, with the browser forced so
// that no dialog is involved.
TEST_F(Pickers, BiosDiscAndGameRequests)
{
    setenv("MIRSEL_UI_BUILTIN_FILE_PICKER", "1", 1);
    touch(dir / "bios" / "scph.bin");
    touch(dir / "hint" / "game.cue");
    std::unique_ptr<LauncherModel> m(new LauncherModel);
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);

    request_bios_picker(m.get(), nullptr, false);
    BuiltinPickerState &p = builtin_picker_state();
    EXPECT_STREQ("Select BIOS file", p.title);
    EXPECT_EQ((std::vector<std::string>{"*.bin", "*.rom"}), p.patterns);
    EXPECT_EQ("BIOS image (.bin .rom)", p.filter_name);
    builtin_picker_finish(nullptr);  // a cancel changes nothing
    EXPECT_STREQ("", m->settings.bios_path);

    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", (dir / "bios" / "scph.bin").c_str());
    // The BIOS chosen in the settings becomes the start path, so its folder is listed and its full
    // path fills the name.
    request_bios_picker(m.get(), "", false);
    EXPECT_EQ((dir / "bios").string(), p.folder) << "opens where the chosen BIOS is";
    EXPECT_EQ((dir / "bios" / "scph.bin").string(), p.name);
    builtin_picker_finish(nullptr);

    // The count passed with this array is 3 and includes the null, which is skipped rather than
    // taken as the end: "*.bin" after it still arrives.
    const char *const patterns[] = {"*.cue", nullptr, "*.bin"};
    setenv("MIRSEL_DISC_HINT", (dir / "hint").c_str(), 1);
    // Only builds the request and opens nothing, so its fields can be checked on their own. An
    // empty title falls back to "Select game file".
    PickRequest folder_hint = rom_pick_request(m.get(), "", patterns, 3, nullptr, false);
    EXPECT_EQ("Select game file", folder_hint.title);
    EXPECT_EQ((std::vector<std::string>{"*.cue", "*.bin"}), folder_hint.patterns);
    EXPECT_EQ("", folder_hint.start_path) << "a hint naming a folder is ignored";
    setenv("MIRSEL_DISC_HINT", (dir / "hint" / "game.cue").c_str(), 1);
    EXPECT_EQ((dir / "hint" / "game.cue").string(),
              rom_pick_request(m.get(), "Select Disc", patterns, 3, "Disc", false).start_path);

    request_rom_picker(m.get(), "Select Disc", patterns, 3, "Disc", false);
    EXPECT_EQ((dir / "hint" / "game.cue").string(), p.name);
    // game.cue exists and matches "*.cue", so one press accepts it, and the request's own callback
    // hands the path to the model.
    EXPECT_TRUE(builtin_picker_act(false));
    EXPECT_EQ((dir / "hint" / "game.cue").string(), launcher_model_rom_path(m.get()));
}
