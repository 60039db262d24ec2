// Runtime path rules: the executable's folder and the searches that start from it.
#include "host/runtime_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Works on the text of the path and follows no link: with the working directory /opt, "bin/app"
// gives /opt/bin. A failure comes back as an empty path, which exe_dir_from_argv takes as a cue to
// try its next source.
fs::path parent_of_absolute(const fs::path &p)
{
    std::error_code ec;
    const fs::path abs = KorvalithV4::host_absolute(p, ec);
    return ec ? fs::path() : abs.parent_path();
}

fs::path proc_self_exe_dir()
{
    char target[4096];
    // readlink writes no terminating zero, so one byte of the buffer is kept back for the one
    // stored below.
    const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = 0;
    return fs::path(target).parent_path();
}

// status follows links, so a link whose target is gone counts as missing, and so does a path that
// cannot be examined.
bool exists_any(const fs::path &p)
{
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

} // namespace

namespace KorvalithV4 {

fs::path host_absolute(const fs::path &path, std::error_code &error)
{
    if (path.has_root_directory()) {
        // Clears whatever an earlier call left in the caller's variable, since callers read a set
        // code as failure.
        error.clear();
        return path;
    }
    return fs::absolute(path, error);
}

fs::path host_resolve(const fs::path &base, const fs::path &path)
{
    // A relative base leaves the joined path relative, and the next line then resolves it against
    // the working directory.
    const fs::path joined = path.has_root_directory() ? path : base / path;
    return joined.has_root_directory() ? joined : fs::absolute(joined);
}

} // namespace KorvalithV4

fs::path exe_dir_from_argv(const char *argv0)
{
    fs::path dir;
    const char *appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage)
        dir = parent_of_absolute(appimage);
    if (dir.empty() && argv0 && *argv0) {
        if (!std::strchr(argv0, '/'))
            dir = proc_self_exe_dir();
        // Also reached when the /proc link could not be read, so a bare command name then resolves
        // against the working directory.
        if (dir.empty())
            dir = parent_of_absolute(argv0);
    }
    return dir.empty() ? fs::path(".") : dir;
}

fs::path find_upward(const fs::path &start, const fs::path &relative)
{
    std::error_code ec;
    fs::path dir = KorvalithV4::host_absolute(start, ec);
    if (ec) {
        dir = fs::current_path(ec);
        if (ec)
            return {};
    }
    // A start that is not a folder, such as a file's path, begins the search in the folder above
    // it.
    if (!fs::is_directory(dir, ec))
        dir = dir.parent_path();
    for (;;) {
        if (exists_any(dir / relative))
            return dir;
        const fs::path parent = dir.parent_path();
        // The parent of "/" is "/" itself, which ends the climb. From /opt/app/bin the folders
        // tried are /opt/app/bin, /opt/app, /opt and /.
        if (parent.empty() || parent == dir)
            return {};
        dir = parent;
    }
}

fs::path anchor_on_exe_dir(const char *argv0, const fs::path &path)
{
    if (path.empty())
        return {};
    return KorvalithV4::host_resolve(exe_dir_from_argv(argv0), path);
}

fs::path resolve_existing_runtime_path(const char *name, const char *argv0)
{
    if (!name || !*name)
        return {};
    const fs::path n(name);
    std::error_code ec;
    // The name is tried as given first, so a match in the working directory wins over one beside
    // the executable.
    if (exists_any(n)) {
        const fs::path abs = KorvalithV4::host_absolute(n, ec);
        return ec ? n : abs;
    }
    // Joining a rooted path to the executable's folder would yield the same path again, so the
    // search stops here.
    if (n.has_root_directory())
        return {};
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (exists_any(exe_dir / n)) {
        const fs::path abs = KorvalithV4::host_absolute(exe_dir / n, ec);
        return ec ? exe_dir / n : abs;
    }
    const fs::path found = find_upward(exe_dir, n);
    if (found.empty())
        return {};
    const fs::path abs = KorvalithV4::host_absolute(found / n, ec);
    return ec ? found / n : abs;
}

std::string lower_copy(std::string text)
{
    // Changes ASCII letters alone, whatever the locale; the bytes of multi-byte UTF-8 characters
    // pass through as they are.
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string uppercase_ascii(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}
