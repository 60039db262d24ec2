// debug/debug_dump.cpp — the dump folder rule every file-writing debug command goes through.
#include "debug/debug_dump.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The default is a relative path, so it is resolved against the working directory at each call.
// The string is owned here: debug_dump_set_folder copies its argument, and the pointer from
// debug_dump_folder holds only until the folder is set again.
std::string s_folder = "psx_debug_dumps";

// The folder itself, opened without following a link; created 0700 when missing.
int open_folder(char *error, size_t error_size) {
    // EEXIST is accepted so that later dumps reuse the folder; its existing mode is kept. Only the
    // last path component is created, so a missing parent fails here.
    if (mkdir(s_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        snprintf(error, error_size, "cannot create dump folder %s (%s)", s_folder.c_str(), strerror(errno));
        return -1;
    }
    // mkdir also reports EEXIST for a plain file or a link of that name, and O_DIRECTORY with
    // O_NOFOLLOW turns those away.
    int fd = open(s_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) snprintf(error, error_size, "cannot open dump folder %s (%s)", s_folder.c_str(), strerror(errno));
    return fd;
}

}  // namespace

void debug_dump_set_folder(const char *folder) { s_folder = folder && folder[0] ? folder : "psx_debug_dumps"; }
// The pointer refers to s_folder's own storage, so a caller that keeps the text past a folder
// change must copy it.
const char *debug_dump_folder(void) { return s_folder.c_str(); }

bool debug_dump_name_ok(const char *name) {
    // The test looks for two dots anywhere, so "a..b" is refused as well as "..".
    if (!name || !name[0] || strlen(name) > 255 || strstr(name, "..")) return false;
    // The cast to unsigned char matters where char is signed: a UTF-8 byte such as 0xC3 would
    // otherwise be negative, fall below 0x20 and be refused.
    for (const char *p = name; *p; ++p)
        if (*p == '/' || (unsigned char)*p < 0x20 || *p == 0x7F) return false;
    return true;
}

namespace {

// Creates `name` in the open folder `dir` (shown in texts as `where`).
FILE *create_at(int dir, const char *where, const char *name, char *path, size_t path_size, char *error,
                size_t error_size) {
    // Creating relative to the open descriptor keeps the file in the folder that was opened, even
    // if its path is renamed meanwhile. O_EXCL makes a second dump under the same name fail
    // instead of replacing the first.
    int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        snprintf(error, error_size, "cannot create %s/%s (%s)", where, name, strerror(errno));
        return nullptr;
    }
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        snprintf(error, error_size, "cannot open %s/%s", where, name);
        // A failed fdopen leaves the descriptor with the caller; after a successful one, fclose
        // closes it.
        close(fd);
        return nullptr;
    }
    if (path && path_size) snprintf(path, path_size, "%s/%s", where, name);
    return file;
}

}  // namespace

FILE *debug_dump_create(const char *name, char *path, size_t path_size, char *error, size_t error_size) {
    return debug_dump_create_in(nullptr, name, path, path_size, error, error_size);
}

FILE *debug_dump_create_in(const char *subfolder, const char *name, char *path, size_t path_size, char *error,
                           size_t error_size) {
    // Both names are checked before the folder is opened, so a refused request does not even
    // create the dump folder.
    if (!debug_dump_name_ok(name) || (subfolder && !debug_dump_name_ok(subfolder))) {
        snprintf(error, error_size, "path must be a plain file name (no '/', no '..')");
        return nullptr;
    }
    int folder = open_folder(error, error_size);
    if (folder < 0) return nullptr;
    std::string where = s_folder;
    if (subfolder) {
        where += "/";
        where += subfolder;
        if (mkdirat(folder, subfolder, 0700) != 0 && errno != EEXIST) {
            snprintf(error, error_size, "cannot create dump folder %s (%s)", where.c_str(), strerror(errno));
            close(folder);
            return nullptr;
        }
        const int sub = openat(folder, subfolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved because the close below may change errno before the message is built.
        const int open_errno = errno;
        // The parent is needed only to reach the subfolder, so it is closed on both outcomes and
        // `folder` then takes over the subfolder's descriptor.
        close(folder);
        if (sub < 0) {
            snprintf(error, error_size, "cannot open dump folder %s (%s)", where.c_str(), strerror(open_errno));
            return nullptr;
        }
        folder = sub;
    }
    FILE *file = create_at(folder, where.c_str(), name, path, path_size, error, error_size);
    close(folder);
    return file;
}

int debug_dump_write(const char *name, const void *data, size_t size, char *path, size_t path_size, char *error,
                     size_t error_size) {
    // Kept locally because the cleanup needs the path even when the caller passed a null one.
    char where[4352];
    FILE *file = debug_dump_create(name, where, sizeof where, error, error_size);
    if (!file) return -1;
    bool ok = fwrite(data, 1, size, file) == size;
    // fclose comes first in the expression so that the file is closed even after a short write. It
    // also flushes, so a full disk may show up only here.
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        unlink(where);
        snprintf(error, error_size, "write failed: %s", where);
        return -1;
    }
    if (path && path_size) snprintf(path, path_size, "%s", where);
    return 0;
}

size_t debug_dump_cap(long long requested, size_t limit) {
    if (limit > k_debug_alloc_cap) limit = k_debug_alloc_cap;
    // Negative requests must go before the cast below, where -1 would become a huge value and
    // return the limit.
    if (requested <= 0) return 0;
    // With a limit of 200000000 and a request of 100000000, the limit first drops to 67108864 and
    // that is the result; a request of 500 comes back as 500.
    return (unsigned long long)requested > limit ? limit : (size_t)requested;
}
