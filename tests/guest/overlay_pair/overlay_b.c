// The second overlay, in the same window: an insertion sort of a small table on the stack, folded.
#include <stdint.h>

__attribute__((section(".text.start"))) uint32_t overlay_entry(uint32_t state, uint32_t count)
{
    uint32_t table[16];
    for (uint32_t round = 0; round < count / 16; ++round) {
        for (int i = 0; i < 16; ++i) {
            state = state * 1103515245u + 12345u;
            table[i] = state >> 8;
        }
        for (int i = 1; i < 16; ++i) {
            uint32_t v = table[i];
            int j = i - 1;
            while (j >= 0 && table[j] > v) {
                table[j + 1] = table[j];
                --j;
            }
            table[j + 1] = v;
        }
        for (int i = 0; i < 16; ++i)
            state ^= table[i] + (uint32_t)i;
    }
    return state;
}
