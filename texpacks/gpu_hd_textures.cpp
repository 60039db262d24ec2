// texpacks/gpu_hd_textures.cpp — the texture-replacement session. No pack is open in this build's
// start-up path, so the session stays empty: it only remembers the VRAM it would hash from.
#include "texpacks/gpu_hd_textures.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {
struct HdTextureSession {
    uint16_t *vram = nullptr;
    bool      open = false;  // a pack is open (replacing or dumping)
    bool      dumping = false;
    bool      replacements = false;
    std::string folder;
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

int gpu_hd_textures_configure(const char *folder, int replacements, int dumping, char *error, size_t error_size) {
    struct stat st {};
    if (!folder || !*folder || ::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error && error_size)
            std::snprintf(error, error_size, "%s: not a texture-pack folder", folder ? folder : "");
        return 0;
    }
    s_session.folder = folder;
    s_session.replacements = replacements != 0;
    s_session.dumping = dumping != 0;
    s_session.open = true;
    return 1;
}

int gpu_hd_textures_reload(char *error, size_t error_size) {
    if (!s_session.open) {
        if (error && error_size)
            std::snprintf(error, error_size, "No texture-pack session is active.");
        return 0;
    }
    const std::string folder = s_session.folder;
    return gpu_hd_textures_configure(folder.c_str(), s_session.replacements, s_session.dumping, error, error_size);
}

void gpu_hd_textures_set_dump_enabled(int on) {
    if (s_session.open) s_session.dumping = on != 0;
}

void gpu_hd_textures_get_diag(GpuHdTexturesDiag *diag) {
    if (!diag) return;
    diag->pack_path = s_session.open ? s_session.folder.c_str() : nullptr;
    diag->replacements = s_session.open && s_session.replacements;
    diag->dumping = s_session.open && s_session.dumping;
}

void gpu_hd_textures_shutdown(void) {
    s_session.open = false;
    s_session.dumping = false;
    s_session.replacements = false;
    s_session.folder.clear();
}
