// core/bios_hle_plan.h — what the BIOS call hooks may do, decided once at start-up from the settings and
// from what the active BIOS image allows.
#pragma once
#include <cstdio>

struct PsxBiosHlePlan {
    int kernel_calls;             // the kernel-call tier
    int boot_skip;
    int kernel_calls_unavailable; // wanted, but the image has no DeliverEvent return point
    int boot_skip_unavailable;    // wanted, but the image has no shell entry
};

// Inputs: bios_hle wanted, bios_hle_keep_intro, fast_boot, the image has a DeliverEvent return point,
// the image has a shell entry, a game entry point is configured.
PsxBiosHlePlan psx_bios_hle_plan(int bios_hle, int keep_intro, int fast_boot, int has_deliver_event_ret,
                                 int has_shell_entry, int game_entry_configured);

// A configuration switch overridden by the environment: set means on unless its first character is '0'.
int psx_bios_hle_env_switch(const char *name, int configured);

// The start-up lines: the unavailability notes and the backend line, for the given image id. The backend
// name is the one the installed configuration gives.
void psx_bios_hle_plan_log(const PsxBiosHlePlan &plan, const char *image_id, FILE *out);
