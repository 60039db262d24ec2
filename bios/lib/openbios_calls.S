# Guest-side stubs of the OpenBIOS kernel calls: t1 = number, jump to 0xA0/0xB0/0xC0; the call
# returns straight to the caller. Link this file into a program and include openbios.h.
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

.macro SYSCALL_FN name, number
    .globl \name
    .type \name, @function
\name:
    addiu   $a0, $zero, \number
    syscall
    jr      $ra
    nop
    .size \name, . - \name
.endm

KCALL bios_open, 0xA0, 0x00
KCALL bios_lseek, 0xA0, 0x01
KCALL bios_read, 0xA0, 0x02
KCALL bios_write, 0xA0, 0x03
KCALL bios_close, 0xA0, 0x04
KCALL bios_exit, 0xA0, 0x06
KCALL bios_setjmp, 0xA0, 0x13
KCALL bios_longjmp, 0xA0, 0x14
KCALL bios_strcmp, 0xA0, 0x17
KCALL bios_strcpy, 0xA0, 0x19
KCALL bios_strlen, 0xA0, 0x1B
KCALL bios_memcpy, 0xA0, 0x2A
KCALL bios_memset, 0xA0, 0x2B
KCALL bios_rand, 0xA0, 0x2F
KCALL bios_srand, 0xA0, 0x30
KCALL bios_malloc, 0xA0, 0x33
KCALL bios_free, 0xA0, 0x34
KCALL bios_calloc, 0xA0, 0x37
KCALL bios_realloc, 0xA0, 0x38
KCALL bios_init_heap, 0xA0, 0x39
KCALL bios_putchar, 0xA0, 0x3C
KCALL bios_puts, 0xA0, 0x3E
KCALL bios_printf, 0xA0, 0x3F
KCALL bios_flush_cache, 0xA0, 0x44
KCALL bios_gpu_get_status, 0xA0, 0x4D
KCALL bios_set_conf, 0xA0, 0x9C
KCALL bios_get_conf, 0xA0, 0x9D
KCALL bios_system_error, 0xA0, 0xA1
KCALL bios_get_system_info, 0xA0, 0xB4
KCALL bios_set_rcnt, 0xB0, 0x02
KCALL bios_get_rcnt, 0xB0, 0x03
KCALL bios_start_rcnt, 0xB0, 0x04
KCALL bios_stop_rcnt, 0xB0, 0x05
KCALL bios_reset_rcnt, 0xB0, 0x06
KCALL bios_deliver_event, 0xB0, 0x07
KCALL bios_open_event, 0xB0, 0x08
KCALL bios_close_event, 0xB0, 0x09
KCALL bios_wait_event, 0xB0, 0x0A
KCALL bios_test_event, 0xB0, 0x0B
KCALL bios_enable_event, 0xB0, 0x0C
KCALL bios_disable_event, 0xB0, 0x0D
KCALL bios_open_thread, 0xB0, 0x0E
KCALL bios_close_thread, 0xB0, 0x0F
KCALL bios_change_thread, 0xB0, 0x10
KCALL bios_init_pad, 0xB0, 0x12
KCALL bios_start_pad, 0xB0, 0x13
KCALL bios_stop_pad, 0xB0, 0x14
KCALL bios_return_from_exception, 0xB0, 0x17
KCALL bios_set_default_exit, 0xB0, 0x18
KCALL bios_set_custom_exit, 0xB0, 0x19
KCALL bios_undeliver_event, 0xB0, 0x20
KCALL bios_firstfile, 0xB0, 0x42
KCALL bios_nextfile, 0xB0, 0x43
KCALL bios_get_c0_table, 0xB0, 0x56
KCALL bios_get_b0_table, 0xB0, 0x57
KCALL bios_change_clear_pad, 0xB0, 0x5B
KCALL bios_enqueue_int, 0xC0, 0x02
KCALL bios_dequeue_int, 0xC0, 0x03
KCALL bios_change_clear_rcnt, 0xC0, 0x0A

SYSCALL_FN bios_enter_critical, 1
SYSCALL_FN bios_exit_critical, 2
