// gte/gte_commands.cpp — lighting, colour, depth-cue, interpolation, MVMVA and the small arithmetic commands.
#include <algorithm>

#include "gte/gte.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"

namespace Korvalith::GTE {
namespace {

// Runs the GTE lighting, colour, depth-cue, interpolation, matrix and averaging commands on a
// GTEState, with two variants that work directly on the register words. Colour commands chain
// small stages: each leaves its result in MAC1-MAC3 and IR1-IR3, the next stage reads IR, and the
// last one packs MAC into the colour FIFO. The stage order is therefore part of the result. A
// command clears FLAG once, lets its stages add bits, and derives bit 31 at the end.
inline int64_t color_r(const GTEState &s) {
    return s.RGBC & 0xFF;
}
inline int64_t color_g(const GTEState &s) {
    return (s.RGBC >> 8) & 0xFF;
}
inline int64_t color_b(const GTEState &s) {
    return (s.RGBC >> 16) & 0xFF;
}

// The shift is arithmetic, so negative sums round down, and only the low 32 bits are kept.
inline int32_t shifted(int64_t v, int shift) {
    return static_cast<int32_t>(v >> shift);
}

// Last step of each matrix or product stage. It overwrites IR1-IR3, so callers must have read
// their inputs from IR before calling it.
inline void set_sums(GTEState &s, const int64_t sum[3], const CommandFields &f) {
    const int32_t mac[3] = {shifted(sum[0], f.shift), shifted(sum[1], f.shift), shifted(sum[2], f.shift)};
    set_mac_ir3(s, mac, f.lm);
}

// Divides by 16 and clamps to a byte, flagging only a changed value: 4080 gives 255 with no flag,
// 5000 gives 312 and becomes 255 with the flag, and -1 stays -1 and becomes 0 with the flag.
inline uint32_t push_component(GTEState &s, int32_t mac, uint32_t flag_bit) {
    const int32_t v = mac >> 4;
    const int32_t c = v < 0 ? 0 : (v > 255 ? 255 : v);
    s.FLAG |= c != v ? flag_bit : 0;
    return static_cast<uint32_t>(c);
}

// A byte shifted left by 16 returns to itself after the 12-bit command shift and the division by
// 16 in push_component.
void depth_cue_rgb(GTEState &s, uint32_t rgb, const CommandFields &f) {
    depth_cue_from_mac(s, static_cast<int64_t>(rgb & 0xFF) << 16, static_cast<int64_t>((rgb >> 8) & 0xFF) << 16,
                       static_cast<int64_t>((rgb >> 16) & 0xFF) << 16, f);
}

// With IR at 4096 the product matches the scale of depth_cue_rgb: (128 * 4096) << 4 equals 128 <<
// 16.
void depth_cue_material(GTEState &s, const CommandFields &f) {
    depth_cue_from_mac(s, (color_r(s) * s.IR1) << 4, (color_g(s) * s.IR2) << 4, (color_b(s) * s.IR3) << 4, f);
}

}  // namespace

// Three 16-bit by 16-bit products cannot leave the 44-bit range, so no overflow test is needed
// here.
void light_transform(GTEState &s, const Vector16 &v, const CommandFields &f) {
    int64_t sum[3];
    for (int r = 0; r < 3; ++r)
        sum[r] = int64_t{s.L[r][0]} * v.x + int64_t{s.L[r][1]} * v.y + int64_t{s.L[r][2]} * v.z;
    set_sums(s, sum, f);
}

void light_color(GTEState &s, const CommandFields &f) {
    const int64_t ir[3] = {s.IR1, s.IR2, s.IR3};
    const int32_t bk[3] = {s.RBK, s.GBK, s.BBK};
    int64_t sum[3];
    for (int r = 0; r < 3; ++r) {
        // The background colour is raised by 12 bits to line up with the matrix products.
        int64_t t = int64_t{bk[r]} * 4096;
        // The test runs after each product, so an overflow in a partial sum counts even if a later
        // product would cancel it. Summing first and testing once would change FLAG.
        t = test_reduce44(s, r, t + s.LC[r][0] * ir[0]);
        t = test_reduce44(s, r, t + s.LC[r][1] * ir[1]);
        sum[r] = test_reduce44(s, r, t + s.LC[r][2] * ir[2]);
    }
    set_sums(s, sum, f);
}

void color_multiply(GTEState &s, const CommandFields &f) {
    const int64_t a[3] = {(color_r(s) * s.IR1) << 4, (color_g(s) * s.IR2) << 4, (color_b(s) * s.IR3) << 4};
    set_sums(s, a, f);
}

// Moves each input towards the far colour by IR0 / 4096. For a = 128 << 16, a far colour of 0,
// shift 12 and IR0 = 2048, the difference becomes -2048, the sum 4194304 and MAC 1024, which packs
// as 64, half of 128.
void depth_cue_from_mac(GTEState &s, int64_t a1, int64_t a2, int64_t a3, const CommandFields &f) {
    const int64_t a[3] = {a1, a2, a3};
    const int32_t fc[3] = {s.RFC, s.GFC, s.BFC};
    int16_t ir[3];
    for (int r = 0; r < 3; ++r) {
        const int64_t t = test_reduce44(s, r, int64_t{fc[r]} * 4096 - a[r]);
        // lm is forced off for this step because the distance to the far colour may be negative;
        // the command's own lm applies only to the final result.
        ir[r] = saturate_ir(s, r, shifted(t, f.shift), false);
    }
    int64_t u[3];
    // This sum is wrapped to 44 bits without access to the state, so it adds no FLAG bits.
    for (int r = 0; r < 3; ++r) u[r] = sign_extend44(a[r] + int64_t{ir[r]} * s.IR0);
    set_sums(s, u, f);
}

void push_rgb_from_mac(GTEState &s) {
    const uint32_t r = push_component(s, s.MAC1, GTE_FLAG_COLOR_R);
    const uint32_t g = push_component(s, s.MAC2, GTE_FLAG_COLOR_G);
    const uint32_t b = push_component(s, s.MAC3, GTE_FLAG_COLOR_B);
    // The oldest entry drops out. The top byte of the new entry comes from RGBC, whatever colour
    // was processed.
    s.RGB0 = s.RGB1;
    s.RGB1 = s.RGB2;
    s.RGB2 = r | (g << 8) | (b << 16) | (s.RGBC & 0xFF000000u);
}

// ---- Single-vertex steps.

void gte_ncs_internal(GTEState &s, int vertex, uint32_t command) {
    const CommandFields f = decode_command(command);
    // Must come first: it replaces IR1-IR3 with the light result that light_color then multiplies.
    light_transform(s, s.V[vertex], f);
    light_color(s, f);
    push_rgb_from_mac(s);
}

void gte_nccs_internal(GTEState &s, int vertex, uint32_t command) {
    const CommandFields f = decode_command(command);
    light_transform(s, s.V[vertex], f);
    light_color(s, f);
    // Scales RGBC by the lit colour that light_color left in IR1-IR3.
    color_multiply(s, f);
    push_rgb_from_mac(s);
}

void gte_ncds_internal(GTEState &s, int vertex, uint32_t command) {
    const CommandFields f = decode_command(command);
    light_transform(s, s.V[vertex], f);
    light_color(s, f);
    depth_cue_material(s, f);
    push_rgb_from_mac(s);
}

// ---- Whole commands.

uint32_t gte_ncs(GTEState &s, uint32_t command) {
    s.FLAG = 0;
    gte_ncs_internal(s, 0, command);
    return finish_flag(s);
}

uint32_t gte_nct(GTEState &s, uint32_t command) {
    s.FLAG = 0;
    // FLAG collects bits from all three vertices, while MAC and IR end up holding the last
    // vertex's values.
    for (int v = 0; v < 3; ++v) gte_ncs_internal(s, v, command);
    return finish_flag(s);
}

uint32_t gte_nccs(GTEState &s, uint32_t command) {
    s.FLAG = 0;
    gte_nccs_internal(s, 0, command);
    return finish_flag(s);
}

uint32_t gte_ncct(GTEState &s, uint32_t command) {
    s.FLAG = 0;
    for (int v = 0; v < 3; ++v) gte_nccs_internal(s, v, command);
    return finish_flag(s);
}

uint32_t gte_ncds(GTEState &s, uint32_t command) {
    s.FLAG = 0;
    gte_ncds_internal(s, 0, command);
    return finish_flag(s);
}

uint32_t gte_ncdt(GTEState &s, uint32_t command) {
    s.FLAG = 0;
    for (int v = 0; v < 3; ++v) gte_ncds_internal(s, v, command);
    return finish_flag(s);
}

uint32_t gte_cc(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    // There is no light_transform here, so IR1-IR3 must already hold the light values when the
    // command starts.
    light_color(s, f);
    color_multiply(s, f);
    push_rgb_from_mac(s);
    return finish_flag(s);
}

uint32_t gte_cdp(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    light_color(s, f);
    depth_cue_material(s, f);
    push_rgb_from_mac(s);
    return finish_flag(s);
}

uint32_t gte_dpcs(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    depth_cue_rgb(s, s.RGBC, f);
    push_rgb_from_mac(s);
    return finish_flag(s);
}

// gte_dpcs's steps fused per colour component and run on the register block: the same helpers set the same
// FLAG bits, and what the general path writes back (IR1-IR3 with IRGB and ORGB, MAC1-MAC3, the colour FIFO
// and FLAG) is written here. IR0 and RGBC are only read.
void dpcs_block(uint32_t *d, uint32_t *c, uint32_t command) {
    // Comes before any register read, since the code below takes fields straight from the words.
    canonicalize_block(d, c);
    const int shift = (command & (1u << 19)) ? 12 : 0;
    const bool lm = (command & (1u << 10)) != 0;
    const uint32_t rgbc = d[6];
    const int64_t ir0 = lo16(d[8]);
    // The other fields stay uninitialised, so a helper called with s here must not start reading
    // them.
    GTEState s;  // its FLAG only
    s.FLAG = 0;
    int32_t mac[3];
    int16_t ir[3];
    uint32_t colour[3];
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        const int64_t a = static_cast<int64_t>((rgbc >> (8 * r)) & 0xFF) << 16;
        const int64_t t = test_reduce44(s, r, int64_t{static_cast<int32_t>(c[21 + r])} * 4096 - a);
        // Kept apart from ir[r], because the intermediate value ignores lm and must not reach the
        // registers.
        const int16_t ir_far = saturate_ir(s, r, shifted(t, shift), false);
        mac[r] = shifted(sign_extend44(a + int64_t{ir_far} * ir0), shift);
        ir[r] = saturate_ir(s, r, mac[r], lm);
        // The three colour flags are adjacent, red highest, so shifting right by r selects bit 21,
        // 20 or 19.
        colour[r] = push_component(s, mac[r], GTE_FLAG_COLOR_R >> r);
    }
    for (int r = 0; r < 3; ++r) {
        d[9 + r] = sext16(static_cast<uint16_t>(ir[r]));
        d[25 + r] = static_cast<uint32_t>(mac[r]);
    }
    d[28] = d[29] = pack_irgb(ir[0], ir[1], ir[2]);
    // The FIFO moves oldest first; any other order would duplicate an entry.
    d[20] = d[21];
    d[21] = d[22];
    d[22] = colour[0] | (colour[1] << 8) | (colour[2] << 16) | (rgbc & 0xFF000000u);
    c[31] = finish_flag(s);
}

uint32_t gte_dpct(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    for (int i = 0; i < 3; ++i) {
        // RGB0 is read again on each pass because every push shifts the queue. Entries A, B, C
        // become B, C, A' and then C, A', B', so all three originals are processed once and end in
        // their old order.
        depth_cue_rgb(s, s.RGB0, f);
        push_rgb_from_mac(s);
    }
    return finish_flag(s);
}

uint32_t gte_dpcl(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    depth_cue_material(s, f);
    push_rgb_from_mac(s);
    return finish_flag(s);
}

uint32_t gte_intpl(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    // The 12-bit raise matches the far colour's scale. IR1 = 1000, a far colour of 3000 and IR0 =
    // 2048 give MAC1 = 2000 with shift 12.
    depth_cue_from_mac(s, int64_t{s.IR1} << 12, int64_t{s.IR2} << 12, int64_t{s.IR3} << 12, f);
    push_rgb_from_mac(s);
    return finish_flag(s);
}

uint32_t gte_gpf(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    const int64_t p[3] = {int64_t{s.IR0} * s.IR1, int64_t{s.IR0} * s.IR2, int64_t{s.IR0} * s.IR3};
    set_sums(s, p, f);
    push_rgb_from_mac(s);
    return finish_flag(s);
}

uint32_t gte_gpl(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    const int64_t ir[3] = {s.IR1, s.IR2, s.IR3};
    const int32_t mac[3] = {s.MAC1, s.MAC2, s.MAC3};
    int64_t sum[3];
    // MAC is raised by the shift that set_sums will remove, so the old value is added at full
    // weight: MAC1 = 100, IR0 = 4096, IR1 = 50 and shift 12 give 150. The cast to unsigned avoids
    // left-shifting a negative number.
    for (int r = 0; r < 3; ++r)
        sum[r] = static_cast<int64_t>(static_cast<uint64_t>(int64_t{mac[r]}) << f.shift) + int64_t{s.IR0} * ir[r];
    set_sums(s, sum, f);
    push_rgb_from_mac(s);
    return finish_flag(s);
}

uint32_t gte_sqr(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    const int64_t sq[3] = {int64_t{s.IR1} * s.IR1, int64_t{s.IR2} * s.IR2, int64_t{s.IR3} * s.IR3};
    set_sums(s, sq, f);
    return finish_flag(s);
}

uint32_t gte_op(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;
    const int64_t d1 = s.RT[0][0], d2 = s.RT[1][1], d3 = s.RT[2][2];
    const int64_t i1 = s.IR1, i2 = s.IR2, i3 = s.IR3;
    // Cross product of the rotation matrix diagonal with IR1-IR3; the off-diagonal entries are not
    // used.
    const int64_t p[3] = {i3 * d2 - i2 * d3, i1 * d3 - i3 * d1, i2 * d1 - i1 * d2};
    set_sums(s, p, f);
    return finish_flag(s);
}

namespace {

// Computes (sum * zsf) >> 12, clamped to 16 bits. Three depths of 3000 with zsf = 1365 give
// 12285000 and OTZ 2999. The FLAG constants already include bit 31, so finish_flag is not called.
uint32_t average_z(GTEState &s, int64_t sum_sz, int16_t zsf) {
    s.FLAG = 0;
    const int64_t m = sum_sz * zsf;
    // MAC0 keeps the low 32 bits even when the product overflows; only OTZ is clamped.
    s.MAC0 = static_cast<int32_t>(m);
    // A MAC0 overflow is tested first because it needs bit 16 or 15 in addition to the OTZ flag,
    // bit 18.
    if (m > 0x7FFFFFFFLL) {
        s.OTZ = 0xFFFF;
        s.FLAG = 0x80050000u;
    } else if (m < -0x80000000LL) {
        s.OTZ = 0;
        s.FLAG = 0x80048000u;
    } else {
        const int64_t q = m >> 12;
        if (q < 0) {
            s.OTZ = 0;
            s.FLAG = 0x80040000u;
        } else if (q > 0xFFFF) {
            s.OTZ = 0xFFFF;
            s.FLAG = 0x80040000u;
        } else {
            s.OTZ = static_cast<uint16_t>(q);
        }
    }
    return s.FLAG;
}

}  // namespace

uint32_t gte_avsz3(GTEState &s, uint32_t) {
    return average_z(s, int64_t{s.SZ1} + s.SZ2 + s.SZ3, s.ZSF3);
}

uint32_t gte_avsz4(GTEState &s, uint32_t) {
    return average_z(s, int64_t{s.SZ0} + s.SZ1 + s.SZ2 + s.SZ3, s.ZSF4);
}

void average_z_block(uint32_t *d, uint32_t *c, bool four) {
    canonicalize_block(d, c);
    GTEState s;  // OTZ, MAC0 and FLAG only
    const int64_t sum = int64_t{d[17]} + d[18] + d[19];
    // The scale factors are signed, so only the low half of the control word is used, through
    // lo16.
    const uint32_t flag = four ? average_z(s, sum + d[16], lo16(c[30])) : average_z(s, sum, lo16(c[29]));
    d[7] = s.OTZ;
    d[24] = static_cast<uint32_t>(s.MAC0);
    c[31] = flag;
}

uint32_t gte_mvmva(GTEState &s, uint32_t command) {
    const CommandFields f = decode_command(command);
    s.FLAG = 0;

    int16_t m[3][3] = {};
    switch (f.mx) {
    case 0: std::copy(&s.RT[0][0], &s.RT[0][0] + 9, &m[0][0]); break;
    case 1: std::copy(&s.L[0][0], &s.L[0][0] + 9, &m[0][0]); break;
    case 2: std::copy(&s.LC[0][0], &s.LC[0][0] + 9, &m[0][0]); break;
    // Selector 3 names no stored matrix; the entries are assembled from red times 16, IR0 and two
    // rotation entries.
    default: {
        const int16_t r4 = static_cast<int16_t>(color_r(s) << 4);
        m[0][0] = static_cast<int16_t>(-r4);
        m[0][1] = r4;
        m[0][2] = s.IR0;
        m[1][0] = m[1][1] = m[1][2] = s.RT[0][2];
        m[2][0] = m[2][1] = m[2][2] = s.RT[1][1];
        break;
    }
    }

    // Copied before set_sums runs, as selector 3 takes IR1-IR3, which that call overwrites. The
    // record below needs the original input too.
    int16_t vec[3];
    if (f.v < 3) {
        vec[0] = s.V[f.v].x;
        vec[1] = s.V[f.v].y;
        vec[2] = s.V[f.v].z;
    } else {
        vec[0] = s.IR1;
        vec[1] = s.IR2;
        vec[2] = s.IR3;
    }

    // Translation selector 3 leaves this at zero.
    int32_t t[3] = {0, 0, 0};
    switch (f.cv) {
    case 0: t[0] = s.TRX; t[1] = s.TRY; t[2] = s.TRZ; break;
    case 1: t[0] = s.RBK; t[1] = s.GBK; t[2] = s.BBK; break;
    case 2: t[0] = s.RFC; t[1] = s.GFC; t[2] = s.BFC; break;
    default: break;
    }

    int64_t sum[3];
    for (int r = 0; r < 3; ++r) {
        if (f.cv != 2) {
            int64_t a = int64_t{t[r]} * 4096;
            a = test_reduce44(s, r, a + int64_t{m[r][0]} * vec[0]);
            a = test_reduce44(s, r, a + int64_t{m[r][1]} * vec[1]);
            sum[r] = test_reduce44(s, r, a + int64_t{m[r][2]} * vec[2]);
        } else {
            // The far-colour vector only reaches the flags; the first column is lost.
            const int64_t first = test_reduce44(s, r, int64_t{t[r]} * 4096 + int64_t{m[r][0]} * vec[0]);
            // Called only for its effect on FLAG; the returned value is dropped.
            saturate_ir(s, r, shifted(first, f.shift), false);
            sum[r] = int64_t{m[r][1]} * vec[1] + int64_t{m[r][2]} * vec[2];
        }
    }
    set_sums(s, sum, f);
    // Has to precede the record, which stores FLAG with bit 31 already derived.
    finish_flag(s);

    // A sandboxed replay still updates s but sends no record to the precision code.
    if (!replay_sandbox_on()) {
        PGXPMvmva rec;
        rec.matrix_select = f.mx;
        rec.vector_select = f.v;
        rec.translation_select = f.cv;
        rec.shift = static_cast<uint32_t>(f.shift);
        std::copy(&m[0][0], &m[0][0] + 9, rec.matrix);
        std::copy(vec, vec + 3, rec.vector);
        for (int r = 0; r < 3; ++r) {
            // Raised by 12 bits, the same scale the translation had in the sum.
            rec.translation[r] = f.cv == 3 ? 0 : int64_t{t[r]} * 4096;
            rec.mac[r] = r == 0 ? s.MAC1 : (r == 1 ? s.MAC2 : s.MAC3);
            rec.ir[r] = r == 0 ? s.IR1 : (r == 1 ? s.IR2 : s.IR3);
        }
        rec.flag = s.FLAG;
        pgxp_gte_mvmva(&rec);
    }
    return s.FLAG;
}

}  // namespace Korvalith::GTE
