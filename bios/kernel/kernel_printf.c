/* kernel_printf.c: a small printf engine; output goes one character at a time to a sink. */
#include "kernel_printf.h"

#include <stdint.h>

/* Turns a format string and its arguments into characters handed one by one to a callback.
   k_vformat parses each conversion into flags, width, precision and length, then prints text
   itself or passes integers and pointers to put_number as an unsigned magnitude plus a sign. All
   output goes through put, which keeps the running count that becomes the return value. The buffer
   variants plug in buffer_sink, which drops what does not fit but keeps counting. */
enum { F_LEFT = 1, F_ZERO = 2, F_PLUS = 4, F_SPACE = 8, F_ALT = 16, F_POINTER = 32 };

/* Lives for one k_vformat call; count is both its return value and what %n stores. */
typedef struct Out {
    KFormatSink sink;
    void *context;
    int count;
} Out;

static void put(Out *o, char c)
{
    o->sink(o->context, c);
    o->count++;
}

/* A zero or negative n writes nothing. */
static void pad(Out *o, char c, int n)
{
    while (n-- > 0)
        put(o, c);
}

/* Writes one converted number: sign/prefix, precision zeros, digits, with width padding. */
static void put_number(Out *o, unsigned long v, unsigned base, int upper, int negative, int flags, int width,
                       int precision)
{
    /* Room for the longest case, the 22 octal digits of a 64-bit value. */
    char digits[24];
    int n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int nonzero = v != 0;
    /* Digits come out lowest first, so the array is printed backwards at the end. */
    while (v) {
        digits[n++] = set[v % base];
        v /= base;
    }
    /* Precision 0 with value 0 prints no digits, except the '#' octal zero. */
    if (precision < 0 && n == 0)
        digits[n++] = '0';
    /* A missing precision acts as 1 from here on, which adds no zeros because at least one digit
       exists. */
    if (precision < 0)
        precision = 1;
    /* '#' with octal promises a leading zero, made here by raising the precision. For 8 the digits
       are "10", n is 2, the precision becomes 3, and the result is "010". */
    if (base == 8 && (flags & F_ALT) && nonzero && n >= precision)
        precision = n + 1;
    /* At most a sign and "0x", three characters without a terminator. */
    char prefix[3];
    int p = 0;
    if (negative)
        prefix[p++] = '-';
    else if (flags & F_PLUS)
        prefix[p++] = '+';
    else if (flags & F_SPACE)
        prefix[p++] = ' ';
    if (base == 16 && (flags & F_ALT) && (nonzero || (flags & F_POINTER))) {
        prefix[p++] = '0';
        prefix[p++] = upper ? 'X' : 'x';
    }
    /* Zeros from the precision count towards the body, and only what the width still lacks becomes
       fill. For "%8.5d" with -42, zeros is 3, body is 1 + 3 + 2 = 6 and fill is 2, giving two
       spaces and "-00042". */
    int zeros = precision > n ? precision - n : 0;
    int body = p + zeros + n;
    int fill = width > body ? width - body : 0;
    if (!(flags & F_LEFT) && !(flags & F_ZERO))
        pad(o, ' ', fill);
    for (int i = 0; i < p; ++i)
        put(o, prefix[i]);
    /* Zero fill has to follow the prefix, while space fill goes before it: "%+06d" with 42 prints
       "+00042". */
    if (!(flags & F_LEFT) && (flags & F_ZERO))
        pad(o, '0', fill);
    pad(o, '0', zeros);
    while (n)
        put(o, digits[--n]);
    if (flags & F_LEFT)
        pad(o, ' ', fill);
}

int k_vformat(KFormatSink sink, void *context, const char *format, va_list args)
{
    Out o = {sink, context, 0};
    if (!format)
        return 0;
    while (*format) {
        char c = *format++;
        if (c != '%') {
            put(&o, c);
            continue;
        }
        int flags = 0;
        /* Flags may come in any order and may repeat. */
        for (;; ++format) {
            if (*format == '-')
                flags |= F_LEFT;
            else if (*format == '0')
                flags |= F_ZERO;
            else if (*format == '+')
                flags |= F_PLUS;
            else if (*format == ' ')
                flags |= F_SPACE;
            else if (*format == '#')
                flags |= F_ALT;
            else
                break;
        }
        int width = 0;
        if (*format == '*') {
            width = va_arg(args, int);
            /* A negative '*' width means left alignment with the positive width. */
            if (width < 0) {
                flags |= F_LEFT;
                width = -width;
            }
            ++format;
        } else {
            while (*format >= '0' && *format <= '9')
                width = width * 10 + (*format++ - '0');
        }
        int precision = -1;
        if (*format == '.') {
            ++format;
            /* A dot without digits means precision 0, which differs from -1, no precision given. */
            precision = 0;
            if (*format == '*') {
                precision = va_arg(args, int);
                if (precision < 0)
                    precision = -1;
                ++format;
            } else {
                while (*format >= '0' && *format <= '9')
                    precision = precision * 10 + (*format++ - '0');
            }
        }
        int length = 0; /* 'h' -1, 'l' +1 */
        /* With several length letters the last one decides. */
        while (*format == 'h' || *format == 'l')
            length = *format++ == 'h' ? -1 : 1;
        /* Left alignment overrides zero fill, since zeros after the digits would change the
           number. */
        if (flags & F_LEFT)
            flags &= ~F_ZERO;
        char conv = *format;
        /* The format ended inside a conversion; nothing is printed for the unfinished part. */
        if (!conv)
            break;
        ++format;
        switch (conv) {
        case 'c': {
            int fill = width > 1 ? width - 1 : 0;
            if (!(flags & F_LEFT))
                pad(&o, ' ', fill);
            put(&o, (char)va_arg(args, int));
            if (flags & F_LEFT)
                pad(&o, ' ', fill);
            break;
        }
        case 's': {
            const char *s = va_arg(args, const char *);
            if (!s)
                s = "<NULL>";
            int n = 0;
            while (s[n] && (precision < 0 || n < precision))
                ++n;
            int fill = width > n ? width - n : 0;
            if (!(flags & F_LEFT))
                pad(&o, ' ', fill);
            for (int i = 0; i < n; ++i)
                put(&o, s[i]);
            if (flags & F_LEFT)
                pad(&o, ' ', fill);
            break;
        }
        case 'd':
        case 'i': {
            long v = length > 0 ? va_arg(args, long) : va_arg(args, int);
            /* Short arguments arrive promoted to int, so they are cut back here: "%hd" with 70000
               prints 4464. */
            if (length < 0)
                v = (short)v;
            /* Negating as unsigned avoids signed overflow for the most negative long. */
            unsigned long magnitude = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
            /* An explicit precision cancels the '0' flag, leaving the width to be filled with
               spaces. */
            if (precision >= 0)
                flags &= ~F_ZERO;
            put_number(&o, magnitude, 10, 0, v < 0, flags, width, precision);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long v = length > 0 ? va_arg(args, unsigned long) : va_arg(args, unsigned int);
            if (length < 0)
                v = (unsigned short)v;
            if (precision >= 0)
                flags &= ~F_ZERO;
            unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            put_number(&o, v, base, conv == 'X', 0, flags & ~(F_PLUS | F_SPACE), width, precision);
            break;
        }
        case 'p': {
            /* F_POINTER keeps the prefix for null as well, which prints as 0x00000000. */
            uintptr_t v = (uintptr_t)va_arg(args, void *);
            /* Pointers print as 0x and eight digits: guest pointers are 32-bit. */
            put_number(&o, (unsigned long)v, 16, 0, 0, (flags & ~(F_PLUS | F_SPACE | F_ZERO)) | F_ALT | F_POINTER, width,
                       precision < 0 ? 8 : precision);
            break;
        }
        /* Prints nothing; stores the count produced so far, and a null pointer is skipped but
           still consumed. */
        case 'n': {
            if (length < 0) {
                short *p = va_arg(args, short *);
                if (p)
                    *p = (short)o.count;
            } else {
                int *p = va_arg(args, int *);
                if (p)
                    *p = o.count;
            }
            break;
        }
        case '%':
            put(&o, '%');
            break;
        default:
            /* Unknown conversion: print it as written. */
            put(&o, '%');
            put(&o, conv);
            break;
        }
    }
    return o.count;
}

/* used counts every character offered, including those that found no room. */
typedef struct BufferSink {
    char *buf;
    size_t size;
    size_t used;
} BufferSink;

static void buffer_sink(void *context, char c)
{
    BufferSink *b = context;
    /* The last byte is kept for the terminator. Writing the test as used + 1 also makes size 0
       store nothing, where size - 1 would wrap. */
    if (b->used + 1 < b->size)
        b->buf[b->used] = c;
    b->used++;
}

int k_vsnformat(char *buf, size_t size, const char *format, va_list args)
{
    BufferSink b = {buf, size, 0};
    int n = k_vformat(buffer_sink, &b, format, args);
    /* With size 4 and the text "hello", three characters are stored, used reaches 5, the 0 goes to
       buf[3] and the result is 5. A result of size or more therefore means the text was cut. */
    if (size)
        buf[b.used < size ? b.used : size - 1] = 0;
    return n;
}

int k_snformat(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = k_vsnformat(buf, size, format, args);
    va_end(args);
    return n;
}
