// Guest memory map: mirrors and arenas, unmapped and read-only regions, cache control and isolation, the
// BIOS load, store filters, the shadow and data-shard steps, host writes and render-pass routing.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "core/dma.h"
#include "core/memory.h"
#include "core/memory_transfer.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "debug/card_data_writes.h"
#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "guest/psx_bios_backend.h"
#include "interp/data_shards.h"
#include "interp/dirty_ram.h"
#include "interp/ls_shadow.h"
#include "interp/overlay_loader.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// The tests go through the guest accessors and then look behind them, with test_peek, the host
// array pointers, the counters and the logs in g_fake, to see where an access ended up. Many paths
// hang on global switches for recording, replay, render pass, isolation or DMA depth. A test sets
// the switch, has the access mode worked out again where that is needed, makes the access, and in
// most cases sets the switch back.
class MemoryTest : public CoreTest {};

// This is the pattern the test BIOS image holds, so expected ROM contents can be computed instead
// of read from the file. The cast cuts it to a byte, which makes the pattern repeat every 256
// bytes.
uint8_t rom_byte(uint32_t offset) { return (uint8_t)(offset * 7 + 3); }
// Bytes are put together in little-endian order: offsets 0..3 give 3, 10, 17 and 24, so
// rom_word(0) is 0x18110A03. The top byte is cast before the shift because a promoted int could
// overflow into its sign bit.
uint32_t rom_word(uint32_t offset) {
    return rom_byte(offset) | (rom_byte(offset + 1) << 8) | (rom_byte(offset + 2) << 16) | ((uint32_t)rom_byte(offset + 3) << 24);
}

TEST_F(MemoryTest, OneRamArrayBehindEveryName) {
    EXPECT_EQ(memory_get_ram_ptr(), g_psx_ram);
    EXPECT_EQ(memory_get_ram_bytes(), 0x200000u);
    EXPECT_EQ(memory_get_scratchpad_ptr()[0], 0);
    psx_write_word(0x80000040, 0x01020304);
    // The lowest address holds the lowest byte of 0x01020304, so the array is in guest byte order.
    EXPECT_EQ(g_psx_ram[0x40], 4);
    memory_clear_low_boot_scratch();
    // The word at 0 is filled first so that the second clear has something to remove.
    psx_write_word(0x80000000, 0xFFFFFFFF);
    memory_clear_low_boot_scratch();
    EXPECT_EQ(test_peek(0), 0u);
    EXPECT_EQ(test_peek(0x40), 0x01020304u) << "only bytes 0..15 are cleared";
}

TEST_F(MemoryTest, RamMirrorsFollowTheRamSize) {
    psx_write_byte(0x80000010, 0x5A);
    // With 2 MiB active the address wraps at 0x200000, so 0x80200010 and 0xA0600010 both land on
    // offset 0x10.
    EXPECT_EQ(psx_read_byte(0x80200010), 0x5Au);
    EXPECT_EQ(psx_read_byte(0xA0600010), 0x5Au);
    EXPECT_EQ(psx_read_byte(0x00000010), 0x5Au);
    EXPECT_EQ(psx_read_word(0x00800000), 0u) << "0x800000 is the GPU-DMA arena, never a RAM mirror";

    psx_mod_set_main_ram_8mb(1);
    // The size request takes effect in memory_init, so the map has to be built again before the 8
    // MiB checks.
    memory_init(test_bios_path().c_str());
    EXPECT_EQ(g_psx_ram_size, 0x800000u);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    psx_write_byte(0x80000010, 0x5A);
    // Under 8 MiB this is a byte of its own and no mirror, so it still holds the zero from
    // memory_init.
    EXPECT_EQ(psx_read_byte(0x80200010), 0u);
    EXPECT_EQ(psx_read_word(0x00800000), 0u);
    // The request outlives memory_init. Left in place, a later initialisation would come up with 8
    // MiB again.
    psx_ram_reset_size_request();
}

TEST_F(MemoryTest, InitZeroesTheWholeRamArrayAndLeavesItWritable) {
    // The offsets sit on both sides of a 4 KiB page edge, at the end of the active 2 MiB and just
    // past it, and on the last byte of the padding. The whole array has to be cleared, whatever
    // RAM size is active.
    const uint32_t k_offsets[] = {0, 0xFFF, 0x1000, 0x1FFFFF, 0x200000, 0x7FF000, 0x7FFFFF,
                                  k_psx_ram_capacity + k_psx_array_pad - 1};
    for (uint32_t offset : k_offsets) g_psx_ram[offset] = 0xA5;
    memory_init(test_bios_path().c_str());
    for (uint32_t offset : k_offsets) EXPECT_EQ(g_psx_ram[offset], 0) << std::hex << offset;
    psx_write_word(0x80001FFC, 0x11223344);
    EXPECT_EQ(test_peek(0x1FFC), 0x11223344u);
    // This offset is beyond the active 2 MiB, so it is written through the host array; a guest
    // address would be mirrored down.
    g_psx_ram[0x7FFFFF] = 1;
    EXPECT_EQ(g_psx_ram[0x7FFFFF], 1);
}

TEST_F(MemoryTest, RegionsAsTheMapDecodesThem) {
    test_poke(0x1234, 0xDEADBEEF);
    memory_get_scratchpad_ptr()[8] = 0x77;
    struct Case {
        uint32_t address;
        uint32_t width;
        uint32_t expected;
    };
    // Several rows sit just past a region: 0x1F800400 follows the 1 KiB scratchpad and 0x1FC80000
    // the 512 KiB ROM. Both must read 0 and not wrap to the region's start. The halfword at
    // 0x80001236 is the upper half of 0xDEADBEEF.
    const Case k_cases[] = {
        {0x80001234, 4, 0xDEADBEEF}, {0x80001236, 2, 0xDEAD},   {0x1F800008, 1, 0x77},
        {0xBFC00000, 4, rom_word(0)}, {0x9FC00100, 2, rom_word(0x100) & 0xFFFF},
        {0x01000000, 4, 0},          {0x1F800400, 4, 0},        {0x1F804000, 4, 0},
        {0x1FC80000, 4, 0},          {0x1EFFFFFC, 4, 0},
    };
    for (const Case &c : k_cases) {
        uint32_t got = c.width == 4 ? psx_read_word(c.address) : c.width == 2 ? psx_read_half(c.address) : psx_read_byte(c.address);
        EXPECT_EQ(got, c.expected) << std::hex << c.address;
    }
    uint64_t kseg2 = g_kseg2_ignored_reads;
    // KSEG2 also reads 0, but unlike the unmapped rows above it has a counter of its own.
    EXPECT_EQ(psx_read_word(0xC0000000), 0u);
    EXPECT_EQ(g_kseg2_ignored_reads, kseg2 + 1);
}

TEST_F(MemoryTest, ModArenaWindowReadsAllOnesBeyondItsUsedPart) {
    EXPECT_EQ(psx_read_word(0x9F000000), 0xFFFFFFFFu);
    // The first allocation starts at the window's base and makes just two bytes used, which leaves
    // a word at that address half inside and half outside.
    ASSERT_EQ(psx_mod_memory_alloc(2, 1), 0x9F000000u);
    psx_write_half(0x9F000000, 0xBEEF);
    EXPECT_EQ(psx_read_word(0x9F000000), 0xFFFFFFFFu) << "a word needs all four bytes used";
    EXPECT_EQ(psx_read_half(0x9F000000), 0xBEEFu);
    // Offset 2 is the first byte beyond the used part, so it still reads as all ones.
    EXPECT_EQ(psx_read_byte(0x9F000002), 0xFFu);
    psx_write_word(0x9F000000, 0x12345678);  // dropped: not wholly inside the used part
    EXPECT_EQ(psx_read_half(0x9F000000), 0xBEEFu);
}

TEST_F(MemoryTest, ReadOnlyAndUnmappedWritesChangeNothing) {
    // All three counters must stay put: writes to ROM and to unmapped space below KSEG2 are
    // dropped without being taken for KSEG2 or open-bus accesses.
    uint64_t reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes, open = g_io_openbus_writes;
    psx_write_word(0xBFC00000, 0);
    psx_write_word(0x01000000, 0x1234);
    EXPECT_EQ(psx_read_word(0xBFC00000), rom_word(0));
    EXPECT_EQ(psx_read_word(0x01000000), 0u);
    EXPECT_EQ(g_kseg2_ignored_writes, writes);
    EXPECT_EQ(g_kseg2_ignored_reads, reads);
    EXPECT_EQ(g_io_openbus_writes, open);
}

TEST_F(MemoryTest, CacheControlWord) {
    psx_write_word(0xFFFE0130, 0x1E988);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x1E988u);
    uint64_t writes = g_kseg2_ignored_writes;
    psx_write_half(0xFFFE0130, 0);
    psx_write_byte(0xFFFE0130, 0);
    // The register takes whole words only. The halfword and the byte are each counted as an
    // ignored KSEG2 write and leave 0x1E988 in place.
    EXPECT_EQ(g_kseg2_ignored_writes, writes + 2);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x1E988u);
    ctx.cop0[PSX_COP0_SR] |= 0x10000;  // isolate cache: the store goes to the cache model
    psx_write_word(0xFFFE0130, 0);
    ctx.cop0[PSX_COP0_SR] &= ~0x10000u;
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x1E988u);
}

TEST_F(MemoryTest, IsolatedCacheStoresSkipMemory) {
    psx_write_word(0xFFFE0130, 0x804);
    ctx.cop0[PSX_COP0_SR] |= 0x10000;
    psx_write_word(0x80010000, 0xF);
    EXPECT_EQ(test_peek(0x10000), 0u);
    // The entry is the word number modulo 1024: 0x10000 >> 2 is 0x4000, which falls on entry 0.
    EXPECT_EQ(g_psx_icache_tv[(0x10000 >> 2) & 0x3FF], 0x80010000u) << "tag test validated the word";
    psx_host_write_word(0x80010004, 0x99);  // host writes ignore isolation
    EXPECT_EQ(test_peek(0x10004), 0x99u);
    // Isolation has to end before the next cache-control write, which would otherwise go to the
    // cache model and leave the register at 0x804.
    ctx.cop0[PSX_COP0_SR] &= ~0x10000u;
    // With cache control bit 7 and not bit 0, isolated stores land in the scratchpad, wrapping at 1 KiB.
    psx_write_word(0xFFFE0130, 0x80);
    ctx.cop0[PSX_COP0_SR] |= 0x10000;
    // The word starts two bytes before the end of the scratchpad. Its low bytes DD and CC fill
    // 0x3FE and 0x3FF, and BB and AA go on at 0 and 1.
    psx_write_word(0x800003FE, 0xAABBCCDD);
    ctx.cop0[PSX_COP0_SR] &= ~0x10000u;
    uint8_t *scratch = memory_get_scratchpad_ptr();
    EXPECT_EQ(scratch[0x3FE], 0xDD);
    EXPECT_EQ(scratch[0x3FF], 0xCC);
    EXPECT_EQ(scratch[0x000], 0xBB);
    EXPECT_EQ(scratch[0x001], 0xAA);
}

TEST_F(MemoryTest, BiosFilesLongerThan512KiBAreCutShorterOnesStopStartUp) {
    TempDir dir;
    std::string longer = (dir.path / "long.bin").string(), shorter = (dir.path / "short.bin").string();
    std::vector<char> bytes(600000, 0x42);
    std::ofstream(longer, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
    std::ofstream(shorter, std::ios::binary).write(bytes.data(), 524287);
    memory_init(longer.c_str());
    EXPECT_EQ(psx_read_word(0xBFC7FFFC), 0x42424242u);
    // The checksum is the sum of the 131072 words in 512 KiB, modulo 2^32, here 0x84840000. The
    // bytes past 524288 in the longer file must not add to it.
    EXPECT_EQ(memory_get_bios_checksum(), 0x42424242u * 131072u);
    // Here memory_init ends the process with status 1, so the call goes through the macro, which
    // checks both the status and the message. The file is a single byte short.
    EXPECT_EXITS_WITH(memory_init(shorter.c_str()), 1, "FATAL: BIOS file .*short.bin is 524287 bytes \\(expected 524288\\)");
    EXPECT_EXITS_WITH(memory_init((dir.path / "missing.bin").c_str()), 1, "FATAL: cannot open BIOS file: .*missing.bin");
}

TEST_F(MemoryTest, WordStoreFiltersAfterTheGameStarted) {
    struct Case {
        uint32_t crc;
        int started;
        uint32_t pc;
        uint32_t address;
        uint32_t width;
        bool rom_intact;
        bool dropped;
    };
    // The rows differ in one condition at a time. For the first two store addresses the drop needs
    // a started game, a word store and address 0, and no matching ROM word. For 0x80056EB4 and
    // 0xF00 the active BIOS has to be 0x37157331, and 0x80056EB4 is also shown to need its code
    // word unchanged.
    const Case k_cases[] = {
        {0x12345678, 1, 0xBFC04E90, 0x80000000, 4, false, true},
        {0x12345678, 1, 0xBFC04E90, 0x80000000, 1, false, false},
        {0x12345678, 0, 0xBFC04E90, 0x80000000, 4, false, false},
        {0x12345678, 1, 0x80012434, 0x00000000, 4, false, true},
        {0x12345678, 1, 0xBFC04E90, 0x80000004, 4, false, false},
        {0x37157331, 1, 0x80056EB4, 0x80000000, 4, true, true},
        {0x37157331, 1, 0x80056EB4, 0x80000000, 4, false, false},
        {0x12345678, 1, 0x80056EB4, 0x80000000, 4, true, false},
        {0x37157331, 1, 0x00000F00, 0x8000000C, 4, true, true},
    };
    for (const Case &c : k_cases) {
        // Each row starts from a fresh boot, so the backend, the started flag and the RAM of the
        // row before cannot decide this one.
        fake_reset();
        test_boot(&ctx);
        test_activate_fake_backend(c.crc);
        g_fake.game_started = c.started;
        uint32_t phys = c.pc == 0x00000F00 ? 0xF00 : c.pc & 0x1FFFFFFF;
        // The code's place in ROM follows from its RAM address: 0x56EB4 - 0x18000 is 0x3EEB4. The
        // code at 0xF00 does not fit that rule and has its own offset.
        uint32_t rom_offset = c.pc == 0x00000F00 ? 0x10A00 : phys - 0x18000;
        test_poke(phys, c.rom_intact ? rom_word(rom_offset) : ~rom_word(rom_offset));
        // The target holds a marker that the stored 0 must change. A word store leaves 0 and a
        // byte store 0x11111100, so finding 0x11111111 again means that the store was dropped.
        test_poke(c.address & 0x1FFFFC, 0x11111111);
        // The filter learns which instruction is storing from this global, so it has to be set
        // before the store.
        g_debug_last_store_pc = c.pc;
        if (c.width == 4) {
            psx_write_word(c.address, 0);
        } else {
            psx_write_byte(c.address, 0);
        }
        bool dropped = test_peek(c.address & 0x1FFFFC) == 0x11111111;
        EXPECT_EQ(dropped, c.dropped) << std::hex << c.pc << " " << c.address << " width " << c.width;
    }
}

TEST_F(MemoryTest, StoresToTheGameVariableAreRecorded) {
    test_poke(0x79D44, 7);
    g_debug_last_store_pc = 0x80012345;
    uint64_t seq = g_d44_seq;
    psx_write_word(0x80079D44, 9);
    ASSERT_EQ(g_d44_seq, seq + 1);
    // A record goes into the slot numbered by the sequence before the store, modulo the ring size.
    const PsxD44Record &r = g_d44_ring[seq % k_psx_d44_ring_size];
    EXPECT_EQ(r.old_word, 7u);
    EXPECT_EQ(r.new_word, 9u);
    EXPECT_EQ(r.store_pc, 0x80012345u);
}

// Every width is noted: a shard that missed the routine's byte inputs would replay over a changed one.
TEST_F(MemoryTest, DataShardNotesTakeEveryWidth) {
    g_ds_recording = 1;
    // The access mode is worked out again after the switch changes. Without this call the accesses
    // below could run as though nothing were being recorded.
    psx_cyc_mode_update();
    psx_read_byte(0x80000001);
    psx_write_byte(0x80000002, 1);
    ASSERT_EQ(g_fake.ds_reads.size(), 1u);
    ASSERT_EQ(g_fake.ds_writes.size(), 1u);
    // Notes hold the guest address with its segment bits, followed by the width in bytes.
    EXPECT_EQ(g_fake.ds_reads[0], std::make_pair(0x80000001u, 1u));
    EXPECT_EQ(g_fake.ds_writes[0], std::make_pair(0x80000002u, 1u));
    g_fake.ds_reads.clear();
    g_fake.ds_writes.clear();
    psx_read_half(0x80000000);
    psx_read_word(0x80000004);
    psx_write_half(0x80000000, 1);
    psx_write_word(0x80000004, 1);
    EXPECT_EQ(g_fake.ds_reads.size(), 2u);
    EXPECT_EQ(g_fake.ds_writes.size(), 2u);
    // A raised DMA depth marks the accesses as a transfer's own. The write is then noted through
    // the DMA hook, and the read leaves no note at all.
    ++g_dma_exec_depth;
    psx_write_word(0x80000008, 1);
    psx_read_word(0x80000008);
    --g_dma_exec_depth;
    EXPECT_EQ(g_fake.ds_dma_writes, 1);
    EXPECT_EQ(g_fake.ds_reads.size(), 2u) << "reads made by DMA are not noted";
}

TEST_F(MemoryTest, LoadStoreShadowModes) {
    test_poke(0x100, 0xABCD);
    g_ls_mode = 2;  // replay: the recorded values stand in for memory
    psx_cyc_mode_update();
    // The value differs from the 0xABCD in RAM, so the read shows which of the two answered.
    g_fake.ls_replay_value = 0x5555;
    EXPECT_EQ(psx_read_word(0x80000100), 0x5555u);
    psx_write_word(0x80000100, 1);
    // In replay the store reaches the hook but not memory, so RAM keeps its old word.
    EXPECT_EQ(test_peek(0x100), 0xABCDu);
    EXPECT_EQ(g_fake.ls_writes.size(), 1u);
    g_ls_mode = 1;  // recording: memory is accessed and the hooks see it
    psx_cyc_mode_update();
    // Only the read log is cleared. The write log keeps the replayed store, which is why it holds
    // two entries after the recorded one.
    g_fake.ls_reads.clear();
    EXPECT_EQ(psx_read_word(0x80000100), 0xABCDu);
    psx_write_word(0x80000100, 2);
    EXPECT_EQ(test_peek(0x100), 2u);
    EXPECT_EQ(g_fake.ls_reads.size(), 1u);
    EXPECT_EQ(g_fake.ls_writes.size(), 2u);
    g_ls_suppress_record = 1;
    psx_read_word(0x80000100);
    EXPECT_EQ(g_fake.ls_reads.size(), 1u) << "suppressed";
    g_ls_suppress_record = 0;
    g_ls_mode = 0;
    psx_cyc_mode_update();
}

TEST_F(MemoryTest, HostAndDmaWritesDropPrecisionShadows) {
    psx_write_word(0x80000100, 1);
    psx_write_word(0x1F800010, 1);
    EXPECT_TRUE(g_fake.pgxp_invalidated.empty()) << "guest stores keep their shadows";
    psx_host_write_word(0x80000100, 2);
    psx_host_write_half(0x1F800010, 2);
    ++g_dma_exec_depth;
    psx_write_byte(0x80000200, 3);
    --g_dma_exec_depth;
    // Shadows are dropped by physical address: 0x80000100 appears as 0x100, while the scratchpad
    // address has no segment bits to lose. The last entry comes from an ordinary byte store made
    // at DMA depth 1.
    EXPECT_EQ(g_fake.pgxp_invalidated, (std::vector<uint32_t>{0x100, 0x1F800010, 0x200}));
    // Each host write raises this depth and must lower it again, or later guest stores would be
    // taken for the host's.
    EXPECT_EQ(g_host_store_depth, 0);
}

// The flush hook is a plain function pointer without a context argument, so the count has to live
// at file scope.
int s_flushes_seen;
void count_flush_seen(void) { ++s_flushes_seen; }

// A transfer's direct word store leaves everything as the general store made inside a transfer leaves it:
// the word, code tracking, precision shadows, the store filters and the trace, and every hooked path.
TEST_F(MemoryTest, TransferWordStoresMatchTheGeneralStore) {
    // A case turns on at most one hook, so a mismatch points to the path where the two stores
    // part.
    enum Setup { k_plain, k_game_started, k_data_shards, k_render_pass, k_flush_hook, k_parity_trace, k_card_watch, k_executed };
    struct Case {
        const char *name;
        uint32_t address, value, pc;
        Setup setup;
    };
    const Case k_cases[] = {
        {"plain page", 0x40000, 0x12345678, 0, k_plain},
        {"kernel area marks its page", 0x8000, 0x11, 0, k_plain},
        {"filtered kernel word", 0x0, 0x22, 0xBFC04E90, k_game_started},
        {"traced game word", 0x79D44, 0x33, 0x80012345, k_plain},
        {"data-shard recording", 0x40010, 0x44, 0, k_data_shards},
        {"render pass", 0x40020, 0x55, 0, k_render_pass},
        {"overlay flush hook", 0x40030, 0x66, 0, k_flush_hook},
        {"parity trace armed", 0x40040, 0x77, 0, k_parity_trace},
        {"card byte watch armed", 0x40050, 0xD4, 0, k_card_watch},
        {"executed page", 0x41060, 0x88, 0, k_executed},
    };
    // Counters are held as the change made by the one store, which lets two separate runs be
    // compared. The defaulted comparison takes in a newly added field by itself.
    struct Outcome {
        uint32_t word;
        std::vector<uint32_t> invalidated;
        int ds_dma_writes;
        size_t pass_stores;
        uint64_t stores, traced;
        uint32_t code_gen;
        int flushes;
        uint64_t card_writes, parity_records;
        uint32_t executed_marks;  // the word's executed marks and its page's
        bool operator==(const Outcome &) const = default;
    };
    const auto card_writes = [] {
        const CardDataWriteEntry *ring = nullptr;
        uint64_t total = 0;
        int head = 0;
        card_data_writes_get(&ring, &total, &head);
        return total;
    };
    for (const Case &c : k_cases) {
        Outcome outcome[2];
        // Round 0 uses the general store as the reference and round 1 the direct one, both after
        // the same reset, boot and setup.
        for (int direct = 0; direct < 2; ++direct) {
            fake_reset();
            test_boot(&ctx);
            s_flushes_seen = 0;
            // The old word matches none of the values stored, so a filtered store shows up in the
            // outcome as 0xDEADBEEF.
            test_poke(c.address, 0xDEADBEEF);
            g_fake.game_started = c.setup == k_game_started;
            g_ds_recording = c.setup == k_data_shards;
            g_psx_render_pass_active = c.setup == k_render_pass;
            if (c.setup == k_flush_hook) g_overlay_flush_pending_cycles = count_flush_seen;
            if (c.setup == k_parity_trace) parity_trace_arm(1);
            // The byte watched for is the low byte of the value this row stores, so the store has
            // something to trigger.
            if (c.setup == k_card_watch) card_data_writes_arm(0xD4u, 1, 2, 0);
            if (c.setup == k_executed) {
                dirty_ram_note_executed_page(c.address);
                // A bitmap byte covers 32 bytes of code, one bit for each word. For 0x41060 that
                // is page 0x41, byte 3, and all eight words are marked as executed.
                g_dirty_ram_exec_pc_bitmap[c.address >> 12][(c.address >> 5) & 127] = 0xFF;
            }
            psx_cyc_mode_update();
            g_debug_last_store_pc = c.pc;
            // The starting values are read after the setup, so anything the setup itself counted
            // is left out of the outcome.
            const uint64_t stores = g_guest_store_count, traced = g_d44_seq, cards = card_writes(), parity = parity_trace_total();
            const uint32_t gen = g_dirty_ram_code_gen;
            // The depth is raised for both stores, because the general store has to behave as it
            // does inside a transfer to be a fair reference.
            ++g_dma_exec_depth;
            if (direct) {
                psx_dma_write_ram_word(c.address, c.value);
            } else {
                psx_write_word(c.address, c.value);
            }
            --g_dma_exec_depth;
            // The page's mark is moved to bit 8, above the eight word marks, so that one number
            // holds both. For 0x41060 it is read from bit 1 of page-bitmap word 2.
            outcome[direct] = Outcome{test_peek(c.address), g_fake.pgxp_invalidated, g_fake.ds_dma_writes,
                                      g_fake.render_pass_stores.size(), g_guest_store_count - stores,
                                      g_d44_seq - traced, g_dirty_ram_code_gen - gen, s_flushes_seen,
                                      card_writes() - cards, parity_trace_total() - parity,
                                      g_dirty_ram_exec_pc_bitmap[c.address >> 12][(c.address >> 5) & 127] |
                                          (g_dirty_ram_exec_page_bitmap[c.address >> 17] >> ((c.address >> 12) & 31) & 1u) << 8};
            // The hooks come off before the next round, whose reset and boot should not run
            // through them.
            g_ds_recording = 0;
            g_psx_render_pass_active = 0;
            g_overlay_flush_pending_cycles = nullptr;
            parity_trace_arm(0);
            card_data_writes_reset();
            psx_cyc_mode_update();
        }
        EXPECT_TRUE(outcome[0] == outcome[1]) << c.name;
    }
    // The cases reach what they name: the general store's outcome for a few of them.
    fake_reset();
    // Two stores that both did nothing would also compare as equal, so a few results are checked
    // here against fixed values.
    test_boot(&ctx);
    ++g_dma_exec_depth;
    psx_dma_write_ram_word(0x8000, 1);
    psx_dma_write_ram_word(0x40000, 2);
    --g_dma_exec_depth;
    EXPECT_EQ(dirty_ram_is_dirty(0x8000), 1);
    EXPECT_EQ(g_fake.pgxp_invalidated, (std::vector<uint32_t>{0x8000, 0x40000}));
    g_fake.game_started = 1;
    g_debug_last_store_pc = 0xBFC04E90;
    test_poke(0, 0xDEADBEEF);
    ++g_dma_exec_depth;
    psx_dma_write_ram_word(0, 0x22);
    --g_dma_exec_depth;
    EXPECT_EQ(test_peek(0), 0xDEADBEEFu) << "the kernel-word filter drops it";
}

TEST_F(MemoryTest, MisalignedAccessesAtTheEndOfEachArrayStayInside) {
    // A word that straddles the end of a region touches only the padding behind its host array.
    psx_mod_set_main_ram_8mb(1);
    memory_init(test_bios_path().c_str());
    // DD and CC go into the last two bytes of RAM, and BB and AA into the padding. The word reads
    // back whole, so the access runs on into the padding and does not wrap to address 0.
    psx_write_word(0x807FFFFE, 0xAABBCCDD);
    EXPECT_EQ(psx_read_byte(0x807FFFFF), 0xCCu);
    EXPECT_EQ(psx_read_word(0x807FFFFE), 0xAABBCCDDu);
    psx_write_word(0x1F8003FE, 0x11223344);
    EXPECT_EQ(psx_read_half(0x1F8003FE), 0x3344u);
    // From 0x3FD the low three bytes are that byte followed by 0x44 and 0x33 from the store above.
    // The fourth lies past the scratchpad and is masked off.
    EXPECT_EQ(psx_read_word(0x1F8003FD) & 0xFFFFFF, (0x3344u << 8) | psx_read_byte(0x1F8003FD));
    // Only the low half of this word is ROM, the upper half of the last ROM word. What the padding
    // adds is not checked.
    EXPECT_EQ(psx_read_word(0xBFC7FFFE) & 0xFFFF, rom_word(0x7FFFC) >> 16);
    EXPECT_EQ(psx_cyc_load_word(&ctx, 0x807FFFFF, 2, 0) & 0xFF, psx_read_byte(0x807FFFFF));
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(0x800000, 1), 0u);
    // The whole 8 MiB arena is in use, but this word crosses its end. Unlike in RAM, it is dropped
    // whole, including the two bytes that would have fitted.
    psx_write_word(0x80FFFFFE, 0x55667788);
    EXPECT_EQ(psx_read_half(0x80FFFFFE), 0u) << "writes not wholly inside the arena are dropped";
    psx_ram_reset_size_request();
}

TEST_F(MemoryTest, RenderPassRoutesStores) {
    g_psx_render_pass_active = 1;
    // The fake's answer doubles as the index into the dropped-write counters, so a result of 3 has
    // to show up in slot 3.
    g_fake.render_pass_store_result = 3;
    uint64_t dropped = g_render_pass_dropped_writes[3];
    psx_write_word(0x80000100, 0x1234);
    EXPECT_EQ(test_peek(0x100), 0u) << "the pass store decides, not the map";
    ASSERT_EQ(g_fake.render_pass_stores.size(), 1u);
    EXPECT_EQ(g_fake.render_pass_stores[0].value, 0x1234u);
    EXPECT_EQ(g_render_pass_dropped_writes[3], dropped + 1);
    // Stores inside a used mod arena are journalled and performed here.
    uint32_t address = psx_mod_memory_alloc(64, 4);
    ASSERT_NE(address, 0u);
    uint64_t pages = g_render_pass_mod_pages;
    psx_write_word(address, 0xCAFE);
    // The first store to an arena page saves that page in the journal, which the rollback below
    // needs. The pass store is not called for it, so its log stays at one entry.
    EXPECT_EQ(g_render_pass_mod_pages, pages + 1);
    EXPECT_EQ(g_fake.render_pass_stores.size(), 1u);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_read_word(address), 0xCAFEu);
    // The rollback puts back the journalled page, so the word that was readable a moment ago is 0
    // again.
    render_pass_mod_arenas_rollback();
    EXPECT_EQ(psx_read_word(address), 0u);
}

int s_flushes;
void count_flush(void) { ++s_flushes; }

TEST_F(MemoryTest, OverlayCyclesAreFlushedBeforeEveryWrite) {
    s_flushes = 0;
    g_overlay_flush_pending_cycles = count_flush;
    psx_write_byte(0x80000000, 1);
    psx_host_write_word(0x80000004, 1);
    // One flush for each write, whether it comes from the guest or from the host.
    EXPECT_EQ(s_flushes, 2);
    g_overlay_flush_pending_cycles = nullptr;
}

// A byte store to the drive's ports goes to the drive at its physical address, cut to its byte, from every
// segment; any hook, the isolated cache or a KSEG2 address keeps it from the drive as the pipeline does.
TEST_F(MemoryTest, ByteStoresReachTheDriveUnlessSomethingTakesThem) {
    enum Setup { k_plain, k_isolated, k_isolated_host, k_render_pass, k_replay, k_recording, k_flush };
    struct Case {
        Setup setup;
        uint32_t address;
        bool host;
        bool reaches;  // the drive sees the write
        size_t ls_writes, pass_stores;
        int flushes;
    };
    // Isolation, the render pass, replay and KSEG2 stop the store, while recording and the flush
    // hook only watch it go by. The addresses beginning 0x9F8 and 0xBF8 are the same ports seen
    // through KSEG0 and KSEG1.
    const Case cases[] = {
        {k_plain, 0x1F801800u, false, true, 0, 0, 0},
        {k_plain, 0x9F801801u, false, true, 0, 0, 0},
        {k_plain, 0xBF801803u, false, true, 0, 0, 0},
        {k_plain, 0xFF801800u, false, false, 0, 0, 0},  // KSEG2: ignored
        {k_isolated, 0x1F801800u, false, false, 0, 0, 0},
        {k_isolated_host, 0x1F801800u, true, true, 0, 0, 0},  // host stores ignore isolation
        {k_render_pass, 0x1F801800u, false, false, 0, 1, 0},
        {k_replay, 0x1F801802u, false, false, 1, 0, 0},
        {k_recording, 0x1F801802u, false, true, 1, 0, 0},
        {k_flush, 0x1F801801u, false, true, 0, 0, 1},
    };
    // This is written while the cache is not yet isolated, so it reaches the register. Bit 7 is
    // clear, so the isolated row's store is not sent to the scratchpad.
    psx_write_word(0xFFFE0130, 0x804);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.setup << " " << std::hex << c.address);
        // There is no reset between rows, so the logs are emptied by hand to make the sizes below
        // count one store.
        g_fake.cdrom_writes.clear();
        g_fake.ls_writes.clear();
        g_fake.render_pass_stores.clear();
        s_flushes = 0;
        if (c.setup == k_isolated || c.setup == k_isolated_host) ctx.cop0[PSX_COP0_SR] |= 0x10000;
        if (c.setup == k_render_pass) g_psx_render_pass_active = 1;
        if (c.setup == k_replay || c.setup == k_recording) g_ls_mode = c.setup == k_replay ? 2 : 1;
        if (c.setup == k_flush) g_overlay_flush_pending_cycles = count_flush;
        // The decision whether stores need the hooked path is renewed here, after all switches are
        // set and before the store.
        psx_store_hooked_update();
        const uint64_t stores = g_guest_store_count, kseg2 = g_kseg2_ignored_writes;
        if (c.host) {
            // The value has a ninth bit, so a drive that received 0x1A5 instead of 0xA5 would show
            // that the cut was missed.
            psx_host_write_byte(c.address, 0x1A5);
        } else {
            psx_write_byte(c.address, 0x1A5);
        }
        // The switches go back before the checks, because a failed ASSERT leaves the test at once
        // and would otherwise leave them set for the tests that follow.
        ctx.cop0[PSX_COP0_SR] &= ~0x10000u;
        g_psx_render_pass_active = 0;
        g_ls_mode = 0;
        g_overlay_flush_pending_cycles = nullptr;
        psx_store_hooked_update();
        ASSERT_EQ(g_fake.cdrom_writes.size(), c.reaches ? 1u : 0u);
        if (c.reaches) {
            EXPECT_EQ(g_fake.cdrom_writes[0].address, c.address & 0x1FFFFFFFu);
            EXPECT_EQ(g_fake.cdrom_writes[0].value, 0xA5u);
        }
        EXPECT_EQ(g_fake.ls_writes.size(), c.ls_writes);
        EXPECT_EQ(g_fake.render_pass_stores.size(), c.pass_stores);
        EXPECT_EQ(s_flushes, c.flushes);
        // The pass and replay take the store before it is counted. Isolated and KSEG2 stores never
        // reach the drive either, but they still count as guest stores.
        const bool counted = c.setup != k_render_pass && c.setup != k_replay;
        EXPECT_EQ(g_guest_store_count - stores, counted ? 1u : 0u);
        EXPECT_EQ(g_kseg2_ignored_writes - kseg2, c.address >= 0xC0000000u ? 1u : 0u);
    }
}

TEST_F(MemoryTest, PeekWord) {
    test_poke(0x100, 0x1234);
    struct Case {
        uint32_t address;
        int ok;
    };
    // Only aligned words in plain memory can be peeked. 0x80000102 is misaligned, 0x80200000 is
    // past the 2 MiB although a normal read would find a mirror there, 0x1F800400 is past the
    // scratchpad, and 0xFFFE0130 is a register.
    const Case k_cases[] = {{0x80000100, 1}, {0x80000102, 0}, {0x801FFFFC, 1}, {0x80200000, 0},
                            {0x1F8003FC, 1}, {0x1F800400, 0}, {0xBFC7FFFC, 1}, {0xFFFE0130, 0}};
    // A null output pointer is allowed and turns the call into a question of whether the address
    // can be peeked.
    for (const Case &c : k_cases) EXPECT_EQ(psx_peek_word(c.address, nullptr), c.ok) << std::hex << c.address;
    uint32_t word = 0;
    EXPECT_EQ(psx_peek_word(0x00000100, &word), 1);
    EXPECT_EQ(word, 0x1234u);
}

}  // namespace
