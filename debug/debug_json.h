// debug/debug_json.h — the one bounded appender every debug reply is written with. An append goes in whole
// or not at all: one that does not fit (in a fixed buffer, or past the growth limit) marks the text as
// overflowed and leaves what was written before it, so nothing writes past a buffer.
#pragma once
#include <cstddef>
#include <cstdint>

struct DebugJson {
    char *text;       // NUL-terminated while capacity > 0
    size_t length;
    size_t capacity;
    size_t limit;     // growth limit for heap text; 0 for a caller's fixed buffer
    int overflow;     // an append did not fit
};

// A caller's fixed buffer (size > 0).
void debug_json_fixed(DebugJson *json, char *buffer, size_t size);
// Heap text that doubles from `initial` bytes up to `limit` bytes; released with debug_json_free.
void debug_json_heap(DebugJson *json, size_t initial, size_t limit);
void debug_json_free(DebugJson *json);
void debug_json_clear(DebugJson *json);

void debug_json_fmt(DebugJson *json, const char *format, ...) __attribute__((format(printf, 2, 3)));
void debug_json_raw(DebugJson *json, const char *text, size_t length);
// A JSON string: the quotes and the escaped text.
void debug_json_str(DebugJson *json, const char *text);
// A JSON array of "0x%08X" texts.
void debug_json_words(DebugJson *json, const uint32_t *words, size_t count);
// A JSON array of "0x%02X" texts.
void debug_json_bytes(DebugJson *json, const uint8_t *bytes, size_t count);
// The bytes as hex digits, two a byte (the caller writes the quotes around them).
void debug_json_hex(DebugJson *json, const uint8_t *bytes, size_t count, bool upper_case);
// Makes room for `length` more bytes (plus the NUL) and returns where they go, or null (overflow marked).
// The caller writes them and then calls debug_json_commit.
char *debug_json_reserve(DebugJson *json, size_t length);
void debug_json_commit(DebugJson *json, size_t length);

// Writes `text` as JSON string content into out (quotes and backslashes escaped, control characters as
// \u00XX), stopping before an escape that would not leave room for the NUL; null or empty text gives "".
// Returns the length written.
size_t json_escape_string(char *out, size_t size, const char *text);
