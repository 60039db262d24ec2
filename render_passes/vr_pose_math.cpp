// render_passes/vr_pose_math.cpp
#include "render_passes/vr_pose_math.h"

#include <cmath>
#include <initializer_list>

#include "gte/gte.h"

namespace {

// The runtime's axes to the GTE's: y down, z into the screen.
constexpr double k_sign[3] = {1, -1, -1};

// Turns a quaternion stored x, y, z, w into a row-major 3x3 rotation. On 0 the output is left
// unwritten.
int matrix(const double q[4], double m[9]) {
    double x = q[0], y = q[1], z = q[2], w = q[3];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) return 0;
    const double n = x * x + y * y + z * z + w * w;
    // Moderate drift from unit length is accepted and divided out below; a zero quaternion, or one
    // whose squares overflow to infinity, fails here before the division.
    if (!(n >= 0.5 && n <= 1.5)) return 0;
    const double r = std::sqrt(n);
    x /= r, y /= r, z /= r, w /= r;
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - w * z), m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y), m[7] = 2 * (y * z + w * x), m[8] = 1 - 2 * (x * x + y * y);
    return 1;
}

// transpose(a) x b
void mul_transposed(const double a[9], const double b[9], double out[9]) {
    // For a rotation the transpose is the inverse, so this undoes a after applying b.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i * 3 + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
}

// transpose(a) x v
void apply_transposed(const double a[9], const double v[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] * v[0] + a[3 + i] * v[1] + a[6 + i] * v[2];
}

// Fills ra and rb as a side effect, and they may already be written when a later check returns
// false.
bool poses_ok(const VrPose *a, const VrPose *b, double ra[9], double rb[9], double units) {
    if (!a || !b || !matrix(a->orientation, ra) || !matrix(b->orientation, rb)) return false;
    if (!std::isfinite(units) || units < 1 || units > 65536) return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(a->position[i]) || !std::isfinite(b->position[i])) return false;
    return true;
}

// Rounds halves away from zero.
int32_t round_away(double v) { return static_cast<int32_t>(std::round(v)); }

}  // namespace

// Expresses b's frame in a's: rotation is inverse(Ra) x Rb, and the offset is b's position seen
// along a's axes. out is written only once every check has passed.
int vr_pose_to_view(const VrPose *a, const VrPose *b, const VrFov *fov, uint32_t width, uint32_t height,
                    double units, GteRenderPose *out) {
    double ra[9], rb[9];
    if (!out || !fov || !poses_ok(a, b, ra, rb, units)) return 0;
    if (height < 1 || height > 512 || width < 1 || width > 1024) return 0;
    const double angles[4] = {fov->left, fov->right, fov->up, fov->down};
    // The bound sits just below a quarter turn, which keeps the tangents finite; the negated test
    // form rejects NaN too.
    for (double angle : angles)
        if (!std::isfinite(angle) || !(std::fabs(angle) < 1.56)) return 0;
    const double tl = std::tan(fov->left), tr = std::tan(fov->right);
    const double tu = std::tan(fov->up), td = std::tan(fov->down);
    // Angles are signed, so left must lie below right and down below up. The minimum span also
    // keeps the divisions for fx and fy bounded.
    if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;

    double rotation[9], delta[3], offset[3];
    mul_transposed(ra, rb, rotation);
    for (int i = 0; i < 3; ++i) delta[i] = b->position[i] - a->position[i];
    apply_transposed(ra, delta, offset);
    int32_t view[3];
    for (int i = 0; i < 3; ++i) {
        // With units 100, an offset of (0.03, 0.1, -2) becomes (3, -10, 200).
        const double v = k_sign[i] * units * offset[i];
        if (!(std::fabs(v) <= 65536)) return 0;
        view[i] = round_away(v);
    }
    // Focal lengths in pixels, then the projection centre relative to the middle of the image.
    // With width 320 and tangents -1 and 0.6, fx is 200 and ox is 200 - 160 = 40.
    const double fx = width / (tr - tl), fy = height / (tu - td);
    const double ox = -tl * fx - width / 2.0, oy = tu * fy - height / 2.0;
    // Keeps the 16.16 values below within int32_t: 32767 * 65536 is 2147418112.
    for (double v : {fx, fy, ox, oy})
        if (!(std::fabs(v) <= 32767)) return 0;

    GteRenderPose pose{};
    int32_t *w = pose.words;
    w[0] = 76;
    // Flipping axes on both sides negates only entries whose row and column signs differ; 4096
    // represents 1.0.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w[1 + i * 3 + j] = round_away(4096 * k_sign[i] * k_sign[j] * rotation[i * 3 + j]);
    for (int i = 0; i < 3; ++i) w[10 + i] = view[i];
    w[13] = 1;  // the pose's own projection
    w[14] = 0;
    w[15] = round_away(fx * 65536);
    w[16] = round_away(fy * 65536);
    w[17] = round_away(ox * 65536);
    w[18] = round_away(oy * 65536);
    *out = pose;
    return 1;
}

// Goes the opposite way to vr_pose_to_view, from a's frame into b's, and keeps unrounded doubles.
int vr_pose_to_transform(const VrPose *a, const VrPose *b, double rotation[9], double translation[3],
                         double units) {
    double ra[9], rb[9];
    if (!rotation || !translation || !poses_ok(a, b, ra, rb, units)) return 0;
    double delta[3], offset[3], t[3];
    for (int i = 0; i < 3; ++i) delta[i] = a->position[i] - b->position[i];
    apply_transposed(rb, delta, offset);
    for (int i = 0; i < 3; ++i) {
        // Held in t until the range check passes for all three axes, so a failure leaves both
        // outputs untouched.
        t[i] = k_sign[i] * units * offset[i];
        if (!std::isfinite(t[i]) || std::fabs(t[i]) > 65536) return 0;
    }
    double r[9];
    mul_transposed(rb, ra, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation[i * 3 + j] = k_sign[i] * k_sign[j] * r[i * 3 + j];
    for (int i = 0; i < 3; ++i) translation[i] = t[i];
    return 1;
}
