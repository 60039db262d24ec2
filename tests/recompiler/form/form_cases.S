# Guest code whose compiled form the form tests check call by call. Each case sits at a fixed offset
# from 0x80010000 (the seed file lists them), so the tests name the compiled functions directly.
    .set noreorder
    .set noat
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    jr      $ra
    nop

# 0x100: a call whose delay slot overwrites ra, then the return at the call's return point.
    .org 0x100
    lui     $v0, 0x1234
    jal     0x80010f00
    addiu   $ra, $zero, 7
    jr      $ra
    nop

# 0x200: a branch whose delay slot overwrites the register it compares.
    .org 0x200
    bne     $v0, $zero, case_200_taken
    addiu   $v0, $zero, 0
    jr      $ra
    addiu   $v1, $zero, 1
case_200_taken:
    jr      $ra
    addiu   $v1, $zero, 2

# 0x300: a load, a store, and a return with a store in its delay slot.
    .org 0x300
    lw      $v1, 0($v1)
    sw      $s2, 28($sp)
    jr      $ra
    sw      $zero, 0($v0)

# 0x400: a branch to itself.
    .org 0x400
case_400:
    beq     $zero, $zero, case_400
    nop

# 0x600: runs off its end into the function at 0x608.
    .org 0x600
    addiu   $a0, $a0, 1
    addiu   $a0, $a0, 1
    jr      $ra
    addiu   $a0, $a0, 100

# 0x700: a bounded jump table (the compiler's switch pattern) with three cases and a default.
    .org 0x700
    sltiu   $at, $a0, 3
    beq     $at, $zero, case_700_default
    sll     $a0, $a0, 2
    lui     $at, 0x8001
    addiu   $at, $at, 0x780
    addu    $at, $at, $a0
    lw      $at, 0($at)
    nop
    jr      $at
    nop
    .org 0x730
case_700_default:
    jr      $ra
    addiu   $v0, $zero, 99
    .org 0x740
    jr      $ra
    addiu   $v0, $zero, 10
    beq     $a1, $zero, case_700_late
    nop
    jr      $ra
    addiu   $v0, $zero, 11
    jr      $ra
    addiu   $v0, $zero, 12
case_700_late:
    jr      $ra
    addiu   $v0, $zero, 13
    .org 0x780
    .word   0x80010740, 0x80010748, 0x80010758

# 0x800: a state-restore routine: reloads ra, sp, fp, s0..s7 and gp from a0 and returns through ra.
    .org 0x800
    lw      $ra, 0($a0)
    lw      $sp, 4($a0)
    lw      $fp, 8($a0)
    lw      $s0, 12($a0)
    lw      $s1, 16($a0)
    lw      $s2, 20($a0)
    lw      $s3, 24($a0)
    lw      $s4, 28($a0)
    lw      $s5, 32($a0)
    lw      $s6, 36($a0)
    lw      $s7, 40($a0)
    lw      $gp, 44($a0)
    jr      $ra
    move    $v0, $a1

# 0x900: a function that carries the mod function-entry hook.
    .org 0x900
    addiu   $v0, $zero, 1
    jr      $ra
    nop

# 0xA00: runs into a word that is no instruction.
    .org 0xa00
    addiu   $v0, $zero, 1
    .word   0xfc000000

# 0xB00: coprocessor-2 transfers and a command.
    .org 0xb00
    lwc2    $1, 0($a0)
    lwc2    $0, 4($a0)
    mfc2    $v0, $7
    mfc2    $v1, $24
    ctc2    $a1, $26
    ctc2    $a1, $24
    swc2    $14, 8($a0)
    cop2    0x180001
    jr      $ra
    nop

# 0xC00: widescreen cull sites (an SLTI and a BGEZ).
    .org 0xc00
    slti    $v0, $a0, 0x141
    bgez    $a1, case_c00_taken
    nop
    jr      $ra
    nop
case_c00_taken:
    jr      $ra
    addiu   $v1, $zero, 1

# 0xD00: ADD, SYSCALL and BREAK.
    .org 0xd00
    add     $v0, $a0, $a1
    syscall 0x10
    break   7
    addiu   $v1, $zero, 3
    jr      $ra
    nop

# 0xE00: COP0 moves and RFE.
    .org 0xe00
    mfc0    $v0, $12
    mtc0    $a0, $12
    mtc0    $a1, $13
    rfe
    jr      $ra
    nop

# 0xF00: a plain return (the target of the calls above).
    .org 0xf00
case_f00:
    jr      $ra
    nop

# 0x1008: a function that does not begin a cache line.
    .org 0x1008
    addiu   $v0, $zero, 1
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 1
    jr      $ra
    nop

# 0x1100: BLTZAL.
    .org 0x1100
    bltzal  $a0, case_f00
    addiu   $v0, $zero, 1
    jr      $ra
    nop

# 0x1200: JALR whose delay slot overwrites the register it jumps through.
    .org 0x1200
    jalr    $ra, $t0
    addiu   $t0, $zero, 0
    jr      $ra
    nop

# 0x1300: multiply and divide with the moves from HI and LO.
    .org 0x1300
    mult    $a0, $a1
    mfhi    $v0
    div     $zero, $a0, $a1
    mflo    $v1
    jr      $ra
    nop

# 0x1400: loads and stores of every width.
    .org 0x1400
    lb      $v0, 1($a0)
    lbu     $v1, 1($a0)
    lh      $t0, 2($a0)
    lhu     $t1, 2($a0)
    lwl     $t2, 3($a0)
    lwr     $t2, 0($a0)
    sb      $a1, 4($a0)
    sh      $a1, 6($a0)
    swl     $a1, 9($a0)
    swr     $a1, 10($a0)
    jr      $ra
    nop

# 0x1500: misaligned accesses (the BIOS forms test them).
    .org 0x1500
    lw      $v0, 0($a0)
    sw      $a1, 0($a2)
    jr      $ra
    nop

# 0x1600: mod instruction sites, one inside a straight run and one in a delay slot.
    .org 0x1600
    addiu   $v0, $zero, 1
    addiu   $v0, $v0, 2
    addiu   $v0, $v0, 4
    jr      $ra
    addiu   $v1, $v0, 8

# 0x1700 to 0x1900: the traps of the BIOS forms, straight and in delay slots (the BIOS module's test
# runs them in both forms): ADD, ADDI and SUB, misaligned LW and SH after an aligned SW, BREAK.
    .org 0x1700
    addiu   $v1, $zero, 1
    add     $v0, $a0, $a1
    addiu   $v1, $v1, 1
    jr      $ra
    nop
    .org 0x1740
    addiu   $v1, $zero, 1
    addi    $v0, $a0, -2
    jr      $ra
    nop
    .org 0x1780
    sub     $v0, $a0, $a1
    jr      $ra
    nop
    .org 0x17c0
    sw      $a1, 0($a2)
    lw      $v0, 0($a0)
    sh      $a1, 2($a3)
    addiu   $v1, $zero, 4
    jr      $ra
    nop
    .org 0x1800
    jr      $ra
    add     $v0, $a0, $a1
    .org 0x1840
    jal     0x80010f00
    sh      $a1, 1($a2)
    jr      $ra
    nop
    .org 0x1880
    bne     $a3, $zero, case_1880_taken
    lw      $v0, 1($a0)
    jr      $ra
    nop
case_1880_taken:
    jr      $ra
    addiu   $v1, $zero, 2
    .org 0x18c0
    addiu   $v1, $zero, 3
    break   7
    jr      $ra
    nop
    .org 0x1900
    bgez    $a3, case_1900_taken
    addi    $v0, $a0, 1
    jr      $ra
    nop
case_1900_taken:
    jr      $ra
    break   5
    .org 0x1a00
