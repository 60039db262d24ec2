// An executable without a compiled game image: no dispatch rows, no text, an empty index.
#include "guest/psx_game_image.h"

const uint32_t k_psx_game_dispatch_count = 0;
const PsxGameDispatchRow k_psx_game_dispatch[1] = {};
const uint32_t k_psx_game_code_range_count = 0;
const PsxTextRange k_psx_game_code_ranges[1] = {};
const uint32_t k_psx_game_dispatch_index_base = 0;
const uint32_t k_psx_game_dispatch_index_count = 0;
const uint16_t k_psx_game_dispatch_index[1] = {};
const uint32_t k_psx_game_text_lo = 0;
const uint32_t k_psx_game_text_hi = 0;
const PsxGameImageInfo k_psx_game_image_info = {0, 0, 0, "", 0, 0};
