// Host pad sampling per guest frame, on virtual gamepads and a scripted keyboard: capture per mode and
// device, key bindings on top of every device, the save-state input guard, the offline pad count, the
// forced word, mod sources and policies, and the road of a press into a guest pad poll.
#include "input/host_pad_sampling.h"
#include "input/input_config.h"
#include "input/mod_controller_source.h"
#include "input/psx_keybinds.h"
#include "input/sio.h"

#include "fakes/core_fakes.h"
#include "fakes/host_fakes.h"
#include "host/host_pause_loops.h"
#include "host/host_shell.h"
#include "host/sdl3/sdl3_timer.h"
#include "sdl_fixture.h"
#include "sio_test_util.h"
#include "temp_dir.h"

#include <string>

namespace {

class HostSampling : public SdlFixture {
protected:
    void SetUp() override
    {
        SdlFixture::SetUp();
        core_fakes_reset();
        host_fakes_reset();
        sio_init();
        player_devices_close_all();
        g_players[0] = PlayerInput{};
        g_players[1] = PlayerInput{};
        controller_deadzone = 3277;
        controller_policy_reset();
        mod_controller_source_reset();
        RAZOveControllerState drained;
        mod_controller_source_sample(0, &drained, nullptr);
        mod_controller_source_sample(1, &drained, nullptr);
        mod_controller_source_begin_frame();
        testing::internal::CaptureStdout();
        load_input_config_file(dir_.file("input.ini"), dir_.path().c_str());
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        player_devices_close_all();
        controller_policy_reset();
        SdlFixture::TearDown();
    }
    VirtualPad &gamepad_player(int slot, const char *name = "Pad", int32_t mode = 1)
    {
        VirtualPad &pad = add_pad(name);
        g_players[slot].kind = k_input_gamepad;
        g_players[slot].mode = mode;
        testing::internal::CaptureStdout();
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
        return pad;
    }
    static PsxNetPad capture(int slot, bool guarded = false, bool want_sticks = false)
    {
        PsxNetPad pad{};
        EXPECT_TRUE(capture_pad_slot_view(slot, &pad, guarded, want_sticks));
        return pad;
    }
    static void guard(int32_t min_from_now, int32_t max_from_now)
    {
        // Right after SDL starts the tick count is below the offsets, and now - 1 can come out as 0, which
        // means "no guard": wait until the offsets cannot reach it.
        while (sdl3::SDL_GetTicks() < 64)
            sdl3::SDL_Delay(4);
        const uint32_t now = uint32_t(sdl3::SDL_GetTicks());
        g_savestate_input_guard_min_until = now + uint32_t(min_from_now);
        g_savestate_input_guard_max_until = now + uint32_t(max_from_now);
    }
    TempDir dir_;
};

TEST_F(HostSampling, CapturePerModeAndDevice)
{
    VirtualPad &pad = gamepad_player(0, "Pad", 2);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTY, -20000);
    PsxNetPad p = capture(0);
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.buttons, 0xFFFF & ~0x0010);  // digital: the stick drives the D-pad
    EXPECT_EQ(p.axis[1], 0x80);
    EXPECT_EQ(p.valid, 1);
    g_players[0].mode = 1;
    p = capture(0);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.buttons, 0xFFFF);  // analog: Up stays released, the stick is reported
    EXPECT_EQ(p.axis[1], 55);      // -20000 past a 3277 dead zone
    // A kind of none has no input and leaves the pad neutral.
    PsxNetPad none{};
    EXPECT_FALSE(capture_pad_slot_view(1, &none, false, false));
    EXPECT_EQ(none.buttons, 0xFFFF);
    EXPECT_FALSE(capture_pad_slot_view(0, nullptr, false, false));
}

TEST_F(HostSampling, WheelInDigitalModeStillSteers)
{
    VirtualPad &pad = gamepad_player(0, "Logitech G29 Racing Wheel", 2);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTX, 32767);
    const PsxNetPad p = capture(0);
    EXPECT_EQ(p.type, 2);
    EXPECT_EQ(p.axis[0], 255);
    PsxNetPad exclusive{};
    ASSERT_TRUE(capture_pad_slot_exclusive(0, &exclusive));
    EXPECT_EQ(exclusive.type, 2);
    EXPECT_EQ(exclusive.axis[0], 255);
}

TEST_F(HostSampling, KeyBindingsAddToEveryDevice)
{
    VirtualPad &pad = gamepad_player(0);
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_EAST, true);  // Circle
    keys_[27] = true;                                  // X: Cross through player 1's key bindings
    EXPECT_EQ(capture(0).buttons, 0xFFFF & ~0x2000 & ~0x4000);
    // A keyboard player: key-bound sticks in analog mode.
    g_players[1].kind = k_input_keyboard;
    keys_[79] = true;  // Right arrow: D-pad Right and left stick right
    const PsxNetPad k = capture(1);
    EXPECT_EQ(k.type, 1);
    EXPECT_EQ(k.axis[0], 255);
    EXPECT_EQ(k.buttons & 0x0020, 0);
    EXPECT_TRUE(netplay_sdl_start_held(0) == false);
    keys_[40] = true;  // Return: Start for keyboard player 2
    EXPECT_TRUE(netplay_sdl_start_held(1));
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_START, true);
    EXPECT_TRUE(netplay_sdl_start_held(0));
    EXPECT_FALSE(netplay_sdl_start_held(2));
}

// From a gamepad press to the byte the guest's pad driver reads through the serial port.
TEST_F(HostSampling, PressReachesTheGuestPoll)
{
    VirtualPad &pad = gamepad_player(0);
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    sample_pad_into_sio();
    // The type request waits for the protocol's safe point: the first poll commits it.
    sio_frame(0, {0x01});
    const SioFrame f = sio_frame(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(f.rx, (std::vector<uint8_t>{0xFF, 0x73, 0x5A, 0xFF, 0xBF, 0xFF, 0x80, 0x80, 0x80}));
    ASSERT_FALSE(g_host_fakes.noted_pads.empty());
    EXPECT_EQ(g_host_fakes.noted_pads[0].buttons, 0xBFFF);
    EXPECT_EQ(g_host_fakes.noted_pads[0].mode, 1);
}

TEST_F(HostSampling, OfflinePadCount)
{
    gamepad_player(0);
    g_players[1].kind = k_input_keyboard;
    struct Case {
        int32_t count;
        size_t sampled;
    };
    const Case k_cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {-4, 1}};
    for (const Case &c : k_cases) {
        g_host_fakes.noted_pads.clear();
        g_offline_pad_count = c.count;
        sample_pad_into_sio();
        EXPECT_EQ(g_host_fakes.noted_pads.size(), c.sampled) << c.count;
    }
    // A player without input is skipped: its port keeps what it had.
    g_players[1].kind = k_input_none;
    sio_set_pad_state_slot(1, 0x1234);
    g_offline_pad_count = 2;
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0x1234);
}

TEST_F(HostSampling, SaveStateInputGuard)
{
    VirtualPad &pad = gamepad_player(0);
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_SOUTH, true);
    // Before its minimum the guard holds even with nothing of the listed inputs held.
    guard(100000, 200000);
    EXPECT_TRUE(pad_ext_guard_active(nullptr));
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[0], 0x80);
    // Past its minimum it lasts only while Return, keypad Enter, Space, L, a player-1 binding or any gamepad
    // button is held; a frame with nothing held ends it.
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_SOUTH, false);
    struct Case {
        const char *what;
        int32_t scancode;  // -1: a gamepad button instead
        bool held;
    };
    const Case k_cases[] = {
        {"Return", 40, true}, {"keypad Enter", 88, true}, {"Space", 44, true}, {"L", 15, true},
        {"X (player 1's Cross)", 27, true}, {"gamepad button", -1, true}, {"M", 16, false},
    };
    for (const Case &c : k_cases) {
        guard(-10, 100000);
        if (c.scancode >= 0)
            keys_[c.scancode] = true;
        else
            pad.button(sdl3::SDL_GAMEPAD_BUTTON_GUIDE, true);
        EXPECT_EQ(pad_ext_guard_active(nullptr), c.held) << c.what;
        EXPECT_EQ(g_savestate_input_guard_max_until != 0, c.held) << c.what;
        if (c.scancode >= 0)
            keys_[c.scancode] = false;
        else
            pad.button(sdl3::SDL_GAMEPAD_BUTTON_GUIDE, false);
    }
    // Never beyond its maximum.
    keys_[40] = true;
    guard(-20, -1);
    EXPECT_FALSE(pad_ext_guard_active(nullptr));
    EXPECT_EQ(g_savestate_input_guard_min_until, 0u);
    g_savestate_input_guard_max_until = 0;
    EXPECT_FALSE(pad_ext_guard_active(nullptr));
}

TEST_F(HostSampling, ForcedWord)
{
    struct Case {
        const char *what;
        int32_t mode;
        const char *name;  // null: no gamepad
        uint16_t word;
        uint8_t x, y, type;
    };
    const Case k_cases[] = {
        {"Left and Right", 1, nullptr, uint16_t(0xFFFF & ~0x0080 & ~0x0020), 255, 128, 1},
        {"Left and Up", 1, nullptr, uint16_t(0xFFFF & ~0x0080 & ~0x0010), 0, 0, 1},
        {"Down", 1, nullptr, uint16_t(0xFFFF & ~0x0040), 128, 255, 1},
        {"digital", 2, nullptr, uint16_t(0xFFFF & ~0x0080), 128, 128, 0},
        {"wheel", 1, "G923 Wheel", uint16_t(0xFFFF & ~0x0020), 255, 128, 2},
    };
    for (const Case &c : k_cases) {
        player_devices_close_all();
        pads_.clear();
        g_players[0] = PlayerInput{};
        g_players[0].kind = k_input_keyboard;
        g_players[0].mode = c.mode;
        if (c.name)
            gamepad_player(0, c.name, c.mode);
        g_host_fakes.noted_pads.clear();
        apply_input_override_to_sio(c.word);
        uint8_t sticks[4];
        sio_get_pad_sticks(0, sticks);
        EXPECT_EQ(sticks[0], c.x) << c.what;
        EXPECT_EQ(sticks[1], c.y) << c.what;
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.word) << c.what;
        ASSERT_EQ(g_host_fakes.noted_pads.size(), 1u) << c.what;
        EXPECT_EQ(g_host_fakes.noted_pads[0].mode, c.type) << c.what;
    }
    // The self-check's masher replaces live input.
    g_host_fakes.mash = 1;
    g_host_fakes.mash_word = 0xFFF7;
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);
}

TEST_F(HostSampling, ModSourceAndPolicies)
{
    gamepad_player(0);
    static int policy_calls;
    policy_calls = 0;
    const RAZOveControllerSource source = [](RAZOveControllerState *s) -> int32_t {
        *s = {28, 0xFFEF, 10, 20, 30, 40, 0};
        return 1;
    };
    ASSERT_TRUE(psx_mod_set_controller_source(0, source));
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFEF);
    EXPECT_EQ(sio_get_pad_type_request(0), 0);  // analog 0: a digital pad
    uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[0], 0x80);
    ASSERT_TRUE(psx_mod_set_controller_source(0, nullptr));
    mod_controller_source_begin_frame();
    // Policies: the answer decides the mode; other answers are reported and ignored.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(psx_mod_set_controller_presentation_policy(2, [](const RAZOveControllerPolicyInput *) { return 1u; },
                                                             1, true));
    EXPECT_FALSE(psx_mod_set_controller_mode_override(0, 3));
    const std::string rejected = testing::internal::GetCapturedStderr();
    EXPECT_NE(rejected.find("korvalith: mod rejected controller-presentation policy (player 2, initial mode 1)"),
              std::string::npos);
    EXPECT_NE(rejected.find("korvalith: mod rejected controller-mode override (player 0, mode 3)"), std::string::npos);
    ASSERT_TRUE(psx_mod_set_controller_presentation_policy(
        0,
        [](const RAZOveControllerPolicyInput *in) -> uint32_t {
            ++policy_calls;
            EXPECT_EQ(in->struct_size, 48u);
            EXPECT_EQ(in->player_number, 1u);
            return policy_calls == 1 ? 2u : 9u;
        },
        1, false));
    PsxNetPad p = capture(0);
    EXPECT_EQ(p.type, 0);  // the policy chose digital
    testing::internal::CaptureStderr();
    p = capture(0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "korvalith: mod controller policy returned invalid mode 9 (player 1)"),
              std::string::npos);
    EXPECT_EQ(p.type, 1);  // the configured mode stays
    EXPECT_EQ(assert_sio_pad_profile(0, false), 2);  // the policy's current mode
    EXPECT_FALSE(sio_get_pad_config_capable(0));
    ASSERT_TRUE(psx_mod_set_controller_mode_override(1, 2));
    controller_policy_reset();
    EXPECT_EQ(g_mod_controller_mode_override[1], -1);
    EXPECT_EQ(g_mod_controller_policy[0].callback, nullptr);
}

TEST_F(HostSampling, HostExtrasAndLocalSticks)
{
    EXPECT_EQ(pad_trigger_byte(-5), 0);
    EXPECT_EQ(pad_trigger_byte(0), 0);
    EXPECT_EQ(pad_trigger_byte(1), 0);
    EXPECT_EQ(pad_trigger_byte(16384), 128);
    EXPECT_EQ(pad_trigger_byte(32766), 255);
    EXPECT_EQ(pad_trigger_byte(32767), 255);
    uint32_t flags = 9, left = 9, right = 9;
    pad_ext_host_extras(nullptr, 0, &flags, &left, &right);
    EXPECT_EQ(flags, 0u);
    VirtualPad &pad = gamepad_player(0);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
    pad_ext_host_extras(nullptr, 0, &flags, &left, &right);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(left, 255u);
    EXPECT_EQ(right, 0u);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTX, -32768);
    EXPECT_EQ(p1_host_axis_value(nullptr, 0), -32768);
    EXPECT_EQ(p1_host_axis_value(nullptr, 6), 0);
    uint8_t out[4] = {};
    ASSERT_TRUE(psx_mod_read_local_pad_sticks(0, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(psx_mod_read_local_pad_sticks(1, out));  // player 2 has no device
    EXPECT_FALSE(psx_mod_read_local_pad_sticks(2, out));
    EXPECT_FALSE(psx_mod_read_local_pad_sticks(0, nullptr));
    g_host_fakes.netplay_active = 1;
    EXPECT_FALSE(psx_mod_read_local_pad_sticks(0, out));
    EXPECT_EQ(out[0], 0x80);
}

} // namespace
