// render_gl/render_ring_ops.h — the command language of the OpenGL backend's render ring: opcodes, their
// payloads, the record functions the producer calls and the decoder the executor calls for the backend-table
// operations. Payloads are 32-bit cells in argument order; 16-bit arguments are zero-extended to a cell,
// floats are stored as their bits.
#pragma once
#include <cstdint>

struct psx_gpu_backend;
struct RenderRingRecord;
struct GlProjectedTriangle;

enum RenderRingOpcode : uint16_t {
    RR_OP_SET_SEMI_TRANSPARENCY = 1,
    RR_OP_SET_MASK_BITS = 2,
    RR_OP_SET_TEXTURE_WINDOW = 3,
    RR_OP_SET_COLOR_MODULATION = 4,
    RR_OP_SET_PRECISE_TRIANGLE = 5,
    RR_OP_SET_PERSPECTIVE_TRIANGLE = 6,
    RR_OP_FILL_RECT = 7,
    RR_OP_COPY_RECT = 8,
    RR_OP_DRAW_FLAT_TRIANGLE = 9,
    RR_OP_DRAW_GOURAUD_TRIANGLE = 10,
    RR_OP_DRAW_TEXTURED_TRIANGLE = 11,
    RR_OP_DRAW_SHADED_TEXTURED_TRIANGLE = 12,
    RR_OP_DRAW_FLAT_RECT = 13,
    RR_OP_DRAW_TEXTURED_RECT = 14,
    RR_OP_DRAW_TEXTURED_RECT_SCALED = 15,
    RR_OP_DRAW_LINE = 16,
    RR_OP_DRAW_SHADED_LINE = 17,
    RR_OP_VRAM_WRITE = 18,
    RR_OP_VRAM_TRANSFER_IN = 19,
    RR_OP_SET_DRAW_AREA = 20,
    RR_OP_SET_DRAW_OFFSET = 21,
    RR_OP_WIDE_CONFIGURE = 22,
    RR_OP_WIDE_SET_VIEW = 23,
    RR_OP_WIDE_SET_TARGET = 24,
    RR_OP_WIDE_DISABLE_TARGET = 25,
    RR_OP_WIDE_CLEAR = 26,
    RR_OP_WIDE_CLEAR_MARGINS = 27,
    RR_OP_PROJECTED_TRIANGLE = 28,
    RR_OP_WIDE_TRIANGLE_RECOVERY = 29,
    RR_OP_INTERPOLATION_SUSPENDED = 30,
    RR_OP_PRESENT_VRAM = 31,
    RR_OP_PRESENT_WIDE = 32,
    RR_OP_WIDESCREEN_MODE = 33,
    RR_OP_FBO_PEEK_DEFERRED = 34,
    // 35 is not used.
    RR_OP_SCALE_STEP = 36,
    RR_OP_FRAME_TICK = 37,
    RR_OP_FG_SOURCE = 38,
    RR_OP_COUNT = 39,
};

// Fixed payload bytes of an opcode; -1 for the sized ones (19, 31, 32), 0 for unused numbers.
int32_t rr_payload_size(uint32_t opcode);
// Payload bytes of a vram_transfer_in: four cells, then the pixels when w > 0 and h > 0.
uint64_t rr_transfer_in_payload(int32_t w, int32_t h);

// Widescreen context of a drawing record (opcodes 9 to 17 and 28), in the header's flags.
constexpr uint16_t RR_FLAG_WS_CONTEXT = 0x1;
constexpr uint16_t RR_FLAG_WS_UI = 0x2;
constexpr uint16_t RR_FLAG_WS_BACKDROP_SHIFT = 2;  // two bits: the in-backdrop value
uint16_t rr_draw_flags(int32_t wide_w, int32_t backdrop_stretch, int32_t phase_mode, int32_t in_backdrop,
                       int32_t tagged_ui);

// Present payload of opcodes 31 and 32, followed by the included images' RGBA pixels in mask-bit order.
struct RenderPresentPayload {
    int32_t osd_needs_present;
    uint32_t image_mask;  // bit 0 on-screen display, 1 volume, 2 rewind overlay, 3 save-state menu
    int32_t widths[4];
    int32_t heights[4];
    float rewind_slide;
    int32_t args[8];  // opcode 31: its 6, then the display origin x and y; 32: its 4; the rest 0
    int32_t arg_count;
};
static_assert(sizeof(RenderPresentPayload) == 80);
// 80 plus the pixels of every image with both sides above 0.
uint64_t rr_present_payload_size(const int32_t widths[4], const int32_t heights[4]);

// Record functions for the backend-table operations (opcodes 1 to 27): 1 when recorded, 0 when the ring
// refused the record (then the caller does the work itself). Drawing records take the widescreen flags.
int rr_record_set_semi_transparency(int32_t enable, uint32_t mode);
int rr_record_set_mask_bits(int32_t set_bit, int32_t check_bit);
int rr_record_set_texture_window(uint32_t value);
int rr_record_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw);
int rr_record_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2);
int rr_record_set_perspective_triangle(int32_t valid, float q0, float q1, float q2);
int rr_record_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
int rr_record_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w, int32_t h);
int rr_record_draw_flat_triangle(uint16_t flags, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2, uint16_t colour);
int rr_record_draw_gouraud_triangle(uint16_t flags, int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                    uint16_t c1, int32_t x2, int32_t y2, uint16_t c2);
int rr_record_draw_textured_triangle(uint16_t flags, int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                                     int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2,
                                     int32_t v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
int rr_record_draw_shaded_textured_triangle(uint16_t flags, int32_t x0, int32_t y0, int32_t u0, int32_t v0,
                                            uint32_t c0, int32_t x1, int32_t y1, int32_t u1, int32_t v1,
                                            uint32_t c1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                            uint32_t c2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                                            int32_t raw);
int rr_record_draw_flat_rect(uint16_t flags, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
int rr_record_draw_textured_rect(uint16_t flags, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                 uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
int rr_record_draw_textured_rect_scaled(uint16_t flags, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u_a,
                                        int32_t v_a, int32_t u_b, int32_t v_b, uint16_t clut_x, uint16_t clut_y,
                                        uint16_t texpage);
int rr_record_draw_line(uint16_t flags, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
int rr_record_draw_shaded_line(uint16_t flags, int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                               uint16_t c1);
int rr_record_vram_write(int32_t x, int32_t y, uint16_t pixel);
int rr_record_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src);
int rr_record_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom);
int rr_record_set_draw_offset(int32_t x, int32_t y);
int rr_record_wide_configure(int32_t wide_w, int32_t wide_off);
int rr_record_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right);
int rr_record_wide_set_target(int32_t base_x);
int rr_record_wide_disable_target(void);
int rr_record_wide_clear(int32_t base_x, int32_t y, int32_t h, uint16_t colour);
int rr_record_wide_clear_margins(int32_t base_x, int32_t y, int32_t h, uint16_t colour, uint32_t flags);

// Record functions for the backend's own entries (opcodes 28 to 38), same results. A present takes up to four
// RGBA images (on-screen display, volume, rewind overlay, save-state menu); one counts when its pixels are
// given and both sides are above 0, and only those set the mask and keep their size in the head. The
// deferred read's destination must stay alive until the record has executed.
int rr_record_projected_triangle(uint16_t flags, const GlProjectedTriangle *triangle, uint16_t tpage,
                                 uint16_t clut_x, uint16_t clut_y, int32_t raw, int32_t semi, int32_t perspective);
int rr_record_wide_triangle_recovery(int32_t flag);
int rr_record_interpolation_suspended(int32_t on);
int rr_record_present(uint16_t opcode, int32_t osd_needs_present, const uint32_t *const pixels[4],
                      const int32_t widths[4], const int32_t heights[4], float rewind_slide, const int32_t *args,
                      int32_t arg_count);
int rr_record_widescreen_mode(int32_t flat_bd, int32_t vp_w, int32_t bg_full);
int rr_record_fbo_peek_deferred(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
int rr_record_scale_step(int32_t scale, int32_t display_disabled, int32_t x, int32_t y, int32_t w, int32_t h);
int rr_record_frame_tick(void);
int rr_record_fg_source(const int32_t c0[3], const int32_t positions[3][3], const int32_t c5[3],
                        const int32_t xs[3], const int32_t ys[3]);

// The executor's targets for opcodes 28 to 38; an empty slot skips its record.
struct RenderRingExtras {
    int (*projected_triangle)(const GlProjectedTriangle *triangle, uint16_t tpage, uint16_t clut_x,
                              uint16_t clut_y, int raw, int semi, int perspective);
    void (*wide_triangle_recovery)(int flag);
    void (*interpolation_suspended)(int on);
    // The head and the included images' pixels (null for the others), pointing into the record.
    void (*present)(uint16_t opcode, const RenderPresentPayload *head, const uint32_t *const pixels[4]);
    void (*widescreen_mode)(int32_t flat_bd, int32_t vp_w, int32_t bg_full);
    int (*fbo_peek)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
    void (*scale_step)(int32_t scale, int32_t display_disabled, int32_t x, int32_t y, int32_t w, int32_t h);
    void (*frame_tick)(void);
    void (*fg_source)(const int32_t c0[3], const int32_t positions[3][3], const int32_t c5[3],
                      const int32_t xs[3], const int32_t ys[3]);
};
// Calls the target of a record of opcodes 28 to 38; 0 for any other opcode or a payload shorter than the
// opcode's (a present whose images run past its payload included).
int rr_decode_extra_op(const RenderRingExtras *extras, const RenderRingRecord *header, const void *payload);

// Calls the backend slot a record of opcodes 1 to 27 carries; 0 for any other opcode or a payload shorter
// than the opcode's (nothing called). Optional slots the backend lacks are skipped.
int rr_decode_backend_op(const psx_gpu_backend *backend, const RenderRingRecord *header, const void *payload);
