// Renderer, window and audio bring-up: backend choice, internal resolution, headless modes, SDL, input,
// audio, the window and the software presenter, and the vblank callback.
#include "host/host_startup.h"

#include "core/interrupts.h"
#include "debug/audio_trace.h"
#include "debug/latency_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gte/pgxp_session.h"
#include "host/frame_pacer.h"
#include "host/dynres.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/present.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_render.h"
#include "host/sdl3/sdl3_system.h"
#include "host/window_icon.h"
#include "input/input_config.h"
#include "input/player_devices.h"
#include "media/audio_pump.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "widescreen/widescreen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every value other than 1 and 2 reads as software, so an unexpected number still gives a
// printable name.
const char *renderer_name(int backend)
{
    return backend == 2 ? "vulkan" : backend == 1 ? "opengl" : "software";
}

// Matches the line count exactly and returns null for a count between presets; the caller then
// prints the number itself.
const char *preset_name(int32_t lines)
{
    for (const PsxIrPreset &p : k_psx_ir_presets)
        if (p.lines == lines)
            return p.key;
    return nullptr;
}

// The result tells whether the variable is set, not whether it is on; the value goes to `out`.
// When it is unset `out` is left alone, so a caller can load its default there first. Only the
// first character counts: "1" and "off" are both on, while "0", "01" and an empty value are off.
bool env_switch(const char *name, bool *out)
{
    const char *v = std::getenv(name);
    if (!v)
        return false;
    *out = v[0] && v[0] != '0';
    return true;
}

int32_t s_env_internal_res = 0;  // lines from PSX_INTERNAL_RESOLUTION, 0 = not set
// A separate marker is needed because -1 already stands for the display's height in line counts.
int32_t s_env_dynres_min = -2;   // -2 = not set
// Cleared for netplay, where the simulation runs at 1x; host_bringup_window then asks for neither
// a high-density window nor dynamic resolution.
bool s_requested_scale_applies = true;
// The scale after the limit but before netplay's 1x, kept for the choice of window flags.
int32_t s_requested_scale = 1;

}  // namespace

// Turns a wanted line count into a whole scale, rounded up so that the picture has at least that
// many lines unless the cap cuts it. With 1080 lines over a reference of 240, (1080 + 239) / 240
// gives 5; OpenGL keeps 5 and the other backends get 4.
int32_t host_scale_from_lines(int32_t lines, int32_t reference_lines, bool opengl, int32_t display_height)
{
    // Keeps the division below away from zero and negative references.
    const int32_t r = reference_lines < 1 ? 240 : reference_lines;
    // A count of -1 takes the display's height; while that is still unknown and passed as 0, the
    // next test turns it into 1x.
    const int32_t l = lines == -1 ? display_height : lines;
    if (l < 2)
        return 1;
    // The picture is never scaled below its native size, so a target at or under the reference
    // gives 1.
    if (r >= l)
        return 1;
    const int32_t scale = (l + r - 1) / r;
    return std::min(scale, opengl ? 32 : 4);
}

// Picks a window of the given aspect from the configured width, or else from the desktop's usable
// area, then shrinks it to fit. For 16:9 in 1920 by 1040 with no configured width, k is 2, the
// width is 2 * 16 * 240 / 9 = 853 and the height 853 * 9 / 16 = 479, both rounded down.
void host_window_size_for(int num, int den, int configured_width, int bounds_w, int bounds_h, int *width,
                          int *height)
{
    // Both terms are replaced together, since either one at zero or below makes the ratio unusable
    // and both serve as divisors.
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    const bool bounds = bounds_w > 0 && bounds_h > 0;
    int w;
    if (configured_width > 0) {
        w = std::max(640, configured_width);
    } else if (bounds) {
        // One step for every 360 lines of usable height, with 2 as the least: 1080 gives 3 and
        // 1440 gives 4. The product is the width of a picture k * 240 lines high.
        const int k = bounds_h < 720 ? 2 : bounds_h / 360;
        w = std::max(640, k * num * 240 / den);
    } else {
        w = std::max(640, 2 * num * 240 / den);
    }
    // Fitting comes after the minimum of 640 and overrides it. For 4:3 in an area of 800 by 450,
    // the 640 wide window would be 480 high, so the width becomes 450 * 4 / 3 = 600.
    if (bounds) {
        w = std::min(w, bounds_w);
        if (bounds_h < w * den / num)
            w = bounds_h * num / den;
    }
    *width = w;
    *height = w * den / num;
}

// Must run before host_bringup_window, which reads the renderer choice, scale and switches settled
// here. The order inside matters too: the backend decides the scale limit, and the scale read back
// from the renderer decides what the later messages say. The result is 0 on every path; unreadable
// settings are reported and the configured values kept.
int host_bringup_renderer(HostStartup &s)
{
    // 1. backend
    if (g_headless_opengl)
        g_video_renderer = 1;
    gl_renderer_set_cpu_auth_dual(0);
    int backend;
    if (s.netplay_requested) {
        // Netplay takes OpenGL or software and nothing else, so a Vulkan setting requests the
        // software backend here.
        backend = g_video_renderer == 1 ? 1 : 0;
        gr_set_backend(backend);
        if (backend == 1) {
            std::printf("korvalith: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO readback)\n");
            std::printf("korvalith: renderer backend requested: opengl (netplay dual-raster)\n");
        } else {
            if (g_video_renderer == 2)
                std::printf("korvalith: netplay — Vulkan present not yet CPU-auth; using software window (was "
                            "vulkan)\n");
            std::printf("korvalith: renderer backend requested: software (netplay sim)\n");
        }
    } else {
        // Headless without the hidden OpenGL context asks for software whatever the settings say;
        // g_video_renderer may still name another backend, which the suffix below reports.
        const bool plain_headless = g_headless && !g_headless_opengl;
        backend = plain_headless ? 0 : (g_video_renderer == 2 ? 2 : g_video_renderer == 1 ? 1 : 0);
        gr_set_backend(backend);
        // A backend this build does not have is the software renderer from here on (no OpenGL or
        // Vulkan window); one that exists but cannot start falls back when its context fails.
        if (backend != 0 && gr_backend() == 0)
            g_video_renderer = 0;
        const char *suffix = g_headless_opengl                        ? " (hidden context)"
                             : (plain_headless && g_video_renderer != 0) ? " (headless)"
                                                                        : "";
        std::printf("korvalith: renderer backend requested: %s%s\n", renderer_name(backend), suffix);
    }
    gpu_init();

    // 2. internal resolution
    if (const char *v = std::getenv("PSX_INTERNAL_RESOLUTION")) {
        int32_t lines = 0;
        // `lines` is taken over only after a successful parse, so a misspelt value leaves the
        // setting in charge.
        if (psx_ir_parse(v, &lines))
            s_env_internal_res = lines;
        else
            std::printf("korvalith: PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, "
                        "8k, display, or lines)\n",
                        v);
    }
    // The environment wins over the setting. A 0 in the first falls through to the second, and a 0
    // in both means that the supersampling factor is used.
    const int32_t lines = s_env_internal_res ? s_env_internal_res : g_video_internal_res;
    const bool opengl = gr_backend() == 1;
    // No window exists yet, so the display height goes in as 0: a request for the display's own
    // resolution comes out as 1x here.
    int32_t scale = lines ? host_scale_from_lines(lines, g_video_ref_lines, opengl, 0)
                          : std::max(1, g_video_supersampling);
    bool dynres = g_video_dynres;
    // The local starts with the configured value and changes only if the variable is set.
    env_switch("PSX_DYNRES", &dynres);
    g_video_dynres = dynres;
    if (const char *v = std::getenv("PSX_DYNRES_MIN")) {
        int32_t min_lines = 0;
        // The display's height (-1) is refused as a minimum, which is why the message does not
        // list it.
        if (psx_ir_parse(v, &min_lines) && min_lines != -1)
            s_env_dynres_min = min_lines;
        else
            std::printf("korvalith: PSX_DYNRES_MIN=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, or "
                        "lines)\n",
                        v);
    }

    // 3. limits
    const int32_t limit = opengl ? 32 : 4;
    // Bites on the supersampling setting alone, since a scale worked out from lines is already
    // capped to the same limit: 8x on software becomes 4x.
    if (scale > limit) {
        std::printf("korvalith: supersampling %dx clamped to %dx (%s maximum)\n", scale, limit,
                    renderer_name(gr_backend()));
        scale = limit;
    }

    // 4. scale
    s_requested_scale = scale;
    if (s.netplay_requested) {
        // The simulation is held at 1x whatever the player chose; the wanted scale is mentioned
        // but not applied.
        gr_set_scale(1);
        if (scale > 1)
            std::printf("korvalith: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n", scale);
        s_requested_scale_applies = false;
    } else {
        gr_set_scale(scale);
    }
    // Read back from the renderer instead of copied from `scale`, so the messages below show what
    // is in force.
    g_video_scale = gr_scale();
    // A mod's filter of 0 or more overrides the player's; a negative one means that no mod chose.
    gr_set_texture_filter(g_mod_texfilter >= 0 ? g_mod_texfilter : g_video_texfilter);

    // 5. PGXP session
    PGXPSessionSettings request{};
    request.geometry_correction = g_video_geometry_correction ? 1 : 0;
    request.perspective_texturing = g_video_perspective_texturing ? 1 : 0;
    request.pgxp_cpu_mode = s.game.runtime.pgxp_cpu_mode ? 1 : 0;
    request.pgxp_tolerance = float(s.game.runtime.pgxp_tolerance);
    request.pgxp_position_fallback = s.game.runtime.pgxp_position_fallback ? 1 : 0;
    request.pgxp_preserve_projection = s.game.runtime.pgxp_preserve_projection ? 1 : 0;
    request.pgxp_mod_only = s.game.runtime.pgxp_mod_only ? 1 : 0;
    request.netplay = s.netplay_requested ? 1 : 0;
    PGXPSessionReport report{};
    const PGXPSessionResult result = psx_pgxp_session_arm(&request, &report);
    // A negative result leaves the player's setting as it was; 0 or more replaces it, so the
    // session can turn a requested option off.
    if (result.geometry_correction >= 0)
        g_video_geometry_correction = result.geometry_correction != 0;
    if (result.perspective_texturing >= 0)
        g_video_perspective_texturing = result.perspective_texturing != 0;
    if (g_video_geometry_correction || g_video_perspective_texturing)
        std::printf("korvalith: geometry correction %s, perspective texturing %s%s%s%s\n",
                    g_video_geometry_correction ? "on" : "off", g_video_perspective_texturing ? "on" : "off",
                    result.culling > 0 ? ", precise culling" : "", report.mod_request > 0 ? " (PGXP mod)" : "",
                    (g_video_geometry_correction && g_video_scale < 2)
                        ? " (needs [video] supersampling >= 2 to be visible)"
                        : "");

    // 6. renderer switches from the environment
    bool flag = false;
    // The shared flag is safe to reuse because it is read only after env_switch returned true,
    // which means it was just written.
    if (env_switch("PSX_GL_TEXWIN_BATCH", &flag))
        gl_renderer_set_texture_window_batching(flag);
    if (env_switch("PSX_RENDER_THREAD", &flag))
        g_render_thread = flag;
    if (env_switch("PSX_PRESENT_THREAD", &flag))
        g_present_thread = flag;
    if (const char *v = std::getenv("PSX_PRESENT_THREAD_SLOTS")) {
        const int64_t n = host_parse_decimal(v);
        // Counts below 1 become 3; no upper bound is applied here.
        g_present_thread_slots = n < 1 ? 3 : int32_t(n);
    }
    if (env_switch("PSX_FRAME_GEN", &flag))
        g_frame_generation = flag;
    if (const char *v = std::getenv("PSX_RENDER_THREAD_FRAMES")) {
        const int64_t n = host_parse_decimal(v);
        // The same rule as for the present slots, with 2 as the replacement.
        g_render_thread_frames = n < 1 ? 2 : int32_t(n);
    }
    if (env_switch("PSX_SCANLINES", &flag))
        g_video_scanlines = flag ? 1 : 0;
    if (const char *v = std::getenv("PSX_SCANLINE_STRENGTH")) {
        const double d = std::atof(v);
        // A strength outside 0 to 1 is ignored and the configured one stays.
        if (d >= 0.0 && d <= 1.0)
            g_video_scanline_strength = float(d);
    }
    // Sent after the environment has had its say, so the renderer receives the final values.
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    // Compares the ratio to 4:3 by cross-multiplying, without rounding: 16:9 gives 48 against 36
    // and counts as widescreen, while 8:6 gives 24 on both sides and does not.
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        g_ws_engaged = false;
        std::printf("korvalith: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num,
                    g_video_aspect_den,
                    g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                    g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
    }
    gpu_set_screen_kind(uint32_t(g_video_screen_model));
    if (lines) {
        // Declared in this outer block because `preset` may point into it until the messages below
        // are printed.
        char name[24];
        const char *preset = preset_name(lines);
        if (!preset) {
            std::snprintf(name, sizeof name, "%d lines", lines);
            preset = name;
        }
        // At -1 the scale was computed without a display height, so the line announces a later
        // measurement and not a factor.
        if (lines == -1 && g_video_scale < 2)
            std::printf("korvalith: internal resolution %s (reference %d lines): measured when the game window "
                        "opens\n",
                        preset, g_video_ref_lines);
        else
            std::printf("korvalith: internal resolution %s (reference %d lines): %dx requested\n", preset,
                        g_video_ref_lines, scale);
    }
    if (g_video_scale >= 2 || g_video_texfilter == 1)
        std::printf("korvalith: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale,
                    g_video_aa ? "on" : "off", g_video_texfilter == 1 ? "bilinear" : "nearest");
    if (g_video_screen_model != 0)
        std::printf("korvalith: screen-colour model %s\n", g_video_screen_model == 1   ? "crt"
                                                           : g_video_screen_model == 2 ? "composite"
                                                                                       : "trinitron");
    return 0;
}

namespace {

// The first matching case wins, so the order carries the explanation: driver vsync, then a pacer
// because vsync is off or overridden, then WSL, then a known panel rate, then an unknown one. The
// last line is left for a frame period of 0 or less with no driver vsync.
void print_cadence_line()
{
    if (present_vsync_owns_cadence())
        std::printf("korvalith: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    g_host_refresh_hz, g_frame_period_ms);
    else if (g_frame_period_ms > 0 && (!g_video_vsync || g_frame_interpolation || g_netplay_vsync_forced_off))
        std::printf("korvalith: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    else if (g_frame_period_ms > 0 && host_driver_vsync_unreliable())
        std::printf("korvalith: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off under WSL\n",
                    g_frame_period_ms);
    else if (g_frame_period_ms > 0 && g_host_refresh_hz > 0)
        std::printf("korvalith: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz "
                    "panel\n",
                    g_frame_period_ms, g_host_refresh_hz);
    else if (g_frame_period_ms > 0)
        std::printf("korvalith: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                    "unknown)\n",
                    g_frame_period_ms);
    else
        std::printf("korvalith: present cadence: uncapped (no pacer, no vsync)\n");
}

}  // namespace

// Returns 0 once a way to present and the vblank callback are in place, and 1 after printing what
// failed. Headless modes leave early through their own branch. A failed OpenGL or Vulkan context
// is not fatal in a visible run: its active flag stays false, which leads to the SDL renderer
// further down.
int host_bringup_window(HostStartup &s)
{
    // 7. headless
    if (g_headless) {
        audio_trace_init();
        // Audio is pumped without a window as well; the first call is made at once instead of
        // waiting for the guest to reach a pump point.
        psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
        sdl_audio_pump_midframe();
        // Plain headless returns before SDL's video start, so it runs on a machine without a
        // display.
        if (!g_headless_opengl) {
            std::printf("korvalith: headless frontend enabled\n");
            print_cadence_line();
            gpu_set_vblank_callback(sdl_vblank_present);
            return 0;
        }
        if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) {
            std::fprintf(stderr, "korvalith: hidden OpenGL SDL init failed: %s\n", sdl3::SDL_GetError());
            return 1;
        }
        // SDL reads the context attributes when the window is created, so they have to be set
        // first.
        configure_core_gl_context_attributes();
        sdl3::SDL_Window *hidden = sdl3::SDL_CreateWindow("korvalith hidden OpenGL validation", 640, 480,
                                                          sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_HIDDEN);
        if (!hidden) {
            std::fprintf(stderr, "korvalith: hidden OpenGL window failed: %s\n", sdl3::SDL_GetError());
            sdl3::SDL_Quit();
            return 1;
        }
        gl_renderer_set_swap_interval(0);
        // The context decides whether this mode runs at all: the software renderer is no
        // substitute when the point is to exercise OpenGL, so a failure ends with 1.
        if (gl_renderer_init_context(hidden)) {
            g_gl_active = true;
            g_video_scale = gr_scale();
            gl_renderer_set_interpolation(0, 0, 0.0, 0, 59.94);
            latency_ring_set_backend("opengl");
            latency_ring_set_present_mode(0);
            std::printf("korvalith: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
            print_cadence_line();
            gpu_set_vblank_callback(sdl_vblank_present);
            return 0;
        }
        std::fprintf(stderr, "korvalith: hidden OpenGL validation unavailable; refusing fallback\n");
        // The window goes before SDL is shut down.
        sdl3::SDL_DestroyWindow(hidden);
        sdl3::SDL_Quit();
        return 1;
    }

    // 8. hints
    sdl3::SDL_SetHint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
    // The joystick hints are set before SDL_Init because SDL reads several of them when its
    // gamepad part starts.
    sdl3::SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    sdl3::SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
    sdl3::SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    // Override priority makes this one hold even when an environment variable of the same name
    // says otherwise; a plain SDL_SetHint would give way to it.
    sdl3::SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", sdl3::SDL_HINT_OVERRIDE);
    sdl3::SDL_SetHint("SDL_JOYSTICK_HIDAPI_XBOX", "1");

    // 9. SDL
    const sdl3::SDL_InitFlags want = sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_GAMEPAD;
    // SDL_WasInit returns the parts already running, so starting is skipped only when both video
    // and gamepad are up.
    if (sdl3::SDL_WasInit(want) != want && !sdl3::SDL_Init(want)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", sdl3::SDL_GetError());
        return 1;
    }

    // 10. input
    load_input_config(s.argv0);
    // A negative setting means none was given and takes 3277, about a tenth of the stick's range
    // of 32767.
    controller_deadzone = s.global_deadzone < 0 ? 3277 : std::clamp(s.global_deadzone, 0, 32767);
    for (int p = 0; p < 2; ++p)
        g_players[p].dead_zone =
            s.players[p].has_deadzone ? std::clamp(s.players[p].deadzone, 0, 32767) : controller_deadzone;
    // Taken after the loop, so that a player without a dead zone gets the global one and not
    // player 0's. With no global setting and 5000 for player 0, player 1 has 3277 and the shared
    // value ends at 5000.
    controller_deadzone = g_players[0].dead_zone;
    refresh_player_devices();
    audio_trace_init();

    // 11. audio (the pump keeps the SPU's time even without a device)
    sdl_audio_output_open(g_audio_freq, double(g_audio_buffer_ms));

    // 12. window
    int renderer = g_video_renderer;
    sdl3::SDL_WindowFlags flags = sdl3::SDL_WINDOW_RESIZABLE;
    if (renderer == 1) {
        // As in the hidden mode, the attributes must come before the window that uses them.
        configure_core_gl_context_attributes();
        flags |= sdl3::SDL_WINDOW_OPENGL;
        // Full pixel density is worth asking for only when the picture can fill it: at 2x or more,
        // or when the resolution follows the display.
        if (s_requested_scale_applies && (s_requested_scale >= 2 || g_video_internal_res == -1)) {
            flags |= sdl3::SDL_WINDOW_HIGH_PIXEL_DENSITY;
            g_video_hidpi_window = true;
        }
    } else if (renderer == 2) {
        flags |= sdl3::SDL_WINDOW_VULKAN;
    }
    if (g_hidden_window) {
        // Cleared so that the fullscreen step below does not touch a window meant to stay out of
        // sight.
        g_fullscreen = 0;
        flags |= sdl3::SDL_WINDOW_HIDDEN;
    }
    // Starts as zeros: if SDL fills in nothing, host_window_size_for takes its path without
    // bounds.
    sdl3::SDL_Rect bounds{0, 0, 0, 0};
    sdl3::SDL_GetDisplayUsableBounds(sdl3::SDL_GetPrimaryDisplay(), &bounds);
    int width = 0, height = 0;
    host_window_size_for(g_video_aspect_num, g_video_aspect_den, g_video_win_w, bounds.w, bounds.h, &width, &height);
    sdl_window = sdl3::SDL_CreateWindow(s.window_title.c_str(), width, height, flags);
    // Only OpenGL gets a second try. If a Vulkan window cannot be made, the check below ends the
    // start.
    if (!sdl_window && renderer == 1) {
        // A video driver without OpenGL: the software renderer in a plain window.
        std::printf("korvalith: OpenGL window unavailable (%s); using the software renderer\n", sdl3::SDL_GetError());
        flags &= ~(sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_HIGH_PIXEL_DENSITY);
        // The local steers the rest of this function and the global the code outside it, so both
        // have to change.
        renderer = g_video_renderer = 0;
        gr_set_backend(0);
        sdl_window = sdl3::SDL_CreateWindow(s.window_title.c_str(), width, height, flags);
    }
    if (!sdl_window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", sdl3::SDL_GetError());
        return 1;
    }
    psx_apply_window_icon(sdl_window, s.argv0);
    // No SDL renderer exists yet; the software path calls this again once it has one.
    frame_pacer_set_window(sdl_window, nullptr);
    if (g_fullscreen && psx_window_fullscreen_set(sdl_window, uint32_t(g_fullscreen)) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", sdl3::SDL_GetError());
    refresh_host_display_cadence(1, 1);

    // 13. OpenGL
    if (renderer == 1) {
        // The swap interval and dynamic resolution are handed over before the context starts.
        gl_renderer_set_swap_interval(present_effective_swap_interval());
        gl_renderer_set_dynamic_resolution(g_video_dynres && s_requested_scale_applies);
        g_gl_active = gl_renderer_init_context(sdl_window) != 0;
        if (g_gl_active) {
            g_video_scale = gr_scale();
            const bool requested = g_video_dynres && s_requested_scale_applies;
            // The minimum from the environment goes first, with -2 selecting the setting. The
            // ceiling is asked for after the context is up.
            dynres_start(s_env_dynres_min != -2 ? s_env_dynres_min : g_video_dynres_min, g_video_ref_lines,
                         psx_sdl_display_pixel_height(sdl_window), gl_renderer_dynamic_resolution_ceiling(),
                         requested);
            dynres_trace_open(std::getenv("PSX_DYNRES_TRACE"));
        } else {
            // The window stays open: with g_gl_active false, the SDL renderer is created on it
            // below.
            gr_set_backend(0);
            gl_renderer_set_cpu_auth_dual(0);
            g_gl_fbo_present = false;
        }
        // The source rate is the inverse of the frame period, so 20 ms gives 50 frames a second;
        // without a period 59.94 is assumed.
        gl_renderer_set_interpolation(g_frame_interpolation, g_frame_interpolation_blend, g_host_refresh_hz,
                                      g_frame_interpolation_fps,
                                      g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 59.94);
        gl_renderer_set_interpolation_source(g_frame_interpolation_source);
    }
    // 14. Vulkan
    if (renderer == 2) {
        vk_renderer_set_present_mode(present_effective_swap_interval());
        g_vk_active = vk_renderer_init_context(sdl_window) != 0;
        if (g_vk_active)
            g_video_scale = gr_scale();
        else
            gr_set_backend(0);
    }
    latency_ring_set_backend(g_vk_active ? "vulkan" : g_gl_active ? "opengl" : "software");
    latency_ring_set_present_mode(present_effective_swap_interval());

    // Reached by a software choice and by a GPU context that failed to start.
    if (!g_gl_active && !g_vk_active) {
        sdl_renderer = sdl3::SDL_CreateRenderer(sdl_window, nullptr);
        if (!sdl_renderer)
            sdl_renderer = sdl3::SDL_CreateRenderer(sdl_window, nullptr);
        if (!sdl_renderer) {
            std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", sdl3::SDL_GetError());
            return 1;
        }
        if (present_effective_swap_interval())
            sdl3::SDL_SetRenderVSync(sdl_renderer, 1);
        // Repeated now that the renderer exists, replacing the null given earlier.
        frame_pacer_set_window(sdl_window, sdl_renderer);
        const int sm = std::max(1, g_video_scale);
        present_set_logical(sm);
        // The staging buffer is sized for 4x at most, while the texture below follows the full
        // scale. At 2x both hold 1280 by 1152 pixels.
        const int cap = std::min(sm, 4);
        if (!ensure_sdl_pixel_buf_capacity(size_t(640 * cap) * size_t(576 * cap))) {
            std::fprintf(stderr, "failed to allocate %dx staging buffer\n", cap);
            return 1;
        }
        if (ensure_sdl_present_texture(640 * sm, 576 * sm) != 0) {
            std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", sdl3::SDL_GetError());
            return 1;
        }
    } else if (!ensure_sdl_pixel_buf_capacity(size_t(640) * 576)) {
        // The GPU renderers need staging for a 1x picture alone, 640 * 576 = 368640 pixels, hence
        // the fixed factor in the message.
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", 1);
        return 1;
    }

    // 15. cadence line, callback
    print_cadence_line();
    // Registered last, so that no vblank can present before the window, renderer and staging
    // buffer are ready.
    gpu_set_vblank_callback(sdl_vblank_present);
    return 0;
}
