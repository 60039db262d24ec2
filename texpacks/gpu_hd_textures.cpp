// texpacks/gpu_hd_textures.cpp — the texture-replacement session. No pack is open in this build's
// start-up path, so the session stays empty: it only remembers the VRAM it would hash from.
#include "texpacks/gpu_hd_textures.h"

namespace {
struct HdTextureSession {
    uint16_t *vram = nullptr;
    bool      open = false;  // a pack is open (replacing or dumping)
    bool      dumping = false;
};
HdTextureSession s_session;
}  // namespace

bool gpu_hd_textures_active(void) { return s_session.open; }

bool gpu_hd_textures_dump_enabled(void) { return s_session.open && s_session.dumping; }

void gpu_hd_textures_set_vram(uint16_t *vram) { s_session.vram = vram; }

void gpu_hd_textures_begin_copy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

void gpu_hd_textures_end_copy(void) {}

void gpu_hd_textures_begin_upload(uint32_t x, uint32_t y, int32_t w, int32_t h) {
    gpu_hd_textures_invalidate(x, y, w, h);
}

void gpu_hd_textures_invalidate(uint32_t, uint32_t, int32_t, int32_t) {}

void gpu_hd_textures_track_upload(uint32_t, uint32_t, int32_t, int32_t, const uint16_t *) {}

void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const uint32_t *, uint32_t, int32_t) {}

int gpu_hd_textures_acquire_draw(uint16_t, uint16_t, uint16_t, const uint32_t *, uint32_t, int32_t, GpuHdImage *) {
    return 0;
}

void gpu_hd_textures_release_image(GpuHdImage *image) {
    if (image) *image = GpuHdImage{};
}

void gpu_hd_textures_note_applied(void) {}

void gpu_hd_textures_reset_tracking(void) {}
