// The overlay loader's diagnostics: the JSON dumps (and their cut into small buffers), the hot slots, the
// reload counters and the register fingerprint log, over the fixture module of tests/interp/modules.
#include "interp/overlay_loader_diag.h"

#include "core/cpu_state.h"
#include "disc/digest.h"
#include "guest/psx_bios_backend.h"
#include "interp/overlay_cache.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader.h"
#include "tests/interp/overlay_test_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Loads the two functions in the test RAM as two modules, so that calls into the first run
// natively while the second stays registered as stale; each test then reads a dump, a counter or a
// log. Candidates pile up over the life of the process, so indexes are counted from first_ and not
// from 0.
class OverlayDiag : public OverlayLoader {
protected:
    void SetUp() override
    {
        OverlayLoader::SetUp();
        g_psx_cps_mode = 1;
        // The variable is set just while init runs, so that a later init in the same process does
        // not find it.
        setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        init();
        unsetenv("PSX_RUNTIME_PERF_DIAG");
        // The second function's CRC is off by one; it is a module of its own, since a module with a function
        // that does not match RAM serves none natively.
        const std::string both = manifest_text("", 1);
        // The text is a header, then an F and an R line per function. Cutting at the two F lines
        // gives one manifest with the header and the first function, and another with the header
        // and the second.
        const size_t first = both.find("F 80010000"), second = both.find("F 80010040");
        const fs::path a = place(root_ / "a/gcc/00010000_00000000.so", "good", both.substr(0, second));
        const fs::path b = place(root_ / "b/gcc/00010040_00000000.so", "good", both.substr(0, first) + both.substr(second));
        // Taken before the loads: the first module's candidate gets this index and the second
        // module's the next one.
        first_ = overlay_loader_candidate_count();
        ASSERT_EQ(overlay_loader_load_module(a.c_str(), nullptr), 1);
        ASSERT_EQ(overlay_loader_load_module(b.c_str(), nullptr), 1);
        // Drops whatever the hot slot holds from before, so that a test counts its own calls from
        // zero.
        overlay_loader_take_hot_native(nullptr, nullptr);
    }
    std::string hex(uint32_t value)
    {
        char text[16];
        snprintf(text, sizeof text, "0x%08X", value);
        return text;
    }
    CPUState ctx_{};
    int first_ = 0;  // the module's first candidate
};

TEST_F(OverlayDiag, DumpsTheNativeCallRingNewestFirst)
{
    char text[1024];
    overlay_loader_dump_native_ring(text, sizeof text);
    EXPECT_STREQ(text, "{\"native_exec\":1,\"calls_total\":0,\"would_run\":0,\"in_progress\":\"0x00000000\","
                       "\"recent\":[]}");
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, 0x80010000), 1);
    // An address inside the first function, 0x10 past its entry. The record keeps the address
    // called, but its CRC covers the function's whole 0x40 bytes, which is why both records expect
    // the same one.
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, 0x80010010), 1);
    const std::string crc = hex(code_crc(k_code));
    const std::string full = "{\"native_exec\":1,\"calls_total\":2,\"would_run\":0,\"in_progress\":\"0x00000000\","
                             "\"recent\":[{\"addr\":\"0x80010010\",\"crc\":\"" + crc +
                             "\",\"frame\":0,\"seq\":2,\"returned\":1},{\"addr\":\"0x80010000\",\"crc\":\"" + crc +
                             "\",\"frame\":0,\"seq\":1,\"returned\":1}]}";
    EXPECT_EQ(overlay_loader_dump_native_ring(text, sizeof text), int(full.size()));
    EXPECT_EQ(text, full);

    // Too little room for a record: none is listed, the brackets still close.
    const size_t head = full.find('[') + 1;
    // The newest record is 71 characters long, yet 139 bytes from the bracket on do not get it
    // listed: the room asked for a record is larger than the record. The two characters counted
    // beyond head are the closing brackets.
    EXPECT_EQ(overlay_loader_dump_native_ring(text, int(head + 139)), int(head + 2));
    EXPECT_EQ(std::string(text), full.substr(0, head) + "]}");
}

TEST_F(OverlayDiag, DumpsCandidatesWithTheirLiveCode)
{
    char text[2048];
    // Asked through KSEG1 while the manifest names the function in KSEG0: the lookup goes by the
    // physical address.
    overlay_loader_dump_candidates_at(0xA0010040, text, sizeof text);
    // The manifest was written with this CRC xor 1, so the record has to show two different
    // values, match 0 and state 1.
    const uint32_t live = code_crc(k_code + 0x40);
    // Both generation fields expect this candidate's stored sum cut to 32 bits, since its pages
    // were not written after the load.
    const OverlayCandidate &second = *overlay_loader_candidate(first_ + 1);
    // The chain of the entry lists the latest module's candidate first.
    const std::string record = "{\"index\":" + std::to_string(first_ + 1) +
                               ",\"addr\":\"0x00010040\",\"seg\":\"0x80000000\",\"state\":1,\"nranges\":1,\"crc\":\"" +
                               hex(live ^ 1) + "\",\"live\":\"" + hex(live) + "\",\"match\":0,\"val_gen\":" +
                               std::to_string(uint32_t(second.pagegen_sum)) +
                               ",\"gen\":" + std::to_string(uint32_t(second.pagegen_sum)) +
                               ",\"dll\":" + std::to_string(second.owner) + ",\"diff_passes\":0,\"device_touch\":0}";
    const std::string dump = text;
    // Compares the front alone, because candidates of earlier tests can follow in the same chain.
    EXPECT_EQ(dump.substr(0, record.size() + 1), "[" + record);
    EXPECT_EQ(dump.back(), ']');
    const int length = overlay_loader_dump_candidates(text, sizeof text);
    EXPECT_EQ(length, int(strlen(text)));
    EXPECT_NE(std::string(text).find("{\"addr\":\"0x00010000\",\"state\":0,"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("},{\"addr\":\"0x00010040\",\"state\":1,"), std::string::npos) << text;
    overlay_loader_dump_candidates(text, 100);
    EXPECT_STREQ(text, "[]");
}

TEST_F(OverlayDiag, DumpsTheLazyRowsOfAnEntry)
{
    char name[32];
    snprintf(name, sizeof name, "00010000_%08X.so", code_crc(k_code));
    char tag[k_overlay_path_max];
    ASSERT_EQ(overlay_cache_tag_dir(tag, sizeof tag, (root_ / "cache").c_str(), k_game, "gcc", k_config_hash), 1);
    // The rescan indexes this manifest without loading its module, so the row has both functions
    // indexed but loaded at 0.
    place(fs::path(tag) / name, "good", manifest_text(""));
    overlay_loader_rescan();
    char text[1024];
    const int length = overlay_loader_dump_lazy_at(0xA0010000, text, sizeof text);
    const std::string dump = text;
    EXPECT_EQ(length, int(dump.size()));
    EXPECT_EQ(dump.rfind("{\"recovered_region\":\"0x00010000\",\"entries\":[{\"li\":", 0), 0u) << dump;
    const std::string crc = hex(code_crc(k_code));
    EXPECT_NE(dump.find(",\"region\":\"0x00010000\",\"entry\":\"0x80010000\",\"file\":\"" + std::string(name) +
                        "\",\"funcs\":2,\"indexed\":2,\"loaded\":0,\"crc\":\"" + crc + "\",\"live\":\"" + crc +
                        "\",\"match\":1,\"contains\":1}]}"),
              std::string::npos)
        << dump;
    overlay_loader_dump_lazy_at(0x80010004, text, sizeof text);
    EXPECT_STREQ(text, "{\"recovered_region\":\"0x00010000\",\"entries\":[]}") << "no row has that entry";
    // The full answer is about 220 characters, yet 300 bytes are not enough for it: a row is left
    // out unless there is room to spare.
    overlay_loader_dump_lazy_at(0x80010000, text, 300);
    EXPECT_STREQ(text, "{\"recovered_region\":\"0x00010000\",\"entries\":[]}");
}

TEST_F(OverlayDiag, TakingTheHotSlotRestartsIt)
{
    for (int i = 0; i < 3; ++i) ASSERT_EQ(overlay_loader_dispatch(&ctx_, 0x80010000), 1);
    uint32_t address = 0;
    uint64_t calls = 0;
    overlay_loader_take_hot_native(&address, &calls);
    EXPECT_EQ(address, 0x10000u);
    EXPECT_EQ(calls, 3u);
    overlay_loader_take_hot_native(&address, &calls);
    EXPECT_EQ(calls, 0u);

    int valid = 0, candidates = 0, modules = 0;
    uint64_t rehashes = 0;
    overlay_loader_get_reload_debug(&valid, nullptr, &candidates, &modules, nullptr, &rehashes, nullptr, nullptr);
    EXPECT_EQ(valid, overlay_loader_registered_count());
    EXPECT_EQ(candidates, first_ + 2);
    // Owners number the modules from 0 and the second module was the last one loaded, so its owner
    // plus one is the module count.
    EXPECT_EQ(modules, overlay_loader_candidate(first_ + 1)->owner + 1);
    EXPECT_EQ(rehashes, 0u) << "the pages never changed";
}

TEST_F(OverlayDiag, WritesTheFingerprintLogOldestFirst)
{
    for (uint32_t r = 0; r < 32; ++r) ctx_.gpr[r] = r;
    ctx_.hi = 0x111;
    ctx_.lo = 0x222;
    OverlayRegSnapshot input;
    overlay_regs_snap(&input, &ctx_);
    uint32_t words[33];
    // Register 0 is left out of the CRC: r1 to r31 fill words 0 to 30, then hi and lo follow.
    // Another order would give another CRC.
    for (int r = 1; r < 32; ++r) words[r - 1] = uint32_t(r);
    words[31] = 0x111;
    words[32] = 0x222;
    EXPECT_EQ(overlay_regs_crc(&ctx_), crc32_compute(words, sizeof words));

    overlay_fp_log(0x80010000, &input, &ctx_, 1);
    // Changed after the snapshot, so the second record shows r2 as 2 on the way in and as 0x99 on
    // the way out.
    ctx_.gpr[2] = 0x99;
    overlay_fp_log(0xA0010040, &input, &ctx_, 0);
    const fs::path path = root_ / "fp.json";
    // The result is the number of records written. Both it and the sequence numbers from 0 need a
    // log that was empty when the test began.
    ASSERT_EQ(overlay_loader_write_fp_file(path.c_str()), 2);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    const std::string log = text.str();
    EXPECT_EQ(log.rfind("[{\"seq\":0,\"cycle\":", 0), 0u) << log;
    EXPECT_NE(log.find("\"addr\":\"0x00010000\",\"in\":\"" + hex(crc32_compute(words, sizeof words))),
              std::string::npos);
    EXPECT_NE(log.find("]},\n{\"seq\":1,"), std::string::npos);
    EXPECT_NE(log.find("\"addr\":\"0x00010040\""), std::string::npos);
    EXPECT_NE(log.find("\"native\":0,\"in_regs\":[\"0x00000000\",\"0x00000001\",\"0x00000002\""), std::string::npos);
    EXPECT_NE(log.find("\"out_regs\":[\"0x00000000\",\"0x00000001\",\"0x00000099\""), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 4), "]}]\n");
    // The folder does not exist, so the file cannot be created; -1 tells that apart from a count
    // of records.
    EXPECT_EQ(overlay_loader_write_fp_file((root_ / "missing/fp.json").c_str()), -1);
}

}  // namespace
