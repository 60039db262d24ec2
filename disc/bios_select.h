// disc/bios_select.h — which BIOS file the run loads, proof that the build can run it, the launcher's
// BIOS check, and the search for a user's retail dump near the executable.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

struct psx_bios_backend;
struct MirselLauncherCBiosVerify;

// Known retail ROM dumps: model token, label, CRC-32, size.
struct KnownBiosImage {
    const char *model;
    const char *label;
    uint32_t crc32;
    uint32_t size;
};
extern const KnownBiosImage psx_known_bios_images[4];

// Set by the host at start-up, before the launcher runs.
void bios_select_set_openbios_allowed(bool allowed);
void bios_select_set_bundled_path(const std::string &relative_to_exe_dir);
void bios_select_set_game_name(const std::string &name);
// argv[0] for the launcher's callback, which has none of its own.
void bios_select_set_argv0(const char *argv0);

// The registered backend with compiled code whose image has the file's size and CRC-32, or null. The
// outputs are written when given (the size also for an empty file).
const psx_bios_backend *bios_backend_for_file(const std::filesystem::path &path, uint32_t *out_crc,
                                              uint64_t *out_size);
// True when a backend for the file is now active; reports the reason otherwise.
bool validate_bios_for_launch(const std::filesystem::path &path);
// The BIOS file to load, or an empty path (the reason has been reported).
std::filesystem::path resolve_bios_for_runtime(const char *request, const char *argv0, bool explicit_request);
std::filesystem::path resolve_bios_path(const char *request, const char *argv0);
std::filesystem::path discover_retail_bios_near(const char *argv0);
std::string bios_accepted_images();
const char *psx_expected_bios_label();
// The launcher's BIOS check: 0 for a null record, else 1 with the record filled.
int ae_bios_verify(const char *path, MirselLauncherCBiosVerify *out);

// Shared with disc selection: the game name used in prompts, and the lines printed when a file must be
// given on the command line because no picker can be shown.
const std::string &bios_select_game_name();
void print_missing_file_prompt(const std::string &picker_title, const char *option);

std::filesystem::path bios_rom_folder_search(const std::string &token, const std::filesystem::path &folder);

namespace KorvalithV4 {
std::filesystem::path resolve_bios_rom(const std::filesystem::path &path);
std::string bios_model_token(const std::filesystem::path &path);
} // namespace KorvalithV4
