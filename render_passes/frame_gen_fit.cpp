// render_passes/frame_gen_fit.cpp — the camera motion between two frame lists, view by view: pairs of
// keyed vertices, a random-sample fit of the rigid motion (closed-form absolute orientation), refinement
// and acceptance, then one verdict per vertex.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "render_passes/frame_gen.h"

namespace {

struct Item {
    uint32_t key;
    float x, y, z;
    float h;
};

struct Pair {
    double a[3], b[3];
    float h;
    uint32_t item;  // index of the second list's item
    double tol2;    // squared inlier tolerance: depends on the pair alone
};

struct Motion {
    double q[4];  // w, x, y, z
    double r[9];
    double t[3];
};

// NaN orders after every number, so the order stays strict and weak.
inline int cmp_float(float a, float b) {
    if (a < b) return -1;
    if (a > b) return 1;
    if (a == b) return 0;
    const bool an = std::isnan(a), bn = std::isnan(b);
    return an == bn ? 0 : (an ? 1 : -1);
}

inline int item_cmp(const Item &a, const Item &b) {
    if (a.key != b.key) return a.key < b.key ? -1 : 1;
    if (int c = cmp_float(a.x, b.x)) return c;
    if (int c = cmp_float(a.y, b.y)) return c;
    return cmp_float(a.z, b.z);
}

inline uint32_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The keyed vertices of one view of one list.
struct Gathered {
    const FgPrimList *list = nullptr;
    const FgPrim *prims = nullptr;
    uint32_t count = 0, view_key = 0;
    std::vector<Item> items;      // sorted, exact duplicates collapsed to the first
    std::vector<uint32_t> slot;   // vertex (prim * 3 + corner) -> the item it became
};

// Keyed vertices of one view, sorted, exact duplicates collapsed to the first; each gathered vertex gets
// the index of the item it became. Duplicates are merged through a hash table before sorting, so only
// distinct vertices are sorted; a position with a NaN equals nothing and stays out of the table, where
// its copies would share one probe chain.
bool gather(const FgPrimList *list, uint32_t view_key, Gathered *out) {
    struct First {
        Item item;
        uint32_t order;  // of first appearance
    };
    std::unique_ptr<First[]> firsts;
    uint32_t distinct = 0;
    std::vector<uint32_t> table, rank;
    out->list = list, out->prims = list->items, out->count = list->count, out->view_key = view_key;
    out->items.clear();
    try {
        size_t size = 64;
        while (size < size_t{list->count} * 6) size *= 2;
        table.assign(size, UINT32_MAX);
        firsts.reset(new First[size_t{list->count} * 3]);
        out->slot.resize(size_t{list->count} * 3);
    } catch (const std::bad_alloc &) {
        out->list = nullptr;
        return false;
    }
    auto same = [](const Item &a, const Item &b) { return a.key == b.key && a.x == b.x && a.y == b.y && a.z == b.z; };
    const size_t mask = table.size() - 1;
    uint32_t *slot = out->slot.data();
    // The items of the view's previous triangle: a mesh's next triangle mostly repeats two of them.
    uint32_t recent[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
    for (uint32_t i = 0; i < list->count; ++i) {
        const FgPrim &p = list->items[i];
        if (p.view_key != view_key) continue;
        uint32_t now[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
        for (uint32_t v = 0; v < 3; ++v) {
            if (!p.key[v]) continue;
            const Item it{p.key[v], p.cam[v].x, p.cam[v].y, p.cam[v].z, p.h[v]};
            uint32_t first = distinct;
            if (std::isnan(it.x) || std::isnan(it.y) || std::isnan(it.z)) {
                firsts[distinct++] = {it, first};
            } else if (recent[0] != UINT32_MAX && same(firsts[recent[0]].item, it)) {
                first = recent[0];
            } else if (recent[1] != UINT32_MAX && same(firsts[recent[1]].item, it)) {
                first = recent[1];
            } else if (recent[2] != UINT32_MAX && same(firsts[recent[2]].item, it)) {
                first = recent[2];
            } else {
                // Adding 0 turns -0 into 0, which compares equal to it. Whole numbers have their low bits
                // clear: the high half of the product picks the slot.
                const uint64_t h =
                    (uint64_t{bits_of(it.x + 0.0f)} << 32 | bits_of(it.y + 0.0f)) * 0x9E3779B97F4A7C15u ^
                    (uint64_t{bits_of(it.z + 0.0f)} << 32 | it.key) * 0xC2B2AE3D27D4EB4Fu;
                size_t at = (h >> 32) & mask;
                while (table[at] != UINT32_MAX && !same(firsts[table[at]].item, it)) at = (at + 1) & mask;
                if (table[at] != UINT32_MAX) {
                    first = table[at];
                } else {
                    table[at] = first;
                    firsts[distinct++] = {it, first};
                }
            }
            slot[i * 3 + v] = now[v] = first;
        }
        std::memcpy(recent, now, sizeof recent);
    }
    try {
        out->items.reserve(distinct);
        rank.resize(distinct);
    } catch (const std::bad_alloc &) {
        out->list = nullptr;
        return false;
    }
    // Equal items left after merging hold a NaN; the stable sort keeps them in list order.
    std::stable_sort(firsts.get(), firsts.get() + distinct,
                     [](const First &x, const First &y) { return item_cmp(x.item, y.item) < 0; });
    for (const First &f : std::span(firsts.get(), distinct)) {
        rank[f.order] = static_cast<uint32_t>(out->items.size());
        out->items.push_back(f.item);
    }
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->items[i].view_key == view_key)
            for (uint32_t v = 0; v < 3; ++v)
                if (list->items[i].key[v]) slot[i * 3 + v] = rank[slot[i * 3 + v]];
    return true;
}

double dist(const double a[3], const float bx, const float by, const float bz) {
    const double dx = a[0] - bx, dy = a[1] - by, dz = a[2] - bz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The eigenvector of the largest eigenvalue of a symmetric 4x4 matrix (cyclic Jacobi).
void largest_eigenvector(double n[4][4], double out[4]) {
    double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0;
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 4; ++q) off += n[p][q] * n[p][q];
        if (off < 1e-30) break;
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 4; ++q) {
                if (std::fabs(n[p][q]) < 1e-300) continue;
                const double theta = (n[q][q] - n[p][p]) / (2 * n[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int r = 0; r < 4; ++r) {
                    const double rp = n[r][p], rq = n[r][q];
                    n[r][p] = c * rp - s * rq;
                    n[r][q] = s * rp + c * rq;
                }
                for (int r = 0; r < 4; ++r) {
                    const double pr = n[p][r], qr = n[q][r];
                    n[p][r] = c * pr - s * qr;
                    n[q][r] = s * pr + c * qr;
                }
                for (int r = 0; r < 4; ++r) {
                    const double rp = v[r][p], rq = v[r][q];
                    v[r][p] = c * rp - s * rq;
                    v[r][q] = s * rp + c * rq;
                }
            }
    }
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (n[i][i] > n[best][best]) best = i;
    for (int i = 0; i < 4; ++i) out[i] = v[i][best];
}

// The rigid motion that best maps the pairs' a onto their b; false for a degenerate set.
template <typename Use>
bool solve(const Pair *pairs, uint32_t count, Use use, Motion *m) {
    double ca[3] = {}, cb[3] = {};
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!use(i)) continue;
        for (int k = 0; k < 3; ++k) ca[k] += pairs[i].a[k], cb[k] += pairs[i].b[k];
        ++n;
    }
    if (n == 0) return false;
    for (int k = 0; k < 3; ++k) ca[k] /= n, cb[k] /= n;
    double s[3][3] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (!use(i)) continue;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s[r][c] += (pairs[i].a[r] - ca[r]) * (pairs[i].b[c] - cb[c]);
    }
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1], syz = s[1][2],
                 szx = s[2][0], szy = s[2][1], szz = s[2][2];
    double nm[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                       {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                       {szx - sxz, sxy + syx, syy - sxx - szz, syz + szy},
                       {sxy - syx, szx + sxz, syz + szy, szz - sxx - syy}};
    double q[4];
    largest_eigenvector(nm, q);
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(len > 0)) return false;
    for (double &c : q) c /= len;
    if (q[0] < 0)
        for (double &c : q) c = -c;
    std::memcpy(m->q, q, sizeof q);
    fg_q_to_m(q[0], q[1], q[2], q[3], m->r);
    for (int k = 0; k < 3; ++k)
        m->t[k] = cb[k] - (m->r[k * 3] * ca[0] + m->r[k * 3 + 1] * ca[1] + m->r[k * 3 + 2] * ca[2]);
    return true;
}

// The 3D error that projects to about inlier_px pixels.
double inlier_tolerance2(const double b[3], float h, float inlier_px) {
    const double tol = inlier_px * std::max(std::fabs(b[2]), 1.0) / std::max(double(h), 1.0);
    return tol * tol;
}

bool is_inlier(const Motion &m, const Pair &p) {
    double d2 = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = m.r[k * 3] * p.a[0] + m.r[k * 3 + 1] * p.a[1] + m.r[k * 3 + 2] * p.a[2] + m.t[k] - p.b[k];
        d2 += d * d;
    }
    return p.tol2 > d2;
}

// The model's inliers flagged; *changed tells whether any flag differs from before.
uint32_t mark_inliers(const Motion &m, const std::vector<Pair> &pairs, std::vector<uint8_t> *flags, bool *changed) {
    uint32_t n = 0;
    uint8_t differ = 0;
    uint8_t *f = flags->data();
    for (size_t i = 0; i < pairs.size(); ++i) {
        const uint8_t in = is_inlier(m, pairs[i]);
        differ |= f[i] ^ in;
        f[i] = in;
        n += in;
    }
    *changed = differ != 0;
    return n;
}

// A sampled model's inliers, counted only while it can still have more than `beat`.
uint32_t count_inliers(const Motion &m, const std::vector<Pair> &pairs, uint32_t beat) {
    const uint32_t n = static_cast<uint32_t>(pairs.size());
    uint32_t in = 0;
    for (uint32_t i = 0; i < n; ++i) {
        in += is_inlier(m, pairs[i]);
        if (in + (n - 1 - i) <= beat) break;
    }
    return in;
}

double median_depth(const std::vector<Item> &items) {
    if (items.empty()) return 0;
    float lo = items[0].z, hi = items[0].z;
    for (const Item &it : items) lo = std::min(lo, it.z), hi = std::max(hi, it.z);
    if (!(lo < hi)) return lo;
    uint32_t bins[64] = {};
    for (const Item &it : items) {
        const double f = (double(it.z) - lo) / (double(hi) - lo) * 63.999;
        bins[std::clamp(static_cast<int>(f), 0, 63)]++;
    }
    uint64_t running = 0;
    int b = 0;
    for (; b < 64; ++b) {
        running += bins[b];
        if (running * 2 >= items.size()) break;
    }
    return lo + (b + 0.5) * (double(hi) - lo) / 64;
}

constexpr uint32_t k_no_pair = UINT32_MAX;

struct ViewResult {
    const Gathered *b = nullptr;  // the second list's
    std::vector<Pair> pairs;      // in item order
    std::vector<uint8_t> inlier;
    std::vector<uint32_t> pair_of;  // item -> the first pair among the items that compare equal to it
};

// What a binary search of each item's (key, position) in the pair list finds, for every item at once.
void index_pairs(ViewResult *r) {
    const std::vector<Item> &items = r->b->items;
    uint32_t p = 0;
    const uint32_t n = static_cast<uint32_t>(r->pairs.size());
    for (uint32_t s = 0, e; s < items.size(); s = e) {
        for (e = s + 1; e < items.size() && item_cmp(items[e - 1], items[e]) == 0;) ++e;
        while (p < n && r->pairs[p].item < s) ++p;
        const uint32_t first = p < n && r->pairs[p].item < e ? p : k_no_pair;
        for (uint32_t i = s; i < e; ++i) r->pair_of[i] = first;
    }
}

void fit_view(const Gathered *first, const Gathered *second, const FgFitParams *p, FgViewFit *v, ViewResult *out) {
    if (!first || !second) {
        v->message = "out of memory";
        return;
    }
    const std::vector<Item> &a = first->items, &b = second->items;
    out->b = second;
    v->items = static_cast<uint32_t>(b.size());
    std::vector<Pair> &pairs = out->pairs;
    try {
        pairs.reserve(b.size() + 1);
        out->inlier.assign(b.size() + 1, 0);
        out->pair_of.resize(b.size() + 1);
    } catch (const std::bad_alloc &) {
        v->message = "out of memory";
        return;
    }
    // A pair needs one clearly nearest instance of its model vertex in the first frame. Both lists are
    // sorted by key, so the first item of each key is found walking along.
    auto lo = a.begin();
    for (uint32_t i = 0; i < b.size(); ++i) {
        const Item &bi = b[i];
        while (lo != a.end() && lo->key < bi.key) ++lo;
        double best = INFINITY, second_best = INFINITY;
        const Item *candidate = nullptr;
        for (auto it = lo; it != a.end() && it->key == bi.key; ++it) {
            const double pos[3] = {it->x, it->y, it->z};
            const double d = dist(pos, bi.x, bi.y, bi.z);
            if (d < best) {
                second_best = best;
                best = d;
                candidate = &*it;
            } else if (d < second_best) {
                second_best = d;
            }
        }
        if (!candidate || !(best <= 0.5 * second_best || second_best == INFINITY)) continue;
        Pair pair{{candidate->x, candidate->y, candidate->z}, {bi.x, bi.y, bi.z}, bi.h, i, 0};
        pair.tol2 = inlier_tolerance2(pair.b, pair.h, p->inlier_px);
        pairs.push_back(pair);
    }
    const uint32_t n = static_cast<uint32_t>(pairs.size());
    v->pairs = n;
    if (static_cast<int64_t>(n) < p->min_pairs) {
        v->message = "few pairs";
        return;
    }

    Motion best{}, model{};
    uint32_t best_inliers = 0;
    uint32_t state = n ^ 0x9E3779B9u;
    // Only a strictly better model is kept, so sampling ends once every pair is an inlier.
    for (int32_t it = 0; it < p->iterations && best_inliers < n; ++it) {
        uint32_t idx[3];
        for (uint32_t &k : idx) {
            state = state * 1664525u + 1013904223u;
            k = (state >> 8) % n;
        }
        if (idx[0] == idx[1] || idx[0] == idx[2] || idx[1] == idx[2]) continue;
        // The sample in pair order, so its sums run as they would over the whole list.
        std::sort(idx, idx + 3);
        const Pair sample[3] = {pairs[idx[0]], pairs[idx[1]], pairs[idx[2]]};
        if (!solve(sample, 3, [](uint32_t) { return true; }, &model)) continue;
        const uint32_t inliers = count_inliers(model, pairs, best_inliers);
        if (inliers > best_inliers) best_inliers = inliers, best = model;
    }
    if (best_inliers <= 2) {
        v->message = "no consistent camera";
        return;
    }
    std::vector<uint8_t> &flags = out->inlier;
    // A round that marks the inliers of the round before would solve to the same model, which marks them
    // again: the refinement has settled.
    bool changed = true;
    for (int round = 0; round < 2 && changed; ++round) {
        const uint32_t marked = mark_inliers(best, pairs, &flags, &changed);
        if (round == 0) changed = true;
        if (changed && marked > 2) solve(pairs.data(), n, [&](uint32_t i) { return flags[i] != 0; }, &best);
        if (!changed) v->inliers = marked;
    }
    if (changed) v->inliers = mark_inliers(best, pairs, &flags, &changed);
    v->q_w = best.q[0], v->q_x = best.q[1], v->q_y = best.q[2], v->q_z = best.q[3];
    v->t_x = best.t[0], v->t_y = best.t[1], v->t_z = best.t[2];

    const double median = median_depth(b);
    const double shift = std::sqrt(best.t[0] * best.t[0] + best.t[1] * best.t[1] + best.t[2] * best.t[2]);
    if (static_cast<float>(v->inliers) < static_cast<float>(n) * p->min_inlier_ratio ||
        static_cast<int64_t>(v->inliers) < p->min_pairs)
        v->message = "few inliers";
    else if (2 * std::acos(std::min(std::fabs(best.q[0]), 1.0)) > p->max_angle)
        v->message = "camera turned too far";
    else if (median > 0 && shift > p->max_shift * median)
        v->message = "camera moved too far";
    else
        v->ok = 1;
    if (v->ok) index_pairs(out);
}

}  // namespace

struct FgFitShare {
    Gathered kept[8];  // two lists of up to four views
};

namespace {

// The view's gathered vertices of a list, kept in the share when there is one; null when memory ran out.
const Gathered *gathered(FgFitShare *share, Gathered *local, const FgPrimList *list, const FgPrimList *other,
                         uint32_t view_key) {
    if (!share) return gather(list, view_key, local) ? local : nullptr;
    Gathered *spare = nullptr;
    for (Gathered &g : share->kept) {
        if (g.list == list && g.prims == list->items && g.count == list->count && g.view_key == view_key) return &g;
        if (!spare && g.list != list && g.list != other) spare = &g;
    }
    if (!spare) return gather(list, view_key, local) ? local : nullptr;
    return gather(list, view_key, spare) ? spare : nullptr;
}

}  // namespace

FgFitShare *fg_fit_share_new(void) { return new (std::nothrow) FgFitShare; }
void fg_fit_share_free(FgFitShare *share) { delete share; }
void fg_fit_share_forget(FgFitShare *share, const FgPrimList *list) {
    if (!share) return;
    for (Gathered &g : share->kept)
        if (!list || g.list == list) g.list = nullptr;
}

void fg_q_to_m(double w, double x, double y, double z, double m[9]) {
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - w * z), m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y), m[7] = 2 * (y * z + w * x), m[8] = 1 - 2 * (x * x + y * y);
}

void fg_cam_defaults(FgFitParams *p) { *p = FgFitParams{64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f}; }

int fg_cam_fit(const FgPrimList *first, const FgPrimList *second, const FgFitParams *p, FgCameraFit *fit,
               FgVertexVerdict *verdicts) {
    return fg_cam_fit_shared(first, second, p, fit, verdicts, nullptr);
}

int fg_cam_fit_shared(const FgPrimList *first, const FgPrimList *second, const FgFitParams *p, FgCameraFit *fit,
                      FgVertexVerdict *verdicts, FgFitShare *share) {
    *fit = FgCameraFit{};
    const uint32_t count = second ? second->count : 0;
    fit->prims = count;
    for (uint32_t i = 0; i < count * 3; ++i) verdicts[i] = FgVertexVerdict{0, k_fg_no_view, 0, 0, 0, 0};
    auto fail = [&](const char *message) {
        fit->ok = 0;
        fit->message = message;
        for (uint32_t i = 0; i < count * 3; ++i) verdicts[i].kind = k_fg_vertex_unchanged;
        return 0;
    };
    if (count == 0) return fail("no projections");

    uint32_t view_prims[4] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const FgPrim &prim = second->items[i];
        if (!prim.key[0] && !prim.key[1] && !prim.key[2]) continue;
        uint32_t v = 0;
        while (v < fit->views && fit->view[v].key != prim.view_key) ++v;
        if (v == fit->views) {
            if (fit->views == 4) return fail("too many views");
            FgViewFit &view = fit->view[fit->views++];
            view.key = prim.view_key;
            view.area_x1 = prim.area[0], view.area_y1 = prim.area[1];
            view.area_x2 = prim.area[2], view.area_y2 = prim.area[3];
        }
        ++view_prims[v];
    }
    if (fit->views == 0) return fail("no projections");

    for (uint32_t v = 0; v < fit->views; ++v) {
        FgViewFit &view = fit->view[v];
        ViewResult result;
        Gathered local_a, local_b;
        const Gathered *a = gathered(share, &local_a, first, second, view.key);
        const Gathered *b = a ? gathered(share, &local_b, second, first, view.key) : nullptr;
        fit_view(a, b, p, &view, &result);
        if (!view.ok) {
            // A small view that cannot be fitted stays as drawn; a large one makes the frame unsafe.
            if (static_cast<int64_t>(view_prims[v]) >= p->min_pairs) return fail(view.message);
            continue;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const FgPrim &prim = second->items[i];
            if (prim.view_key != view.key) continue;
            for (int k = 0; k < 3; ++k) {
                if (!prim.key[k]) continue;
                FgVertexVerdict &verdict = verdicts[i * 3 + k];
                verdict.view = static_cast<uint8_t>(v);
                verdict.kind = k_fg_vertex_camera;
                const uint32_t pair = result.pair_of[result.b->slot[i * 3 + k]];
                if (pair == k_no_pair) {
                    verdict.paired = 0;
                    continue;
                }
                verdict.paired = 1;
                if (result.inlier[pair]) continue;
                const Pair *it = &result.pairs[pair];
                const double dx = it->a[0] - it->b[0], dy = it->a[1] - it->b[1], dz = it->a[2] - it->b[2];
                // Matched but not following the camera: an object with its own motion.
                if (std::sqrt(dx * dx + dy * dy + dz * dz) < std::fabs(it->b[2]) * p->object_tol + 1) {
                    verdict.kind = k_fg_vertex_object;
                    verdict.x = static_cast<float>(it->a[0]);
                    verdict.y = static_cast<float>(it->a[1]);
                    verdict.z = static_cast<float>(it->a[2]);
                }
            }
        }
    }
    fit->ok = 1;

    for (uint32_t i = 0; i < count; ++i) {
        FgVertexVerdict *tri = verdicts + i * 3;
        const FgPrim &prim = second->items[i];
        if (tri[0].kind == k_fg_vertex_object || tri[1].kind == k_fg_vertex_object ||
            tri[2].kind == k_fg_vertex_object)
            for (int k = 0; k < 3; ++k)
                if (tri[k].kind == k_fg_vertex_camera && !tri[k].paired) tri[k].kind = k_fg_vertex_neighbour;
        int unchanged = 0;
        for (int k = 0; k < 3; ++k) unchanged += tri[k].kind == k_fg_vertex_unchanged;
        if (unchanged == 1 || unchanged == 2) {
            uint8_t view = k_fg_no_view;
            for (int k = 2; k >= 0 && view == k_fg_no_view; --k)
                if (tri[k].view < 128) view = tri[k].view;
            for (int k = 0; k < 3; ++k)
                if (tri[k].kind == k_fg_vertex_unchanged && !prim.key[k]) {
                    tri[k].kind = k_fg_vertex_neighbour;
                    tri[k].view = view;
                }
        }
    }
    uint32_t kinds[4] = {};  // counted here: the verdicts' bytes could alias the fit record's counters
    for (uint32_t i = 0; i < count * 3; ++i) ++kinds[verdicts[i].kind & 3];
    fit->place_camera = kinds[k_fg_vertex_camera], fit->place_object = kinds[k_fg_vertex_object];
    fit->place_neighbour = kinds[k_fg_vertex_neighbour], fit->place_unchanged = kinds[k_fg_vertex_unchanged];
    return 1;
}
