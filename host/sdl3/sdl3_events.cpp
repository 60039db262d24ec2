// host/sdl3/sdl3_events.cpp — SDL3-shaped events over SDL2's queue.
#include "host/sdl3/sdl3_events.h"

#include "host/sdl3/sdl3_input_map.h"
#include "host/sdl3/sdl3_internal.h"

#include <SDL.h>

#include <cstring>

namespace sdl3 {

namespace {

// SDL2 instance ids start at 0, SDL3's at 1 (sdl3_gamepad.cpp shifts them the same way).
SDL_JoystickID id_from_instance(int32_t instance)
{
    // A negative instance is SDL2's failure value and becomes 0, SDL3's "no device". Instance 0
    // becomes id 1 and instance 3 becomes id 4.
    return instance < 0 ? 0 : SDL_JoystickID(instance) + 1u;
}

// Reads the device list as it stands at the call, so the answer fits the event only while the list
// is unchanged since the index was noted. An index outside the list makes SDL2 return -1, which
// ends up as id 0.
SDL_JoystickID id_from_device_index(int32_t index)
{
    return id_from_instance(::SDL_JoystickGetDeviceInstanceID(index));
}

// A device-added event's which: an instance id marked as -(instance + 2) by the filter below, or (queued
// before the filter) a list index.
SDL_JoystickID id_from_added(int32_t which)
{
    // Marks start at -2 because instance 0 is stored as -(0 + 2). Instance 3 arrives as -5, -(-5 +
    // 2) gives 3 back, and the id is 4. A plain -1 is not a mark and goes to the index lookup,
    // which yields 0.
    return which <= -2 ? id_from_instance(-(which + 2)) : id_from_device_index(which);
}

// Joystick-added events keep their index: SDL2's own game-controller watcher reads it.
int SDLCALL device_added_filter(void *, ::SDL_Event *e)
{
    // The filter runs while the event is being queued, when the list index still matches the
    // device list; by the time of the poll other devices may have come or gone. A negative which
    // is left alone, so an event that is pushed back after a wait is not marked twice.
    if (e->type == SDL_CONTROLLERDEVICEADDED && e->cdevice.which >= 0) {
        const int32_t instance = ::SDL_JoystickGetDeviceInstanceID(e->cdevice.which);
        // When the lookup fails the index stays in place, and id_from_added tries it again at poll
        // time.
        if (instance >= 0)
            e->cdevice.which = -(instance + 2);
    }
    // SDL2 drops an event when its filter returns 0; this one only rewrites, so it keeps
    // everything.
    return 1;
}

// Undoes id_from_instance: id 4 gives instance 3, and id 0 gives -1, SDL2's value for no device.
int32_t instance_from_id(SDL_JoystickID id)
{
    return id == 0 ? -1 : int32_t(id - 1u);
}

// SDL2's device-added events carry a list index where the other device events carry an instance
// id, so only those two cases in to_sdl2 need this search. The result holds until the device list
// changes.
int32_t device_index_from_id(SDL_JoystickID id)
{
    const int n = ::SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (::SDL_JoystickGetDeviceInstanceID(i) == instance_from_id(id))
            return i;
    return -1;
}

// SDL2 stamps events with the low 32 bits of its millisecond clock.
uint64_t timestamp_ns(uint32_t ms32)
{
    // The event was stamped a short while ago, so the upper 32 bits are borrowed from the current
    // clock.
    const uint64_t now = ::SDL_GetTicks64();
    uint64_t ms = (now & ~uint64_t(0xFFFFFFFFu)) | ms32;
    // A stamp later than now means the low half wrapped after the event was made. With now at
    // 0x100000005 and a stamp of 0xFFFFFFF0, the joined value 0x1FFFFFFF0 lies in the future, and
    // taking off 2^32 gives 0xFFFFFFF0. The second test keeps the subtraction from going below
    // zero.
    if (ms > now && ms >= (uint64_t(1) << 32))
        ms -= uint64_t(1) << 32;
    return ms * 1000000ull;
}

// Text of the last few text events; SDL3 hands out pointers that stay valid for a while.
char s_text[4][SDL_TEXTINPUTEVENT_TEXT_SIZE];
// Counts up without a reset; unsigned wrap-around is harmless because 2^32 is a multiple of 4.
// Nothing locks this counter or the slots, so text events must be translated on one thread at a
// time.
unsigned s_text_next;

// Copies the text out of the SDL2 event, which is a local of the caller and is gone once the poll
// returns. The four slots are used in turn, so a string is overwritten by the fourth text event
// after it. Longer text is cut to fit the slot with its terminator, and null becomes an empty
// string.
const char *keep_text(const char *text)
{
    char *slot = s_text[s_text_next++ % 4];
    SDL_strlcpy(slot, text ? text : "", sizeof s_text[0]);
    return slot;
}

// Returns false for an event SDL3 has no type for and for a gamepad axis or button without an SDL3
// number. In the latter case out has already been partly written, so callers must go by the result
// and not by the contents.
bool from_sdl2(const ::SDL_Event &in, SDL_Event *out)
{
    // SDL2 puts all window changes under one type and all display changes under another, with the
    // real change in a sub-code. The type mapping needs both numbers; other events pass 0.
    uint8_t sub = 0;
    if (in.type == SDL_WINDOWEVENT)
        sub = in.window.event;
    else if (in.type == SDL_DISPLAYEVENT)
        sub = in.display.event;
    const uint32_t type = sdl3_event_type_from_sdl2(in.type, sub);
    if (!type)
        return false;
    // Clears the whole union first, so fields SDL2 has no value for, such as key.which and
    // key.raw, read as 0 and not as leftovers of the previous event.
    std::memset(out, 0, sizeof *out);
    out->type = type;
    out->common.timestamp = timestamp_ns(in.common.timestamp);
    switch (in.type) {
    case SDL_WINDOWEVENT:
        out->window.windowID = in.window.windowID;
        out->window.data1 = in.window.data1;
        out->window.data2 = in.window.data2;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->key.windowID = in.key.windowID;
        out->key.scancode = SDL_Scancode(in.key.keysym.scancode);
        out->key.key = SDL_Keycode(in.key.keysym.sym);
        out->key.mod = SDL_Keymod(in.key.keysym.mod);
        out->key.down = in.key.state == SDL_PRESSED;
        out->key.repeat = in.key.repeat != 0;
        break;
    case SDL_TEXTINPUT:
        out->text.windowID = in.text.windowID;
        out->text.text = keep_text(in.text.text);
        break;
    case SDL_TEXTEDITING:
        out->text.windowID = in.edit.windowID;
        out->text.text = keep_text(in.edit.text);
        break;
    case SDL_TEXTEDITING_EXT:
        out->text.windowID = in.editExt.windowID;
        out->text.text = keep_text(in.editExt.text);
        break;
    case SDL_MOUSEMOTION:
        out->motion.windowID = in.motion.windowID;
        out->motion.which = in.motion.which;
        out->motion.state = in.motion.state;
        out->motion.x = float(in.motion.x);
        out->motion.y = float(in.motion.y);
        out->motion.xrel = float(in.motion.xrel);
        out->motion.yrel = float(in.motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out->button.windowID = in.button.windowID;
        out->button.which = in.button.which;
        out->button.button = in.button.button;
        out->button.down = in.button.state == SDL_PRESSED;
        out->button.clicks = in.button.clicks;
        out->button.x = float(in.button.x);
        out->button.y = float(in.button.y);
        break;
    case SDL_MOUSEWHEEL:
        out->wheel.windowID = in.wheel.windowID;
        out->wheel.which = in.wheel.which;
        // The precise values keep fractions of a notch that SDL2's integer wheel.x and wheel.y
        // lose.
        out->wheel.x = in.wheel.preciseX;
        out->wheel.y = in.wheel.preciseY;
        out->wheel.direction = in.wheel.direction;
        out->wheel.mouse_x = float(in.wheel.mouseX);
        out->wheel.mouse_y = float(in.wheel.mouseY);
        break;
    // Only the added event may hold a list index or a mark; the removed and battery events below
    // already carry an instance id.
    case SDL_JOYDEVICEADDED:
        out->jdevice.which = id_from_added(in.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
    case SDL_JOYBATTERYUPDATED:
        out->jdevice.which = id_from_instance(in.jdevice.which);
        break;
    case SDL_JOYAXISMOTION:
        out->jaxis.which = id_from_instance(in.jaxis.which);
        out->jaxis.axis = in.jaxis.axis;
        out->jaxis.value = in.jaxis.value;
        break;
    case SDL_JOYHATMOTION:
        out->jhat.which = id_from_instance(in.jhat.which);
        out->jhat.hat = in.jhat.hat;
        out->jhat.value = in.jhat.value;
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        out->jbutton.which = id_from_instance(in.jbutton.which);
        out->jbutton.button = in.jbutton.button;
        out->jbutton.down = in.jbutton.state == SDL_PRESSED;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        out->gdevice.which = id_from_added(in.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
        out->gdevice.which = id_from_instance(in.cdevice.which);
        break;
    case SDL_CONTROLLERAXISMOTION: {
        const int32_t axis = sdl3_gamepad_axis_from_sdl2(in.caxis.axis);
        // An axis with no SDL3 counterpart drops the event. The test must come before the cast,
        // since uint8_t(-1) would turn into axis 255.
        if (axis < 0)
            return false;
        out->gaxis.which = id_from_instance(in.caxis.which);
        out->gaxis.axis = uint8_t(axis);
        out->gaxis.value = in.caxis.value;
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const int32_t button = sdl3_gamepad_button_from_sdl2(in.cbutton.button);
        if (button < 0)
            return false;
        out->gbutton.which = id_from_instance(in.cbutton.which);
        out->gbutton.button = uint8_t(button);
        out->gbutton.down = in.cbutton.state == SDL_PRESSED;
        break;
    }
    case SDL_CONTROLLERSENSORUPDATE:
        out->gsensor.which = id_from_instance(in.csensor.which);
        out->gsensor.sensor = in.csensor.sensor;
        std::memcpy(out->gsensor.data, in.csensor.data, sizeof out->gsensor.data);
        // Microseconds to nanoseconds: 2500 becomes 2500000. The long factor makes the product 64
        // bits wide.
        out->gsensor.sensor_timestamp = in.csensor.timestamp_us * 1000ull;
        break;
    // Mapped types without a case of their own, such as quit, need only the type and timestamp set
    // above. User events also carry their payload.
    default:
        if (in.type >= SDL_USEREVENT) {
            out->user.windowID = in.user.windowID;
            out->user.code = in.user.code;
            out->user.data1 = in.user.data1;
            out->user.data2 = in.user.data2;
        }
        break;
    }
    return true;
}

// The reverse of from_sdl2, for fewer types. It returns false when the type has no SDL2 match,
// when a gamepad control has none, or when no case here fills the record.
bool to_sdl2(const SDL_Event &in, ::SDL_Event *out)
{
    uint32_t type = 0;
    uint8_t sub = 0;
    if (!sdl3_event_type_to_sdl2(in.type, &type, &sub))
        return false;
    // The caller's timestamp is not carried over; it stays 0 here, and SDL2 stamps the event when
    // it is pushed.
    SDL_zerop(out);
    out->type = type;
    switch (type) {
    case SDL_QUIT:
        break;
    case SDL_WINDOWEVENT:
        out->window.windowID = in.window.windowID;
        out->window.event = sub;
        out->window.data1 = in.window.data1;
        out->window.data2 = in.window.data2;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->key.windowID = in.key.windowID;
        // The pressed state follows from the event type, so in.key.down is not read. Mouse and
        // gamepad buttons below work the same way.
        out->key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        out->key.repeat = in.key.repeat ? 1 : 0;
        out->key.keysym.scancode = ::SDL_Scancode(in.key.scancode);
        out->key.keysym.sym = ::SDL_Keycode(in.key.key);
        out->key.keysym.mod = in.key.mod;
        break;
    case SDL_MOUSEMOTION:
        out->motion.windowID = in.motion.windowID;
        out->motion.which = in.motion.which;
        out->motion.state = in.motion.state;
        // The conversion cuts toward zero: 12.9 becomes 12 and -0.5 becomes 0, so a small relative
        // motion can vanish.
        out->motion.x = int(in.motion.x);
        out->motion.y = int(in.motion.y);
        out->motion.xrel = int(in.motion.xrel);
        out->motion.yrel = int(in.motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out->button.windowID = in.button.windowID;
        out->button.which = in.button.which;
        out->button.button = in.button.button;
        out->button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        out->button.clicks = in.button.clicks;
        out->button.x = int(in.button.x);
        out->button.y = int(in.button.y);
        break;
    case SDL_MOUSEWHEEL:
        out->wheel.windowID = in.wheel.windowID;
        out->wheel.which = in.wheel.which;
        // The fraction survives in the precise fields while the integer ones are cut: 0.5 is
        // stored as 0.5 and 0. from_sdl2 reads the precise pair, so a pushed wheel event comes
        // back unchanged.
        out->wheel.preciseX = in.wheel.x;
        out->wheel.preciseY = in.wheel.y;
        out->wheel.x = int(in.wheel.x);
        out->wheel.y = int(in.wheel.y);
        out->wheel.direction = in.wheel.direction;
        out->wheel.mouseX = int(in.wheel.mouse_x);
        out->wheel.mouseY = int(in.wheel.mouse_y);
        break;
    case SDL_TEXTINPUT:
        out->text.windowID = in.text.windowID;
        SDL_strlcpy(out->text.text, in.text.text ? in.text.text : "", sizeof out->text.text);
        break;
    case SDL_JOYDEVICEADDED:
        out->jdevice.which = device_index_from_id(in.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        out->jdevice.which = instance_from_id(in.jdevice.which);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // When this event is pushed with the filter installed, the filter turns the index into a
        // mark, and the poll then recovers the same id.
        out->cdevice.which = device_index_from_id(in.gdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
        out->cdevice.which = instance_from_id(in.gdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const int32_t button = sdl3_gamepad_button_to_sdl2(in.gbutton.button);
        if (button < 0)
            return false;
        out->cbutton.which = instance_from_id(in.gbutton.which);
        out->cbutton.button = uint8_t(button);
        out->cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        break;
    }
    case SDL_CONTROLLERAXISMOTION: {
        const int32_t axis = sdl3_gamepad_axis_to_sdl2(in.gaxis.axis);
        if (axis < 0)
            return false;
        out->caxis.which = instance_from_id(in.gaxis.which);
        out->caxis.axis = uint8_t(axis);
        out->caxis.value = in.gaxis.value;
        break;
    }
    // Types below the user range without a case, such as joystick axis motion, are refused here so
    // that no event is queued with an empty payload.
    default:
        if (type < SDL_USEREVENT)
            return false;
        out->user.windowID = in.user.windowID;
        out->user.code = in.user.code;
        out->user.data1 = in.user.data1;
        out->user.data2 = in.user.data2;
        break;
    }
    return true;
}

} // namespace

bool SDL_PollEvent(SDL_Event *event)
{
    if (!event)
        return ::SDL_PollEvent(nullptr) != 0;
    ::SDL_Event e;
    // An event that cannot be translated has already left the queue and is dropped; the loop goes
    // on until one fits or the queue is empty.
    while (::SDL_PollEvent(&e))
        if (from_sdl2(e, event))
            return true;
    return false;
}

void SDL_PumpEvents(void)
{
    ::SDL_PumpEvents();
}

// A null event only asks whether something arrived. A negative timeout counts as 0.
bool SDL_WaitEventTimeout(SDL_Event *event, int32_t timeout_ms)
{
    // SDL2 may wake for an event SDL3 does not know: keep waiting out the rest of the time.
    const uint64_t until = ::SDL_GetTicks64() + uint64_t(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        const uint64_t now = ::SDL_GetTicks64();
        // Recomputed on each pass so that skipped events do not extend the wait: with a timeout of
        // 100, an unknown event after 30 ms leaves 70. The comparison comes first because until -
        // now is unsigned and would wrap.
        const int left = now >= until ? 0 : int(until - now);
        ::SDL_Event e;
        if (!::SDL_WaitEventTimeout(&e, left))
            return false;
        // A local copy lets a null event go through the same test and leaves the caller's event
        // untouched unless translation succeeds.
        SDL_Event translated;
        if (from_sdl2(e, &translated)) {
            if (event)
                *event = translated;
            else
                ::SDL_PushEvent(&e);  // only asked: leave it for the next poll
            return true;
        }
        if (left == 0)
            return false;
    }
}

bool SDL_PushEvent(SDL_Event *event)
{
    ::SDL_Event e;
    if (!event || !to_sdl2(*event, &e)) {
        ::SDL_SetError("This event cannot be queued");
        return false;
    }
    // SDL2 returns 1 when queued, 0 when filtered out and a negative value on error; only 1 counts
    // as success.
    return ::SDL_PushEvent(&e) == 1;
}

// The bounds are SDL3 numbers and go to SDL2 as they are, which serves the types that have the
// same number in both.
void SDL_FlushEvents(uint32_t min_type, uint32_t max_type)
{
    ::SDL_FlushEvents(min_type, max_type);
    // SDL2 queues window events under one type outside SDL3's window range, so they need their own
    // flush. The test asks whether the two ranges overlap; even a one-type overlap clears all
    // queued window events, since SDL2 cannot flush by sub-code. Display events follow the same
    // rule.
    if (min_type <= SDL_EVENT_WINDOW_DISPLAY_CHANGED && max_type >= SDL_EVENT_WINDOW_SHOWN)
        ::SDL_FlushEvent(SDL_WINDOWEVENT);
    if (min_type <= SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED && max_type >= SDL_EVENT_DISPLAY_ORIENTATION)
        ::SDL_FlushEvent(SDL_DISPLAYEVENT);
}

} // namespace sdl3

// Translates without queueing, so a gamepad-added event comes out with the plain list index and
// not with the filter's mark.
bool sdl3_event_to_sdl2(const sdl3::SDL_Event &in, ::SDL_Event *out)
{
    return sdl3::to_sdl2(in, out);
}

// SDL2 holds a single event filter, so a later SDL_SetEventFilter call elsewhere would replace
// this one, and gamepad-added events would again carry an index that is looked up only at poll
// time.
void sdl3_events_watch_devices(void)
{
    ::SDL_SetEventFilter(sdl3::device_added_filter, nullptr);
}
