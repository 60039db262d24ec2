// mods/mod_runtime.h — the mod runtime's hooks, as the guest machine core and the GPU call them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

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

// Start-up: the mod store, the commit of the selected mods, and the resets before plug-ins activate.
namespace KorvalithV4 {
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &local_exe, std::string *error);
bool mod_runtime_commit(const std::filesystem::path &disc, std::string *error, bool allow_prepare);
// The private disc image the committed mods prepared, or empty.
std::filesystem::path mod_runtime_effective_disc_path();
void mod_runtime_set_netplay_content_negotiation(bool on);
void mod_runtime_set_hide_hidden_features(bool on);
}  // namespace KorvalithV4
void mod_runtime_activate_plugins(void);
void mod_runtime_enable_disc_patches(void);
void mod_runtime_on_savestate_loaded(void);
void psx_mod_set_texture_bank_batching(int on);
