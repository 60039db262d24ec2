// render_passes/render_pass_motion.cpp
#include "render_passes/render_pass_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "mods/mod_runtime.h"

namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr double k_two_pi = 2 * k_pi;

// The cast to int16_t restores the sign: the halfword 0xFFFF reads as -1, not 65535.
int32_t half(uint32_t address) { return static_cast<int16_t>(psx_mod_read_half(address)); }
int32_t word(uint32_t address) { return static_cast<int32_t>(psx_mod_read_word(address)); }
void put_half(uint32_t address, int32_t v) { psx_mod_write_half(address, static_cast<uint32_t>(v) & 0xFFFFu); }
void put_word(uint32_t address, int32_t v) { psx_mod_write_word(address, static_cast<uint32_t>(v)); }

// Clamping comes before the cast because converting a double outside the int32_t range is
// undefined. Halves round away from zero.
int32_t round_i32(double v) {
    return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}
int32_t lerp_i32(int32_t from, int32_t to, double x) {
    // The difference is taken in double, since two far-apart int32_t values could overflow. From
    // 10 to 20 at 0.25 gives 12.5, which rounds to 13.
    return round_i32((static_cast<double>(to) - from) * x + from);
}

// ---- Rotations (nine elements, 1.0 = 4096).

bool orthonormal(const int32_t m[9]) {
    // Each row may differ from unit length by 4 percent: 163.84 is 0.04 * 4096. This leaves room
    // for the rounding of fixed-point elements.
    for (int r = 0; r < 3; ++r) {
        const double len = std::sqrt(double(m[r * 3]) * m[r * 3] + double(m[r * 3 + 1]) * m[r * 3 + 1] +
                                     double(m[r * 3 + 2]) * m[r * 3 + 2]);
        if (std::fabs(len - 4096) > 163.84) return false;
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const double dot = double(m[a * 3]) * m[b * 3] + double(m[a * 3 + 1]) * m[b * 3 + 1] +
                               double(m[a * 3 + 2]) * m[b * 3 + 2];
            // The dot product of two rows carries the scale twice, so the same 4 percent tolerance
            // becomes 0.04 * 4096 * 4096.
            if (std::fabs(dot) > 671088.64) return false;
        }
    return true;
}

// A negative determinant means the matrix mirrors as well as turns, which a quaternion cannot
// express. Only the sign matters, so the fixed-point scale is left in.
bool improper(const int32_t m[9]) {
    const double det = double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
                       double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
                       double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]);
    return det < 0;
}

// Makes an improper rotation proper by negating its third row.
void make_proper(int32_t m[9]) {
    // Negating one row flips the sign of the determinant, and doing it twice restores the matrix.
    // blend_rotation relies on that to put the mirroring back after the blend.
    for (int i = 6; i < 9; ++i) m[i] = -m[i];
}

// Unit quaternion (w, x, y, z): the trace method with the largest-diagonal fallback.
void to_quaternion(const int32_t e[9], double q[4]) {
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = e[i] / 4096.0;
    const double trace = m[0] + m[4] + m[8];
    // Each branch divides by s, so the largest component is the one taken from the square root.
    // That keeps s away from zero, where the division would magnify rounding errors.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1) * 2;
        q[0] = s / 4, q[1] = (m[7] - m[5]) / s, q[2] = (m[2] - m[6]) / s, q[3] = (m[3] - m[1]) / s;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double s = std::sqrt(1 + m[0] - m[4] - m[8]) * 2;
        q[0] = (m[7] - m[5]) / s, q[1] = s / 4, q[2] = (m[1] + m[3]) / s, q[3] = (m[2] + m[6]) / s;
    } else if (m[4] > m[8]) {
        const double s = std::sqrt(1 + m[4] - m[0] - m[8]) * 2;
        q[0] = (m[2] - m[6]) / s, q[1] = (m[1] + m[3]) / s, q[2] = s / 4, q[3] = (m[5] + m[7]) / s;
    } else {
        const double s = std::sqrt(1 + m[8] - m[0] - m[4]) * 2;
        q[0] = (m[3] - m[1]) / s, q[1] = (m[2] + m[6]) / s, q[2] = (m[5] + m[7]) / s, q[3] = s / 4;
    }
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (n > 0)
        for (int i = 0; i < 4; ++i) q[i] /= n;
}

// The cosine of half the angle between the two rotations. Its sign carries no meaning, because a
// quaternion and its negative stand for the same rotation; callers take the absolute value.
double quaternion_dot(const int32_t p[9], const int32_t q[9]) {
    double a[4], b[4];
    to_quaternion(p, a);
    to_quaternion(q, b);
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Elements are stored as signed halfwords, so the result is clamped to that range before the cast.
int32_t element_of(double v) { return static_cast<int32_t>(std::clamp(std::round(v * 4096), -32768.0, 32767.0)); }

void from_quaternion(const double q[4], int32_t out[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 9; ++i) out[i] = element_of(m[i]);
}

// Widening to 64 bits keeps the subtraction from overflowing. The tolerance is 1.0 per element.
bool elements_close(const int32_t p[9], const int32_t q[9]) {
    for (int i = 0; i < 9; ++i)
        if (std::abs(int64_t{q[i]} - p[i]) > 4096) return false;
    return true;
}

// 1 with the blend of p and q at x in out; 0 with q when they cannot be blended as rotations.
int blend_rotation(const int32_t p_in[9], const int32_t q_in[9], int32_t out[9], double x, double limit) {
    // Scaled or skewed matrices have no usable quaternion, so they are blended element by element,
    // provided no element moves by more than 1.0. The angle limit plays no part on this path.
    if (!orthonormal(p_in) || !orthonormal(q_in)) {
        if (!elements_close(p_in, q_in)) {
            std::copy(q_in, q_in + 9, out);
            return 0;
        }
        for (int i = 0; i < 9; ++i) out[i] = lerp_i32(p_in[i], q_in[i], x);
        return 1;
    }
    // Working copies, because make_proper changes its argument and the refusals below must still
    // return the untouched q_in.
    int32_t p[9], q[9];
    std::copy(p_in, p_in + 9, p);
    std::copy(q_in, q_in + 9, q);
    const bool p_improper = improper(p), q_improper = improper(q);
    // No continuous turn joins a mirrored and an unmirrored matrix, so the blend gives way to q.
    if (p_improper != q_improper) {
        std::copy(q_in, q_in + 9, out);
        return 0;
    }
    if (p_improper) make_proper(p), make_proper(q);
    double a[4], b[4];
    to_quaternion(p, a);
    to_quaternion(q, b);
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // Flipping one quaternion leaves its rotation unchanged but makes the blend take the shorter
    // way round.
    if (dot < 0) {
        for (double &c : b) c = -c;
        dot = -dot;
    }
    // Plain linear weights stay in use when the angle is too small to divide by its sine, or when
    // rounding has pushed dot above 1, where acos would return NaN.
    double wa = 1 - x, wb = x;
    if (dot <= 1) {
        const double angle = std::acos(dot);
        // The angle between quaternions is half the turn, hence the factor 2. A 90 degree turn has
        // a dot of 0.707 and an angle of 0.785, so 1.571 is compared with the limit. A limit of
        // zero or less means half a turn.
        if (2 * angle > (limit > 0 ? limit : k_pi)) {
            std::copy(q_in, q_in + 9, out);
            return 0;
        }
        if (angle > 1e-6) {
            wa = std::sin((1 - x) * angle) / std::sin(angle);
            wb = std::sin(x * angle) / std::sin(angle);
        }
    }
    double mix[4];
    for (int i = 0; i < 4; ++i) mix[i] = wa * a[i] + wb * b[i];
    // Linear weights shorten the quaternion slightly, and from_quaternion expects unit length.
    const double n = std::sqrt(mix[0] * mix[0] + mix[1] * mix[1] + mix[2] * mix[2] + mix[3] * mix[3]);
    if (n > 0)
        for (double &c : mix) c /= n;
    from_quaternion(mix, out);
    if (p_improper) make_proper(out);  // back to the handedness of the inputs
    return 1;
}

// ---- Captures.

bool entry_less(const MotionEntry &a, const MotionEntry &b) {
    // Address and type come first so that two captures can be walked side by side. Sequence comes
    // last, which puts repeated captures of one value next to each other.
    if (a.address != b.address) return a.address < b.address;
    if (a.type != b.type) return a.type < b.type;
    return a.sequence < b.sequence;
}

bool same_value(const MotionEntry &a, uint32_t address, uint32_t type) {
    return a.address == address && a.type == type;
}

// Orders a capture by address, type and sequence and keeps only the latest of each address and type.
void sort_capture(MotionSet *set, uint32_t c) {
    if (set->sorted[c]) return;
    MotionEntry *e = set->entries[c];
    const uint32_t n = set->count[c];
    std::sort(e, e + n, entry_less);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Compacts in place: kept never passes i, so no unread entry is overwritten. Two captures
        // of one address and type, with sequences 0 and 3, end as a single entry with sequence 3.
        if (kept && same_value(e[kept - 1], e[i].address, e[i].type))
            e[kept - 1] = e[i];
        else
            e[kept++] = e[i];
    }
    set->count[c] = kept;
    set->sorted[c] = 1;
}

double distance3(const int32_t a[3], const int32_t b[3]) {
    const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool rotation_pair_ok(const int32_t p[9], const int32_t q[9], double max_angle, bool angle_given) {
    // Uses the same fallback as blend_rotation, so matrices that are not rotations are accepted
    // here exactly when they can be blended element by element.
    if (!orthonormal(p) || !orthonormal(q)) return elements_close(p, q);
    int32_t a[9], b[9];
    std::copy(p, p + 9, a);
    std::copy(q, q + 9, b);
    const bool ai = improper(a), bi = improper(b);
    // A change of handedness passes only if the caller gave a limit of at least a full turn.
    // blend_rotation then returns the current rotation, so it snaps while a matrix's translation
    // still blends.
    if (ai != bi) return angle_given && max_angle >= k_two_pi;
    if (ai) make_proper(a), make_proper(b);
    const double dot = std::fabs(quaternion_dot(a, b));
    // Rounding can bring the dot just above 1 for equal rotations. That is accepted before acos
    // could return NaN.
    return dot > 1 || 2 * std::acos(dot) <= max_angle;
}

bool pair_ok(const MotionEntry &prev, const MotionEntry &cur, double reach, double max_angle, bool angle_given) {
    // A negative reach means that movement is not limited.
    const bool limited = reach >= 0;
    switch (cur.type) {
    case k_motion_matrix:
        if (limited && distance3(prev.translation, cur.translation) > reach) return false;
        return rotation_pair_ok(prev.value, cur.value, max_angle, angle_given);
    case k_motion_rotation:
        return rotation_pair_ok(prev.value, cur.value, max_angle, angle_given);
    case k_motion_matrix_translation:
        return !limited || distance3(prev.translation, cur.translation) <= reach;
    case k_motion_words3:
    case k_motion_halves3:
        return !limited || distance3(prev.value, cur.value) <= reach;
    case k_motion_angles3: {
        const double turn = max_angle * 4096 / k_two_pi;
        for (int i = 0; i < 3; ++i)
            if (std::fabs(double(cur.value[i]) - prev.value[i]) > turn) return false;
        return true;
    }
    case k_motion_word:
        return !limited || std::fabs(double(cur.value[0]) - prev.value[0]) <= reach;
    }
    return false;
}

// The value of a pair at weight x, in the layout of the entries.
void blend_entry(const MotionEntry &prev, const MotionEntry &cur, double x, int32_t value[9], int32_t t[3]) {
    // Starting from the current values keeps whatever the type does not blend at its current
    // state, and leaves no element unset.
    std::copy(cur.value, cur.value + 9, value);
    std::copy(cur.translation, cur.translation + 3, t);
    switch (cur.type) {
    case k_motion_matrix:
    case k_motion_rotation:
        // psx_motion_prepare has already applied the caller's angle limit, so a full turn is
        // passed here to avoid a second refusal. The return value can be ignored because value
        // holds the current rotation when no blend is possible.
        blend_rotation(prev.value, cur.value, value, x, k_two_pi);
        if (cur.type == k_motion_matrix)
            for (int i = 0; i < 3; ++i) t[i] = lerp_i32(prev.translation[i], cur.translation[i], x);
        break;
    case k_motion_matrix_translation:
        for (int i = 0; i < 3; ++i) t[i] = lerp_i32(prev.translation[i], cur.translation[i], x);
        break;
    case k_motion_angles3:
        for (int i = 0; i < 3; ++i) {
            // Angles have 4096 steps to a turn, and the mask and correction choose the shorter
            // way. From 4000 to 100, d is 196 rather than -3900, so the midpoint is 4098;
            // write_entry wraps that to 2.
            int32_t d = (cur.value[i] - prev.value[i]) & 4095;
            if (d > 2048) d -= 4096;
            value[i] = round_i32(d * x + prev.value[i]);
        }
        break;
    case k_motion_words3:
    case k_motion_halves3:
        for (int i = 0; i < 3; ++i) value[i] = lerp_i32(prev.value[i], cur.value[i], x);
        break;
    case k_motion_word:
        value[0] = lerp_i32(prev.value[0], cur.value[0], x);
        break;
    }
}

void write_entry(uint32_t type, uint32_t address, const int32_t value[9], const int32_t t[3]) {
    switch (type) {
    case k_motion_matrix:
    case k_motion_rotation:
        for (int i = 0; i < 9; ++i) put_half(address + 2 * i, value[i]);
        // A matrix falls through to its translation, while a bare rotation must stop here, or it
        // would overwrite the 12 bytes at offset 20. The nine halfwords fill 18 bytes and the next
        // two are left alone.
        if (type == k_motion_rotation) break;
        [[fallthrough]];
    case k_motion_matrix_translation:
        for (int i = 0; i < 3; ++i) put_word(address + 20 + 4 * i, t[i]);
        break;
    case k_motion_words3:
        for (int i = 0; i < 3; ++i) put_word(address + 4 * i, value[i]);
        break;
    case k_motion_halves3:
        for (int i = 0; i < 3; ++i) put_half(address + 2 * i, value[i]);
        break;
    case k_motion_angles3:
        for (int i = 0; i < 3; ++i) put_half(address + 2 * i, value[i] & 0xFFF);
        break;
    case k_motion_word:
        put_word(address, value[0]);
        break;
    }
}

// The type decides what out must point to: a MotionMatrix for the three matrix types, one int32_t
// for a word, three for the rest. A bare rotation is handed out with zero translation.
void hand_out(uint32_t type, const int32_t value[9], const int32_t t[3], void *out) {
    if (!out) return;
    if (type == k_motion_matrix || type == k_motion_matrix_translation || type == k_motion_rotation) {
        MotionMatrix m{};
        for (int i = 0; i < 9; ++i) m.m[i] = static_cast<int16_t>(value[i]);
        for (int i = 0; i < 3; ++i) m.t[i] = t[i];
        *static_cast<MotionMatrix *>(out) = m;
    } else if (type == k_motion_word) {
        *static_cast<int32_t *>(out) = value[0];
    } else {
        std::copy(value, value + 3, static_cast<int32_t *>(out));
    }
}

}  // namespace

MotionSet *psx_motion_set_create(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    MotionSet *set = static_cast<MotionSet *>(std::calloc(1, sizeof(MotionSet)));
    if (!set) return nullptr;
    set->capacity = capacity;
    set->entries[0] = static_cast<MotionEntry *>(std::calloc(capacity, sizeof(MotionEntry)));
    set->entries[1] = static_cast<MotionEntry *>(std::calloc(capacity, sizeof(MotionEntry)));
    set->pairs = static_cast<MotionPair *>(std::calloc(capacity, sizeof(MotionPair)));
    // Destroying a half-built set works because calloc left its missing pointers null and free
    // accepts null.
    if (!set->entries[0] || !set->entries[1] || !set->pairs) {
        psx_motion_set_destroy(set);
        return nullptr;
    }
    return set;
}

void psx_motion_set_destroy(MotionSet *set) {
    if (!set) return;
    std::free(set->entries[0]);
    std::free(set->entries[1]);
    std::free(set->pairs);
    std::free(set);
}

// Clears both captures, so tracking is refused until the next begin, and pairing is possible again
// only after the second one.
void psx_motion_invalidate(MotionSet *set) {
    if (!set) return;
    set->previous_valid = 0;
    set->valid[0] = set->valid[1] = 0;
    set->count[0] = set->count[1] = 0;
    set->pair_count = 0;
}

void psx_motion_begin(MotionSet *set, uint32_t frame) {
    if (!set) return;
    // The validity of the capture just finished is saved before the buffers swap. If current was
    // 0, the new capture goes into 1 and buffer 0 becomes the previous one; the older contents of
    // 1 are dropped.
    set->previous_valid = set->valid[set->current];
    set->current ^= 1;
    const uint32_t c = set->current;
    set->count[c] = 0;
    set->frame[c] = frame;
    set->valid[c] = 1;
    set->sorted[c] = 0;
    set->pair_count = 0;
}

uint32_t psx_motion_track(MotionSet *set, uint32_t type, uint32_t address, uint32_t tag) {
    // The range test relies on k_motion_matrix being the lowest type and k_motion_rotation the
    // highest, so a new type must fall between them.
    if (!set || type < k_motion_matrix || type > k_motion_rotation) return 0;
    const uint32_t c = set->current;
    if (!set->valid[c] || set->count[c] >= set->capacity) return 0;
    MotionEntry &e = set->entries[c][set->count[c]];
    // The slot may still hold an entry from an earlier frame, and fields that this type does not
    // fill must read as zero.
    e = MotionEntry{};
    e.address = address;
    e.tag = tag;
    e.sequence = set->count[c];
    e.type = static_cast<uint8_t>(type);
    switch (type) {
    case k_motion_matrix:
    // The translation-only type records the rotation as well. It is never blended or written back,
    // but it lets psx_motion_blend_at hand out a complete matrix.
    case k_motion_matrix_translation:
        for (int i = 0; i < 3; ++i) e.translation[i] = word(address + 20 + 4 * i);
        [[fallthrough]];
    case k_motion_rotation:
        for (int i = 0; i < 9; ++i) e.value[i] = half(address + 2 * i);
        break;
    case k_motion_words3:
        for (int i = 0; i < 3; ++i) e.value[i] = word(address + 4 * i);
        break;
    case k_motion_halves3:
    case k_motion_angles3:
        for (int i = 0; i < 3; ++i) e.value[i] = half(address + 2 * i);
        break;
    case k_motion_word:
        e.value[0] = word(address);
        break;
    }
    ++set->count[c];
    // An appended entry breaks the order, so the next prepare has to sort again.
    set->sorted[c] = 0;
    return 1;
}

uint32_t psx_motion_prepare(MotionSet *set, const MotionMatchLimits *limits, MotionPrepareStats *stats) {
    MotionPrepareStats s{};
    if (!set || !set->valid[set->current]) {
        if (stats) *stats = s;
        return 0;
    }
    const uint32_t c = set->current, p = c ^ 1;
    sort_capture(set, c);
    set->pair_count = 0;
    set->frame_distance = 0;
    s.entries = set->count[c];
    // Missing or non-positive limits mean no bound on movement and half a turn for angles.
    const double max_translation = limits && limits->max_translation > 0 ? limits->max_translation : -1;
    const bool angle_given = limits && limits->max_angle > 0;
    const double max_angle = angle_given ? limits->max_angle : k_pi;
    // Unsigned subtraction survives a wrap of the frame counter: from 0xFFFFFFFF to 2 is 3. A
    // repeated frame gives 0 and a step backwards a huge number, and both are refused below.
    const uint32_t distance = set->frame[c] - set->frame[p];
    if (!set->previous_valid || !set->valid[p] || distance < 1 || distance > 8) {
        s.unmatched = s.entries;
        if (stats) *stats = s;
        return 0;
    }
    set->frame_distance = s.frame_distance = distance;
    sort_capture(set, p);
    // The movement limit is per frame: 100 units over 3 frames allows 300. The angle limit is not
    // scaled.
    const double reach = max_translation > 0 ? distance * max_translation : -1;
    const MotionEntry *prev = set->entries[p];
    const uint32_t prev_count = set->count[p];
    // Both captures are sorted and free of duplicates, so j only moves forward and a single pass
    // finds every match.
    uint32_t j = 0;
    for (uint32_t i = 0; i < set->count[c]; ++i) {
        const MotionEntry &cur = set->entries[c][i];
        while (j < prev_count && (prev[j].address < cur.address ||
                                  (prev[j].address == cur.address && prev[j].type < cur.type)))
            ++j;
        // A different tag at the same address means that the memory now holds something else, so
        // blending across the change is ruled out. It counts as unmatched, whereas rejected counts
        // matches that moved too far.
        if (j >= prev_count || !same_value(prev[j], cur.address, cur.type) || prev[j].tag != cur.tag) {
            ++s.unmatched;
            continue;
        }
        if (!pair_ok(prev[j], cur, reach, max_angle, angle_given)) {
            ++s.rejected;
            continue;
        }
        // Pairs are appended in rising order of the current index, which the binary search in
        // psx_motion_blend_at needs.
        set->pairs[set->pair_count++] = MotionPair{j, i};
    }
    s.pairs = set->pair_count;
    if (stats) *stats = s;
    return set->pair_count;
}

// Writes only paired values, so guest memory for unmatched or rejected entries stays as it is. The
// entries themselves do not change, so it can be called again with another x for the same pairs.
void psx_motion_apply(MotionSet *set, double x) {
    if (!set) return;
    const uint32_t c = set->current, p = c ^ 1;
    for (uint32_t k = 0; k < set->pair_count; ++k) {
        const MotionEntry &prev = set->entries[p][set->pairs[k].previous];
        const MotionEntry &cur = set->entries[c][set->pairs[k].current];
        int32_t value[9], t[3];
        blend_entry(prev, cur, x, value, t);
        write_entry(cur.type, cur.address, value, t);
    }
}

uint32_t psx_motion_blend_at(MotionSet *set, uint32_t type, uint32_t address, void *out, double x) {
    if (!set || !set->valid[set->current]) return 0xFFFFFFFFu;
    const uint32_t c = set->current;
    const MotionEntry *e = set->entries[c];
    const uint32_t n = set->count[c];
    // Before prepare has sorted the capture there are no usable pairs. The search runs backwards
    // to find the newest entry, which is handed out unblended.
    if (!set->sorted[c]) {
        for (uint32_t i = n; i-- > 0;)
            if (same_value(e[i], address, type)) {
                hand_out(type, e[i].value, e[i].translation, out);
                return 0;
            }
        return 0xFFFFFFFFu;
    }
    // The key's sequence is 0, the lowest possible, so lower_bound lands on the entry whatever its
    // own sequence is.
    MotionEntry key{};
    key.address = address;
    key.type = static_cast<uint8_t>(type);
    const MotionEntry *it = std::lower_bound(e, e + n, key, entry_less);
    if (it == e + n || !same_value(*it, address, type)) return 0xFFFFFFFFu;
    const uint32_t index = static_cast<uint32_t>(it - e);
    const MotionPair *pairs_end = set->pairs + set->pair_count;
    const MotionPair *pair = std::lower_bound(static_cast<const MotionPair *>(set->pairs), pairs_end, index,
                                              [](const MotionPair &a, uint32_t i) { return a.current < i; });
    // The value was captured but has no partner in the previous frame. The caller gets it
    // unblended with result 0, distinct from 0xFFFFFFFF for a value not captured at all.
    if (pair == pairs_end || pair->current != index) {
        hand_out(type, it->value, it->translation, out);
        return 0;
    }
    int32_t value[9], t[3];
    blend_entry(set->entries[c ^ 1][pair->previous], *it, x, value, t);
    hand_out(type, value, t, out);
    return 1;
}

void psx_motion_read_matrix(uint32_t address, MotionMatrix *matrix) {
    if (!matrix) return;
    *matrix = MotionMatrix{};
    for (int i = 0; i < 9; ++i) matrix->m[i] = static_cast<int16_t>(half(address + 2 * i));
    for (int i = 0; i < 3; ++i) matrix->t[i] = word(address + 20 + 4 * i);
}

void psx_motion_write_matrix(uint32_t address, const MotionMatrix *matrix, uint32_t rotation_flag) {
    if (!matrix) return;
    // Without the flag, the rotation in guest memory is kept and only the translation is replaced.
    if (rotation_flag)
        for (int i = 0; i < 9; ++i) put_half(address + 2 * i, matrix->m[i]);
    for (int i = 0; i < 3; ++i) put_word(address + 20 + 4 * i, matrix->t[i]);
}

uint32_t psx_motion_blend_matrix(const MotionMatrix *a, const MotionMatrix *b, MotionMatrix *out, double x,
                                 double max_angle) {
    if (!a || !b || !out) return 0;
    int32_t p[9], q[9], r[9];
    for (int i = 0; i < 9; ++i) p[i] = a->m[i], q[i] = b->m[i];
    const int ok = blend_rotation(p, q, r, x, max_angle);
    // Starting from b means that a refused rotation returns all of b, including its translation,
    // so the two never come from different moments. Building in a local lets out be the same
    // object as a or b.
    MotionMatrix m = *b;
    for (int i = 0; i < 9; ++i) m.m[i] = static_cast<int16_t>(r[i]);
    if (ok)
        for (int i = 0; i < 3; ++i) m.t[i] = lerp_i32(a->t[i], b->t[i], x);
    *out = m;
    return static_cast<uint32_t>(ok);
}

uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t hash = 0x811c9dc5u;
    // This is the 32-bit FNV-1a hash over the twelve bytes of the arguments, low byte first. The
    // order of the arguments matters, and the result does not depend on the host's byte order.
    for (uint32_t v : {a, b, c})
        for (int i = 0; i < 4; ++i) hash = (hash ^ ((v >> (8 * i)) & 0xFFu)) * 16777619u;
    return hash;
}
