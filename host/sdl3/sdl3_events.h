// host/sdl3/sdl3_events.h — SDL3-shaped events over SDL2's queue. Polled SDL2 events are translated into
// SDL3's numbering and records (see sdl3_input_map.h): one event type per window event, device-added
// events that carry instance ids, nanosecond timestamps and float mouse coordinates. Events SDL3 does not
// have (SDL2's gestures, system-window and take-focus events) are skipped.
#pragma once
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_mouse.h"
#include "host/sdl3/sdl3_video.h"

#include <cstdint>

namespace sdl3 {

// Each group starts at an explicit number and the rest count up from it, so order matters:
// inserting or removing a name shifts every later one up to the next explicit value. For example,
// SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED is six places after 0x151 and so 0x157.
enum SDL_EventType : uint32_t {
    SDL_EVENT_FIRST = 0,
    SDL_EVENT_QUIT = 0x100,
    SDL_EVENT_TERMINATING,
    SDL_EVENT_LOW_MEMORY,
    SDL_EVENT_WILL_ENTER_BACKGROUND,
    SDL_EVENT_DID_ENTER_BACKGROUND,
    SDL_EVENT_WILL_ENTER_FOREGROUND,
    SDL_EVENT_DID_ENTER_FOREGROUND,
    SDL_EVENT_LOCALE_CHANGED,
    SDL_EVENT_SYSTEM_THEME_CHANGED,
    // First of the display group. SDL_FlushEvents uses this name and
    // SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED as the ends of the range, so a display type added
    // outside them would be missed there.
    SDL_EVENT_DISPLAY_ORIENTATION = 0x151,
    SDL_EVENT_DISPLAY_ADDED,
    SDL_EVENT_DISPLAY_REMOVED,
    SDL_EVENT_DISPLAY_MOVED,
    SDL_EVENT_DISPLAY_DESKTOP_MODE_CHANGED,
    SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED,
    SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED,
    // First of the window group, which runs up to SDL_EVENT_WINDOW_DISPLAY_CHANGED at 0x213;
    // SDL_FlushEvents relies on these two ends. In SDL2 these are sub-codes of one event type.
    SDL_EVENT_WINDOW_SHOWN = 0x202,
    SDL_EVENT_WINDOW_HIDDEN,
    SDL_EVENT_WINDOW_EXPOSED,
    SDL_EVENT_WINDOW_MOVED,
    SDL_EVENT_WINDOW_RESIZED,
    SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,
    SDL_EVENT_WINDOW_METAL_VIEW_RESIZED,
    SDL_EVENT_WINDOW_MINIMIZED,
    SDL_EVENT_WINDOW_MAXIMIZED,
    SDL_EVENT_WINDOW_RESTORED,
    SDL_EVENT_WINDOW_MOUSE_ENTER,
    SDL_EVENT_WINDOW_MOUSE_LEAVE,
    SDL_EVENT_WINDOW_FOCUS_GAINED,
    SDL_EVENT_WINDOW_FOCUS_LOST,
    SDL_EVENT_WINDOW_CLOSE_REQUESTED,
    SDL_EVENT_WINDOW_HIT_TEST,
    SDL_EVENT_WINDOW_ICCPROF_CHANGED,
    SDL_EVENT_WINDOW_DISPLAY_CHANGED,
    SDL_EVENT_KEY_DOWN = 0x300,
    SDL_EVENT_KEY_UP,
    SDL_EVENT_TEXT_EDITING,
    SDL_EVENT_TEXT_INPUT,
    SDL_EVENT_KEYMAP_CHANGED,
    SDL_EVENT_MOUSE_MOTION = 0x400,
    SDL_EVENT_MOUSE_BUTTON_DOWN,
    SDL_EVENT_MOUSE_BUTTON_UP,
    SDL_EVENT_MOUSE_WHEEL,
    SDL_EVENT_MOUSE_ADDED,
    SDL_EVENT_MOUSE_REMOVED,
    SDL_EVENT_JOYSTICK_AXIS_MOTION = 0x600,
    SDL_EVENT_JOYSTICK_BALL_MOTION,
    SDL_EVENT_JOYSTICK_HAT_MOTION,
    SDL_EVENT_JOYSTICK_BUTTON_DOWN,
    SDL_EVENT_JOYSTICK_BUTTON_UP,
    SDL_EVENT_JOYSTICK_ADDED,
    SDL_EVENT_JOYSTICK_REMOVED,
    SDL_EVENT_JOYSTICK_BATTERY_UPDATED,
    SDL_EVENT_GAMEPAD_AXIS_MOTION = 0x650,
    SDL_EVENT_GAMEPAD_BUTTON_DOWN,
    SDL_EVENT_GAMEPAD_BUTTON_UP,
    SDL_EVENT_GAMEPAD_ADDED,
    SDL_EVENT_GAMEPAD_REMOVED,
    SDL_EVENT_GAMEPAD_REMAPPED,
    SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN,
    SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION,
    SDL_EVENT_GAMEPAD_TOUCHPAD_UP,
    SDL_EVENT_GAMEPAD_SENSOR_UPDATE,
    SDL_EVENT_FINGER_DOWN = 0x700,
    SDL_EVENT_FINGER_UP,
    SDL_EVENT_FINGER_MOTION,
    SDL_EVENT_CLIPBOARD_UPDATE = 0x900,
    SDL_EVENT_DROP_FILE = 0x1000,
    SDL_EVENT_DROP_TEXT,
    SDL_EVENT_DROP_BEGIN,
    SDL_EVENT_DROP_COMPLETE,
    SDL_EVENT_AUDIO_DEVICE_ADDED = 0x1100,
    SDL_EVENT_AUDIO_DEVICE_REMOVED,
    SDL_EVENT_SENSOR_UPDATE = 0x1200,
    SDL_EVENT_RENDER_TARGETS_RESET = 0x2000,
    SDL_EVENT_RENDER_DEVICE_RESET,
    SDL_EVENT_POLL_SENTINEL = 0x7F00,
    // User events run from here to SDL_EVENT_LAST. SDL2 also starts its user range at 0x8000.
    SDL_EVENT_USER = 0x8000,
    SDL_EVENT_LAST = 0xFFFF
};

// The type, reserved and timestamp fields open every event record below in the same order. That
// lets translation set the type and time through the union before it knows which record applies,
// so the three must stay first and keep their sizes.
struct SDL_CommonEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;  // nanoseconds, SDL_GetTicksNS's clock
};

// One record serves all window events; what data1 and data2 mean depends on the type, for instance
// the new position for a move or the new size for a resize.
struct SDL_WindowEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    int32_t data1;
    int32_t data2;
};

// On a polled event down comes from SDL2's key state, while which and raw stay 0. On a pushed
// event the type alone decides between press and release.
struct SDL_KeyboardEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    SDL_KeyboardID which;
    SDL_Scancode scancode;
    SDL_Keycode key;
    SDL_Keymod mod;
    uint16_t raw;
    bool down;
    bool repeat;
};

// Carries both text input and text editing events, so the type must be checked to tell finished
// text from a composition in progress. The text points into a small set of shared buffers, so a
// caller that needs it longer must copy it and must not free it.
struct SDL_TextInputEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    const char *text;  // valid until the next poll of a text event
};

struct SDL_MouseMotionEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    SDL_MouseButtonFlags state;
    float x;
    float y;
    float xrel;
    float yrel;
};

// The explicit padding byte keeps x on a four-byte boundary after the three single-byte fields.
struct SDL_MouseButtonEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    uint8_t button;
    bool down;
    uint8_t clicks;
    uint8_t padding;
    float x;
    float y;
};

// Here x and y may hold fractions of a notch, while mouse_x and mouse_y are the pointer position.
struct SDL_MouseWheelEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    SDL_MouseID which;
    float x;
    float y;
    uint32_t direction;  // 0 normal, 1 flipped
    float mouse_x;
    float mouse_y;
};

// For a polled event which is an instance id, even for an added device, and can go straight to
// SDL_OpenJoystick. It is 0 when no id could be found, for example when the device left before its
// index was looked up.
struct SDL_JoyDeviceEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
};

struct SDL_JoyAxisEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
    uint8_t axis;
    uint8_t padding1, padding2, padding3;
    int16_t value;
    uint16_t padding4;
};

struct SDL_JoyButtonEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
    uint8_t button;
    bool down;
    uint8_t padding1, padding2;
};

struct SDL_JoyHatEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
    uint8_t hat;
    uint8_t value;
    uint8_t padding1, padding2;
};

// Same layout as the joystick record; the id is shared too, so one pad has the same which in both
// kinds of event.
struct SDL_GamepadDeviceEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
};

// The axis is in SDL3's numbering, already translated from SDL2's; joystick axes in
// SDL_JoyAxisEvent are passed on as raw indices.
struct SDL_GamepadAxisEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
    uint8_t axis;
    uint8_t padding1, padding2, padding3;
    int16_t value;
    uint16_t padding4;
};

struct SDL_GamepadButtonEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
    uint8_t button;
    bool down;
    uint8_t padding1, padding2;
};

// sensor_timestamp is the sensor's own time in nanoseconds, converted from SDL2's microseconds,
// and is separate from timestamp, the time of the event.
struct SDL_GamepadSensorEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_JoystickID which;
    int32_t sensor;
    float data[3];
    uint64_t sensor_timestamp;
};

struct SDL_QuitEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
};

// data1 and data2 cross both translations as bare pointers; neither direction copies or frees what
// they point at, so that memory must live until the event has been handled.
struct SDL_UserEvent {
    uint32_t type;
    uint32_t reserved;
    uint64_t timestamp;
    SDL_WindowID windowID;
    int32_t code;
    void *data1;
    void *data2;
};

// type can be read whichever member was filled, because every record starts with it. After that,
// only the member that fits the type holds meaningful values.
union SDL_Event {
    uint32_t type;
    SDL_CommonEvent common;
    SDL_WindowEvent window;
    SDL_KeyboardEvent key;
    SDL_TextInputEvent text;
    SDL_MouseMotionEvent motion;
    SDL_MouseButtonEvent button;
    SDL_MouseWheelEvent wheel;
    SDL_JoyDeviceEvent jdevice;
    SDL_JoyAxisEvent jaxis;
    SDL_JoyButtonEvent jbutton;
    SDL_JoyHatEvent jhat;
    SDL_GamepadDeviceEvent gdevice;
    SDL_GamepadAxisEvent gaxis;
    SDL_GamepadButtonEvent gbutton;
    SDL_GamepadSensorEvent gsensor;
    SDL_QuitEvent quit;
    SDL_UserEvent user;
    // Sets the size of the union to 128 bytes as long as no record is larger; the assertion below
    // catches one that grows past it.
    uint8_t padding[128];
};
static_assert(sizeof(SDL_Event) == 128, "SDL3's event union is 128 bytes");

// Takes the next event that SDL3 knows; false when the queue holds none. A null event only asks.
bool SDL_PollEvent(SDL_Event *event);
// Gathers pending input into SDL2's queue without taking events out; they are translated later,
// when polled.
void SDL_PumpEvents(void);
// Waits up to timeout_ms for an event SDL3 knows; false when none came in that time.
bool SDL_WaitEventTimeout(SDL_Event *event, int32_t timeout_ms);
// Queues an event given in SDL3's form (types SDL2 can carry: quit, window, key, text input, mouse,
// joystick and gamepad device and button events, user events). A zero timestamp is stamped with now.
bool SDL_PushEvent(SDL_Event *event);
// Both bounds are inclusive. A range that touches any window type drops all queued window events,
// and the same goes for display events.
void SDL_FlushEvents(uint32_t min_type, uint32_t max_type);

} // namespace sdl3
