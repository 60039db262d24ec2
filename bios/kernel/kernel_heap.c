/* kernel_heap.c: blocks with a one-word header: size of the payload in bytes, bit 0 set while in use.
 * Neighbouring free blocks are merged as the allocator walks past them. */
#include "kernel_heap.h"

#include <stdint.h>

#include "kernel_string.h"

static uint32_t *s_heap_start;
static uint32_t *s_heap_end;

#define HDR_USED 1u

static uint32_t *next_block(uint32_t *h) { return h + 1 + ((*h & ~HDR_USED) >> 2); }

void heap_init(void *base, size_t size)
{
    uintptr_t lo = ((uintptr_t)base + 3) & ~(uintptr_t)3;
    uintptr_t hi = ((uintptr_t)base + size) & ~(uintptr_t)3;
    s_heap_start = s_heap_end = 0;
    if (!base || hi <= lo || hi - lo < 8)
        return;
    s_heap_start = (uint32_t *)lo;
    s_heap_end = (uint32_t *)hi;
    *s_heap_start = (uint32_t)(hi - lo - 4);
}

static void merge_free_after(uint32_t *h)
{
    for (;;) {
        uint32_t *n = next_block(h);
        if (n >= s_heap_end || (*n & HDR_USED))
            return;
        *h += 4 + *n;
    }
}

void *heap_alloc(size_t size)
{
    if (!s_heap_start || size == 0 || size > 0x7FFFFFF0u)
        return 0;
    uint32_t want = ((uint32_t)size + 3) & ~3u;
    for (uint32_t *h = s_heap_start; h < s_heap_end; h = next_block(h)) {
        if (*h & HDR_USED)
            continue;
        merge_free_after(h);
        uint32_t have = *h;
        if (have < want)
            continue;
        if (have - want >= 8) {
            /* Split: the rest becomes a free block of its own. */
            *h = want;
            *next_block(h) = have - want - 4;
        }
        *h |= HDR_USED;
        return h + 1;
    }
    return 0;
}

static uint32_t *header_of(void *p)
{
    if (!p || !s_heap_start || (uint32_t *)p <= s_heap_start || (uint32_t *)p > s_heap_end || ((uintptr_t)p & 3))
        return 0;
    /* Walk to the block so that a stray pointer never corrupts the heap. */
    for (uint32_t *h = s_heap_start; h < s_heap_end; h = next_block(h))
        if (h + 1 == (uint32_t *)p)
            return (*h & HDR_USED) ? h : 0;
    return 0;
}

void heap_free(void *p)
{
    uint32_t *h = header_of(p);
    if (h)
        *h &= ~HDR_USED;
}

void *heap_calloc(size_t count, size_t size)
{
    if (size && count > 0x7FFFFFF0u / size)
        return 0;
    void *p = heap_alloc(count * size);
    if (p)
        k_memset(p, 0, count * size);
    return p;
}

void *heap_realloc(void *p, size_t size)
{
    if (!p)
        return heap_alloc(size);
    uint32_t *h = header_of(p);
    if (!h)
        return 0;
    if (size == 0) {
        heap_free(p);
        return 0;
    }
    uint32_t old = *h & ~HDR_USED;
    void *q = heap_alloc(size);
    if (!q)
        return 0;
    k_memcpy(q, p, old < size ? old : size);
    heap_free(p);
    return q;
}
