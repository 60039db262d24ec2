// gte/gte_projection.cpp — RTPS/RTPT: perspective transformation, the unsigned Newton-Raphson division, and
// the projection extensions (field-of-view scale, aspect squeeze, dome expansion and probe, render pose).
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "gte/gte.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"
#include "gte/pgxp_internal.h"
#include "state/psx_netplay.h"
#include "widescreen/widescreen.h"

namespace Korvalith::GTE {
namespace {

// Projects one or three vertices to the screen, leaving the matrix results, depths, screen
// positions, depth cue and FLAG that RTPS and RTPT produce. project_vertex is the general path on
// the state structure and consults every extension in s_proj; project_plain_n repeats its
// arithmetic on raw register words for the case where all extensions are at rest, so a change to
// one must be mirrored in the other. Setters of the scale, squeeze, dome, probe and pose end in
// refresh_projection_plain, which decides whether the fast path may be taken. Both paths can hand
// each finished vertex to precision tracking and the geometry cache.
constexpr std::array<uint8_t, 257> make_reciprocal_table() {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i < 256; ++i) {
        // Rounded reciprocal less 0x101, so that it fits a byte: i = 0 gives (1024 + 1) / 2 - 257
        // = 255, and i = 255 gives (513 + 1) / 2 - 257 = 0.
        const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(v > 0 ? v : 0);
    }
    // The rounded index reaches 256 once the low 15 bits of the divisor are 0x7FC0 or more:
    // (0x7FC0 + 0x40) >> 7 = 256.
    t[256] = t[255];
    return t;
}
constexpr std::array<uint8_t, 257> k_reciprocal = make_reciprocal_table();

constexpr int k_dome_site_cap = 32;
constexpr int k_dome_probe_entries = 48;

// Settings shared by the projection and its setters. For the three ratios, a numerator equal to
// its denominator means off.
struct ProjectionSettings {
    int32_t h_num = 1, h_den = 1;
    bool warned = false;
    // Horizontal squeeze that fits a wide view into the native width; 3/4 for 16:9.
    int32_t xnum = 1, xden = 1;
    // Limits the squeeze to depths below far_threshold.
    bool suppress = false;
    int32_t far_threshold = 900;
    // The minimum starts at the largest value so that the first depth noted replaces it.
    int32_t sz_min = 0x7FFFFFFF, sz_max = 0, sz_count = 0, sz_far = 0;
    bool dome_on = false;
    int32_t dome_num = 1, dome_den = 1;
    // Code addresses exempt from the squeeze, stored with their top three bits cleared.
    uint32_t dome_sites[k_dome_site_cap] = {};
    int dome_site_count = 0;
    bool probe_on = false;
    int32_t probe_threshold = 4000;
    GteDomeProbeEntry probe[k_dome_probe_entries] = {};
    // As used here: word 0 enables the rotation, 1-9 hold it by rows with 4096 as one, 10-12 the
    // view offset, 13 enables the projection override, and 14-18 its reference H, two factors and
    // two screen offsets.
    GteRenderPose pose = {};
    bool render_rotate = false;
    // Repeats pose words 10-12; both setters write the two copies together.
    GteRenderView view = {};
};
ProjectionSettings s_proj;

// Every setter of the projection settings ends here, so the executor's fast-path test stays one flag.
void refresh_projection_plain() {
    const bool view_zero = s_proj.view.x == 0 && s_proj.view.y == 0 && s_proj.view.z == 0;
    // Suppress, the far threshold and the site list are absent because they matter only while a
    // squeeze or dome is on, and those already clear the flag.
    g_gte_mode.projection_plain = s_proj.h_num == s_proj.h_den && s_proj.xnum == s_proj.xden && !s_proj.dome_on &&
                                  !s_proj.probe_on && !s_proj.render_rotate && view_zero && s_proj.pose.words[13] == 0;
}

struct Ratio {
    int64_t num, den;
    bool identity() const { return num == den; }
};

// The sandbox is excluded so that replayed work does not count twice in the depth statistics.
void note_sz(int32_t sz) {
    if (replay_sandbox_on()) return;
    if (sz < s_proj.sz_min) s_proj.sz_min = sz;
    if (sz > s_proj.sz_max) s_proj.sz_max = sz;
    ++s_proj.sz_count;
    if (sz >= s_proj.far_threshold) ++s_proj.sz_far;
}

// Chooses the factor for screen X from the depth and the calling site. The squeeze is considered
// first; the dome expansion applies to what the squeeze left alone.
Ratio horizontal_ratio(int32_t sz) {
    const Ratio one{1, 1};
    if (s_proj.xnum == s_proj.xden && !s_proj.dome_on) return one;  // no squeeze, no dome: nothing to note
    const Ratio aspect{s_proj.xnum, s_proj.xden};
    const bool aspect_identity = s_proj.xnum == s_proj.xden;
    bool candidate = !aspect_identity && !gpu_ws_present_native_43();
    if (s_proj.dome_site_count > 0) {
        // Masking to 29 bits makes 0x80012340 and 0xA0012340 compare equal, in the form the list
        // is stored.
        const uint32_t site = (gte_call_site() - 8) & 0x1FFFFFFFu;
        for (int i = 0; i < s_proj.dome_site_count; ++i)
            if (s_proj.dome_sites[i] == site) candidate = false;
    }
    // An unsuppressed squeeze covers all depths and returns before the depth is noted.
    if (candidate && !s_proj.suppress) return aspect;
    if (candidate) {
        note_sz(sz);
        // With suppression, near vertices are still squeezed; those at the threshold or beyond
        // fall through to the dome test.
        if (sz < s_proj.far_threshold) return aspect;
    }
    if (s_proj.dome_on && s_proj.dome_num != s_proj.dome_den && !gpu_ws_present_native_43()) {
        note_sz(sz);
        // Far vertices are widened and near ones left as they are, the reverse of the suppressed
        // squeeze.
        return sz >= s_proj.far_threshold ? Ratio{s_proj.dome_num, s_proj.dome_den} : one;
    }
    return one;
}

// Keeps a count and the largest depth for each calling site that projects at or beyond the probe
// threshold. A count of zero marks a free entry.
inline void dome_probe_note(uint32_t sz3) {
    if (!s_proj.probe_on) return;
    if (replay_sandbox_on() || static_cast<int64_t>(sz3) < s_proj.probe_threshold) return;
    const uint32_t site = gte_call_site();
    GteDomeProbeEntry *slot = nullptr;
    for (auto &e : s_proj.probe)
        if (e.count != 0 && e.site == site) {
            slot = &e;
            break;
        }
    // A free entry is claimed only after the whole table has been searched for the site, so a site
    // has a single entry.
    if (!slot)
        for (auto &e : s_proj.probe)
            if (e.count == 0) {
                slot = &e;
                break;
            }
    // With all 48 entries taken, new sites are dropped while known ones keep counting.
    if (!slot) return;
    slot->site = site;
    ++slot->count;
    if (sz3 > slot->max_sz) slot->max_sz = sz3;
}

// Unsigned Newton-Raphson division of the hardware; sets the overflow bit when n >= 2 * d.
uint32_t divide(GTEState &s, uint32_t n, uint32_t d) {
    // A zero divisor always fails this test, so the bit count below never receives zero.
    if (n < d * 2) {
        // Shifts both operands until bit 15 of the divisor is set: a divisor of 0x100 moves by 7
        // to 0x8000. The quotient is unchanged.
        const int z = __builtin_clz(d) - 16;
        n <<= z;
        d <<= z;
        const int64_t u = k_reciprocal[((d & 0x7FFF) + 0x40) >> 7] + 0x101;
        // One Newton-Raphson refinement of the table estimate. For 0x100 / 0x100: u is 0x200, d2
        // 0x10000, r 0x20000 and q 0x10000, which is 1.0 with 16 fraction bits.
        const int64_t d2 = ((static_cast<int64_t>(d | 0x8000) * -u + 0x80) >> 8) + 0x20000;
        const uint64_t r = static_cast<uint64_t>((d2 * u + 0x80) >> 8);
        const uint64_t q = (static_cast<uint64_t>(n) * r + 0x8000) >> 16;
        // The largest result lies just under 2.0, and the overflow case returns the same value.
        return q > 0x1FFFF ? 0x1FFFF : static_cast<uint32_t>(q);
    }
    s.FLAG |= GTE_FLAG_DIVIDE;
    return 0x1FFFF;
}

// Drops the 16 fraction bits rounding down, then limits to -1024..1023. An input of 0x04000000 is
// pixel 1024 and returns 1023 with the caller's flag set.
int32_t screen_clamp(GTEState &s, int64_t v, uint32_t flag) {
    const int64_t c = v >> 16;
    if (c < -0x400) {
        s.FLAG |= flag;
        return -0x400;
    }
    if (c > 0x3FF) {
        s.FLAG |= flag;
        return 0x3FF;
    }
    return static_cast<int32_t>(c);
}

// The limits are about 4096 pixels either way in 16.16 form, far wider than the screen clamp, so
// off-screen vertices keep their position.
int32_t precision_clamp(int64_t v) {
    if (v < -0x10000000LL) return -0x10000000;
    if (v > 0x0FFFFFFFLL) return 0x0FFFFFFF;
    return static_cast<int32_t>(v);
}

// Elements 0, 4 and 8 are the diagonal, where 4096 stands for one.
bool pose_is_identity_rotation(const GteRenderPose &p) {
    for (int i = 0; i < 9; ++i)
        if (p.words[1 + i] != ((i % 4 == 0) ? 4096 : 0)) return false;
    return true;
}

}  // namespace

namespace {

// The render pose's rotation, applied to the camera-space sums (render passes only).
[[gnu::noinline]] void apply_render_rotation(int64_t S[3]) {
    const int32_t *pw = s_proj.pose.words;
    const int64_t vo[3] = {s_proj.view.x, s_proj.view.y, s_proj.view.z};
    int64_t R[3];
    // The sums carry 12 fraction bits and so does the matrix; the shift removes the extra 12. The
    // view offset is added after the turn, hence in turned space.
    for (int r = 0; r < 3; ++r)
        R[r] = vo[r] * 4096 +
               ((int64_t{pw[1 + 3 * r]} * S[0] + int64_t{pw[2 + 3 * r]} * S[1] + int64_t{pw[3 + 3 * r]} * S[2]) >> 12);
    // Each row reads all three old sums, so the results go through R instead of overwriting S as
    // they are made.
    std::memcpy(S, R, sizeof R);
}

// The render pose's projection override: replaces the screen position.
[[gnu::noinline]] void apply_projection_override(const GTEState &s, uint32_t h, int64_t *x, int64_t *y) {
    const int32_t *pw = s_proj.pose.words;
    // Rescales by the current H over the pose's reference H; a reference of zero means no
    // rescaling. The divisions by SZ3 below rely on the caller having ruled out zero.
    const auto k = [&](int64_t qv) -> int64_t { return pw[14] == 0 ? qv : qv * h / static_cast<uint32_t>(pw[14]); };
    *x = int64_t{s.OFX} + pw[17] + k(int64_t{s.IR1} * pw[15] / s.SZ3);
    *y = int64_t{s.OFY} + pw[18] + k(int64_t{s.IR2} * pw[16] / s.SZ3);
}

// Whether the geometry-correction cache takes projected vertices now.
bool geometry_recording() {
    return g_gte_mode.geometry_on && !speculative_window_open() && geometry_cache_recording() &&
           pgxp_detail::s_settings.position_fallback;
}

// A projected vertex to the geometry-correction cache, when its screen position is inside the cache.
inline void geometry_handoff(int32_t sx2, int32_t sy2, int64_t x, int64_t y) {
    // Leaves out the clamp limits -1024 and 1023 themselves, where a coordinate may have been cut
    // off. Inside these bounds x and y also fit 32 bits.
    if (sx2 >= -1023 && sx2 <= 1022 && sy2 >= -1023 && sy2 <= 1022)
        geometry_cache_record(sx2, sy2, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

// What precision tracking and the geometry-correction cache take of one projected vertex: the camera-space
// sums, the unclamped screen position, the registers it left and the projection constants it used.
struct ProjectedVertex {
    // Points at the caller's array, so the structure must not outlive the call it is passed to.
    const int64_t *S;
    // Screen position in 16.16 form before any clamping.
    int64_t x, y;
    int32_t sx2, sy2;
    uint32_t sz3, sxy2;
    int32_t ir1, ir2, mac1, mac2;
    int32_t ofx, ofy;
    uint32_t h;
};

// Hands the projected vertex to precision tracking and the geometry-correction cache.
[[gnu::noinline]] void precision_handoff(const ProjectedVertex &pv, Ratio ratio, bool override_on,
                                         const CommandFields &f) {
    if (g_pgxp_active) {
        int32_t xc = precision_clamp(pv.x), yc = precision_clamp(pv.y);
        // An overridden position no longer follows from the matrix sums, so neither the precise
        // projection nor the projection record is attempted.
        if (override_on) {
            pgxp_gte_push_sxy(xc, yc, static_cast<uint16_t>(pv.sz3), pv.sxy2);
        } else {
            // The precise result replaces the clamped native position only if it is computed and
            // then accepted against the native screen word; otherwise xc and yc stand.
            if (pgxp_preserve_projection() && pgxp_active()) {
                int32_t px = 0, py = 0;
                if (pgxp_project_precise(pv.S[0], pv.S[1], pv.S[2], f.shift, pv.ir1, pv.ir2,
                                         static_cast<int32_t>(pv.sz3), static_cast<int32_t>(pv.h), pv.ofx, pv.ofy,
                                         ratio.num, ratio.den, &px, &py) &&
                    pgxp_ppp_accept(px, py, pv.sxy2)) {
                    xc = px;
                    yc = py;
                }
            }
            pgxp_gte_push_sxy(xc, yc, static_cast<uint16_t>(pv.sz3), pv.sxy2);
            // The record uses MAC1 and MAC2 as whole units, which needs the 12-bit shift, and lm
            // must be clear.
            if (pgxp_projection_tracking() && f.shift == 12 && !f.lm) {
                const double zd = static_cast<double>(pv.S[2] >> 12);
                const double hd = static_cast<double>(pv.h);
                // The first two values divided by the third give the screen position in pixels:
                // OFX 160, depth 1000, MAC1 100 and H 200 make 180000 / 1000 = 180.
                const float rec[4] = {
                    static_cast<float>(pv.ofx / 65536.0 * zd +
                                       pv.mac1 * hd * static_cast<double>(ratio.num) / static_cast<double>(ratio.den)),
                    static_cast<float>(pv.ofy / 65536.0 * zd + pv.mac2 * hd), static_cast<float>(zd),
                    static_cast<float>(hd * 0.5)};
                pgxp_gte_set_projection(rec);
            }
        }
    }
    // Separate from the tracking test above: the cache can record while precision tracking is
    // inactive.
    if (geometry_recording()) geometry_handoff(pv.sx2, pv.sy2, pv.x, pv.y);
}

// The settings a projection's hand-off reads, the same for each of its vertices: whether tracking takes
// each vertex as its clamped position alone (no precise projection, no projection record), and whether the
// geometry cache records.
struct HandoffPlan {
    bool position_only;
    bool geometry;
};

// In line in the projection: it reads only the command's sf and lm bits.
[[gnu::always_inline]] inline HandoffPlan handoff_plan(int shift, bool lm) {
    // Mirrors the conditions inside precision_handoff. A false position_only costs only the longer
    // route, as that function tests again; a wrongly true one would skip the precise projection or
    // the record.
    const pgxp_detail::Settings &t = pgxp_detail::s_settings;
    return {!(t.preserve_projection && g_pgxp_active) && !(t.projection_tracking && shift == 12 && !lm),
            geometry_recording()};
}

}  // namespace

// Transforms and projects one vertex, pushing the depth and screen queues. It only ever adds bits
// to FLAG, so callers clear it first and derive bit 31 at the end. depth_cue is set for the final
// vertex of a command.
void project_vertex(GTEState &s, const Vector16 &v, bool depth_cue, const CommandFields &f) {
    const bool rotate = s_proj.render_rotate;
    int64_t t[3] = {s.TRX, s.TRY, s.TRZ};
    // Without a rotation the view offset can simply join the translation; with one,
    // apply_render_rotation adds it after turning.
    if (!rotate) {
        t[0] += s_proj.view.x;
        t[1] += s_proj.view.y;
        t[2] += s_proj.view.z;
    }
    int64_t S[3];
    for (int r = 0; r < 3; ++r) {
        // Each partial sum is tested and wrapped to 44 bits before the next product, so FLAG can
        // record an overflow that later terms cancel. The final sum is tested below but not
        // wrapped.
        int64_t sum = test_reduce44(s, r, t[r] * 4096 + int64_t{s.RT[r][0]} * v.x);
        sum = test_reduce44(s, r, sum + int64_t{s.RT[r][1]} * v.y);
        S[r] = sum + int64_t{s.RT[r][2]} * v.z;
    }
    if (rotate) [[unlikely]]
        apply_render_rotation(S);
    // Follows the rotation, so the range bits describe the sums actually used.
    for (int r = 0; r < 3; ++r) test_mac44(s, r, S[r]);

    s.MAC1 = static_cast<int32_t>(S[0] >> f.shift);
    s.MAC2 = static_cast<int32_t>(S[1] >> f.shift);
    s.MAC3 = static_cast<int32_t>(S[2] >> f.shift);
    s.IR1 = saturate_ir(s, 0, s.MAC1, f.lm);
    s.IR2 = saturate_ir(s, 1, s.MAC2, f.lm);

    // IR3 saturates from MAC3, but its flag follows the unshifted depth.
    const int32_t z = static_cast<int32_t>(S[2] >> 12);
    {
        const int32_t lower = f.lm ? 0 : -0x8000;
        // With sf clear, a sum of 0x10000 makes MAC3 65536 and IR3 0x7FFF, yet the depth is only
        // 16 and no flag is raised.
        s.IR3 = static_cast<int16_t>(s.MAC3 < lower ? lower : (s.MAC3 > 0x7FFF ? 0x7FFF : s.MAC3));
        if (z < -0x8000 || z > 0x7FFF) s.FLAG |= GTE_FLAG_IR3;
    }

    // Oldest first; any other order would overwrite a depth before it has moved on.
    s.SZ0 = s.SZ1;
    s.SZ1 = s.SZ2;
    s.SZ2 = s.SZ3;
    // The unsigned compare catches negative depths as well: -5 becomes 0 and 70000 becomes 0xFFFF,
    // both flagged.
    if (static_cast<uint32_t>(z) > 0xFFFF) {
        s.SZ3 = z < 0 ? 0 : 0xFFFF;
        s.FLAG |= GTE_FLAG_SZ3_OTZ;
    } else {
        s.SZ3 = static_cast<uint16_t>(z);
    }

    const uint32_t h = s_proj.h_num == s_proj.h_den ? s.H : gte_h_scaled(s.H);
    // SZ3 of zero takes the overflow branch, giving q = 0x1FFFF.
    const int64_t q = divide(s, h, s.SZ3);
    const Ratio ratio = horizontal_ratio(s.SZ3);
    dome_probe_note(s.SZ3);

    int64_t nx = int64_t{s.IR1} * q;
    // Widened to 128 bits for the multiplication by the ratio. Screen Y is never scaled, and the
    // screen offset is added afterwards so that scaling stays centred on it.
    if (!ratio.identity()) [[unlikely]]
        nx = static_cast<int64_t>(static_cast<__int128>(nx) * ratio.num / ratio.den);
    int64_t x = nx + s.OFX;
    int64_t y = int64_t{s.IR2} * q + s.OFY;

    // The override divides by SZ3, so a vertex at depth zero keeps its ordinary position.
    const bool override_on = s_proj.pose.words[13] != 0 && s.SZ3 != 0;
    if (override_on) [[unlikely]]
        apply_projection_override(s, h, &x, &y);

    // Both axes share the two MAC0 bits, and they are judged before the clamp.
    if (x >= 0x80000000LL || y >= 0x80000000LL) s.FLAG |= GTE_FLAG_MAC0_POS;
    if (x < -0x80000000LL || y < -0x80000000LL) s.FLAG |= GTE_FLAG_MAC0_NEG;
    const int32_t sx2 = screen_clamp(s, x, GTE_FLAG_SX2);
    const int32_t sy2 = screen_clamp(s, y, GTE_FLAG_SY2);

    s.SXY0 = s.SXY1;
    s.SXY1 = s.SXY2;
    // X is masked so that a negative value does not spill into Y: (-1, 2) packs to 0x0002FFFF.
    s.SXY2 = s.SXYP = (static_cast<uint32_t>(sy2) << 16) | (static_cast<uint32_t>(sx2) & 0xFFFF);

    // Comes after the queue push and saturation because the hand-off takes the finished registers.
    if (!replay_sandbox_on() && (g_pgxp_active || g_gte_mode.geometry_on)) [[unlikely]]
        precision_handoff({S, x, y, sx2, sy2, s.SZ3, s.SXY2, s.IR1, s.IR2, s.MAC1, s.MAC2, s.OFX, s.OFY, h}, ratio,
                          override_on, f);

    if (depth_cue) {
        // Uses the division result of this vertex, which is why RTPT asks for it with its last
        // vertex only.
        const int64_t m = int64_t{s.DQA} * q + s.DQB;
        s.MAC0 = static_cast<int32_t>(m);
        // The full sum decides here; the wrapped MAC0 could have the opposite sign and pick the
        // wrong limit for IR0.
        if (m > 0x7FFFFFFFLL) {
            s.FLAG |= GTE_FLAG_MAC0_POS | GTE_FLAG_IR0;
            s.IR0 = 0x1000;
        } else if (m < -0x80000000LL) {
            s.FLAG |= GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0;
            s.IR0 = 0;
        } else {
            const int64_t iq = m >> 12;
            // IR0 runs from 0 to 0x1000, so m = 0x800000 gives 0x800, the halfway point; the
            // unsigned compare also catches negatives.
            if (static_cast<uint64_t>(iq) > 0x1000) {
                s.IR0 = iq < 0 ? 0 : 0x1000;
                s.FLAG |= GTE_FLAG_IR0;
            } else {
                s.IR0 = static_cast<int16_t>(iq);
            }
        }
    }
}

namespace {

// |TR| * 4096 plus three 16 x 16-bit products stays inside the 44-bit range whenever |TR| < 0x7FF00000:
// then no partial sum is ever reduced or flagged, and a row is a plain sum.
inline bool translation_in_plain_range(uint32_t t) {
    // One unsigned compare for both signs: adding 0x7FEFFFFF maps the accepted range
    // -0x7FEFFFFF..0x7FEFFFFF onto 0..0xFFDFFFFE, while 0x80000000 lands at 0xFFEFFFFF and is
    // refused.
    return t + 0x7FEFFFFFu <= 0xFFDFFFFEu;
}

// The FLAG bits and the value of a saturation to [lower, 0x7FFF], the rare side of the one compare.
[[gnu::noinline]] int32_t saturate_rare(int32_t v, int32_t lower, uint32_t bit, uint32_t &flag) {
    // The caller has already found v out of range, so not being below means being above.
    flag |= bit;
    return v < lower ? lower : 0x7FFF;
}

// A screen coordinate outside -0x400..0x3FF: clamped, with its own bit and the MAC0 range bits.
[[gnu::noinline]] int32_t screen_rare(int64_t v, uint32_t bit, uint32_t &flag) {
    if (v >= 0x80000000LL) flag |= GTE_FLAG_MAC0_POS;
    if (v < -0x80000000LL) flag |= GTE_FLAG_MAC0_NEG;
    flag |= bit;
    // The sign alone picks the limit, since v is known to be outside the screen range.
    return v < 0 ? -0x400 : 0x3FF;
}

// Depth outside 0..0x7FFF: SZ3 limited to 0..0xFFFF (bit 18) and the IR3 bit for depths outside 16 bits.
[[gnu::noinline]] uint32_t depth_rare(int32_t z, uint32_t &flag) {
    // A depth of 40000 raises only the IR3 bit and is returned unchanged, as it still fits SZ3.
    if (z < -0x8000 || z > 0x7FFF) flag |= GTE_FLAG_IR3;
    if (static_cast<uint32_t>(z) > 0xFFFF) {
        flag |= GTE_FLAG_SZ3_OTZ;
        return z < 0 ? 0 : 0xFFFF;
    }
    return static_cast<uint32_t>(z);
}

// Handoff: each vertex goes to precision tracking and the geometry-correction cache as the general path
// hands it (with the extensions at rest its ratio is one and no override applies).
template <int Vertices, bool Handoff>
bool project_plain_n(uint32_t *d, uint32_t *c, uint32_t command) {
    // Runs before any write or hand-off, so a refused command can be carried out from the
    // untouched registers.
    if (!translation_in_plain_range(c[5]) || !translation_in_plain_range(c[6]) || !translation_in_plain_range(c[7]))
        [[unlikely]]
        return false;
    const int shift = (command & (1u << 19)) ? 12 : 0;
    const int32_t lower = (command & (1u << 10)) ? 0 : -0x8000;
    // Width of the accepted range: 0xFFFF with lm clear, 0x7FFF with it set. Subtracting the lower
    // bound then needs a single unsigned compare.
    const uint32_t span = static_cast<uint32_t>(0x7FFF - lower);
    // Elements are packed two to a word in row order, so rows cross word boundaries: the third of
    // row 1 shares a word with the first of row 2.
    const int64_t rt11 = lo16(c[0]), rt12 = hi16(c[0]), rt13 = lo16(c[1]);
    const int64_t rt21 = hi16(c[1]), rt22 = lo16(c[2]), rt23 = hi16(c[2]);
    const int64_t rt31 = lo16(c[3]), rt32 = hi16(c[3]), rt33 = lo16(c[4]);
    const int64_t trx = int64_t{static_cast<int32_t>(c[5])} * 4096;
    const int64_t try_ = int64_t{static_cast<int32_t>(c[6])} * 4096;
    const int64_t trz = int64_t{static_cast<int32_t>(c[7])} * 4096;
    const int64_t ofx = static_cast<int32_t>(c[24]), ofy = static_cast<int32_t>(c[25]);
    const uint32_t h = static_cast<uint16_t>(c[26]);
    // The queues live in locals until the end of the command; the register words are written once,
    // after the last vertex.
    uint32_t sxy0 = d[12], sxy1 = d[13], sxy2 = d[14];
    uint32_t sz0 = static_cast<uint16_t>(d[16]), sz1 = static_cast<uint16_t>(d[17]), sz2 = static_cast<uint16_t>(d[18]);
    uint32_t sz3 = static_cast<uint16_t>(d[19]);
    uint32_t flag = 0;
    int32_t mac1 = 0, mac2 = 0, mac3 = 0, ir1 = 0, ir2 = 0, ir3 = 0;
    int64_t q = 0;
    HandoffPlan plan{};
    if constexpr (Handoff) plan = handoff_plan(shift, lower == 0);
    // An RTPT's vertices as tracking takes them when it takes positions only: handed over together.
    int32_t track_x[Vertices], track_y[Vertices];
    uint16_t track_z[Vertices];
    uint32_t track_sxy[Vertices];
#pragma GCC unroll 3
    for (int i = 0; i < Vertices; ++i) {
        // Vertex i occupies words 2i and 2i + 1: X and Y as halves of the first, Z in the low half
        // of the second.
        const int64_t vx = lo16(d[2 * i]), vy = hi16(d[2 * i]), vz = lo16(d[2 * i + 1]);
        const int64_t s1 = trx + rt11 * vx + rt12 * vy + rt13 * vz;
        const int64_t s2 = try_ + rt21 * vx + rt22 * vy + rt23 * vz;
        const int64_t s3 = trz + rt31 * vx + rt32 * vy + rt33 * vz;
        mac1 = static_cast<int32_t>(s1 >> shift);
        mac2 = static_cast<int32_t>(s2 >> shift);
        mac3 = static_cast<int32_t>(s3 >> shift);
        const uint32_t ulower = static_cast<uint32_t>(lower);
        ir1 = static_cast<uint32_t>(mac1) - ulower > span ? saturate_rare(mac1, lower, GTE_FLAG_IR1, flag) : mac1;
        ir2 = static_cast<uint32_t>(mac2) - ulower > span ? saturate_rare(mac2, lower, GTE_FLAG_IR2, flag) : mac2;
        // IR3 saturates from MAC3, but its flag follows the unshifted depth.
        ir3 = mac3 < lower ? lower : (mac3 > 0x7FFF ? 0x7FFF : mac3);
        const int32_t z = static_cast<int32_t>(s3 >> 12);
        sz0 = sz1;
        sz1 = sz2;
        sz2 = sz3;
        // Compares with 0x7FFF, not 0xFFFF, because depths from 0x8000 up must still reach
        // depth_rare for the IR3 bit.
        sz3 = static_cast<uint32_t>(z) > 0x7FFF ? depth_rare(z, flag) : static_cast<uint32_t>(z);
        // Same division as divide, written out so that it works on the local flag. A zero depth
        // fails the test and never reaches the bit count.
        if (h < sz3 * 2) [[likely]] {
            const int zs = __builtin_clz(sz3) - 16;
            const uint32_t n = h << zs, dv = sz3 << zs;
            const int64_t u = k_reciprocal[((dv & 0x7FFF) + 0x40) >> 7] + 0x101;
            const int64_t d2 = ((static_cast<int64_t>(dv | 0x8000) * -u + 0x80) >> 8) + 0x20000;
            const uint64_t rr = static_cast<uint64_t>((d2 * u + 0x80) >> 8);
            const uint64_t qq = (static_cast<uint64_t>(n) * rr + 0x8000) >> 16;
            q = qq > 0x1FFFF ? 0x1FFFF : static_cast<int64_t>(qq);
        } else {
            q = 0x1FFFF;
            flag |= GTE_FLAG_DIVIDE;
        }
        // A coordinate inside the screen range is also inside the MAC0 range, so one compare each.
        const int64_t x = int64_t{ir1} * q + ofx;
        const int64_t y = int64_t{ir2} * q + ofy;
        // Adding 0x400 maps -1024..1023 onto 0..0x7FF, and the unsigned compare rejects both sides
        // at once.
        const int32_t sx2 = static_cast<uint64_t>((x >> 16) + 0x400) > 0x7FF ? screen_rare(x, GTE_FLAG_SX2, flag)
                                                                             : static_cast<int32_t>(x >> 16);
        const int32_t sy2 = static_cast<uint64_t>((y >> 16) + 0x400) > 0x7FF ? screen_rare(y, GTE_FLAG_SY2, flag)
                                                                             : static_cast<int32_t>(y >> 16);
        sxy0 = sxy1;
        sxy1 = sxy2;
        sxy2 = (static_cast<uint32_t>(sy2) << 16) | (static_cast<uint32_t>(sx2) & 0xFFFF);
        if constexpr (Handoff) {
            if (plan.position_only) {
                // Three vertices are collected and pushed in one call after the loop; a single one
                // goes out directly.
                if constexpr (Vertices == 3) {
                    track_x[i] = precision_clamp(x);
                    track_y[i] = precision_clamp(y);
                    track_z[i] = static_cast<uint16_t>(sz3);
                    track_sxy[i] = sxy2;
                } else if (g_pgxp_active) {
                    pgxp_gte_push_sxy(precision_clamp(x), precision_clamp(y), static_cast<uint16_t>(sz3), sxy2);
                }
                if (plan.geometry) geometry_handoff(sx2, sy2, x, y);
            } else {
                // The longer route needs the sums and decoded fields, so they are built here
                // instead of for every vertex.
                const int64_t S[3] = {s1, s2, s3};
                precision_handoff({S, x, y, sx2, sy2, sz3, sxy2, ir1, ir2, mac1, mac2, static_cast<int32_t>(ofx),
                                   static_cast<int32_t>(ofy), h},
                                  Ratio{1, 1}, false, decode_command(command));
            }
        }
    }
    if constexpr (Handoff && Vertices == 3)
        if (plan.position_only) pgxp_detail::gte_push_sxy3(track_x, track_y, track_z, track_sxy);
    // Depth cueing for the last vertex.
    const int64_t m = int64_t{lo16(c[27])} * q + static_cast<int32_t>(c[28]);
    int32_t ir0;
    if (m > 0x7FFFFFFFLL) [[unlikely]] {
        flag |= GTE_FLAG_MAC0_POS | GTE_FLAG_IR0;
        ir0 = 0x1000;
    } else if (m < -0x80000000LL) [[unlikely]] {
        flag |= GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0;
        ir0 = 0;
    } else {
        const int64_t iq = m >> 12;
        if (static_cast<uint64_t>(iq) > 0x1000) {
            ir0 = iq < 0 ? 0 : 0x1000;
            flag |= GTE_FLAG_IR0;
        } else {
            ir0 = static_cast<int32_t>(iq);
        }
    }
    // Stored sign-extended to the full word, the canonical form that later register reads expect.
    d[8] = static_cast<uint32_t>(ir0);
    d[9] = static_cast<uint32_t>(ir1);
    d[10] = static_cast<uint32_t>(ir2);
    d[11] = static_cast<uint32_t>(ir3);
    d[12] = sxy0;
    d[13] = sxy1;
    d[14] = d[15] = sxy2;
    d[16] = sz0;
    d[17] = sz1;
    d[18] = sz2;
    d[19] = sz3;
    d[24] = static_cast<uint32_t>(m);
    d[25] = static_cast<uint32_t>(mac1);
    d[26] = static_cast<uint32_t>(mac2);
    d[27] = static_cast<uint32_t>(mac3);
    // These two words are views of IR1-IR3 and must be rebuilt whenever those change.
    d[28] = d[29] = pack_irgb(static_cast<int16_t>(ir1), static_cast<int16_t>(ir2), static_cast<int16_t>(ir3));
    if (flag & GTE_FLAG_ERROR_MASK) flag |= GTE_FLAG_ERROR;
    // Replaces FLAG outright; no bit of the previous command survives.
    c[31] = flag;
    return true;
}

}  // namespace

bool project_plain(uint32_t *d, uint32_t *c, uint32_t command, int vertices) {
    // The choice is made once per command and compiled into separate versions, so the ordinary one
    // carries no hand-off tests. Replay in the sandbox hands nothing over.
    if (!replay_sandbox_on() && (g_pgxp_active || g_gte_mode.geometry_on)) [[unlikely]]
        return vertices == 1 ? project_plain_n<1, true>(d, c, command) : project_plain_n<3, true>(d, c, command);
    return vertices == 1 ? project_plain_n<1, false>(d, c, command) : project_plain_n<3, false>(d, c, command);
}

uint32_t gte_rtps(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    project_vertex(s, s.V[0], true, f);
    return finish_flag(s);
}

// FLAG is cleared once, so it gathers the bits of all three vertices, while MAC, IR and the depth
// cue are those of the third.
uint32_t gte_rtpt(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    project_vertex(s, s.V[0], false, f);
    project_vertex(s, s.V[1], false, f);
    project_vertex(s, s.V[2], true, f);
    return finish_flag(s);
}

}  // namespace Korvalith::GTE

using namespace Korvalith::GTE;

// Scales the projection distance: H 200 at 3/2 gives 300. Zero stays zero; any other result is
// held to 1..0xFFFF, so scaling cannot turn a nonzero H into zero.
uint32_t gte_h_scaled(uint32_t h) {
    if (s_proj.h_num == s_proj.h_den) return h;
    if (h == 0) return 0;
    // Netplay uses the native H, and the notice is printed once per run.
    if (psx_netplay_active()) {
        if (!s_proj.warned) {
            s_proj.warned = true;
            std::fprintf(stderr, "korvalith: fov_scale ignored while netplay is active\n");
        }
        return h;
    }
    const int64_t v = int64_t{h} * s_proj.h_num / s_proj.h_den;
    return static_cast<uint32_t>(v < 1 ? 1 : (v > 0xFFFF ? 0xFFFF : v));
}

void gte_set_display_aspect(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        s_proj.xnum = s_proj.xden = 1;
    } else {
        // The squeeze is 4/3 divided by the display aspect: 16:9 gives 36/48, reduced to 3/4, and
        // 4:3 gives 1/1. A nonpositive argument switches it off.
        const int64_t a = int64_t{4} * den, b = int64_t{3} * num;
        const int64_t g = std::gcd(a, b);
        s_proj.xnum = static_cast<int32_t>(a / g);
        s_proj.xden = static_cast<int32_t>(b / g);
    }
    refresh_projection_plain();
}

void gte_set_fov_scale(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        s_proj.h_num = s_proj.h_den = 1;
    } else {
        s_proj.h_num = num;
        s_proj.h_den = den;
    }
    refresh_projection_plain();
}

// Needs no refresh of the fast-path flag, as it acts only when a squeeze or dome has already
// cleared it.
int gte_ws_set_suppress(int on) {
    s_proj.suppress = on != 0;
    return s_proj.suppress ? 1 : 0;
}

void gte_ws_set_far_threshold(int threshold) {
    s_proj.far_threshold = threshold;
}

int gte_ws_get_far_threshold(void) {
    return s_proj.far_threshold;
}

// Reading also restarts the statistics, even when the pointers are null. With no samples the
// minimum is reported as 0 instead of its starting value.
void gte_ws_get_sz_stats(uint32_t *min, uint32_t *max, uint32_t *count, uint32_t *far) {
    if (min) *min = s_proj.sz_count == 0 ? 0 : static_cast<uint32_t>(s_proj.sz_min);
    if (max) *max = static_cast<uint32_t>(s_proj.sz_max);
    if (count) *count = static_cast<uint32_t>(s_proj.sz_count);
    if (far) *far = static_cast<uint32_t>(s_proj.sz_far);
    s_proj.sz_min = 0x7FFFFFFF;
    s_proj.sz_max = s_proj.sz_count = s_proj.sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int32_t num, int32_t den) {
    s_proj.dome_on = on != 0;
    const int32_t wide = static_cast<int32_t>(static_cast<uint32_t>(den) * 4u);
    const int64_t tall = int64_t{3} * num;
    // Only aspects wider than 4:3 expand: 16:9 gives wide 36 and tall 48, so the factor is 48/36,
    // the inverse of the squeeze. Others get 1/1.
    if (wide > 0 && wide < tall) {
        s_proj.dome_num = static_cast<int32_t>(tall);
        s_proj.dome_den = wide;
    } else {
        s_proj.dome_num = s_proj.dome_den = 1;
    }
    refresh_projection_plain();
}

// A null list or negative count empties the table, and entries past the 32nd are ignored.
void gte_ws_configure_dome_sites(const uint32_t *sites, int n) {
    if (!sites) n = 0;
    n = n < 0 ? 0 : (n > k_dome_site_cap ? k_dome_site_cap : n);
    for (int i = 0; i < n; ++i) s_proj.dome_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_proj.dome_site_count = n;
}

// Switching on discards earlier results; switching off keeps them for the dump. A threshold of
// zero or less leaves the old one.
void gte_dome_probe(int on, int threshold) {
    if (threshold > 0) s_proj.probe_threshold = threshold;
    if (on) std::memset(s_proj.probe, 0, sizeof s_proj.probe);
    s_proj.probe_on = on != 0;
    refresh_projection_plain();
}

// Fills parallel arrays, each of which may be null, and returns how many entries were visited
// within cap.
int gte_dome_probe_dump(int32_t *sites, int32_t *counts, int32_t *max_sz, int cap) {
    int n = 0;
    for (const auto &e : s_proj.probe) {
        if (n >= cap) break;
        if (e.count == 0) continue;
        if (sites) sites[n] = static_cast<int32_t>(e.site);
        if (counts) counts[n] = static_cast<int32_t>(e.count);
        if (max_sz) max_sz[n] = static_cast<int32_t>(e.max_sz);
        ++n;
    }
    return n;
}

void gte_render_pose_get(GteRenderPose *pose) {
    if (pose) *pose = s_proj.pose;
}

void gte_render_pose_set(const GteRenderPose *pose) {
    if (!pose) return;
    s_proj.pose = *pose;
    // An identity rotation is treated as none, so the view offset is then added to the translation
    // instead.
    s_proj.render_rotate = pose->words[0] != 0 && !pose_is_identity_rotation(*pose);
    s_proj.view = {pose->words[10], pose->words[11], pose->words[12]};
    refresh_projection_plain();
}

void gte_render_view_get(GteRenderView *view) {
    if (view) *view = s_proj.view;
}

void gte_render_view_set(const GteRenderView *view) {
    if (!view) return;
    s_proj.view = *view;
    // Keeps the pose's copy equal, so that a pose read back and set again does not undo this view.
    s_proj.pose.words[10] = view->x;
    s_proj.pose.words[11] = view->y;
    s_proj.pose.words[12] = view->z;
    refresh_projection_plain();
}
