// debug/debug_request.cpp — request-line readers. Every reader is bounded by the line's NUL and the
// caller's buffer size; none allocates.
#include "debug/debug_request.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The character after the colon of the first member named `key`: a quoted key followed by blanks and a
// colon, so the same word as a value ("x":"cmd") is not taken for the key. Null when absent.
const char *find_value(const char *line, const char *key) {
    if (!line || !key) return nullptr;
    size_t key_length = strlen(key);
    for (const char *p = strchr(line, '"'); p; p = strchr(p + 1, '"')) {
        if (strncmp(p + 1, key, key_length) != 0 || p[1 + key_length] != '"') continue;
        const char *after = p + 2 + key_length;
        while (is_blank(*after)) ++after;
        if (*after != ':') continue;
        while (is_blank(*after) || *after == ':') ++after;
        return after;
    }
    return nullptr;
}

void copy_cut(char *buffer, size_t size, const char *from, size_t length) {
    if (length > size - 1) length = size - 1;
    memcpy(buffer, from, length);
    buffer[length] = 0;
}

}  // namespace

int json_get_int(const char *line, const char *key, int fallback) {
    const char *p = find_value(line, key);
    if (!p) return fallback;
    if (*p == '"') ++p;
    if (!isdigit((unsigned char)*p) && *p != '-') return fallback;
    return (int)(uint32_t)strtoll(p, nullptr, 0);
}

char *json_get_str(const char *line, const char *key, char *buffer, size_t size) {
    if (!buffer || size == 0) return nullptr;
    const char *p = find_value(line, key);
    if (!p) return nullptr;
    if (*p == '"') {
        ++p;
        const char *end = strchr(p, '"');
        copy_cut(buffer, size, p, end ? (size_t)(end - p) : strlen(p));
        return buffer;
    }
    size_t length = 0;
    while (p[length] && p[length] != ',' && p[length] != '}' && !is_blank(p[length])) ++length;
    copy_cut(buffer, size, p, length);
    bool digits = buffer[0] != 0;
    for (const char *c = buffer; *c; ++c) digits = digits && isdigit((unsigned char)*c);
    if (digits) {
        errno = 0;
        unsigned long long value = strtoull(buffer, nullptr, 10);
        if (errno == 0) snprintf(buffer, size, "0x%llX", value);
    }
    return buffer;
}

void debug_request_command(const char *line, char *buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    if (!line) return;
    if (json_get_str(line, "cmd", buffer, size)) return;
    size_t length = strlen(line);
    if (length > 63) length = 63;
    while (length && is_blank(line[length - 1])) --length;
    copy_cut(buffer, size, line, length);
}

void fn_dump_parse(const char *line, uint64_t total, uint64_t *seq_lo, uint64_t *seq_hi, uint32_t *addr_lo,
                   uint32_t *addr_hi, int *count) {
    constexpr uint64_t k_window = 1048576;
    char text[32];
    uint64_t lo = total > k_window ? total - k_window : 0;
    uint64_t hi = total;
    uint32_t alo = 0, ahi = 0xFFFFFFFFu;
    if (json_get_str(line, "seq_lo", text, sizeof text)) lo = strtoull(text, nullptr, 0);
    if (json_get_str(line, "seq_hi", text, sizeof text)) hi = strtoull(text, nullptr, 0);
    if (json_get_str(line, "addr_lo", text, sizeof text)) alo = (uint32_t)strtoull(text, nullptr, 16);
    if (json_get_str(line, "addr_hi", text, sizeof text)) ahi = (uint32_t)strtoull(text, nullptr, 16);
    int n = json_get_int(line, "count", 256);
    if (n < 1) n = 1;
    if (n > 2048) n = 2048;
    if (seq_lo) *seq_lo = lo;
    if (seq_hi) *seq_hi = hi;
    if (addr_lo) *addr_lo = alo;
    if (addr_hi) *addr_hi = ahi;
    if (count) *count = n;
}

namespace {

const char *skip_blanks(const char *p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// One bound of a range: a number in automatic base that fits in 32 bits; null when there is none.
const char *parse_bound(const char *p, uint32_t *out) {
    if (*p == '-' || *p == '+' || !isdigit((unsigned char)*p)) return nullptr;
    errno = 0;
    char *end = nullptr;
    unsigned long long value = strtoull(p, &end, 0);
    if (end == p || errno == ERANGE || value > 0xFFFFFFFFull) return nullptr;
    *out = (uint32_t)value & 0x1FFFFFFFu;
    return end;
}

}  // namespace

int psx_debug_parse_trace_ranges(const char *text, DebugTraceRange *ranges, int max) {
    if (!text || !ranges || max < 0) return -1;
    const char *p = skip_blanks(text);
    if (*p == 0) return 0;
    int count = 0;
    for (;;) {
        DebugTraceRange range;
        p = parse_bound(skip_blanks(p), &range.lo);
        if (!p) return -1;
        p = skip_blanks(p);
        if (*p++ != ',') return -1;
        p = parse_bound(skip_blanks(p), &range.hi);
        if (!p || range.lo >= range.hi) return -1;
        if (count >= max) return -2;
        ranges[count++] = range;
        p = skip_blanks(p);
        if (*p == 0) return count;
        if (*p++ != ';') return -1;
        if (*skip_blanks(p) == 0) return -1;
    }
}
