// input/player_devices.cpp — player devices, gamepad assignment and controller maps.
#include "input/player_devices.h"

#include "input/host_pad_sampling.h"
#include "input/local_mouse_sdl.h"
#include "input/mod_pad_transform.h"
#include "input/psx_keybinds.h"
#include "input/psx_stick.h"
#include "input/sio.h"

#include "host/host_frame.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_keyboard.h"
#include "state/psx_netplay.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Decides which gamepad each of the two player slots holds and turns its buttons and sticks into
// pad values through a controller map. A refresh runs slot 0 and then slot 1, keeping, closing or
// opening a gamepad and, outside netplay, setting the port's pad type. The reading functions then
// work on the handle, dead zone and device text stored in the slot. A map registered for the
// device's GUID replaces the shared map as a whole. Opening and closing must go through the slot
// helpers, so that handle, joystick id, rumble and wheel state stay in step.
PlayerInput g_players[2];
// Applies to a player whose own dead zone is 0 or negative, and to the development path that reads
// all connected gamepads.
int32_t controller_deadzone = 3277;
int32_t controller_anti_deadzone = 0;
ControllerMap controller_map = controller_map_empty();
std::map<std::string, ControllerMap> controller_maps_by_guid;

namespace {

// Matched as substrings of a lower-cased gamepad name, so a new token must be written in lower
// case or it can never match.
constexpr const char *k_wheel_tokens[] = {"wheel", "g29",  "g920",        "g923",         "g27",
                                          "g25",   "driving force", "t150", "t300",      "t500",
                                          "t248",  "tx racing", "thrustmaster", "fanatec", "moza"};

// -1 marks the variable as not read yet; afterwards this holds 0 or 1.
int32_t s_dev_input = -1;  // PSX_DEV_INPUT, read once

std::string lower_text(const char *s)
{
    std::string out(s ? s : "");
    // The cast matters: std::tolower is undefined for a negative char other than EOF, which a byte
    // above 127 in a device name can be.
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_wheel_name(const char *name)
{
    const std::string n = lower_text(name);
    for (const char *token : k_wheel_tokens)
        if (n.find(token) != std::string::npos)
            return true;
    return false;
}

std::string guid_text_for_id(sdl3::SDL_JoystickID id)
{
    // 32 hexadecimal digits and the terminator.
    char text[33];
    sdl3::SDL_GUIDToString(sdl3::SDL_GetJoystickGUIDForID(id), text, sizeof text);
    return text;
}

// Resets just the bookkeeping and sends nothing to the gamepad, so running motors have to be
// stopped before this call.
void clear_rumble(PlayerInput &p)
{
    p.rumble_small = 0;
    p.rumble_large = 0;
    p.rumble_on = 0;
    p.rumble_error_reported = 0;
}

void close_gamepad(PlayerInput &p)
{
    if (p.gamepad) {
        // The motors are stopped while the handle is still valid. The device text is left alone,
        // which lets a later refresh look for the same gamepad again.
        if (p.rumble_small || p.rumble_large)
            sdl3::SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
        sdl3::SDL_CloseGamepad(p.gamepad);
    }
    p.gamepad = nullptr;
    p.joystick_id = -1;
    clear_rumble(p);
    p.wheel = 0;
}

int32_t threshold_of(const PlayerInput &p)
{
    return p.dead_zone > 0 ? p.dead_zone : controller_deadzone;
}

bool source_active(sdl3::SDL_Gamepad *g, const ControllerSource &s, int32_t threshold, uint32_t skip_buttons)
{
    switch (s.kind) {
    case k_source_button:
        // The range test keeps the shift defined for a 32-bit mask. Bit n of the mask hides SDL
        // button n, so a mask of 0x10 makes button 4 read as released.
        if (s.index >= 0 && s.index < 32 && (skip_buttons >> s.index) & 1u)
            return false;
        return sdl3::SDL_GetGamepadButton(g, sdl3::SDL_GamepadButton(s.index));
    case k_source_axis_positive:
        // The comparison is strict: at a threshold of 3277 an axis value of 3277 is still at rest
        // and 3278 is active.
        return sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GamepadAxis(s.index)) > threshold;
    case k_source_axis_negative:
        return sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GamepadAxis(s.index)) < -threshold;
    default:
        return false;
    }
}

bool entry_active(sdl3::SDL_Gamepad *g, const PsxButtonMap &e, int32_t threshold, bool sticks_count,
                  uint32_t skip_buttons)
{
    for (const ControllerSource &s : e.sources) {
        // SDL axes 0 to 3 are the two sticks. Skipping them keeps a stick from also pressing
        // buttons, while the triggers, axes 4 and 5, still count.
        if (!sticks_count && s.kind != k_source_button && s.index >= 0 && s.index <= 3)
            continue;
        if (source_active(g, s, threshold, skip_buttons))
            return true;
    }
    return false;
}

bool is_single_axis(const PsxButtonMap &e, int32_t kind, int32_t axis)
{
    return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].index == axis;
}

// One stick: converted from the axes when the four directions are mapped to exactly them, else emulated
// digitally from the direction entries (right beats left, down beats up).
void stick_for(sdl3::SDL_Gamepad *g, const PsxButtonMap *map, int32_t up, int32_t axis_x, int32_t dead_zone,
               uint8_t *out)
{
    // Relies on the map order up, down, left, right from the given index, as the ls_ and rs_
    // entries have it.
    const PsxButtonMap &e_up = map[up], &e_down = map[up + 1], &e_left = map[up + 2], &e_right = map[up + 3];
    const int32_t axis_y = axis_x + 1;
    if (is_single_axis(e_up, k_source_axis_negative, axis_y) && is_single_axis(e_down, k_source_axis_positive, axis_y) &&
        is_single_axis(e_left, k_source_axis_negative, axis_x) &&
        is_single_axis(e_right, k_source_axis_positive, axis_x)) {
        // Reached only when each direction has exactly one source and it is the matching half
        // axis. One extra source on any direction, such as a button, switches the whole stick to
        // the digital path.
        psx_stick_to_dualshock(sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GamepadAxis(axis_x)),
                               sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GamepadAxis(axis_y)), dead_zone,
                               controller_anti_deadzone, &out[0], &out[1]);
        return;
    }
    out[0] = 0x80;
    out[1] = 0x80;
    if (entry_active(g, e_left, dead_zone, true, 0))
        out[0] = 0;
    if (entry_active(g, e_right, dead_zone, true, 0))
        out[0] = 255;
    if (entry_active(g, e_up, dead_zone, true, 0))
        out[1] = 0;
    if (entry_active(g, e_down, dead_zone, true, 0))
        out[1] = 255;
}

void assign(int32_t slot, bool netplay)
{
    PlayerInput &p = g_players[slot];
    const PlayerInput &other = g_players[1 - slot];
    if (p.gamepad) {
        const bool connected = sdl3::SDL_GamepadConnected(p.gamepad);
        const std::string guid = gamepad_guid_text(p.gamepad);
        // An open gamepad stays only while the slot still wants a gamepad, it is connected, and
        // its GUID agrees with the configured one. If either text is empty, no GUID comparison can
        // be made and the gamepad is kept.
        const bool keep = p.kind == k_input_gamepad && connected &&
                          (!p.device[0] || guid.empty() || guid == p.device);
        if (!keep)
            close_gamepad(p);
    }
    if (p.kind != k_input_gamepad) {
        if (!p.gamepad) {
            clear_rumble(p);
            p.wheel = 0;
        }
        return;
    }
    if (!p.gamepad) {
        int count = 0;
        sdl3::SDL_JoystickID *ids = sdl3::SDL_GetJoysticks(&count);
        sdl3::SDL_JoystickID chosen = 0;
        for (int i = 0; ids && i < count; ++i) {
            const sdl3::SDL_JoystickID id = ids[i];
            // Two gamepads of the same model can share a GUID, so the joystick id is what stops
            // both slots from opening the same one.
            if (!sdl3::SDL_IsGamepad(id) || (other.gamepad && other.joystick_id == int32_t(id)))
                continue;
            if (p.device[0] && guid_text_for_id(id) == p.device) {
                chosen = id;
                break;
            }
            // Remembers the first free gamepad as a fallback while the search for the configured
            // GUID goes on. With no match, the fallback is opened and its GUID replaces the slot's
            // device text below.
            if (!chosen)
                chosen = id;
        }
        sdl3::SDL_free(ids);
        if (chosen) {
            if (sdl3::SDL_Gamepad *g = sdl3::SDL_OpenGamepad(chosen)) {
                p.gamepad = g;
                p.joystick_id = int32_t(chosen);
                std::snprintf(p.device, sizeof p.device, "%s", gamepad_guid_text(g).c_str());
                const char *name = sdl3::SDL_GetGamepadName(g);
                if (!name || !*name)
                    name = "(unnamed)";
                p.wheel = is_wheel_name(name) ? 1 : 0;
                std::printf("korvalith runtime: opened controller for slot: %s\n", name);
                if (p.wheel)
                    std::printf("korvalith runtime: steering wheel detected for slot %d; using JogCon SIO input\n",
                                slot + 1);
                p.rumble_on = 0;
                p.rumble_error_reported = 0;
            }
        }
    }
    // During netplay the gamepads are still opened and closed, but the port's pad type is left as
    // it is.
    if (netplay)
        return;
    const int32_t mode = assert_sio_pad_profile(slot, false);
    const int32_t initial = mod_pad_transform_initial_type(uint32_t(slot));
    uint32_t type = 0;
    bool config_capable = false;
    // An active pad transform decides the type first, then a detected wheel, then the pad profile.
    // If none applies, the port gets type 0. Types 1 and 2 are the ones marked as config capable.
    if (initial >= 0) {
        type = uint32_t(initial);
        config_capable = initial == 1 || initial == 2;
    } else if (p.wheel) {
        type = 2;
        config_capable = true;
    } else if (mode == 1) {
        type = 1;
        config_capable = true;
    }
    if (config_capable)
        sio_set_pad_config_capable(slot, true);
    sio_set_pad_type(slot, type, 128, 128, 128, 128);
}

} // namespace

namespace KorvalithV4 {

int32_t launcher_source_from_device(const char *device)
{
    std::string d = lower_text(device);
    const size_t first = d.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return k_input_none;
    // The length runs from the first to the last character that is not white space: for " none "
    // these are positions 1 and 4, which gives 4 characters.
    d = d.substr(first, d.find_last_not_of(" \t\r\n\v\f") - first + 1);
    if (d == "none")
        return k_input_none;
    // Any other text counts as a gamepad, including a GUID or a misspelt word.
    return d == "keyboard" ? k_input_keyboard : k_input_gamepad;
}

} // namespace KorvalithV4

ControllerMap controller_map_empty(void)
{
    // The entry order is a contract: the stick code reads the left stick from index 16 and the
    // right one from index 20. The ls_ entries carry the d-pad bits in the second column, so they
    // act only on a digital pad; the rs_ entries press no button at all.
    static constexpr struct {
        const char *name;
        uint16_t main_bit;
        uint16_t dpad_bit;
    } k_entries[k_controller_map_entries] = {
        {"up", 0x0010, 0},       {"down", 0x0040, 0},       {"left", 0x0080, 0},      {"right", 0x0020, 0},
        {"cross", 0x4000, 0},    {"circle", 0x2000, 0},     {"square", 0x8000, 0},    {"triangle", 0x1000, 0},
        {"l1", 0x0400, 0},       {"r1", 0x0800, 0},         {"l2", 0x0100, 0},        {"r2", 0x0200, 0},
        {"l3", 0x0002, 0},       {"r3", 0x0004, 0},         {"start", 0x0008, 0},     {"select", 0x0001, 0},
        {"ls_up", 0, 0x0010},    {"ls_down", 0, 0x0040},    {"ls_left", 0, 0x0080},   {"ls_right", 0, 0x0020},
        {"rs_up", 0, 0},         {"rs_down", 0, 0},         {"rs_left", 0, 0},        {"rs_right", 0, 0},
    };
    ControllerMap map;
    for (int32_t i = 0; i < k_controller_map_entries; ++i)
        map[i] = PsxButtonMap{k_entries[i].main_bit, k_entries[i].name, {}, k_entries[i].dpad_bit};
    return map;
}

int32_t controller_map_entry_index(const char *name)
{
    // Built on the first call and kept, so lookups do not rebuild the table. The comparison is
    // case-sensitive, and a null name gives -1.
    static const ControllerMap k_names = controller_map_empty();
    for (int32_t i = 0; name && i < k_controller_map_entries; ++i)
        if (std::strcmp(name, k_names[i].name) == 0)
            return i;
    return -1;
}

std::string gamepad_guid_text(sdl3::SDL_Gamepad *gamepad)
{
    if (!gamepad)
        return {};
    char text[33];
    sdl3::SDL_GUIDToString(sdl3::SDL_GetJoystickGUID(sdl3::SDL_GetGamepadJoystick(gamepad)), text, sizeof text);
    return text;
}

void refresh_player_devices(void)
{
    psx_local_mouse_reset();
    // Read once, so both slots are handled under the same answer.
    const bool netplay = psx_netplay_active() != 0;
    assign(0, netplay);
    assign(1, netplay);
}

void player_devices_gamepad_removed(int32_t joystick_id)
{
    // An empty slot stores -1 as its id, so negative ids are turned away first.
    if (joystick_id < 0)
        return;
    const bool held = (g_players[0].gamepad && g_players[0].joystick_id == joystick_id) ||
                      (g_players[1].gamepad && g_players[1].joystick_id == joystick_id);
    if (!held)
        return;
    // Both slots are closed, not just the one that lost its gamepad, and the refresh then fills
    // them from the start. Slot 0 chooses first, so without its own gamepad it can take the one
    // slot 1 held.
    close_gamepad(g_players[0]);
    close_gamepad(g_players[1]);
    refresh_player_devices();
}

void player_devices_close_all(void)
{
    close_gamepad(g_players[0]);
    close_gamepad(g_players[1]);
}

const PsxButtonMap *controller_map_for(const PlayerInput &player)
{
    if (player.device[0]) {
        // The result points into the stored map, so it must not be kept after that map is erased.
        // The lookup uses the slot's device text, not the open handle.
        const auto it = controller_maps_by_guid.find(player.device);
        if (it != controller_maps_by_guid.end())
            return it->second.data();
    }
    return controller_map.data();
}

const PsxButtonMap *controller_map_for_gamepad(sdl3::SDL_Gamepad *gamepad)
{
    const std::string guid = gamepad_guid_text(gamepad);
    const auto it = controller_maps_by_guid.find(guid);
    return it != controller_maps_by_guid.end() ? it->second.data() : controller_map.data();
}

uint16_t controller_map_pressed(sdl3::SDL_Gamepad *gamepad, const PsxButtonMap *map, int32_t threshold, bool analog,
                                uint32_t skip_buttons)
{
    uint16_t pressed = 0;
    for (int32_t i = 0; i < k_controller_map_entries; ++i) {
        const PsxButtonMap &e = map[i];
        // The flag is inverted on purpose: with an analog pad the stick axes are ignored here
        // because they are reported as sticks. On a digital pad, pushing the left stick up
        // activates ls_up, which adds 0x0010, the same bit as the up entry.
        if (!entry_active(gamepad, e, threshold, !analog, skip_buttons))
            continue;
        pressed |= e.main_bit;
        if (!analog)
            pressed |= e.dpad_bit;
    }
    return pressed;
}

int32_t pad_buttons_for(const PlayerInput &player, int32_t player_number, bool analog)
{
    if (player.kind == k_input_keyboard) {
        const uint8_t *keys = reinterpret_cast<const uint8_t *>(sdl3::SDL_GetKeyboardState(nullptr));
        return psx_keybinds_pad_word(keys, player_number);
    }
    if (player.kind != k_input_gamepad || !player.gamepad)
        return -1;
    // Only player 1 has claimed buttons; they are hidden from the map, so a claimed button does
    // not also reach the game.
    const uint32_t claimed = player_number == 1 ? g_p1_claimed_buttons : 0;
    const uint16_t pressed =
        controller_map_pressed(player.gamepad, controller_map_for(player), threshold_of(player), analog, claimed);
    return int32_t(~uint32_t(pressed));
}

void pad_sticks_for(const PlayerInput &player, uint8_t out[4])
{
    if (!out)
        return;
    // Centring first means a slot without a gamepad still gives four valid bytes of 0x80.
    std::memset(out, 0x80, 4);
    if (!player.gamepad)
        return;
    const PsxButtonMap *map = controller_map_for(player);
    stick_for(player.gamepad, map, 16, 0, threshold_of(player), out);
    stick_for(player.gamepad, map, 20, 2, threshold_of(player), out + 2);
}

bool dev_any_input_enabled(void)
{
    // The environment is read on the first call only, so a later change to the variable has no
    // effect. Case and surrounding white space do not matter: " Yes " turns it on.
    if (s_dev_input < 0) {
        const std::string v = lower_text(std::getenv("PSX_DEV_INPUT"));
        const size_t first = v.find_first_not_of(" \t\r\n\v\f");
        const std::string t =
            first == std::string::npos ? std::string() : v.substr(first, v.find_last_not_of(" \t\r\n\v\f") - first + 1);
        s_dev_input = t == "1" || t == "true" || t == "yes" || t == "on";
    }
    return s_dev_input != 0;
}

std::vector<sdl3::SDL_Gamepad *> connected_gamepads(void)
{
    std::vector<sdl3::SDL_Gamepad *> out;
    int count = 0;
    sdl3::SDL_JoystickID *ids = sdl3::SDL_GetGamepads(&count);
    for (int i = 0; ids && i < count; ++i) {
        // Finds a handle that is already open, such as one held by a player slot, before opening a
        // new one. A gamepad that cannot be opened is left out of the list.
        sdl3::SDL_Gamepad *g = sdl3::SDL_GetGamepadFromID(ids[i]);
        if (!g)
            g = sdl3::SDL_OpenGamepad(ids[i]);
        if (g)
            out.push_back(g);
    }
    sdl3::SDL_free(ids);
    return out;
}

void dev_any_controller_sticks(uint8_t out[4])
{
    if (!out)
        return;
    for (sdl3::SDL_Gamepad *g : connected_gamepads()) {
        for (int stick = 0; stick < 2; ++stick) {
            uint8_t x = 128, y = 128;
            psx_stick_to_dualshock(sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GamepadAxis(stick * 2)),
                                   sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GamepadAxis(stick * 2 + 1)),
                                   controller_deadzone, controller_anti_deadzone, &x, &y);
            // A centred stick writes nothing, so the caller must fill the output beforehand. The
            // sticks are handled separately: one gamepad can supply the left and another the
            // right. If two move the same stick, the later one in the list wins.
            if (x != 128 || y != 128) {
                out[stick * 2] = x;
                out[stick * 2 + 1] = y;
            }
        }
    }
}
