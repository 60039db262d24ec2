// launcher/genesis_binds.cpp — the Genesis settings.ini store.
#include "launcher/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/file_replace.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "launcher/launcher_text.h"

namespace {

// Keeps one key and one pad binding per button for four players and stores them in per-player
// sections of the ini file. The first getter or setter call fills the tables with defaults and
// reads the file over them; after that only an explicit init reads it into them again. A setter
// changes the tables, then builds all 24 lines of that player from them and merges these into the
// file's current text, so other lines pass through. Nothing stops two buttons or players from
// sharing a key.
struct PadBind {
    int32_t kind, index, direction;
};

// The position here is the button number used by the tables below and by callers. The names also
// form the file's keys and are compared with case.
constexpr const char *kGenKeyName[k_genesis_buttons] = {"Up", "Down", "Left", "Right", "A", "B",
                                                        "C",  "Start", "X",  "Y",     "Z", "Mode"};
constexpr int32_t kGenDefaultKeyP1[k_genesis_buttons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[k_genesis_buttons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// SDL gamepad button numbers, the same for all players; set_defaults stores them as kind 1.
constexpr int32_t kGenDefaultPadButton[k_genesis_buttons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

int32_t s_key[k_genesis_players][k_genesis_buttons];
PadBind s_pad[k_genesis_players][k_genesis_buttons];
bool s_init;

// read_file and write_player need a real path, so public functions resolve it here first.
const char *file_path(const char *path) { return path && *path ? path : "settings.ini"; }

bool in_range(int player, int button)
{
    return player >= 0 && player < k_genesis_players && button >= 0 && button < k_genesis_buttons;
}

void set_defaults(int p)
{
    for (int b = 0; b < k_genesis_buttons; ++b) {
        // Players 3 and 4 start without keys but do get the default pad buttons.
        s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
        s_pad[p][b] = {1, kGenDefaultPadButton[b], 0};
    }
}

int button_of(const char *name)
{
    for (int b = 0; b < k_genesis_buttons; ++b)
        if (std::strcmp(name, kGenKeyName[b]) == 0)
            return b;
    return -1;
}

void read_file(const char *path)
{
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return;
    char buffer[512];
    // Stays -1 until a known section header appears, so settings before it are ignored.
    int player = -1;
    while (std::fgets(buffer, sizeof buffer, f)) {
        char *line = launcher_skip_blanks(buffer);
        launcher_trim_end(line, "\t\n\r ");
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            char *close = std::strchr(line, ']');
            if (!close)
                continue;
            *close = 0;
            const char *name = line + 1;
            // Exactly one digit from 1 to 4 may follow: "input.p2" gives player 1, while
            // "input.p5" and "input.p12" give -1 and their lines are skipped.
            player = std::strncmp(name, "input.p", 7) == 0 && name[7] >= '1' && name[7] <= '4' && !name[8]
                         ? name[7] - '1'
                         : -1;
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (player < 0 || !eq)
            continue;
        *eq = 0;
        launcher_trim_end(line, " \t\r\n");
        char *value = launcher_skip_blanks(eq + 1);
        if (std::strncmp(line, "key.", 4) == 0) {
            const int b = button_of(line + 4);
            if (b >= 0)
                s_key[player][b] = std::atoi(value);
        } else if (std::strncmp(line, "pad.", 4) == 0) {
            const int b = button_of(line + 4);
            if (b < 0)
                continue;
            PadBind &pad = s_pad[player][b];
            // Cleared first, so "none" or an unknown form unbinds the button, whereas a missing
            // line keeps the default.
            pad = {0, 0, 0};
            if (std::strncmp(value, "button:", 7) == 0) {
                pad = {1, std::atoi(value + 7), 0};
            } else if (std::strncmp(value, "axis:", 5) == 0) {
                // The prefix guarantees a colon. "axis:5:-" yields axis 5 with direction -1; in
                // "axis:5" the last colon is the prefix's own, the character after it is "5", and
                // the direction becomes +1.
                const char *last = std::strrchr(value, ':');
                pad = {2, std::atoi(value + 5), last[1] == '-' ? -1 : 1};
            }
        }
    }
    std::fclose(f);
}

void ensure_loaded(const char *path)
{
    if (!s_init)
        mui_genesis_binds_init(path);
}

// After blanks: the prefix (case kept), blanks, then "=".
bool line_sets(const std::string &line, const std::string &prefix)
{
    const char *s = launcher_skip_blanks(line.c_str());
    if (std::strncmp(s, prefix.c_str(), prefix.size()) != 0)
        return false;
    return *launcher_skip_blanks(s + prefix.size()) == '=';
}

bool blank(const std::string &line) { return line.find_first_not_of(" \t") == std::string::npos; }

int write_player(const char *path, int p)
{
    std::string lines[2 * k_genesis_buttons], prefixes[2 * k_genesis_buttons];
    char text[64];
    for (int b = 0; b < k_genesis_buttons; ++b) {
        prefixes[b] = std::string("key.") + kGenKeyName[b];
        std::snprintf(text, sizeof text, "key.%s = %d", kGenKeyName[b], s_key[p][b]);
        lines[b] = text;
        const PadBind &pad = s_pad[p][b];
        prefixes[k_genesis_buttons + b] = std::string("pad.") + kGenKeyName[b];
        // Any kind other than 1 or 2 is written as "none", which reads back as unbound.
        if (pad.kind == 1)
            std::snprintf(text, sizeof text, "pad.%s = button:%d", kGenKeyName[b], pad.index);
        else if (pad.kind == 2)
            std::snprintf(text, sizeof text, "pad.%s = axis:%d:%c", kGenKeyName[b], pad.index,
                          pad.direction < 0 ? '-' : '+');
        else
            std::snprintf(text, sizeof text, "pad.%s = none", kGenKeyName[b]);
        lines[k_genesis_buttons + b] = text;
    }

    std::string content;
    launcher_read_text(path, content);
    std::vector<std::string> file = launcher_split_lines(content);
    char header[24];
    std::snprintf(header, sizeof header, "[input.p%d]", p + 1);
    // A head equal to file.size() means the section was not found; the loop stops at the first
    // match.
    size_t head = file.size();
    for (size_t i = 0; i < file.size() && head == file.size(); ++i)
        if (std::strncmp(launcher_skip_blanks(file[i].c_str()), header, std::strlen(header)) == 0)
            head = i;
    if (head < file.size()) {
        for (int k = 0; k < 2 * k_genesis_buttons; ++k) {
            // The section's end is searched again for each line, because an insert moves it down
            // by one.
            size_t end = head + 1;
            while (end < file.size() && file[end].rfind('[', 0) != 0)
                ++end;
            size_t at = end;
            for (size_t i = head + 1; i < end && at == end; ++i)
                if (line_sets(file[i], prefixes[k]))
                    at = i;
            if (at < end) {
                file[at] = lines[k];
                continue;
            }
            // A new line goes after the last non-blank line of the section, so blank lines before
            // the next header stay there. With the header at 0, a setting at 1, a blank at 2 and
            // the next header at 3, it is inserted at 2. An empty section takes it right below its
            // header.
            size_t after = head + 1;
            for (size_t i = head + 1; i < end; ++i)
                if (!blank(file[i]))
                    after = i + 1;
            file.insert(file.begin() + long(after), lines[k]);
        }
    } else {
        // A new section is set off by one empty line, unless the file is empty or already ends
        // with one.
        if (!file.empty() && !file.back().empty())
            file.emplace_back();
        file.emplace_back(header);
        for (const std::string &line : lines)
            file.push_back(line);
    }
    const std::string out = launcher_join_lines(file);
    return file_replace_write(path, out.data(), out.size(), nullptr, 0);
}

} // namespace

int mui_genesis_binds_init(const char *path)
{
    for (int p = 0; p < k_genesis_players; ++p)
        set_defaults(p);
    // If the file can't be opened, the defaults stand and still count as loaded.
    read_file(file_path(path));
    s_init = true;
    return 0;
}

int32_t mui_genesis_binds_get_key(const char *path, int player, int button)
{
    ensure_loaded(path);
    return in_range(player, button) ? s_key[player][button] : 0;
}

void mui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *index, int *direction)
{
    ensure_loaded(path);
    // Out-of-range arguments read as unbound, and each output pointer may be null.
    const PadBind pad = in_range(player, button) ? s_pad[player][button] : PadBind{0, 0, 0};
    if (kind)
        *kind = pad.kind;
    if (index)
        *index = pad.index;
    if (direction)
        *direction = pad.direction;
}

int mui_genesis_binds_set_key(const char *path, int player, int button, int32_t scancode)
{
    ensure_loaded(path);
    if (!in_range(player, button))
        return -1;
    // The scancode is stored as given, without a range check, and is not taken from other buttons
    // that hold it.
    s_key[player][button] = scancode;
    return write_player(file_path(path), player);
}

int mui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int direction)
{
    ensure_loaded(path);
    if (!in_range(player, button))
        return -1;
    // Only an axis keeps a direction, reduced to -1 or +1 with 0 counting as +1, so the table
    // holds what the file's "+" or "-" reads back as.
    s_pad[player][button] = {kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    return write_player(file_path(path), player);
}

int mui_genesis_binds_reset(const char *path, int player)
{
    // Without this load the next getter would initialise again and replace the defaults set below
    // with the file's contents if the write had failed.
    ensure_loaded(path);
    if (player < 0 || player >= k_genesis_players)
        return -1;
    set_defaults(player);
    return write_player(file_path(path), player);
}

void genesis_pad_label(int kind, int index, int direction, char (&out)[32])
{
    if (kind == 1) {
        const char *name = sdl3::SDL_GetGamepadStringForButton(sdl3::SDL_GamepadButton(index));
        launcher_copy(out, name && *name ? name : "(unbound)");
    } else if (kind == 2) {
        const char *name = sdl3::SDL_GetGamepadStringForAxis(sdl3::SDL_GamepadAxis(index));
        // Axis 0 with direction -1 gives "leftx-"; an axis SDL has no name for shows as "axis"
        // with its sign.
        std::snprintf(out, sizeof out, "%s%c", name ? name : "axis", direction < 0 ? '-' : '+');
    } else {
        launcher_copy(out, "(unbound)");
    }
}
