// render_gl/gl_hiw.cpp — the high-resolution window: when the full scaled VRAM does not fit, VRAM stays at
// 1x and only the displayed columns are kept at the display scale, in up to four tiles. Batches reach the
// tiles through a deferred queue replayed once per tile; uploads, copies, fills and clears repeat on them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/sdl3/sdl3_display.h"
#include "render_gl/gl_internal.h"

namespace glr {

// The live tiles are entries 0 to s_hiw_n - 1, packed, each covering the half-open VRAM columns
// [x0, x1) over all 512 lines. Adding a tile can move the others down, so a pointer into this
// array holds only until the next allocation.
GlHiwTile s_hiw_t[4];
// s_hiw_refused_logged is a bit set that lets each message print once until hiw_reset: bit 1 for a
// window that does not fit, bit 2 for a surface that failed to allocate.
int       s_hiw_n = 0, s_hiw_refused_logged = 0, s_hiw_grows = 0, s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;
int       s_hq_n = 0;
uint64_t  s_hq_cmds = 0, s_hq_flushes = 0;

namespace {

// A batch with the state it was issued under, because the globals may have changed by the time it
// is replayed.
struct GlHqCommand {
    uint8_t  kind;  // 1 textured, 2 untextured
    // Negative means opaque on the untextured path.
    int8_t   blend;
    uint8_t  mask_set, mask_check, variant;
    GLuint   textures[3];
    // Drawing area as x1, y1, x2, y2 with inclusive right and bottom edges, so the replay adds 1
    // to both.
    int      area[4];
    // Index in floats into s_hq_v, not a pointer, so it stays valid when the array is reallocated.
    uint64_t first;
    int      count;
    // The wide surface the batch reaches too (0: the tiles only), its x translation and stretch, and the
    // scissor on it in VRAM pixels.
    GLuint wide_fbo;
    int    wide_xoff;
    float  xscale, xcenter;
    int    scissor[4];
};

// Both arrays only grow. A flush sets the counts to zero and keeps the memory for the next
// batches.
GlHqCommand *s_hq = nullptr;
int          s_hq_cap = 0;
float       *s_hq_v = nullptr;
uint64_t     s_hq_vn = 0, s_hq_vcap = 0;

// 640 columns at 4x give 640 * 4 * 4 * 4096 = 41943040 bytes, or 40 MiB. The 64-bit casts matter:
// 1024 columns at 32x already reach 2^32.
uint64_t tile_bytes(int x0, int x1, int O) { return uint64_t(x1 - x0) * uint64_t(O) * uint64_t(O) * 4096; }

// Copies the vertices, so the caller may reuse its buffer at once. Returns null when memory runs
// out, with the earlier commands intact. The returned pointer holds only until the next call,
// which may move the array.
GlHqCommand *hiw_enqueue(int kind, const void *vertices, int count, int values_per_vertex) {
    if (s_hq_n == s_hq_cap) {
        const int cap = s_hq_cap ? s_hq_cap * 2 : 256;
        // The result goes to a temporary first, since a failed realloc leaves the old block alive
        // and s_hq must still point at it.
        void     *p = std::realloc(s_hq, size_t(cap) * sizeof *s_hq);
        if (!p) return nullptr;
        s_hq = static_cast<GlHqCommand *>(p);
        s_hq_cap = cap;
    }
    const uint64_t values = uint64_t(count) * uint64_t(values_per_vertex);
    if (s_hq_vn + values > s_hq_vcap) {
        // Doubles from the starting size until the batch fits: a first batch of 162000 floats
        // starts at 131072 and ends at 262144.
        uint64_t cap = s_hq_vcap ? s_hq_vcap : (values > 65536 ? 131072 : 65536);
        while (cap < s_hq_vn + values) cap *= 2;
        void *p = std::realloc(s_hq_v, size_t(cap) * sizeof(float));
        if (!p) return nullptr;
        s_hq_v = static_cast<float *>(p);
        s_hq_vcap = cap;
    }
    std::memcpy(s_hq_v + s_hq_vn, vertices, size_t(values) * sizeof(float));
    GlHqCommand &c = s_hq[s_hq_n++];
    c = GlHqCommand{};
    c.xscale = 1.0f;
    c.kind = uint8_t(kind);
    c.first = s_hq_vn;
    c.count = count;
    c.mask_check = uint8_t(s_mask_check);
    c.area[0] = s_area_x1, c.area[1] = s_area_y1, c.area[2] = s_area_x2, c.area[3] = s_area_y2;
    s_hq_vn += values;
    ++s_hq_cmds;
    return &c;
}

// last_kind lets a run of commands of one kind skip the vertex array and buffer binds. Callers
// start it at 0 for a new target, so the first draw there binds everything.
void draw_command(const GlHqCommand &c, int *last_kind) {
    if (c.kind == 1) {
        tex_program_use(c.variant);
        if (*last_kind != 1) {
            glBindVertexArray(s_tex_vao);
            glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
        }
        bind_textured_resources(c.textures[0], c.textures[1], c.textures[2]);
        glUniform1i(s_uMaskset, c.mask_set);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(c.count) * sizeof(GlTexVertex)), s_hq_v + c.first,
                     GL_STREAM_DRAW);
        glDisable(GL_BLEND);
        tex_draw_passes_ex(c.count, c.blend, c.mask_set, c.mask_check, 0);
    } else {
        if (*last_kind != 2) {
            geo_program_use(c.variant);
            glBindVertexArray(s_geo_vao);
            glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
        }
        if (c.blend < 0) glDisable(GL_BLEND);
        else apply_psx_blend(c.blend);
        stencil_for_untextured(c.mask_check, c.mask_set);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(c.count) * sizeof(GlGeoVertex)), s_hq_v + c.first,
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, c.count);
    }
    *last_kind = c.kind;
}

// The commands for wide surfaces into their surfaces, then the canonical state again and an empty queue.
void hiw_flush_tail(void) {
    const int O = s_out_scale;
    GLuint    bound = 0;
    int       last_kind = 0;
    for (int i = 0; i < s_hq_n; ++i) {
        const GlHqCommand &c = s_hq[i];
        if (!c.wide_fbo) continue;
        if (c.wide_fbo != bound) {
            glBindFramebuffer(GL_FRAMEBUFFER, c.wide_fbo);
            glViewport(0, 0, g_wide_w * O, 512 * O);
            glEnable(GL_SCISSOR_TEST);
            bound = c.wide_fbo;
            // Forces the next draw to bind its program and vertex state again after the switch of
            // surface.
            last_kind = 0;
        }
        glScissor(c.scissor[0] * O, c.scissor[1] * O, c.scissor[2] * O, c.scissor[3] * O);
        programs_set_target(s_shift_hi, float(c.wide_xoff), float(g_wide_w) / 2.0f);
        programs_set_stretch(c.xscale, c.xcenter);
        draw_command(c, &last_kind);
    }
    programs_set_stretch(1.0f, 0.0f);
    // Back to the whole 1x VRAM: no x offset and a half width of 512 for 1024 columns.
    programs_set_target(s_shift_hr, 0.0f, 512.0f);
    reset_draw_state();
    if (!s_hiw) glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // Both flush paths end here, so this is where a replayed queue is emptied.
    s_hq_n = 0;
    s_hq_vn = 0;
}

// The wide fields of a command from the current target and the batch's stretch.
void hiw_wide_set(GlHqCommand *c, const GlStretch &stretch) {
    c->wide_fbo = g_wide_cur;
    c->wide_xoff = wide_xoff();
    c->xscale = stretch.scale;
    c->xcenter = stretch.centre;
    // The inclusive bottom edge becomes exclusive and the range is clamped to VRAM: lines -8 to
    // 239 give y0 = 0 and h = 240. An inverted area gives h = 0, which draws nothing.
    int y0 = s_area_y1, y1 = s_area_y2 + 1;
    y0 = y0 < 0 ? 0 : y0, y1 = y1 > 512 ? 512 : y1;
    const int h = y1 > y0 ? y1 - y0 : 0;
    if (s_hiw) {
        c->scissor[0] = 0, c->scissor[1] = y0, c->scissor[2] = g_wide_w, c->scissor[3] = h;
    } else {
        // Without the tiled window, the padding columns on both sides stay outside the scissor.
        // The width stops at 0 because glScissor rejects negative sizes.
        const int w = g_wide_w - s_view_pad_left - s_view_pad_right;
        c->scissor[0] = s_view_pad_left, c->scissor[1] = y0, c->scissor[2] = w > 0 ? w : 0, c->scissor[3] = h;
    }
}

// Walks the whole queue once per tile, so each framebuffer is bound at most once, and commands
// keep their order within a tile, which blending and mask tests depend on.
void hiw_flush_queue(void) {
    ++s_hq_flushes;
    const int O = s_out_scale;
    for (int t = 0; t < s_hiw_n; ++t) {
        const GlHiwTile &tile = s_hiw_t[t];
        int              last_kind = 0;
        bool             begun = false;
        for (int i = 0; i < s_hq_n; ++i) {
            const GlHqCommand &c = s_hq[i];
            // Intersects the inclusive area with the half-open tile: columns 300 to 639 on tile
            // [320,640) give lo = 320 and hi = 640, at 4x a scissor starting at 0 and 1280 wide.
            const int lo = c.area[0] > tile.x0 ? c.area[0] : tile.x0, hi = c.area[2] + 1 < tile.x1 ? c.area[2] + 1 : tile.x1;
            const int y0 = c.area[1] < 0 ? 0 : c.area[1], y1 = c.area[3] + 1 > 512 ? 512 : c.area[3] + 1;
            if (lo >= hi || y0 >= y1) continue;
            // Bound on the first command that meets the tile, so an untouched tile costs no state
            // changes.
            if (!begun) {
                glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
                glViewport(0, 0, (tile.x1 - tile.x0) * O, 512 * O);
                glEnable(GL_SCISSOR_TEST);
                programs_set_target(s_shift_hi, float(-tile.x0), float(tile.x1 - tile.x0) / 2.0f);
                begun = true;
            }
            glScissor((lo - tile.x0) * O, y0 * O, (hi - lo) * O, (y1 - y0) * O);
            draw_command(c, &last_kind);
        }
    }
    // Needed even when no command has a wide surface, since it also restores the state and empties
    // the queue.
    hiw_flush_tail();
}

// Makes a tile for [x0, x1) and retires those whose bit is set in replace. Every refusal returns
// null before the existing tiles are touched, so the caller can try another layout. The queue must
// already be flushed, as the new tile takes its pixels from the existing surfaces.
GlHiwTile *hiw_alloc_tile(int x0, int x1, unsigned replace) {
    const int O = s_out_scale;
    int       stay = 0;
    uint64_t  need = tile_bytes(x0, x1, O);
    for (int i = 0; i < s_hiw_n; ++i)
        if (!(replace & (1u << i))) {
            ++stay;
            need += tile_bytes(s_hiw_t[i].x0, s_hiw_t[i].x1, O);
        }
    // Of the four slots, one must be left for the new tile.
    if (stay > 3) return nullptr;
    const int w = (x1 - x0) * O, h = 512 * O;
    // A zero limit or a zero budget turns its check off. The need counts the new tile and those
    // that stay, not the replaced ones.
    if (s_gl_max_dim > 0 && s_gl_max_dim < (w > h ? w : h)) return nullptr;
    if (s_vram_budget && s_vram_budget < need) return nullptr;
    GlHiwTile tile{x0, x1, 0, 0, 0};
    if (!make_surface(w, h, &tile.tex, &tile.rb, &tile.fbo)) {
        if (!(s_hiw_refused_logged & 2)) {
            std::printf("korvalith: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n",
                        w, h);
            s_hiw_refused_logged |= 2;
        }
        return nullptr;
    }
    // The 1x surface first, then whatever existing tiles hold at the display scale.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tile.fbo);
    // Scissoring also clips blits, so a leftover rectangle would cut the copy short.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(x0, 0, x1, 512, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Replaces the enlarged 1x pixels with full detail wherever an old tile overlaps. With old
    // [320,640) and new [256,704) at 4x, source columns 0 to 1280 land on 256 to 1536. This has to
    // come before the replaced tiles are deleted below.
    for (int i = 0; i < s_hiw_n; ++i) {
        const GlHiwTile &o = s_hiw_t[i];
        const int        lo = o.x0 > x0 ? o.x0 : x0, hi = o.x1 < x1 ? o.x1 : x1;
        if (lo >= hi) continue;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        glBlitFramebuffer((lo - o.x0) * O, 0, (hi - o.x0) * O, h, (lo - x0) * O, 0, (hi - x0) * O, h,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int n = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        if (replace & (1u << i)) {
            glDeleteFramebuffers(1, &s_hiw_t[i].fbo);
            glDeleteRenderbuffers(1, &s_hiw_t[i].rb);
            glDeleteTextures(1, &s_hiw_t[i].tex);
        } else {
            // n never passes i, so packing in place overwrites no entry that is still to be read.
            s_hiw_t[n++] = s_hiw_t[i];
        }
    }
    s_hiw_t[n++] = tile;
    s_hiw_n = n;
    ++s_hiw_grows;
    // The blits copied colour only, so the stencil has to be rebuilt separately.
    rebuild_target_stencil_tiled(tile.fbo, w, h, 0, 0, w, h);
    const int o = O < 1 ? 1 : O;
    std::printf("korvalith: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, O, w, h,
                (unsigned long long)(tile_bytes(x0, x1, o) >> 20), n, n == 1 ? "" : "s");
    return &s_hiw_t[n - 1];
}

}  // namespace

// Makes no GL calls: it forgets the tiles, drops queued commands undrawn and lets the refusal
// messages print again.
void hiw_reset(void) {
    s_hiw_n = 0;
    s_hiw_refused_logged = 0;
    s_hiw_grows = 0;
    s_hq_n = 0;
    s_hq_vn = 0;
}

// Call before anything that reads or changes the tiles outside the queue. With no tiles, commands
// for wide surfaces are still drawn.
void hiw_flush(void) {
    if (!s_hq_n) return;
    if (s_hiw && s_hiw_n) {
        hiw_flush_queue();
    } else {
        ++s_hq_flushes;
        hiw_flush_tail();
    }
}

// Returns 1 when the batch was queued and 0 when it was not. A batch for a wide surface is queued
// even if it meets no tile.
int hiw_enqueue_batch(int kind, const void *vertices, int count, int blend, int mask_set, const GLuint textures[3],
                      int variant, const GlStretch *wide_stretch) {
    const bool wide = wide_stretch && g_wide_cur && gl_renderer_get_ws_ablate() == 0;
    if (!wide) {
        if (!s_hiw || !s_hiw_n || s_area_y2 < s_area_y1) return 0;
        bool meets = false;
        // The area is inclusive and the tile half-open: an area starting at 640 misses tile
        // [320,640), as 640 < 640 fails.
        for (int i = 0; i < s_hiw_n && !meets; ++i) meets = s_hiw_t[i].x0 <= s_area_x2 && s_area_x1 < s_hiw_t[i].x1;
        if (!meets) return 0;
    }
    // The floats per vertex, 27 textured and 6 untextured, must match the sizes of GlTexVertex and
    // GlGeoVertex, which draw_command uses to upload them.
    GlHqCommand *c = hiw_enqueue(kind, vertices, count, kind == 1 ? 27 : 6);
    if (!c) {
        // Draws what was queued before, so that anything the caller does with this batch comes
        // after it.
        hiw_flush();
        return 0;
    }
    c->blend = int8_t(blend);
    c->mask_set = uint8_t(mask_set ? 1 : 0);
    c->variant = uint8_t(variant);
    // Only the names are kept, so these textures must keep their contents until the flush.
    if (kind == 1)
        for (int i = 0; i < 3; ++i) c->textures[i] = textures[i];
    if (wide) hiw_wide_set(c, *wide_stretch);
    return 1;
}

// Returns a tile holding all of [x0, x1), clamped to VRAM, or null when there is none and the
// display stays at 1x.
GlHiwTile *hiw_ensure(int x0, int x1) {
    if (!s_hiw || !s_raster_ok) return nullptr;
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 > 1024 ? 1024 : x1;
    if (x0 >= x1) return nullptr;
    // Queued draws must land first, because making a tile copies from the old ones and may delete
    // them.
    hiw_flush();
    // Rounds outward to multiples of 64, so small shifts of the display can reuse the tile:
    // [300,620) becomes [256,640).
    const int c = x0 & ~63, d = (x1 + 63) & ~63;
    if (!s_hiw_n) {
        if (GlHiwTile *t = hiw_alloc_tile(c, d, 0)) return t;
    } else {
        for (int i = 0; i < s_hiw_n; ++i)
            if (s_hiw_t[i].x0 <= x0 && x1 <= s_hiw_t[i].x1) return &s_hiw_t[i];
        // Tries three layouts in turn: one tile spanning everything, then a merge of just the
        // overlapping tiles, then a separate tile beside the rest. With tile [0,320) and a request
        // for [512,832), the first attempt is [0,832).
        int      lo = c, hi = d;
        unsigned all = 0, overlapping = 0;
        int      olo = c, ohi = d;
        for (int i = 0; i < s_hiw_n; ++i) {
            lo = s_hiw_t[i].x0 < lo ? s_hiw_t[i].x0 : lo;
            hi = s_hiw_t[i].x1 > hi ? s_hiw_t[i].x1 : hi;
            all |= 1u << i;
            if (s_hiw_t[i].x0 < d && c < s_hiw_t[i].x1) {
                overlapping |= 1u << i;
                olo = s_hiw_t[i].x0 < olo ? s_hiw_t[i].x0 : olo;
                ohi = s_hiw_t[i].x1 > ohi ? s_hiw_t[i].x1 : ohi;
            }
        }
        if (GlHiwTile *t = hiw_alloc_tile(lo, hi, all)) return t;
        // With no overlap the merge would equal the last attempt, and with all overlapping it
        // would repeat the first.
        if (overlapping && overlapping != all)
            if (GlHiwTile *t = hiw_alloc_tile(olo, ohi, overlapping)) return t;
        if (GlHiwTile *t = hiw_alloc_tile(c, d, 0)) return t;
    }
    if (!(s_hiw_refused_logged & 1)) {
        std::printf("korvalith: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                    "%llu MiB budget); that display presents at 1x\n",
                    c, d, s_out_scale, s_hiw_n, s_hiw_n == 1 ? "" : "s", s_gl_max_dim,
                    (unsigned long long)(s_vram_budget >> 20));
        s_hiw_refused_logged |= 1;
    }
    return nullptr;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
    if (!s_hiw || !s_hiw_n || w <= 0 || h <= 0) return;
    // Earlier draws must reach the tiles before the clear, or the later replay would paint over
    // it.
    hiw_flush();
    if (!s_hiw_n) return;
    const int O = s_out_scale;
    for (int i = 0; i < s_hiw_n; ++i) {
        const GlHiwTile &t = s_hiw_t[i];
        const int        lo = x > t.x0 ? x : t.x0, hi = x + w < t.x1 ? x + w : t.x1;
        if (lo >= hi) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, (t.x1 - t.x0) * O, 512 * O);
        glEnable(GL_SCISSOR_TEST);
        glScissor((lo - t.x0) * O, y * O, (hi - lo) * O, h * O);
        glClearColor(r, g, b, 0.0f);
        glClearStencil(0);
        // glClear obeys the stencil mask, so a narrower mask left by a draw would keep old bits.
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
}

// Sets up a draw into one tile but issues none; the vertices and the draw call are left to the
// caller. The program is made current before the uniforms because glUniform writes to the current
// program.
void hiw_blit_begin(const GlHiwTile &tile, GLuint texture, int divisor, int off_x, int off_y, int mask_set) {
    const int O = s_out_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
    glViewport(0, 0, (tile.x1 - tile.x0) * O, 512 * O);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glUseProgram(s_blit_hi_prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(s_uBhSrc, 0);
    glUniform1i(s_uBhMaskset, mask_set);
    glUniform1f(s_uBhSrcDiv, float(divisor));
    glUniform2f(s_uBhSrcOff, float(off_x), float(off_y));
    glUniform1f(s_uBhShift, s_shift_hi);
    glUniform1f(s_uBhXoff, float(-tile.x0));
    glUniform1f(s_uBhXhalf, float(tile.x1 - tile.x0) / 2.0f);
    glBindVertexArray(s_blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
}

// Reduces a capture to the size the picture has in the window, and never enlarges it. Without the
// tiled window or a usable window size, w and h pass through.
void hiw_capture_size(int w, int h, int four_three, int *out_w, int *out_h) {
    *out_w = w;
    *out_h = h;
    if (!s_hiw || !s_win) return;
    int W = 0, H = 0;
    window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    const int num = four_three ? 4 : s_aspect_num, den = four_three ? 3 : s_aspect_den;
    int       fw, fh;
    // The height the aspect needs at full window width. For 4:3 in 1920x1080 that is 1440, more
    // than 1080, so the height limits and the fit is 1440x1080.
    const int e = int(int64_t(W) * den / num);
    if (H < e) {
        fw = int(int64_t(H) * num / den);
        fh = H;
    } else {
        fw = W;
        fh = e;
    }
    if (fw <= 0 || fh <= 0) return;
    // Compares pixel counts in 64 bits: a 2560x1920 request shrinks to 1440x1080, while 640x480
    // stays.
    if (int64_t(fw) * fh < int64_t(w) * h) {
        *out_w = fw;
        *out_h = fh;
    }
}

}  // namespace glr
