// The SDL3-shaped input layer over SDL2: the numbering map pinned against SDL2's own constants, then live
// SDL (dummy video driver, virtual joysticks): device events with instance ids, gamepad queries, rumble,
// sensors, names, events pushed and polled, window events and flags.
#include "host/sdl3/sdl3_input_map.h"

#include "host/sdl3/sdl3_timer.h"
#include "sdl_fixture.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <set>

namespace {

// Each row is mapped to SDL3 and then back. A result of 0 marks an SDL2 event that has no SDL3
// counterpart.
TEST(Sdl3Map, EventTypes)
{
    // sub matters for window and display events, which SDL2 groups under one type with a subtype;
    // SDL3 gives each of them a type of its own. Other rows leave it at 0.
    struct Case {
        uint32_t sdl2;
        uint8_t sub;
        uint32_t sdl3;
    };
    // Some rows give the SDL3 value as a literal, which pins the number itself: a wrong constant
    // in the layer's header would otherwise agree with a map built from it. The last row shows
    // that user events keep their offset.
    const Case k_cases[] = {
        {SDL_QUIT, 0, sdl3::SDL_EVENT_QUIT},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_SHOWN, sdl3::SDL_EVENT_WINDOW_SHOWN},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_HIDDEN, 0x203},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_MINIMIZED, 0x209},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED, 0x20E},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST, 0x20F},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE, sdl3::SDL_EVENT_WINDOW_CLOSE_REQUESTED},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED, sdl3::SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESIZED, sdl3::SDL_EVENT_WINDOW_RESIZED},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_ENTER, sdl3::SDL_EVENT_WINDOW_MOUSE_ENTER},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_TAKE_FOCUS, 0},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_NONE, 0},
        {SDL_DISPLAYEVENT, SDL_DISPLAYEVENT_CONNECTED, sdl3::SDL_EVENT_DISPLAY_ADDED},
        {SDL_SYSWMEVENT, 0, 0},
        {SDL_KEYDOWN, 0, 0x300},
        {SDL_KEYUP, 0, 0x301},
        {SDL_TEXTINPUT, 0, sdl3::SDL_EVENT_TEXT_INPUT},
        {SDL_TEXTEDITING_EXT, 0, sdl3::SDL_EVENT_TEXT_EDITING},
        {SDL_MOUSEMOTION, 0, 0x400},
        {SDL_MOUSEBUTTONDOWN, 0, 0x401},
        {SDL_MOUSEWHEEL, 0, sdl3::SDL_EVENT_MOUSE_WHEEL},
        {SDL_JOYDEVICEADDED, 0, sdl3::SDL_EVENT_JOYSTICK_ADDED},
        {SDL_CONTROLLERAXISMOTION, 0, sdl3::SDL_EVENT_GAMEPAD_AXIS_MOTION},
        {SDL_CONTROLLERDEVICEADDED, 0, 0x653},
        {SDL_CONTROLLERDEVICEREMOVED, 0, 0x654},
        {SDL_CONTROLLERSENSORUPDATE, 0, sdl3::SDL_EVENT_GAMEPAD_SENSOR_UPDATE},
        {SDL_DOLLARGESTURE, 0, 0},
        {SDL_MULTIGESTURE, 0, 0},
        {SDL_FINGERDOWN, 0, sdl3::SDL_EVENT_FINGER_DOWN},
        {SDL_DROPFILE, 0, sdl3::SDL_EVENT_DROP_FILE},
        {SDL_AUDIODEVICEADDED, 0, sdl3::SDL_EVENT_AUDIO_DEVICE_ADDED},
        {SDL_USEREVENT + 7, 0, sdl3::SDL_EVENT_USER + 7},
    };
    for (const Case &c : k_cases) {
        // sub is widened to int because a uint8_t would be printed as a character.
        EXPECT_EQ(sdl3::sdl3_event_type_from_sdl2(c.sdl2, c.sub), c.sdl3) << std::hex << c.sdl2 << " " << int(c.sub);
        // 0 has nothing to map back to, and the extended text-editing event shares its SDL3 type
        // with the plain one, so the way back cannot return both.
        if (!c.sdl3 || c.sdl2 == SDL_TEXTEDITING_EXT)
            continue;
        uint32_t back = 0;
        // Starting from 0xFF shows that the subtype is written even for events without one, where
        // 0 is expected.
        uint8_t sub = 0xFF;
        ASSERT_TRUE(sdl3::sdl3_event_type_to_sdl2(c.sdl3, &back, &sub)) << std::hex << c.sdl3;
        EXPECT_EQ(back, c.sdl2) << std::hex << c.sdl3;
        EXPECT_EQ(sub, c.sub) << std::hex << c.sdl3;
    }
    // These exist only in SDL3, so the reverse map refuses them; on this path it also has to cope
    // with null outputs.
    EXPECT_FALSE(sdl3::sdl3_event_type_to_sdl2(sdl3::SDL_EVENT_MOUSE_ADDED, nullptr, nullptr));
    EXPECT_FALSE(sdl3::sdl3_event_type_to_sdl2(sdl3::SDL_EVENT_SYSTEM_THEME_CHANGED, nullptr, nullptr));
}

TEST(Sdl3Map, WindowFlags)
{
    struct Case {
        uint32_t sdl2;
        uint64_t sdl3;
    };
    // Rows with two flags check that each bit is translated and the results merged. SDL2's desktop
    // fullscreen is the fullscreen bit plus another one, and both forms end as the single SDL3
    // flag.
    const Case k_cases[] = {
        {SDL_WINDOW_SHOWN, 0},  // SDL3 has no "shown" flag (its 0x4 is "occluded")
        {SDL_WINDOW_FULLSCREEN, sdl3::SDL_WINDOW_FULLSCREEN},
        {SDL_WINDOW_FULLSCREEN_DESKTOP, sdl3::SDL_WINDOW_FULLSCREEN},
        {SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED, sdl3::SDL_WINDOW_HIDDEN | sdl3::SDL_WINDOW_MINIMIZED},
        {SDL_WINDOW_INPUT_FOCUS, 0x200},
        {SDL_WINDOW_ALWAYS_ON_TOP, 0x10000},
        {SDL_WINDOW_ALLOW_HIGHDPI, sdl3::SDL_WINDOW_HIGH_PIXEL_DENSITY},
        {SDL_WINDOW_FOREIGN, sdl3::SDL_WINDOW_EXTERNAL},
        {SDL_WINDOW_VULKAN | SDL_WINDOW_OPENGL, sdl3::SDL_WINDOW_VULKAN | sdl3::SDL_WINDOW_OPENGL},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(sdl3::sdl3_window_flags_from_sdl2(c.sdl2), c.sdl3) << std::hex << c.sdl2;
    // SDL3's occluded bit is 0x4, which is "shown" in SDL2, so copying the bits would report a
    // shown window. Flags without a counterpart are dropped.
    EXPECT_EQ(sdl3::sdl3_window_flags_to_sdl2(sdl3::SDL_WINDOW_OCCLUDED | sdl3::SDL_WINDOW_MOUSE_RELATIVE_MODE), 0u);
    // Always-on-top moves from 0x10000 to 0x8000, while resizable is 0x20 on both sides. Copied
    // unchanged, 0x10000 would mean skip-taskbar in SDL2.
    EXPECT_EQ(sdl3::sdl3_window_flags_to_sdl2(sdl3::SDL_WINDOW_ALWAYS_ON_TOP | sdl3::SDL_WINDOW_RESIZABLE),
              uint32_t(SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_RESIZABLE));
}

TEST(Sdl3Map, GamepadButtonsAndAxes)
{
    // Signed, so that -1 can stand for a button with no counterpart.
    struct Case {
        int32_t sdl2;
        int32_t sdl3;
    };
    // SDL2 numbers the paddles, SDL3 names them by side, and the sides alternate. The final row is
    // one past SDL2's last button and must give -1.
    const Case k_buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, sdl3::SDL_GAMEPAD_BUTTON_SOUTH},
        {SDL_CONTROLLER_BUTTON_B, sdl3::SDL_GAMEPAD_BUTTON_EAST},
        {SDL_CONTROLLER_BUTTON_X, sdl3::SDL_GAMEPAD_BUTTON_WEST},
        {SDL_CONTROLLER_BUTTON_Y, sdl3::SDL_GAMEPAD_BUTTON_NORTH},
        {SDL_CONTROLLER_BUTTON_BACK, sdl3::SDL_GAMEPAD_BUTTON_BACK},
        {SDL_CONTROLLER_BUTTON_GUIDE, sdl3::SDL_GAMEPAD_BUTTON_GUIDE},
        {SDL_CONTROLLER_BUTTON_START, sdl3::SDL_GAMEPAD_BUTTON_START},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, sdl3::SDL_GAMEPAD_BUTTON_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, sdl3::SDL_GAMEPAD_BUTTON_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, sdl3::SDL_GAMEPAD_BUTTON_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_MISC1, sdl3::SDL_GAMEPAD_BUTTON_MISC1},
        {SDL_CONTROLLER_BUTTON_PADDLE1, sdl3::SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1},  // Elite P1
        {SDL_CONTROLLER_BUTTON_PADDLE2, sdl3::SDL_GAMEPAD_BUTTON_LEFT_PADDLE1},   // Elite P3
        {SDL_CONTROLLER_BUTTON_PADDLE3, sdl3::SDL_GAMEPAD_BUTTON_RIGHT_PADDLE2},  // Elite P2
        {SDL_CONTROLLER_BUTTON_PADDLE4, sdl3::SDL_GAMEPAD_BUTTON_LEFT_PADDLE2},   // Elite P4
        {SDL_CONTROLLER_BUTTON_TOUCHPAD, sdl3::SDL_GAMEPAD_BUTTON_TOUCHPAD},
        {SDL_CONTROLLER_BUTTON_MAX, -1},
    };
    for (const Case &c : k_buttons)
        EXPECT_EQ(sdl3::sdl3_gamepad_button_from_sdl2(c.sdl2), c.sdl3) << c.sdl2;
    // SDL2 has a single misc button, so these five have no way back. The loop relies on their
    // numbers being consecutive, 21 to 25.
    for (int32_t b = sdl3::SDL_GAMEPAD_BUTTON_MISC2; b <= sdl3::SDL_GAMEPAD_BUTTON_MISC6; ++b)
        EXPECT_EQ(sdl3::sdl3_gamepad_button_to_sdl2(b), -1) << b;
    EXPECT_EQ(sdl3::sdl3_gamepad_axis_from_sdl2(SDL_CONTROLLER_AXIS_TRIGGERLEFT), sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    EXPECT_EQ(sdl3::sdl3_gamepad_axis_to_sdl2(sdl3::SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // The right trigger is axis 5, the last one, so 6 is the first invalid number.
    EXPECT_EQ(sdl3::sdl3_gamepad_axis_to_sdl2(6), -1);
    struct Name {
        const char *text;
        int32_t button;
    };
    // The lookup takes SDL's mapping names in either case, so DPUP is 11. A positional name such
    // as south is not one of them and gives -1, as does empty text.
    const Name k_names[] = {{"a", 0}, {"DPUP", 11}, {"paddle1", 16}, {"misc2", 21}, {"misc6", 25},
                            {"start", 6}, {"south", -1}, {"", -1}};
    for (const Name &n : k_names)
        EXPECT_EQ(sdl3::SDL_GetGamepadButtonFromString(n.text), n.button) << n.text;
    // A sign in front, as used for half an axis, is skipped and not reported; a sign at the end
    // makes the name invalid.
    EXPECT_EQ(sdl3::SDL_GetGamepadAxisFromString("-LeftY"), sdl3::SDL_GAMEPAD_AXIS_LEFTY);
    EXPECT_EQ(sdl3::SDL_GetGamepadAxisFromString("+righttrigger"), sdl3::SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
    EXPECT_EQ(sdl3::SDL_GetGamepadAxisFromString("leftx+"), sdl3::SDL_GAMEPAD_AXIS_INVALID);
    EXPECT_STREQ(sdl3::SDL_GetGamepadStringForButton(sdl3::SDL_GAMEPAD_BUTTON_MISC3), "misc3");
    EXPECT_STREQ(sdl3::SDL_GetGamepadStringForAxis(sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER), "lefttrigger");
    // The count is one past the last button and yields null, not an empty string.
    EXPECT_EQ(sdl3::SDL_GetGamepadStringForButton(sdl3::SDL_GAMEPAD_BUTTON_COUNT), nullptr);
}

using Sdl3Live = SdlFixture;

// SDL2 queues device-added events with a list index; the layer hands out the instance id, even after the
// list has changed before the event is polled.
TEST_F(Sdl3Live, DeviceEventsCarryInstanceIds)
{
    VirtualPad &a = add_pad("Pad A");
    VirtualPad &b = add_pad("Pad B");
    // Kept aside because detach clears a.id.
    const uint32_t a_id = a.id;
    // Pad A goes before any event is polled, so the queue holds its arrival as well as its
    // removal.
    a.detach();
    std::vector<uint32_t> added, removed;
    sdl3::SDL_Event e;
    while (sdl3::SDL_PollEvent(&e)) {
        if (e.type == sdl3::SDL_EVENT_GAMEPAD_ADDED)
            added.push_back(e.gdevice.which);
        if (e.type == sdl3::SDL_EVENT_GAMEPAD_REMOVED)
            removed.push_back(e.gdevice.which);
        // 0x200 is SDL2's collective window type; seeing it here would mean an event came through
        // untranslated.
        EXPECT_NE(e.type, uint32_t(SDL_WINDOWEVENT));
    }
    // Pad A's arrival is still reported under its own id. Looked up at poll time, index 0 would by
    // now mean pad B and index 1 nothing.
    EXPECT_EQ(added, (std::vector<uint32_t>{a_id, b.id}));  // ids, not the list indices 0 and 1
    EXPECT_EQ(removed, (std::vector<uint32_t>{a_id}));
    int count = 0;
    sdl3::SDL_JoystickID *ids = sdl3::SDL_GetGamepads(&count);
    // Must hold before the list is indexed.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], b.id);
    // The list ends with a 0 after its last id, so it can be walked without the count.
    EXPECT_EQ(ids[1], 0u);
    // The caller owns the list and releases it with SDL_free.
    sdl3::SDL_free(ids);
    EXPECT_TRUE(sdl3::SDL_IsGamepad(b.id));
    EXPECT_FALSE(sdl3::SDL_IsGamepad(a_id));
    EXPECT_TRUE(sdl3::SDL_IsJoystickVirtual(b.id));
    EXPECT_STREQ(sdl3::SDL_GetGamepadNameForID(b.id), "Pad B");
    EXPECT_EQ(sdl3::SDL_OpenGamepad(a_id), nullptr);
}

TEST_F(Sdl3Live, GamepadQueriesRumbleAndSensors)
{
    VirtualPad &pad = add_pad("Rumble Pad");
    sdl3::SDL_Gamepad *g = sdl3::SDL_OpenGamepad(pad.id);
    ASSERT_NE(g, nullptr) << sdl3::SDL_GetError();
    // The lookup by id finds gamepads that are open and returns the same handle; after the close
    // below it gives null.
    EXPECT_EQ(sdl3::SDL_GetGamepadFromID(pad.id), g);
    EXPECT_EQ(sdl3::SDL_GetGamepadID(g), pad.id);
    EXPECT_TRUE(sdl3::SDL_GamepadConnected(g));
    EXPECT_STREQ(sdl3::SDL_GetGamepadName(g), "Rumble Pad");
    char a[33], b[33];
    // The GUID must be the same whether it is read from the open handle or by instance id.
    sdl3::SDL_GUIDToString(sdl3::SDL_GetJoystickGUID(sdl3::SDL_GetGamepadJoystick(g)), a, sizeof a);
    sdl3::SDL_GUIDToString(sdl3::SDL_GetJoystickGUIDForID(pad.id), b, sizeof b);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(std::strlen(a), 32u);
    EXPECT_EQ(std::string(a).find_first_not_of("0123456789abcdef"), std::string::npos);
    // Room for two GUID bytes, four digits, plus the terminator: the text is cut short and still
    // terminated.
    char shortbuf[5];
    sdl3::SDL_GUIDToString(sdl3::SDL_GetJoystickGUIDForID(pad.id), shortbuf, sizeof shortbuf);
    EXPECT_EQ(std::strlen(shortbuf), 4u);
    pad.button(sdl3::SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1, true);
    pad.axis(sdl3::SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    EXPECT_TRUE(sdl3::SDL_GetGamepadButton(g, sdl3::SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1));
    // MISC2 has no SDL2 button behind it, so the query answers false.
    EXPECT_FALSE(sdl3::SDL_GetGamepadButton(g, sdl3::SDL_GAMEPAD_BUTTON_MISC2));
    EXPECT_EQ(sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 32767);
    // The raw axis rests at -32768, but a gamepad trigger is reported from 0 to 32767, so released
    // reads as 0.
    EXPECT_EQ(sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER), 0);
    EXPECT_TRUE(sdl3::SDL_GamepadHasAxis(g, sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
    EXPECT_TRUE(sdl3::SDL_RumbleGamepad(g, 1000, 65535, 100));
    // The call arrives through the virtual pad's callback. It is checked at once, because SDL
    // stops the motor through the same callback when the 100 ms have run out.
    ASSERT_EQ(pad.rumble.size(), 1u);
    EXPECT_EQ(pad.rumble[0].low, 1000);
    EXPECT_EQ(pad.rumble[0].high, 65535);
    // The virtual pad has no sensors, so enabling, reading and asking for the rate have to report
    // failure or 0.
    EXPECT_FALSE(sdl3::SDL_GamepadHasSensor(g, sdl3::SDL_SENSOR_GYRO));
    EXPECT_FALSE(sdl3::SDL_SetGamepadSensorEnabled(g, sdl3::SDL_SENSOR_ACCEL, true));
    float data[3] = {};
    EXPECT_FALSE(sdl3::SDL_GetGamepadSensorData(g, sdl3::SDL_SENSOR_ACCEL, data, 3));
    EXPECT_EQ(sdl3::SDL_GetGamepadSensorDataRate(g, sdl3::SDL_SENSOR_ACCEL), 0.0f);
    sdl3::SDL_CloseGamepad(g);
    EXPECT_EQ(sdl3::SDL_GetGamepadFromID(pad.id), nullptr);
    EXPECT_FALSE(sdl3::SDL_RumbleGamepad(nullptr, 1, 1, 1));
}

// Each event goes in as SDL3, lies in SDL2's queue in SDL2 form and is translated back on polling,
// so a field lost in either direction shows up. SetUp has drained the queue, so the order of the
// polls is known.
TEST_F(Sdl3Live, PushedEventsComeBackInSdl3Form)
{
    sdl3::SDL_Event key{};
    key.type = sdl3::SDL_EVENT_KEY_DOWN;
    key.key.windowID = 7;
    key.key.scancode = sdl3::SDL_SCANCODE_RETURN;
    key.key.key = 0x0D;
    // One left and one right modifier, so that mixing up the sides would be noticed.
    key.key.mod = sdl3::SDL_KMOD_LSHIFT | sdl3::SDL_KMOD_RALT;
    key.key.down = true;
    key.key.repeat = true;
    ASSERT_TRUE(sdl3::SDL_PushEvent(&key));
    sdl3::SDL_Event button{};
    button.type = sdl3::SDL_EVENT_GAMEPAD_BUTTON_UP;
    // No device 5 or window 9 exists here: the ids are carried through, not looked up.
    button.gbutton.which = 5;
    button.gbutton.button = sdl3::SDL_GAMEPAD_BUTTON_TOUCHPAD;
    ASSERT_TRUE(sdl3::SDL_PushEvent(&button));
    sdl3::SDL_Event misc{};
    misc.type = sdl3::SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    misc.gbutton.button = sdl3::SDL_GAMEPAD_BUTTON_MISC4;
    EXPECT_FALSE(sdl3::SDL_PushEvent(&misc));  // SDL2 has no such button
    sdl3::SDL_Event focus{};
    focus.type = sdl3::SDL_EVENT_WINDOW_FOCUS_LOST;
    focus.window.windowID = 9;
    ASSERT_TRUE(sdl3::SDL_PushEvent(&focus));
    // Read after the pushes and before the polls, so a timestamp that was set on polling instead
    // of on pushing could come out later than this.
    const uint64_t before = sdl3::SDL_GetTicksNS();
    sdl3::SDL_Event e;
    ASSERT_TRUE(sdl3::SDL_PollEvent(&e));
    EXPECT_EQ(e.type, uint32_t(sdl3::SDL_EVENT_KEY_DOWN));
    EXPECT_EQ(e.key.windowID, 7u);
    EXPECT_EQ(e.key.scancode, sdl3::SDL_SCANCODE_RETURN);
    EXPECT_EQ(e.key.key, 0x0Du);
    EXPECT_EQ(e.key.mod, sdl3::SDL_KMOD_LSHIFT | sdl3::SDL_KMOD_RALT);
    EXPECT_TRUE(e.key.down);
    EXPECT_TRUE(e.key.repeat);
    EXPECT_LE(e.key.timestamp, before);
    // The stamp must be less than one second old, which also catches a wrong time unit. The second
    // is added to the stamp because before - 1000000000 would wrap around in the first second of
    // the run.
    EXPECT_GT(e.key.timestamp + 1000 * 1000000ull, before);
    ASSERT_TRUE(sdl3::SDL_PollEvent(&e));
    EXPECT_EQ(e.type, uint32_t(sdl3::SDL_EVENT_GAMEPAD_BUTTON_UP));
    EXPECT_EQ(e.gbutton.which, 5u);
    EXPECT_EQ(e.gbutton.button, sdl3::SDL_GAMEPAD_BUTTON_TOUCHPAD);
    EXPECT_FALSE(e.gbutton.down);
    // The focus event comes directly after the button, so the refused MISC4 press left nothing in
    // the queue.
    ASSERT_TRUE(sdl3::SDL_PollEvent(&e));
    EXPECT_EQ(e.type, uint32_t(sdl3::SDL_EVENT_WINDOW_FOCUS_LOST));
    EXPECT_EQ(e.window.windowID, 9u);
    // Three events were accepted, so the queue must now be empty.
    EXPECT_FALSE(sdl3::SDL_PollEvent(&e));
    EXPECT_FALSE(sdl3::SDL_PushEvent(nullptr));
}

TEST_F(Sdl3Live, WindowsKeyboardAndMouse)
{
    sdl3::SDL_Window *w = sdl3::SDL_CreateWindow("layer", 32, 32, sdl3::SDL_WINDOW_RESIZABLE);
    ASSERT_NE(w, nullptr) << sdl3::SDL_GetError();
    // Collects the types because creating a window may queue further events in an order the test
    // does not fix.
    std::set<uint32_t> types;
    sdl3::SDL_Event e;
    while (sdl3::SDL_PollEvent(&e)) {
        types.insert(e.type);
        if (e.type == sdl3::SDL_EVENT_WINDOW_SHOWN) {
            EXPECT_EQ(e.window.windowID, sdl3::SDL_GetWindowID(w));
        }
    }
    EXPECT_TRUE(types.count(sdl3::SDL_EVENT_WINDOW_SHOWN));
    const sdl3::SDL_WindowFlags flags = sdl3::SDL_GetWindowFlags(w);
    EXPECT_TRUE(flags & sdl3::SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(flags & sdl3::SDL_WINDOW_OCCLUDED);  // SDL2's "shown" bit does not leak into it
    // Going from window to id and back has to return the same pointer.
    EXPECT_EQ(sdl3::SDL_GetWindowFromID(sdl3::SDL_GetWindowID(w)), w);
    EXPECT_TRUE(sdl3::SDL_SetWindowTitle(w, "renamed"));
    EXPECT_STREQ(sdl3::SDL_GetWindowTitle(w), "renamed");
    EXPECT_TRUE(sdl3::SDL_SetWindowRelativeMouseMode(w, true));
    EXPECT_TRUE(sdl3::SDL_GetWindowRelativeMouseMode(w));
    EXPECT_TRUE(sdl3::SDL_SetWindowRelativeMouseMode(w, false));
    EXPECT_FALSE(sdl3::SDL_SetWindowRelativeMouseMode(nullptr, true));
    sdl3::SDL_DestroyWindow(w);
    // Keyboard state (overridden by the fixture), scancode names both ways.
    keys_[sdl3::SDL_SCANCODE_A] = true;
    int n = 0;
    const bool *state = sdl3::SDL_GetKeyboardState(&n);
    // The count is the full scancode range, and the fixture's keys_ has to be that long, since
    // callers may index up to it.
    EXPECT_EQ(n, sdl3::SDL_SCANCODE_COUNT);
    // The state is read from the fixture's own array, so the write above is seen without any key
    // event.
    EXPECT_TRUE(state[sdl3::SDL_SCANCODE_A]);
    // Null ends the override and SDL's own state is used again, which must still exist. The count
    // pointer is optional.
    sdl3::sdl3_override_keyboard_state(nullptr);
    EXPECT_NE(sdl3::SDL_GetKeyboardState(nullptr), nullptr);
    EXPECT_STREQ(sdl3::SDL_GetScancodeName(229), "Right Shift");
    // An unknown or out-of-range scancode gives an empty string and not null, so the result can be
    // printed without a check.
    EXPECT_STREQ(sdl3::SDL_GetScancodeName(0), "");
    EXPECT_STREQ(sdl3::SDL_GetScancodeName(600), "");
    // Names are matched without regard to case; null gives 0, the unknown scancode.
    EXPECT_EQ(sdl3::SDL_GetScancodeFromName("right shift"), 229);
    EXPECT_EQ(sdl3::SDL_GetScancodeFromName(nullptr), 0);
    // Button n is bit n - 1, so button 5 is 0x10.
    sdl3::sdl3_override_mouse_buttons(sdl3::SDL_BUTTON_MASK(5));  // side button 2
    EXPECT_EQ(sdl3::SDL_GetMouseState(nullptr, nullptr), 0x10u);
    // The fixture restores only the keyboard, so the test has to end the mouse override itself. 0
    // would not do: it is a valid state with no button held.
    sdl3::sdl3_override_mouse_buttons(-1);
}

} // namespace
