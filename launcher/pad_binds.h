// launcher/pad_binds.h — the gamepad profile store behind input.ini: one global mapping and up to 16
// remembered gamepads (keyed by their SDL GUID text), each naming the gamepad source of every pad button.
// A console describes its pad with a constant PadBindSpec; every operation takes the spec and the file path
// (null: "input.ini"). The file is loaded on first use and every change rewrites it whole, through a
// temporary file. Changing operations return 0 once the change is in the file, else -1: no such store,
// bad arguments, all 16 profiles taken, or a failed write (that change then stays in memory until the next
// read). UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int MUI_PAD_MAX_STORES = 4;
inline constexpr int MUI_PAD_MAX_PROFILES = 16;
inline constexpr int MUI_PAD_MAX_BUTTONS = 24;

struct PadBindSpec {
    const char *const *names;     // INI key of each button, lower case
    const char *const *defaults;  // default source of each button (null: none)
    int32_t count;                // buttons used: at most 24
    int32_t cardinal_count;       // the direction group healed together
    int32_t default_deadzone;     // percent, for a new profile
    int32_t key_width;            // keys padded to this; 0 or less: the longer of 11 and the longest key
    const char *header;           // written at the top of a new file
    const char *const *rewrite_markers;  // null-terminated line prefixes an up-to-date file holds, or null
    int32_t cardinal_first;
};

// Reads the file again on the next access, then loads it.
int mui_pad_binds_init(const PadBindSpec *spec, const char *path);
// A connected gamepad: a name other than "Gamepad" replaces one that is not custom; a deadzone of 0 or more
// (at most 100) is stored, a negative one keeps the stored value.
int mui_pad_binds_remember(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                           int deadzone);
// Stores a non-empty name, the custom flag and the deadzone (negative: the spec's default).
int mui_pad_binds_save_profile(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                               int custom, int deadzone);
int mui_pad_binds_rename(const PadBindSpec *spec, const char *path, const char *guid, const char *name);
// Frees the profile; an identifier without one writes nothing.
int mui_pad_binds_delete(const PadBindSpec *spec, const char *path, const char *guid);
// type 1: SDL gamepad button `code`; type 2: SDL gamepad axis `code` in the direction's sign; other: unbound.
int mui_pad_binds_set(const PadBindSpec *spec, const char *path, const char *guid, int button, int type, int code,
                      int direction);
int mui_pad_binds_reset(const PadBindSpec *spec, const char *path, const char *guid);
// The source that drives the button on that gamepad as the game reads the file: its profile's when it has
// one, else the global one; "(unbound)" when that is empty.
void mui_pad_binds_label(const PadBindSpec *spec, const char *path, const char *guid, int button, char *out,
                         int size);
int mui_pad_binds_known_count(const PadBindSpec *spec, const char *path);
// The index-th remembered gamepad in slot order: 1 and its identifier and display name, else 0.
int mui_pad_binds_known_at(const PadBindSpec *spec, const char *path, int index, char *guid, int guid_size,
                           char *name, int name_size);
void mui_pad_binds_name(const PadBindSpec *spec, const char *path, const char *guid, char *out, int size);
int mui_pad_binds_name_is_custom(const PadBindSpec *spec, const char *path, const char *guid);
int mui_pad_binds_deadzone(const PadBindSpec *spec, const char *path, const char *guid);

// `file` in the folder of `base` (through its last "/"), or `file` alone; "" for an empty file.
void mui_pad_binds_sibling_path(const char *base, const char *file, char *out, size_t size);
