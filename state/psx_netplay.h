// state/psx_netplay.h — the netplay front end's safe point and session query.
#pragma once
#include <cstdint>

struct CPUState;

void psx_netplay_poll_snap(CPUState *ctx, uint32_t resume_pc);
int psx_netplay_active(void);
int psx_netplay_is_resimulating(void);
// Netplay CD bisection logging of drive commands (always off in this build).
int psx_netplay_cd_bisect_active(void);

// Start-button diagnostics (each switch on only when its variable is exactly "1").
int psx_start_bisect_enabled(void);
void psx_start_bisect_log(const char *path, uint32_t sim, int32_t sdl, int32_t cap, int32_t deb, int32_t sio, int latch,
                          int tip_hold, int resim);
int psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int32_t slot, uint32_t sim, uint16_t buttons);

// The netplay session as the host frame and shutdown use it (no transport in this build: never active).
void psx_netplay_finish_frame(void);
int psx_netplay_in_load_barrier(void);
int psx_netplay_catchup_budget(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_rb_flush_resume(void);
int psx_netplay_rb_tip_holding(void);
void netplay_barrier_admit(int frame);
void psx_netplay_shutdown(void);
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
// The user-facing sentence for an exit reason (empty when none).
const char *netplay_exit_reason_text(const char *reason);
