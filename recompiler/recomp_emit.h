// recompiler/recomp_emit.h — writes the compiled functions of an analysed program as C++ units, with the
// header that declares them and the dispatch unit that holds the image's tables and constants.
#pragma once
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_form.h"
#include "recompiler/recomp_image.h"
#include "recompiler/recomp_options.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct RecompOutputFile {
    std::string name;    // file name inside the output folder
    std::string content;
};

// The files of one game image, in a fixed order: the header, the units, the dispatch unit.
// With stats, the statistics of the printed form are added there.
std::vector<RecompOutputFile> recomp_emit_game(const RecompImage &image, const RecompProgram &program,
                                               const RecompOptions &options, const std::string &stem,
                                               RecompFormStats *stats = nullptr);

// How the functions of one region of a BIOS image are named and keyed. The code runs at `run_base` and
// up; its bytes are the ROM's from physical `rom_base` up.
struct RecompBiosNaming {
    std::string stem;          // "<stem>_func_<KEY>"
    uint32_t run_base = 0;
    uint32_t rom_base = 0;     // physical ROM address of the byte that runs at run_base
    bool key_is_run = false;   // RAM kernel: keyed by the physical run address; else by the ROM address
    bool in_table = true;      // false: the KSEG1 RAM form, named by its full run address, no entries
    std::set<uint32_t> probes; // run addresses of the debug probe sites

    uint32_t rom_form(uint32_t run) const { return 0xA0000000u | (rom_base + (run - run_base)); }
    uint32_t key(uint32_t run) const { return key_is_run ? run & 0x1FFFFFFFu : rom_base + (run - run_base); }
    std::string function_name(uint32_t entry) const;
    std::string continuation_name(uint32_t entry, uint32_t run) const;
};

// The text of one compiled function (own function or shared body), as it stands in its unit. With a
// naming, the function has the BIOS form: its name and entry keys follow the naming, it writes its key
// to g_psx_last_fn_entry on every entry, has no slice checks and leaves through a check point wherever
// its code ends.
std::string recomp_emit_function(const RecompImage &image, const RecompProgram &program,
                                 const RecompOptions &options, const RecompFunction &function,
                                 const RecompBiosNaming *naming = nullptr, RecompFormStats *stats = nullptr);

// The legend of the label kinds, at the top of the functions header.
extern const char *const k_recomp_label_legend;

// The statistics as the report gives them.
std::string recomp_describe_stats(const RecompFormStats &stats);
