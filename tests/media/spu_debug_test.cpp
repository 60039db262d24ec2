// SPU diagnostics: the event ring and the read-only state getters.
#include "host/host_frame.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

using namespace spu_test;

namespace {

// Drives the SPU through register writes and checks what its diagnostics report. One test
// overfills the event ring and reads back the newest entries; the other sets up voice 5 and the
// global registers, then compares the getters' snapshots with the values written. Both start from
// a reset SPU.
TEST(SpuDebug, EventRingKeepsTheNewestMillionEvents)
{
    reset_enabled();
    write(voice_reg(3, 4), 0x1234);
    // 16 key-ons per write of the low half: 65,537 writes make 1,048,592 events.
    for (int i = 0; i < 65537; ++i)
        write(k_kon_lo, 0xFFFF);
    g_fake.events.clear();
    EXPECT_EQ(spu_event_total(), 1048592u);
    // Ten entries more than the ring holds, so the returned count shows the clamp to capacity.
    std::vector<SpuEvent> events(SPU_EVENT_CAPACITY + 10);
    EXPECT_EQ(spu_event_get(events.data(), uint32_t(events.size())), SPU_EVENT_CAPACITY);
    // The oldest 16 of the 1,048,592 events were overwritten, so numbering starts at 16.
    EXPECT_EQ(events[0].seq, 16u);
    EXPECT_EQ(events[SPU_EVENT_CAPACITY - 1].seq, 1048591u);
    // A short request returns the newest events, oldest of them first: 1048590, then 1048591.
    EXPECT_EQ(spu_event_get(events.data(), 2), 2u);
    EXPECT_EQ(events[0].seq, 1048590u);
    EXPECT_EQ(events[1].kind, SPU_EVENT_KEYON);
    EXPECT_EQ(events[1].v, 15);
    EXPECT_EQ(spu_event_get(nullptr, 5), 0u);
    EXPECT_EQ(spu_event_get(events.data(), 0), 0u);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(events.data(), 5), 0u);
}

TEST(SpuDebug, VoiceAndGlobalState)
{
    reset_enabled(0x8000 | 0x80 | 0x40);
    write(k_irq_addr, 0x0100);
    write(voice_reg(5, 0), 0x8010);  // sweep
    write(voice_reg(5, 2), 0x1000);
    write(voice_reg(5, 4), 0x0800);
    write(voice_reg(5, 6), 0x0400);
    write(voice_reg(5, 14), 0x0500);
    write(0x1F801D96, 0x00FF);  // noise voices 16-23
    write(k_eon_lo, 0x0021);
    write(k_mbase, 0xF000);
    // Set before the key-on, because the event records the frame counter at that moment.
    s_frame_count = 0x100000007ull;
    key_on(1 << 5);
    SpuEvent keyon[1];
    ASSERT_EQ(spu_event_get(keyon, 1), 1u);
    EXPECT_EQ(keyon[0].frame, 7u);  // the low 32 bits of the host frame counter
    EXPECT_EQ(keyon[0].v, 5);
    EXPECT_EQ(keyon[0].adsr, 0u);
    EXPECT_EQ(keyon[0].vol_l, 0x8010);
    // Bit 0 of the high half is voice 16, so voice 5 stays active and koff reads 0x10000.
    write(k_koff_hi, 0x0001);

    SpuVoiceState v;
    spu_get_voice_state(5, &v);
    EXPECT_EQ(v.active, 1u);
    EXPECT_EQ(v.vol_l, 0x8010);
    EXPECT_EQ(v.vol_cur_r, 0x2000);
    EXPECT_EQ(v.pitch, 0x0800);
    EXPECT_EQ(v.start, 0x0400);
    EXPECT_EQ(v.loop, 0x0500);
    // Address registers count 8-byte units: 0x0400 x 8 = 0x2000, and the repeat address is 0x0500
    // x 8 = 0x2800.
    EXPECT_EQ(v.cur_addr, 0x2000u);
    EXPECT_EQ(v.repeat_addr, 0x2800u);
    EXPECT_EQ(v.sample_idx, 28);
    // Voices run from 0 to 23; index 24 must clear the struct, which still holds voice 5's state.
    spu_get_voice_state(24, &v);
    SpuVoiceState zero{};
    EXPECT_EQ(std::memcmp(&v, &zero, sizeof v), 0);

    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.non, 0xFF0000u);
    EXPECT_EQ(g.eon, 0x21u);
    EXPECT_EQ(g.kon, 0x20u);
    EXPECT_EQ(g.koff, 0x10000u);
    EXPECT_EQ(g.active_mask, 0x20u);
    EXPECT_EQ(g.irq_addr, 0x800u);
    EXPECT_EQ(g.reverb_mbase, 0x78000u);
    EXPECT_EQ(g.reverb_cur, 0x78000u);
    EXPECT_EQ(g.reverb_on, 1u);
    EXPECT_EQ(g.sweep_l_mask, 0x20u);
    EXPECT_EQ(g.sweep_r_mask, 0u);
    EXPECT_EQ(g.sweep_main, 0u);

    write(k_main_l, 0x7000);  // fixed, low 15 bits as a signed number
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.ctrl, 0x80C0u);
    // Bit 14 is the sign: 0x7000 extends to 0xF000, or -4096.
    EXPECT_EQ(d.main_l, int16_t(0xF000));
    EXPECT_EQ(d.main_r, 0x3FFF);
    // A null output pointer must be accepted by all three getters.
    spu_debug_info(nullptr);
    spu_get_global_state(nullptr);
    spu_get_voice_state(0, nullptr);
}

} // namespace
