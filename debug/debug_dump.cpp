// debug/debug_dump.cpp — the dump folder rule every file-writing debug command goes through.
#include "debug/debug_dump.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string s_folder = "psx_debug_dumps";

// The folder itself, opened without following a link; created 0700 when missing.
int open_folder(char *error, size_t error_size) {
    if (mkdir(s_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        snprintf(error, error_size, "cannot create dump folder %s (%s)", s_folder.c_str(), strerror(errno));
        return -1;
    }
    int fd = open(s_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) snprintf(error, error_size, "cannot open dump folder %s (%s)", s_folder.c_str(), strerror(errno));
    return fd;
}

}  // namespace

void debug_dump_set_folder(const char *folder) { s_folder = folder && folder[0] ? folder : "psx_debug_dumps"; }
const char *debug_dump_folder(void) { return s_folder.c_str(); }

bool debug_dump_name_ok(const char *name) {
    if (!name || !name[0] || strlen(name) > 255 || strstr(name, "..")) return false;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || (unsigned char)*p < 0x20 || *p == 0x7F) return false;
    return true;
}

FILE *debug_dump_create(const char *name, char *path, size_t path_size, char *error, size_t error_size) {
    if (!debug_dump_name_ok(name)) {
        snprintf(error, error_size, "path must be a plain file name (no '/', no '..')");
        return nullptr;
    }
    int folder = open_folder(error, error_size);
    if (folder < 0) return nullptr;
    int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int open_errno = errno;
    close(folder);
    if (fd < 0) {
        snprintf(error, error_size, "cannot create %s/%s (%s)", s_folder.c_str(), name, strerror(open_errno));
        return nullptr;
    }
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        snprintf(error, error_size, "cannot open %s/%s", s_folder.c_str(), name);
        close(fd);
        return nullptr;
    }
    if (path && path_size) snprintf(path, path_size, "%s/%s", s_folder.c_str(), name);
    return file;
}

int debug_dump_write(const char *name, const void *data, size_t size, char *path, size_t path_size, char *error,
                     size_t error_size) {
    char where[4352];
    FILE *file = debug_dump_create(name, where, sizeof where, error, error_size);
    if (!file) return -1;
    bool ok = fwrite(data, 1, size, file) == size;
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
    if (requested <= 0) return 0;
    return (unsigned long long)requested > limit ? limit : (size_t)requested;
}
