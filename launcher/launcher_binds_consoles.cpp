// launcher/launcher_binds_consoles.cpp — the binding manager's side for the consoles other than the PS1:
// which store each profile uses, its display texts, and where a change goes.
#include "launcher/launcher_binds_consoles.h"

#include <algorithm>
#include <cstring>

#include "launcher/gb_binds.h"
#include "launcher/genesis_binds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_text.h"
#include "launcher/n64_binds.h"
#include "launcher/nes_binds.h"
#include "launcher/snes_binds.h"
#include "launcher/two_player_binds.h"

namespace {

// The families of binding store behind the profiles. Each switch over this type has no default
// case, so a new member needs a branch in loading, refreshing, setting and resetting.
enum class Store { Two, N64, Nes, Genesis, Gb };

// Controller-view row to two-player store button.
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The GBA view has ten rows and skips store buttons 2 and 3. Its row 6 therefore maps to button 4,
// where row 6 of the SNES table maps to button 2.
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
constexpr char k_unbound[] = "(unbound)";

// False for a missing profile or identifier, so store_of can be asked about a model that has no
// console yet.
bool profile_is(const LauncherModel *m, const char *id)
{
    return m->system_profile && m->system_profile->id && equal(m->system_profile->id, id);
}

// Chooses the store from the profile. "gb" and "gbc" share one, and whatever is not named here,
// including a missing profile, uses the two-player store.
Store store_of(const LauncherModel *m)
{
    if (profile_is(m, "n64"))
        return Store::N64;
    if (profile_is(m, "nes"))
        return Store::Nes;
    if (profile_is(m, "genesis"))
        return Store::Genesis;
    if (profile_is(m, "gb") || profile_is(m, "gbc"))
        return Store::Gb;
    return Store::Two;
}

// The keyboard file the host named, or the console's own default name.
const char *keys_path(const char *fallback)
{
    // An empty path means that the host named no file, and then the console's own default applies.
    // A path the host did give is used for whichever console is active.
    const char *path = launcher_binds_keybinds_path();
    return path && *path ? path : fallback;
}
const char *n64_cfg() { return keys_path("input.cfg"); }
const char *nes_ini() { return keys_path("keybinds.ini"); }
const char *genesis_ini() { return keys_path("settings.ini"); }
const char *gb_ini() { return keys_path("runtime_prefs.ini"); }

// The NES store is the host's when the host keeps the bindings itself.
bool nes_ours(const LauncherModel *m) { return profile_is(m, "nes") && !m->shortcuts_offered; }

// The upper bound for a row. It must be checked before two_button, which indexes the mapping
// tables without a check of its own.
int two_rows(const LauncherModel *m) { return profile_is(m, "gba") ? 10 : 12; }
int two_button(const LauncherModel *m, int row) { return profile_is(m, "gba") ? kGbaKbIndex[row] : kKbIndexSnes[row]; }

// Needed before each refill because most stores cover only some players, rows or slots. Without
// it, texts of an earlier console or pad would stay visible in the rest.
void clear_player(LauncherModel *m, int p)
{
    for (int b = 0; b < k_launcher_pad_buttons; ++b) {
        launcher_copy(m->key_text[p][b], k_unbound);
        launcher_copy(m->key_alt_text[p][b], k_unbound);
        launcher_copy(m->pad_text[p][b], k_unbound);
    }
}

// Reads slot 0 of device 0, the keyboard. No player number is involved, because the N64 file has
// one keyboard for all players.
void n64_key_text(int input, char (&out)[32])
{
    int kind, code;
    mui_n64_binds_get(n64_cfg(), 0, input, 0, &kind, &code);
    mui_n64_binds_label(kind, code, out, sizeof out);
}

// Clears the player first and then fills in what the store offers, so a player beyond the store's
// range ends up with "(unbound)" throughout.
void refresh_player(LauncherModel *m, int p)
{
    clear_player(m, p);
    switch (store_of(m)) {
    case Store::Two:
        if (p < 2) {
            // This store counts players from 1, unlike the model index p, and the row goes through
            // the mapping table to find the store's button.
            for (int row = 0; row < two_rows(m); ++row)
                launcher_binds_key_text(mirselui_keybinds_get_button(p + 1, two_button(m, row)), m->key_text[p][row]);
            if (profile_is(m, "snes"))
                snes_gamepad_fill_texts(m, p);
        }
        break;
    case Store::N64:
        // The key texts come out the same for each player, while the pad texts follow the player's
        // own pad identifier.
        for (int i = 0; i < k_n64_inputs; ++i) {
            n64_key_text(i, m->key_text[p][i]);
            mui_pad_binds_label(&kN64PadSpec, launcher_binds_input_ini(), m->settings.pad_guid[p], i, m->pad_text[p][i],
                                32);
        }
        break;
    case Store::Nes:
        // Leaves the rows unbound when the host keeps the NES bindings itself, and for players the
        // file has no room for.
        if (nes_ours(m) && p < k_nes_players)
            for (int b = 0; b < k_nes_buttons; ++b)
                launcher_binds_key_text(mui_nes_binds_get(nes_ini(), p, b), m->key_text[p][b]);
        break;
    case Store::Genesis:
        // Keys and gamepad sources both come from the same settings file here; input.ini is not
        // involved.
        if (p < k_genesis_players)
            for (int b = 0; b < k_genesis_buttons; ++b) {
                launcher_binds_key_text(mui_genesis_binds_get_key(genesis_ini(), p, b), m->key_text[p][b]);
                int kind, index, direction;
                mui_genesis_binds_get_pad(genesis_ini(), p, b, &kind, &index, &direction);
                genesis_pad_label(kind, index, direction, m->pad_text[p][b]);
            }
        break;
    case Store::Gb:
        // A single-player store, and the one in this switch that fills the alternate key texts.
        if (p == 0)
            for (int a = 0; a < k_gb_actions; ++a) {
                launcher_binds_key_text(mui_gb_binds_get_slot(gb_ini(), a, 0), m->key_text[0][a]);
                launcher_binds_key_text(mui_gb_binds_get_slot(gb_ini(), a, 1), m->key_alt_text[0][a]);
            }
        break;
    }
}

int player_index(int player) { return player >= 1 && player <= k_launcher_max_players ? player - 1 : -1; }

bool n64_profile_player(const LauncherModel *m, int p)
{
    // The p >= 0 test has to precede the array access, because player_index gives -1 for a player
    // out of range. Callers rely on this and pass its result in directly.
    return profile_is(m, "n64") && p >= 0 && m->settings.pad_guid[p][0];
}

} // namespace

// Opens the store of the active console, then fills the texts from it. The refresh comes last
// because it reads from the opened stores.
void consoles_binds_load(LauncherModel *m)
{
    switch (store_of(m)) {
    case Store::Two:
        launcher_binds_note_write(m, mirselui_keybinds_init(launcher_binds_keybinds_path()), mirselui_keybinds_path());
        break;
    case Store::N64:
        mui_n64_binds_init(n64_cfg());
        // The N64 needs two files: input.cfg for the device bindings and input.ini for the
        // profiles kept per gamepad.
        mui_pad_binds_init(&kN64PadSpec, launcher_binds_input_ini());
        break;
    case Store::Nes:
        if (nes_ours(m)) {
            launcher_binds_note_write(m, mui_nes_binds_init(nes_ini()), nes_ini());
            // Both options start as on, so they keep that value should the store leave them
            // untouched.
            int mouse = 1, crosshair = 1;
            mui_nes_zapper_get(nes_ini(), &mouse, &crosshair);
            m->zapper_mouse = uint8_t(mouse);
            m->zapper_crosshair = uint8_t(crosshair);
        }
        break;
    case Store::Genesis: mui_genesis_binds_init(genesis_ini()); break;
    case Store::Gb: mui_gb_binds_init(gb_ini()); break;
    }
    consoles_binds_refresh(m);
    // Returns at once unless the launcher keeps the NES bindings, so it can be called for any
    // console.
    launcher_binds_refresh_camera(m);
}

void consoles_binds_refresh(LauncherModel *m)
{
    for (int p = 0; p < k_launcher_max_players; ++p)
        refresh_player(m, p);
}

int consoles_binds_set_button(LauncherModel *m, int player, int row, int slot, int key)
{
    const int p = player_index(player);
    // Only the lower bound of the row is common to all stores; each case below checks its own
    // upper bound before it touches the store.
    if (p < 0 || row < 0)
        return -1;
    int status = -1;
    const char *file = nullptr;
    switch (store_of(m)) {
    case Store::Two:
        if (p >= 2 || row >= two_rows(m) || slot != 0)
            return -1;
        // Changing and saving are two steps in this store, and it takes the 1-based player. The
        // other cases pass the file path along with the change.
        mirselui_keybinds_set_button(player, two_button(m, row), key);
        status = mirselui_keybinds_save();
        file = mirselui_keybinds_path();
        break;
    case Store::N64:
        if (row >= k_n64_inputs || slot != 0)
            return -1;
        file = n64_cfg();
        // Device 0 and slot 0 with kind 1, a key. The player is left out, so a change made for one
        // player applies to all.
        status = mui_n64_binds_set(file, 0, row, 0, 1, key);
        break;
    case Store::Nes:
        if (!nes_ours(m) || row >= k_nes_buttons || slot != 0)
            return -1;
        if (p >= k_nes_players) {  // the file holds four players; the text still shows the key
            launcher_binds_key_text(key, m->key_text[p][row]);
            return 0;
        }
        file = nes_ini();
        status = mui_nes_binds_set(file, p, row, key);
        break;
    case Store::Genesis:
        if (p >= 2 || row >= k_genesis_buttons || slot != 0)
            return -1;
        file = genesis_ini();
        status = mui_genesis_binds_set_key(file, p, row, key);
        break;
    case Store::Gb:
        // Only player 1 has bindings here. This is also the one case that accepts a slot other
        // than 0, since the store keeps an alternate key.
        if (p != 0 || row >= k_gb_actions)
            return -1;
        file = gb_ini();
        status = mui_gb_binds_set_slot(file, row, slot, key);
        break;
    }
    if (store_of(m) == Store::N64)
        consoles_binds_refresh(m);  // one keyboard for every player
    else
        refresh_player(m, p);
    return launcher_binds_note_write(m, status, file);
}

int consoles_binds_set_pad_button(LauncherModel *m, int player, int row, int type, int code, int direction)
{
    const int p = player_index(player);
    if (p < 0 || row < 0)
        return -1;
    if (profile_is(m, "snes")) {
        if (p >= 2 || row >= k_snes_buttons)
            return -1;
        // SNES gamepad sources are kept in config.ini, so that is the file a failure names.
        return launcher_binds_note_write(m, snes_gamepad_set_button(m, p, row, type, code, direction),
                                         launcher_binds_config_path());
    }
    if (profile_is(m, "genesis")) {
        if (p >= 2 || row >= k_genesis_buttons)
            return -1;
        const int status = mui_genesis_binds_set_pad(genesis_ini(), p, row, type, code, direction);
        // The label is made from the values passed in and not read back from the store, unlike the
        // N64 label further down.
        genesis_pad_label(type, code, direction, m->pad_text[p][row]);
        return launcher_binds_note_write(m, status, genesis_ini());
    }
    if (!n64_profile_player(m, p) || row >= k_n64_inputs)
        return -1;
    const char *guid = m->settings.pad_guid[p];
    const char *ini = launcher_binds_input_ini();
    // The N64 binding goes to two places: the pad's profile in input.ini, found by identifier, and
    // device 1 of input.cfg.
    int status = mui_pad_binds_set(&kN64PadSpec, ini, guid, row, type, code, direction);
    if (status == 0)
        status = mui_pad_binds_remember(&kN64PadSpec, ini, guid, m->pad_display_name[p], -1);
    // Translates to the kinds of input.cfg: a button becomes 2, an axis 4 for a negative direction
    // and 3 otherwise, the rest 0. Axis 1 with direction -1 is written as kind 4, code 1; an
    // unbound row is written as kind 0, code -1.
    const int kind = type == 1 ? 2 : type == 2 ? (direction < 0 ? 4 : 3) : 0;
    const int cfg_status = mui_n64_binds_set(n64_cfg(), 1, row, 0, kind, kind ? code : -1);
    mui_pad_binds_label(&kN64PadSpec, ini, guid, row, m->pad_text[p][row], 32);
    // The second file is written even if the first failed. When both fail, input.ini is the one
    // reported, as only one message can be shown.
    if (status != 0)
        return launcher_binds_note_write(m, status, ini);
    return launcher_binds_note_write(m, cfg_status, n64_cfg());
}

int consoles_binds_reset_player(LauncherModel *m, int player)
{
    const int p = player_index(player);
    if (p < 0)
        return -1;
    // The status and the file are set together in each case, so that the message at the end names
    // the file whose write decided the result.
    int status = -1;
    const char *file = nullptr;
    switch (store_of(m)) {
    case Store::Two:
        if (p >= 2)
            return -1;
        mirselui_keybinds_reset_player(player);
        file = mirselui_keybinds_path();
        status = mirselui_keybinds_save();
        // An SNES player also has gamepad sources in config.ini. They are reset only once the keys
        // are saved, and file is switched first so that a failure here names config.ini.
        if (status == 0 && profile_is(m, "snes")) {
            file = launcher_binds_config_path();
            status = snes_gamepad_reset_player(p);
        }
        break;
    case Store::N64:
        // Needs both the gamepad source and an identifier. A player on the keyboard resets the
        // keys instead, even if an identifier is still stored.
        if (m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0]) {
            file = launcher_binds_input_ini();
            status = mui_pad_binds_reset(&kN64PadSpec, file, m->settings.pad_guid[p]);
            if (status == 0) {
                file = n64_cfg();
                // Resets device 1 as a whole. It has no player number, so the gamepad part of
                // input.cfg changes for everyone.
                status = mui_n64_binds_reset_device(file, 1);
            }
        } else {
            file = n64_cfg();
            status = mui_n64_binds_reset_device(file, 0);
        }
        break;
    case Store::Nes:
        if (!nes_ours(m) || p >= k_nes_players)
            return -1;
        file = nes_ini();
        status = mui_nes_binds_reset(file, p);
        break;
    case Store::Genesis:
        if (p >= 2)
            return -1;
        file = genesis_ini();
        status = mui_genesis_binds_reset(file, p);
        break;
    case Store::Gb:
        if (p != 0)
            return -1;
        file = gb_ini();
        status = mui_gb_binds_reset(file);
        break;
    }
    // Refreshes all players and not just this one, because an N64 reset changes bindings that the
    // players share.
    consoles_binds_refresh(m);
    return launcher_binds_note_write(m, status, file);
}

int launcher_binds_set_field(LauncherModel *model, int player, int field, int slot, int kind, int code)
{
    const int p = player_index(player);
    if (!model || !profile_is(model, "n64") || p < 0 || field < 0 || field >= k_n64_inputs)
        return -1;
    // Kind 1 is a key and belongs to the keyboard, device 0, whatever the player uses. Other kinds
    // go to device 1 for a player on a gamepad, else to device 0 as well.
    const int device = kind == 1 ? 0 : model->settings.player_source[p] == 2 ? 1 : 0;
    const int status = mui_n64_binds_set(n64_cfg(), device, field, slot, kind, code);
    // Both devices of input.cfg are shared, so the texts of all players are filled again.
    consoles_binds_refresh(model);
    return launcher_binds_note_write(model, status, n64_cfg());
}

int launcher_binds_save_n64_gamepad(LauncherModel *model, int player)
{
    const int p = player_index(player);
    // Deleting and renaming need only an identifier; saving also requires that the player is on
    // the gamepad at the moment.
    if (!model || !n64_profile_player(model, p) || model->settings.player_source[p] != 2)
        return -1;
    const char *guid = model->settings.pad_guid[p];
    const char *ini = launcher_binds_input_ini();
    char name[64];
    const char *shown = model->pad_display_name[p];
    // An empty name or the placeholder "Gamepad" is not worth storing, so a label made from the
    // identifier takes its place.
    if (*shown && std::strcmp(shown, "Gamepad") != 0)
        launcher_copy(name, shown);
    else
        launcher_binds_fallback_pad_label(guid, name);
    // Passes the existing custom mark back in, so that saving does not turn a chosen name into an
    // automatic one, and holds the deadzone to 0..100.
    const int status = mui_pad_binds_save_profile(&kN64PadSpec, ini, guid, name,
                                                  mui_pad_binds_name_is_custom(&kN64PadSpec, ini, guid),
                                                  std::clamp(model->settings.deadzone[p], 0, 100));
    launcher_copy(model->pad_display_name[p], name);
    consoles_binds_refresh(model);
    return launcher_binds_note_write(model, status, ini);
}

int launcher_binds_rename_n64_gamepad(LauncherModel *model, int player, const char *name)
{
    const int p = player_index(player);
    if (!model || !n64_profile_player(model, p) || !name || !*name)
        return -1;
    const char *guid = model->settings.pad_guid[p];
    const int status = mui_pad_binds_rename(&kN64PadSpec, launcher_binds_input_ini(), guid, name);
    // The page takes the new name whatever the write returned; a failure shows up in binds_error.
    launcher_copy(model->pad_display_name[p], name);
    return launcher_binds_note_write(model, status, launcher_binds_input_ini());
}

int launcher_binds_delete_n64_gamepad(LauncherModel *model, int player)
{
    const int p = player_index(player);
    if (!model || !n64_profile_player(model, p))
        return -1;
    char guid[40];
    // Copied because the loop resets the source of this player too, which may change the text in
    // the model while later players are still being compared.
    launcher_copy(guid, model->settings.pad_guid[p]);
    const int status = mui_pad_binds_delete(&kN64PadSpec, launcher_binds_input_ini(), guid);
    // Each gamepad player on the deleted pad goes back to source 1, the keyboard. That leaves no
    // one on a profile that has just been removed.
    for (int q = 0; q < k_launcher_max_players; ++q)
        if (model->settings.player_source[q] == 2 && std::strcmp(model->settings.pad_guid[q], guid) == 0)
            launcher_model_set_source(model, q, 1, 0, nullptr, nullptr);
    consoles_binds_refresh(model);
    return launcher_binds_note_write(model, status, launcher_binds_input_ini());
}

void launcher_binds_refresh_camera(LauncherModel *model)
{
    // Camera keys exist only in the NES file, and only while the launcher keeps that file itself.
    if (!model || !nes_ours(model))
        return;
    for (int a = 0; a < k_nes_camera_actions; ++a)
        launcher_binds_key_text(mui_nes_camera_bind_get(nes_ini(), a), model->camera_key_text[a]);
}

int launcher_binds_set_camera(LauncherModel *model, int action, int scancode)
{
    if (!model || !nes_ours(model) || action < 0 || action >= k_nes_camera_actions)
        return -1;
    const int status = mui_nes_camera_bind_set(nes_ini(), action, scancode);
    // Reads the key back from the store, so the text shows what is really held, even if the change
    // was refused.
    launcher_binds_key_text(mui_nes_camera_bind_get(nes_ini(), action), model->camera_key_text[action]);
    return launcher_binds_note_write(model, status, nes_ini());
}

int launcher_binds_reset_camera(LauncherModel *model)
{
    if (!model || !nes_ours(model))
        return -1;
    const int status = mui_nes_camera_bind_reset(nes_ini());
    // Fills all camera texts again, as a reset can change any of the actions.
    launcher_binds_refresh_camera(model);
    return launcher_binds_note_write(model, status, nes_ini());
}

int launcher_binds_set_zapper(int mouse_aim, int crosshair)
{
    // Takes no model, so there is no profile check and no message in binds_error. The caller gets
    // only the status.
    return mui_nes_zapper_set(nes_ini(), mouse_aim, crosshair);
}
