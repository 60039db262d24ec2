// The pad protocol, traced byte by byte through the port: each pad type's read frame, configuration mode,
// the analog lock against host type requests, rumble maps and motors, legacy replies, JogCon steering and
// the host-side setters and getters.
#include "input/sio.h"

#include "sio_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Tests here start from two connected digital pads with legacy configuration off. A test that
// needs another pad type or mode sets it up itself, and pad state carries from one poll to the
// next within a test, so the order of the polls matters.
class SioPad : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_fakes_reset();
        sio_init();
        sio_set_legacy_cfg(false);
        sio_set_pad_connected(0, true);
        sio_set_pad_connected(1, true);
    }
    static SioFrame poll(int32_t port, const Bytes &tx) { return sio_frame(port, tx); }
    // Checks the reply bytes and the ACK of each byte separately, because an unanswered byte and a
    // reply byte of 0xFF look the same in rx and differ only in the ACK.
    static void expect_frame(const SioFrame &f, const Bytes &rx, const std::vector<bool> &ack, const char *what)
    {
        EXPECT_EQ(f.rx, rx) << what;
        EXPECT_EQ(f.ack, ack) << what;
    }
};

// One read frame (01 42 ...) per pad type: buttons 0xFE7F (Left and L2 held), sticks 10 20 30 40.
TEST_F(SioPad, ReadFramePerType)
{
    struct Case {
        const char *name;
        uint32_t type;
        Bytes rx;
    };
    // The low digit of the ID counts the 16-bit units after 0x5A: 0x41 means one unit and a 5-byte
    // frame, 0x73 means three and 9 bytes. Buttons go low byte first, so 0xFE7F is sent as 7F FE.
    // The analog pad sends the last two stick values ahead of the first two.
    const Case k_cases[] = {
        {"digital", 0, {0xFF, 0x41, 0x5A, 0x7F, 0xFE}},
        {"analog", 1, {0xFF, 0x73, 0x5A, 0x7F, 0xFE, 0x30, 0x40, 0x10, 0x20}},
        {"jogcon", 2, {0xFF, 0xE3, 0x5A, 0x7F, 0xFE, 0x90, 0xFF, 0x02, 0x00}},  // 0x10 - 0x80 = -0x70, turning left
        {"negcon", 3, {0xFF, 0x23, 0x5A, 0x7F, 0xFE, 0x10, 0xA1, 0xA2, 0xA3}},
    };
    for (const Case &c : k_cases) {
        // Starts each type from fresh port state, which matters for the JogCon: its direction byte
        // depends on the reading before. The pad is then connected again for the new state.
        sio_init();
        sio_set_pad_connected(0, true);
        sio_set_pad_type(0, c.type, 0x10, 0x20, 0x30, 0x40);
        sio_set_pad_state_slot(0, 0xFE7F);
        sio_set_pad_negcon(0, 0xA1, 0xA2, 0xA3);
        Bytes tx(c.rx.size(), 0x00);
        tx[0] = 0x01;
        tx[1] = 0x42;
        expect_frame(poll(0, tx), c.rx, acks_but_last(c.rx.size()), c.name);
        // The answer ends with the reply: one more byte in the same frame gets nothing.
        tx.push_back(0x00);
        // The whole frame is sent even though the reply's last byte got no ACK, so the added byte
        // does reach the port.
        const SioFrame longer = poll(0, tx);
        EXPECT_EQ(longer.rx.back(), 0xFF) << c.name;
        EXPECT_FALSE(longer.ack.back()) << c.name;
    }
}

TEST_F(SioPad, PortTwoAndAbsentPads)
{
    // Buttons are active low: 0xBFFF clears bit 14 alone. Port index 1 is the second port.
    sio_set_pad_state_slot(1, 0xBFFF);  // Cross on port 2
    expect_frame(poll(1, {0x01, 0x42, 0x00, 0x00, 0x00}), {0xFF, 0x41, 0x5A, 0xFF, 0xBF}, acks_but_last(5), "port 2");
    sio_set_pad_connected(1, false);
    // With no pad, even the 0x01 address byte goes without an ACK.
    expect_frame(poll(1, {0x01, 0x42}), {0xFF, 0xFF}, {false, false}, "absent");
    // Disconnected after the 0x01 byte: the command ends the frame.
    sio_select(0);
    EXPECT_TRUE(sio_exchange(0x01).ack);
    sio_set_pad_connected(0, false);
    // Exchanged byte by byte, since poll sends a complete frame and leaves no room to unplug the
    // pad between two bytes. The pad has already acknowledged 0x01 here, so this shows that the
    // connection is checked again for the command byte.
    const SioByte r = sio_exchange(0x42);
    EXPECT_EQ(r.rx, 0xFF);
    EXPECT_FALSE(r.ack);
    sio_deselect();
}

TEST_F(SioPad, DigitalPadInConfigModeSendsEverything)
{
    sio_set_pad_sticks(0, 1, 2, 3, 4);
    // The frame that enters configuration mode is still answered in the pad's normal form, ID 0x41
    // with the buttons. The ID 0xF3 first appears in the next frame.
    expect_frame(poll(0, {0x01, 0x43, 0x00, 0x01, 0x00}), {0xFF, 0x41, 0x5A, 0xFF, 0xFF}, acks_but_last(5), "enter");
    EXPECT_TRUE(sio_get_pad_config_mode(0));
    // In configuration mode even a digital pad sends six data bytes, so the stick values 1 2 3 4
    // show up as 3 4 1 2 after the buttons.
    expect_frame(poll(0, Bytes{0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 3, 4, 1, 2},
                 acks_but_last(9), "read in config mode");
    expect_frame(poll(0, Bytes{0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00},
                 acks_but_last(9), "pad information");
    // Inside configuration mode 0x43 answers with six zeros in place of buttons and sticks. The
    // fourth byte sent decides: 0x01 enters, 0x00 leaves.
    expect_frame(poll(0, Bytes{0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0},
                 acks_but_last(9), "leave");
    EXPECT_FALSE(sio_get_pad_config_mode(0));
    // Out of configuration mode only 0x42 and 0x43 are answered.
    expect_frame(poll(0, {0x01, 0x45, 0x00}), {0xFF, 0x41, 0xFF}, {true, false, false}, "0x45 outside");
}

// 01 43 00 01 00 enters, 01 44 00 01 03 ... switches to analog and locks; the lock holds host requests on
// the same side of the NeGcon boundary; a NeGcon request goes through and clears the lock.
TEST_F(SioPad, AnalogLockAgainstHostRequests)
{
    poll(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    expect_frame(poll(0, Bytes{0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}),
                 {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, acks_but_last(9), "set analog");
    EXPECT_EQ(sio_get_pad_analog(0), 1u);
    EXPECT_TRUE(sio_get_pad_mode_locked(0));
    // Four bytes are enough to leave: the mode changes although the 9-byte reply is cut short
    // after the parameter.
    poll(0, {0x01, 0x43, 0x00, 0x00});
    EXPECT_FALSE(sio_get_pad_config_mode(0));
    // The lock holds the digital request back but does not discard it: it still reads as pending
    // after a full poll.
    sio_request_pad_type(0, 0);
    poll(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 1u);
    EXPECT_EQ(sio_get_pad_type_request(0), 0);
    // Replaces the held request for type 0. The two-byte poll that follows is enough to apply it,
    // and 0xFF then means that no request is pending.
    sio_request_pad_type(0, 3);
    poll(0, {0x01, 0x42});
    EXPECT_EQ(sio_get_pad_analog(0), 3u);
    EXPECT_FALSE(sio_get_pad_mode_locked(0));
    EXPECT_EQ(sio_get_pad_type_request(0), 0xFF);
}

TEST_F(SioPad, TypeRequestsWaitForConfigModeToEnd)
{
    poll(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    sio_request_pad_type(0, 1);
    // Polls while configuration mode is still on, where the request for analog has to stay without
    // effect and the pad remains digital.
    poll(0, {0x01, 0x42, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 0u);
    poll(0, Bytes{0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    // The address byte alone is enough for the waiting request to be applied; no command has to
    // follow.
    poll(0, {0x01});
    EXPECT_EQ(sio_get_pad_analog(0), 1u);
    // Unlock with 0x44 parameter 0x02; 0x44 with 0x00 goes digital and drops a pending request.
    poll(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    sio_request_pad_type(0, 3);
    // Sent while the request for type 3 is pending, so the digital result shows that the guest's
    // own mode change wins over the host's request.
    poll(0, Bytes{0x01, 0x44, 0x00, 0x00, 0x02, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), 0u);
    EXPECT_EQ(sio_get_pad_type_request(0), 0xFF);
    EXPECT_FALSE(sio_get_pad_mode_locked(0));
}

TEST_F(SioPad, RumbleMapAndMotors)
{
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    poll(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    // The reply carries the map as it was before this command, here six 0xFF entries, while the
    // new entries are taken from the same frame. The new map is therefore seen only in the reply
    // to the next 0x4D.
    expect_frame(poll(0, Bytes{0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
                 {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, acks_but_last(9), "map");
    const uint8_t want[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sio_get_pad_rumble_map(0, i), want[i]);
    // Reading the map back shows it.
    expect_frame(poll(0, Bytes{0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
                 {0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, acks_but_last(9), "map again");
    poll(0, Bytes{0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    // Map entry 0 holds 0x00, so the first data byte, 0x40, drives the small motor; entry 1 holds
    // 0x01, so the second, 0xC0, drives the large one. Entries of 0xFF drive nothing. Both levels
    // are kept as sent, and five bytes suffice although the analog reply is longer.
    poll(0, {0x01, 0x42, 0x00, 0x40, 0xC0});
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0x40);
    EXPECT_EQ(large, 0xC0);
    // Either output may be null.
    sio_get_pad_rumble(0, nullptr, nullptr);
    sio_set_pad_connected(0, false);
    // The variables still hold 0x40 and 0xC0, so the zeros must come from this call: an absent pad
    // reports its motors as off.
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(large, 0);
}

TEST_F(SioPad, NegconRefusesEverythingButRead)
{
    sio_set_pad_type(0, 3, 0x80, 0x80, 0x80, 0x80);
    for (uint8_t command : {0x43, 0x45, 0x4D}) {
        // The pad still sends its ID 0x23 while the command arrives, but the missing ACK ends the
        // frame there, so configuration mode cannot be entered.
        const SioFrame f = poll(0, {0x01, command, 0x00});
        EXPECT_EQ(f.rx[1], 0x23) << int(command);
        EXPECT_FALSE(f.ack[1]) << int(command);
    }
    poll(0, Bytes{0x01, 0x42, 0x00, 0x40, 0xC0, 0, 0, 0, 0});
    // Starting from 9 proves that the getter writes the zeros. The motor bytes sent just before
    // have no effect on this pad.
    uint8_t small = 9, large = 9;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(large, 0);
}

TEST_F(SioPad, LegacyConfigReplies)
{
    sio_set_legacy_cfg(true);
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    // In legacy mode 0x43 gets a configuration-style reply, yet the mode is not entered. The
    // commands below are therefore answered without it.
    expect_frame(poll(0, Bytes{0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0},
                 acks_but_last(9), "0x43");
    EXPECT_FALSE(sio_get_pad_config_mode(0));
    struct Case {
        uint8_t command;
        Bytes rx;
    };
    // These replies are given with the parameters all zero. 0x4D answers zeros here, not the
    // stored map.
    const Case k_cases[] = {
        {0x45, {0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}},
        {0x46, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {0x47, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {0x4C, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {0x4D, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : k_cases)
        expect_frame(poll(0, Bytes{0x01, c.command, 0, 0, 0, 0, 0, 0, 0}), c.rx, acks_but_last(9), "legacy");
    for (uint8_t command : {0x44, 0x4F}) {
        const SioFrame f = poll(0, {0x01, command, 0x00});
        EXPECT_FALSE(f.ack[1]) << int(command);
    }
    // Without configuration support the ID itself becomes 0xFF, unlike the NeGcon's refusal, which
    // still shows 0x23.
    sio_set_pad_config_capable(0, false);
    const SioFrame refused = poll(0, {0x01, 0x45});
    EXPECT_EQ(refused.rx[1], 0xFF);
    EXPECT_FALSE(refused.ack[1]);
}

TEST_F(SioPad, JogconSteeringAndConfigReplies)
{
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    EXPECT_TRUE(sio_get_pad_config_capable(0));
    EXPECT_EQ(sio_get_pad_analog_device(0), 2);
    // Sets the reading that the next frame is compared with. Moving from 0x80 to 0x90 then gives
    // an offset of 0x10 and direction 0x01 for right.
    poll(0, Bytes{0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});  // steering 0x80: centre
    sio_set_pad_sticks(0, 0x90, 0x80, 0x80, 0x80);
    expect_frame(poll(0, Bytes{0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}), {0xFF, 0xE3, 0x5A, 0xFF, 0xFF, 0x10, 0x00, 0x01, 0x00},
                 acks_but_last(9), "turn right");
    // The motor nibble from map entry 0 = 0x00, shown in byte 6.
    poll(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    poll(0, Bytes{0x01, 0x4D, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    poll(0, Bytes{0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    // Entry 0 routes this 0x30 to the motor. The next frame sends 0x00 in the same place but still
    // reports 3, so the reply shows what the previous frame set. Its low digit is 0 because the
    // steering has not moved since.
    poll(0, Bytes{0x01, 0x42, 0x00, 0x30, 0, 0, 0, 0, 0});
    expect_frame(poll(0, Bytes{0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}), {0xFF, 0xE3, 0x5A, 0xFF, 0xFF, 0x10, 0x00, 0x30, 0x00},
                 acks_but_last(9), "motor 3");
    poll(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    struct Case {
        Bytes tx;
        Bytes rx;
    };
    // For 0x46, 0x47 and 0x4C the fourth byte sent picks one of two replies. Bytes travel both
    // ways at once, so the choice can only show in later bytes: the pairs differ from the sixth
    // byte on.
    const Case k_cases[] = {
        {{0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}},
        {{0x01, 0x46, 0, 0x00, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0x01, 0x02, 0x00, 0x0A}},
        {{0x01, 0x46, 0, 0x01, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0x01, 0x01, 0x01, 0x14}},
        {{0x01, 0x47, 0, 0x00, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0x02, 0x00, 0x01, 0x00}},
        {{0x01, 0x47, 0, 0x01, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}},
        {{0x01, 0x4C, 0, 0x00, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0x04, 0, 0}},
        {{0x01, 0x4C, 0, 0x01, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0x03, 0, 0, 0}},
    };
    for (const Case &c : k_cases)
        expect_frame(poll(0, c.tx), c.rx, acks_but_last(9), "jogcon config");
}

TEST_F(SioPad, SettersAndGetters)
{
    // The setter without a port acts on port 0, as the slot getter confirms. A port outside 0 and
    // 1 reads as -1.
    sio_set_pad_state(0x1234);
    EXPECT_EQ(sio_get_pad_buttons(), 0x1234u);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x1234);
    EXPECT_EQ(sio_get_pad_buttons_slot(2), -1);
    uint8_t sticks[4] = {};
    // A port that does not exist gives centred sticks, 0x80, written over the zeros in the array.
    sio_get_pad_sticks(5, sticks);
    for (uint8_t s : sticks)
        EXPECT_EQ(s, 0x80);
    sio_get_pad_sticks(0, nullptr);
    uint8_t negcon[3] = {1, 1, 1};
    // For a missing port the NeGcon values are cleared to 0, not centred. The array starts at 1 so
    // that an untouched entry would show.
    sio_get_pad_negcon(4, negcon);
    EXPECT_EQ(negcon[0] | negcon[1] | negcon[2], 0);
    EXPECT_FALSE(sio_get_pad_connected(2));
    EXPECT_EQ(sio_get_pad_analog(3), 0u);
    // A request equal to the current type is no request; out-of-range types mean digital.
    sio_set_pad_type(0, 1, 0x80, 0x80, 0x80, 0x80);
    sio_request_pad_type(0, 1);
    EXPECT_EQ(sio_get_pad_type_request(0), 0xFF);
    sio_request_pad_type(0, 9);
    EXPECT_EQ(sio_get_pad_type_request(0), 0);
    sio_set_pad_type(0, 7, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(sio_get_pad_analog(0), 0u);
    // The older boolean form selects type 1 and stores the four stick values in the order given.
    sio_set_pad_analog(0, true, 1, 2, 3, 4);
    EXPECT_EQ(sio_get_pad_analog(0), 1u);
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[3], 4);
    // The multitap setters are accepted without effect and their getters stay at 0; only the
    // analog flag below is kept.
    sio_set_multitap(1);
    sio_set_multitap_port(1);
    EXPECT_EQ(sio_get_multitap(), 0);
    EXPECT_EQ(sio_get_multitap_port(), 0);
    EXPECT_EQ(sio_pad_on_multitap(), 0);
    sio_set_multitap_analog(true);
    EXPECT_EQ(sio_get_multitap_analog(), 1);
    sio_set_legacy_cfg(true);
    EXPECT_EQ(sio_get_legacy_cfg(), 1);
    // Turning configuration off leaves configuration mode.
    sio_set_legacy_cfg(false);
    // Needs legacy mode off, since 0x43 would otherwise be answered without entering the mode.
    poll(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    EXPECT_TRUE(sio_get_pad_config_mode(0));
    sio_set_pad_config_capable(0, false);
    EXPECT_FALSE(sio_get_pad_config_mode(0));
}

TEST_F(SioPad, NetplayCanonicalState)
{
    // Starts well away from the expected result, with a NeGcon on port 0, every button held and
    // port 1 empty, so that the call has to change both ports.
    sio_set_pad_type(0, 3, 1, 2, 3, 4);
    sio_set_pad_connected(1, false);
    sio_set_pad_state_slot(0, 0x0000);
    sio_netplay_canonicalize_session_pads();
    // Both ports must end up the same: connected digital pads with nothing held (0xFFFF) and the
    // first rumble entry unmapped (0xFF).
    for (int32_t port = 0; port < 2; ++port) {
        EXPECT_TRUE(sio_get_pad_connected(port));
        EXPECT_EQ(sio_get_pad_analog(port), 0u);
        EXPECT_EQ(sio_get_pad_buttons_slot(port), 0xFFFF);
        EXPECT_EQ(sio_get_pad_rumble_map(port, 0), 0xFF);
        EXPECT_EQ(sio_get_pad_analog_device(port), 1);
        EXPECT_TRUE(sio_get_pad_config_capable(port));
    }
}

} // namespace
