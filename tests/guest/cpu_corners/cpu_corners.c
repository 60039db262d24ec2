// CPU corner cases: wrapping ADD/ADDI, shifts, MULT/DIV corners, every load and store width, the
// unaligned word instructions, every branch (the linking ones too) and delay slots that write the
// register the branch or jump reads. On the guest each case is the instruction itself; on the host the
// same function is the console's rule written in C, so both builds must report the same words.
#include "ktest.h"

// Running hash over the values passed to expect, published by main as the first result word. Each
// step feeds the next, so the word depends on the order of the calls: adding, dropping or moving a
// case changes it, and the guest and host builds have to be rebuilt together to stay comparable.
static uint32_t s_hash = 2166136261u;

static void mix(uint32_t v)
{
    // Unsigned arithmetic wraps modulo 2^32. The multiplier is odd, so the step is reversible:
    // from the same earlier hash, two different values of v cannot give the same new hash.
    s_hash = (s_hash ^ v) * 16777619u;
}

// Checks a value against the console's result and folds it into the hash.
static void expect(uint32_t id, uint32_t value, uint32_t wanted)
{
    ktest_check(id, value == wanted);
    // Mixes in the observed value, not the wanted one, and does so after a failed check too, so
    // the hash records what this build really computed.
    mix(value);
}

#if defined(__mips__)
// Keeps each instruction sequence in a function of its own instead of merging it into main, so
// operands arrive as ordinary arguments.
#define NOINLINE __attribute__((noinline))

// Needs asm because a compiler turns an unsigned C addition into ADDU. ADD is the form that MIPS
// defines as trapping on signed overflow, which is exactly the case tested here.
NOINLINE static uint32_t op_add(uint32_t a, uint32_t b)
{
    uint32_t r;
    __asm__ volatile("add %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
    return r;
}
NOINLINE static uint32_t op_addi_1(uint32_t a)
{
    uint32_t r;
    __asm__ volatile("addi %0, %1, 1" : "=r"(r) : "r"(a));
    return r;
}
// The immediate is sign-extended, so this adds 0xFFFFFFFF. With 0x80000000 it overflows in the
// negative direction and wraps to 0x7FFFFFFF.
NOINLINE static uint32_t op_addi_m1(uint32_t a)
{
    uint32_t r;
    __asm__ volatile("addi %0, %1, -1" : "=r"(r) : "r"(a));
    return r;
}
NOINLINE static uint32_t op_sub(uint32_t a, uint32_t b)
{
    uint32_t r;
    __asm__ volatile("sub %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
    return r;
}
NOINLINE static uint32_t op_sllv(uint32_t a, uint32_t s)
{
    uint32_t r;
    __asm__ volatile("sllv %0, %1, %2" : "=r"(r) : "r"(a), "r"(s));
    return r;
}
NOINLINE static uint32_t op_srlv(uint32_t a, uint32_t s)
{
    uint32_t r;
    __asm__ volatile("srlv %0, %1, %2" : "=r"(r) : "r"(a), "r"(s));
    return r;
}
NOINLINE static uint32_t op_srav(uint32_t a, uint32_t s)
{
    uint32_t r;
    __asm__ volatile("srav %0, %1, %2" : "=r"(r) : "r"(a), "r"(s));
    return r;
}
NOINLINE static uint32_t op_sra31(uint32_t a)
{
    uint32_t r;
    __asm__ volatile("sra %0, %1, 31" : "=r"(r) : "r"(a));
    return r;
}
// Signed comparison with a sign-extended immediate: -801 gives 1, while -800 itself gives 0.
NOINLINE static uint32_t op_slti_m800(uint32_t a)
{
    uint32_t r;
    __asm__ volatile("slti %0, %1, -800" : "=r"(r) : "r"(a));
    return r;
}
// SLTIU sign-extends its immediate first and then compares unsigned, so -2 stands for 0xFFFFFFFE.
// An input of 0xFFFFFFFD gives 1 and 0xFFFFFFFE gives 0.
NOINLINE static uint32_t op_sltiu_m2(uint32_t a)
{
    uint32_t r;
    __asm__ volatile("sltiu %0, %1, -2" : "=r"(r) : "r"(a));
    return r;
}
// HI and LO of one multiply or divide.
NOINLINE static void op_muldiv(int kind, uint32_t a, uint32_t b, uint32_t *hi, uint32_t *lo)
{
    uint32_t h, l;
    switch (kind) {
    case 0: __asm__ volatile("mult %2, %3\n\tmfhi %0\n\tmflo %1" : "=r"(h), "=r"(l) : "r"(a), "r"(b)); break;
    case 1: __asm__ volatile("multu %2, %3\n\tmfhi %0\n\tmflo %1" : "=r"(h), "=r"(l) : "r"(a), "r"(b)); break;
    // Naming $zero as the destination makes the assembler emit the bare DIV. The ordinary
    // three-operand form is a macro that adds its own zero-divisor check, which would break off
    // before the hardware result for b == 0 could be read. The DIVU below uses the same form.
    case 2: __asm__ volatile("div $zero, %2, %3\n\tmfhi %0\n\tmflo %1" : "=r"(h), "=r"(l) : "r"(a), "r"(b)); break;
    default: __asm__ volatile("divu $zero, %2, %3\n\tmfhi %0\n\tmflo %1" : "=r"(h), "=r"(l) : "r"(a), "r"(b)); break;
    }
    *hi = h;
    *lo = l;
}
NOINLINE static uint32_t op_mthi_mtlo(uint32_t a, uint32_t b)
{
    uint32_t h, l;
    __asm__ volatile("mthi %2\n\tmtlo %3\n\tmfhi %0\n\tmflo %1" : "=&r"(h), "=&r"(l) : "r"(a), "r"(b));
    // LO is doubled before the XOR so that the two registers are not interchangeable: if HI and LO
    // were swapped, the result would be b ^ (a << 1) instead of a ^ (b << 1).
    return h ^ (l << 1);
}
// LWL or LWR of the word holding p + k into a register that held old.
NOINLINE static uint32_t op_lwl(const volatile uint8_t *p, int k, uint32_t old)
{
    // The offset is an immediate inside the instruction, so each k needs its own asm statement; a
    // k outside 0 to 2 uses offset 3. The register is both input and output because the load
    // replaces some of its bytes and leaves the rest of old in place.
    switch (k) {
    case 0: __asm__ volatile("lwl %0, 0(%1)" : "+r"(old) : "r"(p) : "memory"); break;
    case 1: __asm__ volatile("lwl %0, 1(%1)" : "+r"(old) : "r"(p) : "memory"); break;
    case 2: __asm__ volatile("lwl %0, 2(%1)" : "+r"(old) : "r"(p) : "memory"); break;
    default: __asm__ volatile("lwl %0, 3(%1)" : "+r"(old) : "r"(p) : "memory"); break;
    }
    return old;
}
NOINLINE static uint32_t op_lwr(const volatile uint8_t *p, int k, uint32_t old)
{
    switch (k) {
    case 0: __asm__ volatile("lwr %0, 0(%1)" : "+r"(old) : "r"(p) : "memory"); break;
    case 1: __asm__ volatile("lwr %0, 1(%1)" : "+r"(old) : "r"(p) : "memory"); break;
    case 2: __asm__ volatile("lwr %0, 2(%1)" : "+r"(old) : "r"(p) : "memory"); break;
    default: __asm__ volatile("lwr %0, 3(%1)" : "+r"(old) : "r"(p) : "memory"); break;
    }
    return old;
}
NOINLINE static void op_swl(volatile uint8_t *p, int k, uint32_t v)
{
    // The value and the address are both inputs here; the memory clobber tells the compiler that
    // bytes behind p change, so it may not keep an older copy of them across the asm.
    switch (k) {
    case 0: __asm__ volatile("swl %0, 0(%1)" : : "r"(v), "r"(p) : "memory"); break;
    case 1: __asm__ volatile("swl %0, 1(%1)" : : "r"(v), "r"(p) : "memory"); break;
    case 2: __asm__ volatile("swl %0, 2(%1)" : : "r"(v), "r"(p) : "memory"); break;
    default: __asm__ volatile("swl %0, 3(%1)" : : "r"(v), "r"(p) : "memory"); break;
    }
}
NOINLINE static void op_swr(volatile uint8_t *p, int k, uint32_t v)
{
    switch (k) {
    case 0: __asm__ volatile("swr %0, 0(%1)" : : "r"(v), "r"(p) : "memory"); break;
    case 1: __asm__ volatile("swr %0, 1(%1)" : : "r"(v), "r"(p) : "memory"); break;
    case 2: __asm__ volatile("swr %0, 2(%1)" : : "r"(v), "r"(p) : "memory"); break;
    default: __asm__ volatile("swr %0, 3(%1)" : : "r"(v), "r"(p) : "memory"); break;
    }
}
// Bit i set when branch kind i (beq, bne, blez, bgtz, bltz, bgez against zero) is taken for x.
NOINLINE static uint32_t op_branches(uint32_t x)
{
    uint32_t r;
    // With noreorder the assembler leaves the hand-written NOPs in the delay slots. A taken branch
    // lands on the ORI that sets its bit; an untaken one runs into the jump around that ORI. The
    // output is early-clobber because it is zeroed while x is still to be read by all six
    // branches; sharing one register would turn x into 0. For x = 5, BNE, BGTZ and BGEZ are taken:
    // 2 + 8 + 32 = 42.
    __asm__ volatile(".set noreorder\n\t"
                     "move %0, $zero\n\t"
                     "beq %1, $zero, 1f\n\t"
                     "nop\n\t"
                     "b 2f\n\t"
                     "nop\n"
                     "1:\tori %0, %0, 1\n"
                     "2:\tbne %1, $zero, 3f\n\t"
                     "nop\n\t"
                     "b 4f\n\t"
                     "nop\n"
                     "3:\tori %0, %0, 2\n"
                     "4:\tblez %1, 5f\n\t"
                     "nop\n\t"
                     "b 6f\n\t"
                     "nop\n"
                     "5:\tori %0, %0, 4\n"
                     "6:\tbgtz %1, 7f\n\t"
                     "nop\n\t"
                     "b 8f\n\t"
                     "nop\n"
                     "7:\tori %0, %0, 8\n"
                     "8:\tbltz %1, 9f\n\t"
                     "nop\n\t"
                     "b 10f\n\t"
                     "nop\n"
                     "9:\tori %0, %0, 16\n"
                     "10:\tbgez %1, 11f\n\t"
                     "nop\n\t"
                     "b 12f\n\t"
                     "nop\n"
                     "11:\tori %0, %0, 32\n"
                     "12:\n\t"
                     ".set reorder"
                     : "=&r"(r)
                     : "r"(x));
    return r;
}
// BLTZAL (kind 0) or BGEZAL (kind 1) on x: bit 0 = taken, bit 1 = ra held the address after the delay
// slot, whether or not the branch was taken.
NOINLINE static uint32_t op_branch_link(int kind, uint32_t x)
{
    // Both variants park ra in $t2, since the linking branch overwrites the function's own return
    // address, and put it back at label 4. $t1 holds the address of label 2, the instruction after
    // the delay slot. The taken and untaken paths meet at label 3, where ra is compared with $t1,
    // so a result of 3 means taken and linked and 2 means linked without branching.
    uint32_t r;
    if (kind == 0)
        __asm__ volatile(".set noreorder\n\t"
                         "move $t2, $ra\n\t"
                         "move %0, $zero\n\t"
                         "la $t1, 2f\n\t"
                         "bltzal %1, 1f\n\t"
                         "nop\n"
                         "2:\tb 3f\n\t"
                         "nop\n"
                         "1:\tori %0, %0, 1\n"
                         "3:\tbne $ra, $t1, 4f\n\t"
                         "nop\n\t"
                         "ori %0, %0, 2\n"
                         "4:\tmove $ra, $t2\n\t"
                         ".set reorder"
                         : "=&r"(r)
                         : "r"(x)
                         : "t1", "t2", "ra", "memory");
    else
        __asm__ volatile(".set noreorder\n\t"
                         "move $t2, $ra\n\t"
                         "move %0, $zero\n\t"
                         "la $t1, 2f\n\t"
                         "bgezal %1, 1f\n\t"
                         "nop\n"
                         "2:\tb 3f\n\t"
                         "nop\n"
                         "1:\tori %0, %0, 1\n"
                         "3:\tbne $ra, $t1, 4f\n\t"
                         "nop\n\t"
                         "ori %0, %0, 2\n"
                         "4:\tmove $ra, $t2\n\t"
                         ".set reorder"
                         : "=&r"(r)
                         : "r"(x)
                         : "t1", "t2", "ra", "memory");
    return r;
}
// A branch decides on the register as it was before its delay slot overwrote it: returns
// (taken << 8) | the register after the delay slot.
NOINLINE static uint32_t op_branch_delay_writes(uint32_t x)
{
    uint32_t r = x, taken;
    // With x = 0 the branch is taken and its slot leaves 0xFFFFFFFF, giving 0x1FF. Had the branch
    // looked at the register after the slot, it would have seen a nonzero value and the result
    // would be 0x0FF.
    __asm__ volatile(".set noreorder\n\t"
                     "li %1, 0\n\t"
                     "beq %0, $zero, 1f\n\t"
                     "addiu %0, %0, -1\n\t"
                     "b 2f\n\t"
                     "nop\n"
                     "1:\tli %1, 1\n"
                     "2:\n\t"
                     ".set reorder"
                     : "+r"(r), "=&r"(taken));
    // The register is cut to its low byte so that a wrapped 0xFFFFFFFF cannot spill over the taken
    // flag in bit 8.
    return (taken << 8) | (r & 0xFF);
}
// JR and JALR jump where the register pointed before their delay slot changed it.
NOINLINE static uint32_t op_jump_delay_writes(void)
{
    uint32_t r;
    // The slot zeroes $t0, so a jump that read its target late would go to address 0. The two
    // constants are path markers: 0x222 is set at the target, 0x111 if execution falls through.
    __asm__ volatile(".set noreorder\n\t"
                     "la $t0, 1f\n\t"
                     "jr $t0\n\t"
                     "move $t0, $zero\n\t"
                     "li %0, 0x111\n\t"
                     "b 2f\n\t"
                     "nop\n"
                     "1:\tli %0, 0x222\n"
                     "2:\n\t"
                     ".set reorder"
                     : "=&r"(r)
                     :
                     : "t0", "memory");
    return r;
}
NOINLINE static uint32_t op_jalr_delay_writes(void)
{
    uint32_t r;
    // The low digits tell the path: 0x444 at the jump target, 0x333 if execution reaches the
    // instruction after the slot. The 0x1000 bit is added when ra equals label 3, so 0x1444 means
    // both the target and the link were right. The target leaves through label 2 rather than
    // returning by ra, and ra is restored there from $t2.
    __asm__ volatile(".set noreorder\n\t"
                     "move $t2, $ra\n\t"
                     "la $t0, 1f\n\t"
                     "la $t1, 3f\n\t"
                     "jalr $t0\n\t"
                     "move $t0, $zero\n"
                     "3:\tli %0, 0x333\n\t"
                     "b 2f\n\t"
                     "nop\n"
                     "1:\tli %0, 0x444\n\t"
                     "bne $ra, $t1, 2f\n\t"
                     "nop\n\t"
                     "ori %0, %0, 0x1000\n"
                     "2:\tmove $ra, $t2\n\t"
                     ".set reorder"
                     : "=&r"(r)
                     :
                     : "t0", "t1", "t2", "ra", "memory");
    return r;
}
// BREAK in game code charges its step and execution goes on after it.
NOINLINE static uint32_t op_break_continues(uint32_t x)
{
    // Both instructions share one asm statement so that the addition directly follows the BREAK.
    // An input of 10 comes back as 15 only if that next instruction ran.
    __asm__ volatile("break 7\n\taddiu %0, %0, 5" : "+r"(x));
    return x;
}
#else
#define NOINLINE
// The host build states the console's rule for each instruction.
static uint32_t op_add(uint32_t a, uint32_t b) { return a + b; } // game image: ADD wraps
static uint32_t op_addi_1(uint32_t a) { return a + 1; }
static uint32_t op_addi_m1(uint32_t a) { return a - 1; }
static uint32_t op_sub(uint32_t a, uint32_t b) { return a - b; }
// The mask is the instruction's own rule, and C needs it as well: shifting a 32-bit value by 32 or
// more is undefined.
static uint32_t op_sllv(uint32_t a, uint32_t s) { return a << (s & 31); }
static uint32_t op_srlv(uint32_t a, uint32_t s) { return a >> (s & 31); }
// Relies on the host compiler copying the sign bit when it shifts a negative signed value right,
// which C leaves to the implementation.
static uint32_t op_srav(uint32_t a, uint32_t s) { return (uint32_t)((int32_t)a >> (s & 31)); }
static uint32_t op_sra31(uint32_t a) { return (uint32_t)((int32_t)a >> 31); }
static uint32_t op_slti_m800(uint32_t a) { return (int32_t)a < -800; }
static uint32_t op_sltiu_m2(uint32_t a) { return a < 0xFFFFFFFEu; }
static void op_muldiv(int kind, uint32_t a, uint32_t b, uint32_t *hi, uint32_t *lo)
{
    if (kind == 0) {
        // Both operands are sign-extended to 64 bits before multiplying, so the product cannot
        // overflow: 0x80000000 times itself is 2^62, which gives HI 0x40000000 and LO 0.
        const int64_t p = (int64_t)(int32_t)a * (int32_t)b;
        *hi = (uint32_t)((uint64_t)p >> 32);
        *lo = (uint32_t)p;
    } else if (kind == 1) {
        const uint64_t p = (uint64_t)a * b;
        *hi = (uint32_t)(p >> 32);
        *lo = (uint32_t)p;
    } else if (kind == 2) {
        // The zero divisor and 0x80000000 / -1 are handled first because both are undefined in C.
        // For b == 0, HI keeps the dividend and LO is 1 for a negative dividend, otherwise all
        // ones. The remaining cases match C division, which truncates toward zero and gives the
        // remainder the dividend's sign: -7 / 2 is -3, remainder -1.
        if (b == 0) {
            *hi = a;
            *lo = (int32_t)a < 0 ? 1 : 0xFFFFFFFFu;
        } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
            *hi = 0;
            *lo = 0x80000000u;
        } else {
            *hi = (uint32_t)((int32_t)a % (int32_t)b);
            *lo = (uint32_t)((int32_t)a / (int32_t)b);
        }
    } else {
        *hi = b ? a % b : a;
        *lo = b ? a / b : 0xFFFFFFFFu;
    }
}
static uint32_t op_mthi_mtlo(uint32_t a, uint32_t b) { return a ^ (b << 1); }
static uint32_t op_lwl(const volatile uint8_t *p, int k, uint32_t old)
{
    // Rounds p + k down to its aligned word, then builds that word from bytes in little-endian
    // order, so the result does not depend on the host's byte order.
    const volatile uint8_t *w = p + k - ((uintptr_t)(p + k) & 3);
    const uint32_t word = w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    // The shift is 24, 16, 8 or 0 and so stays below 32. For byte 1 of 0x44332211 it is 16: the
    // word becomes 0x22110000, the mask keeps 0xC3D4 of the old value, and the result is
    // 0x2211C3D4.
    const uint32_t s = (3 - ((uintptr_t)(p + k) & 3)) * 8;
    return (old & ~(0xFFFFFFFFu << s)) | (word << s);
}
static uint32_t op_lwr(const volatile uint8_t *p, int k, uint32_t old)
{
    const volatile uint8_t *w = p + k - ((uintptr_t)(p + k) & 3);
    const uint32_t word = w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    // The mirror of op_lwl: the shift grows with the byte position and the old value survives at
    // the top. For byte 1 it is 8, so 0x00443322 joins the kept 0xA1 to make 0xA1443322.
    const uint32_t s = ((uintptr_t)(p + k) & 3) * 8;
    return (old & ~(0xFFFFFFFFu >> s)) | (word >> s);
}
static void op_swl(volatile uint8_t *p, int k, uint32_t v)
{
    const unsigned a = (unsigned)((uintptr_t)(p + k) & 3);
    volatile uint8_t *w = p + k - a;
    // Writes from the start of the aligned word up to the addressed byte, which receives the top
    // byte of v. For a = 1 and v = 0x11223344, w[0] gets 0x22 and w[1] gets 0x11, turning
    // 0xAABBCCDD into 0xAABB1122.
    for (unsigned i = 0; i <= a; ++i)
        w[i] = (uint8_t)(v >> (8 * (3 - a + i)));
}
static void op_swr(volatile uint8_t *p, int k, uint32_t v)
{
    const unsigned a = (unsigned)((uintptr_t)(p + k) & 3);
    volatile uint8_t *w = p + k - a;
    // Writes from the addressed byte to the end of the word, starting with the low byte of v. For
    // a = 1, bytes 1 to 3 get 0x44, 0x33 and 0x22 and byte 0 keeps 0xDD, giving 0x223344DD.
    for (unsigned i = a; i < 4; ++i)
        w[i] = (uint8_t)(v >> (8 * (i - a)));
}
static uint32_t op_branches(uint32_t x)
{
    const int32_t s = (int32_t)x;
    return (x == 0) | (x != 0) << 1 | (s <= 0) << 2 | (s > 0) << 3 | (s < 0) << 4 | (s >= 0) << 5;
}
static uint32_t op_branch_link(int kind, uint32_t x)
{
    const int taken = kind == 0 ? (int32_t)x < 0 : (int32_t)x >= 0;
    // Bit 1 is set unconditionally because the link is written on both outcomes.
    return (uint32_t)taken | 2u;
}
static uint32_t op_branch_delay_writes(uint32_t x) { return (uint32_t)(x == 0) << 8 | ((x - 1) & 0xFF); }
static uint32_t op_jump_delay_writes(void) { return 0x222; }
static uint32_t op_jalr_delay_writes(void) { return 0x1444; }
static uint32_t op_break_continues(uint32_t x) { return x + 5; }
#endif

// Volatile makes the compiler perform the loads instead of folding the constants. The alignment is
// required by the halfword and word reads at offsets 4 and 8, and it makes k in the LWL and LWR
// cases equal to the byte position within the word.
static volatile uint8_t s_bytes[16] __attribute__((aligned(4))) = {0x80, 0x7F, 0x01, 0xFE, 0x00, 0x80, 0xFF, 0x7F,
                                                                    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
static volatile uint32_t s_words[4];

int main(void)
{
    ktest_begin();

    // ADD and ADDI wrap in game code; SUB never traps.
    expect(1, op_add(0x7FFFFFFFu, 1), 0x80000000u);
    // The true sum is 2^32, so no bit of it is left in the register.
    expect(2, op_add(0x80000000u, 0x80000000u), 0);
    expect(3, op_addi_1(0x7FFFFFFFu), 0x80000000u);
    expect(4, op_addi_m1(0x80000000u), 0x7FFFFFFFu);
    expect(5, op_sub(0x80000000u, 1), 0x7FFFFFFFu);

    // Shifts: variable amounts use the low five bits.
    expect(10, op_sllv(1, 33), 2);
    expect(11, op_sllv(0x80000001u, 32), 0x80000001u);
    expect(12, op_srlv(0x80000000u, 31), 1);
    expect(13, op_srav(0x80000000u, 0xFFFFFFFFu), 0xFFFFFFFFu);
    expect(14, op_srav(0x40000000u, 30), 1);
    expect(15, op_sra31(0x80000000u), 0xFFFFFFFFu);
    expect(16, op_sra31(0x7FFFFFFFu), 0);
    expect(17, op_slti_m800((uint32_t)-801), 1);
    expect(18, op_slti_m800((uint32_t)-800), 0);
    expect(19, op_sltiu_m2(0xFFFFFFFDu), 1);
    expect(20, op_sltiu_m2(0xFFFFFFFEu), 0);

    // Multiply and divide corners.
    static const struct {
        // Selects the operation in op_muldiv: 0 MULT, 1 MULTU, 2 DIV, 3 DIVU.
        int kind;
        // For the divides, hi is the expected remainder and lo the expected quotient.
        uint32_t a, b, hi, lo;
    } k_muldiv[] = {
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1},
        {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 1},
        {0, 0x80000000u, 0x80000000u, 0x40000000u, 0},
        {0, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu, 2},
        {2, 7, 0, 7, 0xFFFFFFFFu},
        {2, (uint32_t)-7, 0, (uint32_t)-7, 1},
        {2, 0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
        {2, (uint32_t)-7, 2, (uint32_t)-1, (uint32_t)-3},
        {2, 7, (uint32_t)-2, 1, (uint32_t)-3},
        {3, 7, 0, 7, 0xFFFFFFFFu},
        {3, 0xFFFFFFFFu, 2, 1, 0x7FFFFFFFu},
        {3, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},
    };
    for (uint32_t i = 0; i < sizeof k_muldiv / sizeof k_muldiv[0]; ++i) {
        uint32_t hi, lo;
        op_muldiv(k_muldiv[i].kind, k_muldiv[i].a, k_muldiv[i].b, &hi, &lo);
        // Each row takes two ids, so the twelve rows use 100 to 123. Inserting a row in the middle
        // renumbers those after it.
        expect(100 + 2 * i, hi, k_muldiv[i].hi);
        expect(101 + 2 * i, lo, k_muldiv[i].lo);
    }
    expect(30, op_mthi_mtlo(0x12345678u, 0x0F0F0F0Fu), 0x12345678u ^ (0x0F0F0F0Fu << 1));

    // Loads of every width and their extension.
    expect(40, (uint32_t)(int32_t)(int8_t)s_bytes[0], 0xFFFFFF80u);
    expect(41, (uint32_t)s_bytes[0], 0x80u);
    expect(42, (uint32_t)(int32_t) * (volatile int16_t *)&s_bytes[4], 0xFFFF8000u);
    expect(43, (uint32_t) * (volatile uint16_t *)&s_bytes[4], 0x8000u);
    expect(44, *(volatile uint32_t *)&s_bytes[8], 0x44332211u);
    // Stores of every width.
    s_words[0] = 0xAABBCCDDu;
    *(volatile uint8_t *)&s_words[0] = 0x11;
    *((volatile uint16_t *)&s_words[0] + 1) = 0x2233;
    // The word lies in memory as DD CC BB AA. The byte store replaces DD and the halfword store
    // replaces BB AA, while CC has to survive, which shows that narrow stores leave their
    // neighbours alone.
    expect(45, s_words[0], 0x2233CC11u);

    // LWL and LWR at each byte of a word, into a register holding 0xA1B2C3D4.
    static const uint32_t k_lwl[4] = {0x11B2C3D4u, 0x2211C3D4u, 0x332211D4u, 0x44332211u};
    static const uint32_t k_lwr[4] = {0x44332211u, 0xA1443322u, 0xA1B24433u, 0xA1B2C344u};
    for (int k = 0; k < 4; ++k) {
        expect(50 + k, op_lwl(&s_bytes[8], k, 0xA1B2C3D4u), k_lwl[k]);
        expect(54 + k, op_lwr(&s_bytes[8], k, 0xA1B2C3D4u), k_lwr[k]);
    }
    // An unaligned word read as the compiler writes it: LWL at +3 and LWR at +0 of the address.
    expect(58, op_lwr(&s_bytes[9], 0, op_lwl(&s_bytes[9], 3, 0)), 0x55443322u);
    // SWL and SWR at each byte of a word holding 0xAABBCCDD.
    static const uint32_t k_swl[4] = {0xAABBCC11u, 0xAABB1122u, 0xAA112233u, 0x11223344u};
    static const uint32_t k_swr[4] = {0x11223344u, 0x223344DDu, 0x3344CCDDu, 0x44BBCCDDu};
    for (int k = 0; k < 4; ++k) {
        // The word is refilled before each store because SWL and SWR replace just part of it;
        // otherwise the SWR case below would start from what SWL left behind.
        s_words[1] = 0xAABBCCDDu;
        op_swl((volatile uint8_t *)&s_words[1], k, 0x11223344u);
        expect(60 + k, s_words[1], k_swl[k]);
        s_words[1] = 0xAABBCCDDu;
        op_swr((volatile uint8_t *)&s_words[1], k, 0x11223344u);
        expect(64 + k, s_words[1], k_swr[k]);
    }

    // Every conditional branch against zero for a negative, zero and positive value.
    expect(70, op_branches(0xFFFFFFFFu), 2 | 4 | 16);
    expect(71, op_branches(0), 1 | 4 | 32);
    expect(72, op_branches(5), 2 | 8 | 32);
    // BLTZAL and BGEZAL link whether or not they branch.
    expect(73, op_branch_link(0, 0xFFFFFFFFu), 3);
    expect(74, op_branch_link(0, 1), 2);
    expect(75, op_branch_link(1, 0), 3);
    expect(76, op_branch_link(1, 0x80000000u), 2);
    // Delay slots that overwrite the register a branch or jump has read.
    expect(77, op_branch_delay_writes(0), 0x1FF);
    expect(78, op_branch_delay_writes(3), 0x002);
    expect(79, op_jump_delay_writes(), 0x222);
    expect(80, op_jalr_delay_writes(), 0x1444);
    expect(81, op_break_continues(10), 15);

    ktest_result(s_hash);
    // These two words are reported directly and are not part of the hash, which has already been
    // published. This one is 0xFFFFFFFE.
    ktest_result(op_add(0x7FFFFFFFu, 0x7FFFFFFFu));
    // 36 & 31 is 4, so the arithmetic shift gives 0xFF000000.
    ktest_result(op_srav(0xF0000000u, 36));
    // The host's ktest_end returns the status code, so a passing run gives KTEST_PASS, which is 1,
    // and not the usual 0.
    return ktest_end();
}
