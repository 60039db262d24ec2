// debug/card_data_writes.h — records the guest store of a byte just read from a memory card.
#pragma once
#include <cstdint>

struct CardDataWriteEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address;
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint32_t mc_state;
    uint32_t mc_idx;
    uint32_t slot;
    uint32_t width;
};

// Non-zero while a card byte waits for its store (read by the inline store paths, which leave every
// store to the full path then).
extern int32_t g_card_data_writes_armed;

void card_data_writes_arm(uint32_t value, uint32_t state, uint32_t idx, uint32_t slot);
int card_data_writes_check(uint32_t address, uint32_t value, int width);
uint32_t card_data_writes_get(const CardDataWriteEntry **ring, uint64_t *total, int *head);
void card_data_writes_reset(void);
