// Dispatch commands through the server: the unknown-dispatch log's tail and summary, the counters, and the
// fixed empty answers.
#include <gtest/gtest.h>

#include <string>

#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

class DispatchCommands : public DebugCommandTest {};

}  // namespace

TEST_F(DispatchCommands, UnknownDispatchTailAndSummary) {
    const uint32_t k_phys[] = {0x1000, 0x2000, 0x1000, 0x3000, 0x1000, 0x2000};
    for (uint32_t phys : k_phys) psx_unknown_dispatch_record(0x80000000u | phys, phys, 0x80010008, 1, 2);
    EXPECT_EQ(ask("unknown_dispatch_log", R"(,"tail":2)"),
              "{\"id\":1,\"ok\":true,\"total\":6,\"unique\":3,\"tail\":2,\"entries\":["
              "{\"seq\":4,\"addr\":\"0x80001000\",\"phys\":\"0x00001000\",\"ra\":\"0x80010008\",\"a0\":\"0x00000001\","
              "\"a1\":\"0x00000002\",\"frame\":0},"
              "{\"seq\":5,\"addr\":\"0x80002000\",\"phys\":\"0x00002000\",\"ra\":\"0x80010008\",\"a0\":\"0x00000001\","
              "\"a1\":\"0x00000002\",\"frame\":0}]}\n");
    const std::string summary = "{\"id\":1,\"ok\":true,\"total\":6,\"unique\":3,\"summary\":["
                                "{\"phys\":\"0x00001000\",\"count\":3},{\"phys\":\"0x00002000\",\"count\":2},"
                                "{\"phys\":\"0x00003000\",\"count\":1}]}\n";
    EXPECT_EQ(ask("unknown_dispatch_log"), summary);
    // The summary rebuilt the table from the ring, which still holds all six: the same answer again.
    EXPECT_EQ(ask("unknown_dispatch_log"), summary);
    EXPECT_NE(ask("dispatch_stats").find("\"miss_total\":6,\"miss_unique\":3,"), std::string::npos);
}

TEST_F(DispatchCommands, FixedAnswersAreValidJson) {
    check({
        {"dispatch_tail", R"(,"count":5)", "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n"},
        {"chain_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"dispatch_check", R"(,"addr":"0x80010000")",
         "{\"id\":1,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n"},
    });
}
