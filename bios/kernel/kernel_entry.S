# Kernel assembly: exception entry and return, the A0/B0/C0 dispatchers, setjmp/longjmp, Exec's call,
# the change-thread SYSCALL helper. Every load result is used two instructions later at the earliest.
#include "kernel_layout.h"

    .set noreorder
    .set noat
    .section .text.entry, "ax", @progbits

# Exception entry, reached through the vector at 0x80: save the interrupted thread into its TCB,
# switch to the exception stack and let C decide. The incoming k0 is not used.
    .globl exception_entry
    .type exception_entry, @function
exception_entry:
    lw      $k0, KL_TT_PCB($zero)
    nop
    lw      $k0, 0($k0)
    nop
    sw      $1, TCB_REG(1)($k0)
    sw      $2, TCB_REG(2)($k0)
    sw      $3, TCB_REG(3)($k0)
    sw      $4, TCB_REG(4)($k0)
    sw      $5, TCB_REG(5)($k0)
    sw      $6, TCB_REG(6)($k0)
    sw      $7, TCB_REG(7)($k0)
    sw      $8, TCB_REG(8)($k0)
    sw      $9, TCB_REG(9)($k0)
    sw      $10, TCB_REG(10)($k0)
    sw      $11, TCB_REG(11)($k0)
    sw      $12, TCB_REG(12)($k0)
    sw      $13, TCB_REG(13)($k0)
    sw      $14, TCB_REG(14)($k0)
    sw      $15, TCB_REG(15)($k0)
    sw      $16, TCB_REG(16)($k0)
    sw      $17, TCB_REG(17)($k0)
    sw      $18, TCB_REG(18)($k0)
    sw      $19, TCB_REG(19)($k0)
    sw      $20, TCB_REG(20)($k0)
    sw      $21, TCB_REG(21)($k0)
    sw      $22, TCB_REG(22)($k0)
    sw      $23, TCB_REG(23)($k0)
    sw      $24, TCB_REG(24)($k0)
    sw      $25, TCB_REG(25)($k0)
    sw      $27, TCB_REG(27)($k0)
    sw      $28, TCB_REG(28)($k0)
    sw      $29, TCB_REG(29)($k0)
    sw      $30, TCB_REG(30)($k0)
    sw      $31, TCB_REG(31)($k0)
    mfhi    $v0
    mflo    $v1
    sw      $v0, TCB_HI($k0)
    sw      $v1, TCB_LO($k0)
    mfc0    $v0, $12
    mfc0    $v1, $13
    sw      $v0, TCB_SR($k0)
    mfc0    $v0, $14
    sw      $v1, TCB_CAUSE($k0)
    sw      $v0, TCB_EPC($k0)
    lui     $v0, %hi(g_kernel_in_exception)
    addiu   $v1, $zero, 1
    sw      $v1, %lo(g_kernel_in_exception)($v0)
    ori     $sp, $zero, KL_EXC_STACK
    jal     kernel_exception
    move    $a0, $k0
    # kernel_exception never returns.
    .size exception_entry, . - exception_entry

# B(17h) ReturnFromException: reload the current thread from its TCB and RFE to its EPC.
    .globl return_from_exception
    .type return_from_exception, @function
return_from_exception:
    lui     $k1, %hi(g_kernel_in_exception)
    sw      $zero, %lo(g_kernel_in_exception)($k1)
    lw      $k1, KL_TT_PCB($zero)
    nop
    lw      $k1, 0($k1)
    nop
    lw      $v0, TCB_LO($k1)
    lw      $v1, TCB_HI($k1)
    mtlo    $v0
    mthi    $v1
    lw      $k0, TCB_EPC($k1)
    lw      $v0, TCB_SR($k1)
    nop
    mtc0    $v0, $12
    lw      $1, TCB_REG(1)($k1)
    lw      $2, TCB_REG(2)($k1)
    lw      $3, TCB_REG(3)($k1)
    lw      $4, TCB_REG(4)($k1)
    lw      $5, TCB_REG(5)($k1)
    lw      $6, TCB_REG(6)($k1)
    lw      $7, TCB_REG(7)($k1)
    lw      $8, TCB_REG(8)($k1)
    lw      $9, TCB_REG(9)($k1)
    lw      $10, TCB_REG(10)($k1)
    lw      $11, TCB_REG(11)($k1)
    lw      $12, TCB_REG(12)($k1)
    lw      $13, TCB_REG(13)($k1)
    lw      $14, TCB_REG(14)($k1)
    lw      $15, TCB_REG(15)($k1)
    lw      $16, TCB_REG(16)($k1)
    lw      $17, TCB_REG(17)($k1)
    lw      $18, TCB_REG(18)($k1)
    lw      $19, TCB_REG(19)($k1)
    lw      $20, TCB_REG(20)($k1)
    lw      $21, TCB_REG(21)($k1)
    lw      $22, TCB_REG(22)($k1)
    lw      $23, TCB_REG(23)($k1)
    lw      $24, TCB_REG(24)($k1)
    lw      $25, TCB_REG(25)($k1)
    lw      $28, TCB_REG(28)($k1)
    lw      $29, TCB_REG(29)($k1)
    lw      $30, TCB_REG(30)($k1)
    lw      $31, TCB_REG(31)($k1)
    lw      $k1, TCB_REG(27)($k1)
    jr      $k0
    rfe
    .size return_from_exception, . - return_from_exception

# Kernel-call dispatchers: t1 < count ? jump to table[t1] : "not provided". t1 is kept.
    .globl a0_dispatch
    .type a0_dispatch, @function
a0_dispatch:
    sltiu   $t0, $t1, KL_A0_COUNT
    beq     $t0, $zero, 1f
    sll     $t0, $t1, 2
    lw      $t0, KL_A0_TABLE($t0)
    nop
    beq     $t0, $zero, 1f
    nop
    jr      $t0
    nop
1:  addiu   $a0, $zero, 0xA0
    j       kernel_not_provided
    move    $a1, $t1
    .size a0_dispatch, . - a0_dispatch

    .globl b0_dispatch
    .type b0_dispatch, @function
b0_dispatch:
    sltiu   $t0, $t1, KL_B0_COUNT
    beq     $t0, $zero, 1f
    sll     $t0, $t1, 2
    ori     $t2, $zero, KL_B0_TABLE
    addu    $t0, $t0, $t2
    lw      $t0, 0($t0)
    nop
    beq     $t0, $zero, 1f
    nop
    jr      $t0
    nop
1:  addiu   $a0, $zero, 0xB0
    j       kernel_not_provided
    move    $a1, $t1
    .size b0_dispatch, . - b0_dispatch

    .globl c0_dispatch
    .type c0_dispatch, @function
c0_dispatch:
    sltiu   $t0, $t1, KL_C0_COUNT
    beq     $t0, $zero, 1f
    sll     $t0, $t1, 2
    ori     $t2, $zero, KL_C0_TABLE
    addu    $t0, $t0, $t2
    lw      $t0, 0($t0)
    nop
    beq     $t0, $zero, 1f
    nop
    jr      $t0
    nop
1:  addiu   $a0, $zero, 0xC0
    j       kernel_not_provided
    move    $a1, $t1
    .size c0_dispatch, . - c0_dispatch

# A(13h) setjmp: +0 ra, +4 sp, +8 fp, +0xC s0..s7, +0x2C gp.
    .globl k_setjmp
    .type k_setjmp, @function
k_setjmp:
    sw      $ra, 0x00($a0)
    sw      $sp, 0x04($a0)
    sw      $fp, 0x08($a0)
    sw      $s0, 0x0C($a0)
    sw      $s1, 0x10($a0)
    sw      $s2, 0x14($a0)
    sw      $s3, 0x18($a0)
    sw      $s4, 0x1C($a0)
    sw      $s5, 0x20($a0)
    sw      $s6, 0x24($a0)
    sw      $s7, 0x28($a0)
    sw      $gp, 0x2C($a0)
    jr      $ra
    move    $v0, $zero
    .size k_setjmp, . - k_setjmp

# A(14h) longjmp, also the exception exit: the one routine that reloads a saved register set.
    .globl k_longjmp
    .type k_longjmp, @function
k_longjmp:
    lw      $ra, 0x00($a0)
    lw      $sp, 0x04($a0)
    lw      $fp, 0x08($a0)
    lw      $s0, 0x0C($a0)
    lw      $s1, 0x10($a0)
    lw      $s2, 0x14($a0)
    lw      $s3, 0x18($a0)
    lw      $s4, 0x1C($a0)
    lw      $s5, 0x20($a0)
    lw      $s6, 0x24($a0)
    lw      $s7, 0x28($a0)
    lw      $gp, 0x2C($a0)
    jr      $ra
    move    $v0, $a1
    .size k_longjmp, . - k_longjmp

# A(43h) Exec(hdr, p1, p2). hdr is the 0x3C-byte copy of header bytes 0x10..0x4B; ra, sp, fp, gp
# and s0 are kept at hdr+0x28.. while the program runs.
    .globl k_exec
    .type k_exec, @function
k_exec:
    sw      $ra, 0x28($a0)
    sw      $sp, 0x2C($a0)
    sw      $fp, 0x30($a0)
    sw      $gp, 0x34($a0)
    sw      $s0, 0x38($a0)
    move    $s0, $a0
    addiu   $sp, $sp, -24
    sw      $a1, 16($sp)
    jal     exe_clear_bss
    sw      $a2, 20($sp)
    lw      $a0, 16($sp)
    lw      $a1, 20($sp)
    lw      $t0, 0x20($s0)
    lw      $t1, 0x24($s0)
    beq     $t0, $zero, 1f
    addiu   $sp, $sp, 24
    addu    $sp, $t0, $t1
    move    $fp, $sp
1:  lw      $gp, 0x04($s0)
    lw      $t2, 0x00($s0)
    nop
    jalr    $t2
    nop
    lw      $ra, 0x28($s0)
    lw      $sp, 0x2C($s0)
    lw      $fp, 0x30($s0)
    lw      $gp, 0x34($s0)
    lw      $s0, 0x38($s0)
    jr      $ra
    addiu   $v0, $zero, 1
    .size k_exec, . - k_exec

# SYSCALL 3 with a1 = target TCB. The JR must follow the SYSCALL: the old thread resumes there
# (hardware: EPC + 4; the runtime: r31) with v0 = 1.
    .globl change_thread_syscall
    .type change_thread_syscall, @function
change_thread_syscall:
    addiu   $v0, $zero, 1
    addiu   $a0, $zero, 3
    syscall
    jr      $ra
    nop
    .size change_thread_syscall, . - change_thread_syscall

# kernel_call_on_stack(fn, sp, arg0, arg1): runs fn(arg0, arg1) on a new stack; fn never returns.
    .globl kernel_call_on_stack
    .type kernel_call_on_stack, @function
kernel_call_on_stack:
    move    $sp, $a1
    move    $t0, $a0
    move    $a0, $a2
    jr      $t0
    move    $a1, $a3
    .size kernel_call_on_stack, . - kernel_call_on_stack
