// recompiler/recomp_cpp_function.cpp — a compiled function from its form: its head and entry switch, its
// blocks and their runs, its edges, and the entries printed after its last block.
#include "recompiler/recomp_cpp_function.h"

#include <cctype>

namespace recomp_cpp {

// The instructions of a run: its straight ones, and the transfer with its delay slot when it takes them.
uint64_t run_instructions(const RecompSegment &seg)
{
    return (seg.end - seg.first) / 4 + (seg.with_transfer ? 2 : 0);
}

bool is_label_line(std::string_view line)
{
    size_t n = 0;
    while (n < line.size() && (std::isalnum(uint8_t(line[n])) || line[n] == '_'))
        ++n;
    const std::string_view rest(line.data() + n, line.size() - n);
    return n > 0 && !std::isdigit(uint8_t(line[0])) && (rest == ":" || rest == ":;");
}

std::string indent_text(std::string_view text, int &depth, uint64_t *lines)
{
    std::string out;
    while (!text.empty()) {
        size_t end = 0;
        while (end < text.size() && text[end] != '\n')
            ++end;
        std::string_view line(text.data(), end);
        text.remove_prefix(std::min(end + 1, text.size()));
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (lines)
            ++*lines;
        // The braces of the line (guest disassembly has none, and the printer prints no literal holding one).
        int closing = 0, net = 0;
        bool leading = true;
        for (const char c : line) {
            if (c == '}')
                --net, closing += leading;
            else if (c == '{')
                ++net, leading = false;
            else if (c != ' ')
                leading = false;
        }
        const int level = is_label_line(line) ? 0 : std::max(depth - closing, 0);
        if (!line.empty())
            out.append(size_t(4 * level), ' ');
        out.append(line);
        out += '\n';
        depth = std::max(depth + net, 0);
    }
    return out;
}

RecompFormStats FunctionEmitter::stats(const std::string &text) const
{
    RecompFormStats st;
    st.functions = 1;
    st.blocks = form_.blocks.size();
    // Each copy of a block prints every instruction once, and a run of its pieces once more (its exact
    // copy beside the charged one).
    const auto count = [&st](const std::vector<RecompSegment> &segments) {
        for (const RecompSegment &seg : segments) {
            st.runs += seg.kind == RecompSegmentKind::Run;
            st.chains += seg.kind == RecompSegmentKind::LoadChain;
            st.pairs += seg.kind == RecompSegmentKind::BytePair;
            if (seg.kind == RecompSegmentKind::Run)
                st.copies += run_instructions(seg);
        }
    };
    for (const RecompFormBlock &fb : form_.blocks) {
        st.instructions += fb.insns.size();
        count(fb.segments);
        for (const auto &[used, bodies] : {std::pair{&warm_used_, &st.warm_bodies}, std::pair{&steady_used_, &st.steady_bodies}})
            if (used->count(fb.start)) {
                *bodies += fb.insns.size();
                count(fb.warm_segments);
            }
    }
    // A quiet branch into an exit block prints that block's lead run again, with the exit.
    for (const auto &[address, clear] : exits_)
        st.exit_bodies += clear_entries_.at(address).count;
    st.warm_loops = warm_used_.size();
    st.whole_loops = whole_loops_;
    st.whole_bodies = whole_bodies_;
    st.lines = uint64_t(std::count(text.begin(), text.end(), '\n'));
    st.labels = printed_labels_;
    return st;
}

std::string FunctionEmitter::resolve(const Piece &p)
{
    const uint32_t address = p.address;
    const auto x = clear_entries_.find(address);
    const bool known = x != clear_entries_.end();
    switch (p.deferred) {
    case Deferred::ClearEdge:
        if (!known)
            return p.text + fmt::format("goto L_{:08X};", address) + p.suffix;
        // The target's lead run charged from the state the edge leaves, past its test; else its label.
        return p.text +
               fmt::format("if (__builtin_expect({}psx_compiled_run_clear<{}u, 0x{:X}u{}>(ctx), 1)) {{ blocked = 0; goto R_{:08X}; }} goto L_{:08X};",
                           x->second.asks, x->second.count, x->second.mask & ~p.mask, x->second.commit ? ", true" : "", address, address) +
               p.suffix;
    case Deferred::FallEdge:
        // The lead run of the block the run falls into taken past its test; else, as a fall with no fall
        // entry there, on with the block's own fall after its copies.
        if (const auto fall = fall_entries_.find(address); fall != fall_entries_.end())
            return p.text + fall->second + p.suffix;
        if (head_used_.count(address))
            return p.text + fmt::format("goto H_{:08X};", address) + p.suffix;
        return {};
    case Deferred::ExitFold: {
        if (!known || x->second.exit.empty())
            return {};
        const uint32_t clear = x->second.mask & ~p.mask;
        exits_.insert({address, clear});
        return p.text +
               fmt::format("if (__builtin_expect({}psx_compiled_branch_exit<{}u>(blocked), 1)) goto X_{:08X}_{:X};",
                           x->second.asks, x->second.count, address, clear) +
               p.suffix;
    }
    case Deferred::RoundBack: {
        // The lead run from a quiet exit's state, every counter of its steps asked or cleared; the precision
        // switch read again (the call ran code that may change it); the exact switch asked unless the call's
        // copy was the charged one.
        if (!known)
            return {};
        const std::string asks = (p.exact ? "!exact && " : "") + x->second.asks;
        return p.text +
               fmt::format("pgxp = psx_compiled_pgxp_active();\n"
                           "if (__builtin_expect({}psx_compiled_run_back<{}u, 0x{:X}u{}>(ctx), 1)) {{ blocked = 0; goto R_{:08X}; }}",
                           asks, x->second.count, x->second.mask,
                           x->second.commit ? ", true" : "", address) +
               p.suffix;
    }
    case Deferred::PassQuiet:
        return p.text +
               (head_context_ ? "psx_compiled_branch_quiet(ctx, blocked)" : "psx_compiled_branch_quiet_pass(ctx, warm_clock, warm_step)") +
               p.suffix;
    case Deferred::PassAgain:
        return p.text +
               (head_context_ ? fmt::format("goto W_{:08X};", address) : fmt::format("if (again) goto S_{0:08X}; else goto W_{0:08X};", address)) +
               p.suffix;
    case Deferred::None: break;
    }
    return p.text;
}

void FunctionEmitter::go(uint32_t next)
{
    if (!internal(next)) {
        emit_flush_exit(hex(next));
        return;
    }
    if (fused_branch(next, next)) {
        if (asks_again(comes_again(next)))
            line("again = psx_compiled_warm_kept<{}u>(ctx);", warm_window_);
        else if (!comes_again(next))
            emit_exit_fold("", next);
        quiet_line(comes_again(next));
        edge(fmt::format("psx_compiled_branch_rest(ctx, left, {}); ", hex(next)), next, false, "");
        line("}}");
        edge("", next, true, "");
        return;
    }
    line("{}", flush());
    line("{}(ctx, {});", check(), hex(next));
    edge("", next, false, "");
}

void FunctionEmitter::edge(const std::string &before, uint32_t next, bool quiet, const std::string &after)
{
    if (!internal(next)) {
        line("{}ctx->pc = {}; {}{}", before, hex(next), plain_exit(), after);
        return;
    }
    if (!quiet) {
        line("{}{}{}", before, goto_label(next), after);
        return;
    }
    const std::string text = goto_quiet(next);
    if (text.empty())
        deferred(Deferred::ClearEdge, before, next, clear_mask_, after + "\n");
    else if (text == "again")
        deferred(Deferred::PassAgain, before, next, 0, after + "\n");
    else
        line("{}{}{}", before, text, after);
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
            emit_exit_fold("if (taken) ", taken);
            emit_exit_fold("if (!taken) ", fall);
        }
        quiet_line(comes_again(taken) || comes_again(fall));
        edge(fmt::format("if (taken) {{ psx_compiled_branch_rest(ctx, left, {}); ", hex(taken)), taken, false, " }");
        edge(fmt::format("psx_compiled_branch_rest(ctx, left, {}); ", hex(fall)), fall, false, "");
        line("}}");
        edge("if (taken) { ", taken, true, " }");
        edge("", fall, true, "");
        return;
    }
    line("{}", flush());
    line("{}(ctx, taken ? {} : {});", check(), hex(taken), hex(fall));
    edge("if (taken) { ", taken, false, " }");
    edge("", fall, false, "");
}

std::string FunctionEmitter::emit()
{
    const bool has_resume = !form_.resume_keys.empty() && (!naming_ || naming_->in_table);
    std::string head;
    if (naming_) {
        head = fmt::format("void {}(CPUState *ctx)\n{{\n", naming_->function_name(form_.entry));
        head += "    g_psx_cyc_bb_defer += 1;\n";
        head += fmt::format("    g_psx_last_fn_entry = {};\n",
                            hex(naming_->in_table ? naming_->key(form_.entry) : form_.entry));
    } else if (body_) {
        head = fmt::format("void {}(CPUState *{})\n{{\n", recomp_body_name(form_.entry), context_param() + ", uint32_t entry");
    } else {
        head = fmt::format("void {}(CPUState *{})\n{{\n", recomp_function_name(form_.entry), context_param());
        head += "    g_psx_cyc_bb_defer += 1;\n";
    }
    // Whether precision reports go out, settled at the head of every block.
    // and whether cycle charges must leave the batch path, settled there and after every runtime call.
    head += "[[maybe_unused]] int32_t pgxp = 0; [[maybe_unused]] uint64_t blocked = 1;\n";
    // Whether blocks run their exact per-instruction path: the switch itself, read where it is asked, so that
    // nothing holds it across the function (only tests change it, never while guest code runs).
    if (!naming_)
        head += "[[maybe_unused]] const int32_t &exact = g_psx_compiled_exact; [[maybe_unused]] bool ran = false;\n";
    // The function's further locals come next (known once its blocks are printed), then the rest of its head.
    std::string head_rest;
    // Game code with the slicer off enters its blocks past their heads: the depth was raised just now, so
    // the charge mode is the mode word's alone.
    const bool quiet_entry = !naming_ && !body_;
    bool resume_gaps = false;
    if (has_resume) {
        std::string text = "    if (const uint32_t resume = ctx->pc) {\n        ctx->pc = 0;\n";
        if (quiet_entry)
            text += "        const bool quiet = g_psx_precise_slice == 0;\n        blocked = psx_compiled_entry_blocked();\n";
        // Game code with enough cases close enough together jumps through a table of its labels by the word
        // offset from the first case, its two low bits rotated to the top: no other address matches a case, and
        // the table's gaps and every address past it go on to the start, as a switch's default would. With
        // slicing on a case offers its block to the slicer first.
        const auto [low, high] = std::minmax_element(form_.resume_keys.begin(), form_.resume_keys.end());
        const uint32_t first = *low;
        const size_t cases = form_.resume_keys.size();
        const bool indexed = quiet_entry && cases >= 5 && (*high - first) / 4 < 8 * cases;
        if (indexed) {
            const uint32_t slots = (*high - first) / 4 + 1;
            std::vector<uint32_t> targets(slots, 0);
            for (uint32_t k : form_.resume_keys)
                targets[(k - first) / 4] = k;
            const bool gaps = std::find(targets.begin(), targets.end(), 0u) != targets.end();
            text += "        static const void *const k_resume[] = {";
            for (uint32_t i = 0; i < slots; ++i) {
                if (targets[i])
                    quiet_used_.insert(targets[i]);
                text += fmt::format("{}{}", i ? ", " : "", targets[i] ? fmt::format("&&L_{:08X}", targets[i]) : std::string("&&resume_none"));
            }
            text += "};\n";
            text += fmt::format("        const uint32_t at = resume - {};\n", hex(first));
            text += fmt::format("        if (const uint32_t index = at >> 2 | at << 30; __builtin_expect(quiet, 1) && index < {}u) "
                                "goto *k_resume[index];\n",
                                slots);
            if (gaps)
                resume_gaps = true;
        }
        text += "        switch (resume) {\n";
        for (uint32_t k : form_.resume_keys) {
            if (naming_) {
                used_.insert(k);
                text += fmt::format("        case {}: goto L_{:08X};\n", hex(naming_->rom_form(k)), k);
            } else if (indexed || !quiet_entry) {
                text += fmt::format("        case {}: {}\n", hex(k), enter(k));
            } else {
                text += fmt::format("        case {}: if (!__builtin_expect(quiet, 1) && {}) {{ {} }} {}\n", hex(k), enter_call(k), plain_exit(),
                                    goto_quiet_label(k));
            }
        }
        text += "        default: break;\n        }\n    }\n";
        if (resume_gaps)
            text += "resume_none:\n";
        head_rest += text;
    }
    if (naming_) {
        // The key was written before the entry switch.
    } else if (body_) {
        std::string text = "    switch (entry) {\n";
        for (uint32_t a : form_.alias_entries)
            text += fmt::format("    case {}: {}\n", hex(a), enter(a));
        text += "    default: return;\n    }\n";
        head_rest += text;
    } else {
        head_rest += fmt::format("    g_psx_last_fn_entry = {};\n", hex(form_.entry));
        if (form_.mod_hook)
            head_rest += fmt::format("    if (psx_mod_function_entry(ctx, {}) != 0) {{ psx_cyc_bb_defer_end(); return; }}\n",
                                hex(form_.entry));
        else if ((form_.block_at(form_.entry) != nullptr))
            head_rest += fmt::format("    if (__builtin_expect(g_psx_precise_slice == 0, 1)) {{ blocked = psx_compiled_entry_blocked(); {} }}\n",
                                     goto_quiet_label(form_.entry));
        // Else on into the first block, with its offer to the slicer.
        if (!form_.blocks.empty())
            head_rest += enter_offer(form_.blocks.front().start) + "\n";
    }

    for (const RecompFormBlock &b : form_.blocks)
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
    for (const RecompFormBlock &b : form_.blocks)
        if (warm_used_.count(b.start)) {
            const size_t at = pieces_.size();
            emit_block(b, true);
            if (std::string text = run_loop(b); !text.empty())
            {
                whole_runs[at] = std::move(text);
                ++whole_loops_;
            }
            copies[at] = {pieces_.size(), b.start, true};
        }
    for (const RecompFormBlock &b : form_.blocks)
        if (steady_used_.count(b.start)) {
            const size_t at = pieces_.size();
            emit_block(b, true, true);
            copies[at] = {pieces_.size(), b.start, false};
        }

    // The falls of charged runs into a warm loop's block with no fall entry of its own take the head's
    // first-pass road where it has one.
    for (const uint32_t address : fall_clear_used_)
        if (!fall_entries_.count(address) && head_roads_.count(address))
            head_used_.insert(address);
    for (const uint32_t address : back_used_)
        if (clear_entries_.count(address))
            clear_used_.insert(address);
    // A label the function holds: printed where something goes to it, at the margin, and counted.
    const auto label_text = [&](char kind, const std::string &name, const char *end = ":") {
        ++printed_labels_[kind];
        return fmt::format("{}_{}{}\n", kind, name, end);
    };
    const auto piece_text = [&](size_t i) {
        const Piece &p = pieces_[i];
        if (p.dropped)
            return std::string();
        if (p.deferred != Deferred::None) {
            int depth = p.depth;
            return indent_text(resolve(p), depth);
        }
        if (p.lead)
            return clear_used_.count(p.address) || fall_clear_used_.count(p.address) ? label_text('R', fmt::format("{:08X}", p.address), ":;")
                                                                                     : std::string();
        if (!p.label)
            return p.text;
        // A game block's label is the one past its offer to the slicer; a BIOS block has only its head.
        if ((p.again ? again_used_ : p.mid ? mid_used_ : p.quiet ? quiet_used_ : used_).count(p.address))
            return label_text(p.again ? 'V' : p.mid ? 'M' : 'L', fmt::format("{:08X}", p.address));
        return std::string();
    };
    // The function's further locals: the registers the warm copies keep; whether a warm copy's pass left
    // the state its head asks, read at the back edge before the commit (which may call out); the clock a pass
    // its head timed whole carries, with the first pass's step.
    uint32_t locals = 0;
    for (const auto &[at, copy] : copies)
        locals |= kept_set(copy.block);
    std::string locals_text;
    for (uint32_t r = 1; r < 32; ++r)
        if (locals & (1u << r))
            locals_text += fmt::format("uint32_t w{} = 0;\n", r);
    locals_text += std::string(again_var_ ? "bool again = false;\n" : "") + (pass_used_ ? "uint64_t warm_clock = 0, warm_step = 0;\n" : "");
    int depth = 0;
    std::string out = indent_text(head, depth);
    out += indent_text(locals_text, depth);
    out += indent_text(head_rest, depth);
    for (size_t i = 0; i < pieces_.size(); ++i) {
        out += piece_text(i);
        if (const auto whole = whole_runs.find(i); whole != whole_runs.end()) {
            int level = 1;
            out += indent_text(whole->second, level);
        }
    }
    // After the last block, which never falls through: the head entries, whose copies of warm passes may
    // hold edges to clear entries.
    for (const uint32_t address : head_used_) {
        const HeadRoad &x = head_roads_.at(address);
        // A pass its head times whole: this copy's head bounded no pass, so its back edge makes the whole
        // check and goes on at the warm copy's entry, which times the next pass.
        std::string pass;
        head_context_ = true;
        for (size_t i = x.from; i < x.to; ++i)
            if (!pieces_[i].dropped)
                pass += pieces_[i].deferred != Deferred::None ? resolve(pieces_[i]) : pieces_[i].text;
        head_context_ = false;
        // The road reads the registers its warm copy keeps from their locals, taken here.
        const uint32_t kept = kept_set(address);
        const std::string pair = pair_loop(x, address);
        whole_loops_ += !pair.empty();
        std::string road = label_text('H', fmt::format("{:08X}", address));
        if (kept != 0)
            road += kept_loads(kept) + "\n";
        road += fmt::format("if (__builtin_expect(g_psx_precise_slice == 0{} && psx_compiled_head_entry(ctx, blocked, exact, pgxp), 1)) {{\n"
                            "{}{}\n{}\n",
                            x.hits, pair, x.test, x.commit);
        road += pass;
        road += "}\n" + enter(address) + "\n";
        int level = 1;
        out += indent_text(road, level);
    }
    // After the last block, which never falls through.
    std::string entries;
    for (const auto &[address, clear] : exits_)
        entries += label_text('X', fmt::format("{:08X}_{:X}", address, clear)) +
                   fmt::format("blocked = 0; psx_cyc_clear_stalls(ctx, 0x{:X}u);\n", clear) + clear_entries_.at(address).exit;
    int level = 1;
    out += indent_text(entries, level);
    out += "}\n";
    return out;
}

void FunctionEmitter::emit_block(const RecompFormBlock &b, bool warm, bool steady)
{
    steady_ = steady;
    warm_ = form_.block_at(b.start)->warm ? b.start : 0;
    warm_copy_ = warm;
    warm_head_ = warm ? b.start : 0;
    warm_window_ = warm ? form_.block_at(b.start)->warm_window : 32;
    untold_ = 0;
    after_run_ = 0;
    warm_known_run_ = false;
    warm_after_ = 0;
    warm_commit_ = SIZE_MAX;
    warm_road_ = false;
    warm_pass_ = false;
    kept_ = warm ? kept_set(b.start) : 0;
    // A warm copy is the block again: its instructions' comments stand in the block's general copy.
    comments_ = !warm;
    if (steady) {
        // The passes after a first one its head timed whole, from its back edge or their own.
        ++printed_labels_['S'];
        code(fmt::format("S_{:08X}:\n", b.start));
    } else if (warm) {
        // Only quiet back edges come in here, with everything the head reads as carried.
        ++printed_labels_['W'];
        code(fmt::format("W_{:08X}:\n", b.start));
        if (kept_ != 0) {
            entry_loads_at_ = pieces_.size();
            code(kept_loads(kept_) + "\n");
        }
    } else if (!naming_) {
        // Past the block's offer to the slicer, which every road that makes one has made (see enter): a quiet
        // branch inside the function comes in here with the mode and the switch as carried, and so do the
        // function's entry and resume points while the slicer is off.
        label(b.start, true);
        line("pgxp = psx_compiled_pgxp_active();");
    } else {
        label(b.start);
        if (probe_at(b.start) && mips_class(form_.insn(b.start).insn.op) != MipsClass::JumpLink)
            emit_probe(b.start);
        line("pgxp = psx_compiled_pgxp_active(); blocked = psx_cyc_batch_blocked();");
    }
    bool transfer_done = false;
    const RecompFormBlock &fb = *form_.block_at(b.start);
    const std::vector<RecompSegment> &segments = warm ? fb.warm_segments : fb.segments;
    for (size_t i = 0; i < segments.size(); ++i) {
        const RecompSegment &seg = segments[i];
        const uint32_t p = seg.first;
        // The run the piece tries on its own paths: its arguments and fetches, and its stores told plain
        // ahead (their PsxCompiledAhead, empty for none).
        uint32_t ahead_bases = 0;
        if (seg.takes_run) {
            const RecompSegment &next = segments.at(i + 1);
            const RunShape shape = run_shape(b, next.first, next.end, next.with_transfer, next.load_target);
            load_then_ = shape.args;
            for (uint32_t a : shape.hits)
                load_then_ += ", " + hex(a);
            tell(next);
            load_ahead_ = ahead_type();
            for (const AheadStore &x : ahead_)
                ahead_bases |= mips_bit(x.base);
            clear_told();
        }
        switch (seg.kind) {
        case RecompSegmentKind::Run: {
            tell(seg);
            if (!recomp_registers_only(form_, p, seg.end, seg.with_transfer))
                warm_road_ = false;
            emit_run(b, p, seg.end, seg.with_transfer, seg.load_target, seg.fused);
            after_run_ = seg.fused && !seg.with_transfer && !fetch_due(seg.end, seg.end == b.start) ? seg.end : 0;
            for (uint32_t a = p; a < seg.end; a += 4)
                if (mips_class(form_.insn(a).insn.op) == MipsClass::Store)
                    after_run_ = 0;
            warm_after_ = warm_known_run_ ? after_run_ : 0;
            warm_known_run_ = false;
            clear_told();
            transfer_done = seg.with_transfer;
            break;
        }
        case RecompSegmentKind::LoadChain:
            warm_road_ = false;
            emit_load_chain(p, seg.count, p == b.start);
            break;
        case RecompSegmentKind::BytePair: {
            // Only the warm head's known road keeps the warm copy's road (emit_byte_pair says so).
            const bool road = warm && p == b.start;
            warm_road_ = false;
            known_load_ = false;
            warm_pass_ = road && !load_then_.empty() && segments.at(i + 1).with_transfer;
            emit_byte_pair(p, p == b.start, seg.told_free);
            warm_road_ = road && known_load_;
            break;
        }
        case RecompSegmentKind::Single: {
            if (naming_) {
                emit_instruction(p, p == b.start);
                break;
            }
            if (!warm && warm_ != 0 && mips_class(form_.insn(p).insn.op) == MipsClass::Load) {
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
            break;
        }
        }
        load_then_.clear();
        load_ahead_.clear();
    }
    switch (b.end) {
    case RecompBlockEnd::Transfer:
        if (!transfer_done) {
            warm_road_ = false;
            emit_transfer(b.last - 4, b.last - 4 == b.start);
        }
        break;
    case RecompBlockEnd::FallInto: {
        // The next block's label follows unless this is a copy printed after the blocks.
        const auto it = std::find_if(form_.blocks.begin(), form_.blocks.end(), [&](const RecompFormBlock &x) { return x.start > b.start; });
        const bool follows = !warm && it != form_.blocks.end() && it->start == b.next;
        if (!naming_)
            line("{}", fall_offer(b.next) + (follows ? "" : " " + goto_quiet_label(b.next)));
        else if (!follows)
            line("{}", goto_label(b.next));
        break;
    }
    case RecompBlockEnd::FallOut: {
        if (naming_) {
            emit_exit(b.next);
            break;
        }
        if (!b.fall_function.empty())
            line("if (psx_game_text_native_ok({})) {}(ctx); else ctx->pc = {};", hex(b.next), b.fall_function, hex(b.next));
        else
            line("ctx->pc = {};", hex(b.next));
        line("{}", plain_exit());
        break;
    }
    case RecompBlockEnd::Untranslatable:
        if (naming_) {
            line("// 0x{:08X} at 0x{:08X} is left to the unknown-dispatch path", b.untranslated_word, b.next);
            emit_exit(b.next);
            break;
        }
        line("ctx->pc = {}; {} // 0x{:08X} is left to the fallback", hex(b.next), plain_exit(), b.untranslated_word);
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
    kept_ = 0;
    rare_ = false;
    entry_loads_at_ = SIZE_MAX;
    comments_ = true;
}





// A run of straight instructions from first to end (and the block's transfer with its delay slot): the
// timing of all their steps charged at once when psx_compiled_run takes them, then their effects; else
// the exact per-instruction form.
FunctionEmitter::RunShape FunctionEmitter::run_shape(const RecompFormBlock &b, uint32_t first, uint32_t end,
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
        const uint32_t mask = mips_step_mask(form_.insn(a).insn) & ~1u;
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

std::string FunctionEmitter::run_condition(const RecompFormBlock &b, uint32_t first, uint32_t end, bool with_transfer,
                                           uint32_t load_target, bool commit) const
{
    const RunShape shape = run_shape(b, first, end, with_transfer, load_target);
    // A run that knew no load target at the return point of a call to a function (whose epilogue's last
    // load may leave its window running there) takes such a window too, by its steps.
    if (after_call_run(b, first, load_target))
        return fmt::format("!exact && {}psx_compiled_run<{}, PsxCompiledSteps<{}>, {}>(ctx, blocked)", run_asks(shape), shape.args,
                           shape.steps, commit ? "true" : "false");
    return fmt::format("!exact && {}psx_compiled_run<{}{}>(ctx, blocked)", run_asks(shape), shape.args, commit ? ", true" : "");
}

bool FunctionEmitter::run_commits(uint32_t site) const
{
    if (naming_ || (mips_class(form_.insn(site + 4).insn.op) == MipsClass::Store && slot_.address != site + 4))
        return false;
    const MipsInsn in = form_.insn(site).insn;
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
        hits += fmt::format("psx_compiled_fetch_hit({}) && ", hex(a));
    if (!ahead_.empty() || slot_.address)
        hits += fmt::format("{}::plain(ctx) && ", ahead_type());
    return hits;
}

void FunctionEmitter::emit_run(const RecompFormBlock &b, uint32_t first, uint32_t end, bool with_transfer,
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
            "if (__builtin_expect(g_psx_precise_slice == 0 && {}g_psx_cyc_batch <= 0xFFFFFFFFu - {}u && "
            "psx_compiled_run_fall<{}u, 0x{:X}u{}>(ctx), 1)) goto R_{:08X};",
            asks, shape.count, shape.count, shape.mask, commit ? ", true" : "", b.start);
        pieces_.push_back(Piece{.address = b.start, .text = {}, .lead = true});
    }
    fold_exits_ = !warm_copy_ && !form_.in_loop(b.start);
    const bool comments = comments_;
    for (int pass = 0; pass < 2; ++pass) {
        exact_ = pass == 1;
        if (pass == 1) {
            line("}} else {{");
            rare_begin();
            // The exact copy: the charged copy above holds the comments.
            comments_ = false;
        }
        // Only a run that leaves the load-delay state known (RunShape::clear) takes its quiet edges there.
        const RunShape shape = run_shape(b, first, end, with_transfer, load_target);
        clear_road_ = pass == 0 && with_transfer && shape.clear;
        clear_mask_ = clear_road_ ? shape.mask : 0;
        for (uint32_t a = first; a < end; a += 4)
            emit_instruction(a, a == b.start);
        committed_ = pass == 0 && commit;
        if (with_transfer)
            emit_transfer(end, end == b.start);
        if (pass == 0 && lead && with_transfer && !commit && run_exits(first, end)) {
            // The charged copy again, its exit's last stores alone: a branch that made both checks goes on
            // there (see emit_exit_fold).
            clear_entries_[b.start].exit = capture([&] {
                exit_counted_ = true;
                for (uint32_t a = first; a < end; a += 4)
                    emit_instruction(a, a == b.start);
                emit_transfer(end, end == b.start);
                exit_counted_ = false;
            });
        }
        committed_ = false;
        clear_road_ = false;
        // A run that ends its block with a register step and falls into the next: its charged copy goes
        // to the next block's fall entry where that block starts with a run, else on with the exact copy.
        if (pass == 0 && !with_transfer && shape.clear && b.end == RecompBlockEnd::FallInto &&
            end == b.last + 4 && mips_class(form_.insn(b.last).insn.op) != MipsClass::Store) {
            fall_clear_used_.insert(b.next);
            deferred(Deferred::FallEdge, "", b.next, 0, "\n");
        }
        // Both copies make the same precision reports: a report reads the values it is handed and the
        // shadows, never the clock, so charging the run's timing first changes nothing it sees.
    }
    exact_ = true;
    comments_ = comments;
    rare_end();
    line("}}");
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
        line("{{ psx_compiled_gte_read(ctx, {}u, blocked); const uint32_t v = {}; {}v; if (pgxp) psx_pgxp_cop2(ctx, {}, v, 0u); }}",
             rt, load, set(rt), w);
        return;
    }
    case MipsOp::Lwc2: {
        const std::string store = gte_data_write_direct(rt) ? fmt::format("ctx->gte_data[{}] = v;", rt)
                                                            : fmt::format("gte_compiled_write_data<{}u>(ctx, v);", rt);
        line("{{ psx_compiled_gte_stall(ctx, blocked); const uint32_t a = {} + {}; const uint32_t v = psx_cyc_lwc2_read(ctx, a); "
             "{} if (pgxp) psx_pgxp_cop2(ctx, {}, v, a); }}",
             gpr_any(in.rs()), hex(in.simm()), store, w);
        return;
    }
    case MipsOp::Swc2: {
        const std::string load = gte_data_read_direct(rt) ? fmt::format("ctx->gte_data[{}]", rt)
                                                          : fmt::format("gte_compiled_read_data<{}u>(ctx)", rt);
        // Precision tracking takes the stores of the screen FIFO (12-15) only.
        const std::string precision = rt >= 12 && rt <= 15 ? fmt::format("gte_precision_store_word(a, {}u); ", rt) : std::string();
        line("{{ psx_compiled_gte_stall(ctx, blocked); const uint32_t a = {} + {}; const uint32_t v = {}; "
             "g_debug_last_store_pc = {}; psx_compiled_store<4>(ctx, a, v, {}, blocked); {}"
             "if (pgxp) psx_pgxp_cop2(ctx, {}, v, a); }}",
             gpr_any(in.rs()), hex(in.simm()), load, hex(address), hex(address), precision, w);
        return;
    }
    default: return;
    }
}

} // namespace recomp_cpp
