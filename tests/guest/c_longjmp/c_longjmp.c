// A setjmp/longjmp pair: the jump back reloads the saved registers and returns through the saved ra,
// leaving a call chain that compiled code never unwound natively.
#include "ktest.h"

#if defined(__mips__)
// Saves a context in main, recurses to a growing depth and jumps straight back from the deepest
// call, three times over. The twelve words hold ra, sp, fp, s0 to s7 and gp, and both routines
// must agree on their offsets.
typedef uint32_t kjmp_buf[12];
int k_setjmp(kjmp_buf env);
void k_longjmp(kjmp_buf env, int value) __attribute__((noreturn));
// The move after each jr sits in its delay slot and sets the return value before the jump lands,
// so noreorder has to stay.
__asm__(".text\n"
        ".set noreorder\n"
        ".globl k_setjmp\n"
        "k_setjmp:\n"
        "  sw $ra, 0($a0)\n  sw $sp, 4($a0)\n  sw $fp, 8($a0)\n  sw $s0, 12($a0)\n"
        "  sw $s1, 16($a0)\n  sw $s2, 20($a0)\n  sw $s3, 24($a0)\n  sw $s4, 28($a0)\n"
        "  sw $s5, 32($a0)\n  sw $s6, 36($a0)\n  sw $s7, 40($a0)\n  sw $gp, 44($a0)\n"
        "  jr $ra\n  move $v0, $zero\n"
        ".globl k_longjmp\n"
        "k_longjmp:\n"
        "  lw $ra, 0($a0)\n  lw $sp, 4($a0)\n  lw $fp, 8($a0)\n  lw $s0, 12($a0)\n"
        "  lw $s1, 16($a0)\n  lw $s2, 20($a0)\n  lw $s3, 24($a0)\n  lw $s4, 28($a0)\n"
        "  lw $s5, 32($a0)\n  lw $s6, 36($a0)\n  lw $s7, 40($a0)\n  lw $gp, 44($a0)\n"
        "  jr $ra\n  move $v0, $a1\n"
        ".set reorder\n");
#else
#include <setjmp.h>
typedef jmp_buf kjmp_buf;
#define k_setjmp(env) setjmp(env)
#define k_longjmp(env, value) longjmp(env, value)
#endif

static kjmp_buf s_env;
static uint32_t s_deepest;
static uint32_t s_trail;

static void dive(uint32_t depth, uint32_t limit)
{
    s_deepest = depth;
    s_trail = s_trail * 17u + depth;
    if (depth == limit)
        k_longjmp(s_env, (int)(1000 + depth));
    if (depth < 1000)
        dive(depth + 1, limit);
    s_trail = 0xBAD; // never reached
}

int main(void)
{
    ktest_begin();
    // Both locals change after k_setjmp, so they must live in memory: a copy in a saved register
    // would go back to its old value on each jump.
    volatile uint32_t rounds = 0;
    volatile uint32_t collected = 0;
    const int value = k_setjmp(s_env);
    if (value != 0)
        collected = collected * 31u + (uint32_t)value;
    // Limits 10, 20 and 30 bring back 1010, 1020 and 1030; the third return finds rounds at 3 and
    // falls through.
    if (rounds < 3) {
        rounds = rounds + 1;
        dive(0, 10 * rounds);
    }
    ktest_check(1, rounds == 3);
    ktest_check(2, s_deepest == 30);
    ktest_result(collected);
    ktest_result(s_trail);
    return ktest_end();
}
