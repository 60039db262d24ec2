// recompiler/recomp_cpp_function.h — the C++ back end's printer of one compiled function (internal to the
// back end): it prints the intermediate form of recompiler/recomp_form.h with the decisions its passes
// recorded, as pieces whose deferred edges are settled once every block's lead run is known.
#pragma once
#include "guest/mips_decoder.h"
#include "recompiler/recomp_disasm.h"
#include "recompiler/recomp_emit.h"
#include "recompiler/recomp_error.h"
#include "recompiler/recomp_form.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recomp_cpp {


// GTE registers that a transfer copies as a plain word instead of going through the GTE's accessor.
inline bool gte_data_read_direct(uint32_t r)
{
    return r == 0 || r == 2 || r == 4 || r == 6 || r == 12 || r == 13 || r == 14 || (r >= 20 && r <= 27) || r == 30;
}
inline bool gte_data_write_direct(uint32_t r) { return r == 0 || r == 2 || r == 4 || r == 6 || (r >= 20 && r <= 27); }
inline bool gte_ctrl_direct(uint32_t r)
{
    return !(r == 4 || r == 12 || r == 20 || r == 26 || r == 27 || r == 29 || r == 30 || r == 31);
}


inline std::string hex(uint32_t v) { return fmt::format("0x{:08X}u", v); }

// The printer indents each line as it prints it, by the braces open before it: four spaces a level, one
// level less for a line that starts by closing one, and a label at the margin. The spaces a piece of
// text starts its lines with are the printer's own and give way to that indent. `depth` is the level
// the text starts at; it is left at the level after it. `lines` counts the lines printed.
std::string indent_text(std::string_view text, int &depth, uint64_t *lines = nullptr);
// Whether a printed line is a label ("NAME:" or "NAME:;").
bool is_label_line(std::string_view line);

// The most passes of a byte pair loop its first-pass road takes whole.
inline constexpr uint32_t k_pair_loop_passes = 16;

// A register read: r0 as the zero it always holds, so that the compiler folds it.
inline std::string context_gpr(uint32_t r) { return r ? fmt::format("ctx->gpr[{}]", r) : std::string("0u"); }

uint64_t run_instructions(const RecompSegment &seg);

class FunctionEmitter {
public:
    // The form of the function is built here and run through the passes; the printer reads nothing else.
    FunctionEmitter(const RecompImage &image, const RecompProgram &program, const RecompOptions &options,
                    const RecompFunction &f, const RecompBiosNaming *naming)
        : form_(recomp_form_build(image, program, options, f, naming)), body_(form_.body), bios_(form_.traps), naming_(form_.naming)
    {
        recomp_pass_loops(form_);
        recomp_pass_runs(form_);
    }

    std::string emit();
    // The statistics of this function's form and of its printed text.
    RecompFormStats stats(const std::string &text) const;

private:
    // Pieces of the function body: code, or a label that is written only when something jumps to it (a
    // block's head, its entry from the block before past the charge mode's reread, or its quiet entry past
    // the head's slice offer and rereads).
    enum class Deferred : uint8_t { None, ClearEdge, FallEdge, ExitFold, RoundBack, PassQuiet, PassAgain };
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
        // An edge whose form is decided once every block's lead run is known (`text` before it, `suffix`
        // after it on its line): a quiet edge to a clear entry, a charged run's fall, a branch into an
        // exit block, a call round's return point.
        Deferred deferred = Deferred::None;
        uint32_t mask = 0;
        bool exact = false;
        std::string suffix = {};
        // The level the piece's text starts at (deferred pieces are indented when resolved).
        int depth = 0;
        // A piece taken back: its statement printed at another place instead (see move_entry_loads and
        // the warm head's commit).
        bool dropped = false;
    };

    // Register naming: a warm copy reads the registers it keeps (kept_) from locals, except on its rare
    // roads (rare_, the exact copies beside its charged runs), and writes them to both; a pass taken whole
    // (whole_) keeps every register it names in a local of its own.
    std::string reg_name(uint32_t r) const
    {
        if (whole_)
            return fmt::format("r{}", r);
        if ((kept_ >> r & 1u) && !rare_)
            return fmt::format("w{}", r);
        return fmt::format("ctx->gpr[{}]", r);
    }
    // A register read: r0 as the zero it always holds, so that the compiler folds it.
    std::string gpr(uint32_t r) const { return r ? reg_name(r) : std::string("0u"); }
    // A register read that leaves r0 as its context element (address bases).
    std::string gpr_any(uint32_t r) const { return r ? reg_name(r) : std::string("ctx->gpr[0]"); }
    // The start of a register write.
    std::string set(uint32_t r) const
    {
        if (whole_)
            return fmt::format("r{} = ", r);
        if ((kept_ >> r & 1u) && !rare_)
            return fmt::format("ctx->gpr[{0}] = w{0} = ", r);
        return fmt::format("ctx->gpr[{}] = ", r);
    }
    static std::string whole_reg(uint32_t r) { return r ? fmt::format("r{}", r) : std::string("ctx->gpr[0]"); }
    static std::string whole_set(uint32_t r) { return fmt::format("r{} = ", r); }
    uint32_t kept_ = 0;
    bool rare_ = false;
    bool whole_ = false;
    // The locals of a kept set taken from the context.
    static std::string kept_loads(uint32_t set)
    {
        std::string text;
        for (uint32_t r = 1; r < 32; ++r)
            if (set & (1u << r))
                text += fmt::format(" w{0} = ctx->gpr[{0}];", r);
        return text;
    }
    // The locals a warm copy takes at its entry: right past its label, or past the entry's test of a head
    // that takes its known road.
    size_t entry_loads_at_ = SIZE_MAX;
    void move_entry_loads()
    {
        if (entry_loads_at_ >= pieces_.size())
            return;
        pieces_[entry_loads_at_].dropped = true;
        entry_loads_at_ = SIZE_MAX;
        code(kept_loads(kept_) + "\n");
    }
    // The registers a warm loop's copies keep in locals: every register its instructions read.
    uint32_t kept_set(uint32_t block) const
    {
        uint32_t set = 0;
        for (const RecompFormInsn &x : form_.block_at(block)->insns)
            set |= x.reads;
        return set & ~1u;
    }
    // A rare road begins (the exact copy beside a charged run) or ends, where the kept locals are taken again.
    void rare_begin() { rare_ = kept_ != 0; }
    void rare_end()
    {
        if (rare_)
            code(kept_loads(kept_) + "\n");
        rare_ = false;
    }
    // Text printed at the current level, the statements waiting to open its first line ahead of it.
    void code(const std::string &text) { pieces_.push_back(Piece{false, 0, indent_text(take_prefix() + text, depth_)}); }
    // A comment line: it takes none of the waiting statements.
    void comment(const std::string &text) { pieces_.push_back(Piece{false, 0, indent_text(text + "\n", depth_)}); }
    // Statements that open the next line printed: an instruction's fetch and step before its effect, a
    // transfer's opening brace before its first line. Printed on a line of their own where nothing follows.
    std::vector<std::string> prefix_;
    void prefix(std::string statement) { prefix_.push_back(std::move(statement)); }
    std::string take_prefix()
    {
        std::string text;
        for (const std::string &x : prefix_)
            text += x + " ";
        prefix_.clear();
        return text;
    }
    void flush_prefix()
    {
        if (prefix_.empty())
            return;
        std::string text = prefix_.front();
        for (size_t i = 1; i < prefix_.size(); ++i)
            text += " " + prefix_[i];
        prefix_.clear();
        code(text + "\n");
    }
    // The level of the next line (1 inside the function's braces).
    int depth_ = 1;
    void deferred(Deferred kind, std::string before, uint32_t address, uint32_t mask, std::string after, bool exact = false)
    {
        Piece p{.address = address, .text = take_prefix() + std::move(before), .deferred = kind, .mask = mask, .exact = exact,
                .suffix = std::move(after), .depth = depth_};
        // Its braces move the level as its resolved text will.
        indent_text(p.text + p.suffix, depth_);
        pieces_.push_back(std::move(p));
    }
    // The text of a deferred edge, now that every block's lead run is known.
    std::string resolve(const Piece &p);
    std::set<std::pair<uint32_t, uint32_t>> exits_;
    uint64_t whole_loops_ = 0;
    uint64_t whole_bodies_ = 0; // instructions of the loops taken whole, in their pass's form
    // Set while a head's first-pass road is put together from its warm copy's pieces.
    bool head_context_ = false;
    template <typename... Args> void line(fmt::format_string<Args...> format, Args &&...args)
    {
        code(fmt::format(format, std::forward<Args>(args)...) + "\n");
    }
    void label(uint32_t address, bool quiet = false, bool fall = false)
    {
        if (!prefix_.empty())
            recomp_fail("internal: statements of 0x{:08X} wait past a label", address);
        pieces_.push_back(Piece{true, address, {}, quiet, fall});
    }
    // An edge that is not quiet: in game code the target's offer to the slicer, then its label.
    std::string goto_label(uint32_t address)
    {
        if (!naming_)
            return enter(address);
        used_.insert(address);
        return fmt::format("goto L_{:08X};", address);
    }
    // A game block entered on a road that offers it to the slicer: the charge mode read again (as carried:
    // it changes only inside runtime calls, after which compiled code reads it again), the offer, then the
    // block's label. The road leaves the function where the slicer ran the block.
    std::string enter_call(uint32_t address) const { return offer_call("psx_compiled_enter", address); }
    std::string enter_offer(uint32_t address) const { return fmt::format("if ({}) {{ {} }}", enter_call(address), plain_exit()); }
    // The block after one that falls into it: the charge mode is as carried (no runtime call since it was
    // read, or the call read it again), so only the offer is left to make.
    std::string fall_offer(uint32_t address) const
    {
        return fmt::format("if ({}) {{ {} }}", offer_call("psx_compiled_slice", address), plain_exit());
    }
    // The block's offer through `helper`, with its address, instruction count and force flag.
    std::string offer_call(const char *helper, uint32_t address) const
    {
        const RecompFormBlock &b = *form_.block_at(address);
        return fmt::format("{}(ctx, {}, {}u, {}u, blocked)", helper, hex(address), b.count, b.force);
    }
    std::string enter(uint32_t address)
    {
        return enter_offer(address) + " " + goto_quiet_label(address);
    }
    std::string goto_quiet_label(uint32_t address)
    {
        quiet_used_.insert(address);
        return fmt::format("goto L_{:08X};", address);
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
    // The line of a branch's commit and quiet check. At the back edge of a pass its head timed whole the
    // commit short of the service point, except on the head's first-pass road (decided where the pass
    // is printed).
    void quiet_line(bool again)
    {
        const std::string before = "if (const uint32_t left = ", after = "; __builtin_expect(left != 0, 0)) {\n";
        if (again && warm_pass_ && !steady_)
            deferred(Deferred::PassQuiet, before, 0, 0, after);
        else
            code(before + branch_quiet(again) + after);
    }
    // The back edge's state test, which the steady copy knows holds.
    bool asks_again(bool again) const { return again && !(steady_ && warm_pass_); }
    std::string goto_quiet(uint32_t address)
    {
        if (comes_again(address) && steady_ && warm_pass_)
            return fmt::format("goto S_{:08X};", address);
        if (comes_again(address) && warm_pass_) {
            // The steady copy when the pass left the state its head asks, else the warm copy's entry; on
            // the head's first-pass road, whose head bounded no pass, the warm copy's entry alone.
            steady_used_.insert(address);
            again_var_ = true;
            return "again";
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
            return {};
        }
        return fmt::format("goto L_{:08X};", address);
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
    void emit_exit_fold(const char *when, uint32_t address)
    {
        if (fold_exits_ && clear_edge(address))
            deferred(Deferred::ExitFold, fmt::format("{}{{ ", when), address, clear_mask_, " }\n");
    }

    bool internal(uint32_t target) const { return target >= form_.entry && target < form_.limit && (form_.block_at(target) != nullptr); }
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
    void emit_flush_exit(const std::string &to)
    {
        if (naming_ || body_) {
            line("{}", flush());
            line("{}", exit_to(to));
        } else {
            if (exit_counted_)
                line("psx_compiled_exit_counted(ctx, {}); return;", to);
            else
                line("psx_compiled_exit(ctx, {}, blocked); return;", to);
        }
    }
    // The exit of a call whose return point `back` is a resume point of this game function, its row this
    // function's: the run loop's dispatches of the call and of its return may be made from the exit
    // (psx_compiled_call), and the function then goes on at `back` as its resume would.
    bool call_round(uint32_t back) const
    {
        return !(naming_ || body_ || bios_) && form_.round_points.count(back) != 0;
    }
    void emit_call_exit(const std::string &to, uint32_t back)
    {
        if (!call_round(back)) {
            emit_flush_exit(to);
            return;
        }
        // A round made leaves slicing off: the block at `back` goes on past its slice offer, its lead run
        // first tried from what the round leaves (decided at the end, once that run is known).
        quiet_used_.insert(back);
        back_used_.insert(back);
        line("if (psx_compiled_call<{}>(ctx, {}, blocked)) {{", hex(back), to);
        deferred(Deferred::RoundBack, "", back, 0, "\n", exact_);
        line("blocked = psx_compiled_entry_blocked(); ran = false; goto L_{:08X};", back);
        line("}}");
        line("return;");
    }
    // Check point at next, then continue there: its label when inside, else out through `pc`.
    void go(uint32_t next);
    // The line of an edge to `next` (`before` and `after` it on the line): its label, its quiet entry, or out
    // through `pc`.
    void edge(const std::string &before, uint32_t next, bool quiet, const std::string &after);
    void fork(const std::string &cond, uint32_t taken, uint32_t fall);
    // Game code fuses the flush with the check of a branch that may stay inside: a quiet one goes on at
    // the target's quiet entry.
    bool fused_branch(uint32_t taken, uint32_t fall) const { return !naming_ && (internal(taken) || internal(fall)); }
    // Game code reaches the CPU state only through ctx, so that guest register writes need not make the
    // compiler read the runtime's globals again, and the other way round; the memory map reads the status
    // register through its own pointer, so a function that writes COP0 keeps the plain parameter.
    std::string context_param() const
    {
        for (const RecompFormBlock &b : form_.blocks)
            for (uint32_t a = b.start; a <= b.last; a += 4) {
                const MipsOp op = form_.insn(a).insn.op;
                if (op == MipsOp::Mtc0 || op == MipsOp::Rfe)
                    return "ctx";
            }
        return "__restrict ctx";
    }
    void emit_block(const RecompFormBlock &b, bool warm = false, bool steady = false);
    // A block that loops on itself through a quiet back edge may go on at its warm copy, which leaves out
    // the fetches of its own words: the pass before fetched them all, its lines are distinct in the cache
    // and nothing in it could change a tag (no coprocessor or runtime hook, and a pass whose stores were
    // all told plain, so none reached the isolated cache), so each one is a hit, which changes nothing.
    void emit_instruction(uint32_t address, bool block_start);
    void emit_instruction_form(uint32_t address, bool block_start, const MipsInsn &in);
    void emit_transfer(uint32_t address, bool block_start);
    // In the copy of a run whose timing was charged at once, fetches and steps are left out.
    void emit_step(uint32_t mask)
    {
        if (exact_)
            prefix(fmt::format("psx_compiled_step(ctx, 0x{:X}u, blocked);", mask));
    }
    void emit_fetch(uint32_t address, bool block_start)
    {
        if (exact_ && fetch_due(address, block_start))
            prefix(fmt::format("psx_compiled_fetch(ctx, {}, blocked);", hex(address)));
    }
    // Each guest instruction's comment stands once, at its first copy: the exact copies of charged runs and
    // the warm copies of loop blocks leave it out.
    bool comments_ = true;
    void emit_comment(uint32_t address)
    {
        if (comments_)
            comment(fmt::format("// {:08X}: {}", address, recomp_disassemble(form_.insn(address).insn.word, address)));
    }
    // Runs: straight instructions whose timing can be charged in one go (game images only).
    void emit_run(const RecompFormBlock &b, uint32_t first, uint32_t end, bool with_transfer, uint32_t load_target,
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
    RunShape run_shape(const RecompFormBlock &b, uint32_t first, uint32_t end, bool with_transfer, uint32_t load_target) const;
    // Whether a run whose transfer is at `site` is straight code ending in the function's exit
    // (psx_compiled_exit, nothing else leaving it and nothing in it reading the charge mode again).
    bool run_exits(uint32_t first, uint32_t site) const
    {
        if (naming_ || body_)
            return false;
        for (uint32_t a = first; a <= site + 4; a += 4) {
            const MipsOp op = form_.insn(a).insn.op;
            if (a != site && (op == MipsOp::Swl || op == MipsOp::Swr))
                return false;
        }
        const MipsInsn in = form_.insn(site).insn;
        switch (mips_class(in.op)) {
        case MipsClass::Jump: return !internal(mips_jump_target(in, site));
        case MipsClass::JumpLink: return !call_round(site + 8);
        case MipsClass::JumpReg: case MipsClass::JumpRegLink:
            if (form_.switch_targets.count(site) || form_.restore_escape_sites.count(site))
                return false;
            return in.op == MipsOp::Jr || in.rd() == 0 || !call_round(site + 8);
        default: return false;
        }
    }
    bool exit_counted_ = false;
    std::string run_condition(const RecompFormBlock &b, uint32_t first, uint32_t end, bool with_transfer,
                              uint32_t load_target, bool commit) const;
    // Whether a run that takes the transfer at `site` makes the commit of its branch's check itself
    // (psx_compiled_run with its commit): a branch or jump that may stay in the function, with no store in its
    // delay slot but one told plain with the run's.
    bool run_commits(uint32_t site) const;
    // Set while the copy of such a run is emitted: its branch takes psx_compiled_branch_committed.
    bool committed_ = false;
    // The fetch hits and the told stores' plainness a run asks for, each followed by " && ".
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
    // `told_free`: no store the run after it tells ahead takes its base from the first's target.
    void emit_byte_pair(uint32_t address, bool block_start, bool told_free);
    void emit_load_chain(uint32_t address, uint32_t count, bool block_start);
    void emit_store(uint32_t address, const MipsInsn &in);

    RecompForm form_;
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
    std::string warm_commit_text_;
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
    // The stores a run tells ahead, from its piece.
    void tell(const RecompSegment &run)
    {
        ahead_.clear();
        for (const RecompToldStore &t : run.told)
            ahead_.push_back(AheadStore{t.address, t.width, t.base, t.offset});
        slot_ = AheadStore{run.slot.address, run.slot.width, run.slot.base, run.slot.offset};
        run_last_store_ = run.last_store;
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
    std::vector<Piece> pieces_;
    std::set<uint32_t> used_;
    std::set<uint32_t> quiet_used_;
    // A quiet edge taken from the charged copy of a run that leaves the load-delay state clear
    // (RunShape::clear; a run that took the block's transfer) finds no load pending, no window counting
    // (the counters of its steps' registers all 0), the charge mode clear and the batch
    // empty: the edge takes the target's lead run past its test (R_), charged as psx_compiled_run would
    // charge it there (psx_compiled_run_clear), when that run's fetches hit and its stores told ahead are
    // plain. clear_entries_ holds those runs by block, clear_used_ the targets of such edges. The counters
    // of the run before (clear_mask_, its steps' masks) are 0 already: the edge clears only the others.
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
    // The same for the fall of such a run into the next block (psx_compiled_run_fall): the batch is not
    // empty there and the slice offer is still to make, which the fall asks off.
    std::map<uint32_t, std::string> fall_entries_;
    std::set<uint32_t> fall_clear_used_;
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
    std::string pair_loop(const HeadRoad &x, uint32_t address);
    std::string swap_passes(const RecompFormBlock &b, const RecompSegment &run) const;
    std::string run_loop(const RecompFormBlock &b);
    std::string capture(const std::function<void()> &print);
    bool whole_pass_run(const RecompFormBlock &b, const RecompSegment &seg) const;
    // A run on no load target at the return point of a call.
    bool after_call_run(const RecompFormBlock &b, uint32_t first, uint32_t load_target) const
    {
        return load_target >= 32 && first == b.start && b.after_call;
    }
    void whole_loop_text(const RecompWholeLoop &loop, bool whole, std::string &passes, std::string &spans) const;
    std::string whole_passes(const RecompFormBlock &b, const RecompSegment &seg, const std::string &read, uint32_t named,
                             const std::string &commit, const std::string &again, const std::string &ahead);
    std::map<uint32_t, HeadRoad> head_roads_;
    // The labels printed, by kind.
    std::map<char, uint64_t> printed_labels_;
    std::set<uint32_t> head_used_;
    // The loads of warm loops' blocks that have a mid-block label in their general copy.
    std::set<uint32_t> mid_labels_;
};

} // namespace recomp_cpp
