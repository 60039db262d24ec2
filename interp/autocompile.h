// interp/autocompile.h — runtime compilation: the compile job that turns the capture file into overlay
// modules in the cache (an outside program started from an argument vector, never through a shell, watched
// on a thread), its backoff after failures and its degraded state, and the backend choice between gcc and tcc.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The cache root and capture file given to the command (null = none); before autocompile_configure.
void autocompile_set_cache_paths(const char *cache_root, const char *captures);
// The folder a relative first word is taken from (null or empty: none); before autocompile_configure.
void autocompile_set_toolchain_dir(const char *dir);
// Stores the command line split into words and the child's working directory (empty: ours). Refused, with
// a degraded reason, above 8191 characters, with an unclosed quote, or when the first word (the program)
// is neither an absolute path nor a path inside the toolchain folder.
void autocompile_configure(const char *cmd, const char *cwd);
// The same with the words already split: each one reaches the program as one argument, unchanged.
void autocompile_configure_argv(const std::vector<std::string> &words, const char *cwd);
// Splits a command line into words at blanks and tabs. A part of a word quoted with ' or " keeps its blanks
// and the other quote; nothing else is special ($, ;, |, `, *, \ are plain bytes). 0 for an unclosed quote,
// with the reason in `error`.
int autocompile_split_command(const char *cmd, std::vector<std::string> *words, char *error, size_t error_size);
int autocompile_configured(void);
// Non-zero while a job runs or has finished and was not collected yet.
int autocompile_busy(void);
// Starts a job; 1 when it started (not while one runs, nor before the backoff after a failure has passed).
int autocompile_request(void);
// Main thread, once per guest vblank: collects a finished job and rescans the overlay cache.
void autocompile_poll_main(void);
// Stops runtime compilation: a running child gets SIGTERM, after about 3 s SIGKILL.
void autocompile_shutdown(void);
// The job's status as one JSON object, cut at `size`.
void autocompile_status_json(char *buffer, size_t size);
// Why runtime compilation runs degraded, or null.
const char *autocompile_degraded_reason(void);
// Non-zero when a system compiler usable for runtime compilation was found on the PATH.
int autocompile_toolchain_available(void);
// Replaces the monotonic millisecond clock of the backoff (null: the real one); for tests.
void autocompile_set_clock(uint64_t (*now_ms)(void));

// Backends: 0 auto, 1 gcc, 3 tcc, 4 auto-no-gcc. Resolution answers 1 or 3; `want` is the configured
// [runtime] overlay_backend (null or empty: none), PSX_OVERLAY_BACKEND overrides it.
int overlay_backend_resolve(const char *want, int gcc_toolchain);
const char *overlay_backend_name(int value);
int overlay_backend_active(void);
// "backend resolved: want=... effective=... (gcc_toolchain=N)" of the last resolution.
const char *overlay_backend_resolution(void);
