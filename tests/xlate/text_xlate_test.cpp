// Text translation against doubles of guest RAM, VRAM and the text guard: tables read from fixture folders,
// the string swap on the dispatch path with its capture inventory, the in-place patches, VRAM patches and
// the diagnostics text.
#include "xlate/text_xlate.h"

#include "core/cpu_state.h"
#include "core/memory.h"
#include "interp/fntrace_observers.h"
#include "tests/host/process_run.h"
#include "tests/xlate/fakes/xlate_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using xlate_env::vram;

namespace {

using Bytes = std::vector<uint8_t>;

// "82 67 82 89" -> bytes.
Bytes hex(const std::string &text)
{
    // Spaces are optional between pairs. A lone last digit becomes a byte of its own here, so
    // "82a" would give 82 0A, whereas the table loader is expected to drop such a digit.
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The mask drops the segment bits, so 0x80100000 lands at offset 0x100000 of the array, and bytes
// past the end of the 2 MiB wrap round to its start.
void poke(uint32_t address, const Bytes &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        g_psx_ram[(address + i) & g_psx_ram_mask] = bytes[i];
}

Bytes peek(uint32_t address, size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = g_psx_ram[(address + i) & g_psx_ram_mask];
    return out;
}

// A string in RAM with a NUL before it (so it starts a record) and its terminator after it.
void put_string(uint32_t address, const Bytes &bytes, const Bytes &terminator = {0x00})
{
    // This overwrites whatever sits just before the string, so two strings placed by this helper
    // need a gap between them. A test that wants another preceding byte has to poke the bytes
    // itself.
    poke(address - 1, {0x00});
    poke(address, bytes);
    poke(address + uint32_t(bytes.size()), terminator);
}

// Stack pointer that SetUp puts in gpr[29]. The replacement strings are expected below it, so
// moving it moves them too.
constexpr uint32_t k_sp = 0x801FFF00;
// 2304 is 0x900, so 0x801FFF00 - 0x900 = 0x801FF600, already a multiple of 8. The first string
// replaced in a call is expected here.
constexpr uint32_t k_copy = 0x801FF600;  // (k_sp - 2304) & ~7
constexpr uint32_t k_text = 0x80100000;  // where the tests put the game's strings
const Bytes k_start = hex("83 58 83 5E 81 5B 83 67");  // the katakana word for start

// The value of a key of a one-line JSON object, as written ("12", "true", "\"en\"").
std::string json_value(const std::string &json, const std::string &key)
{
    // A plain text search, not a parser: the first match wins. Where a key occurs in several
    // records, the caller must cut out the wanted one first.
    const std::string tag = "\"" + key + "\":";
    const size_t at = json.find(tag);
    // A missing key gives an empty string, which makes stat() throw in stoull instead of passing
    // for a zero.
    if (at == std::string::npos)
        return "";
    const size_t from = at + tag.size();
    size_t to = from;
    // A string value keeps both its quotes, so callers compare with "\"nul\"" and not "nul". An
    // escaped quote inside the value would end it early.
    if (json[to] == '"')
        to = json.find('"', to + 1) + 1;
    else
        while (to < json.size() && json[to] != ',' && json[to] != '}' && json[to] != ']')
            ++to;
    return json.substr(from, to - from);
}

std::string debug_json(const char *op)
{
    std::vector<char> buf(1 << 20);
    const int n = text_xlate_debug_json(op, buf.data(), buf.size());
    return std::string(buf.data(), size_t(n));
}

uint64_t stat(const char *key) { return std::stoull(json_value(debug_json("stats"), key)); }

// Gives each test a temporary folder, zeroed guest RAM and a known environment. The module under
// test keeps its own state for the life of the process, so a captured string outlives the test
// that captured it, and VRAM is not cleared here either.
class TextXlate : public ::testing::Test {
protected:
    TempDir dir;
    CPUState ctx{};

    void SetUp() override
    {
        // A value inherited from the shell or left by an earlier test would change results;
        // PSX_LANG, for one, overrides the language passed to init. Tests set these variables
        // before calling init.
        for (const char *name : {"PSX_LANG", "PSX_XLATE_LE", "PSX_XLATE_ALLOW_NUL"})
            unsetenv(name);
        setenv("PSX_XLATE_CAPTURE", "0", 1);
        std::memset(g_psx_ram, 0, sizeof g_psx_ram);
        xlate_env::blessed.clear();
        std::filesystem::create_directory(dir.file("translations"));
        ctx.gpr[29] = k_sp;
    }

    // This is the folder the load line names; init itself is handed the parent directory.
    std::string folder() const { return dir.file("translations"); }
    void table(const std::string &name, const std::string &toml) { write_file(folder() + "/" + name, toml); }

    // text_xlate_init on the fixture folder; returns what it wrote on standard error.
    std::string init(const char *language)
    {
        testing::internal::CaptureStderr();
        text_xlate_init(dir.path.c_str(), language);
        return testing::internal::GetCapturedStderr();
    }
    std::string set_language(const char *language)
    {
        testing::internal::CaptureStderr();
        text_xlate_set_language(language);
        return testing::internal::GetCapturedStderr();
    }

    // Stands in for one guest call: a0 to a3 are gpr[4] to gpr[7] and the return address is
    // gpr[31]. Each argument register is rewritten on each call, so a pointer left by the previous
    // dispatch cannot be picked up again.
    void dispatch(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t target = 0x80012340)
    {
        ctx.gpr[4] = a0;
        ctx.gpr[5] = a1;
        ctx.gpr[6] = a2;
        ctx.gpr[7] = a3;
        ctx.gpr[31] = 0x80011110;
        // Honouring the flag makes the tests cover it too: when it is 0 the hook is not called and
        // the registers keep the values set above.
        if (g_text_xlate_dispatch_observed)
            text_xlate_on_dispatch(&ctx, target);
    }
    // Dispatches until the in-place passes have run once more.
    void dispatch_through_retry()
    {
        // The passes run on the call that finds the counter at a multiple of 512. With calls at 5
        // the loop makes 508 dispatches, the last of them finding 512; with calls already at 512
        // it makes one. The counter ends one past the multiple.
        const uint64_t calls = stat("calls");
        for (uint64_t i = 0; i <= (512 - calls % 512) % 512; ++i)
            dispatch(0);
    }
    // a0 after one dispatch with a0 = address.
    uint32_t swapped(uint32_t address)
    {
        // A return value equal to address means the string was left alone; anything else is the
        // address of the copy.
        dispatch(address);
        return ctx.gpr[4];
    }
};

std::string entry(const std::string &src_hex, const std::string &rest)
{
    // Table hex must be unspaced, so sources passed here are written without the spaces that hex()
    // accepts.
    return "[[entry]]\nsrc_hex = \"" + src_hex + "\"\n" + rest + "\n";
}

// ---- tables ----

TEST_F(TextXlate, LoadLineCountsRowsAndFilesAndSkipsOnlyTheBrokenFile)
{
    // The load line counts rows while table_entries counts distinct sources. These two rows share
    // one source and b.toml adds another, hence 3 entries loaded but 2 in the table.
    table("a.toml", entry("8358835e815b8367", "en = \"START\"") + entry("8358835e815b8367", "en = \"GO\"") +
                        "[[glyph_label]]\naddr = 0x80100100\nsrc_hex = \"8c83\"\nwidth = 8\nen = \"RACE\"\n"
                        "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n");
    // The ram_addr makes this row count twice in the load line, once among the entries and once as
    // msg-inplace.
    table("b.toml", entry("83588358", "en = \"SS\"\nram_addr = 0x80100200"));
    // The row before the syntax error is well formed, yet it must not be counted: a file that
    // fails to parse contributes nothing.
    table("broken.toml", entry("8367", "en = \"X\"") + "this is = = not toml\n");
    // Neither a file with another extension nor one in a subfolder may be read; each would raise
    // both the entry count and the file count.
    table("notes.txt", entry("8368", "en = \"Y\""));
    std::filesystem::create_directory(folder() + "/sub");
    write_file(folder() + "/sub/c.toml", entry("8369", "en = \"Z\""));
    EXPECT_EQ("[xlate] loaded 3 entries + 1 glyph-labels + 1 vram-patches + 1 msg-inplace from 2 file(s) in " +
                  folder() + " (lang=en apply=on)\n",
              init("en"));
    EXPECT_EQ("2", json_value(debug_json("stats"), "table_entries"));
    EXPECT_EQ(1, g_text_xlate_dispatch_observed);

    // A folder without tables still reports; no folder at all stays silent and turns everything off.
    for (const char *name : {"a.toml", "b.toml", "broken.toml"})
        std::filesystem::remove(folder() + "/" + name);
    EXPECT_EQ("[xlate] loaded 0 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 0 file(s) in " +
                  folder() + " (lang=en apply=off)\n",
              init("en"));
    std::filesystem::remove_all(folder());
    EXPECT_EQ("", init("en"));
    EXPECT_EQ(0, g_text_xlate_dispatch_observed);
}

TEST_F(TextXlate, LanguageComesFromTheEnvironmentFirstAndReloadsOnlyOnAChange)
{
    table("a.toml", entry("8358835e815b8367", "en = \"START\"\nfr = \"DEPART\"") +
                        "[[glyph_label]]\naddr = 0x80100100\nsrc_hex = \"8c83\"\nwidth = 8\nen = \"RACE\"\n");
    // Cuts off the counts and the temporary path, which are not of interest here. If no load line
    // was printed, find returns npos and substr throws, so silence cannot pass for a match.
    auto tail = [](const std::string &line) { return line.substr(line.find(" (lang=")); };

    EXPECT_EQ(" (lang=fr apply=on)\n", tail(init("fr")));
    EXPECT_EQ("", set_language("fr")) << "the same language does not reload";
    // No row has a de text, but apply stays on because a missing key falls back to en.
    EXPECT_EQ(" (lang=de apply=on)\n", tail(set_language("de")));
    EXPECT_EQ(" (lang=de apply=on)\n", tail(init(""))) << "an empty language keeps the one in effect";
    // Unlike the empty string given to init above, a null pointer here clears the language and
    // turns replacing off.
    EXPECT_EQ(" (lang= apply=off)\n", tail(set_language(nullptr)));

    setenv("PSX_LANG", "jp", 1);
    EXPECT_EQ(" (lang=jp apply=off)\n", tail(init("fr")));
    EXPECT_EQ("", set_language("en")) << "PSX_LANG wins over every later language";
    // The original language still loads the entries (the inventory's flags need them) but nothing else,
    // and nothing is armed.
    const std::string stats = debug_json("stats");
    EXPECT_EQ("1", json_value(stats, "table_entries"));
    EXPECT_EQ("0", json_value(stats, "glyph_labels"));
    EXPECT_EQ("false", json_value(stats, "apply"));
    EXPECT_EQ(0, g_text_xlate_dispatch_observed);
    // The flag is 0, so the dispatch helper skips the hook and a0 must come back as it went in,
    // although the table holds this very string.
    put_string(k_text, k_start);
    EXPECT_EQ(k_text, swapped(k_text));

    // PSX_LANG is still jp, so the en passed to init has no effect and replacing stays off. The
    // flag can therefore come from capture alone.
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    init("en");
    EXPECT_EQ(1, g_text_xlate_dispatch_observed) << "capture alone keeps the hook";
}

TEST_F(TextXlate, RowsTakeTheirLanguagesTextAndStrictHex)
{
    struct Case {
        const char *rows;
        const char *lang;
        int entries;
    };
    // An odd last digit is dropped: "82a" still leaves the byte 82 and is accepted, while "8"
    // leaves nothing and is refused. Spaces, a 0x prefix and a value that is not a string are
    // refused outright.
    const Case cases[] = {
        {"src_hex = \"82a0\"\nen = \"A\"", "en", 1},
        {"src_hex = \"82A0\"\nen = \"A\"", "en", 1},
        {"src_hex = \"82 a0\"\nen = \"A\"", "en", 0},
        {"src_hex = \"0x82a0\"\nen = \"A\"", "en", 0},
        {"src_hex = \"82a\"\nen = \"A\"", "en", 1},
        {"src_hex = \"8\"\nen = \"A\"", "en", 0},
        {"src_hex = 33\nen = \"A\"", "en", 0},
        {"en = \"A\"", "en", 0},
        {"src_hex = \"82a0\"\nen = \"A\"", "fr", 1},              // no fr key: en
        {"src_hex = \"82a0\"\nfr = \"\"\nen = \"A\"", "fr", 0},   // an empty text does not fall back
        {"src_hex = \"82a0\"\nfr = 3\nen = \"A\"", "fr", 0},      // nor one of the wrong type
        {"src_hex = \"82a0\"\nfr = \"B\"", "en", 0},
    };
    for (const Case &c : cases) {
        table("a.toml", std::string("[[entry]]\n") + c.rows + "\n");
        const std::string line = init(c.lang);
        // Comparing find with 0 asks for a prefix, so the other counts on the line and the folder
        // path do not matter.
        EXPECT_EQ(0u, line.find("[xlate] loaded " + std::to_string(c.entries) + " entries")) << c.rows << "\n" << line;
    }

    // 82a0 and 82A0 are the bytes 82 A0, 82a the single byte 82: seen where an in-place message finds them.
    for (const char *src : {"82a0", "82A0", "82a"}) {
        table("a.toml", entry(src, "en = \"A\"\nterm = \"none\"\nram_addr = 0x80100400"));
        // The bytes are put back on each round because the previous round may have replaced them.
        poke(0x80100400, hex("82 A0 00"));
        init("en");
        dispatch_through_retry();
        const bool one_byte = std::strlen(src) == 3;
        // "A" is 82 60, and in-place text is stored low byte first, so the two-byte source becomes
        // 60 82. The one-byte source has no room for a character: RAM stays as it was, yet the row
        // still counts as patched.
        EXPECT_EQ(one_byte ? hex("82 A0") : hex("60 82"), peek(0x80100400, 2)) << src;
        EXPECT_EQ("1", json_value(debug_json("stats"), "msg_inplace_patched")) << src;
    }
}

TEST_F(TextXlate, TheFileReadLaterWinsAndKeysAreTheTablesHash)
{
    table("one.toml", entry("8358835e815b8367", "en = \"AA\""));
    table("two.toml", entry("8358835e815b8367", "en = \"BB\""));
    std::string last;
    // Directory order is unspecified, so the test lists the folder itself and takes the last name
    // instead of assuming that two.toml follows one.toml.
    for (const auto &e : std::filesystem::directory_iterator(folder()))
        last = e.path().filename().string();
    // 82 60 is the full-width A and 82 61 the full-width B, so the copy shows which file's row
    // won.
    const Bytes want = last == "one.toml" ? hex("82 60 82 60 00") : hex("82 61 82 61 00");
    EXPECT_EQ(0u, init("en").find("[xlate] loaded 2 entries"));
    put_string(k_text, k_start);
    ASSERT_EQ(k_copy, swapped(k_text));
    EXPECT_EQ(want, peek(k_copy, 5)) << "listed last: " << last;
}

TEST_F(TextXlate, VramPatchRowsNeedBoundsAndExactPixelCounts)
{
    struct Case {
        const char *row;
        int accepted;
    };
    // A pixel is two bytes of hex, so "01000200" is two pixels. The rectangle may touch the edge
    // but not cross it: 1022 + 2 = 1024 and 511 + 1 = 512 pass, 1000 + 30 = 1030 and 511 + 2 = 513
    // do not.
    const Case cases[] = {
        {"x = 10\ny = 20\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"03000400\"", 1},
        {"x = 1022\ny = 511\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"03000400\"", 1},
        {"x = 1000\ny = 0\nw = 30\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0300\"", 0},
        {"x = 0\ny = 511\nw = 1\nh = 2\nsrc_hex = \"01000200\"\nen_hex = \"03000400\"", 0},
        {"y = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0300\"", 0},  // x defaults to -1
        {"x = 0\ny = 0\nw = 0\nh = 1\nsrc_hex = \"\"\nen_hex = \"\"", 0},
        {"x = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"03000400\"", 0},  // w*h - 1 source pixels
        {"x = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"030004\"", 0}, // odd byte count
        {"x = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nfr_hex = \"0300\"", 1},        // the language's own
        {"x = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nfr_hex = \"\"\nen_hex = \"0300\"", 0},
        {"x = 0\ny = 0\nw = 1\nh = 1\nen_hex = \"0300\"", 0},
    };
    for (const Case &c : cases) {
        table("a.toml", std::string("[[vram_patch]]\n") + c.row + "\n");
        // Loading as fr also tests the choice of key. A row with only en_hex falls back to it,
        // while an empty fr_hex is taken as given and the row is refused in spite of its good
        // en_hex.
        const std::string line = init("fr");
        EXPECT_NE(std::string::npos, line.find(" + " + std::to_string(c.accepted) + " vram-patches")) << c.row;
    }
}

TEST_F(TextXlate, CapturedKeysMatchFnv1aFromTheTablesBasis)
{
    // From Python: FNV-1a 64 with the offset basis 0x14650FB0739D0383.
    const struct {
        const char *bytes, *key;
    } cases[] = {{"83 58 83 5E 81 5B 83 67", "fd11bcfa49ae5c27"}, {"83 68 83 8A 83 74 83 67", "c0e3caf627ad45a8"}};
    // Capture runs under jp here, where nothing is replaced, so the keys come from the inventory
    // and not from a swap.
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    table("a.toml", entry("8358835e815b8367", "en = \"START\""));
    init("jp");
    for (const auto &c : cases) {
        put_string(k_text, hex(c.bytes));
        dispatch(k_text);
        const std::string all = debug_json("all");
        EXPECT_NE(std::string::npos, all.find(std::string("\"hash\":\"") + c.key + "\"")) << all;
    }
    EXPECT_NE(std::string::npos, debug_json("all").find("\"hash\":\"fd11bcfa49ae5c27\"")) << "xl is derived from the same key";
    EXPECT_EQ(std::string::npos, debug_json("todo").find("fd11bcfa49ae5c27"));
}

// ---- the swap on the dispatch path ----

TEST_F(TextXlate, CopiesFollowTheTerminatorAndByteOrder)
{
    // term_key is the entry's own terminator line, ram_term the bytes that end the string in RAM,
    // le the value of PSX_XLATE_LE and copy the bytes expected at k_copy.
    struct Case {
        const char *text, *term_key, *ram_term, *le, *copy;
    };
    // A line break becomes FE FF in a string ended by FF FF and vanishes in one ended by a NUL.
    // With le set each character's pair is swapped, so 82 67 turns into 67 82, but FE FF and FF FF
    // keep their order. A character without a mapping gives one blank, 81 40, however many UTF-8
    // bytes it takes.
    const Case cases[] = {
        {"Hi!\\nOK", "", "FF FF", "", "82 67 82 89 81 49 FE FF 82 6E 82 6A FF FF"},
        {"Hi!\\nOK", "", "00", "", "82 67 82 89 81 49 82 6E 82 6A 00"},
        {"Hi!\\nOK", "", "FF FF", "1", "67 82 89 82 49 81 FE FF 6E 82 6A 82 FF FF"},
        {"Hi!\\nOK", "", "00", "1", "67 82 89 82 49 81 6E 82 6A 82 00"},
        {"A\\fB\\rC", "", "00", "", "82 60 30 FC 82 61 10 FC 82 62 00"},
        {"# x", "", "00", "", "81 40 81 40 82 98 00"},
        {"AB", "term = \"ffff\"", "00", "", "82 60 82 61 FF FF"},   // the entry's terminator over the string's
        {"AB", "term = \"none\"", "FF FF", "", "82 60 82 61 00"},
        {"\xef\xbc\xa1\xc3\xa9\xe3\x82\xb9", "", "00", "", "82 60 81 40 81 40 00"},  // full-width A, é, katakana
    };
    for (const Case &c : cases) {
        // An empty le removes the variable, because an earlier row of the table may have set it.
        if (*c.le)
            setenv("PSX_XLATE_LE", c.le, 1);
        else
            unsetenv("PSX_XLATE_LE");
        table("a.toml", entry("8358835e815b8367", std::string("en = \"") + c.text + "\"\n" + c.term_key));
        init("en");
        put_string(k_text, k_start, hex(c.ram_term));
        // A failed swap stops the test here, since the bytes at k_copy would then be left over
        // from an earlier row.
        ASSERT_EQ(k_copy, swapped(k_text)) << c.text;
        const Bytes want = hex(c.copy);
        EXPECT_EQ(want, peek(k_copy, want.size())) << c.text << " le=" << c.le;
        EXPECT_EQ(k_start, peek(k_text, k_start.size())) << "the game's string stays";
    }
}

TEST_F(TextXlate, LettersAndDigitsAreTheirFullWidthShiftJisForms)
{
    // Python: "".join(chr(ord(c) + 0xFEE0) for c in A-Z a-z 0-9).encode("shift_jis")
    const Bytes python = hex(
        "8260826182628263826482658266826782688269826a826b826c826d826e826f8270827182728273827482758276827782788279"
        "828182828283828482858286828782888289828a828b828c828d828e828f8290829182928293829482958296829782988299829a"
        "824f825082518252825382548255825682578258");
    // The punctuation as this system maps it (not always the codec's: # \ ^ are spaces).
    const Bytes punctuation = hex("8149 8168 8140 8190 8193 8195 8166 8169 816A 8196 817B 8143 817C 8144 815E 8146 8147"
                                  "8183 8181 8184 8148 8197 816D 8140 816E 8140 8151 8140 8140 8140 8140 8140");
    // The triple single quotes make a TOML literal string, so the backslash and both kinds of
    // quote reach the loader without escapes. The 32 marks are in ASCII order, matching the 32
    // pairs above.
    table("a.toml",
          entry("8358835e815b8367", "en = \"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\"") +
              entry("8368838a83748367", "en = '''!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~'''"));
    init("en");
    put_string(k_text, k_start);
    ASSERT_EQ(k_copy, swapped(k_text));
    EXPECT_EQ(python, peek(k_copy, python.size()));
    put_string(k_text + 0x100, hex("83 68 83 8A 83 74 83 67"));
    ctx.gpr[29] = k_sp - 0x1000;  // away from the first copy
    ASSERT_EQ(k_copy - 0x1000, swapped(k_text + 0x100));
    EXPECT_EQ(punctuation, peek(k_copy - 0x1000, punctuation.size()));
}

TEST_F(TextXlate, StringsAndCopiesThatAreNotReplaced)
{
    // Each source in the case table below has an entry here, so a string left alone was stopped by
    // the rule its row names and not by a missing translation. A W takes two bytes: 257 of them
    // make 514 and 256 make 512, the longest text accepted, not counting the terminator.
    table("a.toml", entry("414243", "en = \"X\"") + entry("4142", "en = \"X\"") + entry("8358058358", "en = \"X\"") +
                        entry("83580a8358", "en = \"X\"") + entry("8358108358", "en = \"X\"") +
                        entry("8358835e815b8367", std::string("en = \"") + std::string(257, 'W') + "\"") +
                        entry("83588358835883588358", std::string("en = \"") + std::string(256, 'W') + "\""));
    init("en");
    struct Case {
        const char *what;
        Bytes bytes, terminator;
        uint32_t sp;
        bool replaced;
    };
    // A control byte bars a string ended by a NUL but not one ended by FF FF. By the k_copy
    // formula, the last row's stack pointer puts the copy at 0x80000700, still inside RAM.
    const Case cases[] = {
        {"three characters", hex("41 42 43"), {0}, k_sp, true},
        {"two characters", hex("41 42"), {0}, k_sp, false},
        {"a control byte", hex("83 58 05 83 58"), {0}, k_sp, false},
        {"a control byte before FF FF", hex("83 58 05 83 58"), {0xFF, 0xFF}, k_sp, true},
        {"a line feed", hex("83 58 0A 83 58"), {0}, k_sp, true},
        {"0x10", hex("83 58 10 83 58"), {0}, k_sp, true},
        {"a copy of 514 bytes", k_start, {0}, k_sp, false},
        {"a copy of exactly 512 bytes", hex("83 58 83 58 83 58 83 58 83 58"), {0}, k_sp, true},
        {"a stack below 0x80001000", hex("41 42 43"), {0}, 0x00100000, false},
        {"a stack at the bottom of RAM", hex("41 42 43"), {0}, 0x80001000, true},
    };
    // Grows by 0x400 for each case that uses k_sp. That is 1024 bytes, more than the longest copy
    // with its terminator, so successive copies do not overlap.
    uint32_t sp_offset = 0;
    for (const Case &c : cases) {
        put_string(k_text, c.bytes, c.terminator);
        ctx.gpr[29] = c.sp == k_sp ? k_sp - (sp_offset += 0x400) : c.sp;  // a fresh scratch area each time
        EXPECT_EQ(c.replaced, swapped(k_text) != k_text) << c.what;
    }
    // 600 Shift-JIS bytes with no terminator in the first 512.
    Bytes long_text;
    for (int i = 0; i < 300; ++i)
        long_text.insert(long_text.end(), {0x83, 0x58});
    put_string(k_text, long_text);
    // The last case left the stack pointer at 0x80001000, so it is restored before the remaining
    // swaps.
    ctx.gpr[29] = k_sp;
    EXPECT_EQ(k_text, swapped(k_text));

    // With PSX_XLATE_ALLOW_NUL=1 the control byte no longer bars it.
    setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
    // The setting takes effect through a new init; the same bytes were refused in the case table
    // above.
    init("en");
    put_string(k_text, hex("83 58 05 83 58"));
    EXPECT_NE(k_text, swapped(k_text));
}

TEST_F(TextXlate, CopiesAreSkippedByLaterCallsAndEachRegisterGetsItsOwn)
{
    table("a.toml", entry("8358835e815b8367", "en = \"START\"") + entry("8368838a83748367", "en = \"DRIFT\"") +
                        entry("414243", "en = \"ABC!\""));
    init("en");
    const Bytes drift = hex("83 68 83 8A 83 74 83 67");
    put_string(k_text, k_start);
    put_string(k_text + 0x40, drift);
    put_string(k_text + 0x80, hex("41 42 43"));
    // a1 holds a plain number instead of a string address and must come through unchanged, between
    // registers that are replaced.
    dispatch(k_text, 0x1234, k_text + 0x40, k_text + 0x80);
    const uint32_t a0 = ctx.gpr[4], a2 = ctx.gpr[6], a3 = ctx.gpr[7];
    EXPECT_EQ(k_copy, a0);
    EXPECT_EQ(0x1234u, ctx.gpr[5]);
    // Each next copy ends at or below the one before and is 8-byte aligned.
    EXPECT_EQ(0u, a2 % 8);
    EXPECT_LE(a2 + 11, a0);  // "DRIFT" is 10 bytes and a NUL
    EXPECT_LE(a3 + 9, a2);
    EXPECT_EQ(hex("82 72 82 73 82 60 82 71 82 73 00"), peek(a0, 11));
    EXPECT_EQ(hex("82 63 82 71 82 68 82 65 82 73 00"), peek(a2, 11));
    EXPECT_EQ(hex("82 60 82 61 82 62 81 49 00"), peek(a3, 9));

    // A later call whose register points into a copy leaves it, up to 516 bytes past the copy's start.
    put_string(a0 + 100, hex("41 42 43"));
    EXPECT_EQ(a0 + 100, swapped(a0 + 100));
    put_string(a0 + 516, hex("41 42 43"));
    EXPECT_NE(a0 + 516, swapped(a0 + 516));
}

TEST_F(TextXlate, CaptureRecordsJapaneseStringsThatStartARecord)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    // Without a folder there are no tables and nothing to replace, so what follows depends on
    // capture alone.
    std::filesystem::remove_all(folder());
    init("en");
    ASSERT_EQ(1, g_text_xlate_dispatch_observed);
    struct Case {
        const char *what;
        Bytes before, bytes;
        bool recorded;
    };
    // Each row uses characters of its own. A string already in the inventory would not raise
    // distinct_captured and would look as if it had been refused.
    const Case cases[] = {
        {"after a NUL", {0x00}, hex("83 41 83 42 83 43 81 42"), true},
        {"after FF FF", {0xFF, 0xFF}, hex("83 44 83 45 83 46"), true},
        {"inside another string", {0x41}, hex("83 47 83 48 83 49"), false},
        {"after one FF", {0x41, 0xFF}, hex("83 4A 83 4B 83 4C"), false},
        {"hiragana", {0x00}, hex("82 A0 82 A2 82 A4"), true},
        {"one kana", {0x00}, hex("83 4D 88 9F 88 A0"), false},
        {"ASCII", {0x00}, hex("48 45 4C 4C 4F"), false},
        {"kanji, few kana", {0x00}, hex("88 9F 88 A0 88 A1 83 4E"), false},
        {"too few bytes for its pairs", {0x00}, hex("83 4F 83 50 41 41 41 41 41"), false},
        {"uncommon leads", {0x00}, hex("83 51 83 52 EB 40 EB 41 EB 42"), false},
    };
    for (const Case &c : cases) {
        // The inventory outlives each test, so the check uses the growth of the counter and not
        // its value.
        const uint64_t before = stat("distinct_captured");
        // The preceding bytes are laid so that the last one touches the string. put_string cannot
        // be used, as it would write a NUL there and make each row the start of a record.
        poke(k_text - uint32_t(c.before.size()), c.before);
        poke(k_text, c.bytes);
        poke(k_text + uint32_t(c.bytes.size()), {0x00});
        dispatch(k_text);
        EXPECT_EQ(c.recorded ? 1u : 0u, stat("distinct_captured") - before) << c.what;
    }

    // Seen again: counted, with where and by whom it was seen last.
    const Bytes word = hex("83 53 83 54 83 55");
    put_string(k_text + 0x100, word);
    dispatch(k_text + 0x100, 0, 0, 0, 0x80020000);
    put_string(k_text + 0x200, word);
    // The second sighting comes through a1, at another address and from another call target. One
    // record must cover both: its count goes to 2, and addr and pc are those of this call.
    dispatch(0, k_text + 0x200, 0, 0, 0x80030000);
    const std::string all = debug_json("all");
    const size_t at = all.find("\"hex\":\"835383548355\"");
    ASSERT_NE(std::string::npos, at) << all;
    // Cuts the record out of the listing, from the "hash" that opens it up to its "hex" field, so
    // that json_value cannot pick up a neighbour's value. The fields checked below must stand
    // ahead of "hex".
    const std::string rec = all.substr(all.rfind("{\"hash\"", at), at - all.rfind("{\"hash\"", at));
    EXPECT_EQ("2", json_value(rec, "count"));
    EXPECT_EQ("\"80100200\"", json_value(rec, "addr"));
    EXPECT_EQ("\"80030000\"", json_value(rec, "pc"));
    EXPECT_EQ("\"80011110\"", json_value(rec, "ra"));
    EXPECT_EQ("6", json_value(rec, "len"));
    EXPECT_EQ("\"nul\"", json_value(rec, "term"));
}

TEST_F(TextXlate, TheInventoryStopsGrowingAt60000AndItsListingStaysClosed)
{
    // In a child process: the full inventory would stay for the tests after this one.
    EXPECT_EXIT(
        {
            setenv("PSX_XLATE_CAPTURE", "1", 1);
            text_xlate_init(dir.path.c_str(), "jp");
            for (uint32_t i = 0; i < 61000; ++i) {
                // Writes i in base 60 over three second bytes, which keeps the strings distinct,
                // as 61000 is far below 60 * 60 * 60. For i = 3661 the digits are 1, 1, 1 and the
                // text is 83 41 83 41 83 41 83 40. The second bytes stay within 0x40 to 0x7B.
                put_string(k_text, {0x83, uint8_t(0x40 + i % 60), 0x83, uint8_t(0x40 + i / 60 % 60), 0x83,
                                    uint8_t(0x40 + i / 3600 % 60), 0x83, 0x40});
                dispatch(k_text);
            }
            put_string(k_text, hex("83 7E 83 7E 83 7E"));
            dispatch(k_text);
            bool ok = stat("distinct_captured") == 60000;
            std::vector<char> buf(1 << 20);
            const int len = text_xlate_debug_json("all", buf.data(), buf.size());
            const std::string listing(buf.data(), size_t(len));
            ok = ok && size_t(len) < buf.size() - 1 && listing.back() == ']' && listing.find("}{") == std::string::npos;
            std::fprintf(stderr, ok ? "capped\n" : "not capped: %s\n", debug_json("stats").c_str());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "capped");
}

// ---- in-place patches ----

TEST_F(TextXlate, GlyphLabelsAreCutOrPaddedToTheirWidthOnceTheirBytesAppear)
{
    struct Case {
        int width;
        const char *text, *label;
    };
    // Labels are stored low byte first, two bytes a character. Width 8 holds "Hi" and two blanks;
    // width 7 has room for three whole characters, so 6 bytes are written and the seventh is left;
    // width 4 cuts "HPX" to "HP". A line break becomes a blank.
    const Case cases[] = {
        {8, "Hi", "67 82 89 82 40 81 40 81"},
        {7, "Hi", "67 82 89 82 40 81"},
        {4, "HPX", "67 82 6F 82"},
        {4, "a\\n", "81 82 40 81"},
    };
    const uint32_t at = 0x80100800;
    for (const Case &c : cases) {
        table("a.toml", "[[glyph_label]]\naddr = 0x80100800\nsrc_hex = \"8c83\"\nwidth = " + std::to_string(c.width) +
                            "\nen = \"" + c.text + "\"\n");
        // Clearing RAM removes the label written for the previous row, so the new patch starts out
        // waiting.
        std::memset(g_psx_ram, 0, 0x200000);
        init("en");
        dispatch_through_retry();
        EXPECT_EQ("1", json_value(debug_json("stats"), "glyph_pending")) << "its bytes are not there yet";
        poke(at, hex("8C 83 AA AA AA AA AA AA AA"));
        // The helper left the counter one past a multiple of 512, so this single call must not
        // look at the patches again.
        dispatch(0);
        EXPECT_EQ(hex("8C 83"), peek(at, 2)) << "retried only every 512 calls";
        dispatch_through_retry();
        const Bytes want = hex(c.label);
        EXPECT_EQ(want, peek(at, want.size())) << c.width << " " << c.text;
        EXPECT_EQ(0xAA, peek(at + uint32_t(want.size()), 1)[0]) << "no terminator";
        ASSERT_FALSE(xlate_env::blessed.empty());
        // The guard is told the offset in RAM without the segment bits: 0x80100800 is reported as
        // 0x100800.
        EXPECT_EQ(at & 0x1FFFFF, xlate_env::blessed.back().address);
        EXPECT_EQ(want.size(), xlate_env::blessed.back().length);
        const std::string stats = debug_json("stats");
        EXPECT_EQ("1", json_value(stats, "glyph_patched"));
        EXPECT_EQ("0", json_value(stats, "glyph_pending"));
    }
    // A width that runs past the RAM window (here wrapping round to its other end) never applies.
    table("a.toml", "[[glyph_label]]\naddr = 0x10\nsrc_hex = \"8c83\"\nwidth = 0xA0000000\nen = \"Hi\"\n");
    poke(0x10, hex("8C 83"));
    init("en");
    dispatch_through_retry();
    EXPECT_EQ(hex("8C 83"), peek(0x10, 2));
    EXPECT_EQ("1", json_value(debug_json("stats"), "glyph_pending"));
}

TEST_F(TextXlate, InPlaceMessagesKeepTheirLengthAndTerminator)
{
    // ram_after is what RAM holds from the message's address on, and blessed the length reported
    // to the text guard, with 0 meaning no report at all.
    struct Case {
        const char *src, *term, *text, *ram_after;
        uint32_t blessed;
    };
    // In the rows that write, the blessed length is the text written plus two, whatever the
    // terminator: 6 + 2 = 8 even for a single NUL, and 4 + 2 = 6 with "none". That kind is not
    // padded either, so the source's last two characters stay. The other kinds fill up with
    // blanks, 40 81, to the source's whole characters.
    const Case cases[] = {
        {"83588359835a", "ffff", "A", "60 82 40 81 40 81 FF FF", 8},
        {"83588359835a", "nul", "A", "60 82 40 81 40 81 00 EE", 8},
        {"83588359835a", "ffff", "ABCDE", "60 82 61 82 62 82 FF FF", 8},     // 10 bytes cut to 6
        {"83588359835a83", "nul", "ABCDE", "60 82 61 82 62 82 00 EE", 8},    // odd length
        {"83588359835a835b", "none", "AB", "60 82 61 82 83 5A 83 5B", 6},
        {"83588359835a835b", "ffff", "A\\nB", "60 82 FE FF 61 82 40 81 FF FF", 10},
        {"83", "ffff", "A", "83 EE", 0},                                     // 1 byte: patched, nothing written
    };
    const uint32_t at = 0x80100900;
    for (const Case &c : cases) {
        const Bytes src = hex(c.src);
        table("a.toml", entry(c.src, std::string("en = \"") + c.text + "\"\nterm = \"" + c.term +
                                           "\"\nram_addr = 0x80100900"));
        // Filling RAM with EE shows exactly which bytes were written: after a NUL terminator the
        // next byte must still be EE.
        std::memset(g_psx_ram, 0xEE, 0x200000);
        poke(at, src);
        xlate_env::blessed.clear();
        init("en");
        dispatch_through_retry();
        const Bytes want = hex(c.ram_after);
        EXPECT_EQ(want, peek(at, want.size())) << c.text << " over " << c.src;
        EXPECT_EQ("1", json_value(debug_json("stats"), "msg_inplace_patched")) << c.text;
        ASSERT_EQ(c.blessed ? 1u : 0u, xlate_env::blessed.size()) << c.text;
        if (c.blessed) {
            EXPECT_EQ(c.blessed, xlate_env::blessed[0].length) << c.text;
        }
    }
}

TEST_F(TextXlate, SeparatorsAndEverythingAgainAfterALanguageChange)
{
    table("a.toml", std::string("[[msg_sep]]\naddr = 0x80100A00\n[[msg_sep]]\naddr = 0x80100A10\n[[msg_sep]]\naddr = 0\n") +
                        "[[glyph_label]]\naddr = 0x80100B00\nsrc_hex = \"8c83\"\nwidth = 4\nen = \"OK\"\nfr = \"NO\"\n");
    // A separator waits for 40 81, the blank stored low byte first, and is then overwritten with
    // FF FF.
    poke(0x80100A00, hex("40 81"));
    poke(0x80100A10, hex("41 81"));
    poke(0x80100B00, hex("8C 83 5B 81"));
    init("en");
    dispatch_through_retry();
    EXPECT_EQ(hex("FF FF"), peek(0x80100A00, 2));
    EXPECT_EQ(hex("41 81"), peek(0x80100A10, 2)) << "other bytes: still waiting";
    EXPECT_EQ(hex("6E 82 6A 82"), peek(0x80100B00, 4));

    // The new language's load makes every patch wait again for the original bytes.
    set_language("fr");
    EXPECT_EQ("1", json_value(debug_json("stats"), "glyph_pending"));
    // RAM still holds the English label, which does not match src_hex, so without restoring the
    // original bytes the French patch would go on waiting.
    poke(0x80100B00, hex("8C 83 5B 81"));
    poke(0x80100A00, hex("40 81"));
    dispatch_through_retry();
    EXPECT_EQ(hex("6D 82 6E 82"), peek(0x80100B00, 4));
    EXPECT_EQ(hex("FF FF"), peek(0x80100A00, 2));
}

// ---- VRAM patches ----

TEST_F(TextXlate, VramPatchesReplaceOnlyMatchingPixelsInsideAnUpload)
{
    std::string src, dst;
    // Builds 256 distinct pixels, low byte first. For i = 33 the source text is "2110", the pixel
    // 0x1021 in row 1, column 1; the replacement has 0x20 as its high byte, so one glance at that
    // byte tells which set is in VRAM.
    for (int i = 0; i < 32 * 8; ++i) {
        char px[5];
        std::snprintf(px, sizeof px, "%02x%02x", i & 0xFF, 0x10);
        src += px;
        std::snprintf(px, sizeof px, "%02x%02x", i & 0xFF, 0x20);
        dst += px;
    }
    table("a.toml", "[[vram_patch]]\nx = 330\ny = 10\nw = 32\nh = 8\nsrc_hex = \"" + src + "\"\nen_hex = \"" + dst +
                        "\"\nfr_hex = \"" + dst + "\"\n");
    // Paints the patch area with the pixels of one set: 0x10 gives the source, 0x20 the
    // replacement.
    auto paint = [](uint16_t high) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 32; ++c)
                vram[(10 + r) * 1024 + 330 + c] = uint16_t(high << 8 | ((r * 32 + c) & 0xFF));
    };
    auto painted = [](uint16_t high) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 32; ++c)
                if (vram[(10 + r) * 1024 + 330 + c] != uint16_t(high << 8 | ((r * 32 + c) & 0xFF)))
                    return false;
        return true;
    };
    init("en");
    paint(0x10);
    // The patch spans columns 330 to 361. An upload starting at 340 overlaps it without covering
    // its left edge, while the later ones cover 320 to 383 and contain it whole.
    text_xlate_vram_upload(340, 0, 64, 64);
    EXPECT_TRUE(painted(0x10)) << "an upload that does not cover the patch";
    // Flips one bit inside the patch for the length of one upload, then restores it, so painted()
    // can confirm that no other pixel was changed.
    vram[13 * 1024 + 345] ^= 1;
    text_xlate_vram_upload(320, 0, 64, 64);
    vram[13 * 1024 + 345] ^= 1;
    EXPECT_TRUE(painted(0x10)) << "one pixel differs";
    text_xlate_vram_upload(320, 0, 64, 64);
    EXPECT_TRUE(painted(0x20));
    EXPECT_EQ("1", json_value(debug_json("stats"), "vram_applied"));
    text_xlate_vram_upload(320, 0, 64, 64);
    EXPECT_EQ("1", json_value(debug_json("stats"), "vram_applied")) << "the replaced pixels no longer match";

    // vpatch forces every patch when armed; with replacing off it writes nothing.
    paint(0x10);
    // applied_now counts this request alone, while applied is the patch's running total and
    // includes the upload above.
    EXPECT_EQ("{\"applied_now\":1,\"patches\":[{\"x\":330,\"y\":10,\"w\":32,\"h\":8,\"applied\":2}]}",
              debug_json("vpatch"));
    EXPECT_TRUE(painted(0x20));
    paint(0x10);
    set_language("jp");
    EXPECT_EQ("{\"applied_now\":0,\"patches\":[]}", debug_json("vpatch"));
    // An upload of the whole of VRAM covers any patch there could be, so under jp the pixels
    // survive because no patch is loaded.
    text_xlate_vram_upload(0, 0, 1024, 512);
    EXPECT_TRUE(painted(0x10));
}

// ---- diagnostics ----

TEST_F(TextXlate, DiagnosticsAreWholeJsonAtEveryBufferSize)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    // The first label contains a quote, a backslash and control characters that JSON must escape,
    // and the second is 300 characters long, so that small buffers also cut inside long text.
    table("a.toml", entry("8358835e815b8367", "en = \"START\"") +
                        "[[glyph_label]]\naddr = 0x80100100\nsrc_hex = \"8c83\"\nwidth = 8\n"
                        "en = \"say \\\"hi\\\" \\\\ \\u0001\\t\\n end\"\n"
                        "[[glyph_label]]\naddr = 0x80100200\nsrc_hex = \"8c83\"\nwidth = 8\nen = \"" +
                        std::string(300, 'L') + "\"\n" +
                        "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n");
    init("en");
    for (uint32_t i = 0; i < 8; ++i) {
        put_string(k_text + i * 0x100, {0x83, uint8_t(0x41 + i), 0x83, 0x42, 0x83, 0x43, 0x83, 0x44});
        dispatch(k_text + i * 0x100);
    }
    put_string(k_text + 0x1000, k_start);
    dispatch(k_text + 0x1000);

    std::string lines;
    for (const char *op : {"stats", "vpatch", "glyph", "todo", "all", "reload"}) {
        const std::string whole = debug_json(op);
        ASSERT_FALSE(whole.empty()) << op;
        // Tries each size up to 64, where the opening parts of a listing are cut, then every
        // seventh, until just past the size at which the whole text and its NUL fit.
        for (size_t size = 1; size <= whole.size() + 2; size += size < 64 ? 1 : 7) {
            // The 16 extra bytes are a guard: buf[size] is the first one the call was not given,
            // and it must still hold '#'.
            std::vector<char> buf(size + 16, '#');
            const int n = text_xlate_debug_json(op, buf.data(), size);
            ASSERT_LE(size_t(n), size - 1) << op << " size " << size;
            EXPECT_EQ(0, buf[size_t(n)]) << op;
            EXPECT_EQ('#', buf[size]) << op << ": wrote past the buffer";
            // A length of 0 means that nothing whole fitted. It is left out because an empty line
            // would not parse as JSON.
            if (n > 0)
                lines += std::string(buf.data(), size_t(n)) + "\n";
        }
        lines += whole + "\n";
    }
    // One document a line lets a single Python process check them together. This works because
    // line breaks inside strings are escaped; a raw one would split the document and fail to
    // parse.
    const std::string check = dir.file("lines.json");
    write_file(check, lines);
    const ProcessResult py = run_process(
        {"/usr/bin/python3", "-c", "import json,sys\nfor l in open(sys.argv[1]): json.loads(l)\nprint('ok')", check}, {},
        dir.path);
    EXPECT_EQ(0, py.status) << py.err;
    EXPECT_EQ("ok\n", py.out);

    // The label text comes back as written.
    EXPECT_NE(std::string::npos, debug_json("glyph").find("\"en\":\"say \\\"hi\\\" \\\\ \\u0001\\u0009\\u000a end\""));
    EXPECT_EQ("{\"reloaded\":true,\"entries\":1}", debug_json("reload"));
    // A null buffer or a size of 0 must return 0 without writing, not even a terminator, which is
    // why the byte keeps its 'x'.
    EXPECT_EQ(0, text_xlate_debug_json("stats", nullptr, 10));
    char one = 'x';
    EXPECT_EQ(0, text_xlate_debug_json("stats", &one, 0));
    EXPECT_EQ('x', one);
    EXPECT_EQ(debug_json("stats"), debug_json(nullptr));
}

TEST_F(TextXlate, TodoListsOnlyStringsStillWithoutATranslation)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    table("a.toml", entry("8358835e815b8367", "en = \"START\""));
    init("en");
    const Bytes race = hex("83 8C 81 5B 83 58 83 58");
    put_string(k_text, k_start);
    put_string(k_text + 0x40, race);
    // Both strings go through one call, in a0 and a1. The first is replaced by its copy but is
    // still recorded under its original bytes, as the listing's "hex" shows.
    dispatch(k_text, k_text + 0x40);
    EXPECT_EQ(std::string::npos, debug_json("todo").find("\"hex\":\"8358835e815b8367\""));
    EXPECT_NE(std::string::npos, debug_json("todo").find("\"hex\":\"838c815b83588358\""));
    table("b.toml", entry("838c815b83588358", "en = \"RACE\""));
    // The reload may print on standard error; the text is captured and dropped, as it is not under
    // test here.
    testing::internal::CaptureStderr();
    EXPECT_EQ("{\"reloaded\":true,\"entries\":2}", debug_json("reload"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, debug_json("todo").find("\"hex\":\"838c815b83588358\""));
    EXPECT_NE(std::string::npos, debug_json("all").find("\"hex\":\"838c815b83588358\""));
}

}  // namespace
