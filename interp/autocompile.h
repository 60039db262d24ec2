// interp/autocompile.h — runtime compilation: the compile job that turns the capture file into overlay
// modules in the cache (an outside command run through the shell, watched on a thread), its backoff after
// failures and its degraded state, and the backend choice between gcc and tcc.
#pragma once
#include <cstddef>
#include <cstdint>

// The cache root and capture file given to the command (null = none); before autocompile_configure.
void autocompile_set_cache_paths(const char *cache_root, const char *captures);
// Stores the command line (refused above 8191 characters) and the child's working directory (empty: ours).
void autocompile_configure(const char *cmd, const char *cwd);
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
