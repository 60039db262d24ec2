// xlate/text_xlate.h — text translation as the GPU sees it: VRAM patches applied after uploads.
#pragma once
#include <cstdint>

// After a CPU-to-VRAM upload of that rectangle: applies the loaded VRAM patches whose source pixels
// match inside it. Returns 0.
int text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
