// host/sdl3/sdl3_gamepad.h — SDL3-shaped joysticks and gamepads over SDL2: device lists by instance id,
// gamepad buttons and axes with SDL3's numbering and names, rumble, sensors, and virtual joysticks.
// SDL2 addresses closed devices by list index; this layer looks the index up from the instance id, so
// callers only ever see instance ids, as in SDL3.
#pragma once
#include "host/sdl3/sdl3_layer.h"

#include <cstdint>

namespace sdl3 {

struct SDL_Gamepad;
struct SDL_Joystick;
using SDL_JoystickID = uint32_t;  // 0 is never a valid id

struct SDL_GUID {
    uint8_t data[16];
};

constexpr SDL_InitFlags SDL_INIT_JOYSTICK = 0x00000200u;
constexpr SDL_InitFlags SDL_INIT_GAMEPAD = 0x00002000u;
constexpr SDL_InitFlags SDL_INIT_EVENTS = 0x00004000u;
constexpr SDL_InitFlags SDL_INIT_SENSOR = 0x00008000u;

enum SDL_GamepadButton : int32_t {
    SDL_GAMEPAD_BUTTON_INVALID = -1,
    SDL_GAMEPAD_BUTTON_SOUTH,
    SDL_GAMEPAD_BUTTON_EAST,
    SDL_GAMEPAD_BUTTON_WEST,
    SDL_GAMEPAD_BUTTON_NORTH,
    SDL_GAMEPAD_BUTTON_BACK,
    SDL_GAMEPAD_BUTTON_GUIDE,
    SDL_GAMEPAD_BUTTON_START,
    SDL_GAMEPAD_BUTTON_LEFT_STICK,
    SDL_GAMEPAD_BUTTON_RIGHT_STICK,
    SDL_GAMEPAD_BUTTON_LEFT_SHOULDER,
    SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER,
    SDL_GAMEPAD_BUTTON_DPAD_UP,
    SDL_GAMEPAD_BUTTON_DPAD_DOWN,
    SDL_GAMEPAD_BUTTON_DPAD_LEFT,
    SDL_GAMEPAD_BUTTON_DPAD_RIGHT,
    SDL_GAMEPAD_BUTTON_MISC1,
    SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1,
    SDL_GAMEPAD_BUTTON_LEFT_PADDLE1,
    SDL_GAMEPAD_BUTTON_RIGHT_PADDLE2,
    SDL_GAMEPAD_BUTTON_LEFT_PADDLE2,
    SDL_GAMEPAD_BUTTON_TOUCHPAD,
    SDL_GAMEPAD_BUTTON_MISC2,
    SDL_GAMEPAD_BUTTON_MISC3,
    SDL_GAMEPAD_BUTTON_MISC4,
    SDL_GAMEPAD_BUTTON_MISC5,
    SDL_GAMEPAD_BUTTON_MISC6,
    SDL_GAMEPAD_BUTTON_COUNT
};

enum SDL_GamepadAxis : int32_t {
    SDL_GAMEPAD_AXIS_INVALID = -1,
    SDL_GAMEPAD_AXIS_LEFTX,
    SDL_GAMEPAD_AXIS_LEFTY,
    SDL_GAMEPAD_AXIS_RIGHTX,
    SDL_GAMEPAD_AXIS_RIGHTY,
    SDL_GAMEPAD_AXIS_LEFT_TRIGGER,
    SDL_GAMEPAD_AXIS_RIGHT_TRIGGER,
    SDL_GAMEPAD_AXIS_COUNT
};

enum SDL_SensorType : int32_t {
    SDL_SENSOR_INVALID = -1,
    SDL_SENSOR_UNKNOWN,
    SDL_SENSOR_ACCEL,
    SDL_SENSOR_GYRO,
    SDL_SENSOR_ACCEL_L,
    SDL_SENSOR_GYRO_L,
    SDL_SENSOR_ACCEL_R,
    SDL_SENSOR_GYRO_R
};

enum SDL_JoystickType : uint16_t {
    SDL_JOYSTICK_TYPE_UNKNOWN,
    SDL_JOYSTICK_TYPE_GAMEPAD,
    SDL_JOYSTICK_TYPE_WHEEL,
    SDL_JOYSTICK_TYPE_ARCADE_STICK,
    SDL_JOYSTICK_TYPE_FLIGHT_STICK,
    SDL_JOYSTICK_TYPE_DANCE_PAD,
    SDL_JOYSTICK_TYPE_GUITAR,
    SDL_JOYSTICK_TYPE_DRUM_KIT,
    SDL_JOYSTICK_TYPE_ARCADE_PAD,
    SDL_JOYSTICK_TYPE_THROTTLE
};

// Frees the arrays the list calls return.
void SDL_free(void *memory);

// Device lists: arrays of instance ids ending in 0, freed with SDL_free; count (optional) gets the length.
SDL_JoystickID *SDL_GetJoysticks(int *count);
SDL_JoystickID *SDL_GetGamepads(int *count);
bool SDL_HasGamepad(void);
bool SDL_IsGamepad(SDL_JoystickID id);
const char *SDL_GetGamepadNameForID(SDL_JoystickID id);
SDL_GUID SDL_GetJoystickGUIDForID(SDL_JoystickID id);
// 32 lower-case hexadecimal digits (cut to fit; cbGUID of 33 or more holds them all).
void SDL_GUIDToString(SDL_GUID guid, char *pszGUID, int cbGUID);

// Gamepads are reference counted: each open needs its close.
SDL_Gamepad *SDL_OpenGamepad(SDL_JoystickID id);
void SDL_CloseGamepad(SDL_Gamepad *gamepad);
SDL_Gamepad *SDL_GetGamepadFromID(SDL_JoystickID id);
bool SDL_GamepadConnected(SDL_Gamepad *gamepad);
SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad *gamepad);
const char *SDL_GetGamepadName(SDL_Gamepad *gamepad);
SDL_Joystick *SDL_GetGamepadJoystick(SDL_Gamepad *gamepad);
SDL_GUID SDL_GetJoystickGUID(SDL_Joystick *joystick);
bool SDL_GetGamepadButton(SDL_Gamepad *gamepad, SDL_GamepadButton button);
int16_t SDL_GetGamepadAxis(SDL_Gamepad *gamepad, SDL_GamepadAxis axis);
bool SDL_GamepadHasAxis(SDL_Gamepad *gamepad, SDL_GamepadAxis axis);
bool SDL_GamepadHasButton(SDL_Gamepad *gamepad, SDL_GamepadButton button);
void SDL_UpdateGamepads(void);

// Button and axis names as in SDL3's mapping strings ("a", "dpup", "leftx", "lefttrigger", ...), any
// letter case; INVALID when unknown. An axis name may carry one leading '+' or '-'.
SDL_GamepadButton SDL_GetGamepadButtonFromString(const char *str);
SDL_GamepadAxis SDL_GetGamepadAxisFromString(const char *str);
const char *SDL_GetGamepadStringForButton(SDL_GamepadButton button);
const char *SDL_GetGamepadStringForAxis(SDL_GamepadAxis axis);

// Rumble: low and high frequency motor strengths 0..65535 for duration_ms (0 stops).
bool SDL_RumbleGamepad(SDL_Gamepad *gamepad, uint16_t low_frequency_rumble, uint16_t high_frequency_rumble,
                       uint32_t duration_ms);

// Sensors (accelerometer in m/s^2, gyroscope in rad/s).
bool SDL_GamepadHasSensor(SDL_Gamepad *gamepad, SDL_SensorType type);
bool SDL_SetGamepadSensorEnabled(SDL_Gamepad *gamepad, SDL_SensorType type, bool enabled);
bool SDL_GamepadSensorEnabled(SDL_Gamepad *gamepad, SDL_SensorType type);
bool SDL_GetGamepadSensorData(SDL_Gamepad *gamepad, SDL_SensorType type, float *data, int num_values);
float SDL_GetGamepadSensorDataRate(SDL_Gamepad *gamepad, SDL_SensorType type);

// Joysticks (needed for virtual devices).
SDL_Joystick *SDL_OpenJoystick(SDL_JoystickID id);
void SDL_CloseJoystick(SDL_Joystick *joystick);
SDL_JoystickID SDL_GetJoystickID(SDL_Joystick *joystick);

// Virtual joysticks. Fields SDL2 cannot honour (balls, touchpads, sensors) are left out.
constexpr uint32_t SDL_VIRTUAL_JOYSTICK_DESC_VERSION = 1;
struct SDL_VirtualJoystickDesc {
    uint32_t version;  // SDL_VIRTUAL_JOYSTICK_DESC_VERSION
    uint16_t type;     // SDL_JoystickType
    uint16_t padding;
    uint16_t vendor_id;
    uint16_t product_id;
    uint16_t naxes;
    uint16_t nbuttons;
    uint16_t nhats;
    uint32_t button_mask;  // bit b: gamepad button b exists (0: the first nbuttons)
    uint32_t axis_mask;    // bit a: gamepad axis a exists (0: the first naxes)
    const char *name;
    void *userdata;
    void (*Update)(void *userdata);
    void (*SetPlayerIndex)(void *userdata, int player_index);
    bool (*Rumble)(void *userdata, uint16_t low_frequency_rumble, uint16_t high_frequency_rumble);
    bool (*RumbleTriggers)(void *userdata, uint16_t left_rumble, uint16_t right_rumble);
};
// The new device's instance id, 0 on failure.
SDL_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc *desc);
bool SDL_DetachVirtualJoystick(SDL_JoystickID id);
bool SDL_IsJoystickVirtual(SDL_JoystickID id);
bool SDL_SetJoystickVirtualAxis(SDL_Joystick *joystick, int axis, int16_t value);
bool SDL_SetJoystickVirtualButton(SDL_Joystick *joystick, int button, bool down);
bool SDL_SetJoystickVirtualHat(SDL_Joystick *joystick, int hat, uint8_t value);

} // namespace sdl3
