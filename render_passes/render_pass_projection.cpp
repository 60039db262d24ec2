// render_passes/render_pass_projection.cpp
#include "render_passes/render_pass_projection.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "gte/gte.h"

namespace {

// Records the perspective projections of a real frame, pairs them with those of the frame before,
// and swaps in blended matrices when a render pass issues them again. Capture begin installs the
// hook, psx_projection_command appends records, and capture end pairs them and builds the lookup
// index. Replay begin installs the same hook again, which now searches that index and rewrites the
// GTE control registers. One history is served at a time, through s_active, and capture has to end
// before a replay can find anything in the index.
constexpr uint32_t k_max_capacity = 262144;
constexpr double k_max_blend_angle = 1.2;  // radians

using KeyIndex = std::vector<std::pair<uint64_t, uint32_t>>;  // sorted by key, then record

}  // namespace

struct ProjectionHistory {
    ProjectionHistory *next = nullptr;
    uint32_t capacity = 0;
    std::vector<Projection> current, previous;
    KeyIndex index;
    // One flag per record, over previous while pairing and over current while replaying. Each use
    // sizes and clears it again.
    std::vector<uint8_t> used;
    ProjectionStats stats{};
    uint8_t capturing = 0, replaying = 0, previous_valid = 0;
    double phase = 1.0;
};

namespace {

ProjectionHistory *s_histories;
ProjectionHistory *s_active;  // the history the hook serves

void activate(ProjectionHistory *h) {
    s_active = h;
    g_psx_projection_command = psx_projection_command;
}

void deactivate(ProjectionHistory *h) {
    if (s_active != h) return;
    s_active = nullptr;
    g_psx_projection_command = nullptr;
}

// One multiply step per value. Different inputs can still collide, so a key match is confirmed
// with same_input.
uint64_t mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 0x100000001b3ull; }

bool is_rtpt(uint32_t command) { return (command & 0x3F) == 0x30; }

int16_t low(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFu); }
int16_t high(uint32_t v) { return static_cast<int16_t>(v >> 16); }
// The casts through uint16_t stop a negative low half from spreading its sign into the upper one:
// pack(-1, 2) is 0x0002FFFF.
uint32_t pack(int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; }

Projection record_of(const CPUState *cpu, uint32_t command) {
    // Zeroed, so the four vector words a single-vector command leaves unset compare equal in
    // same_input.
    Projection r{};
    // Masked to a physical address, so the same return address seen through another segment gives
    // the same site.
    r.site = cpu->gpr[31] & 0x1FFFFFFFu;
    r.command = command;
    const int vectors = is_rtpt(command) ? 6 : 2;
    for (int i = 0; i < vectors; ++i) r.vectors[i] = cpu->gte_data[i];
    const uint32_t *c = cpu->gte_ctrl;
    const int16_t m[9] = {low(c[0]), high(c[0]), low(c[1]), high(c[1]), low(c[2]),
                          high(c[2]), low(c[3]), high(c[3]), low(c[4])};
    std::copy(m, m + 9, r.current.m);
    for (int i = 0; i < 3; ++i) r.current.t[i] = static_cast<int32_t>(c[5 + i]);
    // The matrix stays out of the key, since an object that moved must still find its record from
    // the previous frame.
    uint64_t key = mix(mix(0x14650fb0739d0383ull, r.site), r.command);
    for (int i = 0; i < vectors; ++i) key = mix(key, r.vectors[i]);
    r.key = key;
    return r;
}

bool same_matrix(const MotionMatrix &a, const MotionMatrix &b) {
    return std::equal(a.m, a.m + 9, b.m) && std::equal(a.t, a.t + 3, b.t);
}

bool same_input(const Projection &a, const Projection &b) {
    return a.site == b.site && a.command == b.command && std::equal(a.vectors, a.vectors + 6, b.vectors);
}

void build_index(const std::vector<Projection> &records, KeyIndex *index) {
    index->clear();
    for (uint32_t i = 0; i < records.size(); ++i) index->emplace_back(records[i].key, i);
    std::sort(index->begin(), index->end());
}

// Entries are sorted by key and then record, so the pairs (key, 0) and (key, UINT32_MAX) bracket
// the records sharing a key, in capture order.
std::pair<KeyIndex::const_iterator, KeyIndex::const_iterator> lookup(const KeyIndex &index, uint64_t key) {
    auto lo = std::lower_bound(index.begin(), index.end(), std::make_pair(key, uint32_t{0}));
    auto hi = std::upper_bound(index.begin(), index.end(), std::make_pair(key, UINT32_MAX));
    return {lo, hi};
}

// Squared distance, with rotation differences divided by 16 first. A translation off by 3 on one
// axis and one rotation element off by 32 score 9 + 4 = 13.
double score(const MotionMatrix &a, const MotionMatrix &b) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = double(a.t[i]) - b.t[i];
        s += d * d;
    }
    for (int i = 0; i < 9; ++i) {
        const double d = (double(a.m[i]) - b.m[i]) / 16;
        s += d * d;
    }
    return s;
}

// Works through the current records in capture order and gives each the nearest unused previous
// record with the same input. An earlier record can therefore take the candidate a later one would
// have scored better with, and ties go to the lower record number.
void pair_with_previous(ProjectionHistory *h, uint32_t frames, double max_jump) {
    KeyIndex previous_index;
    build_index(h->previous, &previous_index);
    h->used.assign(h->previous.size(), 0);
    for (Projection &r : h->current) {
        auto [lo, hi] = lookup(previous_index, r.key);
        int64_t best = -1;
        double best_score = 0;
        for (auto it = lo; it != hi; ++it) {
            const Projection &p = h->previous[it->second];
            if (h->used[it->second] || !same_input(p, r)) continue;
            const double s = score(p.current, r.current);
            if (best < 0 || s < best_score) best = it->second, best_score = s;
        }
        if (best < 0) {
            ++h->stats.unmatched;
            continue;
        }
        h->used[best] = 1;
        r.previous = h->previous[best].current;
        bool ok = true;
        // The limit grows with the frames between captures: max_jump 100 over 2 frames accepts a
        // change of 200 on an axis and refuses 201.
        for (int i = 0; i < 3; ++i)
            if (std::abs(double(r.current.t[i]) - r.previous.t[i]) > frames * max_jump) ok = false;
        MotionMatrix probe;
        // A trial blend at the midpoint tells whether the rotations lie close enough together; its
        // result is dropped.
        if (ok && !psx_motion_blend_matrix(&r.previous, &r.current, &probe, 0.5, k_max_blend_angle)) ok = false;
        r.blend = ok;
        if (!ok) {
            // The previous record stays used, and with blend at 0 the replay leaves this
            // projection as the guest issued it.
            ++h->stats.rejected;
            continue;
        }
        ++h->stats.kept;
        if (!same_matrix(r.previous, r.current)) ++h->stats.changed;
    }
}

}  // namespace

ProjectionHistory *psx_projection_create(uint32_t capacity) {
    if (capacity < 1 || capacity > k_max_capacity) return nullptr;
    ProjectionHistory *h = new (std::nothrow) ProjectionHistory;
    if (!h) return nullptr;
    try {
        // Both lists are reserved because capture begin swaps them. Together with the capacity
        // test in the hook, this keeps appending from allocating in the middle of a frame.
        h->current.reserve(capacity);
        h->previous.reserve(capacity);
        h->index.reserve(capacity);
        h->used.reserve(capacity);
    } catch (const std::bad_alloc &) {
        delete h;
        return nullptr;
    }
    h->capacity = capacity;
    h->next = s_histories;
    s_histories = h;
    return h;
}

void psx_projection_destroy(ProjectionHistory *history) {
    if (!history) return;
    // Takes the hook away first, so that s_active cannot point at freed memory.
    psx_projection_invalidate(history);
    for (ProjectionHistory **link = &s_histories; *link; link = &(*link)->next)
        if (*link == history) {
            *link = history->next;
            break;
        }
    delete history;
}

void psx_projection_invalidate(ProjectionHistory *h) {
    if (!h) return;
    deactivate(h);
    h->current.clear();
    h->previous.clear();
    h->index.clear();
    h->used.clear();
    h->previous_valid = 0;
    h->stats = ProjectionStats{};
    h->capturing = 0;
}

void psx_projection_capture_begin(ProjectionHistory *h) {
    if (!h || g_psx_render_pass_active) return;
    // The last capture becomes the previous one, and the older list is cleared and refilled in its
    // existing storage.
    std::swap(h->current, h->previous);
    h->current.clear();
    h->capturing = 1;
    h->stats = ProjectionStats{};
    activate(h);
}

void psx_projection_capture_end(ProjectionHistory *h, uint32_t frames, double max_jump) {
    if (!h) return;
    h->capturing = 0;
    deactivate(h);
    h->stats.captured = static_cast<uint32_t>(h->current.size());
    h->index.clear();
    const bool overflow = h->stats.overflow != 0;
    // An overflowed capture is incomplete, so it is neither paired here nor used as the previous
    // frame of the next capture. A gap outside 1..8 frames also leaves the records unpaired.
    if (!h->previous_valid || frames < 1 || frames > 8 || overflow)
        h->stats.unmatched = h->stats.captured;
    else
        pair_with_previous(h, frames, max_jump);
    h->previous_valid = !overflow && !h->current.empty();
    build_index(h->current, &h->index);
}

void psx_projection_replay_begin(ProjectionHistory *h, uint32_t phase) {
    if (!h || !g_psx_render_pass_active) return;
    h->replaying = 1;
    h->capturing = 0;
    h->used.assign(h->current.size(), 0);
    h->stats.replayed = 0;
    // Phase 32768 becomes weight 0.5; values past 65536 count as the current frame, weight 1.
    h->phase = std::min<uint32_t>(phase, 65536) / 65536.0;
    activate(h);
}

void psx_projection_replay_end(ProjectionHistory *h) {
    if (!h) return;
    h->replaying = 0;
    deactivate(h);
}

void psx_projection_stats(const ProjectionHistory *h, ProjectionStats *out) {
    if (!out) return;
    *out = h ? h->stats : ProjectionStats{};
}

void psx_projection_reset_session(void) {
    for (ProjectionHistory *h = s_histories; h; h = h->next) psx_projection_invalidate(h);
    s_active = nullptr;
    g_psx_projection_command = nullptr;
}

// Returns 0 when the registers stay as the guest set them and 1 after writing a blend. During
// capture it records and returns 0, so the real frame is projected with its own matrices.
int psx_projection_command(CPUState *cpu, uint32_t command) {
    ProjectionHistory *h = s_active;
    const uint32_t op = command & 0x3F;
    if (!h || (op != 0x01 && op != 0x30)) return 0;
    if (h->replaying && !g_psx_render_pass_active) {
        // The pass ended without a replay end.
        deactivate(h);
        h->replaying = 0;
        return 0;
    }
    const Projection r = record_of(cpu, command);
    if (h->capturing && !g_psx_render_pass_active) {
        if (h->current.size() >= h->capacity)
            ++h->stats.overflow;
        else
            h->current.push_back(r);
        return 0;
    }
    if (!h->replaying || !g_psx_render_pass_active) return 0;
    auto [lo, hi] = lookup(h->index, r.key);
    const Projection *match = nullptr;
    for (auto it = lo; it != hi; ++it) {
        const Projection &p = h->current[it->second];
        // The live matrix must equal the recorded one as well, since a blend made for another
        // object would misplace this one. Marking the record used lets identical projections take
        // successive records.
        if (h->used[it->second] || !same_input(p, r) || !same_matrix(p.current, r.current)) continue;
        h->used[it->second] = 1;
        match = &p;
        break;
    }
    if (!match || !match->blend || same_matrix(match->previous, match->current)) return 0;
    MotionMatrix m;
    psx_motion_blend_matrix(&match->previous, &match->current, &m, h->phase, k_max_blend_angle);
    uint32_t *c = cpu->gte_ctrl;
    c[0] = pack(m.m[0], m.m[1]);
    c[1] = pack(m.m[2], m.m[3]);
    c[2] = pack(m.m[4], m.m[5]);
    c[3] = pack(m.m[6], m.m[7]);
    // Element 8 has a control register to itself and is written sign-extended.
    c[4] = static_cast<uint32_t>(int32_t{m.m[8]});
    for (int i = 0; i < 3; ++i) c[5 + i] = static_cast<uint32_t>(m.t[i]);
    ++h->stats.replayed;
    return 1;
}
