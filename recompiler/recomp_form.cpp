// recompiler/recomp_form.cpp — building the intermediate form of a function, and the facts about its
// code that the passes and the back end share.
#include "recompiler/recomp_form.h"

#include "recompiler/recomp_emit.h"
#include "recompiler/recomp_error.h"

#include <algorithm>
#include <tuple>

namespace {

// The kernel's word store that the runtime filters by value: a pass taken whole never holds it.
constexpr uint32_t k_filtered_store_pc = 0x00001CE4u;

RecompFormInsn decode_at(const RecompImage &image, const RecompProgram &program, uint32_t address)
{
    RecompFormInsn x;
    x.address = address;
    x.insn = mips_decode(image.word(address));
    x.kind = mips_class(x.insn.op);
    x.reads = mips_read_mask(x.insn) & ~1u;
    x.writes = mips_dest_reg(x.insn) ? mips_bit(mips_dest_reg(x.insn)) : 0u;
    x.step_mask = mips_step_mask(x.insn);
    if (x.insn.op == MipsOp::Slti && program.cull_slti.count(address))
        x.cull = RecompCull::Slti;
    else if (x.insn.op == MipsOp::Bgez && program.cull_bgez.count(address))
        x.cull = RecompCull::Bgez;
    else if (x.insn.op == MipsOp::Bltz && program.cull_bltz.count(address))
        x.cull = RecompCull::Bltz;
    return x;
}

} // namespace

const RecompFormInsn &RecompForm::insn(uint32_t address) const
{
    // The block holding the address: the last one starting at or before it (a delay slot is its block's).
    auto it = std::upper_bound(blocks.begin(), blocks.end(), address,
                               [](uint32_t a, const RecompFormBlock &b) { return a < b.start; });
    if (it != blocks.begin() && address <= (--it)->last)
        return it->insns[(address - it->start) / 4];
    recomp_fail("internal: 0x{:08X} is no instruction of the function at 0x{:08X}", address, entry);
}

const RecompFormBlock *RecompForm::block_at(uint32_t address) const
{
    const auto it = std::lower_bound(blocks.begin(), blocks.end(), address,
                                     [](const RecompFormBlock &b, uint32_t a) { return b.start < a; });
    return it != blocks.end() && it->start == address ? &*it : nullptr;
}

bool RecompForm::internal(uint32_t target) const
{
    return target >= entry && target < limit && block_at(target) != nullptr;
}

bool RecompForm::in_loop(uint32_t address) const
{
    return std::any_of(loops.begin(), loops.end(), [&](const auto &l) { return address >= l.first && address <= l.second; });
}

bool recomp_fetch_rule(uint32_t address, bool block_start)
{
    return block_start || (address & 15) == 0 || (address >= 0xA0000000u && address < 0xC0000000u);
}

uint32_t recomp_plain_store_width(MipsOp op)
{
    return op == MipsOp::Sw ? 4 : op == MipsOp::Sh ? 2 : op == MipsOp::Sb ? 1 : 0;
}

RecompForm recomp_form_build(const RecompImage &image, const RecompProgram &program, const RecompOptions &options,
                             const RecompFunction &function, const RecompBiosNaming *naming)
{
    RecompForm form;
    form.naming = naming;
    form.entry = function.entry;
    form.limit = function.limit;
    form.name = recomp_function_name(function.entry);
    form.mod_hook = function.mod_hook;
    form.resume_keys = function.resume_keys;
    form.alias_entries = function.alias_entries;
    form.switch_targets = function.switch_targets;
    form.restore_escape_sites = function.restore_escape_sites;
    form.body = function.kind == RecompFunctionKind::Body;
    form.traps = options.trap_forms == RecompTrapForms::Bios;
    for (const RecompBlock &b : function.blocks) {
        RecompFormBlock fb;
        fb.start = b.start;
        fb.last = b.last;
        fb.count = b.count;
        fb.force = b.force;
        fb.end = b.end;
        fb.next = b.next;
        for (uint32_t a = b.start; a <= b.last; a += 4) {
            fb.insns.push_back(decode_at(image, program, a));
            if (program.mod_instruction_sites.count(a))
                form.mod_sites.insert(a);
        }
        // A plain fall-through at the end of the range may call the function there directly: the one an
        // entry row of the game dispatch names.
        if (b.end == RecompBlockEnd::FallOut)
            if (const RecompRow *row = program.row_at(b.next); row && row->resume == 0)
                fb.fall_function = row->function;
        if (b.end == RecompBlockEnd::Untranslatable)
            fb.untranslated_word = image.word(b.next);
        fb.after_call = b.start - 8 >= function.entry && mips_class(mips_decode(image.word(b.start - 8)).op) == MipsClass::JumpLink;
        form.blocks.push_back(std::move(fb));
    }
    // The return points a call round may go on at: where this function's own row resumes it.
    for (const uint32_t back : function.resume_keys)
        if (const RecompRow *row = program.row_at(back); row && row->resume == back && row->function == form.name)
            form.round_points.insert(back);
    for (RecompFormBlock &fb : form.blocks) {
        const RecompFormBlock &b = fb;
        switch (b.end) {
        case RecompBlockEnd::FallInto:
            fb.edges.push_back({RecompEdgeKind::Fall, b.next, form.internal(b.next)});
            break;
        case RecompBlockEnd::FallOut: case RecompBlockEnd::Untranslatable:
            fb.edges.push_back({RecompEdgeKind::Exit, b.next, false});
            break;
        case RecompBlockEnd::Transfer: {
            const uint32_t site = b.last - 4;
            const MipsInsn in = fb.insns[(site - b.start) / 4].insn;
            uint32_t target = 0;
            switch (mips_class(in.op)) {
            case MipsClass::Branch: case MipsClass::BranchLink:
                target = mips_branch_target(in, site);
                fb.edges.push_back({RecompEdgeKind::Branch, target, form.internal(target)});
                fb.edges.push_back({RecompEdgeKind::Fall, site + 8, form.internal(site + 8)});
                break;
            case MipsClass::Jump:
                target = mips_jump_target(in, site);
                fb.edges.push_back({RecompEdgeKind::Branch, target, form.internal(target)});
                break;
            case MipsClass::JumpLink: case MipsClass::JumpRegLink:
                fb.edges.push_back({RecompEdgeKind::CallReturn, site + 8, form.internal(site + 8)});
                break;
            default:
                if (const auto cases = function.switch_targets.find(site); cases != function.switch_targets.end())
                    for (uint32_t t : cases->second)
                        fb.edges.push_back({RecompEdgeKind::Branch, t, form.internal(t)});
                fb.edges.push_back({RecompEdgeKind::Exit, 0, false});
                break;
            }
            if (target != 0 && target <= b.start && form.internal(target) &&
                (mips_class(in.op) == MipsClass::Branch || mips_class(in.op) == MipsClass::Jump))
                form.loops.emplace_back(target, b.start);
            break;
        }
        }
    }
    for (RecompFormBlock &fb : form.blocks)
        fb.in_loop = form.in_loop(fb.start);
    return form;
}

bool recomp_run_member(const RecompForm &form, uint32_t address)
{
    const RecompFormInsn &x = form.insn(address);
    switch (x.kind) {
    case MipsClass::AluReg: case MipsClass::Shift: case MipsClass::Lui: case MipsClass::MoveToHiLo:
    case MipsClass::Store:
        return true;
    case MipsClass::AluImm: return x.cull == RecompCull::None;
    default: return false;
    }
}

bool recomp_run_transfer(const RecompForm &form, uint32_t address)
{
    const RecompFormInsn &x = form.insn(address);
    switch (x.kind) {
    case MipsClass::Branch:
        return x.cull == RecompCull::None && recomp_run_member(form, address + 4);
    case MipsClass::BranchLink: case MipsClass::Jump: case MipsClass::JumpLink: case MipsClass::JumpReg:
    case MipsClass::JumpRegLink:
        return recomp_run_member(form, address + 4);
    default: return false;
    }
}

bool recomp_registers_only(const RecompForm &form, uint32_t first, uint32_t end, bool with_transfer)
{
    for (uint32_t a = first; a < end + (with_transfer ? 8 : 0); a += 4) {
        if (with_transfer && a == end)
            continue;
        const RecompFormInsn &x = form.insn(a);
        switch (x.kind) {
        case MipsClass::AluReg: case MipsClass::Shift: case MipsClass::Lui: break;
        case MipsClass::Store:
            if (recomp_plain_store_width(x.insn.op) == 0)
                return false;
            break;
        case MipsClass::AluImm:
            if (x.cull != RecompCull::None)
                return false;
            break;
        default: return false;
        }
    }
    return true;
}

// A BNE back edge on a register stepped by one against one the block leaves, and every access's base a
// register that only steps by constants (ADDIU of itself), so that an access is its base's value at the
// head plus a constant, then its base's step each pass.
RecompWholeLoop recomp_whole_loop(const RecompForm &form, const RecompFormBlock &block, uint32_t from,
                                  std::vector<RecompLoopAccess> accesses, uint32_t written)
{
    RecompWholeLoop loop;
    const RecompFormBlock &b = block;
    if (b.end != RecompBlockEnd::Transfer)
        return loop;
    const uint32_t site = b.last - 4;
    const MipsInsn branch = form.insn(site).insn;
    if (branch.op != MipsOp::Bne)
        return loop;
    // The steps by register, and those before the branch's read of its own (the delay slot's come after).
    int32_t step[32] = {}, before[32] = {};
    for (uint32_t a = from; a <= b.last; a += 4) {
        if (a == site)
            continue;
        const MipsInsn in = form.insn(a).insn;
        if (in.op == MipsOp::Addiu && in.rs() == in.rt()) {
            // (Register 0 keeps its zero.)
            if (in.rt() != 0) {
                step[in.rt()] += int32_t(in.simm());
                if (a < site)
                    before[in.rt()] += int32_t(in.simm());
            }
            continue;
        }
        if (const uint32_t width = recomp_plain_store_width(in.op)) {
            if (width == 4 && a == k_filtered_store_pc)
                return loop;
            accesses.push_back({in.rs(), step[in.rs()] + int32_t(in.simm()), width, true});
            continue;
        }
        switch (mips_class(in.op)) {
        case MipsClass::AluReg: case MipsClass::Shift: written |= mips_bit(in.rd()); break;
        case MipsClass::AluImm: case MipsClass::Lui: written |= mips_bit(in.rt()); break;
        default: return loop;
        }
    }
    written &= ~1u;
    uint32_t counter = branch.rs(), limit = branch.rt();
    if (step[limit] != 0)
        std::swap(counter, limit);
    if (step[limit] != 0 || ((mips_bit(counter) | mips_bit(limit)) & written) != 0 || counter == 0 ||
        (step[counter] != 1 && step[counter] != -1))
        return loop;
    std::set<std::tuple<uint32_t, int32_t, uint32_t>> asked;
    std::stable_sort(accesses.begin(), accesses.end(), [](const RecompLoopAccess &l, const RecompLoopAccess &r) { return l.store > r.store; });
    for (const RecompLoopAccess &m : accesses) {
        if ((mips_bit(m.base) & written) != 0 || step[m.base] < -128 || step[m.base] > 128)
            return loop;
        if (asked.insert({m.base, m.offset, m.width}).second)
            loop.spans.push_back(m);
        loop.steps[m.base] = step[m.base];
    }
    loop.found = true;
    loop.counter = counter;
    loop.limit = limit;
    loop.step = step[counter];
    loop.before = uint32_t(before[counter]);
    return loop;
}

// Loops: a block that loops on itself through its own back edge may go on at its warm copy, which leaves
// out the fetches of its own words: the pass before fetched them all, its lines are distinct in the cache
// and nothing in it could change a tag (no coprocessor or runtime hook, and a pass whose stores were all
// told plain, so none reached the isolated cache), so each one is a hit, which changes nothing.
void recomp_pass_loops(RecompForm &form)
{
    if (form.naming)
        return;
    for (RecompFormBlock &fb : form.blocks) {
        const RecompFormBlock &b = fb;
        if (b.end != RecompBlockEnd::Transfer || b.last > 0x9FFFFFFFu || (b.last & ~15u) - (b.start & ~15u) >= 4096)
            continue;
        const auto hook = form.mod_sites.lower_bound(b.start);
        if (hook != form.mod_sites.end() && *hook <= b.last)
            continue;
        const uint32_t site = b.last - 4;
        const RecompFormInsn &transfer = form.insn(site);
        if (transfer.kind == MipsClass::Branch) {
            if (transfer.cull != RecompCull::None || mips_branch_target(transfer.insn, site) != b.start)
                continue;
        } else if (transfer.kind != MipsClass::Jump || mips_jump_target(transfer.insn, site) != b.start) {
            continue;
        }
        bool ok = true;
        for (const RecompFormInsn &x : fb.insns) {
            if (x.address == site)
                continue;
            switch (x.kind) {
            case MipsClass::AluReg: case MipsClass::Lui: case MipsClass::Shift: case MipsClass::MulDiv:
            case MipsClass::MoveFromHiLo: case MipsClass::MoveToHiLo: case MipsClass::Load:
                break;
            case MipsClass::AluImm:
                ok = ok && x.cull == RecompCull::None;
                break;
            case MipsClass::Store: ok = ok && recomp_plain_store_width(x.insn.op) != 0; break;
            default: ok = false; break;
            }
        }
        if (!ok)
            continue;
        fb.warm = true;
        // The register the pass's last load wrote, when a step follows it: the window its back edge leaves.
        for (const RecompFormInsn &x : fb.insns)
            if (x.kind == MipsClass::Load)
                fb.warm_window = x.address == b.last || x.insn.rt() == 0 ? 32 : x.insn.rt();
    }
}

void RecompFormStats::add(const RecompFormStats &o)
{
    functions += o.functions;
    blocks += o.blocks;
    instructions += o.instructions;
    lines += o.lines;
    runs += o.runs;
    chains += o.chains;
    pairs += o.pairs;
    warm_loops += o.warm_loops;
    whole_loops += o.whole_loops;
    copies += o.copies;
    warm_bodies += o.warm_bodies;
    steady_bodies += o.steady_bodies;
    exit_bodies += o.exit_bodies;
    whole_bodies += o.whole_bodies;
    for (const auto &[kind, n] : o.labels)
        labels[kind] += n;
}
