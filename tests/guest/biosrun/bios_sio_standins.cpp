// tests/guest/biosrun/bios_sio_standins.cpp — what the serial port calls outside it, for runs that link the
// real port: no card in either slot, and the debugger and card diagnostics record nothing.
#include <cstdint>

#include "debug/card_read_summary.h"
#include "debug/debug_server.h"
#include "input/memcard.h"

void debug_server_log_sio_write(uint32_t, uint32_t) {}
bool memcard_is_present(int32_t) { return false; }
int32_t memcard_read_sector(int32_t, uint32_t, uint8_t *) { return -1; }
int32_t memcard_write_sector(int32_t, uint32_t, const uint8_t *) { return -1; }
int32_t memcard_flush(int32_t) { return 0; }
void card_read_summary_record(uint32_t, uint32_t, int32_t, uint32_t, uint32_t, const uint8_t *) {}
