// state/psx_netplay_rb.h — the netplay rollback layer (psx_netplay_rb_*) and its scheduler (np_sched_*).
// Not part of this build: every entry point answers as a layer that never rolls back.
#pragma once
#include <cstdint>

// Declares free functions through which the program drives and queries netplay rollback and its
// scheduler; no type or variable is defined here, so callers see none of the layer's state. The
// functions divide into those that hand back a number, flag, pointer or text, and void ones that
// pass on an event or a request. CPUState is only forward-declared and travels by pointer, so
// including this header does not bring in the definition; code that looks inside the context must
// include that itself.
struct CPUState;

// Copies the whole context and clears the copy's continuation PC (nothing when either is null); dst.
CPUState *psx_netplay_rb_cpu_for_present_digest(CPUState *dst, const CPUState *src);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
// The return slot is taken by an int, so a PC can only come back through out_pc. ctx is not const,
// unlike src above, so callers must allow for the context being changed.
int psx_netplay_rb_recover_null_pc(CPUState *ctx, uint32_t *out_pc);

// Flags here and below are int, not bool. With an empty parameter list the answer can only come
// from state the layer holds itself, so nothing the caller passes selects a slot or a tick.
int psx_netplay_rb_top_level_resume_active(void);
int psx_netplay_rb_begin_rewind(uint32_t tick);
int psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_rb_episode_target(void);
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
int psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
uint32_t psx_netplay_rb_confirmed_frontier(void);
int psx_netplay_rb_confirmed_remaining(void);
uint32_t psx_netplay_rb_episode_count(void);
uint32_t psx_netplay_rb_take_replay_ticks(void);
// 64 bits wide, while the ticks taken by the call above are 32: a caller that sums them itself
// needs the wider type to avoid wrapping at 4294967296.
uint64_t psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
int psx_netplay_rb_snap_count(void);
int psx_netplay_rb_rtt_estimate_ms(void);

void psx_netplay_rb_bind(CPUState *ctx);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
// Has the same shape as psx_rewind_poll: the live context and the PC at which execution would
// continue.
void psx_netplay_rb_poll(CPUState *ctx, uint32_t resume_pc);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);

// The scheduler of the rollback layer.
int32_t np_sched_wire_for_sim(int32_t sim);
int np_sched_real_delay_enabled(void);
// why is the address of a caller's text pointer, so the text is passed back by pointer and no
// buffer or length is supplied.
int np_sched_on_remote_miss(int32_t slot, uint32_t sim, const char **why);
const char *np_sched_admit_stall_tag(void);
int np_sched_pre_admit(void);
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(int32_t slot, uint32_t sim);
void np_sched_post_admit(void);
void np_sched_set_admit_stall(const char *tag);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(int32_t slot, uint32_t sim);
void np_sched_note_episode_boundary(uint32_t sim);
void psx_netplay_timesync_on_episode_boundary(uint32_t sim);
void np_sched_arm_absurd_invent_catchup(void);
