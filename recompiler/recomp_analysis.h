// recompiler/recomp_analysis.h — discovery of the guest code and the shape of every compiled function:
// entries, ranges, blocks, labels, jump tables, shared bodies, stubs and the dispatch rows.
#pragma once
#include "recompiler/recomp_image.h"
#include "recompiler/recomp_options.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// How a block ends.
enum class RecompBlockEnd : uint8_t {
    Transfer,       // a branch, jump, call or return and its delay slot
    FallInto,       // runs on into the next block start of the same function
    FallOut,        // runs off the function's limit: the plain fall-through exit
    Untranslatable, // the next instruction cannot be compiled: leaves through `pc`
};

struct RecompBlock {
    uint32_t start = 0;
    uint32_t count = 0;  // instructions, a delay slot included
    uint32_t force = 0;  // precise-slice force flag: the block writes the COP0 status register
    RecompBlockEnd end = RecompBlockEnd::Transfer;
    uint32_t next = 0;   // FallInto: the next block; FallOut, Untranslatable: the address left for
    uint32_t last = 0;   // address of the block's last instruction (the delay slot of a transfer)
};

enum class RecompFunctionKind : uint8_t { Own, Body };

struct RecompFunction {
    RecompFunctionKind kind = RecompFunctionKind::Own;
    uint32_t entry = 0;        // own: its entry; body: the start of the function it serves
    uint32_t limit = 0;        // a transfer target t is internal when entry <= t < limit
    uint32_t range_end = 0;    // past the last instruction held
    std::vector<RecompBlock> blocks;        // by start address
    std::vector<uint32_t> resume_keys;      // cases of the resume switch
    std::vector<uint32_t> alias_entries;    // body: the entries it selects on
    std::map<uint32_t, std::vector<uint32_t>> switch_targets; // JR site -> known targets held here
    std::set<uint32_t> restore_escape_sites;                  // JR r31 sites that escape after a restore
    bool mod_hook = false;

    const RecompBlock *block_at(uint32_t address) const;
    bool holds_block(uint32_t address) const { return block_at(address) != nullptr; }
    uint32_t instruction_count() const;
};

struct RecompRow {
    uint32_t address = 0;
    uint32_t resume = 0;       // 0 for an entry, the address itself for a resume row
    uint32_t range_index = 0;
    std::string function;      // symbol of the compiled function the row calls
};

struct RecompRange {
    uint32_t start = 0;
    uint32_t length = 0;
};

struct RecompJumpTable {
    uint32_t site = 0;         // the JR
    uint32_t base = 0;         // first table word
    std::vector<uint32_t> targets;
};

struct RecompProgram {
    std::vector<RecompFunction> functions;   // own functions and shared bodies, by entry
    std::map<uint32_t, uint32_t> alias_host; // alias entry -> start of the function whose body serves it
    std::vector<uint32_t> stubs;             // unknown-dispatch stubs: exits that no row serves
    std::vector<RecompRow> rows;             // sorted by address
    std::vector<RecompRange> ranges;         // one per entry row, in entry order
    std::map<uint32_t, RecompJumpTable> jump_tables;
    std::set<uint32_t> cull_slti, cull_bgez, cull_bltz;
    std::set<uint32_t> mod_instruction_sites;  // each charged and emitted on its own, after its fetch
    std::vector<std::string> warnings;
    uint32_t text_lo = 0, text_hi = 0;       // physical extent of the game's text
    uint32_t index_base = 0, index_count = 0; // physical first word and number of words of the index

    const RecompRow *row_at(uint32_t address) const;
    const RecompFunction *own_function(uint32_t entry) const;
};

std::string recomp_function_name(uint32_t address);
std::string recomp_body_name(uint32_t address);

// A readable account of the program: functions with their ranges, blocks and labels, jump tables, rows.
std::string recomp_describe(const RecompProgram &program);

// Runs discovery on the image. Throws RecompError for faults of the input (a bad seed in strict mode,
// a configured site that holds the wrong instruction).
RecompProgram recomp_analyse(const RecompImage &image, const RecompOptions &options);
