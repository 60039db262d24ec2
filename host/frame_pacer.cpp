// Frame pacer, pacing period and display cadence.
#include "host/frame_pacer.h"

#include "core/psx_video_timing.h"
#include "debug/latency_ring.h"
#include "host/host_globals.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/psx_netplay.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Paces guest frames against the host clock and decides whether the software deadline or driver
// vsync sets the cadence. The guest period follows the video standard, the display probe may swap
// it for the panel's period, and the resulting swap interval is pushed to the active backends.
// This state is plain globals and file statics with no locking. Until a window is set the refresh
// rate stays unknown and pacing keeps the guest's period.
double g_guest_frame_period_ms = k_ntsc_frame_period_ms;
double g_frame_period_ms = k_ntsc_frame_period_ms;
double g_host_refresh_hz = 0.0;
int32_t g_host_refresh_display_idx = -1;
uint64_t g_host_refresh_last_probe_ms = 0;
int32_t g_video_timing_generation_seen = -1;
uint32_t g_present_vsync_disabled = 0;
bool g_netplay_vsync_forced_off = false;
uint64_t s_frame_pacer = 0;

namespace {

uint64_t sdl_counter() { return sdl3::SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency() { return sdl3::SDL_GetPerformanceFrequency(); }

FramePacerClock s_clock{sdl_counter, sdl_frequency, psx_host_sleep_ms};
// -1 means not yet asked, 0 reliable, 1 unreliable; the first answer is kept.
int s_driver_unreliable = -1;
sdl3::SDL_Window *s_window = nullptr;
sdl3::SDL_Renderer *s_renderer = nullptr;

double guest_rate_hz()
{
    // An uncapped guest has no rate; the 0 then matches no panel.
    return g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
}

bool refresh_matches_guest(double refresh)
{
    const double g = guest_rate_hz();
    // For NTSC the 2% is about 1.2 Hz, so 58.74 to 61.14 Hz matches: a 60 Hz panel does, a 75 or
    // 120 Hz one does not.
    return g > 0 && refresh > 0 && std::fabs(refresh - g) <= 0.02 * g;
}

bool vsync_blocked_for_mode()
{
    // present_vsync_owns_cadence tests these same conditions itself, so a new blocking mode
    // belongs in both.
    return g_netplay_vsync_forced_off || psx_netplay_active() || g_frame_interpolation || g_frame_period_ms <= 0;
}

}  // namespace

void frame_pacer_set_clock(const FramePacerClock *clock)
{
    // The struct is copied, so the caller's need not outlive the call.
    s_clock = clock ? *clock : FramePacerClock{sdl_counter, sdl_frequency, psx_host_sleep_ms};
}

void frame_pacer_set_window(sdl3::SDL_Window *window, sdl3::SDL_Renderer *renderer)
{
    s_window = window;
    s_renderer = renderer;
}

// The clock, window, renderer and cached driver answer are left as they are.
void frame_pacer_reset(void)
{
    g_guest_frame_period_ms = k_ntsc_frame_period_ms;
    g_frame_period_ms = k_ntsc_frame_period_ms;
    g_host_refresh_hz = 0.0;
    g_host_refresh_display_idx = -1;
    g_host_refresh_last_probe_ms = 0;
    g_video_timing_generation_seen = -1;
    g_present_vsync_disabled = 0;
    g_netplay_vsync_forced_off = false;
    s_frame_pacer = 0;
}

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t period_ticks)
{
    if (now >= deadline || frequency == 0)
        return 0;
    uint64_t left = deadline - now;
    // A deadline further off than one period is slept towards in steps of at most a period, which
    // also keeps the multiplication below small.
    if (left > period_ticks)
        left = period_ticks;
    const uint64_t r = left * 1000u / frequency;
    // One millisecond is held back because a sleep may overrun: with 5,500 ticks left at 1 MHz, r
    // is 5 and the answer 4. A 0 tells the caller to spin.
    return r <= 1 ? 0 : uint32_t(r - 1);
}

void frame_pacer_wait(uint64_t &deadline, double period_ms)
{
    const uint64_t f = s_clock.frequency();
    const uint64_t p = period_ms > 0 ? uint64_t(period_ms / 1000.0 * double(f)) : 0;
    uint64_t now = s_clock.counter();
    // An unset deadline, or one 12 periods past (about 200 ms for NTSC), starts afresh from now;
    // catching up after a long stall would release a burst of unpaced frames.
    if (deadline == 0 || now >= deadline + 12 * p) {
        deadline = now + p;
        return;
    }
    // A smaller delay is made up: the deadline moves on from its old value, not from now. With p
    // 100, deadline 1000 and now 1250, three calls return at once and bring it to 1300, and the
    // next one waits.
    if (now >= deadline) {
        deadline += p;
        return;
    }
    while (now < deadline) {
        const uint32_t sleep = frame_pacing_sleep_ms(now, deadline, f, p);
        if (sleep == 0)
            break;
        s_clock.sleep_ms(sleep);
        now = s_clock.counter();
    }
    // Spins away the remainder for precision. An installed clock must advance without sleep_ms
    // being called, or this loop does not end.
    while (s_clock.counter() < deadline) {
    }
    // Stepping from the deadline rather than the time read keeps overshoot from adding up over
    // frames.
    deadline += p;
}

uint64_t psx_host_mono_ms(void)
{
    struct timespec ts;
    // The fallback is wall time in whole seconds, so it is coarse and may jump.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return uint64_t(time(nullptr)) * 1000u;
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void psx_host_sleep_ms(uint32_t ms)
{
    if (ms == 0)
        return;
    if (ms > 1000000u)
        ms = 1000000u;
    struct timespec want{time_t(ms / 1000u), long(ms % 1000u) * 1000000L};
    struct timespec left;
    // A signal ends nanosleep early and leaves the remaining time in left, so the sleep resumes
    // with that; other errors end it.
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

void psx_host_sleep_micros(uint32_t us)
{
    if (us == 0)
        return;
    struct timespec want{time_t(us / 1000000u), long(us % 1000000u) * 1000L};
    struct timespec left;
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

void sync_guest_cadence_to_video_standard(void)
{
    const int32_t generation = int32_t(psx_video_timing_generation());
    if (generation == g_video_timing_generation_seen)
        return;
    // Recorded before the early returns below, so each generation is handled once whichever way it
    // ends.
    g_video_timing_generation_seen = generation;
    if (g_mod_native_vblank_rate)
        return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? k_pal_frame_period_ms : k_ntsc_frame_period_ms;
    if (period == g_guest_frame_period_ms)
        return;
    g_guest_frame_period_ms = g_frame_period_ms = period;
    std::printf("korvalith: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", pal ? 50.0 : 59.94);
    if (s_window)
        refresh_host_display_cadence(1, 0);
    // The renderer takes the guest rate as an argument, so a new standard has to be handed on:
    // 1000 / 20 gives 50 Hz for PAL.
    if (g_frame_interpolation && g_gl_active)
        gl_renderer_set_interpolation(g_frame_interpolation, g_frame_interpolation_blend, g_host_refresh_hz,
                                      g_frame_interpolation_fps, 1000.0 / g_frame_period_ms);
}

void refresh_host_display_cadence(int force, int probe_now)
{
    uint64_t now = sdl3::SDL_GetTicks();
    const int32_t display = s_window ? int32_t(sdl3::SDL_GetDisplayForWindow(s_window)) : -1;
    if (!probe_now && display == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        now - g_host_refresh_last_probe_ms < 1000)
        return;
    // 0 means never probed, so a probe at tick 0 is stored as 1.
    g_host_refresh_last_probe_ms = now ? now : 1;

    double refresh = 0.0;
    if (display >= 0) {
        // SDL answers 0 when it cannot tell the window's display; the primary one stands in.
        const sdl3::SDL_DisplayID id = display == 0 ? sdl3::SDL_GetPrimaryDisplay() : sdl3::SDL_DisplayID(display);
        const sdl3::SDL_DisplayMode *mode = sdl3::SDL_GetCurrentDisplayMode(id);
        if (mode && mode->refresh_rate > 0)
            refresh = mode->refresh_rate;
    }
    // Readings within 0.05 Hz count as the same, so jitter changes nothing, while 59.94 to 60.00
    // does.
    const bool unchanged = display == g_host_refresh_display_idx && !force &&
                           std::fabs(refresh - g_host_refresh_hz) <= 0.05;
    if (unchanged)
        return;
    g_host_refresh_display_idx = display;
    g_host_refresh_hz = refresh;
    // Starts again from the guest's period, so a panel that no longer matches leaves nothing
    // behind.
    g_frame_period_ms = g_guest_frame_period_ms;
    if (refresh <= 0) {
        std::printf("korvalith: host refresh unknown; keeping %.2f Hz pacing\n", guest_rate_hz());
    } else if (g_guest_frame_period_ms <= 0) {
        std::printf("korvalith: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", refresh,
                    0.0);
    } else if (refresh_matches_guest(refresh)) {
        // On a 60 Hz panel an NTSC guest is paced at 16.6667 ms instead of 16.6834, about 0.1%
        // fast, to stay in step with the refresh.
        g_frame_period_ms = 1000.0 / refresh;
        std::printf("korvalith: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh,
                    g_frame_period_ms);
    } else {
        std::printf("korvalith: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", refresh,
                    guest_rate_hz());
    }
    // Comes last because the swap interval is derived from the refresh and period just set.
    apply_present_cadence();
}

bool present_vsync_owns_cadence(void)
{
    if (!g_video_vsync || g_present_vsync_disabled)
        return false;
    if (host_driver_vsync_unreliable())
        return false;
    if (g_frame_period_ms <= 0)
        return false;
    if (g_frame_interpolation || g_netplay_vsync_forced_off || psx_netplay_active())
        return false;
    if (g_host_refresh_hz <= 0 || g_guest_frame_period_ms <= 0)
        return false;
    // The guest's rate is compared, not the pacing period, which may already be the panel's: 60 Hz
    // fits NTSC but is 10 Hz off PAL, where 1 Hz is allowed.
    return refresh_matches_guest(g_host_refresh_hz);
}

int psx_present_vsync_owns_cadence(void)
{
    return present_vsync_owns_cadence() ? 1 : 0;
}

int present_effective_swap_interval(void)
{
    if (vsync_blocked_for_mode() || !present_vsync_owns_cadence())
        return 0;
    return g_video_vsync;
}

void apply_present_cadence(void)
{
    // Mode 0 is pushed too, which switches off an interval set before a blocking mode began. The
    // OpenGL and Vulkan backends get the setting's own value, the SDL renderer only on or off.
    int mode = 0;
    if (!vsync_blocked_for_mode())
        mode = present_vsync_owns_cadence() ? g_video_vsync : 0;
    if (g_gl_active)
        gl_renderer_set_swap_interval(mode);
    if (g_vk_active)
        vk_renderer_set_present_mode(mode);
    if (s_renderer)
        sdl3::SDL_SetRenderVSync(s_renderer, mode != 0);
    latency_ring_set_present_mode(mode);
}

bool host_driver_vsync_unreliable(void)
{
    if (s_driver_unreliable >= 0)
        return s_driver_unreliable != 0;
    const char *trust = std::getenv("PSX_TRUST_DRIVER_VSYNC");
    // Overrides the WSL checks below; an empty value or one starting with 0 does not count.
    if (trust && trust[0] && trust[0] != '0') {
        s_driver_unreliable = 0;
        return false;
    }
    if (std::getenv("WSL_INTEROP") || std::getenv("WSL_DISTRO_NAME")) {
        s_driver_unreliable = 1;
        return true;
    }
    // Set before the file is read, so a system without a readable /proc/version counts as
    // reliable. The file catches a WSL kernel when the environment variables were not passed on.
    s_driver_unreliable = 0;
    if (FILE *f = std::fopen("/proc/version", "r")) {
        char text[512];
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        text[n] = 0;
        std::fclose(f);
        if (std::strstr(text, "Microsoft") || std::strstr(text, "microsoft") || std::strstr(text, "WSL") ||
            std::strstr(text, "wsl"))
            s_driver_unreliable = 1;
    }
    return s_driver_unreliable != 0;
}

void host_driver_vsync_trust_reset(void)
{
    s_driver_unreliable = -1;
}
