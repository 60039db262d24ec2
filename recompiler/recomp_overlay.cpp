// recompiler/recomp_overlay.cpp — the overlay back end (see recomp_overlay.h).
//
// Each function is one C function `func_XXXXXXXX(CPUState *ctx)`. A label per block; the block's cycles
// are counted when it starts and committed to the clock before anything that can observe it (a check
// point, a call out that reads the clock, the runtime's flush around the call and before a store or an
// I/O read); a branch to a block of the function is a goto (a backward one passes an
// interrupt check point first); every other transfer, a call included, leaves through ctx->pc as the
// compiled image's continuation calls do, and the runtime dispatches the target and later the return
// point, which resumes the function at that block. An entry at an address of the function that starts no
// block is handed back through the bad-entry slot.
#include "recompiler/recomp_overlay.h"

#include "config/config_loader.h"
#include "recompiler/recomp_error.h"
#include "recompiler/recomp_form.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

std::string hex(uint32_t v) { return fmt::format("0x{:08X}u", v); }

std::string reg(uint32_t n) { return n == 0 ? std::string("0u") : fmt::format("ctx->gpr[{}]", n); }

// `target = value;` for a general register, the value still computed for r0.
std::string set(uint32_t n, const std::string &value)
{
    return n == 0 ? fmt::format("(void)({});", value) : fmt::format("ctx->gpr[{}] = {};", n, value);
}

bool compiles(const RecompFormInsn &in)
{
    switch (in.kind) {
    case MipsClass::Invalid: case MipsClass::Cop0: case MipsClass::Cop2: return false;
    default: return true;
    }
}

const char *const k_preamble = R"(#include <stdint.h>
#include "overlay_module.h"

static void *const *S;
/* Calls between the unit's functions nest on the host stack up to this depth; deeper ones leave
   through pc as every other call does. */
#define OVL_MAX_DEPTH 256
static int ovl_depth __attribute__((unused));
typedef void (*ovl_fn)(CPUState *);
typedef uint32_t (*ovl_load_fn)(CPUState *, uint32_t, uint32_t, uint32_t);
typedef void (*ovl_charge_fn)(uint32_t);
typedef void (*ovl_check_at_fn)(CPUState *, uint32_t);
typedef void (*ovl_bad_entry_fn)(CPUState *, uint32_t, uint32_t);
typedef int (*ovl_syscall_fn)(CPUState *, uint32_t);
typedef void (*ovl_muldiv_set_fn)(CPUState *, uint32_t);
typedef void (*ovl_muldiv_stall_fn)(CPUState *);
typedef uint32_t (*ovl_latency_s_fn)(int32_t);
typedef uint32_t (*ovl_latency_u_fn)(uint32_t);
/* Cycles counted and not yet charged to the clock. */
static uint32_t ovl_pending;
#define CHARGE(n) (ovl_pending += (n))
/* A block's cycles charged when it starts, for a mode whose runtime calls no flush. */
#define CHARGE_NOW(n) ((ovl_charge_fn)S[OVERLAY_SLOT_CPU_CHARGE])(n)
/* Charges what is pending; cleared first, so that a flush the charge leads to finds nothing. A macro, so
   that a compiler that does not inline (tcc) makes no call for it. */
#define COMMIT()                                                \
    do {                                                        \
        const uint32_t pending_ = ovl_pending;                  \
        if (pending_) {                                         \
            ovl_pending = 0;                                    \
            ((ovl_charge_fn)S[OVERLAY_SLOT_CPU_CHARGE])(pending_); \
        }                                                       \
    } while (0)
#define CHECK_AT(to) do { COMMIT(); ((ovl_check_at_fn)S[OVERLAY_SLOT_CHECK_INTERRUPTS_AT])(ctx, (to)); } while (0)
/* A call to a function of the unit on the host stack: a check point first, as a dispatch has. With the
   call-bail word raised (the runtime saw the unit's code written) the call leaves through pc instead. */
#define CALL_BAIL() (*(const int32_t *)S[OVERLAY_SLOT_CALL_BAIL])
#define CALL_UNIT(f, to)                                        \
    do {                                                        \
        CHECK_AT(to);                                           \
        if (CALL_BAIL()) {                                      \
            ctx->pc = (to);                                     \
            return;                                             \
        }                                                       \
        ctx->pc = 0;                                            \
        ++ovl_depth;                                            \
        (f)(ctx);                                               \
        --ovl_depth;                                            \
    } while (0)
#define LW(a, t, m) ((ovl_load_fn)S[OVERLAY_SLOT_LOAD_WORD])(ctx, (a), (t), (m))
#define LH(a, t, m) (((ovl_load_fn)S[OVERLAY_SLOT_LOAD_HALF])(ctx, (a), (t), (m)) & 0xFFFFu)
#define LB(a, t, m) (((ovl_load_fn)S[OVERLAY_SLOT_LOAD_BYTE])(ctx, (a), (t), (m)) & 0xFFu)
#define SX8(v) ((uint32_t)(int32_t)(int8_t)(v))
#define SX16(v) ((uint32_t)(int32_t)(int16_t)(v))
#define MULDIV(n) do { COMMIT(); ((ovl_muldiv_set_fn)S[OVERLAY_SLOT_MULDIV_SET])(ctx, (n)); } while (0)
#define STALL() do { COMMIT(); ((ovl_muldiv_stall_fn)S[OVERLAY_SLOT_MULDIV_STALL])(ctx); } while (0)
#define SYSCALL(code) do { COMMIT(); ((ovl_syscall_fn)S[OVERLAY_SLOT_SYSCALL])(ctx, (code)); } while (0)
#define LAT_S(v) ((ovl_latency_s_fn)S[OVERLAY_SLOT_MULT_LATENCY_S])((int32_t)(v))
#define LAT_U(v) ((ovl_latency_u_fn)S[OVERLAY_SLOT_MULT_LATENCY_U])(v)


static uint32_t ovl_lwl(uint32_t a, uint32_t w, uint32_t old)
{
    switch (a & 3) {
    case 0: return (w << 24) | (old & 0x00FFFFFFu);
    case 1: return (w << 16) | (old & 0x0000FFFFu);
    case 2: return (w << 8) | (old & 0x000000FFu);
    default: return w;
    }
}

static uint32_t ovl_lwr(uint32_t a, uint32_t w, uint32_t old)
{
    switch (a & 3) {
    case 0: return w;
    case 1: return (w >> 8) | (old & 0xFF000000u);
    case 2: return (w >> 16) | (old & 0xFFFF0000u);
    default: return (w >> 24) | (old & 0xFFFFFF00u);
    }
}

static uint32_t ovl_swl(uint32_t a, uint32_t old, uint32_t v)
{
    const uint32_t s = (a & 3) * 8;
    return (old & (0xFFFFFF00u << s)) | (v >> (24 - s));
}

static uint32_t ovl_swr(uint32_t a, uint32_t old, uint32_t v)
{
    const uint32_t s = (a & 3) * 8;
    return (old & (0x00FFFFFFu >> (24 - s))) | (v << s);
}

static void ovl_mult(CPUState *ctx, uint32_t a, uint32_t b)
{
    const int64_t p = (int64_t)(int32_t)a * (int64_t)(int32_t)b;
    ctx->lo = (uint32_t)p;
    ctx->hi = (uint32_t)((uint64_t)p >> 32);
    MULDIV(LAT_S(a));
}

static void ovl_multu(CPUState *ctx, uint32_t a, uint32_t b)
{
    const uint64_t p = (uint64_t)a * b;
    ctx->lo = (uint32_t)p;
    ctx->hi = (uint32_t)(p >> 32);
    MULDIV(LAT_U(a));
}

static void ovl_div(CPUState *ctx, uint32_t a, uint32_t b)
{
    if (b == 0) {
        ctx->hi = a;
        ctx->lo = (int32_t)a < 0 ? 1u : 0xFFFFFFFFu;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        ctx->lo = 0x80000000u;
        ctx->hi = 0;
    } else {
        ctx->lo = (uint32_t)((int32_t)a / (int32_t)b);
        ctx->hi = (uint32_t)((int32_t)a % (int32_t)b);
    }
    MULDIV(37);
}

static void ovl_divu(CPUState *ctx, uint32_t a, uint32_t b)
{
    if (b == 0) {
        ctx->lo = 0xFFFFFFFFu;
        ctx->hi = a;
    } else {
        ctx->lo = a / b;
        ctx->hi = a % b;
    }
    MULDIV(37);
}

)";

const char *const k_overlay_exports = R"(
uint32_t overlay_abi(void) { return OVERLAY_MODULE_ABI; }
void overlay_init(const void *table) { S = (void *const *)table; }
void overlay_flush_cycles(void) { COMMIT(); }
)";

class OverlayFunction {
public:
    OverlayFunction(const RecompForm &form, const std::set<uint32_t> &unit_entries, std::string &out,
                    const RecompOverlayMode *mode = nullptr)
        : form_(form), unit_entries_(unit_entries), out_(out), mode_(mode)
    {
    }

    void print(uint32_t lo, uint32_t hi)
    {
        if (mode_)
            line(0, fmt::format("static void {}(CPUState *ctx)", mode_->name));
        else
            line(0, fmt::format("void func_{:08X}(CPUState *ctx)", form_.entry));
        line(0, "{");
        line(1, "uint32_t t, a, v;");
        line(1, "ovl_fn f;");
        line(1, "(void)t; (void)a; (void)v; (void)f;");
        line(1, "switch (ctx->pc) {");
        for (const RecompFormBlock &b : form_.blocks)
            if (b.start != form_.entry)
                line(1, fmt::format("case {}: ctx->pc = 0; goto L_{:08X};", hex(b.start), b.start));
        if (mode_)
            for (uint32_t at : mode_->resumes)
                if (!form_.block_at(at))
                    line(1, fmt::format("case {}: ctx->pc = 0; goto L_{:08X};", hex(at), at));
        line(1, "default:");
        line(2, fmt::format("if (ctx->pc != {} && ctx->pc >= {} && ctx->pc < {}) {{", hex(form_.entry), hex(lo), hex(hi)));
        line(3, fmt::format("((ovl_bad_entry_fn)S[OVERLAY_SLOT_NATIVE_BAD_ENTRY])(ctx, {}, ctx->pc);", hex(form_.entry)));
        line(3, "return;");
        line(2, "}");
        line(2, "ctx->pc = 0;");
        line(2, fmt::format("goto L_{:08X};", form_.entry));
        line(1, "}");
        for (const RecompFormBlock &b : form_.blocks)
            print_block(b);
        line(0, "}");
    }

private:
    void line(int depth, const std::string &text)
    {
        out_.append(size_t(depth) * 4, ' ');
        out_ += text;
        out_ += '\n';
    }

    void exit_to(int depth, const std::string &to)
    {
        if (mode_ && mode_->check_exits)
            line(depth, fmt::format("CHECK_AT({});", to));
        line(depth, fmt::format("ctx->pc = {}; return;", to));
    }

    // Control to a known address: a goto to a block of the function, else out through pc.
    void go(int depth, uint32_t from, uint32_t to)
    {
        if (form_.internal(to) && form_.block_at(to)) {
            if (to <= from)
                line(depth, fmt::format("CHECK_AT({});", hex(to)));
            line(depth, fmt::format("goto L_{:08X};", to));
        } else {
            exit_to(depth, hex(to));
        }
    }

    void print_block(const RecompFormBlock &b)
    {
        out_ += fmt::format("L_{:08X}:\n", b.start);
        const uint32_t first = plan_charges(b);
        if (first)
            line(1, fmt::format("{}({}u);", mode_ ? "CHARGE_NOW" : "CHARGE", first));
        const bool transfer = b.end == RecompBlockEnd::Transfer && b.insns.size() >= 2;
        const size_t straight = transfer ? b.insns.size() - 2 : b.insns.size();
        for (size_t i = 0; i < straight; ++i) {
            print_insn(1, b.insns[i]);
            // A point the mode's instruction left through pc is resumed right after it.
            const uint32_t after = b.insns[i].address + 4;
            if (mode_ && mode_->resumes.count(after) && !form_.block_at(after))
                out_ += fmt::format("L_{:08X}:\n", after);
        }
        switch (b.end) {
        case RecompBlockEnd::Transfer:
            if (transfer)
                print_transfer(b.insns[b.insns.size() - 2], b.insns.back());
            break;
        case RecompBlockEnd::FallInto: go(1, b.last, b.next); break;
        case RecompBlockEnd::FallOut:
        case RecompBlockEnd::Untranslatable: exit_to(1, hex(b.next)); break;
        }
    }

    // The pieces a block's cycles are charged in: each ends at a trap test (see RecompOverlayMode::trap),
    // and the next is charged once the test has passed. Answers the first piece, charged at the start.
    uint32_t plan_charges(const RecompFormBlock &b)
    {
        charge_after_.clear();
        const uint32_t count = uint32_t(b.insns.size());
        if (!mode_ || !mode_->trap)
            return count;
        uint32_t first = count, at = 0, charged = 0;
        bool open = false;
        for (uint32_t i = 0; i < count; ++i) {
            const RecompFormInsn &x = b.insns[i];
            if (mode_->trap(x).empty())
                continue;
            const uint32_t end = i + (x.kind == MipsClass::Load ? 0 : 1);
            if (open)
                charge_after_[at] = end - charged;
            else
                first = end;
            open = true;
            at = x.address;
            charged = end;
        }
        if (open)
            charge_after_[at] = count - charged;
        return first;
    }

    // An instruction's trap test, then the next piece of the block's charge.
    void print_trap(int d, const RecompFormInsn &x, const std::string &test)
    {
        if (test.empty())
            return;
        line(d, test);
        if (const auto it = charge_after_.find(x.address); it != charge_after_.end() && it->second)
            line(d, fmt::format("CHARGE_NOW({}u);", it->second));
    }

    void print_after_call_slot(int d, const RecompFormInsn &x)
    {
        if (mode_ && mode_->after_call_slot)
            if (const std::string text = mode_->after_call_slot(x); !text.empty())
                line(d, text);
    }

    void print_transfer(const RecompFormInsn &x, const RecompFormInsn &slot)
    {
        const MipsInsn &in = x.insn;
        const uint32_t at = x.address, rs = in.rs(), rt = in.rt();
        if (mips_has_delay_slot(in.op)) // else print_insn has it below
            print_before(1, x);
        line(1, fmt::format("/* {:08X}: {:08X} {} */", at, in.word, mips_op_name(in.op)));
        switch (x.kind) {
        case MipsClass::Branch:
        case MipsClass::BranchLink: {
            std::string cond;
            switch (in.op) {
            case MipsOp::Beq: cond = fmt::format("{} == {}", reg(rs), reg(rt)); break;
            case MipsOp::Bne: cond = fmt::format("{} != {}", reg(rs), reg(rt)); break;
            case MipsOp::Blez: cond = fmt::format("(int32_t){} <= 0", reg(rs)); break;
            case MipsOp::Bgtz: cond = fmt::format("(int32_t){} > 0", reg(rs)); break;
            case MipsOp::Bltz: case MipsOp::Bltzal: cond = fmt::format("(int32_t){} < 0", reg(rs)); break;
            case MipsOp::Bgez: case MipsOp::Bgezal: cond = fmt::format("(int32_t){} >= 0", reg(rs)); break;
            default: cond = "0"; break;
            }
            line(1, fmt::format("t = {};", cond));
            const bool link = x.kind == MipsClass::BranchLink;
            if (link)
                line(1, fmt::format("ctx->gpr[31] = {};", hex(at + 8)));
            print_insn(1, slot);
            if (link)
                print_after_call_slot(1, x);
            const uint32_t target = mips_branch_target(in, at);
            line(1, "if (t) {");
            if (link)
                exit_to(2, hex(target));
            else
                go(2, at, target);
            line(1, "}");
            go(1, at, at + 8);
            return;
        }
        case MipsClass::Jump:
            print_insn(1, slot);
            go(1, at, mips_jump_target(in, at));
            return;
        case MipsClass::JumpLink:
            line(1, fmt::format("ctx->gpr[31] = {};", hex(at + 8)));
            print_insn(1, slot);
            print_after_call_slot(1, x);
            call(1, mips_jump_target(in, at), at + 8);
            return;
        case MipsClass::JumpReg:
        case MipsClass::JumpRegLink:
            line(1, fmt::format("t = {};", reg(rs)));
            if (x.kind == MipsClass::JumpRegLink && in.rd() != 0)
                line(1, fmt::format("ctx->gpr[{}] = {};", in.rd(), hex(at + 8)));
            print_insn(1, slot);
            if (x.kind == MipsClass::JumpRegLink)
                print_after_call_slot(1, x);
            if (x.kind == MipsClass::JumpRegLink && !mode_)
                call_through(1, at + 8);
            exit_to(1, "t");
            return;
        default:
            // Not a transfer after all: both run straight on.
            print_insn(1, x);
            print_insn(1, slot);
            exit_to(1, hex(slot.address + 4));
            return;
        }
    }

    void print_before(int d, const RecompFormInsn &x)
    {
        if (mode_ && mode_->before)
            if (const std::string text = mode_->before(x); !text.empty())
                line(d, text);
    }

    void print_insn(int d, const RecompFormInsn &x)
    {
        const MipsInsn &in = x.insn;
        const uint32_t rs = in.rs(), rt = in.rt(), rd = in.rd();
        print_before(d, x);
        line(d, fmt::format("/* {:08X}: {:08X} {} */", x.address, in.word, mips_op_name(in.op)));
        if (mode_)
            if (const std::string text = mode_->insn(x); !text.empty()) {
                line(d, text);
                return;
            }
        const std::string trap = mode_ && mode_->trap ? mode_->trap(x) : std::string();
        if (x.kind != MipsClass::Load && x.kind != MipsClass::Store)
            print_trap(d, x, trap);
        switch (x.kind) {
        case MipsClass::AluReg: {
            const std::string a = reg(rs), b = reg(rt);
            std::string v;
            switch (in.op) {
            case MipsOp::Sllv: v = fmt::format("{} << ({} & 31)", b, a); break;
            case MipsOp::Srlv: v = fmt::format("{} >> ({} & 31)", b, a); break;
            case MipsOp::Srav: v = fmt::format("(uint32_t)((int32_t){} >> ({} & 31))", b, a); break;
            case MipsOp::Add: case MipsOp::Addu: v = fmt::format("{} + {}", a, b); break;
            case MipsOp::Sub: case MipsOp::Subu: v = fmt::format("{} - {}", a, b); break;
            case MipsOp::And: v = fmt::format("{} & {}", a, b); break;
            case MipsOp::Or: v = fmt::format("{} | {}", a, b); break;
            case MipsOp::Xor: v = fmt::format("{} ^ {}", a, b); break;
            case MipsOp::Nor: v = fmt::format("~({} | {})", a, b); break;
            case MipsOp::Slt: v = fmt::format("(uint32_t)((int32_t){} < (int32_t){})", a, b); break;
            case MipsOp::Sltu: v = fmt::format("(uint32_t)({} < {})", a, b); break;
            default: v = "0u"; break;
            }
            if (rd != 0)
                line(d, set(rd, v));
            return;
        }
        case MipsClass::AluImm: {
            const std::string a = reg(rs);
            std::string v;
            switch (in.op) {
            case MipsOp::Addi: case MipsOp::Addiu: v = fmt::format("{} + {}", a, hex(in.simm())); break;
            case MipsOp::Slti: v = fmt::format("(uint32_t)((int32_t){} < (int32_t){})", a, hex(in.simm())); break;
            case MipsOp::Sltiu: v = fmt::format("(uint32_t)({} < {})", a, hex(in.simm())); break;
            case MipsOp::Andi: v = fmt::format("{} & {}", a, hex(in.imm())); break;
            case MipsOp::Ori: v = fmt::format("{} | {}", a, hex(in.imm())); break;
            case MipsOp::Xori: v = fmt::format("{} ^ {}", a, hex(in.imm())); break;
            default: v = "0u"; break;
            }
            if (rt != 0)
                line(d, set(rt, v));
            return;
        }
        case MipsClass::Lui:
            if (rt != 0)
                line(d, set(rt, hex(in.imm() << 16)));
            return;
        case MipsClass::Shift: {
            const std::string b = reg(rt);
            std::string v = in.op == MipsOp::Sll   ? fmt::format("{} << {}", b, in.sa())
                            : in.op == MipsOp::Srl ? fmt::format("{} >> {}", b, in.sa())
                                                   : fmt::format("(uint32_t)((int32_t){} >> {})", b, in.sa());
            if (rd != 0)
                line(d, set(rd, v));
            return;
        }
        case MipsClass::MulDiv: {
            const char *f = in.op == MipsOp::Mult ? "ovl_mult" : in.op == MipsOp::Multu ? "ovl_multu"
                            : in.op == MipsOp::Div ? "ovl_div" : "ovl_divu";
            line(d, fmt::format("{}(ctx, {}, {});", f, reg(rs), reg(rt)));
            return;
        }
        case MipsClass::MoveFromHiLo:
            line(d, "STALL();");
            if (rd != 0)
                line(d, set(rd, in.op == MipsOp::Mfhi ? "ctx->hi" : "ctx->lo"));
            return;
        case MipsClass::MoveToHiLo:
            line(d, fmt::format("ctx->{} = {};", in.op == MipsOp::Mthi ? "hi" : "lo", reg(rs)));
            return;
        case MipsClass::Load: {
            line(d, fmt::format("a = {} + {};", reg(rs), hex(in.simm())));
            print_trap(d, x, trap);
            const std::string args = fmt::format("{}u, 0x{:X}u", rt, x.step_mask);
            std::string v;
            switch (in.op) {
            case MipsOp::Lw: v = fmt::format("LW(a, {})", args); break;
            case MipsOp::Lh: v = fmt::format("SX16(LH(a, {}))", args); break;
            case MipsOp::Lhu: v = fmt::format("LH(a, {})", args); break;
            case MipsOp::Lb: v = fmt::format("SX8(LB(a, {}))", args); break;
            case MipsOp::Lbu: v = fmt::format("LB(a, {})", args); break;
            case MipsOp::Lwl: v = fmt::format("ovl_lwl(a, LW(a & ~3u, {}), {})", args, reg(rt)); break;
            case MipsOp::Lwr: v = fmt::format("ovl_lwr(a, LW(a & ~3u, {}), {})", args, reg(rt)); break;
            default: v = "0u"; break;
            }
            line(d, set(rt, v));
            return;
        }
        case MipsClass::Store: {
            line(d, fmt::format("a = {} + {}; v = {};", reg(rs), hex(in.simm()), reg(rt)));
            print_trap(d, x, trap);
            switch (in.op) {
            case MipsOp::Sw: line(d, "ctx->write32(a, v);"); break;
            case MipsOp::Sh: line(d, "ctx->write16(a, v & 0xFFFFu);"); break;
            case MipsOp::Sb: line(d, "ctx->write8(a, v & 0xFFu);"); break;
            case MipsOp::Swl: line(d, "ctx->write32(a & ~3u, ovl_swl(a, ctx->read32(a & ~3u), v));"); break;
            case MipsOp::Swr: line(d, "ctx->write32(a & ~3u, ovl_swr(a, ctx->read32(a & ~3u), v));"); break;
            default: break;
            }
            return;
        }
        case MipsClass::Syscall:
            // As the compiled game image: the exception is raised and the code goes on.
            line(d, fmt::format("SYSCALL(0x{:X}u);", in.code20()));
            return;
        case MipsClass::Break:
            // Game code goes on past the compiler's divide-by-zero BREAK.
            return;
        default:
            line(d, "/* not compiled */");
            return;
        }
    }

    // A call to a function of this unit runs it at once (a check point first, as a dispatch has); when
    // it comes back to the return point the caller goes on there, else its continuation leaves too.
    void call(int depth, uint32_t target, uint32_t back)
    {
        if (!unit_entries_.count(target) || !form_.block_at(back)) {
            exit_to(depth, hex(target));
            return;
        }
        line(depth, fmt::format("if (ovl_depth < OVL_MAX_DEPTH) {{"));
        line(depth + 1, fmt::format("CALL_UNIT(func_{:08X}, {});", target, hex(target)));
        resume(depth + 1, back);
        line(depth, "}");
        exit_to(depth, hex(target));
    }

    // A call through a register (in t) that names a function of the unit runs it as a JAL to it would;
    // any other target leaves through pc after this.
    void call_through(int depth, uint32_t back)
    {
        if (!form_.block_at(back))
            return;
        line(depth, "if (ovl_depth < OVL_MAX_DEPTH && (f = ovl_unit_function(t)) != 0) {");
        line(depth + 1, "CALL_UNIT(f, t);");
        resume(depth + 1, back);
        line(depth, "}");
    }

    // After a call on the host stack: on at the return point when it came back there, else out.
    void resume(int depth, uint32_t back)
    {
        line(depth, fmt::format("if (ctx->pc != {}) return;", hex(back)));
        line(depth, "ctx->pc = 0;");
        line(depth, fmt::format("goto L_{:08X};", back));
    }

    const RecompForm &form_;
    const std::set<uint32_t> &unit_entries_;
    std::string &out_;
    const RecompOverlayMode *mode_;
    std::map<uint32_t, uint32_t> charge_after_; // trap test -> the piece charged once it passed
};

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        recomp_fail("cannot read {}", path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        recomp_fail("cannot write {}", path.string());
}

} // namespace

RecompOverlayUnit recomp_overlay_print(const RecompImage &image, const RecompProgram &program,
                                       const RecompOptions &options)
{
    RecompOverlayUnit unit;
    unit.source = fmt::format("/* Generated by korvalith-recomp overlay from the window at 0x{:08X} ({} bytes, "
                              "CRC-32 0x{:08X}). Do not edit. */\n",
                              image.base, image.bytes.size(), image.input_crc32);
    unit.source += k_preamble;
    unit.source += k_overlay_exports;
    unit.ranges = "# korvalith overlay provenance hosted-v1\nS 80000000\n";
    struct Compiled {
        RecompForm form;
        uint32_t lo, hi;
    };
    std::vector<Compiled> compiled;
    for (const RecompFunction &function : program.functions) {
        if (function.kind != RecompFunctionKind::Own || function.blocks.empty())
            continue;
        RecompForm form = recomp_form_build(image, program, options, function, nullptr);
        bool ok = true;
        uint32_t lo = form.entry, hi = form.entry + 4;
        for (const RecompFormBlock &b : form.blocks) {
            lo = std::min(lo, b.start);
            hi = std::max(hi, b.last + 4);
            for (const RecompFormInsn &in : b.insns)
                ok = ok && compiles(in);
        }
        if (!image.contains(lo, hi - lo) || (form.entry & 0xE0000000u) != 0x80000000u)
            ok = false;
        if (!ok) {
            ++unit.skipped;
            unit.notes.push_back(fmt::format("0x{:08X}: left to the interpreter", form.entry));
            continue;
        }
        compiled.push_back(Compiled{std::move(form), lo, hi});
    }
    std::set<uint32_t> entries;
    unit.source += "\n";
    for (const Compiled &c : compiled) {
        entries.insert(c.form.entry);
        unit.source += fmt::format("void func_{:08X}(CPUState *ctx);\n", c.form.entry);
    }
    unit.source += "\n/* The unit's function at a guest address, or 0. */\n"
                   "static ovl_fn __attribute__((unused)) ovl_unit_function(uint32_t address)\n{\n    switch (address) {\n";
    for (uint32_t entry : entries)
        unit.source += fmt::format("    case {}: return func_{:08X};\n", hex(entry), entry);
    unit.source += "    default: return 0;\n    }\n}\n";
    for (const Compiled &c : compiled) {
        unit.source += '\n';
        OverlayFunction(c.form, entries, unit.source).print(c.lo, c.hi);
        const uint32_t crc = recomp_crc32(image.input.data() + (c.lo - image.base), c.hi - c.lo);
        unit.ranges += fmt::format("F {:08X} {:08X}\nR {:08X} {:08X}\n", c.form.entry, crc, c.lo, c.hi - c.lo);
        ++unit.functions;
    }
    return unit;
}

const char *recomp_overlay_preamble() { return k_preamble; }

void recomp_overlay_print_function(const RecompForm &form, uint32_t lo, uint32_t hi, const RecompOverlayMode &mode,
                                   std::string &out)
{
    const std::set<uint32_t> no_nesting;
    OverlayFunction(form, no_nesting, out, &mode).print(lo, hi);
}

int recomp_run_overlay(const RecompOverlayOptions &given, RecompOverlayUnit *result, char *error, size_t error_size)
{
    try {
        const RecompOverlayOptions &o = given;
        if (o.out_dir.empty() || o.out_stem.empty())
            recomp_fail("no output folder or stem was given");
        if ((o.base & 0xE0000000u) != 0x80000000u || (o.base & 3) != 0)
            recomp_fail("window base 0x{:08X} is not a word-aligned KSEG0 address", o.base);
        const std::string bytes = read_file(o.window_path);
        if (bytes.empty() || bytes.size() % 4 != 0 || o.guard > bytes.size())
            recomp_fail("{}: a window holds whole words ({} bytes, guard {})", o.window_path, bytes.size(), o.guard);
        if (uint64_t(o.base & 0x1FFFFFFFu) + bytes.size() > 0x800000u)
            recomp_fail("window 0x{:08X} + {} runs past 8 MiB of RAM", o.base, bytes.size());
        RecompOptions options;
        options.strict = false;
        options.discovery = RecompDiscovery::Reachable;
        options.quiet = true;
        const uint32_t end = o.base + uint32_t(bytes.size());
        for (uint32_t s : o.seeds) {
            const uint32_t k0 = (s & 0x1FFFFFFFu) | 0x80000000u;
            if (k0 >= o.base && k0 + 4 <= end - o.guard && (k0 & 3) == 0)
                options.seeds.push_back(k0);
        }
        std::sort(options.seeds.begin(), options.seeds.end());
        options.seeds.erase(std::unique(options.seeds.begin(), options.seeds.end()), options.seeds.end());
        if (options.seeds.empty())
            recomp_fail("no seed lies in the window 0x{:08X} + {}", o.base, bytes.size());
        const RecompImage image = recomp_image_from_bytes(
            o.base, std::vector<uint8_t>(bytes.begin(), bytes.end()), end - o.guard, options.seeds.front());
        const RecompProgram program = recomp_analyse(image, options);
        RecompOverlayUnit unit = recomp_overlay_print(image, program, options);
        if (unit.functions == 0)
            recomp_fail("no function of the window 0x{:08X} can be compiled", o.base);
        std::error_code ec;
        std::filesystem::create_directories(o.out_dir, ec);
        if (ec)
            recomp_fail("cannot create {}: {}", o.out_dir, ec.message());
        write_file(std::filesystem::path(o.out_dir) / (o.out_stem + ".c"), unit.source);
        write_file(std::filesystem::path(o.out_dir) / (o.out_stem + ".ranges"), unit.ranges);
        if (result)
            *result = std::move(unit);
        return 0;
    } catch (const std::exception &e) {
        if (error && error_size)
            std::snprintf(error, error_size, "%s", e.what());
        return -1;
    }
}

int recomp_overlay_tag(const std::string &game_toml, std::string *id, uint32_t *hash, char *error, size_t error_size)
{
    try {
        const KorvalithV4::GameConfig config = KorvalithV4::load_game_config(game_toml);
        *id = config.id;
        *hash = KorvalithV4::overlay_codegen_config_hash(config);
        return 0;
    } catch (const std::exception &e) {
        if (error && error_size)
            std::snprintf(error, error_size, "%s", e.what());
        return -1;
    }
}
