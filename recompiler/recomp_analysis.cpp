#include "recompiler/recomp_analysis.h"

#include "guest/mips_decoder.h"
#include "recompiler/recomp_disasm.h"
#include "recompiler/recomp_error.h"
#include "recompiler/recomp_jump_table.h"

#include <algorithm>
#include <deque>
#include <fmt/format.h>

namespace {

// How deep a jump table is looked for before its JR, in instructions.
constexpr int k_jump_table_window = 40;
// How far the plausibility test of a code pointer follows the code, in instructions.
constexpr size_t k_plausible_limit = 1u << 16;

bool translatable(const MipsInsn &insn) { return insn.op != MipsOp::Invalid; }

// 1 when a conditional branch is always taken, 0 when never, -1 when it depends on registers.
int branch_decided(const MipsInsn &insn)
{
    switch (insn.op) {
    case MipsOp::Beq: return insn.rs() == 0 && insn.rt() == 0 ? 1 : -1;
    case MipsOp::Bne: return insn.rs() == 0 && insn.rt() == 0 ? 0 : -1;
    case MipsOp::Blez: case MipsOp::Bgez: return insn.rs() == 0 ? 1 : -1;
    case MipsOp::Bgtz: case MipsOp::Bltz: return insn.rs() == 0 ? 0 : -1;
    default: return -1;
    }
}


std::vector<uint32_t> block_successors(const RecompImage &image, const RecompFunction &f, const RecompBlock &b);
bool restore_state_shape(const RecompImage &image, const RecompFunction &f);

// Everything one exploration of one function finds.
struct Exploration {
    uint32_t entry = 0, limit = 0;
    std::vector<uint32_t> roots;
    bool valid = true; // no conflict left unresolved

    enum Mark : uint8_t { None = 0, Insn = 1, Delay = 2 };
    std::vector<uint8_t> marks; // one per word from entry to limit + 4

    std::set<uint32_t> leaders;
    std::map<uint32_t, uint32_t> incoming;  // leader -> explicit edges to it (branches, cases, returns)
    std::map<uint32_t, std::vector<uint32_t>> branch_preds; // leader -> branches and jumps that target it
    std::set<uint32_t> fall_labels;         // leaders that are the fall-through of a conditional branch
    std::set<uint32_t> fallouts, bads;      // where scans left the function without a transfer
    std::set<uint32_t> calls, exits;        // constant call targets and constant exit targets
    std::set<uint32_t> jr_sites;            // JR through a register other than r31
    std::map<uint32_t, RecompJumpTable> tables;

    uint8_t mark(uint32_t address) const
    {
        if (address < entry)
            return None;
        const size_t i = (address - entry) / 4;
        return i < marks.size() ? marks[i] : uint8_t(None);
    }
    void set_mark(uint32_t address, Mark m) { marks[(address - entry) / 4] = m; }
};

class Analyser {
public:
    Analyser(const RecompImage &image, const RecompOptions &options) : image_(image), options_(options) {}

    RecompProgram run();

private:
    // --- discovery ---
    void add_seed(uint32_t address, const char *what);
    void add_primary(uint32_t address);
    void add_direct(uint32_t address);
    void add_computed(uint32_t address);
    bool is_entry(uint32_t a) const { return primaries_.count(a) || directs_.count(a) || computeds_.count(a); }
    uint32_t limit_of(uint32_t address) const;
    std::vector<uint32_t> roots_of(uint32_t entry, uint32_t limit) const;
    const Exploration &explore(uint32_t entry);
    Exploration explore_once(uint32_t entry, uint32_t limit, const std::vector<uint32_t> &roots,
                             const std::set<uint32_t> &forced_exit, const std::set<uint32_t> &forced_bad,
                             std::set<uint32_t> *conflicts, size_t budget) const;
    void scan_from(Exploration &e, uint32_t start, std::deque<uint32_t> &work,
                   const std::set<uint32_t> &forced_exit, const std::set<uint32_t> &forced_bad,
                   std::set<uint32_t> *conflicts, size_t &budget) const;
    void add_leader(Exploration &e, uint32_t address, std::deque<uint32_t> &work, bool explicit_edge) const;
    bool internal(const Exploration &e, uint32_t target, const std::set<uint32_t> &forced_exit) const;
    std::vector<RecompPathStep> path_ending_at(const Exploration &e, uint32_t last, bool taken) const;
    std::map<uint32_t, RecompKnownRegs> block_constants(const Exploration &e) const;
    RecompKnownRegs constants_before(const Exploration &e, const std::map<uint32_t, RecompKnownRegs> &in,
                                     uint32_t address, bool *reached) const;
    bool analyse_jump_table(const Exploration &e, uint32_t site, RecompJumpTable *table) const;
    bool plausible_code(uint32_t address) const;
    void collect_pointer_candidates(const Exploration &e, std::set<uint32_t> &out) const;
    void rebuild_code_map();
    bool in_explored_code(uint32_t address) const;
    bool in_table_data(uint32_t address) const;

    // --- shaping ---
    RecompFunction shape_function(const Exploration &e) const;
    void shape_program(RecompProgram &program);

    const RecompImage &image_;
    const RecompOptions &options_;
    std::set<uint32_t> primaries_, directs_, computeds_;
    std::map<uint32_t, Exploration> explored_;
    std::map<uint32_t, RecompJumpTable> tables_;
    std::vector<std::pair<uint32_t, uint32_t>> table_data_; // [start, end) of table words
    std::vector<uint8_t> code_map_;                          // per image word: reached by an own function
    std::vector<std::string> warnings_;
};

// ---------------------------------------------------------------------------------------------------

void Analyser::add_seed(uint32_t address, const char *what)
{
    if ((address & 3) || !image_.in_code(address)) {
        const std::string text =
            fmt::format("{} 0x{:08X} is not a word-aligned address of the image's code [0x{:08X}, 0x{:08X})", what,
                        address, image_.base, image_.code_end);
        if (options_.strict)
            throw RecompError(text);
        warnings_.push_back(text);
        return;
    }
    if (!translatable(mips_decode(image_.word(address)))) {
        const std::string text =
            fmt::format("{} 0x{:08X} holds 0x{:08X}, which is no R3000A instruction", what, address,
                        image_.word(address));
        if (options_.strict)
            throw RecompError(text);
        warnings_.push_back(text);
        return;
    }
    add_primary(address);
}

void Analyser::add_primary(uint32_t address)
{
    directs_.erase(address);
    computeds_.erase(address);
    primaries_.insert(address);
}

void Analyser::add_direct(uint32_t address)
{
    if (primaries_.count(address))
        return;
    computeds_.erase(address);
    directs_.insert(address);
}

void Analyser::add_computed(uint32_t address)
{
    if (primaries_.count(address) || directs_.count(address))
        return;
    computeds_.insert(address);
}

uint32_t Analyser::limit_of(uint32_t address) const
{
    const auto next = primaries_.upper_bound(address);
    return next == primaries_.end() ? image_.code_end : std::min(*next, image_.code_end);
}

std::vector<uint32_t> Analyser::roots_of(uint32_t entry, uint32_t limit) const
{
    std::vector<uint32_t> roots{entry};
    for (auto it = computeds_.upper_bound(entry); it != computeds_.end() && *it < limit; ++it)
        roots.push_back(*it);
    return roots;
}

bool Analyser::internal(const Exploration &e, uint32_t target, const std::set<uint32_t> &forced_exit) const
{
    return target >= e.entry && target < e.limit && (target & 3) == 0 && image_.in_code(target) &&
           !forced_exit.count(target);
}

void Analyser::add_leader(Exploration &e, uint32_t address, std::deque<uint32_t> &work, bool explicit_edge) const
{
    if (explicit_edge)
        e.incoming[address] += 1;
    if (e.leaders.insert(address).second)
        work.push_back(address);
}

void Analyser::scan_from(Exploration &e, uint32_t start, std::deque<uint32_t> &work,
                         const std::set<uint32_t> &forced_exit, const std::set<uint32_t> &forced_bad,
                         std::set<uint32_t> *conflicts, size_t &budget) const
{
    uint32_t p = start;
    for (;;) {
        if (p >= e.limit || !image_.in_code(p)) {
            e.fallouts.insert(p);
            return;
        }
        const uint8_t m = e.mark(p);
        if (m == Exploration::Insn)
            return; // joined code already scanned from a leader at or before p
        if (m == Exploration::Delay) {
            if (conflicts)
                conflicts->insert(p);
            return;
        }
        const MipsInsn insn = mips_decode(image_.word(p));
        if (!translatable(insn) || forced_bad.count(p)) {
            e.bads.insert(p);
            return;
        }
        if (budget == 0) {
            e.valid = false;
            return;
        }
        --budget;
        if (!mips_has_delay_slot(insn.op)) {
            e.set_mark(p, Exploration::Insn);
            p += 4;
            continue;
        }
        const uint32_t d = p + 4;
        const bool slot_ok = image_.in_code(d) && translatable(mips_decode(image_.word(d))) &&
                             !mips_has_delay_slot(mips_decode(image_.word(d)).op);
        if (!slot_ok) {
            e.bads.insert(p);
            return;
        }
        if (e.mark(d) == Exploration::Insn && conflicts)
            conflicts->insert(d);
        e.set_mark(p, Exploration::Insn);
        e.set_mark(d, Exploration::Delay);

        const uint32_t fall = p + 8;
        auto follow = [&](uint32_t target) {
            if (internal(e, target, forced_exit)) {
                add_leader(e, target, work, true);
                e.branch_preds[target].push_back(p);
            } else {
                e.exits.insert(target);
            }
        };
        switch (mips_class(insn.op)) {
        case MipsClass::Branch: {
            // A compare with r0 alone may decide the branch: then only the live side is code.
            const int decided = branch_decided(insn);
            if (decided != 0)
                follow(mips_branch_target(insn, p));
            if (decided == 1)
                break;
            if (internal(e, fall, forced_exit)) {
                e.fall_labels.insert(fall);
                add_leader(e, fall, work, false);
            } else {
                e.exits.insert(fall);
            }
            break;
        }
        case MipsClass::BranchLink:
            e.calls.insert(mips_branch_target(insn, p));
            if (internal(e, fall, forced_exit))
                add_leader(e, fall, work, true);
            break;
        case MipsClass::Jump: follow(mips_jump_target(insn, p)); break;
        case MipsClass::JumpLink:
            e.calls.insert(mips_jump_target(insn, p));
            if (internal(e, fall, forced_exit))
                add_leader(e, fall, work, true);
            break;
        case MipsClass::JumpRegLink:
            if (internal(e, fall, forced_exit))
                add_leader(e, fall, work, true);
            break;
        case MipsClass::JumpReg:
            if (insn.rs() != 31)
                e.jr_sites.insert(p);
            break;
        default: break;
        }
        return;
    }
}

std::vector<RecompPathStep> Analyser::path_ending_at(const Exploration &e, uint32_t last, bool taken) const
{
    // The straight run of code that ends with the instruction at last (a delay slot: with its branch,
    // which goes the way taken says), walking back through plain instructions and through fall-through
    // labels that nothing else enters.
    std::vector<RecompPathStep> path;
    uint32_t q = last;
    if (e.mark(last) == Exploration::Delay) {
        path.push_back({last - 4, mips_decode(image_.word(last - 4)), taken});
        path.push_back({last, mips_decode(image_.word(last)), false});
        q = last - 4;
    } else {
        path.push_back({last, mips_decode(image_.word(last)), false});
    }
    for (int n = 0; n < k_jump_table_window && q >= e.entry + 4; ++n) {
        const bool leader = e.leaders.count(q) != 0;
        const uint32_t prev = q - 4;
        if (leader) {
            const bool only_fall = e.fall_labels.count(q) && !e.incoming.count(q) &&
                                   std::find(e.roots.begin(), e.roots.end(), q) == e.roots.end();
            if (!only_fall || e.mark(prev) != Exploration::Delay)
                break;
            path.insert(path.begin(), {prev, mips_decode(image_.word(prev)), false});
            path.insert(path.begin(), {prev - 4, mips_decode(image_.word(prev - 4)), false});
            q = prev - 4;
            continue;
        }
        if (e.mark(prev) != Exploration::Insn)
            break;
        path.insert(path.begin(), {prev, mips_decode(image_.word(prev)), false});
        q = prev;
    }
    return path;
}

std::map<uint32_t, RecompKnownRegs> Analyser::block_constants(const Exploration &e) const
{
    // Forward propagation of register constants over the function's own flow: from its entry, along
    // fall-through, branches and the cases of tables already known. Return points of calls start with
    // nothing known; entries that only computed jumps reach are not starting points.
    std::map<uint32_t, RecompKnownRegs> in;
    std::deque<uint32_t> work;
    auto reach = [&](uint32_t leader, const RecompKnownRegs &state) {
        if (!e.leaders.count(leader) || e.mark(leader) == Exploration::None)
            return;
        auto it = in.find(leader);
        if (it == in.end()) {
            in[leader] = state;
            work.push_back(leader);
            return;
        }
        RecompKnownRegs merged = it->second;
        for (uint32_t r = 1; r < 32; ++r)
            if (merged.has(r) && (!state.has(r) || state.value[r] != merged.value[r]))
                merged.forget(r);
        if (!(merged == it->second)) {
            it->second = merged;
            work.push_back(leader);
        }
    };
    reach(e.entry, RecompKnownRegs{});
    while (!work.empty()) {
        const uint32_t l = work.front();
        work.pop_front();
        RecompKnownRegs regs = in.at(l);
        for (uint32_t p = l;; p += 4) {
            if (p != l && e.leaders.count(p)) {
                reach(p, regs);
                break;
            }
            if (e.mark(p) != Exploration::Insn)
                break;
            const MipsInsn insn = mips_decode(image_.word(p));
            recomp_known_regs_step(regs, insn, p);
            if (!mips_has_delay_slot(insn.op))
                continue;
            recomp_known_regs_step(regs, mips_decode(image_.word(p + 4)), p + 4);
            switch (mips_class(insn.op)) {
            case MipsClass::Branch:
                if (branch_decided(insn) != 0)
                    reach(mips_branch_target(insn, p), regs);
                if (branch_decided(insn) != 1)
                    reach(p + 8, regs);
                break;
            case MipsClass::Jump: reach(mips_jump_target(insn, p), regs); break;
            case MipsClass::JumpReg: {
                const auto t = e.tables.find(p);
                if (t != e.tables.end())
                    for (uint32_t target : t->second.targets)
                        reach(target, regs);
                break;
            }
            case MipsClass::BranchLink: case MipsClass::JumpLink: case MipsClass::JumpRegLink: {
                // BIOS code is compiled C: a callee keeps s0..s7, gp, sp and fp (a wrong guess only
                // costs labels, as the switch compares each target at run time).
                RecompKnownRegs kept;
                if (options_.bios_entries)
                    for (uint32_t r : {16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 28u, 29u, 30u})
                        if (regs.has(r))
                            kept.set(r, regs.value[r]);
                reach(p + 8, kept);
                break;
            }
            default: break;
            }
            break;
        }
    }
    return in;
}

RecompKnownRegs Analyser::constants_before(const Exploration &e, const std::map<uint32_t, RecompKnownRegs> &in,
                                           uint32_t address, bool *reached) const
{
    uint32_t start = address;
    while (!e.leaders.count(start) && start >= e.entry + 4 && e.mark(start - 4) == Exploration::Insn)
        start -= 4;
    const auto it = in.find(start);
    *reached = it != in.end();
    if (it == in.end())
        return RecompKnownRegs{};
    RecompKnownRegs regs = it->second;
    for (uint32_t p = start; p < address; p += 4)
        recomp_known_regs_step(regs, mips_decode(image_.word(p)), p);
    return regs;
}

bool Analyser::analyse_jump_table(const Exploration &e, uint32_t site, RecompJumpTable *table) const
{
    // The JR's own block, from its first instruction.
    std::vector<RecompPathStep> block{{site, mips_decode(image_.word(site)), false}};
    uint32_t start = site;
    while (!e.leaders.count(start) && start >= e.entry + 4 && e.mark(start - 4) == Exploration::Insn) {
        start -= 4;
        block.insert(block.begin(), {start, mips_decode(image_.word(start)), false});
    }
    // Every way into the block, each followed through the block: each must bound the index and build the
    // same base. A path begins with the constants the function's flow gives its first instruction.
    std::vector<std::vector<RecompPathStep>> paths;
    const bool merge = e.leaders.count(start) &&
                       !(e.fall_labels.count(start) && !e.incoming.count(start) &&
                         std::find(e.roots.begin(), e.roots.end(), start) == e.roots.end());
    if (!merge) {
        paths.push_back(path_ending_at(e, site, false));
    } else {
        const auto preds = e.branch_preds.find(start);
        const size_t branch_edges = preds == e.branch_preds.end() ? 0 : preds->second.size();
        const auto in = e.incoming.find(start);
        if ((in == e.incoming.end() ? 0 : in->second) != branch_edges)
            return false; // a return or a case of another table also enters here
        std::vector<std::vector<RecompPathStep>> ins;
        if (start >= e.entry + 4) {
            const uint32_t prev = start - 4;
            if (e.mark(prev) == Exploration::Insn) {
                ins.push_back(path_ending_at(e, prev, false));
            } else if (e.mark(prev) == Exploration::Delay) {
                const MipsInsn b = mips_decode(image_.word(prev - 4));
                if (mips_class(b.op) == MipsClass::Branch && branch_decided(b) != 1)
                    ins.push_back(path_ending_at(e, prev, false));
            }
        }
        if (preds != e.branch_preds.end())
            for (uint32_t b : preds->second)
                ins.push_back(path_ending_at(e, b + 4, true));
        for (auto &path : ins) {
            path.insert(path.end(), block.begin(), block.end());
            paths.push_back(std::move(path));
        }
    }
    if (paths.empty())
        return false;
    // A path that begins where the function's flow has not arrived yet (code only this table's own cases
    // reach) cannot be judged and is passed over. A wrong table would cost nothing but labels: the switch
    // compares the jump's value with each target and leaves through `pc` when none matches.
    const std::map<uint32_t, RecompKnownRegs> constants = block_constants(e);
    uint32_t base = 0, count = 0;
    bool judged = false;
    for (const auto &path : paths) {
        bool reached = false;
        const RecompKnownRegs known = constants_before(e, constants, path.front().address, &reached);
        if (!reached)
            continue;
        RecompTableLoad load;
        if (!recomp_find_table_load(known, path, &load))
            return false;
        if (judged && load.base != base)
            return false;
        base = load.base;
        count = std::max(count, load.index_bound);
        judged = true;
    }
    if (!judged || !recomp_read_jump_table(image_, base, count, table))
        return false;
    table->site = site;
    return true;
}

Exploration Analyser::explore_once(uint32_t entry, uint32_t limit, const std::vector<uint32_t> &roots,
                                   const std::set<uint32_t> &forced_exit, const std::set<uint32_t> &forced_bad,
                                   std::set<uint32_t> *conflicts, size_t budget) const
{
    Exploration e;
    e.entry = entry;
    e.limit = limit;
    e.roots = roots;
    e.marks.assign(size_t(limit - entry) / 4 + 2, Exploration::None);
    std::deque<uint32_t> work;
    for (uint32_t r : roots)
        add_leader(e, r, work, false);
    std::set<uint32_t> analysed;
    for (;;) {
        while (!work.empty()) {
            const uint32_t a = work.front();
            work.pop_front();
            scan_from(e, a, work, forced_exit, forced_bad, conflicts, budget);
            if (!e.valid)
                return e;
        }
        bool more = false;
        for (uint32_t site : e.jr_sites) {
            if (!analysed.insert(site).second)
                continue;
            RecompJumpTable table;
            if (!analyse_jump_table(e, site, &table))
                continue;
            for (uint32_t t : table.targets)
                if (internal(e, t, forced_exit)) {
                    add_leader(e, t, work, true);
                    more = true;
                }
            e.tables[site] = table;
        }
        if (!more && work.empty())
            break;
    }
    if (conflicts)
        for (uint32_t l : e.leaders)
            if (e.mark(l) == Exploration::Delay)
                conflicts->insert(l);
    return e;
}

const Exploration &Analyser::explore(uint32_t entry)
{
    const uint32_t limit = limit_of(entry);
    const std::vector<uint32_t> roots = roots_of(entry, limit);
    const auto cached = explored_.find(entry);
    if (cached != explored_.end() && cached->second.limit == limit && cached->second.roots == roots)
        return cached->second;

    // A block start that is also a branch's delay slot cannot be compiled as both. A transfer to such an
    // address becomes an exit; when the address is a root, the branch before it is left to the fallback.
    std::set<uint32_t> forced_exit, forced_bad;
    for (;;) {
        std::set<uint32_t> conflicts;
        Exploration e = explore_once(entry, limit, roots, forced_exit, forced_bad, &conflicts, SIZE_MAX);
        if (conflicts.empty()) {
            explored_[entry] = std::move(e);
            return explored_[entry];
        }
        for (uint32_t c : conflicts) {
            if (std::find(roots.begin(), roots.end(), c) != roots.end())
                forced_bad.insert(c - 4);
            else
                forced_exit.insert(c);
        }
    }
}

bool Analyser::plausible_code(uint32_t address) const
{
    if ((address & 3) || !image_.in_code(address) || in_table_data(address))
        return false;
    const uint32_t limit = limit_of(address);
    Exploration e = explore_once(address, limit, {address}, {}, {}, nullptr, k_plausible_limit);
    if (!e.valid || !e.bads.empty())
        return false;
    // Code ends its paths in jumps: a path that runs off into the next function is allowed only when the
    // next function is known.
    for (uint32_t f : e.fallouts)
        if (!primaries_.count(f))
            return false;
    for (uint32_t c : e.calls)
        if ((c & 3) || (!image_.in_code(c) && (c & 0x1FFFFFFFu) >= 0x00800000u))
            return false;
    size_t count = 0;
    for (uint8_t m : e.marks)
        count += m != Exploration::None;
    return count >= 2;
}

void Analyser::collect_pointer_candidates(const Exploration &e, std::set<uint32_t> &out) const
{
    // LUI r, hi followed (within the same straight run) by ADDIU/ORI r2, r, lo: a code address taken as
    // a value, e.g. a function pointer passed to a call or stored in a table.
    for (size_t i = 0; i < e.marks.size(); ++i) {
        if (e.marks[i] == Exploration::None)
            continue;
        const uint32_t p = e.entry + uint32_t(i * 4);
        const MipsInsn lui = mips_decode(image_.word(p));
        if (lui.op != MipsOp::Lui || lui.rt() == 0)
            continue;
        // The low half may follow several instructions later, across calls (the compiler knows which
        // registers a callee leaves alone). A pair found this way is only a candidate: it becomes code
        // when it lands in reached code or passes the plausibility test.
        const uint32_t reg = lui.rt();
        for (uint32_t k = 1; k <= 16; ++k) {
            const uint32_t q = p + 4 * k;
            if (e.mark(q) == Exploration::None)
                break;
            const MipsInsn next = mips_decode(image_.word(q));
            if ((next.op == MipsOp::Addiu || next.op == MipsOp::Ori) && next.rs() == reg) {
                const uint32_t value =
                    next.op == MipsOp::Addiu ? (lui.imm() << 16) + next.simm() : (lui.imm() << 16) | next.imm();
                if ((value & 3) == 0 && image_.in_code(value))
                    out.insert(value);
                break;
            }
            if (mips_dest_reg(next) == reg)
                break;
        }
    }
}

void Analyser::rebuild_code_map()
{
    code_map_.assign(image_.bytes.size() / 4, 0);
    for (const auto &[entry, e] : explored_) {
        if (!primaries_.count(entry) && !directs_.count(entry))
            continue;
        for (size_t i = 0; i < e.marks.size(); ++i)
            if (e.marks[i] != Exploration::None) {
                const size_t w = (e.entry - image_.base) / 4 + i;
                if (w < code_map_.size())
                    code_map_[w] = 1;
            }
    }
}

bool Analyser::in_explored_code(uint32_t address) const
{
    if (address < image_.base)
        return false;
    const size_t w = (address - image_.base) / 4;
    return w < code_map_.size() && code_map_[w];
}

bool Analyser::in_table_data(uint32_t address) const
{
    for (const auto &[start, end] : table_data_)
        if (address >= start && address < end)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------

RecompProgram Analyser::run()
{
    add_seed(image_.entry, "EXE entry point");
    for (uint32_t s : options_.seeds)
        add_seed(s, "seed");
    for (uint32_t f : options_.mod_function_entry_funcs)
        add_seed((image_.base & 0xE0000000u) | (f & 0x1FFFFFFFu), "mod function entry");
    for (uint32_t f : options_.restore_state_funcs)
        add_seed(f, "state-restore routine");

    std::set<uint32_t> classified;
    for (int round = 0;; ++round) {
        // Control flow to a fixpoint: explore every own function, take its calls, exits and tables.
        for (;;) {
            const size_t before = primaries_.size() + directs_.size() + computeds_.size();
            std::vector<uint32_t> owns(primaries_.begin(), primaries_.end());
            owns.insert(owns.end(), directs_.begin(), directs_.end());
            std::sort(owns.begin(), owns.end());
            std::set<uint32_t> calls, exits, cases;
            for (uint32_t entry : owns) {
                const Exploration &e = explore(entry);
                calls.insert(e.calls.begin(), e.calls.end());
                exits.insert(e.exits.begin(), e.exits.end());
                for (const auto &[site, table] : e.tables) {
                    tables_[site] = table;
                    cases.insert(table.targets.begin(), table.targets.end());
                }
            }
            for (uint32_t c : calls)
                if ((c & 3) == 0 && image_.in_code(c) && translatable(mips_decode(image_.word(c))))
                    add_primary(c);
            for (uint32_t x : exits)
                if ((x & 3) == 0 && image_.in_code(x)) {
                    if (options_.bios_entries)
                        add_computed(x);
                    else
                        add_direct(x);
                }
            for (uint32_t t : cases)
                add_computed(t);
            // A computed target before the first function has no host to serve it.
            while (!computeds_.empty() && (primaries_.empty() || *computeds_.begin() < *primaries_.begin()))
                add_primary(*computeds_.begin());
            if (primaries_.size() + directs_.size() + computeds_.size() == before)
                break;
        }
        rebuild_code_map();
        table_data_.clear();
        for (const auto &[site, table] : tables_)
            table_data_.push_back({table.base, table.base + uint32_t(table.targets.size() * 4)});

        // Code pointers: in reached code always; in data and in the gaps too for whole-image discovery.
        std::set<uint32_t> candidates;
        for (const auto &[entry, e] : explored_)
            if (primaries_.count(entry) || directs_.count(entry))
                collect_pointer_candidates(e, candidates);
        if (options_.discovery == RecompDiscovery::WholeImage) {
            for (uint32_t a = image_.base; a + 4 <= image_.end(); a += 4) {
                const uint32_t v = image_.word(a);
                if ((v & 3) == 0 && image_.in_code(v))
                    candidates.insert(v);
            }
            // A function prologue right after known code ends.
            for (uint32_t a = image_.base; a + 4 <= image_.code_end; a += 4) {
                if (in_explored_code(a) || !in_explored_code(a - 4))
                    continue;
                uint32_t g = a;
                while (image_.in_code(g) && image_.word(g) == 0 && !in_explored_code(g))
                    g += 4;
                if (!image_.in_code(g))
                    continue;
                const MipsInsn insn = mips_decode(image_.word(g));
                if (insn.op == MipsOp::Addiu && insn.rs() == 29 && insn.rt() == 29 && int32_t(insn.simm()) < 0)
                    candidates.insert(g);
            }
        }
        bool added = false;
        for (uint32_t c : candidates) {
            if (is_entry(c) || classified.count(c))
                continue;
            if (in_explored_code(c)) {
                classified.insert(c);
                if (!in_table_data(c)) {
                    add_computed(c);
                    added = true;
                }
            } else if (plausible_code(c)) {
                classified.insert(c);
                add_primary(c);
                added = true;
            }
        }
        if (!added)
            break;
    }

    RecompProgram program;
    shape_program(program);
    return program;
}

RecompFunction Analyser::shape_function(const Exploration &e) const
{
    RecompFunction f;
    f.kind = RecompFunctionKind::Own;
    f.entry = e.entry;
    f.limit = e.limit;
    uint32_t last = e.entry;
    for (size_t i = 0; i < e.marks.size(); ++i)
        if (e.marks[i] != Exploration::None)
            last = e.entry + uint32_t(i * 4);
    f.range_end = last + 4;

    for (uint32_t s : e.leaders) {
        if (e.mark(s) == Exploration::None)
            continue; // a root whose first instruction cannot be compiled
        RecompBlock b;
        b.start = s;
        uint32_t p = s;
        for (;;) {
            if (p != s && e.leaders.count(p) && e.mark(p) != Exploration::None) {
                b.end = RecompBlockEnd::FallInto;
                b.next = p;
                break;
            }
            if (e.mark(p) != Exploration::Insn) {
                b.end = e.bads.count(p) ? RecompBlockEnd::Untranslatable : RecompBlockEnd::FallOut;
                b.next = p;
                break;
            }
            const MipsInsn insn = mips_decode(image_.word(p));
            b.count += 1;
            b.last = p;
            if (insn.op == MipsOp::Mtc0 && insn.rd() == 12)
                b.force = 1;
            if (mips_has_delay_slot(insn.op)) {
                const MipsInsn slot = mips_decode(image_.word(p + 4));
                if (slot.op == MipsOp::Mtc0 && slot.rd() == 12)
                    b.force = 1;
                b.count += 1;
                b.last = p + 4;
                b.end = RecompBlockEnd::Transfer;
                b.next = p + 8;
                break;
            }
            p += 4;
        }
        f.blocks.push_back(b);
    }
    for (const auto &[site, table] : e.tables) {
        std::vector<uint32_t> held;
        for (uint32_t t : table.targets)
            if (f.holds_block(t) && std::find(held.begin(), held.end(), t) == held.end())
                held.push_back(t);
        std::sort(held.begin(), held.end());
        if (!held.empty())
            f.switch_targets[site] = held;
    }
    for (const RecompBlock &b : f.blocks)
        if (b.start != f.entry)
            f.resume_keys.push_back(b.start);
    return f;
}

// Successor block starts of a block inside its function (calls count their return point).
std::vector<uint32_t> block_successors(const RecompImage &image, const RecompFunction &f, const RecompBlock &b)
{
    std::vector<uint32_t> out;
    auto add = [&](uint32_t t) {
        if (f.holds_block(t))
            out.push_back(t);
    };
    if (b.end == RecompBlockEnd::FallInto) {
        add(b.next);
        return out;
    }
    if (b.end != RecompBlockEnd::Transfer)
        return out;
    const uint32_t p = b.last - 4;
    const MipsInsn insn = mips_decode(image.word(p));
    switch (mips_class(insn.op)) {
    case MipsClass::Branch:
        if (branch_decided(insn) != 0)
            add(mips_branch_target(insn, p));
        if (branch_decided(insn) != 1)
            add(p + 8);
        break;
    case MipsClass::BranchLink: case MipsClass::JumpLink: case MipsClass::JumpRegLink: add(p + 8); break;
    case MipsClass::Jump: add(mips_jump_target(insn, p)); break;
    case MipsClass::JumpReg: {
        const auto cases = f.switch_targets.find(p);
        if (cases != f.switch_targets.end())
            for (uint32_t t : cases->second)
                add(t);
        break;
    }
    default: break;
    }
    return out;
}

bool restore_state_shape(const RecompImage &image, const RecompFunction &f)
{
    // One block that reloads ra, sp and the callee-saved registers from one base and returns through ra.
    if (f.blocks.size() != 1 || f.blocks[0].end != RecompBlockEnd::Transfer)
        return false;
    const RecompBlock &b = f.blocks[0];
    const MipsInsn jr = mips_decode(image.word(b.last - 4));
    if (jr.op != MipsOp::Jr || jr.rs() != 31)
        return false;
    std::map<uint32_t, uint32_t> loaded; // base register -> registers loaded from it
    for (uint32_t p = b.start; p <= b.last; p += 4) {
        const MipsInsn insn = mips_decode(image.word(p));
        if (insn.op == MipsOp::Lw && insn.rs() != insn.rt())
            loaded[insn.rs()] |= 1u << insn.rt();
    }
    constexpr uint32_t k_saved = 0x50FF0000u; // s0..s7, gp, fp
    for (const auto &[base, mask] : loaded)
        if ((mask & (1u << 31)) && (mask & (1u << 29)) && __builtin_popcount(mask & k_saved) >= 8)
            return true;
    return false;
}

void Analyser::shape_program(RecompProgram &program)
{
    program.warnings = warnings_;
    program.jump_tables = tables_;
    program.text_lo = image_.base & 0x1FFFFFFFu;
    program.text_hi = program.text_lo + uint32_t(image_.bytes.size());

    std::set<uint32_t> hook;
    for (uint32_t a : options_.mod_function_entry_funcs)
        hook.insert(a & 0x1FFFFFFFu);
    std::set<uint32_t> restore(options_.restore_state_funcs.begin(), options_.restore_state_funcs.end());

    // Own functions: every primary and direct entry whose first instruction can be compiled.
    std::map<uint32_t, RecompFunction> owns;
    for (uint32_t entry : primaries_)
        owns[entry] = shape_function(explore(entry));
    for (uint32_t entry : directs_)
        owns[entry] = shape_function(explore(entry));
    for (auto it = owns.begin(); it != owns.end();) {
        if (!it->second.holds_block(it->first))
            it = owns.erase(it);
        else
            ++it;
    }
    for (auto &[entry, f] : owns) {
        f.mod_hook = hook.count(entry & 0x1FFFFFFFu) != 0;
        if (restore.count(entry)) {
            // A configured routine: every return through r31 reloads the saved set.
            for (const RecompBlock &b : f.blocks)
                if (b.end == RecompBlockEnd::Transfer) {
                    const MipsInsn jr = mips_decode(image_.word(b.last - 4));
                    if (jr.op == MipsOp::Jr && jr.rs() == 31)
                        f.restore_escape_sites.insert(b.last - 4);
                }
        } else if (restore_state_shape(image_, f)) {
            f.restore_escape_sites.insert(f.blocks[0].last - 4);
        }
    }

    // Shared bodies: the alias entries of each host, and what they reach in the host's own function.
    std::map<uint32_t, std::vector<uint32_t>> aliases; // host -> alias entries
    // BIOS entry rules: a computed target is a label of its host and gets a resume row like any other.
    for (uint32_t a : options_.bios_entries ? std::set<uint32_t>{} : computeds_) {
        auto host = primaries_.upper_bound(a);
        if (host == primaries_.begin())
            continue;
        --host;
        const auto plain = owns.find(*host);
        if (plain == owns.end() || !plain->second.holds_block(a))
            continue;
        aliases[*host].push_back(a);
        program.alias_host[a] = *host;
    }
    std::map<uint32_t, RecompFunction> bodies;
    for (const auto &[host, entries] : aliases) {
        const RecompFunction &plain = owns.at(host);
        std::set<uint32_t> held;
        std::deque<uint32_t> work(entries.begin(), entries.end());
        while (!work.empty()) {
            const uint32_t s = work.front();
            work.pop_front();
            if (!held.insert(s).second)
                continue;
            for (uint32_t t : block_successors(image_, plain, *plain.block_at(s)))
                work.push_back(t);
        }
        RecompFunction body;
        body.kind = RecompFunctionKind::Body;
        body.entry = host;
        body.limit = plain.limit;
        body.alias_entries = entries;
        body.mod_hook = false;
        uint32_t end = host;
        for (const RecompBlock &b : plain.blocks)
            if (held.count(b.start)) {
                body.blocks.push_back(b);
                end = std::max(end, b.last + 4);
                if (std::find(entries.begin(), entries.end(), b.start) == entries.end())
                    body.resume_keys.push_back(b.start);
            }
        body.range_end = end;
        for (const RecompBlock &b : body.blocks) {
            const auto cases = b.end == RecompBlockEnd::Transfer ? plain.switch_targets.find(b.last - 4)
                                                                 : plain.switch_targets.end();
            if (cases != plain.switch_targets.end())
                body.switch_targets[cases->first] = cases->second;
        }
        body.restore_escape_sites = plain.restore_escape_sites;
        bodies[host] = std::move(body);
    }

    // Entry rows and their code ranges, in address order.
    std::map<uint32_t, std::pair<std::string, RecompRange>> entry_rows;
    for (const auto &[entry, f] : owns)
        entry_rows[entry] = {recomp_function_name(entry), RecompRange{entry, f.range_end - entry}};
    for (const auto &[host, body] : bodies)
        for (uint32_t a : body.alias_entries)
            entry_rows[a] = {recomp_function_name(a), RecompRange{host, body.range_end - host}};
    std::map<uint32_t, uint32_t> range_index;
    for (const auto &[address, row] : entry_rows) {
        range_index[address] = uint32_t(program.ranges.size());
        program.ranges.push_back(row.second);
    }

    // Resume rows: a label that is no entry goes to the innermost function holding it; a shared body
    // outranks the plain function of its own start.
    std::map<uint32_t, std::pair<uint64_t, RecompRow>> resume;
    auto offer = [&](uint32_t label, uint64_t rank, uint32_t owner_entry) {
        if (entry_rows.count(label))
            return;
        auto it = resume.find(label);
        if (it != resume.end() && it->second.first >= rank)
            return;
        RecompRow row;
        row.address = label;
        row.resume = label;
        row.range_index = range_index.at(owner_entry);
        row.function = entry_rows.at(owner_entry).first;
        resume[label] = {rank, row};
    };
    for (const auto &[entry, f] : owns)
        for (uint32_t k : f.resume_keys)
            offer(k, uint64_t(entry) << 1, entry);
    for (const auto &[host, body] : bodies)
        for (uint32_t k : body.resume_keys)
            offer(k, (uint64_t(host) << 1) | 1, body.alias_entries.front());

    for (const auto &[address, row] : entry_rows)
        program.rows.push_back(RecompRow{address, 0, range_index.at(address), row.first});
    for (const auto &[address, r] : resume)
        program.rows.push_back(r.second);
    std::sort(program.rows.begin(), program.rows.end(),
              [](const RecompRow &a, const RecompRow &b) { return a.address < b.address; });
    if (!program.rows.empty()) {
        program.index_base = program.rows.front().address & 0x1FFFFFFFu;
        program.index_count = ((program.rows.back().address & 0x1FFFFFFFu) - program.index_base) / 4 + 1;
    }

    // Unknown-dispatch stubs: addresses of the code that compiled code leaves for and no row serves.
    std::set<uint32_t> stubs;
    auto want_stub = [&](uint32_t a) {
        if ((a & 3) == 0 && image_.contains(a) && !program.row_at(a))
            stubs.insert(a);
    };
    for (const auto &[entry, f] : owns) {
        const Exploration &e = explored_.at(entry);
        for (uint32_t x : e.exits)
            want_stub(x);
        for (uint32_t c : e.calls)
            want_stub(c);
        for (const RecompBlock &b : f.blocks)
            if (b.end == RecompBlockEnd::FallOut || b.end == RecompBlockEnd::Untranslatable)
                want_stub(b.next);
    }
    program.stubs.assign(stubs.begin(), stubs.end());

    // Configured widescreen cull sites must hold the instruction they name.
    auto check_sites = [&](const std::vector<uint32_t> &sites, MipsOp op, std::set<uint32_t> &out, const char *kind) {
        for (uint32_t s : sites) {
            if (!image_.contains(s))
                recomp_fail("widescreen cull {} site 0x{:08X} lies outside the image", kind, s);
            if (mips_decode(image_.word(s)).op != op)
                recomp_fail("widescreen cull {} site 0x{:08X} holds '{}', not {}", kind, s,
                            recomp_disassemble(image_.word(s), s), kind);
            out.insert(s);
        }
    };
    check_sites(options_.cull_slti_sites, MipsOp::Slti, program.cull_slti, "slti");
    check_sites(options_.cull_bgez_sites, MipsOp::Bgez, program.cull_bgez, "bgez");
    check_sites(options_.cull_bltz_sites, MipsOp::Bltz, program.cull_bltz, "bltz");
    // Mod instruction sites: any instruction but a transfer (a hook runs before the instruction's effect,
    // and a transfer's effect is emitted with its delay slot).
    for (uint32_t s : options_.mod_instruction_sites) {
        if (!image_.contains(s))
            recomp_fail("mod instruction site 0x{:08X} lies outside the image", s);
        switch (mips_class(mips_decode(image_.word(s)).op)) {
        case MipsClass::Branch: case MipsClass::BranchLink: case MipsClass::Jump: case MipsClass::JumpLink:
        case MipsClass::JumpReg: case MipsClass::JumpRegLink:
            recomp_fail("mod instruction site 0x{:08X} holds the transfer '{}'", s, recomp_disassemble(image_.word(s), s));
        default: break;
        }
        program.mod_instruction_sites.insert(s);
    }

    for (auto &[entry, f] : owns)
        program.functions.push_back(std::move(f));
    for (auto &[host, body] : bodies)
        program.functions.push_back(std::move(body));
    std::sort(program.functions.begin(), program.functions.end(), [](const RecompFunction &a, const RecompFunction &b) {
        return a.entry != b.entry ? a.entry < b.entry : a.kind < b.kind;
    });
}

} // namespace

const RecompBlock *RecompFunction::block_at(uint32_t address) const
{
    const auto it = std::lower_bound(blocks.begin(), blocks.end(), address,
                                     [](const RecompBlock &b, uint32_t a) { return b.start < a; });
    return it != blocks.end() && it->start == address ? &*it : nullptr;
}

uint32_t RecompFunction::instruction_count() const
{
    uint32_t n = 0;
    for (const RecompBlock &b : blocks)
        n += b.count;
    return n;
}

const RecompRow *RecompProgram::row_at(uint32_t address) const
{
    const auto it = std::lower_bound(rows.begin(), rows.end(), address,
                                     [](const RecompRow &r, uint32_t a) { return r.address < a; });
    return it != rows.end() && it->address == address ? &*it : nullptr;
}

const RecompFunction *RecompProgram::own_function(uint32_t entry) const
{
    for (const RecompFunction &f : functions)
        if (f.kind == RecompFunctionKind::Own && f.entry == entry)
            return &f;
    return nullptr;
}

std::string recomp_function_name(uint32_t address) { return fmt::format("func_{:08X}", address); }
std::string recomp_body_name(uint32_t address) { return fmt::format("psx_alias_body_{:08X}", address); }

std::string recomp_describe(const RecompProgram &program)
{
    static const char *const k_end[] = {"transfer", "falls into", "falls out to", "untranslatable at"};
    std::string out;
    for (const RecompFunction &f : program.functions) {
        out += fmt::format("{} {:08X} range [{:08X}, {:08X}) limit {:08X}{}\n",
                           f.kind == RecompFunctionKind::Own ? "function" : "body", f.entry, f.entry, f.range_end,
                           f.limit, f.mod_hook ? " mod-hook" : "");
        for (uint32_t a : f.alias_entries)
            out += fmt::format("  alias entry {:08X}\n", a);
        for (const RecompBlock &b : f.blocks)
            out += fmt::format("  block {:08X} count {} force {} {} {:08X}\n", b.start, b.count, b.force,
                               k_end[size_t(b.end)], b.end == RecompBlockEnd::Transfer ? b.last - 4 : b.next);
        for (const auto &[site, targets] : f.switch_targets) {
            out += fmt::format("  switch at {:08X}:", site);
            for (uint32_t t : targets)
                out += fmt::format(" {:08X}", t);
            out += "\n";
        }
        for (uint32_t site : f.restore_escape_sites)
            out += fmt::format("  restore escape at {:08X}\n", site);
    }
    for (const auto &[site, table] : program.jump_tables)
        out += fmt::format("jump table at {:08X}: base {:08X}, {} entries\n", site, table.base, table.targets.size());
    for (uint32_t s : program.stubs)
        out += fmt::format("stub {:08X}\n", s);
    for (const RecompRow &r : program.rows)
        out += fmt::format("row {:08X} resume {:08X} range {} {}\n", r.address, r.resume, r.range_index, r.function);
    for (const std::string &w : program.warnings)
        out += fmt::format("warning: {}\n", w);
    return out;
}

RecompProgram recomp_analyse(const RecompImage &image, const RecompOptions &options)
{
    return Analyser(image, options).run();
}
