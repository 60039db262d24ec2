/* kernel_layout.h: fixed addresses of the OpenBIOS kernel in low RAM, shared by ROM, kernel and host tests. */
#ifndef KERNEL_LAYOUT_H
#define KERNEL_LAYOUT_H

/* Fixed low RAM. */
#define KL_RAM_SIZE_WORD     0x060 /* RAM size in MiB */
#define KL_WORD_064          0x064
#define KL_WORD_068          0x068
#define KL_VECTOR            0x080 /* exception vector: lui k0 / addiu k0 / jr k0 / nop */
#define KL_STUB_A0           0x0A0
#define KL_STUB_B0           0x0B0
#define KL_STUB_C0           0x0C0
#define KL_TABLE_OF_TABLES   0x100
#define KL_BOOT_ARGUMENT     0x180 /* 128 bytes */
#define KL_A0_TABLE          0x200
#define KL_A0_COUNT          192

/* Pairs {address, size} in the table of tables. */
#define KL_TT_EXCB           0x100
#define KL_TT_PCB            0x108
#define KL_TT_TCB            0x110
#define KL_TT_EVCB           0x120
#define KL_TT_FCB            0x140
#define KL_TT_DCB            0x150

/* Kernel RAM beyond the copy window. */
#define KL_KERNEL_BASE       0x500
#define KL_KERNEL_MAX        0x7B00
#define KL_B0_TABLE          0x8000
#define KL_B0_COUNT          96
#define KL_C0_TABLE          0x8180
#define KL_C0_COUNT          32
#define KL_CONSOLE           0xB000
#define KL_CONSOLE_MAGIC     0x30595454 /* "TTY0" */
#define KL_CONSOLE_RING_SIZE 2040
#define KL_BOOT_STACK        0xCFF0     /* boot scratch 0xB800..0xCFFF */
#define KL_EXC_STACK         0xDFF0     /* exception stack 0xD000..0xDFFF */
#define KL_POOL              0xE000
#define KL_POOL_SIZE         0x2000
#define KL_USER_BASE         0x10000
#define KL_DEFAULT_STACK     0x801FFF00

/* ROM and shell. */
#define KL_ROM_BASE          0xBFC00000
#define KL_ROM_SIZE          0x80000
#define KL_ROM_KERNEL_OFFSET 0x10000
#define KL_ROM_SHELL_OFFSET  0x18000
#define KL_SHELL_MAX         0x20000
#define KL_SHELL_ENTRY       0x80030000

/* Control blocks. */
#define KL_TCB_SIZE          0xC0
#define KL_EVCB_SIZE         0x1C
#define KL_FCB_COUNT         16
#define KL_FCB_SIZE          0x2C
#define KL_DCB_COUNT         10
#define KL_DCB_SIZE          0x50
#define KL_DEFAULT_TCBS      4
#define KL_DEFAULT_EVENTS    16
#define KL_MAX_TCBS          16
#define KL_MAX_EVENTS        64

/* TCB slots: status, r0..r31 at 8 + 4n, then EPC, hi, lo, SR, Cause. */
#define TCB_STATUS           0x00
#define TCB_MARK             0x04
#define TCB_REG(n)           (0x08 + 4 * (n))
#define TCB_EPC              0x88
#define TCB_HI               0x8C
#define TCB_LO               0x90
#define TCB_SR               0x94
#define TCB_CAUSE            0x98
#define TCB_IN_USE           0x4000
#define TCB_FREE             0x1000

#endif
