// render_gl/gl_upload.cpp — CPU writes to VRAM land in the software copy first and reach GL through a short
// queue of merged rectangles, flushed at the latest moment into the raw copy, the scaled surface and the
// high-resolution window tiles.
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_gl/gl_internal.h"

namespace glr {

// Collects the VRAM areas changed by the CPU and later copies them to GL. Writes go to the
// software copy s_vram first, then up_add merges their rectangles into a queue of at most 16 with
// inclusive corners. flush_cpu_upload empties it in two stages: the pixels go into a colour
// texture and the raw texture, then quads carry the colours into the scaled surface and the window
// tiles they touch. Pixels are read from s_vram at flush time, so a rectangle written twice is
// sent with its latest content.
GlDirtyRect s_up_rects[16];
int         s_up_nrects = 0;

namespace {

GlUploadDiag s_rt_up_diag{};
int          s_perf_diag = -1;

// Read once; unset, empty or starting with "0" means off.
bool perf_diag(void) {
    if (s_perf_diag < 0) {
        const char *v = std::getenv("PSX_RUNTIME_PERF_DIAG");
        s_perf_diag = v && v[0] && v[0] != '0';
    }
    return s_perf_diag != 0;
}

uint64_t ticks(void) { return sdl3::SDL_GetPerformanceCounter(); }

// Software pixel to GL colour: each 5-bit channel shifted left by 3, alpha from the mask bit.
void convert_rows(const GlDirtyRect &r) {
    const int w = r.x1 - r.x0 + 1;
    // The rows are packed without gaps, w pixels each, which is the layout the colour upload
    // expects.
    uint32_t *out = reinterpret_cast<uint32_t *>(s_conv);
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint16_t *src = s_vram + size_t(y) * 1024 + size_t(r.x0);
        for (int i = 0; i < w; ++i) {
            // For example 0x801F, full red with the mask bit, becomes 0xFF0000F8.
            const uint32_t p = src[i];
            *out++ = ((p & 31) << 3) | (((p >> 5) & 31) << 11) | (((p >> 10) & 31) << 19) | ((p & 0x8000) ? 0xFF000000u : 0);
        }
    }
}

// Two draws with stencil writes to bit 0: texels whose mask bit is clear with reference 0, then set with 1.
void draw_mask_passes(GLint pass_location) {
    // The reference value is fixed for a whole draw, so writing both 0 and 1 takes two. The test
    // itself passes everywhere; the pass number lets the shader choose the texels.
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilFunc(GL_ALWAYS, 0, 1);
    glUniform1i(pass_location, 1);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glUniform1i(pass_location, 2);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Two triangles in VRAM units. The far edges are exclusive, so callers add 1 to their inclusive
// corners.
void load_quad(float x0, float y0, float x1, float y1) {
    const float q[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    glBufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
}

void restore_state(void) {
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

// Two rectangles merge only when the result is exactly a rectangle, so merging adds no unchanged
// pixels. The first match ends the search; an overlap with later entries merely uploads some
// pixels twice.
void up_add(int x0, int y0, int x1, int y1) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > 1023) x1 = 1023;
    if (y1 > 511) y1 = 511;
    if (x1 < x0 || y1 < y0) return;
    for (int i = 0; i < s_up_nrects; ++i) {
        GlDirtyRect &r = s_up_rects[i];
        if (r.x0 <= x0 && r.y0 <= y0 && x1 <= r.x1 && y1 <= r.y1) return;
        if (x0 <= r.x0 && y0 <= r.y0 && r.x1 <= x1 && r.y1 <= y1) {
            r = GlDirtyRect{x0, y0, x1, y1, 1};
            return;
        }
        // Same rows, with columns that overlap or touch: 0..15 and 16..31 become 0..31.
        if (y0 == r.y0 && y1 == r.y1 && x0 <= r.x1 + 1 && r.x0 - 1 <= x1) {
            r.x0 = x0 < r.x0 ? x0 : r.x0;
            r.x1 = x1 > r.x1 ? x1 : r.x1;
            return;
        }
        if (x0 == r.x0 && x1 == r.x1 && y0 <= r.y1 + 1 && r.y0 - 1 <= y1) {
            r.y0 = y0 < r.y0 ? y0 : r.y0;
            r.y1 = y1 > r.y1 ? y1 : r.y1;
            return;
        }
    }
    if (s_up_nrects == 16) {
        // A full queue is flushed when GL can take it, and the new rectangle then starts an empty
        // one. Otherwise all 17 shrink to one bounding box, which may take in unchanged pixels,
        // but these too are read from s_vram.
        if (s_raster_ok) {
            flush_cpu_upload();
        } else {
            GlDirtyRect box{x0, y0, x1, y1, 1};
            for (int i = 0; i < 16; ++i)
                dirty_grow(&box, s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1);
            s_up_rects[0] = box;
            s_up_nrects = 1;
            return;
        }
    }
    s_up_rects[s_up_nrects++] = GlDirtyRect{x0, y0, x1, y1, 1};
}

// VRAM wraps at both edges, so a transfer splits into up to four rectangles. With x = 1000 and w =
// 100 the columns are 1000..1023 and 0..75.
void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    const int x0 = x & 1023, y0 = y & 511;
    // Limiting the size to the whole of VRAM keeps the wrapped part from running past its own
    // start.
    w = w > 1024 ? 1024 : w;
    h = h > 512 ? 512 : h;
    const int xe = x0 + w - 1, ye = y0 + h - 1;
    const int cols[2][2] = {{x0, xe > 1023 ? 1023 : xe}, {0, xe - 1024}};
    const int rows[2][2] = {{y0, ye > 511 ? 511 : ye}, {0, ye - 512}};
    const int nc = xe > 1023 ? 2 : 1, nr = ye > 511 ? 2 : 1;
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c) up_add(cols[c][0], rows[r][0], cols[c][1], rows[r][1]);
}

// While the rasteriser is not ready the rectangles stay queued.
void flush_uploads_if_any(void) {
    if (s_raster_ok && s_up_nrects) flush_cpu_upload();
}

void flush_cpu_upload(void) {
    const bool diag = perf_diag();
    if (diag) {
        ++s_rt_up_diag.flushes;
        s_rt_up_diag.rects += uint64_t(s_up_nrects);
    }
    // Drawing issued before these writes must land first, or it would cover the newer pixels. This
    // happens even when no rectangle waits.
    flush_batches();
    hiw_flush();
    GlDirtyRect rects[16];
    // The queue is copied and emptied before the upload, so anything added from here on belongs to
    // the next flush.
    const int   n = s_up_nrects;
    std::memcpy(rects, s_up_rects, sizeof rects);
    s_up_nrects = 0;
    if (!n) return;

    for (int i = 0; i < n; ++i) {
        const GlDirtyRect &r = rects[i];
        const int          w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        coh_record(1, r.x0, r.y0, r.x1, r.y1);
        const uint64_t t0 = diag ? ticks() : 0;
        // s_conv is filled again for each rectangle; GL has taken its content by the time
        // glTexSubImage2D returns.
        convert_rows(r);
        const uint64_t t1 = diag ? ticks() : 0;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        // The raw copy is read straight from s_vram, whose rows are 1024 pixels of 16 bits apart.
        // Both settings go back afterwards, as the next colour upload relies on packed rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        s_vram + size_t(r.y0) * 1024 + size_t(r.x0));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (diag) {
            s_rt_up_diag.pixels += uint64_t(w) * uint64_t(h);
            s_rt_up_diag.convert_ticks += t1 - t0;
            s_rt_up_diag.upload_ticks += ticks() - t1;
        }
    }

    const uint64_t t2 = diag ? ticks() : 0;
    const int      S = s_hr_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glUseProgram(s_blit_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glUniform1i(s_uBlitSrc, 0);
    glUniform1i(s_uBlitMaskset, 0);
    glUniform1f(s_uBlitSrcDiv, float(S));
    glUniform2f(s_uBlitSrcOff, 0.0f, 0.0f);
    glBindVertexArray(s_blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    for (int i = 0; i < n; ++i) {
        const GlDirtyRect &r = rects[i];
        // Inclusive corners become a size by adding 1: columns 16..31 at S = 4 give x 64 and width
        // 64.
        glScissor(r.x0 * S, r.y0 * S, (r.x1 - r.x0 + 1) * S, (r.y1 - r.y0 + 1) * S);
        load_quad(float(r.x0), float(r.y0), float(r.x1 + 1), float(r.y1 + 1));
        draw_mask_passes(s_uBlitPass);
    }
    restore_state();

    if (s_hiw && s_hiw_n) {
        hiw_flush();
        const int O = s_out_scale;
        for (int t = 0; t < s_hiw_n; ++t) {
            const GlHiwTile &tile = s_hiw_t[t];
            bool             begun = false;
            for (int i = 0; i < n; ++i) {
                const GlDirtyRect &r = rects[i];
                // Tile ends are exclusive and rectangle ends inclusive, hence the + 1. Tile
                // 256..512 and rectangle 500..600 share 500..512, which at O = 4 is scissor x 976,
                // width 48.
                const int          lo = tile.x0 > r.x0 ? tile.x0 : r.x0, hi = tile.x1 < r.x1 + 1 ? tile.x1 : r.x1 + 1;
                if (lo >= hi) continue;
                // Set up at the first overlap, so tiles the upload misses cost no state changes.
                if (!begun) {
                    hiw_blit_begin(tile, s_up_tex, O, tile.x0, 0, 0);
                    begun = true;
                }
                glScissor((lo - tile.x0) * O, r.y0 * O, (hi - lo) * O, (r.y1 - r.y0 + 1) * O);
                load_quad(float(lo), float(r.y0), float(hi), float(r.y1 + 1));
                draw_mask_passes(s_uBhPass);
            }
            if (begun) restore_state();
        }
    }
    if (diag) s_rt_up_diag.draw_ticks += ticks() - t2;
}

}  // namespace glr

using namespace glr;

void glb_vram_write(int32_t x, int32_t y, uint16_t value) {
    // A refused write leaves both the software copy and the queue untouched.
    if (pass_refuse_write("poke", x & 1023, y & 511, 1, 1)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

void glb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src) {
    if (pass_refuse_write("upload", x, y, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, src);
    // A transfer taken as a 24-bit frame is not queued, only marked for scanout, unless it covers
    // all of VRAM; then it is queued as well.
    if (depth24_transfer_is_frame(x, y, w, h)) {
        if (w >= 1024 && h >= 512) {
            up_add_transfer(x, y, w, h);
            s_d24_skip_fb.valid = 0;
        }
        depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(9, x, y, x + w - 1, y + h - 1);
}

void gl_renderer_runtime_diag(GlUploadDiag *counters) {
    rth_take("runtime_diag");
    if (counters) *counters = s_rt_up_diag;
}
