// CD-ROM drive and DMA controller commands through the server: the ring windows, the knobs, the disc roster
// and the DMA state, over the fake drive's rings and the real DMA module.
#include <gtest/gtest.h>

#include <string>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// State is planted in the fake drive's rings or produced by real DMA register writes, then read
// back as JSON text and compared, mostly by fragments. The fake and the DMA module are shared by
// the commands of a test, so their order matters: a clear, a new rate or a disc selection shows in
// the replies after it. The ring tests write more entries than a ring keeps, to pin which sequence
// numbers survive and from which end a listing starts.
class CdromCommands : public DebugCommandTest {
protected:
    // One CD-ROM DMA transfer of a single word, which closes one history entry.
    void cdrom_transfer(uint32_t word) {
        // The word must be queued before the control write below starts the channel, or the
        // transfer would find no data for it.
        g_fake.cdrom_dma_words.push_back(word);
        psx_write_word(0x1F8010B0, 0x80010000);
        psx_write_word(0x1F8010B4, 0);
        // Writing channel 3's control register with its start and trigger bits set begins the
        // transfer, so the address and block registers are written first.
        psx_write_word(0x1F8010B8, 0x11000000);
        // Lets emulated time pass so that the transfer can complete and its history entry close
        // before the next one is started.
        psx_advance_cycles(4);
    }
};

}  // namespace

// Every command of the family answers one valid JSON line; the cases pin its edge cases.
TEST_F(CdromCommands, EveryCommandAnswersAndKeepsItsBounds) {
    // Frames equal sequence numbers here, so a window from frame 0 to frame 0 must match one
    // record. It also shows that a frame_hi of 0 is a real bound and not taken as "no limit".
    for (uint32_t frame = 0; frame < 3; ++frame) {
        CdromCommandRecord command{};
        command.frame = frame;
        command.kind = 'C';
        command.command = 0x06;
        command.param_count = 200;  // listed as at most 16 bytes
        command.response_count = 1;
        command.response[0] = 0x22;
        fake_cdrom_command_add(command);
    }
    // The sector is 2340 bytes long, so the last valid offset is 2339: a dump from there with a
    // length of 99999 is cut to 1 byte. An offset of 5000 gives length 0, and an offset of -3 is
    // raised to 0.
    g_fake.cdrom_last_sector.assign(2340, 0xAB);
    g_fake.cdrom_last_info.last_sector_lba = 150;
    g_fake.cdrom_last_info.last_sector_size = 2340;
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The last argument comes back as the lba in cd_read_log, and the address is listed without
    // its segment bits: 0x80010000 reads 0x00010000.
    ASSERT_TRUE(dma_host_cdrom_write(0x80010000, data, 8, 70));
    ASSERT_TRUE(dma_host_cdrom_write(0x80010008, data, 8, 120));

    // The rows run in order and build on each other. The rate of 10000 is capped at 4096, and
    // cdrom_bursts later reports that same 4096. The history is listed before it is cleared and
    // must be empty after. In cd_read_log the count is taken before the lba filter, so bounds of
    // 100 to 50 still answer a count of 2 with no entries. A max_entries of 0 means none, whereas
    // a count of 0 in cdrom_command_history still lists one.
    check({
        {"cdrom_trace_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"cdrom_trace_dump", "", "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n"},
        {"cdrom_state", "", "\"last_sector\":{\"lba\":0,"},
        {"cdrom_sector_dump", R"(,"offset":5000)", "\"offset\":5000,\"len\":0,\"hex\":\"\"}"},
        {"cdrom_sector_dump", R"(,"offset":-3,"len":2)", "\"last\":{\"lba\":150,\"size\":2340,\"frame\":0,\"mode\":\"0x00\","
                                                       "\"have_raw\":0},\"offset\":0,\"len\":2,\"hex\":\"abab\"}"},
        {"cdrom_sector_dump", R"(,"offset":2339,"len":99999)", "\"offset\":2339,\"len\":1,\"hex\":\"ab\"}"},
        {"cdrom_instant_rate", R"(,"n":0)", "\"instant_max_per_frame\":16}"},
        {"cdrom_instant_rate", R"(,"n":-5)", "\"instant_max_per_frame\":16}"},
        {"cdrom_instant_rate", R"(,"n":10000)", "\"instant_max_per_frame\":4096}"},
        {"cdrom_command_history", R"(,"count":0)", "\"entries\":[{\"seq\":2,\"cycle\":0,\"frame\":2,\"kind\":\"exec\","
                                                   "\"cmd\":\"0x06\",\"param_count\":200,\"params\":[\"0x00\","},
        {"cdrom_command_history", R"(,"count":0)", "\"response\":[\"0x22\"]}],\"emitted\":1}"},
        {"cdrom_command_history", R"(,"frame_lo":0,"frame_hi":0)", "\"emitted\":1}"},
        {"cdrom_command_history_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"cdrom_command_history", "", "\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}"},
        {"cdrom_sector_history", "", "\"entries\":[],\"emitted\":0}"},
        {"cdrom_sector_history_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"cdrom_timing", R"(,"reset":1)", "{\"id\":1,\"ok\":true,\"records\":0}\n"},
        {"cdrom_timing_dump", "", "{\"id\":1,\"ok\":true,\"total\":0,\"entries\":[]}\n"},
        {"cdrom_bursts", "", "\"total\":0,\"instant_max_per_frame\":4096,\"bursts\":[]}"},
        {"warm_cd_route", R"(,"enable":1)", "{\"id\":1,\"ok\":true,\"enabled\":1}\n"},
        {"warm_cd_route", R"(,"enable":7)", "{\"id\":1,\"ok\":true,\"enabled\":1}\n"},
        {"cd_overwrite", "", "\"overwrites\":0,"},
        {"cd_read_log", "", "\"total\":2,\"count\":2,\"entries\":[{\"lba\":70,\"dest\":\"0x00010000\",\"size\":8},"
                            "{\"lba\":120,"},
        {"cd_read_log", R"(,"lba_lo":100,"lba_hi":50)", "\"total\":2,\"count\":2,\"entries\":[]}"},
        {"cd_read_log", R"(,"lba_lo":100)", "\"entries\":[{\"lba\":120,"},
        {"cd_read_log", R"(,"tail":1,"max_entries":0)", "\"count\":1,\"entries\":[]}"},
        {"cd_reinsert", "", "{\"id\":1,\"ok\":true,\"has_disc\":true}\n"},
        {"disc_select", "", "{\"id\":1,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n"},
        {"dma_trace_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"dma_trace_dump", "", "\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}"},
        {"dma_cdrom_history", "", "\"entries\":[],\"emitted\":0}"},
        {"dma_hold_stats", "", "\"count\":0,\"held_cycles\":0,"},
        {"dma_hold_ring", "", "{\"id\":1,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n"},
        {"dma_state", "", "\"gpu_ot_cancels\":[]}"},
    });
    // Only the cdrom_timing row asks for a reset, so the dump that follows it must not cause a
    // second one.
    EXPECT_EQ(g_fake.cdrom_timing_resets, 1);
    EXPECT_EQ(g_fake.cdrom_reinserts, 1);
    std::string listed = ask("cdrom_command_history");  // cleared above
    EXPECT_EQ(count_of(listed, "\"seq\":"), 0u);
}

TEST_F(CdromCommands, RingDumpsWalkTheirWindowsAndSkipOverwrittenEntries) {
    // The drive trace wrapped: 65536 + 10 written, the first 10 overwritten.
    for (uint32_t i = 0; i < k_cdrom_trace_entries + 10; ++i) {
        CdromTraceEntry entry{};
        entry.code = i % 2 ? 'W' : '?';
        entry.frame = i;
        fake_cdrom_trace_add(entry);
    }
    std::string trace = ask("cdrom_trace_dump", R"(,"count":2)");
    EXPECT_NE(trace.find("\"total\":65546,\"oldest\":10,\"entries\":[{\"seq\":65544,\"kind\":\"unknown\","),
              std::string::npos);
    EXPECT_NE(trace.find("{\"seq\":65545,\"kind\":\"write\","), std::string::npos);
    EXPECT_NE(trace.find("],\"emitted\":2}"), std::string::npos);
    // A window of frames over the whole ring, oldest first.
    trace = ask("cdrom_trace_dump", R"(,"count":99999999,"frame_lo":"0x0","frame_hi":11)");
    EXPECT_NE(trace.find("\"entries\":[{\"seq\":10,"), std::string::npos);
    EXPECT_NE(trace.find("\"emitted\":2}"), std::string::npos);
    EXPECT_TRUE(is_json(trace));

    // Sector history: newest first, by lba as hex text.
    for (int32_t lba : {0x10, 0x20, 0x10}) {
        CdromSectorRecord sector{};
        sector.lba = lba;
        sector.bytes_kept = 3;
        sector.bytes[0] = 0xDE;
        sector.bytes[1] = 0xAD;
        sector.bytes[2] = 0x01;
        fake_cdrom_sector_add(sector);
    }
    std::string sectors = ask("cdrom_sector_history", R"(,"lba":"0x10")");
    EXPECT_EQ(count_of(sectors, "\"seq\":"), 2u) << sectors;
    EXPECT_NE(sectors.find("\"entries\":[{\"seq\":2,\"lba\":16,"), std::string::npos);
    EXPECT_NE(sectors.find("\"bytes_len\":3,\"hex\":\"dead01\"}"), std::string::npos);

    // Read timing: the tail of a ring that wrapped, lba bounds inclusive.
    for (uint32_t i = 0; i < k_cdrom_timing_entries + 4; ++i) {
        CdromTimingRecord timing{};
        timing.lba = (int32_t)i;
        // Bits 0 and 5 are set, so the first and the last of the six listed flags read 1 and the
        // four between them 0.
        timing.flags = 0x21;
        fake_cdrom_timing_add(timing);
    }
    // The tail is taken before the lba bound applies: the last three records are 4097 to 4099, and
    // the bound then leaves 4098 and 4099.
    std::string timing = ask("cdrom_timing_dump", R"(,"tail":3,"lba_lo":4098)");
    EXPECT_NE(timing.find("\"total\":4100,\"entries\":[{\"seq\":4098,\"lba\":4098,"), std::string::npos) << timing;
    EXPECT_NE(timing.find("\"data\":1,\"dma\":0,\"pended\":0,\"lost\":0,\"irq_armed\":0,\"intc_seen\":1}"),
              std::string::npos);
    EXPECT_EQ(count_of(timing, "\"seq\":"), 2u);

    // Bursts: newest first, frames counted inclusively.
    g_fake.cdrom_bursts = {{10, 19, 1000, 1250, 40, 4, 2}, {50, 50, 2000, 2000, 1, 1, 0}};
    g_fake.cdrom_burst_total = 2;
    std::string bursts = ask("cdrom_bursts", R"(,"count":1)");
    EXPECT_NE(bursts.find("\"bursts\":[{\"start_frame\":50,\"end_frame\":50,\"frames\":1,\"ms\":0,"), std::string::npos);
    EXPECT_EQ(count_of(bursts, "start_frame"), 1u);
    EXPECT_NE(ask("cdrom_bursts").find("{\"start_frame\":10,\"end_frame\":19,\"frames\":10,\"ms\":250,\"sectors\":40,"
                                       "\"rate\":4,\"divisor\":2}]}"),
              std::string::npos);
}

TEST_F(CdromCommands, DiscSelectAnswersTheRoster) {
    // The quotes in the second path must come back escaped, or the reply would not be valid JSON.
    g_fake.cdrom_roster = {"/discs/one.cue", "/discs/\"two\".cue"};
    g_fake.cdrom_selected = 1;
    struct Case {
        const char *extra;
        const char *expected;
        int selected_after;
    };
    const std::string roster = "\"discs\":[\"/discs/one.cue\",\"/discs/\\\"two\\\".cue\"],\"has_disc\":true,"
                               "\"sectors\":333000,\"tracks\":1}\n";
    // Disc numbers start at 1, so 2 is the last valid one. The rows share the drive: the second
    // moves the selection to 2, and the refused 3 must leave it there while still answering the
    // whole roster.
    const Case k_cases[] = {
        {"", "{\"id\":1,\"ok\":true,\"count\":2,\"selected\":1,", 1},
        {R"(,"n":2)", "{\"id\":1,\"ok\":true,\"count\":2,\"selected\":2,", 2},
        {R"(,"n":3)", "{\"id\":1,\"ok\":false,\"count\":2,\"selected\":2,", 2},
    };
    for (const Case &c : k_cases) {
        std::string reply = ask("disc_select", c.extra);
        EXPECT_EQ(reply, c.expected + roster) << c.extra;
        EXPECT_EQ(g_fake.cdrom_selected, c.selected_after) << c.extra;
    }
    EXPECT_TRUE(is_json(ask("disc_select")));
}

TEST_F(CdromCommands, DmaStateTraceAndCdromHistory) {
    dma_write(0x1F8010F0, 0x08888888);
    dma_write(0x1F8010F4, 0x00008000);  // force bit: the master flag reads set
    psx_write_word(0x1F801090, 0x80012340);
    std::string state = ask("dma_state");
    EXPECT_NE(state.find("\"dpcr\":\"0x08888888\",\"dicr\":\"0x80008000\",\"channels\":[{\"ch\":0,"), std::string::npos)
        << state;
    EXPECT_NE(state.find("{\"ch\":1,\"madr\":\"0x80012340\","), std::string::npos) << state;
    EXPECT_EQ(count_of(state, "\"ch\":"), 7u);
    EXPECT_TRUE(is_json(state));
    // The newest entry is the address write to channel 1 above, which still records the interrupt
    // register as it stood after that write.
    std::string trace = ask("dma_trace_dump", R"(,"count":1)");
    EXPECT_NE(trace.find("\"kind\":\"write\",\"ch\":"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"dicr_after\":\"0x80008000\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"emitted\":1}"), std::string::npos);

    // 20000 transfers: the history keeps the last 8192; newest 1 with count 10 answers the last ten.
    g_fake.cdrom_sector_words = 1;
    // The word carries the transfer's number: the last one is 19999, or 0x4E1F, so it lists as
    // 0xCD004E1F. The oldest kept is 20000 - 8192 = 11808.
    for (uint32_t i = 0; i < 20000; ++i) cdrom_transfer(0xCD000000 + i);
    std::string history = ask("dma_cdrom_history", R"(,"newest":1,"count":10)");
    EXPECT_NE(history.find("\"total\":20000,\"oldest\":11808,\"entries\":[{\"seq\":19990,"), std::string::npos)
        << history.substr(0, 400);
    EXPECT_NE(history.find("{\"seq\":19999,"), std::string::npos);
    EXPECT_NE(history.find("\"first_words\":[\"0xCD004E1F\"],\"last_words\":[\"0xCD004E1F\"]}],\"emitted\":10}"),
              std::string::npos)
        << history.substr(history.size() - 300);
    EXPECT_TRUE(is_json(history));
    // Without newest the same count starts at the other end of the ring. With newest it picks the
    // last ten, but both forms list in ascending order.
    history = ask("dma_cdrom_history", R"(,"count":2)");
    EXPECT_NE(history.find("\"entries\":[{\"seq\":11808,"), std::string::npos) << "oldest kept first";
    EXPECT_EQ(count_of(history, "\"seq\":"), 2u);
}
