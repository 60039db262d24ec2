// Probe and watchpoint commands through the server: the pc probe's presets and list, the cycle watch,
// byte watchpoints, the read-trace ranges, the empty register traces and the boundary probe's watch list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/host_frame_count.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug_client.h"

namespace {

// Adds to the server fixture the removal of the start settings. Environment variables belong to
// the whole process, so those set by one test would otherwise arm the probes of a server started
// for a later one.
class ProbeCommands : public DebugCommandTest {
protected:
    void TearDown() override {
        for (const char *name : {"PSX_QZ_INTRO_PROBE", "PSX_PC_PROBE", "PSX_CYC_WATCH", "PSX_CYC_WATCH_N"}) unsetenv(name);
        DebugCommandTest::TearDown();
    }
};

}  // namespace

// Each arm command replaces the list before it rather than adding to it, and the clear row returns
// the probe to its unarmed state. The cycle watch is then taken through the same steps: refuse,
// arm, dump, clear.
TEST_F(ProbeCommands, PcProbeListsAndTheCycleWatch) {
    std::string twenty;
    // Twenty decimal addresses, the first being 2147549188, separated in turn by a comma with a
    // space and by a tab. The constant is unsigned, so the numbers do not come out negative. The
    // probe keeps 16 of them.
    for (int i = 1; i <= 20; ++i) twenty += std::to_string(0x80010000 + 4 * i) + (i % 2 ? ", " : "\t");
    // Limits are applied silently, and the reply tells what was used: 100 samples become 64, a
    // watch of 5000 hits becomes 1024, and one of 0 becomes 1. A watch whose end is 0 covers no
    // region. Addresses keep the form they were given in, with the masked one beside it:
    // 0xA0010000 has the physical address 0x00010000.
    check({
        {"pc_probe_arm", "", "{\"id\":1,\"ok\":false,\"error\":\"pc_probe_arm needs pcs=... and/or qz_intro=1..5\"}\n"},
        {"pc_probe_dump", "", "{\"id\":1,\"ok\":true,\"armed\":0,\"n_pcs\":0,\"sample_max\":32,\"samples_n\":0,\"slots\":[\n],\"samples\":[\n]}\n"},
        // The default preset: 0x80044580 first, masked to a physical address.
        {"pc_probe_arm", R"(,"qz_intro":1,"n":100)", "{\"id\":1,\"ok\":true,\"armed\":1,\"n_pcs\":9,\"sample_max\":64,\"qz_intro\":1}\n"},
        {"pc_probe_dump", "", "\"slots\":[\n{\"pc\":\"0x00044580\",\"count\":0,"},
        // Preset 2 then a list repeating one of its addresses and a zero.
        {"pc_probe_arm", R"(,"qz_intro":2,"pcs":"0x80044580,0,0x1F801070")", "\"n_pcs\":9,\"sample_max\":32,\"qz_intro\":2}\n"},
        {"pc_probe_dump", "", "{\"pc\":\"0x1F801070\","},
        {"pc_probe_arm", ",\"pcs\":\"" + twenty + "\"", "\"n_pcs\":16,"},
        {"pc_probe_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"pc_probe_dump", "", "\"armed\":0,\"n_pcs\":0,"},
        {"cyc_watch", R"(,"end":"0x80010100")", "{\"id\":1,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n"},
        {"cyc_watch", R"(,"pc":"0x80010000","end":0,"n":5000)",
         "{\"id\":1,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\","
         "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1024}\n"},
        {"cyc_watch", R"(,"pc":"0xA0010000","end":"0x80010100","n":0)", "\"end_phys\":\"0x00010100\",\"region\":1,\"max_hits\":1}\n"},
        {"cyc_watch_dump", "",
         "{\"id\":1,\"ok\":true,\"anchor\":\"0xA0010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x80010100\","
         "\"end_phys\":\"0x00010100\",\"region\":1,\"armed\":1,\"max_hits\":1,\"hits\":0,\"entries\":[\n]}\n"},
        {"cyc_watch_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"cyc_watch_dump", "", "\"anchor\":\"0x00000000\",\"anchor_phys\":\"0x00000000\",\"end\":\"0x00000000\","
                               "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,"},
    });
}

// The probes can also be armed from the environment. The same caps and address masks apply as for
// the commands.
TEST_F(ProbeCommands, StartSettings) {
    setenv("PSX_QZ_INTRO_PROBE", "5", 1);
    // Separated by a space here. The preset's addresses come first in the list, and these follow
    // them.
    setenv("PSX_PC_PROBE", "0x80010000 0x80010004", 1);
    // The anchor and the end in one value, joined by a dash.
    setenv("PSX_CYC_WATCH", "0x80020000-0x80020040", 1);
    // Above the cap, so the dump reports 1024.
    setenv("PSX_CYC_WATCH_N", "2000", 1);
    // The settings are read as the server starts, so they have to be in place before this call.
    restart();
    check({
        {"pc_probe_dump", "", "{\"id\":1,\"ok\":true,\"armed\":1,\"n_pcs\":10,\"sample_max\":48,\"samples_n\":0,\"slots\":[\n"
                              "{\"pc\":\"0x0006AAF0\","},
        {"pc_probe_dump", "", "{\"pc\":\"0x00010004\","},
        {"cyc_watch_dump", "", "\"anchor\":\"0x80020000\",\"anchor_phys\":\"0x00020000\",\"end\":\"0x80020040\","
                               "\"end_phys\":\"0x00020040\",\"region\":1,\"armed\":1,\"max_hits\":1024,"},
    });
}

// Covers the slot tables and the replies of the two register traces while these are still empty.
TEST_F(ProbeCommands, WatchpointsAndRegisterTraces) {
    const std::string ok = "{\"id\":1,\"ok\":true}\n";
    // Watching one address twice takes two slots, as there is no check for duplicates. Two
    // read-trace ranges exist from the start, so the first one armed gets slot 2. Its low bound
    // 0xBF801100 is masked to 0x1F801100, and it is taken although its high bound lies below that.
    check({
        {"watch", "", "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {"watch", R"(,"addr":"0x80001000")", "{\"id\":1,\"ok\":true,\"slot\":0,\"addr\":\"0x80001000\"}\n"},
        {"watch", R"(,"addr":"0x80001000")", "{\"id\":1,\"ok\":true,\"slot\":1,\"addr\":\"0x80001000\"}\n"},
        {"unwatch", R"(,"addr":"0x80001000")", ok},
        // The lower slot was freed: it is the next one taken.
        {"watch", R"(,"addr":"0x80002000")", "{\"id\":1,\"ok\":true,\"slot\":0,\"addr\":\"0x80002000\"}\n"},
        {"unwatch", R"(,"addr":"0x80003000")", "{\"id\":1,\"ok\":false,\"error\":\"watchpoint not found\"}\n"},
        {"unwatch", "", "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {"rtrace_ranges", "",
         "{\"id\":1,\"ok\":true,\"count\":2,\"ranges\":[\n{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
         "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n"},
        {"rtrace_arm", R"(,"hi":"0x10")", "{\"id\":1,\"ok\":false,\"error\":\"missing lo\"}\n"},
        {"rtrace_arm", R"(,"lo":"0xBF801100","hi":"0x1F801000")",
         "{\"id\":1,\"ok\":true,\"slot\":2,\"lo\":\"0x1F801100\",\"hi\":\"0x1F801000\"}\n"},
        {"rtrace_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":3}\n"},
        {"rtrace_dump", R"(,"addr":"0x1F801800","count":300000)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"mmio_dump", R"(,"newest":1)", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"rtrace_clear", "", ok},
        {"mmio_clear", "", ok},
    });
    // At most two of the eight slots are taken by now, so seven calls fill the table whichever of
    // them are still in use.
    for (int i = 0; i < 7; ++i) ask("watch", R"(,"addr":"0x80004000")");
    // Three ranges are armed, and five more make eight, which fills the table.
    for (int i = 0; i < 5; ++i) ask("rtrace_arm", R"(,"lo":"0x10","hi":"0x20")");
    // The second row has no lo, yet the answer is that the table is full: that check comes before
    // the one on the arguments.
    check({
        {"watch", R"(,"addr":"0x80004000")", "{\"id\":1,\"ok\":false,\"error\":\"all watchpoint slots full (max 8)\"}\n"},
        {"rtrace_arm", "", "{\"id\":1,\"ok\":false,\"error\":\"max ranges reached\"}\n"},
    });
}

// While the server runs, the I/O window's reads of the armed ranges go to the register-read trace and its
// writes to them to the device-register trace, with the context of the access; others are not recorded.
TEST_F(ProbeCommands, RegisterTracesRecordTheArmedRanges) {
    // Empties both traces, since the rows below name exact sequence numbers starting at 0.
    ask("rtrace_clear");
    ask("mmio_clear");
    // Each register holds 0x900 plus its number, so the reply shows which one was read: ra is
    // register 31 and gives 0x91F, a0 is register 4 and gives 0x904. Register 0 is skipped because
    // it is fixed at zero on this processor.
    for (uint32_t r = 1; r < 32; ++r) ctx_.gpr[r] = 0x900 + r;
    // Three different addresses for the three code positions in a record: this one is cpu_pc, the
    // next is func, and the last store is pc.
    ctx_.pc = 0x80010000;
    g_debug_current_func_addr = 0x80011000;
    g_debug_last_store_pc = 0x80011008;
    // Copied into the records that follow, so the frame filters below can separate the two halves
    // of the test.
    s_frame_count = 5;
    // A write, so it becomes entry 0 of the device trace. The value is also what the read records
    // give as i_mask.
    psx_write_word(0x1F801074, 0x0D);  // I_MASK: armed by default
    psx_read_word(0x1F801814);         // GPUSTAT: not armed
    // Entry 0 of the read trace, filed under the masked address 0x1F801070.
    psx_read_word(0xBF801070);         // I_STAT through KSEG1
    s_frame_count = 6;
    // A half-word write, recorded with a width of 2 where the first write has 4.
    psx_write_half(0x1F801070, 0);
    // Read entries 1 to 3. Three are needed so that a count of 2 has something to leave out.
    for (int i = 0; i < 3; ++i) psx_read_word(0x1F801074);
    // The same register was read above without leaving an entry; once this range is armed, the
    // next read of it becomes entry 4.
    ask("rtrace_arm", R"(,"lo":"0x1F801810","hi":"0x1F801818")");
    psx_read_word(0x1F801814);
    // The total of 5 reads is 1 + 3 + 1. A count takes the oldest matches unless newest is set: 1
    // gives seq 0, or seq 4 with newest. The address filter is applied before the count, so two
    // entries for 0x1F801074 are seq 1 and 2. Clearing the read trace leaves both entries of the
    // device trace in place.
    check({
        {"rtrace_stats", "", "\"total\":5,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":4,\"ranges\":3}\n"},
        {"rtrace_dump", R"(,"count":1)",
         "{\"id\":1,\"ok\":true,\"total\":5,\"available\":5,\"entries\":[{\"seq\":0,\"addr\":\"0x1F801070\","},
        {"rtrace_dump", R"(,"count":1)",
         "\"func\":\"0x80011000\",\"pc\":\"0x80011008\",\"cpu_pc\":\"0x80010000\",\"ra\":\"0x0000091F\","
         "\"sp\":\"0x0000091D\",\"a0\":\"0x00000904\",\"a1\":\"0x00000905\",\"a2\":\"0x00000906\",\"a3\":\"0x00000907\","},
        {"rtrace_dump", R"(,"count":1)", "\"i_mask\":\"0x0000000D\",\"frame\":5,\"w\":4}],\"emitted\":1}\n"},
        {"rtrace_dump", R"(,"count":1,"newest":1)", "[{\"seq\":4,\"addr\":\"0x1F801814\","},
        {"rtrace_dump", R"(,"addr":"0x1F801074","count":2)", "[{\"seq\":1,"},
        {"rtrace_dump", R"(,"addr":"0x1F801074","count":2)", "},{\"seq\":2,"},
        {"rtrace_dump", R"(,"addr":"0x1F801074","count":2)", "\"emitted\":2}\n"},
        {"rtrace_dump", R"(,"frame_lo":7)", "\"entries\":[],\"emitted\":0}\n"},
        {"mmio_dump", "", "[{\"seq\":0,\"addr\":\"0x1F801074\",\"val\":\"0x0000000D\","},
        {"mmio_dump", R"(,"frame_hi":5)", "\"frame\":5,\"w\":4}],\"emitted\":1}\n"},
        {"mmio_dump", R"(,"frame_lo":6)", "\"val\":\"0x00000000\","},
        {"mmio_dump", R"(,"frame_lo":6)", "\"frame\":6,\"w\":2}],\"emitted\":1}\n"},
        {"rtrace_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"rtrace_stats", "", "\"total\":0,"},
        {"mmio_dump", "", "\"total\":2,"},
    });
    // Stops the server so that the next read takes place with none running; after the restart the
    // total must still be 0.
    debug_server_shutdown();
    psx_read_word(0x1F801070);
    restart();
    check({{"rtrace_stats", "", "\"total\":0,"}});
}

// Leaving out targets reports the present watch list unchanged, whereas an empty targets string
// clears it.
TEST_F(ProbeCommands, BoundaryProbe) {
    // The end of the reply whenever the watch list is empty. It begins with a comma and closes the
    // object, so the rows can append it to their own text.
    const std::string none = ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what the "
                             "game calls; pass targets=0x... to watch\"}\n";
    check({
        {"xprobe_watch", "", "{\"id\":1,\"ok\":true,\"count\":0,\"watching\":[]" + none},
        {"xprobe_watch", R"(,"targets":"0x80010000,0x80020000")",
         "{\"id\":1,\"ok\":true,\"count\":2,\"watching\":[\"0x80010000\",\"0x80020000\"]}\n"},
        {"xprobe_watch", "", "\"count\":2,"},
        {"xprobe_watch", R"(,"targets":"")", "{\"id\":1,\"ok\":true,\"count\":0,\"watching\":[]" + none},
        {"xprobe_arm", R"(,"frame_trip":3,"warmup":100)", "{\"id\":1,\"ok\":true,\"frame_trip\":3,\"stk_kb\":0,\"warmup\":100}\n"},
        {"xprobe", "", "{\"id\":1,\"ok\":true,\"xprobe\":null}\n"},
    });
    // The arguments as they reached the probe: frame_trip, stk_kb and warmup. The middle one was
    // left out of the request and arrives as 0.
    EXPECT_EQ(g_fake.xprobe_arm, (std::vector<int>{3, 0, 100}));
}
