// render_passes/render_pass.h — render-pass guards used by the memory map while a pass runs.
#pragma once
#include <cstdint>

struct RenderPassStoreContext {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *scratch;
    uint32_t scratch_size;
    uint32_t isolated;
    void (*mmio_write)(uint32_t address, uint32_t value, uint32_t width);
};

// -1 when the store was performed (or needed nothing), otherwise the dropped-write class 0..5.
int32_t render_pass_store_to(const RenderPassStoreContext *context, uint32_t address, uint32_t value,
                             uint32_t width);
// 1 when an I/O read may reach its device during a pass; 1 outside a pass.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width);

// Non-zero while a local-view render pass runs.
int psx_mod_local_view_scope(void);
// Clears every captured projection history.
void psx_projection_reset_session(void);
