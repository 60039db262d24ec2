// render_gl/render_ring_ops.cpp — payload sizes, the record functions and the decoder of the backend-table
// opcodes. A record is the operation's arguments as cells, so encoding and decoding are one line each.
#include "render_gl/render_ring_ops.h"

#include "gpu/gpu_render.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/render_thread.h"

#include <bit>
#include <cstring>

namespace {

// Fixed payload bytes by opcode; -1 sized by its content.
constexpr int32_t k_payload_size[RR_OP_COUNT] = {
    0,                                       // 0: the ring's own
    8, 8, 4, 16, 28, 16, 20, 24,             // 1-8: state, fill and copy
    28, 36, 60, 76, 20, 36, 44, 20, 24,      // 9-17: drawing
    12, -1, 16, 8,                           // 18-21: VRAM write, transfer, draw area and offset
    8, 16, 4, 4, 16, 20,                     // 22-27: wide surfaces
    216, 4, 4, -1, -1, 12, 24, 0, 24, 4, 84, // 28-38: the backend's own entries (35 unused)
};

// One overload for each argument type the records use. A signed value keeps its bit pattern, so -1
// is stored as 0xFFFFFFFF and the decoder's cast gives -1 back. A 64-bit argument is ambiguous
// between the overloads and does not compile, so it has to be split into two cells first.
uint32_t cell(int32_t v) { return uint32_t(v); }
uint32_t cell(uint32_t v) { return v; }
uint32_t cell(uint16_t v) { return v; }
uint32_t cell(float v) { return std::bit_cast<uint32_t>(v); }

// Sizes the payload by the number of arguments, so a call must pass exactly as many as
// k_payload_size holds for its opcode, divided by 4: the decoders refuse a shorter record. At
// least one argument is needed, since the array cannot be empty.
template <typename... Args> int put(RenderRingOpcode op, uint16_t flags, Args... args)
{
    const uint32_t cells[] = {cell(args)...};
    // Waits while the ring is full. Null comes back when the render thread is not running, another
    // record is still open, the opcode is 0 or the record is larger than half the ring.
    void *p = rt_cmd_begin(op, flags, sizeof cells);
    if (!p)
        return 0;
    std::memcpy(p, cells, sizeof cells);
    // Publishes the record, so the cells must be in place before it. Once a begin has succeeded
    // the commit may not be skipped: while a record is open, each further begin returns null.
    rt_cmd_commit();
    return 1;
}

}  // namespace

// An opcode of 39 or more gets the same 0 as an unused number, without touching the table.
int32_t rr_payload_size(uint32_t opcode) { return opcode < RR_OP_COUNT ? k_payload_size[opcode] : 0; }

uint64_t rr_transfer_in_payload(int32_t w, int32_t h)
{
    // The signs are tested before the casts, as a negative side would turn into a huge unsigned
    // one. The product is formed in 64 bits: 3 by 2 pixels give 16 + 12 = 28 bytes, and sizes
    // beyond 32 bits stay visible to the caller's check.
    return 16 + (w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) * 2 : 0);
}

// Packs the widescreen state at recording time into the header's flags, so that it travels with
// the draw.
uint16_t rr_draw_flags(int32_t wide_w, int32_t backdrop_stretch, int32_t phase_mode, int32_t in_backdrop,
                       int32_t tagged_ui)
{
    // Without a wide surface or backdrop stretching no context bit is set, and the other arguments
    // are ignored.
    if (wide_w < 1 || !backdrop_stretch)
        return 0;
    // Phase mode takes precedence over tagged_ui, which is not looked at here. The mask keeps two
    // bits of the value: in_backdrop 2 gives 0x8 | 0x1 = 0x9, while 5 would be cut down to 1.
    if (phase_mode)
        return uint16_t(RR_FLAG_WS_CONTEXT | ((in_backdrop << RR_FLAG_WS_BACKDROP_SHIFT) & 0xC));
    return tagged_ui ? RR_FLAG_WS_CONTEXT | RR_FLAG_WS_UI : RR_FLAG_WS_CONTEXT;
}

uint64_t rr_present_payload_size(const int32_t widths[4], const int32_t heights[4])
{
    uint64_t size = sizeof(RenderPresentPayload);
    // Takes sizes only and knows nothing of the pixel pointers. The recorder therefore passes the
    // head's arrays, where a left-out image has sides of 0. One 320 by 240 image gives 80 + 307200
    // = 307280 bytes.
    for (int i = 0; i < 4; ++i)
        if (widths[i] > 0 && heights[i] > 0)
            size += uint64_t(widths[i]) * uint64_t(heights[i]) * 4;
    return size;
}

int rr_record_set_semi_transparency(int32_t enable, uint32_t mode)
{
    return put(RR_OP_SET_SEMI_TRANSPARENCY, 0, enable, mode);
}
int rr_record_set_mask_bits(int32_t set_bit, int32_t check_bit) { return put(RR_OP_SET_MASK_BITS, 0, set_bit, check_bit); }
int rr_record_set_texture_window(uint32_t value) { return put(RR_OP_SET_TEXTURE_WINDOW, 0, value); }
int rr_record_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw)
{
    return put(RR_OP_SET_COLOR_MODULATION, 0, r, g, b, raw);
}
int rr_record_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2)
{
    return put(RR_OP_SET_PRECISE_TRIANGLE, 0, valid, x0, y0, x1, y1, x2, y2);
}
// The three factors cross the ring as raw float bits, with no rounding; the decoder reads cells 1
// to 3 back the same way.
int rr_record_set_perspective_triangle(int32_t valid, float q0, float q1, float q2)
{
    return put(RR_OP_SET_PERSPECTIVE_TRIANGLE, 0, valid, q0, q1, q2);
}
int rr_record_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    return put(RR_OP_FILL_RECT, 0, x, y, w, h, colour);
}
int rr_record_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w, int32_t h)
{
    return put(RR_OP_COPY_RECT, 0, src_x, src_y, dst_x, dst_y, w, h);
}
int rr_record_draw_flat_triangle(uint16_t flags, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2, uint16_t colour)
{
    return put(RR_OP_DRAW_FLAT_TRIANGLE, flags, x0, y0, x1, y1, x2, y2, colour);
}
// Each colour follows its own vertex, which puts the colours in cells 2, 5 and 8. The decoder
// picks them by these positions, so a change of order here must be made there too.
int rr_record_draw_gouraud_triangle(uint16_t flags, int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                    uint16_t c1, int32_t x2, int32_t y2, uint16_t c2)
{
    return put(RR_OP_DRAW_GOURAUD_TRIANGLE, flags, x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
// Four cells per vertex (x, y, u, v) fill cells 0 to 11; the CLUT position and texture page follow
// in 12 to 14, 60 bytes in all.
int rr_record_draw_textured_triangle(uint16_t flags, int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                                     int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2,
                                     int32_t v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    return put(RR_OP_DRAW_TEXTURED_TRIANGLE, flags, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
               texpage);
}
// Five cells per vertex, with the full 32-bit colour last, in cells 4, 9 and 14. The shared values
// take cells 15 to 18, which makes 19 cells or 76 bytes.
int rr_record_draw_shaded_textured_triangle(uint16_t flags, int32_t x0, int32_t y0, int32_t u0, int32_t v0,
                                            uint32_t c0, int32_t x1, int32_t y1, int32_t u1, int32_t v1,
                                            uint32_t c1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                            uint32_t c2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                                            int32_t raw)
{
    return put(RR_OP_DRAW_SHADED_TEXTURED_TRIANGLE, flags, x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
               c2, clut_x, clut_y, texpage, raw);
}
int rr_record_draw_flat_rect(uint16_t flags, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    return put(RR_OP_DRAW_FLAT_RECT, flags, x, y, w, h, colour);
}
int rr_record_draw_textured_rect(uint16_t flags, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                 uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    return put(RR_OP_DRAW_TEXTURED_RECT, flags, x, y, w, h, u, v, clut_x, clut_y, texpage);
}
int rr_record_draw_textured_rect_scaled(uint16_t flags, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u_a,
                                        int32_t v_a, int32_t u_b, int32_t v_b, uint16_t clut_x, uint16_t clut_y,
                                        uint16_t texpage)
{
    return put(RR_OP_DRAW_TEXTURED_RECT_SCALED, flags, x, y, w, h, u_a, v_a, u_b, v_b, clut_x, clut_y, texpage);
}
int rr_record_draw_line(uint16_t flags, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour)
{
    return put(RR_OP_DRAW_LINE, flags, x0, y0, x1, y1, colour);
}
int rr_record_draw_shaded_line(uint16_t flags, int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                               uint16_t c1)
{
    return put(RR_OP_DRAW_SHADED_LINE, flags, x0, y0, c0, x1, y1, c1);
}
int rr_record_vram_write(int32_t x, int32_t y, uint16_t pixel) { return put(RR_OP_VRAM_WRITE, 0, x, y, pixel); }

// Copies the pixels into the ring, so the caller may reuse src as soon as this returns. They are
// read as w * h consecutive values, with no gap between rows.
int rr_record_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src)
{
    const uint64_t size = rr_transfer_in_payload(w, h);
    // The ring takes a 32-bit size. 65536 by 32768 pixels need 2^32 + 16 bytes, which the cast
    // below would cut to 16. Smaller sizes can still be refused for exceeding half the ring.
    if (size > UINT32_MAX)
        return 0;
    uint32_t *p = static_cast<uint32_t *>(rt_cmd_begin(RR_OP_VRAM_TRANSFER_IN, 0, uint32_t(size)));
    if (!p)
        return 0;
    const uint32_t cells[] = {cell(x), cell(y), cell(w), cell(h)};
    std::memcpy(p, cells, sizeof cells);
    // With a side of 0 or less only the four cells are recorded and src is not read, so it may
    // then be null. p counts in cells, so p + 4 is byte 16.
    if (size > sizeof cells)
        std::memcpy(p + 4, src, size - sizeof cells);
    rt_cmd_commit();
    return 1;
}

int rr_record_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return put(RR_OP_SET_DRAW_AREA, 0, left, top, right, bottom);
}
int rr_record_set_draw_offset(int32_t x, int32_t y) { return put(RR_OP_SET_DRAW_OFFSET, 0, x, y); }
int rr_record_wide_configure(int32_t wide_w, int32_t wide_off) { return put(RR_OP_WIDE_CONFIGURE, 0, wide_w, wide_off); }
int rr_record_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right)
{
    return put(RR_OP_WIDE_SET_VIEW, 0, enabled, shift, pad_left, pad_right);
}
int rr_record_wide_set_target(int32_t base_x) { return put(RR_OP_WIDE_SET_TARGET, 0, base_x); }
// The operation has no arguments; the 0 is a filler, because put needs at least one cell.
int rr_record_wide_disable_target(void) { return put(RR_OP_WIDE_DISABLE_TARGET, 0, int32_t(0)); }
int rr_record_wide_clear(int32_t base_x, int32_t y, int32_t h, uint16_t colour)
{
    return put(RR_OP_WIDE_CLEAR, 0, base_x, y, h, colour);
}
// These flags are an argument of the operation and travel in cell 4. The header's flags, which
// hold the widescreen context of draws, stay 0.
int rr_record_wide_clear_margins(int32_t base_x, int32_t y, int32_t h, uint16_t colour, uint32_t flags)
{
    return put(RR_OP_WIDE_CLEAR_MARGINS, 0, base_x, y, h, colour, flags);
}

// 192 bytes plus six cells are the 216 bytes written in the size table and in the begin call
// below. If the structure changes size, both numbers have to follow.
static_assert(sizeof(GlProjectedTriangle) == 192);

int rr_record_projected_triangle(uint16_t flags, const GlProjectedTriangle *triangle, uint16_t tpage,
                                 uint16_t clut_x, uint16_t clut_y, int32_t raw, int32_t semi, int32_t perspective)
{
    uint8_t *p = static_cast<uint8_t *>(rt_cmd_begin(RR_OP_PROJECTED_TRIANGLE, flags, 216));
    if (!p)
        return 0;
    const uint32_t cells[] = {cell(tpage), cell(clut_x), cell(clut_y), cell(raw), cell(semi), cell(perspective)};
    // The triangle is copied as raw bytes, which requires a plain structure. Any pointer in it
    // would still refer to the producer's data when the record is executed.
    std::memcpy(p, triangle, sizeof *triangle);
    // Starts at byte 192, which is cell 48; the decoder finds it through the same sizeof.
    std::memcpy(p + sizeof *triangle, cells, sizeof cells);
    rt_cmd_commit();
    return 1;
}
int rr_record_wide_triangle_recovery(int32_t flag) { return put(RR_OP_WIDE_TRIANGLE_RECOVERY, 0, flag); }
int rr_record_interpolation_suspended(int32_t on) { return put(RR_OP_INTERPOLATION_SUSPENDED, 0, on); }

int rr_record_present(uint16_t opcode, int32_t osd_needs_present, const uint32_t *const pixels[4],
                      const int32_t widths[4], const int32_t heights[4], float rewind_slide, const int32_t *args,
                      int32_t arg_count)
{
    // Other opcodes are turned away, because the decoder reads this head only for these two.
    if (opcode != RR_OP_PRESENT_VRAM && opcode != RR_OP_PRESENT_WIDE)
        return 0;
    // Starts at zero, so that left-out images keep sides of 0 and unused args read as 0.
    RenderPresentPayload head{};
    head.osd_needs_present = osd_needs_present;
    for (int i = 0; i < 4; ++i) {
        // An image that fails any of these tests is dropped without failing the record. If only
        // images 0 and 2 pass, the mask is 1 | 4 = 5.
        if (pixels[i] && widths[i] > 0 && heights[i] > 0) {
            head.image_mask |= 1u << i;
            head.widths[i] = widths[i];
            head.heights[i] = heights[i];
        }
    }
    head.rewind_slide = rewind_slide;
    // Kept within 0 to 8, the length of head.args. With a count of 0 or less args is not read and
    // may be null.
    head.arg_count = arg_count < 0 ? 0 : (arg_count > 8 ? 8 : arg_count);
    for (int i = 0; i < head.arg_count; ++i)
        head.args[i] = args[i];
    // Computed from the head, not from the parameters: an image with a valid size but null pixels
    // would otherwise be counted here and never written below.
    const uint64_t size = rr_present_payload_size(head.widths, head.heights);
    if (size > UINT32_MAX)
        return 0;
    uint8_t *p = static_cast<uint8_t *>(rt_cmd_begin(opcode, 0, uint32_t(size)));
    if (!p)
        return 0;
    std::memcpy(p, &head, sizeof head);
    p += sizeof head;
    // Packs the images back to back in ascending index, with no offsets stored. The decoder finds
    // them by walking the mask in the same order.
    for (int i = 0; i < 4; ++i) {
        if (!(head.image_mask & (1u << i)))
            continue;
        const size_t bytes = size_t(head.widths[i]) * size_t(head.heights[i]) * 4;
        std::memcpy(p, pixels[i], bytes);
        p += bytes;
    }
    rt_cmd_commit();
    return 1;
}

int rr_record_widescreen_mode(int32_t flat_bd, int32_t vp_w, int32_t bg_full)
{
    return put(RR_OP_WIDESCREEN_MODE, 0, flat_bd, vp_w, bg_full);
}
int rr_record_fbo_peek_deferred(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst)
{
    // Only the destination's address is recorded, as a low and a high cell. Widening to 64 bits
    // first keeps the shift by 32 defined where pointers have 32 bits. Nothing is written to dst
    // by this call; the caller has to wait for the record, for example with rt_drain, before
    // reading it.
    const uint64_t address = reinterpret_cast<uintptr_t>(dst);
    return put(RR_OP_FBO_PEEK_DEFERRED, 0, x, y, w, h, uint32_t(address), uint32_t(address >> 32));
}
int rr_record_scale_step(int32_t scale, int32_t display_disabled, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return put(RR_OP_SCALE_STEP, 0, scale, display_disabled, x, y, w, h);
}
// The filler cell also keeps the table entry above 0. The decoder takes an entry of 0 as an unused
// opcode and would refuse the record.
int rr_record_frame_tick(void) { return put(RR_OP_FRAME_TICK, 0, int32_t(0)); }
int rr_record_fg_source(const int32_t c0[3], const int32_t positions[3][3], const int32_t c5[3],
                        const int32_t xs[3], const int32_t ys[3])
{
    // The cells do not follow the parameter order: c0 in 0 to 2, the x and y pairs interleaved in
    // 3 to 8, the positions row by row in 9 to 17, c5 in 18 to 20.
    return put(RR_OP_FG_SOURCE, 0, c0[0], c0[1], c0[2], xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], positions[0][0],
               positions[0][1], positions[0][2], positions[1][0], positions[1][1], positions[1][2], positions[2][0],
               positions[2][1], positions[2][2], c5[0], c5[1], c5[2]);
}

int rr_decode_extra_op(const RenderRingExtras *e, const RenderRingRecord *header, const void *payload)
{
    const uint32_t op = header->opcode;
    // The zero table entry is what rejects 35, which lies inside the range.
    if (op < RR_OP_PROJECTED_TRIANGLE || op >= RR_OP_COUNT || k_payload_size[op] == 0)
        return 0;
    // The sized opcodes that get this far are the two presents. They need at least the 80-byte
    // head before its fields may be read; their images are checked further down.
    const uint32_t need = k_payload_size[op] < 0 ? uint32_t(sizeof(RenderPresentPayload)) : uint32_t(k_payload_size[op]);
    if (header->payload_size < need)
        return 0;
    const uint32_t *c = static_cast<const uint32_t *>(payload);
    const auto i = [c](int k) { return int32_t(c[k]); };
    switch (op) {
    case RR_OP_PROJECTED_TRIANGLE: {
        GlProjectedTriangle t;
        // Copied to a local, so the target gets a pointer that is valid only during the call.
        std::memcpy(&t, payload, sizeof t);
        const uint32_t *a = c + sizeof t / 4;
        if (e->projected_triangle)
            e->projected_triangle(&t, uint16_t(a[0]), uint16_t(a[1]), uint16_t(a[2]), int32_t(a[3]), int32_t(a[4]),
                                  int32_t(a[5]));
        break;
    }
    case RR_OP_WIDE_TRIANGLE_RECOVERY:
        if (e->wide_triangle_recovery)
            e->wide_triangle_recovery(i(0));
        break;
    case RR_OP_INTERPOLATION_SUSPENDED:
        if (e->interpolation_suspended)
            e->interpolation_suspended(i(0));
        break;
    case RR_OP_PRESENT_VRAM:
    case RR_OP_PRESENT_WIDE: {
        const RenderPresentPayload *head = static_cast<const RenderPresentPayload *>(payload);
        // Entries of images outside the mask stay null.
        const uint32_t *pixels[4] = {};
        const uint8_t *next = static_cast<const uint8_t *>(payload) + sizeof *head;
        uint64_t used = sizeof *head;
        for (int k = 0; k < 4; ++k) {
            if (!(head->image_mask & (1u << k)))
                continue;
            // Tested before the casts below, where a negative side would become a huge size.
            if (head->widths[k] <= 0 || head->heights[k] <= 0)
                return 0;
            const uint64_t bytes = uint64_t(head->widths[k]) * uint64_t(head->heights[k]) * 4;
            // Compares before the pointer is stored or moved. With a payload of 480 bytes, a first
            // image of 10 by 10 uses 80 + 400 = 480, so a second one makes the whole record fail.
            if (used + bytes > header->payload_size)
                return 0;
            // No copy is made. The consumer frees the record's space once its exec callback
            // returns, so a target that needs the pixels later must copy them.
            pixels[k] = reinterpret_cast<const uint32_t *>(next);
            next += bytes;
            used += bytes;
        }
        // Reached only when every included image fits, so a bad present never calls the target
        // with part of its images.
        if (e->present)
            e->present(uint16_t(op), head, pixels);
        break;
    }
    case RR_OP_WIDESCREEN_MODE:
        if (e->widescreen_mode)
            e->widescreen_mode(i(0), i(1), i(2));
        break;
    case RR_OP_FBO_PEEK_DEFERRED:
        // Joins the two address cells again; the shift binds tighter than the |. The target's
        // result is dropped.
        if (e->fbo_peek)
            e->fbo_peek(i(0), i(1), i(2), i(3),
                        reinterpret_cast<uint16_t *>(uintptr_t(uint64_t(c[4]) | uint64_t(c[5]) << 32)));
        break;
    case RR_OP_SCALE_STEP:
        if (e->scale_step)
            e->scale_step(i(0), i(1), i(2), i(3), i(4), i(5));
        break;
    case RR_OP_FRAME_TICK:
        if (e->frame_tick)
            e->frame_tick();
        break;
    case RR_OP_FG_SOURCE: {
        const int32_t c0[3] = {i(0), i(1), i(2)};
        // Undoes the interleaving of the recorder: x in the odd cells 3, 5 and 7, y in the even
        // cells 4, 6 and 8.
        const int32_t xs[3] = {i(3), i(5), i(7)}, ys[3] = {i(4), i(6), i(8)};
        const int32_t pos[3][3] = {{i(9), i(10), i(11)}, {i(12), i(13), i(14)}, {i(15), i(16), i(17)}};
        const int32_t c5[3] = {i(18), i(19), i(20)};
        if (e->fg_source)
            e->fg_source(c0, pos, c5, xs, ys);
        break;
    }
    }
    // Also reached when the slot is empty: 1 means that the record was well formed, not that
    // something was called.
    return 1;
}

int rr_decode_backend_op(const psx_gpu_backend *b, const RenderRingRecord *header, const void *payload)
{
    const uint32_t op = header->opcode;
    if (op < RR_OP_SET_SEMI_TRANSPARENCY || op > RR_OP_WIDE_CLEAR_MARGINS)
        return 0;
    // The transfer's table entry is -1, which as an unsigned number would refuse every record. Its
    // four cells are enough to read the size from; the pixels are checked in its case.
    const uint32_t need = op == RR_OP_VRAM_TRANSFER_IN ? 16 : uint32_t(k_payload_size[op]);
    if (header->payload_size < need)
        return 0;
    const uint32_t *c = static_cast<const uint32_t *>(payload);
    // Each reader undoes one kind of cell: i restores the sign, h keeps the low 16 bits and f
    // restores the float from its bits. Values that are unsigned 32-bit in the table are taken
    // from c directly.
    const auto i = [c](int k) { return int32_t(c[k]); };
    const auto h = [c](int k) { return uint16_t(c[k]); };
    const auto f = [c](int k) { return std::bit_cast<float>(c[k]); };
    // Optional slots a backend leaves empty are skipped, as a direct call through the table would be.
#define RR_CALL(slot, ...) \
    do { \
        if (b->slot) \
            b->slot(__VA_ARGS__); \
    } while (0)
    switch (op) {
    case RR_OP_SET_SEMI_TRANSPARENCY: RR_CALL(set_semi_transparency, i(0), c[1]); break;
    case RR_OP_SET_MASK_BITS: RR_CALL(set_mask_bits, i(0), i(1)); break;
    case RR_OP_SET_TEXTURE_WINDOW: RR_CALL(set_texture_window, c[0]); break;
    case RR_OP_SET_COLOR_MODULATION: RR_CALL(set_color_modulation, c[0], c[1], c[2], i(3)); break;
    case RR_OP_SET_PRECISE_TRIANGLE: RR_CALL(set_precise_triangle, i(0), i(1), i(2), i(3), i(4), i(5), i(6)); break;
    case RR_OP_SET_PERSPECTIVE_TRIANGLE: RR_CALL(set_perspective_triangle, i(0), f(1), f(2), f(3)); break;
    case RR_OP_FILL_RECT: RR_CALL(fill_rect, i(0), i(1), i(2), i(3), h(4)); break;
    case RR_OP_COPY_RECT: RR_CALL(copy_rect, i(0), i(1), i(2), i(3), i(4), i(5)); break;
    case RR_OP_DRAW_FLAT_TRIANGLE: RR_CALL(draw_flat_triangle, i(0), i(1), i(2), i(3), i(4), i(5), h(6)); break;
    case RR_OP_DRAW_GOURAUD_TRIANGLE:
        RR_CALL(draw_gouraud_triangle, i(0), i(1), h(2), i(3), i(4), h(5), i(6), i(7), h(8));
        break;
    case RR_OP_DRAW_TEXTURED_TRIANGLE:
        RR_CALL(draw_textured_triangle, i(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8), i(9), i(10), i(11),
                h(12), h(13), h(14));
        break;
    case RR_OP_DRAW_SHADED_TEXTURED_TRIANGLE:
        // Follows the recorder's five cells per vertex, with the 32-bit colours in 4, 9 and 14
        // passed on unconverted.
        RR_CALL(draw_shaded_textured_triangle, i(0), i(1), i(2), i(3), c[4], i(5), i(6), i(7), i(8), c[9], i(10),
                i(11), i(12), i(13), c[14], h(15), h(16), h(17), i(18));
        break;
    case RR_OP_DRAW_FLAT_RECT: RR_CALL(draw_flat_rect, i(0), i(1), i(2), i(3), h(4)); break;
    case RR_OP_DRAW_TEXTURED_RECT:
        RR_CALL(draw_textured_rect, i(0), i(1), i(2), i(3), i(4), i(5), h(6), h(7), h(8));
        break;
    case RR_OP_DRAW_TEXTURED_RECT_SCALED:
        RR_CALL(draw_textured_rect_scaled, i(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), h(8), h(9), h(10));
        break;
    case RR_OP_DRAW_LINE: RR_CALL(draw_line, i(0), i(1), i(2), i(3), h(4)); break;
    case RR_OP_DRAW_SHADED_LINE: RR_CALL(draw_shaded_line, i(0), i(1), h(2), i(3), i(4), h(5)); break;
    case RR_OP_VRAM_WRITE: RR_CALL(vram_write, i(0), i(1), h(2)); break;
    case RR_OP_VRAM_TRANSFER_IN: {
        // Second stage of the length check: the size is derived again from the recorded w and h. A
        // record for 3 by 2 pixels with fewer than 28 bytes is refused before the backend sees it.
        const uint64_t size = rr_transfer_in_payload(i(2), i(3));
        if (header->payload_size < size)
            return 0;
        // An empty transfer still reaches the backend, with a null pixel pointer. Otherwise the
        // pointer leads into the ring and holds only during the call.
        RR_CALL(vram_transfer_in, i(0), i(1), i(2), i(3),
                size > 16 ? reinterpret_cast<const uint16_t *>(c + 4) : nullptr);
        break;
    }
    case RR_OP_SET_DRAW_AREA: RR_CALL(set_draw_area, i(0), i(1), i(2), i(3)); break;
    case RR_OP_SET_DRAW_OFFSET: RR_CALL(set_draw_offset, i(0), i(1)); break;
    case RR_OP_WIDE_CONFIGURE: RR_CALL(wide_configure, i(0), i(1)); break;
    case RR_OP_WIDE_SET_VIEW: RR_CALL(wide_set_view, i(0), i(1), i(2), i(3)); break;
    case RR_OP_WIDE_SET_TARGET: RR_CALL(wide_set_target, i(0)); break;
    // The filler cell is not passed on, though the length check above still demands it.
    case RR_OP_WIDE_DISABLE_TARGET: RR_CALL(wide_disable_target); break;
    case RR_OP_WIDE_CLEAR: RR_CALL(wide_clear, i(0), i(1), i(2), h(3)); break;
    case RR_OP_WIDE_CLEAR_MARGINS: RR_CALL(wide_clear_margins, i(0), i(1), i(2), h(3), c[4]); break;
    }
#undef RR_CALL
    return 1;
}
