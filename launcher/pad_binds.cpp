// launcher/pad_binds.cpp — the gamepad profile store and its input.ini.
#include "launcher/pad_binds.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/file_replace.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "launcher/launcher_text.h"

namespace {

using Source = char[48];

struct PadProfile {
    char guid[40];
    char name[64];
    uint32_t name_custom;
    int32_t deadzone;
    Source mapping[MUI_PAD_MAX_BUTTONS];
    uint32_t used;
};

struct PadBindStore {
    const PadBindSpec *spec;
    Source mapping[MUI_PAD_MAX_BUTTONS];
    PadProfile profiles[MUI_PAD_MAX_PROFILES];
    uint32_t loaded;
    char path[1024];
};

PadBindStore s_stores[MUI_PAD_MAX_STORES];

int clamp_percent(int v) { return std::clamp(v, 0, 100); }

int button_count(const PadBindSpec *spec) { return std::clamp(spec->count, 0, MUI_PAD_MAX_BUTTONS); }

const char *default_of(const PadBindSpec *spec, int b) { return spec->defaults && spec->defaults[b] ? spec->defaults[b] : ""; }

bool named(const char *name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

void lower(char *s)
{
    for (; *s; ++s)
        *s = char(std::tolower(static_cast<unsigned char>(*s)));
}

void set_defaults(const PadBindSpec *spec, Source *mapping)
{
    for (int b = 0; b < MUI_PAD_MAX_BUTTONS; ++b)
        launcher_copy(mapping[b], sizeof(Source), b < button_count(spec) ? default_of(spec, b) : "");
}

PadProfile *find_profile(PadBindStore &store, const char *guid)
{
    if (!guid || !*guid)
        return nullptr;
    for (PadProfile &p : store.profiles)
        if (p.used && std::strcmp(p.guid, guid) == 0)
            return &p;
    return nullptr;
}

// The profile of a gamepad, made from the defaults and the global mapping when it is new; null when all
// slots are taken.
PadProfile *find_or_create(PadBindStore &store, const char *guid)
{
    if (PadProfile *p = find_profile(store, guid))
        return p;
    for (PadProfile &p : store.profiles) {
        if (p.used)
            continue;
        p = PadProfile{};
        p.used = 1;
        p.deadzone = store.spec->default_deadzone;
        launcher_copy(p.guid, guid);
        set_defaults(store.spec, p.mapping);
        for (int b = 0; b < button_count(store.spec); ++b)
            if (store.mapping[b][0])
                launcher_copy(p.mapping[b], store.mapping[b]);
        return &p;
    }
    return nullptr;
}

// "[name]" (or "[name" to the end) lower-cased and cut to 95 characters; false when the line is no section.
bool section_name(const char *line, char (&out)[96])
{
    while (*line == ' ' || *line == '\t')
        ++line;
    if (*line != '[')
        return false;
    const char *start = line + 1;
    const char *close = std::strchr(start, ']');
    const size_t n = std::min<size_t>(close ? size_t(close - start) : std::strlen(start), sizeof out - 1);
    std::memcpy(out, start, n);
    out[n] = 0;
    lower(out);
    return true;
}

bool device_section(const char *section) { return std::strncmp(section, "mapping.", 8) == 0 && section[8]; }

// One "key = source" line: the first source of a listed key, lower case; "none" and "disabled" unbind.
void mapping_line(const PadBindSpec *spec, Source *mapping, const char *key_text, const char *value_text)
{
    char key[32];
    launcher_copy(key, key_text);
    lower(key);
    for (int b = 0; b < button_count(spec); ++b) {
        if (std::strcmp(key, spec->names[b]) != 0)
            continue;
        char value[48];
        launcher_copy(value, value_text);
        if (char *comma = std::strchr(value, ','))
            *comma = 0;
        char *v = launcher_trim(value);
        lower(v);
        if (std::strcmp(v, "none") == 0 || std::strcmp(v, "disabled") == 0)
            *v = 0;
        launcher_copy(mapping[b], sizeof(Source), v);
        return;
    }
}

struct ReadResult {
    bool missing;     // no file: a new one is written
    bool unreadable;  // a file that is there but cannot be read is never replaced
    bool has_marker;
};

bool has_marker(const PadBindSpec *spec, const char *line)
{
    if (!spec->rewrite_markers)
        return false;
    while (std::isspace(static_cast<unsigned char>(*line)))
        ++line;
    for (const char *const *m = spec->rewrite_markers; *m; ++m)
        if (std::strncmp(line, *m, std::strlen(*m)) == 0)
            return true;
    return false;
}

ReadResult load_ini(PadBindStore &store)
{
    set_defaults(store.spec, store.mapping);
    for (PadProfile &p : store.profiles)
        p = PadProfile{};
    ReadResult result{false, false, false};
    std::FILE *f = std::fopen(store.path, "r");
    if (!f) {
        result.missing = errno == ENOENT;
        result.unreadable = !result.missing;
        return result;
    }
    char line[256];
    char section[96] = "";
    while (std::fgets(line, sizeof line, f)) {
        result.has_marker |= has_marker(store.spec, line);
        char *s = launcher_trim(line);
        if (!*s || *s == '#' || *s == ';')
            continue;
        if (section_name(s, section)) {
            if (device_section(section))
                find_or_create(store, section + 8);
            continue;
        }
        char *eq = std::strchr(s, '=');
        if (!eq)
            continue;
        *eq = 0;
        char *key = launcher_trim(s);
        char *value = launcher_trim(eq + 1);
        if (std::strcmp(section, "mapping") == 0) {
            mapping_line(store.spec, store.mapping, key, value);
        } else if (device_section(section)) {
            char guid[40];
            launcher_copy(guid, section + 8);
            PadProfile *p = find_profile(store, guid);
            if (!p)
                continue;
            char k[32];
            launcher_copy(k, key);
            lower(k);
            if (std::strcmp(k, "deadzone") == 0)
                p->deadzone = clamp_percent(std::atoi(value));
            else if (std::strcmp(k, "name_custom") == 0)
                p->name_custom = std::atoi(value) != 0;
            else if (std::strcmp(k, "name") == 0) {
                if (!p->name[0])
                    launcher_copy(p->name, value);
            } else
                mapping_line(store.spec, p->mapping, key, value);
        } else if (std::strcmp(section, "gamepads") == 0) {
            char guid[40];
            launcher_copy(guid, key);
            lower(guid);
            if (PadProfile *p = find_or_create(store, guid))
                launcher_copy(p->name, value);
        }
    }
    std::fclose(f);
    return result;
}

// A direction bound to another direction's default while that one still holds it goes back to its own.
bool heal_cardinals(const PadBindSpec *spec, Source *mapping)
{
    const int first = std::max(spec->cardinal_first, 0);
    const int end = std::min(first + spec->cardinal_count, button_count(spec));
    bool changed = false;
    for (int i = first; i < end; ++i) {
        if (!mapping[i][0] || std::strcmp(mapping[i], default_of(spec, i)) == 0)
            continue;
        for (int j = first; j < end; ++j) {
            if (j != i && std::strcmp(mapping[j], default_of(spec, j)) == 0 &&
                std::strcmp(default_of(spec, j), mapping[i]) == 0) {
                launcher_copy(mapping[i], sizeof(Source), default_of(spec, i));
                changed = true;
                break;
            }
        }
    }
    return changed;
}

bool own_section(const char *section)
{
    return std::strcmp(section, "mapping") == 0 || std::strncmp(section, "mapping.", 8) == 0 ||
           std::strcmp(section, "gamepads") == 0;
}

// The lines of the old file outside the store's own sections, each with its line feed.
std::string preserved_lines(const char *path)
{
    std::string kept, text;
    if (!launcher_read_text(path, text))
        return kept;
    bool dropping = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        char section[96];
        if (section_name(line.c_str(), section))
            dropping = own_section(section);
        if (!dropping)
            kept += line + '\n';
    }
    return kept;
}

void append_mapping(std::string &out, const PadBindSpec *spec, int width, const Source *mapping)
{
    char line[160];
    for (int b = 0; b < button_count(spec); ++b) {
        std::snprintf(line, sizeof line, "%-*s = %s\n", width, spec->names[b], mapping[b][0] ? mapping[b] : "none");
        out += line;
    }
}

int write_ini(const PadBindStore &store)
{
    const PadBindSpec *spec = store.spec;
    int width = spec->key_width;
    if (width <= 0) {
        width = 11;
        for (int b = 0; b < button_count(spec); ++b)
            width = std::max(width, int(std::strlen(spec->names[b])));
    }
    width = std::min(width, 64);
    std::string out = preserved_lines(store.path);
    if (out.empty() && spec->header)
        out = spec->header;
    char line[256];
    bool any_named = false;
    for (const PadProfile &p : store.profiles)
        any_named |= p.used && p.name[0];
    if (any_named) {
        out += "[gamepads]\n";
        for (const PadProfile &p : store.profiles) {
            if (p.used && p.name[0]) {
                std::snprintf(line, sizeof line, "%s = %s\n", p.guid, p.name);
                out += line;
            }
        }
        out += '\n';
    }
    out += "[mapping]\n";
    append_mapping(out, spec, width, store.mapping);
    out += '\n';
    for (const PadProfile &p : store.profiles) {
        if (!p.used)
            continue;
        out += std::string("[mapping.") + p.guid + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n%-*s = %u\n", width, "deadzone", clamp_percent(p.deadzone), width,
                      "name_custom", p.name_custom ? 1u : 0u);
        out += line;
        append_mapping(out, spec, width, p.mapping);
        out += '\n';
    }
    return file_replace_write(store.path, out.data(), out.size(), nullptr, 0);
}

// The store of the spec, loaded from the path; null (with a message) when every store serves another spec.
PadBindStore *ensure_init(const PadBindSpec *spec, const char *path)
{
    if (!spec)
        return nullptr;
    if (!path)
        path = "input.ini";
    PadBindStore *store = nullptr;
    for (PadBindStore &s : s_stores)
        if (s.spec == spec)
            store = &s;
    if (!store) {
        for (PadBindStore &s : s_stores) {
            if (!s.spec) {
                s = PadBindStore{};
                s.spec = spec;
                store = &s;
                break;
            }
        }
    }
    if (!store) {
        std::fprintf(stderr, "[pad_binds] no free store for spec %p — raise MUI_PAD_MAX_STORES\n",
                     static_cast<const void *>(spec));
        return nullptr;
    }
    if (store->loaded && std::strcmp(store->path, path) == 0)
        return store;
    launcher_copy(store->path, path);
    const ReadResult read = load_ini(*store);
    bool healed = heal_cardinals(spec, store->mapping);
    for (PadProfile &p : store->profiles)
        if (p.used)
            healed |= heal_cardinals(spec, p.mapping);
    if (!read.unreadable && (read.missing || healed || (spec->rewrite_markers && !read.has_marker)))
        write_ini(*store);
    store->loaded = 1;
    return store;
}

// The gamepad's profile in the store loaded from the path, made when new (the store through `store`); null when
// the store cannot be loaded, the identifier is empty or every profile slot is taken.
PadProfile *store_profile(const PadBindSpec *spec, const char *path, const char *guid, PadBindStore **store)
{
    *store = ensure_init(spec, path);
    return *store && guid && *guid ? find_or_create(**store, guid) : nullptr;
}

} // namespace

int mui_pad_binds_init(const PadBindSpec *spec, const char *path)
{
    for (PadBindStore &s : s_stores)
        if (spec && s.spec == spec)
            s.loaded = 0;
    return ensure_init(spec, path) ? 0 : -1;
}

int mui_pad_binds_remember(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                           int deadzone)
{
    PadBindStore *store;
    PadProfile *p = store_profile(spec, path, guid, &store);
    if (!p)
        return -1;
    if (named(name) && (!p->name_custom || !p->name[0]))
        launcher_copy(p->name, name);
    if (deadzone >= 0)
        p->deadzone = std::min(deadzone, 100);
    return write_ini(*store);
}

int mui_pad_binds_save_profile(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                               int custom, int deadzone)
{
    PadBindStore *store;
    PadProfile *p = store_profile(spec, path, guid, &store);
    if (!p)
        return -1;
    if (name && *name)
        launcher_copy(p->name, name);
    p->name_custom = custom != 0;
    p->deadzone = deadzone < 0 ? clamp_percent(spec->default_deadzone) : std::min(deadzone, 100);
    return write_ini(*store);
}

int mui_pad_binds_rename(const PadBindSpec *spec, const char *path, const char *guid, const char *name)
{
    if (!name || !*name)
        return -1;
    PadBindStore *store;
    PadProfile *p = store_profile(spec, path, guid, &store);
    if (!p)
        return -1;
    launcher_copy(p->name, name);
    p->name_custom = 1;
    return write_ini(*store);
}

int mui_pad_binds_delete(const PadBindSpec *spec, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(spec, path);
    PadProfile *p = store ? find_profile(*store, guid) : nullptr;
    if (!p)
        return 0;
    *p = PadProfile{};
    return write_ini(*store);
}

int mui_pad_binds_set(const PadBindSpec *spec, const char *path, const char *guid, int button, int type, int code,
                      int direction)
{
    if (!spec || button < 0 || button >= button_count(spec))
        return -1;
    PadBindStore *store;
    PadProfile *p = store_profile(spec, path, guid, &store);
    if (!p)
        return -1;
    char source[32] = "";
    if (type == 1) {
        const char *n = sdl3::SDL_GetGamepadStringForButton(sdl3::SDL_GamepadButton(code));
        launcher_copy(source, n);
    } else if (type == 2) {
        const char *n = sdl3::SDL_GetGamepadStringForAxis(sdl3::SDL_GamepadAxis(code));
        std::snprintf(source, sizeof source, "%s%c", n ? n : "axis", direction < 0 ? '-' : '+');
    }
    launcher_copy(p->mapping[button], sizeof(Source), source);
    return write_ini(*store);
}

int mui_pad_binds_reset(const PadBindSpec *spec, const char *path, const char *guid)
{
    PadBindStore *store;
    PadProfile *p = store_profile(spec, path, guid, &store);
    if (!p)
        return -1;
    set_defaults(spec, p->mapping);
    return write_ini(*store);
}

void mui_pad_binds_label(const PadBindSpec *spec, const char *path, const char *guid, int button, char *out,
                         int size)
{
    if (!out || size <= 0)
        return;
    PadBindStore *store = ensure_init(spec, path);
    // What the game will use: the profile's source when the gamepad has a profile, else the global one (both
    // start from the defaults, so an empty one was unbound on purpose).
    const char *text = "";
    if (store && button >= 0 && button < button_count(spec)) {
        const PadProfile *p = find_profile(*store, guid);
        text = p ? p->mapping[button] : store->mapping[button];
    }
    launcher_copy(out, size_t(size), *text ? text : "(unbound)");
}

int mui_pad_binds_known_count(const PadBindSpec *spec, const char *path)
{
    PadBindStore *store = ensure_init(spec, path);
    if (!store)
        return 0;
    return int(std::count_if(std::begin(store->profiles), std::end(store->profiles),
                             [](const PadProfile &p) { return p.used != 0; }));
}

int mui_pad_binds_known_at(const PadBindSpec *spec, const char *path, int index, char *guid, int guid_size,
                           char *name, int name_size)
{
    PadBindStore *store = ensure_init(spec, path);
    if (!store || index < 0)
        return 0;
    for (const PadProfile &p : store->profiles) {
        if (!p.used || index-- > 0)
            continue;
        if (guid && guid_size > 0)
            launcher_copy(guid, size_t(guid_size), p.guid);
        if (name && name_size > 0) {
            const size_t n = std::strlen(p.guid);
            if (named(p.name))
                launcher_copy(name, size_t(name_size), p.name);
            else if (n >= 8)
                std::snprintf(name, size_t(name_size), "Controller \u2026%s", p.guid + n - 8);
            else
                launcher_copy(name, size_t(name_size), "Controller");
        }
        return 1;
    }
    return 0;
}

void mui_pad_binds_name(const PadBindSpec *spec, const char *path, const char *guid, char *out, int size)
{
    if (!out || size <= 0)
        return;
    PadBindStore *store = ensure_init(spec, path);
    const PadProfile *p = store ? find_profile(*store, guid) : nullptr;
    launcher_copy(out, size_t(size), p ? p->name : "");
}

int mui_pad_binds_name_is_custom(const PadBindSpec *spec, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(spec, path);
    const PadProfile *p = store ? find_profile(*store, guid) : nullptr;
    return p && p->name_custom ? 1 : 0;
}

int mui_pad_binds_deadzone(const PadBindSpec *spec, const char *path, const char *guid)
{
    PadBindStore *store = ensure_init(spec, path);
    const PadProfile *p = store ? find_profile(*store, guid) : nullptr;
    if (p)
        return clamp_percent(p->deadzone);
    return spec ? spec->default_deadzone : 0;
}

void mui_pad_binds_sibling_path(const char *base, const char *file, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    if (!file || !*file) {
        out[0] = 0;
        return;
    }
    const char *slash = base ? std::strrchr(base, '/') : nullptr;
    if (slash)
        std::snprintf(out, size, "%.*s%s", int(slash - base + 1), base, file);
    else
        launcher_copy(out, size, file);
}
