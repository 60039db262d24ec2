// The memory-card protocol through the port on real card images: the read (140 bytes), write (138 bytes)
// and identify (8 bytes) frames on a fresh card, FLAG per slot, bad checksums and sectors, absent cards,
// select falling mid-transaction, parked transactions, the transaction records and the present hold.
#include "input/memcard.h"
#include "input/sio.h"

#include "sio_test_util.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_command(uint16_t sector)
{
    Bytes tx = {0x81, 'R', 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    tx.resize(140, 0x00);
    return tx;
}

Bytes write_command(uint16_t sector, const Bytes &data, int checksum_delta = 0)
{
    Bytes tx = {0x81, 'W', 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    uint8_t x = uint8_t((sector >> 8) ^ (sector & 0xFF));
    for (uint8_t b : data) {
        tx.push_back(b);
        x ^= b;
    }
    tx.push_back(uint8_t(x + checksum_delta));
    tx.insert(tx.end(), {0x00, 0x00, 0x00});
    return tx;
}

Bytes frame_of(const Bytes &image, uint32_t sector)
{
    return Bytes(image.begin() + sector * 128, image.begin() + sector * 128 + 128);
}

class SioCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes_reset();
        sio_init();
        memcard_init(dir_.path().c_str());
        ASSERT_TRUE(memcard_is_present(0));
        ASSERT_TRUE(memcard_is_present(1));
    }
    std::string card(int n) const { return dir_.file("card" + std::to_string(n) + ".mcd"); }
    TempDir dir_;
};

TEST_F(SioCard, ReadSectorZeroOfAFreshCard)
{
    const SioFrame f = sio_frame(0, read_command(0));
    Bytes want = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00, 'M', 'C'};
    want.resize(10 + 127, 0x00);
    want.push_back(0x0E);  // frame 0's own checksum byte
    want.push_back(0x00);  // the frame's bytes XOR to 0, and so does the sector 0
    want.push_back('G');
    EXPECT_EQ(f.rx, want);
    EXPECT_EQ(f.ack, acks_but_last(140));
    EXPECT_EQ(sio_get_mc_read_done(), 1u);
    ASSERT_EQ(g_core_fakes.card_reads.size(), 1u);
    EXPECT_EQ(g_core_fakes.card_reads[0].sector, 0);
    EXPECT_EQ(g_core_fakes.card_reads[0].first[0], 'M');
    // Reading DATA during the read-out arms the card-data watch.
    EXPECT_FALSE(g_core_fakes.card_data_arms.empty());
    // One closed transaction: success, 140 bytes, its sector, terminal state 12.
    SioCardTxn *ring = nullptr;
    int32_t index = -1, open = -1;
    EXPECT_EQ(sio_get_card_txns(&ring, &index, &open), 1u);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(sio_get_card_txn_live(), nullptr);
    EXPECT_EQ(ring[0].end_reason, k_sio_txn_success);
    EXPECT_EQ(ring[0].byte_count, 140);
    EXPECT_EQ(ring[0].terminal_state, 12);
    EXPECT_EQ(ring[0].sector, 0);
    EXPECT_EQ(ring[0].command, 'R');
    EXPECT_EQ(ring[0].tx[1], 'R');
    EXPECT_EQ(ring[0].rx[139], 'G');
}

TEST_F(SioCard, ReadFrameLayoutOfOtherSectors)
{
    const Bytes image = read_file(card(1));
    ASSERT_EQ(image.size(), k_memcard_bytes);
    for (uint16_t sector : {uint16_t(1), uint16_t(16), uint16_t(63), uint16_t(64), uint16_t(0x3FF)}) {
        const SioFrame f = sio_frame(0, read_command(sector));
        EXPECT_EQ(f.rx[8], sector >> 8);
        EXPECT_EQ(f.rx[9], sector & 0xFF);
        const Bytes data(f.rx.begin() + 10, f.rx.begin() + 138);
        EXPECT_EQ(data, frame_of(image, sector)) << sector;
        uint8_t x = uint8_t((sector >> 8) ^ (sector & 0xFF));
        for (uint8_t b : data)
            x ^= b;
        EXPECT_EQ(f.rx[138], x) << sector;
        EXPECT_EQ(f.rx[139], 'G');
    }
    // Past the last sector: 0xFF data, a matching checksum and an end byte of 0xFF.
    const SioFrame f = sio_frame(0, read_command(0x0400));
    EXPECT_EQ(Bytes(f.rx.begin() + 10, f.rx.begin() + 138), Bytes(128, 0xFF));
    EXPECT_EQ(f.rx[138], 0x04);
    EXPECT_EQ(f.rx[139], 0xFF);
}

TEST_F(SioCard, WriteFrameRewritesTheFileAndClearsFlag)
{
    Bytes data(128);
    for (int i = 0; i < 128; ++i)
        data[i] = uint8_t(i * 3 + 1);
    const SioFrame f = sio_frame(0, write_command(0x0123, data));
    Bytes want = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x01, 0x23};
    want.resize(7 + 127, 0x00);
    want.insert(want.end(), {0x00, 0x5C, 0x5D, 'G'});
    EXPECT_EQ(f.rx, want);
    EXPECT_EQ(f.ack, acks_but_last(138));
    EXPECT_EQ(frame_of(read_file(card(1)), 0x123), data);
    int32_t present = 0, dirty = 1;
    memcard_debug_info(0, nullptr, nullptr, &present, &dirty);
    EXPECT_EQ(dirty, 0);
    // FLAG: 0x00 on the written slot from now on, 0x08 still on the other.
    EXPECT_EQ(sio_frame(0, {0x81, 'S'}).rx[1], 0x00);
    EXPECT_EQ(sio_frame(1, {0x81, 'S'}).rx[1], 0x08);
    EXPECT_EQ(sio_get_card_flag(0), 0x00);
    EXPECT_EQ(sio_get_card_flag(1), 0x08);
}

TEST_F(SioCard, RefusedWrites)
{
    const Bytes before = read_file(card(1));
    const Bytes data(128, 0x55);
    struct Case {
        const char *what;
        uint16_t sector;
        int checksum_delta;
        uint8_t result;
    };
    const Case k_cases[] = {
        {"bad checksum", 5, 1, 'N'},
        {"sector past the card", 0x400, 0, 0xFF},
        {"bad checksum past the card", 0x400, 1, 0xFF},
    };
    for (const Case &c : k_cases) {
        const SioFrame f = sio_frame(0, write_command(c.sector, data, c.checksum_delta));
        EXPECT_EQ(f.rx.back(), c.result) << c.what;
        EXPECT_EQ(read_file(card(1)), before) << c.what;
    }
    EXPECT_EQ(sio_get_card_flag(0), 0x00);  // a write that reached its end byte clears FLAG anyway
}

TEST_F(SioCard, IdentifyAndUnknownCommands)
{
    const SioFrame f = sio_frame(1, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(f.rx, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(f.ack, acks_but_last(8));
    const SioFrame bad = sio_frame(0, {0x81, 0x41, 0x00});
    EXPECT_EQ(bad.rx, (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bad.ack, (std::vector<bool>{true, false, false}));
    SioCardTxn *ring = nullptr;
    int32_t index = 0;
    ASSERT_EQ(sio_get_card_txns(&ring, &index, nullptr), 2u);
    EXPECT_EQ(ring[1].end_reason, k_sio_txn_abort_bad_cmd);
    EXPECT_EQ(sio_get_mc_cmd_count(), 2u);
    EXPECT_EQ(sio_get_mc_max_state(), 22u);
}

TEST_F(SioCard, AbsentCardAnswersNothing)
{
    const MemcardSlotConfig cfg{nullptr, 1, nullptr, 0};
    memcard_init_slots(dir_.path().c_str(), &cfg);
    const SioFrame f = sio_frame(1, {0x81, 'R', 0x00});
    EXPECT_EQ(f.rx, (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(f.ack, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(sio_get_card_state(), 0);
    EXPECT_EQ(sio_get_mc_probe_count(), 1u);
    EXPECT_EQ(sio_get_mc_ack_count(), 0u);
    int32_t open = 0;
    sio_get_card_txns(nullptr, nullptr, &open);
    EXPECT_EQ(open, 1);  // a probe of an absent card leaves its record open
}

TEST_F(SioCard, SelectFallingMidReadAbortsAndKeepsFlag)
{
    sio_frame(0, write_command(3, Bytes(128, 1)));
    Bytes partial = read_command(3);
    partial.resize(20);
    sio_frame(0, partial);
    EXPECT_EQ(sio_get_card_state(), 0);
    EXPECT_FALSE(sio_card_protocol_active());
    SioCardTxn *ring = nullptr;
    int32_t index = 0;
    ASSERT_EQ(sio_get_card_txns(&ring, &index, nullptr), 2u);
    EXPECT_EQ(ring[1].end_reason, k_sio_txn_abort_other);
    EXPECT_EQ(ring[1].byte_count, 20);
    // The next frame starts from state 0 and still answers the FLAG of the earlier write.
    const SioFrame f = sio_frame(0, read_command(3));
    EXPECT_EQ(f.rx[1], 0x00);
    EXPECT_EQ(f.rx.back(), 'G');
}

TEST_F(SioCard, ResetMidWriteClosesTheRecord)
{
    Bytes partial = write_command(9, Bytes(128, 7));
    partial.resize(50);
    sio_frame(0, partial, true);
    EXPECT_TRUE(sio_card_protocol_active());
    ASSERT_NE(sio_get_card_txn_live(), nullptr);
    sio_write(k_sio_ctrl, 0x0040);
    EXPECT_FALSE(sio_card_protocol_active());
    SioCardTxn *ring = nullptr;
    int32_t index = 0;
    ASSERT_EQ(sio_get_card_txns(&ring, &index, nullptr), 1u);
    EXPECT_EQ(ring[0].end_reason, k_sio_txn_abort_reset);
    EXPECT_EQ(ring[0].terminal_state, 14);
    EXPECT_EQ(sio_get_mc_abort_count(), 1u);
    EXPECT_EQ(sio_get_mc_abort_state(), 14u);
    EXPECT_EQ(sio_get_mc_abort_ctrl(), 0x0040u);
}

// A probe of an absent card leaves its record open, so a long run of probes in one frame lands in one
// record: the first 256 bytes of each direction are kept, all are counted.
TEST_F(SioCard, LongRecordKeepsTheFirst256Bytes)
{
    const MemcardSlotConfig cfg{nullptr, 1, nullptr, 0};
    memcard_init_slots(dir_.path().c_str(), &cfg);
    Bytes tx(300, 0x81);
    tx[299] = 0x42;
    sio_frame(1, tx, true);
    const SioCardTxn *live = sio_get_card_txn_live();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->byte_count, 299);  // the last byte was no card byte
    EXPECT_EQ(live->tx[255], 0x81);
    EXPECT_EQ(live->rx[255], 0xFF);
    sio_deselect();
}

// A pad frame that begins while a card transaction is mid-way parks it in its slot; a later first byte
// for the same slot resumes it, 0x81 discards it.
TEST_F(SioCard, ParkedTransactionResumesOrIsDiscarded)
{
    sio_set_pad_connected(0, true);
    std::vector<uint8_t> state(sio_snapshot_bytes());
    sio_snapshot_write(state.data());
    state[38] = 10;   // live card state: read-out
    state[179] = 5;   // frame index
    state[51 + 5] = 0xAB;
    ASSERT_TRUE(sio_snapshot_read(state.data(), uint32_t(state.size())));
    sio_select(0);
    EXPECT_TRUE(sio_exchange(0x01).ack);
    CardSlotState parked{};
    sio_get_card_slot_state(0, &parked);
    EXPECT_EQ(parked.state, 10);
    EXPECT_EQ(sio_get_card_state(), 0);
    EXPECT_TRUE(sio_card_protocol_active());
    // Resume: the parked read-out continues at byte 5.
    sio_snapshot_write(state.data());
    state[471] = 0;  // no active device
    ASSERT_TRUE(sio_snapshot_read(state.data(), uint32_t(state.size())));
    const SioByte resumed = sio_exchange(0x00);
    EXPECT_EQ(resumed.rx, 0xAB);
    EXPECT_TRUE(resumed.ack);
    EXPECT_EQ(sio_get_card_state(), 10);
    // Discard: 0x81 aborts the parked transaction and starts over.
    ASSERT_TRUE(sio_snapshot_read(state.data(), uint32_t(state.size())));
    const uint32_t aborts = sio_get_mc_abort_count();
    EXPECT_TRUE(sio_exchange(0x81).ack);
    EXPECT_EQ(sio_get_card_state(), 1);
    EXPECT_EQ(sio_get_mc_abort_count(), aborts + 1);
    sio_deselect();
    EXPECT_FALSE(sio_card_protocol_active());
}

TEST_F(SioCard, PresentHoldFollowsCardProgress)
{
    EXPECT_FALSE(sio_hold_present_for_card());
    Bytes partial = read_command(0);
    partial.resize(12);
    sio_frame(0, partial, true);
    psx_cycle_count = 1000;
    EXPECT_TRUE(sio_hold_present_for_card());
    psx_cycle_count += 5644799;
    EXPECT_TRUE(sio_hold_present_for_card());
    sio_exchange(0x00);  // progress re-arms the wait
    psx_cycle_count += 5644799;
    EXPECT_TRUE(sio_hold_present_for_card());
    psx_cycle_count += 5644800;
    EXPECT_FALSE(sio_hold_present_for_card());
    sio_deselect();
    EXPECT_FALSE(sio_hold_present_for_card());
}

TEST_F(SioCard, PadAndCardShareTheBusInOneSelect)
{
    sio_set_pad_connected(0, true);
    Bytes tx = {0x81, 'S', 0, 0, 0, 0, 0, 0, 0x01, 0x42, 0x00, 0x00, 0x00};
    const SioFrame f = sio_frame(0, tx);
    EXPECT_EQ(Bytes(f.rx.begin() + 8, f.rx.end()), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST_F(SioCard, HandoffAuditArmsOnACardProbe)
{
    EXPECT_EQ(sio_card_handoff_cap(), 256);
    EXPECT_EQ(sio_card_handoff_armed(), 0);
    sio_card_handoff_on_imask(0, 0x80);
    int32_t index = 0, count = 0;
    sio_get_card_handoff(&index, &count);
    EXPECT_EQ(count, 0);
    sio_frame(0, {0x81, 'S', 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    sio_card_handoff_on_imask(0x80, 0x00);
    SioCardHandoffEntry *ring = sio_get_card_handoff(&index, &count);
    ASSERT_GE(count, 4);
    EXPECT_EQ(ring[0].kind, k_sio_handoff_tx);
    EXPECT_EQ(ring[0].byte, 0x81);
    EXPECT_EQ(ring[1].kind, k_sio_handoff_card_ack);
    EXPECT_EQ(ring[2].kind, k_sio_handoff_tx);
    EXPECT_EQ(ring[2].byte, 'S');
    EXPECT_EQ(ring[count - 1].kind, k_sio_handoff_b7_clear);
    EXPECT_EQ(index, count);
}

} // namespace
