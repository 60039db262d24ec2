// launcher/launcher_model.h — LauncherModel, the launcher's whole state between the host and the pages:
// built once from the host's settings block and descriptor, changed by the pages only through the
// launcher_model_* operations (which never fail and never allocate: out-of-range input is clamped or
// ignored), and copied back to the host at commit. UI thread only, except the job record.
#pragma once
#include "launcher/launcher_ng_capi.h"

#include <cstdint>

// One console row of the launcher library; constant.
struct LauncherPadButton {
    const char *name;
    int32_t index;
};

// One row of a profile's pad_modes table; pad_mode_count gives the number of rows.
struct LauncherPadMode {
    int32_t id;
    int32_t reserved[4];
    int32_t active_buttons;
};

// Declared ahead because the two types refer to each other: a profile's card_fallback takes a
// model, and the model holds a pointer to its profile.
struct LauncherModel;

// Constant data for one console, shared by pointer through the model's system_profile. Tables are
// stored as a pointer with a separate count, so a row added to a table must be matched in its
// count.
struct LauncherSystemProfile {
    const char *id;
    const char *display_name;
    const char *binds_id;
    const char *media_noun;
    const LauncherPadButton *pad_buttons;
    int32_t pad_button_count;
    const char *pad_image;
    const char *pad_image_analog;
    const char *pad_image_digital;
    int32_t bind_slots;           // keyboard slots per button in the binding table (2 for the PS1)
    int32_t pad_binds;            // the generic binding table has a gamepad column
    // Column-major means one column is listed from top to bottom before the next begins: with
    // layout_rows 3, entries 0 to 2 fill the first column and entry 4 is the second row of the
    // second column.
    const int32_t *layout_order;  // optional column-major order of the table's buttons
    int32_t layout_cols, layout_rows;
    const LauncherPadMode *pad_modes;
    int32_t pad_mode_count;
    // Nonzero makes launcher_model_pak_ports ignore the host's pak_ports and count the visible
    // players instead, still with a ceiling of 4.
    int32_t own_paks;
    int32_t save_kind;  // 2 memory cards, 1 battery save
    // Receives the model as const, so it can answer only through its return value, which has the
    // same 16-bit type as an entry of card_used_mask.
    uint16_t (*card_fallback)(const LauncherModel *model, int slot);
    int32_t ws_cells_offered;
    int32_t media_kind;  // 1 disc images
    // Has the same signature as the model's disc_verify callback, so either can fill the same
    // result structure from a path.
    int (*identify_fallback)(const char *path, MirselLauncherCDiscVerify *out);
    int32_t hotkey_mask;
    // The three panel lists have no count field beside them, unlike screen_kinds and
    // media_patterns below, so a loop over them cannot take its bound from this struct.
    const char *const *dashboard_panels;
    const char *const *settings_panels;
    const char *const *controller_panels;
    const char *const *screen_kinds;
    int32_t screen_kind_count;
    const char *const *media_patterns;
    int32_t media_pattern_count;
    const char *picker_label;
    // Exactly two labels belong to the profile; the model's field of the same name is a host list
    // of variable length with its own renderer_count.
    const char *renderer_labels[2];
    int32_t hide_sample_rate;
    const char *brand_image;
    const char *brand_image_alt;
    // Must not exceed k_launcher_max_players, because the model's per-player arrays have that many
    // entries and no more.
    int32_t max_players;
};

// The PlayStation row and the lookup by platform name.
extern const LauncherSystemProfile kSystemProfilePsx;
const LauncherSystemProfile *launcher_profile_for_platform(const char *platform_name, bool psx_capabilities,
                                                           bool have_descriptor);

// Sizes the first dimension of the per-player arrays in the model. One binding text table takes 8
// x 24 x 32 = 6144 bytes and there are three, so raising this makes the model noticeably larger.
inline constexpr int k_launcher_max_players = 8;
// Also the length of kPsxGamepadBindOrder, so changing it means changing that table together with
// the binding text arrays.
inline constexpr int k_launcher_pad_buttons = 24;
// Bounds disc_path_override and disc_label. The host's disc_count is a separate number, so an
// index into these two arrays has to be below 8 whatever the count says.
inline constexpr int k_launcher_max_discs = 8;
inline constexpr int k_launcher_hotkeys = 18;

// What the host's inspect_pak_save tells of a Transfer Pak's cartridge and its battery save.
struct LauncherTpakInfo {
    // lm_inspect_tpak zeroes the whole record before asking the host and again when the host
    // declines, so without a successful inspection this is 0 and the texts below are empty.
    int32_t identified;
    char display_name[64];
    char save_title[48];
    char save_id[32];
    int32_t cart_kind;  // 1..4
};
// The sum is 4 + 64 + 48 + 32 + 4 = 152 with no padding, since both integers fall on multiples of
// 4. A changed field stops the build here instead of letting the host write with a different
// layout.
static_assert(sizeof(LauncherTpakInfo) == 152, "the host fills 152 bytes");

// Pointer members refer to text, tables and functions that live elsewhere and must stay valid for
// as long as the model uses them. Character arrays are the model's own storage, so their declared
// size, less one for the terminator, is the longest text they can keep. The uint8_t members mostly
// serve as flags holding 0 or 1.
struct LauncherModel {
    // 1. host identity and cartridge-console state
    const char *title;         // "Unknown Game" when the host gives none
    const char *region_label;  // "" when none
    const char *platform_name;
    const char *platform_id;
    const char *rom_sidecar_name;  // "rom.cfg" when the host gives none
    // With msu1_offered at 0, launcher_model_toggle_msu1 leaves the setting as it is.
    uint8_t widescreen_offered, msu1_offered;
    // msu1_patch_path names the IPS patch that launcher_model_apply_msu1_patch reads next to the
    // selected ROM.
    const char *msu1_text, *msu1_patch_path;
    // msu1_prompt is 1 while the question about the patch is open. A successful patch or a skip
    // sets prompt to 0 and done to 1; a failed patch changes neither, so the user can try again or
    // skip.
    uint8_t msu1_prompt, msu1_done;
    // Null or empty turns the import and clear operations into no-ops. The backup they make has
    // the same path with ".bak" appended.
    const char *battery_save_path;
    // solar_offered guards the five solar setters: at 0 they ignore their input and the stored
    // settings stay as they were.
    uint8_t solar_offered, in_game, open_launcher_hotkey_offered, integer_scale_offered, hd_textures_offered;
    // A password lives either in a text file or as a record inside a save file. password_save_path
    // wins when both paths are set; the text path is used only while the save path is empty.
    const char *password_text_path, *password_label_default, *password_save_path, *password_label;
    // The size is the least length the save file is grown to, with 2048 used for zero or a
    // negative value. The offset is where the 22-byte record starts, counted from the beginning of
    // the file.
    int32_t password_save_size, password_offset;
    // Empty when no valid password could be read. From a save record it has the form
    // "1234-5678-1234", 14 characters; from a text file it is the first line as written.
    char password[128];
    // The two switches are kept here and not in settings. Each toggle passes both to
    // launcher_binds_set_zapper, so neither is sent without the current value of the other.
    uint8_t zapper_offered, zapper_mouse, zapper_crosshair;

    // 2. memory cards
    uint16_t card_used_mask[2];
    uint8_t card_created[2], card_valid[2], card_inspected[2];

    // 3. host callbacks
    int (*disc_verify)(const char *path, MirselLauncherCDiscVerify *out);
    int (*memcard_inspect)(const char *path, MirselLauncherCMemcard *out);
    int (*bios_verify)(const char *path, MirselLauncherCBiosVerify *out);
    // Receives the BIOS path together with the game path, so its answer can depend on the pair,
    // while bios_verify above sees the BIOS alone. The first argument carries the host's context
    // pointer.
    int (*bios_verify_for_game)(void *user, const char *bios_path, const char *game_path, MirselLauncherCBiosVerify *out);
    void *bios_verify_user;
    uint8_t host_persists_selection;
    void (*persist_selection)(void *user, const char *game_path, const char *bios_path);
    // Takes the complete list of disc paths with its count, where persist_selection takes a single
    // game path.
    void (*persist_disc_set)(void *user, const char *const *disc_paths, int count, const char *bios_path);
    void *persist_user;

    // 4. setup-host jobs
    int (*prepare_disc_a)(const char *input, char *output, char *message);
    // The type is taken from the descriptor's own member, so a changed signature in the C
    // interface carries over here without an edit, and a mismatched assignment fails to compile.
    decltype(MirselLauncherCHostDescriptor::prepare_disc_b) prepare_disc_b;
    decltype(MirselLauncherCHostDescriptor::rebuild) rebuild;
    decltype(MirselLauncherCHostDescriptor::pgo_optimize) pgo_optimize;
    decltype(MirselLauncherCHostDescriptor::fmv_timing_optimize) fmv_timing_optimize;
    decltype(MirselLauncherCHostDescriptor::bios_prepare) bios_prepare;
    // The descriptor names this pair toolchain_op_a and toolchain_op_b. The declared types record
    // which one belongs to which field, so keep the pairing when assigning them.
    decltype(MirselLauncherCHostDescriptor::toolchain_op_a) toolchain_install;
    decltype(MirselLauncherCHostDescriptor::toolchain_op_b) toolchain_versions;
    int (*toolchain_installed)(void);
    const char *(*toolchain_status)(void);
    const char *setup_title, *setup_text_a, *setup_text_d, *setup_text_e;
    const char *rebuild_text, *prepare_text, *prepare_status;
    const char *pgo_texts[2], *fmv_timing_texts[2];
    const char *bios_prepare_titles[2], *bios_prepare_buttons[2];
    uint8_t rebuild_offered, build_after_prepare, restart_after_rebuild, disc_prepare_required, toolchain_group;
    uint8_t media_prepared;
    char relaunch_path[512];

    // 5. frame-loop host text, accessory ports
    const char *boxart_path;
    // The host's limit on accessory ports. launcher_model_pak_ports takes the smaller of this and
    // the visible player count, then clamps to 0 to 4, so a negative value counts as none.
    int32_t pak_ports;
    // May be null, in which case no port is ever marked as inspected. A nonzero return means that
    // the host filled the record.
    decltype(MirselLauncherCHostDescriptor::inspect_pak_save) inspect_pak_save;
    // Four entries here, matched by the four in tpak_inspected and by the upper clamp in
    // launcher_model_pak_ports; the three have to change together.
    LauncherTpakInfo tpak_info[4];
    // 1 only after the host's callback accepted the port's current cartridge; test it before
    // relying on the matching tpak_info entry.
    uint8_t tpak_inspected[4];

    // 6. host lists
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_labels;
    int32_t renderer_count;
    // There is no count for the ids alone: renderer_count covers labels and ids, so entry i in
    // both lists has to mean the same renderer.
    const char *const *renderer_ids;
    const char *renderer_note;
    const char *const *resolution_labels;
    // Parallel to resolution_labels under the one resolution_count: the label at an index is what
    // the user sees and the value at that index is what it stands for.
    const int32_t *resolution_values;
    int32_t resolution_count;
    const char *resolution_note;

    // 7. offer switches, netplay and mods
    uint8_t bindings_editor_hidden, mouse_offered, motion_offered, scaling_filter_offered, affine_smoothing_offered,
        frame_blend_offered, run_ahead_offered, shaders_offered;
    uint8_t netplay_available, netplay_view_active;
    void (*view_changed)(int in_netplay);
    const char *const *netplay_views;
    int32_t netplay_view_count;
    uint8_t setup_wizard_offered, setup_always;
    const MirselLauncherCNetplayCallbacks *netplay;
    const MirselLauncherCModProvider *mods;
    uint32_t netplay_resume;
    char netplay_resume_lobby[96];
    const char *netplay_launch_request;

    // 8. cartridge patches
    uint8_t rom_patch_offered;
    // Entry 1 is used as a directory, not as text to show: launcher_model_prepare_rom_patch writes
    // the patched ROM cache there and refuses to work when it is empty.
    const char *rom_patch_texts[2];
    const char *rom_patch_default;
    // Holds the outcome of the last preparation or the reason a toggle was refused. Choosing or
    // clearing a patch empties it.
    char rom_patch_message[256];
    // Filled only once the patched file is in place under its final name, and emptied by any
    // change of patch. The preparation rejects paths of 512 characters or more, so what is stored
    // here is not cut short.
    char patched_rom_path[512];
    // Forty hexadecimal digits for the 20-byte digest, plus the terminator.
    char patched_rom_sha1[41];

    // 9. remaining capabilities
    const char *const *aspect_labels;
    int32_t aspect_count;
    uint8_t aspect_experimental, adaptive_view_offered;
    const char *aspect_row_label, *aspect_row_tooltip;
    const char *const *display_layouts;
    int32_t display_layout_count;
    uint8_t virtual_stylus_offered;
    uint8_t shortcuts_offered, assist_mode;
    const char *assist_text, *credits_text;
    const char *const *shortcut_labels;
    int32_t shortcut_count;
    // Eight entries each, while shortcut_count comes separately, so an index into these arrays
    // must be checked against 8 as well.
    int32_t shortcut_key_defaults[8], shortcut_pad_defaults[8];
    int32_t fast_forward_min, fast_forward_max;
    int32_t player_count;
    uint32_t rom_crc32;
    // A separate flag is needed because every 32-bit number, 0 included, is a possible CRC and
    // none can serve as "not given".
    uint8_t rom_crc32_known;
    // Points to consecutive raw digests of 32 bytes, so indexing advances 32 bytes at a time. The
    // SHA-1 list below is different: it holds pointers to hexadecimal strings, and null entries in
    // it are skipped.
    const uint8_t (*rom_sha256_list)[32];
    uint64_t rom_sha256_count;
    const char *const *rom_sha1_list;
    uint64_t rom_sha1_count;
    uint8_t pad_type_offered, analog_pads_offered;
    int32_t default_pad_mode;
    uint8_t controller_panel_hidden;
    int32_t aspect_mask;
    uint8_t window_size_offered, renderer_offered, resolution_offered, antialiasing_offered, texture_filter_offered,
        screen_model_offered, frame_interpolation_offered, spu_hq_offered, skip_fmv_offered, perspective_offered,
        rewind_offered, vsync_offered, fmv_filter_offered, scanlines_offered, display_aspect_offered;
    uint8_t identity_offered;
    const char *identity_text;
    const char *const *game_file_patterns;
    int32_t game_file_pattern_count;
    const char *game_file_filter_name;
    const char *const *bios_file_patterns;
    int32_t bios_file_pattern_count;
    const char *bios_filter_name;
    const char *bios_display_name;
    uint8_t bios_applies;
    uint8_t deadzone_step;
    const char *media_noun;  // "ROM" when the host gives none
    const char *const *language_labels;
    int32_t language_count;

    // 10.
    const LauncherSystemProfile *system_profile;

    // 11. game selection
    uint8_t rom_selected;
    // Still names the source image after a ROM patch, whose result goes to patched_rom_path. The
    // MSU-1 patch works differently: it selects its output as the new ROM.
    char rom_path[512];
    // The digest step writes this only when the host supplies a SHA-1 list. ROM patching needs it
    // for the cache file name, so without that list a patch is refused.
    char rom_sha1_hex[41];
    char rom_display_name[128];
    char rom_size_text[48];
    // Have to be 0 before a new image is digested: the searches for SHA-256 and SHA-1 do not run
    // when their flag is already set, and an unreadable file leaves all three unchanged.
    uint8_t rom_crc_ok, rom_sha256_ok, rom_sha1_ok;
    const MirselLauncherCDisc *discs;
    int32_t disc_count;
    int32_t disc_selected;
    // The model's own copies, one row per disc, kept apart from the host's constant list in discs,
    // which cannot be written through that pointer.
    char disc_path_override[k_launcher_max_discs][512];
    char disc_label[k_launcher_max_discs][32];
    char disc_serial[16];
    char disc_region[8];
    uint8_t disc_identified;
    int32_t disc_verdict;  // 0 not verified, 1 accepted, 2 with a warning, 3 not accepted
    int32_t disc_netplay_tracks;
    int32_t netplay_disc_ok;
    char disc_fingerprint[65];
    char disc_message[160];

    // 12., 13.
    MirselLauncherCSettings settings;
    MirselLauncherCSettings defaults;
    uint8_t defaults_present;
    uint8_t settings_file_active;

    // 14. page state
    int32_t view;
    int32_t exit_request;  // 0 none, 1 play, 2 closed, 3 relaunch
    int32_t config_player;
    uint8_t skip_confirm_pending, pgo_confirm_pending, fmv_timing_confirm_pending;
    uint8_t setup_wizard_open;
    int32_t wizard_step;
    uint8_t toolchain_auto_download, toolchain_present, toolchain_versions_known, toolchain_update_skipped;
    char toolchain_installed_version[64];
    char toolchain_latest_version[64];
    char toolchain_archive_path[512];
    uint8_t bios_ok, bios_flag, bios_needs_prepare;
    char bios_message[256];
    uint8_t bios_fixed, bios_rejected, bios_confirm_pending;
    char bios_pending_path[512];
    uint8_t bios_confirm_from_wizard, bios_previous_saved;
    char bios_previous_path[512];
    uint8_t bios_play_prompt;
    uint8_t job_running;
    float job_spinner;
    float job_progress;  // -1 when no fraction is known
    char job_title[128];
    char job_message[256];
    char job_error[256];
    // netplay and lobby page state (filled by the netplay pages)
    char np_lobby_name[96];
    char np_display_name[256];
    char np_host_port[16];
    char np_advertised_ip[64];
    char np_preferred_ip[64];  // the user's chosen address to advertise
    char np_lobby_url[256];
    uint8_t np_relay_host;     // 1 the host carries the match, 0 the lobby server relays it
    char np_direct_ip[64];
    char np_direct_port[16];
    int32_t np_room_max_players;
    int32_t np_prediction;
    uint8_t np_lobby_flag;
    uint8_t np_list_requested;
    uint8_t np_launch_request;
    uint8_t np_direct_lobby;
    uint8_t np_password_prompt_open;
    char np_status[160];
    char mod_status[256];
    // the Mods view: the detail panes' provider indices, the shared search and the page shown
    int32_t mod_package_selected;
    int32_t mod_feature_selected;
    char mod_search[96];
    uint8_t mods_page_packages;  // 1 the package page, 0 the feature page
    uint8_t restore_confirm_pending;
    uint8_t assist_enabled;  // the Assist Tools switch (the host reads it after launch)
    // Shares its player index with pad_display_name below, so the two should be updated together
    // when a player's device changes.
    int32_t pad_device_index[k_launcher_max_players];
    char pad_display_name[k_launcher_max_players][64];
    // capture state
    uint8_t capture_active;
    int32_t capture_button;
    int32_t capture_secondary;
    uint8_t capture_pad;
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_step;
    uint8_t capture_wait_release;
    uint8_t capture_mouse_ok;  // a keyboard slot's capture also takes a mouse button
    uint8_t camera_capture_active;
    int32_t camera_capture_index;
    uint8_t shortcut_capture;
    uint8_t hotkey_capture_active;
    int32_t hotkey_capture_index;

    // 15. binding display names (filled by the binding stores)
    char key_text[k_launcher_max_players][k_launcher_pad_buttons][32];
    char key_alt_text[k_launcher_max_players][k_launcher_pad_buttons][32];
    char pad_text[k_launcher_max_players][k_launcher_pad_buttons][32];
    char camera_key_text[12][32];
    char hotkey_text[k_launcher_hotkeys][32];
    char binds_error[160];  // why the last binding change did not reach its file (empty: it did)
    char extra_names[9][2][32];
};

// ---- initialisation, commit, views (launcher_model.cpp) ----
void launcher_model_init(LauncherModel *model, const MirselLauncherCSettings *settings,
                         const MirselLauncherCHostDescriptor *desc, const char *initial_path);
void launcher_model_commit(LauncherModel *model, MirselLauncherCSettings *out);
void launcher_model_set_view(LauncherModel *model, int view);
void launcher_model_open_config(LauncherModel *model, int player);
bool launcher_model_can_restore_defaults(const LauncherModel *model);
void launcher_model_request_restore_defaults(LauncherModel *model);
void launcher_model_cancel_restore_defaults(LauncherModel *model);
void launcher_model_restore_defaults(LauncherModel *model);
const char *launcher_view_name(int view);
const char *launcher_hotkey_name(int hotkey);
const char *launcher_button_name(int button);
const char *launcher_model_media_noun(const LauncherModel *model);  // the noun, "ROM" without one

// ---- game file, discs and BIOS (launcher_model_select.cpp) ----
void launcher_model_set_rom(LauncherModel *model, const char *path);
const char *launcher_model_rom_path(const LauncherModel *model);
const char *launcher_model_effective_rom_path(const LauncherModel *model);
int launcher_model_disc_count(const LauncherModel *model);
int launcher_model_disc_selected(const LauncherModel *model);
int launcher_model_disc_number(const LauncherModel *model, int i);
// Unlike the neighbouring disc getters, this one takes a model that it may modify, so code holding
// only a const model cannot call it.
const char *launcher_model_disc_label(LauncherModel *model, int i);
const char *launcher_model_disc_path(const LauncherModel *model, int i);
const char *launcher_model_disc_suggested_name(const LauncherModel *model, int i);
bool launcher_model_disc_ready(const LauncherModel *model, int i);
int launcher_model_discs_ready_count(const LauncherModel *model);
void launcher_model_select_disc(LauncherModel *model, int i);
void launcher_model_set_disc_path(LauncherModel *model, int i, const char *path);
int launcher_model_autofill_sibling_discs(LauncherModel *model);
void launcher_model_refresh_bios_status(LauncherModel *model);
void launcher_model_set_bios_path(LauncherModel *model, const char *path);
void launcher_model_request_bios_path(LauncherModel *model, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *model);
void launcher_model_bios_confirm_cancel(LauncherModel *model);
bool launcher_model_bios_applies(const LauncherModel *model);
bool launcher_model_bios_missing(const LauncherModel *model);
bool launcher_model_bios_blocks_play(const LauncherModel *model);
void launcher_model_bios_play_prompt(LauncherModel *model);
void launcher_model_bios_play_cancel(LauncherModel *model);
void launcher_model_bios_play_use_openbios(LauncherModel *model);
void launcher_model_bios_play_generate(LauncherModel *model);
bool launcher_model_can_launch(const LauncherModel *model);
bool launcher_model_netplay_disc_ok(const LauncherModel *model);
// False also when the host gave no digest to compare with, so a false result does not by itself
// mean that the ROM is a bad one.
bool launcher_model_rom_verified(const LauncherModel *model);

// ---- sidecar files and the launcher settings file (launcher_sidecars.cpp) ----
void lm_persist_setup_sidecars(LauncherModel *model);
// dir may be null: launcher_model_password_commit passes no directory and gives the full path as
// the name.
void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *value);
int lm_try_cached_rom_name(const char *name, char *out, size_t out_size);
int lm_same_cache_name(const char *a, const char *b);
void lm_persist_cart_rom(LauncherModel *model);
void launcher_settings_load(MirselLauncherCSettings *settings, const MirselLauncherCHostDescriptor *desc);
void launcher_settings_save(const MirselLauncherCSettings *settings, const MirselLauncherCSettings *baseline,
                            const MirselLauncherCHostDescriptor *desc);
// The folder of the running executable with a trailing '/', or "" when it cannot be read.
const char *lm_exe_dir(void);

// ---- setting setters and labels (launcher_model_settings.cpp) ----
void launcher_model_cycle_scale(LauncherModel *m);
const char *launcher_model_scale_label(const LauncherModel *m);
void launcher_model_set_scale(LauncherModel *m, int scale);
void launcher_model_toggle_filter(LauncherModel *m);
void launcher_model_cycle_scaling_filter(LauncherModel *m);
const char *launcher_model_scaling_filter_label(const LauncherModel *m);
void launcher_model_toggle_affine_filter(LauncherModel *m);
void launcher_model_toggle_frame_blend(LauncherModel *m);
void launcher_model_set_run_ahead(LauncherModel *m, int frames);
void launcher_model_toggle_widescreen(LauncherModel *m);
void launcher_model_toggle_adaptive_view(LauncherModel *m);
void launcher_model_cycle_view_mode(LauncherModel *m);
const char *launcher_model_view_mode_label(const LauncherModel *m);
void launcher_model_cycle_aspect(LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);
bool launcher_model_aspect_offered(const LauncherModel *m, int kind);
void launcher_model_cycle_display_layout(LauncherModel *m);
const char *launcher_model_display_layout_label(const LauncherModel *m);
void launcher_model_ws_cells_delta(LauncherModel *m, int delta);
const char *launcher_model_ws_cells_label(const LauncherModel *m);
void launcher_model_cycle_window_size(LauncherModel *m);
const char *launcher_model_window_size_label(const LauncherModel *m);
void launcher_model_cycle_fullscreen(LauncherModel *m);
const char *launcher_model_fullscreen_label(const LauncherModel *m);
void launcher_model_set_fullscreen(LauncherModel *m, int mode);
void launcher_model_toggle_fullscreen(LauncherModel *m);
bool launcher_model_renderer_offered(const LauncherModel *m);
int launcher_model_renderer_count(const LauncherModel *m);
const char *launcher_model_renderer_label_at(const LauncherModel *m, int i);
const char *launcher_model_renderer_label(const LauncherModel *m);
const char *launcher_model_renderer_note(const LauncherModel *m);
const char *launcher_model_renderer_id(const LauncherModel *m);
void launcher_model_set_renderer(LauncherModel *m, int i);
void launcher_model_set_renderer_id(LauncherModel *m, const char *id);
void launcher_model_toggle_renderer(LauncherModel *m);
void launcher_model_apply_renderer_settings(LauncherModel *m);
bool launcher_model_internal_resolution_offered(const LauncherModel *m);
int launcher_model_internal_resolution_count(const LauncherModel *m);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int i);
int launcher_model_internal_resolution_index(const LauncherModel *m);
const char *launcher_model_internal_resolution_label(const LauncherModel *m);
void launcher_model_set_internal_resolution(LauncherModel *m, int i);
const char *launcher_model_internal_resolution_note(const LauncherModel *m);
void launcher_model_apply_internal_resolution_settings(LauncherModel *m);
void launcher_model_cycle_supersampling(LauncherModel *m);
const char *launcher_model_supersampling_label(const LauncherModel *m);
void launcher_model_cycle_aa(LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);
void launcher_model_toggle_texture_filter(LauncherModel *m);
const char *launcher_model_texture_filter_label(const LauncherModel *m);
void launcher_model_cycle_fmv_filter(LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);
void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);
void launcher_model_toggle_geometry_correction(LauncherModel *m);
void launcher_model_toggle_perspective_texturing(LauncherModel *m);
bool launcher_model_geometry_correction_inert(const LauncherModel *m);
void launcher_model_cycle_screen_kind(LauncherModel *m);
const char *launcher_model_screen_kind_label(const LauncherModel *m);
void launcher_model_toggle_scanlines(LauncherModel *m);
void launcher_model_set_scanline_strength_pct(LauncherModel *m, int pct);
int launcher_model_scanline_strength_pct(const LauncherModel *m);
void launcher_model_toggle_integer_scale(LauncherModel *m);
void launcher_model_toggle_hdpack(LauncherModel *m);
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path);
void launcher_model_toggle_frame_interp(LauncherModel *m);
void launcher_model_cycle_interp_fps(LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);
void launcher_model_cycle_vsync(LauncherModel *m);
const char *launcher_model_vsync_label(const LauncherModel *m);
void launcher_model_set_vsync(LauncherModel *m, int mode);
void launcher_model_toggle_vsync(LauncherModel *m);
void launcher_model_toggle_spu_hq(LauncherModel *m);
void launcher_model_cycle_freq(LauncherModel *m);
const char *launcher_model_freq_label(const LauncherModel *m);
void launcher_model_volume_delta(LauncherModel *m, int delta);
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *m);
void launcher_model_toggle_rewind_enabled(LauncherModel *m);
void launcher_model_cycle_rewind_depth(LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
void launcher_model_cycle_rewind_interval(LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
void launcher_model_toggle_skip_fmv(LauncherModel *m);
void launcher_model_toggle_turbo_loads(LauncherModel *m);
void launcher_model_cycle_language(LauncherModel *m);
const char *launcher_model_language_label(const LauncherModel *m);
void launcher_model_cycle_deadzone_pct(LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value);
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);

// ---- memory cards, multitap, sources and capture (launcher_model_input.cpp) ----
void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path);
void launcher_model_new_memcard(LauncherModel *m, int slot, const char *path);
void lm_inspect_memcard(LauncherModel *m, int slot);
uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, int slot);
void launcher_model_toggle_memcard(LauncherModel *m, int slot);
bool launcher_model_multitap_available(const LauncherModel *m);
bool launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
// Also limits the accessory ports: launcher_model_pak_ports starts from this number, so hiding
// players hides their ports.
int launcher_model_visible_player_count(const LauncherModel *m);
bool launcher_model_multitap_analog_available(const LauncherModel *m);
bool launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);
int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag);
bool launcher_model_virtual_stylus_available(const LauncherModel *m);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *m);
void launcher_model_toggle_virtual_stylus(LauncherModel *m);
void launcher_model_cycle_player_src(LauncherModel *m, int player);
void launcher_model_set_source(LauncherModel *m, int player, int source, int device_index, const char *name,
                               const char *guid);
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode);
int launcher_model_active_button_count(const LauncherModel *m, int player);
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta);
void launcher_model_set_deadzone(LauncherModel *m, int player, int value);
void launcher_model_set_mouse_source(LauncherModel *m, bool on);
void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, int mouse_button, int pad_button);
const char *launcher_model_player_src_label(const LauncherModel *m, int player);
void launcher_model_begin_capture(LauncherModel *m, int button);
void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel *m, int button);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_begin_assist_capture(LauncherModel *m, int slot, bool pad);
void launcher_model_set_captured_key(LauncherModel *m, int key);
void launcher_model_set_captured_pad(LauncherModel *m, int pad_button);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_begin_hk_capture(LauncherModel *m, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_begin_camera_capture(LauncherModel *m, int index);
void launcher_model_cancel_camera_capture(LauncherModel *m);
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);
// The PlayStation pad buttons in Map All order.
extern const int kPsxGamepadBindOrder[k_launcher_pad_buttons];

// ---- other consoles' media and accessories (launcher_model_cart.cpp) ----
void lm_digest_cart_rom(LauncherModel *m);  // step 3 of set_rom for profiles whose media_kind is not 1
void launcher_model_import_sram(LauncherModel *m, const char *path);
// Removes the battery save after copying it to the ".bak" file, so the last save can still be
// recovered by hand.
void launcher_model_clear_sram(LauncherModel *m);
void launcher_model_toggle_msu1(LauncherModel *m);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path);
// Leaves the original ROM untouched: the result is written to a new file in the same folder, which
// then becomes the selected ROM.
void launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);
void launcher_model_set_solar_zip(LauncherModel *m, const char *text);
void launcher_model_set_solar_country(LauncherModel *m, const char *text);
void launcher_model_set_solar_source(LauncherModel *m, int live);
// Out-of-range steps are pulled to the nearest end of 0 to 8, so 12 is stored as 8.
void launcher_model_set_solar_manual_step(LauncherModel *m, int step);
// The stored value stays between 300 and 1200; 0 is therefore saved as 300.
void launcher_model_set_solar_full_sun(LauncherModel *m, int value);
int launcher_model_pak_ports(const LauncherModel *m);
// A nonempty path also switches the port on; an empty one removes the cartridge but leaves the
// switch as it was.
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *m, int port);
// False for a port that is not currently available, even if its stored switch is on.
bool launcher_model_tpak_enabled(const LauncherModel *m, int port);
void launcher_model_toggle_tpak(LauncherModel *m, int port);
void lm_inspect_tpak(LauncherModel *m, int port);
void launcher_model_password_reload(LauncherModel *m);
// Text for a save record must contain exactly twelve digits from 1 to 8, with blanks, line ends
// and hyphens ignored; anything else leaves the file alone.
void launcher_model_password_commit(LauncherModel *m, const char *text);
void launcher_model_toggle_zapper_mouse(LauncherModel *m);
void launcher_model_toggle_zapper_crosshair(LauncherModel *m);
void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *m);
void launcher_model_toggle_rom_patch(LauncherModel *m);
// Returns 1 when the launch may go on, which includes the case of no patch to apply, and 0 with
// the reason in rom_patch_message. After a 1, an empty patched_rom_path means that the source ROM
// is the one to run.
int launcher_model_prepare_rom_patch(LauncherModel *m);
