// debug/debug_dump.h — where debug commands may write files: one dump folder (created 0700), by plain file
// name only, never over an existing file or through a link. Sizes and counts that requests ask for are
// capped, so no request makes the server allocate more than k_debug_alloc_cap bytes.
#pragma once
#include <cstddef>
#include <cstdio>

inline constexpr size_t k_debug_alloc_cap = 64u << 20;

// The folder dumps go to ("psx_debug_dumps" beside the run report unless set).
void debug_dump_set_folder(const char *folder);
const char *debug_dump_folder(void);
// A plain file name: not empty, at most 255 characters, no '/', no "..", no control characters.
bool debug_dump_name_ok(const char *name);
// Creates `name` in the dump folder (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and returns it open for writing,
// with its path in path (may be null); null with the reason in error otherwise. Nothing is created for a
// refused name.
FILE *debug_dump_create(const char *name, char *path, size_t path_size, char *error, size_t error_size);
// As debug_dump_create, in a plain-named subfolder of the dump folder (created 0700, not followed when a link).
FILE *debug_dump_create_in(const char *subfolder, const char *name, char *path, size_t path_size, char *error,
                           size_t error_size);
// Writes `size` bytes as a new dump file; 0 on success, -1 with the reason (a partly written file is removed).
int debug_dump_write(const char *name, const void *data, size_t size, char *path, size_t path_size, char *error,
                     size_t error_size);
// Clamps a size or count a request asked for to 0..limit (limit itself at most k_debug_alloc_cap).
size_t debug_dump_cap(long long requested, size_t limit);
