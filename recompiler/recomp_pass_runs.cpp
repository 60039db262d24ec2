// recompiler/recomp_pass_runs.cpp — the runs pass: how the straight code of each block copy is charged.
// Straight instructions whose timing can be charged in one go form runs (game images only); word and
// halfword loads in a row form chains, two byte loads in a row a pair; a load, chain or pair directly
// before a run tries that run on its own fast paths.
#include "recompiler/recomp_form.h"

namespace {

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

class BlockRuns {
public:
    BlockRuns(const RecompForm &form, const RecompFormBlock &fb, bool warm)
        : form_(form), b_(fb), warm_(warm), end_(b_.end == RecompBlockEnd::Transfer ? b_.last - 4 : b_.last + 4)
    {
    }

    std::vector<RecompSegment> segments();

private:
    bool fetch_due(uint32_t address) const { return !warm_ && recomp_fetch_rule(address, address == b_.start); }
    const MipsInsn &in(uint32_t address) const { return form_.insn(address).insn; }
    bool run_at(uint32_t at, uint32_t unknown, RecompSegment &run) const;
    // Word and halfword loads in a row from `address` (before the end), none writing a later one's base
    // register: their count when two or more, else 0; `targets` gets the registers they write.
    uint32_t load_chain_at(uint32_t address, uint32_t &targets) const;
    // A byte load at `address` directly followed by another in the straight part of the block, with no
    // fetch between them (in loops only, like the loads with their run): the second's address, else 0.
    uint32_t byte_pair_at(uint32_t address) const;

    const RecompForm &form_;
    const RecompFormBlock &b_;
    const bool warm_;
    const uint32_t end_;
    bool transfer_done_ = false;
};

// The run that starts at `at`, if one does: its end, whether it takes the transfer, and its stores told
// plain ahead. `unknown` is a register whose value at the run's start is not in it yet (the target of the
// load the run follows), 32 for none.
bool BlockRuns::run_at(uint32_t at, uint32_t unknown, RecompSegment &run) const
{
    run = RecompSegment{};
    run.kind = RecompSegmentKind::Run;
    run.first = at;
    run.unknown = unknown;
    RunAddresses regs(unknown);
    // The store at `address` told ahead (into `to`) if its address is known from the run's start.
    const auto tell = [&](uint32_t address, RecompToldStore &to) {
        const MipsInsn x = in(address);
        const uint32_t width = recomp_plain_store_width(x.op);
        const RunAddresses::Reg base = regs.reg(x.rs());
        if (form_.traps || width == 0 || !base.known)
            return false;
        to = RecompToldStore{address, width, base.base, base.offset + x.simm()};
        return true;
    };
    // The delay slot of the run's transfer comes after the transfer's own register write (a link).
    const auto tell_delay_slot = [&] {
        if (mips_class(in(end_ + 4).op) != MipsClass::Store)
            return;
        run.last_store = end_ + 4;
        regs.step(in(end_));
        tell(end_ + 4, run.slot);
    };
    if (at == end_) {
        // A block of its transfer alone.
        run.end = end_;
        run.with_transfer = true;
        if (transfer_done_ || b_.end != RecompBlockEnd::Transfer || !recomp_run_transfer(form_, end_))
            return false;
        tell_delay_slot();
        return true;
    }
    uint32_t q = at;
    bool store_last = false;
    while (q < end_ && recomp_run_member(form_, q)) {
        const MipsInsn x = in(q);
        q += 4;
        store_last = mips_class(x.op) == MipsClass::Store;
        if (!store_last) {
            regs.step(x);
            continue;
        }
        run.last_store = q - 4;
        // A store ends the run unless its address is known from the run's start.
        RecompToldStore told;
        if (!tell(q - 4, told))
            break;
        run.told.push_back(told);
    }
    run.with_transfer = q == end_ && b_.end == RecompBlockEnd::Transfer && recomp_run_transfer(form_, end_) &&
                        (!store_last || (!run.told.empty() && run.told.back().address == q - 4));
    // The run's last store is its own: it may leave the inline path, seeing the clock as it stands.
    if (!run.with_transfer && !run.told.empty() && run.told.back().address == q - 4)
        run.told.pop_back();
    if (run.with_transfer)
        tell_delay_slot();
    run.end = q;
    // A block of one straight instruction that falls into the next is a run of its own, so that the edges
    // into it and its fall may go past the run's questions.
    const bool single = at == b_.start && q == end_ && b_.end == RecompBlockEnd::FallInto && !store_last;
    return (q - at) / 4 + (run.with_transfer ? 2 : 0) >= (single ? 1u : 2u);
}

uint32_t BlockRuns::load_chain_at(uint32_t address, uint32_t &targets) const
{
    // Long enough for an epilogue restoring every saved register.
    constexpr uint32_t k_longest = 16;
    uint32_t written = 0, count = 0;
    for (uint32_t q = address; q < end_ && count < k_longest; q += 4, ++count) {
        const MipsInsn x = in(q);
        if ((x.op != MipsOp::Lw && x.op != MipsOp::Lh && x.op != MipsOp::Lhu) || x.rt() == 0 || (written & mips_bit(x.rs())) != 0)
            break;
        written |= mips_bit(x.rt());
    }
    if (count < 2)
        return 0;
    targets = written;
    return count;
}

uint32_t BlockRuns::byte_pair_at(uint32_t address) const
{
    const uint32_t second = address + 4;
    if (second >= end_ || fetch_due(second))
        return 0;
    const MipsInsn first = in(address), next = in(second);
    const auto byte_load = [](const MipsInsn &x) { return x.op == MipsOp::Lb || x.op == MipsOp::Lbu; };
    if (!byte_load(first) || !byte_load(next) || first.rt() == 0 || next.rt() == 0 || !form_.in_loop(b_.start))
        return 0;
    return second;
}

std::vector<RecompSegment> BlockRuns::segments()
{
    std::vector<RecompSegment> out;
    uint32_t p = b_.start;
    const auto single = [&](uint32_t address, uint32_t load_target) {
        RecompSegment s;
        s.first = address;
        s.end = address + 4;
        s.load_target = load_target;
        return s;
    };
    const std::set<uint32_t> &sites = form_.mod_sites;
    const auto site = sites.lower_bound(b_.start);
    if (form_.naming || (site != sites.end() && *site <= b_.last)) {
        // The BIOS form charges every instruction on its own, and so does a block with a mod instruction
        // site (no charged run or chain passes over the site's call).
        for (; p < end_; p += 4)
            out.push_back(single(p, 32));
        return out;
    }
    // The register the last load of the block wrote: the likely owner of a running load window.
    uint32_t load_target = 32;
    bool fused = false;
    uint32_t fused_target = 32;
    while (p <= end_) {
        RecompSegment run;
        if (run_at(p, fused ? fused_target : 32, run)) {
            run.fused = fused;
            run.load_target = load_target;
            transfer_done_ = run.with_transfer;
            p = run.end;
            out.push_back(std::move(run));
            fused = false;
            continue;
        }
        if (p == end_)
            break;
        const MipsInsn x = in(p);
        if (mips_class(x.op) == MipsClass::Load)
            load_target = x.rt() != 0 ? x.rt() : 32;
        else if (mips_class(x.op) == MipsClass::Cop0 || mips_class(x.op) == MipsClass::Cop2)
            load_target = 32;
        // The load before `at` takes the run that starts there, if one does: the base registers of the
        // run's stores told ahead go to `bases`.
        uint32_t bases = 0;
        const auto take_run = [&](uint32_t at) {
            RecompSegment next;
            if (!run_at(at, load_target, next))
                return false;
            for (const RecompToldStore &t : next.told)
                bases |= mips_bit(t.base);
            fused = true;
            fused_target = load_target;
            return true;
        };
        uint32_t chain_targets = 0;
        if (const uint32_t count = load_chain_at(p, chain_targets)) {
            // Word and halfword loads in a row, the last with the run after it (a chain is rare enough to
            // take it outside loops as well), unless the run's stores told ahead take their base from the
            // chain (the chain's values are written after its timing, and the run's). Two loads are a
            // chain only with a run after them.
            const uint32_t last = p + 4 * (count - 1);
            const uint32_t saved_target = load_target;
            load_target = in(last).rt();
            const bool takes = take_run(last + 4);
            if ((bases & chain_targets) == 0 && (count >= 3 || takes)) {
                RecompSegment chain = single(p, saved_target);
                chain.kind = RecompSegmentKind::LoadChain;
                chain.count = count;
                chain.end = p + 4 * count;
                chain.takes_run = takes;
                out.push_back(chain);
                p += 4 * count;
                continue;
            }
            fused = false;
            load_target = saved_target;
            bases = 0;
        }
        if (const uint32_t second = byte_pair_at(p)) {
            // Two byte loads in a row, the second with the run after it.
            load_target = in(second).rt();
            RecompSegment pair = single(p, load_target);
            pair.kind = RecompSegmentKind::BytePair;
            pair.end = p + 8;
            pair.takes_run = take_run(second + 4);
            pair.told_free = (bases & mips_bit(x.rt())) == 0;
            out.push_back(pair);
            p += 8;
            continue;
        }
        RecompSegment one = single(p, load_target);
        const bool fusable = x.op == MipsOp::Lb || x.op == MipsOp::Lbu || x.op == MipsOp::Lw || x.op == MipsOp::Lh || x.op == MipsOp::Lhu;
        if (fusable && x.rt() != 0 && form_.in_loop(b_.start))
            one.takes_run = take_run(p + 4);
        out.push_back(one);
        p += 4;
    }
    return out;
}

} // namespace

void recomp_pass_runs(RecompForm &form)
{
    for (RecompFormBlock &fb : form.blocks) {
        fb.segments = BlockRuns(form, fb, false).segments();
        if (fb.warm)
            fb.warm_segments = BlockRuns(form, fb, true).segments();
    }
}
