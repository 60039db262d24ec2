# Start-up code of guest PS-X EXEs: clear BSS, run main(argc, argv), return to the loader.
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    la      $t0, __bss_start
    la      $t1, __bss_end
1:  sltu    $t2, $t0, $t1
    beq     $t2, $zero, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  la      $gp, _gp
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     main
    nop
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .size _start, . - _start
