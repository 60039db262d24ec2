// launcher/launcher_pages.h — what the launcher shell uses of its pages: the settings, controller, mods and
// netplay pages (their own modules fill these), and the file pickers.
#pragma once
#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_mods.h"

#include <functional>
#include <string>
#include <vector>

// ---- pages and panels ----
void draw_settings(LauncherModel *model, const LauncherTheme &theme);
void draw_assist_tools(LauncherModel *model, const LauncherTheme &theme);
void panel_controller_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_save_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_video_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_system_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_identity_draw(LauncherModel *model, const LauncherTheme &theme);
bool avail_save(LauncherModel *model);
bool avail_tpak(LauncherModel *model);
bool avail_input(LauncherModel *model);
bool avail_system(LauncherModel *model);
bool avail_solar(LauncherModel *model);
bool avail_identity(LauncherModel *model);
void draw_save_row(LauncherModel *model, const LauncherTheme &theme);
// A controller port's accessory pak: the kind combo ("None", "Transfer Pak"), the Transfer Pak's body (its
// cartridge and battery save), and the body of the port's current kind (nothing for "None").
void pak_kind_picker(LauncherModel *model, int port, float width);
void pak_body_transfer(LauncherModel *model, const LauncherTheme &theme, int port);
void pak_body_draw(LauncherModel *model, const LauncherTheme &theme, int port);
// One memory-card slot of the save panel (0 or 1); its name (the file's, else "Memory Card N", at most 39
// characters) and how many of its 15 blocks are in use.
void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int slot);
void launcher_memcard_name(const LauncherModel *model, int slot, char *out, size_t size);
int launcher_memcard_used(const LauncherModel *model, int slot);
// New's pick: makes a fresh card at the path for the slot (true), else keeps the reason, which the slot shows
// under its buttons until the next pick of that slot works.
bool launcher_save_new_card(LauncherModel *model, int slot, const char *path);
const char *launcher_save_error(int slot);
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
// The mods pages' shared widgets: the author line with its links, one feature option row with its commit,
// and the integer and text widgets (true when the value buffer holds a new value to commit).
void draw_linkified_mod_author(const char *author, const MirselLauncherCModAuthorLink *links, int link_count,
                               const LauncherTheme &theme);
void draw_mod_feature_option(LauncherModel *model, const MirselLauncherCModFeature &feature,
                             const MirselLauncherCModOption &option);
bool draw_mod_integer_option(const MirselLauncherCModOption &option, char (&value_buffer)[128]);
bool draw_mod_text_option(const MirselLauncherCModOption &option, char (&value_buffer)[128]);
void draw_netplay(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_modals(LauncherModel *model, const LauncherTheme &theme);
const char *np_effective_name(LauncherModel *model);
void np_open_name_modal(LauncherModel *model);

// ---- the Settings view ----
extern bool g_settings_two_col;  // this frame's Settings view has two columns
void row_fullscreen(LauncherModel *model, const LauncherTheme &theme);
void row_window_scale(LauncherModel *model, const LauncherTheme &theme);
void row_run_ahead(LauncherModel *model, const LauncherTheme &theme);
void draw_aspect_row(LauncherModel *model, const LauncherTheme &theme);
void draw_display_controls(LauncherModel *model, const LauncherTheme &theme);
void draw_audio_controls(LauncherModel *model, const LauncherTheme &theme);

// ---- the shader row ----
struct ShaderPresetEntry {
    std::string name;  // "crt/crt-royale.glslp" reads "Crt Crt Royale"
    std::string path;  // full, '/' separators
};
extern std::vector<ShaderPresetEntry> g_shader_presets;
// assets/shaders under the executable's folder, computed once.
const std::string &launcher_shader_folder(void);
// The .glsl and .glslp files under a folder (none under a part starting with '_' or '.'), sorted by name.
void refresh_shader_presets_in(const std::string &folder, std::vector<ShaderPresetEntry> *out);
void refresh_shader_presets(void);
// The stored text names the preset's file: as it is (from the working directory) or under the executable's
// folder. An empty text never matches.
bool shader_path_matches(const char *preset_path, const char *stored);
// What a picked preset stores: relative to the working directory ("assets/shaders/..." on the SNES), else
// the full path.
std::string launcher_shader_store_text(const LauncherModel *model, const std::string &preset_path);
// "file://" and the absolute path with every byte but letters, digits, "/-._~" percent-encoded.
std::string launcher_file_url(const std::string &path);
// Creates the shader folder when missing and opens it in the file manager (no shell).
bool launcher_open_shader_folder(void);
void draw_shader_row(LauncherModel *model, const LauncherTheme &theme);
void draw_system_controls(LauncherModel *model, const LauncherTheme &theme);

// ---- player cards, input sources and the Controller view ----
void draw_player_panel(LauncherModel *model, const LauncherTheme &theme, int player, float width);
// The items of a source combo's popup (between its begin and end).
void draw_source_selectables(LauncherModel *model, int player);
void draw_controller_config_view(LauncherModel *model, const LauncherTheme &theme);
// Once a frame, after the pads are polled: a running gamepad capture takes the first button held, or else
// an axis pushed past half, from the Controller view's player's pad (a shortcut capture: player 1's, and the
// buttons pressed together, as one button or a chord, once all are let go), once that pad has been let go;
// Map All then moves on, any other capture ends.
void launcher_capture_pad_step(LauncherModel *model);
// A key press while a key, hotkey or camera capture runs (SDL key code, scancode, modifiers): Escape cancels
// every capture, Backspace unbinds the target, another key binds it (Map All then moves on).
void launcher_capture_key(LauncherModel *model, int keycode, int scancode, int mod, bool repeat);
// A mouse button press (SDL's 1..5) while a keyboard slot's capture runs binds "Mouse1".."Mouse5" there.
void launcher_capture_mouse(LauncherModel *model, int button);
// Player cards per row: as many 300-wide cards as fit, 1..players.
int launcher_card_columns(float avail, float spacing, int players);
// The Hotkeys panel: the mask of hotkeys it shows (the profile's, with the host's solar and open-launcher
// keys), and its columns for a width (one per 280 pixels, 1..3).
int launcher_hotkeys_shown(const LauncherModel *model);
int launcher_hotkey_columns(float width);

// One device a gamepad source may name: a remembered profile, the player's own device, or a connected pad.
struct LauncherSourceEntry {
    char id[40];
    char name[64];     // "Controller" for an empty name or "Gamepad"
    int32_t instance;  // 0 when not connected
    bool connected;
    bool held;  // another visible player's gamepad: one device feeds one player
};
// The player's device list in the order shown, without repeats; the count written (at most capacity).
int launcher_source_list(const LauncherModel *model, int player, const LauncherPad *pads, int count,
                         LauncherSourceEntry *out, int capacity);

// The text of a gamepad binding code: 1..99 a button (code - 1), 100..999 an axis direction ((code - 100) / 2,
// odd +), 1000 and up a chord of the buttons set in (code - 1000); "(unbound)" otherwise.
void settings_pad_label(int code, char *out, size_t size);
// SDL's short name of a gamepad button, with select, l1, r1, l3, r3 for the PlayStation's words.
const char *settings_pad_button_label(int button);
// Shortcut tables get a Controller column (for the PlayStation: player 1's gamepad is connected).
bool assist_pad_column_available(const LauncherModel *model);
// A shortcut's controller code into 112 bytes; a PlayStation single button reads "select + ...".
void assist_pad_label(const LauncherModel *model, int code, char *out);
void draw_assist_pad_chord_hint(const LauncherModel *model, const LauncherTheme &theme);

// ---- file pickers ----
struct PickRequest {
    int32_t kind = 0;  // 0 open a file, 1 save a file, 2 choose a folder
    std::string title;
    std::vector<std::string> patterns;
    std::string filter_name;
    std::string start_path;
    bool embedded = false;
    std::function<void(const char *path)> on_pick;  // null path: cancelled
};

// Desktop dialogs (zenity, kdialog): 1 picked, 0 cancelled or refused by the filter, -1 none could run.
bool launcher_native_file_picker_available(void);
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                           char *out, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                                char *out, size_t size);
int launcher_try_pick_folder(const char *title, char *out, size_t size);
bool launcher_pick_file(const char *title, const char *const *patterns, int count, const char *filter_name, char *out,
                        size_t size);
bool launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *filter_name,
                             char *out, size_t size);
bool launcher_pick_folder(const char *title, char *out, size_t size);
bool launcher_pick_rom(char *out, size_t size);
// Runs the picker self-test when MIRSEL_UI_PICKER_SELFTEST asks for it; true when it ran.
bool launcher_file_picker_selftest(void);

// Pick requests and the built-in browser.
void ui_pick(LauncherModel *model, PickRequest request);
void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns, const char *filter_name,
                  std::function<void(const char *)> on_pick);
void ui_pick_folder(LauncherModel *model, const char *title, std::function<void(const char *)> on_pick);
void open_builtin_picker(LauncherModel *model, PickRequest request);
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool in_popup);
bool builtin_picker_matches(const char *path);
void builtin_picker_finish(const char *path);
bool builtin_picker_active(void);
bool builtin_picker_embedded(void);
extern bool g_native_picker_failed;

// The built-in browser's one pick at a time, reset after each finished pick.
struct BuiltinPickerState {
    bool active = false;
    bool embedded = false;
    bool focus_name = false;  // the file field takes the keyboard on the next frame
    int32_t kind = 0;
    char title[96] = "Select file";
    char folder[1024] = {};   // the listed folder, editable
    char name[1024] = {};     // the selected or typed file
    char message[256] = {};   // the current error or hint
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string filter_name;
    std::function<void(const char *path)> on_pick;
};
struct PickerEntry {
    std::string path;
    bool is_dir = false;
};
// The state the browser's widgets show and edit.
BuiltinPickerState &builtin_picker_state(void);
// The listed folder's rows, folders first, then by lower-cased name; sets the message when it cannot be read.
void builtin_picker_list(std::vector<PickerEntry> *rows);
// The action button: true when the pick finished, else the message says why not.
bool builtin_picker_act(bool in_popup);

// Game, disc-slot and BIOS requests.
PickRequest rom_pick_request(LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *filter_name, bool embedded);
void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_name, bool embedded);
void request_disc_slot_picker(LauncherModel *model, int slot, const char *title, const char *const *patterns,
                              int count, const char *filter_name, bool embedded);
void request_bios_picker(LauncherModel *model, const char *title, bool embedded);
// MIRSEL_UI_BUILTIN_FILE_PICKER forces the built-in browser (any value but "", "0", "false", "FALSE").
bool launcher_builtin_picker_forced(void);
