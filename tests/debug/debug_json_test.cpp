// The bounded reply appender: whole appends or none, escaping, growth to its limit.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_json.h"

// Checks the appender that builds JSON replies in a fixed buffer or in heap text that grows up to
// a limit. An append goes in whole or leaves the text as it was and sets overflow, which then
// blocks further appends until a clear. json_escape_string works differently: it cuts its output
// short, but not in the middle of an escape. Heap texts are released with debug_json_free.
TEST(DebugJson, FixedBufferNeverWritesPastItsEnd) {
    char buffer[16];
    DebugJson json;
    debug_json_fixed(&json, buffer, sizeof buffer);
    debug_json_fmt(&json, "{\"n\":%d", 12345);
    debug_json_fmt(&json, ",\"long\":\"%s\"}", "more than fits here");
    EXPECT_STREQ(json.text, "{\"n\":12345");  // the append that did not fit is dropped whole
    EXPECT_TRUE(json.overflow);
    // The brace alone would fit, as the text and its NUL take 11 of the 16 bytes; only the
    // overflow flag keeps it out.
    debug_json_raw(&json, "}", 1);  // nothing after an overflow
    EXPECT_STREQ(json.text, "{\"n\":12345");
}

TEST(DebugJson, StringsAreEscaped) {
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case k_cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\n", "\"tab\\u0009here\\u000A\""},
        {"\x1f", "\"\\u001F\""},
        {"", "\"\""},
        {nullptr, "\"\""},
    };
    for (const Case &c : k_cases) {
        DebugJson json;
        // Starting at 4 bytes, less than the quoted "plain" needs, makes the text grow while it is
        // being written.
        debug_json_heap(&json, 4, 1024);
        debug_json_str(&json, c.text);
        EXPECT_STREQ(json.text, c.expected);
        debug_json_free(&json);
    }
}

TEST(DebugJson, EscapeStopsBeforeAnEscapeThatWouldNotFit) {
    char out[8];
    EXPECT_EQ(json_escape_string(out, sizeof out, "abcd\n"), 4u);  // \u000A needs 6 more: stops
    EXPECT_STREQ(out, "abcd");
    // The escaped quote takes two bytes, so "ab", the escape and "cde" make 7 and the NUL fills
    // the eighth; the "f" is left out. The result is the length written, without the NUL.
    EXPECT_EQ(json_escape_string(out, sizeof out, "ab\"cdef"), 7u);
    EXPECT_STREQ(out, "ab\\\"cde");
    EXPECT_EQ(json_escape_string(out, sizeof out, nullptr), 0u);
    EXPECT_STREQ(out, "");
}

TEST(DebugJson, HeapTextGrowsToItsLimitAndNoFurther) {
    DebugJson json;
    debug_json_heap(&json, 16, 4096);
    std::string piece(1000, 'x');
    for (int i = 0; i < 4; ++i) debug_json_raw(&json, piece.data(), piece.size());
    EXPECT_EQ(json.length, 4000u);
    EXPECT_FALSE(json.overflow);
    debug_json_fmt(&json, "%s", piece.c_str());  // 5,001 bytes would pass the limit
    EXPECT_TRUE(json.overflow);
    EXPECT_EQ(json.length, 4000u);
    // Clearing resets the length and the overflow flag, so the same text can be used again without
    // another debug_json_heap.
    debug_json_clear(&json);
    EXPECT_FALSE(json.overflow);
    EXPECT_EQ(json.length, 0u);
    debug_json_free(&json);
}

TEST(DebugJson, WordArrayIsValidJson) {
    const uint32_t words[] = {0, 0x80010000u, 0xFFFFFFFFu};
    DebugJson json;
    debug_json_heap(&json, 4, 1024);
    debug_json_words(&json, words, 3);
    EXPECT_STREQ(json.text, "[\"0x00000000\",\"0x80010000\",\"0xFFFFFFFF\"]");
    debug_json_clear(&json);
    debug_json_words(&json, words, 0);
    EXPECT_STREQ(json.text, "[]");
    debug_json_free(&json);

    // Two words take 27 bytes: they fit a 28-byte buffer with its NUL, and not a 27-byte one.
    for (size_t size : {28u, 27u}) {
        char buffer[28];
        debug_json_fixed(&json, buffer, size);
        debug_json_words(&json, words, 2);
        EXPECT_EQ(json.overflow, size == 27) << size;
        // After the failed append the text is empty, not a lone opening bracket, so no
        // half-written array is left behind.
        EXPECT_STREQ(json.text, size == 28 ? "[\"0x00000000\",\"0x80010000\"]" : "") << size;
    }
}

TEST(DebugJson, ByteListsAndHexGoInWholeOrNotAtAll) {
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    char buffer[16];
    DebugJson json;
    debug_json_fixed(&json, buffer, sizeof buffer);
    // This list takes 15 bytes and its NUL the sixteenth, so it fills the buffer exactly.
    debug_json_bytes(&json, bytes, 2);
    EXPECT_STREQ(json.text, "[\"0x00\",\"0xAB\"]");
    debug_json_bytes(&json, bytes, 3);  // 23 bytes: does not fit
    EXPECT_TRUE(json.overflow);
    EXPECT_STREQ(json.text, "[\"0x00\",\"0xAB\"]");
    debug_json_clear(&json);
    debug_json_bytes(&json, bytes, 0);
    // The last argument picks capital hex digits. Plain hex has no prefix, quotes or separators,
    // so "[]", six digits and four digits make the 12 bytes expected at the end.
    debug_json_hex(&json, bytes, 3, false);
    debug_json_hex(&json, bytes, 2, true);
    EXPECT_STREQ(json.text, "[]00ab7f00AB");
    debug_json_hex(&json, bytes, 3, true);  // 6 more do not fit in 16
    EXPECT_TRUE(json.overflow);
    EXPECT_EQ(json.length, 12u);
}
