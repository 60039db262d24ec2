// recompiler/recomp_cpp_loops.cpp — warm loop passes taken whole: a loop whose count is known at its head
// runs its passes on registers kept in locals, with neither clock nor check, and commits them at once.
#include "recompiler/recomp_cpp_function.h"

namespace recomp_cpp {

// The head of a loop's passes taken whole (see recomp_whole_loop): the count of passes taken at once (at
// most k_pair_loop_passes; with `whole` all of them or none) and the head of the road's test in `passes`,
// and the test of the accesses' spans (psx_compiled_loop_span) in `spans`.
void FunctionEmitter::whole_loop_text(const RecompWholeLoop &loop, bool whole, std::string &passes, std::string &spans) const
{
    spans.clear();
    for (const RecompLoopAccess &m : loop.spans)
        spans += fmt::format(" && psx_compiled_loop_span<{}u, {}, {}>({} + 0x{:X}u, passes)", m.width, loop.steps.at(m.base),
                             m.store ? "true" : "false", context_gpr(m.base), uint32_t(m.offset));
    passes = fmt::format("    const uint32_t count = uint32_t((ctx->gpr[{}] - ctx->gpr[{}] - 0x{:X}u) * 0x{:X}u + 1u);\n", loop.limit,
                         loop.counter, loop.before, uint32_t(loop.step));
    // A longer loop goes on at its warm copy after the most passes, or, with `whole`, not at all.
    passes += whole ? fmt::format("    const uint32_t passes = count;\n    if (passes - 1u < {}u && ", k_pair_loop_passes)
                    : fmt::format("    const uint32_t passes = count - 1u < {0}u ? count : {0}u;\n    if (", k_pair_loop_passes);
}

// The text the printer gives for `print`, taken out of the pieces again (deferred edges resolved).
std::string FunctionEmitter::capture(const std::function<void()> &print)
{
    const size_t from = pieces_.size();
    // A copy of code printed already: its comments stand there.
    const bool comments = std::exchange(comments_, false);
    print();
    comments_ = comments;
    std::string text;
    for (size_t i = from; i < pieces_.size(); ++i)
        if (!pieces_[i].dropped && !pieces_[i].label)
            text += pieces_[i].deferred != Deferred::None ? resolve(pieces_[i]) : pieces_[i].text;
    pieces_.resize(from);
    return text;
}

// Whether a warm copy's run `seg` (ending in its back edge) may be taken pass by pass with its registers
// in locals: register steps and stores told plain alone (its delay slot's too), a BNE back edge whose fall
// stays in the function.
bool FunctionEmitter::whole_pass_run(const RecompFormBlock &b, const RecompSegment &seg) const
{
    if (!seg.with_transfer || b.end != RecompBlockEnd::Transfer || !internal(b.last + 4))
        return false;
    const MipsInsn branch = form_.insn(seg.end).insn;
    if (branch.op != MipsOp::Bne)
        return false;
    for (uint32_t a = seg.first; a <= seg.end + 4; a += 4) {
        if (a == seg.end)
            continue;
        const MipsInsn in = form_.insn(a).insn;
        switch (mips_class(in.op)) {
        case MipsClass::AluReg: case MipsClass::Shift: case MipsClass::Lui: break;
        case MipsClass::AluImm:
            if (form_.insn(a).cull != RecompCull::None)
                return false;
            break;
        case MipsClass::Store: {
            const bool told = a == seg.end + 4 ? seg.slot.address == a
                                               : std::any_of(seg.told.begin(), seg.told.end(), [&](const RecompToldStore &t) { return t.address == a; });
            if (!told)
                return false;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// The passes taken whole: `read` (the head's loads, in locals), then the run `seg`'s charged copy up to
// its branch's condition, once a pass on registers kept in locals (the branch is taken at every pass but
// the last of a whole count), then `commit` and the fall's quiet edge, or, were the branch still taken,
// `again`. `named` are the registers the pass names besides the run's.
std::string FunctionEmitter::whole_passes(const RecompFormBlock &b, const RecompSegment &seg, const std::string &read, uint32_t named,
                                          const std::string &commit, const std::string &again, const std::string &ahead)
{
    for (uint32_t a = seg.first; a <= seg.end + 4; a += 4) {
        const RecompFormInsn &x = form_.insn(a);
        named |= x.reads | x.writes;
    }
    named &= ~1u;
    std::string keep, back;
    for (uint32_t r = 1; r < 32; ++r)
        if (named >> r & 1u) {
            keep += fmt::format(" uint32_t r{0} = ctx->gpr[{0}];", r);
            back += fmt::format(" ctx->gpr[{0}] = r{0};", r);
        }
    const std::string body = capture([&] {
        const bool was_exact = exact_;
        exact_ = false;
        whole_ = true;
        tell(seg);
        for (uint32_t a = seg.first; a < seg.end; a += 4)
            emit_instruction(a, a == b.start);
        emit_comment(seg.end);
        const MipsInsn in = form_.insn(seg.end).insn;
        line("{{ const uint32_t x = {}, y = {};", gpr(in.rs()), gpr(in.rt()));
        emit_instruction(seg.end + 4, false);
        line("const bool taken = x != y;");
        clear_told();
        whole_ = false;
        exact_ = was_exact;
    });
    // The fall's quiet edge, as the charged copy makes it.
    const std::string fall = capture([&] {
        const RunShape shape = run_shape(b, seg.first, seg.end, seg.with_transfer, seg.load_target);
        clear_road_ = shape.clear;
        clear_mask_ = shape.mask;
        exact_ = false;
        edge("", b.last + 4, true, "");
        exact_ = true;
        clear_road_ = false;
        clear_mask_ = 0;
    });
    return fmt::format("    // Precision reports are off on this road.\n"
                       "    const int32_t pgxp = 0;\n"
                       "   {}\n"
                       "    uint32_t done = 0;\n"
                       "    bool more = false;\n"
                       "{}"
                       "    do {{\n"
                       "{}{}"
                       "    more = taken;\n"
                       "    }}\n"
                       "    }} while (++done < passes);\n"
                       "   {}\n"
                       "    {}\n"
                       "    if (more) {}\n"
                       "{}",
                       keep, ahead, read, body, back, commit, again, fall);
}

// A pair loop whose passes trade the bytes of two spans: LBU X, A; LBU Y, B; then A and B stepped by one
// and Y stored where X was loaded and X where Y was, with the back edge alone besides. Its passes taken
// whole on the road's registers kept in locals, the stores counted and the last store's pc left as the
// passes leave them, ahead of their loop, which takes every other case (psx_compiled_swap_span). Empty
// for any other block.
std::string FunctionEmitter::swap_passes(const RecompFormBlock &b, const RecompSegment &run) const
{
    const MipsInsn first = form_.insn(b.start).insn, second = form_.insn(b.start + 4).insn;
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
        const MipsInsn in = form_.insn(a).insn;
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
    // What a pass counts of its stores, and the pc of the last one, the one it notes with precision reports
    // off (on this road).
    const uint32_t counted = uint32_t(run.told.size()) + (run.slot.address ? 1u : 0u);
    return fmt::format("    if (psx_compiled_swap_span(r{0} + 0x{2:X}u, r{1} + 0x{3:X}u, passes, r{4}, r{5})) {{\n"
                       "    r{0} += passes; r{1} += passes; done = passes;\n"
                       "    g_guest_store_count += {6}u * passes; g_debug_last_store_pc = {7};\n"
                       "    }} else\n",
                       ba, bb, first.simm(), second.simm(), x, y, counted, hex(run.last_store));
}

// The first-pass road's passes taken whole, ahead of its own first pass (see recomp_whole_loop): when their
// end is short of the next service and of the gate (psx_compiled_pair_loop_ready) and their accesses plain
// RAM, they run with neither clock nor check and are committed at once; then the fall's quiet edge, or the
// warm copy's entry, which times the pass after. Every other case is the road's own first pass below.
std::string FunctionEmitter::pair_loop(const HeadRoad &x, uint32_t address)
{
    const RecompFormBlock &fb = *form_.block_at(address);
    const RecompFormBlock &b = fb;
    if (x.loop_read.empty() || fb.warm_segments.size() != 2 || !fb.warm_segments[1].fused || !whole_pass_run(b, fb.warm_segments[1]))
        return {};
    const MipsInsn first = form_.insn(address).insn, second = form_.insn(address + 4).insn;
    const RecompWholeLoop loop =
        recomp_whole_loop(form_, fb, address + 8, {{first.rs(), int32_t(first.simm()), 1, false}, {second.rs(), int32_t(second.simm()), 1, false}},
                          mips_bit(first.rt()) | mips_bit(second.rt()));
    if (!loop.found)
        return {};
    std::string passes, spans;
    whole_loop_text(loop, true, passes, spans);
    const uint32_t named = mips_bit(first.rs()) | mips_bit(second.rs()) | mips_bit(first.rt()) | mips_bit(second.rt());
    const std::string text = whole_passes(b, fb.warm_segments[1], x.loop_read + "\n", named, x.loop_commit + "\n    ran = true;",
                                          fmt::format("goto W_{:08X};", address), swap_passes(b, fb.warm_segments[1]));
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
// to its back edge: its passes taken whole at its entry (see recomp_whole_loop), when the run would go at
// each (psx_compiled_run_loop_ready), their end is short of the next service and of the gate, and their
// accesses plain RAM; then the fall's quiet edge, or the warm copy's entry again. Every other case is the
// copy as it is.
std::string FunctionEmitter::run_loop(const RecompFormBlock &b)
{
    const RecompFormBlock &fb = *form_.block_at(b.start);
    if (fb.warm_segments.empty())
        return {};
    const RecompSegment &seg = fb.warm_segments.front();
    if (seg.kind != RecompSegmentKind::Run || seg.first != b.start || seg.fused || seg.load_target < 32 ||
        after_call_run(b, seg.first, seg.load_target) || !whole_pass_run(b, seg))
        return {};
    tell(seg);
    const bool commits = run_commits(seg.end);
    clear_told();
    if (!commits)
        return {};
    const RecompWholeLoop loop = recomp_whole_loop(form_, fb, b.start, {}, 0);
    if (!loop.found)
        return {};
    std::string passes, spans;
    whole_loop_text(loop, false, passes, spans);
    const RunShape shape = run_shape(b, seg.first, seg.end, seg.with_transfer, seg.load_target);
    const std::string args = fmt::format("{}u, 0x{:X}u, 32u, 0u, 0u", shape.count, shape.mask);
    const std::string text = whole_passes(b, seg, "", 0, fmt::format("psx_compiled_run_loop_commit<{}>(ctx, done);\n    blocked = 0;", args),
                                          fmt::format("goto W_{:08X};", b.start), "");
    whole_bodies_ += run_instructions(seg);
    return fmt::format("    {{\n"
                       "{}"
                       "!exact && !pgxp && psx_compiled_run_loop_ready<{}u>(ctx, blocked, passes){}) {{\n"
                       "{}"
                       "    }}\n"
                       "    }}\n",
                       passes, shape.count, spans, text);
}

} // namespace recomp_cpp
