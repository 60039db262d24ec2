// render_gl/gl_coherence.cpp — which copy of VRAM is true where: the readback of GL-drawn pixels into the
// software copy before anything reads it, the read slots, dual raster, re-staging after a state load, and
// the 24-bit display policy that keeps movie frames out of GL.
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"
#include "state/psx_netplay.h"
#include "texpacks/gpu_hd_textures.h"

namespace glr {

// Reads GL-drawn pixels back into s_vram when something needs them, and holds uploads back while
// the display is in 24-bit mode. The glb_ readers share one order: the 24-bit policy first, since
// it can change which copy has authority, then ensure_cpu, then the software renderer's own
// reader. s_gpu_dirty tells whether a readback is due and s_cpu_dirty where. s_d24_skip_fb gathers
// the scanout bands marked in 24-bit mode, and leaving that mode blanks them in GL.
GlDirtyRect s_d24_skip_fb{};

namespace {
bool software_authority(void) {
    return s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up || psx_netplay_active();
}
}  // namespace

void ensure_cpu(void) {
    if (!s_raster_ok || !s_gpu_dirty) return;
    // The software copy already holds the truth here, so the pending readback is dropped; doing it
    // would overwrite s_vram with GL pixels.
    if (software_authority()) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
        return;
    }
    // The order matters: draws and uploads must be in before the pack, which refreshes the 1x copy
    // that is read below.
    flush_batches();
    flush_uploads_if_any();
    pack_if_dirty();
    // Without a rectangle the extent is unknown, so all of VRAM is read.
    const GlDirtyRect r = s_cpu_dirty.valid ? s_cpu_dirty : GlDirtyRect{0, 0, 1023, 511, 1};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    // Full-width rows put each pixel at its own place in s_vram: a rectangle starting at x = 64, y
    // = 2 begins at cell 2112.
    glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                 s_vram + size_t(r.y0) * 1024 + size_t(r.x0));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    coh_record(7, r.x0, r.y0, r.x1, r.y1);
}

int hr_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo) {
    return make_surface(1024 * scale, 512 * scale, tex, rb, fbo);
}

// ---- the 24-bit display ----

namespace {
struct Band {
    int x0, y0, x1, y1;      // clamped
    int bw, bh, ux0, uy0;    // before clamping
};
Band scanout_band(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    Band b;
    b.ux0 = int(info.display_x & 1023);
    b.uy0 = int(info.display_y & 511);
    // A 24-bit pixel takes three bytes and a VRAM cell holds two, rounded up: 320 pixels span 480
    // cells, 321 span 482.
    b.bw = int((info.width * 3 + 1) / 2);
    if (b.bw < 8) b.bw = 8;
    b.bh = int(info.height) < 1 ? 1 : int(info.height);
    b.x0 = b.ux0, b.y0 = b.uy0;
    // Cut at the edge, not wrapped: a band of 480 cells from x = 700 ends at 1023 instead of 1179.
    b.x1 = b.ux0 + b.bw - 1 > 1023 ? 1023 : b.ux0 + b.bw - 1;
    b.y1 = b.uy0 + b.bh - 1 > 511 ? 511 : b.uy0 + b.bh - 1;
    return b;
}
}  // namespace

void depth24_mark_scanout_band(void) {
    const Band b = scanout_band();
    if (b.x0 > b.x1 || b.y0 > b.y1) return;
    dirty_grow(&s_d24_skip_fb, b.x0, b.y0, b.x1, b.y1);
}

bool depth24_transfer_is_frame(int x, int y, int w, int h) {
    if (!s_depth24_skip_up || !gpu_display_is_depth24() || w <= 0 || h <= 0) return false;
    // Transfers of at most 256 by 256 never count as a frame, wherever they land.
    if (w <= 256 && h <= 256) return false;
    const Band b = scanout_band();
    const int  cx = x & 1023, cy = y & 511;
    // Overlap is tested against the band before clamping.
    const bool cols = cx <= b.ux0 + b.bw - 1 && b.ux0 <= cx + w - 1;
    const bool rows = cy <= b.uy0 + b.bh - 1 && b.uy0 <= cy + h - 1;
    if (!cols || !rows) return false;
    // Either nearly the band's height and three quarters of its width, or half its area. For a
    // band of 480 by 240 that is a height of 232 to 256 with a width of at least 360, or 57600
    // cells in any shape.
    return (h >= b.bh - 8 && h <= b.bh + 16 && w >= (3 * b.bw) / 4) ||
           int64_t(w) * h >= (int64_t(b.bw) * b.bh) / 2;
}

void depth24_upload_policy(void) {
    if (gpu_display_is_depth24()) {
        if (s_depth24_skip_up) return;
        // Must run before s_depth24_skip_up is set: once set, software_authority answers true and
        // GL pixels not yet read back would be discarded.
        ensure_cpu();
        s_up_nrects = 0;
        s_d24_skip_fb.valid = 0;
        s_depth24_skip_up = 1;
        return;
    }
    const int was = s_depth24_skip_up;
    s_depth24_skip_up = 0;
    if (!was) return;
    if (s_raster_ok) {
        if (s_d24_skip_fb.valid) {
            // Pending draws go in first, or they would land on top of the blanked area later.
            flush_batches();
            hiw_flush();
            const GlDirtyRect r = s_d24_skip_fb;
            const int         S = s_hr_scale, w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
            glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
            glViewport(0, 0, 1024 * S, 512 * S);
            glDisable(GL_BLEND);
            glDisable(GL_STENCIL_TEST);
            glEnable(GL_SCISSOR_TEST);
            glScissor(r.x0 * S, r.y0 * S, w * S, h * S);
            glClearColor(0, 0, 0, 0);
            glClearStencil(0);
            glStencilMask(0xFF);
            glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            hiw_clear_rect(r.x0, r.y0, w, h, 0, 0, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
            glViewport(0, 0, 1024, 512);
            glScissor(r.x0, r.y0, w, h);
            const GLuint zero[4] = {0, 0, 0, 0};
            // The 1x copy has an integer format, which needs this call; glClear's colour does not
            // apply to it.
            glClearBufferuiv(GL_COLOR, 0, zero);
            glDisable(GL_SCISSOR_TEST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            dirty_grow(&s_pack_dirty, r.x0, r.y0, r.x1, r.y1);
            // With GL as the authority, the next ensure_cpu carries the blanked area into s_vram
            // as well.
            if (!s_cpu_auth_dual && !s_hd_native_authority) {
                dirty_grow(&s_cpu_dirty, r.x0, r.y0, r.x1, r.y1);
                s_gpu_dirty = 1;
            }
            present_tiles_mark(r.x0, r.y0, r.x1, r.y1);
            ++s_probe_dirty_marks;
            s_d24_skip_fb.valid = 0;
        }
        // After the blanking, so queued uploads end up over it and not under it.
        flush_uploads_if_any();
    }
    gpu_depth24_upload_span_reset();
    gl_renderer_invalidate_present();
}

}  // namespace glr

using namespace glr;

uint16_t glb_vram_read(int32_t x, int32_t y) {
    if (s_raster_ok) depth24_upload_policy();
    ensure_cpu();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
    if (s_raster_ok) depth24_upload_policy();
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, dst);
}

int32_t glb_render_display(uint32_t *pixels, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t rows) {
    if (s_raster_ok) depth24_upload_policy();
    ensure_cpu();
    return sw_render_display(pixels, stride, x, y, w, rows);
}

int32_t glb_render_display_hires(uint32_t *pixels, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t rows) {
    if (s_raster_ok) depth24_upload_policy();
    ensure_cpu();
    return sw_render_display_hires(pixels, stride, x, y, w, rows);
}

void gl_renderer_sync_cpu(void) { rth_take("sync_cpu"); ensure_cpu(); }

void gl_renderer_set_cpu_auth_dual(int on) {
    rth_take("cpu_auth_dual");
    s_cpu_auth_dual = on != 0;
    // Switching this on drops a pending readback, so GL pixels not yet read do not reach the
    // software copy.
    if (s_cpu_auth_dual) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
}

int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

void gl_renderer_flush_cpu_uploads(void) {
    rth_take("flush_cpu_uploads");
    if (!s_raster_ok) return;
    flush_batches();
    flush_uploads_if_any();
}

void gl_renderer_restage_vram_after_savestate(void) {
    rth_take("restage_vram");
    gpu_hd_textures_reset_tracking();
    if (!s_raster_ok || !s_vram) return;
    // Queued rectangles and marks describe VRAM from before the load, so they are dropped and the
    // whole area is staged once.
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
    s_depth24_skip_up = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        // Set only after the full upload. The band is marked so that leaving 24-bit mode blanks
        // it.
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (s_cpu_auth_dual || s_hd_native_authority) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
}
