// DMA controller: DICR flags and acknowledges (32-bit and lane writes), each channel's transfer and its
// end, cancellation, the linked-list hold, the host CD write, and the 253-byte state section.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_service.h"
#include "core/psx_service_check.h"
#include "core/timers.h"
#include "debug/debug_server.h"
#include "media/mdec.h"
#include "state/snapshot_section.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

constexpr uint32_t k_dpcr_all = 0x08888888;
constexpr uint32_t k_busy = 1u << 24;

class DmaTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        enable_all();
    }
    void enable_all() {
        dma_write(0x1F8010F0, k_dpcr_all);
        i_mask = 0x7FF;
    }
    // A fresh boot for the next case of a table.
    void reboot() {
        fake_reset();
        test_boot(&ctx);
        enable_all();
    }
    static uint32_t reg(int ch, uint32_t offset) { return 0x1F801080u + 0x10u * (uint32_t)ch + offset; }
    void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
        psx_write_word(reg(ch, 0), madr);
        psx_write_word(reg(ch, 4), bcr);
        psx_write_word(reg(ch, 8), chcr);
    }
    uint32_t chcr(int ch) { return dma_read(reg(ch, 8)); }
    int irq3_raised() {
        int raised = (i_stat >> 3) & 1;
        i_stat &= ~8u;
        return raised;
    }
};

TEST_F(DmaTest, FlagRaisesIrq3OnceUntilAcknowledged) {
    dma_write(0x1F8010F4, 0x00C40000);  // master enable, channels 2 and 6
    start(6, 0x80001000, 4, 0x11000002);  // OTC completes at once
    EXPECT_EQ(dma_get_dicr(), 0xC0C40000u) << "flag 30 and the computed master flag";
    EXPECT_EQ(irq3_raised(), 1);
    start(2, 0x80002000, 0x00010004, 0x01000201);  // GPU block from RAM: ends 4 cycles later
    psx_advance_cycles(4);
    EXPECT_EQ(dma_get_dicr() & 0x7F000000, 0x44000000u);
    EXPECT_EQ(irq3_raised(), 0) << "the flag was still set: no second interrupt";
    dma_write(0x1F8010F4, 0x40C40000);  // acknowledge flag 30, keep the enables
    EXPECT_EQ(dma_get_dicr(), 0x84C40000u);
    dma_write(0x1F8010F4, 0x04000000);  // 32-bit writes replace the guest bits too
    EXPECT_EQ(dma_get_dicr(), 0u);
}

TEST_F(DmaTest, ForceBitRaisesAtOnce) {
    dma_write(0x1F8010F4, 0x8000);
    EXPECT_EQ(irq3_raised(), 1);
    EXPECT_EQ(dma_get_dicr() & 0x80000000, 0x80000000u);
    dma_write(0x1F8010F4, 0x8000);
    EXPECT_EQ(irq3_raised(), 0) << "the master flag did not rise again";
}

TEST_F(DmaTest, LaneWritesToDicrMergeAndAcknowledgeOnlyTheirOwnFlags) {
    dma_write(0x1F8010F4, 0x00C40000);
    start(6, 0x80001000, 4, 0x11000002);
    start(2, 0x80002000, 0x00010004, 0x01000201);
    psx_advance_cycles(4);
    ASSERT_EQ(dma_get_dicr(), 0xC4C40000u);
    psx_write_byte(0x1F8010F7, 0x04);  // acknowledge flag 26 only
    EXPECT_EQ(dma_get_dicr(), 0xC0C40000u) << "enables and the other flag stay";
    psx_write_byte(0x1F8010F6, 0x80);  // the enables lane: channel enables off, master on
    EXPECT_EQ(dma_get_dicr(), 0xC0800000u) << "the flag lane is untouched";
    psx_write_half(0x1F8010F4, 0x8001);  // low half: force bit and a guest bit
    EXPECT_EQ(dma_get_dicr(), 0xC0808001u);
    psx_write_half(0x1F8010F6, 0x4080);  // upper half: acknowledge flag 30 through its lane
    EXPECT_EQ(dma_get_dicr(), 0x80808001u) << "the force bit keeps the master flag";
}

TEST_F(DmaTest, OrderingTableClear) {
    start(6, 0x801FFFFC, 4, 0x11000002);
    EXPECT_EQ(test_peek(0x1FFFFC), 0x1FFFF8u);
    EXPECT_EQ(test_peek(0x1FFFF8), 0x1FFFF4u);
    EXPECT_EQ(test_peek(0x1FFFF4), 0x1FFFF0u);
    EXPECT_EQ(test_peek(0x1FFFF0), 0xFFFFFFu);
    EXPECT_EQ(test_peek(0x1FFFEC), 0u);
    EXPECT_EQ(dma_read(reg(6, 0)), 0x801FFFFCu) << "MADR is left unchanged";
    EXPECT_EQ(chcr(6) & k_busy, 0u);
}

// Tables of every size and place against the word-by-word rule: each word points at the one below it, the
// lowest holds the end marker, the walk down wraps at RAM's start, every word counts as a store, and a
// word the store filters watch still goes through them.
TEST_F(DmaTest, OrderingTableClearWordsWherever) {
    struct Case {
        const char *name;
        uint32_t top, words;
    };
    const Case k_cases[] = {
        {"one word", 0x100000, 1},
        {"longer than a stretch", 0x100800, 257},
        {"a 1024-slot table", 0x150000, 1024},
        {"down past RAM's start", 0x10010, 40},
        {"in the kernel area", 0x8000, 300},
        {"over the watched word", 0x79D50, 10},
    };
    for (const Case &c : k_cases) {
        const uint64_t stores = g_guest_store_count, watched = g_d44_seq;
        start(6, 0x80000000u | c.top, c.words, 0x11000002);
        uint32_t address = c.top;
        bool over_watched = false;
        for (uint32_t i = 0; i < c.words; ++i) {
            const uint32_t want = i + 1 == c.words ? 0xFFFFFFu : (address - 4) & 0xFFFFFFu;
            ASSERT_EQ(test_peek(address), want) << c.name << " word " << i;
            over_watched |= address == 0x79D44u;
            address = (address - 4) & 0x1FFFFFu;
        }
        EXPECT_EQ(g_guest_store_count - stores, c.words + 3) << c.name << ": the table and the three register writes";
        EXPECT_EQ(g_d44_seq - watched, over_watched ? 1u : 0u) << c.name;
        EXPECT_EQ(chcr(6) & k_busy, 0u) << c.name;
    }
}

TEST_F(DmaTest, GpuBlockMovesAtOnceAndEndsLater) {
    for (uint32_t i = 0; i < 6; ++i) test_poke(0x3000 + 4 * i, 0xA0000000 + i);
    dma_write(0x1F8010F4, 0x00840000);
    start(2, 0x80003000, 0x00030002, 0x01000201);  // 2 words x 3 blocks
    EXPECT_EQ(g_fake.gp0_words.size(), 6u);
    EXPECT_EQ(g_fake.gp0_sources[5], 0x3014u);
    EXPECT_EQ(chcr(2) & k_busy, k_busy);
    EXPECT_EQ(dma_read(reg(2, 0)), 0x3018u);
    psx_advance_cycles(5);
    EXPECT_EQ(irq3_raised(), 0);
    psx_advance_cycles(1);
    EXPECT_EQ(irq3_raised(), 1);
    EXPECT_EQ(chcr(2) & k_busy, 0u);
}

// Block transfers from RAM, either way and across either end of RAM: each word with its own source
// address, in order, and MADR after the last. Forward runs reach the GPU as blocks split at the end of RAM.
TEST_F(DmaTest, GpuBlockWordsInOrderAcrossTheEndsOfRam) {
    struct Case {
        const char *name;
        uint32_t madr, bcr, chcr;
        std::vector<uint32_t> sources;
        uint32_t madr_after;
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
    };
    const Case k_cases[] = {
        {"forward", 0x80003000, 0x00010003, 0x01000201, {0x3000, 0x3004, 0x3008}, 0x300C, {{0x3000, 3}}},
        {"forward over the end", 0x801FFFF8, 0x00010004, 0x01000201, {0x1FFFF8, 0x1FFFFC, 0x0, 0x4}, 0x8,
         {{0x1FFFF8, 2}, {0x0, 2}}},
        {"backward", 0x80003008, 0x00010003, 0x01000203, {0x3008, 0x3004, 0x3000}, 0x2FFC, {}},
        {"backward over the start", 0x80000004, 0x00010003, 0x01000203, {0x4, 0x0, 0x1FFFFC}, 0x1FFFF8, {}},
    };
    for (const Case &c : k_cases) {
        fake_reset();
        test_boot(&ctx);
        dma_write(0x1F8010F0, k_dpcr_all);
        for (uint32_t a : c.sources) test_poke(a, 0xA0000000u | a);
        start(2, c.madr, c.bcr, c.chcr);
        std::vector<uint32_t> words;
        for (uint32_t a : c.sources) words.push_back(0xA0000000u | a);
        EXPECT_EQ(g_fake.gp0_sources, c.sources) << c.name;
        EXPECT_EQ(g_fake.gp0_words, words) << c.name;
        EXPECT_EQ(dma_read(reg(2, 0)), c.madr_after) << c.name;
        EXPECT_EQ(g_fake.gp0_blocks, c.blocks) << c.name;
    }
}

TEST_F(DmaTest, GpuToRamAndEmptyBlocks) {
    g_fake.gpuread = {1, 2, 3};
    start(2, 0x80004000, 0x00010003, 0x01000200);  // block mode to RAM
    EXPECT_EQ(test_peek(0x4008), 3u);
    start(2, 0x80005000, 0x00000000, 0x01000200);  // plain product 0: nothing moves, ends at once
    EXPECT_EQ(chcr(2) & k_busy, 0u);
    EXPECT_EQ(dma_read(reg(2, 0)), 0x5000u);
    start(2, 0x80005000, 4, 0x01000000);  // to RAM outside block mode: ends at once
    EXPECT_EQ(chcr(2) & k_busy, 0u);
}

TEST_F(DmaTest, SpuTransferEndsAfter48CyclesPerWord) {
    dma_write(0x1F8010F4, 0x00900000);
    start(4, 0x80006000, 0x00010010, 0x01000201);
    EXPECT_EQ(g_fake.spu_dma_in.size(), 16u);
    psx_advance_cycles(767);
    EXPECT_EQ(chcr(4) & k_busy, k_busy);
    psx_advance_cycles(1);
    EXPECT_EQ(chcr(4) & k_busy, 0u);
    EXPECT_EQ(irq3_raised(), 1);
    start(4, 0x80007000, 0x00010002, 0x01000200);  // SPU to RAM
    EXPECT_EQ(test_peek(0x7004), 1u);
}

TEST_F(DmaTest, CdromSectorTransfer) {
    g_fake.cdrom_sector_words = 8;
    for (uint32_t i = 0; i < 8; ++i) g_fake.cdrom_dma_words.push_back(0xCD000000 + i);
    dma_write(0x1F8010F4, 0x00880000);
    start(3, 0x80010000, 0, 0x11000000);  // BCR low half 0: one sector's words
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    psx_advance_cycles(3);
    EXPECT_EQ(test_peek(0x10008), 0xCD000002u);
    EXPECT_EQ(test_peek(0x1000C), 0u) << "one word per cycle";
    psx_advance_cycles(10);
    EXPECT_EQ(test_peek(0x1001C), 0xCD000007u);
    EXPECT_EQ(chcr(3) & k_busy, 0u);
    EXPECT_EQ(irq3_raised(), 1);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    ASSERT_EQ(g_fake.captures_before.size(), 1u);
    EXPECT_EQ(g_fake.captures_on.size(), 1u);
    EXPECT_EQ(dirty_ram_is_dirty(0x10000), 1);
    start(3, 0x80020000, 4, 0x11000001);  // from RAM: dropped without a flag
    EXPECT_EQ(chcr(3) & k_busy, 0u);
    EXPECT_EQ(irq3_raised(), 0);
}

TEST_F(DmaTest, MdecTransfersAndCancellation) {
    for (uint32_t i = 0; i < 32; ++i) test_poke(0x8000 + 4 * i, i);
    dma_write(0x1F8010F4, 0x00830000);
    g_fake.mdec_accept_limit = 5;
    start(0, 0x80008000, 0x00020010, 0x01000201);  // 32 words in
    psx_advance_cycles(10);
    EXPECT_EQ(g_fake.mdec_in.size(), 10u) << "one word per cycle";
    psx_advance_cycles(100);
    EXPECT_EQ(g_fake.mdec_in.size(), 32u);
    EXPECT_EQ(g_fake.mdec_in[31], 31u);
    EXPECT_EQ(chcr(0) & k_busy, 0u);
    EXPECT_EQ(g_fake.mdec_in_end_total, 32u);
    EXPECT_EQ(irq3_raised(), 1);

    dma_write(0x1F8010F4, 0x01830000);  // acknowledge channel 0's flag
    g_fake.mdec_read_ready = true;
    for (uint32_t i = 0; i < 4; ++i) g_fake.mdec_out.push_back(0xE0 + i);
    start(1, 0x80009000, 0x00010004, 0x01000200);  // 4 words out, 14 cycles each
    psx_advance_cycles(27);
    EXPECT_EQ(test_peek(0x9004), 0u);
    EXPECT_EQ(test_peek(0x9000), 0xE0u);
    psx_advance_cycles(100);
    EXPECT_EQ(test_peek(0x900C), 0xE3u);
    EXPECT_EQ(irq3_raised(), 1);

    g_fake.mdec_in.clear();
    start(0, 0x80008000, 0x00020010, 0x01000201);
    dma_write(reg(0, 8), 0x00000201);  // written without the start bit: cancel
    psx_advance_cycles(100);
    EXPECT_TRUE(g_fake.mdec_in.empty());
    EXPECT_EQ(irq3_raised(), 0);
}

TEST_F(DmaTest, PollingTheMdecOutChannelLeavesEachWordOnItsCycle) {
    // Polls of the channel's control register bring the devices to each poll's cycle while the channel
    // gathers cycles towards its next word; each word still lands on the cycle it lands on unpolled.
    auto landing_cycles = [&](uint32_t poll_every) {
        fake_reset();
        dma_write(0x1F8010F0, k_dpcr_all);
        g_fake.mdec_read_ready = true;
        for (uint32_t i = 0; i < 4; ++i) g_fake.mdec_out.push_back(0xE0 + i);
        start(1, 0x80009000, 0x00010004, 0x01000200);  // 4 words out, 14 cycles each
        const uint64_t t0 = psx_cycle_count;
        std::vector<uint64_t> landed;
        for (uint32_t n = 1; n <= 80; ++n) {
            psx_advance_cycles(1);
            if (poll_every && n % poll_every == 0) psx_read_word(reg(1, 8));
            if (landed.size() < 4 && test_peek(0x9000 + 4 * (uint32_t)landed.size()) == 0xE0 + landed.size())
                landed.push_back(psx_get_cycle_count() - t0);
        }
        EXPECT_EQ(chcr(1) & k_busy, 0u) << poll_every;
        return landed;
    };
    const std::vector<uint64_t> unpolled = landing_cycles(0);
    ASSERT_EQ(unpolled.size(), 4u);
    for (uint32_t poll_every : {1u, 2u, 3u, 5u, 13u}) EXPECT_EQ(landing_cycles(poll_every), unpolled) << poll_every;
}

// Polling a register while channels run, at any interval, changes nothing the devices do: every output
// word lands on the cycle it lands on unpolled, the interrupt comes on the same cycle, and each read gives
// what it gives with the devices serviced to that cycle first. The cases put the output channel beside
// the other things the channels do meanwhile: a delayed end, an input channel waiting on the MDEC or
// feeding it, and an MDEC that has no words for the output channel (or runs out of them) until a later
// change.
TEST_F(DmaTest, PollingWhileChannelsRunChangesNothingTheyDo) {
    struct Case {
        const char *name;
        uint32_t polled;         // the register read
        uint32_t spu_words;      // a block to the SPU, ending 48 cycles a word later (0: none)
        int input;               // the input channel: 0 idle, 1 waiting on the MDEC, 2 feeding 6 words
        uint32_t words_first;    // the MDEC's output words there from the start (of 4)
        uint32_t words_arrive;   // the cycle the rest come (they count from the cycle before)
        uint32_t last_word;      // the cycle the last word lands: 14 a word while the MDEC has one ready
    };
    const Case k_cases[] = {
        {"output alone", reg(1, 8), 0, 0, 4, 0, 56},
        {"output beside a delayed end, polling the flags", 0x1F8010F4, 1, 0, 4, 0, 56},
        {"output beside a delayed end, polling its channel", reg(4, 8), 1, 0, 4, 0, 56},
        {"input channel waiting on the MDEC", reg(1, 8), 0, 1, 4, 0, 56},
        {"input channel feeding the MDEC", reg(0, 8), 0, 2, 4, 0, 56},
        {"output words come later", reg(1, 8), 2, 0, 0, 23, 22 + 4 * 14},
        {"output runs dry after a word", reg(1, 8), 0, 0, 1, 33, 32 + 3 * 14},
        {"output runs dry after two words, polling its address", reg(1, 0), 0, 0, 2, 47, 46 + 2 * 14},
    };
    struct Cycle {
        uint32_t chcr1, chcr4, chcr0, dicr, landed;
        int irq;
        uint32_t madr1;
    };
    constexpr uint32_t k_cycles = 120;
    auto run = [&](const Case &c, uint32_t poll_every, std::vector<uint32_t> *reads) {
        reboot();
        g_fake.mdec_read_ready = true;
        g_fake.mdec_write_ready = c.input == 2;
        dma_write(0x1F8010F4, 0x00930000);  // channels 0, 1 and 4 flag
        for (uint32_t i = 0; i < c.words_first; ++i) g_fake.mdec_out.push_back(0xE0 + i);
        if (c.input) start(0, 0x80008000, 0x00010006, 0x01000201);
        if (c.spu_words) start(4, 0x80006000, 0x00010000 | c.spu_words, 0x01000201);
        start(1, 0x80009000, 0x00010004, 0x01000200);  // 4 words out, 14 cycles each
        std::vector<Cycle> seen;
        for (uint32_t n = 1; n <= k_cycles; ++n) {
            if (n == c.words_arrive) {
                // As a port write would bring them: synced first, the MDEC forgets its answer, rescheduled.
                psx_devices_mmio_sync();
                for (uint32_t i = c.words_first; i < 4; ++i) g_fake.mdec_out.push_back(0xE0 + i);
                g_mdec_read_ready = -1;
                psx_devices_reschedule();
            }
            psx_advance_cycles(1);
            if (!reads) psx_devices_service_to_now();
            if (reads && poll_every && n % poll_every == 0) reads->push_back(psx_read_word(c.polled));
            Cycle s{chcr(1), chcr(4), chcr(0), dma_get_dicr(), 0, irq3_raised(), dma_read(reg(1, 0))};
            while (s.landed < 4 && test_peek(0x9000 + 4 * s.landed) == 0xE0 + s.landed) ++s.landed;
            seen.push_back(s);
        }
        return seen;
    };
    for (const Case &c : k_cases) {
        const std::vector<Cycle> serviced = run(c, 0, nullptr);
        ASSERT_EQ(serviced.back().landed, 4u) << c.name;
        uint32_t last = 0;
        while (serviced[last].landed < 4) ++last;
        EXPECT_EQ(last + 1, c.last_word) << c.name;
        for (uint32_t poll_every : {1u, 2u, 3u, 5u, 13u, 14u}) {
            std::vector<uint32_t> reads;
            const std::vector<Cycle> polled = run(c, poll_every, &reads);
            for (uint32_t n = 1; n <= k_cycles; ++n) {
                const Cycle &a = polled[n - 1], &b = serviced[n - 1];
                EXPECT_EQ(a.landed, b.landed) << c.name << ", every " << poll_every << ", cycle " << n;
                EXPECT_EQ(a.irq, b.irq) << c.name << ", every " << poll_every << ", cycle " << n;
                EXPECT_EQ(a.chcr0, b.chcr0) << c.name << ", every " << poll_every << ", cycle " << n;
                EXPECT_EQ(a.chcr1, b.chcr1) << c.name << ", every " << poll_every << ", cycle " << n;
                EXPECT_EQ(a.dicr, b.dicr) << c.name << ", every " << poll_every << ", cycle " << n;
                EXPECT_EQ(a.madr1, b.madr1) << c.name << ", every " << poll_every << ", cycle " << n;
                if (n % poll_every == 0) {
                    const uint32_t want = c.polled == 0x1F8010F4 ? b.dicr
                                          : c.polled == reg(4, 8) ? b.chcr4
                                          : c.polled == reg(0, 8) ? b.chcr0
                                          : c.polled == reg(1, 0) ? b.madr1
                                                                  : b.chcr1;
                    EXPECT_EQ(reads[n / poll_every - 1], want) << c.name << ", every " << poll_every << ", cycle " << n;
                }
            }
        }
    }
}

// The output channel takes a word each 14 cycles however time is cut: word k is in RAM from cycle 14 * (k + 1),
// the end flag with the last word. Readiness that stands between words must not move that.
TEST_F(DmaTest, MdecOutputWordEvery14CyclesWhateverTheSteps) {
    g_fake.mdec_read_ready = true;
    uint32_t base = 0x9000;
    for (uint32_t step : {1u, 3u, 5u, 13u, 14u, 15u, 27u}) {
        dma_write(0x1F8010F4, 0x02820000);  // acknowledge the last flag, channel 1's interrupt on
        for (uint32_t i = 0; i < 5; ++i) g_fake.mdec_out.push_back(0xA0 + i);
        start(1, 0x80000000 + base, 0x00010005, 0x01000200);
        for (uint32_t t = step; t <= 100; t += step) {
            psx_advance_cycles(step);
            const uint32_t words = std::min(t / 14, 5u);
            EXPECT_EQ(test_peek(base + 4 * (words ? words - 1 : 0)), words ? 0xA0 + words - 1 : 0u)
                << "step " << step << " at " << t;
            if (words < 5) {
                EXPECT_EQ(test_peek(base + 4 * words), 0u) << "step " << step << " at " << t;
            }
            EXPECT_EQ(chcr(1) & k_busy, words < 5 ? k_busy : 0u) << "step " << step << " at " << t;
        }
        EXPECT_EQ(irq3_raised(), 1) << "step " << step;
        base += 0x100;
    }
}

// A service whose span holds no event but the DMA's steps the DMA alone, the other devices left behind
// the clock to take the spans at once. Whatever the charges, the output words, the interrupt, the service
// points, a register read's value and the other devices' time at every access to one of them are those the
// loop gives that steps all six event to event (forced where the drive says its advance does more than
// count down); and each answer the service keeps is the devices' own.
TEST_F(DmaTest, ServicesWhereOnlyTheDmaHasEventsGiveWhatTheWholeLoopGives) {
    struct Case {
        const char *name;
        uint32_t charge;
        uint32_t port_period;       // the serial port's events (0: none)
        uint64_t drive_quiet_until; // the drive's time up to which it counts down
        bool dma_alone;             // some service steps the DMA alone
        uint32_t read_at = 0;       // a register read after the charge that reaches this cycle (0: none)
        uint32_t read_address = 0;
        int read_width = 4;
        bool spu_alongside = false;  // a one-word SPU transfer from RAM runs too, its end 48 cycles on
    };
    const Case k_cases[] = {
        {"a cycle a charge", 1, 0, ~0ull, true},
        {"charges short of a word", 5, 0, ~0ull, true},
        {"a word a charge", 14, 0, ~0ull, true},
        {"several words a charge", 40, 0, ~0ull, true},
        {"the port's events inside the spans", 40, 20, ~0ull, false},
        {"the drive stops counting down", 40, 0, 50, true},
        {"a drive port read between words", 5, 0, ~0ull, true, 45, 0x1F801800, 1},
        {"a root counter read between words", 5, 0, ~0ull, true, 45, 0x1F801100, 4},
        {"the interrupt status read between words", 5, 0, ~0ull, true, 45, 0x1F801070, 4},
        {"a serial status read between words", 5, 0, ~0ull, true, 45, 0x1F801044, 2},
        {"the output channel's control read between words", 5, 0, ~0ull, true, 45, 0x1F801098, 4},
        {"a drive port read short of the drive's counting down end", 5, 0, 50, true, 45, 0x1F801800, 1},
        {"a drive port read past the drive's counting down end", 5, 0, 50, true, 55, 0x1F801800, 1},
        {"a DMA register read short of the drive's counting down end", 5, 0, 50, true, 45, 0x1F8010F0, 4},
        {"an SPU transfer's end between words", 5, 0, ~0ull, true, 0, 0, 4, true},
        {"an SPU transfer's end inside a charge", 40, 0, ~0ull, true, 0, 0, 4, true},
    };
    struct Run {
        std::vector<uint64_t> landed, points;
        uint64_t irq_at = 0, port = 0, drive = 0;
        uint32_t counter = 0;  // root counter 0, on the system clock
        size_t port_steps = 0;
        uint32_t read_value = 0;
        uint64_t port_at_read = 0, drive_at_read = 0;
        uint64_t spu_end = 0;
    };
    for (const Case &c : k_cases) {
        Run runs[2];
        for (int counts = 0; counts < 2; ++counts) {
            reboot();
            g_fake.cdrom_counts_down = counts;
            g_fake.cdrom_quiet_until = c.drive_quiet_until;
            g_fake.sio_period = c.port_period;
            if (c.port_period) g_fake.sio_distance = c.port_period;
            g_fake.mdec_read_ready = true;
            for (uint32_t i = 0; i < 5; ++i) g_fake.mdec_out.push_back(0xA0 + i);
            dma_write(0x1F8010F4, 0x00820000);
            start(1, 0x80009000, 0x00010005, 0x01000200);  // 5 words out, 14 cycles each
            if (c.spu_alongside) start(4, 0x80006000, 0x00010001, 0x01000201);
            g_fake.sio_steps.clear();
            psx_devices_set_checked(true);
            const uint64_t t0 = psx_cycle_count, port0 = g_fake.sio_advanced, drive0 = g_fake.cdrom_advanced;
            Run &r = runs[counts];
            for (uint32_t t = 0; t < 120; t += c.charge) {
                psx_advance_cycles(c.charge);
                if (c.read_at && t + c.charge == c.read_at) {
                    r.read_value = c.read_width == 1   ? psx_read_byte(c.read_address)
                                   : c.read_width == 2 ? psx_read_half(c.read_address)
                                                       : psx_read_word(c.read_address);
                    r.port_at_read = g_fake.sio_advanced - port0;
                    r.drive_at_read = g_fake.cdrom_advanced - drive0;
                }
                r.points.push_back(psx_next_service_cycle - t0);
                while (r.landed.size() < 5 && test_peek(0x9000 + 4 * (uint32_t)r.landed.size()) == 0xA0 + r.landed.size())
                    r.landed.push_back(psx_cycle_count - t0);
                if (!r.irq_at && (i_stat & 8)) r.irq_at = psx_cycle_count - t0;
                if (c.spu_alongside && !r.spu_end && !(chcr(4) & k_busy)) r.spu_end = psx_cycle_count - t0;
            }
            // Read as the bus reads it, the devices brought to the clock first.
            r.counter = psx_read_word(0x1F801100);
            r.port = g_fake.sio_advanced - port0;
            r.drive = g_fake.cdrom_advanced - drive0;
            r.port_steps = g_fake.sio_steps.size();
            const PsxServiceCheck check = psx_devices_check_counts();
            psx_devices_set_checked(false);
            EXPECT_GT(check.uses, 0u) << c.name;
            EXPECT_EQ(check.faults, 0u) << c.name;
        }
        const Run &loop = runs[0], &alone = runs[1];
        EXPECT_EQ(alone.landed.size(), 5u) << c.name;
        EXPECT_EQ(alone.landed, loop.landed) << c.name;
        EXPECT_EQ(alone.points, loop.points) << c.name;
        EXPECT_NE(alone.irq_at, 0u) << c.name;
        EXPECT_EQ(alone.irq_at, loop.irq_at) << c.name;
        EXPECT_EQ(alone.port, loop.port) << c.name;
        EXPECT_EQ(alone.drive, loop.drive) << c.name;
        EXPECT_EQ(alone.counter, loop.counter) << c.name;
        EXPECT_EQ(alone.read_value, loop.read_value) << c.name;
        EXPECT_EQ(alone.spu_end, loop.spu_end) << c.name;
        if (c.spu_alongside) {
            EXPECT_GE(alone.spu_end, 48u) << c.name;
        }
        // The DMA's own registers are read with the others left behind.
        if (c.read_at && c.read_address - 0x1F801080u >= 0x80u) {
            EXPECT_EQ(alone.port_at_read, loop.port_at_read) << c.name;
            EXPECT_EQ(alone.drive_at_read, loop.drive_at_read) << c.name;
            EXPECT_EQ(loop.drive_at_read, c.read_at) << c.name;
        }
        if (c.dma_alone) {
            EXPECT_LT(alone.port_steps, loop.port_steps) << c.name;
        } else {
            EXPECT_EQ(alone.port_steps, loop.port_steps) << c.name;
        }
    }
}

// Leaves the stack below the caller full of ones, so that what a later call leaves unset shows.
[[gnu::noinline]] void dirty_stack(void) {
    volatile uint8_t junk[8192];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0xFF;
}

// Every address of the controller's block reads its register: each channel's MADR, BCR and CHCR and a zero
// fourth word, then DPCR and DICR; the two words past them and any address off a word boundary are open bus.
// The same after a snapshot round trip.
TEST_F(DmaTest, RegisterReadsDecodeTheWholeBlock) {
    for (int ch = 0; ch < 7; ++ch) {
        dma_write(reg(ch, 0), 0x00100010u + (uint32_t)ch);
        dma_write(reg(ch, 4), 0x00200020u + (uint32_t)ch);
        dma_write(reg(ch, 8), 0x00000100u + (uint32_t)ch);  // no start bit: nothing runs
    }
    dma_write(0x1F8010F0, 0x08765432);
    dma_write(0x1F8010F4, 0x00FF8000);
    const uint32_t dicr = dma_get_dicr();
    ASSERT_NE(dicr & 0x80000000u, 0u) << "the forced master flag reads back";
    std::vector<uint8_t> snapshot(k_dma_snapshot_bytes);
    dma_snapshot_write(snapshot.data());
    for (const bool restored : {false, true}) {
        if (restored) {
            dirty_stack();
            ASSERT_EQ(dma_snapshot_read(snapshot.data(), (int)snapshot.size()), 1);
        }
        for (uint32_t address = 0x1F801080; address < 0x1F801100; ++address) {
            const uint32_t offset = address - 0x1F801080, ch = offset >> 4;
            uint32_t expected = 0;
            bool open_bus = (address & 3) != 0 || address >= 0x1F8010F8;
            if (!open_bus && offset < 0x70) {
                const uint32_t values[4] = {0x00100010u + ch, 0x00200020u + ch, 0x00000100u + ch, 0};
                expected = values[(offset >> 2) & 3];
            } else if (address == 0x1F8010F0) {
                expected = 0x08765432;
            } else if (address == 0x1F8010F4) {
                expected = dicr;
            }
            const uint64_t before = g_io_openbus_reads;
            EXPECT_EQ(dma_read(address), expected) << std::hex << address << (restored ? " restored" : "");
            EXPECT_EQ(g_io_openbus_reads - before, open_bus ? 1u : 0u) << std::hex << address;
        }
    }
}

TEST_F(DmaTest, ChannelsOnlyRunWhenEnabled) {
    dma_write(0x1F8010F0, 0);
    start(6, 0x80001000, 4, 0x11000002);
    EXPECT_EQ(chcr(6) & k_busy, k_busy) << "waits for DPCR";
    EXPECT_EQ(test_peek(0x1000), 0u);
}

TEST_F(DmaTest, InsaneTransferLengthStops) {
    TempDir dir;
    EXPECT_EXITS_WITH(
        {
            if (chdir(dir.path.c_str()) != 0) exit(2);
            start(2, 0x80000000, 0x01001000, 0x01000201);  // 0x1000 x 0x100 words
        },
        1, "");
    std::string report = dir.read("psx_last_run_report.json");
    EXPECT_NE(report.find("DMA ch2 insane transfer length 0x100000 words (MADR=0x80000000 BCR=0x01001000 CHCR=0x01000201)"),
              std::string::npos)
        << report.substr(0, 300);
}

TEST_F(DmaTest, LinkedListHoldsTheCpuUntilTheWalkEnds) {
    // Three nodes: an empty ordering-table slot, a two-word packet, the end.
    test_poke(0x100, 0x00000200);
    test_poke(0x200, 0x02000300);
    test_poke(0x204, 0xE1000001);
    test_poke(0x208, 0xE2000002);
    test_poke(0x300, 0x00FFFFFF);
    dma_write(0x1F8010F4, 0x00840000);
    uint64_t before = psx_cycle_count;
    start(2, 0x80000100, 0, 0x01000401);
    EXPECT_EQ(g_fake.gp0_words, (std::vector<uint32_t>{0xE1000001, 0xE2000002}));
    EXPECT_EQ(chcr(2) & k_busy, 0u);
    EXPECT_EQ(dma_read(reg(2, 0)), 0xFFFFFFu);
    EXPECT_EQ(psx_cycle_count - before, 1u + 3 + 2 - 1) << "first header after one cycle, then N + W - 1";
    EXPECT_EQ(irq3_raised(), 1);
    EXPECT_EQ(g_fake.ws_begin, 1);
    EXPECT_EQ(g_fake.ws_end, 1);
    EXPECT_EQ(g_fake.ll_nodes.size(), 3u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

// An ordering table's empty slots taken as runs: every header is seen and every node begun, in walk order,
// with the packet between them sent, in the same cycles as one node at a time.
TEST_F(DmaTest, LinkedListOrderingTableSlotsAreEachSeenAndBegun) {
    std::vector<std::pair<uint32_t, uint32_t>> headers, nodes;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t slot = 0x1000 + 4 * (39 - i), next = i == 39 ? 0xFFFFFFu : slot - 4;
        const uint32_t header = i == 20 ? 0x2000u : next;
        test_poke(slot, header);
        headers.emplace_back(slot, header);
        nodes.emplace_back(slot, 0u);
        if (i == 20) {
            test_poke(0x2000, 0x01000000u | next);
            test_poke(0x2004, 0xE1000007);
            headers.emplace_back(0x2000, 0x01000000u | next);
            nodes.emplace_back(0x2000, 1u);
        }
    }
    dma_write(0x1F8010F4, 0x00840000);
    const uint64_t before = psx_cycle_count;
    start(2, 0x80001000 + 4 * 39, 0, 0x01000401);
    EXPECT_EQ(g_fake.gp0_words, (std::vector<uint32_t>{0xE1000007}));
    EXPECT_EQ(g_fake.ws_headers, headers);
    EXPECT_EQ(g_fake.ll_nodes, nodes);
    EXPECT_EQ(psx_cycle_count - before, 1u + 41 + 1 - 1) << "first header after one cycle, then N + W - 1";
    EXPECT_EQ(chcr(2) & k_busy, 0u);
    EXPECT_EQ(dma_read(reg(2, 0)), 0xFFFFFFu);
}

// The hold ends on the walk's exact last cycle however the service steps through the nodes: a list that
// ends on a payload word, nodes of several words, and another device's events every few cycles.
TEST_F(DmaTest, LinkedListHoldEndsOnTheLastWordsCycle) {
    struct Case {
        const char *name;
        std::vector<std::vector<uint32_t>> nodes;  // payload words of each node, chained from 0x100 in 0x100 steps
        uint32_t other_device_distance;
    };
    const Case k_cases[] = {
        {"one packet ends the list", {{0xE1000001, 0xE1000002, 0xE1000003, 0xE1000004}}, 0xFFFFFFFF},
        {"slot, packets, last packet ends", {{}, {0xE2000001, 0xE2000002, 0xE2000003}, {0xE3000001, 0xE3000002}},
         0xFFFFFFFF},
        {"the same between other events", {{}, {0xE2000001, 0xE2000002, 0xE2000003}, {0xE3000001, 0xE3000002}}, 2},
        {"an event inside every packet", {{0xE4000001, 0xE4000002, 0xE4000003, 0xE4000004, 0xE4000005}, {}}, 3},
    };
    for (const Case &c : k_cases) {
        reboot();
        g_fake.sio_distance = c.other_device_distance;
        std::vector<uint32_t> words;
        uint32_t total_words = 0;
        for (size_t n = 0; n < c.nodes.size(); ++n) {
            const uint32_t node = 0x100 * (uint32_t)(n + 1);
            const uint32_t next = n + 1 == c.nodes.size() ? 0xFFFFFF : node + 0x100;
            test_poke(node, (uint32_t)c.nodes[n].size() << 24 | next);
            for (size_t i = 0; i < c.nodes[n].size(); ++i) test_poke(node + 4 + 4 * (uint32_t)i, c.nodes[n][i]);
            words.insert(words.end(), c.nodes[n].begin(), c.nodes[n].end());
            total_words += (uint32_t)c.nodes[n].size();
        }
        dma_write(0x1F8010F4, 0x00840000);
        const uint64_t before = psx_cycle_count;
        start(2, 0x80000100, 0, 0x01000401);
        EXPECT_EQ(g_fake.gp0_words, words) << c.name;
        EXPECT_EQ(psx_cycle_count - before, 1u + c.nodes.size() + total_words - 1) << c.name;
        EXPECT_EQ(chcr(2) & k_busy, 0u) << c.name;
        EXPECT_EQ(irq3_raised(), 1) << c.name;
        EXPECT_EQ(g_fake.sio_advanced, psx_cycle_count - before) << c.name << ": the devices kept up with the walk";
    }
}

// Payload words taken a run at a time against the word-at-a-time path (RAM reads watched): the same words
// from the same addresses, the same end cycle, registers and interrupt, and the devices stepped alike.
TEST_F(DmaTest, LinkedListPayloadRunsMatchTheWordAtATimePath) {
    struct Node {
        uint32_t address;
        uint32_t words;
    };
    struct Case {
        const char *name;
        std::vector<Node> nodes;  // chained in order
        uint32_t other_device_distance;
    };
    const uint32_t end = g_psx_ram_size;
    const Case k_cases[] = {
        {"sizes 0, 1, odd and large", {{0x1000, 0}, {0x2000, 1}, {0x3000, 7}, {0x4000, 255}, {0x5000, 0}}, 0xFFFFFFFF},
        {"the same split by other events", {{0x1000, 0}, {0x2000, 1}, {0x3000, 7}, {0x4000, 255}, {0x5000, 0}}, 5},
        {"a payload wraps past the end of RAM", {{0x1000, 2}, {end - 12, 6}, {0x2000, 3}}, 0xFFFFFFFF},
        {"the wrap split by other events", {{end - 8, 9}, {0x2000, 0}}, 3},
    };
    for (const Case &c : k_cases) {
        struct Run {
            std::vector<uint32_t> words, sources;
            size_t blocks;
            uint64_t cycles, sio;
            uint32_t madr, chcr;
            int irq;
        } runs[2];
        for (int watched = 0; watched < 2; ++watched) {
            reboot();
            g_fake.sio_distance = c.other_device_distance;
            for (size_t n = 0; n < c.nodes.size(); ++n) {
                const Node &node = c.nodes[n];
                const uint32_t next = n + 1 == c.nodes.size() ? 0xFFFFFF : c.nodes[n + 1].address;
                test_poke(node.address, node.words << 24 | next);
                for (uint32_t i = 0; i < node.words; ++i)
                    test_poke((node.address + 4 + 4 * i) & (end - 1), 0xE1000000u | (uint32_t)n << 16 | i);
            }
            dma_write(0x1F8010F4, 0x00840000);
            g_ram_read_watch_active = watched;
            const uint64_t before = psx_cycle_count;
            start(2, 0x80000000u | c.nodes[0].address, 0, 0x01000401);
            g_ram_read_watch_active = 0;
            runs[watched] = {g_fake.gp0_words,         g_fake.gp0_sources, g_fake.gp0_blocks.size(),
                             psx_cycle_count - before, g_fake.sio_advanced, dma_read(reg(2, 0)),
                             chcr(2),                  irq3_raised()};
        }
        const Run &blocks = runs[0], &words = runs[1];
        EXPECT_GT(blocks.blocks, 0u) << c.name;
        EXPECT_EQ(words.blocks, 0u) << c.name;
        EXPECT_EQ(blocks.words, words.words) << c.name;
        EXPECT_EQ(blocks.sources, words.sources) << c.name;
        EXPECT_EQ(blocks.cycles, words.cycles) << c.name;
        EXPECT_EQ(blocks.sio, words.sio) << c.name;
        EXPECT_EQ(blocks.madr, words.madr) << c.name;
        EXPECT_EQ(blocks.chcr, words.chcr) << c.name;
        EXPECT_EQ(blocks.irq, 1) << c.name;
        EXPECT_EQ(words.irq, 1) << c.name;
    }
}

// The held walk read ahead to its end against the walk stepped a header at a time (RAM reads watched):
// ordering tables of empty slots with packets among them, ending on a slot or on a packet, and a list that
// loops until the node limit cuts it, alone or beside a device whose event comes round every few cycles.
// The same words, end cycle, registers and interrupt; the device advanced alike and never past its event;
// and with nothing else due the whole walk takes a single service.
TEST_F(DmaTest, HeldWalkReadAheadMatchesTheWalkStepByStep) {
    struct Case {
        const char *name;
        std::vector<uint32_t> sizes;  // payload words of each node, chained from 0x1000 in 0x400 steps
        bool loops;                   // the last node points back at the first
        uint32_t period;              // of the other device's event, 0: none
    };
    const std::vector<uint32_t> slots(300, 0);
    std::vector<uint32_t> table(300, 0);
    for (size_t i = 7; i < table.size(); i += 37) table[i] = 1 + (uint32_t)i % 11;
    const Case k_cases[] = {
        {"empty slots only", slots, false, 0},
        {"empty slots beside a device", slots, false, 7},
        {"packets among the slots", table, false, 0},
        {"packets among the slots beside a device", table, false, 13},
        {"the table ends on a packet", {0, 0, 3, 0, 0, 5}, false, 2},
        {"a looping list is cut at the node limit", {0, 2}, true, 0},
    };
    for (const Case &c : k_cases) {
        struct Run {
            std::vector<uint32_t> words;
            uint64_t cycles, sio, services;
            uint32_t madr, chcr;
            int irq;
            bool overshot;
        } runs[2];
        for (int watched = 0; watched < 2; ++watched) {
            reboot();
            if (c.period) {
                g_fake.sio_period = c.period;
                g_fake.sio_distance = c.period;
            }
            for (size_t n = 0; n < c.sizes.size(); ++n) {
                const uint32_t node = 0x1000 + 0x400 * (uint32_t)n;
                const uint32_t next = n + 1 < c.sizes.size() ? node + 0x400 : c.loops ? 0x1000 : 0xFFFFFF;
                test_poke(node, c.sizes[n] << 24 | next);
                for (uint32_t i = 0; i < c.sizes[n]; ++i) test_poke(node + 4 + 4 * i, 0xE1000000u | (uint32_t)n << 8 | i);
            }
            dma_write(0x1F8010F4, 0x00840000);
            g_ram_read_watch_active = watched;
            g_plp_cycle_diag = 1;
            const uint64_t services = g_plp_svc_calls, before = psx_cycle_count;
            start(2, 0x80001000, 0, 0x01000401);
            g_plp_cycle_diag = 0;
            g_ram_read_watch_active = 0;
            // Replays the device's countdown: no advance may pass its event.
            bool overshot = false;
            for (uint32_t d = c.period, i = 0; c.period && i < g_fake.sio_steps.size(); ++i) {
                const uint32_t n = g_fake.sio_steps[i];
                overshot |= n > d;
                d = n < d ? d - n : c.period - (n - d) % c.period;
            }
            runs[watched] = {g_fake.gp0_words, psx_cycle_count - before, g_fake.sio_advanced,
                             g_plp_svc_calls - services, dma_read(reg(2, 0)), chcr(2), irq3_raised(), overshot};
        }
        const Run &ahead = runs[0], &stepped = runs[1];
        EXPECT_EQ(ahead.words, stepped.words) << c.name;
        EXPECT_EQ(ahead.cycles, stepped.cycles) << c.name;
        EXPECT_EQ(ahead.sio, stepped.sio) << c.name;
        EXPECT_EQ(ahead.madr, stepped.madr) << c.name;
        EXPECT_EQ(ahead.chcr & k_busy, 0u) << c.name;
        EXPECT_EQ(ahead.chcr, stepped.chcr) << c.name;
        EXPECT_EQ(ahead.irq, 1) << c.name;
        EXPECT_EQ(stepped.irq, 1) << c.name;
        EXPECT_FALSE(ahead.overshot) << c.name;
        EXPECT_FALSE(stepped.overshot) << c.name;
        if (!c.period) {
            EXPECT_EQ(ahead.services, 1u) << c.name;
        }
        EXPECT_GT(stepped.services, ahead.services) << c.name;
    }
}

TEST_F(DmaTest, HostCdromWrite) {
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(dma_host_cdrom_write(0x80010002, data, 8, 5));
    EXPECT_FALSE(dma_host_cdrom_write(0x80010000, data, 6, 5));
    EXPECT_FALSE(dma_host_cdrom_write(0x80010000, nullptr, 8, 5));
    EXPECT_FALSE(dma_host_cdrom_write(0x801FFFFC, data, 8, 5));
    EXPECT_TRUE(dma_host_cdrom_write(0x80010000, nullptr, 0, 5));
    EXPECT_TRUE(dma_host_cdrom_write(0x80010000, data, 8, 5));
    EXPECT_EQ(test_peek(0x10004), 0x08070605u);
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
    int32_t lba = 0;
    uint32_t address = 0, bytes = 0;
    cd_dma_log_get_entry(0, &lba, &address, &bytes);
    EXPECT_EQ(lba, 5);
    EXPECT_EQ(address, 0x10000u);
    EXPECT_EQ(bytes, 8u);
    cd_dma_log_get_entry(7, &lba, nullptr, nullptr);
    EXPECT_EQ(lba, -1);
    EXPECT_TRUE(dma_host_cdrom_write(0x801C0000, data, 8, 6));  // inside the capture window: not logged
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
    EXPECT_EQ(dirty_ram_is_dirty(0x10000), 1);
}

// A transfer brought back by a state load into a controller that has gone idle still steps and ends.
TEST_F(DmaTest, TransferRestoredIntoAnIdleControllerEndsOnTime) {
    dma_write(0x1F8010F4, 0x00900000);
    start(4, 0x80006000, 0x00010010, 0x01000201);  // ends 768 cycles later
    psx_advance_cycles(100);
    psx_devices_mmio_sync();  // the devices at the clock: 668 cycles left
    std::vector<uint8_t> saved(253);
    g_dma_section.write(saved.data());
    psx_advance_cycles(668);
    ASSERT_EQ(chcr(4) & k_busy, 0u);
    EXPECT_EQ(irq3_raised(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    psx_advance_cycles(5000);
    psx_devices_mmio_sync();
    ASSERT_EQ(g_dma_section.read(saved.data(), 253), 1);
    EXPECT_EQ(chcr(4) & k_busy, k_busy);
    EXPECT_EQ(dma_cycles_to_internal_event(), 668u);
    psx_devices_mmio_sync();  // the restored distance is the next service point
    psx_advance_cycles(667);
    EXPECT_EQ(chcr(4) & k_busy, k_busy);
    psx_advance_cycles(1);
    EXPECT_EQ(chcr(4) & k_busy, 0u);
    EXPECT_EQ(irq3_raised(), 1);
}

// What a DMA advance can show: every channel's registers, DICR, I_STAT, the words the stand-in devices
// took or gave, and the RAM the transfers write.
struct DmaSeen {
    std::vector<uint32_t> words;
    bool operator==(const DmaSeen &) const = default;
};

DmaSeen dma_seen(void) {
    DmaSeen s;
    for (uint32_t a = 0x1F801080u; a <= 0x1F8010F4u; a += 4) s.words.push_back(dma_read(a));
    s.words.insert(s.words.end(), {i_stat, (uint32_t)g_fake.mdec_in.size(), (uint32_t)g_fake.mdec_out.size(),
                                   (uint32_t)g_fake.cdrom_dma_words.size(), (uint32_t)g_fake.spu_dma_in.size()});
    for (uint32_t a = 0x9000; a < 0x9040; a += 4) s.words.push_back(test_peek(a));
    for (uint32_t a = 0x10000; a < 0x10040; a += 4) s.words.push_back(test_peek(a));
    return s;
}

// The distance the service steps by, against advancing the controller one cycle at a time: for each setting
// of channels, the first change anything outside the controller can see comes exactly when
// dma_cycles_to_internal_event says (none within a long span when it says none), and the controller
// advanced there in one step and one more (as the service ends a step on its event) shows the same.
TEST_F(DmaTest, DistanceMatchesSteppingOneCycleAtATime) {
    enum Setting { mdec_out, mdec_out_gathered, mdec_in, mdec_in_back, mdec_in_wrong_way, mdec_in_refused,
                   cdrom_data, cdrom_no_data, gpu_block, spu_block, end_beside_mdec_out };
    struct Case {
        const char *name;
        Setting setting;
        uint32_t lead;  // cycles advanced before the distance is asked
    };
    const Case k_cases[] = {
        {"MDEC out, a word ready", mdec_out, 0},
        {"MDEC out, part of a word gathered", mdec_out_gathered, 5},
        {"MDEC in from RAM", mdec_in, 0},
        {"MDEC in backwards", mdec_in_back, 0},
        {"MDEC in the wrong way", mdec_in_wrong_way, 0},
        {"MDEC in, the decoder taking no words", mdec_in_refused, 0},
        {"CD-ROM, the drive with data", cdrom_data, 0},
        {"CD-ROM, the drive without data", cdrom_no_data, 0},
        {"GPU block, its end delayed", gpu_block, 0},
        {"SPU block, its end delayed", spu_block, 100},
        {"a delayed end beside the MDEC out", end_beside_mdec_out, 0},
    };
    for (const Case &c : k_cases) {
        reboot();
        dma_write(0x1F8010F4, 0x00FF0000);  // every channel's flag and interrupt on
        for (uint32_t i = 0; i < 16; ++i) test_poke(0x8000 + 4 * i, 0x11110000 + i);
        if (c.setting == mdec_out || c.setting == mdec_out_gathered || c.setting == end_beside_mdec_out) {
            g_fake.mdec_read_ready = true;
            for (uint32_t i = 0; i < 3; ++i) g_fake.mdec_out.push_back(0xE0 + i);
            start(1, 0x80009000, 0x00010003, 0x01000200);
        }
        switch (c.setting) {
        case mdec_in: start(0, 0x80008000, 0x00010008, 0x01000201); break;
        case mdec_in_back: start(0, 0x80008020, 0x00010008, 0x01000203); break;
        case mdec_in_wrong_way: start(0, 0x80008000, 0x00010008, 0x01000200); break;
        case mdec_in_refused:
            g_fake.mdec_write_ready = false;
            start(0, 0x80008000, 0x00010008, 0x01000201);
            break;
        case cdrom_data:
            g_fake.cdrom_sector_words = 6;
            for (uint32_t i = 0; i < 6; ++i) g_fake.cdrom_dma_words.push_back(0xCD00 + i);
            start(3, 0x80010000, 0, 0x11000000);
            break;
        case cdrom_no_data:
            g_fake.cdrom_request = false;
            g_fake.cdrom_dma_words.push_back(1);
            start(3, 0x80010000, 2, 0x11000000);
            break;
        case gpu_block: start(2, 0x80006000, 0x00010020, 0x01000201); break;
        case spu_block: start(4, 0x80006000, 0x00010004, 0x01000201); break;
        case end_beside_mdec_out: start(4, 0x80006000, 0x00010001, 0x01000201); break;
        default: break;
        }
        if (c.lead) dma_advance(c.lead);
        const uint32_t d = dma_cycles_to_internal_event();
        uint8_t before[k_dma_snapshot_bytes];
        dma_snapshot_write(before);
        const FakeNeighbours fakes = g_fake;
        std::vector<uint32_t> ram;
        for (uint32_t a = 0; a < 0x11000; a += 4) ram.push_back(test_peek(a));
        const uint32_t istat = i_stat;
        const DmaSeen at_start = dma_seen();
        uint32_t stepped = 0;
        while (dma_seen() == at_start && stepped < 20000) {
            dma_advance(1);
            ++stepped;
        }
        if (d == 0xFFFFFFFFu) {
            EXPECT_EQ(stepped, 20000u) << c.name << ": no event, yet something changed";
            continue;
        }
        EXPECT_EQ(stepped, std::max(d, 1u)) << c.name;
        const DmaSeen fine = dma_seen();
        ASSERT_EQ(dma_snapshot_read(before, (int)k_dma_snapshot_bytes), 1) << c.name;
        g_fake = fakes;
        for (uint32_t a = 0; a < 0x11000; a += 4) test_poke(a, ram[a / 4]);
        i_stat = istat;
        if (stepped > 1) dma_advance(stepped - 1);
        dma_advance(1);
        EXPECT_TRUE(dma_seen() == fine) << c.name << ": one advance and one differ from single cycles";
    }
}

TEST_F(DmaTest, StateSectionRoundTrip) {
    dma_write(0x1F8010F4, 0x00FF8001);
    start(0, 0x80008000, 0x00020010, 0x01000201);
    g_fake.mdec_write_ready = false;
    start(4, 0x80006000, 0x00010010, 0x01000201);
    test_poke(0x100, 0x04FFFFFF);  // a walk that is still running: started from inside the service
    psx_cyc_set_in_device_service(1);
    dma_write(reg(2, 0), 0x80000100);
    dma_write(reg(2, 8), 0x01000401);
    psx_cyc_set_in_device_service(0);
    ASSERT_EQ(dma_gpu_linked_list_active(), 1);
    ASSERT_EQ(g_dma_section.size(), 253u);
    std::vector<uint8_t> first(253), second(253);
    g_dma_section.write(first.data());
    dma_init();
    ASSERT_EQ(g_dma_section.read(first.data(), 253), 1);
    g_dma_section.write(second.data());
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_dma_section.read(first.data(), 252), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    // A refused section is refused by the validator too, and changes nothing: channel 0's address, read
    // before the walker's fields, stays.
    ASSERT_EQ(g_dma_section.validate(first.data(), 253), 1);
    EXPECT_EQ(g_dma_section.validate(first.data(), 252), 0);
    EXPECT_EQ(g_dma_section.validate(nullptr, 253), 0);
    std::vector<uint8_t> bad = first;
    bad[0] = 0x40;  // channel 0's address
    bad[146 + 1] = 4;  // walker phase beyond 3
    const uint32_t madr = dma_read(reg(0, 0));
    EXPECT_EQ(g_dma_section.validate(bad.data(), 253), 0);
    EXPECT_EQ(dma_snapshot_read(bad.data(), 253), 0);
    EXPECT_EQ(dma_read(reg(0, 0)), madr);
    bad[146 + 1] = first[146 + 1];
    const uint32_t index = 146 + 4 + 4 * 4;  // the walker's index beyond its size
    bad[index] = 0xFF, bad[index + 1] = 0xFF, bad[index + 2] = 0xFF, bad[index + 3] = 0x7F;
    EXPECT_EQ(g_dma_section.validate(bad.data(), 253), 0);
    EXPECT_EQ(dma_snapshot_read(bad.data(), 253), 0);
    EXPECT_EQ(dma_read(reg(0, 0)), madr);
    // A transfer under way (MDEC in, MDEC out, CD-ROM: active, started, total, remaining, ...) holds at most
    // 0x80000 words and counts down; past that one advance would move billions of words.
    struct Record {
        uint32_t at, total, remaining;
        int valid;
    };
    const Record k_records[] = {{92, 0x80000, 0x80000, 1}, {92, 0x80001, 1, 0},      {92, 1, 2, 0},
                                {110, 0xFFFFFFFF, 0xFFFFFFFF, 0}, {128, 0x200, 0x201, 0}, {128, 0x200, 0x200, 1}};
    for (const Record &r : k_records) {
        std::vector<uint8_t> record = first;
        record[r.at] = 1;
        std::memcpy(&record[r.at + 2], &r.total, 4);
        std::memcpy(&record[r.at + 6], &r.remaining, 4);
        EXPECT_EQ(g_dma_section.validate(record.data(), 253), r.valid) << r.at << " " << std::hex << r.total;
    }
}

}  // namespace
