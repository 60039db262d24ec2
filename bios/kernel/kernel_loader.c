/* kernel_loader.c: LoadTest, Load, LoadExec and the boot EXE's entry state. Exec itself is k_exec. */
#include "kernel.h"
#include "kernel_hw.h"

/* Loads program files into RAM and starts them. Loading opens the file, checks a 128-byte header
   into an ExeHeader and copies the body to the address that header names; starting puts interrupts
   into a known state and hands the header to k_exec. A LoadExec request parks its arguments in
   statics, moves to the boot stack, and falls back to g_boot_path when the requested program
   cannot be loaded or returns. */
char g_boot_path[128] = "cdrom:PSX.EXE;1";
static char s_exec_name[128];
static uint32_t s_exec_base, s_exec_offset;

int exe_load_test(const char *name, ExeHeader *hdr)
{
    uint8_t head[128];
    if (!name || !hdr)
        return 0;
    int fd = file_open(name, 1);
    if (fd < 0)
        return 0;
    int ok = file_read(fd, head, sizeof head) == (int)sizeof head && exe_check_header(head, hdr) == EXE_OK;
    file_close(fd);
    return ok;
}

int exe_load(const char *name, ExeHeader *hdr)
{
    uint8_t head[128];
    if (!name || !hdr)
        return 0;
    int fd = file_open(name, 1);
    if (fd < 0)
        return 0;
    int ok = file_read(fd, head, sizeof head) == (int)sizeof head && exe_check_header(head, hdr) == EXE_OK;
    /* The body starts at file offset 0x800, while the header read left the position at 128. Each
       step runs only if the one before succeeded, and a short read counts as failure. */
    ok = ok && file_lseek(fd, 0x800, 0) == 0x800;
    ok = ok && file_read(fd, (void *)(uintptr_t)hdr->t_addr, (int32_t)hdr->t_size) == (int)hdr->t_size;
    file_close(fd);
    /* Runs after a failed read too, since part of the body may already have replaced code in RAM. */
    flush_cache();
    return ok;
}

/* Entry state of the boot EXE and of LoadExec: interrupts on but nothing enabled or pending. */
static void enter_program_state(void)
{
    I_MASK = 0;
    I_STAT = 0;
    DMA_DPCR |= 0x8000;
    cop0_set_sr(0x40000401);
}

void exe_start_boot(ExeHeader *hdr, uint32_t stack)
{
    hdr->s_addr = stack;
    hdr->s_size = 0;
    enter_program_state();
    /* Comes back only if the program itself returns. That is fatal here, whereas load_exec_body
       goes on to the boot executable. */
    k_exec(hdr, 1, 0);
    cop0_set_sr(0);
    k_printf("boot executable returned\n");
    system_error('B', 0x38C);
}

void exe_run_boot(const char *name, uint32_t stack)
{
    static ExeHeader hdr;
    if (!exe_load(name, &hdr)) {
        k_printf("cannot load %s\n", name);
        system_error('B', 0x38C);
    }
    exe_start_boot(&hdr, stack);
}

static NORETURN void load_exec_body(void)
{
    static ExeHeader hdr;
    set_conf(g_kernel_config.events, g_kernel_config.tcbs, g_kernel_config.stack);
    if (exe_load(s_exec_name, &hdr)) {
        hdr.s_addr = s_exec_base;
        hdr.s_size = s_exec_offset;
        enter_program_state();
        k_exec(&hdr, 1, 0);
    }
    cop0_set_sr(0);
    /* Repeated so that the fallback program also starts from the g_kernel_config values. */
    set_conf(g_kernel_config.events, g_kernel_config.tcbs, g_kernel_config.stack);
    exe_run_boot(g_boot_path, g_kernel_config.stack);
}

/* The name is cut at 127 characters; the static buffer's last byte is never written and stays
   zero, so it is still terminated. */
void exe_load_exec(const char *name, uint32_t base, uint32_t offset)
{
    cop0_set_sr(cop0_get_sr() & ~1u);
    /* The caller's memory may be overwritten: keep the name, run on the boot stack. */
    if (name)
        k_strncpy(s_exec_name, name, sizeof s_exec_name - 1);
    else
        s_exec_name[0] = 0;
    s_exec_base = base;
    s_exec_offset = offset;
    kernel_call_on_stack((void *)load_exec_body, KL_BOOT_STACK, 0, 0);
}

void k_boot(void)
{
    cop0_set_sr(cop0_get_sr() & ~1u);
    kernel_call_on_stack((void *)rom_boot_disc, KL_BOOT_STACK, 0, 0);
}
