// debug/debug_json.cpp — the bounded reply appender.
#include "debug/debug_json.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void debug_json_fixed(DebugJson *json, char *buffer, size_t size) {
    *json = DebugJson{buffer, 0, size, 0, 0};
    if (size) buffer[0] = 0;
}

void debug_json_heap(DebugJson *json, size_t initial, size_t limit) {
    *json = DebugJson{nullptr, 0, 0, limit, 0};
    if (initial > limit) initial = limit;
    json->text = static_cast<char *>(malloc(initial));
    if (json->text) {
        json->capacity = initial;
        json->text[0] = 0;
    }
}

void debug_json_free(DebugJson *json) {
    if (json->limit) free(json->text);
    *json = DebugJson{};
}

void debug_json_clear(DebugJson *json) {
    json->length = 0;
    json->overflow = 0;
    if (json->capacity) json->text[0] = 0;
}

char *debug_json_reserve(DebugJson *json, size_t length) {
    if (json->overflow) return nullptr;
    size_t need = json->length + length + 1;
    if (need < length) need = (size_t)-1;  // wrapped
    if (need > json->capacity) {
        size_t capacity = json->capacity ? json->capacity : 4096;
        while (capacity < need && capacity <= json->limit / 2) capacity *= 2;
        if (!json->limit || capacity < need || capacity > json->limit) {
            json->overflow = 1;
            return nullptr;
        }
        char *grown = static_cast<char *>(realloc(json->text, capacity));
        if (!grown) {
            json->overflow = 1;
            return nullptr;
        }
        json->text = grown;
        json->capacity = capacity;
    }
    return json->text + json->length;
}

void debug_json_commit(DebugJson *json, size_t length) {
    json->length += length;
    json->text[json->length] = 0;
}

void debug_json_raw(DebugJson *json, const char *text, size_t length) {
    char *to = debug_json_reserve(json, length);
    if (!to) return;
    memcpy(to, text, length);
    debug_json_commit(json, length);
}

void debug_json_fmt(DebugJson *json, const char *format, ...) {
    if (json->overflow) return;
    va_list args;
    va_start(args, format);
    size_t room = json->capacity > json->length ? json->capacity - json->length : 0;
    int n = room ? vsnprintf(json->text + json->length, room, format, args) : -1;
    va_end(args);
    if (n >= 0 && (size_t)n < room) {
        json->length += (size_t)n;
        return;
    }
    if (json->capacity) json->text[json->length] = 0;
    if (n < 0) {
        va_start(args, format);
        n = vsnprintf(nullptr, 0, format, args);
        va_end(args);
        if (n < 0) return;  // a formatting error appends nothing
    }
    char *to = debug_json_reserve(json, (size_t)n);
    if (!to) return;
    va_start(args, format);
    vsnprintf(to, (size_t)n + 1, format, args);
    va_end(args);
    json->length += (size_t)n;
}

void debug_json_str(DebugJson *json, const char *text) {
    // Escaping at most sextuples a character.
    size_t length = text ? strlen(text) : 0;
    char *to = debug_json_reserve(json, length * 6 + 2);
    if (!to) return;
    to[0] = '"';
    size_t n = 1 + json_escape_string(to + 1, length * 6 + 1, text);
    to[n++] = '"';
    debug_json_commit(json, n);
}

void debug_json_words(DebugJson *json, const uint32_t *words, size_t count) {
    char *to = debug_json_reserve(json, count ? count * 13 + 1 : 2);  // each "0x%08X" and its comma, the brackets
    if (!to) return;
    size_t n = 0;
    to[n++] = '[';
    for (size_t i = 0; i < count; ++i) n += (size_t)snprintf(to + n, 14, "%s\"0x%08X\"", i ? "," : "", words[i]);
    to[n++] = ']';
    debug_json_commit(json, n);
}

void debug_json_bytes(DebugJson *json, const uint8_t *bytes, size_t count) {
    char *to = debug_json_reserve(json, count ? count * 7 + 1 : 2);  // each "0xNN" and its comma, the brackets
    if (!to) return;
    size_t n = 0;
    to[n++] = '[';
    for (size_t i = 0; i < count; ++i) n += (size_t)snprintf(to + n, 8, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
    to[n++] = ']';
    debug_json_commit(json, n);
}

void debug_json_hex(DebugJson *json, const uint8_t *bytes, size_t count, bool upper_case) {
    const char *digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    char *to = debug_json_reserve(json, 2 * count);
    if (!to) return;
    for (size_t i = 0; i < count; ++i) {
        to[2 * i] = digits[bytes[i] >> 4];
        to[2 * i + 1] = digits[bytes[i] & 15];
    }
    debug_json_commit(json, 2 * count);
}

size_t json_escape_string(char *out, size_t size, const char *text) {
    static const char k_hex[] = "0123456789ABCDEF";
    if (!out || size == 0) return 0;
    size_t n = 0;
    for (const char *p = text; p && *p; ++p) {
        unsigned char c = (unsigned char)*p;
        size_t need = c < 0x20 ? 6 : (c == '"' || c == '\\') ? 2 : 1;
        if (n + need >= size) break;
        if (c < 0x20) {
            memcpy(out + n, "\\u00", 4);
            out[n + 4] = k_hex[c >> 4];
            out[n + 5] = k_hex[c & 15];
            n += 6;
            continue;
        }
        if (need == 2) out[n++] = '\\';
        out[n++] = (char)c;
    }
    out[n] = 0;
    return n;
}
