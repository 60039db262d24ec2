// host/sdl3/sdl3_gamepad.cpp — SDL3-shaped joysticks and gamepads over SDL2's game controllers.
#include "host/sdl3/sdl3_gamepad.h"

#include "host/sdl3/sdl3_input_map.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace sdl3 {

namespace {

::SDL_GameController *raw(SDL_Gamepad *g)
{
    // A handle given to callers is SDL2's own pointer under another type, so it must only be cast
    // back and never read as an SDL_Gamepad. The joystick overload below works the same way.
    return reinterpret_cast<::SDL_GameController *>(g);
}

::SDL_Joystick *raw(SDL_Joystick *j)
{
    return reinterpret_cast<::SDL_Joystick *>(j);
}

// SDL2 instance ids start at 0; SDL3 keeps 0 for "none". Ids are shifted by one across the layer.
SDL_JoystickID to_id(SDL_JoystickID sdl2_instance)
{
    // Instance 0 becomes 1. SDL2's failure value -1, seen as unsigned, would wrap to 0, the id for
    // "none".
    return sdl2_instance + 1u;
}

// The SDL2 list index of an instance id, -1 when no listed device has it.
int device_index(SDL_JoystickID id)
{
    // List positions move as devices come and go, so callers look up the index right before each
    // use and do not keep it.
    if (id == 0)
        return -1;
    const int n = ::SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (::SDL_JoystickGetDeviceInstanceID(i) >= 0 && to_id(SDL_JoystickID(::SDL_JoystickGetDeviceInstanceID(i))) == id)
            return i;
    return -1;
}

// Builds the array behind SDL_GetJoysticks and SDL_GetGamepads. The caller owns it and releases it
// with SDL_free. Null means the allocation failed; with no devices the result is a valid array
// holding just the terminator.
SDL_JoystickID *list(int *count, bool gamepads_only)
{
    const int n = ::SDL_NumJoysticks();
    // One extra entry is reserved for the closing 0. A negative count, SDL2's error value, also
    // gets room for it, and the loop below then does not run.
    auto *ids = static_cast<SDL_JoystickID *>(::SDL_malloc(sizeof(SDL_JoystickID) * size_t(n > 0 ? n + 1 : 1)));
    if (!ids) {
        if (count)
            *count = 0;
        return nullptr;
    }
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const SDL_JoystickID instance = SDL_JoystickID(::SDL_JoystickGetDeviceInstanceID(i));
        // A device that vanished during the loop reports -1 and is left out, so k can end below n.
        if (int32_t(instance) < 0 || (gamepads_only && !::SDL_IsGameController(i)))
            continue;
        ids[k++] = to_id(instance);
    }
    // Callers may walk the array up to this 0 or use count, which leaves it out: instances 0 and 2
    // give 1, 3, 0 and a count of 2.
    ids[k] = 0;
    if (count)
        *count = k;
    return ids;
}

// Indexed by SDL_GamepadButton, so the order must follow that enum. If the enum grew without a new
// name here, the last entries would be null, and the lookup by string would pass them to
// SDL_strcasecmp.
constexpr const char *k_button_names[SDL_GAMEPAD_BUTTON_COUNT] = {
    "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder", "rightshoulder",
    "dpup", "dpdown", "dpleft", "dpright", "misc1", "paddle1", "paddle2", "paddle3", "paddle4", "touchpad",
    "misc2", "misc3", "misc4", "misc5", "misc6"};

// Indexed by SDL_GamepadAxis under the same rule.
constexpr const char *k_axis_names[SDL_GAMEPAD_AXIS_COUNT] = {"leftx", "lefty", "rightx", "righty", "lefttrigger",
                                                               "righttrigger"};

// Virtual devices: SDL2 calls back with our record, which forwards to the SDL3-shaped callbacks.
struct VirtualDevice {
    // Marks the slot as taken; set only after SDL2 accepted the device and cleared only after it
    // let go.
    bool used;
    SDL_JoystickID id;
    // A copy of the caller's description, so the original need not outlive the attach call. What
    // its userdata points at must stay valid while the device is attached.
    SDL_VirtualJoystickDesc desc;
};
// SDL2 is given the address of a slot as userdata, so the slots must not move; a fixed static
// array ensures that and limits the number of attached devices to 16.
VirtualDevice s_virtual[16];

// user is the slot passed at attach time. SDL2 is always given this function, so a missing
// callback has to be checked here.
void SDLCALL virtual_update(void *user)
{
    auto *v = static_cast<VirtualDevice *>(user);
    if (v->desc.Update)
        v->desc.Update(v->desc.userdata);
}

void SDLCALL virtual_player_index(void *user, int index)
{
    auto *v = static_cast<VirtualDevice *>(user);
    if (v->desc.SetPlayerIndex)
        v->desc.SetPlayerIndex(v->desc.userdata, index);
}

int SDLCALL virtual_rumble(void *user, Uint16 low, Uint16 high)
{
    auto *v = static_cast<VirtualDevice *>(user);
    // SDL2 sees a rumble callback on every virtual device, so one without it must report that
    // itself; SDL_Unsupported sets the error and returns -1.
    if (!v->desc.Rumble)
        return ::SDL_Unsupported();
    // The SDL3-shaped callback returns true on success where SDL2 expects 0.
    return v->desc.Rumble(v->desc.userdata, low, high) ? 0 : -1;
}

int SDLCALL virtual_rumble_triggers(void *user, Uint16 left, Uint16 right)
{
    auto *v = static_cast<VirtualDevice *>(user);
    if (!v->desc.RumbleTriggers)
        return ::SDL_Unsupported();
    return v->desc.RumbleTriggers(v->desc.userdata, left, right) ? 0 : -1;
}

} // namespace

void SDL_free(void *memory)
{
    ::SDL_free(memory);
}

SDL_JoystickID *SDL_GetJoysticks(int *count)
{
    return list(count, false);
}

SDL_JoystickID *SDL_GetGamepads(int *count)
{
    return list(count, true);
}

bool SDL_HasGamepad(void)
{
    const int n = ::SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (::SDL_IsGameController(i))
            return true;
    return false;
}

bool SDL_IsGamepad(SDL_JoystickID id)
{
    const int index = device_index(id);
    return index >= 0 && ::SDL_IsGameController(index);
}

const char *SDL_GetGamepadNameForID(SDL_JoystickID id)
{
    const int index = device_index(id);
    // SDL2 owns the returned name; the caller must not free it.
    return index >= 0 ? ::SDL_GameControllerNameForIndex(index) : nullptr;
}

SDL_GUID SDL_GetJoystickGUIDForID(SDL_JoystickID id)
{
    // An unknown id yields a GUID of all zeros, so that is how a caller recognises a failed
    // lookup.
    SDL_GUID out{};
    const int index = device_index(id);
    if (index >= 0) {
        const ::SDL_JoystickGUID g = ::SDL_JoystickGetDeviceGUID(index);
        std::memcpy(out.data, g.data, sizeof out.data);
    }
    return out;
}

void SDL_GUIDToString(SDL_GUID guid, char *pszGUID, int cbGUID)
{
    if (!pszGUID || cbGUID <= 0)
        return;
    static const char k_hex[] = "0123456789abcdef";
    int k = 0;
    // Each byte takes two digits, and the strict comparison keeps one place for the terminator.
    // All 16 bytes need a buffer of 33; with 32 the loop stops after 15 bytes, and with 1 the
    // result is an empty string. Output is never cut in the middle of a byte.
    for (int i = 0; i < 16 && k + 2 < cbGUID; ++i) {
        // The high half comes first: 0xA3 is written as a3.
        pszGUID[k++] = k_hex[guid.data[i] >> 4];
        pszGUID[k++] = k_hex[guid.data[i] & 15];
    }
    pszGUID[k] = '\0';
}

SDL_Gamepad *SDL_OpenGamepad(SDL_JoystickID id)
{
    const int index = device_index(id);
    if (index < 0) {
        ::SDL_SetError("There is no joystick with instance id %u", id);
        return nullptr;
    }
    // A failed open comes back as null with SDL2's error set. SDL2 counts repeated opens of one
    // device, so each successful call needs its own SDL_CloseGamepad.
    return reinterpret_cast<SDL_Gamepad *>(::SDL_GameControllerOpen(index));
}

void SDL_CloseGamepad(SDL_Gamepad *gamepad)
{
    if (gamepad)
        ::SDL_GameControllerClose(raw(gamepad));
}

SDL_Gamepad *SDL_GetGamepadFromID(SDL_JoystickID id)
{
    // Without this test id 0 would wrap to instance -1. Only gamepads that are already open are
    // found, and the call adds no new open to be closed.
    if (id == 0)
        return nullptr;
    return reinterpret_cast<SDL_Gamepad *>(::SDL_GameControllerFromInstanceID(SDL_JoystickID(id - 1u)));
}

bool SDL_GamepadConnected(SDL_Gamepad *gamepad)
{
    return gamepad && ::SDL_GameControllerGetAttached(raw(gamepad));
}

SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad *gamepad)
{
    if (!gamepad)
        return 0;
    const SDL_JoystickID instance = SDL_JoystickID(::SDL_JoystickInstanceID(::SDL_GameControllerGetJoystick(raw(gamepad))));
    // The instance is checked before the shift so that a failure is reported as 0.
    return int32_t(instance) < 0 ? 0 : to_id(instance);
}

const char *SDL_GetGamepadName(SDL_Gamepad *gamepad)
{
    return gamepad ? ::SDL_GameControllerName(raw(gamepad)) : nullptr;
}

SDL_Joystick *SDL_GetGamepadJoystick(SDL_Gamepad *gamepad)
{
    // The joystick belongs to the gamepad and is valid only while that is open; it was not opened
    // separately, so it must not be closed separately.
    return gamepad ? reinterpret_cast<SDL_Joystick *>(::SDL_GameControllerGetJoystick(raw(gamepad))) : nullptr;
}

SDL_GUID SDL_GetJoystickGUID(SDL_Joystick *joystick)
{
    SDL_GUID out{};
    if (joystick) {
        const ::SDL_JoystickGUID g = ::SDL_JoystickGetGUID(raw(joystick));
        std::memcpy(out.data, g.data, sizeof out.data);
    }
    return out;
}

bool SDL_GetGamepadButton(SDL_Gamepad *gamepad, SDL_GamepadButton button)
{
    // The mapping gives a negative number for a button SDL2 does not have; that button then reads
    // as not pressed. The check has to precede the cast to SDL2's enum.
    const int32_t b = sdl3_gamepad_button_to_sdl2(button);
    return gamepad && b >= 0 && ::SDL_GameControllerGetButton(raw(gamepad), ::SDL_GameControllerButton(b));
}

int16_t SDL_GetGamepadAxis(SDL_Gamepad *gamepad, SDL_GamepadAxis axis)
{
    const int32_t a = sdl3_gamepad_axis_to_sdl2(axis);
    // A null gamepad or unmapped axis reads as 0, the same as an axis at rest; SDL_GamepadHasAxis
    // tells them apart.
    return gamepad && a >= 0 ? ::SDL_GameControllerGetAxis(raw(gamepad), ::SDL_GameControllerAxis(a)) : 0;
}

bool SDL_GamepadHasAxis(SDL_Gamepad *gamepad, SDL_GamepadAxis axis)
{
    const int32_t a = sdl3_gamepad_axis_to_sdl2(axis);
    return gamepad && a >= 0 && ::SDL_GameControllerHasAxis(raw(gamepad), ::SDL_GameControllerAxis(a));
}

bool SDL_GamepadHasButton(SDL_Gamepad *gamepad, SDL_GamepadButton button)
{
    const int32_t b = sdl3_gamepad_button_to_sdl2(button);
    return gamepad && b >= 0 && ::SDL_GameControllerHasButton(raw(gamepad), ::SDL_GameControllerButton(b));
}

void SDL_UpdateGamepads(void)
{
    ::SDL_GameControllerUpdate();
}

SDL_GamepadButton SDL_GetGamepadButtonFromString(const char *str)
{
    if (!str)
        return SDL_GAMEPAD_BUTTON_INVALID;
    // Compares without regard to case, so "DPUP" finds dpup.
    for (int i = 0; i < SDL_GAMEPAD_BUTTON_COUNT; ++i)
        if (::SDL_strcasecmp(str, k_button_names[i]) == 0)
            return SDL_GamepadButton(i);
    return SDL_GAMEPAD_BUTTON_INVALID;
}

SDL_GamepadAxis SDL_GetGamepadAxisFromString(const char *str)
{
    if (!str)
        return SDL_GAMEPAD_AXIS_INVALID;
    // Mapping strings may name half an axis, as in "+leftx". One sign is skipped and not reported,
    // so a caller that needs the direction must look at the string itself.
    if (*str == '+' || *str == '-')
        ++str;
    for (int i = 0; i < SDL_GAMEPAD_AXIS_COUNT; ++i)
        if (::SDL_strcasecmp(str, k_axis_names[i]) == 0)
            return SDL_GamepadAxis(i);
    return SDL_GAMEPAD_AXIS_INVALID;
}

const char *SDL_GetGamepadStringForButton(SDL_GamepadButton button)
{
    // The range check keeps invalid values from indexing outside the table. The string is static
    // and must not be freed.
    return button >= 0 && button < SDL_GAMEPAD_BUTTON_COUNT ? k_button_names[button] : nullptr;
}

const char *SDL_GetGamepadStringForAxis(SDL_GamepadAxis axis)
{
    return axis >= 0 && axis < SDL_GAMEPAD_AXIS_COUNT ? k_axis_names[axis] : nullptr;
}

bool SDL_RumbleGamepad(SDL_Gamepad *gamepad, uint16_t low_frequency_rumble, uint16_t high_frequency_rumble,
                       uint32_t duration_ms)
{
    if (!gamepad)
        return false;
    // SDL2 returns 0 on success and -1 when the device cannot rumble. A new call replaces the
    // running rumble, and strengths of 0 stop it.
    return ::SDL_GameControllerRumble(raw(gamepad), low_frequency_rumble, high_frequency_rumble, duration_ms) == 0;
}

bool SDL_GamepadHasSensor(SDL_Gamepad *gamepad, SDL_SensorType type)
{
    // The type goes to SDL2 by number, so the two sensor enums must agree on the values used.
    // Unknown and invalid types are stopped first, here and in the sensor functions below.
    return gamepad && type > SDL_SENSOR_UNKNOWN && ::SDL_GameControllerHasSensor(raw(gamepad), ::SDL_SensorType(type));
}

bool SDL_SetGamepadSensorEnabled(SDL_Gamepad *gamepad, SDL_SensorType type, bool enabled)
{
    if (!gamepad || type <= SDL_SENSOR_UNKNOWN)
        return false;
    return ::SDL_GameControllerSetSensorEnabled(raw(gamepad), ::SDL_SensorType(type), enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

bool SDL_GamepadSensorEnabled(SDL_Gamepad *gamepad, SDL_SensorType type)
{
    return gamepad && type > SDL_SENSOR_UNKNOWN &&
           ::SDL_GameControllerIsSensorEnabled(raw(gamepad), ::SDL_SensorType(type));
}

bool SDL_GetGamepadSensorData(SDL_Gamepad *gamepad, SDL_SensorType type, float *data, int num_values)
{
    // num_values is the number of floats data has room for; nothing is written when this test
    // fails.
    if (!gamepad || type <= SDL_SENSOR_UNKNOWN || !data || num_values <= 0)
        return false;
    return ::SDL_GameControllerGetSensorData(raw(gamepad), ::SDL_SensorType(type), data, num_values) == 0;
}

float SDL_GetGamepadSensorDataRate(SDL_Gamepad *gamepad, SDL_SensorType type)
{
    if (!gamepad || type <= SDL_SENSOR_UNKNOWN)
        return 0.0f;
    // A rate of 0 therefore covers a null gamepad and an unusable type as well as a sensor whose
    // rate SDL2 does not know.
    return ::SDL_GameControllerGetSensorDataRate(raw(gamepad), ::SDL_SensorType(type));
}

SDL_Joystick *SDL_OpenJoystick(SDL_JoystickID id)
{
    const int index = device_index(id);
    if (index < 0) {
        ::SDL_SetError("There is no joystick with instance id %u", id);
        return nullptr;
    }
    // As with gamepads, SDL2 counts the opens, so each needs a matching SDL_CloseJoystick.
    return reinterpret_cast<SDL_Joystick *>(::SDL_JoystickOpen(index));
}

void SDL_CloseJoystick(SDL_Joystick *joystick)
{
    if (joystick)
        ::SDL_JoystickClose(raw(joystick));
}

SDL_JoystickID SDL_GetJoystickID(SDL_Joystick *joystick)
{
    if (!joystick)
        return 0;
    const SDL_JoystickID instance = SDL_JoystickID(::SDL_JoystickInstanceID(raw(joystick)));
    return int32_t(instance) < 0 ? 0 : to_id(instance);
}

// Returns the new device's id, or 0 with the SDL error set. The device appears in SDL_GetJoysticks
// like a real one and must still be opened before its axes, buttons or hats can be set.
SDL_JoystickID SDL_AttachVirtualJoystick(const SDL_VirtualJoystickDesc *desc)
{
    if (!desc || desc->version != SDL_VIRTUAL_JOYSTICK_DESC_VERSION) {
        ::SDL_SetError("Invalid virtual joystick description");
        return 0;
    }
    VirtualDevice *slot = nullptr;
    for (VirtualDevice &v : s_virtual)
        if (!v.used) {
            slot = &v;
            break;
        }
    if (!slot) {
        ::SDL_SetError("Too many virtual joysticks");
        return 0;
    }
    ::SDL_VirtualJoystickDesc d;
    // Fields not copied below stay zero, which SDL2 reads as not given.
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = desc->type;
    d.naxes = desc->naxes;
    d.nbuttons = desc->nbuttons;
    d.nhats = desc->nhats;
    d.vendor_id = desc->vendor_id;
    d.product_id = desc->product_id;
    d.button_mask = desc->button_mask;
    d.axis_mask = desc->axis_mask;
    d.name = desc->name;
    // This pointer is how the forwarding functions find the caller's callbacks again; the caller's
    // own userdata stays in slot->desc.
    d.userdata = slot;
    d.Update = virtual_update;
    d.SetPlayerIndex = virtual_player_index;
    d.Rumble = virtual_rumble;
    d.RumbleTriggers = virtual_rumble_triggers;
    // Must come before the attach: from then on SDL2 may call the forwarding functions, and they
    // read slot->desc.
    slot->desc = *desc;
    const int index = ::SDL_JoystickAttachVirtualEx(&d);
    // used is still false here, so a failed attach leaves the slot free for the next try.
    if (index < 0)
        return 0;
    slot->used = true;
    slot->id = to_id(SDL_JoystickID(::SDL_JoystickGetDeviceInstanceID(index)));
    return slot->id;
}

bool SDL_DetachVirtualJoystick(SDL_JoystickID id)
{
    const int index = device_index(id);
    // SDL2 has to let go of the device first, because it holds the slot's address until then. If
    // it refuses, as for a real device, the slot stays taken.
    if (index < 0 || ::SDL_JoystickDetachVirtual(index) != 0)
        return false;
    for (VirtualDevice &v : s_virtual)
        if (v.used && v.id == id)
            v.used = false;
    return true;
}

bool SDL_IsJoystickVirtual(SDL_JoystickID id)
{
    const int index = device_index(id);
    return index >= 0 && ::SDL_JoystickIsVirtual(index);
}

bool SDL_SetJoystickVirtualAxis(SDL_Joystick *joystick, int axis, int16_t value)
{
    // SDL2 stores the value and applies it at its next joystick update, so it cannot be read back
    // at once. The button and hat functions behave alike.
    return joystick && ::SDL_JoystickSetVirtualAxis(raw(joystick), axis, value) == 0;
}

bool SDL_SetJoystickVirtualButton(SDL_Joystick *joystick, int button, bool down)
{
    return joystick && ::SDL_JoystickSetVirtualButton(raw(joystick), button, down ? 1 : 0) == 0;
}

bool SDL_SetJoystickVirtualHat(SDL_Joystick *joystick, int hat, uint8_t value)
{
    return joystick && ::SDL_JoystickSetVirtualHat(raw(joystick), hat, value) == 0;
}

} // namespace sdl3
