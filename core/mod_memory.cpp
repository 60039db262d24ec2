// core/mod_memory.cpp — the two mod arenas (mod memory and GPU-DMA memory), their save-state section and
// the render-pass undo journal of their pages.
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/memory_internal.h"
#include "core/psx_cycles.h"
#include "state/snapshot_section.h"

// Hands out zeroed ranges from two fixed arrays and carries their contents through save states and
// render passes. Allocation just raises an arena's used count, and nothing here lowers it again. A
// snapshot holds the used part of both arenas and loads only when the current counts equal the
// stored ones, so the same amounts must be allocated before a load. In a render pass, a page has
// to go through rp_mod_journal before its first change, so that the rollback can put the old bytes
// back.
uint8_t g_psx_mod_memory[k_psx_mod_memory_bytes + k_psx_array_pad];
uint8_t g_psx_mod_gpu_dma_memory[k_psx_mod_gpu_dma_bytes + k_psx_array_pad];
uint32_t g_psx_mod_memory_used;
uint32_t g_psx_mod_gpu_dma_used;
// Running total of pages journaled; the rollback does not reset it.
uint64_t g_render_pass_mod_pages;

namespace {

constexpr uint32_t k_snapshot_version = 1;
constexpr uint32_t k_page_bytes = 4096;

// One page as it was before its first change: where it lies in its arena, its number in the bitmap
// both arenas share, and the old bytes.
struct JournalEntry {
    uint8_t *page;
    uint32_t number;
    uint8_t bytes[k_page_bytes];
};

// A set bit means the page already has an entry. Later calls skip it, so the oldest copy is the
// one kept.
uint32_t s_journal_bits[(k_psx_mod_journal_pages + 31) / 32];
JournalEntry *s_journal;
uint32_t s_journal_count;
uint32_t s_journal_capacity;

// Returns the guest address of a zeroed range, or 0 for a zero length, an alignment that is no
// power of two or above 4096, or a full arena. With 10 bytes used, alignment 16 and length 8, the
// offset is (10 + 15) & ~15 = 16, the used count becomes 24 and the result is base + 16.
uint32_t arena_alloc(uint8_t *arena, uint32_t capacity, uint32_t *used, uint32_t base, uint32_t length,
                     uint32_t alignment) {
    if (length == 0) return 0;
    if (alignment == 0) alignment = 1;
    if ((alignment & (alignment - 1)) != 0 || alignment > 4096) return 0;
    // Computed in 64 bits so that rounding up cannot wrap.
    uint64_t offset = ((uint64_t)*used + alignment - 1) & ~(uint64_t)(alignment - 1);
    // The offset is compared first because capacity - offset would wrap if the offset were larger.
    if (offset > capacity || capacity - offset < length) return 0;
    memset(arena + offset, 0, length);
    *used = (uint32_t)(offset + length);
    return base + (uint32_t)offset;
}

void put32(uint8_t *p, uint32_t v) { psx_mem_store(p, v, 4); }
uint32_t get32(const uint8_t *p) { return psx_mem_load(p, 4); }

// The arena address when a word at this physical address lies in the used GPU-DMA arena, else the word
// folded into RAM.
uint32_t resolve_dma_word(uint32_t a) {
    // An address below 0x800000 wraps to a huge offset and fails the range test: 0x7FFFFC gives
    // 0xFFFFFFFC. The whole word must be in use, so with 6 bytes used offset 0 passes and offset 4
    // is folded into RAM.
    uint32_t offset = a - 0x800000u;
    if (offset <= 0x7FFFFFu && g_psx_mod_gpu_dma_used <= 0x800000u && offset + 4 <= g_psx_mod_gpu_dma_used) return a;
    return a & g_psx_ram_mask & 0x7FFFFFu;
}

uint32_t section_size(void) { return psx_mod_memory_snapshot_bytes(); }
void section_write(void *buffer) { psx_mod_memory_snapshot_write(buffer); }
int section_read(const void *buffer, uint32_t length) { return psx_mod_memory_snapshot_read(buffer, length); }
int section_validate(const void *buffer, uint32_t length) { return psx_mod_memory_snapshot_validate(buffer, length); }

}  // namespace

const SnapshotSectionApi g_mod_memory_section = {section_size, section_write, section_read, section_validate};

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    return arena_alloc(g_psx_mod_memory, k_psx_mod_memory_bytes, &g_psx_mod_memory_used, k_psx_mod_memory_base,
                       length, alignment);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    return arena_alloc(g_psx_mod_gpu_dma_memory, k_psx_mod_gpu_dma_bytes, &g_psx_mod_gpu_dma_used,
                       k_psx_mod_gpu_dma_base, length, alignment);
}

uint32_t psx_mod_memory_used(void) { return g_psx_mod_memory_used; }
uint32_t psx_mod_gpu_dma_memory_used(void) { return g_psx_mod_gpu_dma_used; }

// Keeps 24 address bits, while psx_gpu_packet_key keeps 29. 0x01800010 becomes 0x800010 here and
// can hit the arena; there it stays above the arena's range and folds into RAM.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) { return resolve_dma_word(address & 0x00FFFFFCu); }
uint32_t psx_gpu_packet_key(uint32_t address) { return resolve_dma_word(address & 0x1FFFFFFCu); }

// True when the whole range lies in the used part. Subtracting p from the used count, once p is
// known not to exceed it, avoids an overflowing p + length: with 0x100 used and p at 0xF0, length
// 0x10 passes and 0x11 fails.
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
    if (length == 0) return 0;
    uint32_t p = (address & 0x1FFFFFFFu) - 0x800000u;
    uint32_t used = g_psx_mod_gpu_dma_used;
    return p <= 0x7FFFFFu && used <= 0x800000u && p <= used && used - p >= length;
}

// The 16 bytes are the four header words. With nothing allocated there is no header either, and
// the section is empty.
uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (g_psx_mod_memory_used == 0 && g_psx_mod_gpu_dma_used == 0) return 0;
    return 16 + g_psx_mod_memory_used + g_psx_mod_gpu_dma_used;
}

// Depends on the two used counts alone, not on the arenas' contents.
uint32_t psx_mod_memory_layout_cookie(void) {
    uint32_t m = g_psx_mod_memory_used, g = g_psx_mod_gpu_dma_used;
    if (m == 0 && g == 0) return 0;
    return (m * 0x01000193u) ^ g ^ 0x4D4F4402u;
}

// The buffer must hold psx_mod_memory_snapshot_bytes() bytes, and no allocation may come between
// sizing it and writing it.
void psx_mod_memory_snapshot_write(void *buffer) {
    if (!buffer || psx_mod_memory_snapshot_bytes() == 0) return;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    put32(out + 0, k_snapshot_version);
    put32(out + 4, 0x800000u);
    put32(out + 8, g_psx_mod_memory_used);
    put32(out + 12, g_psx_mod_gpu_dma_used);
    memcpy(out + 16, g_psx_mod_memory, g_psx_mod_memory_used);
    memcpy(out + 16 + g_psx_mod_memory_used, g_psx_mod_gpu_dma_memory, g_psx_mod_gpu_dma_used);
}

// Changes nothing. With nothing allocated every buffer is refused, because the expected size is 0.
int psx_mod_memory_snapshot_validate(const void *buffer, uint32_t length) {
    uint32_t expected = psx_mod_memory_snapshot_bytes();
    if (!buffer || length < 16 || expected == 0 || length != expected) return 0;
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    return get32(in) == k_snapshot_version && get32(in + 4) == 0x800000u && get32(in + 8) == g_psx_mod_memory_used &&
           get32(in + 12) == g_psx_mod_gpu_dma_used;
}

int psx_mod_memory_snapshot_read(const void *buffer, uint32_t length) {
    if (!psx_mod_memory_snapshot_validate(buffer, length)) return 0;
    // Both arenas are journaled before either is overwritten, so a failed journal allocation
    // leaves their contents as they were.
    if (g_psx_render_pass_active) {
        if (g_psx_mod_memory_used && !rp_mod_journal(g_psx_mod_memory, 0, 0, g_psx_mod_memory_used)) return 0;
        // Pages of this arena are numbered from 256, which keeps them apart from the other arena's
        // in the shared bitmap.
        if (g_psx_mod_gpu_dma_used && !rp_mod_journal(g_psx_mod_gpu_dma_memory, 256, 0, g_psx_mod_gpu_dma_used)) return 0;
    }
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    memcpy(g_psx_mod_memory, in + 16, g_psx_mod_memory_used);
    memcpy(g_psx_mod_gpu_dma_memory, in + 16 + g_psx_mod_memory_used, g_psx_mod_gpu_dma_used);
    return 1;
}

// Saves every page the range touches that has no entry yet; call it before writing. Offset 0xFF0
// with length 0x20 ends at 0x100F and so covers pages 0 and 1. Returns 0 when the journal cannot
// grow; pages saved up to then keep their entries.
int rp_mod_journal(uint8_t *arena, uint32_t first_page, uint32_t offset, uint32_t length) {
    if (length == 0) return 1;
    uint32_t last = offset + length - 1;
    if ((last >> 12) < (offset >> 12)) return 1;
    for (uint32_t n = first_page + (offset >> 12); n <= first_page + (last >> 12); ++n) {
        if (n >= k_psx_mod_journal_pages) break;
        if (s_journal_bits[n >> 5] & (1u << (n & 31))) continue;
        if (s_journal_count == s_journal_capacity) {
            uint32_t capacity = s_journal_capacity ? s_journal_capacity * 2 : 64;
            auto *grown = static_cast<JournalEntry *>(realloc(s_journal, (size_t)capacity * sizeof(JournalEntry)));
            if (!grown) return 0;
            s_journal = grown;
            s_journal_capacity = capacity;
        }
        // Marked only once there is room for the entry, so a failed growth leaves no page marked
        // without a copy.
        s_journal_bits[n >> 5] |= 1u << (n & 31);
        JournalEntry &e = s_journal[s_journal_count++];
        e.page = arena + (size_t)(n - first_page) * k_page_bytes;
        e.number = n;
        memcpy(e.bytes, e.page, k_page_bytes);
        ++g_render_pass_mod_pages;
    }
    return 1;
}

// Clearing the bits along with the copies lets the next pass journal the same pages afresh. The
// journal's allocation is kept for reuse.
void render_pass_mod_arenas_rollback(void) {
    for (uint32_t i = s_journal_count; i-- > 0;) {
        JournalEntry &e = s_journal[i];
        memcpy(e.page, e.bytes, k_page_bytes);
        s_journal_bits[e.number >> 5] &= ~(1u << (e.number & 31));
    }
    s_journal_count = 0;
}

// FNV-1a style hash (xor a byte, then multiply) over the used bytes, mod memory first, so the
// order of the bytes counts.
uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < g_psx_mod_memory_used; ++i) h = (h ^ g_psx_mod_memory[i]) * 0x100000001B3ull;
    for (uint32_t i = 0; i < g_psx_mod_gpu_dma_used; ++i) h = (h ^ g_psx_mod_gpu_dma_memory[i]) * 0x100000001B3ull;
    return h;
}
