// Dispatch commands through the server: the unknown-dispatch log's tail and summary, the counters, and the
// fixed empty answers.
#include <gtest/gtest.h>

#include <string>

#include "core/bios_hle.h"
#include "debug_client.h"
#include "interp/fntrace.h"
#include "interp/interp_diag.h"
#include "tests/core/fakes/neighbours.h"

namespace {

class DispatchCommands : public DebugCommandTest {};

}  // namespace

TEST_F(DispatchCommands, UnknownDispatchTailAndSummary) {
    // Three distinct addresses occurring three, two and one times, so the counts in the summary
    // cannot be mistaken for one another.
    const uint32_t k_phys[] = {0x1000, 0x2000, 0x1000, 0x3000, 0x1000, 0x2000};
    // The address passed is the physical one with the top bit set; the log keeps both, but the
    // summary groups by the physical one.
    for (uint32_t phys : k_phys) psx_unknown_dispatch_record(0x80000000u | phys, phys, 0x80010008, 1, 2);
    // With a tail the reply lists single records, oldest first: the last two of six are numbers 4
    // and 5, that is 0x1000 and 0x2000. The unique count still covers the whole log.
    EXPECT_EQ(ask("unknown_dispatch_log", R"(,"tail":2)"),
              "{\"id\":1,\"ok\":true,\"total\":6,\"unique\":3,\"tail\":2,\"entries\":["
              "{\"seq\":4,\"addr\":\"0x80001000\",\"phys\":\"0x00001000\",\"ra\":\"0x80010008\",\"a0\":\"0x00000001\","
              "\"a1\":\"0x00000002\",\"frame\":0},"
              "{\"seq\":5,\"addr\":\"0x80002000\",\"phys\":\"0x00002000\",\"ra\":\"0x80010008\",\"a0\":\"0x00000001\","
              "\"a1\":\"0x00000002\",\"frame\":0}]}\n");
    const std::string summary = "{\"id\":1,\"ok\":true,\"total\":6,\"unique\":3,\"summary\":["
                                "{\"phys\":\"0x00001000\",\"count\":3},{\"phys\":\"0x00002000\",\"count\":2},"
                                "{\"phys\":\"0x00003000\",\"count\":1}]}\n";
    // Without a tail the same command answers with counts per address.
    EXPECT_EQ(ask("unknown_dispatch_log"), summary);
    // The summary rebuilt the table from the ring, which still holds all six: the same answer again.
    EXPECT_EQ(ask("unknown_dispatch_log"), summary);
    // Asked after two summaries, so a rebuild that counted the ring's records a second time would
    // show up as more than 6 misses.
    EXPECT_NE(ask("dispatch_stats").find("\"miss_total\":6,\"miss_unique\":3,"), std::string::npos);
}

TEST_F(DispatchCommands, FixedAnswersAreValidJson) {
    // These answers do not follow the request: asking dispatch_tail for 5 still gives a count of
    // 0. The line break inside its empty array belongs to the expected text.
    check({
        {"dispatch_tail", R"(,"count":5)", "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n"},
        {"chain_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"dispatch_check", R"(,"addr":"0x80010000")",
         "{\"id\":1,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n"},
    });
}

TEST_F(DispatchCommands, SegmentMissesAndKernelCalls) {
    // 5000 events are more than the 4096 one reply lists, so the largest tail starts at 5000 -
    // 4096 = 904. Event 4998 has pc 0x10000 + 4 * 4998 = 0x14E18, frame 2499 and, being even, kind
    // 0, shown as "game".
    for (uint32_t i = 0; i < 5000; ++i)
        g_fake.segment_misses.push_back(
            PsxSegmentMissEvent{i, 0x10000 + 4 * i, 0x80010000 + 4 * i, 0x80020000, 0x801FFF00, i / 2, i % 2});
    // The fake hands out the summary separately from the events, so unique is 2, the number of
    // these rows, although the events above have 5000 different pcs.
    g_fake.segment_summary = {{0x10000, 0x80010000, 7, 0}, {0xBFC01000, 0x9FC01000, 2, 1}};
    // The call ring outlives a test; records left in it would shift the sequence numbers expected
    // below.
    psx_hle_ring_clear();
    // Four calls leave three records. The second 0x13 raises the repeat count of record 0 to 2
    // even though 0x44 came in between, 0x44 is record 1 and 0x2F is record 2.
    for (uint32_t function : {0x13u, 0x44u, 0x13u, 0x2Fu}) {
        // The function number travels in register 9 and the first argument in register 4, while
        // 0xA0 passed to the dispatcher names the table.
        ctx_.gpr[9] = function;
        ctx_.gpr[4] = function == 0x2F ? 1 : 0;
        bios_hle_dispatch(&ctx_, 0xA0);  // logged, not emulated; the second 0x13 repeats the first
    }
    // Builds the piece of a record from vec to a0. Seven zeros are fixed, so a0 must be a single
    // digit to give eight.
    const auto hle = [](const char *function, int a0) {
        return std::string("\"vec\":\"0xA0\",\"fn\":\"0x") + function + "\",\"a0\":\"0x0000000" + std::to_string(a0) + "\",";
    };
    // A plain hle_dump gives just the header with the total; tail or fn brings the entries. A tail
    // of 2 out of 3 starts at record 1, so it holds 0x44 and 0x2F. The filter fn is decimal here,
    // 19 being 0x13, and a route that no record has gives an empty list.
    check({
        {"segment_misses", "",
         "{\"id\":1,\"ok\":true,\"total\":5000,\"unique\":2,\"summary\":[{\"pc\":\"0x00010000\",\"home\":\"0x80010000\","
         "\"count\":7,\"kind\":\"game\"},{\"pc\":\"0xBFC01000\",\"home\":\"0x9FC01000\",\"count\":2,\"kind\":\"bios\"}]}\n"},
        {"segment_misses", R"(,"tail":2)",
         "{\"id\":1,\"ok\":true,\"total\":5000,\"unique\":2,\"tail\":2,\"entries\":[{\"seq\":4998,\"pc\":\"0x00014E18\","
         "\"home\":\"0x80014E18\",\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\",\"frame\":2499,\"kind\":\"game\"},{\"seq\":4999,"},
        {"segment_misses", R"(,"tail":5000)", "\"tail\":4096,\"entries\":[{\"seq\":904,"},
        {"hle_dump", "",
         "{\"id\":1,\"ok\":true,\"backend\":\"LLE (recompiled BIOS)\",\"boot_skip\":0,\"boot_turbo_active\":0,\"total\":3}\n"},
        {"hle_dump", R"(,"since":1)", "\"backend\":\"LLE (recompiled BIOS)\","},
        {"hle_dump", R"(,"tail":2)", "\"total\":3,\"start\":1,\"entries\":[{\"seq\":1,"},
        {"hle_dump", R"(,"tail":2)", hle("44", 0)},
        {"hle_dump", R"(,"tail":2)", "\"repeat\":1,\"tcb\":\"0x00000000\",\"exc\":0,\"route\":0}],\"truncated\":0}\n"},
        // With `since` the listing is not limited to `tail` entries.
        {"hle_dump", R"(,"tail":1,"since":0)", "\"start\":0,\"entries\":[{\"seq\":0,"},
        {"hle_dump", R"(,"tail":1,"since":0)", hle("2F", 1)},
        {"hle_dump", R"(,"tail":9,"fn":19)", "\"fn\":\"0x13\",\"a0\":\"0x00000000\",\"a1\":\"0x00000000\",\"a2\":\"0x00000000\","
                                            "\"a3\":\"0x00000000\",\"ra\":\"0x00000000\",\"v0\":\"0x00000000\",\"repeat\":2,"},
        {"hle_dump", R"(,"tail":9,"route":1)", "\"start\":0,\"entries\":[],\"truncated\":0}\n"},
    });
}

TEST_F(DispatchCommands, StackDomainsCallReturnWatchAndBiosCalls) {
    // The ring is filled directly, with cycle 1000 + seq and frame equal to seq, so the newest
    // record must read 599, 1599 and 599. A request for 1000 records yields the last 512, starting
    // at 600 - 512 = 88.
    for (uint64_t seq = 0; seq < 600; ++seq)
        g_spdom_ring[seq % k_fntrace_spdom_size] = {seq, 1000 + seq, 0x801FFF00, 0x800F0000, 0x80010000, 0x80020000, 0, (uint32_t)seq};
    // Writing the ring directly bypasses its recorder, so the counter has to be set by hand or the
    // dump would see no records.
    g_spdom_seq = 600;
    // Seventy records go into 64 slots: 64 to 69 overwrite 0 to 5, which leaves record 6 as the
    // oldest.
    for (uint32_t i = 0; i < 70; ++i) {
        InterpCallRetEntry &e = g_callret_ring[i % 64];
        e = InterpCallRetEntry{};
        e.cycle = e.frame = i;
        e.pc = 0x80010000 + i;
    }
    // Both texts lack their closing brace because the rows continue them with a total, a note or
    // the end of the reply.
    const std::string disarmed = "{\"id\":1,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"";
    const std::string armed = "\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"";
    // The rows share one window. The counter is set to 70 in a row after the arming one, since
    // arming puts it back to 0 but leaves the records in place. A lone lo is refused and the
    // window survives, lo 0 disarms, and a true disarm wins over bounds sent with it, whereas
    // disarm 0 lets them arm.
    check({
        {"sp_ring", R"(,"count":0)",
         "{\"id\":1,\"ok\":true,\"total\":600,\"entries\":[{\"seq\":599,\"cycle\":1599,\"frame\":599,\"prev_sp\":\"0x801FFF00\","
         "\"new_sp\":\"0x800F0000\",\"target\":\"0x80010000\",\"ra\":\"0x80020000\",\"tcb\":\"0x00000000\"}]}\n"},
        {"sp_ring", R"(,"count":1000)", "\"total\":600,\"entries\":[{\"seq\":88,"},
        {"callret_watch", "", disarmed + ",\"total\":0,\"entries\":[]}\n"},
        {"callret_watch", R"(,"lo":"0x80010000","hi":"0x80010000")",
         "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,\"note\":\"empty window (hi <= lo) - "
         "NOT recording\"}\n"},
        {"callret_watch", R"(,"lo":"0x80010000","hi":"0x80020000")",
         "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}\n"},
        {"callret_watch", R"(,"lo":"0x80030000")",
         "{\"id\":1,\"ok\":false,\"error\":\"lo without hi\"," + armed + ",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or "
         "disarm=true to stop; window left unchanged\"}\n"},
        // The last 64 of 70 records, oldest first.
        {"callret_watch", "", "{\"id\":1,\"ok\":true," + armed + ",\"total\":70,\"entries\":[{\"cyc\":6,\"f\":6,\"pc\":\"0x80010006\",",
         [] { g_callret_seq = 70; }},
        {"callret_watch", R"(,"lo":0)", disarmed + ",\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n"},
        {"callret_watch", R"(,"disarm":true,"lo":"0x10","hi":"0x20")", disarmed + "}\n"},
        {"callret_watch", R"(,"disarm":0,"lo":"0x10","hi":"0x20")", "{\"id\":1,\"ok\":true,\"lo\":\"0x00000010\","},
        {"bioscall_dump", R"(,"table":"0xA0")", "{\"id\":1,\"ok\":true,\"total\":0,\"unique\":0,\"counts\":[]}\n"},
        {"bioscall_dump", R"(,"tail":5,"index":3)", "{\"id\":1,\"ok\":true,\"total\":0,\"tail\":0,\"entries\":[]}\n"},
    });
    // The row with disarm 0 armed 0x10 to 0x20 after the counter had been set to 70.
    EXPECT_EQ(g_callret_seq, 0u) << "arming starts the ring again";
    // These globals are not part of the fixture, so they are put back by hand for the tests that
    // follow.
    g_spdom_seq = 0;
    g_callret_lo = g_callret_hi = 0;
}
