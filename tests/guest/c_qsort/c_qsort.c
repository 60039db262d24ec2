// A generic qsort with a comparator called through a pointer, over a pseudo-random array.
#include "ktest.h"

#include <stddef.h>

#ifndef QSORT_COUNT
// Fills an array with repeatable pseudo-random words and sorts it twice with one quicksort,
// ascending by full value and then descending by the low half. The sort knows elements only as
// runs of bytes, moved by the byte swap and ordered by the comparator passed in. After each sort
// the main routine checks the order of neighbours and reports values from the array.
#define QSORT_COUNT 1500
#endif

static void swap_bytes(unsigned char *a, unsigned char *b, size_t size)
{
    while (size--) {
        const unsigned char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

static void sort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *))
{
    unsigned char *const b = base;
    while (count > 1) {
        // Median of three as pivot, moved to the end.
        const size_t mid = count / 2, last = count - 1;
        if (compare(b + mid * size, b) < 0)
            swap_bytes(b + mid * size, b, size);
        if (compare(b + last * size, b) < 0)
            swap_bytes(b + last * size, b, size);
        // The first element is now the smallest of the three, so the smaller of the other two is
        // the median, and this leaves it last.
        if (compare(b + mid * size, b + last * size) < 0)
            swap_bytes(b + mid * size, b + last * size, size);
        size_t store = 0;
        // Elements below store are less than the pivot. From 1 9 5 2 4 the 2 trades places with
        // the 9 and store ends at 2; the swap after the loop then gives 1 2 4 9 5, with the pivot
        // 4 in its final place.
        for (size_t i = 0; i < last; ++i)
            if (compare(b + i * size, b + last * size) < 0) {
                swap_bytes(b + i * size, b + store * size, size);
                ++store;
            }
        swap_bytes(b + store * size, b + last * size, size);
        // Recurse into the smaller side, loop over the larger one.
        if (store < count - store - 1) {
            sort(b, store, size, compare);
            base = b + (store + 1) * size;
            return sort(base, count - store - 1, size, compare);
        }
        sort(b + (store + 1) * size, count - store - 1, size, compare);
        count = store;
    }
}

static int compare_u32(const void *a, const void *b)
{
    const uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
    // A subtraction would wrap here: 0 - 0xFFFFFFFF is 1, which would put 0 after the largest
    // value.
    return x < y ? -1 : x > y;
}

// Values with equal low halves compare equal and may end in either order, so only low halves are
// checked after this sort.
static int compare_desc_low16(const void *a, const void *b)
{
    const uint32_t x = *(const uint32_t *)a & 0xFFFF, y = *(const uint32_t *)b & 0xFFFF;
    return x > y ? -1 : x < y;
}

static uint32_t s_values[QSORT_COUNT];

int main(void)
{
    ktest_begin();
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < QSORT_COUNT; ++i) {
        seed = seed * 1103515245u + 12345u;
        s_values[i] = seed ^ (seed >> 16);
    }
    sort(s_values, QSORT_COUNT, sizeof s_values[0], compare_u32);
    int ordered = 1;
    uint32_t hash = 0;
    for (uint32_t i = 0; i < QSORT_COUNT; ++i) {
        if (i && s_values[i - 1] > s_values[i])
            ordered = 0;
        hash = hash * 31u + s_values[i];
    }
    ktest_check(1, ordered);
    ktest_result(hash);
    ktest_result(s_values[0]);
    ktest_result(s_values[QSORT_COUNT - 1]);
    sort(s_values, QSORT_COUNT, sizeof s_values[0], compare_desc_low16);
    ordered = 1;
    for (uint32_t i = 1; i < QSORT_COUNT; ++i)
        if ((s_values[i - 1] & 0xFFFF) < (s_values[i] & 0xFFFF))
            ordered = 0;
    ktest_check(2, ordered);
    ktest_result(s_values[0] & 0xFFFF);
    return ktest_end();
}
