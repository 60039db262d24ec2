// host/file_replace.h — a user's file replaced whole: the new content goes to a temporary file beside it,
// is flushed to the disk and renamed over it, so a reader, or a process killed mid-write, finds the old
// file or the new one and never a mix. Temporaries are named ".NAME.tmp-PID-N"; the ones a killed process
// left are removed by file_replace_remove_stale.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

struct FileReplace {
    FILE *file = nullptr;  // the temporary file, open for writing
    std::string target;    // the file it will replace (a symbolic link followed)
    std::string temp;
};

// Opens a temporary file beside `path`; a symbolic link at `path` is followed to the file it names, and
// an existing file's permission bits carry over. 0, or -1 with a message.
int file_replace_begin(FileReplace *replace, const char *path, char *error, size_t error_size);
// Flushes the temporary file to the disk and renames it over the target (with `keep_existing`, only when
// no file is there: a file that appeared meanwhile wins). 0, or -1 with a message; on failure the
// temporary file is gone and the target untouched.
int file_replace_commit(FileReplace *replace, bool keep_existing, char *error, size_t error_size);
// Closes and removes the temporary file; the target is untouched.
void file_replace_abandon(FileReplace *replace);
// `size` bytes of `data` as the whole new content of `path`; 0, or -1 with a message.
int file_replace_write(const char *path, const void *data, size_t size, char *error, size_t error_size);
// Removes the temporaries beside `path` whose writing process no longer runs; the number removed.
int file_replace_remove_stale(const char *path);
