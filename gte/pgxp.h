// gte/pgxp.h — precision tracking, as the guest machine core calls it.
#pragma once
#include <cstdint>

// Drops the precise shadow kept for the 32-bit word at this guest address.
void pgxp_invalidate_word(uint32_t address);
