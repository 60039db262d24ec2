// recompiler/recomp_overlay.h — the overlay back end: one plain C module unit, and its range manifest,
// from the functions found in a RAM window captured at run time. The unit reaches the runtime only
// through the guest context and the runtime table that overlay_init receives (interp/overlay_module.h);
// gcc and tcc both build it.
#pragma once
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_form.h"
#include "recompiler/recomp_image.h"
#include "recompiler/recomp_options.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct RecompOverlayOptions {
    std::string window_path;      // the window's bytes as captured
    uint32_t base = 0;            // its KSEG0 run address
    uint32_t guard = 0;           // bytes at its end that are not code (the capture's guard word)
    std::vector<uint32_t> seeds;  // dispatch entries (any segment form)
    std::string out_dir;
    std::string out_stem;         // <stem>.c and <stem>.ranges
    bool quiet = false;
};

struct RecompOverlayUnit {
    std::string source;   // the C unit
    std::string ranges;   // the manifest
    uint32_t functions = 0;
    uint32_t skipped = 0; // functions left to the interpreter (an instruction the unit does not compile)
    std::vector<std::string> notes;
};

// Prints the unit of the program's own functions. Functions that hold coprocessor instructions or a
// shared body are left out (their entries stay with the interpreter).
RecompOverlayUnit recomp_overlay_print(const RecompImage &image, const RecompProgram &program,
                                       const RecompOptions &options);

// Another mode of the printed function (the BIOS module, recomp_overlay_bios.h): calls never nest.
struct RecompOverlayMode {
    std::string name;                 // the function's symbol, local to the unit
    bool check_exits = false;         // a check point before every exit through pc
    std::set<uint32_t> resumes;       // points inside blocks where the function is resumed too
    // The text of an instruction the mode prints itself (after its listing comment); empty: the
    // overlay form's.
    std::function<std::string(const RecompFormInsn &)> insn;
    // A line printed before an instruction (empty: none).
    std::function<std::string(const RecompFormInsn &)> before;
    // The trap test of an instruction (empty: none), printed before its effect; a load's or store's
    // after its address is computed in `a`. The block's cycles are then charged in pieces, each up to a
    // test: with the instruction's own cycle, except a load's, which its helper's piece holds.
    std::function<std::string(const RecompFormInsn &)> trap;
    // A line printed after a call's delay slot (empty: none).
    std::function<std::string(const RecompFormInsn &)> after_call_slot;
};

// The helpers every module unit starts with (after its banner): the runtime table and its macros.
const char *recomp_overlay_preamble();
// One function in the given mode; lo and hi bound the addresses it holds.
void recomp_overlay_print_function(const RecompForm &form, uint32_t lo, uint32_t hi, const RecompOverlayMode &mode,
                                   std::string &out);

// Reads the window, finds its functions from the seeds and writes <stem>.c and <stem>.ranges. 0 on
// success; -1 with the reason in error.
int recomp_run_overlay(const RecompOverlayOptions &options, RecompOverlayUnit *unit, char *error, size_t error_size);

// The game id and the overlay code-generation hash of a game.toml. 0 on success; -1 with the reason.
int recomp_overlay_tag(const std::string &game_toml, std::string *id, uint32_t *hash, char *error, size_t error_size);
