// debug/crash_trace.h — the run report, the one fatal stop, and the process's signal and exit handlers.
#pragma once
#include <cstddef>
#include <cstdint>

extern const char *g_psx_fatal_reason;  // reason of the first fatal stop; null until then

// Installs the crash handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, on their own stack) and the
// soft-end handlers (SIGINT, SIGTERM, SIGUSR1), opens the short crash record "psx_last_crash.txt" and
// registers the exit handler that writes the run report.
int psx_crash_trace_install_handlers(void);
// Brings the short crash record up to date (frame, function, store PC, registers); once per vblank.
void psx_crash_trace_note_frame(void);
// The signal (SIGINT, SIGTERM, SIGUSR1) that asked the run to end through its normal end; 0 when none did.
int psx_crash_trace_end_signal(void);
void psx_crash_trace_set_exit_origin(const char *origin);
const char *psx_crash_trace_exit_origin(void);
void psx_crash_trace_dump(const char *reason);
[[noreturn]] void psx_fatal_halt(const char *reason);
uint32_t crash_peek_guest(uint32_t address, uint8_t *destination, uint32_t length);

// Escapes report text for JSON: quotes and backslashes get a backslash, control characters are dropped
// (or, with replace_controls, become a blank), and the result stops before max_chars. Returns the length.
size_t crash_trace_escape(const char *text, char *out, size_t out_size, size_t max_chars, int replace_controls);
