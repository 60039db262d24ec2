// launcher/two_player_binds.cpp — the generic two-player keyboard store and its keybinds.ini.
#include "launcher/two_player_binds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/file_replace.h"
#include "launcher/key_names.h"
#include "launcher/launcher_text.h"

namespace {

// Holds two players' key bindings in one static table and mirrors it to a text file. Init picks
// the path, then lays the file's entries over the defaults or writes a new file. Setting and
// resetting change the table alone; saving writes all of it to the chosen path, so init should
// come first. Reading a player turns a keyboard snapshot into a button word through the same
// table.
constexpr const char *kButtons[k_mirselui_buttons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                                      "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// Scancodes parallel to kButtons, so 27 belongs to "a" and 25 to "r". The zeros leave l3 and r3
// unbound, since the reader ignores code 0.
constexpr int32_t kDefaults[k_mirselui_buttons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// Button of each bit of the word, from bit 0: r, l, x, a, right, left, down, up, start, select, y, b.
constexpr int kWordBits[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};

// Written again at the top on each save, because the file is rebuilt from the table; comments a
// user added are not carried over. The reader skips these "#" lines.
constexpr const char k_header[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

struct Table {
    int32_t binds[2][k_mirselui_buttons];
};
// Both players start with the defaults; init keeps what the file does not name.
Table s_table = [] {
    Table t{};
    for (auto &player : t.binds)
        std::memcpy(player, kDefaults, sizeof kDefaults);
    return t;
}();
auto &s_binds = s_table.binds;
char s_ini_path[512] = "keybinds.ini";

// Any number gives a valid table index, so callers need no range check on the player.
int table(int player) { return player == 2 ? 1 : 0; }

bool button_ok(int button) { return button >= 0 && button < k_mirselui_buttons; }

// The bare file name is set first, so each way out leaves a usable path. For "/games/a.cfg" the
// last separator is at offset 6, seven characters are kept and the result is
// "/games/keybinds.ini".
void choose_path(const char *path)
{
    launcher_copy(s_ini_path, "keybinds.ini");
    if (!path)
        return;
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    // Whichever separator comes later ends the folder, so paths mixing both kinds work.
    const char *sep = slash > back ? slash : back;
    // The folder with its separator, the 12-character file name and the terminator take offset +
    // 14 bytes. A folder too long for the buffer keeps the working-folder name instead of a
    // truncated path.
    if (sep && (sep - path) + 14 <= 511)
        std::snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", int(sep - path + 1), path);
}

int write_file(void)
{
    std::string out = k_header;
    char line[96];
    for (int p = 0; p < 2; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int b = 0; b < k_mirselui_buttons; ++b) {
            // Names are padded to seven characters to line up the "=" signs; init trims the blanks
            // off again.
            std::snprintf(line, sizeof line, "%-7s = %s\n", kButtons[b], launcher_key_file_name(s_binds[p][b]));
            out += line;
        }
        out += '\n';
    }
    if (file_replace_write(s_ini_path, out.data(), out.size(), nullptr, 0) != 0)
        return -1;
    std::printf("[Keybinds] Wrote %s\n", s_ini_path);
    return 0;
}

int button_index(const char *key)
{
    for (int b = 0; b < k_mirselui_buttons; ++b)
        if (std::strcmp(key, kButtons[b]) == 0)
            return b;
    return -1;
}

} // namespace

int mirselui_keybinds_init(const char *path)
{
    choose_path(path);
    std::FILE *f = std::fopen(s_ini_path, "r");
    if (!f)  // a file that is there but cannot be read is not replaced
        return errno == ENOENT ? write_file() : -1;
    char buffer[256];
    // Stays -1 before the first section and inside an unknown one, so keys there are ignored.
    int player = -1;
    while (std::fgets(buffer, sizeof buffer, f)) {
        char *line = launcher_trim(buffer);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            if (char *close = std::strchr(line, ']'))
                *close = 0;
            player = std::strcmp(line + 1, "player1") == 0 ? 0 : std::strcmp(line + 1, "player2") == 0 ? 1 : -1;
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (player < 0 || !eq)
            continue;
        *eq = 0;
        // Section names must match exactly, but keys are lowered first because button_index
        // compares exactly: "Start" finds "start".
        char *key = launcher_lower(launcher_trim(line));
        const int b = button_index(key);
        if (b >= 0)
            s_binds[player][b] = launcher_key_from_name(launcher_trim(eq + 1));
    }
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
    return 0;
}

// Returns the live table, not a copy, indexed by player 0 or 1 and then button. Later changes show
// through it.
const int32_t (*mirselui_keybinds_get(void))[k_mirselui_buttons] { return s_binds; }

int mirselui_keybinds_button_count(void) { return k_mirselui_buttons; }

const char *mirselui_keybinds_button_name(int button) { return button_ok(button) ? kButtons[button] : "?"; }

// An invalid button gives 0, the same value as an unbound one.
int32_t mirselui_keybinds_get_button(int player, int button)
{
    return button_ok(button) ? s_binds[table(player)][button] : 0;
}

void mirselui_keybinds_set_button(int player, int button, int32_t scancode)
{
    if (button_ok(button))
        s_binds[table(player)][button] = scancode;
}

void mirselui_keybinds_reset_player(int player)
{
    std::memcpy(s_binds[table(player)], kDefaults, sizeof kDefaults);
}

int mirselui_keybinds_save(void) { return write_file(); }

uint16_t mirselui_keybinds_read_player(const uint8_t *state, int player)
{
    if (!state)
        return 0;
    uint16_t word = 0;
    // With the defaults, a pressed scancode 25 is button 5 (r), which kWordBits places at bit 0,
    // so the word is 1. Buttons 12 to 15 (l2, r2, l3, r3) have no bit here.
    for (int bit = 0; bit < 12; ++bit) {
        const int32_t code = s_binds[table(player)][kWordBits[bit]];
        // Skips unbound buttons and keeps the index inside the 512-entry state, since set_button
        // stores any scancode unchecked.
        if (code > 0 && code < 512 && state[code])
            word |= uint16_t(1u << bit);
    }
    return word;
}

const char *mirselui_keybinds_path(void) { return s_ini_path; }
