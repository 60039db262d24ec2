// Render ring opcodes: every backend-table operation recorded into the ring and decoded on the render thread
// makes the same call as a direct one; payload sizes, the sized transfer, the widescreen flags and the
// present payload.
#include "render_gl/render_ring_ops.h"

#include "gpu/gpu_render.h"
#include "render_gl/render_thread.h"
#include "tests/gpu/fakes/recording_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<const psx_gpu_backend *> s_target{nullptr};
std::atomic<uint32_t> s_payload_size{0};
std::atomic<uint16_t> s_flags{0};
std::atomic<int> s_decoded{0};

void decoding_exec(void *, const RenderRingRecord *h, const void *payload)
{
    s_payload_size = h->payload_size;
    s_flags = h->flags;
    s_decoded = rr_decode_backend_op(s_target.load(), h, payload);
}
void no_ctx(void *, int) {}

class RenderRingOps : public ::testing::Test {
protected:
    void start(uint64_t ring_size = 1u << 20)
    {
        const RenderThreadConfig c{ring_size, 2, decoding_exec, no_ctx, nullptr, nullptr};
        ASSERT_EQ(rt_start(&c), 1);
    }
    void TearDown() override { rt_stop(); }
};

struct OpCase {
    RenderRingOpcode op;
    void (*direct)(const psx_gpu_backend *b);
    int (*record)(void);
    uint16_t flags;
};

// One argument list per case, used for both the direct call and the record.
#define STATE_CASE(op, slot, ...) \
    OpCase { op, [](const psx_gpu_backend *b) { b->slot(__VA_ARGS__); }, [] { return rr_record_##slot(__VA_ARGS__); }, 0 }
#define DRAW_CASE(op, slot, ...) \
    OpCase { op, [](const psx_gpu_backend *b) { b->slot(__VA_ARGS__); }, [] { return rr_record_##slot(0xD, __VA_ARGS__); }, 0xD }

TEST_F(RenderRingOps, EveryBackendOperationDecodesToTheSameCall)
{
    fake::backend_wide = true;
    fake::backend_forward = false;  // calls only, no software drawing
    const psx_gpu_backend *rec = fake::recording_backend();
    s_target = rec;
    const OpCase k_cases[] = {
        STATE_CASE(RR_OP_SET_SEMI_TRANSPARENCY, set_semi_transparency, 1, 3u),
        STATE_CASE(RR_OP_SET_MASK_BITS, set_mask_bits, 1, 0),
        STATE_CASE(RR_OP_SET_TEXTURE_WINDOW, set_texture_window, 0xE21F0C3Au),
        STATE_CASE(RR_OP_SET_COLOR_MODULATION, set_color_modulation, 0x80u, 0x7Fu, 0xFFu, 1),
        STATE_CASE(RR_OP_SET_PRECISE_TRIANGLE, set_precise_triangle, 1, -65536, 0x7FFFFFFF, 3, -4, 5, -6),
        STATE_CASE(RR_OP_SET_PERSPECTIVE_TRIANGLE, set_perspective_triangle, 1, 0.25f, -1.5f, 1e-7f),
        STATE_CASE(RR_OP_FILL_RECT, fill_rect, 16, -8, 320, 240, uint16_t(0xFFFF)),
        STATE_CASE(RR_OP_COPY_RECT, copy_rect, 1, 2, 3, 4, 5, -6),
        DRAW_CASE(RR_OP_DRAW_FLAT_TRIANGLE, draw_flat_triangle, -1, 2, -3, 4, -5, 6, uint16_t(0x8001)),
        DRAW_CASE(RR_OP_DRAW_GOURAUD_TRIANGLE, draw_gouraud_triangle, 1, 2, uint16_t(0xFFFF), 4, 5, uint16_t(6), 7,
                  8, uint16_t(0x8000)),
        DRAW_CASE(RR_OP_DRAW_TEXTURED_TRIANGLE, draw_textured_triangle, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                  uint16_t(0xFFF0), uint16_t(511), uint16_t(0x8123)),
        DRAW_CASE(RR_OP_DRAW_SHADED_TEXTURED_TRIANGLE, draw_shaded_textured_triangle, -1, -2, 3, 4, 0xFFFFFFu, 5, 6,
                  7, 8, 0x123456u, 9, 10, 11, 12, 0x80000001u, uint16_t(0xFFFF), uint16_t(1), uint16_t(2), 1),
        DRAW_CASE(RR_OP_DRAW_FLAT_RECT, draw_flat_rect, 0, 0, 1024, 512, uint16_t(0x7C1F)),
        DRAW_CASE(RR_OP_DRAW_TEXTURED_RECT, draw_textured_rect, 1, 2, 3, 4, 5, 6, uint16_t(7), uint16_t(0xFFFF),
                  uint16_t(9)),
        DRAW_CASE(RR_OP_DRAW_TEXTURED_RECT_SCALED, draw_textured_rect_scaled, 1, 2, 3, 4, -5, 6, 7, -8,
                  uint16_t(0x8000), uint16_t(10), uint16_t(11)),
        DRAW_CASE(RR_OP_DRAW_LINE, draw_line, -1024, 1023, 5, 6, uint16_t(0xFFFF)),
        DRAW_CASE(RR_OP_DRAW_SHADED_LINE, draw_shaded_line, 1, 2, uint16_t(0x8000), 4, 5, uint16_t(0x7FFF)),
        STATE_CASE(RR_OP_VRAM_WRITE, vram_write, 1023, 511, uint16_t(0xFFFF)),
        STATE_CASE(RR_OP_VRAM_TRANSFER_IN, vram_transfer_in, 4, 5, 0, 3, nullptr),
        STATE_CASE(RR_OP_SET_DRAW_AREA, set_draw_area, 0, 0, 1023, 511),
        STATE_CASE(RR_OP_SET_DRAW_OFFSET, set_draw_offset, -1024, 1023),
        STATE_CASE(RR_OP_WIDE_CONFIGURE, wide_configure, 432, 56),
        STATE_CASE(RR_OP_WIDE_SET_VIEW, wide_set_view, 1, -56, 56, 57),
        STATE_CASE(RR_OP_WIDE_SET_TARGET, wide_set_target, 512),
        STATE_CASE(RR_OP_WIDE_DISABLE_TARGET, wide_disable_target),
        STATE_CASE(RR_OP_WIDE_CLEAR, wide_clear, 512, 0, 240, uint16_t(0xFFFF)),
        STATE_CASE(RR_OP_WIDE_CLEAR_MARGINS, wide_clear_margins, 512, 8, 224, uint16_t(0x8421), 0xC0000003u),
    };
    start();
    int covered = 0;
    for (const OpCase &k : k_cases) {
        SCOPED_TRACE(int(k.op));
        fake::backend_calls.clear();
        k.direct(rec);
        ASSERT_EQ(fake::backend_calls.size(), 1u);
        const std::string want = fake::backend_calls[0];
        fake::backend_calls.clear();
        s_decoded = 0;
        ASSERT_EQ(k.record(), 1);
        rt_drain();
        EXPECT_EQ(s_decoded.load(), 1);
        ASSERT_EQ(fake::backend_calls.size(), 1u);
        EXPECT_EQ(fake::backend_calls[0], want);
        const int32_t fixed = rr_payload_size(k.op);
        EXPECT_EQ(int64_t(s_payload_size.load()), fixed < 0 ? 16 : fixed);
        EXPECT_EQ(s_flags.load(), k.flags);
        ++covered;
    }
    EXPECT_EQ(covered, RR_OP_WIDE_CLEAR_MARGINS);
}

TEST_F(RenderRingOps, PayloadSizes)
{
    struct Case {
        uint32_t op;
        int32_t bytes;
    };
    const Case k_cases[] = {
        {0, 0},     {1, 8},     {5, 28},  {12, 76},  {19, -1}, {27, 20}, {28, 216}, {29, 4},
        {31, -1},   {32, -1},   {33, 12}, {34, 24},  {35, 0},  {36, 24}, {37, 4},   {38, 84},
        {39, 0},    {0xFFFF, 0},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(rr_payload_size(c.op), c.bytes) << c.op;
}

uint16_t s_pixels_seen[4];
void capture_transfer(int32_t, int32_t, int32_t w, int32_t h, const uint16_t *src)
{
    if (w > 0 && h > 0 && src)
        std::memcpy(s_pixels_seen, src + size_t(w) * size_t(h) - 4, sizeof s_pixels_seen);
}

TEST_F(RenderRingOps, TransferInCarriesItsPixelsAndIsRefusedWhenTooLarge)
{
    EXPECT_EQ(rr_transfer_in_payload(1024, 512), 1048592u);
    EXPECT_EQ(rr_transfer_in_payload(0, 512), 16u);
    EXPECT_EQ(rr_transfer_in_payload(-3, 4), 16u);

    static psx_gpu_backend capture;
    capture.vram_transfer_in = capture_transfer;
    s_target = &capture;
    std::vector<uint16_t> pixels(1024 * 512);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint16_t(i * 2654435761u >> 7);

    start(1u << 20);
    EXPECT_EQ(rr_record_vram_transfer_in(0, 0, 1024, 512, pixels.data()), 0) << "more than half of 1 MiB";
    EXPECT_EQ(rr_record_vram_transfer_in(0, 0, 16, 16, pixels.data()), 1);
    rt_stop();

    start(32u << 20);
    ASSERT_EQ(rr_record_vram_transfer_in(0, 0, 1024, 512, pixels.data()), 1);
    rt_drain();
    EXPECT_EQ(s_payload_size.load(), 1048592u);
    EXPECT_EQ(std::memcmp(s_pixels_seen, &pixels[pixels.size() - 4], sizeof s_pixels_seen), 0);
}

TEST_F(RenderRingOps, DecodeRefusesOtherOpcodesAndShortPayloads)
{
    fake::backend_calls.clear();
    const psx_gpu_backend *rec = fake::recording_backend();
    alignas(16) uint32_t cells[8] = {1, 2, 100, 100};
    struct Case {
        uint16_t op;
        uint32_t payload;
    };
    const Case k_cases[] = {
        {0, 0}, {28, 216}, {37, 4}, {7, 16}, {19, 16 + 100 * 100 * 2 - 2}, {19, 12},
    };
    for (const Case &c : k_cases) {
        const RenderRingRecord h{32, c.op, 0, c.payload, 0};
        EXPECT_EQ(rr_decode_backend_op(rec, &h, cells), 0) << c.op << " " << c.payload;
    }
    EXPECT_TRUE(fake::backend_calls.empty());
}

TEST_F(RenderRingOps, DrawFlagsCarryTheWidescreenContext)
{
    struct Case {
        int32_t wide_w, stretch, phase, in_backdrop, tagged;
        uint16_t flags;
    };
    const Case k_cases[] = {
        {0, 1, 1, 3, 1, 0},     // no wide surface: nothing whatever the hooks say
        {432, 0, 1, 3, 1, 0},   // stretching off
        {432, 1, 0, 0, 0, 1},   // context only
        {432, 1, 0, 2, 1, 3},   // tagged as UI
        {1, 1, 1, 2, 1, 9},     // phase mode: the backdrop value in bits 2 and 3
        {432, 1, 1, 3, 0, 13},
        {432, 1, 1, 7, 0, 13},  // only two bits of it
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(rr_draw_flags(c.wide_w, c.stretch, c.phase, c.in_backdrop, c.tagged), c.flags)
            << c.wide_w << " " << c.stretch << " " << c.phase << " " << c.in_backdrop << " " << c.tagged;
}

TEST_F(RenderRingOps, PresentPayloadSize)
{
    const int32_t none[4] = {0, 0, 0, 0};
    EXPECT_EQ(rr_present_payload_size(none, none), 80u);
    const int32_t w[4] = {320, 0, 64, -1};
    const int32_t h[4] = {240, 10, 32, 5};
    EXPECT_EQ(rr_present_payload_size(w, h), 80u + 4u * (320 * 240 + 64 * 32));
}

}  // namespace
