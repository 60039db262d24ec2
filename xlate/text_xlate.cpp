// xlate/text_xlate.cpp — text translation. No translation table is loaded in this build's start-up
// path, so there are no VRAM patches and an upload returns at once.
#include "xlate/text_xlate.h"

namespace {
struct VramPatchSet {
    int  count = 0;
    bool apply_armed = false;
};
VramPatchSet s_patches;
}  // namespace

int text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
    if (s_patches.count == 0 || !s_patches.apply_armed) return 0;
    return 0;
}
