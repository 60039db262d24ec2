// debug/card_data_writes.cpp — the guest store of a byte just read from a memory card.
#include "debug/card_data_writes.h"

#include <cstring>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"

// Arming keeps the low byte of a card read together with the card state around it. The next
// checked store with the same low byte is logged with its address, cycle and guest code position,
// then disarms, so one arm yields at most one entry. A new arm replaces a pending one, and
// psx_store_hooked_update follows each change of the flag.
int32_t g_card_data_writes_armed;

namespace {

constexpr uint32_t k_size = 4096;
CardDataWriteEntry s_ring[k_size];
uint64_t s_seq;
int s_head;
uint32_t s_value, s_state, s_idx, s_slot;

}  // namespace

void card_data_writes_arm(uint32_t value, uint32_t state, uint32_t idx, uint32_t slot) {
    s_value = value & 0xFFu;
    s_state = state;
    s_idx = idx;
    s_slot = slot;
    g_card_data_writes_armed = 1;
    psx_store_hooked_update();
}

int card_data_writes_check(uint32_t address, uint32_t value, int width) {
    // A word store of 0x1234565A matches an armed 0x5A; a mismatch leaves the byte armed.
    if (!g_card_data_writes_armed || (value & 0xFFu) != s_value) return 0;
    s_ring[s_head] = CardDataWriteEntry{s_seq++, psx_get_cycle_count(), address, g_debug_last_store_pc,
                                        g_debug_current_func_addr, value, s_state, s_idx, s_slot, (uint32_t)width};
    s_head = (s_head + 1) % (int)k_size;
    g_card_data_writes_armed = 0;
    psx_store_hooked_update();
    return 1;
}

uint32_t card_data_writes_get(const CardDataWriteEntry **ring, uint64_t *total, int *head) {
    if (ring) *ring = s_ring;
    if (total) *total = s_seq;
    if (head) *head = s_head;
    return s_seq < k_size ? (uint32_t)s_seq : k_size;
}

void card_data_writes_reset(void) {
    memset(s_ring, 0, sizeof s_ring);
    s_seq = 0;
    s_head = 0;
    g_card_data_writes_armed = 0;
    psx_store_hooked_update();
}
