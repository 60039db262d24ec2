#include "recompiler/recomp_emit.h"

#include "guest/mips_decoder.h"
#include "recompiler/recomp_disasm.h"
#include "recompiler/recomp_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

namespace {

// GTE registers that a transfer copies as a plain word instead of going through the GTE's accessor.
bool gte_data_read_direct(uint32_t r)
{
    return r == 0 || r == 2 || r == 4 || r == 6 || r == 12 || r == 13 || r == 14 || (r >= 20 && r <= 27) || r == 30;
}
bool gte_data_write_direct(uint32_t r) { return r == 0 || r == 2 || r == 4 || r == 6 || (r >= 20 && r <= 27); }
bool gte_ctrl_direct(uint32_t r)
{
    return !(r == 4 || r == 12 || r == 20 || r == 26 || r == 27 || r == 29 || r == 30 || r == 31);
}

// The width of SW, SH and SB, the stores that may be told plain ahead; 0 for any other.
uint32_t plain_store_width(MipsOp op) { return op == MipsOp::Sw ? 4 : op == MipsOp::Sh ? 2 : op == MipsOp::Sb ? 1 : 0; }

std::string hex(uint32_t v) { return fmt::format("0x{:08X}u", v); }

// The most passes of a byte pair loop its first-pass road takes whole.
constexpr uint32_t k_pair_loop_passes = 16;

// The kernel's word store that the runtime filters by value: a pass taken whole never holds it.
constexpr uint32_t k_filtered_store_pc = 0x00001CE4u;

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
// A register read: r0 as the zero it always holds, so that the compiler folds it.
std::string gpr(uint32_t r) { return r ? fmt::format("ctx->gpr[{}]", r) : std::string("0u"); }

// Each `ctx->gpr[N]` in `text` (N from 1 on), with whether it is written there (` = ` follows it).
template <typename Visit>
void each_register(const std::string &text, Visit &&visit)
{
    static const std::string k_open = "ctx->gpr[";
    for (size_t at = text.find(k_open); at != std::string::npos; at = text.find(k_open, at + 1)) {
        const size_t from = at + k_open.size(), shut = text.find(']', from);
        if (shut == std::string::npos || shut == from || shut - from > 2 ||
            text.find_first_not_of("0123456789", from) != shut)
            continue;
        const uint32_t r = uint32_t(std::stoul(text.substr(from, shut - from)));
        const bool written = text.compare(shut + 1, 3, " = ") == 0;
        if (r != 0 && r < 32)
            visit(at, shut + 1 - at, r, written);
    }
}

// The registers `text` reads.
uint32_t read_registers(const std::string &text)
{
    uint32_t set = 0;
    each_register(text, [&](size_t, size_t, uint32_t r, bool written) {
        if (!written)
            set |= 1u << r;
    });
    return set;
}

// The locals of `set` taken from ctx->gpr.
std::string register_loads(uint32_t set)
{
    std::string text;
    for (uint32_t r = 1; r < 32; ++r)
        if (set & (1u << r))
            text += fmt::format(" w{0} = ctx->gpr[{0}];", r);
    return text;
}

// A warm road's copy with the registers of `set` read from locals: every write of one goes to its local
// as well as to ctx->gpr (which stays whole, so that every way out and every helper reading the context
// sees it). The rare roads (a `} else {` block, where runtime calls may run) read the context and take the
// locals again where they join the known road or go on at `heads` (the road's own labels).
std::string keep_registers(const std::string &text, uint32_t set, const std::vector<std::string> &heads)
{
    const std::string loads = register_loads(set);
    std::string out;
    int depth = 0, rare = -1;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        std::string line = text.substr(at, end - at);
        at = end;
        const int after = depth + int(std::count(line.begin(), line.end(), '{')) - int(std::count(line.begin(), line.end(), '}'));
        if (rare >= 0) {
            if (after <= rare) {
                out += "   " + loads + "\n";
                rare = -1;
            } else {
                for (const std::string &head : heads)
                    replace_all(line, "goto " + head + ";", "{" + loads + " goto " + head + "; }");
            }
        } else if (line == "    } else {\n") {
            rare = depth - 1;
        } else {
            std::string kept;
            size_t from = 0;
            each_register(line, [&](size_t pos, size_t size, uint32_t r, bool written) {
                if (!(set & (1u << r)))
                    return;
                kept += line.substr(from, pos - from);
                kept += written ? fmt::format("ctx->gpr[{0}] = w{0}", r) : fmt::format("w{}", r);
                from = pos + size;
            });
            line = kept + line.substr(from);
        }
        out += line;
        depth = after;
    }
    return out;
}

// The registers' values across a run, as a register's value at the run's start plus an offset (register
// 0 for a constant), where the run's instructions leave them so.
class RunAddresses {
public:
    struct Reg {
        bool known;
        uint32_t base, offset;
    };
    explicit RunAddresses(uint32_t unknown)
    {
        for (uint32_t r = 0; r < 32; ++r)
            regs_[r] = Reg{r != unknown, r, 0};
    }
    Reg reg(uint32_t r) const { return regs_[r]; }
    void step(const MipsInsn &in)
    {
        const uint32_t d = mips_dest_reg(in);
        if (d == 0)
            return;
        const Reg s = regs_[in.rs()], t = regs_[in.rt()];
        Reg v{false, 0, 0};
        switch (in.op) {
        case MipsOp::Addiu:
            if (s.known)
                v = Reg{true, s.base, s.offset + in.simm()};
            break;
        case MipsOp::Lui: v = Reg{true, 0, in.word << 16}; break;
        case MipsOp::Ori:
            if (s.known && s.base == 0)
                v = Reg{true, 0, s.offset | (in.word & 0xFFFFu)};
            break;
        case MipsOp::Addu: case MipsOp::Or:
            if (in.rt() == 0)
                v = s;
            else if (in.rs() == 0)
                v = t;
            break;
        default: break;
        }
        regs_[d] = v;
    }

private:
    Reg regs_[32];
};

class FunctionEmitter {
public:
    FunctionEmitter(const RecompImage &image, const RecompProgram &program, const RecompOptions &options,
                    const RecompFunction &f, const RecompBiosNaming *naming)
        : image_(image), program_(program), options_(options), f_(f), body_(f.kind == RecompFunctionKind::Body),
          bios_(options.trap_forms == RecompTrapForms::Bios), naming_(naming)
    {
    }

    std::string emit();

private:
    // Pieces of the function body: code, or a label that is written only when something jumps to it (a
    // block's head, its entry from the block before past the charge mode's reread, or its quiet entry past
    // the head's slice offer and rereads).
    struct Piece {
        bool label = false;
        uint32_t address = 0;
        std::string text = {};
        bool quiet = false;
        bool fall = false;
        // The start of the charged copy of a block's lead run, written when a clear entry goes there.
        bool lead = false;
        // A load inside a warm loop's block in its general copy, where the warm copy's known road hands
        // over when it declines.
        bool mid = false;
        // A warm copy's head past its entry's test, where a pass that took the known road comes again.
        bool again = false;
    };

    void code(std::string text) { pieces_.push_back(Piece{false, 0, std::move(text)}); }
    template <typename... Args> void line(fmt::format_string<Args...> format, Args &&...args)
    {
        code("    " + fmt::format(format, std::forward<Args>(args)...) + "\n");
    }
    void label(uint32_t address, bool quiet = false, bool fall = false)
    {
        pieces_.push_back(Piece{true, address, {}, quiet, fall});
    }
    std::string goto_label(uint32_t address)
    {
        used_.insert(address);
        return fmt::format("goto L_{:08X};", address);
    }
    // The block after a block that falls into it: the charge mode is as carried (it changes only inside
    // runtime calls, after which compiled code reads it again), so only the slice offer is left to make.
    std::string goto_fall(uint32_t address)
    {
        fall_used_.insert(address);
        return fmt::format("goto F_{:08X};", address);
    }
    // A quiet back edge to a warm copy's head whose pass took the known road all the way comes again past
    // the entry's test when its state is the one the head asks.
    bool comes_again(uint32_t address) const { return warm_copy_ && warm_road_ && !exact_ && address == warm_head_ && untold_ == 0; }
    bool again_var_ = false;
    // A branch's commit and quiet check; at the back edge of a pass its head timed whole, the commit short
    // of the service point; after a run that made the commit (committed_), the gate alone.
    std::string branch_quiet(bool again) const
    {
        if (again && warm_pass_)
            return steady_ ? "psx_compiled_branch_quiet_steady(ctx, warm_clock, warm_step)"
                           : "psx_compiled_branch_quiet_pass(ctx, warm_clock, warm_step)";
        return committed_ ? "psx_compiled_branch_committed(ctx)" : "psx_compiled_branch_quiet(ctx, blocked)";
    }
    // The back edge's state test, which the steady copy knows holds.
    bool asks_again(bool again) const { return again && !(steady_ && warm_pass_); }
    std::string goto_quiet(uint32_t address)
    {
        if (comes_again(address) && steady_ && warm_pass_)
            return fmt::format("goto S_{:08X};", address);
        if (comes_again(address) && warm_pass_) {
            steady_used_.insert(address);
            again_var_ = true;
            return fmt::format("if (again) goto S_{:08X}; else goto W_{:08X};", address, address);
        }
        if (comes_again(address)) {
            warm_used_.insert(address);
            again_used_.insert(address);
            again_var_ = true;
            return fmt::format("if (again) goto V_{:08X}; else goto W_{:08X};", address, address);
        }
        if (warm_ != 0 && address == warm_ && untold_ == 0) {
            warm_used_.insert(address);
            return fmt::format("goto W_{:08X};", address);
        }
        quiet_used_.insert(address);
        if (clear_road_) {
            // Decided at the end: the target's clear entry when its block starts with a run, else its quiet one.
            clear_used_.insert(address);
            return fmt::format("\x01{:08X}{:08X}", address, clear_mask_);
        }
        return fmt::format("goto Q_{:08X};", address);
    }
    // Whether goto_quiet sends a quiet edge to `address` to the target's clear entry.
    bool clear_edge(uint32_t address) const
    {
        return clear_road_ && internal(address) && !comes_again(address) && !(warm_ != 0 && address == warm_ && untold_ == 0);
    }
    // Before a branch's check, for each of its quiet edges to a clear entry: when the target block's lead
    // run ends in the function's exit, the branch, that run and the exit taken as one (decided at the end,
    // with the clear entries). Only from blocks outside loops: a loop's edges leave it once, and the
    // fold's test would weigh on the loop's code.
    void emit_exit_fold(const char *indent, const char *when, uint32_t address)
    {
        if (fold_exits_ && clear_edge(address))
            line("{}{}{{ \x03{:08X}{:08X} }}", indent, when, address, clear_mask_);
    }

    bool internal(uint32_t target) const { return target >= f_.entry && target < f_.limit && f_.holds_block(target); }
    static bool fetch_rule(uint32_t address, bool block_start)
    {
        return block_start || (address & 15) == 0 || (address >= 0xA0000000u && address < 0xC0000000u);
    }
    bool fetch_due(uint32_t address, bool block_start) const { return !warm_copy_ && fetch_rule(address, block_start); }
    std::string plain_exit() const { return body_ ? "return;" : "psx_cyc_bb_defer_end(); return;"; }
    // The check point: game code takes its quiet path in line.
    const char *check() const { return naming_ ? "psx_check_interrupts_at" : "psx_compiled_check"; }
    // The batch flush before a check point: game code hands it the charge mode it carries.
    const char *flush() const { return naming_ ? "psx_cyc_batch_flush();" : "psx_compiled_flush(blocked);"; }
    // Check point at `to`, then out through `pc`: a game function's exit is one helper, which knows that a
    // quiet check leaves the deferral's end nothing to flush.
    std::string exit_to(const std::string &to) const
    {
        if (naming_ || body_)
            return fmt::format("{}(ctx, {}); ctx->pc = {}; {}", check(), to, to, plain_exit());
        return fmt::format("psx_compiled_leave(ctx, {}); return;", to);
    }
    // The flush, then the exit to `to`: in a game function one helper, which commits and checks as a
    // branch does.
    void emit_flush_exit(const std::string &to, const char *indent = "")
    {
        if (naming_ || body_) {
            line("{}{}", indent, flush());
            line("{}{}", indent, exit_to(to));
        } else {
            line("{}psx_compiled_exit(ctx, {}, blocked); return;", indent, to);
        }
    }
    // The exit of a call whose return point `back` is a resume point of this game function, its row this
    // function's: the run loop's dispatches of the call and of its return may be made from the exit
    // (psx_compiled_call), and the function then goes on at `back` as its resume would.
    void emit_call_exit(const std::string &to, uint32_t back)
    {
        const RecompRow *row = program_.row_at(back);
        if (naming_ || body_ || bios_ || !row || row->resume != back || row->function != recomp_function_name(f_.entry) ||
            std::find(f_.resume_keys.begin(), f_.resume_keys.end(), back) == f_.resume_keys.end()) {
            emit_flush_exit(to);
            return;
        }
        // A round made leaves slicing off: the block at `back` goes on past its slice offer, its lead run
        // first tried from what the round leaves (decided at the end, once that run is known).
        entry_used_.insert(back);
        back_used_.insert(back);
        line("if (psx_compiled_call<{}>(ctx, {}, blocked)) {{", hex(back), to);
        line("    \x04{:08X}{}", back, exact_ ? '1' : '0');
        line("    blocked = psx_compiled_entry_blocked();");
        line("    ran = false;");
        line("    goto E_{:08X};", back);
        line("}}");
        line("return;");
    }
    // Check point at next, then continue there: its label when inside, else out through `pc`.
    void go(uint32_t next, const char *indent = "");
    void leave(uint32_t next, const char *indent = "", bool quiet = false);
    void fork(const std::string &cond, uint32_t taken, uint32_t fall);
    // Game code fuses the flush with the check of a branch that may stay inside: a quiet one goes on at
    // the target's quiet entry.
    bool fused_branch(uint32_t taken, uint32_t fall) const { return !naming_ && (internal(taken) || internal(fall)); }
    // Game code reaches the CPU state only through ctx, so that guest register writes need not make the
    // compiler read the runtime's globals again, and the other way round; the memory map reads the status
    // register through its own pointer, so a function that writes COP0 keeps the plain parameter.
    std::string context_param() const
    {
        for (const RecompBlock &b : f_.blocks)
            for (uint32_t a = b.start; a <= b.last; a += 4) {
                const MipsOp op = mips_decode(image_.word(a)).op;
                if (op == MipsOp::Mtc0 || op == MipsOp::Rfe)
                    return "ctx";
            }
        return "__restrict ctx";
    }
    void emit_block(const RecompBlock &b, bool warm = false, bool steady = false);
    // A block that loops on itself through a quiet back edge may go on at its warm copy, which leaves out
    // the fetches of its own words: the pass before fetched them all, its lines are distinct in the cache
    // and nothing in it could change a tag (no coprocessor or runtime hook, and a pass whose stores were
    // all told plain, so none reached the isolated cache), so each one is a hit, which changes nothing.
    bool warm_loop(const RecompBlock &b) const;
    uint32_t warm_window(const RecompBlock &b) const;
    void emit_instruction(uint32_t address, bool block_start);
    void emit_instruction_form(uint32_t address, bool block_start, const MipsInsn &in);
    void emit_transfer(uint32_t address, bool block_start);
    // In the copy of a run whose timing was charged at once, fetches and steps are left out.
    void emit_step(uint32_t mask)
    {
        if (exact_)
            line("psx_compiled_step(ctx, 0x{:X}u, blocked);", mask);
    }
    void emit_fetch(uint32_t address, bool block_start)
    {
        if (exact_ && fetch_due(address, block_start))
            line("psx_compiled_fetch(ctx, {}, blocked);", hex(address));
    }
    // Runs: straight instructions whose timing can be charged in one go (game images only).
    bool run_member(uint32_t address) const;
    bool run_transfer(uint32_t address) const;
    void emit_run(const RecompBlock &b, uint32_t first, uint32_t end, bool with_transfer, uint32_t load_target,
                  bool fused = false);
    // The run's psx_compiled_run arguments and its fetches; the condition that takes it.
    struct RunShape {
        std::string args;
        std::vector<uint32_t> hits;
        uint32_t count = 0, mask = 0;
        // Its steps' masks, for a run that knew no load target (PsxCompiledSteps).
        std::string steps;
        // Whether its charged copy leaves the load-delay state a clear entry asks (no load pending, the
        // running window's counter 0): a run that knew no load target, or one after the load of its
        // target with a step after its first that names it, which ends that load's window.
        bool clear = false;
    };
    RunShape run_shape(const RecompBlock &b, uint32_t first, uint32_t end, bool with_transfer, uint32_t load_target) const;
    // The code emitted since piece `from` when it is straight code ending in the function's exit
    // (psx_compiled_exit, nothing else leaving it), with the exit's commit and check left out; else empty.
    std::string exit_road(size_t from) const
    {
        std::string text;
        for (size_t i = from; i < pieces_.size(); ++i) {
            if (pieces_[i].label || pieces_[i].lead)
                return {};
            text += pieces_[i].text;
        }
        const std::string exit = "psx_compiled_exit(ctx, ", tail = ", blocked); return;";
        const size_t at = text.find(exit);
        const size_t end = at == std::string::npos ? at : text.find(tail, at);
        if (end == std::string::npos || text.find("return;") != end + tail.size() - 7 || text.find("return;", end + tail.size()) != std::string::npos ||
            text.find("goto ") != std::string::npos || text.find("blocked =") != std::string::npos ||
            text.find_first_of("\x01\x02\x03\x04") != std::string::npos || text.find(exit, at + 1) != std::string::npos)
            return {};
        return text.substr(0, at) + "psx_compiled_exit_counted(ctx, " + text.substr(at + exit.size(), end - at - exit.size()) +
               "); return;" + text.substr(end + tail.size());
    }
    std::string run_condition(const RecompBlock &b, uint32_t first, uint32_t end, bool with_transfer,
                              uint32_t load_target, bool commit) const;
    // Whether a run that takes the transfer at `site` makes the commit of its branch's check itself
    // (psx_compiled_run with its commit): a branch or jump that may stay in the function, with no store in its
    // delay slot but one told plain with the run's.
    bool run_commits(uint32_t site) const;
    // Set while the copy of such a run is emitted: its branch takes psx_compiled_branch_committed.
    bool committed_ = false;
    // The fetch hits and the told stores' plainness a run asks for, each after " && ".
    std::string run_asks(const RunShape &shape) const;
    // BIOS form: flush, check point, `pc` and the deferral end, as every exit of a jump.
    void emit_exit(uint32_t next)
    {
        line("psx_cyc_batch_flush();");
        line("psx_check_interrupts_at(ctx, {}); ctx->pc = {}; {}", hex(next), hex(next), plain_exit());
    }
    void emit_probe(uint32_t address)
    {
        line("debug_server_log_probe({}, ctx);", hex(naming_->rom_form(address)));
    }
    bool probe_at(uint32_t address) const { return naming_ && naming_->probes.count(address) != 0; }
    void emit_cop2(uint32_t address, const MipsInsn &in);
    void emit_load(uint32_t address, const MipsInsn &in);
    // A byte load at `address` directly followed by another in the straight part of the block, with no
    // fetch between them (in loops only, like the loads with their run): the second's address, else 0.
    uint32_t byte_pair_at(const RecompBlock &b, uint32_t address, uint32_t end);
    // `told_free`: no store the run after it tells ahead takes its base from the first's target.
    void emit_byte_pair(uint32_t address, bool block_start, bool told_free);
    // Word and halfword loads in a row from `address` (before `end`), none writing a later one's base
    // register: their count when two or more, else 0; `targets` gets the registers they write.
    uint32_t load_chain_at(uint32_t address, uint32_t end, uint32_t &targets) const;
    void emit_load_chain(uint32_t address, uint32_t count, bool block_start);
    void emit_store(uint32_t address, const MipsInsn &in);

    const RecompImage &image_;
    const RecompProgram &program_;
    const RecompOptions &options_;
    const RecompFunction &f_;
    const bool body_;
    const bool bios_;
    const RecompBiosNaming *naming_;
    bool exact_ = true;
    // The start of the block being emitted when it has a warm copy (else 0), and whether that copy is the
    // one being emitted.
    uint32_t warm_ = 0;
    bool warm_copy_ = false;
    // In a warm copy, its head and the register whose window its back edge likely leaves running (the
    // target of the pass's last load, with a step after it), else 32: a byte load at the head asks for
    // that state and takes its known path in it.
    uint32_t warm_head_ = 0;
    uint32_t warm_window_ = 32;
    // In a warm copy whose head took its known road (psx_compiled_load_byte_warm, declining to the
    // general copy): set while the head's run is being emitted, then the address right after that run
    // when it is a straight run of register steps (nothing on it can call out), else 0.
    bool warm_known_run_ = false;
    uint32_t warm_after_ = 0;
    // The piece holding that head's commit, which the known road of a load at warm_after_ takes into its
    // own (its test goes first, then the two commits together), else none.
    size_t warm_commit_ = SIZE_MAX;
    // In such a copy, while everything emitted since its head is on the known road (the head, straight
    // runs of register steps, loads on their known road): a quiet back edge in a run's copy then comes
    // again past the entry's test.
    bool warm_road_ = false;
    bool known_load_ = false;
    // In a warm copy whose head is a byte pair on its known road with the run after it taking the back
    // edge: the head asks the whole pass's end against the next service, with the clock carried in
    // warm_clock, so that a back edge that comes again commits without asking (psx_compiled_branch_quiet_pass).
    bool warm_pass_ = false;
    bool pass_used_ = false;
    // The steady copy of such a pass (S_; such a copy has no V_), emitted after the warm copies for the blocks in steady_used_:
    // its back edges come from a pass that took the known road all the way, which left the load-delay
    // fields, the batch (empty), its limit and the last store's address as this pass leaves them, so it
    // stores none of them; its clock moves by warm_step, the first pass's.
    bool steady_ = false;
    std::set<uint32_t> steady_used_;
    // Whether the run from `first` to `end` (and its transfer's delay slot) holds register steps and
    // plain-width stores alone: a told store writes RAM in place, and any other counts in untold_, which
    // keeps a back edge at the head.
    bool registers_only(uint32_t first, uint32_t end, bool with_transfer) const
    {
        for (uint32_t a = first; a < end + (with_transfer ? 8 : 0); a += 4) {
            if (with_transfer && a == end)
                continue;
            const MipsInsn in = mips_decode(image_.word(a));
            switch (mips_class(in.op)) {
            case MipsClass::AluReg: case MipsClass::Shift: case MipsClass::Lui: break;
            case MipsClass::Store:
                if (plain_store_width(in.op) == 0)
                    return false;
                break;
            case MipsClass::AluImm:
                if (in.op == MipsOp::Slti && program_.cull_slti.count(a))
                    return false;
                break;
            default: return false;
            }
        }
        return true;
    }
    // Stores of the block emitted so far with a road to the runtime: a quiet back edge after any of them
    // goes to the head.
    uint32_t untold_ = 0;
    std::set<uint32_t> warm_used_;
    // A byte load directly before a run tries the run itself, on its own fast paths, and leaves the answer
    // in `ran`: the run's arguments and fetches, set while that load is emitted, and its stores told
    // plain ahead (their PsxCompiledAhead, empty for none).
    std::string load_then_;
    std::string load_ahead_;
    // The run after a load, as the type the load's helper tries.
    std::string run_then() const
    {
        return load_ahead_.empty() ? fmt::format("PsxCompiledRunAfter<{}>", load_then_)
                                   : fmt::format("PsxCompiledRunAhead<{}, {}>", load_ahead_, load_then_);
    }
    // The stores of the run being emitted that come before its last instruction, told plain before its
    // timing is charged (game images only: the BIOS form's stores test their alignment first).
    struct AheadStore {
        uint32_t address, width, base, offset;
    };
    std::vector<AheadStore> ahead_;
    // The store in the delay slot of the run's transfer (address 0 for none), told with the others
    // (PsxCompiledAheadSlot): when it is not plain the run does not go, so that when it goes the store,
    // its last instruction, is written in place with no road of its own.
    AheadStore slot_{};
    // The address of the run's last store, told or not (0 for none): a told store before it leaves the
    // store address to that one while precision reports are off, as nothing in between reads it.
    uint32_t run_last_store_ = 0;
    // The address right after a load's straight run of register steps (no store, no transfer), else 0: a
    // word or halfword load there with its own run tests the run's answer instead of the state it leaves.
    uint32_t after_run_ = 0;
    std::string ahead_type() const
    {
        const auto store = [](const AheadStore &x) {
            return fmt::format("PsxCompiledStoreAhead<{}u, {}u, {}, {}>", x.width, x.base, hex(x.offset), hex(x.address));
        };
        std::string out = slot_.address ? "PsxCompiledAheadSlot<" + store(slot_) : "PsxCompiledAhead<";
        for (size_t i = 0; i < ahead_.size(); ++i)
            out += (i || slot_.address ? ", " : "") + store(ahead_[i]);
        return out + ">";
    }
    // No stores told ahead, the delay slot's neither.
    void clear_told()
    {
        ahead_.clear();
        slot_ = AheadStore{};
    }
    bool told_ahead(uint32_t address) const
    {
        return std::any_of(ahead_.begin(), ahead_.end(), [&](const AheadStore &x) { return x.address == address; });
    }
    // Whether a block lies in a loop of the function (between a backward transfer and its target): only
    // there do loads take the forms with their run, which cost compile time everywhere.
    bool in_loop(uint32_t start);
    bool loops_known_ = false;
    std::vector<std::pair<uint32_t, uint32_t>> loops_;
    std::vector<Piece> pieces_;
    std::set<uint32_t> used_;
    std::set<uint32_t> quiet_used_;
    // A quiet edge taken from the charged copy of a run that leaves the load-delay state clear
    // (RunShape::clear; a run that took the block's transfer) finds no load pending, no window counting
    // (the counters of its steps' registers all 0), the charge mode clear and the batch
    // empty: it goes to the target's clear entry (K_), which charges the target's lead run as
    // psx_compiled_run would there without asking, when that run's fetches hit and its stores told ahead
    // are plain. clear_entries_ holds those runs by block, clear_used_ the targets of such edges. The
    // counters of the run before (clear_mask_, its steps' masks) are 0 already: an entry clears only the
    // others, one entry for each set it clears.
    struct ClearEntry {
        std::string asks;
        uint32_t count, mask;
        // The run makes its branch's commit (run_commits).
        bool commit;
        // For a run that ends in the function's exit, its charged copy with the exit's last stores alone
        // (psx_compiled_exit_counted), which a branch that made both checks goes on at; else empty.
        std::string exit = {};
    };
    bool clear_road_ = false;
    uint32_t clear_mask_ = 0;
    // Set while a run of a block outside the function's loops is emitted: its quiet edges into exit blocks
    // may take the exit with the branch (emit_exit_fold).
    bool fold_exits_ = false;
    std::map<uint32_t, ClearEntry> clear_entries_;
    std::set<uint32_t> clear_used_;
    // The return points of call rounds (emit_call_exit): where the block there starts with a run that
    // could have a clear entry, the round tries that run from the state it leaves
    // (psx_compiled_run_back) and goes on past it at R_.
    std::set<uint32_t> back_used_;
    // The same for the fall of such a run into the next block (its fall entry, G_): the batch is not
    // empty there and the slice offer is still to make, which the entry asks for.
    std::map<uint32_t, std::string> fall_entries_;
    std::set<uint32_t> fall_clear_used_;
    std::set<uint32_t> fall_used_;
    std::set<uint32_t> mid_used_;
    std::set<uint32_t> again_used_;
    // The first pass of a warm loop whose head took its known road, where the charged copy of a run that
    // knew no load target falls into the loop's block (that run's fall edge, as for a fall entry, where the
    // block has none): the state it leaves is known but for the window's register, the latency and entry 0,
    // and nothing since the run's fetches could change a tag. Its head entry (H_) asks the slicer off, the
    // fetches of the block's words hits, and psx_compiled_head_entry, then takes the head's pass test and
    // its commit from that state and goes on with its own copy of the warm copy's pass after the head's
    // commit (entering that copy's loop at its head alone, whose back edges it keeps); every other case goes
    // on at the block's general copy through its fall entry, whose slice offer is then nothing (an edge to
    // its quiet entry from there made the compiler keep the precision switch in memory all through the
    // function, and test it in every warm pass). By block: the fetch hits asked, the head's test and that
    // commit, and the warm copy's pieces after its commit, kept where the commit stayed in its own piece;
    // head_used_ the blocks entered so.
    struct HeadRoad {
        std::string hits, test, commit;
        size_t from = 0, to = 0;
        // For a pass its head times whole: the pair's test of a pass taken whole (declining by a break)
        // and the commit of the passes made (see pair_loop).
        std::string loop_then = {}, loop_read = {}, loop_commit = {};
    };
    std::string pair_loop(const HeadRoad &x, uint32_t address, const std::string &pass) const;
    std::string swap_passes(const RecompBlock &b, const std::string &text) const;
    std::string run_loop(const RecompBlock &b, const std::string &copy) const;
    struct LoopAccess {
        uint32_t base;
        int32_t offset;
        uint32_t width;
        bool store;
    };
    bool whole_loop(const RecompBlock &b, uint32_t from, std::vector<LoopAccess> accesses, uint32_t written, bool whole,
                    std::string &passes, std::string &spans) const;
    std::string whole_passes(const std::string &pass, std::string_view open, const std::string &read, const std::string &commit,
                             const std::string &again) const;
    std::map<uint32_t, HeadRoad> head_roads_;
    std::set<uint32_t> head_used_;
    // The loads of warm loops' blocks that have a mid-block label in their general copy.
    std::set<uint32_t> mid_labels_;
    std::set<uint32_t> entry_used_;
};

void FunctionEmitter::go(uint32_t next, const char *indent)
{
    if (!internal(next)) {
        emit_flush_exit(hex(next), indent);
        return;
    }
    if (fused_branch(next, next)) {
        if (asks_again(comes_again(next)))
            line("{}again = psx_compiled_warm_kept<{}u>(ctx);", indent, warm_window_);
        else if (!comes_again(next))
            emit_exit_fold(indent, "", next);
        line("{}if (const uint32_t left = {}; __builtin_expect(left != 0, 0)) {{", indent, branch_quiet(comes_again(next)));
        line("{}    psx_compiled_branch_rest(ctx, left, {});", indent, hex(next));
        leave(next, fmt::format("{}    ", indent).c_str());
        line("{}}}", indent);
        leave(next, indent, true);
        return;
    }
    line("{}{}", indent, flush());
    line("{}{}(ctx, {});", indent, check(), hex(next));
    leave(next, indent);
}

void FunctionEmitter::leave(uint32_t next, const char *indent, bool quiet)
{
    if (internal(next))
        line("{}{}", indent, quiet ? goto_quiet(next) : goto_label(next));
    else
        line("{}ctx->pc = {}; {}", indent, hex(next), plain_exit());
}

// A two-way transfer: one check point at the edge the condition picks, then that edge.
void FunctionEmitter::fork(const std::string &cond, uint32_t taken, uint32_t fall)
{
    line("const bool taken = {};", cond);
    if (fused_branch(taken, fall)) {
        // The rest of a check that was not quiet is called at each edge, so that the edge is picked once.
        if (asks_again(comes_again(taken) || comes_again(fall)))
            line("again = psx_compiled_warm_kept<{}u>(ctx);", warm_window_);
        else if (!comes_again(taken) && !comes_again(fall)) {
            emit_exit_fold("", "if (taken) ", taken);
            emit_exit_fold("", "if (!taken) ", fall);
        }
        line("if (const uint32_t left = {}; __builtin_expect(left != 0, 0)) {{", branch_quiet(comes_again(taken) || comes_again(fall)));
        line("    if (taken) {{");
        line("        psx_compiled_branch_rest(ctx, left, {});", hex(taken));
        leave(taken, "        ");
        line("    }}");
        line("    psx_compiled_branch_rest(ctx, left, {});", hex(fall));
        leave(fall, "    ");
        line("}}");
        line("if (taken) {{");
        leave(taken, "    ", true);
        line("}}");
        leave(fall, "", true);
        return;
    }
    line("{}", flush());
    line("{}(ctx, taken ? {} : {});", check(), hex(taken), hex(fall));
    line("if (taken) {{");
    leave(taken, "    ");
    line("}}");
    leave(fall);
}

std::string FunctionEmitter::emit()
{
    const bool has_resume = !f_.resume_keys.empty() && (!naming_ || naming_->in_table);
    std::string head;
    if (naming_) {
        head = fmt::format("void {}(CPUState *ctx)\n{{\n", naming_->function_name(f_.entry));
        head += "    g_psx_cyc_bb_defer += 1;\n";
        head += fmt::format("    g_psx_last_fn_entry = {};\n",
                            hex(naming_->in_table ? naming_->key(f_.entry) : f_.entry));
    } else if (body_) {
        head = fmt::format("void {}(CPUState *{})\n{{\n", recomp_body_name(f_.entry), context_param() + ", uint32_t entry");
    } else {
        head = fmt::format("void {}(CPUState *{})\n{{\n", recomp_function_name(f_.entry), context_param());
        head += "    g_psx_cyc_bb_defer += 1;\n";
    }
    // Whether precision reports go out, settled at the head of every block.
    // and whether cycle charges must leave the batch path, settled there and after every runtime call.
    head += "    int32_t pgxp = 0;\n    (void)pgxp;\n    uint64_t blocked = 1;\n    (void)blocked;\n";
    // Whether blocks run their exact per-instruction path: the switch itself, read where it is asked, so that
    // nothing holds it across the function (only tests change it, never while guest code runs).
    if (!naming_)
        head += "    const int32_t &exact = g_psx_compiled_exact;\n    (void)exact;\n    bool ran = false;\n    (void)ran;\n";
    // Game code with the slicer off enters its blocks past their heads: the depth was raised just now, so
    // the charge mode is the mode word's alone.
    const bool quiet_entry = !naming_ && !body_;
    if (has_resume) {
        std::string text = "    if (const uint32_t resume = ctx->pc) {\n        ctx->pc = 0;\n";
        if (quiet_entry)
            text += "        const bool quiet = g_psx_precise_slice == 0;\n        blocked = psx_compiled_entry_blocked();\n";
        const auto quiet_label = [&](uint32_t k) {
            entry_used_.insert(k);
            return fmt::format("E_{:08X}", k);
        };
        // Game code with enough cases close enough together jumps through a table of its labels by the word
        // offset from the first case, its two low bits rotated to the top: no other address matches a case, and
        // the table's gaps and every address past it go on to the start, as a switch's default would.
        const auto [low, high] = std::minmax_element(f_.resume_keys.begin(), f_.resume_keys.end());
        const uint32_t first = *low;
        const size_t cases = f_.resume_keys.size();
        const bool indexed = !naming_ && cases >= 5 && (*high - first) / 4 < 8 * cases;
        if (indexed) {
            const uint32_t slots = (*high - first) / 4 + 1;
            std::vector<uint32_t> targets(slots, 0);
            for (uint32_t k : f_.resume_keys) {
                used_.insert(k);
                targets[(k - first) / 4] = k;
            }
            const bool gaps = std::find(targets.begin(), targets.end(), 0u) != targets.end();
            text += "        static const void *const k_resume[] = {";
            for (uint32_t i = 0; i < slots; ++i)
                text += fmt::format("{}{}", i ? ", " : "",
                                    targets[i] ? fmt::format("&&L_{:08X}", targets[i]) : std::string("&&resume_none"));
            text += "};\n";
            if (quiet_entry) {
                text += "        static const void *const k_resume_quiet[] = {";
                for (uint32_t i = 0; i < slots; ++i)
                    text += fmt::format("{}{}", i ? ", " : "",
                                        targets[i] ? "&&" + quiet_label(targets[i]) : std::string("&&resume_none"));
                text += "};\n";
            }
            text += fmt::format("        const uint32_t at = resume - {};\n", hex(first));
            text += fmt::format("        if (const uint32_t index = at >> 2 | at << 30; index < {}u)\n", slots);
            text += quiet_entry ? "            goto *(__builtin_expect(quiet, 1) ? k_resume_quiet : k_resume)[index];\n    }\n"
                                : "            goto *k_resume[index];\n    }\n";
            if (gaps)
                text += "resume_none:\n";
        } else {
            text += "        switch (resume) {\n";
            for (uint32_t k : f_.resume_keys) {
                used_.insert(k);
                if (quiet_entry)
                    text += fmt::format("        case {}: if (__builtin_expect(quiet, 1)) goto {}; goto L_{:08X};\n", hex(k),
                                        quiet_label(k), k);
                else
                    text += fmt::format("        case {}: goto L_{:08X};\n", hex(naming_ ? naming_->rom_form(k) : k), k);
            }
            text += "        default: break;\n        }\n    }\n";
        }
        head += text;
    }
    if (naming_) {
        // The key was written before the entry switch.
    } else if (body_) {
        std::string text = "    switch (entry) {\n";
        for (uint32_t a : f_.alias_entries) {
            used_.insert(a);
            text += fmt::format("    case {}: goto L_{:08X};\n", hex(a), a);
        }
        text += "    default: return;\n    }\n";
        head += text;
    } else {
        head += fmt::format("    g_psx_last_fn_entry = {};\n", hex(f_.entry));
        if (f_.mod_hook)
            head += fmt::format("    if (psx_mod_function_entry(ctx, {}) != 0) {{ psx_cyc_bb_defer_end(); return; }}\n",
                                hex(f_.entry));
        else if (f_.holds_block(f_.entry)) {
            entry_used_.insert(f_.entry);
            head += fmt::format("    if (__builtin_expect(g_psx_precise_slice == 0, 1)) {{\n        blocked = "
                                "psx_compiled_entry_blocked();\n        goto E_{:08X};\n    }}\n",
                                f_.entry);
        }
    }

    for (const RecompBlock &b : f_.blocks)
        emit_block(b);
    // After the last block, which never falls through.
    // A warm copy whose pass is one straight run takes its passes whole at its entry where it can.
    std::map<size_t, std::string> whole_runs;
    // The warm and steady copies by their first piece: the end of their pieces, their block and whether the
    // copy is the warm one.
    struct Copy {
        size_t end;
        uint32_t block;
        bool warm;
    };
    std::map<size_t, Copy> copies;
    for (const RecompBlock &b : f_.blocks)
        if (warm_used_.count(b.start)) {
            const size_t at = pieces_.size();
            emit_block(b, true);
            std::string copy;
            for (size_t i = at + 1; i < pieces_.size(); ++i)
                copy += pieces_[i].text;
            if (std::string text = run_loop(b, copy); !text.empty())
                whole_runs[at] = std::move(text);
            copies[at] = {pieces_.size(), b.start, true};
        }
    for (const RecompBlock &b : f_.blocks)
        if (steady_used_.count(b.start)) {
            const size_t at = pieces_.size();
            emit_block(b, true, true);
            copies[at] = {pieces_.size(), b.start, false};
        }

    std::string out = head;
    // The falls of charged runs into a warm loop's block with no fall entry of its own take the head's
    // first-pass road where it has one.
    for (const uint32_t address : fall_clear_used_)
        if (!fall_entries_.count(address) && head_roads_.count(address))
            head_used_.insert(address);
    for (const uint32_t address : back_used_)
        if (clear_entries_.count(address))
            clear_used_.insert(address);
    const auto piece_text = [&](size_t i) {
        const Piece &p = pieces_[i];
        if (p.lead)
            return clear_used_.count(p.address) || fall_clear_used_.count(p.address) ? fmt::format("R_{:08X}:;\n", p.address)
                                                                                     : std::string();
        if (!p.label)
            return p.text;
        if ((p.again ? again_used_ : p.mid ? mid_used_ : p.fall ? fall_used_ : p.quiet ? quiet_used_ : used_).count(p.address))
            return fmt::format("{}_{:08X}:\n", p.again ? 'V' : p.mid ? 'M' : p.fall ? 'F' : p.quiet ? 'Q' : 'L', p.address);
        return std::string();
    };
    // A warm loop's copies keep the registers they read in locals (keep_registers): taken at the warm
    // copy's entry past its test, and on every edge into its head from outside its copies.
    std::map<size_t, std::string> copy_texts;
    std::map<uint32_t, uint32_t> kept;
    for (const auto &[at, copy] : copies) {
        std::string text;
        for (size_t i = at + 1; i < copy.end; ++i)
            text += piece_text(i);
        kept[copy.block] |= read_registers(text);
        copy_texts[at] = std::move(text);
    }
    uint32_t locals = 0;
    for (const auto &[address, set] : kept)
        locals |= set;
    // The function's further locals: the registers the warm copies keep; whether a warm copy's pass left
    // the state its head asks, read at the back edge before the commit (which may call out); the clock a pass
    // its head timed whole carries, with the first pass's step.
    {
        std::string text;
        for (uint32_t r = 1; r < 32; ++r)
            if (locals & (1u << r))
                text += fmt::format("    uint32_t w{} = 0;\n", r);
        text += std::string(again_var_ ? "    bool again = false;\n" : "") +
                (pass_used_ ? "    uint64_t warm_clock = 0, warm_step = 0;\n" : "");
        const std::string ran = "    bool ran = false;\n    (void)ran;\n";
        out.insert(out.find(ran) + ran.size(), text);
    }
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece &p = pieces_[i];
        if (const auto copy = copies.find(i); copy != copies.end()) {
            const uint32_t address = copy->second.block, set = kept.at(address);
            std::string text = std::move(copy_texts.at(i));
            out += p.text;
            if (const auto whole = whole_runs.find(i); whole != whole_runs.end())
                out += whole->second;
            if (set != 0) {
                // The warm copy takes the locals past its entry's test (and the clock it starts); its steady
                // copy comes in from its back edge alone, with them taken.
                const bool warm = copy->second.warm;
                size_t from = 0;
                if (warm)
                    for (const std::string line : {"    if (__builtin_expect(!psx_compiled_warm_entry<", "    warm_clock = "}) {
                        size_t at = from;
                        while (text.compare(at, 6, "    //") == 0)
                            at = text.find('\n', at) + 1;
                        if (text.compare(at, line.size(), line) == 0)
                            from = text.find('\n', at) + 1;
                    }
                text = text.substr(0, from) + (warm ? "   " + register_loads(set) + "\n" : std::string()) +
                       keep_registers(text.substr(from), set, {fmt::format("V_{:08X}", address), fmt::format("S_{:08X}", address)});
            }
            out += text;
            i = copy->second.end - 1;
        } else if (const auto whole = whole_runs.find(i); whole != whole_runs.end())
            out += p.text + whole->second;
        else
            out += piece_text(i);
    }
    // After the last block, which never falls through: the head entries, whose copies of warm passes may
    // hold edges to clear entries.
    for (const uint32_t address : head_used_) {
        const HeadRoad &x = head_roads_.at(address);
        // A pass its head times whole: this copy's head bounded no pass, so its back edge makes the whole
        // check and goes on at the warm copy's entry, which times the next pass.
        std::string pass;
        for (size_t i = x.from; i < x.to; ++i)
            pass += pieces_[i].text;
        replace_all(pass, "psx_compiled_branch_quiet_pass(ctx, warm_clock, warm_step)", "psx_compiled_branch_quiet(ctx, blocked)");
        replace_all(pass, fmt::format("if (again) goto S_{0:08X}; else goto W_{0:08X};", address), fmt::format("goto W_{:08X};", address));
        if (const auto set = kept.find(address); set != kept.end() && set->second != 0)
            replace_all(pass, fmt::format("goto V_{:08X};", address), fmt::format("{{{} goto V_{:08X}; }}", register_loads(set->second), address));
        out += fmt::format("H_{0:08X}:\n"
                           "    if (__builtin_expect(g_psx_precise_slice == 0{1} && psx_compiled_head_entry(ctx, blocked, exact, pgxp), 1)) {{\n"
                           "{2}    {3}\n    {4}\n",
                           address, x.hits, pair_loop(x, address, pass), x.test, x.commit);
        out += pass;
        out += fmt::format("    }}\n    goto F_{:08X};\n", address);
    }
    // The branches into exit blocks, now that every block's lead run is known.
    std::set<std::pair<uint32_t, uint32_t>> exits;
    for (size_t at = out.find('\x03'); at != std::string::npos; at = out.find('\x03', at)) {
        const uint32_t address = uint32_t(std::stoul(out.substr(at + 1, 8), nullptr, 16));
        const auto x = clear_entries_.find(address);
        if (x == clear_entries_.end() || x->second.exit.empty()) {
            out.erase(at, 17);
            continue;
        }
        const uint32_t clear = x->second.mask & ~uint32_t(std::stoul(out.substr(at + 9, 8), nullptr, 16));
        exits.insert({address, clear});
        const std::string text =
            fmt::format("if (__builtin_expect({}psx_compiled_branch_exit<{}u>(blocked), 1)) goto X_{:08X}_{:X};",
                        x->second.asks.empty() ? std::string() : x->second.asks.substr(4) + " && ", x->second.count, address, clear);
        out.replace(at, 17, text);
        at += text.size();
    }
    // The edges to clear entries, now that every block's lead run is known.
    std::set<std::pair<uint32_t, uint32_t>> clears;
    for (size_t at = out.find_first_of("\x01\x02"); at != std::string::npos; at = out.find_first_of("\x01\x02", at)) {
        const bool fall = out[at] == '\x02';
        const uint32_t address = uint32_t(std::stoul(out.substr(at + 1, 8), nullptr, 16));
        const bool known = fall ? fall_entries_.count(address) != 0 : clear_entries_.count(address) != 0;
        if (fall && !known && head_used_.count(address)) {
            out.replace(at, 9, fmt::format("goto H_{:08X};", address));
            continue;
        }
        if (fall && !known) {
            // The block's own fall after its copies takes it.
            const size_t from = out.rfind('\n', at) + 1;
            out.erase(from, out.find('\n', at) + 1 - from);
            at = from;
            continue;
        }
        if (fall) {
            out.replace(at, 9, fmt::format("goto G_{:08X};", address));
            continue;
        }
        if (!known) {
            out.replace(at, 17, fmt::format("goto Q_{:08X};", address));
            continue;
        }
        const uint32_t clear = clear_entries_.at(address).mask & ~uint32_t(std::stoul(out.substr(at + 9, 8), nullptr, 16));
        clears.insert({address, clear});
        out.replace(at, 17, fmt::format("goto K_{:08X}_{:X};", address, clear));
    }
    // The rounds' return points: the lead run from a quiet exit's state, every counter of its steps asked
    // or cleared; the precision switch read again (the call ran code that may change it); the exact
    // switch asked unless the call's copy was the charged one.
    for (size_t at = out.find('\x04'); at != std::string::npos; at = out.find('\x04', at)) {
        const uint32_t address = uint32_t(std::stoul(out.substr(at + 1, 8), nullptr, 16));
        const bool exact = out[at + 9] == '1';
        const auto x = clear_entries_.find(address);
        if (x == clear_entries_.end()) {
            const size_t from = out.rfind('\n', at) + 1;
            out.erase(from, out.find('\n', at) + 1 - from);
            at = from;
            continue;
        }
        std::string asks = (exact ? " && !exact" : "") + x->second.asks;
        out.replace(at, 10,
                    fmt::format("pgxp = psx_compiled_pgxp_active();\n"
                                "    if (__builtin_expect({}psx_compiled_run_back<{}u, 0x{:X}u{}>(ctx), 1)) {{ blocked = 0; goto R_{:08X}; }}",
                                asks.empty() ? std::string() : asks.substr(4) + " && ", x->second.count, x->second.mask,
                                x->second.commit ? ", true" : "", address));
    }
    // After the last block, which never falls through.
    for (const auto &[address, clear] : clears) {
        const ClearEntry &x = clear_entries_.at(address);
        out += fmt::format("K_{:08X}_{:X}:\n", address, clear);
        out += fmt::format("    if (__builtin_expect({}psx_compiled_run_clear<{}u, 0x{:X}u{}>(ctx), 1)) {{ blocked = 0; goto R_{:08X}; }}\n"
                           "    goto Q_{:08X};\n",
                           x.asks.empty() ? std::string() : x.asks.substr(4) + " && ", x.count, clear, x.commit ? ", true" : "",
                           address, address);
    }
    for (const auto &[address, clear] : exits)
        out += fmt::format("X_{:08X}_{:X}:\n    blocked = 0;\n    psx_cyc_clear_stalls(ctx, 0x{:X}u);\n", address, clear, clear) +
               clear_entries_.at(address).exit;
    for (const auto &[address, text] : fall_entries_)
        if (fall_clear_used_.count(address))
            out += fmt::format("G_{:08X}:\n", address) + text;
    out += "}\n";
    return out;
}

// A loop block's passes taken whole, where the count of passes is known at its head and so is every
// access of every pass: a BNE back edge on a register stepped by one against one the block leaves, and
// every access's base a register that only steps by constants (ADDIU of itself), so that an access is its
// base's value at the head plus a constant, then its base's step each pass. From `from` on the block holds
// register steps and stores only (the loads before it in `accesses`, their targets in `written`). Gives
// the count of passes taken at once (at most k_pair_loop_passes; with `whole` all of them or none) and the
// head of the road's test in `passes`, and the test of the accesses' spans (psx_compiled_loop_span) in
// `spans`.
bool FunctionEmitter::whole_loop(const RecompBlock &b, uint32_t from, std::vector<LoopAccess> accesses, uint32_t written, bool whole,
                                 std::string &passes, std::string &spans) const
{
    const uint32_t site = b.last - 4;
    const MipsInsn branch = mips_decode(image_.word(site));
    if (b.end != RecompBlockEnd::Transfer || branch.op != MipsOp::Bne)
        return false;
    // The steps by register, and those before the branch's read of its own (the delay slot's come after).
    int32_t step[32] = {}, before[32] = {};
    for (uint32_t a = from; a <= b.last; a += 4) {
        if (a == site)
            continue;
        const MipsInsn in = mips_decode(image_.word(a));
        if (in.op == MipsOp::Addiu && in.rs() == in.rt()) {
            // (Register 0 keeps its zero.)
            if (in.rt() != 0) {
                step[in.rt()] += int32_t(in.simm());
                if (a < site)
                    before[in.rt()] += int32_t(in.simm());
            }
            continue;
        }
        if (const uint32_t width = plain_store_width(in.op)) {
            if (width == 4 && a == k_filtered_store_pc)
                return false;
            accesses.push_back({in.rs(), step[in.rs()] + int32_t(in.simm()), width, true});
            continue;
        }
        switch (mips_class(in.op)) {
        case MipsClass::AluReg: case MipsClass::Shift: written |= mips_bit(in.rd()); break;
        case MipsClass::AluImm: case MipsClass::Lui: written |= mips_bit(in.rt()); break;
        default: return false;
        }
    }
    written &= ~1u;
    uint32_t counter = branch.rs(), limit = branch.rt();
    if (step[limit] != 0)
        std::swap(counter, limit);
    if (step[limit] != 0 || ((mips_bit(counter) | mips_bit(limit)) & written) != 0 || counter == 0 ||
        (step[counter] != 1 && step[counter] != -1))
        return false;
    std::set<std::tuple<uint32_t, int32_t, uint32_t>> asked;
    std::stable_sort(accesses.begin(), accesses.end(), [](const LoopAccess &l, const LoopAccess &r) { return l.store > r.store; });
    spans.clear();
    for (const LoopAccess &m : accesses) {
        if ((mips_bit(m.base) & written) != 0 || step[m.base] < -128 || step[m.base] > 128)
            return false;
        if (!asked.insert({m.base, m.offset, m.width}).second)
            continue;
        spans += fmt::format(" && psx_compiled_loop_span<{}u, {}, {}>({} + 0x{:X}u, passes)", m.width, step[m.base], m.store ? "true" : "false",
                             gpr(m.base), uint32_t(m.offset));
    }
    passes = fmt::format("    const uint32_t count = uint32_t((ctx->gpr[{}] - ctx->gpr[{}] - 0x{:X}u) * 0x{:X}u + 1u);\n", limit, counter,
                         uint32_t(before[counter]), uint32_t(step[counter]));
    // A longer loop goes on at its warm copy after the most passes, or, with `whole`, not at all.
    passes += whole ? fmt::format("    const uint32_t passes = count;\n    if (passes - 1u < {}u && ", k_pair_loop_passes)
                    : fmt::format("    const uint32_t passes = count - 1u < {0}u ? count : {0}u;\n    if (", k_pair_loop_passes);
    return true;
}

// The passes' text: `read` then the copy of a pass from `pass`'s line after `open` up to its branch's
// condition, once a pass on registers kept in locals (the branch is taken at every pass but the last of a
// whole count), then `commit` and the fall's quiet edge, or, were the branch still taken, `again`. Empty
// unless the copy holds register steps and stores told plain alone and the fall's quiet edge is a label.
std::string FunctionEmitter::whole_passes(const std::string &pass, std::string_view open, const std::string &read,
                                          const std::string &commit, const std::string &again) const
{
    const size_t from = pass.find(open);
    const size_t cond = pass.find("    const bool taken = ");
    if (from == std::string::npos || cond == std::string::npos || cond < from)
        return {};
    const size_t to = pass.find('\n', cond) + 1;
    const std::string copy = pass.substr(from + open.size(), to - from - open.size());
    for (const char *no : {"goto", "return", "blocked", "ran)", "\x01", "\x02"})
        if (copy.find(no) != std::string::npos)
            return {};
    std::string body = read + copy;
    for (size_t at = body.find("psx_"); at != std::string::npos; at = body.find("psx_", at + 1))
        if (body.compare(at, 24, "psx_compiled_store_told<") != 0 && body.compare(at, 9, "psx_pgxp_") != 0 &&
            body.compare(at, 23, "psx_compiled_loop_byte(") != 0)
            return {};
    // The fall's quiet edge: the line after the quiet taken edge.
    const size_t taken = pass.find("\n    if (taken) {\n", to);
    const size_t shut = taken == std::string::npos ? taken : pass.find("\n    }\n", taken + 1);
    if (shut == std::string::npos)
        return {};
    const size_t line_at = shut + 7;
    const std::string fall = pass.substr(line_at, pass.find('\n', line_at) + 1 - line_at);
    if (fall.rfind("    goto ", 0) != 0 && fall.rfind("    \x01", 0) != 0)
        return {};
    // The registers the copy names, kept in locals across the passes and written back after them.
    std::string keep, back;
    for (uint32_t r = 1; r < 32; ++r) {
        const std::string name = fmt::format("ctx->gpr[{}]", r);
        if (body.find(name) == std::string::npos)
            continue;
        replace_all(body, name, fmt::format("r{}", r));
        keep += fmt::format(" uint32_t r{0} = ctx->gpr[{0}];", r);
        back += fmt::format(" ctx->gpr[{0}] = r{0};", r);
    }
    return fmt::format("    // Precision reports are off on this road.\n"
                       "    const int32_t pgxp = 0;\n"
                       "   {}\n"
                       "    uint32_t done = 0;\n"
                       "    bool more = false;\n"
                       "    do {{\n"
                       "{}"
                       "    more = taken;\n"
                       "    }}\n"
                       "    }} while (++done < passes);\n"
                       "   {}\n"
                       "    {}\n"
                       "    if (more) {}\n"
                       "{}",
                       keep, body, back, commit, again, fall);
}

// A pair loop whose passes trade the bytes of two spans: LBU X, A; LBU Y, B; then A and B stepped by one
// and Y stored where X was loaded and X where Y was, with the back edge alone besides. Its passes taken
// whole on the road's registers kept in locals (`text`), the stores counted and the last store's pc left
// as the passes leave them, ahead of their loop, which takes every other case (psx_compiled_swap_span).
// Empty for any other block.
std::string FunctionEmitter::swap_passes(const RecompBlock &b, const std::string &text) const
{
    const MipsInsn first = mips_decode(image_.word(b.start)), second = mips_decode(image_.word(b.start + 4));
    const uint32_t x = first.rt(), y = second.rt(), ba = first.rs(), bb = second.rs();
    if (first.op != MipsOp::Lbu || second.op != MipsOp::Lbu || x == 0 || y == 0 || x == y || ba == bb ||
        ((mips_bit(x) | mips_bit(y)) & (mips_bit(ba) | mips_bit(bb))) != 0)
        return {};
    const uint32_t site = b.last - 4;
    int32_t step[32] = {};
    uint32_t stored = 0;
    for (uint32_t a = b.start + 8; a <= b.last; a += 4) {
        if (a == site)
            continue;
        const MipsInsn in = mips_decode(image_.word(a));
        if (in.op == MipsOp::Addiu && in.rs() == in.rt() && (in.rt() == ba || in.rt() == bb) && in.simm() == 1u) {
            step[in.rt()] += 1;
            continue;
        }
        if (in.op != MipsOp::Sb)
            return {};
        if (in.rt() == y && in.rs() == ba && step[ba] + int32_t(in.simm()) == int32_t(first.simm()))
            stored |= 1u;
        else if (in.rt() == x && in.rs() == bb && step[bb] + int32_t(in.simm()) == int32_t(second.simm()))
            stored |= 2u;
        else
            return {};
    }
    if (stored != 3u || step[ba] != 1 || step[bb] != 1)
        return {};
    // What a pass counts of its stores, and the pc of the last one it notes (the others note theirs only
    // with precision reports on, off on this road).
    uint32_t counted = 0;
    const std::string told = "psx_compiled_store_told<1, ";
    for (size_t at = text.find(told); at != std::string::npos; at = text.find(told, at + 1))
        counted += uint32_t(std::stoul(text.substr(at + told.size())));
    std::string noted;
    const std::string note = "g_debug_last_store_pc = 0x";
    for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1))
        if (at < 12 || text.compare(at - 12, 12, "if (pgxp) { ") != 0)
            noted = text.substr(at, note.size() + 10);
    return fmt::format("    if (psx_compiled_swap_span(r{0} + 0x{2:X}u, r{1} + 0x{3:X}u, passes, r{4}, r{5})) {{\n"
                       "    r{0} += passes; r{1} += passes; done = passes;\n"
                       "    g_guest_store_count += {6}u * passes;{7}\n"
                       "    }} else\n",
                       ba, bb, first.simm(), second.simm(), x, y, counted, noted.empty() ? std::string() : " " + noted);
}

// The first-pass road's passes taken whole, ahead of its own first pass (see whole_loop): when their end
// is short of the next service and of the gate (psx_compiled_pair_loop_ready) and their accesses plain
// RAM, they run with neither clock nor check and are committed at once; then the fall's quiet edge, or the
// warm copy's entry, which times the pass after. Every other case is the road's own first pass below.
std::string FunctionEmitter::pair_loop(const HeadRoad &x, uint32_t address, const std::string &pass) const
{
    const auto block = std::find_if(f_.blocks.begin(), f_.blocks.end(), [&](const RecompBlock &b) { return b.start == address; });
    if (x.loop_read.empty() || block == f_.blocks.end())
        return {};
    const MipsInsn first = mips_decode(image_.word(address)), second = mips_decode(image_.word(address + 4));
    std::string passes, spans;
    if (!whole_loop(*block, address + 8, {{first.rs(), int32_t(first.simm()), 1, false}, {second.rs(), int32_t(second.simm()), 1, false}},
                    mips_bit(first.rt()) | mips_bit(second.rt()), true, passes, spans))
        return {};
    std::string text = whole_passes(pass, "if (__builtin_expect(ran, 1)) { blocked = 0;\n", x.loop_read + "\n",
                                    x.loop_commit + "\n    ran = true;", fmt::format("goto W_{:08X};", address));
    if (text.empty())
        return {};
    if (const std::string swap = swap_passes(*block, text); !swap.empty())
        text.replace(text.find("    do {\n"), 0, swap);
    return fmt::format("    {{\n"
                       "    uint64_t loop_clock = 0;\n"
                       "{}"
                       "psx_compiled_pair_loop_ready<{}>(loop_clock, passes){}) {{\n"
                       "{}"
                       "    }}\n"
                       "    }}\n",
                       passes, x.loop_then, spans, text);
}

// A warm copy whose pass is one straight run on no load target, with its branch's commit, from its head
// to its back edge: its passes taken whole at its entry (see whole_loop), when the run would go at each
// (psx_compiled_run_loop_ready), their end is short of the next service and of the gate, and their
// accesses plain RAM; then the fall's quiet edge, or the warm copy's entry again. Every other case is the
// copy as it is.
std::string FunctionEmitter::run_loop(const RecompBlock &b, const std::string &copy) const
{
    const std::string open = "    if (__builtin_expect(!exact && ";
    const std::string shut = ", 32u, 0u, 0u, true>(ctx, blocked), 1)) { blocked = 0;\n";
    const size_t end = copy.find('\n');
    if (copy.compare(0, open.size(), open) != 0 || end == std::string::npos || end + 1 < shut.size() ||
        copy.compare(end + 1 - shut.size(), shut.size(), shut) != 0)
        return {};
    const size_t run = copy.rfind("psx_compiled_run<", end);
    if (run == std::string::npos)
        return {};
    const std::string args = copy.substr(run + 17, end + 1 - shut.size() - run - 17) + ", 32u, 0u, 0u";
    std::string passes, spans;
    if (args.find(',') == std::string::npos || !whole_loop(b, b.start, {}, 0, false, passes, spans))
        return {};
    const std::string text = whole_passes(copy, shut, "", fmt::format("psx_compiled_run_loop_commit<{}>(ctx, done);\n    blocked = 0;", args),
                                          fmt::format("goto W_{:08X};", b.start));
    if (text.empty())
        return {};
    return fmt::format("    {{\n"
                       "{}"
                       "!exact && !pgxp && psx_compiled_run_loop_ready<{}>(ctx, blocked, passes){}) {{\n"
                       "{}"
                       "    }}\n"
                       "    }}\n",
                       passes, args.substr(0, args.find(',')), spans, text);
}

bool FunctionEmitter::warm_loop(const RecompBlock &b) const
{
    if (naming_ || b.end != RecompBlockEnd::Transfer || b.last > 0x9FFFFFFFu || (b.last & ~15u) - (b.start & ~15u) >= 4096)
        return false;
    const uint32_t site = b.last - 4;
    const MipsInsn transfer = mips_decode(image_.word(site));
    if (mips_class(transfer.op) == MipsClass::Branch) {
        if ((transfer.op == MipsOp::Bgez && program_.cull_bgez.count(site)) ||
            (transfer.op == MipsOp::Bltz && program_.cull_bltz.count(site)) || mips_branch_target(transfer, site) != b.start)
            return false;
    } else if (mips_class(transfer.op) != MipsClass::Jump || mips_jump_target(transfer, site) != b.start) {
        return false;
    }
    for (uint32_t a = b.start; a <= b.last; a += 4) {
        if (a == site)
            continue;
        const MipsInsn in = mips_decode(image_.word(a));
        switch (mips_class(in.op)) {
        case MipsClass::AluReg: case MipsClass::Lui: case MipsClass::Shift: case MipsClass::MulDiv:
        case MipsClass::MoveFromHiLo: case MipsClass::MoveToHiLo: case MipsClass::Load:
            break;
        case MipsClass::AluImm:
            if (in.op == MipsOp::Slti && program_.cull_slti.count(a))
                return false;
            break;
        case MipsClass::Store:
            if (plain_store_width(in.op) == 0)
                return false;
            break;
        default: return false;
        }
    }
    return true;
}

void FunctionEmitter::emit_block(const RecompBlock &b, bool warm, bool steady)
{
    steady_ = steady;
    warm_ = warm_loop(b) ? b.start : 0;
    warm_copy_ = warm;
    warm_head_ = warm ? b.start : 0;
    warm_window_ = warm ? warm_window(b) : 32;
    untold_ = 0;
    after_run_ = 0;
    warm_known_run_ = false;
    warm_after_ = 0;
    warm_commit_ = SIZE_MAX;
    warm_road_ = false;
    warm_pass_ = false;
    if (steady) {
        // The passes after a first one its head timed whole, from its back edge or their own.
        code(fmt::format("S_{:08X}:\n", b.start));
    } else if (warm) {
        // Only quiet back edges come in here, with everything the head reads as carried.
        code(fmt::format("W_{:08X}:\n", b.start));
    } else if (!naming_) {
        label(b.start);
        line("blocked = psx_cyc_batch_blocked();");
        // The block before falls in here, with the mode as carried.
        label(b.start, false, true);
        line("if (psx_compiled_slice(ctx, {}, {}u, {}u, blocked)) {{ {} }}", hex(b.start), b.count, b.force, plain_exit());
        // A quiet branch inside the function comes in here: the mode and the switch are as carried.
        label(b.start, true);
        // The function's entry and resume points come in here too when the slicer is off.
        if (entry_used_.count(b.start))
            code(fmt::format("E_{:08X}:\n", b.start));
        line("pgxp = psx_compiled_pgxp_active();");
    } else {
        label(b.start);
        if (probe_at(b.start) && mips_class(mips_decode(image_.word(b.start)).op) != MipsClass::JumpLink)
            emit_probe(b.start);
        line("pgxp = psx_compiled_pgxp_active(); blocked = psx_cyc_batch_blocked();");
    }
    uint32_t p = b.start;
    const uint32_t end = b.end == RecompBlockEnd::Transfer ? b.last - 4 : b.last + 4;
    bool transfer_done = false;
    if (!naming_) {
        // The register the last load of the block wrote: the likely owner of a running load window.
        uint32_t load_target = 32;
        // The run that starts at `at`, if one does: its end, whether it takes the transfer, and its stores
        // told plain ahead (into ahead_). `unknown` is a register whose value at the run's start is not
        // in it yet (the target of the load the run follows), 32 for none.
        const auto run_at = [&](uint32_t at, uint32_t &run_end, bool &with_transfer, uint32_t unknown) {
            clear_told();
            run_last_store_ = 0;
            RunAddresses regs(unknown);
            // The store at `address` told ahead (into `to`) if its address is known from the run's start.
            const auto tell = [&](uint32_t address, AheadStore &to) {
                const MipsInsn in = mips_decode(image_.word(address));
                const uint32_t width = plain_store_width(in.op);
                const RunAddresses::Reg base = regs.reg(in.rs());
                if (bios_ || width == 0 || !base.known)
                    return false;
                to = AheadStore{address, width, base.base, base.offset + in.simm()};
                return true;
            };
            // The delay slot of the run's transfer comes after the transfer's own register write (a link).
            const auto tell_delay_slot = [&] {
                if (mips_class(mips_decode(image_.word(end + 4)).op) != MipsClass::Store)
                    return;
                run_last_store_ = end + 4;
                regs.step(mips_decode(image_.word(end)));
                tell(end + 4, slot_);
            };
            if (at == end) {
                // A block of its transfer alone.
                run_end = end;
                with_transfer = true;
                if (transfer_done || b.end != RecompBlockEnd::Transfer || !run_transfer(end))
                    return false;
                tell_delay_slot();
                return true;
            }
            uint32_t q = at;
            bool store_last = false;
            while (q < end && run_member(q)) {
                const MipsInsn in = mips_decode(image_.word(q));
                q += 4;
                store_last = mips_class(in.op) == MipsClass::Store;
                if (!store_last) {
                    regs.step(in);
                    continue;
                }
                run_last_store_ = q - 4;
                // A store ends the run unless its address is known from the run's start.
                AheadStore told;
                if (!tell(q - 4, told))
                    break;
                ahead_.push_back(told);
            }
            with_transfer = q == end && b.end == RecompBlockEnd::Transfer && run_transfer(end) &&
                            (!store_last || (!ahead_.empty() && ahead_.back().address == q - 4));
            // The run's last store is its own: it may leave the inline path, seeing the clock as it stands.
            if (!with_transfer && !ahead_.empty() && ahead_.back().address == q - 4)
                ahead_.pop_back();
            if (with_transfer)
                tell_delay_slot();
            run_end = q;
            // A block of one straight instruction that falls into the next is a run of its own, so that the
            // edges into it and its fall may go past the run's questions (see clear_road_).
            const bool single = at == b.start && q == end && b.end == RecompBlockEnd::FallInto && !store_last;
            return (q - at) / 4 + (with_transfer ? 2 : 0) >= (single ? 1u : 2u);
        };
        bool fused = false;
        uint32_t fused_target = 32;
        while (p <= end) {
            uint32_t q = p;
            bool with_transfer = false;
            if (run_at(p, q, with_transfer, fused ? fused_target : 32)) {
                if (!registers_only(p, q, with_transfer))
                    warm_road_ = false;
                emit_run(b, p, q, with_transfer, load_target, fused);
                after_run_ = fused && !with_transfer && !fetch_due(q, q == b.start) ? q : 0;
                for (uint32_t a = p; a < q; a += 4)
                    if (mips_class(mips_decode(image_.word(a)).op) == MipsClass::Store)
                        after_run_ = 0;
                warm_after_ = warm_known_run_ ? after_run_ : 0;
                warm_known_run_ = false;
                clear_told();
                fused = false;
                transfer_done = with_transfer;
                p = q;
                continue;
            }
            if (p == end)
                break;
            const MipsInsn in = mips_decode(image_.word(p));
            if (mips_class(in.op) == MipsClass::Load)
                load_target = in.rt() != 0 ? in.rt() : 32;
            else if (mips_class(in.op) == MipsClass::Cop0 || mips_class(in.op) == MipsClass::Cop2)
                load_target = 32;
            // The load before `at` takes the run that starts there, if one does; the base registers of the
            // run's stores told ahead go to `ahead_bases`.
            uint32_t ahead_bases = 0;
            const auto take_run = [&](uint32_t at) {
                if (!run_at(at, q, with_transfer, load_target))
                    return;
                const RunShape shape = run_shape(b, at, q, with_transfer, load_target);
                load_then_ = shape.args;
                for (uint32_t a : shape.hits)
                    load_then_ += ", " + hex(a);
                load_ahead_ = ahead_type();
                for (const AheadStore &x : ahead_)
                    ahead_bases |= mips_bit(x.base);
                clear_told();
                fused = true;
                fused_target = load_target;
            };
            uint32_t chain_targets = 0;
            if (const uint32_t count = load_chain_at(p, end, chain_targets)) {
                // Word and halfword loads in a row, the last with the run after it (a chain is rare enough
                // to take it outside loops as well), unless the run's stores told ahead take their base
                // from the chain (the chain's values are written after its timing, and the run's). Two
                // loads are a chain only with a run after them.
                const uint32_t last = p + 4 * (count - 1);
                const uint32_t saved_target = load_target;
                load_target = mips_decode(image_.word(last)).rt();
                take_run(last + 4);
                if ((ahead_bases & chain_targets) == 0 && (count >= 3 || !load_then_.empty())) {
                    warm_road_ = false;
                    emit_load_chain(p, count, p == b.start);
                    load_then_.clear();
                    load_ahead_.clear();
                    p += 4 * count;
                    continue;
                }
                load_then_.clear();
                load_ahead_.clear();
                fused = false;
                load_target = saved_target;
            }
            if (const uint32_t second = byte_pair_at(b, p, end)) {
                // Two byte loads in a row, the second with the run after it.
                load_target = mips_decode(image_.word(second)).rt();
                take_run(second + 4);
                // Only the warm head's known road keeps the warm copy's road (emit_byte_pair says so).
                const bool road = warm && p == b.start;
                warm_road_ = false;
                known_load_ = false;
                warm_pass_ = road && !load_then_.empty() && with_transfer;
                emit_byte_pair(p, p == b.start, (ahead_bases & mips_bit(in.rt())) == 0);
                warm_road_ = road && known_load_;
                load_then_.clear();
                load_ahead_.clear();
                p += 8;
                continue;
            }
            const bool fusable = in.op == MipsOp::Lb || in.op == MipsOp::Lbu || in.op == MipsOp::Lw || in.op == MipsOp::Lh ||
                                 in.op == MipsOp::Lhu;
            if (fusable && in.rt() != 0 && in_loop(b.start))
                take_run(p + 4);
            if (!warm && warm_ != 0 && mips_class(in.op) == MipsClass::Load) {
                // A load of a warm loop's block: where the warm copy's known road may hand over.
                pieces_.push_back(Piece{.label = true, .address = p, .text = {}, .mid = true});
                mid_labels_.insert(p);
            }
            // Only a load on its known road keeps the warm copy's road (emit_load says so).
            const bool road = warm_road_ || (warm && p == b.start);
            warm_road_ = false;
            known_load_ = false;
            emit_instruction(p, p == b.start);
            warm_road_ = road && known_load_;
            load_then_.clear();
            load_ahead_.clear();
            p += 4;
        }
    }
    for (; p < end; p += 4)
        emit_instruction(p, p == b.start);
    switch (b.end) {
    case RecompBlockEnd::Transfer:
        if (!transfer_done) {
            warm_road_ = false;
            emit_transfer(b.last - 4, b.last - 4 == b.start);
        }
        break;
    case RecompBlockEnd::FallInto: {
        if (!naming_) {
            line("{}", goto_fall(b.next));
            break;
        }
        const auto it = std::find_if(f_.blocks.begin(), f_.blocks.end(), [&](const RecompBlock &x) { return x.start > b.start; });
        if (it == f_.blocks.end() || it->start != b.next)
            line("{}", goto_label(b.next));
        break;
    }
    case RecompBlockEnd::FallOut: {
        if (naming_) {
            emit_exit(b.next);
            break;
        }
        const RecompRow *row = program_.row_at(b.next);
        if (row && row->resume == 0)
            line("if (psx_game_text_native_ok({})) {}(ctx); else ctx->pc = {};", hex(b.next), row->function,
                 hex(b.next));
        else
            line("ctx->pc = {};", hex(b.next));
        line("{}", plain_exit());
        break;
    }
    case RecompBlockEnd::Untranslatable:
        if (naming_) {
            line("// 0x{:08X} at 0x{:08X} is left to the unknown-dispatch path", image_.word(b.next), b.next);
            emit_exit(b.next);
            break;
        }
        line("ctx->pc = {}; {} // 0x{:08X} is left to the fallback", hex(b.next), plain_exit(), image_.word(b.next));
        break;
    }
    if (const auto road = head_roads_.find(b.start); warm && !steady && road != head_roads_.end()) {
        // The head's first-pass road, where its commit stayed in its own piece (a load's known road after the
        // run did not take it): the fetches the general copy makes on the head's road, every one of the
        // block's lines, asked as hits.
        road->second.to = pieces_.size();
        const bool labels = std::any_of(pieces_.begin() + road->second.from, pieces_.end(), [](const Piece &p) { return p.label || p.lead; });
        if (warm_commit_ >= pieces_.size() || labels) {
            head_roads_.erase(road);
        } else {
            for (uint32_t a = b.start; a <= b.last; a += 4)
                if (fetch_rule(a, a == b.start))
                    road->second.hits += fmt::format(" && psx_compiled_fetch_hit({})", hex(a));
        }
    }
    warm_ = 0;
    warm_copy_ = false;
    warm_head_ = 0;
    warm_window_ = 32;
    warm_known_run_ = false;
    warm_after_ = 0;
    warm_commit_ = SIZE_MAX;
    warm_road_ = false;
    warm_pass_ = false;
    steady_ = false;
}

uint32_t FunctionEmitter::warm_window(const RecompBlock &b) const
{
    uint32_t window = 32;
    for (uint32_t a = b.start; a <= b.last; a += 4) {
        const MipsInsn in = mips_decode(image_.word(a));
        if (mips_class(in.op) == MipsClass::Load)
            window = a == b.last || in.rt() == 0 ? 32 : in.rt();
    }
    return window;
}

bool FunctionEmitter::in_loop(uint32_t start)
{
    if (!loops_known_) {
        loops_known_ = true;
        for (const RecompBlock &x : f_.blocks) {
            if (x.end != RecompBlockEnd::Transfer)
                continue;
            const uint32_t site = x.last - 4;
            const MipsInsn in = mips_decode(image_.word(site));
            uint32_t target = 0;
            if (mips_class(in.op) == MipsClass::Branch)
                target = mips_branch_target(in, site);
            else if (mips_class(in.op) == MipsClass::Jump)
                target = mips_jump_target(in, site);
            else
                continue;
            if (target <= x.start && internal(target))
                loops_.emplace_back(target, x.start);
        }
    }
    for (const auto &[from, to] : loops_)
        if (start >= from && start <= to)
            return true;
    return false;
}

bool FunctionEmitter::run_member(uint32_t address) const
{
    const MipsInsn in = mips_decode(image_.word(address));
    switch (mips_class(in.op)) {
    case MipsClass::AluReg: case MipsClass::Shift: case MipsClass::Lui: case MipsClass::MoveToHiLo:
    case MipsClass::Store:
        return true;
    case MipsClass::AluImm: return !(in.op == MipsOp::Slti && program_.cull_slti.count(address));
    default: return false;
    }
}

bool FunctionEmitter::run_transfer(uint32_t address) const
{
    const MipsInsn in = mips_decode(image_.word(address));
    switch (mips_class(in.op)) {
    case MipsClass::Branch:
        return !(in.op == MipsOp::Bgez && program_.cull_bgez.count(address)) &&
               !(in.op == MipsOp::Bltz && program_.cull_bltz.count(address)) && run_member(address + 4);
    case MipsClass::BranchLink: case MipsClass::Jump: case MipsClass::JumpLink: case MipsClass::JumpReg:
    case MipsClass::JumpRegLink:
        return run_member(address + 4);
    default: return false;
    }
}

// A run of straight instructions from first to end (and the block's transfer with its delay slot): the
// timing of all their steps charged at once when psx_compiled_run takes them, then their effects; else
// the exact per-instruction form.
FunctionEmitter::RunShape FunctionEmitter::run_shape(const RecompBlock &b, uint32_t first, uint32_t end,
                                                     bool with_transfer, uint32_t load_target) const
{
    RunShape shape;
    std::vector<uint32_t> addresses;
    for (uint32_t a = first; a < end; a += 4)
        addresses.push_back(a);
    if (with_transfer) {
        addresses.push_back(end);
        addresses.push_back(end + 4);
    }
    const uint32_t target_bit = load_target < 32 ? mips_bit(load_target) : 0;
    uint32_t all = 0, rest = 0, ja = 0, jb = 0;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const uint32_t a = addresses[i];
        const uint32_t mask = mips_step_mask(mips_decode(image_.word(a))) & ~1u;
        all |= mask;
        shape.steps += fmt::format("{}0x{:X}u", i ? ", " : "", mask);
        if (i > 0) {
            rest |= mask;
            if (!jb && (mask & target_bit))
                jb = uint32_t(i);
        }
        if (!ja && (mask & target_bit))
            ja = uint32_t(i + 1);
        const bool block_start = a == b.start;
        if (fetch_due(a, block_start))
            shape.hits.push_back(a);
    }
    shape.args = fmt::format("{}u, 0x{:X}u, {}u, {}u, {}u", addresses.size(), all, load_target, ja, jb);
    shape.count = uint32_t(addresses.size());
    shape.mask = all;
    shape.clear = load_target >= 32 || jb != 0;
    return shape;
}

std::string FunctionEmitter::run_condition(const RecompBlock &b, uint32_t first, uint32_t end, bool with_transfer,
                                           uint32_t load_target, bool commit) const
{
    const RunShape shape = run_shape(b, first, end, with_transfer, load_target);
    // A run that knew no load target at the return point of a call to a function (whose epilogue's last
    // load may leave its window running there) takes such a window too, by its steps.
    const auto after_call = [&] {
        return first == b.start && b.start - 8 >= f_.entry &&
               mips_class(mips_decode(image_.word(b.start - 8)).op) == MipsClass::JumpLink;
    };
    if (load_target >= 32 && after_call())
        return fmt::format("!exact{} && psx_compiled_run<{}, PsxCompiledSteps<{}>, {}>(ctx, blocked)", run_asks(shape), shape.args,
                           shape.steps, commit ? "true" : "false");
    return fmt::format("!exact{} && psx_compiled_run<{}{}>(ctx, blocked)", run_asks(shape), shape.args, commit ? ", true" : "");
}

bool FunctionEmitter::run_commits(uint32_t site) const
{
    if (naming_ || (mips_class(mips_decode(image_.word(site + 4)).op) == MipsClass::Store && slot_.address != site + 4))
        return false;
    const MipsInsn in = mips_decode(image_.word(site));
    switch (mips_class(in.op)) {
    case MipsClass::Branch: return fused_branch(mips_branch_target(in, site), site + 8);
    case MipsClass::Jump: {
        const uint32_t target = mips_jump_target(in, site);
        return fused_branch(target, target);
    }
    default: return false;
    }
}

std::string FunctionEmitter::run_asks(const RunShape &shape) const
{
    std::string hits;
    for (uint32_t a : shape.hits)
        hits += fmt::format(" && psx_compiled_fetch_hit({})", hex(a));
    if (!ahead_.empty() || slot_.address)
        hits += fmt::format(" && {}::plain(ctx)", ahead_type());
    return hits;
}

void FunctionEmitter::emit_run(const RecompBlock &b, uint32_t first, uint32_t end, bool with_transfer,
                               uint32_t load_target, bool fused)
{
    const bool commit = !fused && with_transfer && run_commits(end);
    // A charged run went with the charge mode clear (every road to `ran` asks it too): said there, so that
    // the checks after the run need not ask it again.
    if (fused)
        line("if (__builtin_expect(ran, 1)) {{ blocked = 0;");
    else
        line("if (__builtin_expect({}, 1)) {{ blocked = 0;", run_condition(b, first, end, with_transfer, load_target, commit));
    const bool lead = !fused && first == b.start && !warm_copy_ && load_target >= 32;
    if (lead) {
        // The block's lead run: its clear entry, for quiet edges from charged runs (see clear_road_), and
        // its fall entry. The precision switch is as carried there, as on a warm copy's back edge: the
        // charged copy before called nothing that changes it.
        const RunShape shape = run_shape(b, first, end, with_transfer, load_target);
        std::string asks = run_asks(shape);
        clear_entries_[b.start] = ClearEntry{asks, shape.count, shape.mask, commit};
        fall_entries_[b.start] = fmt::format(
            "    if (__builtin_expect(g_psx_precise_slice == 0{} && g_psx_cyc_batch <= 0xFFFFFFFFu - {}u && "
            "psx_compiled_run_fall<{}u, 0x{:X}u{}>(ctx), 1)) goto R_{:08X};\n"
            "    goto F_{:08X};\n",
            asks, shape.count, shape.count, shape.mask, commit ? ", true" : "", b.start, b.start);
        pieces_.push_back(Piece{.address = b.start, .text = {}, .lead = true});
    }
    fold_exits_ = !warm_copy_ && !in_loop(b.start);
    for (int pass = 0; pass < 2; ++pass) {
        exact_ = pass == 1;
        if (pass == 1)
            line("}} else {{");
        // Only a run that leaves the load-delay state known (RunShape::clear) takes its quiet edges there.
        const RunShape shape = run_shape(b, first, end, with_transfer, load_target);
        clear_road_ = pass == 0 && with_transfer && shape.clear;
        clear_mask_ = clear_road_ ? shape.mask : 0;
        const size_t from = pieces_.size();
        for (uint32_t a = first; a < end; a += 4)
            emit_instruction(a, a == b.start);
        committed_ = pass == 0 && commit;
        if (with_transfer)
            emit_transfer(end, end == b.start);
        if (pass == 0 && lead && with_transfer && !commit)
            clear_entries_[b.start].exit = exit_road(from);
        committed_ = false;
        clear_road_ = false;
        // A run that ends its block with a register step and falls into the next: its charged copy goes
        // to the next block's fall entry where that block starts with a run, else on with the exact copy.
        if (pass == 0 && !with_transfer && shape.clear && b.end == RecompBlockEnd::FallInto &&
            end == b.last + 4 && mips_class(mips_decode(image_.word(b.last)).op) != MipsClass::Store) {
            fall_used_.insert(b.next);
            fall_clear_used_.insert(b.next);
            line("\x02{:08X}", b.next);
        }
        // Both copies make the same precision reports: a report reads the values it is handed and the
        // shadows, never the clock, so charging the run's timing first changes nothing it sees.
    }
    exact_ = true;
    line("}}");
}

void FunctionEmitter::emit_instruction(uint32_t address, bool block_start)
{
    const MipsInsn in = mips_decode(image_.word(address));
    emit_instruction_form(address, block_start, in);
    // Register-only instructions call nothing that can change how cycles are charged, and the word, half
    // and byte loads read it again themselves after a runtime call; after any other the charge mode is
    // read again.
    switch (mips_class(in.op)) {
    case MipsClass::AluReg: case MipsClass::Shift: case MipsClass::Lui: break;
    // Game code's multiplies, divides and moves from HI and LO read it again themselves after a call, and
    // a move to them calls nothing.
    case MipsClass::MulDiv: case MipsClass::MoveFromHiLo: case MipsClass::MoveToHiLo:
        if (naming_)
            line("blocked = psx_cyc_batch_blocked();");
        break;
    case MipsClass::Load:
        if (in.op == MipsOp::Lwl || in.op == MipsOp::Lwr)
            line("blocked = psx_cyc_batch_blocked();");
        break;
    case MipsClass::AluImm:
        if (in.op == MipsOp::Slti && program_.cull_slti.count(address))
            line("blocked = psx_cyc_batch_blocked();");
        break;
    case MipsClass::Store:
        // SW, SH and SB read it again themselves when the store leaves their inline path.
        if (in.op == MipsOp::Swl || in.op == MipsOp::Swr)
            line("blocked = psx_cyc_batch_blocked();");
        break;
    case MipsClass::Cop2:
        // Only LWC2's read leaves it unread (see emit_cop2).
        if (in.op == MipsOp::Lwc2)
            line("blocked = psx_cyc_batch_blocked();");
        break;
    default: line("blocked = psx_cyc_batch_blocked();"); break;
    }
}

void FunctionEmitter::emit_instruction_form(uint32_t address, bool block_start, const MipsInsn &in)
{
    const uint32_t word = in.word;
    line("// {:08X}: {}", address, recomp_disassemble(word, address));
    emit_fetch(address, block_start);
    const uint32_t mask = mips_step_mask(in);
    const uint32_t rs = in.rs(), rt = in.rt(), rd = in.rd();
    const std::string w = hex(word);

    switch (mips_class(in.op)) {
    case MipsClass::AluReg: {
        emit_step(mask);
        if (rd == 0)
            return;
        std::string expr;
        switch (in.op) {
        case MipsOp::Add: case MipsOp::Addu: expr = "a + b"; break;
        case MipsOp::Sub: case MipsOp::Subu: expr = "a - b"; break;
        case MipsOp::And: expr = "a & b"; break;
        case MipsOp::Or: expr = "a | b"; break;
        case MipsOp::Xor: expr = "a ^ b"; break;
        case MipsOp::Nor: expr = "~(a | b)"; break;
        case MipsOp::Slt: expr = "uint32_t(int32_t(a) < int32_t(b))"; break;
        case MipsOp::Sltu: expr = "uint32_t(a < b)"; break;
        default: break;
        }
        if (in.op == MipsOp::Sllv || in.op == MipsOp::Srlv || in.op == MipsOp::Srav) {
            // Shifted value first, amount second, as the precision report takes them.
            const char *op = in.op == MipsOp::Sllv ? "a << (b & 31)"
                             : in.op == MipsOp::Srlv ? "a >> (b & 31)"
                                                     : "uint32_t(int32_t(a) >> (b & 31))";
            line("{{ const uint32_t a = {}, b = {}; const uint32_t v = {}; ctx->gpr[{}] = v; "
                 "if (pgxp) psx_pgxp_alu(ctx, {}, v, a, b); }}",
                 gpr(rt), gpr(rs), op, rd, w);
            return;
        }
        if (in.op == MipsOp::Add && bios_) {
            line("{{ const uint32_t a = {}, b = {}; if (psx_compiled_add_overflows(a, b)) {{ "
                 "ctx->pc = {}; psx_arith_overflow(ctx); }}",
                 gpr(rs), gpr(rt), hex(address));
            line("  const uint32_t v = a + b; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_alu(ctx, {}, v, a, b); }}", rd, w);
            return;
        }
        line("{{ const uint32_t a = {}, b = {}; const uint32_t v = {}; ctx->gpr[{}] = v; "
             "if (pgxp) psx_pgxp_alu(ctx, {}, v, a, b); }}",
             gpr(rs), gpr(rt), expr, rd, w);
        return;
    }
    case MipsClass::AluImm: {
        emit_step(mask);
        if (rt == 0)
            return;
        if (in.op == MipsOp::Slti && program_.cull_slti.count(address)) {
            line("ctx->gpr[{}] = uint32_t(psx_ws_cull_slti(int32_t({}), {}));", rt, gpr(rs),
                 int32_t(in.simm()));
            return;
        }
        std::string expr;
        uint32_t b = in.imm();
        switch (in.op) {
        case MipsOp::Addi: case MipsOp::Addiu: expr = fmt::format("a + {}", hex(in.simm())); b = in.simm(); break;
        case MipsOp::Slti: expr = fmt::format("uint32_t(int32_t(a) < {})", int32_t(in.simm())); break;
        case MipsOp::Sltiu: expr = fmt::format("uint32_t(a < {})", hex(in.simm())); break;
        case MipsOp::Andi: expr = fmt::format("a & {}", hex(in.imm())); break;
        case MipsOp::Ori: expr = fmt::format("a | {}", hex(in.imm())); break;
        case MipsOp::Xori: expr = fmt::format("a ^ {}", hex(in.imm())); break;
        default: break;
        }
        if (in.op == MipsOp::Addi && bios_) {
            line("{{ const uint32_t a = {}; if (psx_compiled_add_overflows(a, {})) {{ ctx->pc = {}; "
                 "psx_arith_overflow(ctx); }}",
                 gpr(rs), hex(in.simm()), hex(address));
            line("  const uint32_t v = {}; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_alu(ctx, {}, v, a, {}); }}", expr, rt, w, hex(b));
            return;
        }
        line("{{ const uint32_t a = {}; const uint32_t v = {}; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_alu(ctx, {}, v, a, "
             "{}); }}",
             gpr(rs), expr, rt, w, hex(b));
        return;
    }
    case MipsClass::Lui:
        emit_step(mask);
        if (rt != 0)
            line("ctx->gpr[{}] = {}; if (pgxp) psx_pgxp_alu(ctx, {}, {}, 0u, 0u);", rt, hex(in.imm() << 16), w, hex(in.imm() << 16));
        return;
    case MipsClass::Shift: {
        emit_step(mask);
        if (rd == 0)
            return;
        const char *op = in.op == MipsOp::Sll ? "a << {}" : in.op == MipsOp::Srl ? "a >> {}" : "uint32_t(int32_t(a) >> {})";
        line("{{ const uint32_t a = {}; const uint32_t v = {}; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_alu(ctx, {}, v, a, "
             "{}u); }}",
             gpr(rt), fmt::format(fmt::runtime(op), in.sa()), rd, w, in.sa());
        return;
    }
    case MipsClass::MulDiv: {
        emit_step(mask);
        const char *helper = in.op == MipsOp::Mult    ? "psx_compiled_mult"
                             : in.op == MipsOp::Multu ? "psx_compiled_multu"
                             : in.op == MipsOp::Div   ? "psx_compiled_div"
                                                      : "psx_compiled_divu";
        // Game code carries the charge mode through the timing, which reads it again only after a call.
        line("{}(ctx, {}, {}, {}{});", helper, w, gpr(rs), gpr(rt), naming_ ? "" : ", blocked");
        return;
    }
    case MipsClass::MoveFromHiLo: {
        emit_step(mask);
        if (rd == 0)
            return;
        const char *src = in.op == MipsOp::Mfhi ? "hi" : "lo";
        line("{{ const uint32_t v = ctx->{}; ctx->gpr[{}] = v; {}; if (pgxp) psx_pgxp_alu(ctx, {}, v, v, 0u); }}", src, rd,
             naming_ ? "psx_muldiv_stall(ctx)" : "psx_compiled_muldiv_stall(ctx, blocked)", w);
        return;
    }
    case MipsClass::MoveToHiLo: {
        emit_step(mask);
        const char *dst = in.op == MipsOp::Mthi ? "hi" : "lo";
        line("{{ const uint32_t v = {}; ctx->{} = v; if (pgxp) psx_pgxp_alu(ctx, {}, v, v, 0u); }}", gpr(rs), dst, w);
        return;
    }
    case MipsClass::Load: emit_load(address, in); return;
    case MipsClass::Store: emit_store(address, in); return;
    case MipsClass::Syscall:
        emit_step(0);
        if (bios_) {
            line("ctx->pc = {};", hex(address));
            line("if (psx_syscall(ctx, ctx->gpr[2]) != 0) {{ {} }}", plain_exit());
        } else {
            line("psx_syscall(ctx, 0x{:X}u);", in.code20());
        }
        return;
    case MipsClass::Break:
        emit_step(0);
        if (bios_)
            line("psx_break(ctx, 0x{:X}u, {});", in.code20(), hex(address));
        return;
    case MipsClass::Cop0:
        emit_step(0);
        if (in.op == MipsOp::Mfc0) {
            if (rt != 0)
                line("{{ const uint32_t v = ctx->cop0[{}]; ctx->gpr[{}] = v; ctx->pending_load_reg = {}; "
                     "ctx->pending_load_latency = 0; if (pgxp) psx_pgxp_alu(ctx, {}, v, 0u, 0u); }}",
                     rd, rt, rt, w);
        } else if (in.op == MipsOp::Mtc0) {
            // The status register's isolated-cache bit is kept beside the store hooks, and the software
            // interrupt bits of it and the cause register in the check point's gate. Of the cause register
            // only those two bits can be written.
            if (rd == 13)
                line("ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | ({} & 0x300u); psx_irq_soft_update(ctx);", gpr(rt));
            else
                line("ctx->cop0[{}] = {};{}", rd, gpr(rt),
                     rd == 12 ? " psx_store_hooked_sr_update(); psx_irq_soft_update(ctx);" : "");
        } else {
            line("ctx->cop0[12] = (ctx->cop0[12] & ~0xFu) | ((ctx->cop0[12] >> 2) & 0xFu); psx_rfe_mark_escape();");
        }
        return;
    case MipsClass::Cop2: emit_cop2(address, in); return;
    default:
        recomp_fail("internal: instruction 0x{:08X} at 0x{:08X} reached the instruction form", word, address);
    }
}

namespace {

bool byte_load(const MipsInsn &in) { return in.op == MipsOp::Lb || in.op == MipsOp::Lbu; }

// A byte load's value from the loaded word: LB sign-extends, LBU keeps the low byte.
std::string byte_value(const MipsInsn &in, const std::string &load)
{
    return in.op == MipsOp::Lb ? fmt::format("uint32_t(int32_t(int8_t({})))", load) : fmt::format("({} & 0xFFu)", load);
}

} // namespace

void FunctionEmitter::emit_load(uint32_t address, const MipsInsn &in)
{
    const uint32_t rs = in.rs(), rt = in.rt();
    const uint32_t reads = mips_bit(rs);
    const std::string w = hex(in.word);
    const std::string a = fmt::format("const uint32_t a = ctx->gpr[{}] + {};", rs, hex(in.simm()));
    std::string align;
    if (bios_ && (in.op == MipsOp::Lw || in.op == MipsOp::Lh || in.op == MipsOp::Lhu))
        align = fmt::format(" if (a & {}u) {{ psx_unaligned_access(ctx, a, {}); {} }}", in.op == MipsOp::Lw ? 3 : 1,
                            hex(address), plain_exit());
    std::string value;
    switch (in.op) {
    case MipsOp::Lw: case MipsOp::Lh: case MipsOp::Lhu: {
        const bool word = in.op == MipsOp::Lw;
        std::string load =
            load_then_.empty()
                ? fmt::format("psx_compiled_load_{}(ctx, a, {}u, 0x{:X}u, blocked)", word ? "word" : "half", rt, reads)
                : load_ahead_.empty()
                    ? fmt::format("psx_compiled_load_ram_run<{}, {}>(ctx, a, {}u, 0x{:X}u, blocked, exact, ran)",
                                  word ? "false" : "true", load_then_, rt, reads)
                    : fmt::format("psx_compiled_load_ram_then<{}, {}>(ctx, a, {}u, 0x{:X}u, blocked, exact, ran)",
                                  word ? "false" : "true", run_then(), rt, reads);
        if (address == after_run_ && !load_then_.empty())
            load = fmt::format("psx_compiled_load_ram_then<{}, {}, true>(ctx, a, {}u, 0x{:X}u, blocked, exact, ran)",
                               word ? "false" : "true", run_then(), rt, reads);
        if (warm_copy_ && address == warm_after_ && address == after_run_ && !load_then_.empty() && rt != 0 && align.empty() &&
            mid_labels_.count(address)) {
            // Straight after the warm head's known road and its run: the plain road alone, the general
            // copy's load taking every other case.
            mid_used_.insert(address);
            const std::string loaded = fmt::format("psx_compiled_load_ram_take<{}, {}>(ctx, a, {}u, 0x{:X}u, ran)", word ? "false" : "true",
                                                   run_then(), rt, reads);
            // The head's commit, moved here from its piece (its line's indent and end dropped).
            std::string commit;
            if (warm_commit_ < pieces_.size()) {
                std::swap(commit, pieces_[warm_commit_].text);
                commit = commit.substr(commit.find_first_not_of(' '));
                commit.back() = ' ';
            }
            warm_commit_ = SIZE_MAX;
            known_load_ = true;
            line("{{ {} if (__builtin_expect(!psx_compiled_load_ram_ready<{}>(ctx, a), 0)) {{ {}goto M_{:08X}; }} {}const uint32_t v = {}; "
                 "ctx->gpr[{}] = v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }}",
                 a, run_then(), commit, address, commit, word ? loaded
                 : in.op == MipsOp::Lh ? fmt::format("uint32_t(int32_t(int16_t({})))", loaded) : fmt::format("uint32_t(uint16_t({}))", loaded),
                 rt, w);
            return;
        }
        value = word ? load
                : in.op == MipsOp::Lh ? fmt::format("uint32_t(int32_t(int16_t({})))", load)
                                      : fmt::format("uint32_t(uint16_t({}))", load);
        break;
    }
    case MipsOp::Lb: case MipsOp::Lbu: {
        const bool warm_head = address == warm_head_ && warm_window_ < 32 && !load_then_.empty();
        if (warm_head && warm_copy_ && rt != 0) {
            // The head's known road; every other case goes on at the block's general copy, so that the rest
            // of the pass knows what that road found.
            quiet_used_.insert(address);
            warm_known_run_ = true;
            known_load_ = true;
            line("if (__builtin_expect(!psx_compiled_warm_entry<{}u>(ctx, blocked, exact, pgxp), 0)) goto Q_{:08X};", warm_window_, address);
            pieces_.push_back(Piece{.label = true, .address = address, .text = {}, .again = true});
            // The test declining at the block's quiet entry (`decline` Q), or at its fall entry (F).
            const auto test = [&](char decline) {
                return fmt::format("{{ {} uint32_t loaded; if (__builtin_expect(!psx_compiled_load_byte_warm_test<{}, {}u>(ctx, a, loaded), 0)) "
                                   "goto {}_{:08X}; ran = true; const uint32_t v = {}; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }}",
                                   a, run_then(), warm_window_, decline, address, byte_value(in, "loaded"), rt, w);
            };
            code("    " + test('Q') + "\n");
            // The commit, unless a load's known road right after the run takes it.
            line("psx_compiled_load_byte_warm_commit<{}, {}u>(ctx, {}u, 0x{:X}u);", run_then(), warm_window_, rt, reads);
            warm_commit_ = pieces_.size() - 1;
            head_roads_[address] = HeadRoad{{}, test('F'),
                                            fmt::format("psx_compiled_load_byte_head_commit<{}>(ctx, {}u, 0x{:X}u);", run_then(), rt, reads),
                                            pieces_.size()};
            return;
        }
        const std::string load = warm_head ? fmt::format("psx_compiled_load_byte_warm<{}, {}u>(ctx, a, {}u, 0x{:X}u, blocked, exact, ran)",
                                                         run_then(), warm_window_, rt, reads)
                                 : load_then_.empty()
                                     ? fmt::format("psx_compiled_load_byte(ctx, a, {}u, 0x{:X}u, blocked)", rt, reads)
                                     : load_ahead_.empty()
                                         ? fmt::format("psx_compiled_load_byte_run<{}>(ctx, a, {}u, 0x{:X}u, blocked, exact, ran)",
                                                       load_then_, rt, reads)
                                         : fmt::format("psx_compiled_load_byte_then<{}>(ctx, a, {}u, 0x{:X}u, blocked, exact, ran)",
                                                       run_then(), rt, reads);
        value = byte_value(in, load);
        break;
    }
    case MipsOp::Lwl: case MipsOp::Lwr: {
        const bool left = in.op == MipsOp::Lwl;
        if (bios_)
            value = fmt::format("{}(a, psx_cyc_load_word(ctx, a & ~3u, {}u, 0x{:X}u), ctx->gpr[{}])",
                                left ? "psx_lwl_merge" : "psx_lwr_merge", rt, reads, rt);
        else
            value = fmt::format("{}(ctx, a, ctx->gpr[{}], {}u, 0x{:X}u)", left ? "psx_lwl" : "psx_lwr", rt, rt, reads);
        break;
    }
    default: break;
    }
    if (rt == 0) {
        // The access still happens (device reads have effects); the value goes nowhere.
        line("{{ {}{} (void){}; }}", a, align, value);
        return;
    }
    line("{{ {}{} const uint32_t v = {}; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }}", a, align, value, rt, w);
}

uint32_t FunctionEmitter::byte_pair_at(const RecompBlock &b, uint32_t address, uint32_t end)
{
    const uint32_t second = address + 4;
    if (second >= end || fetch_due(second, false))
        return 0;
    const MipsInsn first = mips_decode(image_.word(address)), next = mips_decode(image_.word(second));
    if (!byte_load(first) || !byte_load(next) || first.rt() == 0 || next.rt() == 0 || !in_loop(b.start))
        return 0;
    return second;
}

void FunctionEmitter::emit_byte_pair(uint32_t address, bool block_start, bool told_free)
{
    const MipsInsn first = mips_decode(image_.word(address)), second = mips_decode(image_.word(address + 4));
    line("// {:08X}: {}", address, recomp_disassemble(first.word, address));
    emit_fetch(address, block_start);
    line("// {:08X}: {}", address + 4, recomp_disassemble(second.word, address + 4));
    const std::string then = load_then_.empty() ? "PsxCompiledNoRun" : run_then();
    if (warm_copy_ && address == warm_head_ && warm_window_ < 32 && !load_then_.empty() && told_free && second.rs() != first.rt()) {
        // The head's known road, as for a single byte load: both addresses and the run's test come before
        // the first's target is written, so that every other case goes on at the block's general copy.
        quiet_used_.insert(address);
        warm_known_run_ = true;
        known_load_ = true;
        // A pass its head times whole carries the clock from pass to pass; its steady copy asks the pass's
        // test alone and commits nothing but the clock, at its back edge.
        const char *clock = warm_pass_ ? "warm_clock, " : "";
        // The head's test in `form` declining at the block's quiet entry (Q), or, on the first-pass road, in
        // its plain form at the block's fall entry (F).
        const auto test = [&](const char *form, const char *with_clock, char decline) {
            return fmt::format(
                "{{ const uint32_t a = ctx->gpr[{}] + {}; const uint32_t a2 = ctx->gpr[{}] + {}; uint32_t loaded, loaded2; "
                "if (__builtin_expect(!psx_compiled_load_byte_pair_{}<{}, {}u>(ctx, {}a, a2, loaded, loaded2), 0)) goto {}_{:08X}; "
                "ran = true; {{ const uint32_t v = {}; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }} "
                "const uint32_t v2 = {}; ctx->gpr[{}] = v2; if (pgxp) psx_pgxp_load(ctx, {}, a2, v2); }}",
                first.rs(), hex(first.simm()), second.rs(), hex(second.simm()), form, then, warm_window_, with_clock, decline, address,
                byte_value(first, "loaded"), first.rt(), hex(first.word), byte_value(second, "loaded2"), second.rt(), hex(second.word));
        };
        if (!steady_) {
            line("if (__builtin_expect(!psx_compiled_warm_entry<{}u>(ctx, blocked, exact, pgxp), 0)) goto Q_{:08X};", warm_window_,
                 address);
            if (warm_pass_) {
                pass_used_ = true;
                line("warm_clock = psx_compiled_warm_clock();");
            } else {
                pieces_.push_back(Piece{.label = true, .address = address, .again = true});
            }
        }
        code("    " + test(steady_ ? "steady" : "warm_test", clock, 'Q') + "\n");
        if (steady_)
            return;
        // The commit, unless a load's known road right after the run takes it.
        line("psx_compiled_load_byte_pair_warm_commit<{}, {}u>(ctx, {}{}u, 0x{:X}u, {}u, 0x{:X}u);", then, warm_window_, clock,
             first.rt(), mips_bit(first.rs()), second.rt(), mips_bit(second.rs()));
        warm_commit_ = pieces_.size() - 1;
        head_roads_[address] = HeadRoad{{}, test("warm_test", "", 'F'),
                                        fmt::format("psx_compiled_load_byte_pair_head_commit<{}>(ctx, {}u, 0x{:X}u, {}u, 0x{:X}u);", then,
                                                    first.rt(), mips_bit(first.rs()), second.rt(), mips_bit(second.rs())),
                                        pieces_.size()};
        if (warm_pass_) {
            HeadRoad &x = head_roads_.at(address);
            x.loop_then = then;
            x.loop_read = fmt::format(
                "    {{ const uint32_t a = ctx->gpr[{}] + {}; const uint32_t a2 = ctx->gpr[{}] + {}; "
                "const uint32_t loaded = psx_compiled_loop_byte(a), loaded2 = psx_compiled_loop_byte(a2); "
                "{{ const uint32_t v = {}; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }} "
                "const uint32_t v2 = {}; ctx->gpr[{}] = v2; if (pgxp) psx_pgxp_load(ctx, {}, a2, v2); }}",
                first.rs(), hex(first.simm()), second.rs(), hex(second.simm()), byte_value(first, "loaded"), first.rt(), hex(first.word),
                byte_value(second, "loaded2"), second.rt(), hex(second.word));
            x.loop_commit = fmt::format("psx_compiled_pair_loop_commit<{}>(ctx, loop_clock, done, {}u, 0x{:X}u, {}u, 0x{:X}u);", then,
                                        first.rt(), mips_bit(first.rs()), second.rt(), mips_bit(second.rs()));
        }
        return;
    }
    warm_pass_ = false;
    const std::string store = fmt::format("[&](uint32_t loaded) {{ const uint32_t v = {}; ctx->gpr[{}] = v; "
                                          "if (pgxp) psx_pgxp_load(ctx, {}, a, v); }}",
                                          byte_value(first, "loaded"), first.rt(), hex(first.word));
    const std::string next = fmt::format("[&] {{ a2 = ctx->gpr[{}] + {}; return a2; }}", second.rs(), hex(second.simm()));
    const bool warm_head = address == warm_head_ && warm_window_ < 32;
    const std::string form = warm_head ? fmt::format("psx_compiled_load_byte_pair_warm<{}, {}u>", then, warm_window_)
                                       : fmt::format("psx_compiled_load_byte_pair<{}>", then);
    const std::string load =
        fmt::format("{}(ctx, a, {}u, 0x{:X}u, {}, {}, {}u, 0x{:X}u, blocked, exact, pgxp, ran)", form,
                    first.rt(), mips_bit(first.rs()), store, next, second.rt(), mips_bit(second.rs()));
    line("{{ const uint32_t a = ctx->gpr[{}] + {}; uint32_t a2 = 0; const uint32_t v2 = {}; ctx->gpr[{}] = v2; "
         "if (pgxp) psx_pgxp_load(ctx, {}, a2, v2); }}",
         first.rs(), hex(first.simm()), byte_value(second, load), second.rt(), hex(second.word));
}

uint32_t FunctionEmitter::load_chain_at(uint32_t address, uint32_t end, uint32_t &targets) const
{
    // Long enough for an epilogue restoring every saved register.
    constexpr uint32_t k_longest = 16;
    uint32_t written = 0, count = 0;
    for (uint32_t q = address; q < end && count < k_longest; q += 4, ++count) {
        const MipsInsn in = mips_decode(image_.word(q));
        if ((in.op != MipsOp::Lw && in.op != MipsOp::Lh && in.op != MipsOp::Lhu) || in.rt() == 0 ||
            (written & mips_bit(in.rs())) != 0)
            break;
        written |= mips_bit(in.rt());
    }
    if (count < 2)
        return 0;
    targets = written;
    return count;
}

// The chain's timing charged at once when psx_compiled_load_chain takes it (its fetches hitting the
// cache), then its values read from RAM and written in order; else the loads one by one, the last with
// the run after it as a single load takes it.
void FunctionEmitter::emit_load_chain(uint32_t address, uint32_t count, bool block_start)
{
    std::string addresses, loads, hits, plain, reported;
    // The addresses the chain's RAM test reads: with one base for all, the lowest and the highest (less
    // than 64 KiB apart, so that both in the RAM window puts all between in it: no two windows touch).
    bool one_base = true;
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + 4 * i;
        const MipsInsn in = mips_decode(image_.word(at));
        if (fetch_due(at, block_start && i == 0))
            hits += fmt::format("psx_compiled_fetch_hit({}) && ", hex(at));
        addresses += fmt::format("{}ctx->gpr[{}] + {}", i ? ", " : "", in.rs(), hex(in.simm()));
        one_base = one_base && in.rs() == mips_decode(image_.word(address)).rs();
        low = std::min(low, int32_t(in.simm()));
        high = std::max(high, int32_t(in.simm()));
        loads += fmt::format(", PsxCompiledChainLoad<{}, {}u, 0x{:X}u>", in.op == MipsOp::Lw ? "false" : "true", in.rt(),
                             mips_bit(in.rs()));
        // Each address read where its load is: no load of the chain writes a later one's base.
        const std::string read = fmt::format("psx_cyc_ram_{}(a)", in.op == MipsOp::Lw ? "word" : "half");
        const std::string value = in.op == MipsOp::Lw   ? read
                                  : in.op == MipsOp::Lh ? fmt::format("uint32_t(int32_t(int16_t({})))", read)
                                                        : fmt::format("uint32_t(uint16_t({}))", read);
        const std::string load = fmt::format("{{ const uint32_t a = ctx->gpr[{}] + {}; const uint32_t v = {}; ctx->gpr[{}] = v;",
                                             in.rs(), hex(in.simm()), value, in.rt());
        const std::string comment = fmt::format("    // {:08X}: {}\n", at, recomp_disassemble(in.word, at));
        plain += comment + "    " + load + " }\n";
        reported += comment + "    " + load + fmt::format(" psx_pgxp_load(ctx, {}, a, v); }}\n", hex(in.word));
    }
    const uint32_t base = mips_decode(image_.word(address)).rs();
    if (one_base && count > 2)
        addresses = fmt::format("ctx->gpr[{}] + {}, ctx->gpr[{}] + {}", base, hex(uint32_t(low)), base, hex(uint32_t(high)));
    line("{{ const uint32_t ca[] = {{{}}};", addresses);
    line("if (__builtin_expect({}psx_compiled_load_chain<{}{}>(ctx, ca, blocked, exact, pgxp, ran), 1)) {{", hits,
         load_then_.empty() ? "PsxCompiledNoRun" : run_then(), loads);
    // The values with their precision reports or without, the switch asked once.
    line("if (__builtin_expect(!pgxp, 1)) {{");
    code(plain);
    line("}} else {{");
    code(reported);
    line("}}");
    line("}} else {{");
    const std::string then = load_then_, ahead = load_ahead_;
    load_then_.clear();
    load_ahead_.clear();
    for (uint32_t i = 0; i + 1 < count; ++i)
        emit_instruction(address + 4 * i, block_start && i == 0);
    load_then_ = then;
    load_ahead_ = ahead;
    emit_instruction(address + 4 * (count - 1), false);
    line("}} }}");
}

void FunctionEmitter::emit_store(uint32_t address, const MipsInsn &in)
{
    const uint32_t rs = in.rs(), rt = in.rt();
    const std::string w = hex(in.word);
    emit_step(mips_step_mask(in));
    const std::string a = fmt::format("const uint32_t a = ctx->gpr[{}] + {};", rs, hex(in.simm()));
    std::string align;
    if (bios_ && (in.op == MipsOp::Sw || in.op == MipsOp::Sh))
        align = fmt::format(" if (a & {}u) {{ psx_unaligned_access(ctx, a, {}); {} }}", in.op == MipsOp::Sw ? 3 : 1,
                            hex(address), plain_exit());
    std::string write;
    // A told store's width and the mask of its value.
    const uint32_t width = plain_store_width(in.op);
    const char *cut = width == 4 ? "" : width == 2 ? " & 0xFFFFu" : " & 0xFFu";
    // A steady pass's last store's address is there from the pass before (precision reports are off on
    // its road, and a store's is published with its report).
    const bool published = steady_ && warm_pass_;
    if (!exact_ && slot_.address == address) {
        // Counted by the run's first told store if it has one.
        const bool counted = !ahead_.empty();
        if (published)
            line("{{ {} const uint32_t v = {}; psx_compiled_store_told<{}, {}u>(a, v{}); "
                 "if (pgxp) {{ g_debug_last_store_pc = {}; psx_pgxp_store(ctx, {}, a, v); }} }}",
                 a, gpr(rt), width, counted ? 0 : 1, cut, hex(address), w);
        else
            line("{{ {} const uint32_t v = {}; g_debug_last_store_pc = {}; psx_compiled_store_told<{}, {}u>(a, v{}); "
                 "if (pgxp) psx_pgxp_store(ctx, {}, a, v); }}",
                 a, gpr(rt), hex(address), width, counted ? 0 : 1, cut, w);
        return;
    }
    if (!exact_ && told_ahead(address)) {
        // The run's first told store counts them all, and its delay slot's store. A later store of the run
        // publishes its own address before anything reads this one's, unless a precision report comes in
        // between.
        const uint32_t count = ahead_.front().address == address ? uint32_t(ahead_.size()) + (slot_.address ? 1u : 0u) : 0u;
        const std::string pc = fmt::format("g_debug_last_store_pc = {};", hex(address));
        const bool later_store = address < run_last_store_;
        line("{{ {} const uint32_t v = {};{} psx_compiled_store_told<{}, {}u>(a, v{}); "
             "if (pgxp) {{{} psx_pgxp_store(ctx, {}, a, v); }} }}",
             a, gpr(rt), later_store || published ? "" : " " + pc, width, count, cut, later_store || published ? " " + pc : "", w);
        return;
    }
    ++untold_;
    switch (in.op) {
    case MipsOp::Sw: write = fmt::format("psx_compiled_store<4>(ctx, a, v, {}, blocked);", hex(address)); break;
    case MipsOp::Sh: write = fmt::format("psx_compiled_store<2>(ctx, a, v & 0xFFFFu, {}, blocked);", hex(address)); break;
    case MipsOp::Sb: write = fmt::format("psx_compiled_store<1>(ctx, a, v & 0xFFu, {}, blocked);", hex(address)); break;
    case MipsOp::Swl: write = "ctx->write32(a & ~3u, psx_compiled_swl_merge(a, ctx->read32(a & ~3u), v));"; break;
    case MipsOp::Swr: write = "ctx->write32(a & ~3u, psx_compiled_swr_merge(a, ctx->read32(a & ~3u), v));"; break;
    default: break;
    }
    if (in.op == MipsOp::Swl || in.op == MipsOp::Swr) {
        // The old word is read before the store's address is published, as the merge needs it first.
        const char *merge = in.op == MipsOp::Swl ? "psx_compiled_swl_merge" : "psx_compiled_swr_merge";
        line("{{ {} const uint32_t v = {}; const uint32_t m = {}(a, ctx->read32(a & ~3u), v); "
             "g_debug_last_store_pc = {}; ctx->write32(a & ~3u, m); if (pgxp) psx_pgxp_store(ctx, {}, a, v); }}",
             a, gpr(rt), merge, hex(address), w);
        return;
    }
    line("{{ {}{} const uint32_t v = {}; g_debug_last_store_pc = {}; {} if (pgxp) psx_pgxp_store(ctx, {}, a, v); }}", a,
         align, gpr(rt), hex(address), write, w);
}

void FunctionEmitter::emit_cop2(uint32_t address, const MipsInsn &in)
{
    emit_step(0);
    const uint32_t rt = in.rt(), rd = in.rd();
    const std::string w = hex(in.word);
    // The transfers' waits and register forms read the charge mode again themselves where they leave their
    // in-line road; LWC2's read is a runtime call, after which emit_instruction reads it again.
    switch (in.op) {
    case MipsOp::Cop2Cmd: line("psx_compiled_gte_command(ctx, 0x{:X}u, blocked);", in.cop2_command()); return;
    case MipsOp::Mtc2: case MipsOp::Ctc2: {
        const bool data = in.op == MipsOp::Mtc2;
        const bool direct = data ? gte_data_write_direct(rd) : gte_ctrl_direct(rd);
        const std::string store = direct ? fmt::format("ctx->{}[{}] = v;", data ? "gte_data" : "gte_ctrl", rd)
                                         : fmt::format("{}<{}u>(ctx, v);", data ? "gte_compiled_write_data" : "gte_compiled_write_ctrl", rd);
        line("{{ psx_compiled_gte_stall(ctx, blocked); const uint32_t v = {}; {} if (pgxp) psx_pgxp_cop2(ctx, {}, v, 0u); }}", gpr(rt),
             store, w);
        return;
    }
    case MipsOp::Mfc2: case MipsOp::Cfc2: {
        if (rt == 0)
            return;
        const bool data = in.op == MipsOp::Mfc2;
        const bool direct = data ? gte_data_read_direct(rd) : gte_ctrl_direct(rd);
        const std::string load = direct ? fmt::format("ctx->{}[{}]", data ? "gte_data" : "gte_ctrl", rd)
                                        : fmt::format("{}<{}u>(ctx)", data ? "gte_compiled_read_data" : "gte_compiled_read_ctrl", rd);
        line("{{ psx_compiled_gte_read(ctx, {}u, blocked); const uint32_t v = {}; ctx->gpr[{}] = v; if (pgxp) psx_pgxp_cop2(ctx, {}, v, 0u); }}",
             rt, load, rt, w);
        return;
    }
    case MipsOp::Lwc2: {
        const std::string store = gte_data_write_direct(rt) ? fmt::format("ctx->gte_data[{}] = v;", rt)
                                                            : fmt::format("gte_compiled_write_data<{}u>(ctx, v);", rt);
        line("{{ psx_compiled_gte_stall(ctx, blocked); const uint32_t a = ctx->gpr[{}] + {}; const uint32_t v = psx_cyc_lwc2_read(ctx, a); "
             "{} if (pgxp) psx_pgxp_cop2(ctx, {}, v, a); }}",
             in.rs(), hex(in.simm()), store, w);
        return;
    }
    case MipsOp::Swc2: {
        const std::string load = gte_data_read_direct(rt) ? fmt::format("ctx->gte_data[{}]", rt)
                                                          : fmt::format("gte_compiled_read_data<{}u>(ctx)", rt);
        // Precision tracking takes the stores of the screen FIFO (12-15) only.
        const std::string precision = rt >= 12 && rt <= 15 ? fmt::format("gte_precision_store_word(a, {}u); ", rt) : std::string();
        line("{{ psx_compiled_gte_stall(ctx, blocked); const uint32_t a = ctx->gpr[{}] + {}; const uint32_t v = {}; "
             "g_debug_last_store_pc = {}; psx_compiled_store<4>(ctx, a, v, {}, blocked); {}"
             "if (pgxp) psx_pgxp_cop2(ctx, {}, v, a); }}",
             in.rs(), hex(in.simm()), load, hex(address), hex(address), precision, w);
        return;
    }
    default: return;
    }
}

void FunctionEmitter::emit_transfer(uint32_t p, bool block_start)
{
    const uint32_t word = image_.word(p);
    const MipsInsn in = mips_decode(word);
    const uint32_t rs = in.rs();
    const uint32_t fall = p + 8;
    line("// {:08X}: {}", p, recomp_disassemble(word, p));
    emit_fetch(p, block_start);
    emit_step(mips_step_mask(in));
    line("{{");
    switch (mips_class(in.op)) {
    case MipsClass::Branch: {
        const bool cull_bgez = in.op == MipsOp::Bgez && program_.cull_bgez.count(p);
        const bool cull_bltz = in.op == MipsOp::Bltz && program_.cull_bltz.count(p);
        std::string cond;
        if (cull_bgez || cull_bltz) {
            line("const int t = psx_ws_cull_{}(int32_t({}));", cull_bgez ? "bgez" : "bltz", gpr(rs));
            cond = "t != 0";
        } else {
            switch (in.op) {
            case MipsOp::Beq: case MipsOp::Bne:
                line("const uint32_t x = {}, y = {};", gpr(rs), gpr(in.rt()));
                cond = in.op == MipsOp::Beq ? "x == y" : "x != y";
                break;
            default:
                line("const int32_t x = int32_t({});", gpr(rs));
                cond = in.op == MipsOp::Blez ? "x <= 0" : in.op == MipsOp::Bgtz ? "x > 0" : in.op == MipsOp::Bltz ? "x < 0" : "x >= 0";
                break;
            }
        }
        emit_instruction(p + 4, false);
        fork(cond, mips_branch_target(in, p), fall);
        break;
    }
    case MipsClass::BranchLink: {
        line("const int32_t x = int32_t({});", gpr(rs));
        line("ctx->gpr[31] = {};", hex(fall));
        emit_instruction(p + 4, false);
        if (bios_)
            line("ctx->gpr[31] = {};", hex(fall));
        line("{}", flush());
        const uint32_t target = mips_branch_target(in, p);
        line("const bool taken = {};", in.op == MipsOp::Bltzal ? "x < 0" : "x >= 0");
        line("{}(ctx, taken ? {} : {});", check(), hex(target), hex(fall));
        line("if (taken) {{ ctx->pc = {}; {} }}", hex(target), plain_exit());
        leave(fall);
        break;
    }
    case MipsClass::Jump:
        emit_instruction(p + 4, false);
        go(mips_jump_target(in, p));
        break;
    case MipsClass::JumpLink: {
        const uint32_t target = mips_jump_target(in, p);
        line("ctx->gpr[31] = {};", hex(fall));
        emit_instruction(p + 4, false);
        if (probe_at(p))
            emit_probe(p);
        if (bios_)
            line("ctx->gpr[31] = {};", hex(fall));
        emit_call_exit(hex(target), fall);
        break;
    }
    case MipsClass::JumpReg: case MipsClass::JumpRegLink: {
        const bool link = in.op == MipsOp::Jalr && in.rd() != 0;
        line("const uint32_t t = ctx->gpr[{}];", rs);
        if (link)
            line("ctx->gpr[{}] = {};", in.rd(), hex(fall));
        emit_instruction(p + 4, false);
        if (link && bios_)
            line("ctx->gpr[{}] = {};", in.rd(), hex(fall));
        const auto cases = f_.switch_targets.find(p);
        if (cases == f_.switch_targets.end() && !f_.restore_escape_sites.count(p)) {
            if (link)
                emit_call_exit("t", fall);
            else
                emit_flush_exit("t");
            break;
        }
        line("{}", flush());
        if (cases != f_.switch_targets.end()) {
            line("switch (t) {{");
            for (uint32_t t : cases->second)
                line("case {}: {}(ctx, {}); {}", hex(t), check(), hex(t), goto_label(t));
            line("default: break;");
            line("}}");
        }
        if (f_.restore_escape_sites.count(p))
            line("{}(ctx, t); ctx->pc = t; psx_restore_state_escape(); {}", check(), plain_exit());
        else
            line("{}", exit_to("t"));
        break;
    }
    default:
        recomp_fail("internal: 0x{:08X} at 0x{:08X} is not a transfer", word, p);
    }
    line("}}");
}

// Everything a unit holds, in address order: own functions, shared bodies with their wrappers, stubs.
struct UnitItem {
    uint32_t address = 0;
    uint32_t weight = 1;
    const RecompFunction *function = nullptr;
    bool stub = false;
};

std::string file_banner(const RecompOptions &options, const RecompImage &image, const char *what)
{
    std::string exe = options.exe_path;
    const size_t slash = exe.find_last_of('/');
    if (slash != std::string::npos)
        exe = exe.substr(slash + 1);
    return fmt::format("// Generated by korvalith-recomp from {} (CRC-32 0x{:08X}): {}. Do not edit.\n", exe,
                       image.input_crc32, what);
}

} // namespace

std::string recomp_emit_function(const RecompImage &image, const RecompProgram &program, const RecompOptions &options,
                                 const RecompFunction &function, const RecompBiosNaming *naming)
{
    return FunctionEmitter(image, program, options, function, naming).emit();
}

std::string RecompBiosNaming::function_name(uint32_t entry) const
{
    return fmt::format("{}_func_{:08X}", stem, in_table ? key(entry) : entry);
}

std::string RecompBiosNaming::continuation_name(uint32_t entry, uint32_t run) const
{
    return fmt::format("{}_cont_{:08X}", function_name(entry), rom_form(run));
}

std::vector<RecompOutputFile> recomp_emit_game(const RecompImage &image, const RecompProgram &program,
                                               const RecompOptions &options, const std::string &stem)
{
    if (program.rows.empty())
        recomp_fail("{}: no code was found to compile", options.exe_path);
    if (program.rows.size() > 0xFFFF)
        recomp_fail("{}: {} dispatch rows do not fit the 16-bit direct index", options.exe_path, program.rows.size());
    if (options.unit_count == 0)
        recomp_fail("the unit count must be at least 1");

    std::vector<RecompOutputFile> files;
    const std::string header_name = stem + "_funcs.h";

    // The header: every symbol the units and the dispatch tables name.
    {
        std::string h = file_banner(options, image, "declarations of the compiled game functions");
        h += "#pragma once\n#include \"guest/psx_compiled.h\"\n\n";
        std::set<uint32_t> declared;
        for (const RecompFunction &f : program.functions) {
            if (f.kind == RecompFunctionKind::Own) {
                h += fmt::format("void {}(CPUState *ctx);\n", recomp_function_name(f.entry));
            } else {
                h += fmt::format("void {}(CPUState *ctx, uint32_t entry);\n", recomp_body_name(f.entry));
                for (uint32_t a : f.alias_entries)
                    h += fmt::format("void {}(CPUState *ctx);\n", recomp_function_name(a));
            }
        }
        for (uint32_t s : program.stubs)
            h += fmt::format("void {}(CPUState *ctx);\n", recomp_function_name(s));
        files.push_back({header_name, h});
    }

    // The units: items spread by instruction count, in address order.
    std::vector<UnitItem> items;
    for (const RecompFunction &f : program.functions)
        items.push_back({f.entry, std::max<uint32_t>(1, f.instruction_count()), &f, false});
    for (uint32_t s : program.stubs)
        items.push_back({s, 1, nullptr, true});
    std::stable_sort(items.begin(), items.end(), [](const UnitItem &a, const UnitItem &b) { return a.address < b.address; });
    uint64_t total = 0;
    for (const UnitItem &i : items)
        total += i.weight;
    std::vector<std::string> units(options.unit_count);
    for (uint32_t u = 0; u < options.unit_count; ++u)
        units[u] = file_banner(options, image, fmt::format("unit {} of {}", u, options.unit_count).c_str()) +
                   fmt::format("#include \"{}\"\n", header_name);
    uint64_t done = 0;
    for (const UnitItem &item : items) {
        const uint32_t u =
            uint32_t(std::min<uint64_t>(options.unit_count - 1, (2 * done + item.weight) * options.unit_count / (2 * total)));
        done += item.weight;
        std::string &out = units[u];
        out += "\n";
        if (item.stub) {
            out += fmt::format("void {}(CPUState *ctx)\n{{\n    psx_unknown_dispatch(ctx, {}, {});\n}}\n",
                               recomp_function_name(item.address), hex(item.address), hex(item.address & 0x1FFFFFFFu));
            continue;
        }
        out += recomp_emit_function(image, program, options, *item.function);
        if (item.function->kind == RecompFunctionKind::Body)
            for (uint32_t a : item.function->alias_entries)
                out += fmt::format("\nvoid {}(CPUState *ctx)\n{{\n    g_psx_last_fn_entry = {};\n    {}(ctx, {});\n}}\n",
                                   recomp_function_name(a), hex(a), recomp_body_name(item.function->entry), hex(a));
    }
    for (uint32_t u = 0; u < options.unit_count; ++u)
        files.push_back({fmt::format("{}_full_{:02}.cpp", stem, u), units[u]});

    // The dispatch unit: rows, code ranges, the direct index and the image's constants.
    {
        std::string d = file_banner(options, image, "game image dispatch tables");
        d += fmt::format("#include \"guest/psx_game_image.h\"\n#include \"{}\"\n\n", header_name);
        d += fmt::format("const uint32_t k_psx_game_dispatch_count = {}u;\n", program.rows.size());
        d += fmt::format("const PsxGameDispatchRow k_psx_game_dispatch[{}] = {{\n", program.rows.size());
        for (const RecompRow &r : program.rows)
            d += fmt::format("    {{{}, {}, {}u, 1u, {}}},\n", hex(r.address), hex(r.resume), r.range_index, r.function);
        d += "};\n\n";
        d += fmt::format("const uint32_t k_psx_game_code_range_count = {}u;\n", program.ranges.size());
        d += fmt::format("const PsxTextRange k_psx_game_code_ranges[{}] = {{\n", program.ranges.size());
        for (const RecompRange &r : program.ranges)
            d += fmt::format("    {{{}, 0x{:X}u}},\n", hex(r.start), r.length);
        d += "};\n\n";
        std::vector<uint16_t> index(program.index_count, 0);
        for (size_t i = 0; i < program.rows.size(); ++i)
            index[((program.rows[i].address & 0x1FFFFFFFu) - program.index_base) / 4] = uint16_t(i + 1);
        d += fmt::format("const uint32_t k_psx_game_dispatch_index_base = 0x{:X}u;\n", program.index_base);
        d += fmt::format("const uint32_t k_psx_game_dispatch_index_count = {}u;\n", program.index_count);
        d += fmt::format("const uint16_t k_psx_game_dispatch_index[{}] = {{", program.index_count);
        for (size_t i = 0; i < index.size(); ++i)
            d += fmt::format("{}{}u,", i % 16 ? " " : "\n    ", index[i]);
        d += "\n};\n\n";
        d += fmt::format("const uint32_t k_psx_game_text_lo = 0x{:X}u;\n", program.text_lo);
        d += fmt::format("const uint32_t k_psx_game_text_hi = 0x{:X}u;\n", program.text_hi);
        d += fmt::format("const PsxGameImageInfo k_psx_game_image_info = {{{}u, 0x{:08X}u, 0x{:08X}u, \"{}\", {}, {}}};\n",
                         image.input.size(), image.input_crc32, image.input_word_sum, image.input_sha256, hex(image.base),
                         hex(image.entry));
        files.push_back({stem + "_dispatch.cpp", d});
    }
    return files;
}
