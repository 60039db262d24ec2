// I/O window decode: registers per width, open bus, the interrupt registers, the I_MASK trace, the GP0
// source rule and the lane merges of narrow writes.
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_io.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "guest/psx_bios_backend.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// The tests make guest loads and stores at I/O addresses and judge them by the value returned, by
// how global counters moved, and by what the recording fake g_fake logged. Counters are mostly
// compared with a value taken just before the access, so each check covers that access alone.
// Switches such as g_psx_render_pass_active are plain globals, and the tests that set them put
// them back by hand at the end.
class MemoryIoTest : public CoreTest {};

// A width other than 4 or 2 falls through to a byte access, so the case tables must hold just 1, 2
// or 4.
uint32_t read(uint32_t address, uint32_t width) {
    return width == 4 ? psx_read_word(address) : width == 2 ? psx_read_half(address) : psx_read_byte(address);
}

void write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4) {
        psx_write_word(address, value);
    } else if (width == 2) {
        psx_write_half(address, value);
    } else {
        psx_write_byte(address, value);
    }
}

TEST_F(MemoryIoTest, ReadWidthsAndOpenBus) {
    // The two bytes of each register differ, so a byte read from the wrong lane shows: 0x1F801071
    // must give 0x07 and not 0x05, and 0x1F801075 must give 0x01 and not 0x02.
    i_stat = 0x0705;
    i_mask = 0x0102;
    // Each device answers with its own value, so a read routed to the wrong device cannot match by
    // chance.
    g_fake.spu_register = 0xBEEF;
    g_fake.cdrom_register = 0x38;
    g_fake.gpustat = 0x14802000;
    g_fake.sio_register = 0x1234;
    struct Case {
        uint32_t address, width;
        uint32_t expected;
        bool open_bus;
    };
    // The open_bus flag is needed beside the value because 0 is also a valid answer. At 0x1F802000
    // both a word and a halfword read give 0, but only the halfword is counted.
    const Case k_cases[] = {
        {0x1F801100, 1, 0, true},  // root counter byte
        {0x1F801814, 1, 0, true},  // GPUSTAT byte
        {0x1F801814, 2, 0, true},
        {0x1F801814, 4, 0x14802000, false},
        {0x1F801C00, 1, 0, true},  // SPU byte
        {0x1F801C00, 2, 0xBEEF, false},
        {0x1F801800, 2, 0, true},  // CD-ROM halfword
        {0x1F801800, 1, 0x38, false},  // the drive's four byte ports
        {0x1F801801, 1, 0x38, false},
        {0x1F801803, 1, 0x38, false},
        {0x1F8017FF, 1, 0, true},
        {0x1F801071, 4, 0, true},
        {0x1F801071, 1, 0x07, false},  // bits 8..15 of I_STAT
        {0x1F801073, 2, 0, true},
        {0x1F801076, 2, 0, false},
        {0x1F801075, 1, 0x01, false},
        {0x1F801078, 4, 0, true},
        {0x1F802000, 4, 0, false},  // expansion 2: zero, not counted
        {0x1F802000, 2, 0, true},
        {0x1F802000, 1, 0, false},
        {0x1F801041, 1, 0x34, false},  // serial port byte: low byte of the word register, unshifted
        {0x1F801050, 1, 0, true},
        {0x1F801822, 2, 0, false},
        {0x1F801826, 2, 0x8004, false},  // upper half of the MDEC status
        {0x1F801828, 4, 0, true},
        {0x1F803000, 4, 0, true},
        // Just past a device's registers, inside the same 16 bytes or the next ones: open bus.
        {0x1F801804, 1, 0, true},
        {0x1F801818, 4, 0, true},
        {0x1F801130, 4, 0, true},
        {0x1F801BFE, 2, 0, true},
        {0x1F802FFC, 4, 0, false},
    };
    for (const Case &c : k_cases) {
        uint64_t open = g_io_openbus_reads;
        EXPECT_EQ(read(c.address, c.width), c.expected) << std::hex << c.address << " width " << c.width;
        // Exactly one count is required for an open-bus read and none for the others, so a read
        // counted twice fails as well.
        EXPECT_EQ(g_io_openbus_reads - open, c.open_bus ? 1u : 0u) << std::hex << c.address << " width " << c.width;
    }
    // A guest load of each, through every segment, reads the same (the timed loads decode the window
    // themselves).
    for (const Case &c : k_cases) {
        // The segment is OR-ed into the physical address: 0x1F801071 becomes 0x9F801071 in KSEG0
        // and 0xBF801071 in KSEG1. All three must decode to the same register.
        for (uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
            const uint32_t address = c.address | segment;
            const uint64_t open = g_io_openbus_reads;
            const uint32_t value = c.width == 4   ? psx_cyc_load_word_slow(&ctx, address, 2, 0)
                                   : c.width == 2 ? psx_cyc_load_half_slow(&ctx, address, 2, 0)
                                                  : psx_cyc_load_byte(&ctx, address, 2, 0);
            EXPECT_EQ(value, c.expected) << std::hex << address << " width " << c.width;
            EXPECT_EQ(g_io_openbus_reads - open, c.open_bus ? 1u : 0u) << std::hex << address << " width " << c.width;
        }
    }
}

TEST_F(MemoryIoTest, WritesThatHitNoRegisterAreCounted) {
    struct Case {
        uint32_t address, width;
        bool open_bus;
    };
    // The value written is 0 in each row, since what matters is whether the address and width pair
    // reaches a register. 0x1F802000 takes bytes and words but counts a halfword, as on the read
    // side.
    const Case k_cases[] = {
        {0x1F801800, 2, true}, {0x1F801810, 2, true}, {0x1F801814, 1, true}, {0x1F801C00, 1, true},
        {0x1F802000, 2, true}, {0x1F802000, 4, false}, {0x1F802000, 1, false}, {0x1F801061, 4, true},
        {0x1F801072, 4, true}, {0x1F801073, 2, true},  {0x1F803800, 4, true}, {0x1F801800, 1, false},
        {0x1F801804, 1, true}, {0x1F80180F, 1, true},  {0x1F80182A, 2, true}, {0x1F801130, 2, true},
        {0x1F801BFE, 2, true}, {0x1F802FFE, 2, true},
    };
    for (const Case &c : k_cases) {
        uint64_t open = g_io_openbus_writes;
        write(c.address, 0, c.width);
        EXPECT_EQ(g_io_openbus_writes - open, c.open_bus ? 1u : 0u) << std::hex << c.address << " width " << c.width;
    }
    // The byte at 0x1F801800 is the one row meant for the drive. A second entry would mean that
    // the halfword there, or a byte at 0x1F801804 or 0x1F80180F, was counted as open bus and still
    // passed on.
    EXPECT_EQ(g_fake.cdrom_writes.size(), 1u);
}

// A write ANDs into I_STAT within the lanes it covers: bits written as 0 are cleared and bits
// written as 1 stay. So 0x005 written with 0xFFFFFFFE becomes 0x004. A V-blank acknowledge is
// counted when bit 0 goes from 1 to 0, which is why the same write over 0x004 counts none.
TEST_F(MemoryIoTest, InterruptStatusAcknowledge) {
    struct Case {
        uint32_t address, width, value;
        uint32_t before, after;
        uint64_t vblank_acks;
    };
    const Case k_cases[] = {
        {0x1F801070, 4, 0xFFFFFFFF, 0x7FF, 0x7FF, 0},
        {0x1F801070, 4, 0xFFFFFFFE, 0x005, 0x004, 1},
        {0x1F801070, 4, 0xFFFFFFFE, 0x004, 0x004, 0},
        {0x1F801070, 2, 0x0000, 0x7FF, 0x000, 1},
        {0x1F801071, 1, 0x00, 0x7FF, 0x0FF, 0},  // only bits 8..10 are in that lane
        {0x1F801072, 2, 0x0000, 0x7FF, 0x7FF, 0},
    };
    for (const Case &c : k_cases) {
        i_stat = c.before;
        // With all eleven sources enabled, the interrupt line depends on I_STAT alone, which makes
        // the Cause check below a plain test for zero.
        i_mask = 0x7FF;
        uint64_t acks = g_vblank_ack_count;
        write(c.address, c.value, c.width);
        EXPECT_EQ(i_stat, c.after) << std::hex << c.address << " " << c.value;
        EXPECT_EQ(g_vblank_ack_count - acks, c.vblank_acks);
        // Cause bit 10 has to follow within the same write. When the halfword 0 takes I_STAT from
        // 0x7FF to 0, the pending bit must drop at once, or the guest would take an interrupt it
        // has already acknowledged.
        EXPECT_EQ((ctx.cop0[PSX_COP0_CAUSE] >> 10) & 1, c.after ? 1u : 0u);
    }
}

TEST_F(MemoryIoTest, InterruptMaskWritesAreTracedAndMasked) {
    uint32_t index = 0;
    uint64_t total = 0;
    // The index returned is the slot the next record will go into, so it is fetched before the
    // write and used afterwards to find that record.
    memory_get_imask_trace(&index, &total);
    uint64_t sets = memory_get_imask_bit7_set_count();
    psx_write_byte(0x1F801074, 0x80);
    EXPECT_EQ(i_mask, 0x80u);
    const PsxImaskTraceRecord *ring = memory_get_imask_trace(nullptr, nullptr);
    const PsxImaskTraceRecord &r = ring[index];
    EXPECT_EQ(r.old_mask, 0u);
    EXPECT_EQ(r.new_mask, 0x80u);
    // The trace gives the width in bits, unlike the byte widths in the tables of these tests.
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.bit7_set, 1);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), sets + 1);
    ASSERT_EQ(g_fake.imask_handoffs.size(), 1u);
    psx_write_half(0x1F801076, 0xFFFF);  // the upper lane holds no mask bits
    EXPECT_EQ(i_mask, 0x80u);
    // Bits 0..10 are kept and the rest are lost, so all ones read back as 0x7FF.
    psx_write_word(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(i_mask, 0x7FFu);
    // A byte at offset 1 replaces bits 8..15 and leaves the low byte alone, taking 0x7FF to 0x0FF.
    psx_write_byte(0x1F801075, 0x00);
    EXPECT_EQ(i_mask, 0xFFu);
    uint64_t after = 0;
    memory_get_imask_trace(nullptr, &after);
    // Four mask writes have been made, and the halfword to the upper lane is among those traced
    // even though it left the mask at 0x80.
    EXPECT_EQ(after, total + 4);
    // Bit 7 stays set from the first write to the last, so no clear is counted. The count is read
    // as it stands here, with no earlier value taken off.
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), 0u);
}

TEST_F(MemoryIoTest, StatusReadsTickTheSerialPortOutsideRenderPasses) {
    psx_read_word(0x1F801070);
    // A byte read from the upper half of I_STAT ticks the serial port just as the word read does,
    // which makes two.
    psx_read_byte(0x1F801072);
    EXPECT_EQ(g_fake.sio_ticks, 2);
    g_psx_render_pass_active = 1;
    psx_read_word(0x1F801070);
    EXPECT_EQ(g_fake.sio_ticks, 2);
    g_fake.render_pass_allow_reads = 0;
    // The SPU value is not zero, so the 0 read below can come only from the refusal.
    g_fake.spu_register = 7;
    uint64_t accesses = g_mmio_access_count;
    EXPECT_EQ(psx_read_half(0x1F801C00), 0u) << "a refused read yields 0 without the device";
    EXPECT_EQ(g_mmio_access_count, accesses);
    g_psx_render_pass_active = 0;
}

TEST_F(MemoryIoTest, Gp0SourceIsThePortExceptForTheShellCopyLoop) {
    psx_write_word(0x1F801810, 0xE1000000);
    ASSERT_EQ(g_fake.gp0_sources.size(), 1u);
    EXPECT_EQ(g_fake.gp0_sources[0], 0x1F801810u);
    EXPECT_EQ(g_fake.gp0_words[0], 0xE1000000u);

    // The special source applies while this BIOS is active, the store's pc is 0x80050B1C and the
    // RAM word at that pc still equals the ROM's. The next lines set up each condition in turn.
    test_activate_fake_backend(k_psx_scph1001_crc32);
    uint32_t rom_word = psx_read_word(0xBFC38B1C);
    // The ROM word at offset 0x38B1C belongs at RAM 0x50B1C, which is 0x18000 higher.
    test_poke(0x50B1C, rom_word);
    // Register 4 holds the copy pointer, already moved past the word being sent. The source
    // reported is therefore 0x80100008 - 4 as a physical address, 0x100004.
    ctx.gpr[4] = 0x80100008;
    g_debug_last_store_pc = 0x80050B1C;
    psx_write_word(0x1F801810, 1);
    EXPECT_EQ(g_fake.gp0_sources.back(), 0x100004u);
    test_poke(0x50B1C, ~rom_word);  // the loop is no longer the ROM's
    psx_write_word(0x1F801810, 2);
    EXPECT_EQ(g_fake.gp0_sources.back(), 0x1F801810u);
    psx_write_word(0x1F801814, 0x08000001);
    EXPECT_EQ(g_fake.gp1_words.back(), 0x08000001u);
}

TEST_F(MemoryIoTest, NarrowWritesMergeIntoTheirRegister) {
    psx_write_word(0x1F801008, 0x11223344);
    // Offset 2 is bits 16..23, so only the 0x22 in 0x11223344 gives way.
    psx_write_byte(0x1F80100A, 0xAA);
    EXPECT_EQ(psx_read_word(0x1F801008), 0x11AA3344u);
    psx_write_half(0x1F801062, 0xBEEF);
    EXPECT_EQ(psx_read_word(0x1F801060), 0xBEEF0000u);
    EXPECT_EQ(psx_read_half(0x1F801062), 0xBEEFu);

    // The serial port does not merge: the address is rounded down to the word at 0x1F801040 and
    // the byte arrives unshifted, as 0x5A and not as 0x5A000000.
    psx_write_byte(0x1F801043, 0x5A);
    ASSERT_EQ(g_fake.sio_writes.size(), 1u);
    EXPECT_EQ(g_fake.sio_writes[0].address, 0x1F801040u);
    EXPECT_EQ(g_fake.sio_writes[0].value, 0x5Au);

    psx_write_word(0x1F801108, 0x1234);
    psx_write_byte(0x1F801109, 0x56);  // merged into the target's current value
    EXPECT_EQ(psx_read_word(0x1F801108), 0x5634u);

    // The device takes whole words, so the missing low half is filled with the low half of the
    // MDEC status and the write goes out at 0x1F801824.
    psx_write_half(0x1F801826, 0x1234);
    ASSERT_EQ(g_fake.mdec_writes.size(), 1u);
    EXPECT_EQ(g_fake.mdec_writes[0].address, 0x1F801824u);
    EXPECT_EQ(g_fake.mdec_writes[0].value, 0x12340000u | (g_fake.mdec_status & 0xFFFF));

    psx_write_half(0x1F8010F2, 0x0001);  // DPCR upper half through the masked DMA write
    // The low half, 0x4321, is what the register held before the write, which shows that the mask
    // kept it.
    EXPECT_EQ(psx_read_word(0x1F8010F0), 0x00014321u);
}

// The word reads of the DMA's registers take a road of their own: each reads the register and counts as an
// access (and in a shadow run as a hit), and inside a render pass it is one only where the pass allows it.
TEST_F(MemoryIoTest, DmaRegisterWordReadsCountAndKeepTheRenderPassRule) {
    psx_write_word(0x1F801088, 0x00000100);  // channel 0's control, no start bit
    psx_write_word(0x1F8010F0, 0x08765432);
    struct Case {
        const char *name;
        uint32_t address;
        int32_t watch;
        int in_pass, pass_allows;
        uint32_t expected;
        uint64_t accesses, hits;
    };
    const Case k_cases[] = {
        {"control word", 0x1F801088, 0, 0, 0, 0x00000100, 1, 0},
        {"DPCR", 0x1F8010F0, 0, 0, 0, 0x08765432, 1, 0},
        {"in a shadow run", 0x1F801088, 1, 0, 0, 0x00000100, 1, 1},
        {"a pass that allows it", 0x1F801088, 0, 1, 1, 0x00000100, 1, 0},
        {"a pass that refuses it", 0x1F801088, 1, 1, 0, 0, 0, 0},
    };
    // The last row has the shadow watch on and the read refused, so it shows that the refusal
    // comes before both counters.
    for (const Case &c : k_cases) {
        g_shadow_mmio_watch = c.watch;
        g_psx_render_pass_active = c.in_pass;
        g_fake.render_pass_allow_reads = c.pass_allows;
        const uint64_t accesses = g_mmio_access_count, hits = g_shadow_mmio_hits;
        EXPECT_EQ(psx_read_word(c.address), c.expected) << c.name;
        EXPECT_EQ(g_mmio_access_count - accesses, c.accesses) << c.name;
        EXPECT_EQ(g_shadow_mmio_hits - hits, c.hits) << c.name;
    }
    g_shadow_mmio_watch = 0;
    g_psx_render_pass_active = 0;
    g_fake.render_pass_allow_reads = 1;
}

TEST_F(MemoryIoTest, IoAccessesBringDevicesUpToDate) {
    g_psx_cyc_bb_defer = 1;
    // While deferral is on, the steps only pile up cycles. Five steps make the five cycles that
    // the next read has to settle.
    for (int i = 0; i < 5; ++i) psx_cyc_step(&ctx, 0);
    uint64_t accesses = g_mmio_access_count;
    psx_read_word(0x1F801070);
    // The read must first bring the cycle count and the serial port up to date, or the register
    // would show the state of five cycles ago. The total stays at 5, so the read adds no cycle
    // itself.
    EXPECT_EQ(psx_cycle_count, 5u);
    EXPECT_EQ(g_fake.sio_advanced, 5u);
    EXPECT_EQ(g_mmio_access_count, accesses + 1);
    g_psx_cyc_bb_defer = 0;
}

}  // namespace
