// Render ring opcodes: every backend-table operation recorded into the ring and decoded on the render thread
// makes the same call as a direct one; payload sizes, the sized transfer, the widescreen flags and the
// present payload.
#include "render_gl/render_ring_ops.h"

#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/render_thread.h"
#include "tests/gpu/fakes/recording_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks that a call recorded into the ring and decoded on the render thread ends up as the same
// call made directly. Calls are compared as text: the recording backend and the extras table both
// append a line to fake::backend_calls, once for the direct call and once for the decoded one.
// decoding_exec runs on the render thread and leaves the header's size, flags and decode result in
// these atomics, which a test reads after rt_drain. The remaining tests check the size and flag
// calculations and the refusals, partly without starting a thread.
std::atomic<const psx_gpu_backend *> s_target{nullptr};
std::atomic<uint32_t> s_payload_size{0};
std::atomic<uint16_t> s_flags{0};
std::atomic<int> s_decoded{0};

// The backend's own entries, recorded as lines like the recording backend's.
void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fake::backend_calls.emplace_back(line);
}
const RenderRingExtras k_extras = {
    [](const GlProjectedTriangle *t, uint16_t tp, uint16_t cx, uint16_t cy, int raw, int semi, int persp) {
        // Only four vertex fields are sampled, spread over the three vertices, so a difference in
        // another field would not show in the text.
        note("projected %a %a %a %a %u %u %u %d %d %d", t->v[0].x, t->v[1].u, t->v[2].w, t->v[2].b, tp, cx, cy, raw,
             semi, persp);
        return 1;
    },
    [](int flag) { note("recovery %d", flag); },
    [](int on) { note("suspended %d", on); },
    [](uint16_t op, const RenderPresentPayload *h, const uint32_t *const px[4]) {
        std::string images;
        // Only the last pixel of each image is printed, which is right only if the image's start
        // and size both are. k_osd as 3x2 gives index 5, printed as 3x2:6.
        for (int i = 0; i < 4; ++i)
            if (px[i])
                images += " " + std::to_string(h->widths[i]) + "x" + std::to_string(h->heights[i]) + ":" +
                          std::to_string(px[i][h->widths[i] * h->heights[i] - 1]);
        // Arguments 5 and 6 are printed although the cases record four, so the slots past
        // arg_count must decode as the zeros in k_head.
        note("present %u %d %x %a %d %d %d %d %d %d%s", op, h->osd_needs_present, h->image_mask,
             double(h->rewind_slide), h->arg_count, h->args[0], h->args[1], h->args[3], h->args[5], h->args[6],
             images.c_str());
    },
    [](int32_t flat, int32_t vp, int32_t bg) { note("ws_mode %d %d %d", flat, vp, bg); },
    [](int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
        note("peek %d %d %d %d %p", x, y, w, h, static_cast<void *>(dst));
        return 1;
    },
    [](int32_t s, int32_t off, int32_t x, int32_t y, int32_t w, int32_t h) {
        note("step %d %d %d %d %d %d", s, off, x, y, w, h);
    },
    [] { note("tick"); },
    [](const int32_t c0[3], const int32_t p[3][3], const int32_t c5[3], const int32_t xs[3], const int32_t ys[3]) {
        note("fg_source %d %d %d | %d %d %d %d %d %d | %d %d %d %d %d %d %d %d %d | %d %d %d", c0[0], c0[1], c0[2],
             xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0],
             p[2][1], p[2][2], c5[0], c5[1], c5[2]);
    },
};

void decoding_exec(void *, const RenderRingRecord *h, const void *payload)
{
    s_payload_size = h->payload_size;
    s_flags = h->flags;
    // The extras decoder is tried only when the backend decoder returns 0, so that one must refuse
    // opcodes that are not its own. s_decoded is stored last, after the call has been noted.
    s_decoded = rr_decode_backend_op(s_target.load(), h, payload) || rr_decode_extra_op(&k_extras, h, payload);
}
void no_ctx(void *, int) {}

class RenderRingOps : public ::testing::Test {
protected:
    void start(uint64_t ring_size = 1u << 20)
    {
        const RenderThreadConfig c{ring_size, 2, decoding_exec, no_ctx, nullptr, nullptr};
        ASSERT_EQ(rt_start(&c), 1);
    }
    // Also runs after tests that never called start, or that already stopped the thread
    // themselves.
    void TearDown() override { rt_stop(); }
};

// The two calls are plain function pointers, so their lambdas cannot capture anything. Whatever a
// case passes by address therefore has to live at namespace scope, as k_tri and k_images do.
struct OpCase {
    RenderRingOpcode op;
    void (*direct)(const psx_gpu_backend *b);
    int (*record)(void);
    uint16_t flags;
};

// One argument list per case, used for both the direct call and the record.
#define STATE_CASE(op, slot, ...) \
    OpCase { op, [](const psx_gpu_backend *b) { b->slot(__VA_ARGS__); }, [] { return rr_record_##slot(__VA_ARGS__); }, 0 }
// Draw recorders take the flags as an extra first argument, which the direct call lacks. The 0xD
// has to come back in the record header, not in the payload.
#define DRAW_CASE(op, slot, ...) \
    OpCase { op, [](const psx_gpu_backend *b) { b->slot(__VA_ARGS__); }, [] { return rr_record_##slot(0xD, __VA_ARGS__); }, 0xD }
// The record expression is written out in full because its arguments can differ from the decoded
// ones: a present is recorded from image arrays but arrives as a header with pixel pointers.
#define EXTRA_CASE(op, slot, record, flags, ...) \
    OpCase { op, [](const psx_gpu_backend *) { k_extras.slot(__VA_ARGS__); }, [] { return record; }, flags }

const GlProjectedTriangle k_tri = {{{-1.5, 2.25, 0.125, 3, 4, 0.5, 0.25, 1},
                                    {7, 8, 9, 10.75, 11, 0, 0, 0},
                                    {1e-9, -1e9, 1.0 / 3.0, 0, 255, 0.1, 0.2, 0.3}}};
const int32_t k_fg_c0[3] = {7, -8, 9}, k_fg_c5[3] = {-1, 0, 1}, k_fg_xs[3] = {10, 20, 30}, k_fg_ys[3] = {-5, -6, -7};
const int32_t k_fg_pos[3][3] = {{100, 101, 102}, {200, 201, 202}, {300, 301, 302}};
const uint32_t k_osd[6] = {1, 2, 3, 4, 5, 6}, k_menu[2] = {0xAABBCCDD, 0x11223344};
// Image 1 has a size but no pixels, and image 2 has pixels but no width. Both must be dropped,
// which leaves images 0 and 3.
const uint32_t *const k_images[4] = {k_osd, nullptr, k_osd, k_menu};
const int32_t k_img_w[4] = {3, 5, 0, 1}, k_img_h[4] = {2, 5, 9, 2};
const int32_t k_args[6] = {0, 16, 320, 240, 1, 0};
uint16_t s_peek_dst[4];
// The header a recorded present should decode to. The mask has one bit per included image, so
// images 0 and 3 give 1 + 8 = 0x9, and only the first four of the six k_args are taken over.
const RenderPresentPayload k_head = [] {
    RenderPresentPayload h{};
    h.osd_needs_present = 1;
    h.image_mask = 0x9;  // volume lacks pixels, the rewind image a width
    h.widths[0] = 3, h.heights[0] = 2, h.widths[3] = 1, h.heights[3] = 2;
    h.rewind_slide = 0.75f;
    for (int i = 0; i < 4; ++i)
        h.args[i] = k_args[i];
    h.arg_count = 4;
    return h;
}();
// The pixel pointers as the decoder should hand them on, with null for each dropped image.
const uint32_t *const k_included[4] = {k_osd, nullptr, nullptr, k_menu};

TEST_F(RenderRingOps, EveryBackendOperationDecodesToTheSameCall)
{
    fake::backend_wide = true;
    fake::backend_forward = false;  // calls only, no software drawing
    const psx_gpu_backend *rec = fake::recording_backend();
    s_target = rec;
    // Many arguments are negative or have their top bit set, so a field stored too narrow or
    // extended with the wrong sign changes the compared line. The order of the cases does not
    // matter, since each one is drained before the next.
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
        EXTRA_CASE(RR_OP_PROJECTED_TRIANGLE, projected_triangle,
                   rr_record_projected_triangle(0x9, &k_tri, 0x8123, 1008, 511, 1, 2, 1), 0x9, &k_tri, 0x8123, 1008,
                   511, 1, 2, 1),
        EXTRA_CASE(RR_OP_WIDE_TRIANGLE_RECOVERY, wide_triangle_recovery, rr_record_wide_triangle_recovery(-3), 0, -3),
        EXTRA_CASE(RR_OP_INTERPOLATION_SUSPENDED, interpolation_suspended, rr_record_interpolation_suspended(1), 0, 1),
        EXTRA_CASE(RR_OP_PRESENT_VRAM, present,
                   rr_record_present(RR_OP_PRESENT_VRAM, 1, k_images, k_img_w, k_img_h, 0.75f, k_args, 4), 0,
                   RR_OP_PRESENT_VRAM, &k_head, k_included),
        EXTRA_CASE(RR_OP_PRESENT_WIDE, present,
                   rr_record_present(RR_OP_PRESENT_WIDE, 1, k_images, k_img_w, k_img_h, 0.75f, k_args, 4), 0,
                   RR_OP_PRESENT_WIDE, &k_head, k_included),
        EXTRA_CASE(RR_OP_WIDESCREEN_MODE, widescreen_mode, rr_record_widescreen_mode(1, 854, 0), 0, 1, 854, 0),
        EXTRA_CASE(RR_OP_FBO_PEEK_DEFERRED, fbo_peek, rr_record_fbo_peek_deferred(8, 9, 2, 2, s_peek_dst), 0, 8, 9,
                   2, 2, s_peek_dst),
        EXTRA_CASE(RR_OP_SCALE_STEP, scale_step, rr_record_scale_step(4, 1, 0, 256, 320, 240), 0, 4, 1, 0, 256, 320,
                   240),
        EXTRA_CASE(RR_OP_FRAME_TICK, frame_tick, rr_record_frame_tick(), 0),
        EXTRA_CASE(RR_OP_FG_SOURCE, fg_source, rr_record_fg_source(k_fg_c0, k_fg_pos, k_fg_c5, k_fg_xs, k_fg_ys), 0,
                   k_fg_c0, k_fg_pos, k_fg_c5, k_fg_xs, k_fg_ys),
    };
    start();
    int covered = 0;
    for (const OpCase &k : k_cases) {
        SCOPED_TRACE(int(k.op));
        fake::backend_calls.clear();
        // The direct call runs on the test thread while the ring is empty, so it cannot mix with
        // lines from the render thread.
        k.direct(rec);
        ASSERT_EQ(fake::backend_calls.size(), 1u);
        const std::string want = fake::backend_calls[0];
        fake::backend_calls.clear();
        // Cleared so that a 1 left by the previous case cannot pass for this one.
        s_decoded = 0;
        ASSERT_EQ(k.record(), 1);
        // The record is executed on the other thread; without the drain, backend_calls could be
        // read before or while it is written.
        rt_drain();
        EXPECT_EQ(s_decoded.load(), 1);
        ASSERT_EQ(fake::backend_calls.size(), 1u);
        EXPECT_EQ(fake::backend_calls[0], want);
        const int32_t fixed = rr_payload_size(k.op);
        // Opcodes without a fixed size report a negative one. The transfer case has width 0, so
        // just its 16 header bytes remain, while a present takes 80 + 4 * (6 + 2) = 112 bytes.
        const int64_t sized = k.op == RR_OP_VRAM_TRANSFER_IN ? 16 : 80 + 4 * (3 * 2 + 1 * 2);  // the two included images
        EXPECT_EQ(int64_t(s_payload_size.load()), fixed < 0 ? sized : fixed);
        EXPECT_EQ(s_flags.load(), k.flags);
        ++covered;
    }
    // A new opcode raises RR_OP_COUNT and fails here until it gets a case above.
    EXPECT_EQ(covered, RR_OP_COUNT - 2) << "every opcode but 0 and 35";
}

TEST_F(RenderRingOps, PayloadSizes)
{
    struct Case {
        uint32_t op;
        int32_t bytes;
    };
    // A size of -1 means that it depends on the contents. Opcode 0, the gap at 35 and numbers from
    // RR_OP_COUNT (39) upwards give 0.
    const Case k_cases[] = {
        {0, 0},     {1, 8},     {5, 28},  {12, 76},  {19, -1}, {27, 20}, {28, 216}, {29, 4},
        {31, -1},   {32, -1},   {33, 12}, {34, 24},  {35, 0},  {36, 24}, {37, 4},   {38, 84},
        {39, 0},    {0xFFFF, 0},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(rr_payload_size(c.op), c.bytes) << c.op;
}

uint16_t s_pixels_seen[4];
// Keeps the last four pixels, which arrive intact only if the whole block was copied. It needs at
// least four pixels: 16x16 reads from index 252, 1024x512 from index 524284.
void capture_transfer(int32_t, int32_t, int32_t w, int32_t h, const uint16_t *src)
{
    if (w > 0 && h > 0 && src)
        std::memcpy(s_pixels_seen, src + size_t(w) * size_t(h) - 4, sizeof s_pixels_seen);
}

TEST_F(RenderRingOps, TransferInCarriesItsPixelsAndIsRefusedWhenTooLarge)
{
    // 16 header bytes plus 1024 * 512 * 2 = 1048576 pixel bytes. An empty or negative size counts
    // as no pixels rather than shrinking the header.
    EXPECT_EQ(rr_transfer_in_payload(1024, 512), 1048592u);
    EXPECT_EQ(rr_transfer_in_payload(0, 512), 16u);
    EXPECT_EQ(rr_transfer_in_payload(-3, 4), 16u);

    // Static, because TearDown stops the render thread only after the test body's locals are gone,
    // and s_target still points here. The other entries stay null, so the decoder may call nothing
    // but the transfer.
    static psx_gpu_backend capture;
    capture.vram_transfer_in = capture_transfer;
    s_target = &capture;
    std::vector<uint16_t> pixels(1024 * 512);
    // Scatters the values so that neighbouring pixels differ and a shifted copy shows up: pixel 0
    // is 0, pixel 1 is 28403.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint16_t(i * 2654435761u >> 7);

    start(1u << 20);
    EXPECT_EQ(rr_record_vram_transfer_in(0, 0, 1024, 512, pixels.data()), 0) << "more than half of 1 MiB";
    // A refusal must leave the ring usable: this one needs 16 + 512 = 528 bytes and still goes in.
    EXPECT_EQ(rr_record_vram_transfer_in(0, 0, 16, 16, pixels.data()), 1);
    rt_stop();

    // The ring size is given at the start, so a larger ring needs a stop and a new start. Half of
    // 32 MiB is 16 MiB, well above the 1048592 bytes recorded next.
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
    // Read as a transfer, these cells ask for 100x100 pixels at 1, 2. The array has only 32 bytes,
    // so the decoder must refuse from the sizes alone, before it reads a pixel.
    alignas(16) uint32_t cells[8] = {1, 2, 100, 100};
    struct Case {
        uint16_t op;
        uint32_t payload;
    };
    // Opcodes 28 and 37 come with their full sizes, so it is the opcode that gets them refused.
    // The transfer needs 16 + 20000 = 20016 bytes and is offered 20014, then 12, which does not
    // even cover its header.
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
    // Bit 0 says that a wide surface is stretched. Without phase mode, tagged sets bit 1 and the
    // backdrop value is ignored; in phase mode it is the reverse, so backdrop 2 gives 1 + (2 << 2)
    // = 9 even when tagged. A backdrop of 7 is cut to 3, giving 1 + 12 = 13.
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
    // Images 1 and 3 have a width of 0 and -1 and add nothing; the negative one must not be
    // subtracted. The others add 4 * (76800 + 2048) = 315392 bytes to the 80 of the header.
    const int32_t w[4] = {320, 0, 64, -1};
    const int32_t h[4] = {240, 10, 32, 5};
    EXPECT_EQ(rr_present_payload_size(w, h), 80u + 4u * (320 * 240 + 64 * 32));
}

}  // namespace
