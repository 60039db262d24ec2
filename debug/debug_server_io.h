// debug/debug_server_io.h — the JSON-over-TCP command server (one request line per connection on
// 127.0.0.1): its start and the reply helpers its command handlers write with. The server is dormant until
// debug_server_init, which nothing in the game calls; tests start it in process. Its safe point
// (debug_server_poll) and its stop (debug_server_shutdown) are in debug_server.h.
#pragma once
#include <cstddef>

struct DebugJson;

// Starts listening on 127.0.0.1:port (4510 when port <= 0) with the I/O thread "psx-dbg-io", and writes the
// run's client token to debug_server_token_path(). 0 on success; -1 with a message when the token, the
// socket or the bind fails (the server then stays off, errno kept for debug_server_last_error).
int debug_server_init(int port);
int debug_server_last_error(void);
// Whether the server has started and not stopped (one relaxed load): writers that feed a ring only while a
// client can read it test this first.
int debug_server_is_started(void);
int debug_server_is_connected(void);
// The 0600 file holding the token every request but ping must carry as "token": "korvalith-debug-<port>.token"
// in XDG_RUNTIME_DIR, else in the state folder. Empty before debug_server_init.
const char *debug_server_token_path(void);
// How long the I/O thread waits for the emulation thread before answering "emu busy or frozen" (30 s).
void debug_server_set_reply_timeout_ms(int milliseconds);

// Reply helpers, for the command handlers (they append only while a command runs). Each text sent is one
// line; a handler that builds its reply on debug_server_reply() gets the line feed added after it returns.
void debug_server_send_fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
void debug_server_send_line(const char *text);
// The reply being written, or null outside a command. Its growth stops at 64 MiB; a reply that overflows is
// replaced by {"id":N,"ok":false,"error":"reply too large"}.
DebugJson *debug_server_reply(void);
