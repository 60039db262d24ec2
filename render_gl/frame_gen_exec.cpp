// render_gl/frame_gen_exec.cpp — frame generation in the render-ring executor: capture of the real frames'
// records, list rotation, the present-time decision and the tick that paces a generated sequence.
#include "render_gl/frame_gen_exec.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_gl/render_ring_ops.h"
#include "render_gl/render_thread.h"

namespace {

// The host's side of the work. Hooks are tested before each call, so an unset one is skipped or
// replaced by a default.
FgExecHooks H{};

// Shared with the emulation thread.
std::atomic<int> s_fg_on{0}, s_fg_force{0}, s_fg_late{0};
// Doubles travel between the threads as their bit patterns in 64-bit atomics; load_d turns them
// back.
std::atomic<uint64_t> s_fg_refresh_bits{0}, s_fg_guest_bits{std::bit_cast<uint64_t>(59.94)};
// Only the pointer is handed over, and the statistics read it much later, so the reason text must
// stay valid, as a string literal does.
std::atomic<const char *> s_fg_hold_reason{nullptr};
std::atomic<uint64_t> s_fg_hold_until{0}, s_fg_last_gen_ns{0};
std::atomic<uint64_t> s_fg_real_ema_bits{0}, s_fg_swap_ema_bits{0};
FgPace s_fg_pace{};

// Render thread.
uint32_t s_fg_src[21];
// The source and precise-position data belong to the next triangle only; fg_capture clears both
// flags after it.
int s_fg_src_valid = 0;
uint32_t s_fg_src_seen = 0;
int32_t s_fg_pc[6];
int s_fg_pc_valid = 0;
// One list being filled, the newer and older finished ones, and a fourth so that capture can
// rotate once while a pending sequence still needs its pair.
FgFrameList s_fg_l[4];
int s_fg_cur = 2, s_fg_newer = 1, s_fg_older = 0;
FgDisplayRect s_fg_buf[4];
int s_fg_nbuf = 0, s_fg_cur_buf = -1, s_fg_partial = 0, s_fg_broken = 0;
FgRawPrim *s_fg_raw = nullptr;
uint32_t s_fg_nraw = 0, s_fg_rawcap = 0;
int s_fg_have_last = 0, s_fg_last_dx = 0, s_fg_last_dy = 0, s_fg_vblanks = 0, s_fg_flip_vb = 1;
uint64_t s_fg_flips = 0, s_fg_dups = 0, s_fg_flushed = 0, s_fg_skipped_plan = 0, s_fg_rejected = 0,
         s_fg_ignored_late = 0, s_fg_ignored_bp = 0, s_fg_generated = 0, s_fg_real = 0;
uint32_t s_fg_trips_late = 0, s_fg_trips_backed_up = 0, s_fg_trip_behind = 0;
// A sequence has s_fg_n generated frames and s_fg_k is the next to show, counted from 1. s_fg_pa
// and s_fg_pb are its older and newer lists, which rotation must not reuse while it is pending.
int s_fg_pending = 0, s_fg_n = 0, s_fg_k = 0, s_fg_pa = -1, s_fg_pb = -1, s_fg_src_older = 0;
uint64_t s_fg_t0 = 0, s_fg_step_ns = 0;
uint8_t *s_fg_real_p = nullptr;
uint32_t s_fg_real_cap = 0, s_fg_real_size = 0;
uint16_t s_fg_real_op = 0;
int s_fg_real_kept = 0, s_fg_capture_real = 0;
int s_fg_last_n = 0, s_fg_last_slots = 0;
double s_fg_fit_s = 0, s_fg_last_match_ms = 0, s_fg_gen_cpu_ms = 0, s_fg_gen_gpu_ms = 0;
const char *s_fg_reject_why = nullptr, *s_fg_hold_why = nullptr;
uint64_t s_fg_bp_seen = 0, s_fg_bp_ns_seen = 0;
FgBreaker s_fg_brk{};
FgCeiling s_fg_ceil{};
FgCostModel s_fg_cost{};
int s_fg_brk_ready = 0, s_fg_ceil_ready = 0, s_fg_cost_ready = 0;
FgCameraFit s_fg_fit{};
FgFitShare *s_fg_share = nullptr;  // the lists' gathered vertices, kept until a list is refilled
FgVertexVerdict *s_fg_verts = nullptr;
uint32_t s_fg_verts_cap = 0;
float *s_fg_px = nullptr, *s_fg_py = nullptr;
uint32_t s_fg_px_cap = 0, s_fg_py_cap = 0;
double s_fg_placed_phase = -1;  // of the positions in s_fg_px and s_fg_py since the fit, -1 none
FgMargins s_fg_placed_margins{};

double load_d(const std::atomic<uint64_t> &a) { return std::bit_cast<double>(a.load(std::memory_order_relaxed)); }

uint64_t now_ns(void) { return H.now_ns ? H.now_ns(H.user) : 0; }
double secs(uint64_t ns) { return double(ns) / 1e9; }

double guest_rate(void) {
    const double g = load_d(s_fg_guest_bits);
    return g > 1 ? g : 59.94;
}

// The outputs get neutral values first, so callers have something defined to work with when no
// hook is set.
void renderer(int32_t area[4], int32_t *wide_w, int32_t *wide_off, int32_t *scale, FgDrawState *state) {
    area[0] = area[1] = area[2] = area[3] = 0;
    *wide_w = *wide_off = 0;
    *scale = 1;
    if (state) *state = FgDrawState{};
    if (H.renderer) H.renderer(H.user, area, wide_w, wide_off, scale, state);
}

// Grows an array to at least need elements, doubling from first; false when memory runs out.
template <typename T, typename N>
bool grow(T **p, N *cap, uint64_t need, uint64_t first) {
    if (need <= *cap) return true;
    uint64_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    // Refuses a capacity that does not fit the counter's type, which would otherwise be cut short
    // and understate the array. On this or a failed realloc the old array and capacity stay as
    // they were.
    if (c > uint64_t(N(~N(0)))) return false;
    void *g = std::realloc(*p, size_t(c) * sizeof(T));
    if (!g) return false;
    *p = static_cast<T *>(g);
    *cap = N(c);
    return true;
}

// The opcodes that go into a list. fg_capture leaves the others alone, so a new opcode that
// affects the picture has to be added here to be captured.
bool recorded(uint32_t op) {
    return (op >= 1 && op <= 7) || (op >= 9 && op <= 17) || op == 20 || op == 21 || (op >= 23 && op <= 28) ||
           op == 33;
}

bool triangle(uint32_t op) { return (op >= RR_OP_DRAW_FLAT_TRIANGLE && op <= RR_OP_DRAW_SHADED_TEXTURED_TRIANGLE) || op == RR_OP_PROJECTED_TRIANGLE; }

// The flag is cleared before the call, so a kept frame is shown once however many paths end the
// sequence.
void show_real(void) {
    if (!s_fg_real_kept) return;
    s_fg_real_kept = 0;
    if (H.present_real) H.present_real(H.user);
    ++s_fg_real;
}

// The models are set up on first use and again after fg_exec_reset. The ready flags let
// fg_exec_json report on a model without creating it.
void breaker_ready(void) {
    if (!s_fg_brk_ready) fg_breaker_init(&s_fg_brk, 0.5, 8.0, 2.0), s_fg_brk_ready = 1;
}
void ceiling_ready(void) {
    if (!s_fg_ceil_ready) fg_ceiling_init(&s_fg_ceil, 7, 2.0), s_fg_ceil_ready = 1;
}
void cost_ready(void) {
    if (!s_fg_cost_ready) fg_cost_init(&s_fg_cost, 2.0, 16.0), s_fg_cost_ready = 1;
}

// Appends the record to the current list; its command index, or -1 when it could not be stored.
int32_t append(const RenderRingRecord *header, const void *payload) {
    // Each entry is an 8-byte head, opcode and flags in one word and the true size in the next,
    // then the payload padded to 4 bytes. A payload of 10 bytes is padded to 12 and takes 20.
    FgFrameList &L = s_fg_l[s_fg_cur];
    const uint32_t size = header->payload_size, padded = (size + 3u) & ~3u;
    // Both arrays grow before anything is written, so a failure leaves the count and the used
    // bytes as they were.
    if (!grow(&L.bytes, &L.capacity, L.used + 8 + padded, 1u << 20)) return -1;
    if (!grow(&L.offsets, &L.offsets_capacity, uint64_t(L.count) + 1, 8192)) return -1;
    uint8_t *at = L.bytes + L.used;
    const uint32_t word = uint32_t(header->opcode) | uint32_t(header->flags) << 16;
    std::memcpy(at, &word, 4);
    std::memcpy(at + 4, &size, 4);
    if (size) std::memcpy(at + 8, payload, size);
    if (padded > size) std::memset(at + 8 + size, 0, padded - size);
    L.offsets[L.count] = uint32_t(L.used);
    L.used += 8 + padded;
    return int32_t(L.count++);
}

// The screen positions of a drawing record's triangle.
void raw_of(uint32_t op, const uint32_t *c, FgRawPrim *r) {
    // Coordinates are signed integers in 32-bit words. The second argument is the word where the
    // vertex starts, so the steps of 2, 3, 4 and 5 below are the words per vertex of each record
    // type.
    const auto xy = [r, c](int v, int xi) {
        r->x[v] = float(int32_t(c[xi]));
        r->y[v] = float(int32_t(c[xi + 1]));
    };
    switch (op) {
    case RR_OP_DRAW_FLAT_TRIANGLE: xy(0, 0), xy(1, 2), xy(2, 4); break;
    case RR_OP_DRAW_GOURAUD_TRIANGLE: xy(0, 0), xy(1, 3), xy(2, 6); break;
    case RR_OP_DRAW_TEXTURED_TRIANGLE: xy(0, 0), xy(1, 4), xy(2, 8); break;
    case RR_OP_DRAW_SHADED_TEXTURED_TRIANGLE: xy(0, 0), xy(1, 5), xy(2, 10); break;
    default:  // projected: three vertices of eight doubles (x, y, w, u, v, r, g, b)
        for (int v = 0; v < 3; ++v) {
            double d[3];
            // Copied instead of read through a double pointer because the payload is addressed as
            // 32-bit words and need not be aligned for doubles. Sixteen words are one vertex.
            std::memcpy(d, c + v * 16, sizeof d);
            // x and y come before the divide: the screen position is x / w (in front of the camera).
            const double w = d[2] > 0 ? d[2] : 1;
            r->x[v] = float(d[0] / w), r->y[v] = float(d[1] / w);
        }
    }
}

void capture_triangle(uint32_t op, const uint32_t *c, int32_t index, const int32_t area[4]) {
    // Built in place: a triangle that cannot be stored is dropped.
    if (!grow(&s_fg_raw, &s_fg_rawcap, uint64_t(s_fg_nraw) + 1, 4096)) return;
    FgRawPrim &r = s_fg_raw[s_fg_nraw++];
    r.command = index;
    raw_of(op, c, &r);
    // Precise positions are 16.16 fixed point, so 98304 becomes 1.5. They replace the integer
    // ones, while a projected triangle already carries fractions.
    if (op != RR_OP_PROJECTED_TRIANGLE && s_fg_pc_valid)
        for (int v = 0; v < 3; ++v) r.x[v] = float(s_fg_pc[2 * v]) / 65536.0f, r.y[v] = float(s_fg_pc[2 * v + 1]) / 65536.0f;
    // The source data is believed only if its own screen positions lie within 1.5 pixels of the
    // triangle on both axes at all three vertices. Otherwise it may belong to another triangle,
    // and the keys and camera values are stored as zero.
    bool near = s_fg_src_valid != 0;
    for (int v = 0; v < 3; ++v)
        near = near && std::fabs(r.x[v] - float(int32_t(s_fg_src[3 + 2 * v]))) <= 1.5f &&
               std::fabs(r.y[v] - float(int32_t(s_fg_src[4 + 2 * v]))) <= 1.5f;
    for (int v = 0; v < 3; ++v) r.key[v] = near ? s_fg_src[v] : 0;
    // The twelve words from index 9 are three camera-space positions and then one h per vertex;
    // fg_rotate splits them up.
    for (int i = 0; i < 12; ++i) r.src[i] = near ? float(int32_t(s_fg_src[9 + i])) : 0.0f;
    std::memcpy(r.area, area, sizeof r.area);
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call; null removes them all.
void fg_exec_set_hooks(const FgExecHooks *hooks) { H = hooks ? *hooks : FgExecHooks{}; }

void fg_exec_set_on(int on, int force) {
    s_fg_on.store(on != 0);
    s_fg_force.store(force != 0);
}
int fg_exec_on(void) { return s_fg_on.load(std::memory_order_relaxed); }
int fg_exec_forced(void) { return s_fg_force.load(std::memory_order_relaxed); }

void fg_exec_configure(double refresh_hz, double guest_hz) {
    s_fg_refresh_bits.store(std::bit_cast<uint64_t>(refresh_hz));
    // A guest rate of 1 or less keeps the previous one, while the refresh rate is stored as given.
    if (guest_hz > 1) s_fg_guest_bits.store(std::bit_cast<uint64_t>(guest_hz));
}
double fg_exec_refresh_hz(void) { return load_d(s_fg_refresh_bits); }
double fg_exec_guest_hz(void) { return load_d(s_fg_guest_bits); }

void fg_exec_hold(const char *reason, double seconds, uint64_t now) {
    if (!fg_exec_on()) return;
    // Written as a negation so that NaN as well as zero and negative times become a tenth of a
    // second.
    if (!(seconds > 0)) seconds = 0.1;
    s_fg_hold_reason.store(reason ? reason : "hold");
    const uint64_t until = now + uint64_t(seconds * 1e9);
    uint64_t cur = s_fg_hold_until.load();
    // Raises the end time to the maximum without a lock: a failed exchange reloads cur, and the
    // loop stops once another thread has stored a later time. A hold is therefore never shortened
    // here.
    while (until > cur && !s_fg_hold_until.compare_exchange_weak(cur, until)) {
    }
}

// Runs on the emulation thread and only leaves a flag there; the render thread picks it up at the
// next flip in fg_on_present, where the breaker can be tripped without a lock.
void fg_exec_frame_boundary(double now_s) {
    const double g = load_d(s_fg_guest_bits);
    if (!fg_exec_on() || !(g > 1)) return;
    if (fg_pace_note(&s_fg_pace, now_s, 1 / g, 2 / g)) s_fg_late.exchange(1);
}

void fg_exec_note_costs(double real_s, double swap_s) {
    s_fg_real_ema_bits.store(std::bit_cast<uint64_t>(real_s), std::memory_order_relaxed);
    s_fg_swap_ema_bits.store(std::bit_cast<uint64_t>(swap_s), std::memory_order_relaxed);
}

// Empties the list but keeps its allocations for the next frame. The draw state is taken now,
// before the first record, because replaying the list has to start from it.
void fg_list_open(void) {
    FgFrameList &L = s_fg_l[s_fg_cur];
    L.used = 0, L.count = 0, L.complete = 0;
    fg_prims_reset(&L.prims);
    fg_fit_share_forget(s_fg_share, &L.prims);
    int32_t area[4], ww, wo, sc;
    renderer(area, &ww, &wo, &sc, &L.state);
    s_fg_nraw = 0;
    s_fg_pc_valid = s_fg_src_valid = 0;
}

// Two new lists must be completed before generation can resume. The known display rectangles are
// kept, so capture can recognise the buffers straight away.
void fg_invalidate(void) {
    for (FgFrameList &L : s_fg_l) L.complete = 0;
    fg_list_open();
    s_fg_have_last = 0;
    s_fg_cur_buf = -1;
    s_fg_partial = s_fg_broken = 0;
}

void fg_abandon(void) {
    if (!s_fg_pending) return;
    // Counts only sequences cut short with generated frames still to come. With n 3 and k 4 only
    // the real frame was left, and showing it early loses nothing.
    if (s_fg_n >= s_fg_k) ++s_fg_flushed;
    s_fg_pending = 0;
    show_real();
}

// Closes the current list: keeps the triangles that belong to the displayed buffer, moves them to
// coordinates relative to it, passes the list on as the newest and opens a free one. A list that
// could not be built in full stays incomplete and fg_on_present will not use it.
void fg_rotate(void) {
    FgFrameList &L = s_fg_l[s_fg_cur];
    L.complete = 1;
    if (s_fg_cur_buf >= 0 && s_fg_cur_buf < s_fg_nbuf) L.display = s_fg_buf[s_fg_cur_buf];
    int32_t area[4];
    renderer(area, &L.wide_w, &L.wide_off, &L.scale, nullptr);
    fg_prims_reset(&L.prims);
    fg_fit_share_forget(s_fg_share, &L.prims);
    if (!grow(&L.map, &L.map_capacity, L.count, 1024)) {
        L.complete = 0;
    } else {
        // The map leads from a command's index to its primitive; -1 marks commands that are no
        // triangle or lie outside the display.
        for (uint32_t i = 0; i < L.count; ++i) L.map[i] = -1;
        const FgDisplayRect d = L.display;
        const int32_t *last_area = nullptr;  // triangles of one draw area come in runs: their key is hashed once
        uint32_t last_key = 0;
        for (uint32_t i = 0; i < s_fg_nraw; ++i) {
            const FgRawPrim &r = s_fg_raw[i];
            // The far corner of a draw area is inclusive, hence >= there and < at the near one. An
            // area that only touches the display by one column still counts.
            if (!(r.area[2] >= d.x && r.area[0] < d.x + d.w && r.area[3] >= d.y && r.area[1] < d.y + d.h)) continue;
            FgPrim p;  // every field is set below
            p.command = uint32_t(r.command);
            p.area[0] = float(r.area[0] - d.x), p.area[1] = float(r.area[1] - d.y);
            p.area[2] = float(r.area[2] - d.x), p.area[3] = float(r.area[3] - d.y);
            if (!last_area || r.area[0] != last_area[0] || r.area[1] != last_area[1] || r.area[2] != last_area[2] ||
                r.area[3] != last_area[3]) {
                // Hashing the area relative to the display gives a view the same key in both
                // buffers of a double-buffered game: rows 240 to 479 of a buffer at y 240 become 0
                // to 239.
                const uint32_t words[4] = {uint32_t(r.area[0] - d.x), uint32_t(r.area[1] - d.y),
                                           uint32_t(r.area[2] - d.x), uint32_t(r.area[3] - d.y)};
                last_key = fg_hash(2166136261u, words, 4);
                last_area = r.area;
            }
            p.view_key = last_key;
            for (int v = 0; v < 3; ++v) {
                p.key[v] = r.key[v];
                p.x[v] = r.x[v] - float(d.x), p.y[v] = r.y[v] - float(d.y);
                p.cam[v] = FgVec3{r.src[3 * v], r.src[3 * v + 1], r.src[3 * v + 2]};
                p.h[v] = r.src[9 + v];
            }
            if (!fg_prims_add(&L.prims, &p)) {
                L.complete = 0;
                break;
            }
            L.map[r.command] = int32_t(L.prims.count - 1);
        }
    }
    // A list that began in the middle of a frame lacks its first commands, so it is finished but
    // not used.
    if (s_fg_partial) s_fg_partial = 0, L.complete = 0;
    s_fg_older = s_fg_newer;
    s_fg_newer = s_fg_cur;
    const auto free_slot = [](bool keep_pending) {
        for (int s = 0; s < 4; ++s)
            if (s != s_fg_older && s != s_fg_newer && !(keep_pending && (s == s_fg_pa || s == s_fg_pb))) return s;
        return -1;
    };
    // A second rotation during one sequence finds all four lists taken: the sequence's pair and
    // two newer ones. Capture wins, and ending the sequence frees a list, because then only two
    // are excluded.
    int next = free_slot(s_fg_pending != 0);
    if (next < 0) {
        fg_abandon();
        next = free_slot(false);
    }
    s_fg_cur = next;
    fg_list_open();
}

// Answers 1 only for a source record, which is kept for the next triangle and not stored in the
// list. Everything else answers 0, recorded or not.
int fg_capture(const RenderRingRecord *header, const void *payload) {
    if (!fg_exec_on()) return 0;
    const uint32_t op = header->opcode;
    const uint32_t *c = static_cast<const uint32_t *>(payload);
    if (op == RR_OP_FG_SOURCE) {
        if (header->payload_size >= sizeof s_fg_src) std::memcpy(s_fg_src, payload, sizeof s_fg_src);
        s_fg_src_valid = 1;
        ++s_fg_src_seen;
        return 1;
    }
    // A payload shorter than its opcode requires is left out, because the code below reads its
    // words without further checks.
    if (!recorded(op) || int32_t(header->payload_size) < rr_payload_size(op)) return 0;
    int32_t area[4], ww, wo, sc;
    renderer(area, &ww, &wo, &sc, nullptr);
    if (op == RR_OP_FILL_RECT || (op >= RR_OP_DRAW_FLAT_TRIANGLE && op <= RR_OP_DRAW_SHADED_LINE) ||
        op == RR_OP_PROJECTED_TRIANGLE) {
        // A fill carries its own position, while other drawing goes where the current draw area
        // lies. That corner tells which display buffer the frame is being drawn into.
        const int32_t px = op == RR_OP_FILL_RECT ? int32_t(c[0]) : area[0];
        const int32_t py = op == RR_OP_FILL_RECT ? int32_t(c[1]) : area[1];
        for (int i = 0; i < s_fg_nbuf; ++i) {
            const FgDisplayRect &b = s_fg_buf[i];
            if (px < b.x || px >= b.x + b.w || py < b.y || py >= b.y + b.h) continue;
            // Drawing into another known buffer means a new frame has begun. With no buffer under
            // way the list starts afresh here, so it is not partial; otherwise the old frame is
            // closed first.
            if (i != s_fg_cur_buf) {
                if (s_fg_cur_buf < 0) {
                    fg_list_open();
                    s_fg_partial = 0;
                } else {
                    fg_rotate();
                }
                s_fg_cur_buf = i;
            }
            break;
        }
    }
    // Must follow the buffer check above, so that the first drawing record of a frame lands in the
    // new list.
    const int32_t index = append(header, payload);
    if (op == RR_OP_SET_PRECISE_TRIANGLE) {
        s_fg_pc_valid = c[0] != 0;
        if (s_fg_pc_valid) std::memcpy(s_fg_pc, c + 1, sizeof s_fg_pc);
    }
    if (triangle(op)) {
        // A triangle whose record could not be stored has no command index to refer to and is left
        // out.
        if (index >= 0) capture_triangle(op, c, index, area);
        s_fg_pc_valid = s_fg_src_valid = 0;
    }
    return 0;
}

void fg_trip(const char *reason) {
    breaker_ready();
    ceiling_ready();
    // The first letter of the reason sorts the trip: "guest late" goes to the one counter and the
    // rest to the other, so a new reason starting with g would be counted as late.
    if (reason && reason[0] == 'g') ++s_fg_trips_late;
    else ++s_fg_trips_backed_up;
    const double now = secs(now_ns());
    fg_breaker_trip(&s_fg_brk, reason, now);
    // The ceiling is told how many frames were being generated: those of the running sequence, or
    // else of the last plan.
    fg_ceiling_trip(&s_fg_ceil, s_fg_pending ? s_fg_n : s_fg_last_n, now);
}

namespace {

// The fit for the planned list pair; 1 when generation may go on. Sets the placed list.
int fit_pair(const FgFrameList &older, const FgFrameList &newer, int n, int force) {
    const auto t0 = std::chrono::steady_clock::now();
    // Either list may turn out to be the one that is placed, so the vertex array is sized for the
    // larger.
    const uint32_t most = older.prims.count > newer.prims.count ? older.prims.count : newer.prims.count;
    if (!grow(&s_fg_verts, &s_fg_verts_cap, uint64_t(most) * 3 + 3, 3072)) return 0;
    FgFitParams params;
    fg_cam_defaults(&params);
    s_fg_src_older = 0;
    if (!s_fg_share) s_fg_share = fg_fit_share_new();
    // The fit is tried with the older list as the one to place. If the view with the most items
    // does not have t_z above 0, or the fit fails, the lists swap roles and the second fit
    // replaces the first. s_fg_src_older records the choice for fg_tick and fg_exec_placed.
    int ok = fg_cam_fit_shared(&newer.prims, &older.prims, &params, &s_fg_fit, s_fg_verts, s_fg_share);
    if (ok) {
        uint32_t best = 0;
        for (uint32_t v = 1; v < s_fg_fit.views; ++v)
            if (s_fg_fit.view[v].items > s_fg_fit.view[best].items) best = v;
        s_fg_src_older = s_fg_fit.view[best].t_z > 0;
    }
    if (!s_fg_src_older)
        ok = fg_cam_fit_shared(&older.prims, &newer.prims, &params, &s_fg_fit, s_fg_verts, s_fg_share);
    const FgFrameList &placed = s_fg_src_older ? older : newer;
    // A view as wide as the normal picture is extended over the widescreen margins: with a width
    // of 320 and an offset of 53, 0 to 319 becomes -53 to 372. Narrower views, such as a
    // split-screen half, keep their bounds.
    if (placed.wide && placed.wide_off > 0)
        for (uint32_t v = 0; v < s_fg_fit.views && v < 4; ++v) {
            FgViewFit &f = s_fg_fit.view[v];
            if (f.area_x1 <= 0 && f.area_x2 >= float(placed.display.w - 1))
                f.area_x1 -= float(placed.wide_off), f.area_x2 += float(placed.wide_off);
        }
    s_fg_last_match_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t vertices = uint64_t(placed.prims.count) * 3 + 3;
    s_fg_placed_phase = -1;
    if (ok && grow(&s_fg_px, &s_fg_px_cap, vertices, 3072) && grow(&s_fg_py, &s_fg_py_cap, vertices, 3072)) {
        // Cleared first, so that the count tested below comes from this placement alone.
        s_fg_fit.clamped = 0;
        // With its margins, the check is the first generated frame's placement when the phases agree.
        fg_cam_place(&placed.prims, &s_fg_fit, s_fg_verts, s_fg_px, s_fg_py, &s_fg_placed_margins, 1.0 / (n + 1));
        s_fg_placed_phase = 1.0 / (n + 1);
        if (s_fg_fit.clamped > 0) {
            s_fg_fit.ok = 0;
            s_fg_fit.message = "camera passes through geometry";
            ok = 0;
        }
    }
    // Forced generation goes on even after a failed fit; otherwise the real frame is presented as
    // usual and the reason kept for the statistics.
    if (!ok && !force) {
        ++s_fg_rejected;
        s_fg_reject_why = s_fg_fit.message;
        return 0;
    }
    return 1;
}

}  // namespace

// Called for each present record. A present at the same origin as the last one is a repeat; a new
// origin is a flip, which ends the old sequence, closes the captured list, checks for trouble and
// plans the next sequence. Returning 1 means the frame is to be presented as usual, and 0 that a
// generated sequence has taken charge of the display.
int fg_on_present(uint16_t opcode, const void *payload, uint32_t size, int stale) {
    const RenderPresentPayload *head = static_cast<const RenderPresentPayload *>(payload);
    const int32_t *a = head->args;
    int32_t area[4], wide_w, wide_off, scale;
    renderer(area, &wide_w, &wide_off, &scale, nullptr);
    const bool wide = opcode == RR_OP_PRESENT_WIDE;
    FgDisplayRect d{a[0], a[1], a[2], a[3]};
    // A wide present carries no width, so it comes from the renderer's wide surface less both
    // margins: 426 with an offset of 53 gives 320, which is also the fallback.
    if (wide) d = FgDisplayRect{a[0], a[1], wide_w - 2 * wide_off > 0 ? wide_w - 2 * wide_off : 320, a[2]};
    // After a lost context the finished lists are dropped. The one being filled may already have
    // missed records, so it is marked partial and fails when it is rotated.
    if (s_fg_broken) {
        s_fg_broken = 0;
        for (int s = 0; s < 4; ++s)
            if (s != s_fg_cur) s_fg_l[s].complete = 0;
        s_fg_have_last = 0;
        s_fg_partial = 1;
    }
    bool known = false;
    for (int i = 0; i < s_fg_nbuf; ++i)
        known = known || std::memcmp(&s_fg_buf[i], &d, sizeof d) == 0;
    if (!known) {
        // The table is full, so the oldest rectangle makes room. The indices shift by one, so the
        // buffer under way is forgotten rather than left pointing at the wrong entry.
        if (s_fg_nbuf == 4) {
            std::memmove(s_fg_buf, s_fg_buf + 1, 3 * sizeof *s_fg_buf);
            s_fg_nbuf = 3;
            s_fg_cur_buf = -1;
        }
        s_fg_buf[s_fg_nbuf++] = d;
    }
    const int vb = s_fg_vblanks + 1;
    // The same picture again, one vblank later. During a sequence it is held back, since
    // presenting it would cut in before the generated frames.
    if (s_fg_have_last && d.x == s_fg_last_dx && d.y == s_fg_last_dy) {
        ++s_fg_dups;
        s_fg_vblanks = vb;
        return s_fg_pending ? 0 : 1;
    }
    s_fg_vblanks = vb;
    // The next frame arrived before the sequence ended, so the held real frame goes out now to
    // keep the order.
    fg_abandon();
    ++s_fg_flips;
    // Vblanks the previous frame stayed up, at most 4. A game that flips every second vblank has
    // one repeat between flips, which gives 2.
    s_fg_flip_vb = s_fg_have_last ? (vb < 4 ? vb : 4) : 1;
    s_fg_vblanks = 0;
    s_fg_have_last = 1, s_fg_last_dx = d.x, s_fg_last_dy = d.y;
    // The flip shows that the buffer being captured is finished, so its list is closed now instead
    // of at the next drawing into another buffer.
    if (s_fg_cur_buf >= 0 && s_fg_buf[s_fg_cur_buf].x == d.x && s_fg_buf[s_fg_cur_buf].y == d.y) {
        fg_rotate();
        s_fg_cur_buf = -1;
    }
    FgFrameList &newer = s_fg_l[s_fg_newer];
    const FgFrameList &older = s_fg_l[s_fg_older];
    // Makes sure that the newest list is the frame being presented; an incomplete one passes here
    // but fails the usable test later.
    const bool candidate = !newer.complete || (newer.display.x == d.x && newer.display.y == d.y);
    if (candidate) {
        newer.wide = wide;
        newer.smooth = wide ? a[3] : a[4];
        newer.force_4_3 = wide ? 0 : a[5];
    }
    const uint64_t now = now_ns();
    const double now_s = secs(now);
    const uint64_t last_gen = s_fg_last_gen_ns.load();
    // Trouble is blamed on generation only if a generated frame was shown within the last half
    // second; otherwise it is just counted as ignored.
    const bool active = last_gen != 0 && now - last_gen < 500000000u;
    if (s_fg_late.exchange(0)) {
        if (active) fg_trip("guest late");
        else ++s_fg_ignored_late;
    }
    if (const char *why = s_fg_hold_reason.exchange(nullptr)) s_fg_hold_why = why;
    const uint64_t hold_until = s_fg_hold_until.load();
    uint64_t events = 0, wait_ns = 0;
    if (H.backpressure) H.backpressure(H.user, &events, &wait_ns);
    const double waited = wait_ns > s_fg_bp_ns_seen ? secs(wait_ns - s_fg_bp_ns_seen) : 0;
    s_fg_bp_ns_seen = wait_ns;
    // A wait since the last flip is tolerated up to a quarter of the flip's duration, about 8.3 ms
    // for two vblanks at 59.94 Hz.
    const double rate = guest_rate(), tolerance = s_fg_flip_vb * 0.25 / rate;
    bool behind_check = true;
    if (waited > tolerance) {
        if (active) fg_trip("queue backed up");
        else ++s_fg_ignored_bp, behind_check = false;
    } else if (waited > 0) {
        ++s_fg_ignored_bp;
    }
    s_fg_bp_seen = events;
    if (behind_check && active && stale) {
        ++s_fg_trip_behind;
        ceiling_ready();
        fg_ceiling_trip(&s_fg_ceil, s_fg_pending ? s_fg_n : s_fg_last_n, now_s);
    }
    breaker_ready();
    const double period = s_fg_flip_vb / rate, refresh = fg_exec_refresh_hz();
    const double real_ema = load_d(s_fg_real_ema_bits), swap_ema = load_d(s_fg_swap_ema_bits);
    // Display refreshes available per flip, rounded: 120 Hz with two vblanks at 59.94 Hz is 4.004,
    // so 4 slots, one for the real frame and three for generated ones.
    s_fg_last_slots = int(std::floor(refresh * period + 0.5));
    const double real_cost = s_fg_flip_vb * real_ema + swap_ema;
    // Time left for drawing a generated frame. For a period of 33.4 ms, a real cost of 5 ms per
    // vblank and a swap of 1 ms: 28.4 - 11 - 1 = 16.4 ms.
    s_fg_fit_s = 0.85 * period - real_cost - swap_ema;
    double cpu = 0, gpu = 0;
    // Takes in all finished measurements. CPU and GPU work overlap, so the larger of the two
    // stands for the cost.
    while (H.cost_sample && H.cost_sample(H.user, &cpu, &gpu)) {
        cost_ready();
        fg_cost_add(&s_fg_cost, cpu > gpu ? cpu : gpu, s_fg_fit_s);
        s_fg_gen_cpu_ms = cpu * 1e3, s_fg_gen_gpu_ms = gpu * 1e3;
    }
    const bool usable = candidate && older.complete && newer.complete && older.display.w == newer.display.w &&
                        older.display.h == newer.display.h && older.wide_w == newer.wide_w && older.scale >= 1;
    const int force = fg_exec_forced();
    // Without surfaces to draw into, holding the real frame back would show nothing in between.
    if (!usable || (!(H.hires_window && H.hires_window(H.user)) &&
                    !(H.surfaces_ensure && H.surfaces_ensure(H.user, newer.wide)))) {
        // Counted only when the lists were good and the surfaces were the obstacle.
        if (usable) ++s_fg_skipped_plan;
        s_fg_last_n = 0;
        return 1;
    }
    int n;
    if (force) {
        // Fills the slots but for the real frame's, with at least one generated frame, and asks
        // neither breaker, hold nor cost.
        n = (s_fg_last_slots > 2 ? s_fg_last_slots : 2) - 1;
    } else {
        n = 0;
        // The breaker call answers true when it admits generation, which is the sense fg_exec_json
        // relies on too.
        if (fg_breaker_open(&s_fg_brk, now_s) && now >= hold_until && !stale) {
            cost_ready();
            ceiling_ready();
            // Without an estimate yet, a cost of 0 is passed to the plan; otherwise the swap of
            // the generated frame is added.
            const double estimate = fg_cost_estimate(&s_fg_cost, now_s, s_fg_fit_s);
            n = fg_plan(fg_ceiling_get(&s_fg_ceil, now_s), period, refresh, real_cost,
                        estimate > 0 ? estimate + swap_ema : 0, 0.85);
        }
        if (n <= 0) {
            ++s_fg_skipped_plan;
            s_fg_last_n = 0;
            return 1;
        }
    }
    s_fg_last_n = n;
    if (!fit_pair(older, newer, n, force)) {
        s_fg_last_n = 0;
        return 1;
    }
    if (!grow(&s_fg_real_p, &s_fg_real_cap, size, 4096)) return 1;
    // Copied because fg_exec_real_payload hands it out for as long as the sequence is pending,
    // well after this call has returned.
    std::memcpy(s_fg_real_p, payload, size);
    s_fg_real_size = size, s_fg_real_op = opcode;
    s_fg_real_kept = 0;
    // fg_note_real_kept takes effect only during this call, so another present cannot mark a frame
    // as kept. Without that mark the sequence ends with no real frame to show.
    s_fg_capture_real = 1;
    if (H.present) H.present(H.user, opcode, payload, size, 1);
    s_fg_capture_real = 0;
    s_fg_n = n, s_fg_k = 1, s_fg_pa = s_fg_older, s_fg_pb = s_fg_newer;
    s_fg_t0 = now;
    // For a period of 33.4 ms and three generated frames the step is 8.3 ms: they are due at 0,
    // 8.3 and 16.7 ms and the real frame at 25 ms.
    s_fg_step_ns = uint64_t(period / (n + 1) * 1e9);
    // Has to be set before the tick below, which does nothing without a pending sequence. That
    // tick draws the first generated frame at once and returns the time of the second.
    s_fg_pending = 1;
    s_fg_bp_seen = events;
    const uint64_t next = fg_tick(nullptr, now);
    if (next && H.tick_at) H.tick_at(H.user, next);
    return 0;
}

// Shows at most one frame per call and returns when it wants to be called next, or 0 once the
// sequence is over. Calling it early is harmless: it just repeats the due time.
uint64_t fg_tick(void *, uint64_t now) {
    if (!s_fg_pending) return 0;
    if (!fg_exec_forced()) {
        uint64_t events = 0, wait_ns = 0;
        if (H.backpressure) H.backpressure(H.user, &events, &wait_ns);
        const int64_t ahead = H.frames_ahead ? H.frames_ahead(H.user) : 0;
        // A frame already queued behind, or a new backpressure event, means the render thread is
        // needed elsewhere, so the sequence ends early. Forced generation skips this.
        if (ahead == 1 || events != s_fg_bp_seen || ahead >= 2) {
            const uint64_t last = s_fg_last_gen_ns.load();
            // Only two or more queued frames lower the ceiling here. Backpressure is left to the
            // next flip, which weighs the time waited.
            if (ahead >= 2 && events == s_fg_bp_seen && last && now - last <= 499999999u) {
                ++s_fg_trip_behind;
                ceiling_ready();
                fg_ceiling_trip(&s_fg_ceil, s_fg_n, secs(now));
            }
            s_fg_bp_seen = events;
            fg_abandon();
            return 0;
        }
    }
    const uint64_t due = s_fg_t0 + uint64_t(s_fg_k - 1) * s_fg_step_ns;
    if (now < due) return due;
    // The generated frames are through and the real one's turn has come.
    if (s_fg_k > s_fg_n) {
        s_fg_pending = 0;
        show_real();
        return 0;
    }
    // With three generated frames the phases are 0.25, 0.5 and 0.75. If the older list is the one
    // placed, they run the other way, 0.75 to 0.25.
    double phase = double(s_fg_k) / (s_fg_n + 1);
    if (s_fg_src_older) phase = 1 - phase;
    if (H.draw_generated && H.draw_generated(H.user, s_fg_k, s_fg_n, phase)) fg_note_generated_shown(now);
    // Advances even if nothing was drawn, so a failed frame leaves a gap but does not delay the
    // real one.
    const int k = s_fg_k++;
    return s_fg_t0 + uint64_t(k) * s_fg_step_ns;
}

void fg_note_generated_shown(uint64_t now) {
    ++s_fg_generated;
    // Zero means that no frame was generated yet, so a clock reading of 0 is stored as 1.
    s_fg_last_gen_ns.store(now ? now : 1);
}

void fg_note_real_kept(void) {
    if (s_fg_capture_real) s_fg_real_kept = 1;
}

void fg_context_lost(void) {
    fg_abandon();
    // The lists are dealt with at the next present; until then capture goes on into the current
    // one.
    s_fg_broken = 1;
}

void fg_exec_stats(FgExecStats *o) {
    *o = FgExecStats{};
    o->generated = s_fg_generated, o->real = s_fg_real, o->flips = s_fg_flips, o->dups = s_fg_dups;
    o->flushed = s_fg_flushed, o->not_planned = s_fg_skipped_plan, o->rejected = s_fg_rejected;
    o->ignored_late = s_fg_ignored_late, o->ignored_bp = s_fg_ignored_bp;
    o->src_seen = s_fg_src_seen, o->trips_late = s_fg_trips_late, o->trips_backed_up = s_fg_trips_backed_up;
    o->trips_behind = s_fg_trip_behind;
    o->last_n = s_fg_last_n, o->last_slots = s_fg_last_slots, o->flip_vb = s_fg_flip_vb;
    o->pending = s_fg_pending, o->n = s_fg_n, o->k = s_fg_k, o->cur_buf = s_fg_cur_buf, o->nbuf = s_fg_nbuf;
    o->partial = s_fg_partial, o->broken = s_fg_broken, o->newer = s_fg_newer, o->older = s_fg_older;
    o->cur = s_fg_cur, o->src_older = s_fg_src_older, o->capture_real = s_fg_capture_real;
    o->real_kept = s_fg_real_kept;
    o->fit_s = s_fg_fit_s, o->match_ms = s_fg_last_match_ms, o->gen_cpu_ms = s_fg_gen_cpu_ms;
    o->gen_gpu_ms = s_fg_gen_gpu_ms, o->real_ema_s = load_d(s_fg_real_ema_bits);
    o->swap_ema_s = load_d(s_fg_swap_ema_bits);
    o->reject_why = s_fg_reject_why, o->last_hold = s_fg_hold_why;
}

const FgFrameList *fg_exec_list(int slot) { return slot >= 0 && slot < 4 ? &s_fg_l[slot] : nullptr; }
// Points into the capture's own array, which the next list refills and which may move when it
// grows.
const FgRawPrim *fg_exec_raw(uint32_t *count) {
    *count = s_fg_nraw;
    return s_fg_raw;
}
const FgCameraFit *fg_exec_fit(void) { return &s_fg_fit; }
FgBreaker *fg_exec_breaker(void) {
    breaker_ready();
    return &s_fg_brk;
}
FgCostModel *fg_exec_cost(void) {
    cost_ready();
    return &s_fg_cost;
}
FgCeiling *fg_exec_ceiling(void) {
    ceiling_ready();
    return &s_fg_ceil;
}
const void *fg_exec_real_payload(uint32_t *size) {
    *size = s_fg_pending ? s_fg_real_size : 0;
    return s_fg_pending ? s_fg_real_p : nullptr;
}
int32_t fg_exec_pending_lists(int32_t *older, int32_t *newer) {
    *older = s_fg_pa, *newer = s_fg_pb;
    return s_fg_pending;
}
// The positions belong to the list returned, three per primitive, and hold the phase placed last.
// Without a pending sequence the list is null, so the positions must not be used.
const FgFrameList *fg_exec_placed(const float **px, const float **py) {
    *px = s_fg_px, *py = s_fg_py;
    if (!s_fg_pending) return nullptr;
    return &s_fg_l[s_fg_src_older ? s_fg_pa : s_fg_pb];
}

int fg_exec_place_at(double phase, FgMargins *margins) {
    *margins = FgMargins{};
    if (!s_fg_pending) return 0;
    const FgFrameList &placed = s_fg_l[s_fg_src_older ? s_fg_pa : s_fg_pb];
    const uint64_t vertices = uint64_t(placed.prims.count) * 3 + 3;
    // The verdicts come from the fit and are only read here, so too small an array means that no
    // fit covered this list. The position arrays can grow on demand.
    if (s_fg_verts_cap < vertices || !grow(&s_fg_px, &s_fg_px_cap, vertices, 3072) ||
        !grow(&s_fg_py, &s_fg_py_cap, vertices, 3072))
        return 0;
    // Repeated calls for one phase reuse the positions and margins; an exact comparison is enough,
    // as a near miss only costs another placement.
    if (phase != s_fg_placed_phase) {
        fg_cam_place(&placed.prims, &s_fg_fit, s_fg_verts, s_fg_px, s_fg_py, &s_fg_placed_margins, phase);
        s_fg_placed_phase = phase;
    }
    *margins = s_fg_placed_margins;
    return 1;
}

// Lists the border strips of each view that the moved picture leaves uncovered, clipped to the
// target. Four views with four sides each fill the 16 entries at most; the result is the number
// written.
int fg_exec_edge_strips(const FgCameraFit *fit, const FgMargins *margins, int32_t ox, int32_t oy,
                        const FgDisplayRect *clip, FgEdgeStrip out[16]) {
    int n = 0;
    const uint32_t views = fit->views < 4 ? fit->views : 4;
    for (uint32_t i = 0; i < views; ++i) {
        const FgViewFit &v = fit->view[i];
        // View bounds are inclusive, so 1 is added at the far end: 0 to 319 spans 0 to 320. The
        // sums and clipping are done in double, and only the clipped result becomes an integer.
        const double x0 = std::max(double(std::floor(v.area_x1)) + ox, double(clip->x));
        const double x1 = std::min(double(std::ceil(v.area_x2)) + 1 + ox, double(clip->x) + clip->w);
        const double y0 = std::max(double(std::trunc(v.area_y1)) + oy, double(clip->y));
        const double y1 = std::min(double(std::trunc(v.area_y2)) + 1 + oy, double(clip->y) + clip->h);
        if (!(x0 < x1 && y0 < y1)) continue;  // also a NaN area
        const int32_t ax = int32_t(x0), ay = int32_t(y0), aw = int32_t(x1 - x0), ah = int32_t(y1 - y0);
        // ceil(m) + 1 pixels, at most the side it runs across.
        const auto depth = [](float m, int32_t most) {
            // Compared as a double before the conversion, so that a huge margin yields the full
            // side instead of overflowing. A margin of 2.3 gives 4 pixels.
            return double(std::ceil(m)) + 1 < most ? int32_t(std::ceil(m)) + 1 : most;
        };
        const FgViewMargins &m = margins->view[i];
        if (m.left > 0) out[n++] = FgEdgeStrip{ax, ay, depth(m.left, aw), ah};
        if (m.right > 0) {
            const int32_t w = depth(m.right, aw);
            // Measured back from the far edge, so the strip stays inside the view.
            out[n++] = FgEdgeStrip{ax + aw - w, ay, w, ah};
        }
        if (m.top > 0) out[n++] = FgEdgeStrip{ax, ay, aw, depth(m.top, ah)};
        if (m.bottom > 0) {
            const int32_t h = depth(m.bottom, ah);
            out[n++] = FgEdgeStrip{ax, ay + ah - h, aw, h};
        }
    }
    return n;
}

// Returns everything but the hooks to the initial state, the switch and the rates included, so
// fg_exec_set_on and fg_exec_configure are needed again. It touches plain variables of both
// threads, so neither may be using them. A held real frame is dropped, not shown.
void fg_exec_reset(void) {
    for (FgFrameList &L : s_fg_l) {
        std::free(L.bytes), std::free(L.offsets), std::free(L.map);
        fg_prims_free(&L.prims);
        L = FgFrameList{};
    }
    std::free(s_fg_raw), std::free(s_fg_real_p), std::free(s_fg_verts), std::free(s_fg_px), std::free(s_fg_py);
    fg_fit_share_free(s_fg_share);
    s_fg_share = nullptr;
    s_fg_raw = nullptr, s_fg_nraw = s_fg_rawcap = 0;
    s_fg_real_p = nullptr, s_fg_real_cap = s_fg_real_size = 0;
    s_fg_verts = nullptr, s_fg_verts_cap = 0;
    s_fg_px = s_fg_py = nullptr, s_fg_px_cap = s_fg_py_cap = 0;
    s_fg_placed_phase = -1;
    s_fg_src_valid = s_fg_pc_valid = 0, s_fg_src_seen = 0;
    s_fg_cur = 2, s_fg_newer = 1, s_fg_older = 0, s_fg_pa = s_fg_pb = -1;
    s_fg_nbuf = 0, s_fg_cur_buf = -1, s_fg_partial = s_fg_broken = 0;
    s_fg_have_last = 0, s_fg_vblanks = 0, s_fg_flip_vb = 1;
    s_fg_flips = s_fg_dups = s_fg_flushed = s_fg_skipped_plan = s_fg_rejected = 0;
    s_fg_ignored_late = s_fg_ignored_bp = s_fg_generated = s_fg_real = 0;
    s_fg_trips_late = s_fg_trips_backed_up = s_fg_trip_behind = 0;
    s_fg_pending = s_fg_n = s_fg_k = s_fg_src_older = 0;
    s_fg_t0 = s_fg_step_ns = 0;
    s_fg_real_kept = s_fg_capture_real = 0;
    s_fg_last_n = s_fg_last_slots = 0;
    s_fg_fit_s = s_fg_last_match_ms = s_fg_gen_cpu_ms = s_fg_gen_gpu_ms = 0;
    s_fg_reject_why = s_fg_hold_why = nullptr;
    s_fg_bp_seen = s_fg_bp_ns_seen = 0;
    // Makes the next use set the three models up anew.
    s_fg_brk_ready = s_fg_ceil_ready = s_fg_cost_ready = 0;
    s_fg_fit = FgCameraFit{};
    s_fg_pace = FgPace{};
    s_fg_late = 0;
    s_fg_hold_reason = nullptr;
    s_fg_hold_until = 0, s_fg_last_gen_ns = 0;
    s_fg_refresh_bits = 0, s_fg_guest_bits = std::bit_cast<uint64_t>(59.94);
    s_fg_real_ema_bits = 0, s_fg_swap_ema_bits = 0;
    s_fg_on = 0, s_fg_force = 0;
}

// Writes the members without the enclosing braces, for the caller to place in an object. As with
// snprintf the result is the full length, so a value of size or more means the text was cut.
int fg_exec_json(char *buf, int size, int running, int hd_mode, uint64_t swaps, double real_gpu_ms, uint64_t now) {
    if (!buf || size <= 0) return 0;
    // Read-only views of the models: a model not used yet answers as freshly initialised.
    const double now_s = secs(now);
    const bool admits = !s_fg_brk_ready || fg_breaker_open(&s_fg_brk, now_s);
    const double breaker_s = admits ? 0 : s_fg_brk.reopen - now_s;
    const uint64_t hold_until = s_fg_hold_until.load();
    const double held_s = hold_until > now ? secs(hold_until - now) : 0;
    const FgViewFit &v = s_fg_fit.view[0];
    // Rounding can push the quaternion's w slightly past 1, where acos would give NaN. The
    // absolute value makes q and -q, the same rotation, report the same angle.
    const double w = std::fabs(v.q_w) < 1 ? std::fabs(v.q_w) : 1;
    const double real_ms = load_d(s_fg_real_ema_bits) * 1e3;
    const int on = fg_exec_on();
    const auto text = [](const char *t) { return t ? t : ""; };
    const int n = std::snprintf(
        buf, size_t(size),
        "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,"
        "\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.1f,"
        "\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,"
        "\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,\"breaker_s\":%.2f,\"trips\":%u,"
        "\"last_trip\":\"%s\",\"held_s\":%.2f,\"last_hold\":\"%s\",\"swaps\":%llu,\"gen_samples\":%u,\"gen_cold\":%u,"
        "\"gen_probes\":%u,\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,"
        "\"ceiling\":%d,\"trips_late\":%u,\"trips_backed_up\":%u,\"trips_behind\":%u,\"place_camera\":%u,"
        "\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,"
        "\"clamped\":%u,\"guessed\":%u,\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\"",
        on, on && running && admits && !hd_mode, fg_exec_forced(), (unsigned long long)s_fg_generated,
        (unsigned long long)s_fg_real, (unsigned long long)s_fg_flips, (unsigned long long)s_fg_dups,
        (unsigned long long)s_fg_flushed, (unsigned long long)s_fg_skipped_plan, s_fg_last_n, s_fg_last_slots,
        s_fg_flip_vb, fg_exec_refresh_hz(), real_ms, s_fg_cost_ready ? s_fg_cost.estimate * 1e3 : 0.0,
        s_fg_gen_cpu_ms, s_fg_gen_gpu_ms, load_d(s_fg_swap_ema_bits) * 1e3, s_fg_last_match_ms, s_fg_fit.prims,
        s_fg_fit.views, v.pairs, v.inliers, s_fg_src_seen, breaker_s, s_fg_brk_ready ? uint32_t(s_fg_brk.trips) : 0u,
        text(s_fg_brk_ready ? s_fg_brk.last_reason : nullptr), held_s, text(s_fg_hold_why), (unsigned long long)swaps,
        s_fg_cost_ready ? uint32_t(s_fg_cost.samples) : 0u, s_fg_cost_ready ? uint32_t(s_fg_cost.cold_skipped) : 0u,
        s_fg_cost_ready ? uint32_t(s_fg_cost.probes) : 0u, (unsigned long long)s_fg_ignored_late,
        (unsigned long long)s_fg_ignored_bp, real_ms, real_gpu_ms, s_fg_ceil_ready ? s_fg_ceil.level : 7,
        s_fg_trips_late, s_fg_trips_backed_up, s_fg_trip_behind, s_fg_fit.place_camera, s_fg_fit.place_object,
        s_fg_fit.place_neighbour, s_fg_fit.place_unchanged, 2 * std::acos(w) * 57.29578,
        std::sqrt(v.t_x * v.t_x + v.t_y * v.t_y + v.t_z * v.t_z), s_fg_fit.clamped, s_fg_fit.guessed, s_fg_fit.ok,
        (unsigned long long)s_fg_rejected, text(s_fg_reject_why));
    // A formatting error is reported as an empty result, not as a negative length.
    return n < 0 ? 0 : n;
}
