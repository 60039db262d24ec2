// state/psx_netplay.h — the netplay front end (session settings, admission barrier, pad normalising, start
// diagnostics) and the netplay engine's entry points. The engine and its transport are not part of this
// build: every engine entry point answers as an engine that never runs (state/psx_netplay.cpp lists them).
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;
struct PsxNetPad;

// The session settings: defaults, then the environment, then the command line.
struct PsxNetplayConfig {
    uint32_t enabled;
    int32_t slot;
    uint32_t host_spectates;
    int32_t slots;
    int32_t input_player;
    int32_t delay;
    int32_t prediction;
    uint32_t force_turn;
    int32_t transport;  // 0 default, 1 ICE, 2 LAN
    int32_t mode;       // 0 delay-sync, 1 rollback
    uint32_t guest_memcard;
    uint32_t session_id;
    char bind[64];
    char peer[64];
};

// Loopback unless an address is given: a session is not offered on every interface by default.
inline constexpr const char *k_netplay_default_bind = "127.0.0.1:7777";

void psx_netplay_config_defaults(PsxNetplayConfig *config);
void psx_netplay_apply_env(PsxNetplayConfig *config);

// The per-frame admission barrier (forced_buttons < 0: none); returns at once while no session runs.
void netplay_barrier_admit(int32_t forced_buttons);
// The admit-stall time in ms: PSX_NET_ADMIT_STALL_MS when 2000..600000, else 20000.
uint32_t netplay_admit_stall_ms(void);
void psx_netplay_normalize_pad(PsxNetPad *pad);
void psx_netplay_release_pads(void);
// since_ms is not 0 and now_ms - since_ms has reached hold_ms.
bool netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms);

// The user-facing sentence for a start failure; this build passes netplay_built = false.
void netplay_start_failure_text(int32_t code, bool netplay_built, const char *bind, const char *peer, int32_t kind,
                                int32_t sys_error, const char *sys_text, char *out, size_t size);
// The sentence for an exit reason code; empty for codes without one.
const char *netplay_exit_reason_text(const char *code);

// Start-button diagnostics (each switch on only when its variable is exactly "1").
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
void psx_start_bisect_log(const char *path, uint32_t sim, int32_t sdl, int32_t cap, int32_t deb, int32_t sio, int latch,
                          int tip_hold, int resim);
int psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int32_t slot, uint32_t sim, uint16_t buttons);
// Test hook: the diagnostics' cached switches and counters back to unread.
void psx_start_diagnostics_reset(void);

// ---------------------------------------------------------------------------------------------------------
// The engine's entry points (this build: no engine)

int psx_netplay_active(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_start(const PsxNetplayConfig *config);
int psx_netplay_poll_admit(void);
int psx_netplay_local_slot(void);
int psx_netplay_local_port(void);
int psx_netplay_input_delay(void);
uint32_t psx_netplay_running_liveness_timeout_ms(void);
const char *psx_netplay_transport_name(void);
int psx_netplay_live_pad_buttons(uint16_t *out);
void psx_netplay_diag_snapshot(char *text, size_t size, int32_t *a, int32_t *b);
void psx_netplay_admit_wait_info(uint32_t *sim, char *stall, size_t stall_size, int32_t *lead);

int psx_netplay_peer_seats(void);
int psx_netplay_is_running(void);
int psx_netplay_ice_failed(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_content_note(void);
int psx_netplay_seat_count(void);
int psx_netplay_sim_pad(int32_t slot, PsxNetPad *pad);
int psx_netplay_local_view_shed(void);
int psx_netplay_local_view(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_input_desync(void);
int psx_netplay_peer_disconnected(void);
int psx_netplay_is_host(void);
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_remote_lead(void);
int psx_netplay_catchup_budget(void);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);

void psx_netplay_diag_tick(void);
void psx_netplay_present_local_view(void);
void psx_netplay_local_view_clear(void);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_stage_local(const PsxNetPad *pad);
void psx_netplay_pad_trace_dev(int32_t slot, const PsxNetPad *pad);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(uint32_t ms);
void psx_netplay_bind_cpu(CPUState *ctx);
void psx_netplay_poll_snap(CPUState *ctx, uint32_t resume_pc);

#include "state/psx_netplay_rb.h"
