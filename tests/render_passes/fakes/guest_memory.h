// A 64 KiB guest memory behind the mod runtime's guest services, for the motion and projection tests.
#pragma once
#include <cstdint>

extern uint8_t g_fake_guest[0x10000];
uint32_t fake_guest_load(uint32_t address, int bytes);
void fake_guest_store(uint32_t address, uint32_t value, int bytes);
