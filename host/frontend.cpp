// Front-end setters and status getters of the host frame.
#include "host/frontend.h"

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/dynres.h"
#include "host/frame_pacer.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/host_osd.h"
#include "host/present.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_timer.h"
#include "input/local_mouse_sdl.h"
#include "media/audio_pump.h"
#include "mods/mod_runtime.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/psx_rewind.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate.h"
#include "widescreen/widescreen.h"

#include <cstdio>

namespace {

// Validates front-end requests and turns them into host state: a setter writes globals or forwards
// to the renderers, and the vblank code picks the values up. The mod setters that return int check
// their arguments before writing, so 0 means the old setting still stands and 1 means it was
// taken. The save-state callbacks work the other way round: they clear timing, audio and picture
// state that belonged to the moment before the load. A mod's aspect choice is only stored, while
// psx_debug_display_aspect also pushes a fixed one to the renderers at once.
bool aspect_valid(uint32_t num, uint32_t den)
{
    // Cross-multiplying avoids a division: 16:9 gives 48 >= 36 and passes, 4:3 gives 12 >= 12 and
    // passes as the narrowest shape, 5:4 gives 15 >= 16 and fails. The 1 to 99 bounds also rule
    // out a zero denominator.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

// Expects g_video_aspect_num and g_video_aspect_den to be stored already, as it hands them to both
// renderers. The projection mode must be set to -1 before the refresh, not after it, or the
// refresh would still see the old mode.
void apply_display_aspect_now()
{
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    present_set_logical(g_video_scale);
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

}  // namespace

// Slots are numbered from zero in the code and from one on screen, so slot 0 reads "Loaded slot
// 1". A failed load or save only shows its message and changes nothing else here.
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok)
{
    char text[64];
    if (is_load) {
        std::snprintf(text, sizeof text, ok ? "Loaded slot %d" : "Load failed slot %d", slot + 1);
        if (ok) {
            psx_local_mouse_reset();
            const uint32_t now = uint32_t(sdl3::SDL_GetTicks());
            // Both deadlines count from the same tick reading: at tick 10000 they become 10090 and
            // 10700. The 64-bit tick is cut to 32 bits, so the values wrap after about 49.7 days
            // and can be smaller than an earlier reading.
            g_savestate_input_guard_min_until = now + 90;
            g_savestate_input_guard_max_until = now + 700;
        }
    } else {
        std::snprintf(text, sizeof text, ok ? "Saved slot %d" : "Save failed slot %d", slot + 1);
        if (ok)
            psx_savestate_menu_note_slots_changed();
    }
    host_osd_push(text, 2000);
}

// Shows the caller's message as it stands; the load flag and the slot are ignored.
void psx_frontend_on_savestate_refused(int, int, const char *message)
{
    host_osd_push(message, 3000);
}

// After a load the guest's clock, memory and picture have jumped, so what the host gathered before
// the jump is dropped: mouse movement, mod state, resolution statistics, pacing and audio sync. A
// new host-side value that spans several frames probably needs its reset here too.
void psx_frontend_on_savestate_loaded(void)
{
    psx_local_mouse_reset();
    mod_runtime_on_savestate_loaded();
    s_disabled_frame_presented = false;
    s_force_present_after_load = true;
    dynres_note_state_load();
    smooth_60_reset();
    // Same starting value as in host_frame_reset, so the next wait does not measure itself against
    // a point before the load.
    s_frame_pacer = 0;
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    // Both renderers stage video memory again before the present is invalidated, so the next
    // picture is built from the loaded contents.
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    post_load_probe_arm();
}

// A smaller reset than the one for a full load: audio sync, 24-bit display state and video memory
// are renewed, while the mouse, mods, frame pacer and resolution statistics carry on.
void psx_frontend_on_rb_snap_loaded(void)
{
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    // Asked after the 24-bit state has been renewed, so the answer describes the loaded display.
    // Only a 24-bit picture forces a present here.
    if (gpu_display_is_depth24())
        s_force_present_after_load = true;
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

// Any nonzero value turns it on, and the return value is the state now in force, not a success
// code.
int psx_smooth_60fps_set(int on)
{
    g_smooth_60fps = on != 0;
    return g_smooth_60fps ? 1 : 0;
}

// A strength outside 0.0 to 1.0, or NaN, keeps the previous strength while the on/off part still
// applies. A caller can pass -1.0 to flip scanlines without touching the strength.
void psx_video_set_scanlines(int on, double strength)
{
    if (strength >= 0.0 && strength <= 1.0)
        g_video_scanline_strength = float(strength);
    g_video_scanlines = on != 0 ? 1 : 0;
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

// The strength is reported even while scanlines are off, and a null pointer skips it.
int psx_video_get_scanlines(double *strength)
{
    if (strength)
        *strength = g_video_scanline_strength;
    return g_video_scanlines ? 1 : 0;
}

int psx_mod_set_texture_filter(int mode)
{
    if (mode < 0 || mode > 2)
        return 0;
    g_mod_texfilter = mode;
    gr_set_texture_filter(mode);
    return 1;
}

// Adds one bit per shortcut, so index 2 sets mask 4, and repeated calls are harmless.
// claim_pad_hotkeys tests these bits before it takes a button for a hotkey.
int psx_mod_allow_direct_shortcut(uint32_t index)
{
    if (index > 3)
        return 0;
    g_direct_shortcut_allowed |= 1u << index;
    return 1;
}

void psx_mod_set_rewind_blocked(int on)
{
    psx_rewind_set_title_blocked(on);
}

int psx_mod_set_widescreen_hud_size(int size)
{
    if (size < 0 || size > 1)
        return 0;
    gpu_ws_set_auto_ui_proportional(size);
    return 1;
}

// Adaptive view has to go off here, otherwise adaptive_aspect_step would replace the chosen ratio
// with one taken from the window.
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den)
{
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "korvalith: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = int32_t(num);
    g_video_aspect_den = int32_t(den);
    g_ws_adaptive_view = false;
    std::printf("korvalith: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den)
{
    // Only 0:0 means no upper limit. A single zero such as 16:0 is not unlimited and then fails
    // aspect_valid, so it is refused.
    const bool unlimited = max_num == 0 && max_den == 0;
    if (!unlimited && !aspect_valid(max_num, max_den)) {
        std::fprintf(stderr, "korvalith: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    // The current ratio stays as it is; adaptive_aspect_step works out the new one from the window
    // size and these limits.
    g_ws_adaptive_view = true;
    g_ws_adaptive_max_num = int32_t(max_num);
    g_ws_adaptive_max_den = int32_t(max_den);
    if (unlimited)
        std::printf("korvalith: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    g_video_aspect_num, g_video_aspect_den);
    else
        std::printf("korvalith: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    g_video_aspect_num, g_video_aspect_den, max_num, max_den);
    return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps)
{
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "korvalith: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_mod_native_vblank_rate = true;
    if (fps > 0) {
        g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / double(fps);
        // At 60 the vsync setting is left alone; at other rates it is switched off, so the
        // display's refresh does not hold the guest back.
        if (fps != 60)
            g_video_vsync = 0;
        std::printf("korvalith: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                    g_frame_period_ms);
    } else {
        // A period of zero is the mark for no pacing: pace_frame returns at once when it sees it.
        g_guest_frame_period_ms = g_frame_period_ms = 0.0;
        g_video_vsync = 0;
        std::printf("korvalith: mod selected uncapped native guest VBlank pacing\n");
    }
    return 1;
}

// A rate of 0 follows the display refresh. Accepting a rate also selects renderer 1 and turns
// vsync off, and neither is put back by a later call here.
int psx_mod_set_frame_interpolation(uint32_t fps)
{
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "korvalith: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    g_frame_interpolation_fps = int32_t(fps);
    g_video_renderer = 1;
    g_video_vsync = 0;
    g_frame_interpolation = true;
    if (fps)
        std::printf("korvalith: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                    "remains stock (no motion vectors)\n",
                    fps);
    else
        std::printf("korvalith: mod selected display-refresh presentation-only temporal blending; guest timing "
                    "remains stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode)
{
    static const char *const k_names[] = {"linear crossfade", "motion-adaptive clarity",
                                          "hold (render passes supply in-between frames)"};
    // This bound also protects the k_names lookup below, so a new mode needs both a higher limit
    // and a new name.
    if (mode > 2) {
        std::fprintf(stderr, "korvalith: mod rejected invalid frame-interpolation blend %u\n", mode);
        return 0;
    }
    g_frame_interpolation_blend = int32_t(mode);
    gl_renderer_set_interpolation_blend(int32_t(mode));
    std::printf("korvalith: frame-interpolation blend = %s\n", k_names[mode]);
    return 1;
}

// Source 0 takes every guest vblank and source 1 only the guest's frame flips.
int psx_mod_set_frame_interpolation_source(uint32_t source)
{
    if (source > 1) {
        std::fprintf(stderr, "korvalith: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_frame_interpolation_source = int32_t(source);
    std::printf("korvalith: frame-interpolation source = %s\n", source ? "guest frame flips" : "every guest VBlank");
    return 1;
}

// Stricter than the other on/off setters: 2 or -1 is refused, not read as on.
int psx_mod_set_auto_skip_fmv(int on)
{
    if (on < 0 || on > 1) {
        std::fprintf(stderr, "korvalith: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_auto_skip_fmv = on != 0;
    std::printf("korvalith: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_bezel_artwork(const char *path)
{
    // A null or empty path is refused, so this call cannot be used to remove artwork that was set
    // earlier.
    if (!path || !*path) {
        std::fprintf(stderr, "korvalith: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_path = path;
    g_video_renderer = 1;
    std::printf("korvalith: mod selected bezel artwork %s\n", path);
    return 1;
}

// Zero is accepted for both values, and a success prints nothing.
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames)
{
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "korvalith: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = int32_t(multiplier);
    g_mod_load_release_frames = int32_t(release_frames);
    return 1;
}

// The two modes exclude each other and the divisor wins. (4, 10) stores divisor 4 and rate -1, (0,
// 16) stores divisor 0 and rate 16, and (0, 0) is refused with both globals unchanged.
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant)
{
    if (divisor >= 1 && divisor <= 1024) {
        g_mod_disc_speed_divisor = int32_t(divisor);
        g_mod_disc_instant_rate = -1;
        return 1;
    }
    if (divisor == 0 && instant >= 1 && instant <= 256) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = int32_t(instant);
        return 1;
    }
    std::fprintf(stderr, "korvalith: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, instant);
    return 0;
}

// Takes effect at once: the mode is set to -1 first so that the refresh works with the new flag.
void psx_ws_set_native_wide(int on)
{
    g_ws_native_wide = on != 0;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void)
{
    return g_ws_native_wide ? 1 : 0;
}

// In adaptive mode the numbers are the upper limit, and the visible change is left to
// adaptive_aspect_step. A fixed ratio has no such step behind it, so it is pushed to the renderers
// here.
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive)
{
    if (adaptive)
        return psx_mod_set_adaptive_display_aspect(num, den);
    if (!psx_mod_set_fixed_display_aspect(num, den))
        return 0;
    apply_display_aspect_now();
    return 1;
}

// Each side must lie between 64 and 16384. A result of 1 means SDL accepted the request, and 0
// covers a missing window, a bad size or an SDL failure.
int psx_debug_window_size(int w, int h)
{
    if (!sdl_window || w < 64 || w > 16384 || h < 64 || h > 16384)
        return 0;
    return sdl3::SDL_SetWindowSize(sdl_window, w, h) ? 1 : 0;
}

// Each pointer may be null to skip that value. The path points into g_active_config_path, so the
// caller must not free it or keep it past a change of that string.
void debug_get_fmv_config(int *auto_skip, uint32_t *table, uint32_t *movie_id, uint32_t *no_xa_hold,
                          const char **config_path)
{
    if (auto_skip)
        *auto_skip = g_auto_skip_fmv ? 1 : 0;
    if (table)
        *table = g_fmv_skip_total_table;
    if (movie_id)
        *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold)
        *no_xa_hold = g_fmv_skip_no_xa_hold;
    if (config_path)
        *config_path = g_active_config_path.empty() ? "(null)" : g_active_config_path.c_str();
}

// Every output is optional. Without a window the four sizes are reported as 0 while the settings
// are still filled in.
void psx_video_resolution_info(int *internal, int *reference_lines, int *requested_scale, int *hidpi, int *win_w,
                               int *win_h, int *px_w, int *px_h)
{
    if (internal)
        *internal = g_video_internal_res;
    if (reference_lines)
        *reference_lines = g_video_ref_lines;
    if (requested_scale)
        *requested_scale = g_video_supersampling;
    if (hidpi)
        *hidpi = g_video_hidpi_window ? 1 : 0;
    int w = 0, h = 0, pw = 0, ph = 0;
    if (sdl_window) {
        // Window size and pixel size differ on a scaled display: a 1280x720 window at 2x scale has
        // 2560x1440 pixels.
        sdl3::SDL_GetWindowSize(sdl_window, &w, &h);
        sdl3::SDL_GetWindowSizeInPixels(sdl_window, &pw, &ph);
    }
    if (win_w)
        *win_w = w;
    if (win_h)
        *win_h = h;
    if (px_w)
        *px_w = pw;
    if (px_h)
        *px_h = ph;
}
