// render_gl/gl_render_pass.cpp — the renderer's side of a render pass: whether one can run, backups of the
// pass rectangle of every copy of VRAM at the begin, saves of the writes outside it (the journal), the restore
// at the end with its optional read-back check, and the generations the phase passes' images go into.
#include "render_gl/gl_render_pass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug/debug_dump.h"
#include "debug/latency_ring.h"
#include "gpu/gpu.h"
#include "host/png_writer.h"
#include "render_gl/gl_internal.h"
#include "render_passes/render_pass.h"
#include "render_passes/render_pass_frame.h"
#include "render_passes/render_pass_transaction.h"

namespace glr {
namespace {

// A colour texture (with a depth-stencil renderbuffer where asked) and its framebuffer.
struct PassSurface {
    // rb stays 0 for surfaces made without depth-stencil. A failed build leaves w and h at 0, so
    // the next request cannot match the size and builds again.
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
};

// One generation of pass images (the real frame first, then the in-between images by phase).
struct PassGeneration {
    // valid marks an open generation, published one that a flip has promoted to the screen.
    // gen_add fills a generation while it is valid and not yet published.
    int valid, published;
    uint64_t order, open_frame;  // host frame number at the open
    // The cap_ and pass_ rectangles are in VRAM pixels, image_w and image_h in texture pixels
    // after scaling.
    int cap_x, cap_y, cap_w, cap_h;
    int pass_x, pass_y, pass_w, pass_h;
    int image_w, image_h, source_path;
    uint32_t count;
    // Parallel to the slot's row in s_pgen_tex: phases[i] belongs to texture i, and index 0 holds
    // the real frame with phase 0.
    uint32_t phases[k_render_pass_generation_images];
    int period, flip_shown;
    double span_start, span_length;  // clock ticks, set at promotion
};

// Kept after the pass ends, so whether a pass is running must be read from s_pass_active, not from
// a nonzero rectangle.
int s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0, s_pass_kind = 0;
// s_pass_allocs_begin is the value of s_pass_allocs when the last pass began; pass_allocated
// compares the two.
uint64_t s_pass_leaks = 0, s_pj_total = 0, s_pass_allocs = 0, s_pass_allocs_begin = 0, s_local_commits = 0;
// -1 means the environment has not been read yet; afterwards both hold 0 or 1.
int s_pass_force_refuse = -1, s_pass_verify = -1;
RenderPassBeginDiag s_diag{};

PassSurface s_pb_hr, s_pb_raw, s_pb_wide;
// Framebuffer of the wide surface the wide backup was taken from, 0 if there was none. The restore
// writes back only if the same surface still sits at that column.
GLuint s_pb_wide_src = 0;
uint16_t *s_pb_cpu = nullptr;
size_t s_pb_cpu_cap = 0;  // pixels
GlDirtyBook s_pb_book{};
// Key of the stored backup: the rectangle and the scale must match before it can be reused.
// s_pb_valid is 0 while a new one is being built.
int s_pb_x = 0, s_pb_y = 0, s_pb_w = 0, s_pb_h = 0, s_pb_scale = 0, s_pb_valid = 0;
uint64_t s_pb_reused = 0;

// CPU entries and the two surface arrays share one index, so entry i of each describes the same
// saved write.
RenderPassJournal s_pj_cpu{};
PassSurface s_pj_hr[k_render_pass_journal_entries], s_pj_raw[k_render_pass_journal_entries];

std::vector<uint8_t> s_pv_hr[2], s_pv_raw[2];  // before and after the pass
uint64_t s_pv_hash = 0;
int s_pv_ok = 1;

// Capture of the current pass (VRAM pixels) and whether it comes from a wide surface.
int s_cap_x = 0, s_cap_y = 0, s_cap_w = 0, s_cap_h = 0, s_cap_wide = 0;

PassGeneration s_pgen[3]{};
// May hold more textures than the generation's count; those past the count are spares that later
// captures use.
GLuint s_pgen_tex[3][k_render_pass_generation_images]{};
GLuint s_cap_fbo = 0;  // the capture's draw framebuffer, its texture attached per capture
uint32_t s_pgen_alloc_n[3]{};
int s_pgen_alloc_w[3]{}, s_pgen_alloc_h[3]{};
// s_pgen_cur is the slot being shown, s_pgen_write the one that phase passes fill.
int s_pgen_cur = 0, s_pgen_write = 1;
uint64_t s_pgen_order = 0;
int s_pass_flip_shown = 0;

RenderPassGenDiag s_gen_counts{};

char s_pdump_dir[256] = {};  // a plain subfolder of the diagnostics dump folder
int s_pdump_left = 0;
uint64_t s_pdump_gen = 0;

// Unset, empty and anything starting with 0 count as off, so "01" is off too.
int env_on(const char *name) {
    const char *v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

}  // namespace

// Reads each switch once. A value already set, by an earlier call or by
// gl_renderer_pass_force_refuse, is not read again.
void pass_read_env(void) {
    if (s_pass_force_refuse < 0) {
        s_pass_force_refuse = env_on("PSX_RENDER_PASS_REFUSE");
        if (s_pass_force_refuse)
            std::printf("korvalith: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    if (s_pass_verify < 0) s_pass_verify = env_on("PSX_RENDER_PASS_VERIFY");
}

int pass_refused_by_switch(void) { return s_pass_force_refuse == 1; }

namespace {

int scale(void) { return s_hr_scale > 0 ? s_hr_scale : 1; }

// Covers the whole CPU copy, not just the pass rectangle: 0x20000 words of 8 bytes are 1024 x 512
// pixels of 2 bytes. A stray write outside the pass therefore changes the result as well.
uint64_t vram_hash(void) {
    if (!s_vram) return 0;
    uint64_t h = 0x14650fb0739d0383ull;
    for (size_t i = 0; i < 0x20000; ++i) {
        uint64_t word;
        // memcpy reads eight bytes from a 16-bit array without breaking the aliasing rules.
        std::memcpy(&word, s_vram + i * 4, 8);
        h = (h ^ word) * 0x100000001b3ull;
    }
    return h;
}

// The wide surface whose VRAM column base is x, or -1.
int wide_at(int x) {
    if (g_wide_w <= 0) return -1;
    for (int i = 0; i < 4; ++i)
        if (s_wide[i].fbo && s_wide[i].base == x) return i;
    return -1;
}

// Run before a backup, capture or restore, so that work queued earlier lands on the right side of
// the copy.
void flush_pending(void) {
    flush_batches();
    flush_uploads_if_any();
}

// Returns 1 with a surface of exactly w x h, keeping the existing one if the size already matches.
// Otherwise the old GL objects are deleted first, so their contents are lost.
int make_pass_surface(PassSurface *s, int w, int h, int depth_stencil, GLint internal_format, GLenum format,
                      GLenum type) {
    if (s->fbo && s->w == w && s->h == h) return 1;
    // Forced failure: uses up one count and leaves the surface as it was.
    if (s_surface_fail_next > 0) {
        --s_surface_fail_next;
        return 0;
    }
    // An error left by earlier GL calls is recorded and drained here, so that the check after the
    // build sees errors from this allocation alone.
    const GLenum before = glGetError();
    if (before != GL_NO_ERROR) s_diag.gl_error_before = int32_t(before);
    gl_drain_errors();
    if (s->fbo) glDeleteFramebuffers(1, &s->fbo);
    if (s->tex) glDeleteTextures(1, &s->tex);
    if (s->rb) glDeleteRenderbuffers(1, &s->rb);
    *s = PassSurface{};
    // Counts attempts, so a build that fails below is included.
    ++s_pass_allocs;
    glActiveTexture(GL_TEXTURE0);
    s->tex = new_texture(internal_format, w, h, format, type);
    if (depth_stencil) {
        glGenRenderbuffers(1, &s->rb);
        glBindRenderbuffer(GL_RENDERBUFFER, s->rb);
        // A stencil blit needs the same depth-stencil format on both framebuffers, so this has to
        // agree with the surfaces being backed up.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    const int ok = make_fbo(&s->fbo, s->tex, s->rb);
    s_diag.fb_status = int32_t(s_last_fbo_status);
    s_diag.gl_error_after = int32_t(glGetError());
    if (!ok || s_diag.gl_error_after != GL_NO_ERROR) {
        // The GL names are kept; the next call sees a size mismatch, deletes them and starts over.
        s->w = s->h = 0;
        return 0;
    }
    s->w = w, s->h = h;
    return 1;
}

// Needs a stencil attachment because its blits copy stencil along with colour.
int make_hr_backup(PassSurface *s, int w, int h) {
    return make_pass_surface(s, w, h, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
}
// Holds 16-bit VRAM words as integers. GL rejects blits between integer and normalised colour
// buffers, so this one cannot share the RGBA8 format.
int make_raw_backup(PassSurface *s, int w, int h) {
    return make_pass_surface(s, w, h, 0, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
}

}  // namespace

void pass_flush_pending(void) { flush_pending(); }

void pass_rect_get(int rect[4]) { rect[0] = s_pass_x, rect[1] = s_pass_y, rect[2] = s_pass_w, rect[3] = s_pass_h; }

// Copies w x h pixels one to one. Leaves both framebuffer bindings at 0 and the scissor test off,
// so a caller that draws afterwards must set its own state.
void pass_blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    hiw_flush();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    // The scissor box clips blits too; left on, it would cut the copy short.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

namespace {

constexpr GLbitfield k_colour_stencil = GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// Reads the pass rectangle from the hi-res and raw surfaces into tightly packed buffers.
// transaction_begin fills set 0 and transaction_restore_ex set 1, which are then compared byte by
// byte.
void pass_verify_read(std::vector<uint8_t> *hr, std::vector<uint8_t> *raw) {
    hiw_flush();
    const int S = scale();
    // Four bytes per hi-res pixel: a 320 x 240 pass at scale 2 takes 320 * 240 * 4 * 4 = 1,228,800
    // bytes.
    hr->resize(size_t(s_pass_w) * s_pass_h * S * S * 4);
    raw->resize(size_t(s_pass_w) * s_pass_h * 2);
    // With the default alignment of 4, an odd width of 16-bit pixels would be padded (3 pixels
    // take 8 bytes, not 6) and run past the end of the raw buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(s_pass_x * S, s_pass_y * S, s_pass_w * S, s_pass_h * S, GL_RGBA, GL_UNSIGNED_BYTE, hr->data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glReadPixels(s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw->data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// ---- generations ----

int gen_reserve(int slot, uint32_t n, int w, int h) {
    // The capacity depends on the image size; asking for more than it allows fails before anything
    // is allocated or freed.
    if (uint64_t(w) * uint64_t(h) * 12 > 0 && render_pass_generation_capacity(uint32_t(w), uint32_t(h)) < n) {
        s_diag.step = "generation_slot_cap";
        return 0;
    }
    if (w == s_pgen_alloc_w[slot] && h == s_pgen_alloc_h[slot] && s_pgen_alloc_n[slot] >= n) return 1;
    if (w != s_pgen_alloc_w[slot] || h != s_pgen_alloc_h[slot]) {
        // Without a context the names are only forgotten, since no GL call can be made.
        if (s_ctx && s_pgen_alloc_n[slot]) glDeleteTextures(GLsizei(s_pgen_alloc_n[slot]), s_pgen_tex[slot]);
        std::memset(s_pgen_tex[slot], 0, sizeof s_pgen_tex[slot]);
        s_pgen_alloc_n[slot] = 0;
        s_pgen_alloc_w[slot] = w, s_pgen_alloc_h[slot] = h;
    }
    while (s_pgen_alloc_n[slot] < n) {
        const GLenum before = glGetError();
        if (before != GL_NO_ERROR) s_diag.gl_error_before = int32_t(before);
        gl_drain_errors();
        s_diag.step = "generation_texture";
        glActiveTexture(GL_TEXTURE0);
        const GLuint t = new_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        s_diag.gl_error_after = int32_t(glGetError());
        if (!t) return 0;
        // The count goes up per texture, so a failure later in the loop keeps the ones already
        // made for the next attempt.
        s_pgen_tex[slot][s_pgen_alloc_n[slot]++] = t;
        ++s_pass_allocs;
    }
    return 1;
}

// Copies the generation's capture rectangle of the hi-res (or its wide) surface into a texture.
void pass_capture_into(GLuint texture, const PassGeneration &g) {
    // Needs the generation's cap_, image_ and source_path fields filled in beforehand, as they
    // choose the source and the size.
    hiw_flush();
    GLuint src = s_hr_fbo;
    int S = scale(), x = g.cap_x * S, w = g.cap_w * S;
    if (g.source_path == 1) {
        const int slot = wide_at(g.cap_x);
        // The wide surface has gone since the open: the texture keeps its old contents.
        if (slot < 0) return;
        src = s_wide[slot].fbo;
        S = s_wide[slot].alloc_scale > 0 ? s_wide[slot].alloc_scale : 1;
        // A wide surface starts at its own column 0 whatever its VRAM base, but its rows stay VRAM
        // rows, so only x is reset.
        x = 0, w = g_wide_w * S;
    }
    const int h = g.cap_h * S;
    if (!s_cap_fbo) glGenFramebuffers(1, &s_cap_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_cap_fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(x, g.cap_y * S, x + w, g.cap_y * S + h, 0, 0, g.image_w, g.image_h, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    // Detached again because a texture deleted while attached to an unbound framebuffer would keep
    // its storage alive.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Bit i stands for slot i, published or not: slots 0 and 2 in use give 5.
uint32_t gen_busy_mask(void) {
    uint32_t mask = 0;
    for (int i = 0; i < 3; ++i)
        if (s_pgen[i].valid) mask |= 1u << i;
    return mask;
}

// Starts a generation in the slot, replacing whatever it held. The textures are reserved first, so
// a failure returns before the slot's record is touched.
int gen_open(int slot, int image_w, int image_h, uint32_t period) {
    if (!gen_reserve(slot, 1, image_w, image_h)) return 0;
    PassGeneration &g = s_pgen[slot];
    g = PassGeneration{};
    // Counts up from 1, so a higher order means a later open and 0 a slot without an opened
    // generation.
    g.order = ++s_pgen_order;
    g.open_frame = gl_frame_number();
    g.cap_x = s_cap_x, g.cap_y = s_cap_y, g.cap_w = s_cap_w, g.cap_h = s_cap_h;
    g.image_w = image_w, g.image_h = image_h, g.source_path = s_cap_wide;
    g.pass_x = s_pass_x, g.pass_y = s_pass_y, g.pass_w = s_pass_w, g.pass_h = s_pass_h;
    // A period of 0 becomes 1; otherwise the span on promotion and the age limit in
    // pass_gen_on_flip would both be zero.
    g.period = period ? int(period) : 1;
    g.flip_shown = s_pass_flip_shown;
    // Without flip_shown the promotion captures the real frame afresh; nothing reads image 0 before it.
    if (g.flip_shown) pass_capture_into(s_pgen_tex[slot][0], g);
    g.count = 1;
    g.phases[0] = 0;
    g.valid = 1;
    return 1;
}

// Captures the finished phase pass into the write slot. If the generation is closed, published or
// full, the image is dropped without an error and the generation goes on with those it has.
void gen_add(uint32_t phase) {
    const int slot = s_pgen_write;
    PassGeneration &g = s_pgen[slot];
    if (!g.valid || g.published || g.count > 16) return;
    if (g.count >= render_pass_generation_capacity(uint32_t(g.image_w), uint32_t(g.image_h))) return;
    // The size is the one gen_open reserved, so this can only grow the slot and never discards its
    // images.
    if (!gen_reserve(slot, g.count + 1, g.image_w, g.image_h)) return;
    GLuint *tex = s_pgen_tex[slot];
    // First texture past those in use. The insert then puts its name and the phase into the two
    // parallel arrays together, which keeps them paired.
    const GLuint spare = tex[g.count];
    pass_capture_into(spare, g);
    g.count = render_pass_generation_insert(g.phases, tex, g.count, phase, spare);
}

// ---- dumps ----

void pass_dump_generation(int slot) {
    const PassGeneration &g = s_pgen[slot];
    std::vector<uint8_t> rgb(size_t(g.image_w) * g.image_h * 3);
    for (uint32_t i = 0; i < g.count; ++i) {
        // An image that cannot be read back is skipped; its index is then missing from the file
        // names.
        if (!texture_read_rgb(s_pgen_tex[slot][i], g.image_w, g.image_h, rgb.data())) continue;
        char name[64];
        // Generation 3, image 1, phase 32768 gives g003_01_a32768.png.
        std::snprintf(name, sizeof name, "g%03llu_%02u_a%05u.png", (unsigned long long)s_pdump_gen, i, g.phases[i]);
        dump_png(s_pdump_dir, name, rgb.data(), g.image_w, g.image_h);
    }
    ++s_pdump_gen;
    --s_pdump_left;
}

// Textures, count and order stay, so the next generation of the same size reuses the storage.
void gen_close(int slot) { s_pgen[slot].valid = s_pgen[slot].published = 0; }

// ---- the transaction ----

int refuse(const char *reason) {
    s_diag.reason = reason;
    return 0;
}

// Saves the pass rectangle from the hi-res, raw, wide and CPU copies, along with the dirty book.
// With reuse set, the caller vouches that nothing has changed since the last full restore; only
// the key is checked here.
int backups_take(int reuse) {
    const int S = scale();
    const int ws = wide_at(s_pass_x);
    const GLuint wide_src = ws >= 0 ? s_wide[ws].fbo : 0;
    if (reuse && s_pb_valid && s_pb_x == s_pass_x && s_pb_y == s_pass_y && s_pb_w == s_pass_w &&
        s_pb_h == s_pass_h && s_pb_scale == S && s_pb_wide_src == wide_src) {
        ++s_pb_reused;
        return 1;
    }
    // Cleared before the first copy, so a failure halfway cannot leave a mix of old and new data
    // that looks reusable.
    s_pb_valid = 0;
    s_diag.step = "backup_hr";
    if (!make_hr_backup(&s_pb_hr, s_pass_w * S, s_pass_h * S)) return refuse("backup_hr");
    s_diag.step = "backup_raw";
    if (!make_raw_backup(&s_pb_raw, s_pass_w, s_pass_h)) return refuse("backup_raw");
    pass_blit(s_hr_fbo, s_pb_hr.fbo, s_pass_x * S, s_pass_y * S, 0, 0, s_pass_w * S, s_pass_h * S,
              k_colour_stencil);
    pass_blit(s_raw_fbo, s_pb_raw.fbo, s_pass_x, s_pass_y, 0, 0, s_pass_w, s_pass_h, GL_COLOR_BUFFER_BIT);
    s_pb_wide_src = 0;
    if (ws >= 0) {
        const int WS = s_wide[ws].alloc_scale > 0 ? s_wide[ws].alloc_scale : 1;
        s_diag.step = "backup_wide";
        if (!make_hr_backup(&s_pb_wide, g_wide_w * WS, s_pass_h * WS)) return refuse("backup_wide");
        // The full width is saved, not just the pass's columns, because the wide surface extends
        // beyond them.
        pass_blit(wide_src, s_pb_wide.fbo, 0, s_pass_y * WS, 0, 0, g_wide_w * WS, s_pass_h * WS, k_colour_stencil);
        s_pb_wide_src = wide_src;
    }
    const size_t pixels = size_t(s_pass_w) * s_pass_h;
    if (s_pb_cpu_cap < pixels) {
        void *grown = std::realloc(s_pb_cpu, pixels * 2);
        if (!grown) {
            // A failed realloc leaves the old block in place and still owned by s_pb_cpu; capacity
            // 0 makes the next begin try again.
            s_pb_cpu_cap = 0;
            return refuse("backup_cpu");
        }
        s_pb_cpu = static_cast<uint16_t *>(grown);
        s_pb_cpu_cap = pixels;
    }
    // VRAM rows are 1024 pixels apart while the backup is packed. A pass at x 320, y 16 starts at
    // pixel 16 * 1024 + 320 = 16704.
    if (s_vram)
        for (int row = 0; row < s_pass_h; ++row)
            std::memcpy(s_pb_cpu + size_t(row) * s_pass_w, s_vram + size_t(s_pass_y + row) * 1024 + s_pass_x,
                        size_t(s_pass_w) * 2);
    dirty_book_save(&s_pb_book);
    s_pb_x = s_pass_x, s_pb_y = s_pass_y, s_pb_w = s_pass_w, s_pb_h = s_pass_h, s_pb_scale = S;
    s_pb_valid = 1;
    return 1;
}

}  // namespace

// kind 0 phase pass, 1 stereo eye, 2 local view.
int transaction_begin(int x, int y, int w, int h, int generation, uint32_t period, int reuse, int kind) {
    // The diagnostics are filled before the refusals below, so a refused begin still reports the
    // state it met.
    s_diag = RenderPassBeginDiag{};
    const GlInterpState interp = interp_state();
    s_diag.code = kind == 0   ? gl_renderer_pass_unavailable()
                  : kind == 1 ? gl_renderer_stereo_unavailable()
                              : gl_renderer_local_view_unavailable();
    s_diag.pass_active = s_pass_active, s_diag.generation = generation;
    s_diag.hr_scale = s_hr_scale, s_diag.output_scale = s_out_scale;
    s_diag.interpolation_source = interp.source_path;
    s_diag.interpolation_capture_w = interp.capture_w, s_diag.interpolation_capture_h = interp.capture_h;
    if (kind == 0 && generation) {
        // A new slot is chosen only when a generation opens; the phase passes after it keep adding
        // to the same s_pgen_write.
        const uint64_t orders[3] = {s_pgen[0].order, s_pgen[1].order, s_pgen[2].order};
        s_pgen_write = render_pass_generation_write(s_pgen_cur, gen_busy_mask(), orders, 3);
    }
    if (s_pgen_write >= 0 && s_pgen_write < 3) {
        const PassGeneration &g = s_pgen[s_pgen_write];
        s_diag.write_slot = s_pgen_write, s_diag.write_slot_valid = g.valid, s_diag.write_slot_published = g.published;
        s_diag.slot_x = g.cap_x, s_diag.slot_y = g.cap_y, s_diag.slot_w = g.cap_w, s_diag.slot_h = g.cap_h;
    }
    if (s_diag.code != 0) return refuse("gl_status");
    if (s_pass_active) return refuse("gl_active");
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512) return refuse("rect_range");
    // Taken before anything below can allocate, so pass_allocated covers the whole begin.
    s_pass_allocs_begin = s_pass_allocs;
    flush_pending();

    const int S = scale();
    // Both conditions are needed: the presented picture comes from a wide surface, and one has its
    // base at this x.
    s_cap_wide = interp.source_path == 1 && wide_at(x) >= 0;
    s_cap_x = x, s_cap_y = y, s_cap_w = w, s_cap_h = h;
    int image_w = w * S, image_h = h * S;
    if (s_cap_wide) {
        const int WS = s_wide[wide_at(x)].alloc_scale > 0 ? s_wide[wide_at(x)].alloc_scale : 1;
        image_w = g_wide_w * WS, image_h = h * WS;
    } else if (kind == 0) {
        int dx = 0, dy = 0, cw = 0, ch = 0;
        present_crop_get(&dx, &dy, &cw, &ch);
        // Captures just the presented part of the pass. With x 0, w 320, a crop of dx 8 and cw 304
        // at scale 2, columns 8 to 311 are taken and image_w is 608.
        if (cw > 0 && ch > 0) {
            s_cap_x = x + dx, s_cap_y = y + dy, s_cap_w = cw, s_cap_h = ch;
            // A crop that leaves the pass rectangle would capture pixels this pass does not redraw
            // or back up.
            if (s_cap_x < x || s_cap_y < y || s_cap_x + cw > x + w || s_cap_y + ch > y + h)
                return refuse("present_crop");
            image_w = cw * S, image_h = ch * S;
        }
    }
    s_diag.wide_capture = s_cap_wide, s_diag.capture_w = image_w, s_diag.capture_h = image_h;
    // Must be set before gen_open and backups_take, which read the rectangle from here.
    s_pass_x = x, s_pass_y = y, s_pass_w = w, s_pass_h = h;

    if (kind == 0) {
        if (generation) {
            // pass_gen_present makes the same comparison, so a generation of another size could
            // not be shown.
            if (image_w != interp.capture_w || image_h != interp.capture_h) return refuse("capture_size");
            if (!gen_open(s_pgen_write, image_w, image_h, period)) return refuse("generation_reserve");
        } else {
            const PassGeneration &g = s_pgen[s_pgen_write];
            // A later phase pass must add to a generation that is still open and covers the same
            // rectangle; otherwise images of different areas would be blended.
            if (!g.valid || g.published || g.pass_x != x || g.pass_y != y || g.pass_w != w || g.pass_h != h)
                return refuse("generation_state");
        }
    }
    if (!backups_take(reuse)) return 0;
    s_diag.step = nullptr;
    if (s_pass_verify == 1) {
        pass_verify_read(&s_pv_hr[0], &s_pv_raw[0]);
        s_pv_hash = vram_hash();
    }
    s_pj_cpu.count = 0;
    // Set last, so that a refusal above leaves no pass to be ended.
    s_pass_active = 1;
    s_pass_kind = kind;
    return 1;
}

// Undoes the pass: first the journaled writes, then the rectangle, then the dirty book. With
// keep_colour the hi-res and wide colour inside the rectangle stays, while stencil, raw and CPU
// VRAM still go back.
void transaction_restore_ex(int keep_colour) {
    if (!s_pass_active) return;
    const int S = scale();
    // Newest first: where two saved writes overlap, the earlier entry holds the older contents and
    // has to land last.
    for (int i = s_pj_cpu.count - 1; i >= 0; --i) {
        pass_blit(s_pj_hr[i].fbo, s_hr_fbo, 0, 0, s_pj_cpu.x[i] * S, s_pj_cpu.y[i] * S, s_pj_cpu.w[i] * S,
                  s_pj_cpu.h[i] * S, k_colour_stencil);
        pass_blit(s_pj_raw[i].fbo, s_raw_fbo, 0, 0, s_pj_cpu.x[i], s_pj_cpu.y[i], s_pj_cpu.w[i], s_pj_cpu.h[i],
                  GL_COLOR_BUFFER_BIT);
    }
    if (s_vram) render_pass_journal_rollback(&s_pj_cpu, s_vram, 1024);
    s_pj_cpu.count = 0;
    const GLbitfield mask = keep_colour ? GL_STENCIL_BUFFER_BIT : k_colour_stencil;
    pass_blit(s_pb_hr.fbo, s_hr_fbo, 0, 0, s_pass_x * S, s_pass_y * S, s_pass_w * S, s_pass_h * S, mask);
    pass_blit(s_pb_raw.fbo, s_raw_fbo, 0, 0, s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_COLOR_BUFFER_BIT);
    const int ws = wide_at(s_pass_x);
    // The surface may have been freed or moved to another base during the pass; its backup is then
    // not written anywhere.
    if (s_pb_wide_src && ws >= 0 && s_wide[ws].fbo == s_pb_wide_src) {
        const int WS = s_wide[ws].alloc_scale > 0 ? s_wide[ws].alloc_scale : 1;
        pass_blit(s_pb_wide.fbo, s_pb_wide_src, 0, 0, 0, s_pass_y * WS, g_wide_w * WS, s_pass_h * WS, mask);
        // Takes end coordinates one past the last pixel, whereas present_tiles_mark below is given
        // inclusive ones.
        wst_add(ws, 0, s_pass_y, g_wide_w, s_pass_y + s_pass_h);
    }
    if (s_vram)
        for (int row = 0; row < s_pass_h; ++row)
            std::memcpy(s_vram + size_t(s_pass_y + row) * 1024 + s_pass_x, s_pb_cpu + size_t(row) * s_pass_w,
                        size_t(s_pass_w) * 2);
    // Writes during the pass also changed this bookkeeping; it goes back with the pixels so that
    // the two agree.
    dirty_book_restore(s_pb_book);
    s_pass_active = 0;
    s_pass_kind = 0;
    // After keep_colour the surface no longer matches the backup, so the next begin must take a
    // new one.
    s_pb_valid = !keep_colour;
    if (keep_colour) {
        present_tiles_mark(s_pass_x, s_pass_y, s_pass_x + s_pass_w - 1, s_pass_y + s_pass_h - 1);
        // The colour differs on purpose here, so the comparison is skipped and the result counts
        // as passed.
        s_pv_ok = 1;
    } else if (s_pass_verify == 1) {
        pass_verify_read(&s_pv_hr[1], &s_pv_raw[1]);
        s_pv_ok = s_pv_hr[0] == s_pv_hr[1] && s_pv_raw[0] == s_pv_raw[1] && vram_hash() == s_pv_hash;
    }
}

namespace {

// Saves the old contents of a rectangle about to be written outside the pass. The caller has to
// make sure there is a free entry, since i indexes the surface arrays unchecked. Returns 0 if the
// write cannot be undone later.
int journal_write(int x, int y, int w, int h) {
    const int i = s_pj_cpu.count, S = scale();
    if (!s_vram) return 0;
    if (!make_hr_backup(&s_pj_hr[i], w * S, h * S) || !make_raw_backup(&s_pj_raw[i], w, h)) return 0;
    // Draws still queued belong to the old contents and must reach the surfaces before they are
    // copied.
    flush_pending();
    // The CPU entry must get the same index as the two surfaces, or the restore would pair
    // unrelated saves.
    if (render_pass_journal_add(&s_pj_cpu, s_vram, 1024, x, y, w, h) != i) return 0;
    pass_blit(s_hr_fbo, s_pj_hr[i].fbo, x * S, y * S, 0, 0, w * S, h * S, k_colour_stencil);
    pass_blit(s_raw_fbo, s_pj_raw[i].fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    ++s_pj_total;
    return 1;
}

}  // namespace

// out must hold w * h * 3 bytes; it stays untouched when 0 is returned.
int texture_read_rgb(GLuint texture, int w, int h, uint8_t *out) {
    if (!texture || w <= 0 || h <= 0) return 0;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const int ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        // RGB rows are rarely a multiple of 4: a width of 5 is 15 bytes and would otherwise be
        // padded to 16.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return ok;
}

// Returns how many dumps to make, at most cap. A rejected name or a count below 1 clears the
// folder and returns 0, which also disarms an earlier request.
int dump_arm(char (&dir)[256], const char *subfolder, int count, int cap) {
    if (!subfolder || !debug_dump_name_ok(subfolder) || count < 1) {
        dir[0] = '\0';
        return 0;
    }
    std::snprintf(dir, sizeof dir, "%s", subfolder);
    return count < cap ? count : cap;
}

int dump_png(const char *subfolder, const char *name, const uint8_t *rgb, int w, int h) {
    char error[256];
    FILE *file = debug_dump_create_in(subfolder, name, nullptr, 0, error, sizeof error);
    if (!file) return 0;
    const int ok = png_write_channels(file, rgb, w, h, 3);
    // fclose comes first in the test so that the file is closed even if the encoding failed, and
    // its result shows a write that failed in the buffer.
    return std::fclose(file) == 0 && ok;
}

// On a flip, drops stale generations, promotes the oldest one that matches the picture now shown
// and retires the previous one.
void pass_gen_on_flip(int origin_x, int origin_y, int path, int w, int h, double now, double interval) {
    const uint64_t frame = gl_frame_number();
    uint32_t matching = 0;
    for (int i = 0; i < 3; ++i) {
        PassGeneration &g = s_pgen[i];
        // While a pass runs, waiting generations are neither matched nor aged.
        if (!g.valid || g.published || s_pass_active) continue;
        // With period 2 a generation may wait 8 frames and is closed at 9. An open frame ahead of
        // the current one means the counter went back.
        if (g.open_frame > frame || frame - g.open_frame > uint64_t(4 * g.period)) {
            gen_close(i);
            continue;
        }
        if (render_pass_gen_flip_matches(g.flip_shown, g.cap_x, g.cap_y, g.source_path, g.image_w, g.image_h,
                                         origin_x, origin_y, path, w, h))
            matching |= 1u << i;
    }
    const uint64_t orders[3] = {s_pgen[0].order, s_pgen[1].order, s_pgen[2].order};
    const int next = render_pass_generation_oldest(matching, orders, 3);
    PassGeneration &current = s_pgen[s_pgen_cur];
    // The shown generation ends with this flip whether or not a successor exists; unmatched counts
    // the flips without one.
    if (current.valid && current.published) {
        if (next < 0) ++s_gen_counts.unmatched;
        gen_close(s_pgen_cur);
    }
    if (next < 0) return;
    PassGeneration &g = s_pgen[next];
    g.published = 1;
    g.span_start = now;
    // The images are spread over period flip intervals: period 2 covers two of them.
    g.span_length = double(g.period) * interval;
    if (!g.flip_shown) pass_capture_into(s_pgen_tex[next][0], g);
    s_pgen_cur = next;
    ++s_gen_counts.promotions;
    if (s_pdump_left > 0) pass_dump_generation(next);
}

void pass_gen_reset(void) {
    for (int i = 0; i < 3; ++i) gen_close(i);
}

// Shows the image or blend due at tick. Returns 0 when nothing was shown, which leaves the present
// to the caller.
int pass_gen_present(double tick, int hold) {
    PassGeneration &g = s_pgen[s_pgen_cur];
    const GlInterpState interp = interp_state();
    if (!g.valid || !g.published || g.span_length <= 0 || g.source_path != interp.source_path ||
        g.image_w != interp.capture_w || g.image_h != interp.capture_h)
        return 0;
    // 0 at the flip and 1 at the end of the span; a tick a quarter of the way in gives 0.25.
    const double x = (tick - g.span_start) / g.span_length;
    uint32_t first = 0, second = 0;
    float weight = 0;
    // Selected before the check below, so a generation past its time is closed even when
    // presenting is not possible.
    if (!render_pass_gen_select_mode(g.phases, g.count, hold, &first, &second, &weight, x)) {
        ++s_gen_counts.expired;
        gen_close(s_pgen_cur);
        return 0;
    }
    if (!s_ctx || !interp.enabled || interp.suspended || !interp.valid) return 0;
    interp_present_images(s_pgen_tex[s_pgen_cur][first], s_pgen_tex[s_pgen_cur][second], weight);
    ++s_gen_counts.presents;
    if (first != second) ++s_gen_counts.blends;
    // More than 1/64 of the span past its end: with a span of 6400 ticks, later than tick 6500.
    if (x > 65.0 / 64.0) ++s_gen_counts.late;
    return 1;
}

int pass_allocated(void) { return s_pass_allocs != s_pass_allocs_begin; }

// Returns 1 if the caller must drop the write, 0 if it may go ahead. Outside a pass all writes go
// ahead; during one, a write the policy wants saved is journaled first and then allowed.
int pass_refuse_write(const char *what, int x, int y, int w, int h) {
    if (!s_pass_active) return 0;
    const int policy =
        render_pass_vram_policy(&s_pj_cpu, s_pass_x, s_pass_y, s_pass_w, s_pass_h, 1024, 512, 1, &x, &y, &w, &h);
    if (policy == k_render_pass_vram_allow) return 0;
    // The count is tested before journal_write because that uses it as an array index.
    if (policy == k_render_pass_vram_journal && s_pj_cpu.count < k_render_pass_journal_entries &&
        journal_write(x, y, w, h))
        return 0;
    // Prints the first eight refusals; s_pass_leaks goes on counting.
    if (s_pass_leaks < 8)
        std::printf("korvalith: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", what, x, y, w, h, s_pass_x,
                    s_pass_y, s_pass_w, s_pass_h);
    ++s_pass_leaks;
    return 1;
}

void pass_shutdown(void) {
    // The GL names went with the context.
    s_pb_hr = s_pb_raw = s_pb_wide = PassSurface{};
    for (PassSurface &s : s_pj_hr) s = PassSurface{};
    for (PassSurface &s : s_pj_raw) s = PassSurface{};
    s_pb_wide_src = 0;
    s_pb_valid = 0;
    std::free(s_pb_cpu);
    s_pb_cpu = nullptr;
    s_pb_cpu_cap = 0;
    render_pass_journal_free(&s_pj_cpu);
    s_pj_cpu.count = 0;
    // Names and allocation counts are cleared together; with the counts left, gen_reserve would
    // hand out dead names in the next context.
    std::memset(s_pgen_tex, 0, sizeof s_pgen_tex);
    s_cap_fbo = 0;
    std::memset(s_pgen_alloc_n, 0, sizeof s_pgen_alloc_n);
    std::memset(s_pgen_alloc_w, 0, sizeof s_pgen_alloc_w);
    std::memset(s_pgen_alloc_h, 0, sizeof s_pgen_alloc_h);
    for (PassGeneration &g : s_pgen) g = PassGeneration{};
    s_pgen_cur = 0, s_pgen_write = 1;
    s_pass_active = 0;
    s_gen_counts = RenderPassGenDiag{};
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    for (auto *v : {&s_pv_hr[0], &s_pv_hr[1], &s_pv_raw[0], &s_pv_raw[1]}) std::vector<uint8_t>().swap(*v);
}

}  // namespace glr

using namespace glr;

// Returns 0 when a phase pass can run. The first failing group decides the code, so 1 hides 2, and
// 2 hides 6.
int gl_renderer_pass_unavailable(void) {
    rth_take("pass_unavailable");
    pass_read_env();
    const GlInterpState interp = interp_state();
    if (!s_ctx || !s_raster_ok || !interp.enabled || interp.suspended || interp.source != 1 || interp.source_hz <= 0)
        return 1;
    if (s_hd_native_authority || (s_cpu_auth_dual && !render_pass_netplay_enabled()) || s_pass_force_refuse || s_hiw)
        return 2;
    if (!interp.valid) return 6;
    return 0;
}

int gl_renderer_pass_ready(void) {
    rth_take("pass_ready");
    return gl_renderer_pass_unavailable() == 0;
}

int gl_renderer_local_view_unavailable(void) {
    pass_read_env();
    if (!s_ctx || !s_raster_ok || !s_hr_fbo || gpu_display_is_depth24()) return 1;
    // The opposite of the phase pass's default: a local view needs s_cpu_auth_dual, which stops
    // phase passes unless netplay passes are enabled.
    if (!s_cpu_auth_dual || s_hiw || s_pass_force_refuse) return 2;
    return 0;
}

void gl_renderer_pass_force_refuse(int on) {
    rth_take("pass_force_refuse");
    pass_read_env();
    // Overrides the environment switch from here on, in both directions.
    s_pass_force_refuse = on != 0;
}

int gl_renderer_pass_begin(int32_t x, int32_t y, int32_t w, int32_t h, int generation, uint32_t period, int reuse) {
    rth_take("pass_begin");
    return transaction_begin(x, y, w, h, generation, period, reuse, 0);
}

int gl_renderer_local_view_begin(int32_t x, int32_t y, int32_t w, int32_t h) {
    rth_take("local_view_begin");
    // Without a generation and without reuse: the backups are taken anew for each local view.
    return transaction_begin(x, y, w, h, 0, 0, 0, 2);
}

// Ends the running pass of whatever kind and restores all copies, committed or not.
void gl_renderer_pass_end(uint32_t phase, int committed) {
    rth_take("pass_end");
    if (!s_pass_active) return;
    flush_pending();
    // Must come before the restore, which wipes the pass's picture. Phase 0 is left out because
    // the real frame has its own image from gen_open or the promotion.
    if (committed && phase && s_pass_kind == 0) gen_add(phase);
    transaction_restore_ex(0);
}

int gl_renderer_local_view_end(int committed) {
    rth_take("local_view_end");
    // A phase pass or stereo eye cannot be ended here; it stays active and 0 is returned.
    if (!s_pass_active || s_pass_kind != 2) return 0;
    flush_pending();
    // A committed view keeps its colour on screen while the emulated VRAM goes back; otherwise
    // everything is restored.
    transaction_restore_ex(committed);
    if (committed) ++s_local_commits;
    return 1;
}

void gl_renderer_pass_begin_diag(RenderPassBeginDiag *out) {
    rth_take("pass_begin_diag");
    if (out) *out = s_diag;
}

uint64_t gl_renderer_pass_leaks(void) {
    rth_take("pass_leaks");
    return s_pass_leaks;
}

int gl_renderer_pass_verify_vram(void) {
    rth_take("pass_verify_vram");
    // Stays 1 while the read-back check is off, so 1 alone does not show that a comparison was
    // made.
    return s_pv_ok;
}

uint64_t gl_renderer_pass_journaled(void) {
    rth_take("pass_journaled");
    return s_pj_total;
}

uint64_t gl_renderer_pass_backups_reused(void) {
    rth_take("pass_backups_reused");
    return s_pb_reused;
}

void gl_renderer_pass_set_flip_shown(int on) {
    rth_take("pass_set_flip_shown");
    // gen_open copies this into the generation, so a change affects those opened later and not the
    // ones waiting.
    s_pass_flip_shown = on != 0;
}

void gl_renderer_pass_diag(RenderPassGenDiag *out) {
    rth_take("pass_diag");
    if (!out) return;
    *out = s_gen_counts;
    // The slot's count survives gen_close, so a closed generation has to be reported as 0 here.
    out->current_images = s_pgen[s_pgen_cur].valid ? s_pgen[s_pgen_cur].count : 0;
    pass_plan_cost_diag(&out->cost_us, &out->cost_rewarms);
}

// Shows the interpolated presents that are already due, in a loop until none is left or one cannot
// be shown.
void gl_renderer_pass_service_presents(void) {
    rth_take("pass_service_presents");
    if (gl_renderer_pass_unavailable() != 0 || s_pass_active) return;
    const int hold = interp_grid().hold;
    uint64_t at = 0;
    while (interp_present_due(&at)) {
        latency_ring_mark(2);
        const int shown = pass_gen_present(double(at), hold);
        latency_ring_mark(3);
        // Returns without consuming, so the present stays due and can be served another way.
        if (!shown) return;
        interp_present_consume();
        ++s_gen_counts.early;
    }
}

int gl_renderer_pass_dump_arm(const char *subfolder, int count) {
    rth_take("pass_dump_arm");
    // count is its own cap here, so the request is not limited further.
    s_pdump_left = dump_arm(s_pdump_dir, subfolder, count, count);
    return s_pdump_left > 0;
}

uint32_t gl_renderer_pass_image_textures(uint64_t *bytes) {
    rth_take("pass_image_textures");
    uint32_t n = 0;
    uint64_t total = 0;
    for (int i = 0; i < 3; ++i) {
        // Counts the textures held, including spares and those in closed slots.
        n += s_pgen_alloc_n[i];
        total += uint64_t(s_pgen[i].count) * uint64_t(s_pgen_alloc_w[i]) * uint64_t(s_pgen_alloc_h[i]) * 4;
    }
    if (bytes) *bytes = total;
    return n;
}
