// debug/event_ring.h — diagnostic event ring (declarations the GPU uses).
#pragma once
#include <cstdint>

void event_ring_record_aux(int kind, int id, uint32_t value);
