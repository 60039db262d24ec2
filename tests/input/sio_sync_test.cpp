// The synchronous pad mode (PSX_SIO_PAD_SYNC_RX=1, read once): a pad byte is answered at the TX write, the
// ACK and interrupt follow 1088 + 170 cycles later; card frames keep the paced path.
#include "input/sio.h"

#include "sio_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SioSync, PadBytesAnswerAtOnce)
{
    ::setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    core_fakes_reset();
    sio_init();
    sio_set_pad_connected(0, true);
    sio_set_pad_state_slot(0, 0xFFF7);
    sio_select(0);
    sio_write(k_sio_data, 0x01);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_peek_stat() & 0x0085, 0);  // TX ready, done and ACK wait for the scheduled ACK
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1258u);
    ASSERT_FALSE(g_core_fakes.events.empty());
    EXPECT_EQ(g_core_fakes.events.back().kind, 9);
    EXPECT_EQ(g_core_fakes.events.back().value, 1258u);
    sio_advance(1257);
    EXPECT_TRUE(g_core_fakes.irqs.empty());
    sio_advance(1);
    ASSERT_EQ(g_core_fakes.irqs.size(), 1u);
    sio_write(k_sio_ctrl, k_ctrl_frame | 0x10);
    sio_write(k_sio_data, 0x42);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);
    sio_advance(1258);
    sio_write(k_sio_ctrl, k_ctrl_frame | 0x10);
    sio_write(k_sio_data, 0x00);
    EXPECT_EQ(sio_peek_rx_data(), 0x5A);
    sio_advance(1258);
    sio_write(k_sio_data, 0x00);
    EXPECT_EQ(sio_peek_rx_data(), 0xF7);
    uint32_t audit[21] = {};
    sio_get_card_arm_audit(audit);
    EXPECT_EQ(audit[7], 4u);  // the pad's audit: four TX bytes
    EXPECT_EQ(audit[8], 4u);  // four ACK interrupts armed
    // The last byte of the reply is not acknowledged: nothing is scheduled.
    sio_advance(1258);
    sio_write(k_sio_data, 0x00);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_peek_stat() & 0x0005, 0x0005);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu);
    sio_deselect();
    // A card frame still takes the paced path.
    sio_select(0);
    sio_write(k_sio_data, 0x81);
    EXPECT_EQ(sio_cycles_to_irq(0x80), uint32_t(k_sio_byte_cycles));
}

} // namespace
