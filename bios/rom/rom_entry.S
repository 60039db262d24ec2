# ROM assembly: the reset entry, the header, the BEV exception entry, the halt loop, FlushCache.
#include "../kernel/kernel_layout.h"

    .set noreorder
    .set noat

    .section .text.reset, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    lui     $t0, 0xBF80
    lui     $t1, 0x0013
    ori     $t1, $t1, 0x243F
    sw      $t1, 0x1010($t0)
    ori     $t1, $zero, 0x0B88
    sw      $t1, 0x1060($t0)
    # The ROM stage runs on a stack in the user area until the kernel is set up.
    lui     $sp, 0x801F
    ori     $sp, $sp, 0xF000
    lui     $t2, %hi(rom_boot_main)
    addiu   $t2, $t2, %lo(rom_boot_main)
    jr      $t2
    nop
    .size _start, . - _start

    .section .rom.header, "a", @progbits
    .word   0x20250101                      # release date (BCD), fixed for reproducible builds
    .word   0
    .asciz  "Korvalith OpenBIOS 1.0"

# BEV exception entry: reports once the kernel console exists, then halts.
    .section .text.bev, "ax", @progbits
    .globl bev_entry
    .type bev_entry, @function
bev_entry:
    ori     $sp, $zero, KL_EXC_STACK
    lui     $k0, %hi(rom_bev_report)
    addiu   $k0, $k0, %lo(rom_bev_report)
    jr      $k0
    nop
    .size bev_entry, . - bev_entry

    .section .text.rom_asm, "ax", @progbits
    .globl halt_loop
    .type halt_loop, @function
halt_loop:
    b       halt_loop
    nop
    .size halt_loop, . - halt_loop

# A(44h) FlushCache, from KSEG1 ROM with interrupts off: tag-test stores invalidate every line.
    .globl flush_cache
    .type flush_cache, @function
flush_cache:
    mfc0    $t0, $12
    lui     $t2, 0xFFFE
    mtc0    $zero, $12
    ori     $t1, $zero, 0x0804
    sw      $t1, 0x0130($t2)
    lui     $t3, 0x0001
    mtc0    $t3, $12
    move    $t4, $zero
    ori     $t5, $zero, 0x1000
1:  sw      $zero, 0($t4)
    addiu   $t4, $t4, 16
    bne     $t4, $t5, 1b
    nop
    mtc0    $zero, $12
    lui     $t1, 0x0001
    ori     $t1, $t1, 0xE988
    sw      $t1, 0x0130($t2)
    mtc0    $t0, $12
    jr      $ra
    nop
    .size flush_cache, . - flush_cache

# rom_call_on_stack(fn, sp): runs fn() on a new stack; fn never returns.
    .globl rom_call_on_stack
    .type rom_call_on_stack, @function
rom_call_on_stack:
    jr      $a0
    move    $sp, $a1
    .size rom_call_on_stack, . - rom_call_on_stack

# Templates of the low-RAM vector and kernel-call stubs, copied by C(07h) and A(45h). The vector is
# the LUI/ADDIU k0 form that exception delivery decodes; the stubs are the addiu t0 / jr t0 form.
# Both encode kernel addresses below 0x8000 in 16 bits.
    .section .rodata.templates, "a", @progbits
    .balign 4
    .globl vector_template
vector_template:
    lui     $k0, 0
    addiu   $k0, $k0, %lo(exception_entry)
    jr      $k0
    nop
    .globl stub_templates
stub_templates:
    addiu   $t0, $zero, %lo(a0_dispatch)
    jr      $t0
    nop
    nop
    addiu   $t0, $zero, %lo(b0_dispatch)
    jr      $t0
    nop
    nop
    addiu   $t0, $zero, %lo(c0_dispatch)
    jr      $t0
    nop
    nop
