// Host-shell test program, booted from a disc: a few instructions, then an undefined coprocessor-0
// operation (TLBR: the console has no TLB), which the runtime does not support. The run must end there,
// as a failure that names the instruction.
#include <stdint.h>

volatile uint32_t g_reached;

int main(void)
{
    g_reached = 1;
    __asm__ volatile(".word 0x42000001"); /* TLBR */
    g_reached = 2;
    return 0;
}
