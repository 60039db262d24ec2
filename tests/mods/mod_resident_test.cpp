// Resident packs over the demo disc's files: built, published and loaded back from the cache, a flipped
// bit refused, older packs pruned to `keep`; the queries, the event ring and the reports.
#include "mods/mod_resident.h"
#include "tests/mods/mod_runtime_test_util.h"

#include <cstring>

using namespace KorvalithV4;
using mod_test::RuntimeRoot;
namespace fs = std::filesystem;

namespace {

// The report is written with a terminator, so the returned string ends there and not at the
// buffer's 64 KiB. The call answers 1 only when the text fits.
std::string status()
{
    std::vector<char> text(1 << 16);
    EXPECT_EQ(1, psx_resident_status_json(text.data(), uint32_t(text.size())));
    return text.data();
}

// Events from lo to hi, at most max of them. The buffer of 1 MiB leaves 128 bytes for each entry
// of a full ring of 8192.
std::string events(uint64_t lo, uint64_t hi, uint32_t max)
{
    std::vector<char> text(1 << 20);
    EXPECT_EQ(1, psx_resident_events_json(text.data(), uint32_t(text.size()), lo, hi, max));
    return text.data();
}

// The state text of the record for a title, from the status report.
std::string state_of(const std::string &title)
{
    const std::string s = status();
    // The title is compared as it stands in the JSON, so this works only for titles that need no
    // escaping.
    const size_t at = s.find("{\"title\":\"" + title + "\"");
    if (at == std::string::npos)
        return "(none)";
    // The 9 skips the characters of "state":" so that st is the first character of the value,
    // which runs to the next quote.
    const size_t st = s.find("\"state\":\"", at) + 9;
    return s.substr(st, s.find('"', st) - st);
}

// Emits two derived blobs for each file: kind 7 with parameters and at most 16 bytes, and kind 8
// with null parameters and 4 bytes. The third emit names file 2, past the two files of the spec,
// and must be refused, hence the negation; if it were accepted, the derive step would report
// failure.
int derive_twice(PSXResidentSink *sink, uint32_t file, const uint8_t *data, uint32_t length, uint32_t, void *)
{
    const uint8_t params[16] = {1, 2, 3};
    return psx_resident_emit(sink, file, 7, params, data, length < 16 ? length : 16) &&
           psx_resident_emit(sink, file, 8, nullptr, data, 4) && !psx_resident_emit(sink, 2, 9, nullptr, data, 4);
}

}  // namespace

TEST(ModResident, PacksAreCachedCheckedAndPruned)
{
    RuntimeRoot root;
    setenv("PSX_RESIDENT_CACHE", root.path("cache").c_str(), 1);
    // Holds only while nothing in the process has prepared a pack or recorded an event, so this
    // test has to run before the one that fills the ring.
    EXPECT_EQ("[]", status());
    EXPECT_EQ("{\"total\":0,\"capacity\":8192,\"entries\":[]}", events(0, ~0ull, 4096));

    // Two spellings of one disc file, differing in case and in the ;1 version suffix. Both must be
    // found, and the blob count below shows that they share their data.
    const PSXResidentFileSpec files[2] = {{"SYSTEM.CNF", 0, nullptr}, {"system.cnf;1", 0, nullptr}};
    PSXResidentSpec spec{};
    spec.struct_size = sizeof spec;
    spec.title = "demo";
    spec.format = "test-1.0_a";
    spec.files = files;
    spec.file_count = 2;
    spec.derive = derive_twice;
    spec.keep = 3;

    // Refused specs touch no record.
    struct Bad {
        const char *what;
        void (*change)(PSXResidentSpec &);
    };
    // Each change spoils one field of a copy of the good spec, so a refusal can only come from
    // that field. The size of 71 is one byte short of the 72 that the next test passes.
    const Bad bad[] = {{"struct_size 71", [](PSXResidentSpec &s) { s.struct_size = 71; }},
                       {"a dot in the title", [](PSXResidentSpec &s) { s.title = "de.mo"; }},
                       {"a space in the format", [](PSXResidentSpec &s) { s.format = "a b"; }},
                       {"no files", [](PSXResidentSpec &s) { s.file_count = 0; }},
                       {"strict 2", [](PSXResidentSpec &s) { s.strict = 2; }}};
    for (const Bad &b : bad) {
        PSXResidentSpec s = spec;
        b.change(s);
        EXPECT_EQ(nullptr, psx_resident_prepare(&s)) << b.what;
    }
    // This digest is shorter than the 64 hex digits of a SHA-256, so the spec is refused before a
    // record is made.
    const PSXResidentFileSpec short_digest[1] = {{"SYSTEM.CNF", 0, "0123456789012345678901234567890123456789012345678901234567890"}};
    PSXResidentSpec s63 = spec;
    s63.files = short_digest;
    s63.file_count = 1;
    EXPECT_EQ(nullptr, psx_resident_prepare(&s63));
    EXPECT_EQ("[]", status());

    // The disc of the committed plan; without a plan the pack stays in memory.
    root.init();
    state().disc_path = DEMO_DISC_CUE;
    // Clearing the installed plan while the disc path is set gives a disc that can be read but no
    // plan to file the pack under.
    state().installed = ModResolution();
    const PSXResidentPack *pack = psx_resident_prepare(&spec);
    ASSERT_NE(nullptr, pack);
    EXPECT_EQ("prepared (uncached: no mod plan)", state_of("demo"));

    // The commit gives the plan a fingerprint, and from here on the pack is written to the cache
    // folder.
    ASSERT_TRUE(root.commit(DEMO_DISC_CUE));
    ASSERT_FALSE(mod_runtime_fingerprint().empty());
    pack = psx_resident_prepare(&spec);
    ASSERT_NE(nullptr, pack);
    EXPECT_EQ("prepared", state_of("demo"));
    // index, and file further down, start at 9, which is no valid index in this pack.
    uint32_t size = 0, stored = 0, index = 9;
    const uint8_t *bytes = psx_resident_file(pack, 1, &size, &stored);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(0, std::memcmp(bytes, "BOOT", 4));
    // stored is the length padded to whole 2048-byte sectors, and size is the file's own length,
    // which is shorter.
    EXPECT_EQ(2048u, stored);
    EXPECT_LT(size, stored);
    // A file without a digest has nothing to match, so it counts as modified.
    EXPECT_EQ(2u, psx_resident_modified_files(pack));  // no digests given
    // bytes came from file 1 and the lookup uses the sector of file 0; equal pointers show the
    // shared blob. A read may cover the 2048 stored bytes but not 2049, and sector 0 belongs to
    // neither file.
    EXPECT_EQ(bytes, psx_resident_find_lba(pack, psx_resident_file_lba(pack, 0), 2048, &index));
    EXPECT_EQ(nullptr, psx_resident_find_lba(pack, psx_resident_file_lba(pack, 0), 2049, nullptr));
    EXPECT_EQ(nullptr, psx_resident_find_lba(pack, 0, 1, nullptr));
    // Two identical files and their derived data share blobs: one file blob, and the two derived ones.
    EXPECT_NE(std::string::npos, status().find("\"files\":2,\"modified\":2,\"derived\":4,\"blobs\":3"));
    uint32_t file = 9, kind = 0, dsize = 0;
    uint8_t params[16];
    // Index 1 is the second accepted emit, the 4-byte blob of kind 8. Its null parameters read
    // back as zeros, where kind 7 would give a 1 first.
    ASSERT_NE(nullptr, psx_resident_derived(pack, 1, &file, &kind, params, &dsize));
    EXPECT_EQ(8u, kind);
    EXPECT_EQ(4u, dsize);
    EXPECT_EQ(0, params[0]);

    // Loaded back and checked against the disc; a flipped bit in the data region is refused and rebuilt.
    pack = psx_resident_prepare(&spec);
    ASSERT_NE(nullptr, pack);
    EXPECT_EQ("verified", state_of("demo"));
    const std::vector<std::string> cached = mod_test::files_below(root.path("cache") / "demo");
    ASSERT_EQ(1u, cached.size());
    const fs::path file_path = root.path("cache") / "demo" / cached[0];
    EXPECT_EQ(0u, cached[0].rfind("test-1.0_a-", 0));
    std::string packed = mod_test::read_text(file_path);
    // Flips the lowest bit of one byte and leaves the length alone, so only a check of the
    // contents can notice.
    packed[packed.size() - 100] ^= 1;
    mod_test::write_file(file_path, packed);
    pack = psx_resident_prepare(&spec);
    ASSERT_NE(nullptr, pack);
    EXPECT_EQ("prepared", state_of("demo"));
    // The rebuilt pack must also have replaced the damaged file on disk.
    EXPECT_NE(packed, mod_test::read_text(file_path));

    // Prune: five older packs of the format, one of another format and another extension.
    for (int i = 0; i < 5; ++i) {
        const fs::path old = root.path("cache") / "demo" / ("test-1.0_a-old" + std::to_string(i) + ".pack");
        mod_test::write_file(old, "x");
        fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    mod_test::write_file(root.path("cache") / "demo" / "other-x.pack", "x");
    mod_test::write_file(root.path("cache") / "demo" / "test-1.0_a-x.tmp", "x");
    // Loading a verified pack prunes as well. keep = 3 counts older packs besides the one in use:
    // old2, old3 and old4 stay, old0 and old1 go, and files of another format or extension are not
    // touched.
    pack = psx_resident_prepare(&spec);
    EXPECT_EQ("verified", state_of("demo"));
    std::vector<std::string> expected{cached[0], "other-x.pack", "test-1.0_a-old2.pack", "test-1.0_a-old3.pack",
                                      "test-1.0_a-old4.pack", "test-1.0_a-x.tmp"};
    // The name of the current pack is not known in advance, so the list is sorted to match the
    // listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, mod_test::files_below(root.path("cache") / "demo"));

    // A strict spec whose digest the disc does not hold fails.
    const std::string wrong(64, 'a');
    const PSXResidentFileSpec strict_files[1] = {{"SYSTEM.CNF", 0, wrong.c_str()}};
    PSXResidentSpec strict = spec;
    strict.files = strict_files;
    strict.file_count = 1;
    strict.strict = 1;
    strict.derive = nullptr;
    EXPECT_EQ(nullptr, psx_resident_prepare(&strict));
    EXPECT_NE(std::string::npos, status().find("\"state\":\"failed\",\"error\":\"SYSTEM.CNF: differs from the original disc\""));
    unsetenv("PSX_RESIDENT_CACHE");
}

TEST(ModResident, EventsAndTextsInTheReports)
{
    // One event more than the ring holds, so seq 0 is overwritten while total still counts 8193.
    // Even numbers pass a null operation, which is reported as "?". seq equals i only if no event
    // was recorded earlier in the process.
    for (uint32_t i = 0; i < 8193; ++i)
        psx_resident_record(i % 2 ? "read" : nullptr, int32_t(i), i, 2048, int(i % 2));
    const std::string all = events(0, ~0ull, 8192);
    EXPECT_EQ(0u, all.rfind("{\"total\":8193,\"capacity\":8192,\"entries\":[{\"seq\":1,", 0)) << all.substr(0, 80);
    // With a maximum of 2 the newest entries are given, 8191 and 8192, still in ascending order.
    const std::string two = events(0, ~0ull, 2);
    EXPECT_NE(std::string::npos, two.find("{\"seq\":8191,"));
    EXPECT_NE(std::string::npos, two.find("\"op\":\"?\",\"file\":8192,\"lba\":8192,\"bytes\":2048,\"served\":0}]}"));
    EXPECT_EQ(std::string::npos, two.find("\"seq\":8190,"));
    // A report that does not fit gives 0.
    char tiny[8];
    EXPECT_EQ(0, psx_resident_events_json(tiny, sizeof tiny, 0, ~0ull, 1));
    // The event keeps its own copy of the caller's text.
    char op[8] = "write";
    psx_resident_record(op, 1, 2, 3, 1);
    // Overwrites the first seven bytes and leaves the last one as the terminator.
    std::memset(op, 'x', sizeof op - 1);
    EXPECT_NE(std::string::npos, events(0, ~0ull, 1).find("\"op\":\"write\",")) << events(0, ~0ull, 1);

    // A title with a control byte, a quote and a two-byte letter, quoted as JSON.
    RuntimeRoot root;
    setenv("PSX_RESIDENT_CACHE", root.path("cache").c_str(), 1);
    const PSXResidentFileSpec files[1] = {{"NOWHERE", 0, nullptr}};
    PSXResidentSpec spec{};
    // The size passes here, and the prepare fails later, after a record with the title has been
    // made; the report needs that record.
    spec.struct_size = 72;
    spec.title = "t\x01\"\xC3\xA9";
    spec.format = "f";
    spec.files = files;
    spec.file_count = 1;
    EXPECT_EQ(nullptr, psx_resident_prepare(&spec));
    EXPECT_NE(std::string::npos, status().find("{\"title\":\"t\\u0001\\\"\xC3\xA9\""));
    const std::string s = status();
    // Room for the text but not for its terminator, so the call must answer 0.
    std::vector<char> exact(s.size());
    EXPECT_EQ(0, psx_resident_status_json(exact.data(), uint32_t(exact.size())));
    unsetenv("PSX_RESIDENT_CACHE");
}
