// debug/debug_quiet_hooks.cpp — the hook the interpreter's dispatch loop calls that does nothing in this
// build: the server never pauses the guest. An object of its own, so a test that brings its own version
// links without a clash.
#include "debug/debug_server.h"

void debug_server_wait_if_paused(void) {}
