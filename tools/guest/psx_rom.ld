/* Guest ROM layout: code at KSEG1 0xBFC00000, entry _start at the reset vector. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    . = 0xBFC00000;
    .text : {
        KEEP(*(.text.reset))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    _gp = .;
    /DISCARD/ : { *(.bss*) *(.sbss*) *(COMMON) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug*) }
}
