// render_passes/render_pass.h — render-pass guards: what guest stores and VRAM writes may do while a pass
// runs, and the journal that lets the renderer roll VRAM writes outside the pass rectangle back.
#pragma once
#include <cstdint>

struct RenderPassStoreContext {
    uint8_t *ram;
    uint32_t ram_size;  // a power of two
    uint8_t *scratch;
    uint32_t scratch_size;
    uint32_t isolated;  // the store went to the isolated instruction cache; already handled
    void (*mmio_write)(uint32_t address, uint32_t value, uint32_t width);
};

// Dropped-write classes, the index into g_render_pass_dropped_writes.
enum : int32_t {
    k_render_pass_drop_spu = 0,
    k_render_pass_drop_cdrom = 1,
    k_render_pass_drop_timers = 2,
    k_render_pass_drop_dma = 3,
    k_render_pass_drop_gpu = 4,
    k_render_pass_drop_other = 5,
};

// -1 when the store was performed (or needed nothing), otherwise the dropped-write class 0..5.
int32_t render_pass_store_to(const RenderPassStoreContext *context, uint32_t address, uint32_t value,
                             uint32_t width);
// -1 when a device register write may pass during a pass, else its dropped-write class.
int32_t render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width);
// 1 when an I/O read may reach its device during a pass; 1 outside a pass.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);

// Saved VRAM rectangles of one pass, newest last. Buffers are kept across passes and only grow.
constexpr int k_render_pass_journal_entries = 64;
struct RenderPassJournal {
    int32_t count;
    int32_t x[k_render_pass_journal_entries], y[k_render_pass_journal_entries];
    int32_t w[k_render_pass_journal_entries], h[k_render_pass_journal_entries];
    uint16_t *pixels[k_render_pass_journal_entries];
    uint64_t capacity[k_render_pass_journal_entries];  // pixels
};

enum : int {
    k_render_pass_vram_allow = 0,
    k_render_pass_vram_journal = 1,  // save the (clipped) rectangle first
    k_render_pass_vram_refuse = 2,
};
// Clips the rectangle to the VRAM in place and says whether a write to it may go ahead.
int render_pass_vram_policy(const RenderPassJournal *journal, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                            int32_t vram_w, int32_t vram_h, int journal_on, int32_t *x, int32_t *y, int32_t *w,
                            int32_t *h);
// Saves a rectangle of a VRAM image (stride in pixels); the new entry's index, or -1.
int render_pass_journal_add(RenderPassJournal *journal, const uint16_t *vram, int32_t stride, int32_t x, int32_t y,
                            int32_t w, int32_t h);
// Copies every entry back, newest first, so overlapping saves end with the pixels from before the pass.
void render_pass_journal_rollback(RenderPassJournal *journal, uint16_t *vram, int32_t stride);
void render_pass_journal_free(RenderPassJournal *journal);

// Non-zero while a local-view render pass runs.
int psx_mod_local_view_scope(void);
// Clears every captured projection history.
void psx_projection_reset_session(void);
