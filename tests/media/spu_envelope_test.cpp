// SPU envelopes (attack, decay, sustain, release) and volume sweeps.
#include "spu_test_util.h"

#include <gtest/gtest.h>

using namespace spu_test;

namespace {

// One expected voice state. In phase, 0 is attack, 1 decay, 2 sustain and 3 release.
struct Check {
    int frame;  // frames rendered since key-on, or since key-off when koff_after >= 0
    uint16_t env;
    int32_t active;
    uint8_t phase;
};

struct EnvelopeCase {
    const char *what;
    // The low word holds the sustain level in bits 0-3, the decay shift in bits 4-7, the attack
    // rate in bits 8-14 and exponential attack in bit 15. The high word holds the release shift in
    // bits 0-4, exponential release in bit 5, the sustain rate in bits 6-12, sustain decrease in
    // bit 14 and exponential sustain in bit 15. So 0x1FC0 is sustain rate 127, which holds the
    // level that decay left.
    uint16_t adsr_lo, adsr_hi;
    int koff_after;  // key off after this many frames (-1: never)
    // Frames must not decrease along the list, because run_case renders the difference between
    // neighbours.
    Check checks[4];
};

// Renders frame by frame and checks the envelope level after the listed frames.
void run_case(const EnvelopeCase &c)
{
    reset_enabled();
    put_constant_block(0x2000, 0x0C, 0x02, 1);
    setup_voice(0, 0x2000, 0x1000, c.adsr_lo, c.adsr_hi);
    write(voice_reg(0, 14), 0x2000 / 8);
    key_on(1);
    int rendered = 0;
    if (c.koff_after >= 0) {
        // These frames are not added to rendered, so the checks that follow count from the
        // key-off.
        render(c.koff_after);
        write(k_koff_lo, 1);
    }
    for (const Check &check : c.checks) {
        // Entries left out of an initializer are zero, which ends the list. A check at frame 0
        // with active 1 is still real: the release-from-0 case uses it to see phase 3 right after
        // key-off, before any frame is rendered.
        if (check.frame == 0 && check.active == 0)
            break;  // end of the list
        render(check.frame - rendered);
        rendered = check.frame;
        const VoiceSnap v = snap_voice(0);
        EXPECT_EQ(v.env, check.env) << c.what << " at frame " << check.frame;
        EXPECT_EQ(v.active, check.active) << c.what << " at frame " << check.frame;
        EXPECT_EQ(v.env_phase, check.phase) << c.what << " at frame " << check.frame;
    }
}

TEST(SpuEnvelope, RateRuleTable)
{
    // Most cases attack at rate 0, so the level is 14336, 28672, then 43008 clamped to 32767 on
    // frame 3. With decay shift 15 the first decay step then lands on frame 3 + 16 = 19, giving
    // 32759, and a sustain step at rate 0 to 3 shows on frame 20. Exponential decreases round
    // down: 32767 * -16384 >> 15 is -16384, which leaves 16383.
    const EnvelopeCase k_cases[] = {
        {"linear attack rate 0 saturates on the third frame, then decays",
         0x00FF, 0x1FC0, -1, {{1, 14336, 1, 0}, {2, 28672, 1, 0}, {3, 32767, 1, 0}, {4, 32767, 1, 1}}},
        {"attack rate 127 never rises (not even once in 32768 frames)",
         0x7F00, 0x0000, -1, {{40000, 0, 1, 0}}},
        {"release from 0 ends the voice on the next frame",
         0x7F00, 0x0000, 200, {{0, 0, 1, 3}, {1, 0, 0, 3}}},
        {"sustain rate 127 holds",
         0x00FF, 0x1FC0, -1, {{19, 32759, 1, 2}, {40000, 32759, 1, 2}}},
        {"exponential attack at rate 40: +14 a frame, then +7 every other frame past 0x5FFF",
         0xA8FF, 0x1FC0, -1, {{1756, 24584, 1, 0}, {1757, 24584, 1, 0}, {1758, 24591, 1, 0}}},
        {"slowest decay steps -8 on its 16th frame and enters sustain (level below 0x8000)",
         0x00FF, 0x1FC0, -1, {{18, 32767, 1, 1}, {19, 32759, 1, 2}, {400, 32759, 1, 2}}},
        {"decay with the sustain level at 0x800 keeps decaying until a step goes below it",
         0x00F0, 0x1FC0, -1, {{19, 32759, 1, 1}, {35, 32751, 1, 1}}},
        {"release shift 31 never reaches 0 (sustain rate 0 first raised the level to 0x7FFF)",
         0x00FF, 0x001F, 30, {{1, 32767, 1, 3}, {5000, 32767, 1, 3}}},
        {"linear release shift 30 steps once every 32768 frames",
         0x00FF, 0x001E, 30, {{32767, 32767, 1, 3}, {32768, 32759, 1, 3}}},
        {"exponential release rate 0 halves each frame",
         0x00FF, 0x0020, 30, {{1, 16383, 1, 3}, {2, 8191, 1, 3}}},
        {"linear sustain increase up to 0x7FFF",
         0x00FF, 0x0000, -1, {{19, 32759, 1, 2}, {20, 32767, 1, 2}}},
        {"exponential sustain decrease toward 0",
         0x00FF, 0xC000, -1, {{19, 32759, 1, 2}, {20, 16379, 1, 2}}},
        // Rates that are not multiples of 4: the step is 7 - (R & 3) up and (R & 3) - 8 down.
        {"linear attack rate 1 steps 6 << 11",
         0x01FF, 0x1FC0, -1, {{1, 12288, 1, 0}, {2, 24576, 1, 0}, {3, 32767, 1, 0}}},
        {"linear attack rate 2 steps 5 << 11",
         0x02FF, 0x1FC0, -1, {{1, 10240, 1, 0}, {3, 30720, 1, 0}, {4, 32767, 1, 0}}},
        {"linear attack rate 3 steps 4 << 11",
         0x03FF, 0x1FC0, -1, {{1, 8192, 1, 0}, {3, 24576, 1, 0}, {4, 32767, 1, 0}}},
        {"linear sustain decrease rate 1 steps -7 << 11",
         0x00FF, 0x4040, -1, {{19, 32759, 1, 2}, {20, 18423, 1, 2}}},
        {"linear sustain decrease rate 2 steps -6 << 11",
         0x00FF, 0x4080, -1, {{19, 32759, 1, 2}, {20, 20471, 1, 2}}},
        {"linear sustain decrease rate 3 steps -5 << 11",
         0x00FF, 0x40C0, -1, {{19, 32759, 1, 2}, {20, 22519, 1, 2}}},
    };
    for (const EnvelopeCase &c : k_cases)
        run_case(c);
}

TEST(SpuSweep, NegativePhaseStartsFromMagnitudeZero)
{
    reset_enabled();
    write(k_main_l, 0x3FFF);  // level 0x7FFE
    // The sweep takes over the level left by the fixed write, so the order of these two writes
    // matters. The level stays 0x7FFE until a frame is rendered.
    write(k_main_l, 0x9000);  // sweep: negative phase, linear increase, rate 0
    EXPECT_EQ(read(k_main_l), 0x7FFE);
    struct Step {
        int frames;
        uint16_t level;
    };
    // Frames are relative to the previous step. The old positive level counts as 0, so the steps
    // give -14336 (0xC800), -28672 (0x9000), then -43008 clamped to -32767 (0x8001), where it
    // stays.
    const Step k_steps[] = {{1, 0xC800}, {1, 0x9000}, {1, 0x8001}, {5, 0x8001}};
    for (const Step &s : k_steps) {
        render(s.frames);
        EXPECT_EQ(read(k_main_l), s.level);
        EXPECT_EQ(read(k_cur_main_l), s.level);
    }
}

TEST(SpuSweep, SweepTable)
{
    struct Case {
        const char *what;
        // The level is twice this value: 0x2000 starts the sweep at 0x4000.
        uint16_t start;  // fixed value written first
        uint16_t sweep;
        int frames;
        uint16_t level;
    };
    // The exponential case starts from 0x7FFE: 32766 * -16384 >> 15 is -16383, which leaves 16383
    // (0x3FFF).
    const Case k_cases[] = {
        {"linear decrease rate 0", 0x2000, 0xA000, 1, 0x0000},
        {"linear increase rate 8 steps 7 << 9", 0x0000, 0x8008, 3, 3 * (7 << 9)},
        {"exponential decrease scales by the level", 0x3FFF, 0xE000, 1, 0x3FFF},
        {"rate 127 never moves", 0x1000, 0x807F, 100, 0x2000},
        {"linear increase stops at 0x7FFF", 0x3000, 0x8000, 10, 0x7FFF},
        // Rates that are not multiples of 4: the step is 7 - (R & 3) up and (R & 3) - 8 down.
        {"linear increase rate 9 steps 6 << 9", 0x0000, 0x8009, 3, 3 * (6 << 9)},
        {"linear increase rate 10 steps 5 << 9", 0x0000, 0x800A, 3, 3 * (5 << 9)},
        {"linear increase rate 11 steps 4 << 9", 0x0000, 0x800B, 3, 3 * (4 << 9)},
        {"linear decrease rate 1 steps -7 << 11", 0x2000, 0xA001, 1, 0x4000 - (7 << 11)},
        {"linear decrease rate 2 steps -6 << 11", 0x2000, 0xA002, 1, 0x4000 - (6 << 11)},
        {"linear decrease rate 3 steps -5 << 11", 0x2000, 0xA003, 1, 0x4000 - (5 << 11)},
    };
    for (const Case &c : k_cases) {
        reset_enabled();
        write(k_main_r, c.start);
        write(k_main_r, c.sweep);
        render(c.frames);
        EXPECT_EQ(read(k_main_r), c.level) << c.what;
    }
}

// Voice 5 is never keyed on; starting voice 0 is enough to make voice 5's volume sweep move.
TEST(SpuSweep, VoiceSweepsAdvanceOnlyWhileAVoiceIsActive)
{
    reset_enabled();
    write(voice_reg(5, 0), 0x1000);
    write(voice_reg(5, 0), 0x8000);  // linear increase rate 0
    render(4);
    // Current volumes take four bytes per voice, left first, so this reads voice 5's left level:
    // 0x1000 doubled.
    EXPECT_EQ(read(0x1F801E00 + 5 * 4), 0x2000);  // no voice active: unchanged
    put_constant_block(0x2000, 0x0C, 0x00, 0);
    setup_voice(0, 0x2000);
    key_on(1);
    render(1);
    EXPECT_EQ(read(0x1F801E00 + 5 * 4), 0x2000 + 14336);
    SpuGlobalState g;
    spu_get_global_state(&g);
    // Voice 5's left sweep is still marked as running, since 0x2000 + 14336 = 22528 is short of
    // 0x7FFF.
    EXPECT_EQ(g.sweep_l_mask, 1u << 5);
}

} // namespace
