// input/player_devices.h — the two players' input records (none, keyboard or an SDL gamepad), gamepad
// assignment as devices come and go, the controller maps that input.ini fills, and the conversion of a
// gamepad's buttons, axes and sticks into PlayStation buttons and axis bytes.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sdl3 {
struct SDL_Gamepad;
}

enum PlayerInputKind : int32_t { k_input_none = 0, k_input_keyboard = 1, k_input_gamepad = 2 };

struct PlayerInput {
    int32_t kind = k_input_none;
    char device[40] = {};  // GUID text of the preferred gamepad, empty = any
    int32_t mode = 1;      // 1 analog (DualShock), 2 digital
    int32_t dead_zone = 3277;  // below 1: the global dead zone
    sdl3::SDL_Gamepad *gamepad = nullptr;
    int32_t joystick_id = -1;
    uint8_t rumble_small = 0;
    uint8_t rumble_large = 0;
    uint8_t rumble_on = 0;
    uint8_t rumble_error_reported = 0;
    uint8_t wheel = 0;  // the gamepad's name marks a steering wheel: presented as a JogCon
};

// Gamepad sources: kind 1 a button, 2 an axis in the positive direction, 3 in the negative direction;
// index: the SDL gamepad button or axis number.
enum ControllerSourceKind : int32_t { k_source_button = 1, k_source_axis_positive = 2, k_source_axis_negative = 3 };

struct ControllerSource {
    int32_t kind;
    int32_t index;
    bool operator==(const ControllerSource &) const = default;
};

struct PsxButtonMap {
    uint16_t main_bit;  // 0 for stick directions
    const char *name;
    std::vector<ControllerSource> sources;
    uint16_t dpad_bit;  // ls_* entries: the D-pad bit they press in digital mode
};

inline constexpr int32_t k_controller_map_entries = 24;
using ControllerMap = std::array<PsxButtonMap, k_controller_map_entries>;

extern PlayerInput g_players[2];
extern int32_t controller_deadzone;
extern int32_t controller_anti_deadzone;
extern ControllerMap controller_map;                              // the default map
extern std::map<std::string, ControllerMap> controller_maps_by_guid;  // keyed by lower-case GUID text

namespace KorvalithV4 {
// The launcher's device text: empty or "none" 0, "keyboard" 1, anything else 2 (trimmed, any case).
int32_t launcher_source_from_device(const char *device);
} // namespace KorvalithV4

// The 24 entries with their bits and names, without sources.
ControllerMap controller_map_empty(void);
// The index of an entry name, -1 when none.
int32_t controller_map_entry_index(const char *name);

void refresh_player_devices(void);
// A gamepad-removed event: when it is one a player holds, both players' gamepads are closed and assigned
// again.
void player_devices_gamepad_removed(int32_t joystick_id);
// Stops rumble and closes both players' gamepads (runtime shutdown).
void player_devices_close_all(void);

const PsxButtonMap *controller_map_for(const PlayerInput &player);
int32_t pad_buttons_for(const PlayerInput &player, int32_t player_number, bool analog);
void pad_sticks_for(const PlayerInput &player, uint8_t out[4]);
bool dev_any_input_enabled(void);
void dev_any_controller_sticks(uint8_t out[4]);

// Pressed bits of one gamepad through a map (the bits to clear in an active-low word). Analog: buttons
// and triggers count, stick axes 0..3 do not, each active entry gives its main bit; digital: every source
// counts and an entry gives its main and its D-pad bit. Buttons whose bit is set in skip_buttons count as
// released.
uint16_t controller_map_pressed(sdl3::SDL_Gamepad *gamepad, const PsxButtonMap *map, int32_t threshold, bool analog,
                                uint32_t skip_buttons);
// A gamepad's GUID as lower-case text.
std::string gamepad_guid_text(sdl3::SDL_Gamepad *gamepad);
// The map for a gamepad's own GUID (its [mapping.<guid>] section, or the default map).
const PsxButtonMap *controller_map_for_gamepad(sdl3::SDL_Gamepad *gamepad);
// Every connected gamepad in SDL's order, opened when not open yet (they stay open).
std::vector<sdl3::SDL_Gamepad *> connected_gamepads(void);
