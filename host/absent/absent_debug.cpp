// Stand-ins for the debug and diagnostics pieces not in the build yet: the latency ring records
// nothing, and the debug server never pauses the guest.
#include "host/absent/absent.h"

#include "debug/debug_server.h"
#include "debug/latency_ring.h"

KORVALITH_ABSENT void latency_ring_frame_begin(void) {}
KORVALITH_ABSENT void latency_ring_mark(int) {}
KORVALITH_ABSENT void latency_ring_restamp_input(void) {}
KORVALITH_ABSENT void latency_ring_set_present_mode(int) {}
KORVALITH_ABSENT void latency_ring_set_backend(const char *) {}
KORVALITH_ABSENT void debug_server_log_sio_write(uint32_t, uint32_t) {}
KORVALITH_ABSENT void debug_server_wait_if_paused(void) {}
