// The SPU plays what the ADPCM encoder makes: the voice decodes each block exactly as the encoder's own
// model does, so the sound is the input within the format's quantisation step.
#include "spu_test_util.h"
#include "tools/adpcm_encode/adpcm_codec.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace spu_test;

namespace {

TEST(SpuAdpcm, VoiceDecodesEncoderOutputWithinTheFormatsError)
{
    const size_t n = 28 * 50;
    std::vector<int16_t> in(n);
    for (size_t i = 0; i < n; ++i)
        in[i] = int16_t(std::lround(18000 * std::sin(2 * M_PI * 523.25 * double(i) / 44100) +
                                    6000 * std::sin(2 * M_PI * 3100 * double(i) / 44100)));
    AdpcmSpuOptions options;
    options.loop = true;
    options.loop_start = 28 * 10;
    const std::vector<uint8_t> blocks = adpcm_encode_spu(in.data(), in.size(), options);
    const std::vector<int16_t> model = adpcm_decode_spu(blocks.data(), blocks.size());

    reset_enabled();
    const uint32_t start = 0x4000;
    std::memcpy(spu_get_ram_ptr() + start, blocks.data(), blocks.size());
    setup_voice(0, start);
    key_on(1);
    for (size_t b = 0; b < blocks.size() / 16; ++b) {
        render(b == 0 ? 1 : 28);
        const VoiceSnap v = snap_voice(0);
        ASSERT_EQ(v.cur_addr, start + 16 * (b + 1)) << b;
        for (int i = 0; i < 28; ++i) {
            ASSERT_EQ(v.block[i], model[b * 28 + size_t(i)]) << "block " << b << " sample " << i;
            const int shift = std::min(blocks[b * 16] & 15, 12);
            ASSERT_LE(std::abs(v.block[i] - in[b * 28 + size_t(i)]), (1 << (12 - shift)) / 2);
        }
    }
    // The end block loops back to the loop start, which the loop-start flag made the repeat address.
    render(28);
    const VoiceSnap v = snap_voice(0);
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.cur_addr, start + 16 * 11);
    EXPECT_EQ(read(voice_reg(0, 14)), (start + 16 * 10) / 8);
    SpuEvent e[1];
    spu_event_get(e, 1);
    EXPECT_EQ(e[0].kind, SPU_EVENT_END_LOOP);
    EXPECT_EQ(e[0].addr, start + 16 * 10);
}

} // namespace
