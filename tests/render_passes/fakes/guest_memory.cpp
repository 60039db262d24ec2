/*
 * Backs the mod runtime's 16 and 32 bit guest reads and writes with one byte array, in
 * little-endian order.
 */
#include "tests/render_passes/fakes/guest_memory.h"

#include "mods/mod_runtime.h"

uint8_t g_fake_guest[0x10000];

uint32_t fake_guest_load(uint32_t address, int bytes) {
    uint32_t v = 0;
    // Each byte's address is masked on its own, so a word at 0xFFFE takes its last two bytes from
    // offsets 0 and 1.
    for (int i = 0; i < bytes; ++i) v |= uint32_t{g_fake_guest[(address + i) & 0xFFFF]} << (8 * i);
    return v;
}

void fake_guest_store(uint32_t address, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) g_fake_guest[(address + i) & 0xFFFF] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t psx_mod_read_half(uint32_t address) { return fake_guest_load(address, 2); }
uint32_t psx_mod_read_word(uint32_t address) { return fake_guest_load(address, 4); }
void psx_mod_write_half(uint32_t address, uint32_t value) { fake_guest_store(address, value, 2); }
void psx_mod_write_word(uint32_t address, uint32_t value) { fake_guest_store(address, value, 4); }
