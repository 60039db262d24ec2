// launcher/psx_pad_binds.h — the PS1 pad's instance of the gamepad profile store (input.ini): its 24 button
// keys and default sources, and thin wrappers that pass it.
#pragma once
#include "launcher/pad_binds.h"

// Lets callers work on PS1 pad profiles without naming a spec. There is no handle to open or
// close: each call names the ini file, and those about one controller pick it by guid.
extern const PadBindSpec kPsxPadSpec;

int mui_psx_pad_binds_init(const char *path);
// `button` is an index into the spec's 24 keys, 0 (up) to 23 (rs_right), not an SDL button number;
// `size` is the capacity of `out`.
void mui_psx_pad_binds_label(const char *path, const char *guid, int button, char *out, int size);
int mui_psx_pad_binds_set(const char *path, const char *guid, int button, int type, int code, int direction);
int mui_psx_pad_binds_reset(const char *path, const char *guid);
int mui_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int mui_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int mui_psx_pad_binds_rename(const char *path, const char *guid, const char *name);
int mui_psx_pad_binds_delete(const char *path, const char *guid);
int mui_psx_pad_binds_known_count(const char *path);
// The two texts go to separate buffers, each with its own capacity.
int mui_psx_pad_binds_known_at(const char *path, int index, char *guid, int guid_size, char *name, int name_size);
void mui_psx_pad_binds_name(const char *path, const char *guid, char *out, int size);
int mui_psx_pad_binds_name_is_custom(const char *path, const char *guid);
int mui_psx_pad_binds_deadzone(const char *path, const char *guid);
