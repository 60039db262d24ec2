// Mod arenas: allocation, DMA address resolution, the save-state section, the render-pass journal.
// The used sizes only grow within a process, so each case runs from empty arenas in a fresh child.
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "state/snapshot_section.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// Checks the two mod arenas through their public calls, with plain guest word writes and reads as
// the probe. Cases build one running `ok` inside a child process and hand back a single bool, so a
// failure names the block but not the term that broke. Because `&&` short-circuits, a failed term
// also skips the allocations after it. Order matters within a block, since each expected address
// depends on the allocations before it.
class ModMemoryTest : public CoreTest {};

TEST_F(ModMemoryTest, Allocation) {
    EXPECT_IN_CHILD(([] {
        // The first block ends at offset 100, which rounds up to 112 (0x70) for 16-byte alignment.
        bool ok = psx_mod_memory_alloc(100, 16) == 0x9F000000u && psx_mod_memory_alloc(100, 16) == 0x9F000070u;
        // Refused requests return 0 and use no space: the next block still starts at 0x70 + 100 =
        // 0xD4.
        ok = ok && psx_mod_memory_alloc(4, 3) == 0 && psx_mod_memory_alloc(4, 8192) == 0 && psx_mod_memory_alloc(0, 4) == 0;
        // Alignment 0 behaves like 1, so single bytes pack back to back.
        ok = ok && psx_mod_memory_alloc(1, 0) == 0x9F0000D4u && psx_mod_memory_alloc(1, 0) == 0x9F0000D5u;
        return ok;
    }()));
    EXPECT_IN_CHILD(([] {
        // Each arena can be filled to its last byte, after which even one byte is refused.
        return psx_mod_memory_alloc(0x100000, 1) == 0x9F000000u && psx_mod_memory_alloc(1, 1) == 0 &&
               psx_mod_gpu_dma_memory_alloc(0x800000, 4096) == 0x80800000u && psx_mod_gpu_dma_memory_alloc(1, 1) == 0;
    }()));
}

TEST_F(ModMemoryTest, AllocationZeroesTheBytes) {
    EXPECT_IN_CHILD(([] {
        uint32_t a = psx_mod_memory_alloc(8, 4);
        psx_write_word(a, 0xFFFFFFFF);
        return psx_read_word(a) == 0xFFFFFFFFu && psx_mod_memory_alloc(4, 4) == a + 8 && psx_read_word(a + 8) == 0;
    }()));
}

TEST_F(ModMemoryTest, DmaAddressResolution) {
    EXPECT_IN_CHILD(([] {
        // With nothing allocated, arena addresses fold into RAM like others.
        bool ok = psx_mod_gpu_dma_resolve_address(0x80800000) == 0 && psx_gpu_packet_key(0x80800010) == 0x10;
        ok = ok && psx_mod_gpu_dma_memory_contains(0x80800000, 1) == 0;
        psx_mod_gpu_dma_memory_alloc(16, 4);
        ok = ok && psx_mod_gpu_dma_resolve_address(0x80800000) == 0x800000 && psx_mod_gpu_dma_resolve_address(0x0080000C) == 0x80000C;
        // Offset 0x10 is one past the 16 allocated bytes, so it folds to RAM; the key drops the
        // segment and low two bits.
        ok = ok && psx_mod_gpu_dma_resolve_address(0x00800010) == 0x10 && psx_gpu_packet_key(0xA080000D) == 0x80000C;
        ok = ok && psx_mod_gpu_dma_resolve_address(0x00312346) == 0x112344;  // folded into 2 MiB of RAM
        // Bytes 8 to 16 would overrun the block by one.
        ok = ok && psx_mod_gpu_dma_memory_contains(0x80800000, 16) == 1 && psx_mod_gpu_dma_memory_contains(0x80800008, 9) == 0;
        return ok && psx_mod_gpu_dma_memory_contains(0x80800000, 0) == 0;
    }()));
}

TEST_F(ModMemoryTest, SnapshotSection) {
    EXPECT_IN_CHILD(([] {
        bool ok = psx_mod_memory_snapshot_bytes() == 0 && psx_mod_memory_layout_cookie() == 0 &&
                  g_mod_memory_section.size() == 0 && render_pass_mod_arenas_hash() == 0x14650FB0739D0383ull;
        uint32_t a = psx_mod_memory_alloc(8, 4);
        uint32_t g = psx_mod_gpu_dma_memory_alloc(4, 4);
        psx_write_word(a, 0x11111111);
        psx_write_word(g, 0x22222222);
        uint32_t n = psx_mod_memory_snapshot_bytes();
        // A 16-byte header precedes the used bytes of both arenas.
        ok = ok && n == 16 + 8 + 4 && psx_mod_memory_layout_cookie() == ((8u * 0x01000193u) ^ 4u ^ 0x4D4F4402u);
        std::vector<uint8_t> section(n);
        g_mod_memory_section.write(section.data());
        // Clearing both words makes the final reads prove that the section restored them.
        psx_write_word(a, 0);
        psx_write_word(g, 0);
        ok = ok && g_mod_memory_section.validate(section.data(), n) && !g_mod_memory_section.validate(section.data(), n - 1);
        std::vector<uint8_t> bad = section;
        bad[8] = 9;  // the header's mod memory size differs from the arena
        ok = ok && !psx_mod_memory_snapshot_validate(bad.data(), n) && !psx_mod_memory_snapshot_read(bad.data(), n);
        ok = ok && g_mod_memory_section.read(section.data(), n) == 1;
        return ok && psx_read_word(a) == 0x11111111u && psx_read_word(g) == 0x22222222u;
    }()));
}

TEST_F(ModMemoryTest, JournalRollsPagesBack) {
    EXPECT_IN_CHILD(([] {
        uint32_t a = psx_mod_memory_alloc(0x3000, 4096);
        // Each word holds its own offset, so rolled-back values are easy to predict.
        for (uint32_t i = 0; i < 0x3000; i += 4) psx_write_word(a + i, i);
        uint64_t pages = g_render_pass_mod_pages;
        g_psx_render_pass_active = 1;
        // Bytes 0x1FFE to 0x2001 touch the pages at 0x1000 and 0x2000, hence two journalled pages.
        psx_write_word(a + 0x1FFE, 0xAAAAAAAA);  // straddles two pages
        psx_write_word(a + 0x1000, 0xBBBBBBBB);  // already journalled
        g_psx_render_pass_active = 0;
        bool ok = g_render_pass_mod_pages == pages + 2 && psx_read_word(a + 0x1000) == 0xBBBBBBBB;
        render_pass_mod_arenas_rollback();
        ok = ok && psx_read_word(a + 0x1000) == 0x1000 && psx_read_word(a + 0x1FFC) == 0x1FFC && psx_read_word(a + 0x2000) == 0x2000;
        return ok && rp_mod_journal(nullptr, 0, 0xFFFFFFF0u, 0x20) == 1;  // a wrapping range needs nothing
    }()));
}

}  // namespace
