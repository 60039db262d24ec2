// gpu/gpu_snapshot.h — the GPU register stream: 288 bytes, no header, fields packed little-endian in
// one fixed order. The emitter and parser share one field list, so the size is measured by the code
// that writes.
#pragma once
#include <cstdint>

// The stream's fields in order, by kind: 32-bit unsigned, 32-bit signed, 16-bit, and the 16-word buffer.
#define GPU_SNAPSHOT_FIELDS(U32, I32, U16, BUF)                                                              \
    U32(texpage_x) U32(texpage_y) U32(semi_transparency) U32(texpage_colors) U32(dither_enabled)             \
    U32(draw_to_display) U32(texture_disable) U32(texture_window_value) U32(set_mask_bit) U32(check_mask_bit) \
    U32(interlace_field) U32(reverse_flag) U32(draw_area_left) U32(draw_area_top) U32(draw_area_right)       \
    U32(draw_area_bottom) I32(draw_offset_x) I32(draw_offset_y) U32(hres1) U32(hres2) U32(vres)              \
    U32(video_mode) U32(display_depth) U32(vertical_interlace) U32(display_disabled) U32(irq1_flag)          \
    U32(dma_direction) U32(lcf) U32(display_area_x) U32(display_area_y) U32(h_display_x1) U32(h_display_x2)  \
    U32(v_display_y1) U32(v_display_y2) U32(gpuread_latch) U32(gp0_state) BUF(gp0_cmd_buf)                   \
    I32(gp0_words_collected) I32(gp0_words_needed) U32(gp0_next_source_addr) U32(gp0_cmd_source_addr)       \
    U16(polyline_color) I32(polyline_prev_x) I32(polyline_prev_y) U16(polyline_prev_c)                      \
    U32(polyline_semi_trans) I32(polyline_has_prev) U16(vram_write_x) U16(vram_write_y) U16(vram_write_w)    \
    U16(vram_write_h) U16(vram_write_col) U16(vram_write_row) U32(vram_write_remaining)                     \
    U32(vram_read_active) U16(vram_read_x) U16(vram_read_y) U16(vram_read_w) U16(vram_read_h)               \
    U16(vram_read_col) U16(vram_read_row) U32(s_d24_upload_x1) I32(s_d24_present_hold)                      \
    U32(s_d24_prev_disp_h)

// One value per register of the stream, in stream order.
struct GpuRegisterSnapshot {
    uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled, draw_to_display,
        texture_disable, texture_window_value, set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
    uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t  draw_offset_x, draw_offset_y;
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled, irq1_flag,
        dma_direction, lcf;
    uint32_t display_area_x, display_area_y, h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    uint32_t gpuread_latch, gp0_state;
    uint32_t gp0_cmd_buf[16];
    int32_t  gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
    uint16_t polyline_color;
    int32_t  polyline_prev_x, polyline_prev_y;
    uint16_t polyline_prev_c;
    uint32_t polyline_semi_trans;
    int32_t  polyline_has_prev;
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    uint32_t vram_write_remaining, vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    uint32_t s_d24_upload_x1;
    int32_t  s_d24_present_hold;
    uint32_t s_d24_prev_disp_h;
};

// Stream cursor: cur = null while measuring (total counts the size); end = null means no room.
struct PstCursor {
    uint8_t       *cur;
    const uint8_t *end;
    uint32_t       total;
};

struct PstReadCursor {
    const uint8_t *cur;
    const uint8_t *end;
};

bool pst_w_u32(PstCursor *c, uint32_t v);
bool pst_w_bytes(PstCursor *c, const void *p, uint32_t n);
bool pst_r_u32(PstReadCursor *c, uint32_t *v);
bool pst_r_u16(PstReadCursor *c, uint16_t *v);

void gpu_snapshot_capture(GpuRegisterSnapshot *out);
bool gpu_snap_emit(PstCursor *c, const GpuRegisterSnapshot *s);
bool gpu_snap_parse(PstReadCursor *c, GpuRegisterSnapshot *out);
// Every field within its register's range and every transfer and command count consistent; a stream
// that fails would let later port writes index outside the command buffer or VRAM.
bool gpu_snapshot_valid(const GpuRegisterSnapshot *s);

// Copies the register state into a record and back (apply does no checking; see gpu_snapshot_valid).
void gpu_snapshot_apply(const GpuRegisterSnapshot *s);
