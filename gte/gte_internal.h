// gte/gte_internal.h — arithmetic shared by the GTE command routines and the links between the GTE's source
// files. Not part of the module's interface.
#pragma once
#include <cstddef>
#include <cstdint>

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gte/gte.h"
#include "gte/gte_compiled.h"

namespace Korvalith::GTE {

inline constexpr int64_t k_mac44_max = 0x7FFFFFFFFFFLL;
inline constexpr int64_t k_mac44_min = -0x80000000000LL;

struct CommandFields {
    int shift;     // 12 when sf is set, else 0
    bool lm;       // IR1-IR3 saturate to 0..0x7FFF
    uint32_t cv, v, mx;
};

inline CommandFields decode_command(uint32_t command) {
    CommandFields f;
    f.shift = (command & (1u << 19)) ? 12 : 0;
    f.lm = (command & (1u << 10)) != 0;
    f.cv = (command >> 13) & 3;
    f.v = (command >> 15) & 3;
    f.mx = (command >> 17) & 3;
    return f;
}

inline int64_t sign_extend44(int64_t v) {
    return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20;
}

// Tests a MAC1-3 sum (row 0..2) against the 44-bit range: one compare on the common in-range path.
inline void test_mac44(GTEState &s, int row, int64_t v) {
    if (static_cast<uint64_t>(v) - static_cast<uint64_t>(k_mac44_min) >
        static_cast<uint64_t>(k_mac44_max - k_mac44_min)) [[unlikely]]
        s.FLAG |= v > 0 ? (GTE_FLAG_MAC1_POS >> row) : (GTE_FLAG_MAC1_NEG >> row);
}

inline int64_t test_reduce44(GTEState &s, int row, int64_t v) {
    test_mac44(s, row, v);
    return sign_extend44(v);
}

// IR1-IR3 saturation (row 0..2).
inline int16_t saturate_ir(GTEState &s, int row, int32_t v, bool lm) {
    const int32_t lower = lm ? 0 : -0x8000;
    if (static_cast<uint32_t>(v) - static_cast<uint32_t>(lower) > static_cast<uint32_t>(0x7FFF - lower)) [[unlikely]] {
        s.FLAG |= GTE_FLAG_IR1 >> row;
        return static_cast<int16_t>(v < lower ? lower : 0x7FFF);
    }
    return static_cast<int16_t>(v);
}

// Writes MAC1-MAC3 and the saturated IR1-IR3.
inline void set_mac_ir3(GTEState &s, const int32_t mac[3], bool lm) {
    s.MAC1 = mac[0];
    s.MAC2 = mac[1];
    s.MAC3 = mac[2];
    s.IR1 = saturate_ir(s, 0, mac[0], lm);
    s.IR2 = saturate_ir(s, 1, mac[1], lm);
    s.IR3 = saturate_ir(s, 2, mac[2], lm);
}

inline uint32_t finish_flag(GTEState &s) {
    if (s.FLAG & GTE_FLAG_ERROR_MASK) s.FLAG |= GTE_FLAG_ERROR;
    return s.FLAG;
}

// A matrix of nine 16-bit elements occupies the low 18 bytes of its five control words (little-endian), so
// the copies are plain byte moves; the fifth word's high half is the sign of its element.
inline void unpack_matrix(int16_t m[3][3], const uint32_t *w) {
    std::memcpy(m, w, 18);
}

inline void pack_matrix(const int16_t m[3][3], uint32_t *w) {
    std::memcpy(w, m, 18);
    w[4] = sext16(w[4]);
}

// Register groups for the executor's copies.
enum : uint32_t {
    GROUP_V = 1u << 0,          // V0-V2
    GROUP_RGBC = 1u << 1,
    GROUP_OTZ = 1u << 2,
    GROUP_IR = 1u << 3,         // IR0-IR3 (and the IRGB/ORGB views on pack)
    GROUP_SXY = 1u << 4,
    GROUP_SZ = 1u << 5,
    GROUP_RGB = 1u << 6,        // RGB0-RGB2
    GROUP_MAC0 = 1u << 7,
    GROUP_MAC = 1u << 8,        // MAC1-MAC3
    GROUP_RT = 1u << 9,         // rotation and translation
    GROUP_LIGHT = 1u << 10,     // light matrix, background colour, light colour matrix
    GROUP_FC = 1u << 11,        // far colour
    GROUP_PROJECTION = 1u << 12,  // OFX, OFY, H, DQA, DQB
    GROUP_ZSF = 1u << 13,
};

// Brings the 64 words to canonical form (a no-op on a canonical block; runs before every write and
// command). Straight-line and branch-free: it is on the path of every MTC2, CTC2 and command. IR0-IR3 and
// SZ0-SZ3 are four adjacent words each, extended four at a time.
inline void canonicalize_block(uint32_t *d, uint32_t *c) {
    d[1] = sext16(d[1]);
    d[3] = sext16(d[3]);
    d[5] = sext16(d[5]);
    d[7] = zext16(d[7]);
#if defined(__SSE2__)
    const __m128i ir = _mm_srai_epi32(_mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 8)), 16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 8), ir);
    const __m128i sz = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 16)), _mm_set1_epi32(0xFFFF));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), sz);
    // IRGB: each IR >> 7 limited to 0..31, in 16-bit lanes.
    const __m128i ch = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(_mm_packs_epi32(ir, ir), 7), _mm_setzero_si128()),
                                     _mm_set1_epi16(31));
    // Packed by one multiply-add: lane 0 IR1, lane 1 IR2 << 5 plus IR3 << 10 (five bits each, so the sum
    // is the OR).
    const __m128i parts = _mm_madd_epi16(ch, _mm_setr_epi16(0, 1, 32, 1024, 0, 0, 0, 0));
    const uint32_t irgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(parts, _mm_shuffle_epi32(parts, 1))));
#else
    for (int i = 8; i <= 11; ++i) d[i] = sext16(d[i]);
    for (int i = 16; i <= 19; ++i) d[i] = zext16(d[i]);
    const uint32_t irgb = pack_irgb(lo16(d[9]), lo16(d[10]), lo16(d[11]));
#endif
    d[15] = d[14];
    d[28] = d[29] = irgb;
    d[31] = leading_bit_count(d[30]);
    c[4] = sext16(c[4]);
    c[12] = sext16(c[12]);
    c[20] = sext16(c[20]);
    c[26] = sext16(c[26]);
    c[27] = sext16(c[27]);
    c[29] = sext16(c[29]);
    c[30] = sext16(c[30]);
}

// canonicalize_block for a projection, which rewrites IR0-IR3, SXYP, SZ0-SZ3, IRGB and ORGB itself and
// reads only the low halves of the words it does not rewrite.
inline void canonicalize_block_for_projection(uint32_t *d, uint32_t *c) {
    d[1] = sext16(d[1]);
    d[3] = sext16(d[3]);
    d[5] = sext16(d[5]);
    d[7] = zext16(d[7]);
    d[31] = leading_bit_count(d[30]);
    c[4] = sext16(c[4]);
    c[12] = sext16(c[12]);
    c[20] = sext16(c[20]);
    c[26] = sext16(c[26]);
    c[27] = sext16(c[27]);
    c[29] = sext16(c[29]);
    c[30] = sext16(c[30]);
}

// Register block <-> working copy (data words d, control words c).
void unpack_state(GTEState &s, const uint32_t *d, const uint32_t *c);
void pack_state(const GTEState &s, uint32_t *d, uint32_t *c);

// Shared steps of the lighting and colour commands.
void light_transform(GTEState &s, const Vector16 &v, const CommandFields &f);
void light_color(GTEState &s, const CommandFields &f);
void color_multiply(GTEState &s, const CommandFields &f);
void depth_cue_from_mac(GTEState &s, int64_t a1, int64_t a2, int64_t a3, const CommandFields &f);
void push_rgb_from_mac(GTEState &s);

// Projection of one vertex with the extensions (the executor's path).
void project_vertex(GTEState &s, const Vector16 &v, bool depth_cue, const CommandFields &f);
// RTPS (vertices 1) or RTPT (3) straight on a canonical register block, for the case the executor's fast
// path takes: extensions at rest and no frame-generation sources to note; each vertex goes to precision
// tracking and the geometry cache as project_vertex hands it. Writes every word the command changes, FLAG
// with bit 31 included, and returns true; returns false, having written and handed nothing, when a matrix
// sum leaves the 44-bit range.
bool project_plain(uint32_t *d, uint32_t *c, uint32_t command, int vertices);
// MVMVA with its precision-tracking report (the executor's path).
void mvmva_execute(GTEState &s, uint32_t command);
// NCLIP with its corrections.
void nclip_execute(GTEState &s);
// NCLIP straight on the register block: canonicalises it, writes MAC0 and FLAG, corrections included.
void nclip_block(uint32_t *d, uint32_t *c);
// DPCS straight on the register block: canonicalises it and writes every word the command changes.
void dpcs_block(uint32_t *d, uint32_t *c, uint32_t command);
// AVSZ3 (four false) or AVSZ4 straight on the register block, the same way.
void average_z_block(uint32_t *d, uint32_t *c, bool four);

// Flags the command routines test on every command, kept together so the tests stay inline.
struct GteModeFlags {
    bool sandbox;                // replay sandbox active
    bool geometry_on;            // geometry correction switched on
    uint32_t speculative_depth;  // open speculative windows
    bool projection_plain;       // every projection extension at rest: no H scale, squeeze, dome, probe, pose
};
extern GteModeFlags g_gte_mode;

inline bool replay_sandbox_on() {
    return g_gte_mode.sandbox;
}
inline bool speculative_window_open() {
    return g_gte_mode.speculative_depth != 0;
}

// NCLIP records lose their precise-valid flags when the geometry generation advances.
void nclip_drop_precise_valid();

// Geometry-correction recording, from the projection.
bool geometry_cache_recording();
void geometry_cache_record(int32_t sx, int32_t sy, int32_t x, int32_t y);
// Frame-generation sources, from the executor.
bool fg_source_map_present();
void fg_source_note(const GTEState &s, uint32_t sxy, uint32_t tag, const Vector16 &v);

}  // namespace Korvalith::GTE

// The block copies of the register transfers rely on these runs of fields being contiguous.
static_assert(offsetof(Korvalith::GTE::GTEState, SXY1) == offsetof(Korvalith::GTE::GTEState, SXY0) + 4);
static_assert(offsetof(Korvalith::GTE::GTEState, SXYP) == offsetof(Korvalith::GTE::GTEState, SXY0) + 12);
static_assert(offsetof(Korvalith::GTE::GTEState, RES1) == offsetof(Korvalith::GTE::GTEState, RGB0) + 12);
static_assert(offsetof(Korvalith::GTE::GTEState, MAC3) == offsetof(Korvalith::GTE::GTEState, MAC0) + 12);
static_assert(offsetof(Korvalith::GTE::GTEState, TRZ) == offsetof(Korvalith::GTE::GTEState, TRX) + 8);
static_assert(offsetof(Korvalith::GTE::GTEState, BBK) == offsetof(Korvalith::GTE::GTEState, RBK) + 8);
static_assert(offsetof(Korvalith::GTE::GTEState, OFY) == offsetof(Korvalith::GTE::GTEState, RFC) + 16);
