// debug/debug_request.h — readers of the debug server's request lines: one JSON object per line, read by key
// without a full parse (the members the commands take are flat numbers and texts).
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t k_debug_request_max = 8191;  // characters of one request line

// The number after "key": (blanks, an optional opening quote, then automatic base: 0x hex, 0 octal), cut to
// 32 bits; `fallback` when the key is absent or no number follows.
int json_get_int(const char *line, const char *key, int fallback);
// The text after "key": into buffer (at most size - 1 characters): a quoted value up to its closing quote (no
// escapes read), or a bare value up to a comma, brace or blank, where a bare decimal number comes back as
// "0x%llX". Null when the key is absent (buffer untouched).
char *json_get_str(const char *line, const char *key, char *buffer, size_t size);
// The command a request names: its "cmd" member, else the whole line (first 63 characters, trailing
// blanks cut) so a bare word works. Empty for an empty line.
void debug_request_command(const char *line, char *buffer, size_t size);

// The window arguments of the function-trace dumps, given the ring's total: seq_lo (default total - 2^20, not
// below 0), seq_hi (default total), addr_lo / addr_hi (hex, default the whole space), count (default 256,
// clamped to 1..2048).
void fn_dump_parse(const char *line, uint64_t total, uint64_t *seq_lo, uint64_t *seq_hi, uint32_t *addr_lo,
                   uint32_t *addr_hi, int *count);

struct DebugTraceRange {
    uint32_t lo;
    uint32_t hi;
};
// "lo,hi;lo,hi..." as physical [lo, hi) ranges: the count, -1 for a syntax error (or lo not below hi, or a
// trailing semicolon), -2 for more than `max` ranges. An empty or blank text gives 0.
int psx_debug_parse_trace_ranges(const char *text, DebugTraceRange *ranges, int max);
