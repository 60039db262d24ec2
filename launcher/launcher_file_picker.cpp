// launcher/launcher_file_picker.cpp — the desktop's file dialog (zenity or kdialog) as a child process:
// found on the absolute PATH entries, run with a cleaned environment, its first output line the pick.
#include "launcher/launcher_pages.h"

#include "host/sdl3/sdl3_system.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Lets the user pick a file, a save name or a folder through zenity or kdialog. The public
// functions go through pick, which chooses the program, builds its arguments and hands both to
// linux_spawn_capture, which runs it and reads its output. The call blocks until the dialog
// closes. One result code runs through all layers: 1 is a pick, 0 a cancel and -1 a failure to
// run. Only -1 makes pick try the other program, and the launcher_pick_ functions reduce the code
// to true or false.
extern char **environ;

namespace {

// Removed from the child's environment: loader, toolkit and interpreter paths of a bundled launcher.
const char *const kLinuxSpawnDropPrefixes[] = {
    "LD_LIBRARY_PATH=", "LD_PRELOAD=", "LD_AUDIT=", "GTK_PATH=", "GTK_EXE_PREFIX=", "GTK_DATA_PREFIX=",
    "GTK_IM_MODULE_FILE=", "GDK_PIXBUF_MODULE_FILE=", "GDK_PIXBUF_MODULEDIR=", "GIO_MODULE_DIR=",
    "GSETTINGS_SCHEMA_DIR=", "GST_PLUGIN_SYSTEM_PATH=", "GST_PLUGIN_SYSTEM_PATH_1_0=", "GST_PLUGIN_PATH=",
    "QT_PLUGIN_PATH=", "QML2_IMPORT_PATH=", "QML_IMPORT_PATH=", "FONTCONFIG_FILE=", "FONTCONFIG_PATH=",
    "PYTHONHOME=", "PYTHONPATH=", "PERLLIB=", "PERL5LIB=", "APPDIR=", "APPIMAGE=", "ARGV0=", "OWD=",
    "MIRSEL_HOST_LD_LIBRARY_PATH="};

// Buffer-style limits that count a closing NUL, so at most one byte less is used of each: 4095
// bytes of PATH, for instance, and 255 of pattern text.
constexpr size_t k_path_copy = 4096, k_candidate = 512, k_pattern_text = 256, k_stdout = 4096, k_stderr = 512;

enum PickKind { k_open, k_save, k_folder };

// The program's absolute path on PATH, or "". Relative entries (and empty ones) are skipped: the working
// folder is no place to look for a program to run.
std::string linux_have_cmd(const char *name)
{
    const char *path = std::getenv("PATH");
    if (!name || !*name || !path)
        return {};
    const std::string copy = std::string(path).substr(0, k_path_copy - 1);
    size_t start = 0;
    // Using <= lets the last entry, which has no colon after it, be handled like the others. For
    // "/usr/bin:/bin", start goes 0, 9, 14, and 14 is past the length of 13, which ends the loop.
    while (start <= copy.size()) {
        size_t end = copy.find(':', start);
        if (end == std::string::npos)
            end = copy.size();
        const std::string dir = copy.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/')
            continue;
        const std::string candidate = dir + "/" + name;
        if (candidate.size() < k_candidate && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool contains_ci(const char *text, const char *word)
{
    const size_t n = std::strlen(word);
    for (const char *p = text; *p; ++p)
        if (strncasecmp(p, word, n) == 0)
            return true;
    return false;
}

// XDG_CURRENT_DESKTOP is read only when XDG_SESSION_DESKTOP is unset or empty. A session name that
// matches none of the words settles the answer as false.
bool linux_desktop_prefers_kdialog()
{
    const char *desktop = std::getenv("XDG_SESSION_DESKTOP");
    if (!desktop || !*desktop)
        desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop || !*desktop)
        return false;
    return contains_ci(desktop, "KDE") || contains_ci(desktop, "plasma") || contains_ci(desktop, "LXQt");
}

// "*" or "*.ext" with ext of letters, digits and '_': the only patterns a dialog's argument is built from.
bool plain_pattern(const char *p)
{
    if (!p || p[0] != '*')
        return false;
    if (!p[1])
        return true;
    if (p[1] != '.' || !p[2])
        return false;
    for (const char *c = p + 2; *c; ++c)
        if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_'))
            return false;
    return true;
}

// Joins the accepted patterns with spaces and skips the others: "*.cue", "*.tar.gz", "*.iso" give
// "*.cue *.iso". It stops before the first pattern that would pass the length limit. If nothing is
// left the result is "*", so the dialog then shows every file.
std::string linux_append_patterns(const char *const *patterns, int count)
{
    std::string text;
    for (int i = 0; patterns && i < count; ++i) {
        if (!plain_pattern(patterns[i]))
            continue;
        const size_t grown = text.size() + (text.empty() ? 0 : 1) + std::strlen(patterns[i]);
        if (grown > k_pattern_text - 1)
            break;
        if (!text.empty())
            text += ' ';
        text += patterns[i];
    }
    return text.empty() ? "*" : text;
}

// Logs why the dialog could not run; returns -1.
int fail(const char *program, const std::string &reason, const std::string &detail)
{
    // The escaped bytes are a UTF-8 dash, printed only when there is a detail to follow it.
    std::fprintf(stderr, "[launcher] file picker: %s %s; falling back to the built-in browser%s%s\n", program,
                 reason.c_str(), detail.empty() ? "" : " \xE2\x80\x94 ", detail.c_str());
    std::fflush(stderr);
    return -1;
}

// The launcher's environment without the dropped prefixes, and the host's own loader path when it gives one.
std::vector<std::string> child_environment()
{
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        bool drop = false;
        for (const char *prefix : kLinuxSpawnDropPrefixes)
            drop = drop || std::strncmp(*e, prefix, std::strlen(prefix)) == 0;
        if (!drop)
            env.emplace_back(*e);
    }
    // The copy above has already lost any LD_LIBRARY_PATH, so this entry is the only one the child
    // gets. The value is read from the launcher's own environment, which is not changed.
    if (const char *ld = std::getenv("MIRSEL_HOST_LD_LIBRARY_PATH"); ld && *ld)
        env.push_back(std::string("LD_LIBRARY_PATH=") + ld);
    return env;
}

// Runs the program at `exe` with `args` (args[0] its name): 1 with the first output line in out, 0 cancelled
// (exit 1), -1 failed (logged).
int linux_spawn_capture(const std::string &exe, const std::vector<std::string> &args, char *out, size_t size)
{
    const char *program = args.empty() ? "(picker)" : args[0].c_str();
    if (out && size)
        out[0] = 0;
    // Close-on-exec keeps the original pipe ends out of the dialog and of other programs started
    // meanwhile. The dup2 copies on descriptors 1 and 2 do not inherit the flag and so stay open
    // in the child.
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return fail(program, "could not be piped", std::strerror(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        // Saved first, because close may overwrite errno before the message is made.
        const int e = errno;
        close(out_pipe[0]);
        close(out_pipe[1]);
        return fail(program, "could not be piped", std::strerror(e));
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        return fail(program, "could not be prepared", "");
    }
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    const std::vector<std::string> env = child_environment();
    // These arrays only point into the strings of env and args, so both must stay alive and
    // unchanged until posix_spawn returns. Each array needs its closing null pointer.
    std::vector<char *> envp, argv;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Runs exactly the path in exe without another PATH search, and no shell reads the arguments,
    // so titles need no quoting. Errors come back as the return value and not through errno.
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends. While it held them, read would never report end of
    // file and the loop below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return fail(program, "could not be started", std::strerror(spawned));
    }

    std::string captured_out, captured_err;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&captured_out, &captured_err};
    const size_t limits[2] = {k_stdout - 1, k_stderr - 1};
    // Both pipes are served together, because a child blocked on a full stderr pipe would never
    // finish writing stdout. A finished pipe gets descriptor -1, which poll ignores.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[1024];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            // Bytes over the limit are read but dropped, so a talkative child never blocks on a
            // full pipe. With 4000 bytes held and 1024 read, 95 are added to reach 4095, and later
            // reads add none.
            sinks[i]->append(chunk, std::min(size_t(n), limits[i] - std::min(limits[i], sinks[i]->size())));
        }
    }
    // Has work to do only when poll failed and left the loop early. Closing before the wait keeps
    // the child from blocking on a pipe that is no longer read.
    for (const pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // Collects the child so that it does not stay behind as a zombie. A signal that interrupts the
    // wait just repeats it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(program, "could not be waited on", std::strerror(errno));
    }
    while (!captured_err.empty() && std::strchr(" \t\r\n", captured_err.back()))
        captured_err.pop_back();

    // Must come before the exit code is read, since WEXITSTATUS has a meaning only for a normal
    // exit.
    if (WIFSIGNALED(status))
        return fail(program, "was killed by signal " + std::to_string(WTERMSIG(status)), captured_err);
    const int code = WEXITSTATUS(status);
    // Returned without logging, so pick stops here and the user does not see a second dialog after
    // cancelling the first.
    if (code == 1)
        return 0;
    if (code != 0)
        return fail(program, "exited " + std::to_string(code), captured_err);
    // Cuts at the first CR or LF. Without either, find_first_of gives npos and the whole output is
    // taken.
    const std::string path = captured_out.substr(0, captured_out.find_first_of("\r\n"));
    if (path.empty())
        return fail(program, "exited 0 without printing a path", captured_err);
    // A cut path would name another file: one that does not fit is no pick.
    if (!out || path.size() >= size)
        return fail(program, "printed a path longer than the launcher can hold", "");
    // The size check above leaves room for the path and the NUL copied with it.
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

const char *title_or(const char *title, const char *fallback) { return title && *title ? title : fallback; }

std::vector<std::string> zenity_args(PickKind kind, const char *title, const char *const *patterns, int count,
                                     const char *filter_name)
{
    std::vector<std::string> a{"zenity", "--file-selection"};
    if (kind == k_save)
        a.insert(a.end(), {"--save", "--confirm-overwrite"});
    if (kind == k_folder)
        a.push_back("--directory");
    // Name and value form one argument, so a title that starts with a dash is not taken for an
    // option.
    a.push_back(std::string("--title=") +
                title_or(title, kind == k_open ? "Select file" : kind == k_save ? "Save file" : "Select folder"));
    // Filters apply to files only, so a folder pick ends here.
    if (kind == k_folder)
        return a;
    const std::string text = linux_append_patterns(patterns, count);
    // zenity wants the label before the patterns: "Discs | *.cue *.iso". Without a label the
    // patterns stand alone.
    a.push_back(filter_name && *filter_name ? std::string("--file-filter=") + filter_name + " | " + text
                                            : "--file-filter=" + text);
    if (!patterns || count <= 0)
        a.push_back("--file-filter=All files | *");
    return a;
}

std::vector<std::string> kdialog_args(PickKind kind, const char *title, const char *const *patterns, int count,
                                      const char *filter_name)
{
    // The arguments after the mode are positional: the start folder, here the launcher's working
    // folder, and then the filter. Their order must stay as it is.
    std::vector<std::string> a{"kdialog",
                               kind == k_open   ? "--getopenfilename"
                               : kind == k_save ? "--getsavefilename"
                                                : "--getexistingdirectory",
                               "."};
    if (kind != k_folder) {
        const std::string text = linux_append_patterns(patterns, count);
        // The order is the reverse of zenity's, with patterns first and label second: "*.cue *.iso
        // | Discs".
        a.push_back(filter_name && *filter_name ? text + " | " + filter_name : text);
    }
    a.insert(a.end(), {"--title", title_or(title, kind == k_open   ? "Select file"
                                                  : kind == k_save ? "Save file"
                                                                   : "Select folder")});
    return a;
}

// kdialog first on a KDE-like desktop, else zenity first; only a failure to run moves on to the other.
int pick(PickKind kind, const char *title, const char *const *patterns, int count, const char *filter_name, char *out,
         size_t size)
{
    if (!out || size == 0)
        return -1;
    out[0] = 0;
    const std::string zenity = linux_have_cmd("zenity"), kdialog = linux_have_cmd("kdialog");
    // A KDE-like desktop without kdialog counts as zenity first, so the first turn is not spent on
    // a missing program.
    const bool kde_first = linux_desktop_prefers_kdialog() && !kdialog.empty();
    int result = -1;
    for (int turn = 0; turn < 2 && result < 0; ++turn) {
        // With kde_first true the turns are kdialog, then zenity; with it false, zenity, then
        // kdialog. Each program gets at most one turn.
        const bool use_kdialog = (turn == 0) == kde_first;
        const std::string &exe = use_kdialog ? kdialog : zenity;
        // A program that was not found uses up its turn silently. If both are missing the result
        // stays -1 and nothing is logged.
        if (exe.empty())
            continue;
        result = linux_spawn_capture(exe,
                                     use_kdialog ? kdialog_args(kind, title, patterns, count, filter_name)
                                                 : zenity_args(kind, title, patterns, count, filter_name),
                                     out, size);
    }
    return result;
}

// The extension of the picked name against "*", "*.*" and "*.ext" patterns (ASCII case-insensitive).
bool filter_accepts(const char *path, const char *const *patterns, int count)
{
    // No patterns means no restriction. A list holding only null or empty entries is different: it
    // accepts nothing.
    if (!patterns || count <= 0)
        return true;
    // The folder part is removed first, so a dot in a folder name is not taken for the start of an
    // extension.
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const char *dot = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !*p)
            continue;
        if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*"))
            return true;
        // Compares from the dot onwards: "/games/Disc.CUE" gives ".CUE", which matches "*.cue".
        // Only the last extension counts, and a name without a dot can pass only through "*" or
        // "*.*".
        if (dot && p[0] == '*' && p[1] == '.' && p[2] && strcasecmp(p + 1, dot) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Says only that a program was found on PATH. Starting it can still fail, so callers must handle
// -1 as well. PATH is searched again on each call.
bool launcher_native_file_picker_available(void)
{
    return !linux_have_cmd("zenity").empty() || !linux_have_cmd("kdialog").empty();
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                           char *out, size_t size)
{
    const int result = pick(k_open, title, patterns, count, filter_name, out, size);
    // The pick is checked again here because the dialog's filter does not bind the result: refused
    // patterns are left out of it, and with none left it shows everything.
    if (result != 1 || filter_accepts(out, patterns, count))
        return result;
    sdl3::SDL_ShowSimpleMessageBox(sdl3::SDL_MESSAGEBOX_WARNING, title_or(title, "Select file"),
                                   "That file type is not allowed for this picker.\nPlease choose a file matching "
                                   "the filter (for PlayStation discs, select the .cue sheet).",
                                   nullptr);
    // The refused path is wiped and the result is that of a cancel. A -1 would wrongly tell the
    // caller that no dialog could run.
    out[0] = 0;
    return 0;
}

// The chosen name comes back as the dialog printed it. It is not checked against the patterns, and
// no extension is added.
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                                char *out, size_t size)
{
    return pick(k_save, title, patterns, count, filter_name, out, size);
}

int launcher_try_pick_folder(const char *title, char *out, size_t size)
{
    return pick(k_folder, title, nullptr, 0, nullptr, out, size);
}

// False covers both a cancel and a failure. Callers that want to fall back only on failure need
// launcher_try_pick_file and its -1.
bool launcher_pick_file(const char *title, const char *const *patterns, int count, const char *filter_name, char *out,
                        size_t size)
{
    return launcher_try_pick_file(title, patterns, count, filter_name, out, size) == 1;
}

bool launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                             char *out, size_t size)
{
    return launcher_try_pick_save_file(title, patterns, count, filter_name, out, size) == 1;
}

bool launcher_pick_folder(const char *title, char *out, size_t size)
{
    return launcher_try_pick_folder(title, out, size) == 1;
}

// Passes no patterns, so any file is accepted.
bool launcher_pick_rom(char *out, size_t size)
{
    return launcher_pick_file("Select game file", nullptr, 0, nullptr, out, size);
}

// Returns true when the test ran, whatever its outcome. It does nothing when the variable is
// unset, empty, "0" or "false"; the comparison is case-sensitive, so "FALSE" runs it.
bool launcher_file_picker_selftest(void)
{
    const char *v = std::getenv("MIRSEL_UI_PICKER_SELFTEST");
    if (!v || !*v || !std::strcmp(v, "0") || !std::strcmp(v, "false"))
        return false;
    const bool available = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", available ? 1 : 0);
    char path[4096] = {};
    // Opens a real dialog and waits for the user. A cancel gives 0 and is reported as no fallback;
    // only -1, including the case of no program found, prints "yes".
    const int result = available ? launcher_try_pick_file("Select game file", nullptr, 0, nullptr, path, sizeof path)
                                 : -1;
    std::printf("[picker-selftest] result=%d path=[%s]\n", result, path);
    std::printf("[picker-selftest] builtin_fallback=%s\n", result == -1 ? "yes" : "no");
    std::fflush(stdout);
    return true;
}
