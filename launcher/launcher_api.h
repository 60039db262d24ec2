// launcher/launcher_api.h — the launcher's entry points that start-up uses.
#pragma once

// Prints a boot-timing mark to stderr when PSX_LAUNCHER_BOOT_TIMING (or LNG_BOOT_TIMING) is on.
void launcher_boot_timing_mark(const char *label);
