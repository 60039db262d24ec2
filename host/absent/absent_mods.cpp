// Stand-ins while the mod packages and the mod runtime are not in the build: no mod store, nothing to
// commit, no disc extents or patches.
#include "host/absent/absent.h"

#include "mods/mod_texture_banks.h"
#include "interp/fntrace_observers.h"
#include "mods/mod_runtime.h"

namespace KorvalithV4 {
// Fails whatever it is given: the false result and the text in `error` are how the caller learns
// that no mod store exists.
KORVALITH_ABSENT bool mod_runtime_initialize(const std::filesystem::path &, const std::string &, uint32_t,
                                             const std::filesystem::path &, std::string *error)
{
    // The string is optional, so a caller that wants just the result may pass null.
    if (error)
        *error = "mod packages are not part of this build";
    return false;
}
// Succeeds, unlike mod_runtime_initialize: with nothing pending there is nothing that can fail,
// and the error string stays untouched.
KORVALITH_ABSENT bool mod_runtime_commit(const std::filesystem::path &, std::string *, bool) { return true; }
KORVALITH_ABSENT std::filesystem::path mod_runtime_effective_disc_path() { return {}; }
KORVALITH_ABSENT void mod_runtime_set_netplay_content_negotiation(bool) {}
KORVALITH_ABSENT void mod_runtime_set_hide_hidden_features(bool) {}
}  // namespace KorvalithV4

KORVALITH_ABSENT int psx_mod_function_entry_active(void) { return 0; }
KORVALITH_ABSENT int psx_mod_function_entry(CPUState *, uint32_t) { return 0; }
KORVALITH_ABSENT void mod_runtime_activate_plugins(void) {}
KORVALITH_ABSENT void mod_runtime_enable_disc_patches(void) {}
KORVALITH_ABSENT void mod_runtime_on_savestate_loaded(void) {}
KORVALITH_ABSENT void psx_mod_set_texture_bank_batching(int) {}
// No mod defines texture banks, so none batches.
KORVALITH_ABSENT const uint16_t *mod_texture_bank_pixels(uint32_t, int32_t *width, int32_t *height)
{
    // Each size is cleared on its own, so a caller may pass null for either one and still reads 0
    // by 0 beside the null pixels.
    if (width) *width = 0;
    if (height) *height = 0;
    return nullptr;
}
KORVALITH_ABSENT int mod_texture_bank_batchable(int, int, int) { return 0; }
extern "C" {
// The 0 comes back with the buffer unwritten, so its bytes mean nothing after this call.
KORVALITH_ABSENT int mod_runtime_read_disc_extent(uint32_t, int, uint8_t *, uint32_t) { return 0; }
KORVALITH_ABSENT void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t *, uint32_t) {}
KORVALITH_ABSENT uint32_t mod_runtime_disc_extent_start(void) { return 0; }
// Hands the count back unchanged, so a disc of 300000 sectors stays at 300000; a 0 here would make
// the disc look empty.
KORVALITH_ABSENT uint32_t mod_runtime_disc_sector_count(uint32_t count) { return count; }
KORVALITH_ABSENT uint32_t mod_runtime_cdda_track_count(void) { return 0; }
KORVALITH_ABSENT uint32_t mod_runtime_cdda_track_start(int) { return 0; }
// Neither the buffer nor the last output is written, so a caller must not read them after a 0.
KORVALITH_ABSENT int mod_runtime_read_cdda_sector(uint32_t, uint8_t *, uint32_t, uint32_t *) { return 0; }
}

// No hooks registered.
KORVALITH_ABSENT int g_psx_mod_function_entry_hooks;
// Static storage starts this at 0 without an initialiser.
KORVALITH_ABSENT int g_psx_mod_instruction_hooks;
KORVALITH_ABSENT void psx_mod_instruction(CPUState *, uint32_t, uint32_t) {}
KORVALITH_ABSENT void mod_runtime_on_dispatch(uint32_t) {}
KORVALITH_ABSENT int g_psx_mod_guest_functions;
KORVALITH_ABSENT int psx_mod_dispatch_guest_function(CPUState *, uint32_t) { return 0; }
KORVALITH_ABSENT int g_mod_runtime_dispatch_observed;
