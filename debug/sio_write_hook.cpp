// debug/sio_write_hook.cpp — the serial port's register-write hook. An object of its own, so a test that
// brings its own hook links without a clash.
#include "debug/debug_server.h"
#include "debug/sio_ctrl_trace.h"

void debug_server_log_sio_write(uint32_t address, uint32_t value) { sio_ctrl_trace_record(address, value); }
