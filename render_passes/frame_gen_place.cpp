// render_passes/frame_gen_place.cpp — where each vertex of a frame list is seen at an in-between phase of
// the fitted camera motion: camera vertices follow the view's interpolated motion, objects their own line,
// keyless vertices the edges and triangles they lie on; vertices at one spot are welded together.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <immintrin.h>

#include "render_passes/frame_gen.h"

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

template <typename T>
Buffer<T> allocate(size_t n, bool zero = false) {
    return Buffer<T>(static_cast<T *>(zero ? std::calloc(n ? n : 1, sizeof(T)) : std::malloc((n ? n : 1) * sizeof(T))));
}

bool placed(uint8_t kind) { return kind == k_fg_vertex_camera || kind == k_fg_vertex_object; }

// Open-addressing table of displacement sums keyed by a 1/16-pixel spot. The table holds the index of
// its entry (plus one, 0 = empty); the entries lie packed in order of first use, so the table stays small
// and a vertex's entry can be kept by index.
struct SpotEntry {
    int32_t kx, ky;
    float sx, sy;
    uint32_t count;
};

struct SpotTable {
    Buffer<uint32_t> slots;
    Buffer<SpotEntry> entries;
    uint32_t size = 0, used = 0;

    // Room for at least at_least slots and `spots` distinct spots.
    bool init(uint64_t at_least, uint64_t spots) {
        uint64_t n = 64;
        while (n < at_least) n *= 2;
        if (n > (uint64_t{1} << 31) || spots >= n) return false;
        size = static_cast<uint32_t>(n);
        slots = allocate<uint32_t>(size, true);
        entries = allocate<SpotEntry>(spots);
        return slots && entries;
    }
    uint32_t *slot(int32_t kx, int32_t ky) {
        // Spots of whole pixels have their low four bits clear: the high bits of the product pick the slot.
        const uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(ky)) << 32 | static_cast<uint32_t>(kx)) *
                           0x9E3779B97F4A7C15u;
        uint32_t i = static_cast<uint32_t>(h >> 32) & (size - 1);
        while (slots[i] && (entries[slots[i] - 1].kx != kx || entries[slots[i] - 1].ky != ky)) i = (i + 1) & (size - 1);
        return &slots[i];
    }
    const SpotEntry *find(int32_t kx, int32_t ky) {
        const uint32_t s = *slot(kx, ky);
        return s ? &entries[s - 1] : nullptr;
    }
    // The index of the spot's entry, made empty when it is new.
    uint32_t enter(int32_t kx, int32_t ky) {
        uint32_t *s = slot(kx, ky);
        if (!*s) {
            entries[used] = SpotEntry{kx, ky, 0.0f, 0.0f, 0};
            *s = ++used;
        }
        return *s - 1;
    }
    void add(int32_t kx, int32_t ky, float dx, float dy) { sum(enter(kx, ky), dx, dy); }
    void sum(uint32_t entry, float dx, float dy) {
        SpotEntry &e = entries[entry];
        e.sx += dx, e.sy += dy;
        ++e.count;
    }
};

// The displacement of the first camera vertex at a weld spot, with what it was worked out from.
struct Displaced {
    uint32_t bits[4];  // camera-space x, y, z and plane distance, as stored
    uint8_t view, clamped, known;
    float dx, dy;
};

uint32_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// lrintf as x86-64 does it (the current rounding mode), without the call.
int32_t spot(float v) { return static_cast<int32_t>(_mm_cvtss_si64(_mm_set_ss(16 * v))); }

// floor(v / 16), held where differences of cells cannot overflow; such cells are too far apart for any grid.
int64_t cell(float v) {
    const double d = std::clamp(v / 16.0, -0x1p61, 0x1p61);
    const int64_t c = static_cast<int64_t>(d);
    return c - (d < static_cast<double>(c));
}

// Largest grid the edge step builds; captured positions of a real frame span a few hundred cells.
constexpr int64_t k_max_grid_cells = int64_t{1} << 22;

void resolve_on_edges(const FgPrimList *list, const FgVertexVerdict *verdicts, const float *px, const float *py,
                      float *dx, float *dy, uint8_t *resolved) {
    const uint32_t n = list->count * 3;
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(px[i]) || !std::isfinite(py[i])) continue;
        const int64_t cx = cell(px[i]), cy = cell(py[i]);
        x0 = std::min(x0, cx), x1 = std::max(x1, cx);
        y0 = std::min(y0, cy), y1 = std::max(y1, cy);
    }
    if (x0 > x1) return;
    const int64_t gw = x1 - x0 + 1, gh = y1 - y0 + 1;
    if (gw >= (int64_t{1} << 31) || gh >= (int64_t{1} << 31) || gw * gh > k_max_grid_cells) return;
    Buffer<int32_t> head = allocate<int32_t>(static_cast<size_t>(gw * gh));
    Buffer<int32_t> next = allocate<int32_t>(n);
    Buffer<float> best = allocate<float>(n);
    if (!head || !next || !best) return;
    for (int64_t c = 0; c < gw * gh; ++c) head[c] = -1;
    auto cell_of = [&](float v, int64_t origin) { return cell(v) - origin; };
    for (uint32_t i = 0; i < n; ++i) {
        if (verdicts[i].kind != k_fg_vertex_neighbour || !std::isfinite(px[i]) || !std::isfinite(py[i])) continue;
        const int64_t c = cell_of(py[i], y0) * gw + cell_of(px[i], x0);
        next[i] = head[c];
        head[c] = static_cast<int32_t>(i);
        best[i] = 0.75f;
    }
    static const int k_edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (uint32_t t = 0; t < list->count; ++t)
        for (const auto &edge : k_edges) {
            const uint32_t s = t * 3 + edge[0], e = t * 3 + edge[1];
            if (!placed(verdicts[s].kind) || !placed(verdicts[e].kind)) continue;
            if (!std::isfinite(px[s] + py[s] + px[e] + py[e])) continue;
            const double sx = px[s], sy = py[s], ex = px[e] - sx, ey = py[e] - sy;
            const double len2 = ex * ex + ey * ey;
            if (!(len2 >= 1)) continue;
            const float lx = std::min(px[s], px[e]), hx = std::max(px[s], px[e]);
            const float ly = std::min(py[s], py[e]), hy = std::max(py[s], py[e]);
            const int64_t cx0 = std::max<int64_t>(cell_of(lx, x0), 0);
            const int64_t cx1 = std::min<int64_t>(cell_of(hx, x0), gw - 1);
            const int64_t cy0 = std::max<int64_t>(cell_of(ly, y0), 0);
            const int64_t cy1 = std::min<int64_t>(cell_of(hy, y0), gh - 1);
            if (cx0 > cx1 || cy0 > cy1 || (cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 4096) continue;
            for (int64_t cy = cy0; cy <= cy1; ++cy)
                for (int64_t cx = cx0; cx <= cx1; ++cx)
                    for (int32_t p = head[cy * gw + cx]; p >= 0; p = next[p]) {
                        // Nearer than 0.75 to the edge lies inside its box widened by that (with room
                        // for rounding).
                        if (!(px[p] > lx - 1.0 && px[p] < hx + 1.0 && py[p] > ly - 1.0 && py[p] < hy + 1.0)) continue;
                        const double u = ((px[p] - sx) * ex + (py[p] - sy) * ey) / len2;
                        if (!(u > 0 && u < 1)) continue;
                        const double fx = px[p] - (sx + u * ex), fy = py[p] - (sy + u * ey);
                        const double d2 = fx * fx + fy * fy;
                        if (!(d2 < double(best[p]) * best[p])) continue;
                        best[p] = static_cast<float>(std::sqrt(d2));
                        resolved[p] = 1;
                        dx[p] = static_cast<float>(dx[s] + u * (dx[e] - dx[s]));
                        dy[p] = static_cast<float>(dy[s] + u * (dy[e] - dy[s]));
                    }
        }
}

}  // namespace

void fg_cam_place(const FgPrimList *list, FgCameraFit *fit, const FgVertexVerdict *verdicts, float *px, float *py,
                  FgMargins *margins, double phase) {
    if (margins) *margins = FgMargins{};
    const uint32_t n = list->count * 3;
    for (uint32_t i = 0; i < list->count; ++i)
        for (int k = 0; k < 3; ++k) px[i * 3 + k] = list->items[i].x[k], py[i * 3 + k] = list->items[i].y[k];
    if (!fit->ok || phase >= 1) return;
    if (phase < 0) phase = 0;

    double r[4][9], rp[4][9], tp[4][3];
    for (uint32_t v = 0; v < fit->views && v < 4; ++v) {
        const FgViewFit &view = fit->view[v];
        fg_q_to_m(view.q_w, view.q_x, view.q_y, view.q_z, r[v]);
        const double c = std::fmin(std::fabs(view.q_w), 1.0), a = std::acos(c);
        const double s = std::sqrt(std::fmax(1 - c * c, 0.0));
        if (s <= 1e-9) {
            fg_q_to_m(1, 0, 0, 0, rp[v]);
        } else {
            const double g = view.q_w < 0 ? -1 : 1, k = g / s * std::sin(a * phase);
            fg_q_to_m(std::cos(a * phase), view.q_x * k, view.q_y * k, view.q_z * k, rp[v]);
        }
        tp[v][0] = phase * view.t_x, tp[v][1] = phase * view.t_y, tp[v][2] = phase * view.t_z;
    }

    Buffer<float> dx = allocate<float>(n, true), dy = allocate<float>(n, true);
    if (!dx || !dy) return;

    // Vertices of one view at one spot are welded below. Their entries are found first, so that a camera
    // vertex drawn again at its spot (a model vertex shared by the next triangles) takes the displacement
    // already worked out from the same values.
    SpotTable weld;
    Buffer<uint32_t> welded = allocate<uint32_t>(n);
    Buffer<Displaced> known;
    const bool welding = welded && weld.init(uint64_t{6} * list->count, n) && (known = allocate<Displaced>(n));
    if (welding)
        for (uint32_t i = 0; i < n; ++i)
            if (verdicts[i].kind != k_fg_vertex_unchanged) {
                const uint32_t view = static_cast<uint32_t>(static_cast<int8_t>(verdicts[i].view)) << 24;
                const uint32_t fresh = weld.used;
                welded[i] = weld.enter(static_cast<int32_t>(static_cast<uint32_t>(spot(px[i])) ^ view), spot(py[i]));
                if (weld.used != fresh) known[welded[i]].known = 0;
            }

    // The change of the vertex's projected position; 1 when its depth was raised to the near limit.
    auto displace = [&](uint32_t i, float *out_x, float *out_y) {
        const FgVertexVerdict &verdict = verdicts[i];
        const FgPrim &prim = list->items[i / 3];
        const FgVec3 &cam = prim.cam[i % 3];
        const double b[3] = {cam.x, cam.y, cam.z}, h = prim.h[i % 3];
        double p[3];
        if (verdict.kind == k_fg_vertex_object) {
            const double a[3] = {verdict.x, verdict.y, verdict.z};
            for (int k = 0; k < 3; ++k) p[k] = a[k] + phase * (b[k] - a[k]);
        } else {
            const uint32_t v = verdict.view;
            if (v >= fit->views || v >= 4) return 0;
            // Back to the first frame, then forward along the interpolated motion.
            double d[3], a[3];
            d[0] = b[0] - fit->view[v].t_x, d[1] = b[1] - fit->view[v].t_y, d[2] = b[2] - fit->view[v].t_z;
            for (int k = 0; k < 3; ++k) a[k] = r[v][k] * d[0] + r[v][3 + k] * d[1] + r[v][6 + k] * d[2];
            for (int k = 0; k < 3; ++k)
                p[k] = rp[v][k * 3] * a[0] + rp[v][k * 3 + 1] * a[1] + rp[v][k * 3 + 2] * a[2] + tp[v][k];
        }
        if (!(b[2] >= 1)) return 0;
        const double near = std::fmax(0.25 * b[2], 16.0);
        int raised = 0;
        if (p[2] < near) p[2] = near, raised = 1;
        // h p.x / p.z - h b.x / b.z and the same for y, x in the low lane: two divisions instead of four.
        const __m128d moved = _mm_div_pd(_mm_set_pd(h * p[1], h * p[0]), _mm_set1_pd(p[2]));
        const __m128d seen = _mm_div_pd(_mm_set_pd(h * b[1], h * b[0]), _mm_set1_pd(b[2]));
        const __m128d d = _mm_sub_pd(moved, seen);
        *out_x = static_cast<float>(_mm_cvtsd_f64(d));
        *out_y = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(d, d)));
        return raised;
    };
    uint32_t clamped = 0, neighbours = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const FgVertexVerdict &verdict = verdicts[i];
        neighbours += verdict.kind == k_fg_vertex_neighbour;
        if (!placed(verdict.kind)) continue;
        if (verdict.kind != k_fg_vertex_camera || !welding) {
            clamped += displace(i, &dx[i], &dy[i]);
            continue;
        }
        const FgPrim &prim = list->items[i / 3];
        const FgVec3 &cam = prim.cam[i % 3];
        const uint32_t bits[4] = {bits_of(cam.x), bits_of(cam.y), bits_of(cam.z), bits_of(prim.h[i % 3])};
        Displaced &k = known[welded[i]];
        if (k.known && k.view == verdict.view && std::memcmp(k.bits, bits, sizeof bits) == 0) {
            dx[i] = k.dx, dy[i] = k.dy;
            clamped += k.clamped;
            continue;
        }
        const int raised = displace(i, &dx[i], &dy[i]);
        clamped += raised;
        if (!k.known) {
            std::memcpy(k.bits, bits, sizeof bits);
            k.view = verdict.view, k.clamped = uint8_t(raised), k.known = 1;
            k.dx = dx[i], k.dy = dy[i];
        }
    }

    uint32_t guessed = 0;
    if (neighbours) {
        Buffer<uint8_t> resolved = allocate<uint8_t>(n, true);
        if (resolved) resolve_on_edges(list, verdicts, px, py, dx.get(), dy.get(), resolved.get());
        SpotTable averages;
        if (averages.init(uint64_t{2} * neighbours, neighbours)) {
            for (uint32_t t = 0; t < list->count; ++t) {
                const uint32_t base = t * 3;
                double ax = 0, ay = 0;
                int count = 0;
                for (int k = 0; k < 3; ++k)
                    if (placed(verdicts[base + k].kind) && !std::isnan(dx[base + k]))
                        ax += dx[base + k], ay += dy[base + k], ++count;
                if (!count) continue;
                ax /= count, ay /= count;
                double spread = 0;
                for (int k = 0; k < 3; ++k)
                    if (placed(verdicts[base + k].kind) && !std::isnan(dx[base + k])) {
                        const double ex = dx[base + k] - ax, ey = dy[base + k] - ay;
                        spread = std::fmax(spread, ex * ex + ey * ey);
                    }
                for (int k = 0; k < 3; ++k) {
                    const uint32_t i = base + k;
                    if (verdicts[i].kind != k_fg_vertex_neighbour || (resolved && resolved[i])) continue;
                    guessed += spread > 1;
                    averages.add(spot(px[i]), spot(py[i]), static_cast<float>(ax), static_cast<float>(ay));
                }
            }
            for (uint32_t i = 0; i < n; ++i) {
                if (verdicts[i].kind != k_fg_vertex_neighbour || (resolved && resolved[i])) continue;
                const SpotEntry *e = averages.find(spot(px[i]), spot(py[i]));
                if (e) dx[i] = e->sx / e->count, dy[i] = e->sy / e->count;
            }
        } else {
            guessed = 0;
        }
    }

    // Vertices of one view at one spot move together, so shared edges do not crack apart.
    if (welding) {
        for (uint32_t i = 0; i < n; ++i)
            if (verdicts[i].kind != k_fg_vertex_unchanged) weld.sum(welded[i], dx[i], dy[i]);
        for (uint32_t e = 0; e < weld.used; ++e) {
            SpotEntry &spot_sum = weld.entries[e];
            spot_sum.sx /= spot_sum.count, spot_sum.sy /= spot_sum.count;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (verdicts[i].kind != k_fg_vertex_unchanged) {
                const SpotEntry &e = weld.entries[welded[i]];
                dx[i] = e.sx, dy[i] = e.sy;
            }
    }
    fit->clamped = clamped;
    fit->guessed = guessed;

    if (margins) {
        // Kept in locals: the stores could otherwise alias the fit's areas.
        FgMargins sums{};
        float area[4][4];
        for (uint32_t v = 0; v < 4; ++v)
            area[v][0] = fit->view[v].area_x1, area[v][1] = fit->view[v].area_y1, area[v][2] = fit->view[v].area_x2,
            area[v][3] = fit->view[v].area_y2;
        for (uint32_t i = 0; i < n; ++i) {
            const FgVertexVerdict &verdict = verdicts[i];
            if (verdict.view >= 128 || verdict.view >= 4 || verdict.kind == k_fg_vertex_unchanged || std::isnan(dx[i]))
                continue;
            const float *a = area[verdict.view];
            FgViewMargins &m = sums.view[verdict.view];
            const float cx = px[i], cy = py[i];
            if (a[0] + 1 >= cx) m.left = std::fmax(m.left, cx + dx[i] - a[0]);
            if (a[1] + 1 >= cy) m.top = std::fmax(m.top, cy + dy[i] - a[1]);
            if (a[2] - 1 <= cx) m.right = std::fmax(m.right, a[2] - (cx + dx[i]));
            if (a[3] - 1 <= cy) m.bottom = std::fmax(m.bottom, a[3] - (cy + dy[i]));
        }
        *margins = sums;
    }
    for (uint32_t i = 0; i < n; ++i) px[i] += dx[i], py[i] += dy[i];
}
