// The host hotkey map: config.ini [KeyMap] parsing, defaults, matching and labels.
#include "host/host_keymap.h"

#include "host/sdl3/sdl3_keynames.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Keeps a table of key bindings for each host action and tells whether a key event or the held
// keys trigger one. host_keymap_load clears the table, lets parse_file fill it through parse_value
// and bind_item, then gives default keys to the actions the file left alone. The match, down,
// count and label functions just read that table, so a load has to come first. Modifiers are
// compared after reduce, which makes the left and right key of a pair count the same.
constexpr uint32_t k_mod_shift = 0x0003u;
constexpr uint32_t k_mod_ctrl = 0x00C0u;
constexpr uint32_t k_mod_alt = 0x0300u;
constexpr int k_max_bindings = 4;

// The scancode is 0 when SDL finds no physical key under the configured name; host_keymap_down
// passes such a binding over, while the key code can still match an event.
struct Binding {
    int32_t keycode;
    int32_t scancode;
    uint32_t modifiers;
};

struct Action {
    Binding bindings[k_max_bindings];
    int32_t count;
    // Raised when a file line leaves the action without any key, so that host_keymap_load does not
    // put the defaults back. It stays 0 when the line did bind a key.
    int32_t set_in_file;
};

// Indexed by HostKeyAction, so the order has to follow the enum.
const char *const k_action_names[k_host_key_action_count] = {
    "Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf",
    "Rewind", "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark",
};

struct DefaultBinding {
    int action;
    Binding binding;
};
// Keys that produce no character carry SDL's bit 30 on top of the scancode: 87 is 0x57, hence
// 0x40000057. The same key may serve two actions when the modifiers differ, as 0x66 does with and
// without Ctrl.
const DefaultBinding k_defaults[] = {
    {HOST_KEY_FULLSCREEN, {0x0D, 40, k_mod_alt}},
    {HOST_KEY_FULLSCREEN, {0x66, 9, k_mod_ctrl}},
    {HOST_KEY_TURBO, {0x09, 43, 0}},
    {HOST_KEY_VOLUME_UP, {0x40000057, 87, 0}},
    {HOST_KEY_VOLUME_DOWN, {0x40000056, 86, 0}},
    {HOST_KEY_DISPLAY_PERF, {0x66, 9, 0}},
    {HOST_KEY_REWIND, {0x40000041, 65, 0}},
    {HOST_KEY_SAVE_STATE_MENU, {0x40000040, 64, 0}},
    {HOST_KEY_SCANLINES, {0x4000003F, 63, 0}},
    {HOST_KEY_TURBO_TOGGLE, {0x40000042, 66, 0}},
    {HOST_KEY_CAPTURE_MARK, {0x6D, 16, k_mod_ctrl}},
};

Action s_actions[k_host_key_action_count];

// One bit of a group sets the whole group: 0x0040 becomes 0x00C0. Bits outside the three groups,
// such as Caps Lock, drop out and so cannot spoil a match.
uint32_t reduce(uint32_t mods)
{
    uint32_t r = 0;
    if (mods & k_mod_ctrl)
        r |= k_mod_ctrl;
    if (mods & k_mod_alt)
        r |= k_mod_alt;
    if (mods & k_mod_shift)
        r |= k_mod_shift;
    return r;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Trims spaces, tabs, CR and LF at both ends, in place.
char *trim(char *s)
{
    while (is_blank(*s))
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && is_blank(s[n - 1]))
        s[--n] = 0;
    return s;
}

// Adds one key, such as "Ctrl+Shift+F9", to the action. Empty items, "(unbound)" and "None" add
// nothing, which is how a line can leave an action without keys.
void bind_item(Action &action, char *item)
{
    item = trim(item);
    if (!*item)
        return;
    if (strcasecmp(item, "(unbound)") == 0 || strcasecmp(item, "None") == 0)
        return;
    uint32_t mods = 0;
    // Prefixes may come in any order and may repeat, since each just sets its bits.
    for (;;) {
        if (strncasecmp(item, "Shift+", 6) == 0) {
            mods |= k_mod_shift;
            item += 6;
        } else if (strncasecmp(item, "Ctrl+", 5) == 0) {
            mods |= k_mod_ctrl;
            item += 5;
        } else if (strncasecmp(item, "Alt+", 4) == 0) {
            mods |= k_mod_alt;
            item += 4;
        } else {
            break;
        }
    }
    item = trim(item);
    if (!*item)
        return;
    const int32_t key = int32_t(sdl3::SDL_GetKeyFromName(item));
    if (key == 0) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", item);
        return;
    }
    const int32_t scancode = int32_t(sdl3::SDL_GetScancodeFromName(item));
    // A fifth valid key is dropped without a message.
    if (action.count < k_max_bindings)
        action.bindings[action.count++] = Binding{key, scancode, mods};
}

// Starts from an empty action, so the last line for an action in the file wins. The value is
// copied because the split writes terminators into it; text past 255 characters is cut off.
void parse_value(Action &action, const char *value)
{
    action.count = 0;
    action.set_in_file = 0;
    char text[256];
    std::snprintf(text, sizeof text, "%s", value);
    char *item = text;
    for (;;) {
        char *comma = std::strchr(item, ',');
        if (comma)
            *comma = 0;
        bind_item(action, item);
        if (!comma)
            break;
        item = comma + 1;
    }
    if (action.count == 0)
        action.set_in_file = 1;
}

int find_action(const char *name)
{
    for (int i = 0; i < k_host_key_action_count; ++i)
        if (strcasecmp(name, k_action_names[i]) == 0)
            return i;
    return -1;
}

void parse_file(const char *path)
{
    FILE *f = std::fopen(path, "r");
    if (!f)
        return;
    char line[512];
    bool in_section = false;
    while (std::fgets(line, sizeof line, f)) {
        char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0 || *p == '\n' || *p == '\r' || *p == '#' || *p == ';')
            continue;
        if (*p == '[') {
            char *name = p + 1;
            char *close = std::strchr(name, ']');
            if (close)
                *close = 0;
            // A header for another section turns parsing off again, and a later KeyMap header
            // turns it back on.
            in_section = *name && strcasecmp(name, "KeyMap") == 0;
            continue;
        }
        if (!in_section)
            continue;
        char *eq = std::strchr(p, '=');
        if (!eq)
            continue;
        *eq = 0;
        const char *key = trim(p);
        if (!*key)
            continue;
        const int action = find_action(key);
        if (action < 0)
            continue;
        // A value ends at the first '#', as the launcher reads it: what it shows is what is bound.
        if (char *hash = std::strchr(eq + 1, '#'))
            *hash = 0;
        parse_value(s_actions[action], trim(eq + 1));
    }
    std::fclose(f);
}

const char *punctuation_word(char c)
{
    switch (c) {
    case '"': case '\'': return "APOS";
    case ',': case '<': return "COMMA";
    case '.': case '>': return "DOT";
    case ':': case ';': return "SEMI";
    case '[': case '{': return "LBRK";
    case ']': case '}': return "RBRK";
    case '+': return "PLUS";
    case '-': case '_': return "MINUS";
    case '/': case '?': return "SLASH";
    case '=': return "EQUAL";
    case '\\': case '|': return "BSLH";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

bool valid_action(int action)
{
    return action >= 0 && action < k_host_key_action_count;
}

}  // namespace

// An action named in the file loses all its defaults: one Fullscreen line replaces both built-in
// keys.
void host_keymap_load(const char *path)
{
    for (Action &a : s_actions)
        a = Action{};
    if (path && *path)
        parse_file(path);
    for (int i = 0; i < k_host_key_action_count; ++i) {
        Action &a = s_actions[i];
        if (a.count || a.set_in_file)
            continue;
        for (const DefaultBinding &d : k_defaults)
            if (d.action == i && a.count < k_max_bindings)
                a.bindings[a.count++] = d.binding;
    }
}

// Modifiers must be equal, not merely included: Ctrl+Alt+Enter does not trigger a binding of
// Alt+Enter. An unsigned action too large for int turns negative in valid_action and is refused.
int host_keymap_match_event(uint32_t action, int32_t keycode, int32_t scancode, uint32_t modifiers)
{
    if (!valid_action(action))
        return 0;
    const Action &a = s_actions[action];
    const uint32_t mods = reduce(modifiers);
    for (int i = 0; i < a.count; ++i) {
        const Binding &b = a.bindings[i];
        if (reduce(b.modifiers) != mods)
            continue;
        if (b.keycode == keycode || (scancode > 0 && b.scancode == scancode))
            return 1;
    }
    return 0;
}

int host_keymap_match(int action, int32_t keycode, uint32_t modifiers)
{
    return host_keymap_match_event(action, keycode, 0, modifiers);
}

int host_keymap_down(int action, const bool *keyboard_state, uint32_t modifiers)
{
    if (!valid_action(action) || !keyboard_state)
        return 0;
    const Action &a = s_actions[action];
    const uint32_t mods = reduce(modifiers);
    for (int i = 0; i < a.count; ++i) {
        const Binding &b = a.bindings[i];
        // The bounds keep the index inside SDL's 512-entry keyboard state and leave out scancode
        // 0.
        if (b.scancode >= 1 && b.scancode <= 511 && keyboard_state[b.scancode] && reduce(b.modifiers) == mods)
            return 1;
    }
    return 0;
}

int host_keymap_binding_count(int action)
{
    return valid_action(action) ? s_actions[action].count : 0;
}

const char *host_keymap_label(int action, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return "";
    buffer[0] = 0;
    if (!valid_action(action))
        return buffer;
    const Action &a = s_actions[action];
    // With no bindings and no flag, the map has not been loaded yet; these two actions then show
    // their default keys. An action unbound by the file gives an empty label.
    if (a.count == 0) {
        if (!a.set_in_file && action == HOST_KEY_REWIND)
            std::snprintf(buffer, size_t(size), "F8");
        else if (!a.set_in_file && action == HOST_KEY_SAVE_STATE_MENU)
            std::snprintf(buffer, size_t(size), "F7");
        return buffer;
    }
    const Binding &b = a.bindings[0];
    char text[128];
    text[0] = 0;
    const uint32_t mods = reduce(b.modifiers);
    if (mods & k_mod_ctrl)
        std::strcat(text, "Ctrl+");
    if (mods & k_mod_alt)
        std::strcat(text, "Alt+");
    if (mods & k_mod_shift)
        std::strcat(text, "Shift+");
    const char *name = sdl3::SDL_GetKeyName(sdl3::SDL_Keycode(b.keycode));
    if (!name || !*name)
        name = "?";
    if (name[1] == 0 && punctuation_word(name[0]))
        name = punctuation_word(name[0]);
    const size_t used = std::strlen(text);
    // Copies in upper case and turns anything outside space to 'Z' into '?'. The bound leaves room
    // for the terminator: after "Ctrl+Alt+Shift+" (15 characters), up to 112 more fit in the 128
    // bytes.
    for (size_t i = 0; name[i] && used + i + 1 < sizeof text; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (!(c >= ' ' && c <= 'Z'))
            c = '?';
        text[used + i] = c;
        text[used + i + 1] = 0;
    }
    std::snprintf(buffer, size_t(size), "%s", text);
    return buffer;
}
