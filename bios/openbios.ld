/* OpenBIOS image layout. One link holds three kinds of code:
 *   ROM code   (objects *_rom_*)    runs from KSEG1 ROM at 0xBFC00000;
 *   the kernel (objects *_kernel_*) runs from KUSEG RAM at 0x500, copied from ROM offset 0x10000;
 *   the shell  (objects *_shell_*)  runs from KSEG0 RAM at 0x80030000, copied from ROM offset 0x18000.
 * Writable data of ROM and kernel code lives in kernel RAM from 0x8000 (B0 and C0 tables first). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    /* ---- ROM 0xBFC00000 .. 0xBFC0FFFF ---- */
    .rom_reset 0xBFC00000 : { KEEP(*(.text.reset)) }
    .rom_header 0xBFC00100 : { KEEP(*(.rom.header)) }
    .rom_bev 0xBFC00180 : { KEEP(*(.text.bev)) }
    .rom_text 0xBFC00200 : {
        *_rom_*(.text .text.*)
        *_rom_*(.rodata .rodata.*)
        . = ALIGN(4);
    }

    /* A0 table, 192 words at 0x200; its image sits in ROM behind the ROM code. */
    .a0table 0x200 : AT(ALIGN(LOADADDR(.rom_text) + SIZEOF(.rom_text), 4)) {
        __a0_start = .;
        KEEP(*(.table.a0))
        . = 0x300;
        __a0_end = .;
    }
    __a0_rom_start = LOADADDR(.a0table);

    /* Kernel data: B0 table (0x8000), C0 table (0x8180), then .data of kernel and ROM code. */
    .kdata 0x8000 : AT(LOADADDR(.a0table) + SIZEOF(.a0table)) {
        __kdata_start = .;
        KEEP(*(.table.b0))
        . = 0x180;
        KEEP(*(.table.c0))
        . = 0x200;
        EXCLUDE_FILE(*_shell_*) *(.data .data.* .sdata .sdata.*)
        . = ALIGN(4);
        __kdata_end = .;
    }
    __b0_rom_start = LOADADDR(.kdata);
    __c0_rom_start = LOADADDR(.kdata) + 0x180;
    __kdata_rom_start = LOADADDR(.kdata);
    __rom_code_end = LOADADDR(.kdata) + SIZEOF(.kdata);

    .kbss (NOLOAD) : {
        __kbss_start = .;
        EXCLUDE_FILE(*_shell_*) *(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        __kbss_end = .;
    }

    /* Console ring: magic, count, 2040 characters. */
    .console 0xB000 (NOLOAD) : { KEEP(*(.console)) }

    /* ---- kernel blob: ROM 0xBFC10000 -> RAM 0x500 ---- */
    .ktext 0x500 : AT(0xBFC10000) {
        __kernel_start = .;
        KEEP(*_kernel_*(.text.entry))
        *_kernel_*(.text .text.*)
        *_kernel_*(.rodata .rodata.*)
        . = ALIGN(16);
        __kernel_end = .;
    }
    __kernel_rom_start = LOADADDR(.ktext);
    __kernel_rom_end = LOADADDR(.ktext) + SIZEOF(.ktext);

    /* ---- shell blob: ROM 0xBFC18000 -> RAM 0x80030000 ---- */
    .shell 0x80030000 : AT(0xBFC18000) {
        __shell_start = .;
        KEEP(*_shell_*(.text.entry))
        *_shell_*(.text .text.*)
        *_shell_*(.rodata .rodata.*)
        *_shell_*(.data .data.* .sdata .sdata.*)
        *_shell_*(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(16);
        __shell_end = .;
    }
    __shell_rom_start = LOADADDR(.shell);
    __shell_rom_end = LOADADDR(.shell) + SIZEOF(.shell);

    _gp = 0;
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug*) }
}

ASSERT(SIZEOF(.rom_reset) <= 0x100, "reset code overlaps the ROM header")
ASSERT(SIZEOF(.rom_bev) <= 0x80, "BEV entry overlaps the ROM code")
ASSERT(__rom_code_end <= 0xBFC10000, "ROM code and data images pass ROM offset 0x10000")
ASSERT(__kernel_end - __kernel_start <= 0x7B00, "kernel blob larger than 0x7B00 bytes")
ASSERT(__kbss_end <= 0xB000, "kernel data and bss run into the console ring")
ASSERT(__shell_end - __shell_start <= 0x20000, "shell blob larger than 128 KiB")
