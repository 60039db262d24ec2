// guest/code_file_trust.cpp — whether a file may be opened as native code.
#include "guest/code_file_trust.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int code_file_trusted(const char *path, char *error, size_t error_size)
{
    // Always returns 0, so callers can return it directly; a null or zero-sized `error` just loses
    // the text.
    auto refuse = [&](const char *fmt, const char *what) {
        if (error && error_size)
            std::snprintf(error, error_size, fmt, what);
        return 0;
    };
    const uid_t me = geteuid();
    struct stat st;
    // lstat does not follow a link, so a link to a regular file fails S_ISREG.
    if (!path || lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("module file %s is not a regular file", path ? path : "");
    // The owner must be the effective user: a file owned by root is refused unless running as
    // root.
    if (st.st_uid != me || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return refuse("module file %s is not owned by this user or is writable by others", path);
    std::string dir = path;
    const size_t slash = dir.find_last_of('/');
    // "a/m.so" gives "a", "/m.so" gives "/" and "m.so" gives ".".
    dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : dir.substr(0, slash);
    // Reuses `st`, now for the folder; a folder reached through a link as its last component is
    // refused too.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me ||
        (st.st_mode & (S_IWGRP | S_IWOTH)))
        return refuse("module folder %s is not owned by this user or is writable by others", dir.c_str());
    return 1;
}
