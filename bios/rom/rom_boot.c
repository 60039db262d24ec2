/* rom_boot.c: the ROM stage: hardware set-up, kernel install, the shell, then the CD boot. */
#include "rom_boot.h"

#include "../kernel/kernel_hw.h"
#include "../kernel/kernel_layout.h"
#include "rom_kernel.h"
#include "rom_syscnf.h"

extern uint8_t __kernel_rom_start[], __kernel_rom_end[], __a0_rom_start[], __kdata_rom_start[];
extern uint8_t __kdata_start[], __kdata_end[], __kbss_start[], __kbss_end[];
extern uint8_t __shell_rom_start[], __shell_rom_end[];

/* 2 KiB of boot scratch below the boot stack (0xB800..0xBFFF) holds sectors during the CD boot. */
#define BOOT_SECTOR ((uint8_t *)0xB800)

/* Byte copies through volatile pointers: no library call is ever substituted here. */
static void copy_bytes(uint32_t dst, const uint8_t *src, uint32_t n)
{
    volatile uint8_t *d = (volatile uint8_t *)(uintptr_t)dst;
    const volatile uint8_t *s = src;
    while (n--)
        *d++ = *s++;
}

static void zero_words(uint32_t from, uint32_t to)
{
    for (volatile uint32_t *p = (volatile uint32_t *)(uintptr_t)from; (uint32_t)(uintptr_t)p < to; ++p)
        *p = 0;
}

static void hardware_init(void)
{
    static const uint32_t k_memctrl[][2] = {
        {0x00, 0x1F000000}, {0x04, 0x1F802000}, {0x08, 0x0013243F}, {0x0C, 0x00003022},
        {0x14, 0x200931E1}, {0x18, 0x00020843}, {0x1C, 0x00070777}, {0x20, 0x00031125},
    };
    for (unsigned i = 0; i < sizeof k_memctrl / sizeof k_memctrl[0]; ++i)
        MEMCTRL(k_memctrl[i][0]) = k_memctrl[i][1];
    CACHE_CONTROL = 0x0001E988;

    cop0_set_cause(0);
    I_MASK = 0;
    I_STAT = 0;

    for (uint32_t t = 0; t < 3; ++t) {
        TIMER_MODE(t) = 0;
        TIMER_TARGET(t) = 0;
    }
    DMA_DPCR = 0x07654321;
    DMA_DICR = 0;

    /* SPU quiet: on and unmuted, CD audio and reverb off, every voice keyed off at volume 0. */
    SPU_REG(0x1AA) = 0xC000;
    SPU_REG(0x18C) = 0xFFFF;
    SPU_REG(0x18E) = 0x00FF;
    for (uint32_t v = 0; v < 24; ++v) {
        SPU_REG(v * 16 + 0) = 0;
        SPU_REG(v * 16 + 2) = 0;
    }
    static const uint16_t k_spu_zero[] = {0x190, 0x192, 0x194, 0x196, 0x198, 0x19A, 0x184, 0x186,
                                          0x1B0, 0x1B2, 0x1B4, 0x1B6};
    for (unsigned i = 0; i < sizeof k_spu_zero / sizeof k_spu_zero[0]; ++i)
        SPU_REG(k_spu_zero[i]) = 0;
    SPU_REG(0x180) = 0x3FFF;
    SPU_REG(0x182) = 0x3FFF;

    GPU_GP1 = 0x00000000;
    GPU_GP1 = 0x01000000;
    GPU_GP1 = 0x03000001;

    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    CD_REG3 = 0x40;
    CD_REG2 = 0x1F;
    CD_INDEX = 0;

    SIO_CTRL = 0x40;
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    SIO_CTRL = 0;
}

static void install_kernel(void)
{
    zero_words(0x0000, 0x10000);
    copy_bytes(KL_KERNEL_BASE, __kernel_rom_start, (uint32_t)(__kernel_rom_end - __kernel_rom_start));
    copy_bytes(KL_A0_TABLE, __a0_rom_start, KL_A0_COUNT * 4);
    copy_bytes((uint32_t)(uintptr_t)__kdata_start, __kdata_rom_start, (uint32_t)(__kdata_end - __kdata_start));
    zero_words((uint32_t)(uintptr_t)__kbss_start, (uint32_t)(uintptr_t)__kbss_end);
    *(volatile uint32_t *)KL_RAM_SIZE_WORD = 2;
    *(volatile uint32_t *)KL_WORD_064 = 0;
    *(volatile uint32_t *)KL_WORD_068 = 0xFF;
    install_exception_handlers();
    init_a0_b0_c0_vectors();
    flush_cache();
}

/* Waits for n vblanks by polling I_STAT bit 0, which is raised whatever I_MASK holds. */
static void wait_vblanks(int n)
{
    while (n-- > 0) {
        while (!(I_STAT & 1)) {
        }
        I_STAT = ~1u;
    }
}

static void run_shell(void)
{
    copy_bytes(KL_SHELL_ENTRY, __shell_rom_start, (uint32_t)(__shell_rom_end - __shell_rom_start));
    flush_cache();
    I_MASK = 0;
    cop0_set_sr(cop0_get_sr() & ~1u);
    int (*shell)(int) = (int (*)(int))KL_SHELL_ENTRY;
    shell(0);
}

static int data_disc(void)
{
    static const uint8_t k_id[6] = {1, 'C', 'D', '0', '0', '1'};
    if (cd_read_sectors(1, 16, BOOT_SECTOR) != 1)
        return 0;
    for (int i = 0; i < 6; ++i)
        if (BOOT_SECTOR[i] != k_id[i])
            return 0;
    return 1;
}

static void read_syscnf(SysCnf *cnf)
{
    syscnf_defaults(cnf);
    int fd = file_open("cdrom:\\SYSTEM.CNF;1", 1);
    if (fd < 0)
        return;
    for (int i = 0; i < 2048; ++i)
        BOOT_SECTOR[i] = 0;
    int n = file_read(fd, BOOT_SECTOR, 2048);
    file_close(fd);
    if (n > 0)
        syscnf_parse((const char *)BOOT_SECTOR, (size_t)n, cnf);
}

/* One attempt at booting the disc; returns only when it failed (after its console line). */
static void try_boot(void)
{
    static SysCnf cnf;
    static ExeHeader hdr;
    if (!cd_init()) {
        k_printf("boot: no disc\n");
        return;
    }
    if (!data_disc()) {
        k_printf("boot: not a data disc\n");
        return;
    }
    read_syscnf(&cnf);
    if (cnf.tcb != 4 || cnf.event != 0x10)
        set_conf(cnf.event, cnf.tcb, cnf.stack);
    g_kernel_config.stack = cnf.stack;
    for (int i = 0; i < (int)sizeof g_boot_path; ++i)
        g_boot_path[i] = i < SYSCNF_PATH_MAX ? cnf.boot[i] : 0;
    volatile char *arg = (volatile char *)KL_BOOT_ARGUMENT;
    for (int i = 0; i < SYSCNF_ARG_MAX; ++i)
        arg[i] = cnf.argument[i];
    if (!exe_load(cnf.boot, &hdr)) {
        k_printf("boot: no usable executable %s\n", cnf.boot);
        return;
    }
    exe_start_boot(&hdr, cnf.stack);
}

void rom_boot_disc(void)
{
    for (;;) {
        try_boot();
        wait_vblanks(60);
    }
}

static void boot_stage2(void)
{
    run_shell();
    rom_boot_disc();
}

void rom_boot_main(void)
{
    hardware_init();
    install_kernel();
    kernel_init();
    cop0_set_sr(0);
    rom_call_on_stack(boot_stage2, KL_BOOT_STACK);
}

void rom_bev_report(void)
{
    uint32_t cause, epc;
    __asm__ volatile("mfc0 %0, $13\n\tmfc0 %1, $14\n\tnop" : "=r"(cause), "=r"(epc));
    if (*(volatile uint32_t *)KL_CONSOLE == KL_CONSOLE_MAGIC)
        k_printf("BEV exception: Cause %08X EPC %08X\n", cause, epc);
    halt_loop();
}
