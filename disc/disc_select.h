// disc/disc_select.h — the sidecar files that remember the last BIOS and disc, which disc the run
// mounts, its place in a multi-disc roster, launch checks and the launcher's disc check.
#pragma once
#include "disc/disc_identity.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct MirselLauncherCDiscVerify;

// Filled by the host at start-up from the game configuration, keyed by upper-cased file stem.
extern std::map<std::string, std::string> g_disc_serials;
extern std::map<std::string, std::string> g_disc_netplay_fps;
extern KorvalithV4::NetplayDiscExpect g_netplay_disc_expect;
// Set before the launcher runs; read by its disc check.
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern bool g_lnch_netplay_available;
// Written by the launcher's disc check.
extern std::string g_launcher_disc_path;
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

std::filesystem::path sidecar_cfg_path(const char *argv0, const char *name);
// The remembered path (absolute): the first line naming an existing file, else the first non-empty line;
// empty when nothing is remembered.
std::filesystem::path read_cached_path(const char *argv0, const char *name);
// Replaces the sidecar through a temporary file, so a failed write keeps the previous content.
void write_cached_path(const char *argv0, const char *name, const std::filesystem::path &path);
// A path as the sidecars and settings.toml remember it: relative to the executable's folder when it lies
// inside it (so the whole folder can move), else as given.
std::filesystem::path remembered_path(const char *argv0, const std::filesystem::path &path);

std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path &path);
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path &remembered, const std::filesystem::path &base);
int roster_index_for_disc(const std::vector<std::filesystem::path> &roster, const std::filesystem::path &path);
std::string expected_serial_for_disc(const std::filesystem::path &path, const std::string &default_serial);
bool validate_disc_for_launch(const std::filesystem::path &path, const std::string &default_serial);
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path &configured, const char *command_line,
                                               const std::string &default_serial, const char *argv0);
KorvalithV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path &path);
int ae_disc_verify(const char *path, MirselLauncherCDiscVerify *out);
