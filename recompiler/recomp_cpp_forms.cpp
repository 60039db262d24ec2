// recompiler/recomp_cpp_forms.cpp — the forms of single instructions: ALU, multiply and divide, loads
// (alone, in chains and in pairs), stores, coprocessors, and the transfers that end a block.
#include "recompiler/recomp_cpp_function.h"

namespace recomp_cpp {

void FunctionEmitter::emit_instruction(uint32_t address, bool block_start)
{
    const MipsInsn in = form_.insn(address).insn;
    emit_instruction_form(address, block_start, in);
    // An instruction with no effect: its fetch and step on their own line.
    flush_prefix();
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
        if (form_.insn(address).cull == RecompCull::Slti)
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
    emit_comment(address);
    emit_fetch(address, block_start);
    if (form_.mod_sites.count(address))
        line("psx_mod_instruction(ctx, {}, {}); blocked = psx_cyc_batch_blocked();", hex(address), hex(word));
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
            line("{{ const uint32_t a = {}, b = {}; const uint32_t v = {}; {}v; "
                 "if (pgxp) psx_pgxp_alu(ctx, {}, v, a, b); }}",
                 gpr(rt), gpr(rs), op, set(rd), w);
            return;
        }
        if (in.op == MipsOp::Add && bios_) {
            line("{{ const uint32_t a = {}, b = {}; if (psx_compiled_add_overflows(a, b)) {{ "
                 "ctx->pc = {}; psx_arith_overflow(ctx); }}",
                 gpr(rs), gpr(rt), hex(address));
            line("  const uint32_t v = a + b; {}v; if (pgxp) psx_pgxp_alu(ctx, {}, v, a, b); }}", set(rd), w);
            return;
        }
        line("{{ const uint32_t a = {}, b = {}; const uint32_t v = {}; {}v; "
             "if (pgxp) psx_pgxp_alu(ctx, {}, v, a, b); }}",
             gpr(rs), gpr(rt), expr, set(rd), w);
        return;
    }
    case MipsClass::AluImm: {
        emit_step(mask);
        if (rt == 0)
            return;
        if (form_.insn(address).cull == RecompCull::Slti) {
            line("{}uint32_t(psx_ws_cull_slti(int32_t({}), {}));", set(rt), gpr(rs),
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
            line("  const uint32_t v = {}; {}v; if (pgxp) psx_pgxp_alu(ctx, {}, v, a, {}); }}", expr, set(rt), w, hex(b));
            return;
        }
        line("{{ const uint32_t a = {}; const uint32_t v = {}; {}v; if (pgxp) psx_pgxp_alu(ctx, {}, v, a, "
             "{}); }}",
             gpr(rs), expr, set(rt), w, hex(b));
        return;
    }
    case MipsClass::Lui:
        emit_step(mask);
        if (rt != 0)
            line("{}{}; if (pgxp) psx_pgxp_alu(ctx, {}, {}, 0u, 0u);", set(rt), hex(in.imm() << 16), w, hex(in.imm() << 16));
        return;
    case MipsClass::Shift: {
        emit_step(mask);
        if (rd == 0)
            return;
        const char *op = in.op == MipsOp::Sll ? "a << {}" : in.op == MipsOp::Srl ? "a >> {}" : "uint32_t(int32_t(a) >> {})";
        line("{{ const uint32_t a = {}; const uint32_t v = {}; {}v; if (pgxp) psx_pgxp_alu(ctx, {}, v, a, "
             "{}u); }}",
             gpr(rt), fmt::format(fmt::runtime(op), in.sa()), set(rd), w, in.sa());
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
        line("{{ const uint32_t v = ctx->{}; {}v; {}; if (pgxp) psx_pgxp_alu(ctx, {}, v, v, 0u); }}", src, set(rd),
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
            line("if (psx_syscall(ctx, {}) != 0) {{ {} }}", gpr(2), plain_exit());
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
                line("{{ const uint32_t v = ctx->cop0[{}]; {}v; ctx->pending_load_reg = {}; "
                     "ctx->pending_load_latency = 0; if (pgxp) psx_pgxp_alu(ctx, {}, v, 0u, 0u); }}",
                     rd, set(rt), rt, w);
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
    const std::string a = fmt::format("const uint32_t a = {} + {};", gpr_any(rs), hex(in.simm()));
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
            // The head's commit, moved here from its piece.
            std::string commit;
            if (warm_commit_ < pieces_.size()) {
                pieces_[warm_commit_].dropped = true;
                commit = warm_commit_text_ + " ";
            }
            warm_commit_ = SIZE_MAX;
            known_load_ = true;
            line("{{ {} if (__builtin_expect(!psx_compiled_load_ram_ready<{}>(ctx, a), 0)) {{ {}goto M_{:08X}; }} {}const uint32_t v = {}; "
                 "{}v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }}",
                 a, run_then(), commit, address, commit, word ? loaded
                 : in.op == MipsOp::Lh ? fmt::format("uint32_t(int32_t(int16_t({})))", loaded) : fmt::format("uint32_t(uint16_t({}))", loaded),
                 set(rt), w);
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
            line("if (__builtin_expect(!psx_compiled_warm_entry<{}u>(ctx, blocked, exact, pgxp), 0)) goto L_{:08X};", warm_window_, address);
            move_entry_loads();
            pieces_.push_back(Piece{.label = true, .address = address, .text = {}, .again = true});
            // The test declining to the block's general copy: past its slice offer, or on the first-pass
            // road with the offer.
            const auto test = [&](const std::string &decline) {
                return fmt::format("{{ {} uint32_t loaded; if (__builtin_expect(!psx_compiled_load_byte_warm_test<{}, {}u>(ctx, a, loaded), 0)) "
                                   "{{ {} }} ran = true; const uint32_t v = {}; {}v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }}",
                                   a, run_then(), warm_window_, decline, byte_value(in, "loaded"), set(rt), w);
            };
            code(test(goto_quiet_label(address)) + "\n");
            // The commit, unless a load's known road right after the run takes it.
            warm_commit_text_ = fmt::format("psx_compiled_load_byte_warm_commit<{}, {}u>(ctx, {}u, 0x{:X}u);", run_then(), warm_window_, rt, reads);
            code(warm_commit_text_ + "\n");
            warm_commit_ = pieces_.size() - 1;
            head_roads_[address] = HeadRoad{{}, test(enter(address)),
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
            value = fmt::format("{}(a, psx_cyc_load_word(ctx, a & ~3u, {}u, 0x{:X}u), {})",
                                left ? "psx_lwl_merge" : "psx_lwr_merge", rt, reads, gpr_any(rt));
        else
            value = fmt::format("{}(ctx, a, {}, {}u, 0x{:X}u)", left ? "psx_lwl" : "psx_lwr", gpr_any(rt), rt, reads);
        break;
    }
    default: break;
    }
    if (rt == 0) {
        // The access still happens (device reads have effects); the value goes nowhere.
        line("{{ {}{} (void){}; }}", a, align, value);
        return;
    }
    line("{{ {}{} const uint32_t v = {}; {}v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }}", a, align, value, set(rt), w);
}


void FunctionEmitter::emit_byte_pair(uint32_t address, bool block_start, bool told_free)
{
    const MipsInsn first = form_.insn(address).insn, second = form_.insn(address + 4).insn;
    emit_comment(address);
    emit_fetch(address, block_start);
    emit_comment(address + 4);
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
        // The head's test in `form` declining to the block's general copy past its slice offer, or, on the
        // first-pass road, in its plain form with the offer.
        const auto test = [&](const char *form, const char *with_clock, const std::string &decline) {
            return fmt::format(
                "{{ const uint32_t a = {} + {}; const uint32_t a2 = {} + {}; uint32_t loaded, loaded2; "
                "if (__builtin_expect(!psx_compiled_load_byte_pair_{}<{}, {}u>(ctx, {}a, a2, loaded, loaded2), 0)) {{ {} }} "
                "ran = true; {{ const uint32_t v = {}; {}v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }} "
                "const uint32_t v2 = {}; {}v2; if (pgxp) psx_pgxp_load(ctx, {}, a2, v2); }}",
                gpr_any(first.rs()), hex(first.simm()), gpr_any(second.rs()), hex(second.simm()), form, then, warm_window_, with_clock, decline,
                byte_value(first, "loaded"), set(first.rt()), hex(first.word), byte_value(second, "loaded2"), set(second.rt()), hex(second.word));
        };
        if (!steady_) {
            line("if (__builtin_expect(!psx_compiled_warm_entry<{}u>(ctx, blocked, exact, pgxp), 0)) goto L_{:08X};", warm_window_,
                 address);
            if (warm_pass_) {
                pass_used_ = true;
                line("warm_clock = psx_compiled_warm_clock();");
                move_entry_loads();
            } else {
                move_entry_loads();
                pieces_.push_back(Piece{.label = true, .address = address, .again = true});
            }
        }
        code(test(steady_ ? "steady" : "warm_test", clock, goto_quiet_label(address)) + "\n");
        if (steady_)
            return;
        // The commit, unless a load's known road right after the run takes it.
        warm_commit_text_ = fmt::format("psx_compiled_load_byte_pair_warm_commit<{}, {}u>(ctx, {}{}u, 0x{:X}u, {}u, 0x{:X}u);", then,
                                        warm_window_, clock, first.rt(), mips_bit(first.rs()), second.rt(), mips_bit(second.rs()));
        code(warm_commit_text_ + "\n");
        warm_commit_ = pieces_.size() - 1;
        head_roads_[address] = HeadRoad{{}, test("warm_test", "", enter(address)),
                                        fmt::format("psx_compiled_load_byte_pair_head_commit<{}>(ctx, {}u, 0x{:X}u, {}u, 0x{:X}u);", then,
                                                    first.rt(), mips_bit(first.rs()), second.rt(), mips_bit(second.rs())),
                                        pieces_.size()};
        if (warm_pass_) {
            HeadRoad &x = head_roads_.at(address);
            x.loop_then = then;
            x.loop_read = fmt::format(
                "    {{ const uint32_t a = {} + {}; const uint32_t a2 = {} + {}; "
                "const uint32_t loaded = psx_compiled_loop_byte(a), loaded2 = psx_compiled_loop_byte(a2); "
                "{{ const uint32_t v = {}; {}v; if (pgxp) psx_pgxp_load(ctx, {}, a, v); }} "
                "const uint32_t v2 = {}; {}v2; if (pgxp) psx_pgxp_load(ctx, {}, a2, v2); }}",
                whole_reg(first.rs()), hex(first.simm()), whole_reg(second.rs()), hex(second.simm()), byte_value(first, "loaded"), whole_set(first.rt()), hex(first.word),
                byte_value(second, "loaded2"), whole_set(second.rt()), hex(second.word));
            x.loop_commit = fmt::format("psx_compiled_pair_loop_commit<{}>(ctx, loop_clock, done, {}u, 0x{:X}u, {}u, 0x{:X}u);", then,
                                        first.rt(), mips_bit(first.rs()), second.rt(), mips_bit(second.rs()));
        }
        return;
    }
    warm_pass_ = false;
    const std::string store = fmt::format("[&](uint32_t loaded) {{ const uint32_t v = {}; {}v; "
                                          "if (pgxp) psx_pgxp_load(ctx, {}, a, v); }}",
                                          byte_value(first, "loaded"), set(first.rt()), hex(first.word));
    const std::string next = fmt::format("[&] {{ a2 = {} + {}; return a2; }}", gpr_any(second.rs()), hex(second.simm()));
    const bool warm_head = address == warm_head_ && warm_window_ < 32;
    const std::string form = warm_head ? fmt::format("psx_compiled_load_byte_pair_warm<{}, {}u>", then, warm_window_)
                                       : fmt::format("psx_compiled_load_byte_pair<{}>", then);
    const std::string load =
        fmt::format("{}(ctx, a, {}u, 0x{:X}u, {}, {}, {}u, 0x{:X}u, blocked, exact, pgxp, ran)", form,
                    first.rt(), mips_bit(first.rs()), store, next, second.rt(), mips_bit(second.rs()));
    line("{{ const uint32_t a = {} + {}; uint32_t a2 = 0; const uint32_t v2 = {}; {}v2; "
         "if (pgxp) psx_pgxp_load(ctx, {}, a2, v2); }}",
         gpr_any(first.rs()), hex(first.simm()), byte_value(second, load), set(second.rt()), hex(second.word));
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
        const MipsInsn in = form_.insn(at).insn;
        if (fetch_due(at, block_start && i == 0))
            hits += fmt::format("psx_compiled_fetch_hit({}) && ", hex(at));
        addresses += fmt::format("{}{} + {}", i ? ", " : "", gpr_any(in.rs()), hex(in.simm()));
        one_base = one_base && in.rs() == form_.insn(address).insn.rs();
        low = std::min(low, int32_t(in.simm()));
        high = std::max(high, int32_t(in.simm()));
        loads += fmt::format(", PsxCompiledChainLoad<{}, {}u, 0x{:X}u>", in.op == MipsOp::Lw ? "false" : "true", in.rt(),
                             mips_bit(in.rs()));
        // Each address read where its load is: no load of the chain writes a later one's base.
        const std::string read = fmt::format("psx_cyc_ram_{}(a)", in.op == MipsOp::Lw ? "word" : "half");
        const std::string value = in.op == MipsOp::Lw   ? read
                                  : in.op == MipsOp::Lh ? fmt::format("uint32_t(int32_t(int16_t({})))", read)
                                                        : fmt::format("uint32_t(uint16_t({}))", read);
        const auto load = [&] {
            return fmt::format("{{ const uint32_t a = {} + {}; const uint32_t v = {}; {}v;", gpr_any(in.rs()), hex(in.simm()), value,
                               set(in.rt()));
        };
        plain += (comments_ ? fmt::format("// {:08X}: {}\n", at, recomp_disassemble(in.word, at)) : std::string()) + load() + " }\n";
        // The values with their reports are a rare road.
        rare_begin();
        reported += load() + fmt::format(" psx_pgxp_load(ctx, {}, a, v); }}\n", hex(in.word));
        rare_ = false;
    }
    const uint32_t base = form_.insn(address).insn.rs();
    if (one_base && count > 2)
        addresses = fmt::format("{} + {}, {} + {}", gpr_any(base), hex(uint32_t(low)), gpr_any(base), hex(uint32_t(high)));
    line("{{ const uint32_t ca[] = {{{}}};", addresses);
    line("if (__builtin_expect({}psx_compiled_load_chain<{}{}>(ctx, ca, blocked, exact, pgxp, ran), 1)) {{", hits,
         load_then_.empty() ? "PsxCompiledNoRun" : run_then(), loads);
    // The values with their precision reports or without, the switch asked once.
    line("if (__builtin_expect(!pgxp, 1)) {{");
    code(plain);
    line("}} else {{");
    rare_begin();
    code(reported);
    rare_end();
    line("}}");
    line("}} else {{");
    rare_begin();
    const bool comments = std::exchange(comments_, false);
    const std::string then = load_then_, ahead = load_ahead_;
    load_then_.clear();
    load_ahead_.clear();
    for (uint32_t i = 0; i + 1 < count; ++i)
        emit_instruction(address + 4 * i, block_start && i == 0);
    load_then_ = then;
    load_ahead_ = ahead;
    emit_instruction(address + 4 * (count - 1), false);
    comments_ = comments;
    rare_end();
    line("}} }}");
}

void FunctionEmitter::emit_store(uint32_t address, const MipsInsn &in)
{
    const uint32_t rs = in.rs(), rt = in.rt();
    const std::string w = hex(in.word);
    emit_step(mips_step_mask(in));
    const std::string a = fmt::format("const uint32_t a = {} + {};", gpr_any(rs), hex(in.simm()));
    std::string align;
    if (bios_ && (in.op == MipsOp::Sw || in.op == MipsOp::Sh))
        align = fmt::format(" if (a & {}u) {{ psx_unaligned_access(ctx, a, {}); {} }}", in.op == MipsOp::Sw ? 3 : 1,
                            hex(address), plain_exit());
    std::string write;
    // A told store's width and the mask of its value.
    const uint32_t width = recomp_plain_store_width(in.op);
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

void FunctionEmitter::emit_transfer(uint32_t p, bool block_start)
{
    const uint32_t word = form_.insn(p).insn.word;
    const MipsInsn in = mips_decode(word);
    const uint32_t rs = in.rs();
    const uint32_t fall = p + 8;
    emit_comment(p);
    emit_fetch(p, block_start);
    emit_step(mips_step_mask(in));
    // The transfer's scope opens its first line; a jump's first is its delay slot's, which comes after it.
    prefix("{");
    if (mips_class(in.op) == MipsClass::Jump)
        flush_prefix();
    switch (mips_class(in.op)) {
    case MipsClass::Branch: {
        const bool cull_bgez = form_.insn(p).cull == RecompCull::Bgez;
        const bool cull_bltz = form_.insn(p).cull == RecompCull::Bltz;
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
        line("{}{};", set(31), hex(fall));
        emit_instruction(p + 4, false);
        if (bios_)
            line("{}{};", set(31), hex(fall));
        line("{}", flush());
        const uint32_t target = mips_branch_target(in, p);
        line("const bool taken = {};", in.op == MipsOp::Bltzal ? "x < 0" : "x >= 0");
        line("{}(ctx, taken ? {} : {});", check(), hex(target), hex(fall));
        line("if (taken) {{ ctx->pc = {}; {} }}", hex(target), plain_exit());
        edge("", fall, false, "");
        break;
    }
    case MipsClass::Jump:
        emit_instruction(p + 4, false);
        go(mips_jump_target(in, p));
        break;
    case MipsClass::JumpLink: {
        const uint32_t target = mips_jump_target(in, p);
        line("{}{};", set(31), hex(fall));
        emit_instruction(p + 4, false);
        if (probe_at(p))
            emit_probe(p);
        if (bios_)
            line("{}{};", set(31), hex(fall));
        emit_call_exit(hex(target), fall);
        break;
    }
    case MipsClass::JumpReg: case MipsClass::JumpRegLink: {
        const bool link = in.op == MipsOp::Jalr && in.rd() != 0;
        line("const uint32_t t = {};", gpr_any(rs));
        if (link)
            line("{}{};", set(in.rd()), hex(fall));
        emit_instruction(p + 4, false);
        if (link && bios_)
            line("{}{};", set(in.rd()), hex(fall));
        const auto cases = form_.switch_targets.find(p);
        if (cases == form_.switch_targets.end() && !form_.restore_escape_sites.count(p)) {
            if (link)
                emit_call_exit("t", fall);
            else
                emit_flush_exit("t");
            break;
        }
        line("{}", flush());
        if (cases != form_.switch_targets.end()) {
            line("switch (t) {{");
            for (uint32_t t : cases->second)
                line("case {}: {}(ctx, {}); {}", hex(t), check(), hex(t), goto_label(t));
            line("default: break;");
            line("}}");
        }
        if (form_.restore_escape_sites.count(p))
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

} // namespace recomp_cpp
