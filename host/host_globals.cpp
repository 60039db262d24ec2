// Process-wide switches of the host shell, with their values before start-up.
#include "host/host_globals.h"

// Holds the storage for the host shell's shared settings and gives them their start values from
// one place. The definitions are plain zeroed variables; a static object placed after them runs
// the reset function during static initialisation, before main, and a later call to the same
// function brings the values back. Start-up then writes configuration over these defaults, so a
// reset has to come before settings are applied, or it discards them. Access is unsynchronised and
// relies on use from the main thread only.
bool g_headless;
bool g_headless_opengl;
bool g_hidden_window;
std::string g_active_config_path;
int32_t g_offline_pad_count;

int32_t g_video_renderer;
int32_t g_video_scale;
int32_t g_video_internal_res;
int32_t g_video_ref_lines;
int32_t g_video_supersampling;
bool g_video_aa;
int32_t g_video_texfilter;
int32_t g_video_fmv_filter;
int32_t g_video_aspect_num;
int32_t g_video_aspect_den;
int32_t g_video_win_w;
int32_t g_video_screen_model;
int32_t g_video_scanlines;
float g_video_scanline_strength;
bool g_video_geometry_correction;
bool g_video_perspective_texturing;
uint32_t g_video_depth24_trailing_margin;
bool g_video_dynres;
int32_t g_video_dynres_min;
bool g_video_hidpi_window;
int32_t g_fullscreen;
double g_fov_scale;
bool g_gl_active;
bool g_vk_active;
// The initialiser matches the value the reset assigns, so this flag is already true before the
// constructor below runs; the other scalars read as zero or false until then.
bool g_gl_fbo_present = true;

int32_t g_video_vsync;
bool g_low_latency_input;
bool g_render_thread;
int32_t g_render_thread_frames;
bool g_present_thread;
int32_t g_present_thread_slots;
bool g_frame_generation;
bool g_frame_interpolation;
int32_t g_frame_interpolation_fps;
int32_t g_frame_interpolation_blend;
int32_t g_frame_interpolation_source;
bool g_smooth_60fps;

int32_t g_audio_freq;
bool g_audio_spu_hq;
uint32_t g_audio_buffer_ms;

bool g_rewind_enabled;
int32_t g_rewind_depth;
int32_t g_rewind_interval;
int32_t g_hotkey_pad_rewind;
int32_t g_hotkey_pad_save_state_menu;
int32_t g_hotkey_pad_fast_forward;
int32_t g_hotkey_pad_fast_forward_toggle;
uint32_t g_direct_shortcut_allowed;

bool g_turbo_loads_enabled;
int32_t g_turbo_load_wall_multiplier;
int32_t g_turbo_load_release_frames;
bool g_turbo_audio_sink_enabled;
uint64_t g_turbo_loads_frames;
bool g_auto_skip_fmv;
uint32_t g_fmv_skip_total_table;
uint32_t g_fmv_skip_movie_id;
uint32_t g_fmv_skip_end_total;
bool g_fmv_skip_no_xa;
uint32_t g_fmv_skip_no_xa_hold;

bool g_ws_adaptive_view;
int32_t g_ws_adaptive_max_num;
int32_t g_ws_adaptive_max_den;
bool g_ws_native_wide;
int32_t g_ws_hud_sprt;
uint32_t g_ws_anchor_addr;
bool g_ws_engaged;
int32_t g_ws_projection_mode;
int32_t g_ws_projection_num;
int32_t g_ws_projection_den;

int32_t g_mod_texfilter;
int32_t g_mod_load_wall_multiplier;
int32_t g_mod_load_release_frames;
int32_t g_mod_disc_speed_divisor;
int32_t g_mod_disc_instant_rate;
std::string g_bezel_path;
bool g_mod_native_vblank_rate;

namespace {
// Must stay below the string definitions. Objects in one source file are initialised in order of
// definition, so the strings exist by the time the reset clears them. Order between source files
// is not fixed: a static initialiser elsewhere could still read zeros, for example an aspect ratio
// of 0:0 instead of 4:3.
struct Defaults {
    Defaults() { host_globals_reset(); }
} s_defaults;
}  // namespace

// A new switch needs a line here as well as its definition and extern declaration. Without one it
// starts at zero and keeps its old value across a reset.
void host_globals_reset(void)
{
    g_headless = false;
    g_headless_opengl = false;
    g_hidden_window = false;
    g_active_config_path.clear();
    g_offline_pad_count = 1;

    g_video_renderer = 1;
    g_video_scale = 1;
    // 0 means no line count was chosen, which differs from 1, the request for native resolution.
    g_video_internal_res = 0;
    g_video_ref_lines = 240;
    g_video_supersampling = 1;
    g_video_aa = true;
    g_video_texfilter = 0;
    g_video_fmv_filter = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_video_win_w = 0;
    g_video_screen_model = 0;
    g_video_scanlines = 0;
    // Strength is kept apart from the on/off switch, so turning scanlines on without setting a
    // strength gives one half.
    g_video_scanline_strength = 0.5f;
    g_video_geometry_correction = false;
    g_video_perspective_texturing = false;
    g_video_depth24_trailing_margin = 8;
    g_video_dynres = false;
    g_video_dynres_min = 720;
    g_video_hidpi_window = false;
    g_fullscreen = 0;
    g_fov_scale = 1.0;
    // Only the flags are cleared here; no graphics context is released.
    g_gl_active = false;
    g_vk_active = false;
    g_gl_fbo_present = true;

    g_video_vsync = 1;
    g_low_latency_input = true;
    g_render_thread = false;
    g_render_thread_frames = 2;
    g_present_thread = false;
    g_present_thread_slots = 3;
    g_frame_generation = false;
    g_frame_interpolation = false;
    g_frame_interpolation_fps = 0;
    g_frame_interpolation_blend = 0;
    g_frame_interpolation_source = 0;
    g_smooth_60fps = false;

    g_audio_freq = 44100;
    g_audio_spu_hq = false;
    g_audio_buffer_ms = 180;

    g_rewind_enabled = false;
    g_rewind_depth = 50;
    g_rewind_interval = 15;
    g_hotkey_pad_rewind = 1272;
    g_hotkey_pad_save_state_menu = 2040;
    g_hotkey_pad_fast_forward = 1528;
    g_hotkey_pad_fast_forward_toggle = 0;
    g_direct_shortcut_allowed = 0;

    g_turbo_loads_enabled = false;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_audio_sink_enabled = false;
    g_turbo_loads_frames = 0;
    g_auto_skip_fmv = false;
    g_fmv_skip_total_table = 0;
    g_fmv_skip_movie_id = 0;
    g_fmv_skip_end_total = 0;
    g_fmv_skip_no_xa = false;
    g_fmv_skip_no_xa_hold = 4;

    g_ws_adaptive_view = false;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    g_ws_native_wide = false;
    g_ws_hud_sprt = 0;
    g_ws_anchor_addr = 0;
    g_ws_engaged = false;
    // -1 marks the mode as not yet known, because 0 already means plain projection.
    g_ws_projection_mode = -1;
    g_ws_projection_num = 4;
    g_ws_projection_den = 3;

    // The mod overrides use -1 for no choice, since 0 is a valid choice for most of them: a
    // texture filter override of 0 asks for 0, while -1 expresses no preference.
    g_mod_texfilter = -1;
    g_mod_load_wall_multiplier = -1;
    g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = -1;
    g_bezel_path.clear();
    g_mod_native_vblank_rate = false;
}
