// launcher/launcher_model_input.cpp — memory cards, the multitap, player sources and pad modes, the mouse,
// and the capture of a binding from the next key or gamepad input.
#include "launcher/launcher_model.h"

#include "launcher/launcher_memcard_format.h"
#include "launcher/launcher_text.h"

#include <cstring>

// Edits the launcher's settings in place and keeps the flags of a running input capture beside
// them. A change of a player's source also runs pad_mode_rule, so that source and pad mode stay
// matched. A begin function arms a capture by setting flags, and the set_captured functions later
// store the input under the armed button. Storing does not end the capture: the flags stay up
// until a cancel, or until launcher_model_map_all_advance arms the next button of this table.
const int kPsxGamepadBindOrder[k_launcher_pad_buttons] = {0, 1, 2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                                          20, 21, 22, 23, 8, 9,  10, 11, 14, 15, 12, 13};

namespace {

template <class T>
T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The model must not be null here, so callers test it first; a missing profile counts as not psx.
bool is_psx(const LauncherModel *m) { return m->system_profile && std::strcmp(m->system_profile->id, "psx") == 0; }

// An index out of range is moved to the nearest player, not refused: -1 edits player 0.
int player_index(int player) { return clamp(player, 0, k_launcher_max_players - 1); }

// The buttons a player has: the profile's (at most 24, 12 without a profile), or the active count of a
// profile pad mode for players 1 and 2.
int button_count(const LauncherModel *m, int player)
{
    const LauncherSystemProfile *p = m->system_profile;
    if (!p)
        return 12;
    // A stored mode that matches no entry of the table falls through to the profile's plain button
    // count.
    if (p->pad_modes && player >= 0 && player < 2)
        for (int i = 0; i < p->pad_mode_count; ++i)
            if (p->pad_modes[i].id == m->settings.pad_mode[player])
                return p->pad_modes[i].active_buttons;
    return p->pad_button_count < k_launcher_pad_buttons ? p->pad_button_count : k_launcher_pad_buttons;
}

// Forces the pad mode that goes with the source: source 1 gives mode 2, source 2 gives mode 1, and
// source 0 leaves the mode alone. A profile with its own mode table is left out, because its ids
// need not be 1 and 2.
void pad_mode_rule(LauncherModel *m, int player)
{
    if (!m->pad_type_offered || !m->analog_pads_offered || (m->system_profile && m->system_profile->pad_modes))
        return;
    if (m->settings.player_source[player] == 1)
        m->settings.pad_mode[player] = 2;
    else if (m->settings.player_source[player] == 2)
        m->settings.pad_mode[player] = 1;
}

// Arms a key capture and drops a camera, shortcut or hotkey capture, so that the next input has
// one receiver. The map_all fields are left alone, which lets Map All come through here for each
// of its steps.
void start_capture(LauncherModel *m, int button, int slot)
{
    m->capture_active = 1;
    m->capture_button = button;
    m->capture_secondary = slot == 1 ? 1 : 0;
    m->capture_pad = 0;
    m->capture_wait_release = 1;
    m->capture_mouse_ok = 1;
    m->camera_capture_active = 0;
    m->shortcut_capture = 0;
    m->hotkey_capture_active = 0;
}

// Map All captures button `button` from the gamepad when the Controller page's player uses one.
void capture_map_all_button(LauncherModel *m, int button)
{
    const int p = player_index(m->config_player);
    // Source 2 alone is not enough: with an empty guid the step waits for a key instead.
    const bool pad = m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0];
    start_capture(m, button, 0);
    // Must follow start_capture, which resets capture_pad to 0.
    m->capture_pad = pad ? 1 : 0;
    m->map_all_pad = pad ? 1 : 0;
}

}  // namespace

// ---- memory cards ----

void lm_inspect_memcard(LauncherModel *m, int slot)
{
    if (!m || slot < 0 || slot > 1)
        return;
    const char *path = m->settings.memcard_path[slot];
    // Without an inspector or a path the slot's old results stay as they are, so whoever changes
    // the path has to clear them first, as launcher_model_set_memcard_path does.
    if (!m->memcard_inspect || !path[0])
        return;
    MirselLauncherCMemcard card;
    std::memset(&card, 0, sizeof card);
    if (!m->memcard_inspect(path, &card))
        return;
    // Bit i stands for block i: with blocks 0 and 3 in use the mask is 1 | 8 = 9.
    uint16_t mask = 0;
    for (int i = 0; i < 15; ++i)
        if (card.block_used[i])
            mask = uint16_t(mask | (1u << i));
    m->card_used_mask[slot] = mask;
    m->card_inspected[slot] = 1;
    // Inspected and valid are separate: a file the inspector could read but found unformatted ends
    // with card_inspected 1 and card_valid 0.
    m->card_valid[slot] = card.formatted ? 1 : 0;
}

void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path)
{
    if (!m || slot < 0 || slot > 1)
        return;
    launcher_copy(m->settings.memcard_path[slot], path);
    // Cleared before the inspection, so that a failed one leaves the slot unknown and not with the
    // results of the earlier card.
    m->card_created[slot] = m->card_inspected[slot] = m->card_valid[slot] = 0;
    m->card_used_mask[slot] = 0;
    lm_inspect_memcard(m, slot);
}

void launcher_model_new_memcard(LauncherModel *m, int slot, const char *path)
{
    if (!m || slot < 0 || slot > 1 || launcher_empty(path))
        return;
    // When formatting fails the slot keeps its present path and state.
    if (mirselui_memcard_format_file(path) != 0)
        return;
    launcher_model_set_memcard_path(m, slot, path);
    // Set last, because launcher_model_set_memcard_path clears this flag.
    m->card_created[slot] = 1;
}

uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, int slot)
{
    if (!m || slot < 0 || slot > 1)
        return 0;
    // The result is a mask of blocks, not a count. A real inspection wins over the guesses that
    // follow.
    if (m->card_inspected[slot])
        return m->card_used_mask[slot];
    // A new card is empty, and with an inspector present a card without results is shown as empty
    // too. The fallbacks below therefore serve only hosts without an inspector.
    if (m->card_created[slot] || m->memcard_inspect)
        return 0;
    if (m->system_profile && m->system_profile->card_fallback)
        return m->system_profile->card_fallback(m, slot);
    return slot == 0 ? 37 : 9;
}

void launcher_model_toggle_memcard(LauncherModel *m, int slot)
{
    if (m && slot >= 0 && slot <= 1)
        m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] ? 0 : 1;
}

// ---- multitap and players ----

bool launcher_model_multitap_available(const LauncherModel *m) { return m && m->player_count > 2 && is_psx(m); }

bool launcher_model_multitap_enabled(const LauncherModel *m)
{
    // The stored flag counts only while the multitap is available; a flag still set under another
    // system reads as off.
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel *m)
{
    if (!m || m->player_count < 3 || !is_psx(m))
        return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    // The configured player must stay among the reachable ones. With five players and
    // config_player 4, switching the multitap off makes usable 2 and config_player 1.
    const int usable = m->settings.multitap ? (m->player_count < 8 ? m->player_count : 8) : 2;
    if (m->config_player >= usable)
        m->config_player = usable - 1;
}

int launcher_model_visible_player_count(const LauncherModel *m)
{
    if (!m)
        return 1;
    // A count of 0 is shown as one player and a count of 12 as eight.
    const int n = clamp(m->player_count, 1, 8);
    if (n > 2 && is_psx(m) && !m->settings.multitap)
        return 2;
    return n;
}

bool launcher_model_multitap_analog_available(const LauncherModel *m)
{
    // The double negative means: analog pads are offered, or the default pad mode is not 2.
    return m && m->player_count > 2 && is_psx(m) && !(!m->analog_pads_offered && m->default_pad_mode == 2);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel *m)
{
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m)
{
    if (m && m->player_count >= 3 && launcher_model_multitap_analog_available(m))
        m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag)
{
    (void)flag;  // the room-size query belongs to the netplay table's pages
    if (!m)
        return 2;
    // The result stays between 2 and 8: a count of 1 gives 2, 4 gives 4 and 12 gives 8.
    const int n = m->player_count < 8 ? m->player_count : 8;
    return n <= 1 ? 2 : n;
}

bool launcher_model_virtual_stylus_available(const LauncherModel *m) { return m && m->virtual_stylus_offered; }

bool launcher_model_virtual_stylus_enabled(const LauncherModel *m)
{
    // Only a negative value means off, so 0 counts as on. The toggle accordingly turns 0 into -1,
    // and after that switches between 1 and -1.
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *m)
{
    if (launcher_model_virtual_stylus_available(m))
        m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

// ---- sources, pad modes and mouse ----

void launcher_model_cycle_player_src(LauncherModel *m, int player)
{
    const int p = player_index(player);
    // Steps 0, 1, 2 and back to 0. The guid, name and device slot are not touched, so source 2
    // reached this way can have an empty guid, and Map All then captures keys.
    m->settings.player_source[p] = (m->settings.player_source[p] + 1) % 3;
    pad_mode_rule(m, p);
}

void launcher_model_set_source(LauncherModel *m, int player, int source, int device_index, const char *name,
                               const char *guid)
{
    const int p = player_index(player);
    MirselLauncherCSettings &s = m->settings;
    // The branch below tests this clamped value, not the argument: a source of 7 becomes 2 and is
    // stored with its gamepad data.
    s.player_source[p] = clamp(source, 0, 2);
    if (s.player_source[p] == 2) {
        m->pad_device_index[p] = device_index;
        // Stored as index + 1, which leaves 0 free for no gamepad: device 0 becomes slot 1.
        s.pad_device_slot[p] = device_index + 1;
        launcher_copy(m->pad_display_name[p], name ? name : "Gamepad");
        launcher_copy(s.pad_guid[p], guid);
    } else {
        m->pad_device_index[p] = 0;
        s.pad_device_slot[p] = 0;
        m->pad_display_name[p][0] = 0;
        s.pad_guid[p][0] = 0;
    }
    pad_mode_rule(m, p);
}

void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode)
{
    if (!m->pad_type_offered || !m->analog_pads_offered)
        return;
    // Pad modes are set for the first two players only, so any higher index changes the second
    // one.
    const int p = clamp(player, 0, 1);
    const LauncherSystemProfile *prof = m->system_profile;
    if (prof && prof->pad_modes) {
        // Only an id found in the profile's table is stored; another one leaves the mode
        // unchanged.
        for (int i = 0; i < prof->pad_mode_count; ++i)
            if (prof->pad_modes[i].id == mode)
                m->settings.pad_mode[p] = mode;
        return;
    }
    // With source 1 the mode stays at 2, so a request for 1 is ignored. Other sources may choose 1
    // or 2, and a gamepad can thus leave the mode 1 that pad_mode_rule gave it.
    if (m->settings.player_source[p] == 1) {
        if (mode == 2)
            m->settings.pad_mode[p] = 2;
    } else {
        m->settings.pad_mode[p] = clamp(mode, 1, 2);
    }
}

int launcher_model_active_button_count(const LauncherModel *m, int player) { return button_count(m, player); }

void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta)
{
    const int p = player_index(player);
    // Clamped after the addition: 98 with a delta of 5 becomes 100.
    m->settings.deadzone[p] = clamp(m->settings.deadzone[p] + delta, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int value)
{
    m->settings.deadzone[player_index(player)] = clamp(value, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel *m, bool on)
{
    if (!m->mouse_offered)
        return;
    MirselLauncherCSettings &s = m->settings;
    // Player 0 is put on source 1 and loses its gamepad whether the mouse goes on or off;
    // switching it off does not bring an earlier gamepad back.
    s.player_source[0] = 1;
    m->pad_device_index[0] = 0;
    s.pad_device_slot[0] = 0;
    m->pad_display_name[0][0] = 0;
    s.pad_guid[0][0] = 0;
    pad_mode_rule(m, 0);
    s.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value)
{
    m->settings.mouse_sensitivity = clamp(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m) { m->settings.mouse_invert_x = !m->settings.mouse_invert_x; }

void launcher_model_toggle_mouse_invert_y(LauncherModel *m) { m->settings.mouse_invert_y = !m->settings.mouse_invert_y; }

void launcher_model_set_mouse_bind(LauncherModel *m, int mouse_button, int pad_button)
{
    // Any negative pad button is stored as -1, whatever its size.
    if (mouse_button >= 0 && mouse_button <= 2)
        m->settings.mouse_button_bind[mouse_button] = pad_button < 0 ? -1 : pad_button;
}

const char *launcher_model_player_src_label(const LauncherModel *m, int player)
{
    const int p = player_index(player);
    const int source = m->settings.player_source[p];
    if (source <= 0)
        return "None";
    if (source == 1)
        return (m->mouse_offered && p == 0 && m->settings.mouse_enabled) ? "Keyboard + Mouse" : "Keyboard";
    // The pointer returned here or below can lead into the model, so its text changes when the
    // player's name or guid does.
    if (m->pad_display_name[p][0] && std::strcmp(m->pad_display_name[p], "Gamepad") != 0)
        return m->pad_display_name[p];
    return m->settings.pad_guid[p][0] ? m->settings.pad_guid[p] : "Gamepad";
}

// ---- binding capture ----

void launcher_model_begin_capture(LauncherModel *m, int button)
{
    // The limit depends on the configured player's pad mode. A button out of range is ignored and
    // leaves a running capture as it was.
    if (button >= 0 && button < button_count(m, m->config_player))
        start_capture(m, button, 0);
}

void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot)
{
    if (button >= 0 && button < button_count(m, m->config_player))
        start_capture(m, button, slot);
}

void launcher_model_begin_pad_capture(LauncherModel *m, int button)
{
    // A button out of range is not always refused: while a capture is active, the call only
    // switches that capture to the gamepad and keeps its button.
    if (button >= 0 && button < button_count(m, m->config_player))
        start_capture(m, button, 0);
    else if (!m->capture_active)
        return;
    m->capture_pad = 1;
}

void launcher_model_begin_map_all(LauncherModel *m)
{
    // The bind order table holds button numbers of this one system, so others get no Map All.
    if (!is_psx(m))
        return;
    m->map_all_step = 0;
    m->map_all_active = 1;
    capture_map_all_button(m, kPsxGamepadBindOrder[0]);
}

void launcher_model_map_all_advance(LauncherModel *m)
{
    if (!m->map_all_active)
        return;
    // Steps 0 to 23 index the 24 table entries; the increment to 24 ends the run through the
    // cancel, which also resets the step. Step 4, for example, arms button 16.
    if (++m->map_all_step > 23) {
        launcher_model_cancel_capture(m);
        return;
    }
    capture_map_all_button(m, kPsxGamepadBindOrder[m->map_all_step]);
}

void launcher_model_begin_assist_capture(LauncherModel *m, int slot, bool pad)
{
    if (!m->shortcuts_offered || slot < 0 || slot >= m->shortcut_count)
        return;
    m->capture_active = 1;
    m->shortcut_capture = 1;
    m->hotkey_capture_active = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_mouse_ok = 0;
    // For a shortcut this field holds the shortcut's slot, not a pad button; shortcut_capture
    // tells the two meanings apart when the input is stored.
    m->capture_button = slot;
    m->capture_secondary = 0;
}

void launcher_model_set_captured_key(LauncherModel *m, int key)
{
    // capture_pad decides which of the two set_captured functions acts; the other one returns
    // without storing.
    if (!m->capture_active || m->capture_pad)
        return;
    if (m->shortcut_capture) {
        // Tested again on storing, because the shortcut count or the pad mode may have changed
        // since the capture was armed. The same holds for the button count below.
        if (m->capture_button < m->shortcut_count)
            m->settings.shortcut_key[m->capture_button] = key;
    } else if (m->capture_button < button_count(m, m->config_player)) {
        // The player is read now and not when the capture was armed, so the binding goes to
        // whoever is configured at this moment.
        m->settings.key_binding[player_index(m->config_player)][m->capture_button] = key;
    }
}

void launcher_model_set_captured_pad(LauncherModel *m, int pad_button)
{
    if (!m->capture_active || !m->capture_pad)
        return;
    if (m->shortcut_capture) {
        if (m->capture_button < m->shortcut_count)
            m->settings.shortcut_pad[m->capture_button] = pad_button;
    } else if (m->capture_button < button_count(m, m->config_player)) {
        m->settings.pad_binding[player_index(m->config_player)][m->capture_button] = pad_button;
    }
}

void launcher_model_cancel_capture(LauncherModel *m)
{
    // Ends a button or shortcut capture and a whole Map All run. Bindings already stored stay, and
    // hotkey and camera captures have their own cancel.
    m->capture_active = 0;
    m->capture_pad = 0;
    m->capture_mouse_ok = 0;
    m->shortcut_capture = 0;
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *m, int hotkey)
{
    if (hotkey < 0 || hotkey >= k_launcher_hotkeys)
        return;
    // Hotkeys have their own flag and index, so the button capture is switched off to keep one
    // input from serving both.
    m->capture_active = 0;
    m->camera_capture_active = 0;
    m->hotkey_capture_active = 1;
    m->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) { m->hotkey_capture_active = 0; }

void launcher_model_begin_camera_capture(LauncherModel *m, int index)
{
    if (index < 0 || index > 11)
        return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 1;
    m->camera_capture_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) { m->camera_capture_active = 0; }

void launcher_model_reset_player_bindings(LauncherModel *m, int player)
{
    if (!m->shortcuts_offered || !m->defaults_present)
        return;
    const int p = player_index(player);
    // Whole rows are copied, so buttons hidden by the current pad mode are reset as well.
    std::memcpy(m->settings.key_binding[p], m->defaults.key_binding[p], sizeof m->settings.key_binding[p]);
    std::memcpy(m->settings.pad_binding[p], m->defaults.pad_binding[p], sizeof m->settings.pad_binding[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m)
{
    if (!m->shortcuts_offered)
        return;
    // The defaults come from the model's own shortcut tables, so defaults_present does not matter
    // here.
    std::memcpy(m->settings.shortcut_key, m->shortcut_key_defaults, sizeof m->settings.shortcut_key);
    std::memcpy(m->settings.shortcut_pad, m->shortcut_pad_defaults, sizeof m->settings.shortcut_pad);
}
