// Local mouse control: the policy's state machine with recording hooks (capture, timing, holds, motion,
// stick samples, refusals), then bound to SDL on the dummy driver (event filtering and suppression).
#include "input/local_mouse_policy.h"
#include "input/local_mouse_sdl.h"
#include "input/psx_keybinds.h"

#include "fakes/host_fakes.h"
#include "host/host_pause_loops.h"
#include "host/host_globals.h"
#include "host/host_shell.h"
#include "host/sdl3/sdl3_timer.h"
#include "sdl_fixture.h"
#include "temp_dir.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Nanoseconds in a millisecond. The policy takes its times in nanoseconds, the unit of SDL event
// timestamps.
constexpr uint64_t k_ms = 1000000ull;

// Holds what the callbacks saw and what they are to answer. The callbacks are lambdas without
// captures, stored as plain function pointers, so they can reach test state only through a global
// object. may, sample and capture_result are the answers a test can change; the vectors are the
// log, in call order.
struct Recorder {
    std::vector<uint32_t> kinds;
    std::vector<RAZOveMouseEvent> events;
    int32_t may = 1;
    RAZOveMouseStickSample sample{16, 1, 10, 20};
    bool capture_result = true;
    std::vector<bool> captures;
    std::vector<int32_t> suppressed;
    std::vector<std::string> notices;
};
Recorder s_rec;

// A valid policy table. The leading 32 is its struct_size, which install checks along with
// hold_mode and the callbacks.
const RAZOveMousePolicy k_policy = {
    32,
    1,  // hold with the right button
    [](const RAZOveMouseHostState *host) -> int32_t {
        EXPECT_EQ(host->struct_size, 32u);
        // Returning 0 vetoes a capture even when the host state allows one.
        return s_rec.may;
    },
    [](const RAZOveMouseEvent *e) {
        s_rec.kinds.push_back(e->kind);
        s_rec.events.push_back(*e);
    },
    [](RAZOveMouseStickSample *s) {
        // The sample arrives already filled with its size and a centred x of 128; the callback
        // then overwrites it with the test's own.
        EXPECT_EQ(s->struct_size, 16u);
        EXPECT_EQ(s->x, 128u);
        *s = s_rec.sample;
    },
};

const psx::LocalMouseHooks k_hooks = {
    nullptr,
    [](void *, bool on) {
        s_rec.captures.push_back(on);
        // Only taking the mouse can be made to fail; giving it back always succeeds.
        return on ? s_rec.capture_result : true;
    },
    [](void *, psx::MouseControl c) { s_rec.suppressed.push_back(psx::mouse_control_code(c)); },
    [](void *, const char *text) { s_rec.notices.push_back(text); },
};

// The state in which a capture is allowed. Tests start from it and change a single field, so a
// refusal can be traced to that field.
psx::LocalMouseHost allowed_host()
{
    psx::LocalMouseHost h;
    h.live = h.focused = h.pad_valid = h.pad_analog = true;
    return h;
}

using Kinds = std::vector<uint32_t>;

class MousePolicy : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_rec = Recorder{};
        ASSERT_TRUE(policy_.install(&k_policy));
        // The second reset drops whatever install may have recorded, so the log a test compares
        // begins with its own actions.
        s_rec = Recorder{};
        // Starting at 1000 ms leaves room to stamp presses in the past: now_ - 300 ms stays
        // positive in an unsigned type.
        now_ = 1000 * k_ms;
        // A press is judged against the host state of the latest update, so one has to come before
        // the first press.
        policy_.update(now_, allowed_host());
    }
    // A left press stamped at the given time, handled now.
    bool press_left(uint64_t stamped) { return policy_.control(stamped, now_, psx::MouseControl::left, true, false); }
    psx::LocalMousePolicy policy_{k_hooks};
    uint64_t now_ = 0;
};

TEST_F(MousePolicy, CapturesOnALeftPressInTime)
{
    // A true result means the policy took the event and the game must not act on it. Code 513, the
    // left button, is suppressed as well, so a binding on that button does not fire from the same
    // press.
    EXPECT_TRUE(press_left(now_ - 10 * k_ms));
    EXPECT_TRUE(policy_.captured());
    EXPECT_EQ(s_rec.kinds, (Kinds{k_mouse_event_captured}));
    EXPECT_EQ(s_rec.suppressed, (std::vector<int32_t>{513}));
    // Releasing the left button always ends the capture.
    EXPECT_TRUE(policy_.control(now_, now_, psx::MouseControl::left, false, false));
    EXPECT_FALSE(policy_.captured());
    EXPECT_EQ(s_rec.kinds.back(), k_mouse_event_reset);
    EXPECT_EQ(s_rec.captures, (std::vector<bool>{true, false}));
}

TEST_F(MousePolicy, LatePressesDoNotCapture)
{
    // Pressing 10 ms earlier still captures and 300 ms does not: a press that waited in a queue
    // must not grab the mouse long after the click.
    EXPECT_FALSE(press_left(now_ - 300 * k_ms));  // handled 300 ms after its timestamp
    EXPECT_FALSE(policy_.captured());
    // The button is let go after each refused press. Without that the next press would not be a
    // new one, and its refusal would prove nothing about the case under test.
    policy_.control(now_, now_, psx::MouseControl::left, false, false);
    // A time later than now is refused too; in unsigned arithmetic its age would wrap to a huge
    // number.
    EXPECT_FALSE(press_left(now_ + 5 * k_ms));  // stamped in the future
    policy_.control(now_, now_, psx::MouseControl::left, false, false);
    // Not allowed: the pad is digital, the real right stick is deflected, Start is held, or the mod says no.
    struct Case {
        const char *what;
        void (*change)(psx::LocalMouseHost &);
    };
    const Case k_cases[] = {
        {"digital", [](psx::LocalMouseHost &h) { h.pad_analog = false; }},
        {"right stick", [](psx::LocalMouseHost &h) { h.right_stick_deflected = true; }},
        {"start", [](psx::LocalMouseHost &h) { h.start_pressed = true; }},
        {"not live", [](psx::LocalMouseHost &h) { h.live = false; }},
        {"unfocused", [](psx::LocalMouseHost &h) { h.focused = false; }},
    };
    for (const Case &c : k_cases) {
        psx::LocalMouseHost h = allowed_host();
        c.change(h);
        // Time moves on by a millisecond, and the update hands the changed state to the policy
        // before the press is tried.
        now_ += k_ms;
        policy_.update(now_, h);
        EXPECT_FALSE(press_left(now_)) << c.what;
        policy_.control(now_, now_, psx::MouseControl::left, false, false);
    }
    now_ += k_ms;
    policy_.update(now_, allowed_host());
    // The host now allows the capture again, so the refusal can come only from the callback's
    // veto.
    s_rec.may = 0;
    EXPECT_FALSE(press_left(now_));
}

TEST_F(MousePolicy, CaptureFailureIsNoticedOnce)
{
    s_rec.capture_result = false;
    // The press counts as handled even though the capture failed, and captured() stays false. A
    // second failed try, after a release and an update, must not repeat the notice.
    EXPECT_TRUE(press_left(now_));
    EXPECT_FALSE(policy_.captured());
    policy_.control(now_, now_, psx::MouseControl::left, false, false);
    now_ += k_ms;
    policy_.update(now_, allowed_host());
    EXPECT_TRUE(press_left(now_));
    EXPECT_EQ(s_rec.notices, (std::vector<std::string>{"Mouse capture failed; native controls remain active"}));
}

TEST_F(MousePolicy, HoldMotionAndEscape)
{
    press_left(now_);
    ASSERT_TRUE(policy_.captured());
    now_ += k_ms;
    // The right button is the hold control because the policy was installed with hold_mode 1.
    EXPECT_TRUE(policy_.control(now_, now_, psx::MouseControl::right, true, false));
    EXPECT_TRUE(policy_.hold_active());
    EXPECT_TRUE(policy_.motion(now_, now_, 3.0, -4.0));
    // A true result means the event was consumed, not that it was passed on: the event list below
    // has one motion for the two calls.
    EXPECT_TRUE(policy_.motion(now_, now_, 0.0, 0.0));  // zero motion is not sent
    EXPECT_TRUE(policy_.control(now_, now_, psx::MouseControl::right, false, false));
    EXPECT_EQ(s_rec.kinds, (Kinds{k_mouse_event_captured, k_mouse_event_hold_pressed, k_mouse_event_motion,
                                  k_mouse_event_hold_released}));
    // Entry 2 is the motion, after the capture and the start of the hold. The deltas arrive
    // unscaled and with their signs kept.
    EXPECT_EQ(s_rec.events[2].dx, 3.0);
    EXPECT_EQ(s_rec.events[2].dy, -4.0);
    // Escape while captured: suppressed for the game, the capture released.
    s_rec.suppressed.clear();
    EXPECT_TRUE(policy_.control(now_, now_, psx::MouseControl::escape, true, false));
    EXPECT_FALSE(policy_.captured());
    EXPECT_EQ(s_rec.suppressed, (std::vector<int32_t>{41}));
    EXPECT_FALSE(policy_.control(now_, now_, psx::MouseControl::escape, true, false));  // not captured: the game's
    // Motion that is not finite or too large releases and resets.
    policy_.control(now_, now_, psx::MouseControl::left, false, false);
    press_left(now_);
    ASSERT_TRUE(policy_.captured());
    // The motion is consumed although it ends the capture, so the broken value does not reach
    // anyone else.
    EXPECT_TRUE(policy_.motion(now_, now_, std::nan(""), 0.0));
    EXPECT_FALSE(policy_.captured());
}

// When the hold button is also bound to a pad button, the binding wins: capture still works, but
// the right button is left to the game. Updates repeat this state each frame, so the notice must
// appear once and not on each update.
TEST_F(MousePolicy, BoundHoldControlNeverHolds)
{
    psx::LocalMouseHost h = allowed_host();
    h.hold_bound = true;
    policy_.update(now_, h);
    policy_.update(now_ + k_ms, h);
    EXPECT_EQ(s_rec.notices, (std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}));
    // The updates above ran at now_ and 1 ms later; moving 2 ms ahead keeps the times rising.
    now_ += 2 * k_ms;
    policy_.update(now_, h);
    press_left(now_);
    ASSERT_TRUE(policy_.captured());
    // False passes the press on to the binding, in contrast to the unbound case where the policy
    // consumes it.
    EXPECT_FALSE(policy_.control(now_, now_, psx::MouseControl::right, true, false));
    EXPECT_FALSE(policy_.hold_active());
    // The notice shows again only after the binding went away.
    policy_.update(now_ + k_ms, allowed_host());
    policy_.update(now_ + 2 * k_ms, h);
    // One notice from the first updates, none while the binding stayed, and one more after it was
    // gone and came back.
    EXPECT_EQ(s_rec.notices.size(), 2u);
}

// While captured, the policy's sample replaces the right stick through the two pointers. The same
// test covers the ways a capture ends without a button event: a bad sample, a long gap between
// updates, and a frame that finds the button up.
TEST_F(MousePolicy, PadFoldAndTimeGaps)
{
    uint8_t rx = 128, ry = 128;
    policy_.pad_fold(now_, true, true, 0xFFFF, &rx, &ry);
    EXPECT_EQ(rx, 128);  // not captured: nothing
    press_left(now_);
    policy_.pad_fold(now_, true, true, 0xFFFF, &rx, &ry);
    EXPECT_EQ(rx, 10);
    EXPECT_EQ(ry, 20);
    // The previous fold wrote 10 and 20 into these variables, so they are centred again to show
    // whether the next call changes them.
    rx = ry = 128;
    s_rec.sample = {16, 0, 50, 60};  // inactive: leaves the stick
    policy_.pad_fold(now_, true, true, 0xFFFF, &rx, &ry);
    EXPECT_EQ(rx, 128);
    // 300 does not fit the 0 to 255 range of a stick axis. The value is not clamped: the stick
    // stays at 128 and the capture ends.
    s_rec.sample = {16, 1, 300, 60};  // invalid: released and reset
    policy_.pad_fold(now_, true, true, 0xFFFF, &rx, &ry);
    EXPECT_FALSE(policy_.captured());
    EXPECT_EQ(rx, 128);
    // An update more than 250 ms after the last resets.
    policy_.control(now_, now_, psx::MouseControl::left, false, false);
    s_rec.sample = {16, 1, 10, 20};
    press_left(now_);
    ASSERT_TRUE(policy_.captured());
    // The last update was at now_, so this gap of 251 ms is just over the limit.
    policy_.update(now_ + 251 * k_ms, allowed_host());
    EXPECT_FALSE(policy_.captured());
    // The frame begin finds the left button released.
    now_ += 300 * k_ms;
    policy_.update(now_, allowed_host());
    policy_.control(now_, now_, psx::MouseControl::left, false, false);
    press_left(now_);
    ASSERT_TRUE(policy_.captured());
    // No release event was delivered. The polled state alone ends the capture, which covers a
    // button-up that got lost.
    policy_.begin_frame(now_, allowed_host(), false, false);
    EXPECT_FALSE(policy_.captured());
}

TEST(MousePolicyInstall, Refusals)
{
    psx::LocalMousePolicy p(k_hooks);
    // Each case starts from a fresh copy of the valid policy and spoils one field, so each refusal
    // has a single cause.
    RAZOveMousePolicy bad = k_policy;
    bad.struct_size = 28;
    EXPECT_FALSE(p.install(&bad));
    bad = k_policy;
    bad.hold_mode = 3;
    EXPECT_FALSE(p.install(&bad));
    bad = k_policy;
    bad.sample = nullptr;
    EXPECT_FALSE(p.install(&bad));
    EXPECT_FALSE(p.install(nullptr));
    EXPECT_TRUE(p.install(&k_policy));
    // A second install is refused rather than replacing the first. The slot becomes free only
    // through clear().
    EXPECT_FALSE(p.install(&k_policy));  // one at a time
    p.clear();
    EXPECT_FALSE(p.installed());
    // Keys use their SDL scancode (Left Alt is 226) and mouse buttons 512 plus the button number,
    // the same codes psx_keybinds uses, so both sides can talk about one control.
    EXPECT_EQ(psx::mouse_control_code(psx::MouseControl::left_alt), 226);
    EXPECT_EQ(psx::mouse_control_code(psx::MouseControl::extra2), 517);
}

// ---------------------------------------------------------------------------------------------------------
// Bound to SDL

class MouseSdl : public SdlFixture {
protected:
    // SDL has to be up before a window can be made. The policy is a process-wide registration, so
    // one left by another test is cleared first. The keybinds init writes a default file and
    // prints a message, which is captured and dropped.
    void SetUp() override
    {
        SdlFixture::SetUp();
        host_fakes_reset();
        psx_local_mouse_clear();
        testing::internal::CaptureStdout();
        psx_keybinds_init(dir_.path().c_str());
        testing::internal::GetCapturedStdout();
        window_ = sdl3::SDL_CreateWindow("mouse", 64, 64, 0);
        ASSERT_NE(window_, nullptr) << sdl3::SDL_GetError();
        // Gives the test window the focus without a real desktop; the policy does not capture for
        // an unfocused host.
        sdl3::sdl3_override_keyboard_focus(window_);
        // Removes the events that creating the window queued, so tests see only those they make
        // themselves.
        drain();
    }
    // The policy and the focus override refer to the window, so both are undone before it is
    // destroyed; SDL itself goes last.
    void TearDown() override
    {
        psx_local_mouse_clear();
        sdl3::sdl3_override_keyboard_focus(nullptr);
        sdl3::sdl3_override_mouse_buttons(-1);
        sdl3::SDL_DestroyWindow(window_);
        SdlFixture::TearDown();
    }
    sdl3::SDL_Event key_event(int32_t scancode, bool down) const
    {
        sdl3::SDL_Event e{};
        e.type = down ? sdl3::SDL_EVENT_KEY_DOWN : sdl3::SDL_EVENT_KEY_UP;
        e.key.scancode = scancode;
        e.key.down = down;
        e.key.windowID = sdl3::SDL_GetWindowID(window_);
        // Stamped when the event is built, so it must be delivered soon afterwards: a press that
        // is too old does not capture.
        e.key.timestamp = sdl3::SDL_GetTicksNS();
        return e;
    }
    sdl3::SDL_Event button_event(uint8_t button, bool down) const
    {
        sdl3::SDL_Event e{};
        e.type = down ? sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN : sdl3::SDL_EVENT_MOUSE_BUTTON_UP;
        // SDL's own numbering: 1 is left and 3 is right, which become codes 513 and 515.
        e.button.button = button;
        e.button.down = down;
        e.button.windowID = sdl3::SDL_GetWindowID(window_);
        e.button.timestamp = sdl3::SDL_GetTicksNS();
        return e;
    }
    TempDir dir_;
    sdl3::SDL_Window *window_ = nullptr;
};

TEST_F(MouseSdl, WithoutAPolicyASuppressedKeyIsHeldBackUntilReleased)
{
    EXPECT_FALSE(psx_local_mouse_installed());
    // Suppression works through the event filter even with no policy installed. A true result
    // keeps the event from the game.
    psx_keybinds_suppress_control(1, 27);
    EXPECT_TRUE(psx_local_mouse_event(key_event(27, true)));
    EXPECT_TRUE(psx_local_mouse_event(key_event(27, false)));  // the release is consumed once
    EXPECT_FALSE(psx_local_mouse_event(key_event(27, true)));
    EXPECT_FALSE(psx_local_mouse_event(key_event(27, false)));
    psx_keybinds_suppress_control(1, 515);
    // A release alone ends the suppression, with no press before it, so the following press goes
    // through.
    EXPECT_TRUE(psx_local_mouse_event(button_event(3, false)));
    EXPECT_FALSE(psx_local_mouse_event(button_event(3, true)));
    sdl3::SDL_Event other{};
    // Events that are neither keys nor mouse buttons pass through untouched.
    other.type = sdl3::SDL_EVENT_WINDOW_MOVED;
    EXPECT_FALSE(psx_local_mouse_event(other));
}

TEST_F(MouseSdl, EscapeReleasesAndStaysFromTheGameUntilPressedAgain)
{
    s_rec = Recorder{};
    testing::internal::CaptureStderr();
    // A null policy is reported with struct_size 0, since there is no table to read the size from.
    EXPECT_FALSE(psx_mod_set_local_mouse_policy(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "korvalith: local mouse policy rejected (null/invalid, struct_size 0 expected 32, or one is already "
                  "registered)"),
              std::string::npos);
    ASSERT_TRUE(psx_mod_set_local_mouse_policy(&k_policy));
    EXPECT_TRUE(psx_local_mouse_installed());
    // The frame begin compares the capture with the polled button state, so the polled left button
    // must read as held to match the press event sent below.
    sdl3::sdl3_override_mouse_buttons(sdl3::SDL_BUTTON_MASK(1));
    psx_local_mouse_begin(window_, true);
    uint8_t rx = 128, ry = 128;
    // This call comes before the press because it tells the policy that a valid analog pad is
    // present, without which a capture is refused.
    psx_local_mouse_pad(true, true, 0xFFFF, &rx, &ry);  // an analog pad, stick centred
    ASSERT_TRUE(psx_local_mouse_event(button_event(1, true)));
    EXPECT_TRUE(sdl3::SDL_GetWindowRelativeMouseMode(window_));
    // Now that the mouse is captured, the same call folds the sample in: rx goes from 128 to the
    // recorder's 10.
    psx_local_mouse_pad(true, true, 0xFFFF, &rx, &ry);
    EXPECT_EQ(rx, 10);
    EXPECT_TRUE(psx_local_mouse_event(key_event(41, true)));   // Escape: released, kept from the game
    EXPECT_FALSE(sdl3::SDL_GetWindowRelativeMouseMode(window_));
    EXPECT_TRUE(psx_local_mouse_event(key_event(41, false)));  // its release too
    EXPECT_FALSE(psx_local_mouse_event(key_event(41, true)));  // pressed again: the game's
    // The left button was claimed by the capture: its release is held back from the game, and the frame
    // begin finds it released.
    EXPECT_TRUE(psx_local_mouse_event(button_event(1, false)));
    // The polled state has to follow the event: with 0 the frame begin sees the button up and the
    // policy is ready for a new press. The mask is then set again for that press.
    sdl3::sdl3_override_mouse_buttons(0);
    psx_local_mouse_begin(window_, true);
    sdl3::sdl3_override_mouse_buttons(sdl3::SDL_BUTTON_MASK(1));
    // A focus loss on the bound window resets.
    ASSERT_TRUE(psx_local_mouse_event(button_event(1, true)));
    EXPECT_TRUE(sdl3::SDL_GetWindowRelativeMouseMode(window_));
    sdl3::SDL_Event lost{};
    lost.type = sdl3::SDL_EVENT_WINDOW_FOCUS_LOST;
    lost.window.windowID = sdl3::SDL_GetWindowID(window_);
    // The capture ends, yet the event is not consumed, so other code still learns of the focus
    // loss.
    EXPECT_FALSE(psx_local_mouse_event(lost));
    EXPECT_FALSE(sdl3::SDL_GetWindowRelativeMouseMode(window_));
    psx_local_mouse_clear();
    EXPECT_FALSE(psx_local_mouse_installed());
}

TEST_F(MouseSdl, LiveOnlyWhenNothingBlocks)
{
    // The starting point with nothing in the way; each case below then switches on one blocker.
    EXPECT_TRUE(local_mouse_live());
    struct Case {
        const char *what;
        void (*set)();
    };
    const Case k_cases[] = {
        {"headless", [] { g_headless = true; }},
        {"netplay", [] { g_host_fakes.netplay_active = 1; }},
        {"input locked", [] { g_host_fakes.input_locked = 1; }},
        {"rewind panel", [] { g_host_fakes.rewind_open = 1; }},
        {"save-state menu", [] { savestate_menu_open = true; }},
        {"input guard", [] {
             // Tick counts are in milliseconds, so the guard runs for at least 100 seconds more
             // and cannot expire while the test looks at it.
             g_savestate_input_guard_min_until = uint32_t(sdl3::SDL_GetTicks()) + 100000;
             g_savestate_input_guard_max_until = uint32_t(sdl3::SDL_GetTicks()) + 200000;
         }},
    };
    for (const Case &c : k_cases) {
        // The blockers are globals. They are reset before each case so that a failure to be live
        // comes from this blocker and not from the one before.
        host_fakes_reset();
        c.set();
        EXPECT_FALSE(local_mouse_live()) << c.what;
    }
}

} // namespace
