// guest_shapes: writes a guest program (MIPS assembly) of random functions built from the code shapes the
// generator compiles in their own ways: straight runs of register steps, loads of every width with their
// results used at once or later, word loads in a row (an epilogue), byte loops, byte pair loops (swaps and
// sums), counted loops of register steps, word loops and loops ended by the byte they load, with loads,
// steps and nops in the delay slots. The entry calls each function twice in turn (`jal`, a random delay
// slot) and returns; the functions touch only their own stack frame and the program's data.
//   guest_shapes SEED FUNCTIONS out.S
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr uint32_t k_data_bytes = 4096;  // shape_data: random bytes the loads read, a zero now and then
constexpr uint32_t k_out_bytes = 2048;   // shape_out: what the stores write (the swaps too)

// Registers a function works in: few, so that loads, uses and windows meet often. $s0-$s3 are saved.
const int k_work[] = {2, 3, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19};
// Bases: $t8 shape_data, $t9 shape_out; $a0-$a3 the loops' pointers and ends; $t4 a loop counter.
constexpr int k_data_base = 24, k_out_base = 25;

class Writer {
  public:
    explicit Writer(uint32_t seed) : rng_(seed) {}

    std::string program(uint32_t functions)
    {
        line(".set noreorder");
        line(".set noat");
        line(".section .text.start,\"ax\",@progbits");
        line(".globl _start");
        label("_start");
        op("move $30, $31");
        // Each twice: the second call finds its code in the instruction cache, where the loops' heads
        // take whole passes.
        for (uint32_t f = 0; f < functions; ++f) {
            for (int call = 0; call < 2; ++call) {
                op("jal shape_f" + std::to_string(f));
                delay_slot();
            }
        }
        op("jr $30");
        op("nop");
        line(".text");
        for (uint32_t f = 0; f < functions; ++f)
            function(f);
        data();
        return text_;
    }

  private:
    uint32_t pick(uint32_t n) { return (uint32_t)(rng_() % n); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    int work() { return k_work[pick(sizeof k_work / sizeof k_work[0])]; }
    // A source: now and then $zero.
    int source() { return chance(8) ? 0 : work(); }
    static std::string r(int n) { return "$" + std::to_string(n); }

    void line(const std::string &s) { text_ += s + "\n"; }
    void op(const std::string &s) { text_ += "    " + s + "\n"; }
    void label(const std::string &s) { text_ += s + ":\n"; }
    std::string fresh() { return ".Ls" + std::to_string(labels_++); }

    // One register step that neither traps nor branches.
    void step(int avoid = -1)
    {
        int d = work();
        while (d == avoid)
            d = work();
        const std::string a = r(source()), b = r(source()), dd = r(d);
        static const char *const k_three[] = {"addu", "subu", "xor", "or", "and", "nor", "slt", "sltu", "sllv", "srlv", "srav"};
        static const char *const k_imm[] = {"addiu", "xori", "ori", "andi", "slti", "sltiu"};
        static const char *const k_shift[] = {"sll", "srl", "sra"};
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
        case 3: op(std::string(k_three[pick(11)]) + " " + dd + ", " + a + ", " + b); break;
        case 4:
        case 5:
        case 6: op(std::string(k_imm[pick(6)]) + " " + dd + ", " + a + ", " + std::to_string(pick(0x8000))); break;
        case 7:
        case 8: op(std::string(k_shift[pick(3)]) + " " + dd + ", " + a + ", " + std::to_string(pick(32))); break;
        default:
            if (chance(60))
                op("lui " + dd + ", " + std::to_string(pick(0x10000)));
            else
                op("nop");
            break;
        }
    }

    // One load from shape_data (now and then into $zero or from the scratchpad), any width.
    void load()
    {
        const int t = chance(4) ? 0 : work();
        const uint32_t off = pick(k_data_bytes - 8);
        const std::string base = chance(6) ? "$26" : r(k_data_base);
        const uint32_t o = base == "$26" ? off & 0x3F8u : off;
        switch (pick(9)) {
        case 0:
        case 1:
        case 2: op("lw " + r(t) + ", " + std::to_string(o & ~3u) + "(" + base + ")"); break;
        case 3: op("lh " + r(t) + ", " + std::to_string(o & ~1u) + "(" + base + ")"); break;
        case 4: op("lhu " + r(t) + ", " + std::to_string(o & ~1u) + "(" + base + ")"); break;
        case 5: op("lb " + r(t) + ", " + std::to_string(o) + "(" + base + ")"); break;
        case 6: op("lbu " + r(t) + ", " + std::to_string(o) + "(" + base + ")"); break;
        case 7: op("lwl " + r(t) + ", " + std::to_string(o) + "(" + base + ")"); break;
        default: op("lwr " + r(t) + ", " + std::to_string(o) + "(" + base + ")"); break;
        }
    }

    void store()
    {
        const uint32_t off = pick(k_out_bytes - 8);
        switch (pick(3)) {
        case 0: op("sw " + r(source()) + ", " + std::to_string(off & ~3u) + "(" + r(k_out_base) + ")"); break;
        case 1: op("sh " + r(source()) + ", " + std::to_string(off & ~1u) + "(" + r(k_out_base) + ")"); break;
        default: op("sb " + r(source()) + ", " + std::to_string(off) + "(" + r(k_out_base) + ")"); break;
        }
    }

    // What a delay slot holds: a step, a load or nothing.
    void delay_slot()
    {
        const uint32_t k = pick(10);
        if (k < 4)
            step();
        else if (k < 7)
            load();
        else
            op("nop");
    }

    // A straight piece: steps with loads (and now and then a store or a multiply) among them.
    void run(uint32_t length, bool loads = true)
    {
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t k = pick(100);
            if (loads && k < 22)
                load();
            else if (loads && k < 28)
                store();
            else if (k < 31) {
                op(std::string(chance(50) ? "multu " : "mult ") + r(source()) + ", " + r(source()));
                op(std::string(chance(50) ? "mflo " : "mfhi ") + r(work()));
            } else
                step();
        }
    }

    // A forward branch over a piece.
    void skip()
    {
        const std::string over = fresh();
        static const char *const k_two[] = {"beq", "bne"};
        static const char *const k_one[] = {"blez", "bgtz", "bltz", "bgez"};
        if (chance(50))
            op(std::string(k_two[pick(2)]) + " " + r(source()) + ", " + r(source()) + ", " + over);
        else
            op(std::string(k_one[pick(4)]) + " " + r(source()) + ", " + over);
        delay_slot();
        run(1 + pick(6));
        label(over);
    }

    // Register steps before a loop, now and then enough of them for the load-delay state to settle (a
    // loop entered from a run charged whole that leaves it clear takes its first pass on its own road).
    void lead_in()
    {
        for (uint32_t i = 0, n = chance(50) ? 6 + pick(3) : pick(3); i < n; ++i)
            step();
    }

    // $a0 at shape_data + a random offset, $a1 `count` bytes (a multiple of `stride`) on.
    void span(uint32_t count, uint32_t stride, int base, uint32_t room)
    {
        const uint32_t first = (pick(room - count * stride - 8) / stride) * stride;
        op("addiu $4, " + r(base) + ", " + std::to_string(first));
        op("addiu $5, $4, " + std::to_string(count * stride));
    }

    // A loop count: short ones, the passes a whole-loop shape takes at once (2, 4, 8, 16), and long ones.
    uint32_t count()
    {
        static const uint32_t k_counts[] = {1, 2, 3, 4, 7, 8, 15, 16, 17, 33, 64, 200};
        return k_counts[pick(sizeof k_counts / sizeof k_counts[0])];
    }

    // for (p = a0; p != a1; ++p) x = f(x, *p): the byte load at the head, or after a step.
    void byte_loop()
    {
        lead_in();
        span(count(), 1, k_data_base, k_data_bytes);
        const std::string head = fresh();
        const int t = work();
        const bool step_first = chance(30);
        label(head);
        if (step_first)
            op("addiu $4, $4, 1");
        op(std::string(chance(70) ? "lbu " : "lb ") + r(t) + ", " + (step_first ? "-1" : "0") + "($4)");
        if (!step_first)
            op("addiu $4, $4, 1");
        for (uint32_t i = 0, n = pick(5); i < n; ++i) {
            if (chance(40))
                op("xor " + r(work()) + ", " + r(t) + ", " + r(source()));
            else if (chance(15))
                load();
            else
                step(t);
        }
        op("bne $4, $5, " + head);
        delay_slot();
    }

    // Two byte loads a pass: a swap of two spans (apart, overlapping or the same), or a sum of them.
    void pair_loop()
    {
        const uint32_t n = count();
        const bool swap = chance(60);
        const int base = swap ? k_out_base : k_data_base;
        const uint32_t room = swap ? k_out_bytes : k_data_bytes;
        static const int32_t k_apart[] = {0, 1, 3, 8, 16, 64, -1, -5, -32};
        const int32_t apart = k_apart[pick(sizeof k_apart / sizeof k_apart[0])];
        const uint32_t first = 64 + pick(room - n - 200);
        lead_in();
        op("addiu $4, " + r(base) + ", " + std::to_string(first));
        op("addiu $6, $4, " + std::to_string(apart));
        op("addiu $5, $4, " + std::to_string(n));
        const std::string head = fresh();
        label(head);
        op("lbu $2, 0($4)");
        op("lbu $3, 0($6)");
        op("addiu $4, $4, 1");
        op("addiu $6, $6, 1");
        if (swap) {
            op("sb $3, -1($4)");
            op("bne $4, $5, " + head);
            op("sb $2, -1($6)");
        } else {
            op("addu $16, $16, $2");
            op("xor $17, $17, $3");
            op("bne $4, $5, " + head);
            delay_slot();
        }
    }

    // A counted loop of register steps alone.
    void count_loop()
    {
        op("addiu $12, $0, " + std::to_string(count()));
        const std::string head = fresh();
        label(head);
        op("addiu $12, $12, -1");
        for (uint32_t i = 0, n = 1 + pick(6); i < n; ++i)
            step(12);
        op("bnez $12, " + head);
        if (chance(50))
            step(12);
        else
            op("nop");
    }

    // for (p = a0; p != a1; p += 4) x += *p, the load's result used at once or a step later.
    void word_loop()
    {
        span(count(), 4, k_data_base, k_data_bytes);
        const std::string head = fresh();
        const int t = work();
        label(head);
        op("lw " + r(t) + ", 0($4)");
        // The pointer moves before the use or in the delay slot.
        const bool early = chance(50);
        if (early)
            op("addiu $4, $4, 4");
        op("addu $16, $16, " + r(t));
        op("bne $4, $5, " + head);
        op(early ? "nop" : "addiu $4, $4, 4");
    }

    // while ((c = *p++) != 0) h = h * 33 + c: ended by the byte it loads (the data has zeros).
    void string_loop()
    {
        op("addiu $4, $24, " + std::to_string(pick(k_data_bytes - 64)));
        op("lbu $3, 0($4)");
        op("nop");
        const std::string out = fresh(), head = fresh();
        op("beqz $3, " + out);
        op("addiu $4, $4, 1");
        label(head);
        op("sll $9, $2, 5");
        op("addu $2, $9, $2");
        op("addiu $4, $4, 1");
        op("addu $2, $2, $3");
        op("lbu $3, -1($4)");
        op("nop");
        op("bnez $3, " + head);
        op("nop");
        label(out);
    }

    void function(uint32_t f)
    {
        label("shape_f" + std::to_string(f));
        // The frame: $ra and $s0-$s3 saved, restored by word loads in a row at the end.
        op("addiu $sp, $sp, -32");
        op("sw $31, 28($sp)");
        op("sw $19, 24($sp)");
        op("sw $18, 20($sp)");
        op("sw $17, 16($sp)");
        op("sw $16, 12($sp)");
        op("lui $24, %hi(shape_data)");
        op("addiu $24, $24, %lo(shape_data)");
        op("lui $25, %hi(shape_out)");
        op("addiu $25, $25, %lo(shape_out)");
        op("lui $26, 0x1F80");
        for (uint32_t piece = 0, pieces = 3 + pick(5); piece < pieces; ++piece) {
            switch (pick(9)) {
            case 0: byte_loop(); break;
            case 1: pair_loop(); break;
            case 2: count_loop(); break;
            case 3: word_loop(); break;
            case 4: string_loop(); break;
            case 5: skip(); break;
            case 6: run(1 + pick(12), false); break;
            default: run(1 + pick(12)); break;
            }
        }
        // Results into $v0/$v1 and the stack, then the epilogue.
        op("addu $2, $2, $16");
        op("sw $2, 8($sp)");
        op("lw $16, 12($sp)");
        op("lw $17, 16($sp)");
        op("lw $18, 20($sp)");
        op("lw $19, 24($sp)");
        op("lw $31, 28($sp)");
        op("jr $31");
        op("addiu $sp, $sp, 32");
    }

    void data()
    {
        line(".data");
        line(".balign 4");
        label("shape_data");
        for (uint32_t i = 0; i < k_data_bytes; i += 16) {
            std::string row = "    .byte ";
            for (uint32_t j = 0; j < 16; ++j) {
                const uint32_t b = (i + j) % 48 == 47 || chance(5) ? 0 : 1 + pick(255);
                row += std::to_string(b) + (j == 15 ? "" : ", ");
            }
            line(row);
        }
        label("shape_out");
        line("    .space " + std::to_string(k_out_bytes));
    }

    std::mt19937 rng_;
    std::string text_;
    uint32_t labels_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: guest_shapes SEED FUNCTIONS out.S\n");
        return 2;
    }
    const uint32_t seed = (uint32_t)std::strtoul(argv[1], nullptr, 0);
    const uint32_t functions = (uint32_t)std::strtoul(argv[2], nullptr, 0);
    const std::string text = Writer(seed).program(functions);
    FILE *out = std::fopen(argv[3], "w");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "guest_shapes: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
