// Byte loops left at each of their ways out, with what they carry read straight after: the fall after the
// last pass, a long run crossing the device service at its back edges, a byte or a table word outside RAM
// (the scratchpad) in every pass, a loop ended by the byte it loads, and swaps of short and long counts,
// apart and overlapping.
#include "ktest.h"

#if defined(__mips__)
#define SCRATCH ((uint8_t *)0x1F800000u)
#else
static uint32_t s_scratch_host[256];
#define SCRATCH ((uint8_t *)s_scratch_host)
#endif

#define BYTES 12288

static uint32_t s_table[256];
static uint8_t s_buffer[BYTES];
static uint8_t s_other[BYTES];

static void build_table(uint32_t *table)
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
}

static __attribute__((noinline)) uint32_t crc(const uint32_t *table, const uint8_t *p, const uint8_t *end)
{
    uint32_t c = 0xFFFFFFFFu;
    while (p != end)
        c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

// A hash up to the first zero byte; the length comes from the pointer the loop leaves.
static __attribute__((noinline)) uint32_t hash_string(const uint8_t *s, uint32_t *length)
{
    const uint8_t *p = s;
    uint32_t h = 5381, c;
    while ((c = *p++) != 0)
        h = h * 33u + c;
    *length = (uint32_t)(p - s);
    return h;
}

static __attribute__((noinline)) void swap_bytes(uint8_t *a, uint8_t *b, uint32_t size)
{
    while (size--) {
        const uint8_t t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

// Swaps of `size` bytes (not 0) at `count` places 32 bytes apart, each with the span `apart` bytes on:
// each swap's loop is entered by falling into it from the steps that work out its pointers.
static __attribute__((noinline)) void swap_places(uint8_t *base, uint32_t size, int32_t apart, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *a = base + 32 * i, *b = a + apart;
        const uint8_t *const end = a + size;
        do {
            const uint8_t t = *a;
            *a++ = *b;
            *b++ = t;
        } while (a != end);
    }
}

static uint32_t sum(const uint8_t *p, uint32_t n)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s = s * 3u + p[i];
    return s;
}

int main(void)
{
    ktest_begin();
    build_table(s_table);
    uint32_t x = 0x2545F491u;
    for (uint32_t i = 0; i < BYTES; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s_buffer[i] = (uint8_t)(x | 1u);
        s_other[i] = (uint8_t)(x >> 8);
    }
    static const uint8_t check[] = "123456789";
    ktest_check(1, crc(s_table, check, check + 9) == 0xCBF43926u);
    // Counts from one pass to a run long enough to meet the service at back edges.
    static const uint32_t k_counts[] = {1, 2, 15, 16, 17, 300, BYTES};
    uint32_t mixed = 0;
    for (uint32_t i = 0; i < sizeof k_counts / sizeof k_counts[0]; ++i)
        mixed = mixed * 7u + crc(s_table, s_buffer + 3, s_buffer + 3 + k_counts[i] - (k_counts[i] == BYTES ? 3 : 0));
    ktest_result(mixed);
    // The bytes in the scratchpad, then the table there.
    for (uint32_t i = 0; i < 1024; ++i)
        SCRATCH[i] = s_buffer[i];
    const uint32_t scratch_bytes = crc(s_table, SCRATCH, SCRATCH + 1024);
    ktest_check(2, scratch_bytes == crc(s_table, s_buffer, s_buffer + 1024));
    ktest_result(scratch_bytes);
    build_table((uint32_t *)SCRATCH);
    const uint32_t scratch_table = crc((const uint32_t *)SCRATCH, s_buffer + 5, s_buffer + 5 + 2000);
    ktest_check(3, scratch_table == crc(s_table, s_buffer + 5, s_buffer + 5 + 2000));
    ktest_result(scratch_table);
    // Strings of every length up to a long one.
    uint32_t strings = 0, lengths = 0;
    static const uint32_t k_ends[] = {0, 1, 16, 17, 999, BYTES - 1};
    for (uint32_t i = 0; i < sizeof k_ends / sizeof k_ends[0]; ++i) {
        s_buffer[k_ends[i]] = 0;
        uint32_t length = 0;
        strings = strings * 5u + hash_string(s_buffer + (k_ends[i] == 0 ? 0 : 1), &length);
        lengths = lengths * 9u + length;
        s_buffer[k_ends[i]] = 1;
    }
    ktest_result(strings);
    ktest_result(lengths);
    // Swaps, whose pointers the stores follow (the last one ends inside both buffers).
    static const uint32_t k_sizes[] = {1, 4, 16, 17, 40, 4000, BYTES - 16};
    for (uint32_t i = 0; i < sizeof k_sizes / sizeof k_sizes[0]; ++i)
        swap_bytes(s_buffer + i, s_other + 2 * i, k_sizes[i]);
    ktest_result(sum(s_buffer, BYTES));
    ktest_result(sum(s_other, BYTES));
    // Short swaps inside one buffer, the spans apart, the same or overlapping either way.
    static const uint32_t k_short[] = {2, 3, 4, 8};
    for (uint32_t n = 0; n < sizeof k_short / sizeof k_short[0]; ++n)
        for (int32_t d = -9; d <= 9; ++d)
            swap_places(s_buffer + 64 + 64 * n, k_short[n], d, 2);
    ktest_result(sum(s_buffer, 512));
    return ktest_end();
}
