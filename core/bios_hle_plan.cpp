// core/bios_hle_plan.cpp — the start-up decision of the BIOS call hooks.
#include "core/bios_hle_plan.h"

#include <cstdlib>

#include "core/bios_hle.h"

// Combines the settings with what the image offers into flags for each feature, either usable or
// wanted but impossible, and prints the outcome; the last log line asks the installed
// configuration, not the plan, so the plan must be installed before logging for the two to agree.
PsxBiosHlePlan psx_bios_hle_plan(int bios_hle, int keep_intro, int fast_boot, int has_deliver_event_ret,
                                 int has_shell_entry, int game_entry_configured)
{
    PsxBiosHlePlan plan{};
    plan.kernel_calls = bios_hle && has_deliver_event_ret;
    plan.kernel_calls_unavailable = bios_hle && !has_deliver_event_ret;
    // keep_intro holds back only the skip that bios_hle brings: with bios_hle=1, keep_intro=1 and
    // fast_boot=1 the skip is still wanted. Without a game entry, neither boot flag below is set.
    const bool skip_wanted = game_entry_configured && (fast_boot || (bios_hle && !keep_intro));
    plan.boot_skip = skip_wanted && has_shell_entry;
    plan.boot_skip_unavailable = skip_wanted && !has_shell_entry;
    return plan;
}

int psx_bios_hle_env_switch(const char *name, int configured)
{
    const char *text = std::getenv(name);
    if (!text)
        return configured ? 1 : 0;
    // Only the first character counts: "01" switches off, while "no" and "false" switch on.
    return text[0] != '0';
}

void psx_bios_hle_plan_log(const PsxBiosHlePlan &plan, const char *image_id, FILE *out)
{
    const char *id = image_id ? image_id : "?";
    if (plan.kernel_calls_unavailable)
        std::fprintf(out, "korvalith: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel "
                          "calls stay LLE\n",
                     id);
    if (plan.boot_skip_unavailable)
        std::fprintf(out, "korvalith: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                     id);
    std::fprintf(out, "korvalith: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                 psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", id);
}
