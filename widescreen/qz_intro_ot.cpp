// widescreen/qz_intro_ot.cpp — the intro's ordering-table hints.
#include "widescreen/qz_intro_ot.h"

#include <initializer_list>

namespace {

// Zero means nothing noted yet; accepted() refuses zero, so no noted entry can be mistaken for it.
uint32_t s_wood_batch_ot = 0, s_wood_batch_ot_code = 0, s_wood_batch_ot_glow = 0, s_wood_batch_ot_box = 0;
uint32_t s_sibling_ot_hint = 0;

// Word-aligned addresses only, so the last one taken is 0x800F7FFC.
bool accepted(uint32_t entry) { return entry >= 0x800F0000u && entry <= 0x800F7FFFu && (entry & 3) == 0; }

}  // namespace

void psx_qz_note_wood_batch_ot(uint32_t entry) {
    if (accepted(entry)) s_wood_batch_ot = entry;
}

// Updates the general hint too; an unknown tag updates only that one.
void psx_qz_note_wood_batch_ot_tagged(uint32_t entry, uint32_t tag) {
    if (!accepted(entry)) return;
    s_wood_batch_ot = entry;
    switch (tag) {
    case k_qz_tag_code: s_wood_batch_ot_code = entry; break;
    case k_qz_tag_glow: s_wood_batch_ot_glow = entry; break;
    case k_qz_tag_box: s_wood_batch_ot_box = entry; break;
    default: break;
    }
}

// A tagged hint wins over the general one, even a newer one, in the order code, glow, box.
uint32_t psx_qz_wood_batch_ot(void) {
    for (uint32_t tagged : {s_wood_batch_ot_code, s_wood_batch_ot_glow, s_wood_batch_ot_box})
        if (tagged) return tagged;
    return s_wood_batch_ot;
}

// A refused entry leaves the earlier hint in place.
void psx_qz_note_sibling_ot_hint(uint32_t entry) {
    if (accepted(entry)) s_sibling_ot_hint = entry;
}

uint32_t psx_qz_sibling_ot_hint(void) { return s_sibling_ot_hint; }
