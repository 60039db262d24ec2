// debug/card_read_summary.h — the first memory-card sector reads since the last reset, for the debug
// server. The table fills in order and stays full until reset.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_card_read_summary_cap = 32;

struct CardReadSummaryEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t func;      // guest function current at the read
    uint32_t store_pc;  // pc of the last guest store
    uint16_t sector;
    uint8_t slot, cmd, checksum, data_idx;
    uint32_t dest;  // destination RAM address (0 until set)
    uint8_t data[16];
};

// Called by the serial port when a card sector read ends (its final status byte); data is the 128-byte
// frame (the first 16 bytes are kept; null keeps zeros).
void card_read_summary_record(uint32_t slot, uint32_t cmd, int32_t sector, uint32_t checksum, uint32_t data_idx,
                              const uint8_t *data);
// Sets the newest entry's destination address.
void card_read_summary_set_dest(int address);
// The table and the number of entries held.
int card_read_summary_get(const CardReadSummaryEntry **out);
void card_read_summary_reset(void);
