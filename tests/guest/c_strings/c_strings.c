// String code: length, copy, compare, search, reverse and number formatting over byte buffers.
#include "ktest.h"

#include <stddef.h>
#if defined(__mips__)
// Exercises hand-written string routines on local buffers, then the library's block functions.
// Number formatting builds on the reverse, which builds on the length, so a fault in one shows in
// the later results. Texts with a known answer are compared; others are reduced to a hash and
// reported.
void *memset(void *dst, int value, size_t n);
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
int memcmp(const void *a, const void *b, size_t n);
#else
#include <string.h>
#endif

static size_t str_len(const char *s)
{
    const char *p = s;
    while (*p)
        ++p;
    return (size_t)(p - s);
}

static int str_cmp(const char *a, const char *b)
{
    while (*a && *a == *b)
        ++a, ++b;
    // Compared as unsigned so that bytes from 0x80 up sort after ASCII, whether or not char is
    // signed.
    return (unsigned char)*a - (unsigned char)*b;
}

static char *str_cpy(char *d, const char *s)
{
    char *r = d;
    while ((*d++ = *s++))
        ;
    return r;
}

static const char *str_str(const char *hay, const char *needle)
{
    for (; *hay; ++hay) {
        const char *h = hay, *n = needle;
        // The end of hay also stops this loop, as its zero cannot match a needle byte that is not
        // zero.
        while (*n && *h == *n)
            ++h, ++n;
        if (!*n)
            return hay;
    }
    return 0;
}

static void reverse(char *s)
{
    size_t n = str_len(s);
    // With an odd length the middle byte stays where it is; an empty string makes no pass.
    for (size_t i = 0; i < n / 2; ++i) {
        const char t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
}

static void format_u32(uint32_t v, uint32_t base, char *out)
{
    static const char digits[] = "0123456789abcdef";
    char *p = out;
    // Digits come out lowest first, hence the reverse at the end. The body runs before the test so
    // that 0 gives "0". The base must be 2 to 16, and out needs room for 33 bytes in base 2.
    do {
        *p++ = digits[v % base];
        v /= base;
    } while (v);
    *p = 0;
    reverse(out);
}

static uint32_t hash_str(const char *s)
{
    uint32_t h = 5381;
    while (*s)
        h = h * 33u + (unsigned char)*s++;
    return h;
}

int main(void)
{
    ktest_begin();
    static const char text[] = "the quick brown fox jumps over the lazy dog";
    char buffer[64];
    str_cpy(buffer, text);
    ktest_check(1, str_len(buffer) == 43);
    ktest_check(2, str_cmp(buffer, text) == 0);
    const char *fox = str_str(buffer, "fox");
    ktest_check(3, fox && fox - buffer == 16);
    ktest_check(4, str_str(buffer, "cat") == 0);
    ktest_check(5, str_cmp("abc", "abd") < 0 && str_cmp("b", "a") > 0 && str_cmp("ab", "abc") < 0);
    reverse(buffer);
    ktest_result(hash_str(buffer));
    char number[40];
    format_u32(4000000000u, 10, number);
    ktest_check(6, str_cmp(number, "4000000000") == 0);
    ktest_result(hash_str(number));
    format_u32(0xDEADBEEFu, 16, number);
    ktest_check(7, str_cmp(number, "deadbeef") == 0);
    format_u32(1234567u, 7, number);
    ktest_result(hash_str(number));
    // The freestanding library's helpers, which the compiler may also call on its own.
    char block[32];
    memset(block, 'x', sizeof block);
    memcpy(block + 4, "copy", 4);
    // Source and destination overlap by four bytes, which memmove allows and memcpy does not.
    // Bytes 2 to 7 become "copyxx".
    memmove(block + 2, block + 4, 6);
    // The fill left no zero byte, and the hash runs until it meets one.
    block[31] = 0;
    ktest_result(hash_str(block));
    ktest_check(8, memcmp(block + 2, "copyxx", 6) == 0);
    return ktest_end();
}
