# Stubs of the kernel calls in kcalls.h: t1 = number, jump to the vector; the call returns straight
# to the caller.
    .set noreorder
    .text

.macro KCALL name, vector, number
    .globl \name
    .type \name, @function
\name:
    addiu   $t2, $zero, \vector
    jr      $t2
    addiu   $t1, $zero, \number
    .size \name, . - \name
.endm

KCALL kc_cd_init, 0xA0, 0x54
KCALL kc_cd_get_lbn, 0xA0, 0xA4
KCALL kc_cd_read_sector, 0xA0, 0xA5
KCALL kc_cd_async_seek, 0xA0, 0x78
KCALL kc_cd_async_read, 0xA0, 0x7E
KCALL kc_bu_init, 0xA0, 0x55
KCALL kc_init_card, 0xB0, 0x4A
KCALL kc_start_card, 0xB0, 0x4B
KCALL kc_stop_card, 0xB0, 0x4C
KCALL kc_erase, 0xB0, 0x45
