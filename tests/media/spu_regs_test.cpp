// SPU register file, sound RAM transfers, DMA and the interrupt at the configured address.
#include "spu_test_util.h"

#include <gtest/gtest.h>

using namespace spu_test;

namespace {

class SpuRegs : public ::testing::Test {
protected:
    void SetUp() override { reset_enabled(); }
};

TEST_F(SpuRegs, StoredValuesAndComputedReads)
{
    struct Case {
        uint32_t address;
        uint16_t written;
        uint16_t read_back;
    };
    const Case k_cases[] = {
        {voice_reg(0, 4), 0x1234, 0x1234},          // pitch: stored
        {voice_reg(5, 6), 0xBEEF, 0xBEEF},          // start: stored
        {0x1F801D90, 0x00FF, 0x00FF},               // pmon: only stored
        {0x1F801DAC, 0x0004, 0x0004},               // transfer control
        {0x1F801DC4, 0x8001, 0x8001},               // a reverb register
        {0x1F801DBC, 0x5555, 0x5555},               // unused inside the file
        {voice_reg(2, 0), 0x2000, 0x2000},          // fixed volume reads the register
        {k_main_l, 0x1000, 0x1000},
    };
    for (const Case &c : k_cases) {
        write(c.address, c.written);
        EXPECT_EQ(read(c.address), c.read_back) << std::hex << c.address;
    }
    // Only the low 16 bits of a write count; KSEG1 addresses reach the same register.
    write(0xBF801C04, 0xABCD1111);
    EXPECT_EQ(read(voice_reg(0, 4)), 0x1111);
    // Outside the file: ignored writes, zero reads.
    write(0x1F801E70, 0x1234);
    EXPECT_EQ(read(0x1F801E70), 0);
    EXPECT_EQ(read(0x1F801FFE), 0);
}

TEST_F(SpuRegs, CurrentVolumeRegisters)
{
    write(voice_reg(3, 0), 0x2000);
    write(voice_reg(3, 2), 0x4000);  // bit 14: phase-inverted fixed volume, x2 wraps to 0x8000
    EXPECT_EQ(read(0x1F801E00 + 3 * 4), 0x4000);
    EXPECT_EQ(read(0x1F801E00 + 3 * 4 + 2), 0x8000);
    write(k_main_l, 0x1234);
    EXPECT_EQ(read(k_cur_main_l), 0x2468);
    // Writes to the current-volume block are ignored.
    write(0x1F801E00, 0x7777);
    EXPECT_EQ(read(0x1F801E00), 0);
}

TEST_F(SpuRegs, StatusMirrorsControlAndIgnoresWrites)
{
    write(k_ctrl, 0x8000 | 0x20 | 0x1F);
    const uint16_t status = read(k_status);
    EXPECT_EQ(status, 0x1F | 0x20 | 0x80);  // bits 0-5 mirror, bit 7 = ctrl bit 5
    write(k_status, 0xFFFF);
    EXPECT_EQ(read(k_status), status);
}

TEST_F(SpuRegs, EndxReflectsOnlyVoices)
{
    write(k_endx_lo, 0xFFFF);
    write(k_endx_hi, 0xFFFF);
    EXPECT_EQ(read(k_endx_lo), 0);
    EXPECT_EQ(read(k_endx_hi), 0);
}

TEST_F(SpuRegs, TransferDataWritesAndWraps)
{
    write(k_transfer_addr, 0x100);  // byte 0x800
    write(k_transfer_data, 0xA1B2);
    write(k_transfer_data, 0xC3D4);
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_EQ(ram[0x800], 0xB2);
    EXPECT_EQ(ram[0x801], 0xA1);
    EXPECT_EQ(ram[0x802], 0xD4);
    EXPECT_EQ(ram[0x803], 0xC3);
    EXPECT_EQ(read(k_transfer_data), 0xC3D4);  // reads give the last value written

    // The last halfword of sound RAM is stored and the address wraps to 0.
    spu_get_ram_ptr()[0] = 0x77;
    write(k_transfer_addr, 0xFFFF);  // byte 0x7FFF8
    for (int i = 0; i < 3; ++i)
        write(k_transfer_data, 0x1111);
    write(k_transfer_data, 0x2233);  // at 0x7FFFE
    EXPECT_EQ(ram[0x7FFFE], 0x33);
    EXPECT_EQ(ram[0x7FFFF], 0x22);
    write(k_transfer_data, 0x4455);  // wrapped to 0
    EXPECT_EQ(ram[0], 0x55);
}

TEST_F(SpuRegs, DmaWordsAndTheEndOfRam)
{
    write(k_transfer_addr, 0x200);
    spu_dma_write(0x44332211);
    write(k_transfer_addr, 0x200);
    EXPECT_EQ(spu_dma_read(), 0x44332211u);
    EXPECT_EQ(spu_dma_ready(), 1);

    // A word at 0x7FFFE would cross the end: not stored, reads as 0, address becomes 2.
    uint8_t *ram = spu_get_ram_ptr();
    ram[0] = 0xBB;
    write(k_transfer_addr, 0xFFFF);  // 0x7FFF8
    for (int i = 0; i < 3; ++i)
        write(k_transfer_data, 0);  // now at 0x7FFFE
    ram[0x7FFFE] = 0xAA;
    spu_dma_write(0x12345678);  // dropped
    EXPECT_EQ(ram[0x7FFFE], 0xAA);
    EXPECT_EQ(ram[0], 0xBB);
    spu_dma_write(0xCAFEF00D);  // now at 2
    EXPECT_EQ(ram[2], 0x0D);
    write(k_transfer_addr, 0xFFFF);
    for (int i = 0; i < 3; ++i)
        write(k_transfer_data, 0);
    EXPECT_EQ(spu_dma_read(), 0u);  // 0x7FFFE
    EXPECT_EQ(spu_dma_read(), 0xCAFE0000u | 0xF00D);  // address 2
}

TEST_F(SpuRegs, RamPeek)
{
    uint8_t buf[8] = {};
    spu_get_ram_ptr()[0x7FFFD] = 9;
    EXPECT_EQ(spu_ram_peek(0x7FFFD, buf, 8), 3u);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 8), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 8), 0u);
    EXPECT_EQ(spu_get_ram_bytes(), 524288u);
    EXPECT_EQ(spu_get_ram(), spu_get_ram_ptr());
}

TEST_F(SpuRegs, InterruptAtTheConfiguredAddress)
{
    struct Case {
        const char *what;
        uint16_t irq_addr;
        uint16_t transfer_unit;
        int halfwords;  // transfer data writes after interrupts are enabled
        int dma_words;  // then DMA words
        size_t irqs;
        int32_t source;
    };
    const Case k_cases[] = {
        {"ninth halfword lands on the unit", 0x0102, 0x0100, 9, 0, 1, 0x810},
        {"eight halfwords stop short", 0x0102, 0x0100, 8, 0, 0, 0},
        {"third dma word reaches the unit", 0x0040, 0x003F, 0, 3, 1, 0x200},
        {"two dma words stop short", 0x0040, 0x003F, 0, 2, 0, 0},
        {"enabling at the transfer address", 0x0077, 0x0077, 0, 0, 1, 0x3B8},
    };
    for (const Case &c : k_cases) {
        reset_enabled();
        write(k_irq_addr, c.irq_addr);
        write(k_transfer_addr, c.transfer_unit);
        write(k_ctrl, 0x8040);
        for (int i = 0; i < c.halfwords; ++i)
            write(k_transfer_data, 0);
        for (int i = 0; i < c.dma_words; ++i)
            spu_dma_write(0);
        ASSERT_EQ(g_fake.irqs.size(), c.irqs) << c.what;
        if (c.irqs) {
            EXPECT_EQ(g_fake.irqs[0].n, 9);
            EXPECT_EQ(g_fake.irqs[0].source, c.source) << c.what;
            EXPECT_EQ(read(k_status) & 0x40, 0x40) << c.what;
        }
    }
}

TEST_F(SpuRegs, InterruptFiresOnceUntilAcknowledged)
{
    write(k_irq_addr, 0x0001);
    write(k_ctrl, 0x8040);
    write(k_transfer_addr, 0x0300);
    write(k_irq_addr, 0x0300);  // equals the transfer address: fires at once
    ASSERT_EQ(g_fake.irqs.size(), 1u);
    EXPECT_EQ(g_fake.irqs[0].source, 0x1800);
    write(k_irq_addr, 0x0300);
    write(k_ctrl, 0x8040);
    EXPECT_EQ(g_fake.irqs.size(), 1u);  // flag still set
    write(k_ctrl, 0x8000);              // acknowledge
    EXPECT_EQ(read(k_status) & 0x40, 0);
    write(k_ctrl, 0x8040);  // bit 6 set again: tests the transfer address
    EXPECT_EQ(g_fake.irqs.size(), 2u);

    SpuEvent events[4];
    const uint32_t n = spu_event_get(events, 4);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(events[0].kind, SPU_EVENT_IRQ);
    EXPECT_EQ(events[0].v, 255);
    EXPECT_EQ(events[0].addr, 0x1800u);
    EXPECT_EQ(events[0].pitch, 0);
    EXPECT_EQ(events[0].adsr, 0u);
}

TEST_F(SpuRegs, NoInterruptWhileDisabledAndRangePastTheEnd)
{
    write(k_irq_addr, 0x0010);
    write(k_transfer_addr, 0x0010);
    write(k_transfer_data, 0);  // interrupts off
    EXPECT_TRUE(g_fake.irqs.empty());

    // A DMA word at 0x7FFFE runs past the end of sound RAM and so also tests unit 0.
    write(k_irq_addr, 0x0000);
    write(k_transfer_addr, 0xFFFF);  // 0x7FFF8
    for (int i = 0; i < 3; ++i)
        write(k_transfer_data, 0);
    write(k_ctrl, 0x8040);  // tests 0x7FFFE..0x7FFFF: unit 0xFFFF
    EXPECT_TRUE(g_fake.irqs.empty());
    spu_dma_write(0);
    ASSERT_EQ(g_fake.irqs.size(), 1u);
    EXPECT_EQ(g_fake.irqs[0].source, 0);
}

TEST_F(SpuRegs, WritesAreTracedAndKeyOnsCounted)
{
    g_fake.events.clear();
    write(voice_reg(1, 4), 0x1000);
    ASSERT_FALSE(g_fake.events.empty());
    EXPECT_EQ(g_fake.events.back().type, 1u);
    EXPECT_EQ(uint32_t(g_fake.events.back().a), voice_reg(1, 4));
    EXPECT_EQ(g_fake.events.back().b, 0x1000u);

    key_on(0x000005);
    write(k_kon_hi, 0x0081);  // voices 16 and 23
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.key_on_count, 4u);
    EXPECT_EQ(info.active_mask, 0x810005u);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.kon, 0x810005u);
}

} // namespace

// The written-pages record a capture copies sound RAM by: every kind of store notes its 4 KiB page.
TEST(SpuRamWritten, EveryStoreNotesItsPage)
{
    struct Case {
        const char *name;
        uint16_t ctrl;
        void (*store)(void);
        uint32_t pages[4];
    };
    const Case k_cases[] = {
        {"nothing", 0x8000, [] {}, {0, 0, 0, 0}},
        {"transfer data", 0x8000,
         [] {
             write(k_transfer_addr, 0x1FFF8 / 8);
             for (int i = 0; i < 5; ++i) write(k_transfer_data, 0x1234);  // crosses into page 0x20
         },
         {0x80000000u, 1, 0, 0}},
        {"dma", 0x8000,
         [] {
             write(k_transfer_addr, 0x5A000 / 8);
             spu_dma_write(0x11223344);
         },
         {0, 0, 0x04000000u, 0}},
        {"mixing: capture areas", 0x8000, [] { render(8); }, {1, 0, 0, 0}},
        {"mixing: reverb work area", 0x8080,
         [] {
             write(k_mbase, 0x7D800 / 8);
             render(8);
         },
         {1, 0, 0, 0xE0000000u}},
        {"mixing: reverb work area over several words", 0x8080,
         [] {
             write(k_mbase, 0x1F000 / 8);
             render(8);
         },
         {0x80000001u, ~0u, ~0u, ~0u}},
        {"state load", 0x8000, [] { spu_ram_written_mark_all(); }, {~0u, ~0u, ~0u, ~0u}},
    };
    for (const Case &c : k_cases) {
        reset_enabled(c.ctrl);
        uint32_t pages[4];
        spu_ram_written_take(pages);
        for (uint32_t word : pages) EXPECT_EQ(word, ~0u) << c.name << ": a reset rewrites all of sound RAM";
        spu_ram_written_take(pages);
        for (uint32_t word : pages) EXPECT_EQ(word, 0u) << c.name << ": a take starts a new span";
        c.store();
        spu_ram_written_take(pages);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pages[i], c.pages[i]) << c.name << " word " << i;
    }
}
