// gpu/gpu_precise.cpp — side state armed just before every triangle draw: sub-pixel vertex positions
// from precision tracking, native-wide positions past the 11-bit range, frame-generation sources for the
// OpenGL renderer, and perspective weights from the vertex words' depths.
#include "core/memory.h"
#include "gpu/gpu_precise.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "gte/pgxp_vertex.h"
#include "render_gl/gpu_gl_renderer.h"
#include "widescreen/widescreen.h"

// Counters indexed by the enum below. Each prepare_texture_triangle call raises k_attempts and
// exactly one of the other four.
uint64_t s_texcorr[5];

namespace {

enum { k_attempts, k_armed, k_no_correction, k_no_source, k_no_depth };

// Frame-generation candidates of the three vertex words, resolved against each other.
void frame_generation_sources(const int *idx, const int32_t *xs, const int32_t *ys) {
    int32_t cand[3][2][6] = {};
    int     count[3];
    // A lookup yields up to two usable candidates for a word. Any other count leaves that vertex's
    // source at zero.
    for (int k = 0; k < 3; ++k) count[k] = gte_fg_source_lookup(gp0_cmd_buf[idx[k]], cand[k]);
    int32_t c0[3] = {}, pos[3][3] = {}, c5[3] = {};
    for (int k = 0; k < 3; ++k) {
        const int32_t *chosen = nullptr;
        if (count[k] == 1) {
            chosen = cand[k][0];
        } else if (count[k] == 2) {
            const int32_t *refs[2] = {nullptr, nullptr};
            int            nref = 0;
            // Only vertices with a single candidate serve as references, so one ambiguous word
            // never decides another. Without a reference the vertex stays unresolved.
            for (int j = 0; j < 3 && nref < 2; ++j)
                if (j != k && count[j] == 1) refs[nref++] = cand[j][0];
            if (nref > 0) {
                const int32_t *a = cand[k][0], *b = cand[k][1];
                if (a[1] == refs[0][1]) chosen = a;
                else if (b[1] == refs[0][1]) chosen = b;
                else if (nref > 1 && a[1] == refs[1][1]) chosen = a;
                else if (nref > 1 && b[1] == refs[1][1]) chosen = b;
                else {
                    // With no match in field 1, the candidate whose field 4 is nearer the first
                    // reference wins, and a tie keeps the first. For reference 1000, values 1200
                    // and 900 pick 900. The 64-bit difference cannot overflow.
                    const int64_t da = int64_t(a[4]) - refs[0][4], db = int64_t(b[4]) - refs[0][4];
                    chosen = (db < 0 ? -db : db) < (da < 0 ? -da : da) ? b : a;
                }
            }
        }
        if (chosen) {
            c0[k] = chosen[0];
            pos[k][0] = chosen[2];
            pos[k][1] = chosen[3];
            pos[k][2] = chosen[4];
            c5[k] = chosen[5];
        }
    }
    gl_renderer_fg_source(c0, pos, c5, xs, ys);
}

// The precise answer of vertex word w, from the memo when the command asked for it before.
PgxpVertexAnswer vertex_answer(PreciseVertexMemo *memo, int w, uint32_t address, uint32_t word, int32_t x, int32_t y) {
    // A stored answer counts only if word and address both still match. A hit is reported to the
    // tracker as well, so reuse does not go uncounted.
    if (memo && (memo->known >> w & 1) && memo->word[w] == word && memo->address[w] == address) {
        pgxp_count_precise_vertex_again(memo->answer[w]);
        return memo->answer[w];
    }
    const PgxpVertexAnswer a = pgxp_precise_vertex_answer(address, word, x, y);
    // Answers without moved set are not stored, so a shared vertex of that kind is looked up
    // again.
    if (memo && a.moved) {
        memo->answer[w] = a;
        memo->word[w] = word;
        memo->address[w] = address;
        memo->known = uint16_t(memo->known | 1u << w);
    }
    return a;
}

}  // namespace

// xs and ys are final positions in draw order, and the indices name the matching command words.
// Every path sets or clears the precise state, so nothing carries over from the previous triangle.
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t *xs, const int32_t *ys, PreciseVertexMemo *memo) {
    const int idx[3] = {i0, i1, i2};
    const bool gl = gr_backend() == 1;
    if (gl) {
        bool recovery = false;
        if (s_native_wide_projection_correction && gpu_native_wide_presentation()) {
            int32_t dx[3], dy[3];
            for (int k = 0; k < 3; ++k) parse_vertex(gp0_cmd_buf[idx[k]], &dx[k], &dy[k]);
            const int32_t xmin = dx[0] < dx[1] ? (dx[0] < dx[2] ? dx[0] : dx[2]) : (dx[1] < dx[2] ? dx[1] : dx[2]);
            const int32_t xmax = dx[0] > dx[1] ? (dx[0] > dx[2] ? dx[0] : dx[2]) : (dx[1] > dx[2] ? dx[1] : dx[2]);
            const int32_t ymin = dy[0] < dy[1] ? (dy[0] < dy[2] ? dy[0] : dy[2]) : (dy[1] < dy[2] ? dy[1] : dy[2]);
            const int32_t ymax = dy[0] > dy[1] ? (dy[0] > dy[2] ? dy[0] : dy[2]) : (dy[1] > dy[2] ? dy[1] : dy[2]);
            // Measured on the raw words with the same limits as gpu_triangle_rejected, so it flags
            // triangles that were kept only through their precise positions.
            recovery = xmax - xmin >= 1024 || ymax - ymin >= 512;
        }
        gl_renderer_note_wide_triangle_recovery(recovery);
        const int fg = gl_renderer_frame_generation();
        if (fg != gte_fg_source_enabled()) gte_fg_source_set(fg);
        if (gte_fg_source_enabled()) frame_generation_sources(idx, xs, ys);
    }
    // Cleared here for untextured draws; textured ones call prepare_texture_triangle afterwards to
    // arm it again.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!geometry && !s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    // Precision tracking keeps the record in its ring: it is written there in place.
    GpuTriangleDetail  unkept;
    // Without geometry correction the record goes to a local, so the loop can fill it
    // unconditionally.
    GpuTriangleDetail &detail = geometry ? *pgxp_next_triangle_detail() : unkept;
    detail.frame = gpu_frame_now();
    detail.source = gp0_cmd_source_addr;
    detail.opcode = uint8_t(gp0_cmd_buf[0] >> 24);
    bool precise = false;
    int  precise_vertices = 0;
    int32_t PX[3], PY[3];
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = gp0_cmd_buf[idx[k]];
        int32_t        wx, wy;
        parse_vertex(word, &wx, &wy);
        const uint32_t address =
            gp0_cmd_source_addr == 0xFFFFFFFFu ? 0xFFFFFFFFu : gp0_cmd_source_addr + 4u * uint32_t(idx[k]);
        // The fallback is the whole-pixel position in 16.16. Multiplying avoids shifting a
        // negative value.
        int32_t px = wx * 65536, py = wy * 65536;
        int     R = 0;
        if (geometry) {
            const PgxpVertexAnswer a = vertex_answer(memo, idx[k], address, word, wx, wy);
            px = a.p;
            py = a.q;
            R = a.result;
            if (R) {
                ++precise_vertices;
                precise = true;
            }
        }
        // Only an x at the end of the 11-bit range can hide a position further out, so other
        // vertices skip this lookup.
        if (s_native_wide_projection_correction && gpu_native_wide_presentation() && ws_nw_configured_offset() > 0 &&
            (wx == -1024 || wx == 1023) && address != 0xFFFFFFFFu) {
            int32_t  qx = 0, qy = 0;
            uint16_t qz = 0;
            if (gte_precision_load_word(address, word, &qx, &qy, &qz) && qz != 0 && (qy >> 16) == wy &&
                qx > -0x10000000 && qx < 0xFFFFFFF) {
                const int32_t whole = qx >> 16;
                // The precise x must lie strictly beyond the end: decoded 1023 with precise 1300
                // is replaced. Only px changes; y and the recorded result stay.
                if ((wx == -1024 && whole < -1024) || (wx == 1023 && whole > 1023)) {
                    px = qx;
                    ++s_native_wide_projection_vertices;
                    precise = true;
                }
            }
        }
        // The difference between final and decoded position holds the transforms and the offset,
        // and is added to the precise value. Decoded 100, precise 100.25 and final 153 give
        // 153.25, so the fraction survives. The sum is formed in 64 bits before narrowing.
        PX[k] = int32_t(int64_t(xs[k] - wx) * 65536 + px);
        PY[k] = int32_t(int64_t(ys[k] - wy) * 65536 + py);
        detail.results[k] = uint8_t(R);
        detail.word_index[k] = uint8_t(idx[k]);
        detail.x[k] = int16_t(wx);
        detail.y[k] = int16_t(wy);
        detail.words[k] = word;
        detail.px[k] = PX[k];
        detail.py[k] = PY[k];
    }
    if (geometry) pgxp_note_triangle(precise_vertices);
    // One precise vertex is enough to arm all three; the others then pass their whole-pixel
    // positions.
    if (precise) gr_set_precise_triangle(1, PX[0], PY[0], PX[1], PY[1], PX[2], PY[2]);
    else gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

void prepare_texture_triangle(int i0, int i1, int i2) {
    // Cleared first so that every early return below leaves the triangle without perspective
    // weights.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    ++s_texcorr[k_attempts];
    if (!s_texture_correction_enabled) {
        ++s_texcorr[k_no_correction];
        return;
    }
    if (gp0_cmd_source_addr == 0xFFFFFFFFu) {
        ++s_texcorr[k_no_source];
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float     w[3];
    for (int k = 0; k < 3; ++k) {
        uint16_t depth = 0;
        const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr + 4u * uint32_t(idx[k]));
        // All three vertices need a nonzero depth. One missing depth cancels the correction for
        // the whole triangle, and the test also keeps the division below from meeting zero.
        if (!gte_precision_load_word(key, gp0_cmd_buf[idx[k]], nullptr, nullptr, &depth) || depth == 0) {
            ++s_texcorr[k_no_depth];
            return;
        }
        w[k] = 1.0f / float(depth);
    }
    float m = w[0] > w[1] ? w[0] : w[1];
    m = m > w[2] ? m : w[2];
    if (m <= 0.0f) {
        ++s_texcorr[k_no_depth];
        return;
    }
    ++s_texcorr[k_armed];
    // Weights are reciprocal depths scaled so the nearest vertex gets 1: depths 100, 200 and 400
    // become 1, 0.5 and 0.25.
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
}
