// Player devices on SDL2 virtual joysticks: assignment in list order and by preferred GUID, removal and
// re-assignment, wheel detection by name, the SIO pad profile, the button and stick conversions through
// the controller maps, and claimed buttons.
#include "input/input_config.h"
#include "input/player_devices.h"
#include "input/sio.h"

#include "fakes/core_fakes.h"
#include "fakes/host_fakes.h"
#include "host/host_frame.h"
#include "sdl_fixture.h"
#include "temp_dir.h"

#include <string>

namespace {

// Each test starts from the same state: fake services reset, SIO initialised, both players at
// their defaults and no config text. gtest builds a new fixture object per test, so dir_ and pads_
// are not shared between tests.
class PlayerDevices : public SdlFixture {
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
        // Later tests count on this value: a deflection of 3000 lies inside it, one of 4000 beyond
        // it.
        controller_deadzone = 3277;
        controller_anti_deadzone = 0;
        load_config("");
    }
    void TearDown() override
    {
        // The players' gamepads are closed while SDL still runs; the base TearDown then detaches
        // the virtual pads and quits the subsystems.
        player_devices_close_all();
        SdlFixture::TearDown();
    }
    // With empty text no file is written, so the loader gets a path the fixture has not filled. A
    // test may call this again after SetUp to load its own text.
    void load_config(const std::string &text)
    {
        if (!text.empty())
            write_file(dir_.file("input.ini"), text);
        // The loader's output is caught and dropped. The capture has to end here, because gtest
        // allows only one stdout capture at a time and several tests start their own.
        testing::internal::CaptureStdout();
        load_input_config_file(dir_.file("input.ini"), dir_.path().c_str());
        testing::internal::GetCapturedStdout();
    }
    // Sets only the kind; nothing is opened until refresh_player_devices runs.
    static void gamepad_players(int n)
    {
        for (int i = 0; i < n; ++i)
            g_players[i].kind = k_input_gamepad;
    }
    // The word is active low: 0xFFFF means nothing pressed and a pressed button clears its bit.
    // The cast also turns the result -1 (no usable input) into 0xFFFF, so a test for -1 must call
    // pad_buttons_for itself. The slot counts from 0 here, the second argument from 1.
    static uint16_t buttons(int slot, bool analog)
    {
        return uint16_t(pad_buttons_for(g_players[slot], slot + 1, analog));
    }
    TempDir dir_;
};

TEST_F(PlayerDevices, IdenticalGamepadsGoToPlayersInListOrder)
{
    VirtualPad &a = add_pad("Twin Pad");
    // The same name gives the same product id and so the same GUID, which leaves only the list
    // order to tell the pads apart.
    VirtualPad &b = add_pad("Twin Pad");
    gamepad_players(2);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].joystick_id, int32_t(a.id));
    EXPECT_EQ(g_players[1].joystick_id, int32_t(b.id));
    EXPECT_STREQ(g_players[0].device, g_players[1].device);
    // A GUID is 16 bytes, written as two hex digits each.
    EXPECT_EQ(std::strlen(g_players[0].device), 32u);
    EXPECT_NE(out.find("korvalith runtime: opened controller for slot: Twin Pad\n"), std::string::npos);
    EXPECT_TRUE(sio_get_pad_connected(0));
    EXPECT_TRUE(sio_get_pad_connected(1));
    EXPECT_EQ(sio_get_pad_analog(0), 1u);  // mode 1: DualShock
    // A second refresh keeps both.
    refresh_player_devices();
    // Both players now prefer the same GUID, so a match by GUID alone would hand pad a to both.
    EXPECT_EQ(g_players[0].joystick_id, int32_t(a.id));
    EXPECT_EQ(g_players[1].joystick_id, int32_t(b.id));
}

TEST_F(PlayerDevices, RemovingPlayerTwosGamepadReassignsBoth)
{
    VirtualPad &a = add_pad("Pad A");
    VirtualPad &b = add_pad("Pad B");
    gamepad_players(2);
    refresh_player_devices();
    ASSERT_EQ(g_players[1].joystick_id, int32_t(b.id));
    // The id is copied first because detach sets b.id to 0.
    const int32_t removed = int32_t(b.id);
    b.detach();
    player_devices_gamepad_removed(removed);
    EXPECT_EQ(g_players[0].joystick_id, int32_t(a.id));  // re-opened
    EXPECT_NE(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[1].joystick_id, -1);
    EXPECT_EQ(g_players[1].gamepad, nullptr);
    // A device nobody holds changes nothing.
    sdl3::SDL_Gamepad *held = g_players[0].gamepad;
    player_devices_gamepad_removed(int32_t(a.id) + 100);
    EXPECT_EQ(g_players[0].gamepad, held);
}

TEST_F(PlayerDevices, PreferredGuidAndKinds)
{
    // List order alone would pick this pad, so getting the second one shows that the preferred
    // GUID wins.
    add_pad("First Pad");
    VirtualPad &second = add_pad("Second Pad");
    char guid[33];
    sdl3::SDL_GUIDToString(sdl3::SDL_GetJoystickGUIDForID(second.id), guid, sizeof guid);
    gamepad_players(1);
    std::snprintf(g_players[0].device, sizeof g_players[0].device, "%s", guid);
    refresh_player_devices();
    EXPECT_EQ(g_players[0].joystick_id, int32_t(second.id));
    // A preferred device that is not connected: the first free gamepad, whose GUID then names the device.
    player_devices_close_all();
    std::snprintf(g_players[0].device, sizeof g_players[0].device, "00000000000000000000000000000000");
    refresh_player_devices();
    // pads_ keeps the order of the add_pad calls, so index 0 is First Pad.
    EXPECT_EQ(g_players[0].joystick_id, int32_t(pads_[0]->id));
    EXPECT_STRNE(g_players[0].device, "00000000000000000000000000000000");
    // Turning the player into a keyboard player closes its gamepad.
    g_players[0].kind = k_input_keyboard;
    refresh_player_devices();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    // Digital mode presents a digital pad.
    g_players[0].kind = k_input_gamepad;
    // The keyboard step left the player without a gamepad, so this refresh has to open one again
    // as well as apply the mode.
    g_players[0].mode = 2;
    refresh_player_devices();
    EXPECT_EQ(sio_get_pad_analog(0), 0u);
    EXPECT_FALSE(sio_get_pad_config_capable(0));
}

TEST_F(PlayerDevices, WheelNamesMakeAJogcon)
{
    struct Case {
        const char *name;
        bool wheel;
    };
    // Names in capitals count as wheels too, while a name that merely shares the start of a model
    // name does not.
    const Case k_cases[] = {
        {"MegaCorp DRIVING FORCE Pro", true}, {"Logitech G29", true}, {"FANATEC CSL", true},
        {"Racing Wheel", true},                {"Plain Pad", false},   {"G2 Controller", false},
    };
    for (const Case &c : k_cases) {
        // The player's handle is closed before its pad is destroyed, and each pass then sees a
        // single device.
        player_devices_close_all();
        pads_.clear();
        add_pad(c.name);
        g_players[0].kind = k_input_gamepad;
        // The last pass left the GUID of a pad that is gone; without this the player would start
        // with a stale preference.
        g_players[0].device[0] = '\0';
        testing::internal::CaptureStdout();
        refresh_player_devices();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_players[0].wheel != 0, c.wheel) << c.name;
        // Comparing the search result with c.wheel also checks that the message is absent for
        // ordinary pads.
        EXPECT_EQ(out.find("korvalith runtime: steering wheel detected for slot 1; using JogCon SIO input\n") !=
                      std::string::npos,
                  c.wheel)
            << c.name;
        EXPECT_EQ(sio_get_pad_analog(0), c.wheel ? 2u : 1u) << c.name;
    }
}

TEST_F(PlayerDevices, ButtonsThroughTheMap)
{
    VirtualPad &pad = add_pad("Pad");
    gamepad_players(1);
    refresh_player_devices();
    EXPECT_EQ(buttons(0, true), 0xFFFF);
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_SOUTH, true);
    // Pressing South clears bit 14, so the word becomes 0xBFFF.
    EXPECT_EQ(buttons(0, true), 0xFFFF & ~0x4000);
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_SOUTH, false);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
    EXPECT_EQ(buttons(0, true), 0xFFFF & ~0x0100);
    // -32768 is the released position of a trigger; back there, it no longer clears 0x0100 in the
    // checks that follow.
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
    // The left stick pushed up: the D-pad's Up in digital mode only.
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTY, -20000);
    EXPECT_EQ(buttons(0, true), 0xFFFF);
    EXPECT_EQ(buttons(0, false), 0xFFFF & ~0x0010);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTY, -3000);  // inside the dead zone
    EXPECT_EQ(buttons(0, false), 0xFFFF);
    // The stick still stands at -3000: inside the shared 3277, but outside 2000, so Up is pressed
    // without any new input.
    g_players[0].dead_zone = 2000;  // the player's own dead zone
    EXPECT_EQ(buttons(0, false), 0xFFFF & ~0x0010);
    // Claimed buttons of player 1 press nothing.
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTY, 0);
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_START, true);
    // The mask is indexed by SDL gamepad button number, not by bit of the pad word: Start is
    // button 6, so the mask is 0x40, while its pad bit is 0x0008.
    g_p1_claimed_buttons = 1u << sdl3::SDL_GAMEPAD_BUTTON_START;
    EXPECT_EQ(buttons(0, true), 0xFFFF);
    g_p1_claimed_buttons = 0;
    EXPECT_EQ(buttons(0, true), 0xFFFF & ~0x0008);
    // No usable input.
    PlayerInput none;
    // Compared without the buttons helper, whose cast would make this look like an idle pad.
    EXPECT_EQ(pad_buttons_for(none, 2, true), -1);
}

TEST_F(PlayerDevices, SticksConvertedOrEmulated)
{
    VirtualPad &pad = add_pad("Pad");
    gamepad_players(1);
    refresh_player_devices();
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTX, 32767);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_RIGHTY, -32768);
    // The order is left X, left Y, right X, right Y; 0 is left or up, 128 the centre and 255 right
    // or down.
    uint8_t sticks[4] = {};
    pad_sticks_for(g_players[0], sticks);
    EXPECT_EQ(sticks[0], 255);
    EXPECT_EQ(sticks[1], 128);
    EXPECT_EQ(sticks[2], 128);
    EXPECT_EQ(sticks[3], 0);
    // With ls_up remapped to a button the left stick is emulated: 0, 128 or 255 only.
    apply_sources_to_map("ls_up", "y");
    // A plain conversion would give (20000 + 32768) / 256 = 206; the emulated stick goes straight
    // to 255.
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTX, 20000);
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_NORTH, true);
    pad_sticks_for(g_players[0], sticks);
    EXPECT_EQ(sticks[0], 255);
    EXPECT_EQ(sticks[1], 0);
    controller_anti_deadzone = 8000;
    // The right stick is not remapped, so it is still converted. The expected 94 fits a rescale of
    // the range past the dead zone onto the range above the floor: 8000 + 723 * 24767 / 29490 =
    // 8607, and (32768 - 8607) / 256 = 94. Unlifted, -4000 would give 112.
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_RIGHTY, -4000);
    pad_sticks_for(g_players[0], sticks);
    EXPECT_EQ(sticks[3], 94);  // just out of the dead zone, lifted to the floor
}

TEST_F(PlayerDevices, DisabledMappingPressesNothing)
{
    load_config("[controller]\nenabled = off\n");
    VirtualPad &pad = add_pad("Pad");
    gamepad_players(1);
    refresh_player_devices();
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTX, 32767);
    // Digital mode is asked for so that the deflected stick could also show up as a D-pad press.
    EXPECT_EQ(buttons(0, false), 0xFFFF);
    uint8_t sticks[4] = {};
    pad_sticks_for(g_players[0], sticks);
    for (uint8_t s : sticks)
        EXPECT_EQ(s, 128);
}

TEST(LauncherSource, DeviceTexts)
{
    struct Case {
        const char *text;
        int32_t kind;
    };
    // Case and surrounding blanks do not matter, null counts as empty, and text that is no known
    // word, such as the start of a GUID, means a gamepad.
    const Case k_cases[] = {{"", 0},         {"none", 0},     {"  NONE \t", 0}, {"keyboard", 1},
                            {" Keyboard ", 1}, {"auto", 2},   {"gamepad", 2},   {"030000005e040000", 2},
                            {nullptr, 0}};
    for (const Case &c : k_cases)
        EXPECT_EQ(KorvalithV4::launcher_source_from_device(c.text), c.kind) << (c.text ? c.text : "(null)");
}

} // namespace
