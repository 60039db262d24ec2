/* Guest PS-X EXE layout: one image linked at KSEG0 0x80010000, entry _start. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    . = 0x80010000;
    __text_start = .;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    __text_end = .;
    .rodata : { *(.rodata .rodata.*) }
    /* Writable data starts on its own 4 KiB page, so stores never touch a page that holds code. */
    . = ALIGN(4096);
    .data : {
        *(.data .data.*)
        *(.sdata .sdata.*)
    }
    . = ALIGN(4);
    _gp = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.sbss .sbss.*)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    __image_end = .;
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug*) }
}
