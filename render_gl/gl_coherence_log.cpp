// render_gl/gl_coherence_log.cpp — the coherence log (a ring of every movement of VRAM data and every GL
// write, with the host frame), the present-dirty tiles it marks, and the probes that read the GL copy.
#include <cstdlib>

#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "render_gl/gl_internal.h"

namespace glr {

// Logs VRAM movements in a ring and keeps a bitmap of the tiles that changed since they were last
// cleared. The bitmap has 32 rows of 64 bits, one bit per 16 by 16 tile of the 1024 by 512 area.
// coh_record feeds both, but marks tiles only for some event kinds. The two probes bring pending
// work into the 1x copy before reading it, and log kinds that mark no tiles.
uint64_t s_present_dirty[32];
uint64_t s_probe_dirty_marks = 0;

namespace {
constexpr uint64_t k_ring = 65536;
GlCohEvent         s_coh_ring[k_ring];
uint64_t           s_coh_seq = 0;
uint64_t           s_wide_triangle_recovery_count = 0;

uint64_t column_mask(int x0, int x1) {
    const int a = x0 >> 4, b = x1 >> 4;
    // Column 63 is handled apart because shifting a 64-bit value by 64 is undefined. For x from 16
    // to 47, a is 1 and b is 2, so hi is 7 and the mask 6.
    const uint64_t hi = b >= 63 ? ~uint64_t(0) : ((uint64_t(1) << (b + 1)) - 1);
    return hi & ~((uint64_t(1) << a) - 1);
}
}  // namespace

void present_tiles_mark(int x0, int y0, int x1, int y1) {
    if (!vram_clip(&x0, &y0, &x1, &y1)) return;
    const uint64_t m = column_mask(x0, x1);
    for (int r = y0 >> 4; r <= y1 >> 4; ++r) s_present_dirty[r] |= m;
}

void present_tiles_mark_all(void) {
    for (uint64_t &w : s_present_dirty) w = ~uint64_t(0);
}

bool present_tiles_dirty(int x0, int y0, int x1, int y1) {
    if (!vram_clip(&x0, &y0, &x1, &y1)) return false;
    const uint64_t m = column_mask(x0, x1);
    for (int r = y0 >> 4; r <= y1 >> 4; ++r)
        if (s_present_dirty[r] & m) return true;
    return false;
}

// Clears whole tiles even when the rectangle covers a part: x from 0 to 7 clears the bit for 0 to
// 15.
void present_tiles_clear(int x0, int y0, int x1, int y1) {
    if (!vram_clip(&x0, &y0, &x1, &y1)) return;
    const uint64_t m = column_mask(x0, x1);
    for (int r = y0 >> 4; r <= y1 >> 4; ++r) s_present_dirty[r] &= ~m;
}

void coh_record(int kind, int x0, int y0, int x1, int y1) {
    GlCohEvent &e = s_coh_ring[s_coh_seq % k_ring];
    e.frame = gl_frame_number();
    e.kind = uint8_t(kind);
    // The ring keeps the coordinates as given; only the copies used for the tiles are clipped.
    e.x0 = int16_t(x0), e.y0 = int16_t(y0), e.x1 = int16_t(x1), e.y1 = int16_t(y1);
    ++s_coh_seq;
    // Other kinds are only logged, such as 6 from pack_flush and 7 from ensure_cpu.
    if (kind == 1 || kind == 2 || kind == 4 || kind == 5) {
        int a = x0, b = y0, c = x1, d = y1;
        if (vram_clip(&a, &b, &c, &d)) {
            present_tiles_mark(a, b, c, d);
            ++s_probe_dirty_marks;
        }
    }
}

}  // namespace glr

using namespace glr;

uint64_t gl_renderer_coh_total(void) { rth_take("coh_ring"); return s_coh_seq; }

int gl_renderer_coh_get(uint64_t n, GlCohEvent *out) {
    rth_take("coh_ring");
    // Only the last 65536 events survive: after 70000 of them, numbers 4464 to 69999 can be read
    // and older slots have been overwritten.
    if (!out || n >= s_coh_seq || s_coh_seq - n > k_ring) return 0;
    *out = s_coh_ring[n % k_ring];
    return 1;
}

int gl_renderer_fbo_peek(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
    rth_take("fbo_peek");
    if (!s_raster_ok || !s_ctx || !dst || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 0;
    // The GL copy as drawn so far, batches included.
    flush_batches();
    flush_uploads_if_any();
    // The asked area is repacked even if nothing marked it, so the answer reflects the scaled
    // surface. While s_fg_drawing is set the 1x copy is read as it stands.
    if (!s_fg_drawing) {
        dirty_grow(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
        pack_flush();
    }
    coh_record(10, x, y, x + w - 1, y + h - 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return 1;
}

// Answers 0 on failure, otherwise 1 plus the number of samples. The first difference is always
// sampled, so 1 means both copies agree; the box is then 1024, 512, -1, -1.
int gl_renderer_vram_diff(int32_t *count, int32_t bbox[4], int32_t pos[16], uint32_t val[8]) {
    rth_take("vram_diff");
    if (!s_raster_ok || !s_ctx || !s_vram) return 0;
    uint16_t *gl = static_cast<uint16_t *>(std::malloc(1024 * 512 * sizeof(uint16_t)));
    if (!gl) return 0;
    flush_batches();
    flush_uploads_if_any();
    dirty_grow(&s_pack_dirty, 0, 0, 1023, 511);
    // When skipped, the whole area stays marked and a later pack covers it.
    if (!s_fg_drawing) pack_flush();
    {
        GlCohEvent &e = s_coh_ring[s_coh_seq++ % k_ring];
        e = GlCohEvent{gl_frame_number(), 11, 0, 0, 1023, 511};
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, gl);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int32_t n = 0, box[4] = {1024, 512, -1, -1}, samples = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const uint16_t a = s_vram[y * 1024 + x], b = gl[y * 1024 + x];
            if (a == b) continue;
            // Takes differences number 0, 977, 1954 and so on, up to eight, so that samples are
            // not all neighbours.
            if (samples < 8 && n % 977 == 0) {
                if (pos) pos[2 * samples] = x, pos[2 * samples + 1] = y;
                // Software value in the high half, GL value in the low half.
                if (val) val[samples] = uint32_t(a) << 16 | b;
                ++samples;
            }
            ++n;
            box[0] = x < box[0] ? x : box[0];
            box[1] = y < box[1] ? y : box[1];
            box[2] = x > box[2] ? x : box[2];
            box[3] = y > box[3] ? y : box[3];
        }
    std::free(gl);
    if (count) *count = n;
    if (bbox)
        for (int i = 0; i < 4; ++i) bbox[i] = box[i];
    return 1 + samples;
}

void gl_renderer_note_wide_triangle_recovery(int recovered) {
    // In record mode the note goes to the recorder and the counter stays as it is.
    if (rth_record_mode()) {
        rr_record_wide_triangle_recovery(recovered);
        return;
    }
    if (recovered && s_raster_ok && g_wide_cur) ++s_wide_triangle_recovery_count;
}

uint64_t gl_renderer_wide_triangle_recovery_count(void) { rth_take("wide_recovery_count"); return s_wide_triangle_recovery_count; }
