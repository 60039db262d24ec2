// launcher/key_names.h — key names in the other consoles' keyboard files: SDL's scancode names, plus the
// short aliases users type by hand.
#pragma once
#include <cstdint>

// The SDL scancode of a key name: SDL's own name, else one of the aliases ("enter", "esc", "lshift", ...);
// 0 for an empty, unknown or "None" name.
int32_t launcher_key_from_name(const char *name);
// SDL's name of a scancode as a file holds it; "None" for 0 and for codes SDL does not name (mouse buttons).
const char *launcher_key_file_name(int32_t code);
