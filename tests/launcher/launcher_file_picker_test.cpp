// The desktop file dialogs, with stub zenity and kdialog scripts on a private PATH: which program runs on
// which desktop, the argument vectors, the child's environment, the exit-code mapping, the filter check and
// the self-test.
#include "launcher/launcher_pages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each stub appends "run <name>", its arguments and what it saw of the loader paths to $STUB_LOG, prints
// $STUB_OUT_<name>, then exits with $STUB_CODE_<name> ("kill": killed by SIGKILL).
const char k_stub[] = R"(#!/bin/sh
name=${0##*/}
{ echo "run $name"; for a in "$@"; do echo "arg $a"; done
  echo "env ld=${LD_LIBRARY_PATH-unset} py=${PYTHONPATH-unset}"; } >> "$STUB_LOG"
eval "out=\${STUB_OUT_$name-}"; eval "code=\${STUB_CODE_$name-0}"
[ -n "$out" ] && printf '%s\n' "$out" "second line"
[ "$code" = kill ] && kill -9 $$
[ "$code" = 0 ] || printf "%s complains \t\r\n\n" "$name" >&2
exit "$code"
)";

// Gives each test a private folder holding a `bin` of stub programs and the log they append to.
// SetUp saves the environment and points PATH at the stubs, a test installs the programs it wants
// and calls the launcher, and `logged` then tells what was run and with what. TearDown puts the
// saved variables back and deletes the folder.
class FilePicker : public testing::Test {
protected:
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("picker-" + std::to_string(getpid()));
    fs::path log = dir / "log";
    // Name and earlier value of each variable in SetUp's list; null means it was not set. The
    // values are heap copies owned by the fixture.
    std::vector<std::pair<std::string, const char *>> saved;

    void SetUp() override
    {
        fs::create_directories(dir / "bin");
        for (const char *name : {"PATH", "XDG_SESSION_DESKTOP", "XDG_CURRENT_DESKTOP", "LD_LIBRARY_PATH", "PYTHONPATH",
                                 "MIRSEL_HOST_LD_LIBRARY_PATH", "DISPLAY", "SDL_VIDEODRIVER", "STUB_LOG"}) {
            const char *v = std::getenv(name);
            // The text is copied because a later setenv may invalidate the pointer that getenv
            // returned.
            saved.emplace_back(name, v ? strdup(v) : nullptr);
        }
        // The filter check's warning box must not wait for a click.
        unsetenv("DISPLAY");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("XDG_SESSION_DESKTOP");
        unsetenv("XDG_CURRENT_DESKTOP");
        setenv("STUB_LOG", log.c_str(), 1);
        // PATH holds nothing but the stub folder, so a real zenity or kdialog on the machine is
        // never found. The stubs still run, since they name their shell by absolute path and use
        // only commands built into it.
        setenv("PATH", (dir / "bin").c_str(), 1);
    }
    void TearDown() override
    {
        for (auto &[name, value] : saved) {
            // A variable that was unset is removed again, not set to an empty string, as the two
            // can mean different things to a reader.
            if (value)
                setenv(name.c_str(), value, 1);
            else
                unsetenv(name.c_str());
            std::free(const_cast<char *>(value));
        }
        fs::remove_all(dir);
    }
    // Writes the stub under the given program name and sets what it will print and how it will
    // exit. Both are read from the environment when the stub runs, so installing the same name
    // again replaces the earlier behaviour.
    void install(const char *name, const char *out, const char *code)
    {
        const fs::path p = dir / "bin" / name;
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before anything runs it.
        std::ofstream(p) << k_stub;
        fs::permissions(p, fs::perms::owner_all);
        setenv((std::string("STUB_OUT_") + name).c_str(), out, 1);
        setenv((std::string("STUB_CODE_") + name).c_str(), code, 1);
    }
    // Returns the log lines that start with the prefix, with the prefix cut off, in the order they
    // were written. If no stub has run there is no log, the stream fails to open and the result is
    // empty.
    std::vector<std::string> logged(const char *prefix)
    {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line.substr(std::strlen(prefix)));
        return lines;
    }
};

}  // namespace

// Each row sets up the installed programs and the desktop variables, then checks the result, the
// programs started, the failure line and the path. The result is 1 for a pick, 0 for a cancel and
// -1 when no dialog gave an answer.
TEST_F(FilePicker, DesktopPreferenceAndExitCodes)
{
    struct Case {
        const char *name;
        const char *zenity_code, *kdialog_code;  // null: not installed
        const char *session, *current;
        int result;
        const char *runs;  // programs started, in order
        const char *logged; // part of the failure line, "" for none
    };
    // Exit code 1 is a cancel and ends the search, while code 2 is a failure that lets the other
    // program try. An empty session name counts as none, so the current desktop decides in the KDE
    // and lxqt rows.
    const Case k_cases[] = {
        {"GNOME: zenity first", "0", "0", "GNOME", "", 1, "zenity", ""},
        {"session desktop wins over current", "0", "0", "GNOME", "KDE", 1, "zenity", ""},
        {"KDE: kdialog first", "0", "0", "", "KDE", 1, "kdialog", ""},
        {"plasma:KDE and lxqt count", "0", "0", "", "lxqt", 1, "kdialog", ""},
        {"a kdialog cancel is final", "0", "1", "plasma:KDE", "", 0, "kdialog", ""},
        {"kdialog failing hands over to zenity", "0", "2", "KDE", "", 1, "kdialog zenity",
         "kdialog exited 2; falling back to the built-in browser \xE2\x80\x94 kdialog complains\n"},
        {"only kdialog on GNOME", nullptr, "0", "GNOME", "", 1, "kdialog", ""},
        {"zenity killed, no kdialog", "kill", nullptr, "", "", -1, "zenity", "zenity was killed by signal 9"},
        {"neither installed", nullptr, nullptr, "", "", -1, "", ""},
    };
    for (const Case &c : k_cases) {
        // The stubs append, so a log left from the row before would add its runs to this one.
        fs::remove(log);
        // Removing both stubs first makes a null code in the table mean "not installed", whatever
        // the previous row left behind.
        fs::remove(dir / "bin" / "zenity");
        fs::remove(dir / "bin" / "kdialog");
        if (c.zenity_code)
            install("zenity", "/picked/by/zenity.cue", c.zenity_code);
        if (c.kdialog_code)
            install("kdialog", "/picked/by/kdialog.cue", c.kdialog_code);
        setenv("XDG_SESSION_DESKTOP", c.session, 1);
        setenv("XDG_CURRENT_DESKTOP", c.current, 1);
        EXPECT_EQ(c.zenity_code || c.kdialog_code, launcher_native_file_picker_available()) << c.name;
        // The old text shows that the call clears the buffer itself when nothing is picked: those
        // rows expect an empty string afterwards.
        char out[256] = "stale";
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.result, launcher_try_pick_file("Pick", nullptr, 0, nullptr, out, sizeof out)) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        std::string runs;
        for (const std::string &r : logged("run "))
            runs += (runs.empty() ? "" : " ") + r;
        EXPECT_EQ(c.runs, runs) << c.name;
        if (*c.logged)
            EXPECT_NE(std::string::npos, err.find(c.logged)) << c.name << "\n" << err;
        else
            EXPECT_EQ("", err) << c.name;
        // Takes the name after the last space: "kdialog zenity" gives "zenity". With a single name
        // rfind returns npos, and adding 1 wraps to 0, so the whole string is taken.
        const std::string last = runs.substr(runs.rfind(' ') + 1);
        EXPECT_EQ(c.result == 1 ? "/picked/by/" + last + ".cue" : "", out) << c.name << ": the first line only";
    }
}

TEST_F(FilePicker, ArgumentVectorsTakeOnlyPlainPatterns)
{
    // Only the first two entries are plain enough to reach a dialog. The empty, null,
    // double-extension and shell-like ones must be dropped without spoiling their neighbours.
    const char *const disc[] = {"*.cue", "*.BIN", "", nullptr, "*.tar.gz", "*;rm -rf ~", "$(id)"};
    // Neither pattern is acceptable, which leaves an empty list and makes the dialog fall back to
    // `*`.
    const char *const hostile[] = {"`id`", "*.c ue"};
    struct Case {
        const char *program;
        int kind;  // 0 open, 1 save, 2 folder
        const char *title;
        const char *const *patterns;
        int count;
        const char *filter;
        std::vector<std::string> args;
    };
    // A null or empty title gets a default that depends on the kind of dialog. The two programs
    // want the filter in opposite order: zenity has the name before the bar, kdialog after it, and
    // without a name kdialog gets the patterns alone.
    const Case k_cases[] = {
        {"zenity", 0, "Select disc", disc, 7, "Disc image",
         {"--file-selection", "--title=Select disc", "--file-filter=Disc image | *.cue *.BIN"}},
        {"zenity", 0, nullptr, nullptr, 0, nullptr,
         {"--file-selection", "--title=Select file", "--file-filter=*", "--file-filter=All files | *"}},
        {"zenity", 1, "", hostile, 2, nullptr,
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Save file", "--file-filter=*"}},
        {"zenity", 2, nullptr, nullptr, 0, nullptr, {"--file-selection", "--directory", "--title=Select folder"}},
        {"kdialog", 0, "Select disc", disc, 7, "Disc image",
         {"--getopenfilename", ".", "*.cue *.BIN | Disc image", "--title", "Select disc"}},
        {"kdialog", 1, nullptr, disc, 2, nullptr, {"--getsavefilename", ".", "*.cue *.BIN", "--title", "Save file"}},
        {"kdialog", 2, "Cards", nullptr, 0, nullptr, {"--getexistingdirectory", ".", "--title", "Cards"}},
    };
    for (const Case &c : k_cases) {
        fs::remove(log);
        fs::remove(dir / "bin" / "zenity");
        fs::remove(dir / "bin" / "kdialog");
        // With a single stub present the program is settled by what is installed. The printed path
        // ends in .cue, so it also passes the filter check of the open rows.
        install(c.program, "/x/y.cue", "0");
        char out[256];
        const int r = c.kind == 0   ? launcher_try_pick_file(c.title, c.patterns, c.count, c.filter, out, sizeof out)
                      : c.kind == 1 ? launcher_try_pick_save_file(c.title, c.patterns, c.count, c.filter, out,
                                                                  sizeof out)
                                    : launcher_try_pick_folder(c.title, out, sizeof out);
        EXPECT_EQ(1, r) << c.program << " " << c.kind;
        // The stub logs one line per argument, so this comparison catches a title split at its
        // space as well as a wrong order.
        EXPECT_EQ(c.args, logged("arg ")) << c.program << " " << c.kind;
    }
}

// The launcher's own library and Python paths must not reach the dialog program. The first call
// has no host value, so the child sees both variables unset; the second passes the host library
// path on in place of the launcher's. The log is kept between the calls, which gives one line for
// each.
TEST_F(FilePicker, ChildEnvironmentIsScrubbed)
{
    install("zenity", "/a.cue", "0");
    setenv("LD_LIBRARY_PATH", "/bundle/lib", 1);
    setenv("PYTHONPATH", "/bundle/py", 1);
    char out[64];
    ASSERT_EQ(1, launcher_try_pick_folder(nullptr, out, sizeof out));
    setenv("MIRSEL_HOST_LD_LIBRARY_PATH", "/host/lib", 1);
    ASSERT_EQ(1, launcher_try_pick_folder(nullptr, out, sizeof out));
    EXPECT_EQ((std::vector<std::string>{"ld=unset py=unset", "ld=/host/lib py=unset"}), logged("env "));
}

TEST_F(FilePicker, OnlyAbsolutePathEntriesAreSearched)
{
    // From inside the fixture's folder, `bin` really does lead to this working stub, so a failure
    // to find it can only come from the rule on relative entries.
    install("zenity", "/a.cue", "0");
    // The same folder named relatively (and an empty entry) is not searched: the working folder is no place
    // to find a program in.
    ASSERT_EQ(0, chdir(dir.c_str()));
    setenv("PATH", "bin::./bin", 1);
    EXPECT_FALSE(launcher_native_file_picker_available());
    char out[64];
    EXPECT_EQ(-1, launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out));
    // The absolute entry comes last, which shows that the entries before it are passed over and do
    // not end the search.
    setenv("PATH", ("bin::" + (dir / "bin").string()).c_str(), 1);
    EXPECT_TRUE(launcher_native_file_picker_available());
    EXPECT_EQ(1, launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out));
    // Steps out of the fixture's folder before TearDown deletes it.
    ASSERT_EQ(0, chdir("/"));
}

TEST_F(FilePicker, APathLongerThanTheBufferIsNoPick)
{
    // One slash and 510 letters make 511 characters, which with the terminating zero fill the
    // 512-byte buffer exactly.
    const std::string fits = "/" + std::string(510, 'a');
    install("zenity", fits.c_str(), "0");
    char out[512];
    EXPECT_EQ(1, launcher_try_pick_folder(nullptr, out, sizeof out));
    EXPECT_EQ(fits, out);
    // At 600 characters the path cannot fit. The call has to report no pick and leave the buffer
    // empty, since a shortened path could name another file.
    const std::string too_long = "/" + std::string(599, 'a');
    install("zenity", too_long.c_str(), "0");
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, launcher_try_pick_folder(nullptr, out, sizeof out));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("zenity printed a path longer"));
    EXPECT_STREQ("", out) << "never a cut path";
    // With an empty output the stub prints nothing and still exits 0. Success without a path
    // counts as a failed dialog, not as a cancel.
    install("zenity", "", "0");
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, launcher_try_pick_folder(nullptr, out, sizeof out));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("exited 0 without printing a path"));
    EXPECT_EQ(-1, launcher_try_pick_folder(nullptr, nullptr, 0)) << "no buffer";
}

// The user can type or choose a file that the dialog's filter would hide, so an open pick is
// checked again afterwards. A refused file gives 0, the same as a cancel, and an empty buffer.
TEST_F(FilePicker, FilterCheckOfOpenPicks)
{
    const char *const disc[] = {"*.cue", "*.bin"};
    const char *const any[] = {"*.*"};
    const char *const twice[] = {"*.tar.gz"};
    struct Case {
        const char *picked;
        const char *const *patterns;
        int count;
        int result;
    };
    // The extension is compared without regard to case, and a dot in a folder name does not count,
    // so "/d.cue/noext" has none. "*.tar.gz" accepts nothing, not even a file of that ending,
    // while "*.*" or no patterns at all accept any file.
    const Case k_cases[] = {{"/d/GAME.CUE", disc, 2, 1},  {"/d/game.iso", disc, 2, 0}, {"/d/noext", disc, 2, 0},
                            {"/d.cue/noext", disc, 2, 0}, {"/d/x.tar.gz", twice, 1, 0}, {"/d/x.iso", any, 1, 1},
                            {"/d/x.iso", nullptr, 0, 1}};
    for (const Case &c : k_cases) {
        install("zenity", c.picked, "0");
        char out[64];
        EXPECT_EQ(c.result, launcher_try_pick_file("Disc", c.patterns, c.count, nullptr, out, sizeof out)) << c.picked;
        EXPECT_EQ(c.result == 1 ? c.picked : "", std::string(out)) << c.picked;
        // The same pick through the other entry point, which must succeed in exactly the rows that
        // gave 1 above.
        EXPECT_EQ(c.result == 1, launcher_pick_file("Disc", c.patterns, c.count, nullptr, out, sizeof out));
    }
}

TEST_F(FilePicker, SelfTest)
{
    // An empty value, "0" and "false" all leave the self-test off, just as if the variable were
    // not set.
    for (const char *off : {"", "0", "false"}) {
        setenv("MIRSEL_UI_PICKER_SELFTEST", off, 1);
        EXPECT_FALSE(launcher_file_picker_selftest()) << off;
    }
    setenv("MIRSEL_UI_PICKER_SELFTEST", "1", 1);
    testing::internal::CaptureStdout();
    // No stub is installed yet, so the run reports no native dialog and the built-in browser as
    // fallback. It still returns true: the value tells that the self-test ran, not that a file was
    // picked.
    EXPECT_TRUE(launcher_file_picker_selftest());
    EXPECT_EQ("[picker-selftest] native_available=0\n[picker-selftest] result=-1 path=[]\n"
              "[picker-selftest] builtin_fallback=yes\n",
              testing::internal::GetCapturedStdout());
    install("zenity", "/games/a.cue", "0");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(launcher_file_picker_selftest());
    EXPECT_EQ("[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/games/a.cue]\n"
              "[picker-selftest] builtin_fallback=no\n",
              testing::internal::GetCapturedStdout());
    // The fixture does not save this variable, so the test removes it itself.
    unsetenv("MIRSEL_UI_PICKER_SELFTEST");
}
