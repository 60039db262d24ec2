// Overlay loader commands through the server, over the fake loader: the status record's order, the switches,
// the block list, interrupt suppression, the event granularity, the probe file's name check, capture and the
// compile job.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_dump.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// Adds two things to the server fixture: a dump folder inside the test's own folder, so the file
// tests can check what was written and where, and the return of a global switch to its default
// afterwards.
class OverlayCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        // folder_ belongs to the base fixture, so the path is built after the base set-up has run.
        debug_dump_set_folder((folder_ + "/dumps").c_str());
    }
    void TearDown() override {
        // The granularity command changes this program-wide flag. GoogleTest runs TearDown after a
        // failed assertion too, so resetting it here keeps a failure halfway through a test from
        // leaking the setting into the next one.
        g_event_step_conservative = 0;
        DebugCommandTest::TearDown();
    }
};

}  // namespace

// The rows share the loader's state and depend on their order: the shadow dump reports diff_mode 1
// because it stands between the rows that switch the mode on and off.
TEST_F(OverlayCommands, RepliesInOrderAndSwitches) {
    // The loader's message holds a backslash and quotes to show that text is escaped. In the last
    // row the address 0x80012340 is reduced to its physical form 0x00012340 before it is probed.
    check({
        {"overlay_loader_status", "",
         "{\"id\":1,\"ok\":true,\"active\":0,\"registered\":0,\"regions_checked\":0,\"last_crc\":\"0x00000000\","
         "\"file_found\":0,\"cache_dir\":\"\",\"game_id\":\"\",\"last_msg\":\"fake \\\\ \\\"loader\\\"\",\"regions\":0,"},
        {"overlay_loader_status", "", "\"last_reval_crc\":\"0x00000000\",\"gen_fastpath\":0,"},
        {"overlay_loader_status", "", "\"irq_skip_nested\":0,\"image_warm_loaded\":0,\"image_warm_pending\":0}\n"},
        {"overlay_native_off", "", "{\"id\":1,\"ok\":true,\"native_exec\":0}\n"},
        {"overlay_native_on", "", "{\"id\":1,\"ok\":true,\"native_exec\":1}\n"},
        {"overlay_diff_on", "", "{\"id\":1,\"ok\":true,\"diff_mode\":1}\n"},
        {"overlay_shadow_dump", "", "{\"id\":1,\"ok\":true,\"shadow\":{\"diff_mode\":1,\"records\":[]}}\n"},
        {"overlay_diff_off", "", "{\"id\":1,\"ok\":true,\"diff_mode\":0}\n"},
        {"overlay_shadow_detail", "", "{\"id\":1,\"ok\":true,\"detail\":{\"captured\":0}}\n"},
        {"overlay_native_ring", "", "{\"id\":1,\"ok\":true,\"ring\":{\"recent\":[]}}\n"},
        {"overlay_candidates", "", "{\"id\":1,\"ok\":true,\"candidates\":[]}\n"},
        {"overlay_candidates", R"(,"pc":"80012340")", "{\"id\":1,\"ok\":true,\"candidates\":[]}\n"},
        {"overlay_candidates", R"(,"pc":"0x80012340","lazy":1)",
         "{\"id\":1,\"ok\":true,\"candidates\":{\"recovered_region\":\"0x80012340\",\"entries\":[]}}\n"},
        {"overlay_rescan", "", "{\"id\":1,\"ok\":true}\n"},
        {"overlay_static_entries", "",
         "{\"id\":1,\"ok\":false,\"error\":\"no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)\"}\n"},
        {"overlay_cps_probe", R"(,"addr":"0x80012340")",
         "{\"id\":1,\"ok\":true,\"probe_pc\":\"0x00012340\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,"
         "\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}\n"},
    });
    // The rescan reply holds nothing but ok, so the fake's counter is the evidence that the loader
    // was asked.
    EXPECT_EQ(g_fake.overlay_rescans, 1);
}

// Interrupt suppression and the event granularity: the rate limit's floor, the count read before it clears,
// and "conservative" spelled exactly.
TEST_F(OverlayCommands, SuppressionAndGranularity) {
    // A limit of 0 is raised to 1, while 7 passes unchanged. Setting a limit leaves suppression
    // on, as both replies show.
    check({
        {"overlay_irq_suppress_on", "", "{\"id\":1,\"ok\":true,\"irq_suppress\":1}\n"},
        {"overlay_irq_ratelimit", R"(,"n":0)", "{\"id\":1,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n"},
        {"overlay_irq_ratelimit", R"(,"n":7)", "{\"id\":1,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":7}\n"},
    });
    // The reply could merely echo the request; this shows that the loader received the 7.
    EXPECT_EQ(g_fake.overlay_irq_rate_limit, 7u);
    // Set just before the switch-off row, whose reply must carry this count. Clearing the counter
    // before reading it would make was_suppressed 0.
    g_fake.overlay_irq_suppressed = 42;
    // A missing mode is an error, but an unrecognised one is not: "Conservative" with a capital is
    // accepted and selects normal.
    check({
        {"overlay_irq_suppress_off", "", "{\"id\":1,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":42}\n"},
        {"overlay_native_event_granularity", "",
         "{\"id\":1,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n"},
        {"overlay_native_event_granularity", R"(,"mode":"conservative")",
         "{\"id\":1,\"ok\":true,\"event_granularity\":\"conservative\"}\n"},
        {"overlay_native_event_granularity", R"(,"mode":"Conservative")",
         "{\"id\":1,\"ok\":true,\"event_granularity\":\"normal\"}\n"},
    });
    EXPECT_EQ(g_fake.overlay_irq_suppress, 0);
    // The row with the capital letter came last, so the flag must have returned to 0 after the
    // conservative row.
    EXPECT_EQ(g_event_step_conservative, 0);
}

// A blocked address is kept in physical form, so 0x80012340 is listed as 0x00012340. The clear row
// sends no address and empties the list.
TEST_F(OverlayCommands, NativeBlockMasksAndClears) {
    check({
        {"overlay_native_block", R"(,"addr":"0x80012340")",
         "{\"id\":1,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00012340\"]}\n"},
        {"overlay_native_block", R"(,"clear":1)", "{\"id\":1,\"ok\":true,\"count\":0,\"hits\":0,\"blocked\":[]}\n"},
    });
}

// The probe file goes into the dump folder by plain name only; a refused name writes nothing.
TEST_F(OverlayCommands, ProbeFileNames) {
    // Without a path the default name is used. A refused name still answers ok true and echoes the
    // name, so a client has to look at entries, which is -1, to see that no file was written.
    check({
        {"overlay_fp_dump", "", "{\"id\":1,\"ok\":true,\"file\":\"overlay_fp.json\",\"entries\":0}\n"},
        {"overlay_fp_dump", R"(,"path":"../x")", "{\"id\":1,\"ok\":true,\"file\":\"../x\",\"entries\":-1}\n"},
        {"overlay_fp_dump", R"(,"path":"/tmp/x")", "{\"id\":1,\"ok\":true,\"file\":\"/tmp/x\",\"entries\":-1}\n"},
    });
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/dumps/overlay_fp.json"));
    // Seen from the dumps folder, "../x" would land here, one level up.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/x"));
}

// Capture and runtime compilation: a dump asks capture to commit and answers its table's rows; a run asks the
// active provider (started 0 when it has no request); the status record carries the compile job's own.
TEST_F(OverlayCommands, CaptureAndCompile) {
    // The number of rows the dump command must report as capture_entries.
    g_fake.capture_entries = 3;
    // What the fake provider answers to a request; the run command passes it on as started.
    g_fake.provider_started = 1;
    check({
        {"overlay_capture_dump", "", "{\"id\":1,\"ok\":true,\"capture_entries\":3}\n"},
        {"autocompile_run", "", "{\"id\":1,\"ok\":true,\"started\":1,\"backend\":\"gcc\"}\n"},
        {"autocompile_status", "",
         "{\"id\":1,\"ok\":true,\"autocapture_enabled\":0,\"triggers\":0,\"futile_skips\":0,\"backoff_mult\":1,"},
        {"autocompile_status", "", "\"gate\":\"disabled\","},
        {"autocompile_status", "", "\"compile\":{\"degraded\":0,\"configured\":1,\"state\":\"idle\",\"runs\":1}}\n"},
    });
    // The dump row asked for one commit, and the status rows added none.
    EXPECT_EQ(g_fake.capture_writes, 1);
    // Takes away the provider's request. The run command must then answer started 0, still with ok
    // true and the same backend name.
    g_fake.provider_has_request = false;
    check({{"autocompile_run", "", "{\"id\":1,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n"}});
    // Still 1 from the first run: the second did not reach the provider.
    EXPECT_EQ(g_fake.provider_requests, 1);
}

// The status record reads the scheduler's figures; "wedged" is an enabled scheduler with no sample for 30 s.
// data_shards switches the recorder only for 0 and 1.
TEST_F(OverlayCommands, AutocaptureFiguresAndDataShards) {
    // Without this, the long gap set below would not count as wedged.
    g_fake.autocap.enabled = 1;
    g_fake.autocap.triggers = 4;
    g_fake.autocap.backoff = 8;
    g_fake.autocap.futile = 3;
    // Above the 32-bit limit of 4294967295, so the figure has to stay 64 bits wide up to the
    // printed reply.
    g_fake.autocap.last_delta = 5000000000ull;
    g_fake.autocap.last_insns_delta = 123456;
    // One millisecond past the limit of 30000, the smallest value that reads as wedged.
    g_fake.autocap.ms_since_sample = 30001;
    g_fake.autocap.gate = "write-retry";
    // Reported in this order as capture_active, write_state, write_job_pending,
    // write_job_attempts, provider_pending and provider_attempts. The 2, 5 and 7 differ so that a
    // swap among those three shows.
    const uint32_t gates[6] = {1, 2, 1, 5, 1, 7};
    std::copy(gates, gates + 6, g_fake.autocap.gates);
    check({
        {"autocompile_status", "",
         "{\"id\":1,\"ok\":true,\"autocapture_enabled\":1,\"triggers\":4,\"futile_skips\":3,\"backoff_mult\":8,"
         "\"last_pressure\":5000000000,\"last_insns_pressure\":123456,\"autocapture\":{\"wedged\":1,"
         "\"gate\":\"write-retry\",\"ms_since_sample\":30001,\"capture_active\":1,\"write_state\":2,"
         "\"write_job_pending\":1,\"write_job_attempts\":5,\"provider_pending\":1,\"provider_attempts\":7},"},
    });
    // Exactly 30 s is not yet wedged: the comparison is strict.
    g_fake.autocap.ms_since_sample = 30000;
    check({{"autocompile_status", "", "\"wedged\":0,"}});
    // Without enable the command only reports. The row with 2 follows the one with 1, so the
    // recorder must still read as enabled there.
    check({
        {"data_shards", "", "{\"id\":1,\"ok\":true,\"enabled\":0,\"enters\":0,\"last_key\":\"0x00000000\"}\n"},
        {"data_shards", R"(,"enable":1)", "{\"id\":1,\"ok\":true,\"enabled\":1,"},
        {"data_shards", R"(,"enable":2)", "{\"id\":1,\"ok\":true,\"enabled\":1,"},
        {"data_shards", R"(,"enable":0)", "{\"id\":1,\"ok\":true,\"enabled\":0,"},
    });
}

// Marks pages in the written-page bitmap and expects one region for each run of neighbouring
// pages. A bit stands for a 4 KB page, so the 16 words cover 512 pages, the whole 2 MB of RAM.
TEST_F(OverlayCommands, OverlayDumpWritesEachRunOfWrittenPages) {
    const std::string dumps = folder_ + "/dumps";
    uint32_t words[16] = {};
    // Page 100 is address 0x64000, word 3, bit 4. It must be absent from the reply.
    words[100 / 32] |= 1u << (100 % 32);                   // below the start page
    // Page 160 is 160 * 4096 = 0xA0000, the first bit of word 5. The two neighbours must merge
    // into one region of 8192 bytes.
    words[160 / 32] |= 3u << (160 % 32);                   // pages 160 and 161
    // Pages 510 and 511, starting at 0x1FE000. No clear page follows them, so the run has to be
    // closed by the end of the bitmap.
    words[15] |= 3u << 30;                                 // the last two pages of RAM
    dirty_ram_set_bitmap_words(words, 16);
    // Files are named after the CRC of their bytes, so two runs with equal contents would share
    // one name. This byte marks the first run.
    memory_get_ram_ptr()[0xA0000] = 0x5A;
    const std::string reply = ask("overlay_dump", R"(,"dir":"ovl")");
    const std::string expected_start = "{\"id\":1,\"ok\":true,\"regions\":[{\"addr\":\"0x000A0000\",\"size\":8192,\"crc32\":\"0x";
    // Fatal on purpose: the CRC is cut out below at a fixed offset, which means nothing if the
    // reply starts differently.
    ASSERT_EQ(reply.rfind(expected_start, 0), 0u) << reply;
    EXPECT_NE(reply.find("{\"addr\":\"0x001FE000\",\"size\":8192,"), std::string::npos) << "a run to the end of RAM";
    // Two regions in all, so page 100 was left out.
    EXPECT_EQ(count_of(reply, "\"addr\""), 2u);
    // The eight hex digits that follow the "0x" at the end of the expected start.
    const std::string crc = reply.substr(expected_start.size(), 8);
    EXPECT_NE(reply.find("\"file\":\"ovl_" + crc + ".bin\""), std::string::npos) << reply;
    // The given dir becomes the front of the file name: the file lies directly in the dump folder,
    // not in a folder called ovl.
    EXPECT_EQ(std::filesystem::file_size(dumps + "/ovl_" + crc + ".bin"), 8192u);
    // A low bound inside a run cuts it: starting at 0x1FF000 leaves only the last page, 4096
    // bytes. The last row empties the bitmap before asking and gets an empty list, not an error.
    check({
        {"overlay_dump", R"(,"lo":"0x1FF000","dir":"ovl")", "{\"id\":1,\"ok\":true,\"regions\":[{\"addr\":\"0x001FF000\",\"size\":4096,"},
        {"overlay_dump", R"(,"dir":"a/b/c")", "{\"id\":1,\"ok\":false,\"error\":\"dir must be a plain name (no '/', no '..')\"}\n"},
        {"overlay_dump", R"(,"dir":"..")", "{\"id\":1,\"ok\":false,\"error\":\"dir must be a plain name"},
        {"overlay_dump", "", "{\"id\":1,\"ok\":true,\"regions\":[]}\n", [] { dirty_ram_set_bitmap_words(nullptr, 0); }},
    });
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/a"));
}
