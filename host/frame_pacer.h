// host/frame_pacer.h — the wall-clock pacer that holds the guest to its real speed, the pacing period
// (the guest's NTSC or PAL period, or the panel's when within 2%), whether driver vsync owns the cadence,
// and the host clock and sleep routines.
#pragma once
#include <cstdint>

namespace sdl3 {
struct SDL_Window;
struct SDL_Renderer;
}

inline constexpr double k_ntsc_frame_period_ms = 1000.0 / 59.94;
inline constexpr double k_pal_frame_period_ms = 20.0;

extern double g_guest_frame_period_ms;  // the guest's period; 0 = uncapped
extern double g_frame_period_ms;        // what the pacer waits
extern double g_host_refresh_hz;        // 0 when unknown
extern int32_t g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern int32_t g_video_timing_generation_seen;
extern uint32_t g_present_vsync_disabled;
extern bool g_netplay_vsync_forced_off;
extern uint64_t s_frame_pacer;  // the frame's pacer deadline (performance-counter ticks, 0 = unset)

// The clock the pacer reads (SDL's performance counter by default); tests install their own.
struct FramePacerClock {
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
    void (*sleep_ms)(uint32_t ms);
};
void frame_pacer_set_clock(const FramePacerClock *clock);  // null: SDL's counter, nanosleep

// Waits for the deadline and advances it by one period.
void frame_pacer_wait(uint64_t &deadline, double period_ms);
// The pacer's sleep rule: milliseconds to sleep before spinning.
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t period_ticks);

uint64_t psx_host_mono_ms(void);
void psx_host_sleep_ms(uint32_t ms);
void psx_host_sleep_micros(uint32_t us);

// The window and SDL renderer the cadence is applied to (null when none).
void frame_pacer_set_window(sdl3::SDL_Window *window, sdl3::SDL_Renderer *renderer);
void sync_guest_cadence_to_video_standard(void);
void refresh_host_display_cadence(int force, int probe_now);
void apply_present_cadence(void);
bool present_vsync_owns_cadence(void);
int psx_present_vsync_owns_cadence(void);
int present_effective_swap_interval(void);
bool host_driver_vsync_unreliable(void);
// Forgets the cached driver-trust answer (tests).
void host_driver_vsync_trust_reset(void);
// Back to the state at process start (tests and the per-boot reset).
void frame_pacer_reset(void);
