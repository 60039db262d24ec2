// The pad bridge and the stick conversion.
#include "input/psx_pad_apply.h"
#include "input/psx_stick.h"
#include "input/sio.h"

#include "fakes/core_fakes.h"
#include "sio_test_util.h"

#include <gtest/gtest.h>

namespace {

class PadBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes_reset();
        sio_init();
        sio_set_pad_connected(0, true);
    }
};

TEST_F(PadBridge, NegconRecordSplitsItsAxes)
{
    const PsxNetPad pad{0xFFBF, {0x40, 0x10, 0xC0, 0x20}, 3, 1};
    psx_pad_apply_to_sio(0, &pad);
    uint8_t sticks[4], negcon[3];
    sio_get_pad_sticks(0, sticks);
    sio_get_pad_negcon(0, negcon);
    EXPECT_EQ(sticks[0], 0x40);
    EXPECT_EQ(sticks[1], 0x80);
    EXPECT_EQ(sticks[2], 0x80);
    EXPECT_EQ(sticks[3], 0x80);
    EXPECT_EQ(negcon[0], 0xC0);  // I
    EXPECT_EQ(negcon[1], 0x20);  // II
    EXPECT_EQ(negcon[2], 0x10);  // L
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFBF);
    EXPECT_EQ(sio_get_pad_type_request(0), 3);
}

TEST_F(PadBridge, TypesAndTheAnalogLock)
{
    const PsxNetPad odd{0xFFFF, {1, 2, 3, 4}, 7, 1};
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    psx_pad_apply_to_sio(0, &odd);
    EXPECT_EQ(sio_get_pad_type_request(0), 0);  // type 7 requests a digital pad
    uint8_t negcon[3] = {9, 9, 9};
    sio_get_pad_negcon(0, negcon);
    EXPECT_EQ(negcon[0] | negcon[1] | negcon[2], 0);
    psx_pad_apply_to_sio(2, &odd);
    psx_pad_apply_to_sio(0, nullptr);
}

// The game locks its pad digital; the host's analog records change buttons and sticks at once, the type
// only when the lock ends.
TEST_F(PadBridge, LockedDigitalPadWaitsForTheUnlock)
{
    sio_frame(0, {0x01, 0x43, 0x00, 0x01, 0x00});                        // configuration mode
    sio_frame(0, {0x01, 0x44, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00});  // digital, locked
    sio_frame(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    ASSERT_TRUE(sio_get_pad_mode_locked(0));
    const PsxNetPad pad{0xFFEF, {0x10, 0x20, 0x30, 0x40}, 1, 1};
    psx_pad_apply_to_sio(0, &pad);
    const SioFrame f = sio_frame(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(f.rx, (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xEF, 0xFF}));
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[2], 0x30);
    sio_frame(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    sio_frame(0, {0x01, 0x44, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00});  // unlock
    sio_frame(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    psx_pad_apply_to_sio(0, &pad);
    EXPECT_EQ(sio_frame(0, {0x01, 0x42}).rx[1], 0x73);
}

TEST(Stick, Conversion)
{
    struct Case {
        int32_t x, y, dz, anti;
        uint8_t bx, by;
    };
    const Case k_cases[] = {
        {32767, 0, 3277, 0, 255, 128},
        {0, 3000, 3277, 0, 128, 128},      // inside the dead zone
        {-32768, 0, 3277, 0, 0, 128},      // full left: length clamped to 32767
        {0, -32768, 0, 0, 128, 0},
        {0, 0, 0, 0, 128, 128},
        {3277, 0, 3277, 0, 128, 128},      // exactly on the dead zone
        {4000, 0, 3277, 0, 131, 128},      // just past it: the length starts again from 0
        {4000, 0, 3277, 8000, 161, 128},   // with a floor the first step out is the floor
        {23170, 23170, 3277, 0, 218, 218}, // the diagonal keeps its direction
        {32767, 0, 32767, 0, 128, 128},    // a dead zone of the whole range
        {32767, 0, -5, 0, 255, 128},       // negative dead zones count as 0
        {0x18000, 0, 0, 0, 0, 128},        // taken as signed 16-bit: -32768
    };
    for (const Case &c : k_cases) {
        uint8_t bx = 0, by = 0;
        psx_stick_to_dualshock(c.x, c.y, c.dz, c.anti, &bx, &by);
        EXPECT_EQ(bx, c.bx) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
        EXPECT_EQ(by, c.by) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
    }
    psx_stick_to_dualshock(100, 100, 0, 0, nullptr, nullptr);
}

} // namespace
