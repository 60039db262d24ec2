// texpacks/gpu_hd_textures.h — the texture-replacement session as the GPU sees it: every VRAM upload,
// copy, overwrite and textured draw is reported here. Without an open pack there is no session and
// every call answers "none".
#pragma once
#include <cstddef>
#include <cstdint>

// One textured draw as both pack layouts see it, built on the caller's stack for each draw.
struct HdTextureDrawQuery {
    uint16_t        page_x;  // texture page origin in VRAM halfwords: 0..960
    uint16_t        page_y;  // 0 or 256
    uint8_t         mode;    // 0 4-bit CLUT, 1 8-bit CLUT, 2 15-bit direct
    uint8_t         u_min, u_max, v_min, v_max;  // inclusive texels sampled, after the texture window
    uint16_t        clut_x, clut_y;              // CLUT origin in VRAM halfwords
    const uint16_t *vram;                        // the 1x VRAM, rows of 1024 halfwords
    uint64_t        vram_words;                  // halfwords readable at `vram`; the matchers want 524288
};

bool gpu_hd_textures_active(void);
bool gpu_hd_textures_replacements_enabled(void);
bool gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_set_vram(uint16_t *vram);
void gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_begin_upload(uint32_t x, uint32_t y, int32_t w, int32_t h);
void gpu_hd_textures_invalidate(uint32_t x, uint32_t y, int32_t w, int32_t h);
void gpu_hd_textures_track_upload(uint32_t x, uint32_t y, int32_t w, int32_t h, const uint16_t *pixels);
// range = {u_min, v_min, u_max, v_max}, inclusive texels.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const uint32_t range[4],
                                  uint32_t texture_window, int32_t semi);

// A replacement image for one textured draw, as the OpenGL backend's HD-texture mode reads it.
struct GpuHdImage {
    const uint8_t *pixels;  // RGBA8
    int32_t        width, height, stride;  // stride in bytes
    uint64_t       key[2];                 // identity of the image: its key, and the session generation
    int32_t        src_x, src_y, src_w, src_h;  // origin and native extent in texel space
    int32_t        mode;  // 0 none; 1 Hashes.ini, 2 opaque, 3 semi-transparent replacement, 4 composed image
    void          *hold;  // keeps the pixels alive until released
};
// Non-zero when it filled the image for the draw; release gives the pixels back (safe on an empty record).
int  gpu_hd_textures_acquire_draw(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const uint32_t limits[4],
                                  uint32_t window_word, int32_t semi, GpuHdImage *image);
void gpu_hd_textures_release_image(GpuHdImage *image);
void gpu_hd_textures_note_applied(void);
// Forgets all VRAM upload tracking (VRAM was restaged after a state load).
void gpu_hd_textures_reset_tracking(void);

// Session control (mods and settings): open or replace the session for a pack folder with its two
// switches, reload it, switch dumping, read its state, end it.
struct GpuHdTexturesDiag {
    const char *pack_path;     // the session's folder; empty without a session
    int32_t     replacements;  // replacement drawing requested
    int32_t     dumping;       // dumping requested and not stopped by a failure
    int32_t     active;        // replacing or dumping
    int32_t     format;        // 1 Hashes.ini pack, 2 config.yaml pack, 0 no session
    uint64_t    draw_queries, matched_draws, ready_draws, applied_draws;
    uint64_t    dumped_textures;
    uint64_t    replacement_count;
    const char *diagnostic;  // the pack's notes and the last dump error; valid while the session lives
    uint64_t    pending_dump_sources;
};
int  gpu_hd_textures_configure(const char *folder, int replacements, int dumping, char *error, size_t error_size);
int  gpu_hd_textures_reload(char *error, size_t error_size);
void gpu_hd_textures_set_dump_enabled(int on);
void gpu_hd_textures_get_diag(GpuHdTexturesDiag *diag);
void gpu_hd_textures_shutdown(void);
