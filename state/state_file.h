// state/state_file.h — files written whole or not at all: the bytes go to a temporary file beside the
// target, which is flushed, synced and renamed over it, so a failed or killed write keeps the old file.
#pragma once
#include <cstdio>
#include <string>

struct StateFile {
    std::string path;       // the target
    std::string temporary;  // where the bytes go until the commit
    FILE *handle = nullptr;
};

// Opens the temporary file for binary writing; false (errno set) when it cannot be created.
bool state_file_open(StateFile *file, const char *path);
// With ok: flushes, syncs, closes and renames the temporary file over the target. Otherwise, or when any
// of those steps fails, the temporary file is removed and the target is left as it was. errno tells why.
bool state_file_commit(StateFile *file, bool ok);
