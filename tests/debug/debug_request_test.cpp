// Request-line readers: numbers, texts, the command name, dump windows and trace ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debug/debug_request.h"

// Runs tables of literal inputs through the request-line readers and compares what each returns or
// fills in with the expected values. The number, text, command and dump-window readers take a
// request line and look members up by key, falling back to a default, null or the line itself when
// the key is absent. The trace-range reader takes a bare text of lo,hi pairs instead and reports
// failure as a negative count. No state passes from one row to the next.
TEST(DebugRequest, IntegersInEveryNotation) {
    struct Case {
        const char *line;
        const char *key;
        int expected;
    };
    const Case k_cases[] = {
        {R"({"cmd":"x","id":12})", "id", 12},
        {R"({"cmd":"x","id":"12"})", "id", 12},
        {R"({"id":012})", "id", 10},            // leading zero: octal
        {R"({"id":0x1F})", "id", 31},
        {R"({"id" : -3})", "id", -3},
        {R"({"addr":4294967295})", "addr", -1},  // cut to 32 bits
        {R"({"cmd":"x"})", "id", 99},            // absent: the default
        {R"({"id":"abc"})", "id", 99},           // no number: the default
        {R"({"note":"id","n":5})", "id", 99},    // the word as a value is not the key
        {R"({"a":{"id":4}})", "id", 4},          // nested members are found too
    };
    // The default 99 appears in no input line, so a result of 99 can only come from the fallback.
    for (const Case &c : k_cases) EXPECT_EQ(json_get_int(c.line, c.key, 99), c.expected) << c.line;
}

TEST(DebugRequest, TextsQuotedBareAndCut) {
    struct Case {
        const char *line;
        size_t size;
        const char *expected;  // null: absent
    };
    // The change to hex applies to bare decimals: 300 = 1*256 + 2*16 + 12 gives 0x12C, while a
    // bare 0x80 comes back as written.
    const Case k_cases[] = {
        {R"({"path":"a.bin"})", 64, "a.bin"},
        {R"({"path":300})", 64, "0x12C"},  // a bare decimal comes back as hex
        {R"({"path":0x80})", 64, "0x80"},
        {R"({"path":abc,"n":1})", 64, "abc"},
        {R"({"path":"abcdefgh"})", 4, "abc"},  // cut to the buffer
        {R"({"path":"a\"b"})", 64, "a\\"},     // no escapes: the escaped quote ends it
        {R"({"path":"unterminated)", 64, "unterminated"},
        {R"({"path":,"n":1})", 64, ""},
        {R"({"n":1})", 64, nullptr},
    };
    for (const Case &c : k_cases) {
        // Refilled for each row, so that an absent key can be seen to leave the caller's buffer
        // alone. The size passed on is the row's, not the array's: with 4, abcdefgh keeps three
        // characters and the terminator.
        char buffer[64] = "untouched";
        const char *got = json_get_str(c.line, "path", buffer, c.size);
        if (!c.expected) {
            EXPECT_EQ(got, nullptr) << c.line;
            EXPECT_STREQ(buffer, "untouched");
        } else {
            ASSERT_NE(got, nullptr) << c.line;
            EXPECT_STREQ(got, c.expected) << c.line;
        }
    }
}

TEST(DebugRequest, CommandIsTheParsedMemberElseTheLine) {
    struct Case {
        const char *line;
        const char *expected;
    };
    const Case k_cases[] = {
        {R"({"cmd":"frame","id":3})", "frame"},
        {R"({"cmd":"frame","note":"ping"})", "frame"},
        {R"({"note":"cmd","cmd":"dump_ram"})", "dump_ram"},
        {"frame", "frame"},
        {"ping  \t", "ping"},
        {"", ""},
    };
    for (const Case &c : k_cases) {
        char name[64];
        debug_request_command(c.line, name, sizeof name);
        EXPECT_STREQ(name, c.expected) << c.line;
    }
    // The fallback to the whole line is bounded too: 100 characters into 64 bytes leave 63 and the
    // terminator.
    std::string longer(100, 'a');
    char name[64];
    debug_request_command(longer.c_str(), name, sizeof name);
    EXPECT_EQ(strlen(name), 63u);
}

TEST(DebugRequest, DumpWindowDefaultsAndClamps) {
    struct Case {
        const char *line;
        uint64_t total;
        uint64_t seq_lo, seq_hi;
        uint32_t addr_lo, addr_hi;
        int count;
    };
    // Without seq_lo the window reaches back at most 1,048,576 entries: a total of 3,000,000
    // starts it at 1,951,424, and a total of 100 starts it at 0. Addresses are read as hex with or
    // without a prefix. The count is held to 1..2048, so 0 becomes 1 and 99999 becomes 2048.
    const Case k_cases[] = {
        {"{}", 100, 0, 100, 0, 0xFFFFFFFFu, 256},
        {"{}", 3000000, 3000000 - 1048576, 3000000, 0, 0xFFFFFFFFu, 256},
        {R"({"seq_lo":10,"seq_hi":"0x20","addr_lo":"80010000","addr_hi":"0X80020000","count":0})", 100, 10, 32,
         0x80010000u, 0x80020000u, 1},
        {R"({"count":99999})", 0, 0, 0, 0, 0xFFFFFFFFu, 2048},
    };
    for (const Case &c : k_cases) {
        uint64_t lo, hi;
        uint32_t alo, ahi;
        int count;
        fn_dump_parse(c.line, c.total, &lo, &hi, &alo, &ahi, &count);
        EXPECT_EQ(lo, c.seq_lo) << c.line;
        EXPECT_EQ(hi, c.seq_hi) << c.line;
        EXPECT_EQ(alo, c.addr_lo) << c.line;
        EXPECT_EQ(ahi, c.addr_hi) << c.line;
        EXPECT_EQ(count, c.count) << c.line;
    }
}

TEST(DebugRequest, TraceRanges) {
    struct Case {
        const char *text;
        int max;
        int expected;
    };
    // Zero or more is the number of ranges, -1 means malformed text and -2 more ranges than max.
    // Addresses lose their segment bits: 0x80010000 & 0x1FFFFFFF is 0x10000.
    const Case k_cases[] = {
        {"0x80010000,0x80010010; 0x10000,0x10010", 4, 2},  // KSEG0 and physical give the same range
        {"", 4, 0},
        {"   ", 4, 0},
        {"1,2;", 4, -1},  // trailing semicolon
        {"5,5", 4, -1},   // lo not below hi
        {"-1,5", 4, -1},
        {"1 , 2", 4, 1},
        {"1,2 x", 4, -1},
        {"0x100000000,0x100000001", 4, -1},  // past 32 bits
        {"1,2;3,4;5,6", 2, -2},
    };
    for (const Case &c : k_cases) {
        DebugTraceRange ranges[4] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, ranges, c.max), c.expected) << c.text;
        // Picks out the first row, the one that yields two ranges.
        if (c.expected == 2 && c.max == 4) {
            EXPECT_EQ(ranges[0].lo, 0x10000u);
            EXPECT_EQ(ranges[0].hi, 0x10010u);
            EXPECT_EQ(ranges[1].lo, ranges[0].lo);
            EXPECT_EQ(ranges[1].hi, ranges[0].hi);
        }
    }
    DebugTraceRange one;
    // A null text and a negative capacity are refused like malformed text, whereas an empty text
    // is a valid list of no ranges.
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, &one, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", &one, -1), -1);
}
