// Stand-in for the game image's table header in the form tests (no guest memory map behind it).
#pragma once
#include <cstdint>

// Gives the generated tables and the code that reads them one agreed layout, with the data itself
// defined elsewhere. Rows hold functions that take a CPUState pointer, so a forward declaration is
// enough.
struct CPUState;
struct PsxTextRange {
    uint32_t start;
    uint32_t length;
};
using PsxCompiledFunction = void (*)(CPUState *ctx);
struct PsxGameDispatchRow {
    uint32_t address;
    uint32_t resume;
    uint32_t range_index;
    uint32_t range_count;
    PsxCompiledFunction function;
};
struct PsxGameImageInfo {
    uint32_t size;
    uint32_t crc32;
    uint32_t word_sum;
    const char *sha256;
    uint32_t load_address;
    uint32_t entry_point;
};
extern const uint32_t k_psx_game_dispatch_count;
// The array is declared without a bound, so readers must take the limit from
// k_psx_game_dispatch_count.
extern const PsxGameDispatchRow k_psx_game_dispatch[];
extern const uint32_t k_psx_game_code_range_count;
extern const PsxTextRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_dispatch_index_base;
extern const uint32_t k_psx_game_dispatch_index_count;
extern const uint16_t k_psx_game_dispatch_index[];
extern const uint32_t k_psx_game_text_lo;
extern const uint32_t k_psx_game_text_hi;
extern const PsxGameImageInfo k_psx_game_image_info;
