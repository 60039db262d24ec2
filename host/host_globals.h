// host/host_globals.h — process-wide switches and settings of the host shell. Start-up fills them from
// game.toml, settings.toml, the environment and the command line (in that order of precedence); the
// per-vblank frame, presentation and pacing read them. Main thread only.
#pragma once
#include <cstdint>
#include <string>


// ---- Front end mode ----
extern bool g_headless;         // --headless, --headless-opengl, PSX_HEADLESS: no window, no audio device
extern bool g_headless_opengl;  // --headless-opengl: a hidden OpenGL context
extern bool g_hidden_window;    // --hidden-window: the window exists but is never shown
extern std::string g_active_config_path;  // the game.toml in use, empty when none
extern int32_t g_offline_pad_count;       // [game] players clamped to 1..2

// ---- Video ----
extern int32_t g_video_renderer;       // 0 software, 1 OpenGL, 2 Vulkan
extern int32_t g_video_scale;          // integer internal scale of the backend
extern int32_t g_video_internal_res;   // lines: 1 native, -1 match the display, 0 not set
extern int32_t g_video_ref_lines;      // [video] resolution_reference_lines (240 when below 1)
extern int32_t g_video_supersampling;  // configured supersampling (at least 1)
extern bool g_video_aa;                // antialiasing: linear filtering of the presented image
extern int32_t g_video_texfilter;      // 0 nearest, 1 bilinear
extern int32_t g_video_fmv_filter;     // 0..3
extern int32_t g_video_aspect_num;
extern int32_t g_video_aspect_den;
extern int32_t g_video_win_w;          // configured window width, 0 = automatic
extern int32_t g_video_screen_model;   // 0 raw, 1 crt, 2 composite, 3 trinitron
extern int32_t g_video_scanlines;
extern float g_video_scanline_strength;
extern bool g_video_geometry_correction;
extern bool g_video_perspective_texturing;
extern uint32_t g_video_depth24_trailing_margin;
extern bool g_video_dynres;            // [video] dynamic_resolution
extern int32_t g_video_dynres_min;     // lines
extern bool g_video_hidpi_window;
extern int32_t g_fullscreen;           // 0 windowed, 1 desktop fullscreen, 2 exclusive
extern double g_fov_scale;
extern bool g_gl_active;
extern bool g_vk_active;
extern bool g_gl_fbo_present;  // OpenGL presents its own surface (PSX_GL_FORCE_CPU_PRESENT: a CPU frame)

// The picture settings game.toml's [video] table and the launcher's user settings share (the same field
// names in both records), into the globals above.
template <class Settings> void host_apply_picture_settings(const Settings &v) {
    g_video_aa = v.antialiasing;
    g_video_texfilter = v.texture_filtering;
    g_video_fmv_filter = v.fmv_filter;
    g_video_geometry_correction = v.geometry_correction;
    g_video_perspective_texturing = v.perspective_texturing;
    g_video_screen_model = v.crt_filter;
    g_video_scanlines = v.scanlines ? 1 : 0;
    g_video_scanline_strength = float(v.scanline_strength);
    g_video_aspect_num = v.aspect_ratio_w;
    g_video_aspect_den = v.aspect_ratio_h;
}

// ---- Presentation settings the frame reads ----
extern int32_t g_video_vsync;          // 1 requested, 0 off, -1 adaptive
extern bool g_low_latency_input;
extern bool g_render_thread;
extern int32_t g_render_thread_frames;
extern bool g_present_thread;
extern int32_t g_present_thread_slots;
extern bool g_frame_generation;
extern bool g_frame_interpolation;
extern int32_t g_frame_interpolation_fps;
extern int32_t g_frame_interpolation_blend;
extern int32_t g_frame_interpolation_source;
extern bool g_smooth_60fps;

// ---- Audio ----
extern int32_t g_audio_freq;
extern bool g_audio_spu_hq;
extern uint32_t g_audio_buffer_ms;

// ---- Rewind and pad hotkeys ----
extern bool g_rewind_enabled;
extern int32_t g_rewind_depth;
extern int32_t g_rewind_interval;
extern int32_t g_hotkey_pad_rewind;
extern int32_t g_hotkey_pad_save_state_menu;
extern int32_t g_hotkey_pad_fast_forward;
extern int32_t g_hotkey_pad_fast_forward_toggle;
extern uint32_t g_direct_shortcut_allowed;  // bit n: pad hotkey n works without the Back modifier

// ---- Loading, movies and runtime switches ----
extern bool g_turbo_loads_enabled;
extern int32_t g_turbo_load_wall_multiplier;
extern int32_t g_turbo_load_release_frames;
extern bool g_turbo_audio_sink_enabled;
extern uint64_t g_turbo_loads_frames;
extern bool g_auto_skip_fmv;
extern uint32_t g_fmv_skip_total_table;
extern uint32_t g_fmv_skip_movie_id;
extern uint32_t g_fmv_skip_end_total;
extern bool g_fmv_skip_no_xa;
extern uint32_t g_fmv_skip_no_xa_hold;

// ---- Widescreen presentation ----
extern bool g_ws_adaptive_view;
extern int32_t g_ws_adaptive_max_num;
extern int32_t g_ws_adaptive_max_den;
extern bool g_ws_native_wide;
extern int32_t g_ws_hud_sprt;
extern uint32_t g_ws_anchor_addr;
extern bool g_ws_engaged;
extern int32_t g_ws_projection_mode;  // -1 unknown, 0 plain, 1 projection widened, 2 native wide
extern int32_t g_ws_projection_num;
extern int32_t g_ws_projection_den;

// ---- Mod choices applied at start-up ----
extern int32_t g_mod_texfilter;            // -1 none, else 0..2
extern int32_t g_mod_load_wall_multiplier;  // -1 none, else 0..1024
extern int32_t g_mod_load_release_frames;   // -1 none, else 0..60
extern int32_t g_mod_disc_speed_divisor;    // -1 none, else 0..1024
extern int32_t g_mod_disc_instant_rate;     // -1 none, else 1..256
extern std::string g_bezel_path;
extern bool g_mod_native_vblank_rate;

// Resets every switch to its value at process start (tests).
void host_globals_reset(void);
