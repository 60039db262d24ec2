// gpu/gpu_diag.cpp — counters, transfer histories and captures for the debug server, the perspective
// texture-correction switch, and the rule that keeps precision tracking on while any GPU consumer needs it.
#include <cstring>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_sw_renderer.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"

// Records what the GPU port has been doing so that a debugger can ask later, and decides whether
// precision tracking runs. The gpu_diag_note_* hooks open a record when a VRAM transfer starts and
// then add its data words; the gpu_get_* readers copy records out by index. Uploads keep the first
// 128 transfers and then stop, while downloads keep the latest 256 in a ring. The two slots here
// name the record now being filled, with -1 meaning that words are not recorded.
int32_t  a0_capture_slot = -1, c0_capture_slot_fwd = -1;
uint32_t s_texture_correction_enabled = 0;

extern uint64_t gp0_write_count;

namespace {

// One CPU-to-VRAM transfer: its rectangle, first four data words and word count, plus the guest
// registers and ten stack words at its start, which help trace the guest code that sent it.
struct A0Record {
    uint16_t x, y, w, h;
    uint32_t fw[4];
    uint32_t words;
    uint32_t func;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
};

struct C0Record {
    uint16_t x, y, w, h;
    uint32_t func;
    uint32_t sp, s1;
    uint32_t fw[4];
    uint32_t words;
    uint32_t frame;
};

// Handed out as raw memory by gpu_get_shaded_quad_capture, so the layout is part of that
// interface: four x, four y, then four colours, 48 bytes in total.
struct ShadedQuadRecord {
    int32_t  x[4], y[4];
    uint32_t colour[4];
};

A0Record         a0_history[128];
int32_t          a0_history_count = 0;
C0Record         c0_history_fwd[256];
uint64_t         c0_history_count_fwd = 0;
int32_t          sq_cap_armed = 0;
int32_t          sq_cap_count = 0;
ShadedQuadRecord sq_cap_buf[32];

// Indices follow the MIPS register numbering: 4 and 5 are a0 and a1, 17 and 18 are s1 and s2, 29
// is sp, 31 is ra. Without a CPU pointer the value reads as 0.
uint32_t cpu_reg(int r) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[r] : 0; }

// Index of ring record i counting from the oldest retained transfer.
int32_t c0_ring_index(int32_t i) {
    // Once the ring has wrapped, the oldest record sits in the slot to be overwritten next. After
    // 300 transfers, i = 0 gives 300 % 256 = 44 and i = 255 gives 43, the newest.
    return c0_history_count_fwd <= 256 ? i : int32_t((uint64_t(i) + c0_history_count_fwd) % 256);
}

}  // namespace

void gpu_diag_note_upload_start(void) {
    // Closing the slot before the capacity test matters: with a full table, the words of this
    // upload would otherwise be added to the previous record.
    a0_capture_slot = -1;
    if (a0_history_count >= 128) return;
    A0Record &r = a0_history[a0_history_count];
    r = A0Record{};
    r.x = vram_write_x;
    r.y = vram_write_y;
    r.w = vram_write_w;
    r.h = vram_write_h;
    r.func = g_debug_current_func_addr;
    r.sp = cpu_reg(29);
    r.ra = cpu_reg(31);
    r.s1 = cpu_reg(17);
    r.s2 = cpu_reg(18);
    r.a0 = cpu_reg(4);
    r.a1 = cpu_reg(5);
    r.frame = gpu_frame_now();
    if (debug_cpu_ptr) {
        // The segment bits are masked off for the bounds test. Stack words that would lie past the
        // end of RAM are not read and stay 0 from the reset above.
        const uint32_t phys = r.sp & 0x1FFFFFFFu;
        for (uint32_t i = 0; i < 10 && phys < g_psx_ram_size && phys + 4 * i + 4 <= g_psx_ram_size; ++i)
            r.stack[i] = psx_read_word(r.sp + 4 * i);
    }
    a0_capture_slot = a0_history_count++;
}

void gpu_diag_note_upload_word(uint32_t word) {
    if (a0_capture_slot < 0 || a0_capture_slot >= 128) return;
    A0Record &r = a0_history[a0_capture_slot];
    // Words past the fourth are counted but not stored, so words still gives the true transfer
    // length.
    if (r.words <= 3) r.fw[r.words] = word;
    ++r.words;
}

void gpu_diag_note_upload_words(const uint32_t *words, uint32_t n) {
    if (a0_capture_slot < 0 || a0_capture_slot >= 128) return;
    A0Record &r = a0_history[a0_capture_slot];
    // Has the same effect as n single-word calls. With 2 words already noted and n = 5, words[0]
    // and words[1] go to fw[2] and fw[3], and the count becomes 7.
    for (uint32_t k = 0; k < n && r.words + k <= 3; ++k) r.fw[r.words + k] = words[k];
    r.words += n;
}

void gpu_diag_note_download_start(void) {
    // Taken before the count is incremented, so the first transfer uses slot 0 and the 257th
    // overwrites it.
    const int32_t slot = int32_t(c0_history_count_fwd % 256);
    C0Record     &r = c0_history_fwd[slot];
    r = C0Record{};
    r.x = vram_read_x;
    r.y = vram_read_y;
    r.w = vram_read_w;
    r.h = vram_read_h;
    r.func = g_debug_current_func_addr;
    r.sp = cpu_reg(29);
    r.s1 = cpu_reg(17);
    r.frame = gpu_frame_now();
    c0_capture_slot_fwd = slot;
    ++c0_history_count_fwd;
}

void gpu_diag_note_download_word(uint32_t word, bool ended) {
    if (c0_capture_slot_fwd >= 0 && c0_capture_slot_fwd < 256) {
        C0Record &r = c0_history_fwd[c0_capture_slot_fwd];
        if (r.words <= 3) r.fw[r.words] = word;
        ++r.words;
    }
    // The slot closes after the final word has been stored, so that word is still part of the
    // record.
    if (ended) c0_capture_slot_fwd = -1;
}

void gpu_diag_capture_shaded_quad(const int32_t *xs, const int32_t *ys) {
    if (!sq_cap_armed || sq_cap_count >= 32) return;
    ShadedQuadRecord &r = sq_cap_buf[sq_cap_count++];
    for (int i = 0; i < 4; ++i) {
        r.x[i] = xs[i];
        r.y[i] = ys[i];
        // Colours sit in the even command words, between the vertices. The mask strips the top
        // byte, which in word 0 holds the opcode.
        r.colour[i] = gp0_cmd_buf[2 * i] & 0xFFFFFF;
    }
}

uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }

void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy) {
    *nop = gp0_nop_count;
    *fill = gp0_fill_count;
    *draw = gp0_draw_count;
    *env = gp0_env_count;
    *copy = gp0_copy_count;
}

// The mask keeps the index within 0 to 255, so 0x120 reads the counter of 0x20.
uint32_t gpu_get_opcode_count(uint32_t op) { return gp0_opcode_count[op & 255]; }

void gpu_get_draw_area(int32_t out[6]) {
    out[0] = int32_t(draw_area_left);
    out[1] = int32_t(draw_area_top);
    out[2] = int32_t(draw_area_right);
    out[3] = int32_t(draw_area_bottom);
    out[4] = draw_offset_x;
    out[5] = draw_offset_y;
}

void gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *h1, uint32_t *h2) {
    if (x1) *x1 = h_display_x1;
    if (x2) *x2 = h_display_x2;
    if (y1) *y1 = v_display_y1;
    if (y2) *y2 = v_display_y2;
    if (h1) *h1 = hres1;
    if (h2) *h2 = hres2;
}

int32_t gpu_get_a0_count(void) { return a0_history_count; }

bool gpu_get_a0_history(int32_t i, int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t *fw0, uint32_t *fw1,
                        uint32_t *words) {
    // On a bad index the outputs are left untouched, so callers must test the result. Unlike in
    // gpu_get_crtc_debug, the output pointers must not be null.
    if (i < 0 || i >= a0_history_count) return false;
    const A0Record &r = a0_history[i];
    *x = r.x;
    *y = r.y;
    *w = r.w;
    *h = r.h;
    *fw0 = r.fw[0];
    *fw1 = r.fw[1];
    *words = r.words;
    return true;
}

bool gpu_get_a0_extra(int32_t i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *s1, uint32_t stk[10]) {
    if (i < 0 || i >= a0_history_count) return false;
    const A0Record &r = a0_history[i];
    *func = r.func;
    *sp = r.sp;
    *ra = r.ra;
    *s1 = r.s1;
    // Copies ten words, so stk must have room for 40 bytes.
    std::memcpy(stk, r.stack, sizeof r.stack);
    return true;
}

bool gpu_get_a0_src(int32_t i, uint32_t *s2, uint32_t *a0, uint32_t *a1, uint32_t *frame) {
    if (i < 0 || i >= a0_history_count) return false;
    const A0Record &r = a0_history[i];
    *s2 = r.s2;
    *a0 = r.a0;
    *a1 = r.a1;
    *frame = r.frame;
    return true;
}

uint64_t gpu_get_c0_total(void) { return c0_history_count_fwd; }

// Number of records that can be read, at most 256; gpu_get_c0_total goes on counting past that.
int32_t gpu_get_c0_count(void) { return c0_history_count_fwd < 256 ? int32_t(c0_history_count_fwd) : 256; }

bool gpu_get_c0_history(int32_t i, int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t *func, uint32_t *sp,
                        uint32_t *s1, uint32_t *fw0, uint32_t *fw1, int32_t *reads) {
    if (i < 0 || i >= gpu_get_c0_count()) return false;
    const C0Record &r = c0_history_fwd[c0_ring_index(i)];
    *x = r.x;
    *y = r.y;
    *w = r.w;
    *h = r.h;
    *func = r.func;
    *sp = r.sp;
    *s1 = r.s1;
    *fw0 = r.fw[0];
    *fw1 = r.fw[1];
    *reads = int32_t(r.words);
    return true;
}

uint32_t gpu_get_c0_frame(int32_t i) {
    // An index out of range returns 0, which a caller cannot tell from a transfer made in frame 0.
    if (i < 0 || i >= gpu_get_c0_count()) return 0;
    return c0_history_fwd[c0_ring_index(i)].frame;
}

// Arming discards the earlier capture; recording then runs until 32 quads are held or the capture
// is read.
void gpu_arm_shaded_quad_capture(void) {
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

int32_t gpu_get_shaded_quad_capture(const void **records) {
    // Reading disarms first, so the static buffer behind the returned pointer stays unchanged
    // until the next arming.
    sq_cap_armed = 0;
    if (records) *records = sq_cap_buf;
    return sq_cap_count;
}

void     gpu_gp0_ring_set_frozen(bool) {}
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
uint32_t gpu_gp0_ring_dump_frame(uint32_t, uint32_t *, uint32_t) { return 0; }

void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest) {
    if (oldest) *oldest = 0;
    if (newest) *newest = 0;
}

void gpu_texture_correction_set(bool on) {
    s_texture_correction_enabled = on;
    // The flag must be stored first, because the call derives the tracking state from it.
    gpu_pgxp_rederive_enable();
}

bool gpu_texture_correction_enabled(void) { return s_texture_correction_enabled != 0; }

uint64_t gpu_texture_correction_hits(void) { return uint64_t(sw_perspective_triangle_count()); }

void gpu_texture_correction_stats(uint64_t *attempts, uint64_t *armed, uint64_t *no_correction, uint64_t *no_source,
                                  uint64_t *no_depth) {
    if (attempts) *attempts = s_texcorr[0];
    if (armed) *armed = s_texcorr[1];
    if (no_correction) *no_correction = s_texcorr[2];
    if (no_source) *no_source = s_texcorr[3];
    if (no_depth) *no_depth = s_texcorr[4];
}

void gpu_pgxp_rederive_enable(void) {
    if (s_texture_correction_enabled) {
        pgxp_set_enabled(1);
        return;
    }
    // With texture correction off, any one of the other three users still keeps tracking on, so
    // switching the correction off need not stop it.
    pgxp_set_enabled(ws_precise_nclip_cfg || s_native_wide_projection_correction || gte_geometry_correction_enabled());
}
