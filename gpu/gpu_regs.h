// gpu/gpu_regs.h — the GPU register state and the routines shared between the GPU's source files.
// The variables are listed in register-stream order; the widescreen layer reads some of them.
#pragma once
#include <cstdint>

#include "gte/pgxp_vertex.h"

// ---- register state (serialised by the register stream) ----
extern uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled, draw_to_display,
    texture_disable, texture_window_value, set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
extern uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int32_t  draw_offset_x, draw_offset_y;
extern uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled, irq1_flag,
    dma_direction, lcf;
extern uint32_t display_area_x, display_area_y, h_display_x1, h_display_x2, v_display_y1, v_display_y2;
extern uint32_t gpuread_latch;
extern uint32_t gp0_state;  // 0 idle, 1 collecting, 2 CPU-to-VRAM stream, 3 flat polyline, 4 shaded polyline
extern uint32_t gp0_cmd_buf[16];
extern int32_t  gp0_words_collected, gp0_words_needed;
extern uint32_t gp0_next_source_addr, gp0_cmd_source_addr;  // 0xFFFFFFFF = none
extern uint16_t polyline_color;
extern int32_t  polyline_prev_x, polyline_prev_y;
extern uint16_t polyline_prev_c;
extern uint32_t polyline_semi_trans;
extern int32_t  polyline_has_prev;
extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
extern uint32_t vram_write_remaining;
extern uint32_t vram_read_active;
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
extern uint32_t s_d24_upload_x1;
extern int32_t  s_d24_present_hold;
extern uint32_t s_d24_prev_disp_h;

// ---- outside the stream ----
extern uint32_t s_power_on_video_mode;
extern uint32_t gpustat_poll_count;
extern uint16_t vram[512 * 1024];

// Statistics.
extern uint64_t gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t g_pollhack_vblank_count;
extern uint64_t s_texcorr[5];  // attempts, armed, no_correction, no_source, no_depth
extern uint32_t s_texture_correction_enabled;

// Per-frame drawing-offset statistics (frame in progress and last frame).
extern int32_t g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
extern int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;

// Overhang counters of the command execution.
extern int32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev;

// Diagnostic capture slots (-1 = none).
extern int32_t a0_capture_slot, c0_capture_slot_fwd;

// Backdrop coverage record of native-wide frames.
struct WsBackdropCoverage {
    int32_t  frame, valid, armed, width, height, offset, x0, cols, band_h, bands, min_x, max_x, count;
    uint32_t masks[1024];
    int32_t  last_frame, last_count, last_min_x, last_max_x, last_offset, ge90, margins_incomplete;
    uint32_t coverage_pct;
    int32_t  left_pct, right_pct, seen_incomplete, sustained, last_incomplete_frame, sustained_frame;
    uint64_t evaluations, incomplete_evaluations;
};
extern WsBackdropCoverage ws_bdx;

// Layer-packet tags ("V7BG" and "V7BH" as big-endian four-character codes).
constexpr uint32_t k_layer_tag = 0x56374247u;
constexpr uint32_t k_layer_tag_banked = 0x56374248u;

// ---- shared routines ----

// The 15-bit form of a 24-bit command colour (red low).
inline uint16_t gpu_color15(uint32_t c) {
    return uint16_t(((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10));
}

// Low 32 bits of the host frame counter: the frame number of every per-frame marker.
uint32_t gpu_frame_now(void);
// Whether a VRAM x is one of the game's framebuffer bases (widescreen's first four).
bool gpu_is_framebuffer_base(int32_t x);

void gp0_execute_command(void);
void gp0_dispatch_command(uint8_t opcode);
// A vertex word's 11-bit signed coordinates; a host-arena or wide-world command's x takes all 16 bits.
void parse_vertex_wide_x(uint32_t word, int32_t *x);
extern uint32_t g_bg2d_host_size;
inline void parse_vertex(uint32_t word, int32_t *x, int32_t *y) {
    *x = int32_t(word << 21) >> 21;
    *y = int32_t((word >> 16) << 21) >> 21;
    if (g_bg2d_host_size != 0) parse_vertex_wide_x(word, x);
}
int  gpu_triangle_rejected(const int32_t *xs, const int32_t *ys, int i0, int i2);
void gp0_exec_mono_quad(void);
void gp0_exec_textured_quad(void);
void gp0_exec_shaded_textured_tri(void);
void gp0_exec_shaded_textured_quad(void);
void gp0_exec_textured_rect(void);
void gp0_exec_polygon(uint8_t opcode);
void gp0_exec_line(uint8_t opcode);
void gp0_exec_rect(uint8_t opcode);
// The texture page bits of the current GP0(E1) state, as rectangles and the margin copies draw with.
uint16_t gpu_texture_page_bits(void);
// A command's precise vertex answers by word index, so that its second triangle (a quad's) asks for the two
// vertex words it shares with the first once; local to the command's execution.
struct PreciseVertexMemo {
    PgxpVertexAnswer answer[16];
    uint32_t         word[16], address[16];
    uint16_t         known = 0;
};
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t *xs, const int32_t *ys,
                              PreciseVertexMemo *memo = nullptr);
void prepare_texture_triangle(int i0, int i1, int i2);
void gpu_backdrop_track_command(uint8_t opcode);
void gpu_backdrop_clear(void);

// Command is a 2D-background host packet (its source lies 4 bytes into a 32-byte arena node).
bool gpu_cmd_from_host_arena(void);
// Fresh primitive-role record of the current command, or null.
const struct WsPrimitiveRole *gpu_cmd_role(void);
// Widescreen treats this frame natively wide (mode 2 and not shown as 4:3).
bool gpu_native_wide_presentation(void);

// Diagnostic histories filled by the transfer commands.
void gpu_diag_note_upload_start(void);
void gpu_diag_note_upload_word(uint32_t word);
void gpu_diag_note_upload_words(const uint32_t *words, uint32_t n);
void gpu_diag_note_download_start(void);
void gpu_diag_note_download_word(uint32_t word, bool ended);
void gpu_diag_capture_shaded_quad(const int32_t *xs, const int32_t *ys);

// Resets the per-frame widescreen markers, the backdrop record and the tag tables (reset and load).
void gpu_reset_ws_markers(void);
void gpu_clear_ws_tag_tables(void);
