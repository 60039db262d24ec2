// launcher/nes_binds.cpp — the NES keybinds.ini store.
#include "launcher/nes_binds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/file_replace.h"
#include "launcher/key_names.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_text.h"

namespace {

// Keeps the NES key bindings, the Zapper switches and the camera keys in memory and in an ini file
// that holds key names instead of numbers. Loading sets the defaults, then reads the file over
// them; a missing file is created, and camera keys absent from an existing one are added to it.
// After that, each change updates memory first and then writes just the affected entries, leaving
// the rest of the file to the ini writer. The name arrays serve both reading and writing, so their
// order must match the button and action indexes and the default tables.
constexpr const char *kNesKbKeyName[k_nes_buttons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr const char *kNesCameraKeyName[k_nes_camera_actions] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
constexpr int32_t kNesDefaultsP1[k_nes_buttons] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr int32_t kNesDefaultsP2[k_nes_buttons] = {26, 22, 4, 7, 14, 15, 49, 229};
constexpr int32_t kNesCameraDefaults[k_nes_camera_actions] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The runner's order of a new file's player lines: a, b, select, start, up, down, left, right.
constexpr int kRunnerOrder[k_nes_buttons] = {4, 5, 7, 6, 0, 1, 2, 3};

int32_t s_nes_binds[k_nes_players][k_nes_buttons];
int32_t s_nes_camera_binds[k_nes_camera_actions];
// Marks the camera actions found while reading, so that mui_nes_binds_init knows which entries to
// add.
bool s_nes_camera_seen[k_nes_camera_actions];
int s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
bool s_nes_binds_init;

const char *file_path(const char *path) { return path && *path ? path : "keybinds.ini"; }

void set_player_defaults(int p)
{
    // Only the first two players have default keys; the others start with 0 for each button.
    for (int b = 0; b < k_nes_buttons; ++b)
        s_nes_binds[p][b] = p == 0 ? kNesDefaultsP1[b] : p == 1 ? kNesDefaultsP2[b] : 0;
}

void ensure_loaded(const char *path)
{
    // The result of the load is dropped here: after a failed one, callers go on with the values in
    // memory. On first use even a plain get can create the file.
    if (!s_nes_binds_init)
        mui_nes_binds_init(path);
}

void add_line(std::string &out, const char *key, const char *value)
{
    out += key;
    out += " = ";
    out += value;
    out += '\n';
}

// Writes the values now in memory, so the defaults must be set before the call. Only players 1 and
// 2 get a section; write_key names the section itself when another player's key is set.
int write_new_file(const char *path)
{
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    for (int p = 0; p < 2; ++p) {
        out += p == 0 ? "[player1]\n" : "[player2]\n";
        for (int b : kRunnerOrder)
            add_line(out, kNesKbKeyName[b], launcher_key_file_name(s_nes_binds[p][b]));
        out += '\n';
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    add_line(out, "mouse", s_nes_zapper_mouse ? "true" : "false");
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    add_line(out, "crosshair", s_nes_zapper_crosshair ? "true" : "false");
    out += "\n[camera]\n"
           "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int a = 0; a < k_nes_camera_actions; ++a)
        add_line(out, kNesCameraKeyName[a], launcher_key_file_name(s_nes_camera_binds[a]));
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n";
    // These sections are fixed text with no counterpart in memory. read_file skips them as unknown
    // sections.
    for (int g = 1; g <= 2; ++g) {
        out += g == 1 ? "[gamepad1]\n" : "[gamepad2]\n";
        out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    return file_replace_write(path, out.data(), out.size(), nullptr, 0);
}

int index_of(const char *key, const char *const *names, int count)
{
    // The comparison is case-sensitive, so read_file lowers the key first. A name listed twice
    // would resolve to its first index.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(key, names[i]) == 0)
            return i;
    return -1;
}

// A player's section number doubles as the first index into s_nes_binds, so the other sections
// must stay above the player range.
enum Section { kNone = -1, kZapper = 4, kCamera = 5 };  // 0..3: the players

// Overlays the file on the values already in memory: entries it lacks keep their defaults, and of
// duplicate entries the last one wins.
void read_file(std::FILE *f)
{
    char buffer[256];
    int section = kNone;
    while (std::fgets(buffer, sizeof buffer, f)) {
        char *line = launcher_trim(buffer);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            // A header without its closing bracket still counts, with the rest of the line as its
            // name.
            if (char *close = std::strchr(line, ']'))
                *close = 0;
            const char *name = line + 1;
            // Clearing the section first keeps the keys of an unknown one from landing in the
            // section before it. The line "a = a,b" under [gamepad1] would otherwise rebind a
            // player's A button.
            section = kNone;
            // Exactly one digit from 1 to 4 may follow: "player3" gives section 2, while
            // "player12" fails because name[7] is not the end. Unlike keys, section names are not
            // lowered before the comparison.
            if (std::strncmp(name, "player", 6) == 0 && name[6] >= '1' && name[6] <= '4' && !name[7])
                section = name[6] - '1';
            else if (std::strcmp(name, "zapper") == 0)
                section = kZapper;
            else if (std::strcmp(name, "camera") == 0)
                section = kCamera;
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (section == kNone || !eq)
            continue;
        *eq = 0;
        char *key = launcher_lower(launcher_trim(line));
        char *value = launcher_trim(eq + 1);
        if (section < k_nes_players) {
            const int b = index_of(key, kNesKbKeyName, k_nes_buttons);
            if (b >= 0)
                s_nes_binds[section][b] = launcher_key_from_name(value);
        } else if (section == kZapper) {
            char lower[16];
            launcher_copy(lower, value);
            launcher_lower(lower);
            // Any other value, including an empty one, switches the option off.
            const int on = std::strcmp(lower, "true") == 0 || std::strcmp(lower, "1") == 0 ||
                           std::strcmp(lower, "yes") == 0;
            if (std::strcmp(key, "mouse") == 0)
                s_nes_zapper_mouse = on;
            else if (std::strcmp(key, "crosshair") == 0)
                s_nes_zapper_crosshair = on;
        } else {
            const int a = index_of(key, kNesCameraKeyName, k_nes_camera_actions);
            if (a >= 0) {
                s_nes_camera_binds[a] = launcher_key_from_name(value);
                // Set whatever key the value translates to, so an entry that exists in the file is
                // not replaced by the default during loading.
                s_nes_camera_seen[a] = true;
            }
        }
    }
}

// Stores the key's file name under the given section and resolves an empty path itself, so callers
// pass their path on unchanged.
int write_key(const char *path, const char *section, const char *key, int32_t code)
{
    return launcher_ini_kv_write(file_path(path), section, key, launcher_key_file_name(code));
}

} // namespace

// Starts over from the defaults on each call. The result is 0 when the file was read or created
// and any missing camera entries were written, else -1; the values in memory are usable in both
// cases.
int mui_nes_binds_init(const char *path)
{
    for (int p = 0; p < k_nes_players; ++p)
        set_player_defaults(p);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    // Marks left from an earlier load would hide entries that the file now lacks.
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
    s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
    // Set before the file is opened, so a failed load is not tried again by ensure_loaded.
    s_nes_binds_init = true;
    std::FILE *f = std::fopen(file_path(path), "r");
    if (!f)  // a file that is there but cannot be read is not replaced
        return errno == ENOENT ? write_new_file(file_path(path)) : -1;
    read_file(f);
    // Closed before the loop below, because write_key changes this same file.
    std::fclose(f);
    int status = 0;
    // A failed write does not end the loop; the remaining entries are still tried and the failure
    // is kept in status.
    for (int a = 0; a < k_nes_camera_actions; ++a)
        if (!s_nes_camera_seen[a] && write_key(path, "camera", kNesCameraKeyName[a], s_nes_camera_binds[a]) != 0)
            status = -1;
    return status;
}

int32_t mui_nes_binds_get(const char *path, int player, int button)
{
    ensure_loaded(path);
    // 0 stands for arguments out of range as well as for a button stored as 0, so a caller cannot
    // tell the two apart.
    return player >= 0 && player < k_nes_players && button >= 0 && button < k_nes_buttons ? s_nes_binds[player][button]
                                                                                           : 0;
}

int mui_nes_binds_set(const char *path, int player, int button, int32_t scancode)
{
    ensure_loaded(path);
    if (player < 0 || player >= k_nes_players || button < 0 || button >= k_nes_buttons)
        return -1;
    s_nes_binds[player][button] = scancode;
    char section[16];
    // Indexes start at 0 but section names at 1: player 0 is stored under [player1].
    std::snprintf(section, sizeof section, "player%d", player + 1);
    return write_key(path, section, kNesKbKeyName[button], scancode);
}

int mui_nes_binds_reset(const char *path, int player)
{
    ensure_loaded(path);
    if (player < 0 || player >= k_nes_players)
        return -1;
    set_player_defaults(player);
    char section[16];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    int status = 0;
    // Each button is a write of its own. If one fails, the others are still tried, and the file
    // may then hold a mix of old and default keys while memory has all the defaults.
    for (int b = 0; b < k_nes_buttons; ++b)
        status |= write_key(path, section, kNesKbKeyName[b], s_nes_binds[player][b]);
    return status ? -1 : 0;
}

void mui_nes_zapper_get(const char *path, int *mouse, int *crosshair)
{
    ensure_loaded(path);
    // Either pointer may be null when the caller wants just one of the switches.
    if (mouse)
        *mouse = s_nes_zapper_mouse;
    if (crosshair)
        *crosshair = s_nes_zapper_crosshair;
}

int mui_nes_zapper_set(const char *path, int mouse, int crosshair)
{
    // Any nonzero argument is stored as 1, so the getter hands back 0 or 1 and not the caller's
    // number.
    s_nes_zapper_mouse = mouse ? 1 : 0;
    s_nes_zapper_crosshair = crosshair ? 1 : 0;
    int status = launcher_ini_kv_write(file_path(path), "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    // Written even if the first write failed; status collects both results.
    status |= launcher_ini_kv_write(file_path(path), "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
    return status ? -1 : 0;
}

int32_t mui_nes_camera_bind_get(const char *path, int action)
{
    ensure_loaded(path);
    return action >= 0 && action < k_nes_camera_actions ? s_nes_camera_binds[action] : 0;
}

int mui_nes_camera_bind_set(const char *path, int action, int32_t scancode)
{
    ensure_loaded(path);
    if (action < 0 || action >= k_nes_camera_actions)
        return -1;
    s_nes_camera_binds[action] = scancode;
    // On a failed write the new key stays in memory, so it applies until the next load although
    // the file still has the old one.
    return write_key(path, "camera", kNesCameraKeyName[action], scancode);
}

int mui_nes_camera_bind_reset(const char *path)
{
    ensure_loaded(path);
    // Replaces the whole set in memory before the first write, so a write error cannot leave the
    // actions half reset there.
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    int status = 0;
    for (int a = 0; a < k_nes_camera_actions; ++a)
        status |= write_key(path, "camera", kNesCameraKeyName[a], s_nes_camera_binds[a]);
    return status ? -1 : 0;
}
