// Recording doubles of what the serial port calls in the core and the debug layer: interrupt 7 sets I_STAT
// bit 7 as the interrupt controller would, the clock is a plain counter the test moves.
#pragma once
#include "core/interrupts.h"
#include "core/psx_cycles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct FakeIrq {
    int32_t n;
    int32_t source;
};

struct FakeEvent {
    int32_t kind;
    int32_t source;
    uint32_t value;
};

struct FakeCardRead {
    uint32_t slot;
    uint32_t cmd;
    int32_t sector;
    uint32_t checksum;
    uint32_t index;
    uint8_t first[16];
};

struct FakeCardDataArm {
    uint32_t value;
    uint32_t state;
    uint32_t index;
    uint32_t slot;
};

struct CoreFakes {
    std::vector<FakeIrq> irqs;
    std::vector<FakeEvent> events;
    std::vector<FakeCardRead> card_reads;
    std::vector<FakeCardDataArm> card_data_arms;
    uint32_t debug_polls = 0;
    uint32_t sio_write_hooks = 0;
    uint8_t ram_7514 = 0;
    uint32_t sr = 0;
    int32_t in_exception = 0;
};

extern CoreFakes g_core_fakes;

// Clears the recordings, I_STAT, I_MASK and the clock.
void core_fakes_reset(void);
