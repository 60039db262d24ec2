// launcher/psx_pad_binds.cpp — the PS1 pad spec of the gamepad profile store.
#include "launcher/psx_pad_binds.h"

namespace {

// Ties the shared gamepad profile store to the PS1 pad. One constant spec holds the button keys,
// their default sources and the file text, and each function forwards its arguments with that
// spec's address and hands back the store's own result. No state is kept here, so the path, and
// where needed the controller's guid, come in with each call.
constexpr const char *k_names[24] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",
    "rs_right",
};
// Parallel to k_names: entry i is the default source of key i, so index 6 pairs "cross" with "a"
// and index 16 pairs "ls_up" with "lefty-". Reorder both arrays together. The sign at the end
// picks one half of a stick axis.
constexpr const char *k_defaults[24] = {
    "dpup", "dpdown", "dpleft", "dpright", "y", "b", "a", "x", "leftshoulder", "lefttrigger", "rightshoulder",
    "righttrigger", "leftstick", "rightstick", "start", "back", "lefty-", "lefty+", "leftx-", "leftx+",
    "righty-", "righty+", "rightx-", "rightx+",
};
// Prefixes of the eight stick keys at 16 to 23. The spec takes this as a bare pointer without a
// count, so the null entry marks the end.
constexpr const char *k_markers[] = {"ls_", "rs_", nullptr};

// The lines starting with ";" are plain comments, but the [controller] section and its three keys
// are live settings.
constexpr const char k_header[] =
    "; Korvalith input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

} // namespace

// Filled by position, so the order must follow the fields of PadBindSpec. The 24 repeats the two
// array lengths by hand; a longer array size with too few strings would still compile and leave
// null pointers at its end.
const PadBindSpec kPsxPadSpec = {k_names, k_defaults, 24, 4, 10, 9, k_header, k_markers, 0};

int mui_psx_pad_binds_init(const char *path) { return mui_pad_binds_init(&kPsxPadSpec, path); }
void mui_psx_pad_binds_label(const char *path, const char *guid, int button, char *out, int size)
{
    mui_pad_binds_label(&kPsxPadSpec, path, guid, button, out, size);
}
int mui_psx_pad_binds_set(const char *path, const char *guid, int button, int type, int code, int direction)
{
    return mui_pad_binds_set(&kPsxPadSpec, path, guid, button, type, code, direction);
}
int mui_psx_pad_binds_reset(const char *path, const char *guid) { return mui_pad_binds_reset(&kPsxPadSpec, path, guid); }
int mui_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone)
{
    return mui_pad_binds_remember(&kPsxPadSpec, path, guid, name, deadzone);
}
int mui_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone)
{
    return mui_pad_binds_save_profile(&kPsxPadSpec, path, guid, name, custom, deadzone);
}
int mui_psx_pad_binds_rename(const char *path, const char *guid, const char *name)
{
    return mui_pad_binds_rename(&kPsxPadSpec, path, guid, name);
}
int mui_psx_pad_binds_delete(const char *path, const char *guid) { return mui_pad_binds_delete(&kPsxPadSpec, path, guid); }
int mui_psx_pad_binds_known_count(const char *path) { return mui_pad_binds_known_count(&kPsxPadSpec, path); }
int mui_psx_pad_binds_known_at(const char *path, int index, char *guid, int guid_size, char *name, int name_size)
{
    return mui_pad_binds_known_at(&kPsxPadSpec, path, index, guid, guid_size, name, name_size);
}
void mui_psx_pad_binds_name(const char *path, const char *guid, char *out, int size)
{
    mui_pad_binds_name(&kPsxPadSpec, path, guid, out, size);
}
int mui_psx_pad_binds_name_is_custom(const char *path, const char *guid)
{
    return mui_pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}
int mui_psx_pad_binds_deadzone(const char *path, const char *guid) { return mui_pad_binds_deadzone(&kPsxPadSpec, path, guid); }
