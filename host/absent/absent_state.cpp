// Stand-ins while save states, rewind, the self-check and the netplay front end are not in the build:
// no slot is ever saved or loaded, rewind stays closed, no self-check runs, and netplay is never active.
#include "host/absent/absent.h"

#include "core/cpu_state.h"
#include "state/boot_state.h"
#include "state/psx_lobby_client.h"
#include "state/psx_netplay.h"
#include "state/psx_netplay_rb.h"
#include "state/psx_rewind.h"
#include "state/psx_selfcheck.h"
#include "state/savestate.h"

// Leaves the CPU state alone, so it makes no difference to the guest at which point this is
// polled.
KORVALITH_ABSENT void savestate_poll(CPUState *, uint32_t) {}
KORVALITH_ABSENT void savestate_set_disc_scope(int) {}
KORVALITH_ABSENT void savestate_configure(const char *, uint32_t, uint32_t, const char *, uint32_t) {}
// Answers 0 for every slot number, without checking its range.
KORVALITH_ABSENT int savestate_request_load(int) { return 0; }
KORVALITH_ABSENT void psx_savestate_menu_set_state(int, int) {}
KORVALITH_ABSENT void psx_savestate_menu_note_slots_changed(void) {}
KORVALITH_ABSENT int psx_savestate_menu_needs_present(void) { return 0; }
// Clears all the outputs before returning 0, so a caller that looks at the pixels or the size
// without testing the result finds a null image of 0 by 0.
KORVALITH_ABSENT int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    // Each output may be null on its own.
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

KORVALITH_ABSENT void psx_rewind_poll(CPUState *, uint32_t) {}
KORVALITH_ABSENT int psx_rewind_enabled(void) { return 0; }
// The value is dropped: psx_rewind_enabled keeps answering 0 even after a call with 1, so a caller
// cannot read its setting back.
KORVALITH_ABSENT void psx_rewind_set_enabled(int) {}
KORVALITH_ABSENT void psx_rewind_set_depth(int) {}
KORVALITH_ABSENT void psx_rewind_set_interval(int) {}
KORVALITH_ABSENT void psx_rewind_configure(uint32_t, uint32_t) {}
KORVALITH_ABSENT void psx_rewind_shutdown(void) {}
// Not remembered either; psx_rewind_title_blocked stays at 0 after a call with 1.
KORVALITH_ABSENT void psx_rewind_set_title_blocked(int) {}
KORVALITH_ABSENT int psx_rewind_title_blocked(void) { return 0; }
KORVALITH_ABSENT int psx_rewind_is_open(void) { return 0; }
// Opens nothing, which keeps psx_rewind_is_open at 0 however often this is called.
KORVALITH_ABSENT void psx_rewind_toggle(void) {}
KORVALITH_ABSENT void psx_rewind_note_frame(void) {}
KORVALITH_ABSENT void psx_rewind_present_tick(uint64_t) {}
KORVALITH_ABSENT int psx_rewind_needs_present(void) { return 0; }
KORVALITH_ABSENT float psx_rewind_slide(void) { return 0.0f; }
// Same contract as the save-state menu's overlay: null pixels, a size of 0 by 0 and a result of 0.
KORVALITH_ABSENT int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

KORVALITH_ABSENT void psx_selfcheck_poll(CPUState *, uint32_t) {}
KORVALITH_ABSENT int psx_selfcheck_enabled(void) { return 0; }
KORVALITH_ABSENT void psx_selfcheck_note_pad(int32_t, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
KORVALITH_ABSENT void psx_selfcheck_init(CPUState *, uint32_t, uint32_t) {}
KORVALITH_ABSENT void psx_selfcheck_flush_load(void) {}
KORVALITH_ABSENT int psx_selfcheck_resim_active(void) { return 0; }
KORVALITH_ABSENT int psx_selfcheck_replay_input(void) { return 0; }
KORVALITH_ABSENT int psx_selfcheck_input_locked(void) { return 0; }
// The 0 says that no override was made, and the pad word behind the pointer keeps the value the
// caller put there.
KORVALITH_ABSENT int psx_selfcheck_mash_override(uint16_t *) { return 0; }
KORVALITH_ABSENT void psx_selfcheck_finish_frame(int) {}

KORVALITH_ABSENT void psx_netplay_poll_snap(CPUState *, uint32_t) {}
// This and the other netplay queries below answer 0 independently of each other; there is no
// shared state behind them that a caller could switch on.
KORVALITH_ABSENT int psx_netplay_active(void) { return 0; }
KORVALITH_ABSENT int psx_netplay_is_resimulating(void) { return 0; }
KORVALITH_ABSENT int psx_netplay_cd_bisect_active(void) { return 0; }
KORVALITH_ABSENT int psx_start_bisect_enabled(void) { return 0; }
KORVALITH_ABSENT void psx_start_bisect_log(const char *, uint32_t, int32_t, int32_t, int32_t, int32_t, int, int, int) {}
KORVALITH_ABSENT int psx_start_consumer_enabled(void) { return 0; }
KORVALITH_ABSENT uint32_t psx_start_consumer_offline_frame(void) { return 0; }
KORVALITH_ABSENT void psx_start_consumer_note(int32_t, uint32_t, uint16_t) {}
KORVALITH_ABSENT void psx_netplay_finish_frame(void) {}
KORVALITH_ABSENT int psx_netplay_in_load_barrier(void) { return 0; }
// A budget of 0 frames goes with psx_netplay_catchup_consume_frame doing nothing, so the count
// cannot run below zero.
KORVALITH_ABSENT int psx_netplay_catchup_budget(void) { return 0; }
KORVALITH_ABSENT void psx_netplay_catchup_consume_frame(void) {}
KORVALITH_ABSENT void psx_netplay_rb_flush_resume(void) {}
KORVALITH_ABSENT int psx_netplay_rb_tip_holding(void) { return 0; }
KORVALITH_ABSENT void netplay_barrier_admit(int) {}
KORVALITH_ABSENT void psx_netplay_shutdown(void) {}
KORVALITH_ABSENT uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return 0; }
// Gives a valid empty string and not null, so the result can go straight into a %s format.
KORVALITH_ABSENT const char *netplay_exit_reason_text(const char *) { return ""; }
// The 0 means that nothing was recovered: neither the CPU state nor the output word is changed.
KORVALITH_ABSENT int psx_netplay_rb_recover_null_pc(CPUState *, uint32_t *) { return 0; }
KORVALITH_ABSENT uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
KORVALITH_ABSENT void psx_lobby_set_disc_fp(const char *) {}
// No lobby match is ever set up.
KORVALITH_ABSENT const PsxLobbyMatchCaps *psx_lobby_match_caps(void)
{
    // One value-initialised object serves every call and lives until the program ends, so the
    // returned pointer is not null, stays valid and must not be freed.
    static const PsxLobbyMatchCaps s_none{};
    return &s_none;
}

// No boot state is ever requested.
KORVALITH_ABSENT void boot_state_trigger_capture(CPUState *) {}
