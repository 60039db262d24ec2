// debug/debug_quiet_hooks.cpp — hooks the serial port and the interpreter's dispatch loop call that record
// nothing in this build: the serial port's register writes are not traced and the server never pauses the
// guest. An object of their own, so a test that brings its own versions links without a clash.
#include "debug/debug_server.h"

void debug_server_log_sio_write(uint32_t, uint32_t) {}
void debug_server_wait_if_paused(void) {}
