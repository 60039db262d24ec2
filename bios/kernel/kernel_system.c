/* kernel_system.c: halts, SystemError, "not provided" calls, system information. */
#include "kernel.h"
#include "kernel_hw.h"

volatile uint32_t g_kernel_in_exception;

/* One bit per call number below 256 for each vector, so each missing call is reported once. */
static uint32_t s_reported[3][8];

void kernel_halt(void)
{
    cop0_set_sr(cop0_get_sr() & ~1u);
    halt_loop();
}

void k_exit(int code)
{
    k_printf("exit(%d)\n", code);
    kernel_halt();
}

void system_error(int type, int code)
{
    k_printf("SystemError %c %X\n", type, code);
    kernel_halt();
}

void system_error_unresolved(void)
{
    uint32_t *tcb = (uint32_t *)thread_current_tcb();
    uint32_t cause = tcb ? tcb[TCB_CAUSE / 4] : 0, epc = tcb ? tcb[TCB_EPC / 4] : 0;
    k_printf("Unresolved exception: Cause %08X EPC %08X\n", cause, epc);
    kernel_halt();
}

uint32_t kernel_not_provided(uint32_t vector, uint32_t number)
{
    uint32_t v = vector == 0xA0 ? 0 : vector == 0xB0 ? 1 : 2;
    if (number < 256) {
        uint32_t bit = 1u << (number & 31);
        if (s_reported[v][number >> 5] & bit)
            return 0;
        s_reported[v][number >> 5] |= bit;
    }
    k_printf("%c(%02X) not provided\n", 'A' + (int)v, number);
    return 0;
}

uint32_t get_system_info(uint32_t index)
{
    switch (index) {
    case 0:
        return *(volatile uint32_t *)(KL_ROM_BASE + 0x100);
    case 2:
        return KL_ROM_BASE + 0x108;
    case 5:
        return (*(volatile uint32_t *)KL_RAM_SIZE_WORD) * 1024;
    default:
        return 0;
    }
}

void set_mem(uint32_t megabytes) { *(volatile uint32_t *)KL_RAM_SIZE_WORD = megabytes == 8 ? 8 : 2; }

uint32_t k_no_effect(void) { return 0; }
