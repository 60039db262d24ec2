// Whole-file replacement through a temporary file and a rename.
#include "host/file_replace.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Begin picks a uniquely named temporary in the target's own folder, the caller writes through the
// open handle, and commit flushes, syncs, closes and publishes it, while abandon closes and
// deletes it. A non-null handle marks a replacement in progress; commit and abandon both clear it,
// so neither works on the same temporary twice. The process id and this process-wide counter go
// into the temporary's name, and the stale sweep parses the id back out to learn whose file it is.
std::atomic<unsigned> s_serial{0};

void say(char *error, size_t error_size, const char *what, const std::string &path, int code)
{
    if (error && error_size)
        std::snprintf(error, error_size, "%s %s: %s", what, path.c_str(), std::strerror(code));
}

// The file a write replaces: a symbolic link keeps pointing at it.
std::string resolve_target(const char *path)
{
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it and report the file
    // behind it. If resolving fails, the path is used as given.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            return resolved.string();
    }
    return path;
}

std::string folder_of(const std::string &path)
{
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return ".";
    // For "/save" the slash is at 0 and substr would give an empty folder, so the root is returned
    // by name.
    return cut == 0 ? "/" : path.substr(0, cut);
}

std::string name_of(const std::string &path)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Shared by the writer and the stale sweep, which must agree on it: "a/save.bin" gives
// ".save.bin.tmp-", and process 412 with serial 3 completes it to ".save.bin.tmp-412-3".
std::string temp_prefix(const std::string &target) { return "." + name_of(target) + ".tmp-"; }

// Puts the temporary file in place; with keep_existing a file already at the target wins.
bool publish(const std::string &temp, const std::string &target, bool keep_existing)
{
    if (!keep_existing)
        return ::rename(temp.c_str(), target.c_str()) == 0;
    // link fails when the name exists, so test and creation are one step, where rename would
    // overwrite. Afterwards the temporary is only a second name for the same file and can go.
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    // Folders without hard links: a rename, unless a file appeared meanwhile.
    struct stat st;
    if (errno == EEXIST || ::lstat(target.c_str(), &st) == 0) {
        // When lstat found the file, errno still holds link's other failure; commit builds its
        // message from this value.
        errno = EEXIST;
        return false;
    }
    return ::rename(temp.c_str(), target.c_str()) == 0;
}

} // namespace

int file_replace_begin(FileReplace *replace, const char *path, char *error, size_t error_size)
{
    // Cleared first, so commit or abandon after a failed begin finds no open file.
    replace->file = nullptr;
    if (!path || !*path) {
        if (error && error_size)
            std::snprintf(error, error_size, "no file name");
        return -1;
    }
    replace->target = resolve_target(path);
    // The temporary shares the target's folder because rename and link cannot cross file systems.
    const std::string stem = folder_of(replace->target) + "/" + temp_prefix(replace->target) +
                             std::to_string(::getpid()) + "-";
    int fd = -1;
    // O_EXCL refuses a name already taken, such as a leftover of an earlier process with the same
    // id; that costs one serial number and another try. Other errors would only repeat, so they
    // end the loop.
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        replace->temp = stem + std::to_string(s_serial.fetch_add(1));
        fd = ::open(replace->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        say(error, error_size, "cannot create a file beside", replace->target, errno);
        return -1;
    }
    // The 0666 of open is narrowed by the umask, which suits a new file. fchmod ignores the umask,
    // so replacing a 0600 file gives 0600 again.
    struct stat old {};
    if (::stat(replace->target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::fchmod(fd, old.st_mode & 07777);
    replace->file = ::fdopen(fd, "wb");
    if (!replace->file) {
        // Saved because close and unlink may change errno before the message is made.
        const int code = errno;
        ::close(fd);
        ::unlink(replace->temp.c_str());
        say(error, error_size, "cannot write beside", replace->target, code);
        return -1;
    }
    return 0;
}

int file_replace_commit(FileReplace *replace, bool keep_existing, char *error, size_t error_size)
{
    if (!replace->file) {
        if (error && error_size)
            std::snprintf(error, error_size, "no file open");
        return -1;
    }
    FILE *file = replace->file;
    // Cleared before the steps that can fail: fclose ends the stream even when it reports an
    // error.
    replace->file = nullptr;
    // ferror reports an earlier failed write without setting errno, so EIO stands ready as the
    // reason.
    errno = EIO;
    // fflush must come before fsync, which sees only what has left the stdio buffer, and both
    // before the publish, or a crash could leave the target's name on incomplete content.
    bool ok = std::fflush(file) == 0 && !std::ferror(file) && ::fsync(::fileno(file)) == 0;
    int code = errno;
    // A close error counts as failure, but its code is taken only if nothing failed earlier, so
    // the first cause is reported.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && !publish(replace->temp, replace->target, keep_existing)) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(replace->temp.c_str());
        say(error, error_size, "cannot write", replace->target, code);
        return -1;
    }
    // Make the rename itself durable; a failure here leaves a whole file either way.
    const int dir = ::open(folder_of(replace->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return 0;
}

void file_replace_abandon(FileReplace *replace)
{
    if (!replace->file)
        return;
    std::fclose(replace->file);
    replace->file = nullptr;
    ::unlink(replace->temp.c_str());
}

int file_replace_write(const char *path, const void *data, size_t size, char *error, size_t error_size)
{
    FileReplace replace;
    if (file_replace_begin(&replace, path, error, error_size) != 0)
        return -1;
    // With size 0 nothing is read from data, and the commit publishes an empty file.
    if (size && std::fwrite(data, 1, size, replace.file) != size) {
        const int code = errno;
        file_replace_abandon(&replace);
        say(error, error_size, "cannot write", replace.target, code);
        return -1;
    }
    return file_replace_commit(&replace, false, error, error_size);
}

// Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH proves it gone;
// EPERM means it runs under another user, so its file stays.
int file_replace_remove_stale(const char *path)
{
    if (!path || !*path)
        return 0;
    const std::string target = resolve_target(path);
    const std::string folder = folder_of(target);
    const std::string prefix = temp_prefix(target);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        char *end = nullptr;
        const long pid = std::strtol(name + prefix.size(), &end, 10);
        // After the prefix, "412-3" parses as 412 and stops at the dash. Names without a number or
        // dash are not this scheme's, and this process's own id may belong to a write still under
        // way.
        if (end == name + prefix.size() || *end != '-' || pid <= 0 || pid == long(::getpid()))
            continue;
        // A writer that still runs owns its file; only a gone one's leftovers go.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (::unlinkat(::dirfd(dir), name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
