// The rollback layer's and its scheduler's entry points: no rollback layer in this build, so nothing is
// ever rolled back, held or re-simulated.
#include "state/psx_netplay_rb.h"

#include "core/cpu_state.h"

// Copies the whole state into dst and returns dst, so src stays unchanged as long as the two are
// different objects. Passing the same object twice would clear the pc of the live state. With a
// null src, dst comes back as it was, so a non-null result does not prove that a copy was made.
CPUState *psx_netplay_rb_cpu_for_present_digest(CPUState *dst, const CPUState *src)
{
    if (dst && src) {
        *dst = *src;
        // Done after the copy, which would otherwise bring the source's pc back. Copies of two
        // states that differ only in pc therefore end up with the same pc.
        dst->pc = 0;
    }
    return dst;
}

uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
// netplay_boot_mismatch_final reads a start time of 0 as nothing being timed and answers false for
// it.
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return 0; }
// Writes through neither pointer, so after the 0 answer the caller still has the pc it came with.
int psx_netplay_rb_recover_null_pc(CPUState *, uint32_t *) { return 0; }

int psx_netplay_rb_top_level_resume_active(void) { return 0; }
int psx_netplay_rb_begin_rewind(uint32_t) { return 0; }
int psx_netplay_rb_tip_extend(void) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(void) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_media_kf_busy(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
int psx_netplay_rb_active(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
uint32_t psx_netplay_rb_episode_target(void) { return 0; }
int psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
int psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
int psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int psx_netplay_rb_try_admit(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_frontier(void) { return 0; }
int psx_netplay_rb_confirmed_remaining(void) { return 0; }
uint32_t psx_netplay_rb_episode_count(void) { return 0; }
uint32_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
uint64_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
int psx_netplay_rb_phase(void) { return 0; }
// Stays 0 even after psx_netplay_rb_request_snap, so do not wait for it to rise.
int psx_netplay_rb_snap_count(void) { return 0; }
int psx_netplay_rb_rtt_estimate_ms(void) { return 0; }

void psx_netplay_rb_bind(CPUState *) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(CPUState *, uint32_t) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(uint32_t) {}
void psx_netplay_rb_boot_dig0_note_peer(uint32_t) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}

// Simulation and wire frames share one numbering here: frame 7 maps to 7, with no delay added.
int32_t np_sched_wire_for_sim(int32_t sim) { return sim; }
int np_sched_real_delay_enabled(void) { return 1; }

// Reports a miss as 1, whatever the slot and frame. The reason is a string literal, so the caller
// must neither free nor change it, and may pass null when it does not want one.
int np_sched_on_remote_miss(int32_t, uint32_t, const char **why)
{
    if (why)
        *why = "stub";
    return 1;
}

// Gives the same non-null text whatever np_sched_set_admit_stall was passed, so it can be printed
// without a null test.
const char *np_sched_admit_stall_tag(void) { return ""; }
int np_sched_pre_admit(void) { return 0; }
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(int32_t, uint32_t) {}
void np_sched_post_admit(void) {}
void np_sched_set_admit_stall(const char *) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(int32_t, uint32_t) {}
void np_sched_note_episode_boundary(uint32_t) {}
void psx_netplay_timesync_on_episode_boundary(uint32_t) {}
void np_sched_arm_absurd_invent_catchup(void) {}
