// host/launcher_handoff.h — the launcher run from main before any device exists: the settings block and
// host descriptor main fills, the call, and what the result takes back into the run.
#pragma once
#include "host/host_startup.h"
#include "launcher/launcher_ng_capi.h"

#include <cstdint>
#include <string>
#include <vector>

// Everything the descriptor points to lives here for the length of one launcher call.
struct HostLauncherHandoff {
    MirselLauncherCSettings block;
    MirselLauncherCHostDescriptor descriptor;
    char out_path[1024];
    bool bios_picking = false;
    std::string title, region, keybinds_path, config_ini_path, current_disc;
    std::vector<std::string> resolution_label_texts;
    std::vector<const char *> resolution_labels;
    std::vector<int32_t> resolution_values;
    std::vector<std::string> language_texts;
    std::vector<const char *> language_labels;
    std::vector<std::string> disc_paths;
    std::vector<MirselLauncherCDisc> discs;
};

// "(USA)", "(Europe)" or "(Japan)": [game] region when set, else from the serial's prefix; "" for none.
std::string host_launcher_region_label(const std::string &region, const std::string &game_id);
// The eight presets, and a ninth "%dx (%d lines)" for a current line count of 2 or more that is none of them.
void host_launcher_resolution_choices(int32_t current_lines, int32_t reference_lines, std::vector<std::string> *labels,
                                      std::vector<int32_t> *values);

// Fills the settings block, the descriptor and the title from the start-up record and the host globals.
void host_launcher_prepare(HostStartup &s, HostLauncherHandoff *h);
// Takes a result back: 0 applies the choices to the run and saves settings.toml, 1 saves settings.toml;
// anything else keeps the values start-up had. Returns -1 when start-up continues, else the exit status.
int host_launcher_take_back(HostStartup &s, HostLauncherHandoff &h, int result);

// Start-up's launcher step: SDL, the call and the take-back. -1 continues start-up, else the exit status.
int host_run_launcher(HostStartup &s);
