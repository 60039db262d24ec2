// Diagnostic recorders the core feeds: unknown-dispatch ring and unique table, event ring, device trace,
// parity trace, GPU timeline, card data writes.
#include <cstring>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/card_data_writes.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/gpu_timeline.h"
#include "debug/latency_ring.h"
#include "debug/parity_trace.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// Drives the diagnostic recorders through the calls the core makes (interrupts, byte and word
// stores, record functions) and reads the results back through their getters. The recorders keep
// their state for the whole process, so tests either measure from a total read beforehand or arm,
// reset and disarm around their own work. The latency tests replace the clock with a variable,
// which makes each statistic an exact number. Their frames build on each other, so the order of
// the calls decides the expected text.
class DebugRingsTest : public CoreTest {};

TEST_F(DebugRingsTest, UnknownDispatchRingWrapsAndItsUniqueTableFills) {
    // Makes 65,537 records, one more than the ring holds, with addresses 4 apart so that no two
    // are alike. The sequence number keeps counting while the slot wraps: 65536 % 65536 is slot 0.
    // The unique table does not wrap but stops at 1024 entries.
    for (uint32_t i = 0; i <= 65536; ++i) psx_unknown_dispatch_record(0x80000000 + 4 * i, 4 * i, 0, 0, 0);
    EXPECT_EQ(crash_trace_unknown_seq_get(), 65537u);
    CrashTraceUnknownRecord r;
    crash_trace_unknown_get(&r, 0);
    EXPECT_EQ(r.seq, 65536u) << "the 65,537th record took slot 0";
    EXPECT_EQ(crash_trace_unknown_unique(), 1024u) << "a full table records nothing more";
}

TEST_F(DebugRingsTest, EventRingRecordsTheMachineAroundTheEvent) {
    // The event call carries just kind, detail and aux. The pc and istat of the record are picked
    // up from these two globals, so they need recognisable values before it.
    g_debug_last_store_pc = 0x80011111;
    i_stat = 5;
    // The total before recording is the sequence number the next record gets, whatever earlier
    // tests have left in the ring.
    uint64_t seq = event_ring_total();
    event_ring_record_aux(9, 24, 1234);
    const EventRingRecord *r = event_ring_get(seq);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 9);
    EXPECT_EQ(r->detail, 24);
    EXPECT_EQ(r->aux, 1234u);
    EXPECT_EQ(r->pc, 0x80011111u);
    EXPECT_EQ(r->istat, 5u);
    EXPECT_EQ(r->mode, 1);
    EXPECT_EQ(event_ring_get(seq + 1), nullptr);
}

TEST_F(DebugRingsTest, DeviceTraceRecordsOnlyWhileArmed) {
    psx_irq_raise(2, 7);
    EXPECT_EQ(device_trace_total(), 0u);
    device_trace_arm(1);
    psx_irq_raise(2, 7);
    psx_irq_raise(9, 0x100);
    DeviceTraceRecord out[4];
    ASSERT_EQ(device_trace_get(out, 4), 2u);
    EXPECT_EQ(out[0].source, 2u);
    EXPECT_EQ(out[0].detail, 7u);
    EXPECT_EQ(out[1].source, 9u);
    // Arming is process-wide and would otherwise carry over into later tests.
    device_trace_arm(0);
}

// Memory reader handed to the parity recorder; it ignores the CPU state and looks straight into
// the fixture's memory.
uint32_t read_ram(CPUState *, uint32_t address) { return test_peek(address); }

TEST_F(DebugRingsTest, ParityTraceWatchesWordsAndFreezesAtItsTrigger) {
    const uint32_t watch[] = {0x80001000};
    // The second argument is the trigger address. The record that hits it is still kept and then
    // freezes the trace, which is why the total ends at 2 and not 1.
    parity_trace_config(0, 0x80099990, 136, 0, watch, 1);
    parity_trace_arm(1);
    g_debug_last_store_pc = 0x80012000;
    // A watch covers the four bytes 0x80001000 to 0x80001003. The word store further down covers
    // 0x80000FFC to 0x80000FFF and ends one byte short of it. Neither store adds a record of its
    // own, so the total is 1 after the first record call.
    psx_write_byte(0x80001003, 1);  // the last byte of the watched word
    g_debug_last_store_pc = 0x80013000;
    psx_write_word(0x80000FFC, 1);  // just before it: not a write to the watch
    parity_trace_record(0, 0x80020000, 0, 0, 0x80020000, read_ram, &ctx);
    EXPECT_EQ(parity_trace_total(), 1u);
    parity_trace_record(0, 0x80099990, 0, 0, 0x80099990, read_ram, &ctx);
    EXPECT_EQ(parity_trace_is_frozen(), 1);
    parity_trace_record(0, 0x80020000, 0, 0, 0x80020000, read_ram, &ctx);
    EXPECT_EQ(parity_trace_total(), 2u) << "nothing more after the trigger";
    parity_trace_reset();
    // Sets up the current thread as a chain of pointers: the word at 0x108 leads to 0x200, whose
    // word is 0x1000. The filter 0x2000 configured next does not match it, so the record is
    // dropped.
    test_poke(0x108, 0x200);
    test_poke(0x200, 0x1000);
    parity_trace_config(0x2000, 0, 136, 0, watch, 1);  // another thread is current
    parity_trace_record(0, 0x80020000, 0, 0, 0x80020000, read_ram, &ctx);
    EXPECT_EQ(parity_trace_total(), 0u);
    parity_trace_arm(0);
}

TEST_F(DebugRingsTest, GpuTimelineAndCardDataWrites) {
    uint64_t total = gpu_timeline_total();
    gpu_timeline_note(4, 0x100, 0);
    // Notes made while frozen are dropped, not held back: after thawing, the total has grown by
    // one and index total + 1 has no event.
    gpu_timeline_set_frozen(1);
    gpu_timeline_note(5, 1, 2);
    gpu_timeline_set_frozen(0);
    EXPECT_EQ(gpu_timeline_total(), total + 1);
    GpuTimelineEvent e;
    ASSERT_EQ(gpu_timeline_get(total, &e), 1);
    EXPECT_EQ(e.kind, 4);
    EXPECT_EQ(gpu_timeline_get(total + 1, &e), 0);

    // Waits for the byte 0x5A; the 11 comes back as mc_state in the entry. The store at 0x80002001
    // is logged by its physical address, 0x2001.
    card_data_writes_arm(0x5A, 11, 3, 1);
    psx_write_byte(0x80002000, 0x11);  // another byte: still armed
    psx_write_byte(0x80002001, 0x5A);
    psx_write_byte(0x80002002, 0x5A);  // disarmed after the first match
    const CardDataWriteEntry *ring = nullptr;
    uint64_t writes = 0;
    EXPECT_EQ(card_data_writes_get(&ring, &writes, nullptr), 1u);
    EXPECT_EQ(ring[0].address, 0x2001u);
    EXPECT_EQ(ring[0].mc_state, 11u);
    EXPECT_EQ(ring[0].width, 1u);
}

TEST(DebugServer, DormantServerAndItsFixedProfile) {
    DebugServerStatus status;
    // Holds only while no server is running in this process: the port is reported even though
    // nothing listens on it.
    debug_server_get_status(&status);
    EXPECT_EQ(status.listening, 0);
    EXPECT_EQ(status.port, 4510);
    char buffer[256];
    int n = ce_profile_json(buffer, sizeof buffer);
    // Built from the returned length, so a wrong length fails the comparison as well as wrong
    // text.
    EXPECT_EQ(std::string(buffer, (size_t)n),
              "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\","
              "\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
}

}  // namespace

namespace {

// The fake time in microseconds; it moves only when latency_frame sets it.
uint64_t s_latency_now_us;
uint64_t latency_now(void) { return s_latency_now_us; }

// One host frame: input at `input`, then pacing, swap begin and swap end `paced`, `swap` and `swap_end`
// microseconds later (0: not marked).
void latency_frame(uint64_t input, uint64_t paced, uint64_t swap, uint64_t swap_end) {
    // The clock must be set before the frame begins, because the begin call stamps the input time.
    s_latency_now_us = input;
    latency_ring_frame_begin();
    // Stage numbers start at 1, so stage n takes marks[n - 1]. A skipped stage stays unmarked and
    // drops out of the statistics that need it.
    const uint64_t marks[3] = {paced, swap, swap_end};
    for (int stage = 1; stage <= 3; ++stage)
        if (marks[stage - 1]) {
            s_latency_now_us = input + marks[stage - 1];
            latency_ring_mark(stage);
        }
}

}  // namespace

TEST(LatencyRing, SummaryStatisticsAndTheRawFrames) {
    // At 1,000,000 ticks a second one tick is one microsecond, so the times below appear unscaled
    // in the output.
    latency_ring_set_clock(latency_now, 1000000);
    latency_ring_mark(1);  // before the first frame: ignored
    char text[16384];
    latency_ring_summary_json(text, sizeof text, 0);
    EXPECT_STREQ(text, "{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,\"frame_period\":{\"mean_us\":0.0,\"min_us\":0.0,"
                       "\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},\"input_to_swap\":{\"mean_us\":0.0,\"min_us\":0.0,"
                       "\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},\"swap_block\":{\"mean_us\":0.0,\"min_us\":0.0,"
                       "\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},\"input_to_paced\":{\"mean_us\":0.0,\"min_us\":0.0,"
                       "\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}}");
    // The backend name is cut to 15 characters.
    latency_ring_set_backend("opengl-with-a-long-name");
    latency_ring_set_present_mode(0);
    latency_frame(1000, 100, 500, 600);
    latency_frame(17000, 200, 700, 0);
    latency_ring_mark(4);  // not a stage: ignored
    latency_frame(34000, 300, 0, 0);
    latency_frame(50000, 0, 900, 1000);
    // Frames 1 to 3 are 16000, 17000 and 16000 after their predecessors, a mean of 49000 / 3 =
    // 16333.3. Swap begin exists for frames 1 and 3 (700 and 900, mean 800), and swap end after it
    // only for frame 3, so swap_block has one sample. With two samples p50 is the larger one.
    latency_ring_summary_json(text, sizeof text, 3);
    // The window of 3 frames: the first's period reaches back to frame 0.
    EXPECT_STREQ(text, "{\"backend\":\"opengl-with-a-l\",\"present_mode\":0,\"frames\":4,\"frame_period\":{\"mean_us\":16333.3,"
                       "\"min_us\":16000.0,\"max_us\":17000.0,\"p50_us\":16000.0,\"p95_us\":17000.0,\"n\":3},\"input_to_swap\":"
                       "{\"mean_us\":800.0,\"min_us\":700.0,\"max_us\":900.0,\"p50_us\":900.0,\"p95_us\":900.0,\"n\":2},"
                       "\"swap_block\":{\"mean_us\":100.0,\"min_us\":100.0,\"max_us\":100.0,\"p50_us\":100.0,\"p95_us\":100.0,"
                       "\"n\":1},\"input_to_paced\":{\"mean_us\":250.0,\"min_us\":200.0,\"max_us\":300.0,\"p50_us\":300.0,"
                       "\"p95_us\":300.0,\"n\":2}}");
    // Times are relative to the input of the first frame listed: frame 2 at 34000 becomes 0 and
    // frame 3 at 50000 becomes 16000. A stage without a mark is written as -1.
    latency_ring_dump_json(text, sizeof text, 2);
    EXPECT_STREQ(text, "[{\"f\":2,\"input\":0.0,\"paced\":300.0,\"swap_begin\":-1.0,\"swap_end\":-1.0},"
                       "{\"f\":3,\"input\":16000.0,\"paced\":-1.0,\"swap_begin\":16900.0,\"swap_end\":17000.0}]");

    // 4097 frames: frame 0's record now holds frame 4096, so frame 1 has no period and the window of all
    // frames begun holds 4096.
    for (uint64_t f = 4; f < 4097; ++f) latency_frame(1000 + 16000 * f, 100, 0, 0);
    // A window larger than the ring is cut to the 4096 frames held, 1 to 4096. Both sample counts
    // are 4095 for different reasons: frame 1 lacks its predecessor, and frame 3 lacks its pacing
    // mark.
    latency_ring_summary_json(text, sizeof text, 100000);
    EXPECT_NE(strstr(text, "\"frames\":4097,"), nullptr) << text;
    EXPECT_NE(strstr(text, "\"n\":4095},\"input_to_swap\""), nullptr) << text;
    EXPECT_NE(strstr(text, "\"n\":4095}}"), nullptr) << text;  // frame 3 was not paced
    // The text of 4096 frames far exceeds the 16384 bytes, so this also covers running out of
    // room.
    const int length = latency_ring_dump_json(text, sizeof text, 5000);
    EXPECT_EQ(std::string(text, 8), "[{\"f\":1,");
    EXPECT_EQ(text[length - 1], ']') << "cut to the buffer, the array still closes";
    EXPECT_EQ((size_t)length, strlen(text));
    // Takes the fake clock out again, as the ring outlives this test.
    latency_ring_set_clock(nullptr, 0);
}
