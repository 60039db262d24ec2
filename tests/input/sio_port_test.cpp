// The serial port itself: STAT through a byte's life, ACK timing and interrupt 7, the one-byte queue,
// CTRL reset/acknowledge/select, gating, the deferred interrupt and the next-event query.
#include "input/sio.h"

#include "sio_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SioPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes_reset();
        sio_init();
        sio_set_pad_connected(0, true);
    }
};

TEST_F(SioPort, ResetValuesAndAddresses)
{
    EXPECT_EQ(sio_read(k_sio_stat), 0x0005u);
    EXPECT_EQ(sio_read(k_sio_data), 0xFFu);
    EXPECT_EQ(sio_read(k_sio_ctrl), 0u);
    sio_write(k_sio_mode, 0x1234000D);
    sio_write(k_sio_baud, 0x88);
    sio_write(0x1F801050u, 7);  // SIO1 is not here
    EXPECT_EQ(sio_read(k_sio_mode), 0x000Du);
    EXPECT_EQ(sio_read(k_sio_baud), 0x88u);
    EXPECT_EQ(sio_read(0x1F801050u), 0u);
    EXPECT_EQ(sio_read(0xBF80104Eu), 0x88u);  // a KSEG1 address of the same register
}

// A pad's first byte traced cycle by cycle: STAT, RX, ACK after 1088 + 170 cycles, interrupt 7.
TEST_F(SioPort, ByteAndAckTiming)
{
    i_mask = 0x80;
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    EXPECT_EQ(sio_peek_stat(), 0x0000);
    EXPECT_EQ(g_sio_timing_active, 1);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), uint32_t(k_sio_byte_cycles));
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);  // the port's interrupt is masked out
    sio_advance(k_sio_byte_cycles - 1);
    EXPECT_EQ(sio_peek_stat() & 0x0002, 0);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1u);
    sio_advance(1);
    EXPECT_EQ(sio_peek_stat(), 0x0007);  // RX present, TX ready and done; ACK not yet
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), uint32_t(k_sio_ack_cycles));
    sio_advance(k_sio_ack_cycles - 1);
    EXPECT_TRUE(g_core_fakes.irqs.empty());
    sio_advance(1);
    ASSERT_EQ(g_core_fakes.irqs.size(), 1u);
    EXPECT_EQ(g_core_fakes.irqs[0].n, 7);
    EXPECT_EQ(g_core_fakes.irqs[0].source, 0);
    EXPECT_EQ(sio_peek_stat(), 0x0287);
    EXPECT_EQ(i_stat & 0x80u, 0x80u);
    EXPECT_EQ(g_sio_timing_active, 0);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    ASSERT_FALSE(g_core_fakes.events.empty());
    EXPECT_EQ(g_core_fakes.events.back().kind, 10);
    EXPECT_EQ(g_core_fakes.events.back().source, 28);
    SioIrqEntry *ring = nullptr;
    int32_t index = 0;
    EXPECT_EQ(sio_get_irq_ring(&ring, &index), 1u);
    EXPECT_EQ(ring[0].source, 2);  // pad
    EXPECT_EQ(ring[0].delay, 170);
    EXPECT_EQ(ring[0].istat_after & 0x80u, 0x80u);
    // One long step covers both events in order.
    sio_write(k_sio_ctrl, k_ctrl_frame | 0x10);
    EXPECT_EQ(sio_peek_stat() & 0x0280, 0);
    sio_write(k_sio_data, 0x42);
    sio_advance(5000);
    EXPECT_EQ(sio_read(k_sio_data), 0x41u);
    EXPECT_EQ(g_core_fakes.irqs.size(), 2u);
}

TEST_F(SioPort, AckBitShowsInExactlyTwoStatReads)
{
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    sio_advance(k_sio_byte_cycles + k_sio_ack_cycles);
    EXPECT_EQ(sio_read(k_sio_stat) & 0x80u, 0x80u);
    EXPECT_EQ(sio_read(k_sio_stat) & 0x80u, 0x80u);
    EXPECT_EQ(sio_read(k_sio_stat) & 0x80u, 0u);
    EXPECT_EQ(sio_read(k_sio_stat) & 0x200u, 0x200u);  // the interrupt request stays until acknowledged
}

// A guest that neither reads STAT twice nor acknowledges before its next byte still sees the device's own
// answer: the ACK bit left visible from the byte before is not taken for a new ACK.
TEST_F(SioPort, StaleAckBitIsNoNewAck)
{
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    sio_advance(k_sio_byte_cycles + k_sio_ack_cycles);
    ASSERT_EQ(g_core_fakes.irqs.size(), 1u);
    ASSERT_EQ(sio_peek_stat() & 0x0080, 0x0080);
    sio_write(k_sio_data, 0x45);  // not answered by a digital pad outside configuration mode
    sio_advance(k_sio_byte_cycles + k_sio_ack_cycles);
    EXPECT_EQ(g_core_fakes.irqs.size(), 1u);
    EXPECT_EQ(sio_peek_stat() & 0x0080, 0);
    EXPECT_EQ(g_sio_timing_active, 0);
}

TEST_F(SioPort, AckWithoutInterruptEnable)
{
    sio_write(k_sio_ctrl, 0x0003);
    sio_write(k_sio_data, 0x01);
    sio_advance(k_sio_byte_cycles + k_sio_ack_cycles);
    EXPECT_EQ(sio_peek_stat() & 0x0080, 0x0080);
    EXPECT_EQ(sio_peek_stat() & 0x0200, 0);
    EXPECT_TRUE(g_core_fakes.irqs.empty());
    // Enabling the interrupt later does not raise it for an ACK that already completed.
    sio_write(k_sio_ctrl, 0x1003);
    sio_advance(10000);
    EXPECT_TRUE(g_core_fakes.irqs.empty());
}

// CTRL bit 12 set when the ACK completes raises the interrupt even if the byte was written without it.
TEST_F(SioPort, InterruptEnabledBeforeTheAckCompletes)
{
    sio_write(k_sio_ctrl, 0x0003);
    sio_write(k_sio_data, 0x01);
    sio_advance(k_sio_byte_cycles + 10);
    sio_write(k_sio_ctrl, 0x1003);
    sio_advance(k_sio_ack_cycles);
    EXPECT_EQ(g_core_fakes.irqs.size(), 1u);
}

TEST_F(SioPort, ResetCancelsEverything)
{
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    sio_write(k_sio_data, 0x42);
    sio_write(k_sio_mode, 0x0D);
    sio_write(k_sio_ctrl, 0x0043);
    EXPECT_EQ(sio_read(k_sio_ctrl), 0u);
    EXPECT_EQ(sio_read(k_sio_mode), 0u);
    EXPECT_EQ(sio_peek_stat(), 0x0005);
    EXPECT_EQ(g_sio_timing_active, 0);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
    sio_advance(100000);
    EXPECT_EQ(sio_get_seq(), 0u);  // nothing was routed
    EXPECT_TRUE(g_core_fakes.irqs.empty());
}

TEST_F(SioPort, OneByteQueueThenDrop)
{
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    sio_write(k_sio_data, 0x42);
    EXPECT_EQ(sio_peek_stat() & 0x0004, 0);
    sio_write(k_sio_data, 0x00);
    SioPaceState pace{};
    sio_get_pace_state(&pace);
    EXPECT_EQ(pace.shift_active, 1u);
    EXPECT_EQ(pace.queued, 1u);
    EXPECT_EQ(pace.tx_queued, 1u);
    EXPECT_EQ(pace.tx_dropped_busy, 1u);
    sio_advance(k_sio_byte_cycles);  // the first completes, the queued one starts
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_peek_stat() & 0x0007, 0x0007);
    sio_advance(k_sio_byte_cycles);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);  // the pad's ID for 0x42
    sio_advance(100000);
    EXPECT_EQ(sio_get_seq(), 2u);  // the third byte never went out
    sio_get_pace_state(&pace);
    EXPECT_EQ(pace.promoted, 1u);
    EXPECT_EQ(pace.model, 1u);
    EXPECT_EQ(pace.quantum, 64u);
}

TEST_F(SioPort, GatedAndUnansweredFirstBytes)
{
    sio_write(k_sio_ctrl, 0x0002);  // select without TX enable
    sio_write(k_sio_data, 0x01);
    EXPECT_EQ(g_sio_timing_active, 0);
    EXPECT_EQ(sio_get_tx_gated(), 1u);
    EXPECT_EQ(sio_peek_stat(), 0x0005);
    sio_deselect();
    struct Case {
        uint8_t first;
    };
    const Case k_cases[] = {{0x00}, {0x02}, {0x42}, {0xFF}};
    for (const Case &c : k_cases) {
        const SioFrame f = sio_frame(0, {c.first});
        EXPECT_EQ(f.rx[0], 0xFF) << int(c.first);
        EXPECT_FALSE(f.ack[0]) << int(c.first);
    }
    EXPECT_TRUE(g_core_fakes.irqs.empty());
}

TEST_F(SioPort, SelectFallsMidByte)
{
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    sio_advance(500);
    sio_write(k_sio_ctrl, 0x1001);  // select falls, TX stays enabled: the frame ends
    EXPECT_EQ(g_sio_timing_active, 0);
    EXPECT_EQ(sio_peek_stat() & 0x0005, 0x0005);
    sio_advance(10000);
    EXPECT_EQ(sio_get_seq(), 0u);
}

TEST_F(SioPort, TxDisableWhileSelectedCancelsTheByte)
{
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    sio_write(k_sio_ctrl, 0x1002);
    EXPECT_EQ(g_sio_timing_active, 0);
    sio_advance(10000);
    EXPECT_EQ(sio_get_seq(), 0u);
}

TEST_F(SioPort, DebugServerPolledEvery1024Accesses)
{
    for (int i = 0; i < 1023; ++i)
        sio_read(k_sio_stat);
    EXPECT_EQ(g_core_fakes.debug_polls, 0u);
    sio_read(k_sio_stat);
    EXPECT_EQ(g_core_fakes.debug_polls, 1u);
    for (int i = 0; i < 1024; ++i)
        sio_write(k_sio_mode, 0);
    EXPECT_EQ(g_core_fakes.debug_polls, 2u);
    EXPECT_EQ(g_core_fakes.sio_write_hooks, 1024u);
}

// A register read leaves the port's next event where it is unless it reads the data, counts a deferred
// interrupt down (below) or is the access that polls the debugger.
TEST_F(SioPort, ReadsThatKeepTheEventTiming)
{
    struct Case {
        uint32_t address;
        bool keeps;
    };
    const Case k_cases[] = {{k_sio_stat, true},  {k_sio_mode, true},  {k_sio_ctrl, true},
                            {k_sio_baud, true},  {k_sio_data, false}, {0x1F801054u, false},
                            {0x9F801044u, true}};
    for (const Case &c : k_cases)
        EXPECT_EQ(sio_read_keeps_event_timing(c.address), c.keeps) << std::hex << c.address;
    bool refused = false;
    for (int i = 0; i < 1024 && !refused; ++i) {
        refused = !sio_read_keeps_event_timing(k_sio_stat);
        const uint64_t polls = g_core_fakes.debug_polls;
        sio_read(k_sio_mode);
        EXPECT_EQ(g_core_fakes.debug_polls, polls + (refused ? 1 : 0)) << "refused exactly before the poll";
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(sio_read_keeps_event_timing(k_sio_stat));
}

// The port's state restored with the deferred interrupt pending, `countdown` accesses or ticks away.
bool restore_deferred_interrupt(uint8_t countdown)
{
    std::vector<uint8_t> state(sio_snapshot_bytes());
    sio_snapshot_write(state.data());
    state[521] = 1;  // pending
    state[525] = countdown;
    return sio_snapshot_read(state.data(), uint32_t(state.size()));
}

// Only a restored state arms the deferred interrupt; it counts down per register access and tick.
TEST_F(SioPort, DeferredInterruptFromARestoredState)
{
    ASSERT_TRUE(restore_deferred_interrupt(3));
    i_mask = 0x80;
    EXPECT_EQ(sio_cycles_to_irq(0x80), 3u);
    EXPECT_FALSE(sio_read_keeps_event_timing(k_sio_stat)) << "a read counts the deferred interrupt down";
    sio_tick(0);
    sio_read(k_sio_mode);
    EXPECT_TRUE(g_core_fakes.irqs.empty());
    sio_tick(0);
    ASSERT_EQ(g_core_fakes.irqs.size(), 1u);
    EXPECT_EQ(g_core_fakes.irqs[0].source, 1);
    EXPECT_EQ(sio_peek_stat() & 0x0285, 0x0285);
    int32_t pending = -1, countdown = -1, card = -1;
    uint16_t stat = 0, ctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &card);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(card, 0);
    sio_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The deferred interrupt counts down on a read of any register, the status poll's included, and the status
// read that ends the count already shows the interrupt.
TEST_F(SioPort, EveryRegisterReadCountsTheDeferredInterruptDown)
{
    for (uint32_t address : {k_sio_stat, k_sio_mode, k_sio_ctrl, k_sio_baud, k_sio_data}) {
        core_fakes_reset();
        sio_init();
        ASSERT_TRUE(restore_deferred_interrupt(2));
        i_mask = 0x80;
        sio_read(address);
        EXPECT_TRUE(g_core_fakes.irqs.empty()) << std::hex << address;
        const uint32_t value = sio_read(address);
        EXPECT_EQ(g_core_fakes.irqs.size(), 1u) << std::hex << address;
        if (address == k_sio_stat) {
            EXPECT_EQ(value & 0x0285u, 0x0285u);
        }
        EXPECT_TRUE(sio_read_keeps_event_timing(k_sio_stat)) << std::hex << address;
    }
}

TEST_F(SioPort, AdvanceCountsAndTickQuantum)
{
    sio_advance(0);
    EXPECT_EQ(sio_get_advance_called(), 0u);
    sio_advance(10);
    EXPECT_EQ(sio_get_advance_called(), 1u);
    EXPECT_EQ(sio_get_advance_with_work(), 0u);
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    for (int i = 0; i < 17; ++i)
        sio_tick_quantum();  // 17 x 64 = 1088
    EXPECT_EQ(sio_get_seq(), 1u);
    sio_tick(k_sio_ack_cycles);
    EXPECT_EQ(g_core_fakes.irqs.size(), 1u);
    SioBurstStats burst;
    burst.values[3] = 9;
    sio_get_burst_stats(&burst);
    for (uint64_t v : burst.values)
        EXPECT_EQ(v, 0u);
}

// What a serial port advance can show: STAT, the received byte, the exchange count, the interrupts.
std::vector<uint32_t> sio_seen(void)
{
    return {sio_peek_stat(), sio_peek_rx_data(), sio_get_seq(), uint32_t(g_core_fakes.irqs.size()),
            uint32_t(g_sio_timing_active)};
}

// The distance the service steps by, against advancing the port one cycle at a time, for the byte timing's
// stages: the first change STAT, the received byte, the exchange count or interrupt 7 shows comes exactly
// when sio_cycles_to_irq says (none within a long span when it says none), and the port advanced there in
// one step and one more (as the service ends a step on its event) is in the same state.
TEST_F(SioPort, DistanceMatchesSteppingOneCycleAtATime)
{
    enum Setting { pad_byte, pad_byte_late, ack_due, byte_queued, no_device, interrupt_masked_off, idle };
    struct Case {
        const char *name;
        Setting setting;
    };
    const Case k_cases[] = {
        {"a byte to the pad on the wire", pad_byte},
        {"the same byte, 600 cycles in", pad_byte_late},
        {"the byte done, the pad's ACK on its way", ack_due},
        {"a second byte queued behind the first", byte_queued},
        {"a byte to a port with nothing plugged in", no_device},
        {"a byte with the ACK interrupt off", interrupt_masked_off},
        {"nothing in flight", idle},
    };
    for (const Case &c : k_cases) {
        core_fakes_reset();
        sio_init();
        sio_set_pad_connected(0, true);
        i_mask = 0x80;
        switch (c.setting) {
        case no_device: sio_select(1); break;
        case interrupt_masked_off: sio_write(k_sio_ctrl, k_ctrl_frame & ~0x1000u); break;
        case idle: break;
        default: sio_select(0); break;
        }
        if (c.setting != idle)
            sio_write(k_sio_data, 0x01);
        if (c.setting == byte_queued)
            sio_write(k_sio_data, 0x42);
        if (c.setting == pad_byte_late)
            sio_advance(600);
        if (c.setting == ack_due)
            sio_advance(k_sio_byte_cycles);
        const uint32_t d = sio_cycles_to_irq(0x80);
        EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu) << c.name << ": masked out";
        std::vector<uint8_t> before(sio_snapshot_bytes());
        sio_snapshot_write(before.data());
        const std::vector<uint32_t> start = sio_seen();
        const size_t irqs = g_core_fakes.irqs.size();
        uint32_t stepped = 0;
        while (sio_seen() == start && stepped < 100000) {
            sio_advance(1);
            ++stepped;
        }
        if (d == 0xFFFFFFFFu) {
            EXPECT_EQ(stepped, 100000u) << c.name << ": no event, yet something changed";
            continue;
        }
        EXPECT_EQ(stepped, std::max(d, 1u)) << c.name;
        std::vector<uint8_t> fine(sio_snapshot_bytes());
        sio_snapshot_write(fine.data());
        const std::vector<uint32_t> fine_seen = sio_seen();
        ASSERT_TRUE(sio_snapshot_read(before.data(), uint32_t(before.size()))) << c.name;
        g_core_fakes.irqs.resize(irqs);
        if (stepped > 1)
            sio_advance(int32_t(stepped - 1));
        sio_advance(1);
        std::vector<uint8_t> coarse(sio_snapshot_bytes());
        sio_snapshot_write(coarse.data());
        EXPECT_EQ(coarse, fine) << c.name;
        EXPECT_EQ(sio_seen(), fine_seen) << c.name;
    }
}

} // namespace
