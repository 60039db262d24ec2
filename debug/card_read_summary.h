// debug/card_read_summary.h — the last memory-card sector reads, for the debug server.
#pragma once
#include <cstdint>

// Called by the serial port when a card sector read ends (its final status byte); data is the 128-byte
// frame (the first 16 bytes are kept).
void card_read_summary_record(uint32_t slot, uint32_t cmd, int32_t sector, uint32_t checksum, uint32_t data_idx,
                              const uint8_t *data);
