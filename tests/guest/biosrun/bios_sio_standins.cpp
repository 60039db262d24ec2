// tests/guest/biosrun/bios_sio_standins.cpp — what the serial port calls outside it, for runs that link the
// real port: no card in either slot, and the debugger records nothing.
#include <cstdint>

#include "debug/debug_server.h"
#include "input/memcard.h"

void debug_server_log_sio_write(uint32_t, uint32_t) {}
bool memcard_is_present(int32_t) { return false; }
int32_t memcard_read_sector(int32_t, uint32_t, uint8_t *) { return -1; }
int32_t memcard_write_sector(int32_t, uint32_t, const uint8_t *) { return -1; }
int32_t memcard_flush(int32_t) { return 0; }
int32_t memcard_debug_info(int32_t, const char **path, uint8_t header[2], int32_t *present, int32_t *dirty) {
    *path = "";
    header[0] = header[1] = 0;
    *present = *dirty = 0;
    return 0;
}
uint32_t memcard_debug_read_buffer(int32_t, uint32_t, uint32_t, uint8_t *) { return 0; }
