// Instructions that call the mod instruction hooks (listed in this folder's game.toml by their labels):
// a loop's head and body, a load's delay slot, a branch's delay slot taken and not, a function's first
// instruction, the instruction a call returns to, and a read of LO after a multiply.
#include "ktest.h"

uint32_t sum_words(const uint32_t *words, uint32_t count);
uint32_t twice_plus_one(const uint32_t *words, uint32_t count);
uint32_t product(uint32_t a, uint32_t b);

__asm__(".section .text.mod_sites,\"ax\",@progbits\n"
        ".set noreorder\n"
        // sum_words(words, count > 0): the sum of the words.
        ".globl sum_words\n"
        "sum_words:\n"
        "    move  $v0, $zero\n"
        ".globl mod_site_loop_head\n"
        "mod_site_loop_head:\n"
        "    lw    $t0, 0($a0)\n"
        ".globl mod_site_load_slot\n"
        "mod_site_load_slot:\n"
        "    addiu $a0, $a0, 4\n"
        ".globl mod_site_loop_body\n"
        "mod_site_loop_body:\n"
        "    addu  $v0, $v0, $t0\n"
        "    addiu $a1, $a1, -1\n"
        "    bnez  $a1, mod_site_loop_head\n"
        ".globl mod_site_branch_slot\n"
        "mod_site_branch_slot:\n"
        "    xor   $v1, $v0, $a1\n"
        "    jr    $ra\n"
        "    nop\n"
        // twice_plus_one(words, count): 2 * sum_words(words, count) + 1.
        ".globl twice_plus_one\n"
        "twice_plus_one:\n"
        ".globl mod_site_entry\n"
        "mod_site_entry:\n"
        "    addiu $sp, $sp, -24\n"
        "    sw    $ra, 16($sp)\n"
        "    jal   sum_words\n"
        "    nop\n"
        ".globl mod_site_after_call\n"
        "mod_site_after_call:\n"
        "    sll   $v0, $v0, 1\n"
        "    lw    $ra, 16($sp)\n"
        "    addiu $sp, $sp, 24\n"
        "    jr    $ra\n"
        "    ori   $v0, $v0, 1\n"
        // product(a, b): the low word of a * b.
        ".globl product\n"
        "product:\n"
        "    multu $a0, $a1\n"
        ".globl mod_site_mflo\n"
        "mod_site_mflo:\n"
        "    mflo  $v0\n"
        "    jr    $ra\n"
        "    nop\n"
        ".set reorder\n"
        ".text\n");

static const uint32_t s_words[5] = {3, 5, 7, 11, 13};

int main(void)
{
    ktest_begin();
    const uint32_t twice = twice_plus_one(s_words, 5);
    ktest_check(1, twice == 79);
    ktest_check(2, sum_words(s_words + 4, 1) == 13);
    ktest_check(3, product(6, 7) == 42);
    ktest_result(twice);
    return ktest_end();
}
