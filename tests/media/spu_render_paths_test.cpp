// The SPU's two renders agree bit for bit: the voice-major one (used while nothing needs frame order)
// and the frame-major one (used while interrupts are enabled, the shadow taps, or a voice reads what the
// call writes). A scene is rendered with interrupts enabled at an address nothing touches (frame-major)
// and again with interrupts disabled (voice-major).
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <random>

using namespace spu_test;

namespace {

struct Scene {
    std::vector<uint8_t> ram;
    std::vector<std::pair<uint32_t, uint16_t>> writes;
};

Scene random_scene(uint32_t seed)
{
    std::mt19937 rng(seed);
    Scene s;
    s.ram.assign(0x80000, 0);
    // Sample data in 0x2000..0x40000: random blocks with random headers and some loop flags.
    for (uint32_t a = 0x2000; a < 0x40000; a += 16) {
        s.ram[a] = uint8_t(rng() & 0x4F);
        const uint32_t r = rng() % 100;
        s.ram[a + 1] = uint8_t(r < 3 ? 0x03 : (r < 4 ? 0x01 : (r < 6 ? 0x04 : 0)));
        for (int i = 2; i < 16; ++i)
            s.ram[a + uint32_t(i)] = uint8_t(rng());
    }
    auto w = [&](uint32_t a, uint32_t v) { s.writes.push_back({a, uint16_t(v)}); };
    w(k_main_l, rng() % 3 ? 0x3FFF : (0x8000 | (rng() & 0x7F7F)));
    w(k_main_r, 0x3000);
    for (int v = 0; v < 24; ++v) {
        const uint32_t mode = rng() % 4;
        w(voice_reg(v, 0), mode == 0 ? (0x8000 | (rng() & 0x707F)) : (rng() & 0x7FFF));
        w(voice_reg(v, 2), mode == 1 ? (0x8000 | (rng() & 0x707F)) : (rng() & 0x7FFF));
        w(voice_reg(v, 4), rng() % 0x4000);
        w(voice_reg(v, 6), (0x2000 + (rng() % 0x3C000)) / 8);
        w(voice_reg(v, 8), rng() & 0xFFFF);
        w(voice_reg(v, 10), rng() & 0xFFFF);
        w(voice_reg(v, 14), (0x2000 + (rng() % 0x3C000)) / 8);
    }
    w(0x1F801D94, rng() & 0xFFFF);  // noise voices
    w(0x1F801D96, rng() & 0xFF);
    w(k_eon_lo, rng() & 0xFFFF);
    w(0x1F801D9A, rng() & 0xFF);
    w(k_mbase, 0xF000);
    for (uint32_t r = 0x1F801DC0; r <= 0x1F801DFE; r += 2)
        w(r, r <= 0x1F801DC2 ? rng() % 0x40 : (r >= 0x1F801DD4 && r <= 0x1F801DFA ? rng() % 0x800 : rng() & 0xFFFF));
    w(k_rev_vol_l, 0x2000);
    w(k_rev_vol_r, 0x2000);
    w(k_cd_l, 0x4000);
    w(k_cd_r, 0x4000);
    return s;
}

// Sound RAM, the interrupt address (byte 0x60000: between the sample data and the reverb area), the
// control register and the scene's register writes, on a freshly reset SPU.
void load_scene(const Scene &scene, uint16_t ctrl)
{
    reset_enabled();
    std::copy(scene.ram.begin(), scene.ram.end(), spu_get_ram_ptr());
    write(k_irq_addr, 0xC000);
    write(k_ctrl, ctrl);
    for (const auto &w : scene.writes)
        write(w.first, w.second);
}

struct Rendered {
    std::vector<int16_t> out;
    std::vector<uint8_t> state;
    std::vector<uint8_t> ram;
    std::vector<SpuEvent> events;
};

// noise_clock: the control register's noise step (bits 8-9) and shift (bits 10-13).
Rendered play(const Scene &scene, uint16_t ctrl_bits, uint16_t noise_clock = (3 << 8) | (9 << 10))
{
    load_scene(scene, 0x8000 | 0x80 | 0x05 | noise_clock | ctrl_bits);
    std::vector<int16_t> cd(30000 * 2);
    for (size_t i = 0; i < cd.size(); ++i)
        cd[i] = int16_t((i * 7919) % 30000 - 15000);
    spu_cd_audio_push(cd.data(), 30000);
    write(k_kon_lo, 0xFFFF);
    write(k_kon_hi, 0x00FF);
    Rendered r;
    // Uneven call sizes, key-offs along the way.
    const int sizes[] = {1, 2048, 7, 1000, 2048, 333, 2048, 2048, 1500, 2048};
    int n = 0;
    for (int size : sizes) {
        const std::vector<int16_t> part = render(size);
        r.out.insert(r.out.end(), part.begin(), part.end());
        if (++n == 5)
            write(k_koff_lo, 0x0F0F);
    }
    r.state.resize(spu_snapshot_bytes());
    spu_snapshot_write(r.state.data());
    // The control register differs by the interrupt bit; blank it in the register image.
    r.state[0xD5 * 2] = r.state[0xD5 * 2 + 1] = 0;
    r.ram.assign(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x80000);
    r.events.resize(size_t(spu_event_total()));
    spu_event_get(r.events.data(), uint32_t(r.events.size()));
    return r;
}

TEST(SpuRenderPaths, VoiceMajorEqualsFrameMajor)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const Scene scene = random_scene(seed);
        const Rendered frame_major = play(scene, 0x40);
        ASSERT_TRUE(g_fake.irqs.empty()) << seed;
        const Rendered voice_major = play(scene, 0);
        ASSERT_EQ(frame_major.out.size(), voice_major.out.size());
        for (size_t i = 0; i < frame_major.out.size(); ++i)
            ASSERT_EQ(frame_major.out[i], voice_major.out[i]) << "seed " << seed << " sample " << i;
        EXPECT_EQ(frame_major.state, voice_major.state) << seed;
        EXPECT_EQ(frame_major.ram, voice_major.ram) << seed;
        ASSERT_EQ(frame_major.events.size(), voice_major.events.size()) << seed;
        for (size_t i = 0; i < frame_major.events.size(); ++i) {
            ASSERT_EQ(frame_major.events[i].kind, voice_major.events[i].kind) << seed << " event " << i;
            ASSERT_EQ(frame_major.events[i].v, voice_major.events[i].v) << seed << " event " << i;
            ASSERT_EQ(frame_major.events[i].addr, voice_major.events[i].addr) << seed << " event " << i;
        }
        EXPECT_GT(std::count_if(frame_major.out.begin(), frame_major.out.end(), [](int16_t v) { return v != 0; }),
                  1000);
    }
}

// With no voice on the noise, the voice-major render lets the frames that only count the noise timer down
// go by at once; across noise clocks, periods shorter than the timer's step among them, the generator must
// end where the frame-major render leaves it.
TEST(SpuRenderPaths, NoiseClockWithoutNoiseVoicesMatches)
{
    const uint16_t k_clocks[] = {0, 3 << 8, (1 << 8) | (6 << 10), (2 << 8) | (13 << 10), (3 << 8) | (15 << 10)};
    for (const uint16_t clock : k_clocks) {
        Scene scene = random_scene(40 + clock);
        for (auto &w : scene.writes)
            if (w.first == 0x1F801D94 || w.first == 0x1F801D96)
                w.second = 0;
        const Rendered frame_major = play(scene, 0x40, clock);
        const Rendered voice_major = play(scene, 0, clock);
        EXPECT_EQ(frame_major.out, voice_major.out) << clock;
        EXPECT_EQ(frame_major.state, voice_major.state) << clock;
    }
}

TEST(SpuRenderPaths, ReverbReadingTheCaptureAreaHearsItInFrameOrder)
{
    // The reverb work area starts at 0, over the capture rings, with reverb writes off: each reverb step
    // reads the capture written up to its own frame. Both renders must agree.
    Scene scene = random_scene(77);
    scene.writes.push_back({k_mbase, 0x0000});
    std::vector<int16_t> out[2];
    std::vector<uint8_t> ram[2];
    for (int path = 0; path < 2; ++path) {
        load_scene(scene, 0x8000 | 0x05 | (path == 0 ? 0x40 : 0));
        std::vector<int16_t> cd(8000 * 2);
        for (size_t i = 0; i < cd.size(); ++i)
            cd[i] = int16_t((i * 7919) % 30000 - 15000);
        spu_cd_audio_push(cd.data(), 8000);
        write(k_kon_lo, 0xFFFF);
        write(k_kon_hi, 0x00FF);
        for (int size : {2048, 1000, 2048, 333})
            for (int16_t v : render(size))
                out[path].push_back(v);
        ram[path].assign(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x80000);
    }
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(ram[0], ram[1]);
    EXPECT_TRUE(std::any_of(out[1].begin(), out[1].end(), [](int16_t v) { return v != 0; }));
}

// A reverb read may be of the address a store of the same step wrote before it (the taps' offsets are
// registers): a reflection's source an earlier reflection's destination, or an all-pass back tap an
// all-pass destination. The voice-major render must keep the frame-major one's store-then-read order.
TEST(SpuRenderPaths, ReverbReadsAfterStoresOfTheSameStepKeepTheOrder)
{
    constexpr uint32_t k_apf_off1 = 0x1F801DC0, k_apf_off2 = 0x1F801DC2;
    constexpr uint32_t k_same_l = 0x1F801DD4, k_same_r = 0x1F801DD6, k_diff_l = 0x1F801DE4, k_diff_r = 0x1F801DE6;
    constexpr uint32_t k_same_src_r = 0x1F801DE2, k_diff_src_l = 0x1F801DF0, k_diff_src_r = 0x1F801DF2;
    constexpr uint32_t k_apf1_l = 0x1F801DF4, k_apf1_r = 0x1F801DF6, k_apf2_l = 0x1F801DF8, k_apf2_r = 0x1F801DFA;
    using Writes = std::vector<std::pair<uint32_t, uint16_t>>;
    const Writes k_base = {{k_same_l, 0x200},     {k_same_r, 0x300},     {k_diff_l, 0x400},  {k_diff_r, 0x500},
                           {k_same_src_r, 0x280}, {k_diff_src_l, 0x380}, {k_diff_src_r, 0x480},
                           {k_apf_off1, 0x10},    {k_apf_off2, 0x08},    {k_apf1_l, 0x600},  {k_apf1_r, 0x680},
                           {k_apf2_l, 0x700},     {k_apf2_r, 0x780}};
    const Writes k_cases[] = {
        {},                                              // nothing shared
        {{k_same_src_r, 0x200}},                         // reads SAME_L's store
        {{k_diff_src_r, 0x300}},                         // reads SAME_R's store
        {{k_diff_src_l, 0x400}},                         // reads DIFF_L's store
        {{k_diff_src_l, 0x200}},                         // reads SAME_L's store
        {{k_apf_off1, 0}},                               // APF1 back taps are their own destinations
        {{k_apf_off2, 0}},                               // likewise APF2
        {{k_apf1_r, 0x610}},                             // APF1 right's back tap is APF1 left
        {{k_apf2_r, 0x608}},                             // APF2 right's back tap is APF1 left
        {{k_apf2_l, 0x688}},                             // APF2 left's back tap is APF1 right
    };
    for (size_t i = 0; i < std::size(k_cases); ++i) {
        Scene scene = random_scene(90);
        scene.writes.insert(scene.writes.end(), k_base.begin(), k_base.end());
        scene.writes.insert(scene.writes.end(), k_cases[i].begin(), k_cases[i].end());
        const Rendered frame_major = play(scene, 0x40);
        const Rendered voice_major = play(scene, 0);
        EXPECT_EQ(frame_major.out, voice_major.out) << "case " << i;
        EXPECT_EQ(frame_major.ram, voice_major.ram) << "case " << i;
    }
}

// CD input with no voice playing: the ring wraps inside a call and runs dry at a frame that is not a
// multiple of eight, with the reverb send on and off. Both renders must agree, sums, capture and all.
TEST(SpuRenderPaths, CdInputWithoutVoicesAcrossTheRingEnd)
{
    constexpr int k_ring_frames = 352800;
    for (uint16_t send : {uint16_t(0x04), uint16_t(0)}) {
        Scene scene = random_scene(120 + send);
        std::vector<int16_t> out[2];
        std::vector<uint8_t> ram[2];
        for (int path = 0; path < 2; ++path) {
            load_scene(scene, 0x8000 | 0x80 | 0x01 | send | (path == 0 ? 0x40 : 0));
            write(k_cd_l, 0x5A5A);
            write(k_cd_r, 0xB0B0);  // negative: the products' signs matter
            // Bring the ring's read position 1,003 frames short of its end, then push across it.
            std::vector<int16_t> fill(size_t(k_ring_frames - 1003) * 2, 0);
            spu_cd_audio_push(fill.data(), k_ring_frames - 1003);
            for (int left = k_ring_frames - 1003; left > 0; left -= 2048)
                render(std::min(left, 2048));
            std::vector<int16_t> cd(3001 * 2);
            for (size_t i = 0; i < cd.size(); ++i)
                cd[i] = int16_t((i * 7919) % 60000 - 30000);
            spu_cd_audio_push(cd.data(), 3001);
            for (int size : {997, 1500, 13, 2048})
                for (int16_t v : render(size))
                    out[path].push_back(v);
            ram[path].assign(spu_get_ram_ptr(), spu_get_ram_ptr() + 0x80000);
        }
        EXPECT_EQ(out[0], out[1]) << send;
        EXPECT_EQ(ram[0], ram[1]) << send;
        EXPECT_TRUE(std::any_of(out[1].begin(), out[1].end(), [](int16_t v) { return v != 0; })) << send;
    }
}

TEST(SpuRenderPaths, VoiceReadingTheCaptureAreaHearsThisCallsCapture)
{
    // Voice 0 plays the CD-left capture ring as sample data (flags 0 everywhere: it runs on into the
    // next area). Both renders must hear the capture written earlier in the same call.
    for (uint16_t irq : {uint16_t(0x40), uint16_t(0)}) {
        reset_enabled(0x8001 | irq);
        write(k_irq_addr, 0xFFFF);
        write(k_cd_l, 0x7FFF);
        std::vector<int16_t> cd(4096 * 2);
        for (size_t i = 0; i < 4096; ++i)
            cd[i * 2] = int16_t((i % 16) * 0x0F0F);
        spu_cd_audio_push(cd.data(), 4096);
        setup_voice(0, 0x0000);
        key_on(1);
        static std::vector<int16_t> first;
        const std::vector<int16_t> out = render(2048);
        if (irq) {
            first = out;
        } else {
            EXPECT_EQ(out, first);
        }
    }
}

} // namespace
