// host/launcher_handoff.cpp
#include "host/launcher_handoff.h"

#include "disc/bios_select.h"
#include "disc/disc_select.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_bios_module.h"
#include "host/host_globals.h"
#include "host/host_osd.h"
#include "host/present.h"
#include "host/runtime_paths.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_system.h"
#include "host/sdl3/sdl3_video.h"
#include "host/startup_services.h"
#include "host/window_icon.h"
#include "input/host_pad_sampling.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "launcher/launcher_api.h"
#include "mods/mod_runtime.h"
#include "render_gl/gpu_gl_renderer.h"
#include "state/psx_lobby_client.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

using KorvalithV4::UserSettings;

// Carries settings into the launcher window and its answers back out. host_run_launcher starts
// SDL, has host_launcher_prepare fill a C settings block and a descriptor from the start-up record
// and the host globals, runs the window, and hands the result to host_launcher_take_back. That
// step writes the block into the user settings first and, on Play, sets the globals partly from
// those settings, so the order matters. The descriptor holds raw pointers into strings and vectors
// of the handoff object and the start-up record; both must stay alive and unchanged while the
// window runs.
const char *const k_renderer_labels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char *const k_shortcut_labels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
const char k_resolution_note[] =
    "Above 4x: OpenGL only. Past 16x on Apple GPUs only the displayed frame is kept at full resolution.";

// Text that does not fit is cut and the field still ends in a terminator. N comes from the array
// type, so a plain pointer does not compile here.
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

// Folds only A to Z, so the result does not depend on the locale. A null on either side compares
// unequal, even to another null.
bool lps_streq_ci(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

bool digital_pads_forced(const HostStartup &s) { return s.game.runtime.controller == "digital"; }

// Vulkan is the last entry of k_renderer_labels, so counting 2 instead of 3 is enough to hide it.
int32_t renderer_count(const HostStartup &s) { return s.offer_vulkan ? 3 : 2; }

// The shown and the chosen BIOS: resolved, and canonical when it exists; "" when it does not.
std::string existing_bios(const std::string &text, const char *argv0)
{
    const fs::path resolved = resolve_bios_path(text.c_str(), argv0);
    std::error_code ec;
    if (resolved.empty() || !fs::exists(resolved, ec))
        return {};
    // If canonicalising fails, the absolute form is tried, and if ec is still set after that the
    // resolved path goes back as it is. A file found above is therefore not reported as missing
    // because of its spelling.
    fs::path canonical = fs::weakly_canonical(resolved, ec);
    if (ec)
        canonical = KorvalithV4::host_absolute(resolved, ec);
    return (ec ? resolved : canonical).string();
}

void fill_block(HostStartup &s, HostLauncherHandoff *h)
{
    MirselLauncherCSettings &b = h->block;
    const UserSettings &u = s.settings;
    // A 960-wide window gives 960 / 320 = 3. Widths from 1280 up stop at 4, and widths below 320
    // still give 1.
    b.window_scale = g_video_win_w >= 1280 ? 4 : std::max(1, g_video_win_w / 320);
    b.fullscreen = g_fullscreen;
    b.linear_filtering = g_video_aa ? 1 : 0;
    // Cross-multiplying compares the ratios without division: 1920 by 1080 gives 17280 on both
    // sides and counts as 16:9. A ratio that is neither 16:9 nor 21:9 becomes 0, which
    // take_back_settings reads as 4:3.
    b.display_aspect = g_video_aspect_num * 9 == g_video_aspect_den * 16   ? 1
                       : g_video_aspect_num * 9 == g_video_aspect_den * 21 ? 2
                                                                           : 0;
    b.window_width = g_video_win_w;
    b.enable_audio = 1;
    b.audio_freq = g_audio_freq;
    b.volume = host_volume_get();
    for (int p = 0; p < 2; ++p) {
        const HostPlayer &hp = s.players[p];
        b.player_source[p] = KorvalithV4::launcher_source_from_device(hp.device.c_str());
        // The raw dead zone becomes a percentage, with half the divisor added to round to nearest:
        // 8000 gives (800000 + 16383) / 32767 = 24. The way back gives 24 * 32767 / 100 = 7864, so
        // only whole percent steps survive a trip through the launcher.
        b.deadzone[p] = (hp.deadzone * 100 + 16383) / 32767;
        b.pad_mode[p] = hp.mode;
        std::string device = hp.device;
        const std::string lower = lower_copy(device);
        // The generic names leave pad_guid empty, which tells take_back_settings to keep the
        // device text instead of replacing it with one particular pad.
        if (b.player_source[p] == 2 && lower != "auto" && lower != "gamepad" && lower != "controller")
            put(b.pad_guid[p], device.substr(0, sizeof b.pad_guid[p] - 1));
    }
    b.skip_launcher = s.skip_launcher ? 1 : 0;
    put(b.player_name, u.player_name);
    int32_t renderer = g_video_renderer;
    // This also catches index 2 when Vulkan is not offered, since renderer_count is then 2.
    if (renderer < 0 || renderer >= renderer_count(s))
        renderer = 1;
    // Software is shown only when the saved settings name it. A 0 that reached the global in
    // another way is shown as OpenGL.
    if (renderer == 0 && !(u.has_renderer && u.renderer == 0))
        renderer = 1;
    b.renderer_index = renderer;
    b.internal_resolution = g_video_internal_res;
    b.supersampling = g_video_supersampling;
    b.anti_aliasing = g_video_aa ? 1 : 0;
    b.texture_filter = g_video_texfilter;
    // The block counts these choices from 1, so 0..3 become 1..4 and take_back_settings subtracts
    // the one again. A value out of range lands on the first choice in both directions.
    b.fmv_filter = g_video_fmv_filter >= 0 && g_video_fmv_filter <= 3 ? g_video_fmv_filter + 1 : 1;
    b.geometry_correction = g_video_geometry_correction ? 1 : 0;
    b.perspective_texturing = g_video_perspective_texturing ? 1 : 0;
    b.screen_kind = g_video_screen_model;
    b.vsync = g_video_vsync == 0 ? 2 : g_video_vsync < 0 ? 3 : 1;  // the launcher's 1 on, 2 off, 3 adaptive
    b.scanlines = g_video_scanlines;
    // A strength of 0.35 is shown as 35. Without a saved strength the launcher starts at 50,
    // whatever the global holds; rewind depth and interval below follow the same rule with 50 and
    // 15.
    b.scanline_strength = u.has_scanline_strength ? int32_t(std::lround(g_video_scanline_strength * 100.0f)) : 50;
    b.frame_interpolation = g_frame_interpolation ? 1 : 0;
    b.interpolation_fps = g_frame_interpolation_fps;
    b.spu_high_quality = g_audio_spu_hq ? 1 : 0;
    b.rewind_enabled = g_rewind_enabled ? 1 : 0;
    b.rewind_depth = u.has_rewind_depth ? g_rewind_depth : 50;
    b.rewind_interval = u.has_rewind_interval ? g_rewind_interval : 15;
    for (int i = 0; i < 4; ++i)
        b.shortcut_pad[i] = host_validate_hotkey(*k_host_pad_hotkeys[i].global, k_host_pad_hotkeys[i].fallback);
    b.skip_fmv = g_auto_skip_fmv ? 1 : 0;
    b.turbo_loads = g_turbo_loads_enabled ? 1 : 0;
    const auto &languages = s.game.runtime.languages;
    // When no code matches, the index stays at the 0 left by the memset in host_launcher_prepare,
    // so the first language is shown.
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i].code == s.language)
            b.language_index = int32_t(i);
    const fs::path cards = s.memcard_dir;
    put(b.memcard_path[0], s.card1.empty() ? (cards / "card1.mcd").string() : s.card1);
    put(b.memcard_path[1], s.card2.empty() ? (cards / "card2.mcd").string() : s.card2);
    // A disabled card is written as -1, not 0. take_back_settings tests for values above 0, so
    // both read as disabled.
    b.memcard_enabled[0] = s.card1_enabled ? 1 : -1;
    b.memcard_enabled[1] = s.card2_enabled ? 1 : -1;
    b.disc_number = s.disc_number;
    b.multitap = s.multitap ? 1 : 0;
    b.multitap_analog = s.multitap_analog ? 1 : 0;
}

// The BIOS shown to the user: the command line's or settings' choice, else bios.cfg; adopted from beside
// the executable when nothing is known yet.
void fill_bios(HostStartup &s, HostLauncherHandoff *h)
{
    std::string shown = h->bios_picking && s.bios_chosen ? s.bios_path : std::string();
    if (shown.empty())
        shown = read_cached_path(s.argv0, "bios.cfg").string();
    // A remembered path whose file is gone turns into an empty text here, so the launcher is not
    // shown a BIOS that cannot be opened by that path.
    shown = shown.empty() ? std::string() : existing_bios(shown, s.argv0);
    std::error_code ec;
    // An existing bios.cfg stops the search even when its path leads nowhere, so a BIOS that was
    // recorded once is not swapped for another one found nearby.
    if (h->bios_picking && shown.empty() && !fs::exists(sidecar_cfg_path(s.argv0, "bios.cfg"), ec)) {
        const fs::path found = discover_retail_bios_near(s.argv0);
        if (!found.empty()) {
            shown = found.string();
            write_cached_path(s.argv0, "bios.cfg", found);
            std::fprintf(stderr, "korvalith: setup adopted retail BIOS %s\n", shown.c_str());
        }
    }
    put(h->block.bios_path, shown);
}

void fill_descriptor(HostStartup &s, HostLauncherHandoff *h)
{
    MirselLauncherCHostDescriptor &d = h->descriptor;
    const KorvalithV4::RuntimeConfig &r = s.game.runtime;
    const fs::path exe_dir = exe_dir_from_argv(s.argv0);
    // The profile comes first because it sets broad defaults that the lines below narrow for this
    // game. For example, it offers analog pads, and a game with forced digital pads then takes
    // that back.
    launcher_profile_apply(&d);
    d.game_title = s.launcher_game_name.c_str();
    h->region = host_launcher_region_label(s.game_region, s.game_id);
    d.game_region = h->region.empty() ? nullptr : h->region.c_str();
    // The paths are stored in the handoff before their pointers are taken; c_str of a temporary
    // would dangle as soon as the statement ended.
    h->keybinds_path = (exe_dir / "keybinds.ini").string();
    h->config_ini_path = (exe_dir / "config.ini").string();
    d.keybinds_path = h->keybinds_path.c_str();
    d.config_ini_path = h->config_ini_path.c_str();
    d.player_count = s.game.players;
    d.bios_selectable = psx_bios_has_selectable();
    d.analog_pads_offered = digital_pads_forced(s) ? 0 : 1;
    d.pad_type_offered = s.lock_mode ? 0 : 1;
    d.default_pad_mode = s.players[0].mode;
    d.controller_panel_hidden = r.lock_device ? 1 : 0;
    d.perspective_textures_offered = r.pgxp_mod_only ? 0 : 1;
    d.widescreen_offered = 0;
    d.aspect_modes = 0;
    d.skip_fmv_offered = 0;
    d.rewind_offered = 1;
    d.shortcuts_offered = 1;
    d.shortcut_labels = k_shortcut_labels;
    d.shortcut_count = 4;
    d.renderer_labels = k_renderer_labels;
    d.renderer_count = renderer_count(s);

    // A 0 would get no row of its own in the list, so the value of
    // internal_resolution_for_launcher takes its place.
    const int32_t current = g_video_internal_res ? g_video_internal_res : internal_resolution_for_launcher();
    host_launcher_resolution_choices(current, g_video_ref_lines, &h->resolution_label_texts, &h->resolution_values);
    // Pointers are taken only once the list of texts is complete, because a growing vector moves
    // its strings and would leave earlier pointers dangling. The pointer list is not cleared
    // first, so host_launcher_prepare expects a fresh handoff, as host_run_launcher gives it.
    for (const std::string &label : h->resolution_label_texts)
        h->resolution_labels.push_back(label.c_str());
    d.resolution_labels = h->resolution_labels.data();
    d.resolution_values = h->resolution_values.data();
    d.resolution_count = int32_t(h->resolution_values.size());
    d.resolution_note = k_resolution_note;

    for (const auto &language : r.languages)
        h->language_texts.push_back(language.label);
    for (const std::string &label : h->language_texts)
        h->language_labels.push_back(label.c_str());
    d.language_labels = h->language_labels.empty() ? nullptr : h->language_labels.data();
    d.language_count = int32_t(h->language_labels.size());

    d.disc_verify = ae_disc_verify;
    d.bios_verify = ae_bios_verify;
    d.memcard_inspect = ae_memcard_inspect;
    d.mods = KorvalithV4::mod_runtime_launcher_provider();
    d.icon_path = psx_window_icon_path(s.argv0);
    // With one disc or none the list and its count stay zero from the memset. The paths are all
    // stored before the second loop points into them, and numbering starts at 1, so 0 can mean
    // that no disc was picked.
    if (s.roster.size() > 1) {
        for (const fs::path &p : s.roster)
            h->disc_paths.push_back(normalize_disc_path_for_launch(p).string());
        for (size_t i = 0; i < h->disc_paths.size(); ++i)
            h->discs.push_back({int32_t(i + 1), nullptr, h->disc_paths[i].c_str()});
        d.discs = h->discs.data();
        d.disc_count = int32_t(h->discs.size());
    }
    d.netplay_offered = 0;
    d.netplay = nullptr;
}

// The launcher's choices into the start-up record and the user settings (results 0 and 1).
void take_back_settings(HostStartup &s, HostLauncherHandoff &h)
{
    const MirselLauncherCSettings &b = h.block;
    UserSettings &u = s.settings;
    u.has_player_name = true;
    // strnlen bounds the read to the field, so text that fills it to the last byte is still read
    // correctly. The other text fields of the block are read in the same way.
    u.player_name = std::string(b.player_name, strnlen(b.player_name, sizeof b.player_name));
    u.has_fullscreen = true;
    u.fullscreen = b.fullscreen;
    u.has_skip_launcher = true;
    u.skip_launcher = b.skip_launcher != 0;
    s.skip_launcher = u.skip_launcher;
    u.has_aspect_ratio = true;
    u.aspect_ratio_w = b.display_aspect == 1 ? 16 : b.display_aspect == 2 ? 21 : 4;
    u.aspect_ratio_h = b.display_aspect == 1 || b.display_aspect == 2 ? 9 : 3;
    u.has_fmv_filter = true;
    u.fmv_filter = b.fmv_filter >= 1 && b.fmv_filter <= 4 ? b.fmv_filter - 1 : 0;
    for (int p = 0; p < 2; ++p) {
        HostPlayer &hp = s.players[p];
        const size_t i = size_t(p);
        if (b.player_source[p] == 1) {
            hp.device = "keyboard";
        } else if (b.player_source[p] == 2) {
            const std::string wanted(b.pad_guid[p], strnlen(b.pad_guid[p], sizeof b.pad_guid[p]));
            // A named pad wins. With an empty name, a device that already counts as a gamepad
            // keeps its text, and a device of another kind becomes "gamepad".
            if (!wanted.empty())
                hp.device = wanted;
            else if (KorvalithV4::launcher_source_from_device(hp.device.c_str()) != 2)
                hp.device = "gamepad";
        } else {
            hp.device = "none";
        }
        // A mod's override, when 0 or above, beats the game's locked mode, which beats the
        // launcher's choice. The winner is what goes into the user settings, not the value the
        // block held.
        if (g_mod_controller_mode_override[p] >= 0)
            hp.mode = g_mod_controller_mode_override[p];
        else if (s.lock_mode)
            hp.mode = s.game_pad_modes[p];
        else
            hp.mode = b.pad_mode[p];
        hp.deadzone = b.deadzone[p] * 32767 / 100;
        hp.has_deadzone = true;
        u.has_pad_device[i] = u.has_pad_mode[i] = u.has_pad_deadzone[i] = true;
        u.pad_device[i] = hp.device;
        u.pad_mode[i] = hp.mode;
        u.pad_deadzone[i] = hp.deadzone;
    }
    // The dead zone shared by the whole host follows the first player's.
    s.global_deadzone = s.players[0].deadzone;
    u.has_deadzone = true;
    u.deadzone = s.global_deadzone;
    u.has_antialiasing = true;
    u.antialiasing = b.anti_aliasing != 0;
    u.has_texture_filtering = true;
    u.texture_filtering = b.texture_filter;
    u.has_geometry_correction = true;
    u.geometry_correction = b.geometry_correction != 0;
    u.has_perspective_texturing = true;
    u.perspective_texturing = b.perspective_texturing != 0;
    u.has_window_width = true;
    u.window_width = b.window_width;
    u.has_renderer = true;
    u.renderer = b.renderer_index;
    u.has_supersampling = true;
    u.supersampling = std::max(1, b.supersampling);
    u.has_internal_resolution = true;
    u.internal_resolution = b.internal_resolution;
    u.has_crt_filter = true;
    u.crt_filter = b.screen_kind;
    u.has_scanlines = true;
    u.scanlines = b.scanlines != 0;
    // A negative strength leaves the saved one as it was; 35 is stored as 0.35.
    if (b.scanline_strength >= 0) {
        u.has_scanline_strength = true;
        u.scanline_strength = b.scanline_strength / 100.0;
    }
    u.has_vsync = true;
    // Undoes the mapping of fill_block: 2 becomes 0 and 3 becomes -1. Other values, 0 included,
    // count as on.
    u.vsync = b.vsync == 2 ? 0 : b.vsync == 3 ? -1 : 1;
    u.has_frame_interpolation = u.has_frame_interpolation_fps = true;
    u.frame_interpolation = b.frame_interpolation != 0;
    u.frame_interpolation_fps = b.interpolation_fps;
    u.has_spu_hq = true;
    u.spu_hq = b.spu_high_quality != 0;
    u.has_frequency = true;
    u.frequency = b.audio_freq;
    u.has_rewind = u.has_rewind_depth = u.has_rewind_interval = true;
    u.rewind = b.rewind_enabled != 0;
    // Values below 1 fall back to the same 50 and 15 that fill_block shows when nothing is saved.
    u.rewind_depth = b.rewind_depth < 1 ? 50 : b.rewind_depth;
    u.rewind_interval = b.rewind_interval < 1 ? 15 : b.rewind_interval;
    for (int i = 0; i < 4; ++i) {
        u.*k_host_pad_hotkeys[i].has = true;
        // Slot i belongs to entry i of k_host_pad_hotkeys here and in fill_block, so both loops
        // must keep the same index. The check runs again because the block may come back with a
        // value that was not there before.
        u.*k_host_pad_hotkeys[i].value = host_validate_hotkey(b.shortcut_pad[i], k_host_pad_hotkeys[i].fallback);
    }
    u.has_auto_skip_fmv = true;
    u.auto_skip_fmv = b.skip_fmv != 0;
    u.has_turbo_loads = true;
    u.turbo_loads = b.turbo_loads != 0;
    // The volume is set for both results, while the other audio globals wait for apply_for_play.
    host_volume_set(b.volume);

    // BIOS: chosen when picking is possible and the block names one (kept as written when unresolvable).
    const std::string text(b.bios_path, strnlen(b.bios_path, sizeof b.bios_path));
    if (h.bios_picking && !text.empty()) {
        const std::string found = existing_bios(text, s.argv0);
        s.bios_path = found.empty() ? text : found;
        s.bios_chosen = true;
        u.has_bios_path = true;
        u.bios_path = s.bios_path;
    } else {
        // Clearing the choice here makes apply_for_play empty the bios.cfg entry and return to the
        // default path.
        s.bios_chosen = false;
        u.has_bios_path = false;
        u.bios_path.clear();
    }

    // Cards, multitap, language.
    s.card1_enabled = b.memcard_enabled[0] > 0;
    s.card2_enabled = b.memcard_enabled[1] > 0;
    u.has_enable1 = u.has_enable2 = true;
    u.enable1 = s.card1_enabled;
    u.enable2 = s.card2_enabled;
    s.multitap = b.multitap != 0;
    // Forced digital pads win over the launcher's switch. The settings and the serial port below
    // both receive this final value, not the raw one from the block.
    s.multitap_analog = b.multitap_analog != 0 && !digital_pads_forced(s);
    u.has_multitap = u.has_multitap_analog = true;
    u.multitap = s.multitap;
    u.multitap_analog = s.multitap_analog;
    sio_set_multitap_analog(s.multitap_analog);
    // The write is part of the condition: it is skipped without a game configuration or with
    // forced digital pads, and the message appears only when a write was tried and failed.
    if (s.has_game_config && !digital_pads_forced(s) &&
        !KorvalithV4::upsert_game_toml_controller_bool(s.game_config_path, "multitap_analog", s.multitap_analog))
        std::fprintf(stderr, "korvalith: could not record multitap_analog in %s\n", s.game_config_path.c_str());
    const fs::path exe_dir = exe_dir_from_argv(s.argv0);
    for (int c = 0; c < 2; ++c) {
        const std::string path(b.memcard_path[c], strnlen(b.memcard_path[c], sizeof b.memcard_path[c]));
        // An empty path keeps the card and its saved setting as they were. Otherwise the run gets
        // a path anchored on the executable's folder, while the settings get the form relative to
        // that folder.
        if (path.empty())
            continue;
        (c == 0 ? s.card1 : s.card2) = anchor_on_exe_dir(s.argv0, path).string();
        (c == 0 ? u.has_card1 : u.has_card2) = true;
        (c == 0 ? u.card1 : u.card2) = KorvalithV4::relative_to_folder(path, exe_dir).string();
    }
    const auto &languages = s.game.runtime.languages;
    // An index outside the list leaves the language and its saved setting alone.
    if (b.language_index >= 0 && size_t(b.language_index) < languages.size()) {
        s.language = languages[size_t(b.language_index)].code;
        u.has_language = true;
        u.language = s.language;
    }
}

// The launch record of a match the launcher handed over (a zeroed record: none) into the session settings.
void take_netplay_record(HostStartup &s, const MirselLauncherCLaunchSettings &r)
{
    // Cleared before the validity test, so an empty record also removes a lobby mark left by an
    // earlier one.
    s.netplay_from_lobby = false;
    if (!r.valid)
        return;
    PsxNetplayConfig &n = s.launcher_netplay;
    psx_netplay_config_defaults(&n);
    n.enabled = 1;
    n.slot = r.slot;
    n.slots = r.slot_count < 2 ? std::max(2, int(s.game.players)) : std::min(r.slot_count, int32_t(2));
    n.input_player = r.input_player;
    n.delay = r.input_delay;
    n.mode = r.mode;
    n.session_id = r.session;
    n.force_turn = r.force_turn ? 1 : 0;
    // The precision limits how much is read from the record, so a field without a terminator is
    // not read past its end.
    std::snprintf(n.bind, sizeof n.bind, "%.*s", int(sizeof r.bind), r.bind);
    std::snprintf(n.peer, sizeof n.peer, "%.*s", int(sizeof r.peer), r.peer);
    uint32_t mask = 0;  // the record's switches, one bit each
    // Switch i becomes bit i for the log line below: with only switches 0 and 2 on, it prints 0x5.
    for (size_t i = 0; i < std::size(r.switches); ++i)
        mask |= r.switches[i] ? 1u << i : 0u;
    s.netplay_requested = true;
    s.netplay_from_launcher = true;
    s.netplay_from_lobby = !psx_lobby_handoff_active();
    std::printf("korvalith: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", n.slot, n.slots,
                mask, n.bind, n.peer, n.session_id);
    std::fflush(stdout);
}

// Play: the choices become the run's host globals.
void apply_for_play(HostStartup &s, HostLauncherHandoff &h)
{
    const MirselLauncherCSettings &b = h.block;
    const UserSettings &u = s.settings;
    take_netplay_record(s, b.netplay_launch_settings);
    // A Vulkan choice runs as OpenGL when Vulkan is not offered. Only the global changes; the
    // saved setting keeps the index from the block.
    g_video_renderer = b.renderer_index == 2 && !s.offer_vulkan ? 1 : b.renderer_index;
    g_video_supersampling = std::max(1, b.supersampling);
    // 1 and -1 are the "Native" and "Match display" entries of the resolution list. A value
    // outside the accepted ones, such as 0, is replaced by a line count derived from the
    // supersampling factor.
    if ((b.internal_resolution >= 1 && b.internal_resolution <= 8640) || b.internal_resolution == -1)
        g_video_internal_res = b.internal_resolution;
    else
        g_video_internal_res = psx_ir_from_supersampling(g_video_supersampling, g_video_ref_lines);
    // From 2 lines up, the factor is worked out again from the line count and capped at 4, so it
    // follows the chosen resolution. For 1 and -1 the factor from the block stands.
    if (g_video_internal_res >= 2)
        g_video_supersampling = std::min(4, host_scale_from_lines(g_video_internal_res, g_video_ref_lines,
                                                                  g_video_renderer == 1, 0));
    host_apply_picture_settings(u);
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    // Both are switched off for a run started from the launcher, although the values from the
    // block stay in the user settings.
    g_auto_skip_fmv = false;
    g_turbo_loads_enabled = false;
    g_fullscreen = u.fullscreen;
    g_video_vsync = u.vsync;
    g_frame_interpolation = u.frame_interpolation;
    g_frame_interpolation_fps = u.frame_interpolation_fps;
    g_audio_freq = u.frequency;
    g_audio_spu_hq = u.spu_hq;
    g_rewind_enabled = u.rewind;
    g_rewind_depth = u.rewind_depth;
    g_rewind_interval = u.rewind_interval;
    for (const HostPadHotkey &k : k_host_pad_hotkeys)
        *k.global = u.*k.value;
    g_video_win_w = u.window_width;

    if (s.bios_chosen) {
        write_cached_path(s.argv0, "bios.cfg", s.bios_path);
    } else {
        // An empty path replaces the remembered one, and a default-built record supplies the
        // standard path, so an earlier choice does not carry over into this run.
        write_cached_path(s.argv0, "bios.cfg", fs::path());
        s.bios_path = HostStartup{}.bios_path;
    }
    // An empty out_path means the launcher named no disc; the current disc, disc.cfg and the saved
    // disc path then stay as they are.
    if (h.out_path[0]) {
        s.current_disc = normalize_disc_path_for_launch(h.out_path);
        write_cached_path(s.argv0, "disc.cfg", s.current_disc);
        // disc.cfg counts only when the game configuration names no disc that exists; settings.toml's disc
        // replaces the configured one, so the choice is kept there as well for the next start.
        s.settings.has_disc_path = true;
        s.settings.disc_path = remembered_path(s.argv0, s.current_disc);
    }
}

void save_settings(const HostStartup &s)
{
    // A failed save is only reported, and the launcher's result is still carried out.
    if (!KorvalithV4::save_user_settings(s.settings_path, s.settings))
        std::fprintf(stderr, "korvalith: could not save %s\n", s.settings_path.string().c_str());
}

}  // namespace

// Fields not named here keep their values, so the descriptor has to be zeroed beforehand, as
// host_launcher_prepare does. The texts are literals and need no owner.
void launcher_profile_apply(MirselLauncherCHostDescriptor *d)
{
    static const char *const k_names[] = {"psx", "ps1", "playstation"};
    const char *profile = "psx";
    if (!d || std::none_of(std::begin(k_names), std::end(k_names),
                           [&](const char *n) { return lps_streq_ci(profile, n); }))
        return;
    d->platform_name = "PLAYSTATION";
    d->platform_id = "psx";
    d->media_noun = "Disc";
    d->widescreen_offered = 0;
    d->pad_type_offered = d->analog_pads_offered = 1;
    d->aspect_modes = 0;
    d->window_size_offered = d->renderer_offered = d->resolution_offered = 1;
    d->antialiasing_offered = d->texture_filter_offered = d->screen_model_offered = 1;
    d->frame_interpolation_offered = 0;
    d->spu_hq_offered = 1;
    d->bios_selectable = d->deadzone_step = 1;
    d->rewind_offered = d->vsync_offered = 1;
    d->fmv_filter_offered = 1;
    d->scanlines_offered = 1;
}

// A given region is returned unchanged. Otherwise the start of the id decides, in either letter
// case: "slus-12345" gives "(USA)". An unknown prefix gives an empty text, which fill_descriptor
// passes on as null.
std::string host_launcher_region_label(const std::string &region, const std::string &game_id)
{
    if (!region.empty())
        return region;
    if (game_id.size() <= 2)
        return {};
    const std::string id = uppercase_ascii(game_id);
    // Searching backwards from position 0 can only match at the very front, which makes this a
    // prefix test.
    const auto starts = [&](const char *prefix) { return id.rfind(prefix, 0) == 0; };
    if (starts("SCUS") || starts("SLUS") || starts("LSP"))
        return "(USA)";
    if (starts("SCES") || starts("SLES"))
        return "(Europe)";
    if (starts("SCPS") || starts("SLPS") || starts("SLPM"))
        return "(Japan)";
    return {};
}

void host_launcher_resolution_choices(int32_t current_lines, int32_t reference_lines, std::vector<std::string> *labels,
                                      std::vector<int32_t> *values)
{
    static const struct {
        const char *label;
        int32_t lines;
    } k_presets[] = {{"Native", 1},  {"720p", 720}, {"1080p", 1080}, {"1440p", 1440},
                     {"4K", 2160},   {"5K", 2880},  {"8K", 4320},    {"Match display", -1}};
    // The two lists run in parallel: values[i] is the line count for labels[i], so each push to
    // one needs a push to the other.
    labels->clear();
    values->clear();
    bool preset = false;
    for (const auto &p : k_presets) {
        labels->push_back(p.label);
        values->push_back(p.lines);
        preset = preset || p.lines == current_lines;
    }
    // A line count that is not a preset gets its own row, so the current setting can still be
    // shown. With a reference of 240, 1200 lines give (1200 + 239) / 240 = 5, labelled "5x (1200
    // lines)"; 1000 lines round up to 5x as well.
    if (current_lines >= 2 && !preset) {
        // A missing reference becomes 240, which also keeps the division below from dividing by
        // zero.
        const int32_t reference = reference_lines > 0 ? reference_lines : 240;
        char label[48];
        std::snprintf(label, sizeof label, "%dx (%d lines)", (current_lines + reference - 1) / reference,
                      current_lines);
        labels->push_back(label);
        values->push_back(current_lines);
    }
}

void host_launcher_prepare(HostStartup &s, HostLauncherHandoff *h)
{
    // The fill steps below write only some fields and rely on zero for the rest: no text, index 0,
    // not offered. Only the plain C parts may be cleared this way; the strings and vectors of the
    // handoff must not be.
    std::memset(&h->block, 0, sizeof h->block);
    std::memset(&h->descriptor, 0, sizeof h->descriptor);
    std::memset(h->out_path, 0, sizeof h->out_path);
    const fs::path exe_dir = exe_dir_from_argv(s.argv0);
    // Any one of the three conditions is enough. This is settled before fill_bios, which reads it,
    // and stays in the handoff so that take_back_settings decides by the same answer.
    h->bios_picking = psx_bios_has_selectable() || psx_bios_registry_count == 0 ||
                      psx_bios_module_supported(exe_dir.string().c_str());
    g_lnch_expected_serial = s.game_id;
    g_lnch_expected_crc = s.expected_crc;
    g_lnch_has_crc = s.expected_has_crc;
    fill_block(s, h);
    fill_bios(s, h);
    // A disc from the command line replaces the current one only when it exists. This has to
    // happen before the path is copied into the handoff below.
    if (s.cli.has_disc) {
        const fs::path given = normalize_disc_path_for_launch(s.cli.disc);
        std::error_code ec;
        if (fs::exists(given, ec))
            s.current_disc = given;
    }
    h->current_disc = s.current_disc.string();
    fill_descriptor(s, h);
    h->title = (s.game_name.empty() ? std::string("PSX") : s.game_name) + " - Launcher";
}

int host_launcher_take_back(HostStartup &s, HostLauncherHandoff &h, int result)
{
    // A result other than 0 (Play) or 1 (closed) changes nothing in the start-up record or the
    // settings, and start-up goes on with -1.
    if (result != 0 && result != 1)
        return -1;
    // The last byte is forced to zero because apply_for_play reads out_path as an ordinary C
    // string.
    h.block.player_name[sizeof h.block.player_name - 1] = 0;
    h.out_path[sizeof h.out_path - 1] = 0;
    // The disc number is taken only on Play and only for a game with several discs; 0 or less
    // keeps the earlier one.
    if (result == 0 && s.roster.size() > 1 && h.block.disc_number > 0) {
        s.disc_number = h.block.disc_number;
        s.settings.has_disc_selected = true;
        s.settings.disc_selected = h.block.disc_number;
    }
    take_back_settings(s, h);
    if (result == 1) {
        save_settings(s);
        std::fprintf(stderr, "korvalith: launcher closed; exiting.\n");
        return 0;
    }
    apply_for_play(s, h);
    // Saving comes after apply_for_play because that call may add the chosen disc's path to the
    // settings. Saved earlier, the file would miss it.
    save_settings(s);
    return -1;
}

int host_run_launcher(HostStartup &s)
{
    launcher_boot_timing_mark("host:before_sdl_init");
    // Without SDL there is no launcher window, and -1 lets start-up go on with the settings it
    // already has.
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_GAMEPAD))
        return -1;
    launcher_boot_timing_mark("host:after_sdl_init");
    // SDL has to outlive the window because the run after Play goes on using it; only the exit
    // path below shuts it down.
    mirsel_launcher_set_preserve_sdl(1);
    std::unique_ptr<HostLauncherHandoff> h(new HostLauncherHandoff);
    host_launcher_prepare(s, h.get());
    launcher_boot_timing_mark("host:setup_checks_done");
    launcher_boot_timing_mark("host:before_run_window");
    const std::string exe_dir = exe_dir_from_argv(s.argv0).string();
    const int result = mirsel_launcher_run_window(h->title.c_str(), &h->block, &h->descriptor, exe_dir.c_str(),
                                                  h->current_disc.c_str(), h->out_path, sizeof h->out_path);
    launcher_boot_timing_mark("host:after_run_window");
    const int status = host_launcher_take_back(s, *h, result);
    if (status >= 0)
        sdl3::SDL_Quit();
    return status;
}
