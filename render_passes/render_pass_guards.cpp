// render_passes/render_pass_guards.cpp — store and VRAM guards of a render pass and its VRAM journal.
#include <cstdlib>
#include <cstring>

#include "render_passes/render_pass.h"
#include "render_passes/render_pass_transaction.h"

namespace {

// Filters guest stores and VRAM writes during a render pass. A store lands in RAM or scratch
// memory, or goes through the register filter, which either forwards it to mmio_write or names the
// class under which it is dropped. For VRAM, the policy is asked first; if it says journal, the
// rectangle it returns is saved before the write, and rollback later puts the saved pixels back.
// The journal belongs to the caller, and the netplay flag is the one piece of state held here.
constexpr uint32_t k_gp0 = 0x1F801810u;
constexpr uint32_t k_gp1 = 0x1F801814u;

bool in(uint32_t a, uint32_t first, uint32_t last) { return a >= first && a <= last; }

// Device registers (physical addresses of the I/O area) a rendering routine needs pass; the rest drop.
int32_t register_class(uint32_t phys, uint32_t value, uint32_t width) {
    if (in(phys, k_gp0, k_gp1 + 3)) {
        // The GPU ports take whole words; narrower stores are dropped.
        if (width != 4) return k_render_pass_drop_gpu;
        if (phys == k_gp0) return -1;
        const uint32_t command = value >> 24;
        if (phys == k_gp1 && (command == 0x04 || command == 0x10)) return -1;  // DMA direction, GPU info
        return k_render_pass_drop_gpu;
    }
    if (in(phys, 0x1F801070u, 0x1F801077u)) return -1;  // interrupt status and mask
    if (in(phys, 0x1F8010A0u, 0x1F8010AFu)) return -1;  // GPU DMA channel
    if (in(phys, 0x1F8010E0u, 0x1F8010F7u)) return -1;  // ordering-table channel, DMA control and interrupt
    // Has to follow the two tests above, whose ranges lie inside this one: 0x1F8010A0 has already
    // passed, while 0x1F801090 drops here.
    if (in(phys, 0x1F801080u, 0x1F8010FFu)) return k_render_pass_drop_dma;
    if (in(phys, 0x1F801C00u, 0x1F801FFFu)) return k_render_pass_drop_spu;
    if (in(phys, 0x1F801800u, 0x1F801803u)) return k_render_pass_drop_cdrom;
    if (in(phys, 0x1F801100u, 0x1F80112Fu)) return k_render_pass_drop_timers;
    return k_render_pass_drop_other;
}

// Writes the low byte first and stops at the end of the memory: 0x11223344 at width 2 stores 0x44,
// then 0x33.
void store_bytes(uint8_t *base, uint32_t size, uint32_t offset, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width && offset + i < size; ++i) base[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool inside(int32_t x, int32_t y, int32_t w, int32_t h, int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
    // Sums are 64-bit so that large coordinates cannot overflow. Shared edges count as inside.
    return x >= rx && y >= ry && int64_t{x} + w <= int64_t{rx} + rw && int64_t{y} + h <= int64_t{ry} + rh;
}

}  // namespace

int32_t render_pass_store_to(const RenderPassStoreContext *c, uint32_t address, uint32_t value, uint32_t width) {
    if (address > 0xBFFFFFFFu) return k_render_pass_drop_other;
    if (c->isolated) return -1;
    // Strips the segment bits, so 0x80001000 and 0xA0001000 both become 0x1000.
    uint32_t phys = address & 0x1FFFFFFFu;
    // Applies below 8 MiB. With 2 MiB of RAM, 0x00200010 lands at 0x10; the mask works because
    // ram_size is a power of two.
    if ((phys & 0x1F800000u) == 0) phys &= c->ram_size - 1;  // RAM mirrors
    if (phys < c->ram_size) {
        store_bytes(c->ram, c->ram_size, phys, value, width);
        return -1;
    }
    if (phys < 0x1F800000u) return k_render_pass_drop_other;
    if (phys < 0x1F800000u + c->scratch_size) {
        store_bytes(c->scratch, c->scratch_size, phys - 0x1F800000u, value, width);
        return -1;
    }
    if (phys > 0x1F803FFFu) return k_render_pass_drop_other;
    const int32_t drop = register_class(phys, value, width);
    // The device gets the physical address, not the one the guest used.
    if (drop < 0) c->mmio_write(phys, value, width);
    return drop;
}

int32_t render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width) {
    if (address > 0xBFFFFFFFu) return k_render_pass_drop_other;
    const uint32_t phys = address & 0x1FFFFFFFu;
    // This variant judges device registers alone and performs no store, so RAM and scratch
    // addresses also answer "other".
    if (phys < 0x1F801000u || phys > 0x1F803FFFu) return k_render_pass_drop_other;
    return register_class(phys, value, width);
}

int render_pass_vram_policy(const RenderPassJournal *journal, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                            int32_t vram_w, int32_t vram_h, int journal_on, int32_t *x, int32_t *y, int32_t *w,
                            int32_t *h) {
    if (*w <= 0 || *h <= 0) return k_render_pass_vram_allow;
    // The width shrinks before x is cleared: x = -10 with w = 30 becomes x = 0 with w = 20.
    if (*x < 0) *w += *x, *x = 0;
    if (*y < 0) *h += *y, *y = 0;
    if (int64_t{*x} + *w > vram_w) *w = vram_w - *x;
    if (int64_t{*y} + *h > vram_h) *h = vram_h - *y;
    // Nothing is left within the VRAM, so there is nothing to protect.
    if (*w <= 0 || *h <= 0) return k_render_pass_vram_allow;
    if (inside(*x, *y, *w, *h, rx, ry, rw, rh)) return k_render_pass_vram_allow;
    if (!journal_on) return k_render_pass_vram_refuse;
    if (journal->count == 0) return k_render_pass_vram_journal;
    // A single entry has to contain the whole rectangle; one covered by several entries together
    // is journalled again.
    for (int32_t i = 0; i < journal->count; ++i)
        if (inside(*x, *y, *w, *h, journal->x[i], journal->y[i], journal->w[i], journal->h[i]))
            return k_render_pass_vram_allow;
    if (journal->count >= k_render_pass_journal_entries) return k_render_pass_vram_refuse;
    // The rectangle handed back is then larger than the write, so the caller must save the
    // returned one.
    if (journal->count == k_render_pass_journal_entries - 1) {
        // The last entry saves everything, so every later write is covered.
        *x = 0, *y = 0, *w = vram_w, *h = vram_h;
    }
    return k_render_pass_vram_journal;
}

// Does no clipping: the rectangle must already lie within the image, as the policy leaves it.
int render_pass_journal_add(RenderPassJournal *j, const uint16_t *vram, int32_t stride, int32_t x, int32_t y,
                            int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || j->count >= k_render_pass_journal_entries) return -1;
    const int i = j->count;
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (j->capacity[i] < pixels) {
        void *grown = std::realloc(j->pixels[i], pixels * sizeof(uint16_t));
        // The entry's old buffer and capacity stay valid, and count has not moved, so a failed
        // save leaves no entry.
        if (!grown) return -1;
        j->pixels[i] = static_cast<uint16_t *>(grown);
        j->capacity[i] = pixels;
    }
    // Rows are packed without the stride, so row r starts at r * w in the buffer.
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(j->pixels[i] + static_cast<uint64_t>(row) * w, vram + static_cast<int64_t>(y + row) * stride + x,
                    static_cast<size_t>(w) * sizeof(uint16_t));
    j->x[i] = x, j->y[i] = y, j->w[i] = w, j->h[i] = h;
    ++j->count;
    return i;
}

void render_pass_journal_rollback(RenderPassJournal *j, uint16_t *vram, int32_t stride) {
    // Say a pixel is saved as 5, overwritten with 7 and saved again by a wider entry: going
    // backwards restores 7 first and 5 last.
    for (int32_t i = j->count - 1; i >= 0; --i)
        for (int32_t row = 0; row < j->h[i]; ++row)
            std::memcpy(vram + static_cast<int64_t>(j->y[i] + row) * stride + j->x[i],
                        j->pixels[i] + static_cast<uint64_t>(row) * j->w[i],
                        static_cast<size_t>(j->w[i]) * sizeof(uint16_t));
    // Buffers and capacities stay for the next pass.
    j->count = 0;
}

void render_pass_journal_free(RenderPassJournal *j) {
    // Goes through all slots and not just count, since buffers outlive the entries that used them.
    for (int i = 0; i < k_render_pass_journal_entries; ++i) {
        std::free(j->pixels[i]);
        j->pixels[i] = nullptr;
        // Makes the next save into this slot allocate again.
        j->capacity[i] = 0;
    }
    j->count = 0;
}

// Netplay's permission lives beside the guards: the renderer's availability reads it without the transaction.
namespace {
int s_netplay_permission = 0;
}  // namespace

int psx_mod_set_render_pass_netplay(int on) {
    // Stored as 0 or 1, so the getter returns a plain flag.
    s_netplay_permission = on != 0;
    return 1;
}

int render_pass_netplay_enabled(void) { return s_netplay_permission; }
