// mods/mod_runtime_detail.h — the runtime record and the helpers shared by the files of the mod runtime
// (and its tests); not part of its interface.
#pragma once
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace KorvalithV4 {

// Sectors a plug-in appends after the disc image: Mode 2 bodies of 2336 bytes each (subheader, user data
// and EDC/ECC), borrowed from a resource the installed plan keeps alive.
struct VirtualDiscExtent {
    uint32_t first_lba = 0;
    uint32_t sectors = 0;
    const uint8_t *bodies = nullptr;
};

// An appended CD audio track: 2352-byte sectors from a resource, or (null) from the image at source_lba.
struct VirtualAudioTrack {
    uint32_t first_lba = 0;
    uint32_t sectors = 0;
    uint32_t source_lba = 0;
    const uint8_t *audio = nullptr;
};

using SectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    std::vector<VirtualDiscExtent> extents;
    std::vector<VirtualAudioTrack> audio_tracks;
    uint32_t extent_start = 0;
    bool append_window = false;
    ModPackageManager manager;
    ModResolution installed;
    ModResolution preview;
    SectorIndex raw_write_index;
    SectorIndex user_write_index;
    SectorIndex raw_overlay_index;
    SectorIndex user_overlay_index;
    std::string game_id;
    std::string last_error;
    std::string exe_sha256;
    std::string disc_sha256;
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t entry_pc = 0;
    bool initialized = false;
    bool main_writes_done = false;     // applied at the entry or after a state load
    bool main_writes_refused = false;  // the entry's guard pass failed; a state load checks again
    bool disc_patches_armed = false;
    bool disc_overlay_disabled = false;
    bool netplay_view_only = false;
    const ModResolution::Plugin *current_plugin = nullptr;
    CPUState *current_cpu = nullptr;
    bool finish_requested = false;
};

RuntimeMods &state();
bool plan_live(const RuntimeMods &mods);

// The running hook's context, saved and restored around every callback.
struct RunningPlugin {
    const ModResolution::Plugin *plugin;
    CPUState *cpu;
    bool finish_requested;
};
RunningPlugin running_plugin_enter(RuntimeMods &mods, const ModResolution::Plugin *plugin, CPUState *cpu);
void running_plugin_leave(RuntimeMods &mods, const RunningPlugin &saved);

// Hooks and executable writes.
void clear_function_entry_hooks();
void build_function_entry_hooks(RuntimeMods &mods);
void apply_main_write(const ModResolution::Write &write);
void clear_main_write_flags(RuntimeMods &mods);
// The function trace calls the runtime only while the installed plan's executable writes wait.
void update_dispatch_observer();

// Installation, shared by the commit and the netplay own-view commit.
bool install_plan(RuntimeMods &mods, ModResolution plan, bool persist, bool netplay_checks, std::string *error);
void clear_virtual_disc(RuntimeMods &mods);
// Forgets the installed plan and everything it set up (hooks, virtual disc, indexes, write and patch flags).
void clear_installed_plan(RuntimeMods &mods);
// The image the virtual disc patches: the derived disc when there is one, else the committed disc.
std::filesystem::path committed_image(const RuntimeMods &mods);

// Digests of files, discs and disc ranges, and the derived disc.
bool sha256_file(const std::filesystem::path &path, std::string &hash, std::string *error);
std::filesystem::path raw_image_path(const std::filesystem::path &disc, std::string *error);
bool sha256_disc_range(const std::filesystem::path &disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string &hash, std::string *error);
bool materialize_derived_disc(RuntimeMods &runtime, const ModResolution &plan, std::filesystem::path &image,
                              std::string *error);
// A private 0700 folder for prepared media, made once per process below the user's cache folder.
bool private_import_folder(std::filesystem::path &folder, std::string *error);
std::string digest_text(const uint8_t digest[32]);

// Guards of the plan's disc writes against the image, before anything is installed.
bool check_disc_write_guards(const ModResolution &plan, const std::filesystem::path &image, std::string *error);

// Netplay state kept across commits.
std::optional<ModPackageManager> &offline_manager_before_netplay();
std::string &session_plan_fp();
void refresh_preview(RuntimeMods &mods);

// Texts: copy into a fixed field with its terminator (cut when longer).
void copy_text(char *field, size_t capacity, const std::string &text);

}  // namespace KorvalithV4
