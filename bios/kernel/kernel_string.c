/* kernel_string.c: memory and string helpers with C semantics; compares use signed bytes. */
#include "kernel_string.h"

/* Provides memory, string, number-parsing, random, sorting and searching helpers that need no
   heap. The copy, compare and search helpers test their pointers for null first and return 0,
   which for a comparison reads as equal. Larger helpers are built from smaller ones: k_strtok and
   k_strpbrk from the span functions, and those from k_strchr, while k_strtoul and k_strtol share
   parse_unsigned. State survives between calls in two places, the random state and the position
   k_strtok remembers, so all callers share both. */
static uint32_t s_rand_state = 1;

void *k_memcpy(void *dst, const void *src, size_t n)
{
    if (!dst || !src)
        return 0;
    unsigned char *d = dst;
    const unsigned char *s = src;
    while (n--)
        *d++ = *s++;
    return dst;
}

void *k_memmove(void *dst, const void *src, size_t n)
{
    if (!dst || !src)
        return 0;
    unsigned char *d = dst;
    const unsigned char *s = src;
    /* Unsigned subtraction covers both directions in one test: a dst below src wraps to a huge
       distance and copies forward. With src 100, dst 102 and n 4 the distance is 2, so bytes move
       last to first; a forward copy would overwrite 102 before reading it. */
    if ((uintptr_t)d - (uintptr_t)s >= n) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dst;
}

void *k_memset(void *dst, int value, size_t n)
{
    if (!dst)
        return 0;
    unsigned char *d = dst;
    while (n--)
        *d++ = (unsigned char)value;
    return dst;
}

int k_memcmp(const void *a, const void *b, size_t n)
{
    if (!a || !b)
        return 0;
    /* As signed bytes, 0x80 against 0x01 gives -128 - 1 = -129, so 0x80 sorts lower. */
    const signed char *x = a, *y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y)
            return *x - *y;
    return 0;
}

void *k_memchr(const void *s, int c, size_t n)
{
    if (!s)
        return 0;
    const unsigned char *p = s;
    for (; n; --n, ++p)
        if (*p == (unsigned char)c)
            return (void *)p;
    return 0;
}

void k_bzero(void *dst, size_t n) { k_memset(dst, 0, n); }
/* Source comes first, the reverse of k_memmove; overlapping ranges are fine. */
void k_bcopy(const void *src, void *dst, size_t n) { k_memmove(dst, src, n); }
int k_bcmp(const void *a, const void *b, size_t n) { return k_memcmp(a, b, n); }

size_t k_strlen(const char *s)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

char *k_strcpy(char *dst, const char *src)
{
    if (!dst || !src)
        return 0;
    char *d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

/* Fills the rest of the n bytes with zeros, but writes no terminator when src has n or more
   characters. */
char *k_strncpy(char *dst, const char *src, size_t n)
{
    if (!dst || !src)
        return 0;
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

char *k_strcat(char *dst, const char *src)
{
    if (!dst || !src)
        return 0;
    k_strcpy(dst + k_strlen(dst), src);
    return dst;
}

/* n limits the characters taken from src and the terminator comes on top, so dst needs room for
   its own text plus n + 1 bytes. */
char *k_strncat(char *dst, const char *src, size_t n)
{
    if (!dst || !src)
        return 0;
    char *d = dst + k_strlen(dst);
    while (n-- && *src)
        *d++ = *src++;
    *d = 0;
    return dst;
}

int k_strcmp(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    while (*a && *a == *b)
        ++a, ++b;
    return (signed char)*a - (signed char)*b;
}

int k_strncmp(const char *a, const char *b, size_t n)
{
    if (!a || !b)
        return 0;
    for (; n; --n, ++a, ++b) {
        if (*a != *b)
            return (signed char)*a - (signed char)*b;
        if (!*a)
            break;
    }
    return 0;
}

char *k_strchr(const char *s, int c)
{
    if (!s)
        return 0;
    for (;; ++s) {
        /* Matching before the end test lets a search for 0 return the address of the terminator. */
        if (*s == (char)c)
            return (char *)s;
        if (!*s)
            return 0;
    }
}

char *k_strrchr(const char *s, int c)
{
    if (!s)
        return 0;
    const char *found = 0;
    for (;; ++s) {
        if (*s == (char)c)
            found = s;
        if (!*s)
            return (char *)found;
    }
}

size_t k_strspn(const char *s, const char *accept)
{
    if (!s || !accept)
        return 0;
    size_t n = 0;
    /* The end test must come first: k_strchr also finds the terminator of accept, so the scan
       would otherwise run past the end of s. */
    while (s[n] && k_strchr(accept, s[n]))
        ++n;
    return n;
}

size_t k_strcspn(const char *s, const char *reject)
{
    if (!s || !reject)
        return 0;
    size_t n = 0;
    while (s[n] && !k_strchr(reject, s[n]))
        ++n;
    return n;
}

char *k_strpbrk(const char *s, const char *accept)
{
    if (!s || !accept)
        return 0;
    s += k_strcspn(s, accept);
    return *s ? (char *)s : 0;
}

char *k_strtok(char *s, const char *delim)
{
    static char *s_next;
    if (!delim)
        return 0;
    if (!s)
        s = s_next;
    if (!s)
        return 0;
    s += k_strspn(s, delim);
    if (!*s) {
        s_next = 0;
        return 0;
    }
    /* The delimiter is overwritten with 0, so the string must be writable. A token that reaches
       the end of the string leaves s_next null, and the next call with a null s returns 0. */
    char *end = s + k_strcspn(s, delim);
    if (*end)
        *end++ = 0;
    else
        end = 0;
    s_next = end;
    return s;
}

char *k_strstr(const char *haystack, const char *needle)
{
    if (!haystack || !needle)
        return 0;
    size_t n = k_strlen(needle);
    for (; *haystack; ++haystack)
        if (k_strncmp(haystack, needle, n) == 0)
            return (char *)haystack;
    /* An empty needle matches even an empty haystack, which the loop never enters. */
    return n ? 0 : (char *)haystack;
}

int k_toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
int k_tolower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int k_todigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = k_tolower(c);
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    /* Larger than every base parse_unsigned accepts, so its single test d >= base also stops at
       non-digits. */
    return 9999999;
}

/* Shared parser of strtoul and strtol: base 0 takes 0x, 0b and 0 prefixes. */
static unsigned long parse_unsigned(const char *s, char **end, int base, int *negative)
{
    const char *p = s;
    unsigned long value = 0;
    *negative = 0;
    if (!s) {
        if (end)
            *end = 0;
        return 0;
    }
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    if (*p == '-' || *p == '+')
        *negative = *p++ == '-';
    /* A prefix counts only when a valid digit follows it. In "0xg" just the 0 is parsed, and end
       points at the x. */
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && k_todigit(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if ((base == 0 || base == 2) && p[0] == '0' && (p[1] == 'b' || p[1] == 'B') && k_todigit(p[2]) < 2) {
        p += 2;
        base = 2;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const char *digits = p;
    /* Any other base consumes nothing, giving 0 with end set to s. */
    if (base >= 2 && base <= 36) {
        for (;; ++p) {
            int d = k_todigit(*p);
            if (d >= base)
                break;
            value = value * (unsigned long)base + (unsigned long)d;
        }
    }
    /* Without digits, end returns to the very start, before any skipped spaces and sign. */
    if (end)
        *end = (char *)(p == digits ? s : p);
    return value;
}

unsigned long k_strtoul(const char *s, char **end, int base)
{
    int negative;
    unsigned long v = parse_unsigned(s, end, base, &negative);
    /* Negation wraps, so "-1" gives the largest unsigned long. */
    return negative ? 0ul - v : v;
}

long k_strtol(const char *s, char **end, int base)
{
    int negative;
    unsigned long v = parse_unsigned(s, end, base, &negative);
    return negative ? (long)(0ul - v) : (long)v;
}

int k_atoi(const char *s) { return (int)k_strtol(s, 0, 10); }
long k_atol(const char *s) { return k_strtol(s, 0, 10); }
int k_abs(int v) { return v < 0 ? -v : v; }
long k_labs(long v) { return v < 0 ? -v : v; }

int k_rand(void)
{
    /* From the initial state 1 the new state is 0x41C67EA6, and bits 16 to 30 of it give 0x41C6,
       so the first result is 16838. Results lie in 0..32767. */
    s_rand_state = s_rand_state * 0x41C64E6Du + 0x3039u;
    return (int)((s_rand_state >> 16) & 0x7FFF);
}

void k_srand(uint32_t seed) { s_rand_state = seed; }

static void swap_bytes(unsigned char *a, unsigned char *b, size_t size)
{
    /* Swapping byte by byte handles any element size without a temporary buffer. */
    while (size--) {
        unsigned char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Shell sort in place: no heap, no recursion, bounded stack. */
void k_qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *))
{
    if (!base || !compare || count < 2 || !size)
        return;
    unsigned char *b = base;
    size_t gap = 1;
    /* Gaps grow as 1, 4, 13, 40; for 100 elements growth stops at 40, the first one not below 33.
       Dividing by 3 walks back through the same steps, and the final pass with gap 1 is a plain
       insertion sort that settles the order. */
    while (gap < count / 3)
        gap = gap * 3 + 1;
    for (; gap; gap /= 3) {
        for (size_t i = gap; i < count; ++i) {
            /* The test j >= gap keeps j - gap from wrapping below zero. Equal elements are not
               swapped. */
            for (size_t j = i; j >= gap && compare(b + (j - gap) * size, b + j * size) > 0; j -= gap)
                swap_bytes(b + (j - gap) * size, b + j * size, size);
        }
    }
}

void *k_bsearch(const void *key, const void *base, size_t count, size_t size,
                int (*compare)(const void *, const void *))
{
    if (!key || !base || !compare)
        return 0;
    const unsigned char *b = base;
    /* A match can only lie in [lo, hi). The array must already be sorted in the order compare
       defines; among equal elements, whichever one is probed first is returned. */
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int r = compare(key, b + mid * size);
        if (r == 0)
            return (void *)(b + mid * size);
        if (r < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}
