// launcher/snes_binds.cpp — the SNES gamepad orders and controller profiles in config.ini.
#include "launcher/snes_binds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_text.h"

namespace {

// Edits the players' gamepad orders and the per-controller profiles as text in config.ini. An
// order is read over the defaults into a SnesOrder, changed in one slot and written back as one
// comma-joined line. Saving a profile copies a player's order, deadzone and name to the
// controller's section; applying one copies them back and refreshes the model. Hydration gives
// free pads to gamepad players without one, then applies their profiles. Nothing is cached here:
// state lives in the file and the model.
constexpr const char *kSnesGamepadDefaultControls[k_snes_buttons] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Indexed by the SDL gamepad button number, so the sequence must stay SDL's: code 0 gives "A",
// code 9 gives "Lb".
constexpr const char *kPadButtonEntry[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start", "L3",
                                             "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};

// Same sequence as a gamepad order, with select before start, and parallel to kSnesPadDefaults.
// "a" pairs with source "b" and "x" with "y" because the pairing goes by position on the pad: the
// SNES A button sits on the right, where SDL has B.
constexpr const char *kSnesPadKeyName[k_snes_buttons] = {"up", "down", "left", "right", "select", "start",
                                                         "a",  "b",    "x",    "y",     "l",      "r"};
constexpr const char *kSnesPadDefaults[k_snes_buttons] = {
    "dpup", "dpdown", "dpleft", "dpright", "back", "start", "b", "a", "y", "x", "leftshoulder", "rightshoulder"};
constexpr const char kSnesSeed[] =
    "; snesmirsel input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

struct Token {
    const char *entry;
    const char *source;
};
// Entries are lower case because the lookup lowers the name before an exact compare. Aliases share
// a source: "l1" and "lb" both give "leftshoulder".
constexpr Token kLegacyToken[19] = {
    {"dpadup", "dpup"},  {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"},      {"dpadright", "dpright"},
    {"a", "a"},          {"b", "b"},             {"x", "x"},                  {"y", "y"},
    {"back", "back"},    {"start", "start"},     {"guide", "guide"},          {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},  {"r3", "rightstick"},
};

// Shown in the model for an empty entry. The file holds the empty entry itself, not this text.
constexpr char k_unbound[] = "(unbound)";

// Asked for again at each use, so a changed path takes effect at the next read or write. A null or
// empty path falls back to config.ini in the working folder.
const char *config_path()
{
    const char *path = launcher_binds_config_path();
    return path && *path ? path : "config.ini";
}

bool is_snes(const LauncherModel *m) { return m && m->system_profile && equal(m->system_profile->id, "snes"); }

// Players 1 and 2 to 0 and 1, else -1.
int snes_player(int player) { return player == 1 || player == 2 ? player - 1 : -1; }

// The prefix is 11 characters and the identifier is cut at 95, so with the terminator at most 107
// of the 112 bytes are used. Reads and writes both build the name here, so a cut identifier still
// leads to the same section.
void section_of(const char *identifier, char (&out)[112])
{
    std::snprintf(out, sizeof out, "Controller.%.95s", identifier);
}

// The text between "[" and "]" (or the line's end) of a section line, and its length.
size_t section_name(const char *line, const char **name)
{
    *name = line + 1;
    const char *close = std::strchr(*name, ']');
    return close ? size_t(close - *name) : std::strlen(*name);
}

// Empty entries keep their place between the commas, as in "DpadUp, , DpadLeft", since the
// position alone tells which button an entry belongs to.
std::string join_order(const SnesOrder &order)
{
    std::string value;
    for (int i = 0; i < k_snes_buttons; ++i) {
        if (i)
            value += ", ";
        value += order[i];
    }
    // 767 characters plus the terminator fill the 768-byte buffers that read profiles back. Twelve
    // entries of 47 characters and eleven separators make 586, so the cap takes effect only if
    // those sizes grow.
    if (value.size() > 767)
        value.resize(767);
    return value;
}

int write_profile_key(const char *identifier, const char *key, const char *value)
{
    char section[112];
    section_of(identifier, section);
    return launcher_ini_kv_write(config_path(), section, key, value);
}

} // namespace

// Keys and defaults must both have k_snes_buttons entries. The marker list is null, as none of
// these keys is a stick direction.
const PadBindSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, k_snes_buttons, 4, 10, 0, kSnesSeed, nullptr, 0};
// A permutation of 0..11, so each order slot is reached from exactly one row. Row 4 (A) leads to
// slot 6; rows 10 and 11 (Start, Select) cross over to slots 5 and 4.
const int kSnesUiToGamepadConfig[k_snes_buttons] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// The defaults go in first, so a missing file, section or key still leaves a complete order. A
// list shorter than twelve replaces only its leading slots: "X, Y" sets slots 0 and 1 and keeps
// the defaults in 2 to 11. The first matching key ends the search.
void snes_gamepad_read_config_order(int player_index, SnesOrder &order)
{
    for (int i = 0; i < k_snes_buttons; ++i)
        launcher_copy(order[i], sizeof order[i], kSnesGamepadDefaultControls[i]);
    std::string text;
    if (!launcher_read_text(config_path(), text))
        return;
    const char *wanted = player_index == 1 ? "ControlsP2" : "Controls";
    bool in_map = false;
    // By non-const reference, because parsing writes terminators into the line itself.
    for (std::string &raw : launcher_split_lines(text)) {
        char *line = launcher_skip_blanks(raw.data());
        launcher_trim_end(line, "\t\r ");
        if (!*line || *line == '#')
            continue;
        if (*line == '[') {
            const char *name;
            const size_t n = section_name(line, &name);
            // The length is checked as well as the text, so a longer name that merely begins with
            // GamepadMap does not match.
            in_map = n == 10 && strncasecmp(name, "GamepadMap", 10) == 0;
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!in_map || !eq)
            continue;
        *eq = 0;
        // Removes the blanks before "=", so "Controls = ..." compares equal to the bare key.
        launcher_trim_end(line, " \t");
        if (!*line || strcasecmp(line, wanted) != 0)
            continue;
        char *value = eq + 1;
        // Cut before splitting, or a trailing comment would become part of the last entry.
        if (char *hash = std::strchr(value, '#'))
            *hash = 0;
        int index = 0;
        // Ends at the last piece or after twelve, so surplus entries are ignored. An empty piece
        // is stored as an empty string, which means unbound, and does not bring the default back.
        for (char *piece = value; index < k_snes_buttons; ++index) {
            char *comma = std::strchr(piece, ',');
            if (comma)
                *comma = 0;
            char *entry = launcher_skip_blanks(piece);
            launcher_trim_end(entry, "\t\r ");
            launcher_copy(order[index], sizeof order[index], entry);
            if (!comma)
                break;
            piece = comma + 1;
        }
        return;
    }
}

int snes_gamepad_write_config_order(int player_index, const SnesOrder &order)
{
    return launcher_ini_kv_write(config_path(), "GamepadMap", player_index == 1 ? "ControlsP2" : "Controls",
                                 join_order(order).c_str());
}

// Writes the defaults to the file only; the row texts in the model stay as they are until they are
// filled again.
int snes_gamepad_reset_player(int player_index)
{
    SnesOrder order;
    for (int i = 0; i < k_snes_buttons; ++i)
        launcher_copy(order[i], sizeof order[i], kSnesGamepadDefaultControls[i]);
    return snes_gamepad_write_config_order(player_index, order);
}

// Reads the whole order, replaces one slot and writes it all back, so the other eleven entries
// keep what the file says now.
int snes_gamepad_set_button(LauncherModel *model, int player_index, int row, int type, int code, int direction)
{
    if (!model || row < 0 || row >= k_snes_buttons || player_index < 0 || player_index > 1)
        return -1;
    // Null means the input cannot be bound, while an empty string is a valid request to unbind.
    // Type 2 with code 4 and direction 1 gives "L2"; a negative direction, or a stick axis such as
    // code 0, stays null and is refused before the file is touched.
    const char *entry = nullptr;
    if (type == 1 && code >= 0 && code < 15)
        entry = kPadButtonEntry[code];
    else if (type == 2 && direction >= 0 && (code == 4 || code == 5))
        entry = code == 4 ? "L2" : "R2";
    else if (type == 0)
        entry = "";
    if (!entry)
        return -1;
    SnesOrder order;
    snes_gamepad_read_config_order(player_index, order);
    // The row must be translated first: row 4 (A) changes slot 6, not slot 4.
    launcher_copy(order[kSnesUiToGamepadConfig[row]], sizeof order[0], entry);
    const int status = snes_gamepad_write_config_order(player_index, order);
    if (*entry)
        snes_gamepad_label(entry, model->pad_text[player_index][row]);
    else
        launcher_copy(model->pad_text[player_index][row], k_unbound);
    return status;
}

// Tries the named buttons first, then two-character shoulder and stick names, and copies anything
// else unchanged, such as "A". An empty entry gives an empty label, so callers put in the unbound
// text themselves.
void snes_gamepad_label(const char *entry, char (&out)[32])
{
    static constexpr const char *kNamed[][2] = {
        {"DpadUp", "D-Pad Up"},       {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
        {"DpadRight", "D-Pad Right"}, {"Back", "Back"},           {"Guide", "Guide"},
        {"Start", "Start"},
    };
    for (const auto &named : kNamed)
        if (strcasecmp(entry, named[0]) == 0) {
            launcher_copy(out, named[1]);
            return;
        }
    // The cast matters because toupper is undefined for negative char values, which non-ASCII text
    // can produce.
    const char side = char(std::toupper(static_cast<unsigned char>(entry[0])));
    if (std::strlen(entry) == 2 && (side == 'L' || side == 'R')) {
        const char kind = char(std::tolower(static_cast<unsigned char>(entry[1])));
        // The "b" spelling counts as "1", so "Lb" and "l1" both read "L1", while "r2" reads "R2".
        const char digit = kind == '1' || kind == 'b' ? '1' : kind == '2' ? '2' : kind == '3' ? '3' : 0;
        if (digit) {
            const char text[3] = {side, digit, 0};
            launcher_copy(out, text);
            return;
        }
    }
    launcher_copy(out, entry);
}

// One file read serves all twelve rows. `player_index` goes straight into pad_text, so it must be
// 0 or 1, and the model must not be null.
void snes_gamepad_fill_texts(LauncherModel *model, int player_index)
{
    SnesOrder order;
    snes_gamepad_read_config_order(player_index, order);
    for (int row = 0; row < k_snes_buttons; ++row) {
        const char *entry = order[kSnesUiToGamepadConfig[row]];
        if (*entry)
            snes_gamepad_label(entry, model->pad_text[player_index][row]);
        else
            launcher_copy(model->pad_text[player_index][row], k_unbound);
    }
}

int snes_profile_get(const char *identifier, const char *key, char *out, int size)
{
    // Cleared before the arguments are checked, so a caller with a usable buffer gets a terminated
    // string on every failing path too.
    if (out && size > 0)
        out[0] = 0;
    if (!identifier || !*identifier || !key || !out || size <= 0)
        return 0;
    char section[112];
    section_of(identifier, section);
    const size_t section_len = std::strlen(section);
    std::string text;
    if (!launcher_read_text(config_path(), text))
        return 0;
    bool inside = false;
    for (std::string &raw : launcher_split_lines(text)) {
        char *line = launcher_skip_blanks(raw.data());
        launcher_trim_end(line, "\t\r ");
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            const char *name;
            const size_t n = section_name(line, &name);
            // The same cut name is used for comparing as for writing. Both length and text must
            // match, so one identifier that begins with another does not select its section.
            inside = n == section_len && strncasecmp(name, section, n) == 0;
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!inside || !eq)
            continue;
        *eq = 0;
        launcher_trim_end(line, " \t");
        if (strcasecmp(line, key) != 0)
            continue;
        // The value runs to the end of the line and is not cut at "#", so a name such as "Pad #2"
        // survives. The first matching key decides, even when empty; an empty value returns 0 just
        // like a missing key, which is how deleted profiles disappear.
        launcher_copy(out, size_t(size), launcher_skip_blanks(eq + 1));
        return *out ? 1 : 0;
    }
    return 0;
}

// A stored order or a stored name is enough; a section with only a deadzone does not count as a
// profile.
int launcher_binds_snes_profile_exists(const LauncherModel *model, int player)
{
    const int p = snes_player(player);
    if (!is_snes(model) || p < 0)
        return 0;
    char value[768];
    const char *id = model->settings.pad_guid[p];
    return snes_profile_get(id, "Controls", value, sizeof value) || snes_profile_get(id, "Name", value, sizeof value);
}

// The order comes from the file and the deadzone and name from the model, so unsaved model changes
// to the latter two are included.
int launcher_binds_save_snes_gamepad(LauncherModel *model, int player)
{
    const int p = snes_player(player);
    if (!is_snes(model) || p < 0 || !model->settings.pad_guid[p][0])
        return -1;
    const char *id = model->settings.pad_guid[p];
    SnesOrder order;
    snes_gamepad_read_config_order(p, order);
    char deadzone[16];
    std::snprintf(deadzone, sizeof deadzone, "%d", std::clamp(model->settings.deadzone[p], 0, 100));
    int status = write_profile_key(id, "Controls", join_order(order).c_str());
    // Statuses are or-ed, so the remaining keys are still attempted after a failed write and any
    // failure makes the result -1.
    status |= write_profile_key(id, "Deadzone", deadzone);
    // An empty display name is not written, which leaves a previously stored name in place.
    if (model->pad_display_name[p][0])
        status |= write_profile_key(id, "Name", model->pad_display_name[p]);
    return status ? -1 : 0;
}

int launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name)
{
    const int p = snes_player(player);
    if (!is_snes(model) || p < 0 || !model->settings.pad_guid[p][0] || !name || !*name)
        return -1;
    const char *id = model->settings.pad_guid[p];
    int status = write_profile_key(id, "Name", name);
    // Marks the name as given by the user; deleting the profile sets this key back to "0".
    status |= write_profile_key(id, "NameCustom", "1");
    launcher_copy(model->pad_display_name[p], name);
    return status ? -1 : 0;
}

// Blanks the values and leaves the section in the file, which works because snes_profile_get
// treats empty as missing. The player's own order in GamepadMap and the model are not touched.
int launcher_binds_delete_snes_gamepad(LauncherModel *model, int player)
{
    const int p = snes_player(player);
    if (!is_snes(model) || p < 0 || !model->settings.pad_guid[p][0])
        return -1;
    const char *id = model->settings.pad_guid[p];
    int status = write_profile_key(id, "Controls", "");
    status |= write_profile_key(id, "Name", "");
    status |= write_profile_key(id, "NameCustom", "0");
    status |= write_profile_key(id, "Deadzone", "");
    return status ? -1 : 0;
}

int launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player)
{
    const int p = snes_player(player);
    if (!is_snes(model) || p < 0 || !model->settings.pad_guid[p][0])
        return -1;
    const char *id = model->settings.pad_guid[p];
    int status = 0;
    char value[768];
    // The stored list is copied across as text without being parsed. A profile without one leaves
    // the player's current order alone.
    if (snes_profile_get(id, "Controls", value, sizeof value))
        status = launcher_ini_kv_write(config_path(), "GamepadMap", p == 1 ? "ControlsP2" : "Controls", value);
    // `value` is reused, so the order must have been written by now. A stored "150" becomes 100,
    // text that is not a number becomes 0, and a missing key gives 10.
    model->settings.deadzone[p] =
        snes_profile_get(id, "Deadzone", value, sizeof value) ? std::clamp(std::atoi(value), 0, 100) : 10;
    if (snes_profile_get(id, "Name", value, 64))
        launcher_copy(model->pad_display_name[p], value);
    // Comes last, once the file, deadzone and name hold the profile's values.
    launcher_binds_refresh(model);
    return status;
}

// Works in two passes: the first finds a pad for each gamepad player (source 2) without a GUID,
// the second fills in display names for those that have one.
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherPad *pads, int count)
{
    if (!is_snes(model))
        return;
    // With no pad list the first pass does not run, but names stored in profiles are still filled
    // in below.
    if (!pads)
        count = 0;
    for (int p = 0; p < 2 && count > 0; ++p) {
        if (model->settings.player_source[p] != 2 || model->settings.pad_guid[p][0])
            continue;
        const int other = 1 - p;
        for (int k = 0; k < count; ++k) {
            // Keeps both players off the same controller, compared by GUID. Player index 0 chooses
            // first, so the other moves on to the next pad with a different GUID.
            const bool held = model->settings.player_source[other] == 2 &&
                              std::strcmp(model->settings.pad_guid[other], pads[k].guid) == 0;
            if (!pads[k].guid[0] || held)
                continue;
            launcher_model_set_source(model, p, 2, pads[k].id, pads[k].name, pads[k].guid);
            // The source is set before this call because the profile is looked up by the player's
            // GUID. The + 1 converts the index to the 1 or 2 that the launcher_binds functions
            // expect.
            launcher_binds_apply_snes_pad_profile(model, p + 1);
            break;
        }
    }
    for (int p = 0; p < 2; ++p) {
        const char *id = model->settings.pad_guid[p];
        if (model->settings.player_source[p] != 2 || !*id)
            continue;
        char name[64];
        // A stored name wins over the one the device reports; only without it is the connected pad
        // with the same GUID consulted.
        if (snes_profile_get(id, "Name", name, sizeof name)) {
            launcher_copy(model->pad_display_name[p], name);
            continue;
        }
        for (int k = 0; k < count; ++k)
            if (std::strcmp(pads[k].guid, id) == 0) {
                launcher_copy(model->pad_display_name[p], pads[k].name);
                model->pad_device_index[p] = pads[k].id;
                break;
            }
    }
}

int mui_snes_pad_binds_index_from_ui(int row)
{
    return row >= 0 && row < k_snes_buttons ? kSnesUiToGamepadConfig[row] : -1;
}

const char *mui_snes_pad_binds_legacy_token(const char *name)
{
    // The limit is the 24-byte buffer less its terminator, so a longer name is rejected instead of
    // being cut into something that might match.
    if (!name || !*name || std::strlen(name) > 23)
        return nullptr;
    char lower[24];
    launcher_copy(lower, name);
    // Makes the lookup ignore case: "RB" becomes "rb" and yields "rightshoulder".
    launcher_lower(lower);
    for (const Token &t : kLegacyToken)
        if (std::strcmp(lower, t.entry) == 0)
            return t.source;
    return nullptr;
}
