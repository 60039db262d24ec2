// The serial port's state section: layout and size, round trips mid-transfer, the older shorter layouts
// with their defaults, and the checks that refuse a payload whose indices or counts do not fit.
#include "input/sio.h"

#include "state/snapshot_section.h"

#include "sio_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

class SioState : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes_reset();
        sio_init();
        sio_set_pad_connected(0, true);
    }
    static Bytes snapshot()
    {
        Bytes b(sio_snapshot_bytes());
        sio_snapshot_write(b.data());
        return b;
    }
};

TEST_F(SioState, SizeAndPartEnds)
{
    EXPECT_EQ(sio_snapshot_bytes(), 565u);
    EXPECT_EQ(g_sio_section.size(), 565u);
    SioSectionEnds ends{};
    sio_snapshot_section_ends(&ends);
    EXPECT_EQ(ends.registers, 10u);
    EXPECT_EQ(ends.pad, 38u);
    EXPECT_EQ(ends.card, 475u);
    EXPECT_EQ(ends.pacing, 533u);
    EXPECT_EQ(ends.payload, 565u);
    sio_snapshot_section_ends(nullptr);
    sio_snapshot_write(nullptr);
    // Fields at their offsets.
    sio_write(k_sio_mode, 0x000D);
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    sio_request_pad_type(1, 3);
    const Bytes b = snapshot();
    EXPECT_EQ(b[1], 0xFF);                     // RX
    EXPECT_EQ(b[2] | b[3] << 8, 0x0005);       // STAT
    EXPECT_EQ(b[4], 0x0D);                     // MODE
    EXPECT_EQ(b[10], 2);                       // pad type of port 0
    EXPECT_EQ(b[12], 1);                       // connected bits
    EXPECT_EQ(b[34] | b[35] << 8, 0xFFFF);     // no request on port 0
    EXPECT_EQ(b[36] | b[37] << 8, 3);          // NeGcon requested on port 1
    EXPECT_EQ(b[184], 0x08);                   // FLAG
    EXPECT_EQ(b[185 + 142], 0x08);             // FLAG of parked slot 0
    EXPECT_EQ(b[328 + 142], 0x08);             // FLAG of parked slot 1
    EXPECT_EQ(b[541], 0xFF);                   // rumble map of port 0
    EXPECT_EQ(b[563], 2);                      // analog device kind of port 0
}

// A state saved between two bytes resumes the transfer with the same timing.
TEST_F(SioState, RoundTripMidTransfer)
{
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    sio_write(k_sio_data, 0x42);
    sio_advance(700);
    const Bytes saved = snapshot();
    sio_advance(20000);
    const uint8_t answer = sio_peek_rx_data();
    const size_t irqs = g_core_fakes.irqs.size();
    ASSERT_EQ(irqs, 2u);
    g_core_fakes.irqs.clear();
    ASSERT_TRUE(g_sio_section.validate(saved.data(), uint32_t(saved.size())));
    ASSERT_TRUE(g_sio_section.read(saved.data(), uint32_t(saved.size())));
    EXPECT_EQ(snapshot(), saved);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), uint32_t(k_sio_byte_cycles - 700));
    sio_advance(20000);
    EXPECT_EQ(sio_peek_rx_data(), answer);
    EXPECT_EQ(g_core_fakes.irqs.size(), irqs);
}

TEST_F(SioState, AcceptedLengths)
{
    const Bytes b = snapshot();
    struct Case {
        uint32_t length;
        bool accepted;
    };
    const Case k_cases[] = {{565, true}, {561, true}, {557, true}, {541, true}, {560, false},
                            {566, false}, {540, false}, {0, false}};
    for (const Case &c : k_cases) {
        Bytes p(b.begin(), b.begin() + std::min<size_t>(c.length, b.size()));
        p.resize(c.length, 0);
        EXPECT_EQ(sio_snapshot_validate(p.data(), c.length), c.accepted) << c.length;
        EXPECT_EQ(sio_snapshot_read(p.data(), c.length), c.accepted) << c.length;
    }
    EXPECT_FALSE(sio_snapshot_validate(nullptr, 565));
    EXPECT_FALSE(sio_snapshot_read(nullptr, 565));
}

// A 541-byte state (before rumble, JogCon and pad-mode parts): the game's usual motor mapping, no lock,
// and the analog device kind taken from the pad type.
TEST_F(SioState, OlderLayoutsGetDefaults)
{
    sio_set_pad_type(1, 2, 0x80, 0x80, 0x80, 0x80);
    Bytes b = snapshot();
    ASSERT_TRUE(sio_snapshot_read(b.data(), 541));
    for (int32_t port = 0; port < 2; ++port) {
        EXPECT_EQ(sio_get_pad_rumble_map(port, 0), 0x00);
        EXPECT_EQ(sio_get_pad_rumble_map(port, 1), 0x01);
        EXPECT_EQ(sio_get_pad_rumble_map(port, 2), 0xFF);
        EXPECT_FALSE(sio_get_pad_mode_locked(port));
    }
    EXPECT_EQ(sio_get_pad_analog_device(0), 1);
    EXPECT_EQ(sio_get_pad_analog_device(1), 2);
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    sio_frame(0, {0x01, 0x42, 0x00, 0x40, 0xC0, 0, 0, 0, 0});
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0x40);
    EXPECT_EQ(large, 0xC0);
    // Part H normalises: a lock of 5 is on, an analog device kind of 7 is 1.
    b = snapshot();
    b[561] = 5;
    b[563] = 7;
    b[564] = 2;
    ASSERT_TRUE(sio_snapshot_read(b.data(), 565));
    EXPECT_TRUE(sio_get_pad_mode_locked(0));
    EXPECT_EQ(sio_get_pad_analog_device(0), 1);
    EXPECT_EQ(sio_get_pad_analog_device(1), 2);
}

TEST_F(SioState, RestoredFrameAndSequence)
{
    Bytes b = snapshot();
    b[29] = 12;  // response length past the buffer: the pad frame goes idle
    b[13] = 2;   // frame state: streaming
    put32(b, 537, 0xCAFE1234);
    ASSERT_TRUE(sio_snapshot_read(b.data(), 565));
    EXPECT_EQ(sio_get_seq(), 0xCAFE1234u);
    const Bytes after = snapshot();
    EXPECT_EQ(after[13], 0);
    EXPECT_EQ(after[29], 0);
    EXPECT_EQ(sio_frame(0, {0x01, 0x42}).rx[1], 0x41);  // the next frame starts cleanly
}

// Every index and count the port would use is checked before anything is applied.
TEST_F(SioState, ImpossibleValuesAreRefusedWhole)
{
    sio_write(k_sio_mode, 0x0D);
    const Bytes good = snapshot();
    struct Case {
        const char *what;
        size_t offset;
        uint32_t value;
        int width;
    };
    const Case k_cases[] = {
        {"card frame index", 179, 129, 4},
        {"negative card frame index", 179, 0xFFFFFFFFu, 4},
        {"parked frame index of slot 0", 185 + 137, 200, 4},
        {"parked frame index of slot 1", 328 + 137, 1000, 4},
        {"card slot", 42, 2, 4},
        {"active device", 471, 3, 4},
        {"pad frame state", 13, 3, 4},
        {"pad type", 10, 4, 1},
        {"type request", 34, 7, 2},
        {"shift remaining", 484, 5000, 4},
        {"ACK remaining", 505, 0xFFFFFFF0u, 4},
        {"bus owner", 513, 9, 4},
        {"ACK-visible reads", 529, 3, 4},
        {"deferred countdown", 525, 0x80000000u, 4},
    };
    for (const Case &c : k_cases) {
        Bytes b = good;
        for (int i = 0; i < c.width; ++i)
            b[c.offset + i] = uint8_t(c.value >> (8 * i));
        if (c.offset == 484)
            b[479] = 1;  // shifting
        if (c.offset == 505)
            b[501] = 1;  // ACK pending
        Bytes mode_changed = b;
        mode_changed[4] = 0x4E;
        EXPECT_FALSE(sio_snapshot_validate(mode_changed.data(), 565)) << c.what;
        EXPECT_FALSE(sio_snapshot_read(mode_changed.data(), 565)) << c.what;
        EXPECT_EQ(sio_read(k_sio_mode), 0x0Du) << c.what;  // nothing applied
    }
    ASSERT_TRUE(sio_snapshot_read(good.data(), 565));
}

} // namespace
