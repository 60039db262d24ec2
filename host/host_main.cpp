// main's start-up order, the guest, and the normal end.
#include "host/host_startup.h"

#include "config/game_options.h"
#include "core/bios_hle.h"
#include "core/bios_hle_plan.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "core/traps.h"
#include "debug/audio_trace.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/freeze_heartbeat.h"
#include "debug/parity_trace.h"
#include "debug/starvation_ring.h"
#include "disc/bios_select.h"
#include "disc/cdrom.h"
#include "disc/disc_identity.h"
#include "disc/disc_path_resolution.h"
#include "disc/disc_select.h"
#include "gpu/gpu.h"
#include "guest/psx_bios_backend.h"
#include "host/frame_pacer.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/host_keymap.h"
#include "host/launch_timing.h"
#include "host/launcher_handoff.h"
#include "host/overlay_worker.h"
#include "host/present.h"
#include "host/runtime_paths.h"
#include "host/screenshot.h"
#include "host/input_script.h"
#include "host/wav_capture.h"
#include "host/shutdown.h"
#include "host/startup_services.h"
#include "host/text_guard.h"
#include "input/memcard.h"
#include "input/host_pad_sampling.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "interp/fntrace.h"
#include "interp/overlay_capture.h"
#include "launcher/launcher_api.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "media/spu_shadow.h"
#include "mods/mod_runtime.h"
#include "input/mod_controller_source.h"
#include "input/mod_pad_transform.h"
#include "widescreen/widescreen.h"
#include "xlate/text_xlate.h"
#include "mods/mod_packages.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_selfcheck.h"
#include "state/savestate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef KORVALITH_BUILD_IDENTITY
// Takes the process from its command line to a running guest and on to the normal end. One
// HostStartup record travels through host_main: the command line, game.toml, the user settings and
// the launcher feed it, and the later steps read it to choose the disc, the BIOS, the devices and
// the window. The order of the steps matters, because many use what an earlier one settled. A step
// that cannot go on prints its reason and returns a status instead of starting the guest. The CPU
// context is static and is shared by pointer with the memory, interrupt and debug code.
#define KORVALITH_BUILD_IDENTITY "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace fs = std::filesystem;

namespace {

// Counts the boots made in this process. The value 1 marks the first, which alone registers the
// memory-card and options exit handlers and starts the heartbeat.
uint64_t s_emu_session = 0;
// Static because stdio goes on using these buffers after host_main has returned, up to the last
// flush at exit.
char s_stdout_buffer[8192];
char s_stderr_buffer[8192];
// Static so that the pointers handed out in step 39 stay valid after host_main returns.
CPUState s_cpu;

// Compares the plug-ins compiled into the program with those the mod manifests declare, and
// returns the process status. A registered id that no manifest declares is a failure, and so is a
// run without any folder, since it would have checked nothing.
int run_audit(int argc, char **argv)
{
    std::vector<std::string> dirs;
    host_audit_arguments(argc, argv, &dirs);
    const KorvalithV4::ModPluginAudit audit =
        KorvalithV4::mod_audit_registered_plugins(std::vector<std::filesystem::path>(dirs.begin(), dirs.end()));
    const std::vector<std::string> registered = KorvalithV4::mod_registered_plugin_ids();
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifest_count,
                audit.declared.size(), registered.size());
    for (const std::string &e : audit.errors)
        std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string &id : audit.undeclared)
        std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    const bool fail = dirs.empty() || !audit.errors.empty() || !audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", fail ? "FAIL" : "PASS");
    return fail ? 1 : 0;
}

// Returns the lower-case form for comparing and stores the trimmed text with its own case: " My
// Pad " stores "My Pad" and returns "my pad". The casts are needed because isspace is undefined
// for negative char values.
std::string lower_trimmed(const std::string &text, std::string *trimmed_out)
{
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    *trimmed_out = text.substr(a, b - a);
    return lower_copy(*trimmed_out);
}

// A player record from its device text.
void set_up_player(int index, const HostPlayer &hp)
{
    PlayerInput &p = g_players[index];
    std::string trimmed;
    const std::string device = lower_trimmed(hp.device, &trimmed);
    // Cleared first, so the name stays empty for no device, for the keyboard and for the three
    // general gamepad words.
    std::memset(p.device, 0, sizeof p.device);
    if (device.empty() || device == "none") {
        p.kind = k_input_none;
    } else if (device == "keyboard") {
        p.kind = k_input_keyboard;
    } else {
        p.kind = k_input_gamepad;
        // Any other text is taken as the name of a particular device and is stored in its own
        // case, cut to the size of the field.
        if (device != "auto" && device != "gamepad" && device != "controller")
            std::snprintf(p.device, sizeof p.device, "%s", trimmed.c_str());
    }
    p.mode = hp.mode;
    p.dead_zone = hp.has_deadzone ? hp.deadzone : 0;
}

// --memcard-dir, anchored on the executable's folder.
fs::path cli_memcard_dir(const HostStartup &s, const fs::path &exe_dir)
{
    // Called in step 9 and again in step 18, and gives the same folder both times. The
    // normalisation works on the text alone: "a/../cards" becomes "cards" under the executable's
    // folder.
    fs::path dir(s.cli.memcard_dir);
    if (dir.is_relative())
        dir = exe_dir / dir;
    return dir.lexically_normal();
}

void close_wav_capture() { host_wav_capture_close(); }

const char *image_id_or_unknown()
{
    return (psx_bios_active && psx_bios_image.image_id) ? psx_bios_image.image_id : "?";
}

// Arms the parity trace when its switch is set; the device trace is armed by either switch, so a
// parity run has both.
void arm_parity_trace()
{
    const bool parity = host_env_switch("PSX_PARITY_TRACE");
    if (parity) {
        // These values stand unless the environment supplies others.
        uint32_t tcb = 0xA000E35Cu, trigger = 0x800CD3F8u;
        host_parse_unsigned_prefixed(std::getenv("PSX_PARITY_TCB"), &tcb);
        host_parse_unsigned_prefixed(std::getenv("PSX_PARITY_TRIGGER"), &trigger);
        uint32_t watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = 6;
        // A list in the environment replaces the six default addresses as a whole, so even an
        // empty list leaves none of them watched.
        if (const char *list = std::getenv("PSX_PARITY_WATCH")) {
            count = 0;
            std::string item;
            // The added comma closes the last item, so the loop needs no extra step after its end.
            const std::string text = std::string(list) + ",";
            for (char c : text) {
                if (c != ',') {
                    item += c;
                    continue;
                }
                uint32_t v = 0;
                // Empty items and items that do not parse are skipped, and addresses after the
                // sixth are dropped: "0x80010000,,0x80020000" gives two.
                if (!item.empty() && count < 6 && host_parse_unsigned_prefixed(item.c_str(), &v))
                    watch[count++] = v;
                item.clear();
            }
        }
        parity_trace_config(tcb, trigger, 136, 0, watch, uint32_t(count));
        parity_trace_arm(1);
        std::printf("korvalith: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
    }
    if (parity || host_env_switch("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("korvalith: device-event trace ARMED\n");
    }
}

}  // namespace

// Returns the audit's result, the launcher's status, 1 for a failed start-up, or what
// host_normal_end gives after the guest has run.
int host_main(int argc, char **argv)
{
    // 1. entry
    std::setvbuf(stdout, s_stdout_buffer, _IOLBF, sizeof s_stdout_buffer);
    std::setvbuf(stderr, s_stderr_buffer, _IOLBF, sizeof s_stderr_buffer);
    std::fprintf(stderr, "korvalith: main() entered\n");
    std::fprintf(stderr, "korvalith: execution=%s identity=%s\n", "ENHANCED", KORVALITH_BUILD_IDENTITY);
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");

    // 2. plug-in audit
    if (host_audit_arguments(argc, argv, nullptr))
        return run_audit(argc, argv);

    // 3.-5. crash handlers, command line
    psx_crash_trace_install_handlers();
    mod_register_frame_hook(psx_crash_trace_note_frame);  // the crash record follows the run frame by frame
    mod_register_frame_hook([] { audio_trace_note_frame((uint32_t)s_frame_count); });  // audio events carry it
    launcher_boot_timing_mark("host:crash_handlers");
    HostStartup s;
    s.argv0 = argc > 0 ? argv[0] : nullptr;
    host_parse_command_line(argc, argv, &s.cli);
    // The flag travels with the path, so that step 19 can tell a BIOS chosen by the user from a
    // configured one.
    if (s.cli.bios_chosen) {
        s.bios_path = s.cli.bios;
        s.bios_chosen = true;
    }
    g_headless = s.cli.headless;
    g_headless_opengl = s.cli.headless_opengl;
    g_hidden_window = s.cli.hidden_window;
    s.netplay_requested = s.cli.netplay;
    // The environment can switch headless mode on but cannot undo the command line's choice.
    if (host_env_switch("PSX_HEADLESS"))
        g_headless = true;
    // The anchor for settings.toml, the mods folder, a relative --memcard-dir, the default
    // memory-card folder and the first config.ini looked for.
    const fs::path exe_dir = exe_dir_from_argv(s.argv0);

    // 6. game configuration path
    if (s.cli.has_game) {
        const fs::path given(s.cli.game);
        s.game_config_path = s.cli.game;
        if (!given.has_root_directory()) {
            // When the search finds nothing, the name stays as given, so that loading it in step 7
            // fails with a message that shows what the user typed.
            const fs::path found = resolve_existing_runtime_path(s.cli.game.c_str(), s.argv0);
            if (!found.empty())
                s.game_config_path = found.string();
        }
    } else {
        // Here a missing file is no error: the path stays empty and start-up goes on without a
        // game configuration.
        s.game_config_path = resolve_existing_runtime_path("game.toml", s.argv0).string();
    }
    // A game.toml that is a link reads as the file it names: its relative paths and translations belong to
    // that file's folder (the build links the demo's package beside the executable).
    std::error_code link_ec;
    if (!s.game_config_path.empty() && fs::is_symlink(s.game_config_path, link_ec)) {
        const fs::path target = fs::weakly_canonical(s.game_config_path, link_ec);
        // If the link cannot be resolved, the path of the link itself stays in use.
        if (!link_ec)
            s.game_config_path = target.string();
    }
    s.has_game_config = !s.game_config_path.empty();
    g_active_config_path = s.game_config_path;

    // 7. game.toml
    host_apply_game_defaults(s);
    if (s.has_game_config) {
        // A configuration that was found but cannot be read ends start-up, instead of running the
        // game with default settings.
        try {
            s.game = KorvalithV4::load_game_config(s.game_config_path);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "korvalith: failed to load --game %s: %s\n", s.game_config_path.c_str(), e.what());
            return 1;
        }
        host_apply_game_config(s);
        std::printf("korvalith: loaded game config %s (%s, %s)\n", s.game_config_path.c_str(), s.game.name.c_str(),
                    s.game.id.c_str());
    }
    launcher_boot_timing_mark("host:game_config_done");
    bios_select_set_argv0(s.argv0);
    bios_select_set_openbios_allowed(s.openbios_allowed);
    bios_select_set_game_name(s.launcher_game_name);

    // 8. settings.toml
    s.settings_path = exe_dir / "settings.toml";
    host_apply_user_settings(s);

    // 9. memory-card folder
    if (s.cli.has_memcard_dir) {
        const fs::path dir = cli_memcard_dir(s, exe_dir);
        // Single card files set by the configuration must not win over the folder from the command
        // line. With both names empty, step 31 passes null paths and the folder.
        s.card1.clear();
        s.card2.clear();
        std::string error;
        if (!host_prepare_writable_dir(dir.string(), &error)) {
            std::fprintf(stderr, "korvalith: cannot create --memcard-dir %s: %s\n", dir.string().c_str(),
                         error.c_str());
            return 1;
        }
        s.memcard_dir = dir.string();
        std::printf("korvalith: CLI writable-state directory = %s\n", s.memcard_dir.c_str());
    }
    // Neither the configuration nor the command line named a folder, so the cards go beside the
    // executable.
    if (s.memcard_dir.empty())
        s.memcard_dir = exe_dir.string();

    // 10. game options
    if (s.has_game_config)
        host_apply_game_options(s);

    // 11. mod runtime
    {
        std::string error;
        // A failure here is just reported, and start-up goes on without ending. The commit in step
        // 16 is the point where a mod error stops the launch.
        if (!KorvalithV4::mod_runtime_initialize(exe_dir / "mods", s.game_id, s.entry_pc, s.local_exe, &error))
            std::fprintf(stderr, "korvalith: mods unavailable: %s\n", error.c_str());
    }

    // 12. the overlay-preparation worker, beside the launcher (only with [runtime] overlay_cache)
    launcher_boot_timing_mark("host:pre_overlay_worker");
    // Declared before the guard below, and therefore destroyed after it: the inputs outlive the
    // worker on every return.
    OverlayWorkerInputs overlay_inputs;
    if (s.has_game_config && s.game.runtime.overlay_cache) {
        const KorvalithV4::RuntimeConfig &rc = s.game.runtime;
        overlay_inputs.argv0 = s.argv0;
        overlay_inputs.project_root = s.game.project_root;
        overlay_inputs.game_id = s.game_id;
        overlay_inputs.overlay_cache = true;
        overlay_inputs.capture_history = rc.overlay_capture_history;
        overlay_inputs.capture_persist_dir = rc.overlay_capture_persist_dir;
        overlay_inputs.config_hash = KorvalithV4::overlay_codegen_config_hash(s.game);
        overlay_inputs.native_block = rc.overlay_native_block;
        overlay_inputs.backend = rc.overlay_backend;
        overlay_inputs.config_path = s.game_config_path;
        overlay_inputs.autocompile_cmd = rc.overlay_autocompile_cmd;
        overlay_inputs.autocompile_cmd_tcc = rc.overlay_autocompile_cmd_tcc;
        overlay_worker_start(overlay_inputs);
    }
    // Every way out of start-up joins the worker and stops the capture writer it started.
    struct OverlayWorkerGuard {
        ~OverlayWorkerGuard()
        {
            // An exception leaving a destructor would end the program, so the worker's error is
            // swallowed here. On the normal road step 14 has already joined the worker and let
            // that error through. Both joins also run when no worker was started.
            try {
                overlay_worker_join();
            } catch (const std::exception &) {
            }
            overlay_capture_wait_pending();
        }
    } overlay_worker_guard;

    // 13. the launcher
    if (s.cli.force_launcher ||
        (!std::getenv("PSX_NO_LAUNCHER") && !s.cli.no_launcher && !s.skip_launcher)) {
        // A negative status means go on with the launch; zero or more ends the process with that
        // value. A forced launcher wins over the environment variable, the command-line switch and
        // the setting that skip it. The launcher works on the same record, so the disc, the cards
        // and the netplay settings are read after it has run.
        const int status = host_run_launcher(s);
        if (status >= 0)
            return status;
    }

    // 14. the overlay-preparation worker is joined; the exception it ended with is thrown here
    overlay_worker_join();

    // 15. disc
    if (s.cli.has_disc || s.has_game_config || !s.current_disc.empty()) {
        // Passes null when the command line names no disc, so the resolver can tell that from a
        // name that was given.
        s.current_disc = resolve_disc_for_runtime(s.current_disc, s.cli.has_disc ? s.cli.disc.c_str() : nullptr,
                                                  s.game_id, s.argv0);
        // A configured game needs its disc. Without a configuration, an empty result is accepted
        // and the BIOS starts with an empty drive.
        if (s.has_game_config && s.current_disc.empty()) {
            std::fprintf(stderr, "korvalith: no disc image selected; exiting.\n");
            return 1;
        }
    }

    // 16. mod commit
    {
        // The scope measures up to the closing brace, so the commit has to stay inside this block.
        KorvalithV4::HostLaunchTimingScope scope(HOST_LAUNCH_RUNTIME_COMMIT);
        std::string error;
        // Has to come before the plug-ins are activated and before step 20 asks for the disc image
        // the mods prepared.
        if (!KorvalithV4::mod_runtime_commit(s.current_disc, &error, true)) {
            std::fprintf(stderr, "korvalith: cannot launch with selected mods: %s\n", error.c_str());
            return 1;
        }
    }
    // 17. mod-owned state reset and plug-in activation
    mod_controller_source_reset();
    mod_pad_transform_reset();
    psx_rewind_set_title_blocked(0);
    psx_mod_set_texture_bank_batching(0);
    gpu_ws_set_local_view_only(0);
    // Comes after the resets above, because a plug-in may change the same settings when it is
    // activated; a reset after this call would undo its choice.
    mod_runtime_activate_plugins();
    text_xlate_set_language(s.language.c_str());

    // 18. command-line overrides
    if (s.cli.renderer >= 0)
        g_video_renderer = s.cli.renderer;
    // The command line is applied after the launcher, so its value replaces one set there.
    if (s.cli.has_window_title)
        s.window_title = s.cli.window_title;
    if (s.cli.has_memcard_dir) {  // the launcher may have chosen other cards
        s.memcard_dir = cli_memcard_dir(s, exe_dir).string();
        s.card1.clear();
        s.card2.clear();
    }

    // 19. BIOS
    const fs::path bios = resolve_bios_for_runtime(s.bios_path.c_str(), s.argv0, s.bios_chosen);
    if (bios.empty()) {
        std::fprintf(stderr, "korvalith: no BIOS selected; exiting.\n");
        return 1;
    }

    // 20. effective disc
    fs::path mount = s.current_disc;
    // The current disc keeps naming the original image, which step 29 looks up in the roster; just
    // the mounted path changes to the prepared one.
    const fs::path prepared = KorvalithV4::mod_runtime_effective_disc_path();
    if (!prepared.empty()) {
        std::printf("korvalith: stock disc remains %s; mounting private mod cache %s\n", s.current_disc.c_str(),
                    prepared.c_str());
        mount = prepared;
    }

    // 21.-22. boot counter and per-boot resets
    ++s_emu_session;
    const char *rematch = s_emu_session > 1 ? " (rematch)" : "";
    std::printf("korvalith runtime: loading BIOS from %s%s\n", bios.c_str(), rematch);
    // These modules keep their state for the life of the process, so a second boot would otherwise
    // begin with the counters and pending frames of the first.
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    present_reset();
    host_frame_reset();
    gpu_vblank_clear_deferred_present();

    // 23.-24. BIOS validation and memory
    if (!validate_bios_for_launch(bios)) {
        std::fprintf(stderr, "korvalith: BIOS activate failed for %s%s\n", bios.c_str(), rematch);
        return 1;
    }
    // Follows the validation, so a rejected BIOS does not reach guest memory. The checksum used
    // for save states, rewind and the self-check is asked from the memory module after this.
    memory_init(bios.c_str());

    // 25. renderer and GPU
    if (host_bringup_renderer(s) != 0)
        return 1;

    // 26. devices
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();

    // 27. players and pads
    for (int p = 0; p < 2; ++p)
        set_up_player(p, s.players[p]);
    for (int port = 0; port < 2; ++port) {
        const PlayerInput &p = g_players[port];
        // Port 0 also counts as connected when development input is enabled, so that this input
        // has a pad to act on even with no device configured.
        sio_set_pad_connected(port, p.kind != k_input_none || (port == 0 && dev_any_input_enabled()));
        const int32_t mode = effective_player_mode_for_sio(p);
        // Mode 1 starts the pad as analog. The value 128 is the middle of the 0 to 255 stick
        // range, so both sticks begin at rest.
        sio_set_pad_analog(port, mode == 1, 128, 128, 128, 128);
        // Mode 2 is the one that makes the pad refuse configuration commands.
        sio_set_pad_config_capable(port, mode != 2);
    }

    // 28. sound and drive
    spu_shadow_set_enabled(g_audio_spu_hq);
    if (g_audio_spu_hq)
        std::printf("korvalith: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();
    // Null stands for an empty drive. Whether the image could be mounted is asked afterwards
    // through cdrom_has_disc.
    cdrom_init(mount.empty() ? nullptr : mount.c_str());

    // 29. disc mount result
    bool pal_disc = false;
    // An image that fails to mount gives a warning and not an exit: the boot goes on with an empty
    // drive. The roster, the warm routes and the disc identification are then skipped, and the
    // video standard stays at the value for a non-PAL disc.
    if (!mount.empty() && !cdrom_has_disc()) {
        std::string text = "The disc image was found and verified, but the CD-ROM drive could not mount it, so the "
                           "game would boot with an empty drive.\n\nSelected:\n" +
                           mount.string();
        const KorvalithV4::DiscPathResolution resolved = KorvalithV4::resolve_disc_path(mount);
        // The resolved file is mentioned when it differs from the selected one, so the message
        // does not show the same path twice.
        if (!resolved.mount_path.empty() && !KorvalithV4::same_file_path(resolved.mount_path, mount))
            text += "\nMounted as:\n" + resolved.mount_path.string();
        if (!resolved.message.empty())
            text += "\n\n" + resolved.message;
        text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
                "directly also works.";
        launcher_warning("Disc Could Not Be Mounted", text.c_str());
    } else {
        if (s.roster.size() > 1) {
            // All strings are stored before the first pointer is taken. Growing the vector moves
            // its strings, which would leave pointers taken earlier dangling.
            std::vector<std::string> texts;
            std::vector<const char *> ptrs;
            for (const fs::path &p : s.roster)
                texts.push_back(normalize_disc_path_for_launch(p).string());
            for (const std::string &t : texts)
                ptrs.push_back(t.c_str());
            // The index counts from 0 and the disc number from 1, so index 1 is disc 2. A disc
            // outside the roster leaves the number as it was.
            const int index = roster_index_for_disc(s.roster, s.current_disc);
            if (index >= 0)
                s.disc_number = index + 1;
            cdrom_disc_roster_set(ptrs.data(), int(ptrs.size()), s.disc_number);
        }
        for (const auto &route : s.warm_routes) {
            cdrom_register_warm_route(route.arm_lba, route.lbas.data(), int(route.lbas.size()),
                                      int(route.instant_max_per_frame));
            std::printf("korvalith: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", route.arm_lba,
                        route.lbas.size(), int(route.instant_max_per_frame));
        }
        if (!mount.empty()) {
            const KorvalithV4::DiscIdentity id =
                KorvalithV4::identify_disc(mount, s.game_id, s.expected_crc, s.expected_has_crc, false, nullptr);
            pal_disc = id.region == "PAL";
            if (!id.region.empty())
                std::printf("korvalith: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
        }
    }

    // 30. video standard and disc-side settings
    gpu_set_power_on_video_mode(pal_disc ? 1 : 0);
    sync_guest_cadence_to_video_standard();
    if (s.has_game_config)
        arm_text_image_guard(s.local_exe.c_str(), s.load_address, mount.c_str());
    mod_runtime_enable_disc_patches();
    // Any other text leaves the divisor at 1. Zero is a real setting, used for "instant", and not
    // a missing value.
    int divisor = 1;
    if (s.disc_speed_text == "instant")
        divisor = 0;
    else if (s.disc_speed_text == "4x")
        divisor = 4;
    else if (s.disc_speed_text == "2x")
        divisor = 2;
    // A negative value means that no mod asked for a speed. Since 0 is a valid request, the test
    // is for zero or more.
    if (g_mod_disc_speed_divisor >= 0)
        divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    // A mod's rate comes first, then the configured one; when neither is above zero, the drive
    // keeps the rate it has.
    if (g_mod_disc_instant_rate > 0)
        cdrom_set_instant_rate(g_mod_disc_instant_rate);
    else if (s.instant_max_per_frame > 0)
        cdrom_set_instant_rate(s.instant_max_per_frame);
    if (divisor != 1)
        std::printf("korvalith: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());

    // 31. memory cards, exit handlers
    const MemcardSlotConfig slots{s.card1.empty() ? nullptr : s.card1.c_str(), s.card1_enabled ? 1 : 0,
                                  s.card2.empty() ? nullptr : s.card2.c_str(), s.card2_enabled ? 1 : 0};
    // The slot paths point into the strings of the start-up record, which lives until host_main
    // returns. A null path means that no file was named for that slot.
    memcard_init_slots(s.memcard_dir.c_str(), &slots);
    // Exit handlers add up, so registering them on every boot would run them several times. They
    // run in reverse order: the WAV file registered further down is closed first, then the options
    // are saved, and the cards are flushed after that.
    if (s_emu_session == 1) {
        std::atexit(memcard_flush_all);
        std::atexit(game_options_save_now);
        freeze_heartbeat_start("psx-runtime");
    }

    // 32. game range (the function trace's ring first)
    fntrace_init();
    // An entry address of 0 means that no game program is known, so the trace gets no range. Step
    // 38 leaves out save states and rewind for the same reason.
    if (s.entry_pc)
        fntrace_set_game_range(s.entry_pc, 0);

    // 33. headless modes, window, audio, presentation
    host_frame_set_frame_limit(s.cli.frames);
    if (!s.cli.wav.empty()) {
        char error[256] = {};
        // Opened before the guest runs, so an unusable path ends start-up at once. The exit
        // handler is registered after success, when there is a file to close.
        if (host_wav_capture_open(s.cli.wav.c_str(), error, sizeof error) != 0) {
            std::fprintf(stderr, "korvalith: cannot write --wav %s: %s\n", s.cli.wav.c_str(), error);
            return 1;
        }
        std::atexit(close_wav_capture);
    }
    if (!s.cli.input_script.empty()) {
        char error[256] = {};
        if (host_input_script_load(s.cli.input_script.c_str(), error, sizeof error) != 0) {
            std::fprintf(stderr, "korvalith: bad --input: %s\n", error);
            return 1;
        }
        // The script plays pad 1: a digital pad is plugged in whatever the configured devices are.
        sio_set_pad_connected(0, true);
    }
    // Just a warning: the run goes on, and without a frame limit no screenshot is requested.
    if (!s.cli.screenshot.empty() && !s.cli.frames)
        std::fprintf(stderr, "korvalith: --screenshot needs --frames N; no screenshot will be written\n");
    if (host_bringup_window(s) != 0) {
        host_shutdown_video();
        return 1;
    }

    // 34. netplay start: the session settings (the launcher's match, else defaults, environment, command
    // line); the engine is not part of this build, so the start fails with its text
    if (s.netplay_requested) {
        PsxNetplayConfig net = s.launcher_netplay;
        // Settings from the launcher are used as they come. Otherwise each source overrides the
        // one before it: defaults, then the environment, then the command line.
        if (!s.netplay_from_launcher) {
            psx_netplay_config_defaults(&net);
            psx_netplay_apply_env(&net);
            net.enabled = 1;
            // A bind given on the command line counts even when it is empty; it then replaces the
            // default and is refused below.
            if (s.cli.net_bind[0] || s.cli.has_net_bind)
                std::snprintf(net.bind, sizeof net.bind, "%s", s.cli.net_bind);
            if (s.cli.net_peer[0])
                std::snprintf(net.peer, sizeof net.peer, "%s", s.cli.net_peer);
            // Session id 0 means none was given, so the value from the environment or the defaults
            // stays.
            if (s.cli.net_session_id)
                net.session_id = s.cli.net_session_id;
            net.slot = s.cli.net_slot;
        }
        if (!net.bind[0]) {
            std::fprintf(stderr, "korvalith: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n",
                         net.bind, net.peer, net.session_id);
        } else if (const int code = psx_netplay_start(&net); code < 0) {
            char text[256];
            netplay_start_failure_text(code, false, net.bind, net.peer, 0, 0, "", text, sizeof text);
            std::fprintf(stderr, "korvalith: netplay start failed (%d) — %s (slot=%d bind=%s peer=%s)\n", code, text,
                         net.slot, net.bind, net.peer);
        }
        // A netplay request ends here with status 1 and does not reach the guest. The runtime is
        // shut down before the video.
        shutdown_runtime();
        host_shutdown_video();
        return 1;
    }

    // 35. CPU context
    std::memset(&s_cpu, 0, sizeof s_cpu);
    // The memset leaves register number 0 in both fields, so the marker for no delayed load has to
    // be written after it.
    s_cpu.pending_load_reg = k_cpu_no_load_reg;
    s_cpu.prev_load_reg = k_cpu_no_load_reg;
    // No load window running, as every road that ends one leaves it (stall_reg 0): the core's timing reads
    // load_stall[stall_reg] and compiled code load_stall[stall_reg & 31], which then name the same entry.
    s_cpu.stall_reg = 0;
    // The accessors are set after the memset, which would clear them, and before the guest makes
    // its first access.
    s_cpu.read32 = psx_read_word;
    s_cpu.write32 = psx_write_word;
    s_cpu.read16 = psx_read_half;
    s_cpu.write16 = psx_write_half;
    s_cpu.read8 = psx_read_byte;
    s_cpu.write8 = psx_write_byte;
    psx_store_ops_attach(&s_cpu);
    psx_icache_reset();

    // 36. BIOS high-level emulation plan
    const int bios_hle = psx_bios_hle_env_switch("PSX_BIOS_HLE", s.bios_hle);
    const int keep_intro = psx_bios_hle_env_switch("PSX_BIOS_HLE_KEEP_INTRO", s.bios_hle_keep_intro);
    // The plan weighs the wishes against what is there: the loaded BIOS image has to offer the
    // addresses it needs, and skipping the boot depends on a known game entry. Nonzero addresses
    // are passed on as plain yes or no.
    const PsxBiosHlePlan plan =
        psx_bios_hle_plan(bios_hle, keep_intro, s.fast_boot, psx_bios_image.deliver_event_ret != 0,
                          psx_bios_image.shell_entry_phys != 0, s.entry_pc != 0);
    psx_bios_hle_configure(plan.kernel_calls, plan.boot_skip);
    psx_bios_hle_plan_log(plan, image_id_or_unknown(), stdout);
    // The MIPS reset address, in the uncached BIOS area. The status value below sets the bit that
    // sends exceptions to the BIOS vectors, as after a hardware reset.
    s_cpu.pc = 0xBFC00000u;
    s_cpu.cop0[PSX_COP0_SR] = 0x00400000u;

    // 37. host key map
    {
        // The error-code form of is_regular_file does not throw. The executable's folder comes
        // before the working directory, and the null path still has to be loaded, because that
        // call fills in the default keys.
        std::error_code ec;
        const fs::path beside = exe_dir / "config.ini";
        if (fs::is_regular_file(beside, ec))
            host_keymap_load(beside.c_str());
        else if (fs::is_regular_file("config.ini", ec))
            host_keymap_load("config.ini");
        else
            host_keymap_load(nullptr);
    }

    // 38. save states and rewind
    if (s.entry_pc) {
        // Scope 0 stands for a game on a single disc. With several discs the states are tied to
        // the number found in step 29.
        savestate_set_disc_scope(s.roster.size() > 1 ? s.disc_number : 0);
        const psx_bios_backend *bundled = psx_bios_bundled();
        // The pointers are tested from left to right, so a missing backend or image simply counts
        // as not bundled.
        const bool shipped = psx_bios_active && psx_bios_active->image && psx_bios_active->image->bundled;
        savestate_configure(s.memcard_dir.c_str(), memory_get_bios_checksum(), s.entry_pc,
                            shipped ? "openbios" : "scph1001",
                            (bundled && bundled->image) ? bundled->image->image_wordsum : 0);
        psx_rewind_set_enabled(g_rewind_enabled ? 1 : 0);
        psx_rewind_set_depth(g_rewind_depth);
        psx_rewind_set_interval(g_rewind_interval);
        psx_rewind_configure(memory_get_bios_checksum(), s.entry_pc);
        if (const char *v = std::getenv("PSX_LOAD_SLOT")) {
            const int64_t slot = host_parse_decimal(v);
            // The range is checked on the 64-bit value, before the cast to int could turn a huge
            // number into a valid slot. The load is just requested here, as the guest has not
            // started yet.
            if (slot >= 0 && slot <= 11 && savestate_request_load(int(slot)))
                std::printf("korvalith: PSX_LOAD_SLOT=%d staged\n", int(slot));
        }
    }

    // 39. binding the context
    memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]);
    // The interrupt code gets the address of the cause register inside the context, as the memory
    // code does for the status register, so they share one copy with the CPU.
    psx_irq_set_cause_ptr(&s_cpu.cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(&s_cpu);
    psx_selfcheck_init(&s_cpu, memory_get_bios_checksum(), s.entry_pc);
    std::printf("korvalith runtime: executing from PC=0x%08X\n", s_cpu.pc);
    std::printf("korvalith: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    // Puts the start-up messages out before the guest takes over this thread.
    std::fflush(stdout);

    // 40. diagnostics
    arm_parity_trace();

    // Start-up is over: native code registered its plug-ins in static constructors and activation.
    KorvalithV4::mod_seal_plugin_registry();

    // 42. the guest; an unattended run asks for its screenshot of the last frame first
    if (!s.cli.screenshot.empty() && s.cli.frames)
        host_frame_screenshot_at_end(s.cli.screenshot.c_str());
    // Start-up hands over here and goes on when the scheduler returns. Everything the guest uses
    // has to be in place by now.
    psx_scheduler_run(&s_cpu);

    // The path is passed on when both a file and a frame count were given, the same condition as
    // for the request above; otherwise it is null.
    return host_normal_end(&s_cpu, s.cli.screenshot.empty() || !s.cli.frames ? nullptr : s.cli.screenshot.c_str());
}
