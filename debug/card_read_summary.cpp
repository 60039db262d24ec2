// debug/card_read_summary.cpp — the first 32 memory-card sector reads since the last reset.
#include "debug/card_read_summary.h"

#include <cstring>

#include "core/psx_cycles.h"
#include "debug/debug_server.h"

namespace {

// Reads are appended until the table is full, and later ones are dropped without using a sequence
// number, so s_seq and s_count advance together. The destination arrives in a separate call after
// the record and goes to the newest entry.
CardReadSummaryEntry s_ring[k_card_read_summary_cap];
int s_count;
uint64_t s_seq;

}  // namespace

void card_read_summary_record(uint32_t slot, uint32_t cmd, int32_t sector, uint32_t checksum, uint32_t data_idx,
                              const uint8_t *data) {
    if (s_count >= (int)k_card_read_summary_cap) return;
    CardReadSummaryEntry &e = s_ring[s_count++];
    e.seq = s_seq++;
    e.cycle = psx_get_cycle_count();
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    // Keeps the low 16 bits, so a sector of -1 is stored as 0xFFFF.
    e.sector = (uint16_t)sector;
    e.slot = (uint8_t)slot;
    e.cmd = (uint8_t)cmd;
    e.checksum = (uint8_t)checksum;
    e.data_idx = (uint8_t)data_idx;
    e.dest = 0;
    if (data)
        memcpy(e.data, data, sizeof e.data);
    else
        memset(e.data, 0, sizeof e.data);
}

void card_read_summary_set_dest(int address) {
    if (s_count) s_ring[s_count - 1].dest = (uint32_t)address;
}

int card_read_summary_get(const CardReadSummaryEntry **out) {
    // Hands out the live table, not a copy: a reset clears it under the caller.
    if (out) *out = s_ring;
    return s_count;
}

void card_read_summary_reset(void) {
    memset(s_ring, 0, sizeof s_ring);
    s_count = 0;
    s_seq = 0;
}
