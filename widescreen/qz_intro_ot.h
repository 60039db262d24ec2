// widescreen/qz_intro_ot.h — ordering-table entries an intro sequence picks for its batches, noted by
// generated game code so that presentation code can find where those batches are linked. Only word-aligned
// entries in 0x800F0000..0x800F7FFF are taken; until one is noted every hint is 0.
#pragma once
#include <cstdint>

// Four-character tags, first character in the low byte.
constexpr uint32_t k_qz_tag_code = 0x45444F43u;  // "CODE"
constexpr uint32_t k_qz_tag_glow = 0x574F4C47u;  // "GLOW"
constexpr uint32_t k_qz_tag_box = 0x5F584F42u;   // "BOX_"

void psx_qz_note_wood_batch_ot(uint32_t entry);
// Also remembers the entry under its tag when the tag is CODE, GLOW or BOX_.
void psx_qz_note_wood_batch_ot_tagged(uint32_t entry, uint32_t tag);
// The CODE entry, else GLOW, else BOX_, else the last batch entry noted.
uint32_t psx_qz_wood_batch_ot(void);
void     psx_qz_note_sibling_ot_hint(uint32_t entry);
uint32_t psx_qz_sibling_ot_hint(void);
