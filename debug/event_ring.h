// debug/event_ring.h — the shared event ring.
#pragma once
#include <cstdint>

void event_ring_record(int kind, int detail);
void event_ring_record_aux(int kind, int detail, uint32_t aux);
