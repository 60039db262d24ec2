// Whole-or-nothing file writes for slot files, thumbnails and state captures.
#include "state/state_file.h"

#include <unistd.h>

#include <cerrno>

bool state_file_open(StateFile *file, const char *path)
{
    file->path = path;
    file->temporary = file->path + ".tmp";
    file->handle = std::fopen(file->temporary.c_str(), "wb");
    return file->handle != nullptr;
}

bool state_file_commit(StateFile *file, bool ok)
{
    FILE *f = file->handle;
    if (!f)
        return false;
    file->handle = nullptr;
    int why = 0;
    // The data must reach the disk before the rename below, or a crash could leave the target's
    // name on an incomplete file.
    if (ok && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) {
        why = errno;
        ok = false;
    }
    if (std::fclose(f) != 0 && ok) {
        why = errno;
        ok = false;
    }
    if (ok && std::rename(file->temporary.c_str(), file->path.c_str()) != 0) {
        why = errno;
        ok = false;
    }
    if (!ok) {
        // Closing and removing can change errno themselves, so the first failure's code, kept in
        // why, is put back afterwards.
        std::remove(file->temporary.c_str());
        if (why)
            errno = why;
    }
    return ok;
}
