/*
 * Finds the jump table behind a JR and reads its targets. A path of instructions is evaluated
 * symbolically, so that an index can be followed from its bounds check through the shift, the base
 * addition and the load to the jump; the result is the table's base and its entry count. The table
 * reader then takes that many words from the image and accepts them only if every one is an
 * aligned address in the code. A separate step function follows plain constants through single
 * instructions, in the same register record that a path evaluation starts from. On failure the
 * outputs are left untouched.
 */
#include "recompiler/recomp_jump_table.h"

#include <map>
#include <optional>

namespace {

// Besides refusing absurd bounds, the cap keeps `count * 4` from overflowing in the range check.
constexpr uint32_t k_max_table_entries = 4096;

// A register's value as far as the path tells: unknown (an opaque value with an id), a constant,
// (opaque << shift) + add, or a word loaded from (opaque << 2) + base.
struct Value {
    enum Kind : uint8_t { Opaque, Const, Scaled, TableWord } kind = Opaque;
    // Registers with the same id hold the same value, so a bound learned through one holds for the
    // other.
    uint32_t id = 0;    // Opaque, Scaled, TableWord: the opaque value involved
    uint32_t shift = 0; // Scaled
    uint32_t add = 0;   // Const: the value; Scaled: the addend; TableWord: the table base
};

// What a compare result says about an opaque value: t != 0 exactly when x < bound (kind Below) or
// x > limit (kind Above).
struct Compare {
    enum Kind : uint8_t { Below, Above } kind = Below;
    uint32_t x = 0;
    uint32_t constant = 0;
};

// Facts are kept by value id, not by register, and ids are not reused, so a bound outlives the
// register it was tested in. Example: `sltiu v0,a0,8`, `beq v0,r0` not taken, `sll v1,a0,2`, an
// addition of constant T, `lw v1,0(v1)`, `jr v1`. Here a0's id gets bound 8, v1 becomes Scaled,
// then TableWord with base T, and the jump yields {T, 8}.
class PathEvaluator {
public:
    explicit PathEvaluator(const RecompKnownRegs &start)
    {
        for (uint32_t r = 0; r < 32; ++r)
            regs_[r] = start.has(r) ? constant(start.value[r]) : opaque();
        // r0 is zero whatever the start says, and `set` refuses to write it; moves and zero tests
        // through r0 rely on this.
        regs_[0] = constant(0);
    }

    void step(const RecompPathStep &s)
    {
        const MipsInsn &in = s.insn;
        // Both operands are copied before any write, since the destination may be a source, as in
        // `lw v0,0(v0)`.
        const Value a = regs_[in.rs()], b = regs_[in.rt()];
        switch (in.op) {
        case MipsOp::Lui: set(in.rt(), constant(in.imm() << 16)); break;
        // ADDI and ADD trap on overflow, so a path that goes on has the same sum as the unsigned
        // forms.
        case MipsOp::Addiu: case MipsOp::Addi: set(in.rt(), add_const(a, in.simm())); break;
        case MipsOp::Ori:
            set(in.rt(), a.kind == Value::Const ? constant(a.add | in.imm()) : opaque());
            break;
        case MipsOp::Addu: case MipsOp::Add: set(in.rd(), add_values(a, b)); break;
        case MipsOp::Or:
            // An OR with zero is a move and keeps the id, so the copy shares the original's
            // bounds.
            if (b.kind == Value::Const && b.add == 0)
                set(in.rd(), a);
            else if (a.kind == Value::Const && a.add == 0)
                set(in.rd(), b);
            else
                set(in.rd(), opaque());
            break;
        case MipsOp::Sll: set(in.rd(), shift_left(b, in.sa())); break;
        // SLTIU sign-extends its immediate and then compares unsigned, hence `simm` here.
        case MipsOp::Sltiu: compare_below(in.rt(), a, in.simm()); break;
        case MipsOp::Sltu:
            if (b.kind == Value::Const)
                compare_below(in.rd(), a, b.add);
            else if (a.kind == Value::Const && b.kind == Value::Opaque) {
                // Constant < x is the reverse test: with 7 on the left, a zero result means x <=
                // 7, which gives the bound 8.
                const uint32_t t = new_id();
                compares_[t] = Compare{Compare::Above, b.id, a.add};
                set(in.rd(), Value{Value::Opaque, t, 0, 0});
            } else {
                set(in.rd(), opaque());
            }
            break;
        case MipsOp::Andi: {
            // A masked value is below mask + 1.
            const uint32_t t = new_id();
            // This bound needs no branch. It belongs to the new id, as the unmasked source may be
            // larger.
            bounds_[t] = in.imm() + 1;
            set(in.rt(), Value{Value::Opaque, t, 0, 0});
            break;
        }
        case MipsOp::Lw:
            // Only an index scaled by 4 can select words. The load's offset is part of the base:
            // 0x80020000 with offset -0x7000 gives 0x80019000.
            if (a.kind == Value::Scaled && a.shift == 2)
                set(in.rt(), Value{Value::TableWord, a.id, 0, a.add + in.simm()});
            else
                set(in.rt(), opaque());
            break;
        case MipsOp::Beq: case MipsOp::Bne: branch(in, a, b, s.taken); break;
        default: {
            // The destination must lose its old value, or a stale base or bound would reach the
            // jump.
            const uint32_t dest = mips_dest_reg(in);
            if (dest)
                set(dest, opaque());
            // HI/LO, memory and coprocessors are not tracked.
            break;
        }
        }
    }

    std::optional<RecompTableLoad> table_at_jump(const MipsInsn &jr) const
    {
        const Value v = regs_[jr.rs()];
        if (v.kind != Value::TableWord)
            return std::nullopt;
        // The id is that of the index before scaling, so its bound counts entries, not bytes.
        const auto bound = bounds_.find(v.id);
        if (bound == bounds_.end() || bound->second == 0)
            return std::nullopt;
        return RecompTableLoad{v.add, bound->second};
    }

private:
    uint32_t new_id() { return next_id_++; }
    Value opaque() { return Value{Value::Opaque, new_id(), 0, 0}; }
    static Value constant(uint32_t c) { return Value{Value::Const, 0, 0, c}; }
    void set(uint32_t reg, Value v)
    {
        if (reg != 0)
            regs_[reg] = v;
    }

    Value add_const(const Value &a, uint32_t c)
    {
        if (a.kind == Value::Const)
            return constant(a.add + c);
        if (a.kind == Value::Scaled)
            return Value{Value::Scaled, a.id, a.shift, a.add + c};
        // Adding zero is a move and keeps the id. Any other addend makes a new value: after `addiu
        // a0,a0,-5`, a bound on the old a0 no longer applies.
        if (a.kind == Value::Opaque && c == 0)
            return a;
        return opaque(); // an adjusted index is a value of its own, bounded by what follows
    }
    Value add_values(const Value &a, const Value &b)
    {
        if (b.kind == Value::Const)
            return add_const(a, b.add);
        if (a.kind == Value::Const)
            return add_const(b, a.add);
        return opaque();
    }
    Value shift_left(const Value &a, uint32_t sa)
    {
        if (a.kind == Value::Const)
            return constant(a.add << sa);
        if (a.kind == Value::Opaque)
            return sa ? Value{Value::Scaled, a.id, sa, 0} : a;
        // Two shifts by 1 combine to a shift by 2, still on the same index.
        if (a.kind == Value::Scaled && a.add == 0 && a.shift + sa < 32)
            return Value{Value::Scaled, a.id, a.shift + sa, 0};
        return opaque();
    }
    void compare_below(uint32_t reg, const Value &x, uint32_t c)
    {
        // Bounds are kept for opaque ids alone, so a compare of an already scaled index teaches
        // nothing.
        if (x.kind != Value::Opaque) {
            set(reg, opaque());
            return;
        }
        const uint32_t t = new_id();
        compares_[t] = Compare{Compare::Below, x.id, c};
        set(reg, Value{Value::Opaque, t, 0, 0});
    }
    void branch(const MipsInsn &in, const Value &a, const Value &b, bool taken)
    {
        // A compare result tested against zero: which way the path goes says whether t is 0.
        const Value *t = nullptr;
        if (b.kind == Value::Const && b.add == 0 && a.kind == Value::Opaque)
            t = &a;
        else if (a.kind == Value::Const && a.add == 0 && b.kind == Value::Opaque)
            t = &b;
        if (!t)
            return;
        const auto c = compares_.find(t->id);
        if (c == compares_.end())
            return;
        // The result is nonzero on a taken BNE and on an untaken BEQ.
        const bool nonzero = (in.op == MipsOp::Bne) == taken;
        // Only the outcome that limits x from above is recorded; the other gives a lower limit,
        // which can't size a table. For Above, a limit of 0xFFFFFFFF is left out because adding 1
        // would wrap to 0.
        if (c->second.kind == Compare::Below && nonzero)
            bounds_[c->second.x] = c->second.constant;
        else if (c->second.kind == Compare::Above && !nonzero && c->second.constant != 0xFFFFFFFFu)
            bounds_[c->second.x] = c->second.constant + 1;
    }

    Value regs_[32];
    uint32_t next_id_ = 1;
    std::map<uint32_t, Compare> compares_;
    std::map<uint32_t, uint32_t> bounds_; // opaque id -> exclusive upper bound (unsigned)
};

} // namespace

bool recomp_find_table_load(const RecompKnownRegs &start, const std::vector<RecompPathStep> &path,
                            RecompTableLoad *load)
{
    if (path.empty() || path.back().insn.op != MipsOp::Jr)
        return false;
    PathEvaluator eval(start);
    // The jump itself is not stepped; only its register is read, after everything before it.
    for (size_t i = 0; i + 1 < path.size(); ++i)
        eval.step(path[i]);
    const auto found = eval.table_at_jump(path.back().insn);
    if (!found)
        return false;
    *load = *found;
    return true;
}

void recomp_known_regs_step(RecompKnownRegs &regs, const MipsInsn &in, uint32_t address)
{
    // Zero covers both instructions without a destination and writes to r0, neither of which
    // changes the record.
    const uint32_t dest = mips_dest_reg(in);
    if (dest == 0)
        return;
    // The values mean something only where the matching flag is set, and they are read before
    // `dest`, which may be the same register, is written.
    const bool a = regs.has(in.rs()), b = regs.has(in.rt());
    const uint32_t va = regs.value[in.rs()], vb = regs.value[in.rt()];
    switch (in.op) {
    case MipsOp::Lui: regs.set(dest, in.imm() << 16); return;
    case MipsOp::Addiu: case MipsOp::Addi:
        if (a)
            return regs.set(dest, va + in.simm());
        break;
    case MipsOp::Ori:
        if (a)
            return regs.set(dest, va | in.imm());
        break;
    case MipsOp::Andi:
        if (a)
            return regs.set(dest, va & in.imm());
        break;
    case MipsOp::Xori:
        if (a)
            return regs.set(dest, va ^ in.imm());
        break;
    case MipsOp::Addu: case MipsOp::Add:
        if (a && b)
            return regs.set(dest, va + vb);
        break;
    case MipsOp::Subu: case MipsOp::Sub:
        if (a && b)
            return regs.set(dest, va - vb);
        break;
    case MipsOp::Or:
        if (a && b)
            return regs.set(dest, va | vb);
        break;
    case MipsOp::Sll:
        if (b)
            return regs.set(dest, vb << in.sa());
        break;
    case MipsOp::Jal: case MipsOp::Jalr: case MipsOp::Bltzal: case MipsOp::Bgezal:
        // The link is the address past the delay slot: a JAL at 0x80010000 leaves 0x80010008. The
        // conditional forms write it whether or not they branch.
        return regs.set(dest, address + 8);
    default: break;
    }
    // Reached by loads, other untracked operations and unknown operands; without it the register
    // would keep its earlier constant.
    regs.forget(dest);
}

bool recomp_read_jump_table(const RecompImage &image, uint32_t base, uint32_t count, RecompJumpTable *table)
{
    if (count == 0 || count > k_max_table_entries || (base & 3) || !image.contains(base, count * 4))
        return false;
    // Filled locally and moved out at the end, so a bad entry halfway leaves the caller's table as
    // it was.
    RecompJumpTable t;
    t.base = base;
    t.targets.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t target = image.word(base + i * 4);
        // One bad word rejects the whole table. The limit is `code_end`, so a word that points
        // into data past the analysed text fails too.
        if ((target & 3) || !image.in_code(target))
            return false;
        t.targets[i] = target;
    }
    *table = std::move(t);
    return true;
}
