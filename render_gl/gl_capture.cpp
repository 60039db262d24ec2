// render_gl/gl_capture.cpp — the displayed VRAM area read back at the output scale as 32-bit pixels: one
// read with a fallback to the software rasteriser, one that simply fails.
#include <cstdint>

#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"

using namespace glr;

namespace {

// The surface holding the rectangle at the output scale, with x made relative to it; 0 when none.
GLuint capture_source(int32_t x, int32_t w, int32_t *rel_x) {
    *rel_x = x;
    if (!s_hiw) return s_hr_fbo;
    hiw_flush();
    // Tested again because the flush may have changed it.
    if (!s_hiw) return 0;
    // The rectangle must lie whole within one entry, whose x1 is exclusive. With an entry from 256
    // to 640, x = 320 and w = 320 fit and give a relative x of 64, while w = 321 does not fit.
    for (int i = 0; i < s_hiw_n && i < 4; ++i)
        if (s_hiw_t[i].x0 <= x && x + w <= s_hiw_t[i].x1) {
            *rel_x = x - s_hiw_t[i].x0;
            return s_hiw_t[i].fbo;
        }
    return 0;
}

void read_bgra(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_pixels, uint32_t *dst) {
    const int S = s_out_scale;
    GLint     read_fbo = 0, pack_buffer = 0, row_length = 0, alignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // With a pack buffer bound, glReadPixels would take dst as an offset into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Counted in pixels, not bytes; it lets a row of dst be longer than the w * S pixels written
    // to it.
    glPixelStorei(GL_PACK_ROW_LENGTH, row_pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(S * x, S * y, w * S, h * S, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buffer));
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    for (int r = 0; r < h * S; ++r) {
        uint32_t *row = dst + size_t(r) * size_t(row_pixels);
        // Alpha is made opaque whatever the surface holds there, and padding at the end of a row
        // stays untouched.
        for (int i = 0; i < w * S; ++i) row[i] |= 0xFF000000u;
    }
}

}  // namespace

int32_t gl_renderer_capture_display_hires(uint32_t *dst, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h) {
    rth_take("capture_display_hires");
    const int64_t S = s_out_scale;
    // pitch is in bytes: 320 pixels at scale 4 need at least 5120. The 64-bit product keeps a
    // large width from overflowing.
    if (!dst || w <= 0 || h <= 0 || int64_t(pitch) < 4 * int64_t(w) * S) return 0;
    // Must come before the test below, because it sets or clears s_depth24_skip_up.
    if (s_raster_ok) depth24_upload_policy();
    const int64_t count = int64_t(w) * S * int64_t(h) * S;
    if (s_raster_ok && pitch > 0 && pitch % 4 == 0 && !s_depth24_skip_up && s_ctx && x >= 0 && y >= 0 &&
        x + w <= 1024 && y + h <= 512 && count <= INT32_MAX) {
        // Pending draws and uploads have to reach the surface before it is chosen and read.
        flush_batches();
        flush_uploads_if_any();
        int32_t      rel = 0;
        const GLuint fbo = capture_source(x, w, &rel);
        if (fbo) {
            read_bgra(fbo, rel, y, w, h, pitch / 4, dst);
            return int32_t(count);
        }
    }
    // Every case the GL read cannot serve ends here, with GL pixels first brought into the
    // software copy where that is due.
    ensure_cpu();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

int32_t gl_renderer_read_display_hires(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t *dst, int32_t capacity,
                                       int32_t *out_w, int32_t *out_h) {
    rth_take("read_display_hires");
    const int64_t S = s_out_scale;
    // capacity counts pixels, not bytes: 320 by 240 at scale 2 needs 307200. Rows are written
    // without padding.
    if (!s_raster_ok || !s_ctx || !dst || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512 ||
        int64_t(capacity) < int64_t(w) * S * int64_t(h) * S)
        return 0;
    flush_batches();
    flush_uploads_if_any();
    int32_t      rel = 0;
    const GLuint fbo = capture_source(x, w, &rel);
    if (!fbo) return 0;
    read_bgra(fbo, rel, y, w, h, int32_t(w * S), dst);
    if (out_w) *out_w = int32_t(w * S);
    if (out_h) *out_h = int32_t(h * S);
    return int32_t(int64_t(w) * S * int64_t(h) * S);
}
