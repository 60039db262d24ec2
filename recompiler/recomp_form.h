// recompiler/recomp_form.h — the intermediate form of one compiled function: its blocks and entries, each
// guest instruction once with its decoded operands and the registers it reads and writes, the edges that
// leave each block, and the facts the analysis proves (loops, known addresses of stores, loop counts). The
// passes record their decisions on it (how each piece of a block is charged, which loops have warm copies,
// which passes are taken whole); the back ends print from it and from nothing else.
//
// For a back end: a function is `entry` (its symbol `name`), its `blocks` by address and what enters them
// (`resume_keys`, `alias_entries` of a shared body, `mod_hook`); a block is its instructions (`insns`, a
// transfer's delay slot last), how it ends (`end`, `next`, `fall_function`) and its `edges`; `internal` says
// whether a target is a block of the function. The passes' decisions are `segments` (the general copy),
// `warm`/`warm_segments` (a loop block's warm copy) and the facts the RecompSegment and RecompWholeLoop
// records hold. Nothing here refers to printed text.
#pragma once
#include "guest/mips_decoder.h"
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_image.h"
#include "recompiler/recomp_options.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct RecompBiosNaming;

// A widescreen cull site of the game's configuration: the instruction calls its cull hook.
enum class RecompCull : uint8_t { None, Slti, Bgez, Bltz };

// One guest instruction, decoded once.
struct RecompFormInsn {
    uint32_t address = 0;
    MipsInsn insn;
    MipsClass kind = MipsClass::Invalid;
    uint32_t reads = 0;     // general registers it reads (bit n for register n)
    uint32_t writes = 0;    // general registers it writes (0 for r0)
    uint32_t step_mask = 0; // the mask its cycle step passes (loads: the read mask of their helper)
    RecompCull cull = RecompCull::None;
};

// Where control goes from the end of a block.
enum class RecompEdgeKind : uint8_t {
    Branch,     // a branch or jump target (taken side)
    Fall,       // the untaken side of a branch, or running into the next block
    CallReturn, // a call's return point (the call itself leaves through `pc`)
    Exit,       // out through `pc`: a computed jump, a return, or a target outside the function
};

struct RecompFormEdge {
    RecompEdgeKind kind = RecompEdgeKind::Exit;
    uint32_t to = 0;
    bool inside = false; // the target is a block of this function
};

// A store whose address is known from the start of the run that holds it: the value of `base` there
// plus `offset` (base 0 for a constant address). Such a store may be told plain before the run's timing
// is charged.
struct RecompToldStore {
    uint32_t address = 0; // the store instruction (0: none)
    uint32_t width = 0;
    uint32_t base = 0;
    uint32_t offset = 0;
};

// How a piece of a block's straight code is charged (the runs pass).
enum class RecompSegmentKind : uint8_t {
    Single,    // one instruction in its exact form
    Run,       // straight instructions whose timing is charged at once, with an exact copy beside
    LoadChain, // word and halfword loads in a row, charged at once where every load is plain
    BytePair,  // two byte loads in a row
};

struct RecompSegment {
    RecompSegmentKind kind = RecompSegmentKind::Single;
    uint32_t first = 0;          // first instruction
    uint32_t end = 0;            // past the last straight instruction (a run's transfer, when taken, is end)
    uint32_t count = 1;          // loads of a chain
    bool with_transfer = false;  // a run that takes the block's transfer and its delay slot
    bool fused = false;          // a run that the load before it tries on its own paths
    bool takes_run = false;      // a load, chain or pair that tries the run after it
    bool told_free = true;       // a pair: no store the run after it tells ahead has its base from the first's target
    uint32_t load_target = 32;   // the register the last load before the piece wrote (32: none known)
    uint32_t unknown = 32;       // a run: the register whose value at its start is not known yet
    std::vector<RecompToldStore> told; // a run's stores told plain ahead, in order
    RecompToldStore slot;        // a run's delay-slot store told with them
    uint32_t last_store = 0;     // a run's last store, told or not
};

// A loop block's passes taken whole (the loops pass): the count is known at the head and so is every
// access of every pass.
struct RecompLoopAccess {
    uint32_t base = 0;
    int32_t offset = 0;
    uint32_t width = 0;
    bool store = false;
};

struct RecompWholeLoop {
    bool found = false;
    uint32_t counter = 0, limit = 0;    // the BNE's stepped register and the one it is compared with
    int32_t step = 0;                   // the counter's step each pass
    uint32_t before = 0;                // the counter's step before the branch reads it
    std::vector<RecompLoopAccess> spans;// the accesses, each asked once, stores first
    std::map<uint32_t, int32_t> steps;  // every base register's step each pass
};

struct RecompFormBlock {
    uint32_t start = 0;
    uint32_t last = 0;                   // its last instruction (a transfer's delay slot)
    uint32_t count = 0;                  // its instructions, the slicer's count
    uint32_t force = 0;                  // the slicer's force flag (the block writes the status register)
    RecompBlockEnd end = RecompBlockEnd::Transfer;
    uint32_t next = 0;                   // FallInto: the next block; FallOut, Untranslatable: the address left for
    std::string fall_function;           // FallOut of game code: the function there that may be called directly
    uint32_t untranslated_word = 0;      // Untranslatable: the word at next, left to the fallback
    bool after_call = false;             // the return point of a JAL of the function
    std::vector<RecompFormInsn> insns;   // every instruction of the block, the delay slot included
    std::vector<RecompFormEdge> edges;
    bool in_loop = false;                // between a backward transfer and its target
    bool warm = false;                   // loops on itself and may have a warm copy (the loops pass)
    uint32_t warm_window = 32;           // the target of the pass's last load with a step after it
    std::vector<RecompSegment> segments;      // the general copy's pieces (the runs pass)
    std::vector<RecompSegment> warm_segments; // the warm copy's pieces
};

struct RecompForm {
    const RecompBiosNaming *naming = nullptr; // BIOS form; null for the game form
    bool body = false;                        // a shared body (game)
    bool traps = false;                       // the BIOS images' trap forms
    uint32_t entry = 0;                       // own function: its entry; shared body: the function it serves
    uint32_t limit = 0;                       // a target t is inside when entry <= t < limit and a block starts there
    std::string name;                         // its symbol (game form)
    bool mod_hook = false;                    // the mod function-entry hook at its start
    std::set<uint32_t> mod_sites;             // instructions that call the mod instruction hook first
    std::vector<uint32_t> resume_keys;        // the cases of its resume switch
    std::vector<uint32_t> alias_entries;      // shared body: the entries it selects on
    std::map<uint32_t, std::vector<uint32_t>> switch_targets; // JR site: the known targets held here
    std::set<uint32_t> restore_escape_sites;  // JR r31 sites that escape after a state restore
    // Return points where the game dispatch's row resumes this function, so that a call's round may go
    // on there (game form).
    std::set<uint32_t> round_points;
    std::vector<RecompFormBlock> blocks;      // by start address
    std::vector<std::pair<uint32_t, uint32_t>> loops; // (target, block start) of each backward transfer

    const RecompFormInsn &insn(uint32_t address) const;
    const RecompFormBlock *block_at(uint32_t address) const;
    bool internal(uint32_t target) const;
    bool in_loop(uint32_t address) const;
};

// Builds the form of one function: its instructions decoded, the edges, the loops.
RecompForm recomp_form_build(const RecompImage &image, const RecompProgram &program, const RecompOptions &options,
                             const RecompFunction &function, const RecompBiosNaming *naming);

// The fetch rule: the first instruction of a block, every new cache line, every instruction in KSEG1.
bool recomp_fetch_rule(uint32_t address, bool block_start);

// The passes, in order: each records its decisions on the form.
// Loops: which self-looping blocks have a warm copy, and the window their back edge leaves.
void recomp_pass_loops(RecompForm &form);
// Runs: how the straight code of every block copy is charged.
void recomp_pass_runs(RecompForm &form);

// Facts the passes and the back end share.
// The width of SW, SH and SB, the stores that may be told plain ahead; 0 for any other.
uint32_t recomp_plain_store_width(MipsOp op);
// Whether an instruction may stand in a run charged at once, and a transfer (with its delay slot) end one.
bool recomp_run_member(const RecompForm &form, uint32_t address);
bool recomp_run_transfer(const RecompForm &form, uint32_t address);
// Whether instructions from `first` to `end` (and the transfer's delay slot) are register steps and
// plain-width stores alone.
bool recomp_registers_only(const RecompForm &form, uint32_t first, uint32_t end, bool with_transfer);
// The passes of a loop block taken whole (see RecompWholeLoop): from `from` on the block holds register
// steps and plain stores only; `accesses` are the loads before it, `written` their targets.
RecompWholeLoop recomp_whole_loop(const RecompForm &form, const RecompFormBlock &block, uint32_t from,
                                  std::vector<RecompLoopAccess> accesses, uint32_t written);

// Statistics of the printed form, for the generator's report.
struct RecompFormStats {
    uint64_t functions = 0, blocks = 0, instructions = 0, lines = 0;
    uint64_t runs = 0, chains = 0, pairs = 0, warm_loops = 0, whole_loops = 0, copies = 0;
    // Instruction bodies printed, by copy: the exact copies beside charged runs are `copies`.
    uint64_t warm_bodies = 0, steady_bodies = 0, exit_bodies = 0, whole_bodies = 0;
    std::map<char, uint64_t> labels; // printed labels by kind
    void add(const RecompFormStats &other);
};
