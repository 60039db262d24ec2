// The first overlay: a mixing loop with a helper call.
#include <stdint.h>

static uint32_t __attribute__((noinline)) mix(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

__attribute__((section(".text.start"))) uint32_t overlay_entry(uint32_t state, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        state = mix(state + i) * 1664525u + 1013904223u;
    return state;
}
