// launcher/launcher_binds.cpp — the binding manager: loads the active console's binding stores, fills the
// model's display texts from them, applies the user's changes to the right store and file, and writes the
// hotkey chords into config.ini's KeyMap section.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_consoles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "host/file_replace.h"
#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_keynames.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_text.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"

namespace {

struct Hotkey {
    const char *key;  // in the KeyMap section
    const char *default_text;
};

// The position in this table is the hotkey number that launcher_binds_set_hotkey takes and the
// index into model->hotkey_text, so a reordered row must move with whatever uses those numbers. An
// empty default leaves the display text empty, while a "None" read from the file shows as
// "(unbound)".
constexpr Hotkey kHotkeys[k_launcher_hotkeys] = {
    {"Fullscreen", "Alt+Return"}, {"Reset", "Ctrl+R"},       {"Pause", "Shift+P"},       {"PauseDimmed", "P"},
    {"Turbo", "Tab"},             {"WindowBigger", ""},      {"WindowSmaller", ""},      {"VolumeUp", "Keypad +"},
    {"VolumeDown", "Keypad -"},   {"DisplayPerf", "F"},      {"ToggleRenderer", "R"},    {"SolarBrighter", ""},
    {"SolarDimmer", ""},          {"SolarLive", ""},         {"Rewind", "F8"},           {"SaveStateMenu", "F7"},
    {"OpenLauncher", "Ctrl+L"},   {"TurboToggle", "F9"},
};

// Indexed by key code minus 513, so 513 gives "Mouse1" and 517 gives "Mouse5".
constexpr const char *kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
constexpr const char k_unbound[] = "(unbound)";

// As the host passed them; the host owns the texts for the launcher's life.
const char *g_launcher_config_path = "config.ini";
// Already holds the "keybinds.ini" fallback after loading, so the PS1 store calls can use it
// directly.
const char *g_launcher_keybinds_path = "keybinds.ini";
// Stays empty when the host named no file. The other consoles test for that to choose their own
// default, such as input.cfg for the N64, which the defaulted path above would hide.
const char *s_keybinds_given = "";  // as given: the other consoles' stores have their own default names
// Worked out again by each launcher_binds_load. The PS1 and N64 gamepad profiles both live in this
// file.
char s_input_ini_path[1024] = "input.ini";  // beside the keyboard file

// False for a null model or one without a profile, so the "!is_psx" guards in this file also serve
// as null checks.
bool is_psx(const LauncherModel *m) { return m && m->system_profile && equal(m->system_profile->id, "psx"); }

const char *input_ini(void) { return s_input_ini_path; }

} // namespace

// Codes share one number range: 1..511 are SDL scancodes and 513..517 mouse buttons. For example,
// 514 picks kMouseNames[1], "Mouse2". Zero, 512, negative codes and scancodes without an SDL name
// keep "(unbound)".
void launcher_binds_key_text(int32_t code, char (&out)[32])
{
    const char *name = k_unbound;
    if (code >= 513 && code <= 517)
        name = kMouseNames[code - 513];
    else if (code > 0 && code < 512) {
        const char *sdl = sdl3::SDL_GetScancodeName(code);
        if (sdl && *sdl)
            name = sdl;
    }
    launcher_copy(out, name);
}

namespace {

// Rereads both slots from the store instead of taking the value just set, so the texts show what
// the store holds even after a refused change.
void refresh_keys(LauncherModel *m, int p)
{
    for (int b = 0; b < k_launcher_pad_buttons; ++b) {
        launcher_binds_key_text(mui_psx_binds_get_slot(g_launcher_keybinds_path, p, b, 0), m->key_text[p][b]);
        launcher_binds_key_text(mui_psx_binds_get_slot(g_launcher_keybinds_path, p, b, 1), m->key_alt_text[p][b]);
    }
}

// Keyboard texts go by player number, gamepad texts by the player's pad identifier. After a change
// of pad_guid the pad texts are therefore stale until this runs again.
void refresh_player(LauncherModel *m, int p)
{
    refresh_keys(m, p);
    for (int b = 0; b < k_launcher_pad_buttons; ++b)
        mui_psx_pad_binds_label(input_ini(), m->settings.pad_guid[p], b, m->pad_text[p][b], 32);
}

// Players are 1-based here; the model's index, or -1.
int player_index(int player) { return player >= 1 && player <= k_launcher_max_players ? player - 1 : -1; }

void load_hotkey_texts(LauncherModel *m)
{
    // Defaults go in first, so a file that cannot be read, or one that lacks some keys, leaves
    // those rows at their defaults.
    for (int i = 0; i < k_launcher_hotkeys; ++i)
        launcher_copy(m->hotkey_text[i], kHotkeys[i].default_text);
    std::string text;
    if (!launcher_read_text(g_launcher_config_path, text))
        return;
    bool in_keymap = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // A copy of the line, because the parsing below cuts it in place by writing zero bytes at
        // "]", "=" and "#".
        std::string line_text = text.substr(at, end - at);
        // Steps past the newline. For a last line without one, end is the text size, so this lands
        // beyond it and the loop ends.
        at = end + 1;
        char *line = launcher_skip_blanks(line_text.data());
        launcher_trim_end(line, "\t\r ");
        if (!*line || *line == '#')
            continue;
        if (*line == '[') {
            // A header without its closing bracket is compared up to the end of the line, so
            // "[KeyMap" still opens the section.
            char *close = std::strchr(line, ']');
            if (close)
                *close = 0;
            // Set again at each header, so keys with the same names in other sections are ignored.
            in_keymap = strcasecmp(line + 1, "KeyMap") == 0;
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!in_keymap || !eq)
            continue;
        *eq = 0;
        launcher_trim_end(line, " \t");
        char *value = launcher_skip_blanks(eq + 1);
        // Drops a trailing comment: "Ctrl+R # restart" becomes "Ctrl+R" once the blanks are
        // trimmed. This is why launcher_binds_set_hotkey refuses a key whose name contains "#".
        if (char *hash = std::strchr(value, '#'))
            *hash = 0;
        launcher_trim_end(value, " \t");
        // The search goes on through the whole table and each matching line overwrites the text,
        // so of two lines for the same key the later one is shown.
        for (int i = 0; i < k_launcher_hotkeys; ++i) {
            if (strcasecmp(line, kHotkeys[i].key) != 0)
                continue;
            // An empty value, "None" and the display word itself all mean that the hotkey was
            // deliberately unbound, which is different from a missing line that keeps the default.
            const bool unbound = !*value || strcasecmp(value, "None") == 0 || strcasecmp(value, k_unbound) == 0;
            launcher_copy(m->hotkey_text[i], unbound ? k_unbound : value);
        }
    }
}

bool blank(const std::string &line) { return line.find_first_not_of(" \t") == std::string::npos; }

// After blanks: the key (any case), blanks, then "=".
bool line_sets_key(const char *s, const char *key)
{
    const size_t n = std::strlen(key);
    if (strncasecmp(s, key, n) != 0)
        return false;
    // The name must be followed by "=" after optional blanks. Without that test "Pause" would also
    // match the line "PauseDimmed = P", as the first five letters agree.
    s += n;
    while (*s == ' ' || *s == '\t')
        ++s;
    return *s == '=';
}

// "Gamepad" counts as a placeholder and not as a name, so callers go on to look for a stored name
// or build a label from the identifier.
bool named_pad(const char *name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

} // namespace

void launcher_binds_fallback_pad_label(const char *guid, char (&out)[64])
{
    const size_t n = std::strlen(guid);
    // Long identifiers are cut to their last eight characters after an ellipsis; those of one to
    // seven characters are shown whole. An empty identifier gives plain "Controller".
    if (n >= 8)
        std::snprintf(out, sizeof out, "Controller \u2026%s", guid + n - 8);
    else if (n > 0)
        std::snprintf(out, sizeof out, "Controller %s", guid);
    else
        launcher_copy(out, "Controller");
}

namespace {

// Source 2 is a gamepad; the delete operations put players back on source 1, the keyboard.
bool on_gamepad(const LauncherModel *m, int p) { return m->settings.player_source[p] == 2; }

// True when a gamepad player other than `self` holds the identifier.
bool held_by_other(const LauncherModel *m, const char *guid, int self)
{
    // Looks at all player slots, including those the page does not show, so a hidden gamepad
    // player still keeps its pad reserved.
    for (int q = 0; q < k_launcher_max_players; ++q)
        if (q != self && on_gamepad(m, q) && std::strcmp(m->settings.pad_guid[q], guid) == 0)
            return true;
    return false;
}

// A gamepad player with no device yet takes the first connected pad no other player holds; with every pad
// held it stays without one (one pad never feeds two players).
void open_free_pad(LauncherModel *m, const LauncherPad *pads, int count, int self)
{
    // A player who already has an identifier keeps it even while that pad is unplugged, so the
    // same pad is matched again when it comes back.
    if (m->settings.pad_guid[self][0])
        return;
    // Pads are told apart by identifier alone. One without an identifier is skipped, since neither
    // the holder check nor the profile store could refer to it.
    for (int k = 0; k < count; ++k)
        if (pads[k].guid[0] && !held_by_other(m, pads[k].guid, self)) {
            launcher_model_set_source(m, self, 2, pads[k].id, pads[k].name, pads[k].guid);
            return;
        }
}

// Null when the pad is not connected. With a count of 0 the array is not touched, which is why
// callers set count to 0 for null pads.
const LauncherPad *connected(const char *guid, const LauncherPad *pads, int count)
{
    for (int k = 0; k < count; ++k)
        if (std::strcmp(pads[k].guid, guid) == 0)
            return &pads[k];
    return nullptr;
}

} // namespace

// The common end of the changing operations: it passes the status through, so callers can return
// it directly. Success clears an older message, and failure shows only the file's base name.
int launcher_binds_note_write(LauncherModel *m, int status, const char *file)
{
    if (status == 0)
        m->binds_error[0] = 0;
    else
        std::snprintf(m->binds_error, sizeof m->binds_error, "Could not save %s.", launcher_base_name(file));
    return status;
}

const char *launcher_binds_input_ini(void) { return s_input_ini_path; }
const char *launcher_binds_config_path(void) { return g_launcher_config_path; }
// Gives back the path as the host passed it, possibly empty, and not the defaulted one.
const char *launcher_binds_keybinds_path(void) { return s_keybinds_given; }

// The order matters: the paths are settled first, then the stores are opened from them, and only
// then are the display texts read out of the stores.
void launcher_binds_load(LauncherModel *model, const char *config_ini_path, const char *keybinds_path)
{
    if (!model)
        return;
    g_launcher_config_path = config_ini_path && *config_ini_path ? config_ini_path : "config.ini";
    g_launcher_keybinds_path = keybinds_path && *keybinds_path ? keybinds_path : "keybinds.ini";
    s_keybinds_given = keybinds_path ? keybinds_path : "";
    // Must come before either branch below, as both the PS1 and the N64 profile stores are opened
    // through this path.
    mui_pad_binds_sibling_path(g_launcher_keybinds_path, "input.ini", s_input_ini_path, sizeof s_input_ini_path);
    // Cleared before the stores open, because consoles_binds_load may put a message here that has
    // to survive.
    model->binds_error[0] = 0;
    if (is_psx(model)) {
        mui_psx_binds_init(g_launcher_keybinds_path);
        mui_psx_pad_binds_init(input_ini());
        // Reads names from the profile store, so it has to follow mui_psx_pad_binds_init.
        launcher_binds_hydrate_psx_pad_names(model);
        launcher_binds_refresh(model);
    } else {
        consoles_binds_load(model);
    }
    // Outside the branch on purpose: hotkeys come from config.ini and do not depend on the
    // console.
    load_hotkey_texts(model);
}

void launcher_binds_refresh(LauncherModel *model)
{
    if (!model)
        return;
    // A model without any profile also goes this way and is treated as a two-player store.
    if (!is_psx(model)) {
        consoles_binds_refresh(model);
        return;
    }
    for (int p = 0; p < k_launcher_max_players; ++p)
        refresh_player(model, p);
}

int launcher_binds_set_button_slot(LauncherModel *model, int player, int button, int slot, int key)
{
    // Only a non-null model of another console is passed on. A null model falls through to the
    // check below, where is_psx turns it into -1.
    if (model && !is_psx(model))
        return consoles_binds_set_button(model, player, button, slot, key);
    const int p = player_index(player);
    if (!is_psx(model) || p < 0 || button < 0 || button >= k_launcher_pad_buttons)
        return -1;
    if (p >= k_psx_binds_players)
        return -1;  // the keyboard file holds five players
    const int status = mui_psx_binds_set_slot(g_launcher_keybinds_path, p, button, slot, key);
    // Runs whether or not the write succeeded; the status is reported afterwards.
    refresh_keys(model, p);
    return launcher_binds_note_write(model, status, g_launcher_keybinds_path);
}

int launcher_binds_set_button(LauncherModel *model, int player, int button, int key)
{
    return launcher_binds_set_button_slot(model, player, button, 0, key);
}

int launcher_binds_set_pad_button(LauncherModel *model, int player, int button, int kind, int index, int direction)
{
    if (model && !is_psx(model))
        return consoles_binds_set_pad_button(model, player, button, kind, index, direction);
    const int p = player_index(player);
    if (!is_psx(model) || p < 0 || button < 0 || button >= k_launcher_pad_buttons)
        return -1;
    const char *guid = model->settings.pad_guid[p];
    // Sources are stored per pad identifier, so without one there is no profile to change.
    if (!*guid)
        return -1;
    int status = mui_psx_pad_binds_set(input_ini(), guid, button, kind, index, direction);
    // The name is stored only after the binding was accepted, so a failure of the first step is
    // the one reported.
    if (status == 0)
        status = mui_psx_pad_binds_remember(input_ini(), guid, model->pad_display_name[p], -1);
    mui_psx_pad_binds_label(input_ini(), guid, button, model->pad_text[p][button], 32);
    return launcher_binds_note_write(model, status, input_ini());
}

int launcher_binds_reset_player(LauncherModel *model, int player)
{
    if (model && !is_psx(model))
        return consoles_binds_reset_player(model, player);
    const int p = player_index(player);
    if (!is_psx(model) || p < 0)
        return -1;
    int status;
    const char *file;
    // The choice goes by the stored identifier and not by player_source: with one, the pad's
    // profile is reset, otherwise the player's keys.
    if (model->settings.pad_guid[p][0]) {
        file = input_ini();
        status = mui_psx_pad_binds_reset(file, model->settings.pad_guid[p]);
    } else {
        file = g_launcher_keybinds_path;
        status = mui_psx_binds_reset(file, p);
    }
    refresh_player(model, p);
    return launcher_binds_note_write(model, status, file);
}

int launcher_binds_set_hotkey(LauncherModel *model, int hotkey, int keycode, int modifiers)
{
    if (!model || hotkey < 0 || hotkey >= k_launcher_hotkeys)
        return -1;
    char chord[96] = "";
    // Key code 0 leaves the chord empty, which stands for "unbind" below. A key that SDL has no
    // name for ends the same way.
    if (keycode != 0) {
        const char *name = sdl3::SDL_GetKeyName(sdl3::SDL_Keycode(keycode));
        if (name && *name) {
            // The game splits a KeyMap value at "," and the launcher cuts it at "#": a key whose name holds
            // either could not be read back as the same chord.
            if (std::strpbrk(name, ",#")) {
                std::snprintf(model->binds_error, sizeof model->binds_error,
                              "The key \"%s\" cannot be a hotkey; choose another key.", name);
                return -1;
            }
            // Each mask covers the left and right bit of a modifier, and the order is fixed.
            // Modifiers 0x41 with the R key have a Ctrl bit and a Shift bit set, which gives
            // "Ctrl+Shift+R".
            std::snprintf(chord, sizeof chord, "%s%s%s%s", (modifiers & 0xC0) ? "Ctrl+" : "",
                          (modifiers & 0x300) ? "Alt+" : "", (modifiers & 0x3) ? "Shift+" : "", name);
            // The file line and the display text are both built from this buffer, so a cut at 63
            // characters applies to both alike.
            chord[63] = 0;
        }
    }
    char error[256];
    // Unbinding writes "None" instead of removing the line. Without a line, load_hotkey_texts
    // would bring the default back, such as "F8" for Rewind.
    const int status = launcher_ini_kv_write(g_launcher_config_path, "KeyMap", kHotkeys[hotkey].key,
                                             *chord ? chord : "None", error, sizeof error);
    launcher_copy(model->hotkey_text[hotkey], *chord ? chord : k_unbound);
    // The writer supplies its own words for a failure, so they are copied here instead of going
    // through launcher_binds_note_write.
    if (status == 0)
        model->binds_error[0] = 0;
    else
        launcher_copy(model->binds_error, error);
    return status;
}

int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value, char *error,
                          size_t error_size)
{
    if (!path || !section || !key) {
        if (error && error_size)
            std::snprintf(error, error_size, "No file, section or key to write.");
        return -1;
    }
    // A null value is written as an empty one, and a longer line is cut to fit the buffer.
    char new_line[768];
    std::snprintf(new_line, sizeof new_line, "%s = %s", key, value ? value : "");

    std::string text;
    launcher_read_text(path, text);  // a file that cannot be read counts as empty
    std::vector<std::string> lines = launcher_split_lines(text);

    // The section: its header's index, and the end of its lines.
    const size_t section_len = std::strlen(section);
    // lines.size() stands for "not found" and also keeps the loop going; the first matching header
    // ends it.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
        const char *s = launcher_skip_blanks(lines[i].c_str());
        if (*s != '[')
            continue;
        const char *name = s + 1;
        const char *close = std::strchr(name, ']');
        const size_t n = close ? size_t(close - name) : std::strlen(name);
        // Both the length and the letters must agree, case aside, so "[KeyMapOld]" is not taken
        // for "KeyMap".
        if (n == section_len && strncasecmp(name, section, n) == 0)
            header = i;
    }

    if (header < lines.size()) {
        // The section runs to the next line that starts with "[" after blanks, or to the end of
        // the file.
        size_t end = header + 1;
        while (end < lines.size() && *launcher_skip_blanks(lines[end].c_str()) != '[')
            ++end;
        // Here end means "no line found yet"; both searches below stop as soon as at differs from
        // it.
        size_t at = end;
        for (size_t i = header + 1; i < end && at == end; ++i) {
            const char *s = launcher_skip_blanks(lines[i].c_str());
            if (*s != '#' && line_sets_key(s, key))
                at = i;
        }
        // Commented-out lines are considered only when no live line was found. With "#Rewind = F8"
        // above "Rewind = F9", the live line is replaced and the comment stays.
        for (size_t i = header + 1; i < end && at == end; ++i) {
            const char *s = launcher_skip_blanks(lines[i].c_str());
            if (*s == '#' && line_sets_key(launcher_skip_blanks(s + 1), key))
                at = i;
        }
        if (at < end) {
            // The whole line is replaced, including any comment that stood behind the old value.
            lines[at] = new_line;
        } else {
            // Goes behind the last non-blank line, so blank lines before the next section stay
            // there. With the header at 4, keys at 5 and 6, a blank at 7 and the next header at 8,
            // the new line is inserted at 7. An empty section takes it right under its header.
            size_t after = header + 1;
            for (size_t i = header + 1; i < end; ++i)
                if (!blank(lines[i]))
                    after = i + 1;
            lines.insert(lines.begin() + long(after), new_line);
        }
    } else {
        // One empty line separates the new section from the text above, unless the file is empty
        // or already ends with one.
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        char header_line[100];
        std::snprintf(header_line, sizeof header_line, "[%.95s]", section);
        lines.emplace_back(header_line);
        lines.emplace_back(new_line);
    }

    const std::string out = launcher_join_lines(lines);
    return file_replace_write(path, out.data(), out.size(), error, error_size);
}

void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherPad *pads, int count)
{
    if (!is_psx(model))
        return;
    if (!pads)
        count = 0;
    const int visible = launcher_model_visible_player_count(model);
    for (int p = 0; p < visible && p < k_launcher_max_players; ++p) {
        if (!on_gamepad(model, p))
            continue;
        // Points into the model, so the later tests of *guid see an identifier assigned in
        // between; had_device remembers how things stood before.
        char *guid = model->settings.pad_guid[p];
        const bool had_device = *guid != 0;
        if (count > 0) {
            open_free_pad(model, pads, count, p);
        } else if (!*guid) {
            char id[40], name[64];
            // With no pad connected, the first remembered profile that no other gamepad player
            // holds is borrowed, so its bindings can be shown and edited without the pad.
            for (int k = 0; mui_psx_pad_binds_known_at(input_ini(), k, id, sizeof id, name, sizeof name); ++k) {
                if (*id && held_by_other(model, id, p))
                    continue;
                char stored[64];
                mui_psx_pad_binds_name(input_ini(), id, stored, sizeof stored);
                if (!named_pad(stored))
                    launcher_binds_fallback_pad_label(id, name);
                // Device id 0, because no connected pad stands behind the profile.
                launcher_model_set_source(model, p, 2, 0, name, id);
                break;
            }
        }
        if (!*guid)
            continue;  // every pad and remembered profile is held by another player
        // Only on the change, since this function runs each frame and a refresh reads every button
        // of the player from the stores.
        if (!had_device)
            refresh_player(model, p);  // the binding texts follow the pad just opened
        char *shown = model->pad_display_name[p];
        char stored[64];
        mui_psx_pad_binds_name(input_ini(), guid, stored, sizeof stored);
        if (const LauncherPad *pad = connected(guid, pads, count)) {
            model->pad_device_index[p] = pad->id;
            // A name the user chose wins over the one the pad reports.
            if (mui_psx_pad_binds_name_is_custom(input_ini(), guid)) {
                if (*stored)
                    launcher_copy(shown, 64, stored);
            } else if (named_pad(pad->name) && std::strcmp(pad->name, shown) != 0) {
                // Reached only when the reported name differs from the shown one. Without that
                // comparison input.ini would be written again on each frame.
                launcher_copy(shown, 64, pad->name);
                const int status = mui_psx_pad_binds_remember(input_ini(), guid, pad->name, -1);
                launcher_binds_note_write(model, status, input_ini());
            }
        } else {
            // The pad is away: its device id is dropped, but the player keeps the identifier and a
            // readable name, preferring the stored one to the one already shown.
            model->pad_device_index[p] = 0;
            if (named_pad(stored))
                launcher_copy(shown, 64, stored);
            else if (!named_pad(shown))
                launcher_binds_fallback_pad_label(guid, model->pad_display_name[p]);
        }
    }
}

int launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherPad *pads, int count)
{
    if (!is_psx(model))
        return 0;
    if (!pads)
        count = 0;
    int status = 0;
    // Goes through all player slots, while the per-frame sync stops at the visible ones.
    for (int p = 0; p < k_launcher_max_players; ++p) {
        if (!on_gamepad(model, p))
            continue;
        char *guid = model->settings.pad_guid[p];
        open_free_pad(model, pads, count, p);
        if (!*guid)
            continue;
        // Handed back to the save below, so a name the user chose keeps its mark and is not
        // replaced by the pad's own name.
        const int custom = mui_psx_pad_binds_name_is_custom(input_ini(), guid);
        char name[64];
        if (custom) {
            mui_psx_pad_binds_name(input_ini(), guid, name, sizeof name);
            if (!*name)
                launcher_binds_fallback_pad_label(guid, name);
        } else {
            if (named_pad(model->pad_display_name[p]))
                launcher_copy(name, model->pad_display_name[p]);
            else
                launcher_binds_fallback_pad_label(guid, name);
            // For a name that is not custom, the connected pad's report takes precedence over the
            // display name chosen just above.
            const LauncherPad *pad = connected(guid, pads, count);
            if (pad && pad->name[0]) {
                launcher_copy(name, pad->name);
                launcher_copy(model->pad_display_name[p], pad->name);
                model->pad_device_index[p] = pad->id;
            }
        }
        const int deadzone = std::clamp(model->settings.deadzone[p], 0, 100);
        const int saved = mui_psx_pad_binds_save_profile(input_ini(), guid, name, custom, deadzone);
        // One failed profile makes the whole result -1, but the remaining players are still saved.
        if (launcher_binds_note_write(model, saved, input_ini()))
            status = -1;
    }
    return status;
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *model)
{
    if (!is_psx(model))
        return;
    for (int p = 0; p < k_launcher_max_players; ++p) {
        const char *guid = model->settings.pad_guid[p];
        // Fills gaps only: a player who already shows a real name is left alone.
        if (!on_gamepad(model, p) || !*guid || named_pad(model->pad_display_name[p]))
            continue;
        char stored[64];
        mui_psx_pad_binds_name(input_ini(), guid, stored, sizeof stored);
        if (named_pad(stored))
            launcher_copy(model->pad_display_name[p], stored);
        else
            launcher_binds_fallback_pad_label(guid, model->pad_display_name[p]);
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player)
{
    if (!is_psx(model))
        return;
    // This operation takes a 0-based player and clamps it instead of refusing it, so -1 means the
    // first player.
    const int p = std::clamp(player, 0, k_launcher_max_players - 1);
    const char *guid = model->settings.pad_guid[p];
    if (!on_gamepad(model, p) || !*guid)
        return;
    char stored[64];
    mui_psx_pad_binds_name(input_ini(), guid, stored, sizeof stored);
    // Without a usable stored name the display name stays as it is; the deadzone below is taken
    // from the profile in either case.
    if (named_pad(stored))
        launcher_copy(model->pad_display_name[p], stored);
    model->settings.deadzone[p] = mui_psx_pad_binds_deadzone(input_ini(), guid);
    refresh_player(model, p);
}

int launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name)
{
    const int p = player_index(player);
    if (!is_psx(model) || p < 0 || !name || !*name || !model->settings.pad_guid[p][0])
        return -1;
    const int status = mui_psx_pad_binds_rename(input_ini(), model->settings.pad_guid[p], name);
    launcher_copy(model->pad_display_name[p], name);
    return launcher_binds_note_write(model, status, input_ini());
}

int launcher_binds_save_psx_gamepad(LauncherModel *model, int player)
{
    const int p = player_index(player);
    if (!is_psx(model) || p < 0 || !on_gamepad(model, p) || !model->settings.pad_guid[p][0])
        return -1;
    const char *guid = model->settings.pad_guid[p];
    char name[64];
    if (named_pad(model->pad_display_name[p]))
        launcher_copy(name, model->pad_display_name[p]);
    else
        launcher_binds_fallback_pad_label(guid, name);
    // Writes name, custom mark and deadzone together. The deadzone is held to 0..100, so 130 is
    // saved as 100.
    const int status = mui_psx_pad_binds_save_profile(input_ini(), guid, name,
                                                      mui_psx_pad_binds_name_is_custom(input_ini(), guid),
                                                      std::clamp(model->settings.deadzone[p], 0, 100));
    launcher_copy(model->pad_display_name[p], name);
    refresh_player(model, p);
    return launcher_binds_note_write(model, status, input_ini());
}

int launcher_binds_save_psx_keyboard(LauncherModel *model, int player)
{
    const int p = player_index(player);
    if (!is_psx(model) || p < 0)
        return -1;
    // The store is saved as a whole; the player number only serves the range check and the refresh
    // of the texts.
    const int status = mui_psx_binds_save(g_launcher_keybinds_path);
    refresh_player(model, p);
    return launcher_binds_note_write(model, status, g_launcher_keybinds_path);
}

int launcher_binds_delete_psx_gamepad(LauncherModel *model, int player)
{
    const int p = player_index(player);
    if (!is_psx(model) || p < 0 || !model->settings.pad_guid[p][0])
        return -1;
    char guid[40];
    // A copy is needed because the loop below resets the source of matching players, this one
    // included. A pointer into the model could change its text before the later players are
    // compared.
    launcher_copy(guid, model->settings.pad_guid[p]);
    const int status = mui_psx_pad_binds_delete(input_ini(), guid);
    for (int q = 0; q < k_launcher_max_players; ++q)
        if (on_gamepad(model, q) && std::strcmp(model->settings.pad_guid[q], guid) == 0)
            launcher_model_set_source(model, q, 1, 0, nullptr, nullptr);
    // Refreshes all players, since several may have just gone back to the keyboard.
    launcher_binds_refresh(model);
    return launcher_binds_note_write(model, status, input_ini());
}

int launcher_binds_psx_known_count(void) { return mui_psx_pad_binds_known_count(input_ini()); }

int launcher_binds_psx_known_at(int index, char *guid, int guid_size, char *name, int name_size)
{
    return mui_psx_pad_binds_known_at(input_ini(), index, guid, guid_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char *guid)
{
    // A null or empty identifier has no profile, so it counts as not custom.
    return guid && *guid ? mui_psx_pad_binds_name_is_custom(input_ini(), guid) : 0;
}
