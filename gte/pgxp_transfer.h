// gte/pgxp_transfer.h — precision tracking's side of DMA transfers into main RAM: the shadows of the words a
// transfer overwrites are forgotten. Only the transfer paths include it.
#pragma once
#include <cstdint>

#include "gte/pgxp.h"

// A word of main RAM at physical offset `physical` (inside RAM) that a transfer is about to overwrite: what
// pgxp_invalidate_word does, with the common case (no checkpoint open) a store in line.
static inline void pgxp_transfer_forget_word(uint32_t physical) {
    if (!g_pgxp_active) [[likely]]
        return;
    if (g_pgxp_plain && g_pgxp_ram) g_pgxp_ram[(physical & g_psx_ram_mask) >> 2].generation = 0;
    else pgxp_invalidate_word_slow(physical);
}

// count words at ascending physical offsets from `physical` (all inside RAM), as that many
// pgxp_transfer_forget_word calls would.
void pgxp_transfer_forget_run(uint32_t physical, uint32_t count);
