// guest/code_file_trust.h — whether a file may be opened as native code: the test every native module
// (BIOS or overlay) passes before it is opened.
#pragma once
#include <cstddef>

// 1 when `path` is a regular file (not a link) owned by this user and not writable by group or others,
// in a folder of which the same holds; else 0 with the reason in `error`.
int code_file_trusted(const char *path, char *error, size_t error_size);
