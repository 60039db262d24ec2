// Configuration application at start-up: game.toml, settings.toml (with syntax-error recovery), the clamps
// of mod-owned values, environment overrides and the game options.
#include "host/host_startup.h"

#include "config/game_options.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_guest_cycle_scale.h"
#include "core/traps.h"
#include "disc/disc_select.h"
#include "gte/gte.h"
#include "gte/projection_scale_config.h"
#include "host/host_globals.h"
#include "host/runtime_paths.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/startup_services.h"
#include "input/sio.h"
#include "interp/dirty_ram.h"
#include "interp/draw_distance.h"
#include "interp/precise_slice.h"
#include "mods/mod_runtime.h"
#include "render_gl/gpu_gl_renderer.h"
#include "widescreen/widescreen.h"
#include "xlate/text_xlate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using KorvalithV4::GameConfig;
using KorvalithV4::UserSettings;

namespace {

// Moves configuration into the HostStartup record, the g_ globals and the setters of the
// subsystems, in layers where a later write wins. The defaults come first, then the loaded game
// configuration, then the user's settings, and last the persisted game options. The order matters:
// the settings step reads the roster, lock mode, pad modes and Vulkan offer left by the game step,
// and the options step needs the final memory card directory and game id. Within a step, has_
// flags keep an absent key from erasing the value of an earlier layer, and environment variables
// are mostly read after the keys they override. Address lists pass through a signed copy because
// the widescreen setters take int32_t arrays.
std::vector<int32_t> as_i32(const std::vector<uint32_t> &v)
{
    return std::vector<int32_t>(v.begin(), v.end());
}

// The comparison happens in 64 bits before narrowing, so 4294967297 clamped to 1..2 gives 2
// instead of wrapping to 1. It expects lo <= hi.
int32_t clamp_i(int64_t v, int32_t lo, int32_t hi)
{
    return int32_t(v < lo ? lo : (v > hi ? hi : v));
}

// Folds unset and empty into null, so callers need one test for "nothing given". The returned text
// belongs to the environment and must not be freed.
const char *env_value(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

fs::path exe_dir_of(const HostStartup &s)
{
    return exe_dir_from_argv(s.argv0);
}

// Pushes the whole widescreen section in one go. Most site lists are handed over even when empty,
// with a count of 0, so the setter is called whether or not the game defines sites; the two
// guarded lists at the end are the exception.
void apply_widescreen(const GameConfig &g)
{
    g_ws_anchor_addr = g.sprite_anchor_addr;
    g_ws_hud_sprt = g.hud_sprt_squash ? 1 : 0;
    gpu_ws_set_auto_ui_squash(g.auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(g.auto_ui_anchor_in_place);
    gpu_ws_set_auto_ui_proportional(g.auto_ui_size_proportional);
    gpu_ws_set_full_2d(g.full_2d);
    const KorvalithV4::WidescreenBg2d &b = g.bg2d;
    gpu_ws_bg2d_configure(b.layer_base, b.ring_base, b.map_size_addr, b.layer_stride_addr, int32_t(b.ring_cols),
                          int32_t(b.layer_count), int32_t(b.layer_struct_stride), int32_t(b.packet_cap));
    gpu_ws_set_gte_game_mode(g.gte_game_mode);
    gpu_ws_set_precise_nclip(g.precise_nclip);
    // The signed copies are named locals because data() must stay valid for the whole call; a
    // temporary used for data() in one argument and size() in another would be converted twice.
    const std::vector<int32_t> gameplay = as_i32(g.gameplay_state_values);
    gpu_ws_set_gameplay_state_gate(g.gameplay_state_addr, gameplay.data(), int32_t(gameplay.size()));
    g_ws_native_wide = g.native_wide;
    gpu_ws_set_nw_hud_corners(g.nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(g.nw_left_hud_packet_lo, g.nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(g.nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(g.nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(g.nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(g.nw_textured_edges, g.nw_textured_edge_scale);
    // The configuration key has the opposite sense to the switch: asking for the full mirror turns
    // the fast path off.
    gl_renderer_set_wide_fast(!g.nw_full_mirror);
    // Structured sites are split into parallel arrays here and in the blocks below. Index i must
    // describe the same site in each array, so every loop pass pushes one element to all of them,
    // and the size of one array serves as the count for the group.
    std::vector<uint32_t> addrs, words;
    for (const auto &site : g.signed_x_bound_sites) {
        addrs.push_back(site.address);
        words.push_back(site.expected);
    }
    gpu_ws_set_signed_x_bound_sites(addrs.data(), words.data(), int32_t(addrs.size()));
    gpu_ws_set_clear_reveal(g.clear_reveal);
    gpu_ws_set_cull_guard_pixels(g.guard_pixels);
    gpu_ws_set_activation_guard_pixels(g.activation_guard_pixels);

    // [widescreen.cull]
    const auto bias = as_i32(g.bias_sites), slti = as_i32(g.slti_sites), range = as_i32(g.range_sites);
    gpu_ws_set_explicit_cull_sites(bias.data(), int32_t(bias.size()), slti.data(), int32_t(slti.size()), range.data(),
                                   int32_t(range.size()));
    const auto lower = as_i32(g.slti_lower_sites);
    gpu_ws_set_slti_lower_cull_sites(lower.data(), int32_t(lower.size()));
    const auto bias_lower = as_i32(g.bias_lower_sites);
    gpu_ws_set_bias_lower_cull_sites(bias_lower.data(), int32_t(bias_lower.size()));
    const auto negsub = as_i32(g.negsub_sites);
    gpu_ws_set_negsub_cull_sites(negsub.data(), int32_t(negsub.size()));
    const auto vxrange = as_i32(g.vxrange_sites);
    gpu_ws_set_vxrange_cull_sites(vxrange.data(), int32_t(vxrange.size()));
    const auto depth = as_i32(g.depth_sites);
    gpu_ws_set_depth_cull_sites(depth.data(), int32_t(depth.size()));
    const auto plane = as_i32(g.plane_nx_sites);
    gpu_ws_set_plane_nx_sites(plane.data(), int32_t(plane.size()));
    const auto xclip = as_i32(g.xclip_load_sites);
    gpu_ws_set_xclip_load_sites(xclip.data(), int32_t(xclip.size()));
    const auto bltz = as_i32(g.bltz_sites), bgez = as_i32(g.bgez_sites), keep = as_i32(g.branch_keep_sites);
    gpu_ws_set_branch_cull_sites(bltz.data(), int32_t(bltz.size()), bgez.data(), int32_t(bgez.size()), keep.data(),
                                 int32_t(keep.size()));
    // An explicit width wins, then the first screen-width immediate, then 320. With
    // clip_edge_width 0 and screen_w_imms {368, 320}, the result is 368.
    const int32_t clip_width = g.clip_edge_width ? int32_t(g.clip_edge_width)
                               : !g.screen_w_imms.empty() ? int32_t(g.screen_w_imms.front())
                                                          : 320;
    const auto clip = as_i32(g.clip_edge_x_load_sites);
    gpu_ws_set_clip_edge_x_load_sites(clip.data(), int32_t(clip.size()), clip_width);
    {
        std::vector<uint32_t> a, e, r;
        // The expected word travels with its address and result, so a new field in this group
        // needs its own array filled in the same pass.
        for (const auto &k : g.keep_sites) {
            a.push_back(k.address);
            e.push_back(k.expected);
            r.push_back(uint32_t(k.result));
        }
        gpu_ws_set_cull_keep_sites(a.data(), e.data(), r.data(), int32_t(a.size()));
    }
    {
        std::vector<uint32_t> a, e, m;
        for (const auto &k : g.masked_reject_sites) {
            a.push_back(k.address);
            e.push_back(k.expected);
            m.push_back(k.reject_mask);
        }
        gpu_ws_set_masked_reject_sites(a.data(), e.data(), m.data(), int32_t(a.size()));
    }
    {
        std::vector<uint32_t> a, e, o;
        // The half extent is signed and keeps its own int32_t array, while the operand beside it
        // is converted to unsigned for the setter.
        std::vector<int32_t> h;
        for (const auto &k : g.scale_sites) {
            a.push_back(k.address);
            e.push_back(k.expected);
            o.push_back(uint32_t(k.operand));
            h.push_back(k.half_extent);
        }
        gpu_ws_set_cull_scale_sites(a.data(), e.data(), o.data(), h.data(), int32_t(a.size()));
    }
    {
        std::vector<uint32_t> a, e;
        for (const auto &k : g.angle_sites) {
            a.push_back(k.address);
            e.push_back(k.expected);
        }
        gpu_ws_set_angle_sites(a.data(), e.data(), int32_t(a.size()));
    }
    {
        std::vector<PSXDrawDistanceClampSite> sites;
        // The mask clears the top three address bits, so 0x80012340 and 0xA0012340 both become
        // 0x00012340. The other site lists in this function are passed with their addresses as
        // configured.
        for (const KorvalithV4::DrawDistanceClampSite &c : g.draw_distance_clamps)
            sites.push_back(PSXDrawDistanceClampSite{c.address & 0x1FFFFFFFu, c.expected, uint32_t(c.reg), c.max});
        psx_draw_distance_set_clamp_sites(sites.data(), int(sites.size()));
    }
    {
        // The cone holds the values shared by all sites; a site can replace its register numbers
        // one by one.
        const KorvalithV4::WidescreenAspectCone &cone = g.aspect_cone;
        std::vector<uint32_t> a, w;
        std::vector<int32_t> th, obj, x, z, y, qg;
        for (const auto &site : g.aspect_cone_sites) {
            a.push_back(site.address);
            w.push_back(site.expected);
            th.push_back(int32_t(site.cosine_threshold));
            // A negative register means "not given" and falls back to the cone's own. The test is
            // >= 0, so register 0 counts as a real override. For example, object_reg -1 with a
            // cone value of 4 gives 4, while 0 stays 0.
            obj.push_back(site.object_reg >= 0 ? site.object_reg : int32_t(cone.object_reg));
            x.push_back(site.x_reg >= 0 ? site.x_reg : int32_t(cone.x_reg));
            z.push_back(site.z_reg >= 0 ? site.z_reg : int32_t(cone.z_reg));
            y.push_back(site.y_reg >= 0 ? site.y_reg : int32_t(cone.y_reg));
            qg.push_back(site.queue_guard ? 1 : 0);
        }
        // The capacities are copied into a local int32_t array for the setter, while the queue
        // addresses and type masks beside them are passed straight from the cone.
        int32_t capacities[3];
        for (int i = 0; i < 3; ++i)
            capacities[i] = int32_t(cone.queue_capacities[size_t(i)]);
        gpu_ws_set_aspect_cone(a.data(), w.data(), th.data(), obj.data(), x.data(), z.data(), y.data(), qg.data(),
                               int32_t(a.size()), cone.forward_addr, cone.object_type_offset,
                               int32_t(cone.hysteresis_pixels), cone.queue_reserve, cone.queue_count_addrs.data(),
                               capacities, cone.queue_type_masks.data());
    }
    gte_ws_configure_dome_sites(g.dome_call_sites.data(), int(g.dome_call_sites.size()));
    gpu_ws_set_auto_hooks(g.auto_screen_x, g.auto_backdrop);
    // One non-empty list is enough to make the call; the other then goes along with a count of 0.
    // With both empty the setter is not called, so its present state stays as it is.
    if (!g.screen_w_imms.empty() || !g.screen_h_imms.empty()) {
        const auto ws = as_i32(g.screen_w_imms), hs = as_i32(g.screen_h_imms);
        gpu_ws_set_cull_imms(ws.data(), int32_t(ws.size()), hs.data(), int32_t(hs.size()));
    }
    if (!g.backdrop_x_sites.empty()) {
        const auto bx = as_i32(g.backdrop_x_sites);
        psx_ws_set_backdrop_sites(bx.data(), int32_t(bx.size()));
    }
}

// Binds one pad button to one hotkey named in the game configuration. It writes through the
// table's global pointer, so a pad hotkey in the user's settings, applied later, replaces the
// binding.
void apply_direct_shortcut(const KorvalithV4::RuntimeConfig &r)
{
    // Both keys empty means no shortcut was asked for, which is not worth a message. If just one
    // is filled in, the lookup of the other fails and the pair is reported as not recognised.
    if (r.direct_shortcut.empty() && r.direct_shortcut_button.empty())
        return;
    const HostPadHotkey *hotkey = nullptr;
    for (const HostPadHotkey &k : k_host_pad_hotkeys)
        if (r.direct_shortcut == k.name)
            hotkey = &k;
    // SDL returns -1 for a button name it does not know, the same value used here for an empty
    // name, so the single check below covers both cases.
    const int button = r.direct_shortcut_button.empty()
                           ? -1
                           : int(sdl3::SDL_GetGamepadButtonFromString(r.direct_shortcut_button.c_str()));
    // The bounds are tested before the shift that builds the code 1000 + (1 << button). Button 0
    // gives 1001, the lowest code host_validate_hotkey accepts in its upper range; button 3 gives
    // 1008.
    if (!hotkey || button < 0 || button > 25) {
        std::fprintf(stderr, "korvalith: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                     r.direct_shortcut.c_str(), r.direct_shortcut_button.c_str());
        return;
    }
    *hotkey->global = 1000 + (1 << button);
}

}  // namespace

// Each row ties a live global to the settings member holding its value, the member saying whether
// it was given, the fallback for a refused code, and the name direct_shortcut is matched against.
// Member pointers let one loop serve all rows. The initialisers are positional, so their order
// must follow the HostPadHotkey declaration.
const HostPadHotkey k_host_pad_hotkeys[4] = {
    {&g_hotkey_pad_rewind, &UserSettings::rewind_pad, &UserSettings::has_rewind_pad, 1272, "rewind"},
    {&g_hotkey_pad_save_state_menu, &UserSettings::save_state_menu_pad, &UserSettings::has_save_state_menu_pad, 2040,
     "save_state_menu"},
    {&g_hotkey_pad_fast_forward, &UserSettings::fast_forward_pad, &UserSettings::has_fast_forward_pad, 1528,
     "fast_forward"},
    {&g_hotkey_pad_fast_forward_toggle, &UserSettings::fast_forward_toggle_pad,
     &UserSettings::has_fast_forward_toggle_pad, 0, "fast_forward_toggle"},
};

// Accepts 0, 1 to 26, 100 to 111, and everything from 1001 up. Negative codes and the gaps give
// the fallback: a rewind code of 50 becomes 1272. Exactly 1000 is refused too, as it is the base
// with no button bit added.
int32_t host_validate_hotkey(int32_t code, int32_t fallback)
{
    if (code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code >= 1001)
        return code;
    return fallback;
}

// Sets the baseline for a start without a game configuration. host_apply_game_config overwrites
// all of these values except the two device names, which it replaces only when the configuration
// gives them. It must therefore run first, or it would undo configured values.
void host_apply_game_defaults(HostStartup &s)
{
    g_offline_pad_count = 1;
    g_audio_buffer_ms = 180;
    s.multitap_analog = true;
    s.multitap = true;
    s.entry_pc = 0;
    s.load_address = 0;
    s.fast_boot = s.bios_hle = s.bios_hle_keep_intro = false;
    s.offer_vulkan = false;
    s.lock_mode = false;
    s.players[0].device = "keyboard";
    s.players[1].device = "none";
}

// Expects s.game and s.game_config_path to be filled in already. Values are written without regard
// to user choices, so running it after host_apply_user_settings would wipe those out.
void host_apply_game_config(HostStartup &s)
{
    const GameConfig &g = s.game;
    const KorvalithV4::RuntimeConfig &r = g.runtime;

    // 1. identity
    s.game_name = g.name;
    s.game_id = g.id;
    s.game_region = g.region;
    // The launcher keeps the name it already had when the configuration gives none, while
    // game_name above is blanked in that case.
    if (!g.name.empty())
        s.launcher_game_name = g.name;
    // A player count of 0 becomes 1, and 4 becomes 2.
    g_offline_pad_count = clamp_i(g.players, 1, 2);
    s.expected_has_crc = g.has_disc_crc;
    s.expected_crc = g.disc_crc;
    g_audio_buffer_ms = r.buffer_ms;
    s.text_size = g.text_size;

    // 2. [netplay]
    g_netplay_disc_expect.require_cue = g.require_cue;
    g_netplay_disc_expect.required_tracks = g.required_tracks;
    g_netplay_disc_expect.check_leadout = g.has_required_leadout_lba;
    g_netplay_disc_expect.required_leadout_lba = uint32_t(g.required_leadout_lba);
    g_netplay_disc_expect.required_disc_fp = g.required_disc_fp;
    const auto width_sites = as_i32(g.local_viewport_width_sites);
    gpu_ws_set_local_viewport_width_sites(width_sites.data(), int32_t(width_sites.size()));
    const bool split = g.local_viewport == "vertical_split";
    const bool projection = g.local_viewport_renderer == "projection";
    // Only a vertical split with a renderer other than "projection" turns this on; any other
    // local_viewport value leaves it off.
    gpu_ws_set_local_viewport_native_wide(split && !projection);
    const auto state_values = as_i32(g.local_viewport_state_values);
    gpu_ws_set_local_viewport_state_gate(g.local_viewport_state_addr, state_values.data(),
                                         int32_t(state_values.size()));
    s.content_negotiation = g.content_negotiation;
    KorvalithV4::mod_runtime_set_netplay_content_negotiation(g.content_negotiation);

    // 3. disc roster
    s.roster = g.discs;
    // Serials and fingerprints are matched to discs by position, and their lists may be shorter
    // than the roster, hence the index checks. The key is the file stem in capitals: "Game (Disc
    // 1).cue" is stored under "GAME (DISC 1)". Discs sharing a stem share one entry, and the later
    // one wins.
    for (size_t i = 0; i < g.discs.size(); ++i) {
        const std::string stem = uppercase_ascii(g.discs[i].stem().string());
        if (i < g.disc_serials.size() && !g.disc_serials[i].empty())
            g_disc_serials[stem] = g.disc_serials[i];
        if (i < g.required_disc_fps.size() && !g.required_disc_fps[i].empty())
            g_disc_netplay_fps[stem] = g.required_disc_fps[i];
    }
    // The first roster entry is just the starting choice; a saved path or disc number can replace
    // it in host_apply_user_settings.
    if (!s.roster.empty())
        s.current_disc = s.roster.front();

    // 4. memory cards and the title
    if (r.has_memcard_dir)
        s.memcard_dir = r.memcard_dir.string();
    if (r.has_window_title)
        s.window_title = r.window_title;

    // 5. translation
    text_xlate_init(fs::path(s.game_config_path).parent_path().string().c_str(), r.language.c_str());
    s.language = r.language;

    // 6. drive settings kept for later
    s.disc_speed_text = r.has_disc_speed ? r.disc_speed : std::string();
    // 0 stands for a key that was not given, as the empty string does for the speed text above.
    s.instant_max_per_frame = r.has_instant_max_per_frame ? int32_t(r.instant_max_per_frame) : 0;
    s.warm_routes = r.warm_cd_routes;

    // 7. deprecated load acceleration keys, turbo audio sink
    if (r.has_turbo_loads || r.has_offer_turbo_loads) {
        const char *a = r.has_turbo_loads ? "turbo_loads" : "";
        // The separator appears only when both keys are present, giving "turbo_loads /
        // offer_turbo_loads" and otherwise a single name.
        const char *sep = (r.has_turbo_loads && r.has_offer_turbo_loads) ? " / " : "";
        const char *b = r.has_offer_turbo_loads ? "offer_turbo_loads" : "";
        std::printf("korvalith: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
                    "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    a, sep, b);
    }
    // This can only switch the sink on; a false value leaves the global as it was.
    if (r.turbo_audio_sink) {
        g_turbo_audio_sink_enabled = true;
        std::printf("korvalith: turbo_audio_sink enabled (opt-in)\n");
    }

    // 8. idle skip
    const char *idle = std::getenv("PSX_IDLE_SKIP");
    // A variable that is set decides alone, and only a leading '1' enables. "0", "true" and an
    // empty value all disable idle skip, even if the configuration asks for it.
    if (idle) {
        g_idle_skip_enabled = idle[0] == '1' ? 1 : 0;
        std::printf("korvalith: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                    " (environment override)");
    } else {
        g_idle_skip_enabled = r.idle_skip ? 1 : 0;
        std::printf("korvalith: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled", "");
    }
    psx_irq_held_update();

    // 9.-10. precise slicing, vsync-query horizon sites
    psx_precise_slice_init_from_env();
    for (uint32_t site : g.event_horizon_sites)
        psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : g.event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);

    // 11. [video]
    g_video_supersampling = int32_t(r.supersampling < 1 ? 1 : r.supersampling);
    g_video_depth24_trailing_margin = r.depth24_trailing_margin;
    g_video_internal_res = r.internal_resolution;
    g_video_ref_lines = r.resolution_reference_lines < 1 ? 240 : int32_t(r.resolution_reference_lines);
    g_video_dynres = r.dynamic_resolution;
    g_video_dynres_min = r.dynamic_resolution_min;
    // A width of 0 means none was configured and leaves the current window width alone.
    if (r.window_width > 0)
        g_video_win_w = int32_t(r.window_width);
    g_video_renderer = r.renderer;
    host_apply_picture_settings(r);

    // 12.-13. projection scale, renderer switches
    g_fov_scale = psx_projection_scale_load_config(s.game_config_path);
    g_low_latency_input = r.low_latency_input;
    gl_renderer_set_texture_window_batching(r.texture_window_batching);
    g_render_thread = r.render_thread;
    g_frame_generation = r.frame_generation;

    // 14. guest cycle scale
    psx_guest_cycle_scale_set_gated(r.guest_cycle_scale_gated);
    // The gate list is emptied before the configured gates are added, so applying a configuration
    // again does not stack them on the old ones.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const auto &gate : r.guest_cycle_scale_gate)
        psx_guest_cycle_scale_ram_gate_add(gate.addr, gate.size, gate.mask, gate.value);
    psx_guest_cycle_scale_set(r.guest_cycle_scale);
    if (const char *v = env_value("PSX_GUEST_CYCLE_SCALE")) {
        const int64_t n = host_parse_decimal(v);
        // Text without digits parses as 0, so a malformed variable fails this test and the
        // configured scale stays in force.
        if (n > 0)
            psx_guest_cycle_scale_set(uint32_t(n));
    }
    // Reads the scale back from its module, so the message reports what is in effect after the
    // environment had its say. A scale of 2 is logged as charging 1/2 of the guest cycles; 1 logs
    // nothing.
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, r.guest_cycle_scale_gate.empty() ? "" : ", RAM gate",
                     r.guest_cycle_scale_gated ? ", mod gate" : "", scale);

    // 15. presentation
    g_present_thread = r.present_thread;
    g_video_vsync = r.vsync;
    g_frame_interpolation = r.frame_interpolation;
    g_frame_interpolation_fps = r.frame_interpolation_fps;
    g_fmv_skip_total_table = r.fmv_skip_total_table;
    g_fmv_skip_movie_id = r.fmv_skip_movie_id;
    // Zero means no total was configured and keeps the current one, unlike the neighbouring
    // values, which are copied as they are.
    if (r.fmv_skip_end_total)
        g_fmv_skip_end_total = r.fmv_skip_end_total;
    g_fmv_skip_no_xa = r.fmv_skip_no_xa;
    g_fmv_skip_no_xa_hold = r.fmv_skip_no_xa_hold;

    // 16.-20. widescreen
    apply_widescreen(g);
    // Either section may offer Vulkan. host_apply_user_settings checks this flag before it accepts
    // a saved renderer of 2, so it has to be settled here.
    s.offer_vulkan = r.offer_vulkan || g.offer_vulkan;

    // 21. audio and movies
    g_audio_spu_hq = r.spu_hq;
    g_auto_skip_fmv = r.auto_skip_fmv;

    // 22.-23. controllers
    apply_direct_shortcut(r);
    // The game's modes are stored twice. The players' copy may be changed by user settings, while
    // this one stays intact so that lock mode can put the game's choice back.
    s.game_pad_modes[0] = r.p1_mode;
    s.game_pad_modes[1] = r.p2_mode;
    s.players[0].mode = r.p1_mode;
    s.players[1].mode = r.p2_mode;
    if (r.has_p1_device)
        s.players[0].device = r.p1_device;
    if (r.has_p2_device)
        s.players[1].device = r.p2_device;
    s.lock_mode = r.lock_mode;
    // One configured deadzone becomes the global value and each player's own, marked as set. A
    // per-pad value in the user's settings can still replace a player's copy.
    if (r.has_deadzone) {
        s.global_deadzone = int32_t(r.deadzone);
        for (HostPlayer &p : s.players) {
            p.deadzone = int32_t(r.deadzone);
            p.has_deadzone = true;
        }
    }
    if (r.has_multitap_port)
        sio_set_multitap_port(r.multitap_port == 2);
    // An absent key means true, so a game must write false explicitly to turn it off. The same
    // holds for s.multitap below.
    s.multitap_analog = r.has_multitap_analog ? r.multitap_analog : true;
    sio_set_multitap_analog(s.multitap_analog);
    sio_set_legacy_cfg(r.legacy_pad_config);
    s.multitap = r.has_multitap ? r.multitap : true;

    // 24. framebuffer presentation
    if (std::getenv("PSX_GL_FORCE_CPU_PRESENT") && host_env_switch("PSX_GL_FORCE_CPU_PRESENT"))
        g_gl_fbo_present = false;

    // 25. boot and BIOS switches
    s.entry_pc = g.entry_pc;
    s.fast_boot = r.fast_boot;
    s.bios_hle = r.bios_hle;
    s.bios_hle_keep_intro = r.bios_hle_keep_intro;
    KorvalithV4::mod_runtime_set_hide_hidden_features(r.hide_hidden_mod_features);
    s.openbios_allowed = r.openbios;
    s.local_exe = g.exe.string();
    s.load_address = g.load_address;
    psx_hle_scheduler_set_default(r.hle_scheduler);

    // 26. overlay region
    const uint32_t l = g.load_address & 0x1FFFFFFFu;
    // With the top three bits cleared, the two can be added as plain offsets. A load address of
    // 0x80010000 and a text size of 0x9D000 give 0x10000 + 0x9D000 = 0xAD000 as the floor.
    const uint32_t t = g.text_size & 0x1FFFFFFFu;
    // Without a usable load address and size, the sum does not exceed 0x10000 and the floor keeps
    // its previous value.
    if (l + t > 0x10000)
        g_overlay_region_floor = l + t;
    // Only an image starting above 0x10000 moves the lower bound: 0x80018000 gives 0x18000, while
    // 0x80010000 leaves it alone. The comparison uses the computed floor, before the overrides
    // below can change it.
    if (l > 0x10000 && l < g_overlay_region_floor)
        g_text_image_lo = l;
    // An override counts only if some bit from 16 to 28 is set, meaning at least 0x10000 once
    // masked. 0x800A0000 is taken as 0xA0000, while 0x8000F000 is ignored.
    if (r.has_overlay_region_floor && (r.overlay_region_floor & 0x1FFF0000u))
        g_overlay_region_floor = r.overlay_region_floor & 0x1FFFFFFFu;
    // The environment is tried last and so beats the configured key. An unset variable arrives as
    // null, which the parser refuses, and the floor stays as it was.
    uint32_t floor = 0;
    if (host_parse_unsigned_prefixed(std::getenv("PSX_OVERLAY_REGION_FLOOR"), &floor) && (floor & 0x1FFF0000u))
        g_overlay_region_floor = floor & 0x1FFFFFFFu;
    ++g_dirty_ram_text_gen; // the guard's clean answers took the old bounds
    std::printf("korvalith: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
}

// Needs host_apply_game_config to have run, since it reads the roster, Vulkan offer, lock mode and
// game pad modes. The sections run in a fixed order: user values first, then lock mode and the
// mod-owned clamps that undo some of them, and finally the environment.
void host_apply_user_settings(HostStartup &s)
{
    s.settings = KorvalithV4::load_user_settings(s.settings_path);
    // A reference, so resetting u after a syntax error also resets s.settings for later readers.
    UserSettings &u = s.settings;
    const fs::path exe_dir = exe_dir_of(s);
    if (u.parse_failed) {
        const fs::path bad = s.settings_path.string() + ".bad";
        // The error_code overloads report failure without throwing, so a read-only folder does not
        // stop the start-up.
        std::error_code ec;
        // An older ".bad" copy is cleared away first. Its result does not matter: the rename below
        // overwrites ec, which then tells whether the file was moved, and that picks the wording
        // of the message.
        fs::remove(bad, ec);
        fs::rename(s.settings_path, bad, ec);
        std::string text = "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
                           "(renderer, BIOS/disc paths, everything).\n\n";
        text += ec ? "The broken file was left at:\n" + s.settings_path.string()
                   : "The broken file was preserved as:\n" + bad.string();
        text += "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                "fresh settings.toml will be written).";
        launcher_warning("Settings file ignored", text.c_str());
        // Continues from default settings, discarding whatever the failed load left in the
        // structure.
        u = UserSettings{};
    }

    // 2.1 renderer
    if (u.has_renderer) {
        g_video_renderer = u.renderer;
        // A saved Vulkan choice falls back to OpenGL when the game does not offer Vulkan. The
        // check sits inside this branch, so it applies to the user's saved value and not to the
        // renderer from the game configuration.
        if (g_video_renderer == 2 && !s.offer_vulkan) {
            g_video_renderer = 1;
            std::printf("korvalith: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
        }
    }
    // 2.2 launcher
    if (u.has_skip_launcher)
        s.skip_launcher = u.skip_launcher;
    // 2.3 video
    if (u.has_supersampling) {
        g_video_supersampling = u.supersampling < 1 ? 1 : u.supersampling;
        // Choosing a supersampling factor cancels the game's internal resolution. The next test
        // must come after this one, so that a user who sets both keeps both.
        g_video_internal_res = 0;
    }
    if (u.has_internal_resolution)
        g_video_internal_res = u.internal_resolution;
    if (u.has_dynamic_resolution)
        g_video_dynres = u.dynamic_resolution;
    if (u.has_dynamic_resolution_min)
        g_video_dynres_min = u.dynamic_resolution_min;
    if (u.has_window_width)
        g_video_win_w = u.window_width;
    if (u.has_antialiasing)
        g_video_aa = u.antialiasing;
    if (u.has_texture_filtering)
        g_video_texfilter = u.texture_filtering;
    if (u.has_fmv_filter)
        g_video_fmv_filter = u.fmv_filter;
    if (u.has_geometry_correction)
        g_video_geometry_correction = u.geometry_correction;
    if (u.has_perspective_texturing)
        g_video_perspective_texturing = u.perspective_texturing;
    if (u.has_crt_filter)
        g_video_screen_model = u.crt_filter;
    if (u.has_scanlines)
        g_video_scanlines = u.scanlines ? 1 : 0;
    if (u.has_scanline_strength)
        g_video_scanline_strength = float(u.scanline_strength);
    // 2.4 field of view
    if (u.has_fov_scale) {
        // The finite test refuses NaN and infinity, and the range takes in 8 but not 0. A refused
        // value prints a message and leaves the scale from the game configuration.
        if (std::isfinite(u.fov_scale) && u.fov_scale > 0 && u.fov_scale <= 8)
            g_fov_scale = u.fov_scale;
        else
            std::fprintf(stderr, "korvalith: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                         u.fov_scale);
    }
    // Read after the settings value and therefore stronger. An empty variable still reaches the
    // parser, because only an unset one gives null.
    if (const char *fov = std::getenv("PSX_GTE_FOV_SCALE")) {
        double v = 0;
        if (psx_projection_scale_parse(fov, &v))
            g_fov_scale = v;
        else
            std::fprintf(stderr, "korvalith: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", fov);
    }
    // 2.5
    if (u.has_auto_skip_fmv)
        g_auto_skip_fmv = u.auto_skip_fmv;
    // The message appears only for a value of true, as a stored false asks for nothing.
    if (u.has_turbo_loads && u.turbo_loads)
        std::printf("korvalith: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
                    "\"Fast Loading (host pacing)\" mod instead. The stale key is dropped on the next settings "
                    "save.\n");
    if (u.has_fast_boot)
        s.fast_boot = u.fast_boot;
    if (u.has_bios_hle)
        s.bios_hle = u.bios_hle;
    if (u.has_fullscreen)
        g_fullscreen = u.fullscreen;
    if (u.has_aspect_ratio) {
        // Numerator and denominator are taken together under one flag; a lone change would mix two
        // ratios. The 4:3 clamp further down still applies to the pair.
        g_video_aspect_num = u.aspect_ratio_w;
        g_video_aspect_den = u.aspect_ratio_h;
    }
    // 2.6 audio, rewind
    if (u.has_frequency)
        g_audio_freq = u.frequency;
    if (u.has_spu_hq)
        g_audio_spu_hq = u.spu_hq;
    if (u.has_rewind)
        g_rewind_enabled = u.rewind;
    if (u.has_rewind_depth)
        g_rewind_depth = u.rewind_depth;
    if (u.has_rewind_interval)
        g_rewind_interval = u.rewind_interval;
    // 2.7 pad hotkeys
    for (const HostPadHotkey &k : k_host_pad_hotkeys)
        if (u.*k.has)
            *k.global = host_validate_hotkey(u.*k.value, k.fallback);
    // 2.8 BIOS, 2.9 disc
    if (u.has_bios_path && !s.bios_chosen && !u.bios_path.empty()) {
        // Reached only if no BIOS was chosen yet, so an earlier choice beats the saved path.
        // Marking it chosen here records that the question is settled.
        s.bios_path = anchor_on_exe_dir(s.argv0, u.bios_path).string();
        s.bios_chosen = true;
    }
    // A disc given on the command line wins over the saved path, and the roster block below is
    // skipped for the same reason.
    if (u.has_disc_path && !s.cli.has_disc)
        s.current_disc = resolve_persisted_disc_path(u.disc_path, exe_dir);
    // 2.10 disc number
    if (s.roster.size() > 1 && !s.cli.has_disc) {
        if (u.has_disc_selected) {
            // Saved numbers count from 1 and are clamped to the roster: 5 with two discs becomes 2
            // and selects index 1. The clamp also keeps the index below in range after the roster
            // has shrunk.
            const int32_t n = clamp_i(u.disc_selected, 1, int32_t(s.roster.size()));
            s.disc_number = n;
            const fs::path &entry = s.roster[size_t(n - 1)];
            // Only the stems are compared, ignoring case, so a saved path to the same disc in
            // another folder or with another extension is kept. Another stem means the path and
            // the number disagree, and the number wins.
            if (uppercase_ascii(s.current_disc.stem().string()) != uppercase_ascii(entry.stem().string()))
                s.current_disc = entry;
            if (!s.current_disc.empty())
                s.current_disc = normalize_disc_path_for_launch(s.current_disc);
        } else {
            // With no saved number, it is worked out from the current path. A disc that is not in
            // the roster gives a negative index and leaves disc_number unchanged.
            const int index = roster_index_for_disc(s.roster, s.current_disc);
            if (index >= 0)
                s.disc_number = index + 1;
        }
    }
    // 2.11 memory cards
    if (u.has_memcard_dir)
        s.memcard_dir = anchor_on_exe_dir(s.argv0, u.memcard_dir).string();
    if (u.has_card1)
        s.card1 = anchor_on_exe_dir(s.argv0, u.card1).string();
    if (u.has_card2)
        s.card2 = anchor_on_exe_dir(s.argv0, u.card2).string();
    if (u.has_enable1)
        s.card1_enabled = u.enable1;
    if (u.has_enable2)
        s.card2_enabled = u.enable2;
    // 2.12 controllers, language
    if (u.has_multitap)
        s.multitap = u.multitap;
    if (u.has_multitap_analog) {
        s.multitap_analog = u.multitap_analog;
        // The game configuration has already handed its own value to the pad module, so a change
        // must be passed on again; updating s alone would leave the module with the old value.
        sio_set_multitap_analog(u.multitap_analog);
    }
    if (u.has_language)
        s.language = u.language;
    for (int p = 0; p < 2; ++p) {
        if (u.has_pad_device[size_t(p)])
            s.players[p].device = u.pad_device[size_t(p)];
        if (u.has_pad_mode[size_t(p)])
            s.players[p].mode = u.pad_mode[size_t(p)];
        // Setting the flag with the value marks the deadzone as the player's own, just as the game
        // configuration does.
        if (u.has_pad_deadzone[size_t(p)]) {
            s.players[p].deadzone = u.pad_deadzone[size_t(p)];
            s.players[p].has_deadzone = true;
        }
    }
    if (u.has_deadzone)
        s.global_deadzone = u.deadzone;
    // 2.13 offline pads
    g_offline_pad_count = clamp_i(s.game.players, 1, 2);
    // 2.14 presentation
    if (u.has_low_latency_input)
        g_low_latency_input = u.low_latency_input;
    if (u.has_render_thread)
        g_render_thread = u.render_thread;
    if (u.has_present_thread)
        g_present_thread = u.present_thread;
    if (u.has_frame_generation)
        g_frame_generation = u.frame_generation;
    if (u.has_vsync)
        g_video_vsync = u.vsync;
    if (u.has_frame_interpolation)
        g_frame_interpolation = u.frame_interpolation;
    if (u.has_frame_interpolation_fps)
        g_frame_interpolation_fps = u.frame_interpolation_fps;

    // 3. lock mode
    if (s.lock_mode) {
        // Overwrites the modes just read from the user's settings with the game's stored ones.
        // Devices and deadzones remain the user's.
        s.players[0].mode = s.game_pad_modes[0];
        s.players[1].mode = s.game_pad_modes[1];
        // This runs after the multitap settings were applied, so it overrides both the game's and
        // the user's analog choice, and it updates the module and s together to keep them in step.
        if (s.players[0].mode == 2 && s.players[1].mode == 2) {
            sio_set_multitap_analog(false);
            s.multitap_analog = false;
        }
    }

    // 4. values owned by mods
    if (g_auto_skip_fmv) {
        // Clears the flag whichever layer set it, game configuration or settings, since both write
        // the same global.
        g_auto_skip_fmv = false;
        std::printf("korvalith: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    }
    if (g_turbo_loads_enabled) {
        g_turbo_loads_enabled = false;
        std::printf("korvalith: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    }
    // Either value alone triggers the reset, and both are cleared together so that no frame rate
    // stays behind with interpolation off.
    if (g_frame_interpolation || g_frame_interpolation_fps) {
        g_frame_interpolation = false;
        g_frame_interpolation_fps = 0;
        std::printf("korvalith: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    }
    // Cross-multiplying compares the ratios without division. 16:9 gives 48 against 36 and is
    // clamped, while 8:6 gives 24 on both sides and passes as 4:3.
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        std::printf("korvalith: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                    g_video_aspect_num, g_video_aspect_den);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }

    // 5. environment
    if (const char *v = std::getenv("PSX_LOW_LATENCY_INPUT"))
        g_low_latency_input = host_parse_decimal(v) != 0;
    // In this section a variable that is set but empty still counts, and it reads as 0.
    if (const char *v = std::getenv("PSX_VSYNC"))
        g_video_vsync = int32_t(host_parse_decimal(v));
    if (const char *v = std::getenv("PSX_SMOOTH_60FPS"))
        g_smooth_60fps = host_parse_decimal(v) != 0;
    // This comes after the clamp that cleared interpolation, so a value from the environment
    // survives where one from the settings does not.
    if (const char *v = std::getenv("PSX_FRAME_INTERPOLATION"))
        g_frame_interpolation = host_parse_decimal(v) != 0;
    if (const char *v = std::getenv("PSX_FRAME_INTERPOLATION_FPS")) {
        const int64_t n = host_parse_decimal(v);
        // Accepts 0 or at least 90: 120 is stored, while 60 or a negative number leaves the
        // current value alone. Text without digits parses as 0 and is therefore accepted as 0.
        if (n == 0 || n >= 90)
            g_frame_interpolation_fps = int32_t(n);
    }
}

// Run this once the memory card directory and game id are final, because both determine where the
// values file lives; a later change of directory would not move it.
void host_apply_game_options(HostStartup &s)
{
    const fs::path options_file = fs::path(s.game_config_path).parent_path() / "game_options.toml";
    std::vector<KorvalithV4::GameOption> options;
    // Loading reports a bad file by exception. It is caught here so that a faulty options file
    // costs only the options, not the start-up.
    try {
        options = KorvalithV4::load_game_options(options_file);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvalith: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (options.empty())
        return;
    const fs::path values = KorvalithV4::game_options_values_path(s.memcard_dir, s.game_id);
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    // These pointers refer to strings inside options, which must therefore stay alive and
    // unmodified through the configure call. Copying the options in the loop instead of binding a
    // reference would leave them dangling.
    std::vector<const char *> names;
    std::vector<int32_t> mins, maxs;
    for (const KorvalithV4::GameOption &o : options) {
        // The five arrays are parallel, so each option must push exactly one element to each; the
        // option count is passed as their common length.
        addrs.push_back(o.addr);
        sizes.push_back(uint8_t(o.size));
        names.push_back(o.name.c_str());
        // An option without a range gets the full int32_t span, so its limits exclude nothing.
        mins.push_back(o.has_range ? int32_t(o.min) : INT32_MIN);
        maxs.push_back(o.has_range ? int32_t(o.max) : INT32_MAX);
    }
    // The lambda captures nothing, as it needs only the address, and narrows the result of the
    // guest read to one byte.
    game_options_set_byte_reader([](uint32_t address) { return uint8_t(psx_read_byte(address)); });
    game_options_configure(values.string().c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                           int(options.size()));
    std::printf("korvalith: game options persistence armed (%d field(s)) -> %s\n", int(options.size()),
                values.string().c_str());
}
