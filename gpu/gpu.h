// gpu/gpu.h — the emulated GPU: GP0/GP1 ports, GPUSTAT and GPUREAD, VRAM, display geometry, vblank,
// the register stream for save states, and diagnostics. Every command executes synchronously inside the
// port write that completes it, drawing through the renderer backend (gpu/gpu_render.h).
#pragma once
#include <cstdint>

struct SnapshotSectionApi;

// Display geometry of the scanned-out picture (every field 32 bits, in this order).
struct GpuDisplayInfo {
    uint32_t display_x;
    uint32_t display_y;
    uint32_t width;         // displayed width in pixels (4-640)
    uint32_t height;        // displayed lines (24-bit: visible lines inside the frame)
    uint32_t frame_height;  // 24-bit: full nominal frame height; else equal to height
    uint32_t frame_top;     // 24-bit: frame line of the first visible line
    uint32_t source_skip;   // 24-bit: display-range lines above the visible top
    int32_t  screen_offset_y;
    uint32_t depth24;
    uint32_t disabled;
};

constexpr uint32_t k_gpu_snapshot_bytes = 288;
constexpr uint32_t k_vram_width = 1024;
constexpr uint32_t k_vram_height = 512;

// Registers, reset and GP1.
void     gpu_set_power_on_video_mode(int standard);
void     gpu_init(void);
void     gpu_reset_state(int clear_vram);
void     gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);

// GP0 port.
void    gpu_write_gp0(uint32_t word);
void    gpu_set_gp0_source(uint32_t guest_address);
// Words from consecutive guest addresses (the first at first_address): the same as giving each its
// source address and writing it, with upload words taken a row at a time.
void    gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address);
int32_t gp0_command_word_count(uint32_t opcode);  // -1 open-ended (polyline), 0 undefined
int32_t gpu_gp0_command_word_count(uint32_t opcode);
void    gp0_commit_cpu_to_vram(void);
// Linked-list DMA marks each node it feeds; an empty node advances the ordering-table rank.
void    gpu_set_gp0_linked_list_node(uint32_t address, uint32_t size);

// Display geometry, vblank and presentation.
void     gpu_get_display_info(GpuDisplayInfo *out);
uint32_t gpu_display_width(void);  // gpu_get_display_info's width alone
void     gpu_vblank_tick(void);
void     gpu_set_vblank_callback(void (*callback)(void));
void     gpu_vblank_flush_present(void);
int32_t  gpu_vblank_arm_deferred_present(void);
bool     gpu_vblank_present_pending(void);
void     gpu_vblank_clear_deferred_present(void);
void     gpu_vblank_release_present_flush_guard(void);
bool     gpu_display_is_depth24(void);
uint32_t gpu_depth24_rgb_limit(uint32_t display_x, uint32_t n);
void     gpu_depth24_upload_span_reset(void);
bool     gpu_depth24_present_hold_tick(void);
void     gpu_depth24_on_savestate_loaded(void);
void     gpu_depth24_present_row(const GpuDisplayInfo *info, uint32_t line, uint32_t *out, uint32_t count);
void     gpu_set_screen_kind(uint32_t kind);
void     gpu_display_pixel_rgb(const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g,
                               uint8_t *b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, uint32_t x, uint32_t y);
// The displayed picture scaled to w x h (nearest pixel; a width or height of 0 counts as 320 x 240) into out.
void     gpu_display_sample_argb(const GpuDisplayInfo *info, uint32_t *out, uint32_t w, uint32_t h);
// The same from a copy of VRAM (1024 x 512 pixels), e.g. a snapshot's.
void     gpu_display_sample_argb_from(const GpuDisplayInfo *info, const uint16_t *source, uint32_t *out, uint32_t w,
                                      uint32_t h);
uint16_t *gpu_get_vram(void);
uint16_t *gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);

// Register stream (state section 7), render-pass checkpoints and the pass hash.
uint32_t gpu_snapshot_bytes(void);
void     gpu_snapshot_write(void *buf);
bool     gpu_snapshot_read(const void *buf, uint32_t len);
// Whether gpu_snapshot_read would accept the stream, without changing anything.
bool     gpu_snapshot_validate(const void *buf, uint32_t len);
extern const SnapshotSectionApi g_gpu_section;
bool     gpu_pass_checkpoint_save(void);
void     gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);

// Diagnostics and correction switches.
uint64_t gpu_get_gp0_count(void);
void     gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy);
uint32_t gpu_get_opcode_count(uint32_t op);
void     gpu_get_draw_area(int32_t out[6]);
void     gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *hres1,
                            uint32_t *hres2);
int32_t  gpu_get_a0_count(void);
bool     gpu_get_a0_history(int32_t i, int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t *fw0,
                            uint32_t *fw1, uint32_t *words);
bool     gpu_get_a0_extra(int32_t i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *s1, uint32_t stk[10]);
bool     gpu_get_a0_src(int32_t i, uint32_t *s2, uint32_t *a0, uint32_t *a1, uint32_t *frame);
uint64_t gpu_get_c0_total(void);
int32_t  gpu_get_c0_count(void);
bool     gpu_get_c0_history(int32_t i, int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t *func,
                            uint32_t *sp, uint32_t *s1, uint32_t *fw0, uint32_t *fw1, int32_t *reads);
uint32_t gpu_get_c0_frame(int32_t i);
void     gpu_arm_shaded_quad_capture(void);
int32_t  gpu_get_shaded_quad_capture(const void **records);
void     gpu_gp0_ring_set_frozen(bool frozen);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, uint32_t *out, uint32_t capacity);
void     gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest);
void     gpu_texture_correction_set(bool on);
bool     gpu_texture_correction_enabled(void);
uint64_t gpu_texture_correction_hits(void);
void     gpu_texture_correction_stats(uint64_t *attempts, uint64_t *armed, uint64_t *no_correction,
                                      uint64_t *no_source, uint64_t *no_depth);
void     gpu_pgxp_rederive_enable(void);
