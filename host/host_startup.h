// host/host_startup.h — the start-up record main keeps for the whole run, and the stages that fill it:
// the configuration application (game.toml, settings.toml, environment, game options), the renderer and
// window bring-up, and main itself.
#pragma once
#include "config/config_loader.h"
#include "host/command_line.h"
#include "state/psx_netplay.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct HostPlayer {
    std::string device;
    int32_t mode = 1;
    int32_t deadzone = 3277;
    bool has_deadzone = false;
};

struct HostStartup {
    const char *argv0 = nullptr;
    HostCommandLine cli;
    std::string bios_path = "bios/OpenBIOS.BIN";
    bool bios_chosen = false;
    std::string game_config_path;
    bool has_game_config = false;
    KorvalithV4::GameConfig game;
    std::filesystem::path settings_path;
    KorvalithV4::UserSettings settings;
    HostPlayer players[2];
    int32_t game_pad_modes[2] = {1, 1};
    int32_t global_deadzone = -1;
    bool lock_mode = false;
    bool multitap = true;
    bool multitap_analog = true;
    std::string game_name, game_id, game_region;
    uint32_t load_address = 0, text_size = 0, entry_pc = 0;
    std::string language = "en";
    std::string window_title = "Velko Drift Recompiled";
    std::string launcher_game_name = "Korvalith";
    std::vector<std::filesystem::path> roster;
    std::filesystem::path current_disc;
    int32_t disc_number = 1;
    std::string memcard_dir;
    std::string card1, card2;
    bool card1_enabled = true, card2_enabled = true;
    bool skip_launcher = false;
    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false, openbios_allowed = true;
    std::string local_exe;
    std::string disc_speed_text;
    int32_t instant_max_per_frame = 0;
    std::vector<KorvalithV4::RuntimeConfig::WarmCdRoute> warm_routes;
    bool expected_has_crc = false;
    uint32_t expected_crc = 0;
    bool offer_vulkan = false;
    bool netplay_requested = false;
    // A match the launcher handed over: the session settings the netplay start uses instead of the
    // environment and the command line, and whether the session came from the launcher's lobby.
    bool netplay_from_launcher = false;
    bool netplay_from_lobby = false;
    PsxNetplayConfig launcher_netplay{};
    bool content_negotiation = false;
};

// game.toml into the host globals and the subsystems' setters, in the documented order.
void host_apply_game_config(HostStartup &s);
// The defaults that stand when no game.toml is in use.
void host_apply_game_defaults(HostStartup &s);
// settings.toml with its syntax-error recovery, then the clamps of mod-owned values and the environment.
void host_apply_user_settings(HostStartup &s);
// game_options.toml beside game.toml: arms persistence of in-game options.
void host_apply_game_options(HostStartup &s);
// A gamepad hotkey code as settings.toml or the launcher gives it: 0, 1..26, 100..111 or 1001 and above
// are kept, anything else becomes the default.
int32_t host_validate_hotkey(int32_t code, int32_t fallback);
// The four pad hotkeys in the launcher's shortcut order: the global, the settings.toml value and its flag,
// the default, and the name [controller] direct_shortcut uses.
struct HostPadHotkey {
    int32_t *global;
    int32_t KorvalithV4::UserSettings::*value;
    bool KorvalithV4::UserSettings::*has;
    int32_t fallback;
    const char *name;
};
extern const HostPadHotkey k_host_pad_hotkeys[4];

// Renderer choice, gpu_init, internal resolution and the configuration summary lines (right after
// memory_init). Returns 0, or 1 when start-up must end with status 1.
int host_bringup_renderer(HostStartup &s);
// Headless modes, SDL, input, audio, window and presenter, the cadence line and the vblank callback.
int host_bringup_window(HostStartup &s);
// The window size for a display aspect, a configured width (0 automatic) and the display's usable
// bounds (w or h 0 when unknown).
void host_window_size_for(int num, int den, int configured_width, int bounds_w, int bounds_h, int *width,
                          int *height);
// The internal scale for a line count: 1 below 2 lines, else ceil(lines / reference) when the reference
// is below, capped at 32 (OpenGL) or 4.
int32_t host_scale_from_lines(int32_t lines, int32_t reference_lines, bool opengl, int32_t display_height);

// The whole start-up, the guest, and the normal end; returns the exit status.
int host_main(int argc, char **argv);
