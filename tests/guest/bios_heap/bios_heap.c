// The BIOS heap: InitHeap, malloc, free, calloc, realloc.
#include "ktest.h"
#include "openbios.h"

// Allocates from a 4096-byte arena and checks where blocks land, so the order of calls decides the
// expected addresses.
static uint32_t arena[1024];

int main(void)
{
    ktest_begin();
    bios_init_heap(arena, sizeof arena);
    uint8_t *a = bios_malloc(5), *b = bios_malloc(100), *c = bios_malloc(4);
    ktest_check(1, a && b && c);
    ktest_check(2, ((uint32_t)a & 3) == 0 && ((uint32_t)b & 3) == 0);
    ktest_check(3, (uint8_t *)arena <= a && c + 4 <= (uint8_t *)(arena + 1024));
    // Sizes round up to a word and gain a 4-byte header: 5 becomes 8 + 4 = 12, 100 becomes 104.
    ktest_check(4, b - a == 12 && c - b == 104);
    bios_memset(b, 0x5A, 100);
    bios_free(a);
    bios_free(b);
    uint8_t *d = bios_malloc(60);
    // a's own 8 bytes cannot hold 60, so landing there proves both freed blocks were joined.
    ktest_check(5, d == a); /* first fit over the merged space */
    ktest_check(6, bios_malloc(5000) == 0);
    uint32_t *z = bios_calloc(8, 4);
    int zero = z != 0;
    for (int i = 0; zero && i < 8; ++i)
        zero = z[i] == 0;
    ktest_check(7, zero);
    bios_memcpy(c, "abcd", 4);
    uint8_t *c2 = bios_realloc(c, 64);
    ktest_check(8, c2 && c2[0] == 'a' && c2[3] == 'd');
    bios_free(0);
    bios_init_heap(arena, sizeof arena);
    ktest_check(9, bios_malloc(sizeof arena - 4) == (void *)(arena + 1));
    ktest_result((uint32_t)(d - a));
    return ktest_end();
}
