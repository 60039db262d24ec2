// Status commands through the server: the active BIOS image against the loaded copy, the netplay front end,
// and the services around the emulation (options, translation, resident packs, mod counters, launch
// timings, CD-load transitions) over their fakes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/memory.h"
#include "debug_client.h"
#include "guest/psx_bios_backend.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// Checks the replies of the status commands as text, with requests going through the debug server.
// A test plants values in psx_bios_image or in the g_fake doubles, then sends one command with
// ask() or a table of them through check(). Table rows run in order and share g_fake, so what one
// row's function sets still holds for the rows after it. The fixture restores psx_bios_image, a
// global that outlives the test.
class StatusCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        // Copied after the base set-up and put back before the base tear-down, so the base class
        // sees the same image at both ends.
        saved_ = psx_bios_image;
    }
    void TearDown() override {
        psx_bios_image = saved_;
        DebugCommandTest::TearDown();
    }
    struct psx_bios_image saved_{};
};

}  // namespace

TEST_F(StatusCommands, BiosInfoComparesTheLoadedCopyAndNetplayIsOff) {
    const uint32_t loaded = memory_get_bios_checksum();
    char loaded_hex[16];
    snprintf(loaded_hex, sizeof loaded_hex, "%08X", loaded);
    // The null field is reported as an empty sha256, and the quotes in the id must come back
    // escaped. Adding 1 to the loaded sum gives a different value even when it wraps to 0.
    psx_bios_image = {0x500, 0x8000, 0x10, 0x30000, 0xBFC0ABCD, 524288, 0x37157331, loaded + 1, nullptr, "bios \"x\"", 1};
    struct Case {
        uint32_t image_wordsum;
        std::string tail;
    };
    char mismatched[16];
    snprintf(mismatched, sizeof mismatched, "%08X", loaded + 1);
    const Case k_cases[] = {
        {loaded + 1, std::string("\"image_wordsum\":\"") + mismatched + "\",\"loaded_wordsum\":\"" + loaded_hex +
                         "\",\"match\":0}\n"},
        {loaded, std::string("\"image_wordsum\":\"") + loaded_hex + "\",\"loaded_wordsum\":\"" + loaded_hex +
                     "\",\"match\":1}\n"},
    };
    for (const Case &c : k_cases) {
        psx_bios_image.image_wordsum = c.image_wordsum;
        std::string reply = ask("bios_info");
        EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"image_id\":\"bios \\\"x\\\"\",\"sha256\":\"\",\"crc32\":\"37157331\","
                         "\"size\":524288,\"bundled\":1,\"kbless_ram_lo\":\"0x500\",\"kbless_ram_hi\":\"0x8000\","
                         "\"kbless_rom_off\":\"0x10\",\"shell_entry_phys\":\"0x30000\",\"deliver_event_ret\":\"0xBFC0ABCD\"," +
                             c.tail);
    }
    std::string netplay = ask("netplay_status");
    EXPECT_NE(netplay.find("\"architecture\":\"off\",\"max_players\":0,"), std::string::npos) << netplay;
    // One array around both replies lets a single parse check them; the newline that ends a reply
    // is white space to JSON.
    EXPECT_TRUE(is_json("[" + ask("bios_info") + "," + netplay + "]"));
}

TEST_F(StatusCommands, ServicesAroundTheEmulation) {
    std::string many_fields(5000, ' ');
    // The reply drops the quotes, backslash and newline of the second name, leaving "say hi", and
    // cuts the 120 letters of the third to 94.
    g_fake.mod_counter_names = {"plain", "say \"hi\"\\\n", std::string(120, 'n')};
    g_fake.mod_counter_totals = {1, 2, 3};
    g_fake.mod_counter_overflow = 7;
    // 300 records against a capacity of 256 lose the first 44, so the oldest left has seq 45. Its
    // i is 44 and its stage 44 % 4 - 1 = -1, reported as "unknown"; the last has i = 299 and stage
    // 2, reported as "commit".
    for (uint64_t i = 0; i < 300; ++i) {
        HostLaunchTimingRecord r{};
        r.seq = i + 1;
        r.stage = (int32_t)(i % 4) - 1;
        snprintf(r.detail1, sizeof r.detail1, "pack \"%llu\"", (unsigned long long)i);
        g_fake.launch_timings.push_back(r);
    }
    // The last transition has i = 599, hence the expected host_ms of 16 * 599 = 9584. A count of 0
    // still returns that one entry, and the clamp to 512 makes the list start at 600 - 512 = 88.
    for (uint32_t i = 0; i < 600; ++i) g_fake.load_transitions.push_back({i, 16 * i, (uint16_t)i, 1, (uint8_t)(i & 1), 0, {}});
    // The expected text may be just a part of the reply, as in the mod_counters row. A row's
    // function runs before its command is sent.
    check({
        {"game_options", "", "{\"id\":1,\"ok\":true,\"go\":{\"count\":0,\"fields\":[]}}\n", {}},
        // A text longer than the first buffer comes whole.
        {"game_options", "", "{\"id\":1,\"ok\":true,\"go\":{\"count\":1,\"pad\":\"" + many_fields + "\"}}\n",
         [&] { g_fake.game_options_json = "{\"count\":1,\"pad\":\"" + many_fields + "\"}"; }},
        {"xlate", "", "{\"id\":1,\"ok\":true,\"xlate\":{\"view\":\"stats\"}}\n", {}},
        {"xlate", R"(,"sub":"todo")", "{\"id\":1,\"ok\":true,\"xlate\":null}\n", [] { g_fake.xlate_result = -1; }},
        {"resident_status", "", "{\"id\":1,\"ok\":true,\"packs\":[]}\n", {}},
        {"resident_status", "", "{\"id\":1,\"ok\":false,\"error\":\"resident status too large\"}\n",
         [] { g_fake.resident_status_json = "[\"" + std::string(4u << 20, 'x') + "\"]"; }},
        {"resident_events", R"(,"count":0)", "{\"id\":1,\"ok\":false,\"error\":\"count must be positive\"}\n", {}},
        {"resident_events", R"(,"frame_lo":-4,"count":9)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":4096,\"entries\":[]}\n", {}},
        {"mod_counters", "",
         "\"counters\":[{\"name\":\"plain\",\"count\":1,\"last_frame\":100},{\"name\":\"say hi\",\"count\":2,"
         "\"last_frame\":101},{\"name\":\"" + std::string(94, 'n') + "\",\"count\":3,\"last_frame\":102}],\"overflow\":7}\n",
         {}},
        {"host_launch_timings", R"(,"count":1000)",
         "{\"id\":1,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":256,"
         "\"total\":300,\"overwritten\":44,\"entries\":[{\"seq\":45,\"scope_id\":0,\"parent_id\":0,"
         "\"stage\":\"unknown\",\"start_us\":0,\"duration_us\":0,\"ok\":0,\"package\":\"pack \\\"44\\\"\","
         "\"feature\":\"\",\"labels_truncated\":0},{\"seq\":46,",
         {}},
        {"host_launch_timings", R"(,"count":2)", "{\"seq\":300,\"scope_id\":0,\"parent_id\":0,\"stage\":\"commit\",", {}},
        {"load_transitions", R"(,"count":0)",
         "{\"id\":1,\"ok\":true,\"total\":600,\"edges\":[{\"seq\":599,\"frame\":599,\"host_ms\":9584,\"read\":1,"
         "\"load\":1,\"turbo\":0,\"load_run\":599}]}\n",
         {}},
        // Of the newest 600 asked (clamped to 512) the ring keeps them all.
        {"load_transitions", R"(,"count":600)", "\"total\":600,\"edges\":[{\"seq\":88,", {}},
    });
    // The fakes keep the arguments they were given. The resident values come from the request with
    // frame_lo -4 and count 9.
    EXPECT_EQ(g_fake.xlate_sub, "todo");
    EXPECT_EQ(g_fake.resident_frame_lo, 0u) << "a negative low bound is 0";
    EXPECT_EQ(g_fake.resident_frame_hi, UINT64_MAX) << "no high bound";
    EXPECT_EQ(g_fake.resident_max_entries, 9u);
    // With no count in the request, 128 of the 600 entries come back, counted by the text that
    // opens an entry.
    EXPECT_EQ(count_of(ask("load_transitions"), "{\"seq\""), 128u);
}
