// launcher/launcher_api.h — the launcher's process-wide services that start-up uses beside the entry
// points of launcher_ng_capi.h: the boot-timing marks and the pass-through text lookup.
#pragma once

// Prints a boot-timing mark to stderr when PSX_LAUNCHER_BOOT_TIMING (or LNG_BOOT_TIMING) is on.
void launcher_boot_timing_mark(const char *label);
// "en": the launcher has no translation tables.
const char *launcher_i18n_language(void);
// The text itself ("" for null); every user-visible launcher string passes through it.
const char *launcher_i18n_text(const char *text);
// A window-size file's value: 200..16,384 followed only by blanks and line ends, else 0.
int launcher_window_dimension(const char *value);
