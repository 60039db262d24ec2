// input/input_config.cpp — input.ini.
#include "input/input_config.h"

#include "input/psx_keybinds.h"

#include "host/file_replace.h"
#include "host/runtime_paths.h"
#include "host/sdl3/sdl3_gamepad.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// Turns input.ini into the shared controller maps: the default map plus one override map per SDL
// GUID, each entry holding a list of sources. A load first resets the maps to built-in defaults,
// then walks the file line by line, and each key it knows replaces that entry's list with whatever
// parse_source_list makes of the value. The enabled switch is applied only after the last line,
// because it empties maps that later lines could still fill. The key bindings are initialised last
// on every path, including when there is no file to read.
const char k_input_ini_default_text[] =
    "; Korvalith input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

namespace {

// Must agree with the [mapping] section of k_input_ini_default_text. When the file is missing,
// that text is written but not parsed, so the first run uses this table and later runs use the
// file.
constexpr const char *k_default_mapping[k_controller_map_entries][2] = {
    {"up", "dpup"},           {"down", "dpdown"},          {"left", "dpleft"},         {"right", "dpright"},
    {"cross", "a"},           {"circle", "b"},             {"square", "x"},            {"triangle", "y"},
    {"l1", "leftshoulder"},   {"r1", "rightshoulder"},     {"l2", "lefttrigger"},      {"r2", "righttrigger"},
    {"l3", "leftstick"},      {"r3", "rightstick"},        {"start", "start"},         {"select", "back"},
    {"ls_up", "lefty-"},      {"ls_down", "lefty+"},       {"ls_left", "leftx-"},      {"ls_right", "leftx+"},
    {"rs_up", "righty-"},     {"rs_down", "righty+"},      {"rs_left", "rightx-"},     {"rs_right", "rightx+"},
};

// Includes \r, so files with Windows line endings parse the same: getline leaves the \r at the end
// and trim drops it.
constexpr const char *k_space = " \t\n\v\f\r";

std::string trim(const std::string &s)
{
    const size_t first = s.find_first_not_of(k_space);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(k_space) - first + 1);
}

// The cast to unsigned char is required, since tolower is undefined for negative char values such
// as UTF-8 bytes.
std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Tells whether a trailing sign belongs to a name. In "leftx-" the sign follows 'x' and is split
// off; in "leftx -" it follows a space, so it stays and the item matches no name.
bool sign_anchor(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// One item of a source list (trimmed, lower case, sign removed); false when no rule knows it.
bool parse_item(const std::string &name, bool negative, ControllerSource *out)
{
    struct Named {
        const char *name;
        ControllerSource source;
    };
    // The numbers are SDL3's own gamepad button and axis indices, as the SDL lookups further down
    // store their enum values in the same field. The ls/rs names carry their direction themselves,
    // so a sign on them, or on a button, has no effect.
    static constexpr Named k_buttons[] = {
        {"a", {k_source_button, 0}},           {"b", {k_source_button, 1}},
        {"x", {k_source_button, 2}},           {"y", {k_source_button, 3}},
        {"back", {k_source_button, 4}},        {"view", {k_source_button, 4}},
        {"select", {k_source_button, 4}},      {"start", {k_source_button, 6}},
        {"menu", {k_source_button, 6}},        {"guide", {k_source_button, 5}},
        {"leftstick", {k_source_button, 7}},   {"rightstick", {k_source_button, 8}},
        {"leftshoulder", {k_source_button, 9}}, {"lb", {k_source_button, 9}},
        {"l1", {k_source_button, 9}},          {"rightshoulder", {k_source_button, 10}},
        {"rb", {k_source_button, 10}},         {"r1", {k_source_button, 10}},
        {"dpup", {k_source_button, 11}},       {"dpadup", {k_source_button, 11}},
        {"dpdown", {k_source_button, 12}},     {"dpaddown", {k_source_button, 12}},
        {"dpleft", {k_source_button, 13}},     {"dpadleft", {k_source_button, 13}},
        {"dpright", {k_source_button, 14}},    {"dpadright", {k_source_button, 14}},
        {"lsright", {k_source_axis_positive, 0}}, {"lsleft", {k_source_axis_negative, 0}},
        {"lsdown", {k_source_axis_positive, 1}},  {"lsup", {k_source_axis_negative, 1}},
        {"rsright", {k_source_axis_positive, 2}}, {"rsleft", {k_source_axis_negative, 2}},
        {"rsdown", {k_source_axis_positive, 3}},  {"rsup", {k_source_axis_negative, 3}},
    };
    for (const Named &n : k_buttons)
        if (name == n.name) {
            *out = n.source;
            return true;
        }
    // An axis without a sign counts as positive, which is what lets a plain "lefttrigger" work.
    const int32_t axis_kind = negative ? k_source_axis_negative : k_source_axis_positive;
    struct Axis {
        const char *name;
        int32_t index;
    };
    static constexpr Axis k_axes[] = {
        {"lefttrigger", 4}, {"lt", 4}, {"l2", 4}, {"righttrigger", 5}, {"rt", 5}, {"r2", 5},
        {"leftx", 0},       {"lefty", 1}, {"rightx", 2}, {"righty", 3},
    };
    for (const Axis &a : k_axes)
        if (name == a.name) {
            *out = {axis_kind, a.index};
            return true;
        }
    // Names outside the tables fall through to SDL's own, buttons before axes. The tables win
    // where both know a name.
    const sdl3::SDL_GamepadButton button = sdl3::SDL_GetGamepadButtonFromString(name.c_str());
    if (button != sdl3::SDL_GAMEPAD_BUTTON_INVALID) {
        *out = {k_source_button, int32_t(button)};
        return true;
    }
    const sdl3::SDL_GamepadAxis axis = sdl3::SDL_GetGamepadAxisFromString(name.c_str());
    if (axis != sdl3::SDL_GAMEPAD_AXIS_INVALID) {
        *out = {axis_kind, int32_t(axis)};
        return true;
    }
    return false;
}

// An unrecognised word keeps the current setting, so "enabled = maybe" leaves the controller on.
bool parse_enabled(const std::string &value, bool current)
{
    const std::string v = lower(value);
    if (v == "1" || v == "true" || v == "yes" || v == "on")
        return true;
    if (v == "0" || v == "false" || v == "no" || v == "off")
        return false;
    return current;
}

// Replaces the list, never adds to it: the last of several lines for one key wins, and "cross =
// none" or an empty value unbinds the entry. Unknown keys are ignored.
void set_entry(ControllerMap &map, const std::string &key, const std::string &value)
{
    const int32_t index = controller_map_entry_index(key.c_str());
    if (index >= 0)
        map[index].sources = parse_source_list(value.c_str());
}

// Dropping the per-GUID maps keeps overrides from an earlier load from surviving a reload. The
// deadzone is not reset here; it changes only when the file has a deadzone key.
void apply_defaults(void)
{
    for (PsxButtonMap &e : controller_map)
        e.sources.clear();
    for (const auto &entry : k_default_mapping)
        apply_sources_to_map(entry[0], entry[1]);
    controller_maps_by_guid.clear();
}

void clear_all_sources(void)
{
    for (PsxButtonMap &e : controller_map)
        e.sources.clear();
    for (auto &[guid, map] : controller_maps_by_guid)
        for (PsxButtonMap &e : map)
            e.sources.clear();
}

} // namespace

std::vector<ControllerSource> parse_source_list(const char *list)
{
    std::vector<ControllerSource> out;
    if (!list)
        return out;
    const std::string text(list);
    size_t start = 0;
    // The bound is <= so that an empty string or trailing comma gives one last empty item, which
    // is skipped. For "a, leftx-" (9 characters) the passes start at 0 and 2, giving button 0 and
    // negative axis 0; start then becomes 10 and the loop ends.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = lower(trim(text.substr(start, comma - start)));
        start = comma + 1;
        if (item.empty() || item == "none" || item == "disabled")
            continue;
        bool negative = false;
        // U+2212 MINUS SIGN, as the default file's own comment writes it, counts as '-'.
        static constexpr const char k_minus_sign[] = "\xE2\x88\x92";
        // The sign takes three bytes in UTF-8, so more than three are needed for the character
        // before it to exist. At most one sign is removed: "leftx--" keeps both and is dropped as
        // unknown.
        if (item.size() > 3 && item.compare(item.size() - 3, 3, k_minus_sign) == 0 && sign_anchor(item[item.size() - 4])) {
            negative = true;
            item.resize(item.size() - 3);
        } else if (item.size() >= 2 && (item.back() == '+' || item.back() == '-') && sign_anchor(item[item.size() - 2])) {
            negative = item.back() == '-';
            item.pop_back();
        }
        ControllerSource source{};
        // Unknown names are skipped without failing the list, so the other sources on the line
        // still apply.
        if (parse_item(item, negative, &source))
            out.push_back(source);
    }
    return out;
}

void apply_sources_to_map(const char *entry_name, const char *list)
{
    const int32_t index = controller_map_entry_index(entry_name);
    if (index >= 0)
        controller_map[index].sources = parse_source_list(list);
}

void load_input_config_file(const std::string &path, const char *keybinds_path)
{
    apply_defaults();
    file_replace_remove_stale(path.c_str());
    std::ifstream in(path);
    if (!in) {
        std::error_code ec;
        // A file that exists but cannot be opened is not overwritten. The size passed leaves out
        // the string's terminating zero.
        if (!std::filesystem::exists(path, ec))
            file_replace_write(path.c_str(), k_input_ini_default_text, sizeof k_input_ini_default_text - 1, nullptr, 0);
        psx_keybinds_init(keybinds_path);
        return;
    }
    bool enabled = true;
    std::string section;
    ControllerMap *device_map = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        // Cuts at the first ';' or '#' anywhere in the line, so neither character can be part of a
        // value.
        const size_t comment = line.find_first_of(";#");
        if (comment != std::string::npos)
            line.resize(comment);
        line = trim(line);
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // Lower-casing the section also lower-cases the GUID, matching the lower-case hex SDL
            // writes.
            section = lower(trim(line.substr(1, line.size() - 2)));
            device_map = nullptr;
            if (section.rfind("mapping.", 0) == 0) {
                const std::string guid = section.substr(8);
                if (!guid.empty()) {
                    auto it = controller_maps_by_guid.find(guid);
                    // A new override starts as a copy of the default map as filled so far, so it
                    // needs to list only its differences. [mapping] lines further down do not
                    // reach it. A repeated section continues the existing map.
                    if (it == controller_maps_by_guid.end())
                        it = controller_maps_by_guid.emplace(guid, controller_map).first;
                    // The pointer is used only until the next section header, and maps are added
                    // only at headers, so no insertion happens while it is in use.
                    device_map = &it->second;
                }
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (section == "controller") {
            if (key == "enabled") {
                enabled = parse_enabled(value, enabled);
            } else if (key == "deadzone") {
                // Clamped to 0..32767: 40000 becomes 32767, while -5 and text without a leading
                // number become 0.
                long v = std::strtol(value.c_str(), nullptr, 10);
                if (v > 32767)
                    v = 32767;
                controller_deadzone = v > 0 ? int32_t(v) : 0;
            }
        } else if (section == "mapping") {
            set_entry(controller_map, key, value);
        } else if (device_map) {
            set_entry(*device_map, key, value);
        }
    }
    // Waits for the end of the file because mapping lines usually follow the switch and would
    // refill the lists. Override maps are emptied too, so a device with its own section is also
    // silenced.
    if (!enabled)
        clear_all_sources();
    psx_keybinds_init(keybinds_path);
}

void load_input_config(const char *argv0)
{
    const std::filesystem::path dir = exe_dir_from_argv(argv0);
    // keybinds.ini lives beside input.ini, in the executable's folder.
    const std::string keybinds_dir = dir.string() + "/";
    load_input_config_file((dir / "input.ini").string(), keybinds_dir.c_str());
}
