// tests/xlate/fakes/xlate_env.cpp — doubles of the text translation's neighbours.
#include "tests/xlate/fakes/xlate_env.h"

#include "core/memory.h"
#include "gpu/gpu_render.h"
#include "host/host_frame.h"

// Backs guest RAM and VRAM with plain arrays and records each bless call, so a test can seed
// memory before a call and read its effects back afterwards.
uint8_t g_psx_ram[k_psx_ram_capacity + k_psx_array_pad];
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint8_t *memory_get_ram_ptr(void) { return g_psx_ram; }
uint64_t s_frame_count = 0;

namespace xlate_env {
std::vector<Blessed> blessed;
uint16_t vram[512 * 1024];
}  // namespace xlate_env

void dirty_ram_text_bless(uint32_t address, const uint8_t *, uint32_t length)
{
    xlate_env::blessed.push_back({address, length});
}
// Coordinates wrap at 1024 by 512, so x = -1 reads column 1023.
uint16_t gr_vram_read(int32_t x, int32_t y) { return xlate_env::vram[(y & 511) * 1024 + (x & 1023)]; }
void gr_vram_write(int32_t x, int32_t y, uint16_t pixel) { xlate_env::vram[(y & 511) * 1024 + (x & 1023)] = pixel; }
