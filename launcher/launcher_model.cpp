// launcher/launcher_model.cpp — the system profiles, building the model from the host's records, commit,
// views and the fixed name tables.
#include "launcher/launcher_model.h"

#include "launcher/launcher_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns the host's descriptor and stored settings into one ready LauncherModel and holds the
// console profile tables that shape it. launcher_model_init wipes the model, copies the
// descriptor, loads the settings, picks a profile by platform name and then forces stored values
// into the ranges that host and profile allow. The steps build on each other: offers and counts
// come before the settings checks, the profile before pad modes and display, and the game file and
// BIOS status before the setup wizard decision. Afterwards the view, restore and commit functions
// work on that same model, and the name functions turn indices into labels.
const LauncherPadButton kPsxPadButtons[k_launcher_pad_buttons] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},         {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};

// The cartridge consoles' buttons, in the order of each console's binding store.
const LauncherPadButton kTwelveButtons[12] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// This list has ten entries where kTwelveButtons has twelve: there is no X or Y, so L moves from 8
// to 6 and Start from 10 to 8. An index from one console's list must not be used with another's.
const LauncherPadButton kGbaButtons[10] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
const LauncherPadButton kEightButtons[8] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
// The numbers follow this console's own order, in which the face buttons come first and the D-pad
// starts at 4 instead of 0.
const LauncherPadButton kN64Buttons[18] = {
    {"A", 0},          {"B", 1},           {"Z", 2},          {"Start", 3},       {"D-Pad Up", 4},
    {"D-Pad Down", 5}, {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},          {"R", 9},
    {"C-Up", 10},      {"C-Down", 11},     {"C-Left", 12},    {"C-Right", 13},    {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};
const LauncherPadButton kGenesisButtons[12] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},     {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10},    {"Mode", 11},
};
// The six-button pad in three columns: the D-pad, A B C Start, X Y Z Mode.
const int32_t kGenesisLayout[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The panel lists carry no count and end with nullptr, so a new panel has to go in before that
// last entry.
const char *const kPsxDashboard[] = {"game", "controller", "save", nullptr};
const char *const kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char *const kControllerPanels[] = {"controller_config", nullptr};
const char *const kCartDashboard[] = {"game", "controller", "save", "tpak", nullptr};
const char *const kCartSettings[] = {"video", "audio", "input", "solar", "hotkeys", nullptr};
// Unlike the panel lists, the pattern lists have no end marker. Their length is passed by hand as
// the pattern count, so adding an entry here also means raising the number in the profile that
// uses it.
const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.chd"};
const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char *const kNesPatterns[] = {"*.nes"};
const char *const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kNdsPatterns[] = {"*.nds", "*.srl"};
// The position in this list is the value kept in screen_kind. Five entries allow 0 to 4, and
// reordering them would change what a stored setting selects.
const char *const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char *const kGbScreens[] = {"DMG", "Game Boy Pocket", "Game Boy Light", "Black & White", "Amber (Phosphor)",
                                  "Super Game Boy", "Super Game Boy (No Border)"};
// The first entry is also the fallback: launcher_model_init gives a player its id when the stored
// pad mode matches neither entry. The array length is repeated in pad_mode_count.
const LauncherPadMode kGenesisPadModes[2] = {{3, {}, 8}, {6, {}, 12}};

// Bit n stands for entry n of launcher_hotkey_name. 181137 is 0x2C391, which sets bits 0, 4, 7, 8,
// 9, 14, 15 and 17; bit 14, for example, is Rewind.
constexpr int32_t kPsxHotkeyMask = 181137;  // Fullscreen, Fast-forward, volume, FPS, Rewind, states, toggle

// Builds the profile shared by the cartridge consoles; rows that differ adjust the returned copy.
// N is deduced from the button array, so the button count cannot drift from the table, while the
// pattern and screen counts are passed by hand and must match their lists.
template <size_t N>
LauncherSystemProfile cart_row(const char *id, const char *name, const char *binds,
                               const LauncherPadButton (&buttons)[N], int players, const char *const *patterns,
                               int pattern_count, const char *const *screens, int screen_count)
{
    // Value initialisation zeroes whatever is not set below, such as pad_modes, layout_order and
    // own_paks. Later code relies on this, for example when it tests pad_modes for null.
    LauncherSystemProfile p{};
    p.id = id;
    p.display_name = name;
    p.binds_id = binds;
    p.media_noun = "ROM";
    p.pad_buttons = buttons;
    p.pad_button_count = int32_t(N);
    p.pad_image = "pad.tga";
    // One binding slot is the common case; the two Game Boy rows raise it to 2 after this call.
    p.bind_slots = 1;
    p.save_kind = 1;
    p.media_kind = 0;
    // 0x7FF sets bits 0 to 10, which run from Fullscreen to Toggle renderer in
    // launcher_hotkey_name. The solar, rewind, save state, launcher and fast-forward toggle
    // entries start at bit 11 and stay out.
    p.hotkey_mask = 0x7FF;
    p.dashboard_panels = kCartDashboard;
    p.settings_panels = kCartSettings;
    p.controller_panels = kControllerPanels;
    p.screen_kinds = screens;
    p.screen_kind_count = screen_count;
    p.media_patterns = patterns;
    p.media_pattern_count = pattern_count;
    p.picker_label = "ROM";
    p.brand_image = "brand_mark.tga";
    p.max_players = players;
    return p;
}

// Ties one profile to the platform names that select it. Unused name places are null, and the
// lookup stops at the first null or after five names.
struct ProfileRow {
    const char *names[5];
    LauncherSystemProfile profile;
};

// Returns the table of non-PlayStation profiles, which ends with a row whose first name is null.
// The table is a function-local static: it is built on the first call and stays put, so pointers
// to its profiles remain valid while the program runs.
const ProfileRow *profile_rows()
{
    // The SNES row has to stay first because snes_profile takes index 0. The order of the others
    // does not affect the lookup, since whole names are compared: "GAME BOY COLOR" cannot match
    // the "GAME BOY" row.
    static const ProfileRow rows[] = {
        {{"SUPER NINTENDO"}, [] {
             LauncherSystemProfile p =
                 cart_row("snes", "SUPER NINTENDO", nullptr, kTwelveButtons, 2, kSnesPatterns, 4, nullptr, 0);
             p.pad_binds = 1;
             return p;
         }()},
        {{"NINTENDO 64"}, [] {
             LauncherSystemProfile p =
                 cart_row("n64", "NINTENDO 64", "n64", kN64Buttons, 4, kN64Patterns, 3, nullptr, 0);
             p.own_paks = 1;
             p.pad_binds = 1;
             return p;
         }()},
        {{"SEGA GENESIS", "GENESIS"}, [] {
             LauncherSystemProfile p = cart_row("genesis", "SEGA GENESIS", "genesis", kGenesisButtons, 4,
                                                kGenesisPatterns, 4, nullptr, 0);
             p.pad_binds = 1;
             // Columns times rows must equal the twelve entries of the layout. Read in columns of
             // four, entries 4 to 7 are A, B, C and Start.
             p.layout_order = kGenesisLayout;
             p.layout_cols = 3;
             p.layout_rows = 4;
             p.pad_modes = kGenesisPadModes;
             p.pad_mode_count = 2;
             p.ws_cells_offered = 1;
             return p;
         }()},
        {{"GAME BOY ADVANCE"},
         cart_row("gba", "GAME BOY ADVANCE", "gba", kGbaButtons, 1, kGbaPatterns, 3, kGbaScreens, 5)},
        {{"NINTENDO ENTERTAINMENT SYSTEM", "NINTENDO", "FAMICOM", "FAMICOM DISK SYSTEM"}, [] {
             LauncherSystemProfile p =
                 cart_row("nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", kEightButtons, 4, kNesPatterns, 1, nullptr, 0);
             p.renderer_labels[0] = "Accelerated";
             p.renderer_labels[1] = "Software";
             p.hide_sample_rate = 1;
             return p;
         }()},
        {{"GAME BOY COLOR"}, [] {
             LauncherSystemProfile p = cart_row("gbc", "GAME BOY COLOR", "gbc", kEightButtons, 1, kGbPatterns, 3,
                                                kGbScreens, 7);
             p.bind_slots = 2;
             return p;
         }()},
        {{"GAME BOY"}, [] {
             LauncherSystemProfile p =
                 cart_row("gb", "GAME BOY", "gb", kEightButtons, 1, kGbPatterns, 3, kGbScreens, 7);
             p.bind_slots = 2;
             return p;
         }()},
        {{"NINTENDO DS"}, [] {
             LauncherSystemProfile p =
                 cart_row("nds", "NINTENDO DS", "nds", kTwelveButtons, 1, kNdsPatterns, 2, nullptr, 0);
             p.hide_sample_rate = 1;
             return p;
         }()},
        {{"MASTER SYSTEM"}, cart_row("smsgg", "MASTER SYSTEM", nullptr, kTwelveButtons, 2, nullptr, 0, nullptr, 0)},
        {{"VIRTUAL BOY"}, cart_row("vb", "VIRTUAL BOY", nullptr, kTwelveButtons, 2, nullptr, 0, nullptr, 0)},
        {{nullptr}, {}},
    };
    return rows;
}

// This is also the fallback profile, both when there is no descriptor and when an unknown platform
// shows no PlayStation features.
const LauncherSystemProfile &snes_profile() { return profile_rows()[0].profile; }

// Limits v to lo..hi, both ends included. The three arguments must have the same type, and lo must
// not exceed hi; callers that pass count - 1 as hi first make sure the count is at least 1.
template <class T>
T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Reduces a host integer to exactly 0 or 1 before it is stored in a byte. Plain narrowing would
// turn 256 into 0, which would read as not offered.
uint8_t flag(int32_t v) { return v ? 1 : 0; }

// A list counts as given only when it has both a pointer and a positive count, so either one alone
// leaves the model's zeroed pair untouched.
bool list_present(const void *list, int32_t count) { return list && count > 0; }

// Copies the descriptor into the model, replacing missing values and limiting counts. The model
// must already be zeroed, because lists and wizard fields are written only under a condition.
// Strings and lists are mostly taken over as pointers, so the host's data has to outlive the
// model's use of them.
void copy_descriptor(LauncherModel *m, const MirselLauncherCHostDescriptor *d)
{
    m->title = d->game_title ? d->game_title : "Unknown Game";
    m->region_label = d->game_region ? d->game_region : "";
    m->platform_name = d->platform_name;
    m->platform_id = d->platform_id;
    m->rom_sidecar_name = launcher_empty(d->rom_sidecar_name) ? "rom.cfg" : d->rom_sidecar_name;
    m->widescreen_offered = flag(d->widescreen_offered);
    m->msu1_offered = flag(d->msu1_offered);
    m->msu1_text = d->msu1_text;
    m->msu1_patch_path = d->msu1_patch_path;
    m->battery_save_path = d->battery_save_path;
    m->solar_offered = flag(d->solar_offered);
    m->in_game = flag(d->in_game);
    m->open_launcher_hotkey_offered = flag(d->open_launcher_hotkey_offered);
    m->integer_scale_offered = flag(d->integer_scale_offered);
    m->hd_textures_offered = flag(d->hd_textures_offered);
    m->password_text_path = d->password_text_path;
    m->password_label_default = d->password_label_default;
    m->password_save_path = d->password_save_path;
    m->password_label = d->password_label;
    m->password_save_size = d->password_save_size;
    m->password_offset = d->password_offset;
    m->zapper_offered = flag(d->zapper_offered);

    m->disc_verify = d->disc_verify;
    m->memcard_inspect = d->memcard_inspect;
    m->bios_verify = d->bios_verify;
    m->bios_verify_for_game = d->bios_verify_for_game;
    m->bios_verify_user = d->bios_verify_user;
    m->host_persists_selection = flag(d->host_persists_selection);
    m->persist_selection = d->persist_selection;
    m->persist_disc_set = d->persist_disc_set;
    m->persist_user = d->persist_user;

    // The setup host's callbacks exist only with the wizard; the FMV optimisations in any case.
    m->setup_wizard_offered = flag(d->setup_wizard);
    // Without the wizard these fields keep the zeros from launcher_model_init. That includes
    // toolchain_group, so the later toolchain step is skipped as well.
    if (m->setup_wizard_offered) {
        m->prepare_disc_a = d->prepare_disc_a;
        m->prepare_disc_b = d->prepare_disc_b;
        m->rebuild = d->rebuild;
        m->bios_prepare = d->bios_prepare;
        m->toolchain_install = d->toolchain_op_a;
        m->toolchain_versions = d->toolchain_op_b;
        m->toolchain_installed = d->toolchain_present;
        m->toolchain_status = d->toolchain_status;
        m->setup_title = d->setup_title;
        m->setup_text_a = d->setup_text_a;
        m->setup_text_d = d->setup_text_d;
        m->setup_text_e = d->setup_text_e;
        m->rebuild_text = d->rebuild_text;
        m->prepare_text = d->prepare_text;
        m->prepare_status = d->prepare_status;
        for (int i = 0; i < 2; ++i) {
            m->bios_prepare_titles[i] = d->bios_prepare_titles[i];
            m->bios_prepare_buttons[i] = d->bios_prepare_buttons[i];
        }
        m->rebuild_offered = flag(d->rebuild_offered);
        m->build_after_prepare = flag(d->prepare_switch);
        m->restart_after_rebuild = flag(d->setup_switch_a);
        m->disc_prepare_required = flag(d->disc_prepare_required);
        m->toolchain_group = flag(d->toolchain_step);
        m->setup_always = flag(d->setup_always);
    }
    m->pgo_optimize = d->pgo_optimize;
    m->fmv_timing_optimize = d->fmv_timing_optimize;
    for (int i = 0; i < 2; ++i) {
        m->pgo_texts[i] = d->pgo_texts[i];
        m->fmv_timing_texts[i] = d->fmv_timing_texts[i];
    }

    m->boxart_path = d->boxart_path;
    m->pak_ports = clamp(d->pak_ports, 0, 4);
    m->inspect_pak_save = d->inspect_pak_save;

    // Pointer and count are set together or not at all, so later code can take a non-null list to
    // have at least one entry. The other guarded lists below follow the same rule.
    if (list_present(d->audio_devices, d->audio_device_count)) {
        m->audio_devices = d->audio_devices;
        m->audio_device_count = d->audio_device_count;
    }
    m->renderer_labels = d->renderer_labels;
    m->renderer_count = d->renderer_count;
    m->renderer_ids = d->renderer_ids;
    m->renderer_note = d->renderer_note;
    // Labels and values run in parallel under one count, so the list is dropped if either array is
    // missing.
    if (list_present(d->resolution_labels, d->resolution_count) && d->resolution_values) {
        m->resolution_labels = d->resolution_labels;
        m->resolution_values = d->resolution_values;
        m->resolution_count = d->resolution_count;
    }
    m->resolution_note = d->resolution_note;

    m->bindings_editor_hidden = flag(d->bindings_editor_hidden);
    m->mouse_offered = flag(d->mouse_source_offered);
    m->motion_offered = flag(d->motion_offered);
    m->scaling_filter_offered = flag(d->scaling_filter_offered);
    m->affine_smoothing_offered = flag(d->affine_smoothing_offered);
    m->frame_blend_offered = flag(d->frame_blend_offered);
    m->run_ahead_offered = flag(d->run_ahead_offered);
    m->shaders_offered = flag(d->shaders_offered);
    m->netplay = d->netplay;
    // Both the offer and the callback table are needed. Code that finds netplay_available set can
    // therefore rely on the netplay pointer being non-null.
    m->netplay_available = flag(d->netplay_offered && d->netplay);
    if (d->netplay && d->netplay->get_lobby_url)
        launcher_copy(m->np_lobby_url, d->netplay->get_lobby_url(d->netplay->user_data));
    m->view_changed = d->view_changed;
    // Reads netplay_available, so it has to follow the line that sets it. At most 16 views are
    // kept.
    if (m->netplay_available && list_present(d->netplay_views, d->netplay_view_count)) {
        m->netplay_views = d->netplay_views;
        m->netplay_view_count = clamp(d->netplay_view_count, 0, 16);
    }
    m->mods = d->mods;
    m->netplay_resume = d->netplay_resume;
    launcher_copy(m->netplay_resume_lobby, d->netplay_resume_lobby);
    m->netplay_launch_request = d->netplay_launch_request;

    m->rom_patch_offered = flag(d->rom_patch_offered);
    m->rom_patch_texts[0] = d->rom_patch_texts[0];
    m->rom_patch_texts[1] = d->rom_patch_texts[1];
    m->rom_patch_default = d->rom_patch_default;

    if (list_present(d->aspect_labels, d->aspect_count)) {
        m->aspect_labels = d->aspect_labels;
        m->aspect_count = d->aspect_count;
    }
    m->aspect_experimental = flag(d->aspect_experimental);
    m->adaptive_view_offered = flag(d->adaptive_view_offered);
    m->aspect_row_label = d->aspect_row_label;
    m->aspect_row_tooltip = d->aspect_row_tooltip;
    if (list_present(d->display_layouts, d->display_layout_count)) {
        m->display_layouts = d->display_layouts;
        m->display_layout_count = d->display_layout_count;
    }
    m->virtual_stylus_offered = flag(d->virtual_stylus_offered);
    m->shortcuts_offered = flag(d->shortcuts_offered);
    m->assist_mode = flag(d->assist_mode);
    m->assist_text = d->assist_text;
    m->credits_text = d->credits_text;
    m->shortcut_labels = d->shortcut_labels;
    // The limit of 8 bounds the loop in launcher_model_init that fills in missing shortcuts.
    // Without labels the count is 0 and that loop does nothing.
    m->shortcut_count = m->shortcut_labels ? clamp(d->shortcut_count, 0, 8) : 0;
    // A minimum below 1 becomes 2, and a maximum that is not above the minimum is raised to it.
    // Input 0 and 0 gives 2 and 2; 4 and 3 gives 4 and 4. The later clamp of the stored speed
    // needs this ordering.
    m->fast_forward_min = d->fast_forward_min < 1 ? 2 : d->fast_forward_min;
    m->fast_forward_max = d->fast_forward_max > m->fast_forward_min ? d->fast_forward_max : m->fast_forward_min;
    // Zero means the host gave no number and becomes 2, while other values are limited to 1..8: -3
    // gives 1 and 12 gives 8. The profile may lower the result further in launcher_model_init.
    m->player_count = d->player_count == 0 ? 2 : clamp(d->player_count, 1, 8);
    m->rom_crc32 = d->rom_crc32;
    m->rom_crc32_known = flag(d->rom_crc32_known);
    // List and count are cleared together: a zero count drops the list, and a null list then
    // forces the count to 0.
    m->rom_sha256_list = d->rom_sha256_count ? d->rom_sha256_list : nullptr;
    m->rom_sha256_count = m->rom_sha256_list ? d->rom_sha256_count : 0;
    m->rom_sha1_list = d->rom_sha1_count ? d->rom_sha1_list : nullptr;
    m->rom_sha1_count = m->rom_sha1_list ? d->rom_sha1_count : 0;
    m->pad_type_offered = flag(d->pad_type_offered);
    m->analog_pads_offered = flag(d->analog_pads_offered);
    m->default_pad_mode = clamp(d->default_pad_mode, 0, 2);
    m->controller_panel_hidden = flag(d->controller_panel_hidden);
    m->aspect_mask = d->aspect_modes;
    m->window_size_offered = flag(d->window_size_offered);
    m->renderer_offered = flag(d->renderer_offered);
    m->resolution_offered = flag(d->resolution_offered);
    m->antialiasing_offered = flag(d->antialiasing_offered);
    m->texture_filter_offered = flag(d->texture_filter_offered);
    m->screen_model_offered = flag(d->screen_model_offered);
    m->frame_interpolation_offered = flag(d->frame_interpolation_offered);
    m->spu_hq_offered = flag(d->spu_hq_offered);
    m->skip_fmv_offered = flag(d->skip_fmv_offered);
    m->perspective_offered = flag(d->perspective_textures_offered);
    m->rewind_offered = flag(d->rewind_offered);
    m->vsync_offered = flag(d->vsync_offered);
    m->fmv_filter_offered = flag(d->fmv_filter_offered);
    m->scanlines_offered = flag(d->scanlines_offered);
    m->display_aspect_offered = flag(d->display_aspect_offered);
    m->identity_offered = flag(d->identity_offered);
    m->identity_text = d->identity_text;
    if (list_present(d->game_file_patterns, d->game_file_pattern_count)) {
        m->game_file_patterns = d->game_file_patterns;
        m->game_file_pattern_count = d->game_file_pattern_count;
    }
    m->game_file_filter_name = d->game_file_filter_name;
    if (list_present(d->bios_file_patterns, d->bios_file_pattern_count)) {
        m->bios_file_patterns = d->bios_file_patterns;
        m->bios_file_pattern_count = d->bios_file_pattern_count;
    }
    m->bios_filter_name = d->bios_filter_name;
    m->bios_display_name = d->bios_display_name;
    m->bios_applies = flag(d->bios_selectable);
    m->deadzone_step = flag(d->deadzone_step);
    m->media_noun = d->media_noun ? d->media_noun : "ROM";
    if (list_present(d->language_labels, d->language_count)) {
        m->language_labels = d->language_labels;
        m->language_count = d->language_count;
    }
    // The disc table: only when its first entry has a path; then its leading entries with a path.
    if (d->discs && d->disc_count >= 1 && !launcher_empty(d->discs[0].path)) {
        m->discs = d->discs;
        // Counting stops at the first entry without a path, so a gap hides what follows it. With
        // paths on entries 0, 1 and 3 but none on 2, disc_count becomes 2.
        int n = 0;
        while (n < d->disc_count && n < k_launcher_max_discs && !launcher_empty(d->discs[n].path))
            ++n;
        m->disc_count = n;
    }
}

// Step 17: display settings forced into what the host offers.
void normalise_display(LauncherModel *m)
{
    MirselLauncherCSettings &s = m->settings;
    // A label list from the host takes priority over the aspect mask. With neither of them, the
    // stored aspect is left as it is.
    if (m->aspect_labels) {
        s.display_aspect = clamp(s.display_aspect, 0, m->aspect_count - 1);
    } else if (m->aspect_mask) {
        int v = s.display_aspect;
        if (v < 1)
            v = 0;
        else if (v > 2)
            v = 2;
        // Mode 0 is accepted whatever the mask says; modes 1 and 2 need their own bit, 2 or 4. A
        // stored 2 with mask 2 is not offered and falls back to 1, and a stored 1 with mask 4
        // falls back to 0.
        const bool offered = v == 0 || (m->aspect_mask & (1 << v));
        if (!offered)
            v = (m->aspect_mask & 2) && v != 1 ? 1 : 0;
        s.display_aspect = v;
    }
    s.display_layout = m->display_layouts ? clamp(s.display_layout, 0, m->display_layout_count - 1) : 0;
    if (m->window_size_offered) {
        // An unlisted width is not rounded to the nearest choice: 1366 becomes 960, not 1280.
        const int w = s.window_width;
        if (w != 960 && w != 1280 && w != 1600 && w != 1920)
            s.window_width = 960;
    }
    if (m->resolution_offered) {
        if (s.supersampling == 0)
            s.supersampling = 1;
        s.supersampling = clamp(s.supersampling, 1, 4);
    }
    launcher_model_apply_internal_resolution_settings(m);
    // A profile that names its screens sets the range, for example 0 to 4 for the Game Boy
    // Advance. Profiles without such a list, PlayStation among them, use four kinds, 0 to 3.
    const int kinds = m->system_profile && m->system_profile->screen_kind_count > 0
                          ? m->system_profile->screen_kind_count
                          : 4;
    s.screen_kind = clamp(s.screen_kind, 0, kinds - 1);
    s.texture_filter = s.texture_filter ? 1 : 0;
    // Out-of-range values go to 4 instead of the nearest end, so a zero-filled settings record
    // starts with filter 4.
    if (s.fmv_filter < 1 || s.fmv_filter > 4)
        s.fmv_filter = 4;
    if (m->renderer_offered)
        launcher_model_apply_renderer_settings(m);
    if (m->frame_interpolation_offered) {
        // Here 0 is a valid choice as well as the fallback, so an unlisted rate such as 60 becomes
        // 0.
        const int f = s.interpolation_fps;
        if (f != 0 && f != 90 && f != 120 && f != 144 && f != 165 && f != 240)
            s.interpolation_fps = 0;
    }
    if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3))
        s.vsync = 1;
    s.language_index = m->language_labels ? clamp(s.language_index, 0, m->language_count - 1) : 0;
}

// Step 27: the players' default binding names.
void default_binding_names(LauncherModel *m)
{
    static const char *const kP1Keys[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
    const LauncherSystemProfile *p = m->system_profile;
    // The count is capped at the size of the name arrays. Keys are assigned by position: button b
    // gets entry b of the twelve, and buttons from 12 on, such as L3 on the PlayStation pad, start
    // as "(unbound)".
    int buttons = p ? (p->pad_button_count < k_launcher_pad_buttons ? p->pad_button_count : k_launcher_pad_buttons) : 12;
    if (p && !p->pad_buttons)
        buttons = 0;
    for (int b = 0; b < buttons; ++b) {
        launcher_copy(m->key_text[0][b], b < 12 ? kP1Keys[b] : "(unbound)");
        launcher_copy(m->key_text[1][b], "(unbound)");
        launcher_copy(m->pad_text[0][b], "(unbound)");
        launcher_copy(m->pad_text[1][b], "(unbound)");
    }
    std::memset(m->extra_names, 0, sizeof m->extra_names);
}

// The depths and intervals the rewind rows offer; 30 is one of the intervals the cycle offers, so a
// stored 30 is kept.
void rewind_rules(MirselLauncherCSettings &s)
{
    // Depth and interval are checked separately, so one bad value does not reset the other. A
    // depth of 120 becomes 50 and an interval of 10 becomes 15.
    const int d = s.rewind_depth;
    if (d != 50 && d != 100 && d != 150 && d != 200)
        s.rewind_depth = 50;
    const int i = s.rewind_interval;
    if (i != 1 && i != 4 && i != 8 && i != 12 && i != 15 && i != 30)
        s.rewind_interval = 15;
}

// Tries the given path first, then the name cached in the host's sidecar file, then rom.cfg and
// finally disc.cfg. The first hit wins.
void choose_game_file(LauncherModel *m, const char *initial_path)
{
    char found[1024] = {};
    const char *chosen = nullptr;
    if (launcher_file_readable(initial_path)) {
        chosen = initial_path;
    } else if (lm_try_cached_rom_name(m->rom_sidecar_name, found, sizeof found)) {
        // From here chosen points into the local buffer, so the pointer is valid only until this
        // function returns.
        chosen = found;
    } else if (!lm_same_cache_name(m->rom_sidecar_name, "rom.cfg") &&
               lm_try_cached_rom_name("rom.cfg", found, sizeof found)) {
        chosen = found;
    } else if (!lm_same_cache_name(m->rom_sidecar_name, "disc.cfg") &&
               lm_try_cached_rom_name("disc.cfg", found, sizeof found)) {
        chosen = found;
    }
    // Runs even when nothing was found, with chosen still null. The password reload comes after it
    // so that it works with the game just set.
    launcher_model_set_rom(m, chosen);
    launcher_model_password_reload(m);
}

// Changes the netplay view state and tells the host, but only on a real change, so moving between
// two netplay pages causes no second notice.
void set_netplay_view_active(LauncherModel *m, bool active)
{
    if (bool(m->netplay_view_active) == active)
        return;
    // The flag is stored before the callback runs. If the host calls back into the model from
    // there, it sees the new state, and a repeated request returns at once.
    m->netplay_view_active = active ? 1 : 0;
    if (m->view_changed)
        m->view_changed(active ? 1 : 0);
}

}  // namespace

// Kept outside the row table because launcher_profile_for_platform also returns it for unknown
// platforms with PlayStation features. pad_modes stays null, which lets launcher_model_init use
// its analog pad rules, and screen_kind_count stays 0, which selects the default of four kinds.
const LauncherSystemProfile kSystemProfilePsx = [] {
    LauncherSystemProfile p{};
    p.id = "psx";
    p.display_name = "PLAYSTATION";
    p.binds_id = "psx";
    p.media_noun = "Disc";
    p.pad_buttons = kPsxPadButtons;
    p.pad_button_count = k_launcher_pad_buttons;
    p.pad_image = "pad.tga";
    p.pad_image_analog = "pad_analog.tga";
    p.pad_image_digital = "pad_digital.tga";
    p.bind_slots = 2;
    p.save_kind = 2;
    p.media_kind = 1;
    p.hotkey_mask = kPsxHotkeyMask;
    p.dashboard_panels = kPsxDashboard;
    p.settings_panels = kPsxSettings;
    p.controller_panels = kControllerPanels;
    p.media_patterns = kPsxPatterns;
    p.media_pattern_count = 4;
    p.picker_label = "Disc image";
    p.brand_image = "brand_psx.tga";
    p.max_players = 8;
    return p;
}();

// Compares whole strings, ignoring case for A to Z only and independently of the locale. Two nulls
// are equal; a null and a string, even an empty one, are not.
bool equal(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        const int fx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const int fy = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (fx != fy)
            return false;
        // The two bytes are equal at this point, so a zero means both strings ended together. A
        // string that ends earlier has already failed the comparison above.
        if (!x)
            return true;
    }
}

// Chooses the console profile and never returns null. Without a descriptor it is SNES. Otherwise
// the name decides, ignoring case, so "Genesis" finds the Sega row through its second name. An
// empty or unknown name leaves the choice to psx_capabilities.
const LauncherSystemProfile *launcher_profile_for_platform(const char *name, bool psx_capabilities,
                                                           bool have_descriptor)
{
    if (!have_descriptor)
        return &snes_profile();
    if (equal(name, "PLAYSTATION"))
        return &kSystemProfilePsx;
    if (!launcher_empty(name))
        for (const ProfileRow *row = profile_rows(); row->names[0]; ++row)
            for (const char *const *n = row->names; n < row->names + 5 && *n; ++n)
                if (equal(name, *n))
                    return &row->profile;
    return psx_capabilities ? &kSystemProfilePsx : &snes_profile();
}

// Builds the whole model anew; a null model is ignored. Null settings leave a zeroed record that
// the checks below fill with usable values, and a null descriptor gives a plain two-player model
// with the SNES profile.
void launcher_model_init(LauncherModel *m, const MirselLauncherCSettings *settings,
                         const MirselLauncherCHostDescriptor *d, const char *initial_path)
{
    if (!m)
        return;
    // Wipes earlier state, including the settings inside the model. The settings argument must
    // therefore not point into m, or it would be zeroed before it is copied.
    std::memset(m, 0, sizeof *m);
    if (d) {
        copy_descriptor(m, d);
    } else {
        m->player_count = 2;
        m->media_noun = "ROM";
        m->title = "Unknown Game";
        m->region_label = "";
        m->rom_sidecar_name = "rom.cfg";
        m->fast_forward_min = m->fast_forward_max = 2;
    }
    MirselLauncherCSettings &s = m->settings;
    if (settings)
        s = *settings;
    // The count is 0 when no netplay views were accepted, so in that case a stored index is reset
    // to 0.
    if (s.netplay_mode_index < 0 || s.netplay_mode_index >= m->netplay_view_count)
        s.netplay_mode_index = 0;
    // The stored disc number starts at 1 and the selection at 0. Number 3 with two discs gives
    // index 1, number 0 gives index 0, and -1 marks an empty disc table.
    m->disc_selected = m->disc_count > 0 ? clamp(s.disc_number - 1, 0, m->disc_count - 1) : -1;
    rewind_rules(s);
    // An enabled patch needs a path. When the host does not offer patches, the stored path is
    // dropped too, so a later commit writes it back empty.
    if (m->rom_patch_offered) {
        if (!s.rom_patch_path[0])
            s.rom_patch_enabled = 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = 0;
    }
    s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc[0] = 0;
    if (s.fast_forward_speed < 1)
        s.fast_forward_speed = m->fast_forward_min;
    // The limits are already ordered here. Without a descriptor both are 2, so the speed can only
    // be 2.
    s.fast_forward_speed = clamp(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
    // The host's defaults are used only if both arrays are given. The copies take the model's full
    // array sizes, so the host's arrays must be at least that long even when shortcut_count is
    // smaller.
    if (d && d->shortcut_key_defaults && d->shortcut_pad_defaults) {
        std::memcpy(m->shortcut_key_defaults, d->shortcut_key_defaults, sizeof m->shortcut_key_defaults);
        std::memcpy(m->shortcut_pad_defaults, d->shortcut_pad_defaults, sizeof m->shortcut_pad_defaults);
        for (int i = 0; i < m->shortcut_count; ++i) {
            // Zero means no stored key, so it is replaced by the default. Such an entry cannot
            // stay empty unless its default is zero too.
            if (!s.shortcut_key[i])
                s.shortcut_key[i] = m->shortcut_key_defaults[i];
            if (!s.shortcut_pad[i])
                s.shortcut_pad[i] = m->shortcut_pad_defaults[i];
        }
    } else {
        // Without defaults from the host, the values stored at this start become the defaults.
        std::memcpy(m->shortcut_key_defaults, s.shortcut_key, sizeof m->shortcut_key_defaults);
        std::memcpy(m->shortcut_pad_defaults, s.shortcut_pad, sizeof m->shortcut_pad_defaults);
    }
    if (m->scaling_filter_offered) {
        s.linear_filtering = s.linear_filtering ? 1 : 0;
        // The two filters exclude each other, and linear filtering wins if both are stored as on.
        if (s.linear_filtering)
            s.sharp_fractional = 0;
    }
    if (m->frame_blend_offered)
        s.frame_blend = s.frame_blend ? 1 : 0;
    if (m->run_ahead_offered)
        s.run_ahead = clamp(s.run_ahead, 0, 4);

    // 10. netplay launch settings never survive a start; the lobby page's defaults.
    std::memset(&s.netplay_launch_settings, 0, sizeof s.netplay_launch_settings);
    launcher_copy(m->np_host_port, "7777");
    launcher_copy(m->np_advertised_ip, "Detecting...");
    m->np_relay_host = 1;
    launcher_copy(m->np_direct_ip, "127.0.0.1");
    launcher_copy(m->np_direct_port, "7777");
    m->np_room_max_players = 6;
    m->np_prediction = 10;
    m->np_selected_lobby = -1;
    m->np_rollback = 1;
    m->np_input_delay = 6;
    m->np_max_players_choice = 2;
    // Without a player name the lobby name stays empty from the initial wipe. A long name is cut
    // to fit the buffer.
    if (s.player_name[0])
        std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", s.player_name);

    if (d && d->settings_baseline) {
        // The baseline is kept as the host gave it; launcher_model_restore_defaults applies the
        // rewind and run-ahead limits when it is used.
        m->defaults = *d->settings_baseline;
        m->defaults_present = 1;
    }
    s.adaptive_view = m->adaptive_view_offered ? (s.adaptive_view ? 1 : 0) : 0;
    for (int slot = 0; slot < 2; ++slot)
        s.memcard_enabled[slot] = s.memcard_enabled[slot] < 0 ? 0 : 1;

    // 13.-14. the console profile and the players it allows.
    const bool psx_caps = m->pad_type_offered || m->window_size_offered || m->renderer_offered || m->bios_applies ||
                          m->resolution_offered;
    // Has to come after copy_descriptor, which supplies the name and the offers. The result is
    // never null, so the code below uses it without a check.
    m->system_profile = launcher_profile_for_platform(m->platform_name, psx_caps, d != nullptr);
    int players = m->player_count > 0 ? m->player_count : 1;
    // The smaller of the two numbers wins: a host that asks for 4 players with the SNES profile
    // gets 2.
    if (players > m->system_profile->max_players)
        players = m->system_profile->max_players;
    m->player_count = players;

    // 15. pad modes
    if (m->pad_type_offered) {
        const LauncherSystemProfile *p = m->system_profile;
        for (int i = 0; i < k_launcher_max_players; ++i) {
            // Analog rules apply only to profiles without their own mode list. An unset mode 0
            // becomes 1, and a player whose source is 1 gets mode 2 whatever was stored.
            if (m->analog_pads_offered && !p->pad_modes) {
                if (s.pad_mode[i] == 0)
                    s.pad_mode[i] = 1;
                if (s.player_source[i] == 1)
                    s.pad_mode[i] = 2;
            } else if (p->pad_modes) {
                // Profiles with a mode list accept only the ids in it. On the Genesis profile
                // these are 3 and 6, so a stored 0 becomes 3.
                bool known = false;
                for (int k = 0; k < p->pad_mode_count; ++k)
                    known = known || p->pad_modes[k].id == s.pad_mode[i];
                if (!known)
                    s.pad_mode[i] = p->pad_modes[0].id;
            } else {
                // With neither analog pads nor a mode list there is no choice to keep, so the
                // stored mode is overwritten by the host's default.
                s.pad_mode[i] = m->default_pad_mode;
            }
        }
    }
    for (int port = 0; port < 4; ++port)
        lm_inspect_tpak(m, port);

    // Must run after the profile is chosen, because the valid range of screen_kind comes from it.
    normalise_display(m);
    if (m->deadzone_step) {
        // Integer division rounds down to a multiple of 5 before the limit applies: 23 gives 20,
        // and 57 gives 55 and then 50. Both sticks take the first one's value.
        const int z = clamp(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = z;
    }
    if (m->mouse_offered) {
        // A sensitivity of zero or less marks mouse settings that were never set up, so the whole
        // group gets its defaults. The other branch keeps at least 0.01, so a stored result does
        // not trigger this reset at the next start.
        if (s.mouse_sensitivity <= 0.0f) {
            s.player_source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_button_bind[0] = 0;
            s.mouse_button_bind[1] = 2;
            s.mouse_button_bind[2] = -1;
        } else {
            s.mouse_sensitivity = clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (m->motion_offered)
        s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    // Zero means unset and becomes 8, while other values are limited to 1..16: 20 gives 16 and -1
    // gives 1.
    if (m->system_profile->ws_cells_offered)
        s.ws_cells = s.ws_cells == 0 ? 8 : clamp(s.ws_cells, 1, 16);

    // 20.-21. the game file and the memory cards
    choose_game_file(m, initial_path);
    for (int slot = 0; slot < 2; ++slot)
        lm_inspect_memcard(m, slot);

    // 22.-23. page state, BIOS status
    m->view = 0;
    m->exit_request = 0;
    m->setup_wizard_open = 0;
    m->wizard_step = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    // Drops toolchain callbacks that came without the toolchain step, so they cannot be called
    // later through the model.
    if (!m->toolchain_group) {
        m->toolchain_install = nullptr;
        m->toolchain_versions = nullptr;
        m->toolchain_installed = nullptr;
        m->toolchain_status = nullptr;
    }
    // Must come before the wizard decision below, which reads bios_ok and bios_needs_prepare.
    launcher_model_refresh_bios_status(m);

    // 24. a netplay launch request opens the Netplay view
    if (m->netplay_launch_request && m->netplay_available) {
        // Sets the view directly after marking netplay active, so the host is told before the page
        // changes. The launch request stays set until launcher_model_set_view leaves view 3.
        set_netplay_view_active(m, true);
        m->view = 3;
        m->np_launch_request = 1;
    }

    // 25.-26. the setup wizard and its toolchain step
    if (m->setup_wizard_offered) {
        // A BIOS that still needs preparing does not count as unready here, so by itself it does
        // not open the wizard.
        const bool bios_unready = launcher_model_bios_applies(m) && !m->bios_ok && !m->bios_needs_prepare;
        m->setup_wizard_open = !m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0 || bios_unready ||
                               m->setup_always;
    }
    if (m->toolchain_group) {
        // A missing callback counts as no toolchain installed, just like a callback that returns
        // false.
        m->toolchain_present = m->toolchain_installed && m->toolchain_installed() ? 1 : 0;
        if (!m->toolchain_present) {
            if (m->toolchain_status && m->toolchain_status())
                launcher_copy(m->job_message, m->toolchain_status());
        } else if (m->toolchain_versions && m->toolchain_versions(m->toolchain_installed_version, 64,
                                                                   m->toolchain_latest_version, 64)) {
            m->toolchain_versions_known = 1;
        }
        if (m->setup_wizard_open)
            m->wizard_step = !m->toolchain_present ? 0
                             : m->toolchain_versions_known
                                 ? (std::strcmp(m->toolchain_installed_version, m->toolchain_latest_version) != 0)
                                 : 1;
    } else {
        // Nothing was probed here; the flag is set so that checks for a toolchain pass when the
        // host has no such step.
        m->toolchain_present = 1;
    }
    default_binding_names(m);
}

// Hands the edited settings back to the host. The game file is persisted even when out is null, so
// a caller can commit that part alone.
void launcher_model_commit(LauncherModel *m, MirselLauncherCSettings *out)
{
    if (!m)
        return;
    if (out)
        *out = m->settings;
    lm_persist_cart_rom(m);
}

// Switches pages and keeps the netplay state in step; numbers outside 0..9 are ignored. Netplay
// pages turn the state on if netplay is available, and only view 0 turns it off, so a visit to
// Settings from the lobby keeps it active.
void launcher_model_set_view(LauncherModel *m, int view)
{
    if (!m || view > 9 || view < 0)
        return;
    const bool netplay_view = view == 3 || view == 7 || view == 8 || view == 9;
    if (netplay_view && m->netplay_available)
        set_netplay_view_active(m, true);
    else if (view == 0)
        set_netplay_view_active(m, false);
    // Compares the old view with the new one, so it must run before m->view is overwritten.
    if (m->view == 3 && view != 3)
        m->np_launch_request = 0;
    m->view = view;
}

// Opens view 2, the Controller page, for one player. The index starts at 0 and is limited to 0..7,
// so 8 opens the last player.
void launcher_model_open_config(LauncherModel *m, int player)
{
    if (!m)
        return;
    m->view = 2;
    m->config_player = clamp(player, 0, 7);
}

bool launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->defaults_present; }

// First half of a two-step restore: it only raises the confirmation flag and leaves the settings
// alone. Without a baseline from the host it does nothing, so no confirmation appears that could
// not be carried out.
void launcher_model_request_restore_defaults(LauncherModel *m)
{
    if (m && m->defaults_present)
        m->restore_confirm_pending = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m)
{
    if (m)
        m->restore_confirm_pending = 0;
}

// Replaces the whole settings record, player name included, with the host's baseline. It does not
// check the confirmation flag itself, so asking first is up to the caller.
void launcher_model_restore_defaults(LauncherModel *m)
{
    if (!m || !m->defaults_present)
        return;
    m->settings = m->defaults;
    // The baseline was stored unchecked, so the rewind and run-ahead limits from
    // launcher_model_init are applied again here.
    rewind_rules(m->settings);
    m->settings.run_ahead = clamp(m->settings.run_ahead, 0, 4);
    m->restore_confirm_pending = 0;
}

// Names follow the view numbers used by launcher_model_set_view. That function also accepts 8 and
// 9, which have no name here and give "?".
const char *launcher_view_name(int view)
{
    static const char *const kNames[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                         "Mods",      "Assist Tools", "Credits", "Lobby"};
    return view >= 0 && view < 8 ? kNames[view] : "?";
}

// The order is fixed: a name's position is also its bit in a profile's hotkey_mask. Inserting one
// in the middle would shift the meaning of both masks, so new names belong at the end.
const char *launcher_hotkey_name(int hotkey)
{
    static const char *const kNames[k_launcher_hotkeys] = {
        "Fullscreen",    "Reset",           "Pause",          "Pause (dimmed)",   "Fast-forward", "Window bigger",
        "Window smaller", "Volume up",      "Volume down",    "FPS readout",      "Toggle renderer", "Solar level up",
        "Solar level down", "Resume live solar", "Rewind",   "Save states menu", "Open launcher",   "Fast-forward toggle"};
    return hotkey >= 0 && hotkey < k_launcher_hotkeys ? kNames[hotkey] : "?";
}

// Uses the order of kTwelveButtons. It does not fit lists with another order, such as kN64Buttons,
// where index 0 is "A" and not "Up".
const char *launcher_button_name(int button)
{
    static const char *const kNames[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                           "X",  "Y",    "L",    "R",     "Start", "Select"};
    return button >= 0 && button < 12 ? kNames[button] : "?";
}

// Returns the noun taken from the host, not the profile's own media_noun. The result is never
// null, even for a null model.
const char *launcher_model_media_noun(const LauncherModel *m)
{
    return m && m->media_noun ? m->media_noun : "ROM";
}
