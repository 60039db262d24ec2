/* rom_syscnf.c: SYSTEM.CNF is read bytewise; CR, LF and CR LF end lines, blanks and tabs surround '='. */
#include "rom_syscnf.h"

static int is_blank(char c) { return c == ' ' || c == '\t'; }
static char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

static void copy_text(char *dst, size_t size, const char *src, size_t n)
{
    size_t i = 0;
    for (; i + 1 < size && i < n; ++i)
        dst[i] = src[i];
    if (size)
        dst[i] = 0;
}

void syscnf_defaults(SysCnf *out)
{
    copy_text(out->boot, sizeof out->boot, "cdrom:PSX.EXE;1", 15);
    out->argument[0] = 0;
    out->tcb = 4;
    out->event = 0x10;
    out->stack = 0x801FFF00u;
}

void syscnf_normalise_path(const char *in, size_t length, char *out, size_t out_size)
{
    size_t o = 0, i = 0;
    int has_version = 0;
    if (out_size < 8) {
        if (out_size)
            out[0] = 0;
        return;
    }
    size_t colon = length;
    for (size_t k = 0; k < length; ++k)
        if (in[k] == ':') {
            colon = k;
            break;
        }
    if (colon == length) {
        /* No device: the file is on the disc. */
        copy_text(out, out_size, "cdrom:", 6);
        o = 6;
    } else {
        /* Device names are lower case; cdrom0: is the same drive as cdrom:. */
        static const char k_cdrom0[] = "cdrom0";
        size_t dev_len = colon;
        int is_cdrom0 = colon == 6;
        for (size_t k = 0; k < colon && is_cdrom0; ++k)
            if ((in[k] >= 'A' && in[k] <= 'Z' ? in[k] + 32 : in[k]) != k_cdrom0[k])
                is_cdrom0 = 0;
        if (is_cdrom0)
            dev_len = 5;
        for (size_t k = 0; k < dev_len && o + 8 < out_size; ++k)
            out[o++] = (in[k] >= 'A' && in[k] <= 'Z') ? (char)(in[k] + 32) : in[k];
        out[o++] = ':';
        i = colon + 1;
    }
    /* Keep room for ";1" and the NUL. */
    for (; i < length && o + 3 < out_size; ++i) {
        char c = in[i] == '/' ? '\\' : upper(in[i]);
        if (c == ';')
            has_version = 1;
        out[o++] = c;
    }
    if (!has_version) {
        out[o++] = ';';
        out[o++] = '1';
    }
    out[o] = 0;
}

/* Hex value with an optional 0x; returns 0 when no digit was read. */
static int parse_hex(const char *s, size_t n, uint32_t *value)
{
    size_t i = 0;
    uint32_t v = 0;
    int digits = 0;
    if (n >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        i = 2;
    for (; i < n; ++i) {
        char c = s[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = (uint32_t)(c - '0');
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            d = (uint32_t)((c | 0x20) - 'a' + 10);
        else
            break;
        v = (v << 4) | d;
        digits = 1;
    }
    if (digits)
        *value = v;
    return digits;
}

static int key_is(const char *key, size_t n, const char *name)
{
    size_t i = 0;
    for (; i < n && name[i]; ++i)
        if (upper(key[i]) != name[i])
            return 0;
    return i == n && !name[i];
}

static uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

static void parse_line(const char *line, size_t n, SysCnf *out)
{
    size_t i = 0;
    while (i < n && is_blank(line[i]))
        ++i;
    size_t key = i;
    while (i < n && line[i] != '=' && !is_blank(line[i]))
        ++i;
    size_t key_len = i - key;
    while (i < n && is_blank(line[i]))
        ++i;
    if (i >= n || line[i] != '=' || key_len == 0)
        return;
    ++i;
    while (i < n && is_blank(line[i]))
        ++i;
    size_t end = n;
    while (end > i && is_blank(line[end - 1]))
        --end;
    const char *value = line + i;
    size_t value_len = end - i;
    const char *k = line + key;
    uint32_t v;
    if (key_is(k, key_len, "BOOT")) {
        size_t path_len = 0;
        while (path_len < value_len && !is_blank(value[path_len]))
            ++path_len;
        if (path_len == 0)
            return;
        syscnf_normalise_path(value, path_len, out->boot, sizeof out->boot);
        size_t a = path_len;
        while (a < value_len && is_blank(value[a]))
            ++a;
        copy_text(out->argument, sizeof out->argument, value + a, value_len - a);
    } else if (key_is(k, key_len, "TCB")) {
        if (parse_hex(value, value_len, &v))
            out->tcb = clamp(v, 1, 16);
    } else if (key_is(k, key_len, "EVENT")) {
        if (parse_hex(value, value_len, &v))
            out->event = clamp(v, 1, 64);
    } else if (key_is(k, key_len, "STACK")) {
        if (parse_hex(value, value_len, &v))
            out->stack = v;
    }
}

void syscnf_parse(const char *text, size_t length, SysCnf *out)
{
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        /* A NUL also ends the text: the file is read into a zero-filled sector. */
        int end = i == length || text[i] == '\r' || text[i] == '\n' || text[i] == 0;
        if (!end)
            continue;
        if (i > start)
            parse_line(text + start, i - start, out);
        if (i < length && text[i] == 0)
            break;
        start = i + 1;
    }
}
