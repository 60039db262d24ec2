// debug/event_ring.h — the diagnostic event ring: interrupt, DMA and scheduler events.
#pragma once
#include <cstdint>

struct EventRingRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;
    uint32_t func;
    uint32_t ovl;
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;
    uint8_t detail;
};
inline constexpr uint32_t k_event_ring_size = 65536;

void event_ring_record(int kind, int detail);
void event_ring_record_aux(int kind, int id, uint32_t value);
void event_ring_clear(void);
uint64_t event_ring_total(void);
// The record of that sequence number, or null when it is not (or no longer) in the ring.
const EventRingRecord *event_ring_get(uint64_t seq);
