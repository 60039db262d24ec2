/*
 * Replaces the host shell with functions that do no real work: they note their arguments in
 * g_host_fakes and return either a value the test put there or a constant. The host globals are
 * plain variables here, which tests and the code under test read and write directly.
 * host_fakes_reset comes before any preparation, since it replaces the whole of g_host_fakes,
 * prepared answers included.
 */
#include "host_fakes.h"

#include "debug/crash_trace.h"
#include "disc/cdrom.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_pause_loops.h"
#include "host/host_shell.h"
#include "render_gl/gpu_gl_renderer.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_savestate_menu.h"
#include "state/psx_selfcheck.h"

#include <cstring>

HostFakes g_host_fakes;

bool g_headless;
bool g_hidden_window;
int32_t g_offline_pad_count = 2;
int32_t g_fullscreen;
sdl3::SDL_Window *sdl_window;
bool savestate_menu_open;
int32_t savestate_menu_slot;
int32_t savestate_menu_open_key;
bool savestate_menu_ignore_toggle_release;
uint32_t g_savestate_input_guard_min_until;
uint32_t g_savestate_input_guard_max_until;
uint32_t g_p1_claimed_buttons;
uint32_t g_direct_shortcut_allowed;
bool g_manual_turbo_latched;
int32_t g_video_scanlines;
float g_video_scanline_strength = 0.5f;
uint64_t s_frame_count;

void host_fakes_reset(void)
{
    // Also unbinds all ten keymap entries and turns rewind_enabled back to 1, so a test fills in
    // its bindings after this call.
    g_host_fakes = HostFakes{};
    g_headless = false;
    g_offline_pad_count = 2;
    g_fullscreen = 0;
    sdl_window = nullptr;
    savestate_menu_open = false;
    savestate_menu_slot = 0;
    savestate_menu_open_key = 0;
    savestate_menu_ignore_toggle_release = false;
    g_savestate_input_guard_min_until = 0;
    g_savestate_input_guard_max_until = 0;
    g_p1_claimed_buttons = 0;
    g_direct_shortcut_allowed = 0;
    g_manual_turbo_latched = false;
    g_video_scanlines = 0;
}

void shutdown_runtime(void)
{
    ++g_host_fakes.shutdowns;
}

void netplay_soft_exit(const char *reason)
{
    // Null is recorded as an empty string, because a std::string cannot be built from a null
    // pointer.
    g_host_fakes.soft_exits.push_back(reason ? reason : "");
}

int32_t psx_window_fullscreen_set(sdl3::SDL_Window *, uint32_t kind)
{
    // The request is recorded even when fullscreen_result makes it fail, and g_fullscreen is left
    // alone.
    g_host_fakes.fullscreen_requests.push_back(kind);
    return g_host_fakes.fullscreen_result;
}

int host_keymap_match_event(uint32_t action, int32_t key, int32_t, uint32_t)
{
    // The bound of 10 guards the table, and an entry of 0 never matches, not even key code 0.
    // Scancode and modifiers are ignored: with keymap[4] = 'p', action 4 matches 'p' however it is
    // pressed.
    return action < 10 && g_host_fakes.keymap[action] != 0 && g_host_fakes.keymap[action] == key;
}

int host_volume_get(void)
{
    return 100;
}

void host_osd_push(const char *text, int32_t ms)
{
    // Empty messages are dropped here, whereas host_osd_set_status keeps them, since there an
    // empty text is a clear that tests count.
    if (text && *text)
        g_host_fakes.osd.push_back({text, ms});
}

void host_osd_set_status(const char *text)
{
    g_host_fakes.status.push_back(text ? text : "");
}

int32_t host_volume_adjust(int32_t delta)
{
    // Only the step is kept; the level stays at 100 whatever the delta.
    g_host_fakes.volume_steps.push_back(delta);
    return 100;
}

void host_fps_telemetry_restart(bool restore_title)
{
    ++g_host_fakes.fps_restarts;
    // The bool adds 0 or 1, so this counts the restarts that asked for the title back.
    g_host_fakes.fps_restore_title += restore_title;
}

void psx_crash_trace_set_exit_origin(const char *origin)
{
    g_host_fakes.exit_origins.push_back(origin ? origin : "");
}

void debug_force_cd_reinsert(void)
{
    ++g_host_fakes.cd_reinserts;
}

float gl_renderer_set_scanlines(int, float strength)
{
    ++g_host_fakes.scanline_calls;
    return strength;
}

int psx_netplay_active(void)
{
    return g_host_fakes.netplay_active;
}

int psx_netplay_is_resimulating(void)
{
    return 0;
}

int psx_start_bisect_enabled(void)
{
    return 0;
}

void psx_start_bisect_log(const char *path, uint32_t, int32_t, int32_t, int32_t, int32_t, int, int, int)
{
    g_host_fakes.bisect_paths.push_back(path ? path : "");
}

int psx_start_consumer_enabled(void)
{
    return 0;
}

uint32_t psx_start_consumer_offline_frame(void)
{
    return 0;
}

void psx_start_consumer_note(int32_t, uint32_t, uint16_t)
{
}

int psx_rewind_is_open(void)
{
    return g_host_fakes.rewind_open;
}

int psx_rewind_toggle(void)
{
    // Counts the call without changing rewind_open, which stays as the test set it.
    ++g_host_fakes.rewind_toggles;
    return 1;
}

int psx_rewind_enabled(void)
{
    return g_host_fakes.rewind_enabled;
}

int psx_rewind_title_blocked(void)
{
    return g_host_fakes.rewind_title_blocked;
}

void psx_savestate_menu_set_state(int open, int)
{
    g_host_fakes.menu_states.push_back(open);
}

int psx_selfcheck_mash_override(uint16_t *buttons)
{
    // When it returns 0 the caller's word is untouched.
    if (!g_host_fakes.mash || !buttons)
        return 0;
    *buttons = g_host_fakes.mash_word;
    return 1;
}

void psx_selfcheck_note_pad(int32_t slot, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3,
                            uint8_t mode)
{
    g_host_fakes.noted_pads.push_back({slot, buttons, {a0, a1, a2, a3}, mode});
}

int psx_selfcheck_resim_active(void)
{
    return 0;
}

int psx_selfcheck_input_locked(void)
{
    return g_host_fakes.input_locked;
}
