// mods/mod_runtime.h — the mod runtime: the installed plan reaching the running game (executable writes at
// the game entry, function-entry and instruction hooks, guest-function replacements, plug-in events, the
// virtual disc), its start-up and commits, the netplay plans, and the services plug-ins call.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

int psx_mod_function_entry_active(void);

// Guest vblanks seen since start, counted whether or not mods are active.
extern "C" uint64_t g_mod_vblanks;

// Once per guest vblank, before the vblank interrupt: counts it and runs active plug-ins' callbacks.
void mod_runtime_on_vblank(void);

struct CPUState;

// Function-entry hooks at the compiled game functions that carry the site: non-zero when a hook took
// the call, and then `pc` already holds the guest return address (r31).
int psx_mod_function_entry(CPUState *ctx, uint32_t address);

// Mod guest functions: non-zero while plug-ins that replace guest functions are registered. The BIOS
// dispatchers offer every address to psx_mod_dispatch_guest_function only then; a non-zero answer means
// a plug-in ran instead of the guest function and `pc` holds r31.
extern int g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState *ctx, uint32_t address);
// Function-entry and instruction hooks are registered (non-zero) — the interpreter tests these first.
extern int g_psx_mod_function_entry_hooks;
extern int g_psx_mod_instruction_hooks;
// Runs the instruction hooks registered for pc before the instruction executes.
void psx_mod_instruction(CPUState *ctx, uint32_t pc, uint32_t word);
// Observes every guest dispatch; called only while g_mod_runtime_dispatch_observed (interp/fntrace_observers.h)
// is non-zero, which an implementation keeps set while it has something to watch.
void mod_runtime_on_dispatch(uint32_t target);

// What a render pass keeps of the running hook across a checkpoint.
struct ModFunctionEntryContext {
    uint32_t depth;
    const void *plugin;
};
void mod_runtime_function_entry_context_save(ModFunctionEntryContext *context);
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext *context);

// Disc services the disc image reader calls.
extern "C" {
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t count);
uint32_t mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int index);
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *buffer, uint32_t length, uint32_t *source_lba_out);
}

struct MirselLauncherCModProvider;

// Start-up: the mod store, the commit of the selected mods, and the resets before plug-ins activate.
namespace KorvalithV4 {
struct ModResolution;
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &local_exe, std::string *error);
bool mod_runtime_commit(const std::filesystem::path &disc, std::string *error, bool allow_prepare);
// The same commit, for a launcher that prepares before Play.
bool mod_runtime_prepare_for_launcher(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_prepare_resources(const std::filesystem::path &disc, std::string *error);
// The private disc image the committed mods prepared, or empty.
std::filesystem::path mod_runtime_effective_disc_path();
// The installed plan's fingerprint; empty before a plan is installed.
std::string mod_runtime_fingerprint();
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
void mod_runtime_set_hide_hidden_features(bool on);

// Netplay: which plan a session runs (vanilla, own view, direct or lobby-agreed) and its fingerprint.
bool mod_runtime_clear_for_netplay(std::string *error);
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &plan);
bool mod_runtime_commit_netplay_view(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &disc, std::string *error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, std::string *error);
void mod_runtime_end_netplay();
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_view_active();
bool mod_runtime_try_prepare_cached(const std::filesystem::path &disc);
const std::string &mod_runtime_session_plan_fp();
void mod_runtime_set_session_plan_fp(const std::string &fingerprint);
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_verify_session_plan_fp(std::string *error);

// A whole file of the (patched) disc as 2048-byte sectors; max_bytes 0 means no limit.
bool mod_runtime_read_disc_file_sectors(const std::string &path, uint32_t max_bytes, std::vector<uint8_t> &bytes,
                                        uint32_t &lba, uint32_t &size, std::string *error);

// The launcher's mods pages reach the runtime only through this table.
const MirselLauncherCModProvider *mod_runtime_launcher_provider();
}  // namespace KorvalithV4
void mod_runtime_activate_plugins(void);
void mod_runtime_enable_disc_patches(void);
void mod_runtime_on_savestate_loaded(void);
void psx_mod_set_texture_bank_batching(int on);

// One requested CD audio track of psx_mod_append_cdda_tracks: resource audio, or a track of the disc
// image when `resource` is null.
struct RazOveCddaTrackSpec {
    const char *resource;
    uint64_t offset;
    uint32_t sectors;
    uint32_t disc_track;
};

// The services plug-ins call (their hooks and callbacks run with the plug-in's context set).
extern "C" {
int psx_mod_register_function_entry_plugin(const char *id, uint32_t address, void (*callback)(CPUState *, uint32_t));
int psx_mod_register_function_filter_plugin(const char *id, uint32_t address, int (*filter)(CPUState *, uint32_t));
int psx_mod_register_guest_function_plugin(const char *id, uint32_t address, void (*body)(CPUState *, uint32_t));
int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t expected,
                                        void (*callback)(CPUState *, uint32_t));
int psx_mod_finish_function(CPUState *cpu);
int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState *, uint32_t));
int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState *, uint32_t));

// Disc data appended during activation, and files of the patched disc.
int psx_mod_append_disc_extent(const char *resource, uint64_t offset, uint32_t sectors, uint32_t *lba_out);
int psx_mod_append_cdda_tracks(const RazOveCddaTrackSpec *specs, uint32_t count, uint32_t *starts_out,
                               uint32_t *counts_out);
int psx_mod_read_disc_file(const char *path, void *buffer, uint32_t capacity, uint32_t *size_out);
int psx_mod_disc_file_extent(const char *path, uint32_t *lba_out, uint32_t *size_out);

// Session, options and the running plug-in's resources.
int psx_mod_game_started(void);
int psx_mod_option_value(const char *package, const char *feature, const char *option, char *out, uint32_t out_size);
int psx_mod_current_option_value(const char *option, char *out, uint32_t out_size);
int psx_mod_current_resource_bytes(const char *resource, uint64_t *data_out, uint64_t *size_out);
int psx_mod_current_resource_path(const char *resource, char *out, uint32_t out_size);
int psx_mod_set_hd_texture_pack(const char *resource, int replacements, int dumping);
int psx_mod_set_hd_texture_dump(int on);
int psx_mod_reload_hd_texture_pack(void);

// Guest memory: ordinary reads and host stores, no cycles charged.
uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
void psx_mod_write_code_word(uint32_t address, uint32_t value);
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);

// Named event counters; names are copied.
void psx_mod_counter_add(const char *name, uint32_t amount);
int psx_mod_counters_snapshot(const char **names, uint64_t *totals, uint64_t *last_vblanks, int capacity,
                              uint64_t *overflow);

// Display and widescreen forwarders.
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);
uint32_t psx_mod_widescreen_x_margin(void);
uint32_t psx_mod_widescreen_view_x_margin(void);
void psx_mod_tag_hud_primitive(uint32_t packet_address, int flag);
void psx_mod_anchor_hud_primitive(uint32_t packet_address, int side);
void psx_mod_tag_screen_mask_quad(uint32_t packet_address);
float psx_mod_tag_radial_screen_mask_quad(uint32_t packet_address, float scale);
void psx_mod_tag_world_primitive(uint32_t packet_address, int flag);
void psx_mod_set_adaptive_backdrop_preload(int on);
}
