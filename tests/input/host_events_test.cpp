// Host events and hotkeys through SDL's queue: quitting, gamepad hot-plug, the keyboard actions with their
// repeat rules, the gamepad shortcut codes on a virtual pad, and the fast-forward and FPS switches read
// from the environment once per process.
#include "input/host_events.h"
#include "input/input_config.h"
#include "input/sio.h"

#include "fakes/core_fakes.h"
#include "fakes/host_fakes.h"
#include "host/host_frame.h"
#include "host/host_pause_loops.h"
#include "host/host_shell.h"
#include "sdl_fixture.h"
#include "temp_dir.h"

#include <cstdlib>
#include <string>

namespace {

// SDL's key codes for these printable keys are the characters themselves, so the same constants
// serve the fake keymap and the pushed events.
enum : int32_t { k_key_fullscreen = 'f', k_key_volume_up = '+', k_key_perf = 'p', k_key_rewind = 'r',
                 k_key_menu = 'm', k_key_scanlines = 's', k_key_turbo = 't', k_key_mark = 'k' };

// Gives a test an empty event queue's worth of known state: fakes reset, both players without a
// device, and the fake keymap filled. Tests then push events and call drain_host_events, reading
// the effects from g_host_fakes and the host globals.
class HostEvents : public SdlFixture {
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
        int32_t *keymap = g_host_fakes.keymap;
        // The index is the host action that host_keymap_match_event is asked about. This must
        // follow host_fakes_reset, which would zero the entries again; action 1 stays unbound.
        keymap[0] = k_key_fullscreen;
        keymap[2] = k_key_volume_up;
        keymap[3] = '-';
        keymap[4] = k_key_perf;
        keymap[5] = k_key_rewind;
        keymap[6] = k_key_menu;
        keymap[7] = k_key_scanlines;
        keymap[8] = k_key_turbo;
        keymap[9] = k_key_mark;
        testing::internal::CaptureStdout();
        load_input_config_file(dir_.file("input.ini"), dir_.path().c_str());
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        player_devices_close_all();
        SdlFixture::TearDown();
    }
    // Only queues a key press; nothing acts on it before the next drain_host_events. A failed push
    // ends this helper alone, and the test goes on after recording the failure.
    static void key(int32_t code, bool repeat = false, uint16_t mod = 0, int32_t scancode = 0)
    {
        sdl3::SDL_Event e{};
        e.type = sdl3::SDL_EVENT_KEY_DOWN;
        e.key.key = sdl3::SDL_Keycode(code);
        e.key.scancode = scancode;
        e.key.mod = mod;
        e.key.down = true;
        e.key.repeat = repeat;
        ASSERT_TRUE(sdl3::SDL_PushEvent(&e)) << sdl3::SDL_GetError();
    }
    static std::vector<std::string> osd_texts()
    {
        std::vector<std::string> out;
        for (const FakeOsd &o : g_host_fakes.osd)
            out.push_back(o.text);
        return out;
    }
    TempDir dir_;
};

using Texts = std::vector<std::string>;

// Volume keys act on repeats, while fullscreen and scanlines act on the first press only. The
// single '-' is itself a repeat, so its -5 shows that a repeat needs no earlier press.
TEST_F(HostEvents, RepeatRules)
{
    key(k_key_volume_up);
    key(k_key_volume_up, true);
    key(k_key_volume_up, true);
    key('-', true);
    key(k_key_fullscreen);
    key(k_key_fullscreen, true);
    key(k_key_fullscreen, true);
    key(k_key_scanlines, true);
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(g_host_fakes.volume_steps, (std::vector<int32_t>{5, 5, 5, -5}));
    EXPECT_EQ(g_host_fakes.fullscreen_requests, (std::vector<uint32_t>{1}));  // no window: enter kind 1 once
    EXPECT_EQ(g_host_fakes.scanline_calls, 0);
    EXPECT_EQ(osd_texts(), (Texts{"Fullscreen"}));
}

TEST_F(HostEvents, KeyboardActions)
{
    // Already in fullscreen kind 2 with a result of -1, the key must request kind 2 and then
    // report the failure.
    g_fullscreen = 2;
    g_host_fakes.fullscreen_result = -1;
    // Stays captured over both drains, as the CD reinsert message is looked for in it afterwards.
    testing::internal::CaptureStdout();
    key(k_key_rewind);
    key('c', false, sdl3::SDL_KMOD_LCTRL);
    key('c', true, sdl3::SDL_KMOD_RCTRL);
    key('c');  // without Ctrl: nothing
    key(k_key_turbo);
    // The second press releases the lock set by the first, which gives the "4x (locked)" and "off"
    // messages in turn.
    key(k_key_turbo);
    key(k_key_mark);
    key(k_key_scanlines);
    key(k_key_scanlines);
    key(k_key_fullscreen);
    // Bound to no action, so it must leave no trace in the lists compared below.
    key('z');
    // The menu key opens the menu and leaves what follows it for the menu's own loop: here the menu key
    // again, which the next drain takes and which closes it.
    key(k_key_menu);
    key(k_key_menu);
    EXPECT_TRUE(drain_host_events());
    // One entry only: the second menu press is still queued, although both were pushed before the
    // drain.
    EXPECT_EQ(g_host_fakes.menu_states, (std::vector<int>{1}));
    EXPECT_TRUE(savestate_menu_open);
    EXPECT_TRUE(drain_host_events());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_host_fakes.rewind_toggles, 1);
    EXPECT_EQ(g_host_fakes.menu_states, (std::vector<int>{1, 0}));
    EXPECT_FALSE(savestate_menu_open);
    EXPECT_EQ(savestate_menu_open_key, k_key_menu);
    EXPECT_EQ(g_host_fakes.cd_reinserts, 2);  // Ctrl+C acts on repeats too
    // The two escapes are the UTF-8 bytes of an accented o. The n after them is no hex digit, so
    // it ends the escape and the literal need not be split.
    EXPECT_NE(out.find("[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n"), std::string::npos);
    EXPECT_EQ(g_host_fakes.fullscreen_requests, (std::vector<uint32_t>{2}));
    EXPECT_EQ(g_host_fakes.scanline_calls, 2);
    // Two presses make two renderer calls, on and then off, so the setting ends where it began.
    EXPECT_EQ(g_video_scanlines, 0);
    EXPECT_EQ(osd_texts(), (Texts{"CD reinsert", "CD reinsert", "Fast forward: 4x (locked)", "Fast forward: off",
                                  "Capture mark needs a debug-tools build", "Scanlines on", "Scanlines off",
                                  "Fullscreen change failed", "Save states closed"}));
    // Indices follow the list above: 2 is the fast-forward lock, 5 is "Scanlines on" and 8 is
    // "Save states closed".
    EXPECT_EQ(g_host_fakes.osd[2].ms, 900);
    EXPECT_EQ(g_host_fakes.osd[5].ms, 1200);
    EXPECT_EQ(g_host_fakes.osd[8].ms, 800);
    // With the rewind panel open the menu key does nothing.
    g_host_fakes.rewind_open = 1;
    key(k_key_menu);
    drain_host_events();
    // The two entries are those from opening and closing the menu earlier; a third would mean the
    // panel was ignored.
    EXPECT_EQ(g_host_fakes.menu_states.size(), 2u);
}

// During netplay, Escape and a window close become soft exits with a reason of their own. The
// drain returns false for them, and shutdown_runtime is not called.
TEST_F(HostEvents, NetplayOwnsQuitAndEscape)
{
    g_host_fakes.netplay_active = 1;
    // Sent as a repeat, so a held Escape is shown to count as well.
    key(sdl3::SDLK_ESCAPE, true);
    key(k_key_volume_up);
    EXPECT_FALSE(drain_host_events());
    EXPECT_EQ(g_host_fakes.soft_exits, (std::vector<std::string>{"netplay_escape"}));
    EXPECT_TRUE(drain_host_events());  // the rest of the queue is left for the next frame
    EXPECT_EQ(g_host_fakes.volume_steps.size(), 1u);
    sdl3::SDL_Event quit{};
    quit.type = sdl3::SDL_EVENT_QUIT;
    ASSERT_TRUE(sdl3::SDL_PushEvent(&quit));
    EXPECT_FALSE(drain_host_events());
    EXPECT_EQ(g_host_fakes.soft_exits.back(), "sdl_window_close");
    EXPECT_EQ(g_host_fakes.shutdowns, 0);
}

// Outside netplay a quit event ends the process with status 0 from inside the drain. Status 3
// would show that the drain returned instead.
TEST_F(HostEvents, QuitShutsDownAndExits)
{
    // This style starts the test binary afresh for the child, which runs the fixture's SetUp again
    // rather than inheriting SDL's threads in a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sdl3::SDL_Event quit{};
            quit.type = sdl3::SDL_EVENT_QUIT;
            sdl3::SDL_PushEvent(&quit);
            drain_host_events();
            std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HostEvents, GamepadHotPlug)
{
    // The player wants a gamepad before one exists, so SDL's added event is what hands it the
    // device.
    g_players[0].kind = k_input_gamepad;
    testing::internal::CaptureStdout();
    VirtualPad &pad = add_pad("Hot Pad");
    EXPECT_TRUE(drain_host_events());  // SDL's own added event
    EXPECT_EQ(g_players[0].joystick_id, int32_t(pad.id));
    VirtualPad &other = add_pad("Other Pad");
    EXPECT_TRUE(drain_host_events());
    // A second gamepad must not displace the one player 1 already holds.
    EXPECT_EQ(g_players[0].joystick_id, int32_t(pad.id));
    other.detach();  // held by nobody: ignored
    EXPECT_TRUE(drain_host_events());
    EXPECT_EQ(g_players[0].joystick_id, int32_t(pad.id));
    pad.detach();
    EXPECT_TRUE(drain_host_events());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[0].joystick_id, -1);
}

TEST_F(HostEvents, ShortcutCodes)
{
    VirtualPad &pad = add_pad("Pad");
    g_players[0].kind = k_input_gamepad;
    testing::internal::CaptureStdout();
    // Opens the waiting pad directly, with no need to drain its added event first.
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    // Codes up to 26 are a button number plus one, so Start, button 6, is 7. Codes from 1000 carry
    // a button mask: North, button 3, gives 1000 + 8 = 1008, and the two shoulders, 9 and 10, give
    // 1000 + 512 + 1024 = 2536.
    const int32_t start = 1 + sdl3::SDL_GAMEPAD_BUTTON_START;
    const int32_t chord_single = 1000 + (1 << sdl3::SDL_GAMEPAD_BUTTON_NORTH);
    const int32_t chord_two = 1000 + (1 << sdl3::SDL_GAMEPAD_BUTTON_LEFT_SHOULDER) +
                              (1 << sdl3::SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    struct Case {
        const char *what;
        int32_t index;
        int32_t code;
        std::vector<int32_t> held;
        int16_t axis0;
        // One bit per shortcut index: 1u << 1 lets index 1 work without Back, and 1u << 2 does
        // nothing for it.
        uint32_t direct;
        bool down;
    };
    // Button 4 is Back, the modifier that single buttons and axes need. A chord of two buttons
    // needs neither Back nor a direct bit. An axis counts only beyond 16000, so 16001 is down and
    // 16000 is not. Codes in the gaps between the ranges must read as not down even with Back
    // held.
    const Case k_cases[] = {
        {"button with Back", 1, start, {4, 6}, 0, 0, true},
        {"button without Back", 1, start, {6}, 0, 0, false},
        {"axis 0 positive", 1, 101, {4}, 16001, 0, true},
        {"axis 0 positive, not far enough", 1, 101, {4}, 16000, 0, false},
        {"axis 0 negative", 1, 100, {4}, -16001, 0, true},
        {"axis without Back", 1, 101, {}, 30000, 0, false},
        {"single-button chord needs Back", 1, chord_single, {3}, 0, 0, false},
        {"single-button chord with Back", 1, chord_single, {3, 4}, 0, 0, true},
        {"single-button chord allowed direct", 1, chord_single, {3}, 0, 1u << 1, true},
        {"direct for another index", 1, chord_single, {3}, 0, 1u << 2, false},
        {"two-button chord without Back", 0, chord_two, {9, 10}, 0, 0, true},
        {"two-button chord, one missing", 0, chord_two, {9}, 0, 0, false},
        {"unbound 0", 1, 0, {4}, 0, 0, false},
        {"unbound 1000", 1, 1000, {4}, 0, 0, false},
        {"gap 27..99", 1, 50, {4}, 0, 0, false},
        {"gap 112..999", 1, 500, {4}, 0, 0, false},
        {"buttons above 25", 1, 1000 + (1 << 27), {4}, 0, 0, false},
    };
    for (const Case &c : k_cases) {
        // One virtual pad serves all the cases, so whatever the last one held is released first.
        // The highest button used is 10, well within these 21.
        for (int32_t b = 0; b < 21; ++b)
            pad.button(b, false);
        for (int32_t b : c.held)
            pad.button(b, true);
        pad.axis(0, c.axis0);
        g_direct_shortcut_allowed = c.direct;
        EXPECT_EQ(hotkey_shortcut_down(c.index, c.code), c.down) << c.what;
    }
    // Rewind's direct shortcut also needs rewind on and not blocked for the title.
    for (int32_t b = 0; b < 21; ++b)
        pad.button(b, false);
    // North is held without Back, so the answer depends on bit 0 of the direct mask and on the two
    // rewind conditions.
    pad.button(3, true);
    g_direct_shortcut_allowed = 1;
    EXPECT_TRUE(hotkey_shortcut_down(0, chord_single));
    g_host_fakes.rewind_title_blocked = 1;
    EXPECT_FALSE(hotkey_shortcut_down(0, chord_single));
    // The title block is lifted first, so that the next refusal can only come from rewind being
    // off.
    g_host_fakes.rewind_title_blocked = 0;
    g_host_fakes.rewind_enabled = 0;
    EXPECT_FALSE(hotkey_shortcut_down(0, chord_single));
    player_devices_close_all();
    EXPECT_FALSE(hotkey_shortcut_down(1, start));  // no gamepad for player 1
}

// Both switches are read once per process: each case runs in a child of its own.
TEST(HostEnvironment, FastForwardSpeed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *value;  // null: unset
        int32_t speed;
    };
    // Whole numbers from 2 to 16 are taken as they are in these cases; "1", "17", empty text,
    // trailing letters and plain words fall back to 4. "0", "max" and "MAX" give -1, but the mixed
    // "Max" does not.
    const Case k_cases[] = {{nullptr, 4}, {"", 4},   {"17", 4},  {"1", 4},  {"0", -1},  {"max", -1},
                            {"MAX", -1},  {"Max", 4}, {"2", 2},  {"16", 16}, {"3x", 4},  {"abc", 4}};
    for (const Case &c : k_cases) {
        // The variable changes to 8 between the two calls, and no case expects 8, so a second read
        // of the environment would fail every one of them.
        EXPECT_EXIT(
            {
                if (c.value)
                    ::setenv("PSX_FAST_FORWARD_SPEED", c.value, 1);
                else
                    ::unsetenv("PSX_FAST_FORWARD_SPEED");
                const int32_t speed = manual_fast_forward_multiplier();
                ::setenv("PSX_FAST_FORWARD_SPEED", "8", 1);
                std::_Exit(manual_fast_forward_multiplier() == speed && speed == c.speed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "(unset)");
    }
}

TEST(HostEnvironment, FirstFpsToggle)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *value;
        bool on_after_first_toggle;
    };
    // Unset, empty and "0" start with the readout off, so the first press turns it on; other
    // values start it on, and the press turns it off.
    const Case k_cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
    for (const Case &c : k_cases) {
        // Without the fixture, the child prepares the fakes, the key binding and SDL's event queue
        // itself; the dummy video driver spares it a display. Status 0 needs the expected state
        // and matching effects: one 1500 ms message and one telemetry restart either way, plus a
        // title restore and one status call only when the readout goes off.
        EXPECT_EXIT(
            {
                host_fakes_reset();
                g_host_fakes.keymap[4] = k_key_perf;
                if (c.value)
                    ::setenv("PSX_FPS_TELEMETRY", c.value, 1);
                else
                    ::unsetenv("PSX_FPS_TELEMETRY");
                ::setenv("SDL_VIDEODRIVER", "dummy", 1);
                sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_EVENTS);
                sdl3::SDL_Event e{};
                e.type = sdl3::SDL_EVENT_KEY_DOWN;
                e.key.key = k_key_perf;
                e.key.down = true;
                sdl3::SDL_PushEvent(&e);
                drain_host_events();
                const bool on = host_events_fps_readout_on();
                const bool messages = g_host_fakes.osd.size() == 1 &&
                                      g_host_fakes.osd[0].text == (on ? "FPS readout on" : "FPS readout off") &&
                                      g_host_fakes.osd[0].ms == 1500 && g_host_fakes.fps_restarts == 1 &&
                                      g_host_fakes.fps_restore_title == (on ? 0 : 1) &&
                                      g_host_fakes.status.size() == (on ? 0u : 1u);
                std::_Exit(on == c.on_after_first_toggle && messages ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "(unset)");
    }
}

} // namespace
