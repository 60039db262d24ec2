// input/local_mouse_policy.cpp — the local mouse state machine.
#include "input/local_mouse_policy.h"

#include <cmath>

namespace psx {

namespace {

// Serves two checks: how old an event may be on arrival, and how long a gap between updates may be
// before the state is dropped. Exactly 250 ms still passes both.
constexpr uint64_t k_window_ns = 250000000ull;  // 250 ms

} // namespace

int32_t mouse_control_code(MouseControl control)
{
    switch (control) {
    case MouseControl::escape:
        return 41;
    case MouseControl::left_alt:
        return 226;
    default:
        // The right button, numbered 3, becomes 515. event_without_policy() builds its button
        // codes with the same sum, so the two must change together.
        return 512 + int32_t(control);
    }
}

bool LocalMousePolicy::install(const RAZOveMousePolicy *policy)
{
    // The three callbacks are later called without a null check, so a record lacking one is turned
    // away here. A second install fails until clear() has run.
    if (installed_ || !policy || policy->struct_size != sizeof(RAZOveMousePolicy) || policy->hold_mode > 2 ||
        !policy->may_drive || !policy->on_event || !policy->sample)
        return false;
    policy_ = *policy;
    installed_ = true;
    bound_notice_shown_ = false;
    capture_failed_notice_shown_ = false;
    release_capture();
    // installed_ is already set, so this delivers a reset event to the new policy before any other
    // event.
    reset();
    return true;
}

void LocalMousePolicy::clear()
{
    // Lets go of the mouse while captured_ still tells whether it is held; the assignment below
    // then returns every field but the hooks to its default.
    release_capture();
    *this = LocalMousePolicy(hooks_);
}

void LocalMousePolicy::send(uint32_t kind, uint64_t time, double dx, double dy)
{
    if (!installed_)
        return;
    const RAZOveMouseEvent e{sizeof(RAZOveMouseEvent), kind, time, dx, dy};
    policy_.on_event(&e);
}

void LocalMousePolicy::release_capture()
{
    if (captured_ && hooks_.capture)
        hooks_.capture(hooks_.user, false);
    captured_ = false;
}

void LocalMousePolicy::reset()
{
    release_capture();
    // Events stamped before the latest update are refused by time_valid() from here on, so input
    // queued before the reset cannot act after it.
    not_before_ = last_update_;
    hold_active_ = false;
    have_event_ = false;
    // A hold control that is still down must be released and pressed again before it can start a
    // hold.
    hold_blocked_ = hold_down_;
    send(k_mouse_event_reset, 0);
}

// Settles the host conditions first and asks the policy's may_drive only when all of them pass.
bool LocalMousePolicy::allowed()
{
    if (!installed_)
        return false;
    const LocalMouseHost &h = host_;
    if (!h.live || !h.focused || !h.pad_valid || !h.pad_analog || h.right_stick_deflected || h.start_pressed)
        return false;
    RAZOveMouseHostState state{sizeof(RAZOveMouseHostState), h.buttons, 0, 0, last_update_,
                               have_event_ ? last_event_ : 0};
    state.flags = (h.live ? k_mouse_host_live : 0u) | (h.focused ? k_mouse_host_focused : 0) |
                  (h.pad_valid ? k_mouse_host_pad_valid : 0) | (h.pad_analog ? k_mouse_host_pad_analog : 0) |
                  (h.right_stick_deflected ? k_mouse_host_right_stick_deflected : 0) |
                  (h.start_pressed ? k_mouse_host_start_pressed : 0) | (h.hold_bound ? k_mouse_host_hold_bound : 0) |
                  (captured_ ? k_mouse_host_captured : 0);
    return policy_.may_drive(&state) != 0;
}

// Accepts a time that is not in the future, not before the last reset, within the window and not
// older than the last accepted one; equal times pass. With now at 1000 ms and no other limit, 750
// ms is accepted and 749 ms refused. Success also records the time, so callers test it after their
// other conditions.
bool LocalMousePolicy::time_valid(uint64_t t, uint64_t now)
{
    if (now < t || t < not_before_ || now - t > k_window_ns || (have_event_ && t < last_event_))
        return false;
    last_event_ = t;
    have_event_ = true;
    return true;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost &host)
{
    if (!installed_)
        return;
    // The first update has nothing to compare with. A clock that went backwards is tested first,
    // because the unsigned subtraction would wrap.
    const bool jumped = have_update_ && (now < last_update_ || now - last_update_ > k_window_ns);
    // Stored before allowed() and reset() run, since both read it: after a jump, not_before_
    // becomes the new time.
    last_update_ = now;
    have_update_ = true;
    host_ = host;
    if (jumped || !allowed())
        reset();
    if (host.hold_bound) {
        if (!bound_notice_shown_ && hooks_.notice)
            hooks_.notice(hooks_.user, "Mouse hold disabled: control is bound to P1");
        bound_notice_shown_ = true;
        // A binding that appears during a capture ends the hold but not the capture.
        if (captured_) {
            hold_blocked_ = true;
            if (hold_active_) {
                hold_active_ = false;
                send(k_mouse_event_hold_released, now);
            }
        }
    } else {
        bound_notice_shown_ = false;
    }
}

bool LocalMousePolicy::is_hold_control(MouseControl control) const
{
    return (policy_.hold_mode == 1 && control == MouseControl::right) ||
           (policy_.hold_mode == 2 && control == MouseControl::left_alt);
}

void LocalMousePolicy::left_released()
{
    left_down_ = false;
    capture_pending_ = false;
    if (captured_) {
        release_capture();
        reset();
    }
}

void LocalMousePolicy::hold_released(uint64_t time)
{
    hold_down_ = false;
    hold_blocked_ = false;
    if (hold_active_) {
        hold_active_ = false;
        send(k_mouse_event_hold_released, time);
        // Moves the last event time forward only, and without time_valid(), so even a late release
        // ends the hold.
        if (!have_event_ || time > last_event_)
            last_event_ = time;
    }
}

bool LocalMousePolicy::control(uint64_t event_time, uint64_t now, MouseControl control, bool down, bool repeat)
{
    if (!installed_)
        return false;
    if (control == MouseControl::left) {
        if (!down) {
            // Read before left_released() clears it: the release is consumed only if the mouse was
            // captured.
            const bool was_captured = captured_;
            left_released();
            return was_captured;
        }
        if (repeat || left_down_ || captured_)
            return false;
        // Set even if the press is refused below, so conditions that turn good while the button
        // stays down do not start a capture.
        left_down_ = true;
        if (!allowed())
            return false;
        if (!time_valid(event_time, now)) {
            reset();
            return false;
        }
        capture_pending_ = true;
        if (hooks_.suppress)
            hooks_.suppress(hooks_.user, MouseControl::left);
        if (hooks_.capture && hooks_.capture(hooks_.user, true)) {
            captured_ = true;
            capture_pending_ = false;
            send(k_mouse_event_captured, event_time);
        } else {
            capture_pending_ = false;
            release_capture();
            reset();
            if (!capture_failed_notice_shown_ && hooks_.notice)
                hooks_.notice(hooks_.user, "Mouse capture failed; native controls remain active");
            capture_failed_notice_shown_ = true;
        }
        return true;
    }
    if (is_hold_control(control)) {
        if (!down) {
            const bool was_active = hold_active_;
            hold_released(event_time);
            return was_active;
        }
        const bool first = !hold_down_;
        hold_down_ = true;
        // time_valid() comes last so that a press refused for another reason leaves last_event_
        // alone.
        if (captured_ && !repeat && first && !host_.hold_bound && !hold_blocked_ && time_valid(event_time, now)) {
            hold_active_ = true;
            send(k_mouse_event_hold_pressed, event_time);
            return true;
        }
        return false;
    }
    if (control == MouseControl::escape && down && captured_) {
        if (hooks_.suppress)
            hooks_.suppress(hooks_.user, MouseControl::escape);
        release_capture();
        reset();
        return true;
    }
    return false;
}

bool LocalMousePolicy::motion(uint64_t event_time, uint64_t now, double dx, double dy)
{
    if (!installed_ || !captured_)
        return false;
    const bool sane = std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) <= 1e9 && std::fabs(dy) <= 1e9;
    // A bad motion ends the capture instead of being skipped, and is still consumed because the
    // mouse was captured when it arrived.
    if (!allowed() || !sane || !time_valid(event_time, now)) {
        release_capture();
        reset();
        return true;
    }
    if (dx != 0.0 || dy != 0.0)
        send(k_mouse_event_motion, event_time, dx, dy);
    return true;
}

void LocalMousePolicy::pad_fold(uint64_t now, bool valid, bool analog, uint16_t buttons, uint8_t *right_x,
                                uint8_t *right_y)
{
    if (!installed_ || !right_x || !right_y)
        return;
    LocalMouseHost host = host_;
    host.pad_valid = valid;
    host.pad_analog = analog;
    host.buttons = buttons;
    // The pad word is active low: 0xFFF7 has bit 3 clear and counts as pressed, 0xFFFF does not.
    host.start_pressed = !(buttons & 0x0008);
    // Even a reading of 129 counts as deflected; allowed() then fails, and update() gives the
    // mouse back to the real stick.
    host.right_stick_deflected = *right_x != 128 || *right_y != 128;
    update(now, host);
    if (!captured_ || !allowed())
        return;
    // Starts inactive and centred, so a callback that writes nothing leaves the pad's own values
    // in place.
    RAZOveMouseStickSample sample{sizeof(RAZOveMouseStickSample), 0, 128, 128};
    policy_.sample(&sample);
    const bool ok = sample.struct_size == sizeof(RAZOveMouseStickSample) && sample.active <= 1 && sample.x <= 255 &&
                    sample.y <= 255;
    if (!ok) {
        release_capture();
        reset();
        return;
    }
    if (sample.active) {
        *right_x = uint8_t(sample.x);
        *right_y = uint8_t(sample.y);
    }
}

void LocalMousePolicy::begin_frame(uint64_t now, const LocalMouseHost &host, bool left_down, bool hold_down)
{
    if (!installed_)
        return;
    update(now, host);
    // Catches releases whose events never reached control(), by comparing the remembered state
    // with the physical one.
    if (host_.focused && left_down_ && !left_down)
        left_released();
    if (hold_down_ && !hold_down)
        hold_released(now);
}

} // namespace psx
