// launcher/n64_binds.cpp — the N64 input.cfg store and the N64 gamepad store's pad description.
#include "launcher/n64_binds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/file_replace.h"
#include "host/sdl3/sdl3_keyboard.h"

namespace {

// Keeps the key and gamepad bindings of the N64 inputs in one table in memory and mirrors it in a
// text file. Loading fills the table with defaults, then lets each valid file line replace its
// slot. The get, set and reset calls load on first use and work on the table; set and reset then
// write the whole table out again. Parallel arrays tie an input index to its names and defaults,
// so they must keep the same order. The label functions only produce text and leave the table
// alone.
struct Binding {
    int32_t kind;
    int32_t code;
};

// Index 10 shows how the tables line up: C_UP in the file, c_up and righty- in the pad
// description, C-Up as label, key code 12 and pad binding axis- 3 as defaults. An entry that moves
// here has to move in each of them.
constexpr const char *kN64InputKey[k_n64_inputs] = {
    "A",       "B",         "Z",         "START",      "DPAD_UP",  "DPAD_DOWN",  "DPAD_LEFT",  "DPAD_RIGHT",
    "L",       "R",         "C_UP",      "C_DOWN",     "C_LEFT",   "C_RIGHT",    "STICK_UP",   "STICK_DOWN",
    "STICK_LEFT", "STICK_RIGHT"};
constexpr const char *kN64PadKeyName[k_n64_inputs] = {
    "a",    "b",      "z",      "start",   "dpad_up",  "dpad_down",  "dpad_left",  "dpad_right", "l",
    "r",    "c_up",   "c_down", "c_left",  "c_right",  "stick_up",   "stick_down", "stick_left", "stick_right"};
constexpr const char *kN64Labels[k_n64_inputs] = {
    "A",    "B",      "Z",      "Start",   "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "L",
    "R",    "C-Up",   "C-Down", "C-Left",  "C-Right",  "Stick Up",   "Stick Down", "Stick Left",  "Stick Right"};
constexpr const char *kN64PadDefaults[k_n64_inputs] = {
    "a",      "b",       "lefttrigger+", "start",   "dpup",    "dpdown", "dpleft", "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+"};
constexpr const char kN64Seed[] =
    "; pelmok input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

constexpr Binding kNone = {0, -1};
// [input][slot]
constexpr Binding kN64DefaultsKb[k_n64_inputs][2] = {
    {{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone},
    {{1, 81}, kNone}, {{1, 80}, kNone}, {{1, 79}, kNone},    {{1, 20}, kNone},   {{1, 8}, kNone},
    {{1, 12}, kNone}, {{1, 14}, kNone}, {{1, 13}, kNone},    {{1, 15}, kNone},   {{1, 26}, kNone},
    {{1, 22}, kNone}, {{1, 4}, kNone},  {{1, 7}, kNone}};
// Z fills both slots, axis+ 4 and axis+ 5, which mui_n64_binds_label names LT and RT, so either
// trigger is bound to it by default.
constexpr Binding kN64DefaultsPad[k_n64_inputs][2] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone},  {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone}, {{4, 3}, kNone},  {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},  {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};

// The file word of each kind.
constexpr const char *kKindWord[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Each line begins with '#', which makes mui_n64_binds_init skip it when the file is read back.
constexpr const char k_header[] =
    "# TessaloonMirsel input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// Indexed [device][input][slot]. It holds zeros, not defaults, until the first load.
Binding s_binds[2][k_n64_inputs][2];
bool s_init;

const char *file_path(const char *path) { return path && *path ? path : "input.cfg"; }

void set_device_defaults(int device)
{
    // The size comes from the destination row because the conditional turns both default tables
    // into plain pointers; the tables have the same shape as that row.
    std::memcpy(s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

bool in_range(int device, int input, int slot)
{
    return device >= 0 && device <= 1 && input >= 0 && input < k_n64_inputs && slot >= 0 && slot <= 1;
}

int write_file(const char *path)
{
    std::string out = k_header;
    // The longest line, such as pad.STICK_RIGHT.1=joyaxis+:-2147483648 with its newline, takes 39
    // characters.
    char line[96];
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < k_n64_inputs; ++i)
            for (int s = 0; s < 2; ++s) {
                const Binding &b = s_binds[d][i][s];
                if (b.kind == 0)
                    continue;
                const char *dev = d == 0 ? "kb" : "pad";
                // Keeps an unknown kind from indexing past the eight entries of kKindWord;
                // parse_line reads the word back as kNone.
                if (b.kind < 0 || b.kind > 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", dev, kN64InputKey[i], s);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", dev, kN64InputKey[i], s, kKindWord[b.kind],
                                  b.code);
                out += line;
            }
    return file_replace_write(path, out.data(), out.size(), nullptr, 0);
}

// The kind of a field word (all but "none"), or -1.
int kind_of(const char *word, size_t n)
{
    // Comparing the length as well stops a mere prefix from matching: "joy" would otherwise pass
    // as "joybtn". The search starts at 1, so "none:5" is rejected.
    for (int k = 1; k < 8; ++k)
        if (std::strlen(kKindWord[k]) == n && std::strncmp(word, kKindWord[k], n) == 0)
            return k;
    return -1;
}

// Splits the line in place and stores the binding only after every part has been checked, so a
// malformed line leaves the slot as it was. For "kb.Z.1=key:44", device becomes 0, input 2, slot 1
// and the binding {1, 44}.
void parse_line(char *line)
{
    char *eq = std::strchr(line, '=');
    if (!eq)
        return;
    *eq = 0;
    char *first = std::strchr(line, '.');
    char *last = std::strrchr(line, '.');
    // At least two dots are needed. With more than two, the middle part contains a dot itself and
    // matches no input name.
    if (!first || first == last)
        return;
    *first = 0;
    *last = 0;
    const int device = std::strcmp(line, "kb") == 0 ? 0 : std::strcmp(line, "pad") == 0 ? 1 : -1;
    int input = -1;
    for (int i = 0; i < k_n64_inputs && input < 0; ++i)
        if (std::strcmp(first + 1, kN64InputKey[i]) == 0)
            input = i;
    int slot = -1;
    if (device < 0 || input < 0 || std::sscanf(last + 1, "%d", &slot) != 1 || slot < 0 || slot > 1)
        return;
    const char *field = eq + 1;
    Binding b = kNone;
    if (std::strcmp(field, "none") != 0) {
        const char *colon = std::strchr(field, ':');
        if (!colon)
            return;
        b.kind = kind_of(field, size_t(colon - field));
        if (b.kind < 0 || std::sscanf(colon + 1, "%d", &b.code) != 1)
            return;
    }
    s_binds[device][input][slot] = b;
    // A slot 0 line also empties slot 1, so a default there does not survive beside a new first
    // binding: "kb.Z.0=key:5" alone drops the default 44. A slot 1 line therefore has to come
    // after its slot 0 line, the order in which write_file puts them.
    if (slot == 0)
        s_binds[device][input][1] = kNone;
}

void ensure_loaded(const char *path)
{
    // The path counts only for the first load; later calls use the table in memory whatever path
    // they pass.
    if (!s_init)
        mui_n64_binds_init(path);
}

} // namespace

const PadBindSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, k_n64_inputs, 4, 15, 0, kN64Seed, nullptr, 4};

// Rebuilds the table from scratch, so a repeated call drops what is only in memory. A file that
// cannot be opened is no error: the defaults stay, nothing is created and the result is still 0.
int mui_n64_binds_init(const char *path)
{
    set_device_defaults(0);
    set_device_defaults(1);
    s_init = true;
    std::FILE *f = std::fopen(file_path(path), "r");
    if (!f)
        return 0;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) {
        // Cutting at '\r' too matters for files with Windows line ends, where "none\r" would not
        // compare equal to "none". Spaces are not trimmed.
        buffer[std::strcspn(buffer, "\r\n")] = 0;
        if (buffer[0] && buffer[0] != '#')
            parse_line(buffer);
    }
    std::fclose(f);
    return 0;
}

void mui_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *code)
{
    ensure_loaded(path);
    // Arguments out of range read as an empty binding, kind 0 and code -1, rather than as an
    // error.
    const Binding b = in_range(device, input, slot) ? s_binds[device][input][slot] : kNone;
    if (kind)
        *kind = b.kind;
    if (code)
        *code = b.code;
}

int mui_n64_binds_set(const char *path, int device, int input, int slot, int kind, int code)
{
    if (!in_range(device, input, slot))
        return -1;
    // Loading must come before the store. Otherwise the rewrite below would save a table that
    // lacks the file's other bindings.
    ensure_loaded(path);
    s_binds[device][input][slot] = {kind, code};
    return write_file(file_path(path));
}

int mui_n64_binds_reset_device(const char *path, int device)
{
    if (device < 0 || device > 1)
        return -1;
    // The rewrite covers both devices, so the other one's bindings must be in memory before this
    // one is reset.
    ensure_loaded(path);
    set_device_defaults(device);
    return write_file(file_path(path));
}

void mui_n64_binds_label(int kind, int code, char *out, int size)
{
    if (!out || size <= 0)
        return;
    // Indexed by SDL gamepad button number, 0 to 14; the axis tables below use SDL axis numbers 0
    // to 5. SDL's vertical stick axes grow downwards, so axis 1 plus is L-Stick Down.
    static constexpr const char *kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",
                                                 "Start", "L3", "R3",    "LB",         "RB",         "D-Pad Up",
                                                 "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static constexpr const char *kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down",
                                                 "LT",            "RT"};
    static constexpr const char *kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up",
                                                  "LT",           "RT"};
    const size_t n = size_t(size);
    switch (kind) {
    case 1: {
        // Codes outside 1 to 511 are not passed to SDL, and a code without a name falls back to
        // its number, as in "Key 600".
        const char *name = code > 0 && code < 512 ? sdl3::SDL_GetScancodeName(code) : nullptr;
        if (name && *name)
            std::snprintf(out, n, "%s", name);
        else
            std::snprintf(out, n, "Key %d", code);
        break;
    }
    case 2: std::snprintf(out, n, "%s", code >= 0 && code < 15 ? kButtons[code] : "Button"); break;
    case 3: std::snprintf(out, n, "%s", code >= 0 && code < 6 ? kAxisPlus[code] : "Axis+"); break;
    case 4: std::snprintf(out, n, "%s", code >= 0 && code < 6 ? kAxisMinus[code] : "Axis-"); break;
    case 5: std::snprintf(out, n, "Btn %d", code); break;
    case 6: std::snprintf(out, n, "Axis %d+", code); break;
    case 7: std::snprintf(out, n, "Axis %d-", code); break;
    // Kind 0 and any unknown kind end up here.
    default: std::snprintf(out, n, "\xE2\x80\x94"); break;
    }
}

const char *mui_n64_input_label(int input) { return input >= 0 && input < k_n64_inputs ? kN64Labels[input] : ""; }
