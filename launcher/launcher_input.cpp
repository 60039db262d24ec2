// launcher/launcher_input.cpp — the launcher's gamepad slots over the SDL3-shaped layer.
#include "launcher/launcher_input.h"

#include "host/sdl3/sdl3_gamepad.h"
#include "launcher/launcher_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps gamepads open between polls in a fixed table of eight slots, where a null handle marks a
// free one. Each poll lists the connected pads, opens those without a slot, reads the gyro if
// wanted, and closes the slots of pads no longer listed. The button, axis and rest queries look a
// pad up by its id in the same table, so they see only pads that an earlier poll opened. The table
// has no lock.
struct PadSlot {
    int32_t id;
    sdl3::SDL_Gamepad *handle;
    // True while the gyro is switched on for this handle, so it is switched off once and before
    // the close.
    bool motion;
};
PadSlot s_slots[8];

PadSlot *slot_for(int id)
{
    // The handle is tested first because a free slot's id is 0 and must not match.
    for (PadSlot &s : s_slots)
        if (s.handle && s.id == id)
            return &s;
    return nullptr;
}

void close_slot(PadSlot &s)
{
    if (s.motion)
        sdl3::SDL_SetGamepadSensorEnabled(s.handle, sdl3::SDL_SENSOR_GYRO, false);
    sdl3::SDL_CloseGamepad(s.handle);
    s = PadSlot{};
}

}  // namespace

int launcher_input_poll(LauncherPad *out, int capacity, int want_motion)
{
    if (!out || capacity < 1)
        return 0;
    if (capacity > 8)
        capacity = 8;
    // Clears the whole array, so entries past the returned count, and motion fields that are not
    // read, are zero.
    std::memset(out, 0, sizeof *out * size_t(capacity));
    int count = 0;
    sdl3::SDL_JoystickID *ids = sdl3::SDL_GetGamepads(&count);
    const int n = count < capacity ? count : capacity;
    for (int i = 0; i < n; ++i) {
        LauncherPad &r = out[i];
        r.id = int32_t(ids[i]);
        const char *name = sdl3::SDL_GetGamepadNameForID(ids[i]);
        launcher_copy(r.name, launcher_empty(name) ? "Gamepad" : name);
        sdl3::SDL_GUIDToString(sdl3::SDL_GetJoystickGUIDForID(ids[i]), r.guid, sizeof r.guid);
        PadSlot *slot = slot_for(r.id);
        if (!slot) {
            // Vanished pads are closed only at the end of the poll. With all eight slots taken, a
            // replacement pad is reported at once but opened on the next poll.
            for (PadSlot &s : s_slots)
                if (!s.handle) {
                    slot = &s;
                    break;
                }
            if (slot) {
                slot->handle = sdl3::SDL_OpenGamepad(ids[i]);
                slot->id = slot->handle ? r.id : 0;
                slot->motion = false;
                // The slot stays free after a failed open, so the next poll tries again; the pad
                // is still reported, without motion.
                if (!slot->handle)
                    slot = nullptr;
                else
                    std::printf("[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                unsigned(r.id), r.name, r.guid[0] ? r.guid : "unknown", "");
            }
        }
        if (!slot)
            continue;
        if (want_motion) {
            // Switched on once per pad; a failed attempt leaves motion false and is repeated on
            // the next poll.
            if (!slot->motion && sdl3::SDL_GamepadHasSensor(slot->handle, sdl3::SDL_SENSOR_GYRO))
                slot->motion = sdl3::SDL_SetGamepadSensorEnabled(slot->handle, sdl3::SDL_SENSOR_GYRO, true);
            float data[3];
            if (slot->motion && sdl3::SDL_GetGamepadSensorData(slot->handle, sdl3::SDL_SENSOR_GYRO, data, 3)) {
                r.has_motion = 1;
                r.gyro_z = data[2];
            }
        } else if (slot->motion) {
            sdl3::SDL_SetGamepadSensorEnabled(slot->handle, sdl3::SDL_SENSOR_GYRO, false);
            slot->motion = false;
        }
    }
    if (ids)
        sdl3::SDL_free(ids);
    // Also closes open pads that fall beyond the capacity, since only the n reported ids count as
    // listed.
    for (PadSlot &s : s_slots) {
        if (!s.handle)
            continue;
        bool listed = false;
        for (int i = 0; i < n && !listed; ++i)
            listed = out[i].id == s.id;
        if (!listed)
            close_slot(s);
    }
    return n;
}

uint32_t launcher_input_gamepad_button_mask(int id)
{
    const PadSlot *s = slot_for(id);
    if (!s)
        return 0;
    uint32_t mask = 0;
    for (int b = 0; b < 26; ++b)
        if (sdl3::SDL_GetGamepadButton(s->handle, sdl3::SDL_GamepadButton(b)))
            mask |= 1u << b;
    return mask;
}

int launcher_input_gamepad_at_rest(int id)
{
    const PadSlot *s = slot_for(id);
    // A pad that is not open counts as at rest, so a caller waiting for release is not held up by
    // an unplugged one.
    if (!s)
        return 1;
    if (launcher_input_gamepad_button_mask(id))
        return 0;
    for (int a = 0; a < 6; ++a) {
        const int v = sdl3::SDL_GetGamepadAxis(s->handle, sdl3::SDL_GamepadAxis(a));
        if (v < -7999 || v > 7999)
            return 0;
    }
    return 1;
}

int launcher_input_gamepad_axis(int id, int axis)
{
    const PadSlot *s = slot_for(id);
    if (!s || axis < 0 || axis >= 6)
        return 0;
    return sdl3::SDL_GetGamepadAxis(s->handle, sdl3::SDL_GamepadAxis(axis));
}

void launcher_input_shutdown(void)
{
    for (PadSlot &s : s_slots)
        if (s.handle)
            close_slot(s);
}
