// The kernel's C library, printf engine, heap and event state machine, built for the host.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "fakes/bios_host_shim.h"

extern "C" {
#include "kernel_events.h"
#include "kernel_heap.h"
#include "kernel_printf.h"
#include "kernel_string.h"
}

namespace {

// Formats into a string and checks that the returned count is the length of the text. The count is
// the full length even when the output is cut, so a result over 127 characters fails here, as
// would one containing a NUL.
template <typename... Args> std::string fmt(const char *format, Args... args)
{
    char buf[128];
    int n = k_snformat(buf, sizeof buf, format, args...);
    EXPECT_EQ(n, int(std::strlen(buf))) << format;
    return buf;
}

} // namespace

TEST(BiosPrintf, Conversions)
{
    struct Case {
        std::string got;
        const char *want;
    };
    // Both are filled by the %n and %hn cases while the table below is being built, so they can be
    // checked only after it. The -1 shows whether a store happened.
    int written = -1;
    short written_short = -1;
    // In %08.3d the precision turns the zero flag off: 42 becomes 042, padded with five spaces to
    // width 8. In %#08x the width includes the prefix, so 0x is followed by six digits. A negative
    // * width means left-justified, and %hd keeps the low 16 bits, making 0x18000 print as -32768.
    const Case cases[] = {
        {fmt("%d|%i", 42, -7), "42|-7"},
        {fmt("%d", INT_MIN), "-2147483648"},
        {fmt("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
        {fmt("%+d % d %+d", 5, 5, -5), "+5  5 -5"},
        {fmt("%.3d|%.0d|%08.3d", 42, 0, 42), "042||     042"},
        {fmt("%u %o %x %X", 4294967295u, 8u, 0xBEEFu, 0xBEEFu), "4294967295 10 beef BEEF"},
        {fmt("%#x %#X %#o %#x %#o", 0x1Fu, 0x1Fu, 8u, 0u, 0u), "0x1f 0X1F 010 0 0"},
        {fmt("%#08x", 0x1Fu), "0x00001f"},
        {fmt("%c%c%3c|%-3c|", 'o', 'k', 'x', 'y'), "ok  x|y  |"},
        {fmt("%s|%5s|%-5s|%.2s|%5.1s", "abc", "abc", "abc", "abc", "abc"), "abc|  abc|abc  |ab|    a"},
        {fmt("%s", (const char *)nullptr), "<NULL>"},
        {fmt("%*d|%-*d|%.*d", 4, 7, 3, 7, 2, 7), "   7|7  |07"},
        {fmt("%*d|", -4, 7), "7   |"},
        {fmt("%hd %hu %hx", 0x18000, 0x18001, 0x12345), "-32768 32769 2345"},
        {fmt("%ld %lx", -5L, 0xABCL), "-5 abc"},
        {fmt("%p", (void *)0x801FFF00), "0x801fff00"},
        {fmt("%p", (void *)nullptr), "0x00000000"},
        {fmt("100%%"), "100%"},
        {fmt("ab%ncd", &written), "abcd"},
        {fmt("abc%hn", &written_short), "abc"},
        {fmt("%q|"), "%q|"},
        {fmt("tab\tnl\n"), "tab\tnl\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(written_short, 3);
}

TEST(BiosPrintf, TruncatesIntoSmallBuffersAndReportsFullLength)
{
    // Three digits and the terminator fill the four bytes, yet the result is 6, the length of
    // 123456. A size of 0 writes nothing, which is why buf[0] is still '1' afterwards, and a null
    // format yields an empty string.
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(k_snformat(buf, sizeof buf, "%d", 123456), 6);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(k_snformat(buf, 0, "abc"), 3);
    EXPECT_EQ(buf[0], '1');
    EXPECT_EQ(k_snformat(buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "");
}

TEST(BiosString, CSemanticsAndNullArguments)
{
    char buf[16];
    std::memset(buf, 'z', sizeof buf);
    k_strncpy(buf, "ab", 6);
    EXPECT_EQ(std::memcmp(buf, "ab\0\0\0\0z", 7), 0) << "strncpy zero-pads and stops at n";
    std::memset(buf, 'z', sizeof buf);
    // With n shorter than the source, three characters are copied and no terminator follows, so
    // the 'z' behind them survives.
    k_strncpy(buf, "abcdef", 3);
    EXPECT_EQ(std::memcmp(buf, "abcz", 4), 0);

    // As a signed byte 0x80 is -128 and sorts before 'a', which is 97. Standard C compares
    // unsigned bytes and would give the opposite sign.
    EXPECT_LT(k_strcmp("\x80", "a"), 0) << "compares use signed bytes";
    EXPECT_LT(k_memcmp("\x80", "a", 1), 0);
    EXPECT_EQ(k_strncmp("abcX", "abcY", 3), 0);
    EXPECT_GT(k_strncmp("b", "a", 5), 0);
    EXPECT_EQ(k_strcmp("same", "same"), 0);

    char m[10] = "012345678";
    // The destination overlaps the end of the source, so the copy has to run from the top down;
    // going upwards would reread bytes already overwritten and give 010101078. The move after it
    // overlaps the other way and needs the upward direction.
    k_memmove(m + 2, m, 5);
    EXPECT_STREQ(m, "010123478");
    char n[10] = "012345678";
    k_memmove(n, n + 2, 5);
    EXPECT_STREQ(n, "234565678");
    k_bcopy("xy", n, 2); // source first
    EXPECT_EQ(n[0], 'x');

    // Null arguments give a quiet result instead of a crash. Comparing null with "a" returns 0, so
    // 0 from k_strcmp does not prove that two strings are equal.
    EXPECT_EQ(k_strlen(nullptr), 0u);
    EXPECT_EQ(k_strcpy(nullptr, "a"), nullptr);
    EXPECT_EQ(k_memcpy(buf, nullptr, 3), nullptr);
    EXPECT_EQ(k_strcmp(nullptr, "a"), 0);
    EXPECT_EQ(k_strchr(nullptr, 'a'), nullptr);

    const char *s = "hello world";
    EXPECT_EQ(k_strchr(s, 'o'), s + 4);
    EXPECT_EQ(k_strrchr(s, 'o'), s + 7);
    // Searching for 0 finds the terminator, at index 11 of the eleven-character string.
    EXPECT_EQ(k_strchr(s, 0), s + 11);
    EXPECT_EQ(k_strstr(s, "wor"), s + 6);
    EXPECT_EQ(k_strstr(s, ""), s);
    EXPECT_EQ(k_strstr(s, "xyz"), nullptr);
    EXPECT_EQ(k_strpbrk(s, "rw"), s + 6);
    EXPECT_EQ(k_strspn(s, "ehl"), 4u);
    EXPECT_EQ(k_strcspn(s, " "), 5u);
    EXPECT_EQ(k_memchr(s, 'w', 11), s + 6);
    EXPECT_EQ(k_memchr(s, 'w', 6), nullptr);

    char cat[16] = "ab";
    k_strncat(k_strcat(cat, "cd"), "efgh", 2);
    EXPECT_STREQ(cat, "abcdef");

    // Must be a writable array, as k_strtok ends tokens inside it. Leading, doubled and trailing
    // commas yield no empty tokens, and the null calls continue from the position the previous
    // call kept, so their order matters.
    char tok[] = ",a,,bc,";
    EXPECT_STREQ(k_strtok(tok, ","), "a");
    EXPECT_STREQ(k_strtok(nullptr, ","), "bc");
    EXPECT_EQ(k_strtok(nullptr, ","), nullptr);
}

TEST(BiosString, NumberConversions)
{
    struct Case {
        const char *text;
        int base;
        long value;
        size_t consumed;
    };
    // The consumed count shows where parsing stopped. "0x" without a digit after it reads just the
    // 0 and consumes 1; a lone sign, an empty string or the invalid base 1 consumes nothing. "zz"
    // in base 36 is 35 * 36 + 35 = 1295.
    const Case cases[] = {
        {"  42x", 10, 42, 4},   {"-17", 10, -17, 3},     {"+9", 0, 9, 2},        {"0x1F", 0, 31, 4},
        {"0X1f", 16, 31, 4},    {"0b101", 0, 5, 5},      {"017", 0, 15, 3},      {"0x", 0, 0, 1},
        {"zz", 36, 1295, 2},    {"", 10, 0, 0},          {"-", 10, 0, 0},        {"12", 1, 0, 0},
    };
    for (const Case &c : cases) {
        char *end = nullptr;
        EXPECT_EQ(k_strtol(c.text, &end, c.base), c.value) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.consumed) << c.text;
    }
    EXPECT_EQ(k_strtoul("-1", nullptr, 10), ~0ul);
    EXPECT_EQ(k_atoi("  -123abc"), -123);
    EXPECT_EQ(k_todigit('7'), 7);
    EXPECT_EQ(k_todigit('f'), 15);
    EXPECT_EQ(k_todigit('Z'), 35);
    // A result above 36 can be no digit in a base up to 36, so one comparison with the base
    // rejects such characters.
    EXPECT_GT(k_todigit('#'), 36);
    EXPECT_EQ(k_toupper('q'), 'Q');
    EXPECT_EQ(k_tolower('Q'), 'q');
    EXPECT_EQ(k_toupper('1'), '1');
    EXPECT_EQ(k_abs(-5), 5);
}

TEST(BiosString, RandSortAndSearch)
{
    k_srand(1);
    // x = x * 0x41C64E6D + 0x3039; result (x >> 16) & 0x7FFF
    uint32_t x = 1;
    for (int i = 0; i < 5; ++i) {
        x = x * 0x41C64E6Du + 0x3039u;
        EXPECT_EQ(k_rand(), int((x >> 16) & 0x7FFF));
    }
    // Seeding again restarts the sequence: from 1 the state becomes 0x41C67EA6, whose upper half
    // 0x41C6 is 16838.
    k_srand(1);
    EXPECT_EQ(k_rand(), 16838);

    // The repeated 5 and 1 make the order check below use <= instead of <. The search afterwards
    // relies on this array having been sorted with the same cmp.
    int v[] = {5, -3, 9, 0, 5, 12, -8, 7, 1, 1, 30, -30, 2};
    const size_t count = sizeof v / sizeof v[0];
    auto cmp = [](const void *a, const void *b) {
        int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
        return x < y ? -1 : x > y;
    };
    k_qsort(v, count, sizeof v[0], cmp);
    for (size_t i = 1; i < count; ++i)
        EXPECT_LE(v[i - 1], v[i]);
    const int key = 7, missing = 4;
    EXPECT_EQ(*static_cast<int *>(k_bsearch(&key, v, count, sizeof v[0], cmp)), 7);
    EXPECT_EQ(k_bsearch(&missing, v, count, sizeof v[0], cmp), nullptr);
}

TEST(BiosHeap, FirstFitAlignmentMergingAndBadFrees)
{
    alignas(4) static uint8_t arena[256];
    // Holds only while nothing earlier in the process has left a heap set up; the null heap_init
    // at the end of this test restores that state.
    EXPECT_EQ(heap_alloc(4), nullptr) << "the heap starts empty";
    heap_init(arena + 1, 255); // rounded in to a word boundary
    auto *a = static_cast<uint8_t *>(heap_alloc(1));
    auto *b = static_cast<uint8_t *>(heap_alloc(10));
    auto *c = static_cast<uint8_t *>(heap_alloc(8));
    ASSERT_TRUE(a && b && c);
    for (void *p : {(void *)a, (void *)b, (void *)c})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 3, 0u);
    EXPECT_EQ(b - a, 8) << "1 byte rounds up to 4, plus a 4-byte header";
    // The 10 bytes round up to 12, and the next block's 4-byte header makes 16.
    EXPECT_EQ(c - b, 16);
    EXPECT_EQ(heap_alloc(0), nullptr);

    heap_free(nullptr);
    heap_free(b + 4);   // not a block start: ignored
    heap_free(arena);   // outside the heap: ignored
    heap_free(a);
    heap_free(b);
    heap_free(b); // double free: ignored
    // Freed together, a and b offer a's 4 bytes, b's header of 4 and b's 12, which is exactly the
    // 20 asked for.
    void *ab = heap_alloc(4 + 4 + 12); // fits only after a and b merge
    EXPECT_EQ(ab, a) << "first fit reuses the merged front blocks";

    void *big = heap_alloc(1000);
    EXPECT_EQ(big, nullptr);

    std::memcpy(c, "12345678", 8);
    auto *c2 = static_cast<uint8_t *>(heap_realloc(c, 40));
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(std::memcmp(c2, "12345678", 8), 0) << "realloc copies min(old, new)";
    auto *c3 = static_cast<uint8_t *>(heap_realloc(c2, 2));
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(std::memcmp(c3, "12", 2), 0);
    auto *z = static_cast<uint8_t *>(heap_calloc(3, 5));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(z[i], 0);
    // The product is 2^32, which wraps to 0 in 32 bits and would otherwise look like a tiny
    // request.
    EXPECT_EQ(heap_calloc(0x10000, 0x10000), nullptr) << "overflowing products fail";

    heap_init(arena, sizeof arena); // drops every block
    // One block can take all 256 bytes except its 4-byte header, which also shows that nothing of
    // the earlier blocks remains.
    EXPECT_EQ(heap_alloc(sizeof arena - 4), arena + 4);
    heap_init(nullptr, 0);
    EXPECT_EQ(heap_alloc(4), nullptr);
}

class BiosEvents : public ::testing::Test {
protected:
    // Zeroed control blocks count as free, so each test opens from index 0. The handler log lives
    // outside the fixture and would carry calls over from an earlier test if it were not cleared.
    void SetUp() override
    {
        std::memset(evcb, 0, sizeof evcb);
        events_bind(evcb, 4);
        shim_handler_calls().clear();
    }
    EvCB evcb[4];
};

TEST_F(BiosEvents, OpenEnableDeliverTestLifecycle)
{
    static_assert(sizeof(EvCB) == 0x1C);
    // A descriptor is 0xF1000000 plus the block's index. These four opens use up the table of
    // four, so the fifth one fails.
    const uint32_t a = event_open(0xF2000003u, 2, EV_MODE_MARK, 0);
    const uint32_t b = event_open(0xF2000003u, 2, EV_MODE_MARK, 0);
    const uint32_t c = event_open(0xF0000011u, 4, EV_MODE_CALL, 0x80012000u);
    const uint32_t d = event_open(0xF0000011u, 4, EV_MODE_CALL, 0);
    EXPECT_EQ(a, 0xF1000000u);
    EXPECT_EQ(b, 0xF1000001u);
    EXPECT_EQ(c, 0xF1000002u);
    EXPECT_EQ(d, 0xF1000003u);
    EXPECT_EQ(event_open(1, 1, EV_MODE_MARK, 0), 0xFFFFFFFFu) << "no free EvCB";
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_DISABLED));

    event_deliver(0xF2000003u, 2);
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_DISABLED)) << "disabled events are not delivered";
    EXPECT_EQ(event_wait(a), 0) << "waiting on a disabled event returns at once";

    for (uint32_t e : {a, b, c, d})
        EXPECT_EQ(event_enable(e), 1);
    event_deliver(0xF2000003u, 1); // wrong spec
    event_deliver(0xF2000004u, 2); // wrong class
    EXPECT_EQ(event_test(a), 0);
    event_deliver(0xF2000003u, 2);
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_DELIVERED));
    EXPECT_EQ(evcb[1].status, uint32_t(EV_STATUS_DELIVERED)) << "every matching EvCB is marked";
    // A successful test consumes the delivery: it returns 1 and sets the event back to enabled, so
    // the next test returns 0 until another delivery. event_wait does the same for b below.
    EXPECT_EQ(event_test(a), 1);
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_ENABLED));
    EXPECT_EQ(event_test(a), 0);
    EXPECT_EQ(event_wait(b), 1) << "already delivered";
    EXPECT_EQ(evcb[1].status, uint32_t(EV_STATUS_ENABLED));

    event_deliver(0xF0000011u, 4);
    ASSERT_EQ(shim_handler_calls().size(), 1u) << "mode 0x1000 with a handler calls it; without one nothing";
    EXPECT_EQ(shim_handler_calls()[0].handler, 0x80012000u);
    EXPECT_EQ(shim_handler_calls()[0].ev_class, 0xF0000011u);
    EXPECT_EQ(shim_handler_calls()[0].spec, 4u);
    EXPECT_EQ(evcb[2].status, uint32_t(EV_STATUS_ENABLED)) << "a called event stays enabled";
    EXPECT_EQ(event_wait(c), 0) << "mode 0x1000 events are never waited for";

    event_deliver(0xF2000003u, 2);
    event_undeliver(0xF2000003u, 2);
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_ENABLED));
    EXPECT_EQ(event_disable(a), 1);
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_DISABLED));
    EXPECT_EQ(event_close(a), 1);
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_FREE));
    // The return value is 1 although nothing was enabled, so callers cannot use it to tell whether
    // the descriptor was open.
    EXPECT_EQ(event_enable(a), 1);
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_FREE)) << "a free EvCB stays free";
    EXPECT_EQ(event_wait(a), 0);
    EXPECT_EQ(event_open(7, 7, EV_MODE_MARK, 0), 0xF1000000u) << "the first free EvCB is reused";
}

TEST_F(BiosEvents, DescriptorsUseTheLowSixteenBitsAndIgnoreOutOfRangeIndices)
{
    event_open(1, 1, EV_MODE_MARK, 0);
    EXPECT_EQ(event_enable(0x00000000u), 1); // high bits do not matter
    EXPECT_EQ(evcb[0].status, uint32_t(EV_STATUS_ENABLED));
    // Set directly, without an open, so that the next test has a delivered event in the last valid
    // slot. Its descriptor also has bit 16 set, which must be ignored for it to reach index 3.
    evcb[3].status = EV_STATUS_DELIVERED;
    EXPECT_EQ(event_test(0xF1010003u), 1) << "0x10003 selects index 3";
    EXPECT_EQ(event_test(0xF1000004u), 0) << "index at the count is ignored";
    EXPECT_EQ(event_close(0xF100FFFFu), 1);
    for (const EvCB &e : evcb)
        EXPECT_NE(e.status, 0xFFFFFFFFu);
    // With a null table the count of 4 must not be used: opening reports failure instead of
    // writing to a block.
    events_bind(nullptr, 4);
    EXPECT_EQ(event_open(1, 1, EV_MODE_MARK, 0), 0xFFFFFFFFu);
}
