// guest/psx_game_image.h — the tables and constants that the generator writes for the game image: the
// dispatch rows sorted by address, one code range per entry row, and the direct index over the text.
#pragma once
#include <cstdint>

#include "core/memory.h" // PsxTextRange

struct CPUState;

using PsxCompiledFunction = void (*)(CPUState *ctx);

struct PsxGameDispatchRow {
    uint32_t address;     // guest virtual address of the entry (segment bits included)
    uint32_t resume;      // stored in `pc` before the call: 0 for a start, the address for a resume row
    uint32_t range_index; // first row in k_psx_game_code_ranges
    uint32_t range_count; // code ranges to check; 0 keeps the entry from running natively
    PsxCompiledFunction function;
};

// Identity of the executable the image was generated from (the unpatched payload).
struct PsxGameImageInfo {
    uint32_t size;
    uint32_t crc32;
    uint32_t word_sum;
    const char *sha256;
    uint32_t load_address;
    uint32_t entry_point;
};

extern const uint32_t k_psx_game_dispatch_count;
extern const PsxGameDispatchRow k_psx_game_dispatch[];
extern const uint32_t k_psx_game_code_range_count;
extern const PsxTextRange k_psx_game_code_ranges[];
// Entry i of the index stands for the physical word k_psx_game_dispatch_index_base + 4 * i: 0 when no
// row starts there, otherwise the row's number plus 1.
extern const uint32_t k_psx_game_dispatch_index_base;
extern const uint32_t k_psx_game_dispatch_index_count;
extern const uint16_t k_psx_game_dispatch_index[];
// Physical extent [lo, hi) of the game's text.
extern const uint32_t k_psx_game_text_lo;
extern const uint32_t k_psx_game_text_hi;
extern const PsxGameImageInfo k_psx_game_image_info;
