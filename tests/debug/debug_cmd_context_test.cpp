// Register, thread and context trace commands through the server: the core's thread-context and
// interrupt-context rings, and the empty traces nothing records into.
#include <gtest/gtest.h>

#include <string>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_fiber.h"
#include "debug_client.h"

namespace {

class ContextCommands : public DebugCommandTest {
protected:
    void TearDown() override {
        g_irqctx_seq = 0;
        DebugCommandTest::TearDown();
    }
};

}  // namespace

TEST_F(ContextCommands, ThreadContextRingNamesItsOperations) {
    for (uint32_t seq = 0; seq < 300; ++seq)
        g_fake.thread_ctx.push_back(PsxThreadCtxEntry{seq, seq / 2, (uint8_t)(seq % 3), 0x80001000, 0x80010000, 0x801FFF00,
                                                      0x80012340, 0x401, 0x80020000});
    check({
        // The operation flag is seq % 3 here: 0 reads "save", any other value "restore".
        {"thread_ctx_ring", R"(,"count":1)",
         "{\"id\":1,\"ok\":true,\"total\":300,\"available\":256,\"entries\":[{\"seq\":299,\"frame\":149,\"op\":\"restore\","
         "\"tcb\":\"0x80001000\",\"resume_pc\":\"0x80010000\",\"sp\":\"0x801FFF00\",\"ra\":\"0x80012340\",\"sr\":\"0x00000401\","
         "\"epc\":\"0x80020000\"}]}\n"},
        {"thread_ctx_ring", R"(,"count":3)", "[{\"seq\":297,\"frame\":148,\"op\":\"save\","},
        {"thread_ctx_ring", R"(,"count":1000)", "\"entries\":[{\"seq\":44,"},
        {"thread_ctx_ring", R"(,"count":0)", "\"entries\":[]}\n"},
    });
}

TEST_F(ContextCommands, InterruptContextRingWindows) {
    for (uint64_t seq = 0; seq < 5000; ++seq) {
        IrqCtxEntry &e = g_irqctx_ring[seq % k_irqctx_ring_size];
        e = IrqCtxEntry{};
        e.seq = seq;
        e.frame = (uint32_t)(seq / 100);
        e.dma_depth = (uint32_t)-1;
        e.candidate = 0x80050000;
    }
    g_irqctx_seq = 5000;
    check({
        {"irqctx_ring", R"(,"count":1)",
         "{\"id\":1,\"ok\":true,\"total\":5000,\"entries\":[{\"seq\":4999,\"cycle\":0,\"frame\":49,\"vblank\":0,"
         "\"d44\":\"0x00000000\",\"cdrom_active\":0,\"dma_depth\":-1,\"sr\":\"0x00000000\",\"istat\":\"0x00000000\","
         "\"imask\":\"0x00000000\",\"take_pc\":\"0x80050000\","},
        {"irqctx_ring", R"(,"count":1)", "\"pump_site\":0,\"exit_cycle\":0}],\"emitted\":1}\n"},
        // Of the last 4096 (from 904), frames up to 10 are those of 904..1099.
        {"irqctx_ring", R"(,"count":9999,"frame_hi":10)", "\"entries\":[{\"seq\":904,"},
        {"irqctx_ring", R"(,"count":9999,"frame_hi":10)", "],\"emitted\":196}\n"},
        {"irqctx_ring", R"(,"count":0,"frame_lo":50)", "\"entries\":[],\"emitted\":0}\n"},
    });
}

TEST_F(ContextCommands, UnkeptTracesAnswerEmpty) {
    const std::string ok = "{\"id\":1,\"ok\":true}\n";
    check({
        {"sreg_trace_stats", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
        {"sreg_trace_dump", R"(,"tcb":"0x80001000","newest":1)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}\n"},
        {"sreg_trace_find", R"(,"window":0)", "{\"id\":1,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
        {"sreg_trace_clear", "", ok},
        {"thread_trace", R"(,"count":0)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}\n"},
        {"thread_trace_clear", "", ok},
        {"restore_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"restore_trace_window", "", "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"restore_trace_window", R"(,"byte_seq":-2)", "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"restore_trace_window", R"(,"byte_seq":5,"before":8)",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":5,\"entries\":[],\"emitted\":0}\n"},
        {"restore_trace_clear", "", ok},
        {"probe_trace", "", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"probe_clear", "", ok},
    });
}
