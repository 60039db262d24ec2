// Stand-ins while the BIOS side of dispatch (BIOS threads on fibers, the call hooks and their plan, native
// BIOS modules) is not in the build: BIOS threads cannot switch, no call is handled at the host level, and
// no module can be built from a user's dump.
#include "host/absent/absent.h"

#include "core/bios_hle.h"
#include "core/cpu_state.h"
#include "core/psx_fiber.h"
#include "guest/psx_bios_module.h"

#include <cstdio>

KORVALITH_ABSENT void psx_save_context_to_tcb(CPUState *, uint32_t, uint32_t) {}
KORVALITH_ABSENT uint32_t psx_restore_context_from_tcb(CPUState *, uint32_t) { return 0; }
KORVALITH_ABSENT int psx_fiber_thread_switch(CPUState *, uint32_t, uint32_t) { return 0; }
KORVALITH_ABSENT PsxFiber *psx_fiber_current(void) { return nullptr; }
KORVALITH_ABSENT void psx_fiber_switch(PsxFiber *) {}

KORVALITH_ABSENT void psx_bios_hle_configure(int, int) {}
KORVALITH_ABSENT PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHleRequest &r)
{
    // The call hooks are not built: every wanted tier is unavailable.
    const bool skip_wanted = r.has_game_entry && (r.fast_boot || (r.bios_hle && !r.keep_intro));
    return PsxBiosHlePlan{false, false, r.bios_hle, skip_wanted};
}
KORVALITH_ABSENT int psx_bios_hle_boot_skip_enabled(void) { return 0; }
KORVALITH_ABSENT int psx_bios_hle_boot_turbo_active(void) { return 0; }
KORVALITH_ABSENT const char *psx_bios_hle_backend_name(void) { return "LLE (recompiled BIOS)"; }

KORVALITH_ABSENT const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size)
{
    if (size != 524288)
        return nullptr;
    switch (crc32) {
    case 0x37157331u: return "SCPH-1001";
    default: return nullptr;
    }
}
KORVALITH_ABSENT int psx_bios_module_supported(const char *) { return 0; }
KORVALITH_ABSENT int psx_bios_module_is_cached(const char *, const char *) { return 0; }
KORVALITH_ABSENT const psx_bios_backend *psx_bios_module_acquire(const char *, const char *, int, char *error,
                                                                 size_t error_size)
{
    if (error && error_size)
        std::snprintf(error, error_size, "native BIOS modules are not part of this build");
    return nullptr;
}
