// recompiler/recomp.h — one run of the generator: read the input, discover the code, write the units.
#pragma once
#include "recompiler/recomp_options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a seed file: one address a line in hexadecimal (with or without 0x), optionally followed by a
// name; '#' starts a comment. Throws RecompError naming the file and line of a fault.
std::vector<uint32_t> recomp_read_seed_file(const std::string &path);

// Fills the options from a game.toml (its [recompiler] table, the cull sites of [widescreen.cull], the
// executable and its text size), read through the project's configuration reader. 0 on success; -1 with
// the reader's message in error.
int recomp_options_from_game_config(const std::string &config_path, RecompOptions *options, char *error,
                                    size_t error_size);

// The default file stem of an executable's path: its last path element less a ".exe" or ".bin" ending.
std::string recomp_default_stem(const std::string &exe_path);

struct RecompSummary {
    uint32_t functions = 0;   // own functions
    uint32_t bodies = 0;      // shared bodies
    uint32_t wrappers = 0;    // alias entries
    uint32_t stubs = 0;
    uint32_t rows = 0;
    uint32_t instructions = 0; // compiled instruction forms, copies included
    std::vector<std::string> files;
    std::vector<std::string> warnings;
};

// Game mode: the PS-X EXE and the options. 0 on success; -1 with the reason in error.
int recomp_run_game(const RecompOptions &options, RecompSummary *summary, char *error, size_t error_size);
