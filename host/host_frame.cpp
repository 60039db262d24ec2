// The per-vblank host frame: events, hotkeys, input, rumble, load acceleration, movie skip, audio, frame
// hooks, adaptive aspect, fast forward, pacing and presentation.
#include "host/host_frame.h"

#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/traps.h"
#include "debug/audio_trace.h"
#include "debug/crash_trace.h"
#include "debug/latency_ring.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/dynres.h"
#include "host/frame_pacer.h"
#include "host/host_diag.h"
#include "host/host_globals.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/present.h"
#include "host/screenshot.h"
#include "host/input_script.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_timer.h"
#include "input/host_events.h"
#include "input/host_pad_sampling.h"
#include "input/local_mouse_sdl.h"
#include "input/mod_controller_source.h"
#include "input/player_devices.h"
#include "input/psx_keybinds.h"
#include "input/sio.h"
#include "launcher/launcher_api.h"
#include "interp/fntrace.h"
#include "interp/code_provider.h"
#include "interp/overlay_capture.h"
#include "interp/overlay_autocapture.h"
#include "interp/overlay_loader.h"
#include "interp/dirty_ram.h"
#include "media/audio_pump.h"
#include "media/mdec.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_selfcheck.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate.h"
#include "core/bios_hle.h"
#include "widescreen/widescreen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

// Drives the host side of each guest vblank. sdl_vblank_present calls the body and then handles
// the render thread, netplay pacing and the end of a run. The body counts the frame, gathers
// input, decides on load acceleration and movie skipping, feeds audio, then paces and presents,
// and it returns early when a present is dropped. The step helpers keep their counters at file
// level and advance them on each call, so each must run at most once per vblank; host_frame_reset
// clears those counters.
uint64_t s_frame_count = 0;
// Buttons taken by a hotkey that are still held down. They stay here until released, even if the
// binding stops claiming them meanwhile.
uint32_t g_p1_claim_latched = 0;
uint32_t g_p1_claimed_buttons = 0;
// 0 is normal output, 1 is muted, and 2 is the turbo sink; sdl_audio_update and movie_skip_step
// write it.
int32_t g_audio_gate_state = 0;
bool savestate_menu_open = false;
int32_t savestate_menu_slot = 0;
int32_t savestate_menu_open_key = 0;
bool savestate_menu_ignore_toggle_release = false;
uint32_t g_savestate_input_guard_min_until = 0;
uint32_t g_savestate_input_guard_max_until = 0;
bool g_manual_turbo_latched = false;

namespace {

bool s_presentation_fast_forward = false;
std::vector<void (*)(void)> s_frame_hooks;

// fast forward
bool s_turbo_was_down = false;
// Position in the cycle of dropped presents during fast forward; a present happens when it is back
// at 0.
int32_t s_turbo_skip = 0;
// load acceleration
uint32_t s_load_run = 0;
// Vblanks for which acceleration continues after a load has ended.
int32_t s_release_run = 0;
int32_t s_turbo_present_skip = 0;
// automatic movie skip
uint32_t s_fmv_skip_last_mdec = 0;
// Vblanks for which a movie still counts as running after its last decoded picture.
int32_t s_fmv_skip_hold = 0;
int32_t s_fmv_skip_present_skip = 0;
// audio gate
bool s_audio_muted = false;
// Calls to sdl_audio_update left before a muted output is opened again.
int32_t s_audio_hangover = 0;
bool s_sink_was_active = false;
// render thread
bool s_render_thread_tried = false;
// edge detection of the pad hotkeys
bool s_pad_hotkey_prev[4] = {};
// stack profile
struct StackSample {
    uint32_t frame;
    uint32_t kb;
};
// One sample per 128 vblanks, so 512 entries reach back 65536 vblanks, about 18 minutes at 60 per
// second.
StackSample s_stack_ring[512];
uint32_t s_stack_count = 0;
// Samples ever taken; modulo 512 it gives the next slot to write, while s_stack_count stops at
// 512.
uint64_t s_stack_total = 0;
uint32_t s_stack_now_frame = 0;
// rumble
struct RumbleState {
    uint8_t small, large;
    bool on;
    // Set once a controller has refused rumble, so the message appears once per slot and not on
    // every vblank.
    bool reported;
};
RumbleState s_rumble[2];
// end of unattended runs
uint64_t s_frame_limit = 0;
std::string s_final_shot;
bool s_end_requested = false;
bool s_first_present_marked = false;  // the boot-timing mark of the game's first presented frame
// frame report
int s_frame_report_ms = -1;
uint64_t s_report_first_ms = 0, s_report_last_ms = 0, s_report_last_frames = 0;
// FPS telemetry
bool s_fps_have_base = false;
std::string s_fps_base_title;
uint64_t s_fps_last_ticks = 0, s_fps_last_frames = 0;
// time accounting
HostFrameTiming s_timing{};
uint64_t s_body_start = 0;
// -2 means the multiplier has not been asked for yet; it cannot be -1, because a negative factor
// stands for unlimited speed.
int s_ff_cached = -2;

// Only the first character decides: unset, empty, "0" and "01" are off, and any other text is on.
bool env_on(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

uint64_t perf_now()
{
    return sdl3::SDL_GetPerformanceCounter();
}

// Pad bindings are stored as 1000 plus a button mask. 1004 gives mask 4, and 4 & 3 is 0, so it is
// one button; 1003 gives mask 3, and 3 & 2 is 2, so it is a combination. 1000 itself has an empty
// mask and is refused.
bool single_button_binding(int32_t binding)
{
    if (binding <= 1000)
        return false;
    const uint32_t mask = uint32_t(binding - 1000);
    return mask && !(mask & (mask - 1));
}

// These numbers are also the bit positions in g_direct_shortcut_allowed and the slots of
// s_pad_hotkey_prev, so they must be changed together.
int32_t pad_binding(int index)
{
    switch (index) {
    case 0: return g_hotkey_pad_rewind;
    case 1: return g_hotkey_pad_save_state_menu;
    case 2: return g_hotkey_pad_fast_forward;
    default: return g_hotkey_pad_fast_forward_toggle;
    }
}

// True only on the vblank where the hotkey goes down. The call stores the new state, so a second
// call for the same index within a vblank would miss the press.
bool pad_hotkey_edge(int index)
{
    const bool down = hotkey_shortcut_down(index, pad_binding(index));
    const bool edge = down && !s_pad_hotkey_prev[index];
    s_pad_hotkey_prev[index] = down;
    return edge;
}

// Works out which player 1 buttons belong to hotkeys. Only single-button bindings that a mod has
// allowed are claimed; a combination leaves its buttons to the game.
void claim_pad_hotkeys()
{
    uint32_t claim = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t b = pad_binding(i);
        if (!single_button_binding(b) || !(g_direct_shortcut_allowed & (1u << i)))
            continue;
        // While rewind is off or blocked its button is not claimed, so the game can still use it.
        if (i == 0 && (!g_rewind_enabled || psx_rewind_title_blocked()))
            continue;
        claim |= uint32_t(b - 1000);
    }
    uint32_t held = 0;
    if (g_players[0].gamepad)
        for (int btn = 0; btn < 26; ++btn)
            if (sdl3::SDL_GetGamepadButton(g_players[0].gamepad, sdl3::SDL_GamepadButton(btn)))
                held |= 1u << btn;
    // The latch keeps a claimed button until it is let go. If a claim on bit 4 ends while the
    // button is down, bit 4 stays claimed until the release, so the game does not see a press that
    // began as a hotkey.
    g_p1_claim_latched = (g_p1_claim_latched | claim) & held;
    g_p1_claimed_buttons = g_p1_claim_latched | claim;
}

// Reads its interval once and treats a missing, zero or negative value as off.
void frame_report_tick()
{
    if (s_frame_report_ms < 0) {
        const char *v = std::getenv("PSX_FRAME_REPORT_MS");
        const int n = v && *v ? std::atoi(v) : 0;
        s_frame_report_ms = n > 0 ? n : 0;
        if (s_frame_report_ms > 0)
            std::printf("korvalith: frame report every %d ms\n", s_frame_report_ms);
    }
    if (s_frame_report_ms <= 0)
        return;
    const uint64_t now = sdl3::SDL_GetTicks();
    if (s_report_first_ms == 0) {
        // Zero marks a report that has not started, so a tick reading of 0 is stored as 1.
        s_report_first_ms = s_report_last_ms = now ? now : 1;
        s_report_last_frames = s_frame_count;
        return;
    }
    if (now - s_report_last_ms < uint64_t(s_frame_report_ms))
        return;
    // The interval is measured, not assumed: 130 vblanks in 2100 ms print as 61.9 fps.
    const double period_s = double(now - s_report_last_ms) / 1000.0;
    const double total_s = double(now - s_report_first_ms) / 1000.0;
    std::printf("korvalith: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f\n", (unsigned long long)s_frame_count,
                (unsigned long long)(now - s_report_first_ms),
                period_s > 0 ? double(s_frame_count - s_report_last_frames) / period_s : 0.0,
                total_s > 0 ? double(s_frame_count) / total_s : 0.0);
    s_report_last_ms = now;
    s_report_last_frames = s_frame_count;
}

// Reports about once per second. The first call after a restart only records the starting point
// and the plain window title.
void fps_telemetry_tick()
{
    if (!host_events_fps_readout_on() || psx_netplay_in_load_barrier())
        return;
    const uint64_t now = perf_now();
    if (!s_fps_have_base) {
        s_fps_have_base = true;
        // The title is kept before any figures are added to it, so each update starts from the
        // plain text and the readout does not pile up.
        s_fps_base_title = sdl_window ? sdl3::SDL_GetWindowTitle(sdl_window) : "";
        s_fps_last_ticks = now;
        s_fps_last_frames = s_frame_count;
        return;
    }
    const uint64_t f = sdl3::SDL_GetPerformanceFrequency();
    // One second has passed when the counter has moved by its own frequency; a frequency of 0
    // would make the division below meaningless.
    if (f == 0 || now - s_fps_last_ticks < f)
        return;
    const double seconds = double(now - s_fps_last_ticks) / double(f);
    const double fps = double(s_frame_count - s_fps_last_frames) / seconds;
    // Speed is relative to the video standard: 119.88 fps is 2.00x at the shorter frame period,
    // and 50 fps is 1.00x once the period reaches k_pal_frame_period_ms.
    const double speed = fps / (g_guest_frame_period_ms >= k_pal_frame_period_ms ? 50.0 : 59.94);
    if (!g_headless && sdl_window) {
        char title[320];
        std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title.c_str(), fps, speed);
        sdl3::SDL_SetWindowTitle(sdl_window, title);
        char status[64];
        std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", fps, speed);
        host_osd_set_status(status);
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, speed,
                 (unsigned long long)s_frame_count);
    s_fps_last_ticks = now;
    s_fps_last_frames = s_frame_count;
}

void stack_profile_tick()
{
    s_stack_now_frame = uint32_t(s_frame_count);
    if (s_frame_count % 128 != 0)
        return;
    // The total is used before it is raised, so sample 513 has index 512 and overwrites slot 0,
    // the oldest one.
    s_stack_ring[s_stack_total % 512] = StackSample{uint32_t(s_frame_count), 0};
    ++s_stack_total;
    if (s_stack_count < 512)
        ++s_stack_count;
}

// Copies each pad's two motor values to its gamepad. A slot without a gamepad is passed over and
// keeps its last remembered values.
void update_controller_rumble()
{
    static const bool s_trace = env_on("PSX_RUMBLE_TRACE");
    for (int p = 0; p < 2; ++p) {
        PlayerInput &player = g_players[p];
        if (!player.gamepad)
            continue;
        uint8_t small = 0, large = 0;
        sio_get_pad_rumble(p, &small, &large);
        RumbleState &r = s_rumble[p];
        const bool on = small || large;
        const bool changed = small != r.small || large != r.large;
        if (changed && s_trace)
            std::printf("korvalith rumble: slot=%d small=%u large=%u\n", p + 1, unsigned(small), unsigned(large));
        // An active rumble is sent again on every vblank because each request lasts only 100 ms.
        // It therefore dies out by itself if vblanks stop, and the change back to zero sends one
        // request that stops it.
        if (changed || on) {
            // The large motor goes from 8 to 16 bits by a factor of 257, so 255 becomes 65535. The
            // small motor is either off or at full strength.
            if (!sdl3::SDL_RumbleGamepad(player.gamepad, uint16_t(large * 257), small ? 65535 : 0, on ? 100 : 0) &&
                !r.reported) {
                std::printf("korvalith runtime: controller for slot %d rejected rumble: %s\n", p + 1,
                            sdl3::SDL_GetError());
                r.reported = true;
            }
        }
        r.small = small;
        r.large = large;
        r.on = on;
    }
}

// Load acceleration; returns whether this vblank is a turbo frame.
bool load_acceleration_step(bool resimulating)
{
    const bool started = fntrace_is_game_started() != 0;
    const bool loading = started && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
    bool accelerate = false;
    // Netplay and resimulation must not depend on local loading time, so the counters are cleared
    // there and no load acceleration starts.
    if (!g_turbo_loads_enabled || psx_netplay_active() || resimulating) {
        s_load_run = 0;
        s_release_run = 0;
    } else if (loading) {
        // The count stops growing at 1048576, so a very long load cannot wrap it back below the
        // threshold.
        if (s_load_run <= 1048575u)
            ++s_load_run;
        // Three loading vblanks run normally and the fourth starts acceleration, which keeps very
        // short reads out. If a new load begins while the release count is still running,
        // acceleration goes on without that delay.
        if (s_load_run > 3 || s_release_run > 0) {
            s_release_run = g_turbo_load_release_frames;
            accelerate = true;
        }
    } else {
        s_load_run = 0;
        // With a release count of 10, ten more vblanks stay accelerated after the load, which
        // bridges short gaps between reads.
        if (s_release_run > 0) {
            --s_release_run;
            accelerate = true;
        }
    }
    // Boot turbo counts as turbo too, even when load acceleration is switched off.
    const bool turbo = accelerate || psx_bios_hle_boot_turbo_active();
    load_transition_note(cdrom_data_read_active(), loading, turbo, s_load_run);
    return turbo;
}

// Automatic movie skip; returns whether this vblank skips.
bool movie_skip_step(bool resimulating)
{
    if (!g_auto_skip_fmv || psx_netplay_active() || resimulating)
        return false;
    const uint32_t count = mdec_get_decode_count();
    // A changed decode count means a picture was decoded since the last call, which is the sign of
    // a running movie.
    const bool fresh = count != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = count;
    const bool xa = cdrom_xa_stream_active();
    bool skip = false;
    // Decoding together with an XA stream is taken as a movie. The hold of 4 covers vblanks
    // without a new picture: with XA still active the next three skip as well (4, 3, 2), and the
    // one that finds 1 does not.
    if (fresh && xa) {
        s_fmv_skip_hold = 4;
        skip = true;
    } else if (fresh) {
        // Decoding without XA may be a still image, so it counts as a movie only when the
        // configuration says so. A configured hold of 0 means no skip even then.
        if (g_fmv_skip_no_xa) {
            s_fmv_skip_hold = int32_t(g_fmv_skip_no_xa_hold);
            skip = s_fmv_skip_hold > 0;
        } else if (s_fmv_skip_hold > 0) {
            --s_fmv_skip_hold;
        }
    } else {
        const int32_t before = s_fmv_skip_hold;
        if (s_fmv_skip_hold > 0)
            --s_fmv_skip_hold;
        // Between pictures the skip continues only while the hold was above 1 and the stream, or
        // the no-XA setting, still speaks for a movie.
        skip = before > 1 && (xa || g_fmv_skip_no_xa);
    }
    if (!skip)
        return false;
    // With a table configured the movie is ended in guest memory: entries are two bytes wide, so
    // movie 5 is written at the table address plus 10.
    if (g_fmv_skip_total_table) {
        const uint32_t id = psx_read_byte(g_fmv_skip_movie_id);
        psx_host_write_half(g_fmv_skip_total_table + id * 2, g_fmv_skip_end_total);
    } else {
        // Without a table a button press is simulated. Pad bits are active low, so 0xFFF7 means
        // that bit 3 alone is held.
        sio_set_pad_state_slot(0, uint16_t(0xFFFF & ~0x0008u));
    }
    audio_trace_note_frame(uint32_t(s_frame_count));
    if (!s_audio_muted) {
        // Output stops here; the pump fades back in once the movie is over.
        sdl_audio_set_gate(SDL_AUDIO_GATE_MUTED);
        s_audio_muted = true;
    }
    g_audio_gate_state = 1;
    // Renewed on every skipped vblank, so the countdown in sdl_audio_update starts only after the
    // last one.
    s_audio_hangover = 8;
    return true;
}

// Runs on vblanks that are not skipping a movie. It first works off a pending mute, then sends
// audio to the turbo sink or to normal output.
void sdl_audio_update(bool turbo)
{
    audio_trace_note_frame(uint32_t(s_frame_count));
    if (s_audio_muted) {
        // The hold of 8 left by the movie skip reaches 0 on the eighth call. The gate is opened
        // before the fade-in starts, so the fade is applied to output that is running again.
        if (--s_audio_hangover < 1) {
            s_audio_muted = false;
            sdl_audio_set_gate(SDL_AUDIO_GATE_PUMP);
            sdl_audio_begin_fadein();
            g_audio_unmute_resync = 1;
        }
    }
    if (turbo && g_turbo_audio_sink_enabled) {
        g_audio_gate_state = 2;
        sdl_audio_pump(1);
        s_sink_was_active = true;
        return;
    }
    // First normal vblank after turbo: the output fades in and is synchronised again, once per
    // turbo phase.
    if (s_sink_was_active) {
        s_sink_was_active = false;
        sdl_audio_begin_fadein();
        g_audio_unmute_resync = 1;
    }
    g_audio_gate_state = s_audio_muted ? 1 : 0;
    sdl_audio_pump(0);
}

// Euclid's method; the caller passes positive sizes, for example 1920 and 1080 give 120, which
// reduces them to 16:9.
int gcd(int a, int b)
{
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Follows the window shape in adaptive view, never narrower than 4:3. Renderers and projection are
// touched only when the ratio changes.
void adaptive_aspect_step()
{
    if (!g_ws_adaptive_view || !sdl_window)
        return;
    int w = 0, h = 0;
    sdl3::SDL_GetWindowSize(sdl_window, &w, &h);
    // A window without an area would break the reduction below, so the last ratio is kept.
    if (w <= 0 || h <= 0)
        return;
    int num = 4, den = 3;
    // One pixel of slack keeps a window that is almost 4:3 at exactly 4:3: 641x480 compares 1920 <
    // 1920 and stays, 642x480 compares 1920 < 1923 and goes wide.
    if (h * 4 < (w - 1) * 3) {
        num = g_ws_adaptive_max_num;
        den = g_ws_adaptive_max_den;
        // With a 16:9 limit, 1600x1000 compares 14400 < 16000 and gets its own 8:5, while
        // 2560x1080 compares 23040 < 17280 and is held at 16:9. A limit of 0:0 always takes the
        // window's own shape.
        if (num < 1 || den < 1 || int64_t(den) * w < int64_t(h) * num) {
            const int g = gcd(w, h);
            num = w / g;
            den = h / g;
        }
        if (g_ws_native_wide && num * 3 > den * 4)
            gl_renderer_fit_wide_aspect(ws_nw_present_width(), &num, &den);
    }
    if (num == g_video_aspect_num && den == g_video_aspect_den)
        return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    present_set_logical(g_video_scale);
    refresh_widescreen_projection();
}

// Fast forward while Turbo is held, the toggle is latched or pad hotkey 2 is held; returns
// {1 when handled (paced or skipped), present skipped}.
struct FastForward {
    bool active;
    // Also true at unlimited speed, where no wait takes place but the normal pacing must still be
    // left out.
    bool paced;
    bool skip_present;
};

// Checks the sources that request fast forward, waits for the shortened frame period and decides
// whether this present is dropped.
FastForward fast_forward_step(const bool *keys, uint32_t mods)
{
    // The keyboard key needs input focus, so typing in another window does not speed up the game.
    // The pad and the latched toggle work without focus, and a missing window counts as focused.
    const bool focus = !sdl_window || (sdl3::SDL_GetWindowFlags(sdl_window) & sdl3::SDL_WINDOW_INPUT_FOCUS);
    const bool turbo_key = focus && host_keymap_down(HOST_KEY_TURBO, keys, mods);
    const bool pad = hotkey_shortcut_down(k_shortcut_fast_forward, g_hotkey_pad_fast_forward);
    if (!(turbo_key || g_manual_turbo_latched || pad)) {
        s_turbo_skip = 0;
        s_turbo_was_down = false;
        return FastForward{false, false, false};
    }
    // The multiplier is asked for on first use and then kept for the life of the process.
    if (s_ff_cached == -2)
        s_ff_cached = manual_fast_forward_multiplier();
    const int factor = s_ff_cached;
    s_presentation_fast_forward = true;
    // The message appears when a held key or pad button starts fast forward, not on each vblank
    // and not for the latched toggle.
    if (!s_turbo_was_down && !g_manual_turbo_latched) {
        char text[40];
        if (factor < 0)
            std::snprintf(text, sizeof text, "Fast forward: max");
        else
            std::snprintf(text, sizeof text, "Fast forward: %dx", factor);
        host_osd_push(text, 900);
    }
    s_turbo_was_down = true;
    bool paced = false;
    // At factor 3 a period of 16.68 ms becomes a wait for 5.56 ms. An unlimited factor, or a
    // period of 0, does not wait.
    if (factor > 0 && g_frame_period_ms > 0) {
        const uint64_t before = perf_now();
        frame_pacer_wait(s_frame_pacer, g_frame_period_ms / factor);
        s_timing.pacer_ticks += perf_now() - before;
        latency_ring_mark(1);
        paced = true;
    }
    // Factors 2 to 4 present every second vblank, and the others, including unlimited, every
    // fourth. The counter is raised first, so a fresh fast forward starts with a dropped present.
    const int divisor = (factor >= 2 && factor <= 4) ? 2 : 4;
    s_turbo_skip = (s_turbo_skip + 1) % divisor;
    return FastForward{true, paced || factor < 0, s_turbo_skip != 0};
}

// Normal waiting for the next frame time. The time spent is kept apart as pacer time and also
// passed to the dynamic resolution code.
void pace_frame()
{
    if (g_frame_period_ms <= 0)
        return;
    // When the renderer's interpolation sets the rhythm, a second wait here would slow the guest
    // down.
    if (g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence())
        return;
    const uint64_t before = perf_now();
    frame_pacer_wait(s_frame_pacer, g_frame_period_ms);
    const uint64_t waited = perf_now() - before;
    s_timing.pacer_ticks += waited;
    dynres_note_pacer_wait(waited);
}

// Runtime performance diagnostics (PSX_RUNTIME_PERF_DIAG): guest work between vblanks, pacer waits, one
// benchmark window and the periodic cadence line.
// The overlay and capture figures the diagnostics report as changes over a window.
struct OverlayFigures {
    // Running totals that are never cleared, so a report takes two copies and subtracts them.
    uint64_t insns = 0, dispatches = 0, native = 0, interp = 0, stale = 0;
    uint32_t loads = 0, invalidations = 0, revalidations = 0, triggers = 0;
    uint64_t autocapture_ticks = 0, provider_poll_ticks = 0;
};

// Host time spent in the per-vblank autocapture tick and the provider's poll.
uint64_t s_autocapture_ticks = 0, s_provider_poll_ticks = 0;

OverlayFigures overlay_figures()
{
    OverlayFigures f;
    f.insns = g_dirty_ram_insns_run;
    f.dispatches = g_dirty_window_dispatches;
    overlay_loader_get_counters(&f.loads, &f.invalidations, nullptr, &f.native, &f.interp, &f.stale, nullptr, nullptr,
                                nullptr, nullptr, &f.revalidations);
    uint32_t enabled = 0;
    uint64_t last_delta = 0;
    overlay_autocapture_get_status(&enabled, &f.triggers, &last_delta);
    f.autocapture_ticks = s_autocapture_ticks;
    f.provider_poll_ticks = s_provider_poll_ticks;
    return f;
}

uint64_t autocapture_last_delta()
{
    uint32_t enabled = 0, triggers = 0;
    uint64_t last_delta = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &last_delta);
    return last_delta;
}

struct PerfDiag {
    int decided = 0;  // 0 unread, 1 off, 2 on
    uint32_t interval_ms = 5000;
    uint64_t bench_start = 0, bench_end = 0;
    // Counter reading at the end of the last body, written by BodyExit; the time from there to the
    // next tick is booked as guest work.
    uint64_t last_host_end = 0;
    uint64_t guest_ticks = 0;
    RuntimePerfSnapshot bench_snapshot{};
    OverlayFigures bench_figures{}, interval_figures{};
    uint64_t interval_start_ticks = 0, interval_start_frames = 0, interval_guest = 0, interval_pacer = 0;
    uint64_t interval_underruns = 0, interval_overflows = 0;
    int intervals = 0;
};
PerfDiag s_perf;

// Accepts digits only, so a sign, a space or trailing text fails, as does a value above
// 4294967295. The output is written only on success.
bool parse_whole_decimal(const char *text, uint64_t *out)
{
    if (!text || !*text)
        return false;
    uint64_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *out = v;
    return true;
}

// Costs one test per vblank when switched off. When on, it prints one benchmark line at the end of
// the window and a cadence line after each interval.
void runtime_perf_diag_tick()
{
    PerfDiag &d = s_perf;
    if (d.decided == 0) {
        d.decided = env_on("PSX_RUNTIME_PERF_DIAG") ? 2 : 1;
        if (d.decided == 1)
            return;
        uint64_t v = 0;
        const char *ms = std::getenv("PSX_RUNTIME_PERF_DIAG_MS");
        if (ms) {
            if (parse_whole_decimal(ms, &v))
                d.interval_ms = uint32_t(v < 250 ? 250 : (v > 600000 ? 600000 : v));
            else
                std::fprintf(stderr, "korvalith: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
        }
        if (const char *w = std::getenv("PSX_BENCH_WINDOW")) {
            const char *colon = std::strchr(w, ':');
            uint64_t a = 0, b = 0;
            const std::string first = colon ? std::string(w, size_t(colon - w)) : std::string();
            // "600:1800" is valid and measures 1200 frames; "1800:600", "0:100" and text without a
            // colon are refused, and bench_end stays 0, which means no window.
            if (colon && parse_whole_decimal(first.c_str(), &a) && parse_whole_decimal(colon + 1, &b) && a >= 1 &&
                b > a) {
                d.bench_start = a;
                d.bench_end = b;
            } else {
                std::fprintf(stderr,
                             "korvalith: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > "
                             "start)\n",
                             w);
            }
        }
        std::printf("korvalith: runtime perf diagnostics enabled: interval=%u ms", d.interval_ms);
        if (d.bench_end)
            std::printf(", bench=%llu:%llu", (unsigned long long)d.bench_start, (unsigned long long)d.bench_end);
        std::printf("\n");
    }
    if (d.decided != 2)
        return;
    const uint64_t now = perf_now();
    if (d.last_host_end)
        d.guest_ticks += now - d.last_host_end;
    const uint64_t f = sdl3::SDL_GetPerformanceFrequency();
    auto ms_of = [f](uint64_t ticks) { return f ? double(ticks) * 1000.0 / double(f) : 0.0; };
    if (d.bench_end && s_frame_count == d.bench_start) {
        // The snapshot's guest figure is replaced with this tick's own count, so the later
        // subtraction compares values from the same counter.
        d.bench_snapshot = runtime_perf_snapshot(now);
        d.bench_snapshot.guest_work_ticks = d.guest_ticks;
        d.bench_figures = overlay_figures();
    }
    // Frame numbers rise by one per vblank, so equality hits the start and end of the window once
    // each.
    if (d.bench_end && s_frame_count == d.bench_end) {
        const RuntimePerfSnapshot &a = d.bench_snapshot;
        const OverlayFigures &b = d.bench_figures, o = overlay_figures();
        std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                    "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                    "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                    "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                    "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                    (unsigned long long)d.bench_start, (unsigned long long)d.bench_end,
                    (unsigned long long)(d.bench_end - d.bench_start), ms_of(now - a.ticks),
                    ms_of(d.guest_ticks - a.guest_work_ticks), ms_of(s_timing.pacer_ticks - a.pacer_ticks),
                    ms_of(o.autocapture_ticks - b.autocapture_ticks), ms_of(o.provider_poll_ticks - b.provider_poll_ticks),
                    (unsigned long long)(o.insns - b.insns), (unsigned long long)(o.dispatches - b.dispatches),
                    (unsigned long long)(o.native - b.native), (unsigned long long)(o.interp - b.interp),
                    o.loads - b.loads, o.invalidations - b.invalidations, 0u, (unsigned long long)(o.stale - b.stale),
                    o.revalidations - b.revalidations, o.triggers - b.triggers, 0,
                    (unsigned long long)autocapture_last_delta());
    }
    // The first call only sets the starting point, since rates need a span of time.
    if (!d.interval_start_ticks) {
        d.interval_start_ticks = now;
        d.interval_start_frames = s_frame_count;
        d.interval_guest = d.guest_ticks;
        d.interval_pacer = s_timing.pacer_ticks;
        d.interval_figures = overlay_figures();
        return;
    }
    if (ms_of(now - d.interval_start_ticks) < double(d.interval_ms))
        return;
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, host_rate = 0;
    psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy, &host_rate);
    // Divides by the time that really passed, which can be longer than the chosen interval because
    // the check runs once per vblank.
    const double seconds = ms_of(now - d.interval_start_ticks) / 1000.0;
    ++d.intervals;
    {
        const OverlayFigures &b = d.interval_figures, o = overlay_figures();
        std::printf("korvalith: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
                    "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
                    "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
                    "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu "
                    "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f "
                    "last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
                    double(s_frame_count - d.interval_start_frames) / seconds, 0.0, fill_ms,
                    (unsigned long long)(underruns - d.interval_underruns),
                    (unsigned long long)(overflows - d.interval_overflows), correction, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                    ms_of(d.guest_ticks - d.interval_guest) / seconds,
                    ms_of(s_timing.pacer_ticks - d.interval_pacer) / seconds,
                    ms_of(o.autocapture_ticks - b.autocapture_ticks) / seconds,
                    ms_of(o.provider_poll_ticks - b.provider_poll_ticks) / seconds, double(o.insns - b.insns) / seconds,
                    double(o.dispatches - b.dispatches) / seconds, (unsigned long long)(o.native - b.native),
                    (unsigned long long)(o.interp - b.interp), 0u, 0ull, 0ull, 0ull, 0u, o.loads - b.loads,
                    o.revalidations - b.revalidations, 0.0, 0.0, 0.0, o.triggers - b.triggers, 0,
                    (unsigned long long)autocapture_last_delta());
        // The figures just printed become the next starting point, so no work between two readings
        // is lost.
        d.interval_figures = o;
    }
    d.interval_start_ticks = now;
    d.interval_start_frames = s_frame_count;
    d.interval_guest = d.guest_ticks;
    d.interval_pacer = s_timing.pacer_ticks;
    d.interval_underruns = underruns;
    d.interval_overflows = overflows;
}

// The post-load probe and the host-work accounting on every way out of the body.
struct BodyExit {
    bool load_accelerating = false;
    bool presented = false;
    // Runs on each return from the body, including the early ones, so host time is always booked
    // and the probe always hears about the vblank. The body must set both flags before it returns.
    ~BodyExit()
    {
        const uint64_t end = perf_now();
        s_timing.host_ticks += end - s_body_start;
        s_perf.last_host_end = end;
        post_load_probe_on_vblank(load_accelerating, presented);
    }
};

}  // namespace

// Reports whether the current vblank belongs to a movie skip, turbo or manual fast forward.
int psx_presentation_fast_forward(void)
{
    return s_presentation_fast_forward ? 1 : 0;
}

// Hooks run in the order of registration, and the same hook added twice runs twice. A hook must
// not register another one while it runs, because growing the list can move it during the walk.
void mod_register_frame_hook(void (*hook)(void))
{
    if (hook)
        s_frame_hooks.push_back(hook);
}

// A limit of 0 means none. With 600, the run ends after vblank 600, the same frame for which a
// final screenshot is requested.
void host_frame_set_frame_limit(uint64_t frames)
{
    s_frame_limit = frames;
}

// Copies the path, so the caller's buffer may go away; null clears the request.
void host_frame_set_final_screenshot(const char *path)
{
    s_final_shot = path ? path : "";
}

// Only leaves a mark; sdl_vblank_present acts on it at the end of a vblank, after the frame is
// complete.
void host_frame_request_end(void)
{
    s_end_requested = true;
}

// Restores the title before the saved copy is cleared. The next tick then records a new starting
// point, so time without frames does not lower the first figure.
void host_fps_telemetry_restart(bool restore_title)
{
    if (restore_title && s_fps_have_base && sdl_window)
        sdl3::SDL_SetWindowTitle(sdl_window, s_fps_base_title.c_str());
    s_fps_have_base = false;
    s_fps_base_title.clear();
}

// The frame count is filled in at this moment, and the other times are running sums since the last
// reset. The pointer must be valid.
void host_frame_timing(HostFrameTiming *out)
{
    s_timing.frames = s_frame_count;
    *out = s_timing;
}

// Writes the samples from oldest to newest and returns the length without the terminating zero. A
// missing buffer or a size of 0 or less gives 0, and text that does not fit is cut but stays
// terminated.
int stack_profile_json(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    int len = std::snprintf(buffer, size_t(size),
                            "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                            s_stack_now_frame, 0u, 0u, 128u, s_stack_count);
    if (len >= size)
        return size - 1;
    // With 600 samples taken and 512 kept, the oldest is number 88, which sits in slot 88.
    const uint64_t first = s_stack_total - s_stack_count;
    // One sample needs at most 33 characters, so stopping at 48 free bytes leaves room for the
    // closing brackets and the array stays well formed, with the newest samples missing.
    for (uint32_t i = 0; i < s_stack_count && size - len > 48; ++i) {
        const StackSample &s = s_stack_ring[(first + i) % 512];
        len += std::snprintf(buffer + len, size_t(size - len), "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
    }
    if (len < size)
        len += std::snprintf(buffer + len, size_t(size - len), "]}");
    return len < size ? len : size - 1;
}

// Prepares a new run within the same process. Registered hooks, the frame limit, the screenshot
// path and the cached fast-forward factor are kept.
void host_frame_reset(void)
{
    s_frame_count = 0;
    s_presentation_fast_forward = false;
    s_turbo_was_down = false;
    s_turbo_skip = 0;
    s_load_run = 0;
    s_release_run = 0;
    s_turbo_present_skip = 0;
    s_fmv_skip_last_mdec = 0;
    s_fmv_skip_hold = 0;
    s_fmv_skip_present_skip = 0;
    s_audio_muted = false;
    s_audio_hangover = 0;
    s_sink_was_active = false;
    g_audio_gate_state = 0;
    std::memset(s_pad_hotkey_prev, 0, sizeof s_pad_hotkey_prev);
    s_stack_count = 0;
    s_stack_total = 0;
    // Also clears the reported flags, so a controller that refuses rumble is named once more in
    // the new run.
    std::memset(s_rumble, 0, sizeof s_rumble);
    s_end_requested = false;
    s_fps_have_base = false;
    s_timing = HostFrameTiming{};
    s_frame_pacer = 0;
}

// The order matters here: input comes first, then the decisions that depend on the guest's state,
// then hooks, and only after that waiting and presenting. Each early return leaves out everything
// below it.
VblankFrameOutcome sdl_vblank_present_body(void)
{
    psx_scheduler_top_level_resume_clear();
    ++s_frame_count;
    // Must be read before exit_marks exists, as its destructor subtracts this value.
    s_body_start = perf_now();
    BodyExit exit_marks;
    // Asked for at the top of the last frame, so the present or the headless branch further down
    // can still serve it in that same frame.
    if (s_frame_limit && s_frame_count == s_frame_limit && !s_final_shot.empty())
        present_shot_request(s_final_shot.c_str());

    psx_local_mouse_begin(sdl_window, local_mouse_live());
    frame_report_tick();
    runtime_perf_diag_tick();
    fps_telemetry_tick();
    stack_profile_tick();
    const uint64_t autocapture_start = perf_now();
    overlay_autocapture_tick();
    const uint64_t poll_start = perf_now();
    if (const code_provider_ops *provider = code_provider_active(); provider && provider->poll_main)
        provider->poll_main();
    // The two spans share the reading in the middle, so the capture tick and the provider's poll
    // are timed separately without a gap.
    s_autocapture_ticks += poll_start - autocapture_start;
    s_provider_poll_ticks += perf_now() - poll_start;
    claim_pad_hotkeys();

    if (!g_headless) {
        psx_local_mouse_begin(sdl_window, local_mouse_live());
        // When event handling asks to stop, the body leaves before the guest's input is touched or
        // anything is presented.
        if (!drain_host_events())
            return VblankFrameOutcome{0, 0, -1};
        if (g_players[0].gamepad) {
            // The edge test comes first so that the button's state is stored even while rewind is
            // open. In the other order, a button pressed during rewind would count as new once it
            // closes.
            if (pad_hotkey_edge(k_shortcut_savestate_menu) && !psx_rewind_is_open()) {
                psx_local_mouse_reset();
                if (savestate_menu_open) {
                    savestate_menu_open = false;
                    psx_savestate_menu_set_state(0, savestate_menu_slot);
                    host_osd_push("Save states closed", 800);
                } else {
                    savestate_menu_open = true;
                    // The press that opened the menu is still down, so its release has to be
                    // ignored or it would act on the menu straight away.
                    savestate_menu_ignore_toggle_release = true;
                    savestate_menu_open_key = 0;
                    psx_savestate_menu_set_state(1, savestate_menu_slot);
                }
            }
            if (pad_hotkey_edge(k_shortcut_rewind) && !psx_rewind_is_open()) {
                psx_local_mouse_reset();
                psx_rewind_toggle();
            }
            if (pad_hotkey_edge(k_shortcut_fast_forward_toggle))
                fast_forward_toggle_flip();
        }
        // The menu and rewind loops are entered before input is sampled, so the guest reads the
        // pad only afterwards.
        if (savestate_menu_open)
            savestate_menu_host_pause_loop();
        if (psx_rewind_is_open())
            rewind_host_pause_loop();
        psx_rewind_note_frame();
        psx_rewind_present_tick(sdl3::SDL_GetTicks());
    }

    const bool netplay = psx_netplay_active() != 0;
    // True while frames are being run again, either by netplay or by the self-check. Such frames
    // must not cause host effects a second time, so audio, acceleration and pacing are left out
    // below.
    const bool resimulating = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
    if (netplay) {
        psx_netplay_finish_frame();
    } else {
        mod_controller_source_begin_frame();
        // Replayed self-check input has priority. After it come the script, then for headless runs
        // the override or idle pads, and for a window the real devices.
        if (!psx_selfcheck_replay_input()) {
            // A script plays pad 1 in a window too, so a windowed run can reach the frame a headless one does.
            if (host_input_script_active()) {
                // The script is indexed by the vblank number, so a given step lands on the same
                // frame in each run; pad 2 is held idle.
                sio_set_pad_state_slot(0, host_input_script_pad(s_frame_count));
                sio_set_pad_state_slot(1, 0xFFFF);
            } else if (g_headless) {
                uint16_t mash = 0xFFFF;
                if (psx_selfcheck_mash_override(&mash)) {
                    apply_input_override_to_sio(mash);
                } else {
                    sio_set_pad_state_slot(0, 0xFFFF);
                    sio_set_pad_state_slot(1, 0xFFFF);
                }
            } else {
                sample_pad_into_sio();
            }
        }
        psx_selfcheck_finish_frame(0);
    }
    const int32_t np = netplay ? 1 : 0;

    if (!g_headless)
        update_controller_rumble();
    latency_ring_frame_begin();
    if (!resimulating)
        cdrom_savestate_boost_vblank();

    const bool turbo = load_acceleration_step(resimulating);
    exit_marks.load_accelerating = turbo;
    const bool fmv_skip = movie_skip_step(resimulating);
    // During a movie skip the audio update is left out, which keeps the output muted and the
    // countdown at its full value.
    if (!fmv_skip && !netplay && !resimulating)
        sdl_audio_update(turbo);

    // Set afresh on each vblank and before the hooks, so they can ask about it. Manual fast
    // forward raises it only later, in fast_forward_step.
    s_presentation_fast_forward = fmv_skip || turbo;
    for (void (*hook)(void) : s_frame_hooks)
        hook();

    adaptive_aspect_step();
    if (fntrace_is_game_started()) {
        // Done once, on the first vblank after the game has started; the mode is set to -1 before
        // the refresh, as the other callers do.
        if (!g_ws_engaged) {
            g_ws_engaged = true;
            g_ws_projection_mode = -1;
        }
        refresh_widescreen_projection();
    }

    if (g_headless) {
        // No present and no pacing; a pending screenshot is served from the frame the CPU path builds.
        if (present_shot_pending()) {
            std::vector<uint32_t> frame;
            int w = 0, h = 0;
            if (!host_build_cpu_frame(&frame, &w, &h)) {
                // Display off: the screen is black, as a window would show it.
                GpuDisplayInfo info;
                gpu_get_display_info(&info);
                // Keeps the display's own size if it has one and falls back to 320x240, so the
                // screenshot is never empty. The fill is opaque black.
                w = info.width ? int(info.width) : 320;
                h = info.height ? int(info.height) : 240;
                frame.assign(size_t(w) * size_t(h), 0xFF000000u);
            }
            present_shot_serve_argb(frame.data(), w, h, w);
        }
        return VblankFrameOutcome{np, 1, -1};
    }

    if (sdl_window)
        refresh_host_display_cadence(0, 0);
    static uint8_t s_keys[sdl3::SDL_SCANCODE_COUNT];
    const bool *raw = sdl3::SDL_GetKeyboardState(nullptr);
    // The key bindings rewrite the raw keyboard state into s_keys, and the fast-forward key is
    // looked up there. Without a keyboard state all keys count as released.
    if (raw)
        psx_keybinds_host_keys(reinterpret_cast<const uint8_t *>(raw), s_keys);
    else
        std::memset(s_keys, 0, sizeof s_keys);
    const uint32_t mods = sdl3::SDL_GetModState();

    bool paced = false;
    const FastForward ff = fast_forward_step(reinterpret_cast<const bool *>(s_keys), mods);
    if (ff.active) {
        paced = ff.paced;
        // Leaves after the shortened wait but before the present, so the guest advances while the
        // screen keeps its picture.
        if (ff.skip_present)
            return VblankFrameOutcome{np, 1, -1};
    }

    if (turbo) {
        ++g_turbo_loads_frames;
        // With a multiplier of 4, a period of 16.68 ms becomes 4.17 ms. With a multiplier of 1 or
        // less, or no period, loads run without any wait.
        if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0) {
            const uint64_t before = perf_now();
            frame_pacer_wait(s_frame_pacer, g_frame_period_ms / g_turbo_load_wall_multiplier);
            s_timing.pacer_ticks += perf_now() - before;
            paced = true;
        }
        // One vblank in 30 is shown, so the screen still moves during a long load. The count
        // carries over from one load to the next.
        s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
        if (s_turbo_present_skip != 0)
            return VblankFrameOutcome{np, 1, -1};
    }
    if (fmv_skip) {
        // Movie skipping has its own count of 30, so it does not shift the rhythm of load
        // acceleration.
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
        if (s_fmv_skip_present_skip != 0)
            return VblankFrameOutcome{np, 1, -1};
    }

    // Netplay waits later, in sdl_vblank_present, after its barrier. Resimulated and turbo vblanks
    // are meant to run ahead, and a vblank that fast forward has already paced must not wait
    // twice.
    if (!netplay && !resimulating && !paced && !turbo) {
        pace_frame();
        latency_ring_mark(1);
    }

    // Reads the input again after the wait, so the guest gets a state that is up to one frame
    // period newer. It stays off while the self-check has the input locked.
    if (g_low_latency_input && !psx_selfcheck_input_locked()) {
        sdl3::SDL_UpdateGamepads();
        // With the local mouse installed the queue must be drained through the normal handler, and
        // a request to stop can arrive here too.
        if (!psx_local_mouse_installed()) {
            sdl3::SDL_PumpEvents();
        } else if (!drain_host_events()) {
            return VblankFrameOutcome{np, 0, -1};
        }
        // Netplay and scripts have already fixed this frame's input, so only live input is
        // replaced, together with its latency stamp.
        if (!netplay && !host_input_script_active()) {
            sample_pad_into_sio();
            latency_ring_restamp_input();
        }
    }

    const PresentResult present = host_present_frame();
    exit_marks.presented = present.presented;
    // Marks the boot time once per process; host_frame_reset does not clear this flag.
    if (present.presented && !s_first_present_marked) {
        s_first_present_marked = true;
        launcher_boot_timing_mark("host:first_present");
    }
    return VblankFrameOutcome{np, 0, -1};
}

// Entry point for one vblank. The cadence is matched to the video standard first, because the body
// already uses the frame period for its waits.
void sdl_vblank_present(void)
{
    sync_guest_cadence_to_video_standard();
    const VblankFrameOutcome outcome = sdl_vblank_present_body();

    if (g_render_thread) {
        // The start is tried once, and a failure is final for the process, so the message is not
        // repeated on each vblank.
        if (!s_render_thread_tried) {
            s_render_thread_tried = true;
            gl_renderer_set_present_thread(g_present_thread ? 1 : 0, g_present_thread_slots);
            // The present-thread setting is passed on before the start, and the start itself is
            // attempted only with OpenGL active and backend 1.
            if (g_gl_active && gr_backend() == 1 && gl_renderer_render_thread_start(g_render_thread_frames)) {
                std::printf("korvalith: render thread on (OpenGL, %d frame(s) in flight)\n", g_render_thread_frames);
                if (g_frame_generation) {
                    gl_renderer_set_frame_generation(1);
                    std::printf("korvalith: Smooth motion (frame generation) on (render thread, from surplus only)\n");
                }
            } else {
                std::printf("korvalith: render thread requested but not started (needs the OpenGL backend without HD "
                            "textures/dumping, netplay, frame interpolation or a 24-bit display)\n");
                if (g_frame_generation)
                    std::printf("korvalith: Smooth motion (frame generation) needs the render thread; off\n");
            }
            std::fflush(stdout);
        }
        // Passes the guest rate as frames per second, so 16.68 ms becomes about 59.94; a guest
        // without a frame period is passed as 0.
        if (g_frame_generation)
            gl_renderer_frame_gen_configure(g_host_refresh_hz,
                                            g_guest_frame_period_ms > 0 ? 1000.0 / g_guest_frame_period_ms : 0.0);
        gl_renderer_render_thread_frame_boundary();
    }
    psx_selfcheck_flush_load();
    dynres_tick();

    if (outcome.netplay_active) {
        // Once a return to the lobby is requested the barrier is left out, so leaving does not
        // wait for the other side.
        if (!psx_return_to_lobby_requested())
            netplay_barrier_admit(outcome.barrier_frame);
        psx_netplay_rb_flush_resume();
        if (!(outcome.already_paced || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
              psx_netplay_rb_tip_holding())) {
            // A frame of catch-up budget is spent in place of the wait, which lets this side run
            // ahead until the budget is gone. A 24-bit display always takes the normal wait.
            if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
                psx_netplay_catchup_consume_frame();
            } else {
                if (g_frame_period_ms > 0 &&
                    !(g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence())) {
                    const uint64_t before = perf_now();
                    frame_pacer_wait(s_frame_pacer, g_frame_period_ms);
                    s_timing.pacer_ticks += perf_now() - before;
                }
                latency_ring_mark(1);
            }
        }
    }

    // Checked last, so the final frame has been paced and presented as usual. The comparison is
    // >=, so a limit set too late still ends the run.
    if ((s_frame_limit && s_frame_count >= s_frame_limit) || s_end_requested || psx_crash_trace_end_signal()) {
        // The run is over (its frames, or Ctrl+C or SIGTERM): the scheduler returns and main runs its normal end.
        s_end_requested = false;
        // Both requests are cleared before the escape, so a later run does not end at once because
        // of them.
        s_frame_limit = 0;
        psx_scheduler_escape(PSX_SCHED_ESCAPE_DONE, 0, 0);
    }
}
