// launcher/key_names.cpp — key names in the other consoles' keyboard files.
#include "launcher/key_names.h"

#include <cstring>

#include "host/sdl3/sdl3_keyboard.h"
#include "launcher/launcher_text.h"

namespace {

// Converts between key names and SDL scancodes, trying SDL's own names before the alias table.
// Names written back are SDL's alone, so "enter" is read as 40 but written as "Return".
struct Alias {
    const char *name;
    int32_t code;
};

constexpr Alias kAliases[] = {
    {"enter", 40}, {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},   {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},      {"backspace", 42},
};

} // namespace

int32_t launcher_key_from_name(const char *name)
{
    if (!name || !*name)
        return 0;
    const int32_t code = sdl3::SDL_GetScancodeFromName(name);
    if (code > 0)
        return code;
    // The aliases are stored in lower case, so lowering a copy lets "ESC" or "LShift" match
    // without changing the caller's text.
    char lower[32];
    launcher_copy(lower, name);
    launcher_lower(lower);
    for (const Alias &a : kAliases)
        if (std::strcmp(lower, a.name) == 0)
            return a.code;
    return 0;
}

const char *launcher_key_file_name(int32_t code)
{
    const char *name = code > 0 && code < 512 ? sdl3::SDL_GetScancodeName(code) : nullptr;
    return name && *name ? name : "None";
}
