// input/psx_keybinds.cpp — keyboard and mouse bindings and keybinds.ini.
#include "input/psx_keybinds.h"
#include "host/file_replace.h"

#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_mouse.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <strings.h>

namespace {

// Works out which pad buttons and stick directions a player's held keys and mouse buttons press,
// using two binding tables per player. psx_keybinds_init settles the file path and loads or
// creates keybinds.ini; until then the tables hold the defaults. The queries go through
// button_held to held, which looks a code up in the caller's keyboard state or SDL's mouse mask
// and honours the suppression flags. The setters change memory alone, so an edit reaches the disk
// through psx_keybinds_save. Players count from 1 in the public functions and from 0 in the
// tables.
struct ButtonRow {
    const char *key;
    const char *label;
    uint16_t bit;  // 0 for stick directions
    int32_t default_code;
};

// Row order is a contract: psx_keybinds_dpad_active takes rows 0..3 as the D-pad and StickRow
// names rows 16..23. The arrow keys are the default of both the D-pad and the left stick, so one
// key drives two rows.
constexpr ButtonRow s_buttons[k_keybinds_buttons] = {
    {"up", "Up", 0x0010, 82},
    {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},
    {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27},
    {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},
    {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},
    {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},
    {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},
    {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},
    {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},
    {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80},
    {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

// These values are row numbers in s_buttons, 16 to 23. A row inserted before them there must move
// this start too, or psx_keybinds_sticks reads the wrong bindings.
enum StickRow { k_ls_up = 16, k_ls_down, k_ls_left, k_ls_right, k_rs_up, k_rs_down, k_rs_left, k_rs_right };

// Both tables sit in one struct so that a single assignment restores primaries and seconds
// together. The first index is player - 1, the second the row; 0 means unbound.
struct BindTables {
    int32_t primary[k_keybinds_players][k_keybinds_buttons];
    int32_t second[k_keybinds_players][k_keybinds_buttons];
};

constexpr BindTables default_tables(void)
{
    // The zero fill is what leaves the second bindings unbound; the loops below set primaries
    // alone.
    BindTables t{};
    for (int32_t p = 0; p < k_keybinds_players; ++p)
        for (int32_t b = 0; b < k_keybinds_buttons; ++b)
            t.primary[p][b] = s_buttons[b].default_code;
    return t;
}

// Constant-initialised: the defaults hold before anything runs.
BindTables s_tables = default_tables();
// References, not copies: assigning s_tables as a whole changes what both names show.
int32_t (&s_binds)[k_keybinds_players][k_keybinds_buttons] = s_tables.primary;
int32_t (&s_alt_binds)[k_keybinds_players][k_keybinds_buttons] = s_tables.second;
// Indexed by binding code directly, hence 518 flags per player for codes up to 517. Neither
// psx_keybinds_init nor a rebind clears them.
bool s_suppressed[k_keybinds_players][k_keybinds_code_count];
char s_ini_path[1024];

constexpr const char *k_header[] = {
    "# Korvalith Keyboard Keybinds (keyboard -> DualShock).",
    "# Edit values and restart, or rebind live in the launcher's Controls page.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "# Each input accepts an optional SECOND binding after a comma - both",
    "# assert the input:  cross = X, Mouse1",
    "#",
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "#",
    "# Every player slot defaults to the same keyboard map. Rebind per slot",
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
    "",
};

bool valid_player(int32_t player)
{
    return player >= 1 && player <= k_keybinds_players;
}

void reset_tables(void)
{
    s_tables = default_tables();
}

// Works in place, so the buffer must be writable and the result points into it. A string of spaces
// comes out empty. The unsigned char casts matter because isspace is undefined for negative
// values.
char *trim(char *s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    char *end = s + std::strlen(s);
    while (end > s && std::isspace(static_cast<unsigned char>(end[-1])))
        *--end = '\0';
    return s;
}

void lower(char *s)
{
    for (; *s; ++s)
        *s = char(std::tolower(static_cast<unsigned char>(*s)));
}

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// Judges by the last path component: a trailing separator or a name without a dot means a
// directory, a name with a dot means a file whose folder is used. "games" and "games/run.exe" both
// give "games/keybinds.ini"; "run.exe" gives "keybinds.ini" in the working directory.
void derive_ini_path(const char *path)
{
    constexpr const char *k_name = "keybinds.ini";
    if (!path || !*path) {
        std::snprintf(s_ini_path, sizeof s_ini_path, "%s", k_name);
        return;
    }
    const size_t n = std::strlen(path);
    if (is_separator(path[n - 1])) {
        std::snprintf(s_ini_path, sizeof s_ini_path, "%s%s", path, k_name);
        return;
    }
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < n; ++i)
        if (is_separator(path[i]))
            last = i;
    const char *component = last == std::string_view::npos ? path : path + last + 1;
    if (!std::strchr(component, '.')) {
        std::snprintf(s_ini_path, sizeof s_ini_path, "%s/%s", path, k_name);
        return;
    }
    if (last != std::string_view::npos) {
        // Counts the separator in: for "games/run.exe" last is 5, so the six characters "games/"
        // are copied.
        const int dir_len = int(std::min<size_t>(last + 1, sizeof s_ini_path - 1));
        std::snprintf(s_ini_path, sizeof s_ini_path, "%.*s%s", dir_len, path, k_name);
        return;
    }
    std::snprintf(s_ini_path, sizeof s_ini_path, "%s", k_name);
}

// The reverse of psx_keybinds_code_from_name: 514 gives "Mouse2" (514 - 513 + 1). A code outside
// both ranges, such as 512, or a scancode without an SDL name becomes "None" and reads back as
// unbound.
void code_name(int32_t code, char *out, size_t size)
{
    if (code == 0) {
        std::snprintf(out, size, "None");
    } else if (code >= k_keybinds_mouse_first && code < k_keybinds_code_count) {
        std::snprintf(out, size, "Mouse%d", code - k_keybinds_mouse_first + 1);
    } else {
        const char *name = code > 0 && code < 512 ? sdl3::SDL_GetScancodeName(code) : "";
        std::snprintf(out, size, "%s", name && *name ? name : "None");
    }
}

void write_ini(void)
{
    // Through a temporary file: a run killed mid-write leaves the old file whole.
    FileReplace replace;
    if (file_replace_begin(&replace, s_ini_path, nullptr, 0) != 0)
        return;
    std::FILE *f = replace.file;
    for (const char *line : k_header)
        std::fprintf(f, "%s\n", line);
    for (int32_t p = 0; p < k_keybinds_players; ++p) {
        char section[16];
        std::snprintf(section, sizeof section, "player%d", p + 1);
        std::fprintf(f, "[%s]\n", section);
        for (int32_t b = 0; b < k_keybinds_buttons; ++b) {
            char primary[64], second[64];
            code_name(s_binds[p][b], primary, sizeof primary);
            // The comma is written just for a bound second, since parse_file reads a missing comma
            // as 0. A full pair looks like "cross     = X, Mouse1".
            if (s_alt_binds[p][b] != 0) {
                code_name(s_alt_binds[p][b], second, sizeof second);
                std::fprintf(f, "%-9s = %s, %s\n", s_buttons[b].key, primary, second);
            } else {
                std::fprintf(f, "%-9s = %s\n", s_buttons[b].key, primary);
            }
        }
        std::fprintf(f, "\n");
    }
    if (file_replace_commit(&replace, false, nullptr, 0) == 0)
        std::printf("[Keybinds] Wrote %s\n", s_ini_path);
}

// The comparison is case-sensitive; parse_file lowers the key first, so "Cross" in the file still
// matches.
int32_t button_index(const char *key)
{
    for (int32_t b = 0; b < k_keybinds_buttons; ++b)
        if (std::strcmp(key, s_buttons[b].key) == 0)
            return b;
    return -1;
}

// "player1" .. "player5" (any letter case) to 1..5, else 0.
int32_t section_player(const char *name)
{
    if (strncasecmp(name, "player", 6) != 0)
        return 0;
    const char *digits = name + 6;
    if (!*digits)
        return 0;
    for (const char *c = digits; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return 0;
    // The digits are read as one number: "player05" gives 5, "player6" gives 0, and a number too
    // large for long saturates and gives 0 as well.
    const long n = std::strtol(digits, nullptr, 10);
    return n >= 1 && n <= k_keybinds_players ? int32_t(n) : 0;
}

// Overlays the file on the tables as they stand, so a row it does not mention keeps its value.
// Entries before the first section or under an unknown one are skipped because player is 0 there.
// The last line wins for a repeated key.
void parse_file(std::FILE *f)
{
    char line[256];
    int32_t player = 0;
    while (std::fgets(line, sizeof line, f)) {
        char *s = trim(line);
        if (!*s || *s == '#' || *s == ';')
            continue;
        if (*s == '[') {
            char *name = s + 1;
            if (char *close = std::strchr(name, ']'))
                *close = '\0';
            player = section_player(trim(name));
            continue;
        }
        char *eq = std::strchr(s, '=');
        if (!eq || !player)
            continue;
        *eq = '\0';
        char *key = trim(s);
        lower(key);
        const int32_t b = button_index(key);
        if (b < 0)
            continue;
        char *value = eq + 1;
        char *comma = std::strchr(value, ',');
        if (comma)
            *comma = '\0';
        // An unknown name gives 0, so a misspelt key unbinds the row instead of keeping its
        // default. "cross = X, Mouse1" stores 27 and 513.
        s_binds[player - 1][b] = psx_keybinds_code_from_name(trim(value));
        s_alt_binds[player - 1][b] = comma ? psx_keybinds_code_from_name(trim(comma + 1)) : 0;
    }
}

uint32_t mouse_buttons(void)
{
    return sdl3::SDL_GetMouseState(nullptr, nullptr);
}

// Held test for one code of one player; a suppressed code is not held, and is freed once seen released.
bool held(const uint8_t *keys, uint32_t mouse, int32_t player, int32_t code)
{
    // Mouse codes count bits from 513, so 515 tests bit 2, the right button. Codes 0 and 512
    // return early, which also keeps them away from the suppression flags.
    bool down = false;
    if (code >= 1 && code < 512)
        down = keys[code] != 0;
    else if (code >= k_keybinds_mouse_first && code < k_keybinds_code_count)
        down = (mouse >> (code - k_keybinds_mouse_first)) & 1u;
    else
        return false;
    bool &suppressed = s_suppressed[player - 1][code];
    // The call that first sees the control up clears the flag but still answers false; the next
    // press counts. Querying is therefore what frees a claimed control.
    if (suppressed) {
        if (!down)
            suppressed = false;
        return false;
    }
    return down;
}

bool button_held(const uint8_t *keys, uint32_t mouse, int32_t player, int32_t b)
{
    // Both codes are tested before the OR. A short circuit would skip the second while the first
    // is down, and a suppressed second could be released without held noticing.
    const bool primary = held(keys, mouse, player, s_binds[player - 1][b]);
    const bool second = held(keys, mouse, player, s_alt_binds[player - 1][b]);
    return primary || second;
}

// except is the row to leave alone; -1 matches no row, so the code is cleared throughout.
void remove_code(int32_t *row, int32_t code, int32_t except)
{
    for (int32_t b = 0; b < k_keybinds_buttons; ++b)
        if (b != except && row[b] == code)
            row[b] = 0;
}

} // namespace

// SDL's own names come first, then the aliases in lower case, then "mouse1" to "mouse5": "Return"
// gives 40, "lmb" 513, "Mouse3" 513 + 2 = 515. "None" and an unknown name both give 0, so a caller
// cannot tell them apart.
int32_t psx_keybinds_code_from_name(const char *name)
{
    if (!name || !*name)
        return 0;
    const int32_t sdl = sdl3::SDL_GetScancodeFromName(name);
    if (sdl > 0 && sdl < 512)
        return sdl;
    char n[32];
    std::snprintf(n, sizeof n, "%s", name);
    lower(n);
    struct Alias {
        const char *name;
        int32_t code;
    };
    static constexpr Alias k_aliases[] = {
        {"enter", 40},    {"return", 40},      {"tab", 43},          {"space", 44},        {"lshift", 225},
        {"rshift", 229},  {"lctrl", 224},      {"rctrl", 228},       {"lalt", 226},        {"ralt", 230},
        {"backslash", 49}, {"escape", 41},     {"esc", 41},          {"backspace", 42},    {"none", 0},
        {"lmb", 513},     {"mouse left", 513}, {"mmb", 514},         {"mouse middle", 514}, {"rmb", 515},
        {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
    };
    for (const Alias &a : k_aliases)
        if (std::strcmp(n, a.name) == 0)
            return a.code;
    if (std::strncmp(n, "mouse", 5) == 0 && n[5] >= '1' && n[5] <= '5' && n[6] == '\0')
        return k_keybinds_mouse_first + (n[5] - '1');
    return 0;
}

void psx_keybinds_init(const char *path)
{
    // The defaults must be in place before the file is read, as parse_file leaves unmentioned rows
    // alone. They are also what write_ini puts into a new file.
    reset_tables();
    derive_ini_path(path);
    file_replace_remove_stale(s_ini_path);
    std::FILE *f = std::fopen(s_ini_path, "r");
    if (!f) {
        if (errno == ENOENT)  // a file that is there but unreadable is not replaced
            write_ini();
        return;
    }
    parse_file(f);
    std::fclose(f);
    for (int32_t p = 0; p < k_keybinds_players; ++p) {
        // A player left without a single primary gets the default primaries back, while the
        // seconds stay as read. One bound primary is enough to keep the other rows unbound.
        bool any = false;
        for (int32_t b = 0; b < k_keybinds_buttons; ++b)
            any |= s_binds[p][b] != 0;
        if (!any)
            for (int32_t b = 0; b < k_keybinds_buttons; ++b)
                s_binds[p][b] = s_buttons[b].default_code;
    }
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
}

const char *psx_keybinds_path(void)
{
    return s_ini_path;
}

// Starts with all bits set and clears one for each pressed row: up and cross clear 0x4010, which
// leaves 0xBFEF in the low half. The upper half stays set, so the result is negative. A null keys
// or a bad player gives the same -1 as nothing held.
int32_t psx_keybinds_pad_word(const uint8_t *keys, int32_t player)
{
    if (!keys || !valid_player(player))
        return -1;
    const uint32_t mouse = mouse_buttons();
    int32_t word = -1;
    for (int32_t b = 0; b < k_keybinds_buttons; ++b)
        if (s_buttons[b].bit && button_held(keys, mouse, player, b))
            word &= ~int32_t(s_buttons[b].bit);
    return word;
}

// Writes just the axes that are pushed, so the caller must have filled all four beforehand. With
// left and right both held, 255 replaces 0.
void psx_keybinds_sticks(const uint8_t *keys, int32_t player, uint8_t axes[4])
{
    if (!keys || !axes || !valid_player(player))
        return;
    const uint32_t mouse = mouse_buttons();
    struct Push {
        int32_t row;
        int axis;
        uint8_t value;
    };
    // In this order, so that the later direction wins when both are held.
    static constexpr Push k_pushes[] = {
        {k_ls_left, 0, 0}, {k_ls_right, 0, 255}, {k_ls_up, 1, 0}, {k_ls_down, 1, 255},
        {k_rs_left, 2, 0}, {k_rs_right, 2, 255}, {k_rs_up, 3, 0}, {k_rs_down, 3, 255},
    };
    for (const Push &p : k_pushes)
        if (button_held(keys, mouse, player, p.row))
            axes[p.axis] = p.value;
}

bool psx_keybinds_dpad_active(const uint8_t *keys, int32_t player)
{
    if (!keys || !valid_player(player))
        return false;
    const uint32_t mouse = mouse_buttons();
    bool any = false;
    // There is no early exit after a hit, so that a suppressed key in a later row still has its
    // release noticed.
    for (int32_t b = 0; b < 4; ++b)
        any |= button_held(keys, mouse, player, b);
    return any;
}

// Hides suppressed keys without freeing them; that is left to held or
// psx_keybinds_release_control. A null src reads as nothing pressed.
void psx_keybinds_host_keys(const uint8_t *src, uint8_t *dst)
{
    if (!dst)
        return;
    if (!src) {
        std::memset(dst, 0, 512);
        return;
    }
    std::memcpy(dst, src, 512);
    for (int32_t code = 1; code < 512; ++code)
        if (s_suppressed[0][code])
            dst[code] = 0;
}

// The flag may be set while the control is up; the next query that tests it then frees it again at
// once.
void psx_keybinds_suppress_control(int32_t player, int32_t code)
{
    if (valid_player(player) && code >= 1 && code < k_keybinds_code_count)
        s_suppressed[player - 1][code] = true;
}

// Lifts the claim without waiting for a release, so a control still down counts as held at the
// next query.
void psx_keybinds_release_control(int32_t player, int32_t code)
{
    if (valid_player(player) && code >= 1 && code < k_keybinds_code_count)
        s_suppressed[player - 1][code] = false;
}

bool psx_keybinds_control_suppressed(int32_t player, int32_t code)
{
    return valid_player(player) && code >= 1 && code < k_keybinds_code_count && s_suppressed[player - 1][code];
}

int32_t psx_keybinds_get_button(int32_t player, int32_t button)
{
    if (!valid_player(player) || button < 0 || button >= k_keybinds_buttons)
        return 0;
    return s_binds[player - 1][button];
}

// A player outside 1..5 reads player 1's row here, whereas psx_keybinds_get_button returns 0.
int32_t psx_keybinds_get_button_alt(int32_t player, int32_t button)
{
    if (button < 0 || button >= k_keybinds_buttons)
        return 0;
    return s_alt_binds[valid_player(player) ? player - 1 : 0][button];
}

// Points at the live primary table, where row 0 is player 1, so later rebinds show through it.
const int32_t (*psx_keybinds_get(void))[k_keybinds_buttons]
{
    return s_binds;
}

int32_t psx_keybinds_button_count(void)
{
    return k_keybinds_buttons;
}

const char *psx_keybinds_button_name(int32_t i)
{
    return i >= 0 && i < k_keybinds_buttons ? s_buttons[i].key : "?";
}

const char *psx_keybinds_button_label(int32_t i)
{
    return i >= 0 && i < k_keybinds_buttons ? s_buttons[i].label : "?";
}

// Takes the code away from the player's other rows and from all of their seconds. Giving cross the
// Up key (82) unbinds both up and ls_up if they still have their defaults. Code 0 just unbinds
// this button.
void psx_keybinds_set_button(int32_t player, int32_t button, int32_t code)
{
    if (!valid_player(player) || button < 0 || button >= k_keybinds_buttons)
        return;
    if (code != 0) {
        remove_code(s_binds[player - 1], code, button);
        remove_code(s_alt_binds[player - 1], code, -1);
    }
    s_binds[player - 1][button] = code;
}

// A player outside 1..5 means player 1, as in the getter, but that path stores the code without
// clearing duplicates.
void psx_keybinds_set_button_alt(int32_t player, int32_t button, int32_t code)
{
    if (button < 0 || button >= k_keybinds_buttons)
        return;
    if (!valid_player(player)) {
        s_alt_binds[0][button] = code;
        return;
    }
    if (code != 0) {
        // With -1 the button's own primary is cleared too, so one code does not fill both of its
        // places.
        remove_code(s_binds[player - 1], code, -1);
        remove_code(s_alt_binds[player - 1], code, button);
    }
    s_alt_binds[player - 1][button] = code;
}

// Suppression flags and other players' rows are untouched, and the file changes at the next save.
void psx_keybinds_reset_player(int32_t player)
{
    if (!valid_player(player))
        return;
    for (int32_t b = 0; b < k_keybinds_buttons; ++b) {
        s_binds[player - 1][b] = s_buttons[b].default_code;
        s_alt_binds[player - 1][b] = 0;
    }
}

void psx_keybinds_save(void)
{
    if (!s_ini_path[0])
        std::snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
    write_ini();
}
