// Stand-ins for the debug and diagnostics pieces not in the build yet: the debug server never pauses the
// guest.
#include "host/absent/absent.h"

#include "debug/debug_server.h"

KORVALITH_ABSENT void debug_server_log_sio_write(uint32_t, uint32_t) {}
KORVALITH_ABSENT void debug_server_wait_if_paused(void) {}
