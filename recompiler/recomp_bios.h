// recompiler/recomp_bios.h — the generator's BIOS mode: a ROM and its BIOS profile in; the compiled
// functions of its kinds of code (ROM code, the RAM kernel and the shell copied out of the ROM, code
// reached at a KSEG1 RAM address), the image's dispatch unit, image record and backend out.
#pragma once
#include "config/bios_config.h"
#include "recompiler/recomp.h"
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_emit.h"
#include "recompiler/recomp_image.h"
#include "recompiler/recomp_options.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RecompBiosSeed {
    uint32_t address = 0;
    bool restore = false; // a routine that reloads a saved register set and returns with JR r31
    std::string name;
};

// Reads a BIOS seed file: "KIND ADDRESS [NAME]" a line with KIND "entry" or "restore", or the address
// alone (an entry); '#' starts a comment. Throws RecompError naming the file and line of a fault.
std::vector<RecompBiosSeed> recomp_read_bios_seed_file(const std::string &path);

// Everything one BIOS generation works from.
struct RecompBiosInput {
    KorvalithV4::BiosConfig config;
    std::vector<uint8_t> rom;
    std::string rom_name;            // for the banners
    std::vector<RecompBiosSeed> seeds;
    std::string stem;
    uint32_t unit_count = 4;
    RecompDiscovery discovery = RecompDiscovery::Reachable;
    std::vector<uint32_t> probes;    // debug probe sites, run addresses
    uint32_t codegen_hash = 0;       // what a module reports (0: the host's own hash)
};

struct RecompBiosRegion {
    std::string name;                // "rom", the copy's name, or "kseg1"
    RecompBiosNaming naming;
    RecompImage image;
    RecompOptions options;
    RecompProgram program;
};

struct RecompBiosRow {
    uint32_t key = 0;
    std::string function;
    uint32_t run = 0;                // run address of the entry (0 for install slots and aliases)
    uint32_t body_start = 0;         // the compiled body the entry belongs to
    uint32_t body_end = 0;
};

// A function whose whole body is psx_unknown_dispatch(ctx, address, key).
struct RecompBiosStub {
    std::string function;
    uint32_t address = 0;
    uint32_t key = 0;
    std::string note;
};

struct RecompBiosProgram {
    std::string stem;
    std::vector<RecompBiosRegion> regions;
    std::vector<RecompBiosRow> rows;                          // sorted by key, keys unique
    std::vector<std::pair<uint32_t, std::string>> specials;   // exact virtual address -> function
    std::vector<RecompBiosStub> stubs;
    std::vector<std::array<uint32_t, 3>> kernel_bodies;       // entry, body start, body end
    // Dispatch windows (0 when the image has no such copy).
    uint32_t kernel_rom_lo = 0, kernel_rom_hi = 0, kernel_ram_lo = 0;
    uint32_t shell_ram_lo = 0, shell_ram_hi = 0, shell_rom_lo = 0, shell_home = 0;
    // The image record.
    uint32_t kbless_ram_lo = 0, kbless_ram_hi = 0, kbless_rom_off = 0;
    uint32_t shell_entry_phys = 0, deliver_event_ret = 0;
    uint32_t size = 0, crc32 = 0, word_sum = 0;
    std::string sha256, image_id;
    uint32_t bundled = 0;
    std::vector<std::string> warnings;

    const RecompBiosRow *row(uint32_t key) const;
};

// Splits the ROM into its regions, discovers the code of each from the seeds, and lays out the rows.
// Throws RecompError for faults of the input.
RecompBiosProgram recomp_analyse_bios(const RecompBiosInput &input);

// The files of one BIOS image, in a fixed order: the header, the units, the dispatch unit.
std::vector<RecompOutputFile> recomp_emit_bios(const RecompBiosInput &input, const RecompBiosProgram &program,
                                               RecompFormStats *stats = nullptr);

struct RecompBiosOptions {
    std::string profile_path;
    std::string rom_path;            // overrides the profile's ROM
    std::string seeds_path;          // overrides the profile's seed file
    std::string out_dir;             // overrides the profile's output folder
    std::string out_stem;            // overrides the profile's stem
    uint32_t unit_count = 4;
    RecompDiscovery discovery = RecompDiscovery::Reachable;
    std::vector<uint32_t> probes;
    bool module = false;             // one C unit of a BIOS module instead of the image's units
    uint32_t codegen_hash = 0;
    std::string report_path;
};

// A C/C++ string literal of the text.
std::string recomp_c_string(const std::string &text);

// BIOS mode from a profile. 0 on success; -1 with the reason in error.
int recomp_run_bios(const RecompBiosOptions &options, RecompSummary *summary, char *error, size_t error_size);
