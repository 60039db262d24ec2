// input/input_config.h — input.ini: the default gamepad mapping and per-device overrides keyed by SDL GUID,
// read once at start-up from the executable's folder (a commented default file is written when it is
// missing); keybinds.ini is loaded after it.
#pragma once
#include "input/player_devices.h"

#include <string>
#include <vector>

// The file written when none exists, byte for byte.
extern const char k_input_ini_default_text[];

// Resets and fills the controller maps from input.ini beside the executable, then loads keybinds.ini from
// the same folder.
void load_input_config(const char *argv0);
// The same for a given file; keybinds_path is handed to psx_keybinds_init.
void load_input_config_file(const std::string &path, const char *keybinds_path);
std::vector<ControllerSource> parse_source_list(const char *list);
// Replaces the sources of one entry of the default map; an unknown entry name changes nothing.
void apply_sources_to_map(const char *entry_name, const char *list);
