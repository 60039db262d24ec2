// gpu/gpu_render.h — the renderer backend table and the gr_* forwarding layer.
//
// The GPU core reaches a renderer only through these forwarders. Coordinates are absolute VRAM
// pixels (drawing offset already applied); colours are 15-bit (red low) unless noted; texpage is the
// 9-bit texture-page attribute; clut_x is in pixels (a multiple of 16) and clut_y a line.
#pragma once
#include <cstdint>

// Defines the table of function pointers that a renderer fills in, and declares the gr_* functions
// through which the GPU code reaches it. Setters for draw area, mask bits, texture window and
// blending hold state between calls, because the draw calls do not carry it as arguments. Pixels
// go in and out through the VRAM slots, and the display slots turn a VRAM rectangle into 32-bit
// output. Every function slot has a gr_* counterpart with the same parameters, so a signature
// change has to be made in both places.
struct psx_gpu_backend {
    const char *name;  // "software", "opengl" or "vulkan"
    // Takes the 16-bit pixel array that serves as VRAM. The range checks in gpu_snapshot.cpp put
    // its coordinates at 0..1023 across and 0..511 down.
    void (*init)(uint16_t *vram);
    void (*set_scale)(int32_t scale);
    int32_t (*scale)(void);
    void (*set_texture_filter)(int32_t on);
    int32_t (*texture_filter)(void);
    void (*set_semi_transparency)(int32_t enable, uint32_t mode);
    void (*set_mask_bits)(int32_t set_bit, int32_t check_bit);
    // Receives the register value still packed: the checkpoint restore passes texture_window_value
    // as it is, up to 0xFFFFF, so splitting it into fields is the backend's work.
    void (*set_texture_window)(uint32_t value);
    // Feeds the textured draws that have no colour argument of their own. The shaded textured
    // triangle carries c0..c2 and its own raw flag instead.
    void (*set_color_modulation)(uint32_t r, uint32_t g, uint32_t b, int32_t raw);
    // The draw slots take whole-pixel vertices without these extras, so the data travels as
    // separate state that has to be set before the triangle it belongs to. The valid flag says
    // whether the numbers count.
    void (*set_precise_triangle)(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2);  // optional
    void (*set_perspective_triangle)(int32_t valid, float q0, float q1, float q2);  // optional
    // The 15-bit colour has red in the low five bits: full red is 0x001F, full green 0x03E0 and
    // full blue 0x7C00.
    void (*fill_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
    void (*copy_rect)(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w, int32_t h);
    void (*draw_flat_triangle)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               uint16_t colour);
    void (*draw_gouraud_triangle)(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                                  int32_t x2, int32_t y2, uint16_t c2);
    void (*draw_textured_triangle)(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                                   int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    // Colours are 24-bit (0xBBGGRR); raw = no modulation.
    void (*draw_shaded_textured_triangle)(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                          int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                          int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                          uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int32_t raw);
    void (*draw_flat_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
    // Gives only one texture corner, so the texel span has to follow from w and h. The scaled
    // variant below names both ends of the span, which lets it differ from the size on screen.
    void (*draw_textured_rect)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                               uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    void (*draw_textured_rect_scaled)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u_a, int32_t v_a,
                                      int32_t u_b, int32_t v_b, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage);
    void (*draw_line)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
    void (*draw_shaded_line)(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);
    // The pitch is in bytes although dst points to 32-bit pixels: a tightly packed row of 640
    // pixels needs 2560, not 640.
    int32_t (*render_display)(uint32_t *dst, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h);
    int32_t (*render_display_hires)(uint32_t *dst, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w,
                                    int32_t h);
    void (*vram_write)(int32_t x, int32_t y, uint16_t pixel);
    uint16_t (*vram_read)(int32_t x, int32_t y);
    // There is no pitch argument, so rows are packed one after another: a 64 x 32 block is 2048
    // pixels, or 4096 bytes.
    void (*vram_transfer_in)(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src);
    void (*vram_transfer_out)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
    // Takes four edges, not an origin and a size. Callers in gpu_snapshot.cpp pass the draw area
    // registers unchanged, each within 0..1023.
    void (*set_draw_area)(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void (*get_draw_area)(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom);
    // Draw coordinates arrive with this offset already added, so a backend that added it again
    // would shift everything twice.
    void (*set_draw_offset)(int32_t x, int32_t y);
    // Optional wide-surface slots.
    void (*wide_configure)(int32_t wide_w, int32_t wide_off);
    // Like the other wide slots this one is optional, so a backend table may leave it empty.
    void (*wide_set_view)(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right);
    void (*wide_set_target)(int32_t base_x);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int32_t base_x, int32_t y, int32_t h, uint16_t colour);
    void (*wide_clear_margins)(int32_t base_x, int32_t y, int32_t h, uint16_t colour, uint32_t flags);
    // Has no width parameter, unlike render_display; the width of the wide surface is given
    // through wide_configure.
    int32_t (*render_wide_display)(uint32_t *dst, int32_t pitch_bytes, int32_t base_x, int32_t y, int32_t h);
    // The capacity counts pixels, not bytes, and the dimensions come back through out_w and out_h.
    int32_t (*wide_dump_full)(uint32_t *dst, int32_t capacity_pixels, int32_t *out_w, int32_t *out_h,
                              int32_t base_x);
};

// The extern matters: a const object at namespace scope has internal linkage in C++ unless it is
// declared extern, and other source files could then not link to it.
extern const psx_gpu_backend SW_BACKEND;

// Backend selection: 1 OpenGL, 2 Vulkan, anything else software.
void    gr_set_backend(int32_t which);
// Reports one of three codes, while the setter accepts any integer: a request for 7 selects
// software, whose code here is 0.
int32_t gr_backend(void);  // 0 software, 1 OpenGL, 2 Vulkan
void    gr_refresh_backend(void);

void     gr_init(uint16_t *vram);
void     gr_set_scale(int32_t scale);
int32_t  gr_scale(void);
void     gr_set_texture_filter(int32_t on);
int32_t  gr_texture_filter(void);
// The matching register is held to 0..3 by gpu_snapshot_valid, so a restored state cannot bring in
// a fifth mode.
void     gr_set_semi_transparency(int32_t enable, uint32_t mode);
void     gr_set_mask_bits(int32_t set_bit, int32_t check_bit);
void     gr_set_texture_window(uint32_t value);
void     gr_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw);
void     gr_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2);
void     gr_set_perspective_triangle(int32_t valid, float q0, float q1, float q2);
void     gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void     gr_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w, int32_t h);
void     gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               uint16_t colour);
void     gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                                  int32_t x2, int32_t y2, uint16_t c2);
void     gr_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                                   int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
// Vertex colours here are 24-bit with red in the low byte, so full red is 0x0000FF; a 15-bit
// colour passed by mistake still compiles but gives wrong shades.
void     gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                          int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                          int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                          uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int32_t raw);
void     gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour);
void     gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                               uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void     gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u_a, int32_t v_a,
                                      int32_t u_b, int32_t v_b, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage);
void     gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
void     gr_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1);
int32_t  gr_render_display(uint32_t *dst, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t  gr_render_display_hires(uint32_t *dst, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w,
                                 int32_t h);
// Has no slot in the backend table, so it is more than a plain forwarder. Its x and y are
// unsigned, unlike those of the other VRAM calls.
void     gr_vram_upload_begin(uint32_t x, uint32_t y, int32_t w, int32_t h);
void     gr_vram_write(int32_t x, int32_t y, uint16_t pixel);
uint16_t gr_vram_read(int32_t x, int32_t y);
void     gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src);
void     gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
// Must be called again whenever the draw area globals are replaced in bulk, because assigning the
// globals alone does not inform the backend.
void     gr_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom);
void     gr_get_draw_area(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom);
void     gr_set_draw_offset(int32_t x, int32_t y);
// Also without a slot of its own. The wide slots are optional, so this is the question to ask
// before relying on the gr_wide_* calls below.
bool     gr_wide_supported(void);
void     gr_wide_configure(int32_t wide_w, int32_t wide_off);
void     gr_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right);
void     gr_wide_set_target(int32_t base_x);
void     gr_wide_disable_target(void);
void     gr_wide_clear(int32_t base_x, int32_t y, int32_t h, uint16_t colour);
void     gr_wide_clear_margins(int32_t base_x, int32_t y, int32_t h, uint16_t colour, uint32_t flags);
int32_t  gr_render_wide_display(uint32_t *dst, int32_t pitch_bytes, int32_t base_x, int32_t y, int32_t h);
int32_t  gr_wide_dump_full(uint32_t *dst, int32_t capacity_pixels, int32_t *out_w, int32_t *out_h,
                           int32_t base_x);
