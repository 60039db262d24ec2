// core/bios_hle.h — BIOS call hooks and the HLE plan.
#pragma once

void psx_bios_hle_configure(int kernel_calls, int boot_skip);

// The BIOS call-hook plan from the configuration and the active image.
struct PsxBiosHleRequest {
    bool bios_hle;           // bios_hle wanted (PSX_BIOS_HLE overrides)
    bool keep_intro;         // bios_hle_keep_intro (PSX_BIOS_HLE_KEEP_INTRO overrides)
    bool fast_boot;
    bool has_deliver_event;  // the active image has a DeliverEvent return point
    bool has_shell_entry;    // the active image has a shell entry
    bool has_game_entry;     // a game entry point is configured
};
struct PsxBiosHlePlan {
    bool kernel_calls;
    bool boot_skip;
    bool kernel_calls_unavailable;
    bool boot_skip_unavailable;
};
PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHleRequest &request);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char *psx_bios_hle_backend_name(void);
