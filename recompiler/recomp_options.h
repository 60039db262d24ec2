// recompiler/recomp_options.h — what one generator run is asked to do.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// How discovery finds code beyond the seeds: only what control flow and code pointers in reached code
// lead to, or also code pointers in data and function prologues in the gaps between known code.
enum class RecompDiscovery : uint8_t { WholeImage, Reachable };

// One single-instruction patch: the word at address must be `expected` and becomes `replacement`.
struct RecompPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

// Trap forms of the compiled instructions. Game units wrap ADD/ADDI, skip alignment tests, let BREAK
// fall through and ignore the SYSCALL result; the BIOS forms take every trap.
enum class RecompTrapForms : uint8_t { Game, Bios };

struct RecompOptions {
    std::string exe_path;             // the PS-X EXE
    std::string out_dir;              // folder of the generated sources
    std::string out_stem;             // file stem; empty: derived from the EXE's file name
    uint32_t unit_count = 8;          // number of "<stem>_full_NN.cpp" units, always all written
    std::vector<std::string> seed_files;
    std::vector<uint32_t> seeds;      // function entries known besides the EXE's entry point
    bool strict = true;               // an untranslatable seed is an error rather than a warning
    RecompDiscovery discovery = RecompDiscovery::WholeImage;
    std::vector<RecompPatch> patches;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;  // instructions that call the mod instruction hooks
    std::vector<uint32_t> cull_slti_sites;
    std::vector<uint32_t> cull_bgez_sites;
    std::vector<uint32_t> cull_bltz_sites;
    std::vector<uint32_t> restore_state_funcs; // besides the routines recognised by their shape
    uint32_t text_size = 0;           // bytes of the image to analyse; 0: the whole payload
    RecompTrapForms trap_forms = RecompTrapForms::Game;
    // BIOS entry rules: a jump into the code of another function makes the address an entry of that
    // function (a continuation entry) instead of a function of its own, and no bodies are shared.
    bool bios_entries = false;
    bool quiet = false;
    std::string report_path;          // when set, an account of the analysis is written there
};
