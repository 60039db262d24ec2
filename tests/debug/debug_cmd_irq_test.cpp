// Interrupt, timer, vblank and pacing state commands through the server, over the real core.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/cpu_state.h"
#include "core/load_accel.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_service.h"
#include "core/psx_service_io.h"
#include "core/timers.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// Runs the interrupt, timer and pacing commands against the real core, with fakes for neighbours
// such as the CD-ROM and the serial port. State is made by writing guest hardware registers, by
// advancing the clock or by setting fields of the fakes, and the replies are matched as text. The
// steps in the tables change shared state that later rows rely on. The last test compares replies
// with the core's own counters after these have caught up with the clock.
class IrqCommands : public DebugCommandTest {};

}  // namespace

TEST_F(IrqCommands, EveryCommandReadsTheCoreAndOnlyItsSwitchesChange) {
    const char *k_zero_record =
        "{\"old\":\"0x000\",\"new\":\"0x000\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\",\"w\":0,\"b7s\":0,\"b7c\":0,\"exc\":0}\n";
    // The idle skip switch is a global of the core that the rows below change, so its value is
    // kept here and put back at the end.
    const int32_t idle_was = g_idle_skip_enabled;
    check({
        // No registered CPU: no status register.
        {"irq_state", "", "\"cop0_sr\":\"0x00000000\",\"IEc\":0,\"IM2\":0,\"BEV\":0,", [] { debug_server_set_cpu(nullptr); }},
        {"irq_state", "", "\"pending\":\"0x00000000\",\"cop0_sr\":\"0x00000401\",\"IEc\":1,\"IM2\":1,\"BEV\":0,", [this] {
             // 0x401 sets bits 0 and 10 of the status register, which the reply splits into IEc
             // and IM2. BEV is bit 22 and stays 0.
             ctx_.cop0[PSX_COP0_SR] = 0x401;
             debug_server_set_cpu(&ctx_);
         }},
        // An empty trace lists one all-zero record (the slot before the write index).
        {"imask_trace", "", std::string("{\"id\":1,\"ok\":true,\"bit7_sets\":0,\"bit7_clears\":0,\"total\":0,\"count\":1,\"entries\":[\n") +
                                k_zero_record + "]}\n",
         {}},
        {"imask_trace", "",
         "\"total\":3,\"count\":3,\"entries\":[\n{\"old\":\"0x000\",\"new\":\"0x00D\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\","
         "\"w\":32,\"b7s\":0,\"b7c\":0,\"exc\":0}\n,\n{\"old\":\"0x00D\",\"new\":\"0x085\",",
         [] {
             // Three writes to the interrupt mask: 0x85 sets bit 7 and 0x05 clears it, giving one
             // set and one clear. The later row with only_b7c looks at the last two records and
             // lists just the clearing one, yet its count still says 2, so count is not the number
             // of entries listed.
             psx_write_word(0x1F801074, 0x0D);
             psx_write_word(0x1F801074, 0x85);
             psx_write_word(0x1F801074, 0x05);
         }},
        {"imask_trace", R"(,"count":-5)", "\"bit7_sets\":1,\"bit7_clears\":1,\"total\":3,\"count\":1,\"entries\":[\n{\"old\":\"0x085\",", {}},
        {"imask_trace", R"(,"only_b7c":1,"count":2)",
         "\"count\":2,\"entries\":[\n{\"old\":\"0x085\",\"new\":\"0x005\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\",\"w\":32,"
         "\"b7s\":0,\"b7c\":1,\"exc\":0}\n]}\n",
         {}},
        {"cycles_to_next_event", "", "\"i_mask\":\"0x00000005\",\"cycles_to_next_event\":1234,", [] { g_fake.cdrom_distance = 1234; }},
        {"cycles_to_next_event", "", "\"cdrom\":1234,\"dma\":4294967295,", {}},
        {"timers_state", "", "{\"ch\":1,\"counter\":0,\"mode\":\"0x0000\",\"target\":4660,", [] { psx_write_word(0x1F801118, 0x1234); }},
        {"d44_ring", "",
         "{\"id\":1,\"ok\":true,\"total\":1,\"entries\":[{\"seq\":0,\"frame\":0,\"old\":\"0x00000000\",\"new\":\"0x11223344\",", [] {
             psx_write_word(0x80079D44, 0x11223344);
         }},
        {"vblank_rate", "", "\"video_standard\":\"NTSC\",\"vblank_cycles\":564480,\"hblank_cycles\":2146,\"lines_per_frame\":263,", {}},
        {"irq_exc_stats", "", "\"src\":{\"vblank\":{\"n\":0,\"cyc\":0},\"gpu\":{\"n\":0,\"cyc\":0},", {}},
        {"irq_exc_stats", "", "\"sw\":{\"n\":0,\"cyc\":0}}}\n", {}},
        {"idle_skip", R"(,"enable":0)", "\"enabled\":0,\"skips\":0,", {}},
        {"idle_skip", R"(,"enable":2)", "\"enabled\":0,", {}},  // only 0 and 1 change the switch
        {"idle_skip", R"(,"enable":1)", "\"enabled\":1,", {}},
        {"vsync_query_hle", R"(,"enable":0,"horizon":7)", "{\"id\":1,\"ok\":true,\"enabled\":0,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,", {}},
        {"vsync_query_hle", R"(,"enable":1)", "\"enabled\":1,\"horizon_enabled\":1,", {}},
        {"ce_profile", "", "\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,", {}},
    });
    g_idle_skip_enabled = idle_was;
}

TEST_F(IrqCommands, PacingLockstepProfileAndTransferHistories) {
    g_fake.a0_uploads = 300;
    g_fake.c0_reads = 300;
    // Entries carry their own number, which shows the part of a history that is kept. Of 300
    // uploads the first 128 appear, ending with x 127. Of 300 reads the last 256 appear, from x
    // 300 - 256 = 44 up to 299. An owner code of 5 has no name and is reported as unknown.
    check({
        {"pace_state", "",
         "{\"id\":1,\"ok\":true,\"sio_model\":\"cycle_paced\",\"sio_quantum_cycles\":64,\"timing_active\":1,\"shift_active\":1,"
         "\"shift_remaining\":7,\"tx_buffered\":0,\"ack_active\":0,\"ack_remaining\":0,\"bus_owner\":\"card\",\"bus_byte_index\":3,",
         [] { g_fake.sio_pace = SioPaceState{1, 64, 1, 7, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0}; }},
        {"pace_state", "", "\"sio_model\":\"access_legacy\",", [] { g_fake.sio_pace.model = 0; }},
        {"pace_state", "", "\"bus_owner\":\"unknown\",", [] { g_fake.sio_pace.bus_owner = 5; }},
        // A low bound alone leaves the window as it is.
        {"lockstep", R"(,"lo":100)", "{\"id\":1,\"ok\":true,\"lockstep\":{\"found\":0,\"lo\":0,\"hi\":0,\"record_only\":0}}\n", {}},
        {"lockstep", R"(,"lo":100,"hi":200,"record_only":1)", "\"lockstep\":{\"found\":0,\"lo\":100,\"hi\":200,\"record_only\":1}}", {}},
        {"lockstep_func", R"(,"lo":"0x10","hi":32)", "{\"id\":1,\"ok\":true,\"lockstep_func\":{\"found\":0,\"lo\":16,\"hi\":32,", {}},
        {"stack_profile", "", "{\"id\":1,\"ok\":true,\"sp\":null}\n", {}},
        // The first 128 uploads only.
        {"a0_history", "", "{\"id\":1,\"ok\":true,\"count\":128,\"uploads\":[{\"i\":0,\"x\":0,\"y\":0,\"w\":16,\"h\":16,", {}},
        {"a0_history", "",
         "{\"i\":127,\"x\":127,\"y\":254,\"w\":16,\"h\":16,\"fw0\":\"0x0000007F\",\"fw1\":\"0x0000007F\",\"words\":127,"
         "\"func\":\"0x0000007F\",\"sp\":\"0x0000007F\",\"ra\":\"0x0000007F\",\"s1\":\"0x0000007F\",\"s2\":\"0x0000007F\","
         "\"a0\":\"0x0000007F\",\"a1\":\"0x0000007F\",\"frame\":127,\"stk\":[\"0x0000007F\",",
         {}},
        // The last 256 of 300 reads: entry 0 is the 45th.
        {"c0_history", "", "{\"id\":1,\"ok\":true,\"count\":256,\"total\":300,\"reads\":[{\"i\":0,\"frame\":0,\"x\":44,", {}},
        {"c0_history", "", "{\"i\":255,\"frame\":255,\"x\":299,\"y\":0,\"w\":8,\"h\":8,", {}},
    });
    EXPECT_EQ(g_fake.ls_func_record_only, 0) << "record_only absent: left as it was";
}

// Services where only the DMA has events leave the counters behind the clock; the commands show them, and
// the cycles to their interrupt, as the guest would find them there.
TEST_F(IrqCommands, TheCountersShowAsTheGuestFindsThemWhileTheyLagBehindTheClock) {
    g_fake.cdrom_counts_down = true;
    psx_write_word(0x1F801074u, 0x10u);    // counter 0's interrupt enabled
    psx_write_word(0x1F801108u, 0xC000u);  // counter 0 interrupts at its target
    // Mode 0x58 means reset at the target, interrupt at the target, and repeat. The loop charges 3
    // * 7000 = 21000 cycles, short of the target 0xC000 = 49152, so the counter is still on its
    // first run.
    psx_write_word(0x1F801104u, 0x0058u);
    for (int i = 0; i < 3; ++i) {
        psx_advance_cycles(7000);
        psx_devices_service_to_now();
    }
    auto counter0 = [] {
        uint16_t counter[3], target[3];
        uint32_t mode[3], toggle[3], frac[3];
        timers_get_snapshot(counter, mode, target, toggle, frac);
        return counter[0];
    };
    const uint16_t behind = counter0();
    // Both replies are taken before the counters are brought up to the clock, so the commands must
    // account for the lag themselves.
    const std::string timers = ask("timers_state"), next = ask("cycles_to_next_event");
    psx_devices_others_to_clock();
    // Without a lag the comparisons below would pass for a command that ignores it, so the test
    // stops here if the counter did not move.
    ASSERT_NE(behind, counter0()) << "the counters do not lag";
    expect_reply(timers, "{\"ch\":0,\"counter\":" + std::to_string(counter0()) + ",", "timers_state");
    expect_reply(next, "\"timers\":" + std::to_string(timers_cycles_to_irq(0x10u)) + ",", "cycles_to_next_event");
    // Charged short of the service point: the distances are measured from the clock, not from the devices.
    const uint32_t timers_at_clock = timers_cycles_to_irq(0x10u);
    // Advances the clock without servicing the devices. The reported distance must shrink by
    // exactly these 500 cycles.
    psx_advance_cycles(500);
    expect_reply(ask("cycles_to_next_event"), "\"timers\":" + std::to_string(timers_at_clock - 500) + ",",
                 "cycles_to_next_event after a charge");
    // The mask is a global of the core; clearing it keeps counter 0's interrupt from staying
    // enabled after this test.
    i_mask = 0;
}
