// widescreen/ws_cull.cpp — the screen-edge cull hooks of configured sites, the Q12 angle widening and the
// aspect cones: view-cone culling rebuilt with a widened lateral half-angle, hysteresis for objects seen
// last time and the object-queue budget that keeps widening from filling the game's queues.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "core/cpu_state.h"
#include "core/host_frame_count.h"
#include "core/memory.h"
#include "gte/gte.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_internal.h"

namespace {

// Drops everything above bit 15 and takes bit 15 as the sign, so a zero-extended guest halfword
// such as 0xFFF6 becomes -10.
int32_t sext16(int32_t v) { return int32_t(int16_t(uint16_t(v))); }

constexpr uint32_t k_cone_stale_frames = 120;
constexpr int32_t  k_nclip_site_cap = 256;

// Native-wide normal-clip sites, set through the mod interface: a branch on an NCLIP result that takes its
// sign from the precise result (the latest, or the one before it when `previous` is set).
struct NclipSite {
    // `address` is stored without its segment bits and `expected` is the full instruction word.
    // Both must match, so other code loaded at the same address is left alone.
    uint32_t address, expected;
    uint8_t  previous;
};
NclipSite ws_nclip_sites[k_nclip_site_cap];
int32_t   ws_nclip_site_count = 0;
// Counts branches whose outcome the precise sign changed, in either direction. Registering a new
// site list sets it back to zero.
uint64_t  ws_nclip_rescues = 0;

// BLTZ, BGEZ, BLEZ or BGTZ.
bool is_sign_branch(uint32_t w) {
    // Opcode 1 covers several branches told apart by rt. Only 0 (BLTZ) and 1 (BGEZ) pass, which
    // leaves out the linking forms.
    const uint32_t op = w >> 26, rt = (w >> 16) & 31;
    return (op == 1 && rt <= 1) || ((op == 6 || op == 7) && rt == 0);
}
// Length of the run of slots a pair may occupy. Lookup and claiming must scan the same run, or a
// stored pair could not be found again.
constexpr int      k_cone_probes = 8;

void cone_count(AspectConeSite &site, AspectConeCounter c) {
    ++ws_aspect_cone_counters[c];
    ++site.counters[c];
}

// The memory entry of (site, object), claimed afresh when the pair is not remembered.
AspectConeMemory &cone_memory(uint32_t site, uint32_t object, uint32_t now) {
    // The low two bits of both keys are dropped before mixing. Collisions are harmless because the
    // lookup compares the full site and object.
    const uint32_t h = (object / 4) * 0x9E3779B1u ^ (site / 4) * 0x85EBCA77u;
    auto slot = [h](int i) -> AspectConeMemory & { return ws_aspect_cone_state[(h + uint32_t(i)) % k_cone_memory_slots]; };
    // The whole run is searched before any slot is claimed. Stopping at the first free slot could
    // store the same pair twice, since an older entry may sit behind a slot that has become
    // reusable.
    for (int i = 0; i < k_cone_probes; ++i) {
        AspectConeMemory &e = slot(i);
        if (e.object == object && e.site == site) {
            e.last_frame = now;
            return e;
        }
    }
    AspectConeMemory *claim = nullptr;
    for (int i = 0; i < k_cone_probes && !claim; ++i) {
        AspectConeMemory &e = slot(i);
        // Object 0 marks a free slot. The unsigned difference stays right when the frame counter
        // wraps: last seen at 0xFFFFFFFE and now at 5 gives an age of 7.
        if (e.object == 0 || now - e.last_frame > k_cone_stale_frames) claim = &e;
    }
    if (!claim) {
        // With no free or stale slot, the entry unseen for longest is evicted. Its object merely
        // loses its hysteresis until it is kept again.
        claim = &slot(0);
        for (int i = 1; i < k_cone_probes; ++i)
            if (now - slot(i).last_frame > now - claim->last_frame) claim = &slot(i);
    }
    *claim = AspectConeMemory{site, object, now, 0};
    // A new entry starts as not visible, so hysteresis cannot keep an object on first sight. The
    // reference points into the shared table, and a later call may hand the slot to another pair.
    return *claim;
}

// Whether a kept object must be refused to leave `ws_aspect_cone_queue_reserve` entries of its queue free.
bool cone_queue_full(uint32_t object) {
    // A null object has no type byte to read, so it is refused before the guest memory access.
    if (object == 0) return true;
    const uint32_t type = psx_read_byte(object + ws_aspect_cone_object_type_offset);
    // The masks have 32 bits. A larger type belongs to no queue, and shifting by it would be
    // undefined.
    if (type > 31) return false;
    for (int q = 0; q < 3; ++q) {
        if (!(ws_aspect_cone_queue_type_masks[q] & (1u << type))) continue;
        const int32_t capacity = ws_aspect_cone_queue_capacities[q];
        // A queue without a capacity or a counter address imposes no limit. The first queue whose
        // mask holds the type decides, and later ones are not consulted.
        if (capacity == 0 || ws_aspect_cone_queue_count_addrs[q] == 0) return false;
        const uint32_t reserve = ws_aspect_cone_queue_reserve;
        const uint32_t fill = psx_read_half(ws_aspect_cone_queue_count_addrs[q]);
        // The reserve is compared first so that the subtraction cannot wrap below zero. With
        // capacity 64 and reserve 8, a fill of 55 passes and 56 is refused.
        return reserve >= uint32_t(capacity) || fill >= uint32_t(capacity) - reserve;
    }
    return false;
}

// A `word` of 0 matches on the address alone, as psx_ws_aspect_cone_result needs because it is not
// given the instruction. The result is mutable since callers update the site's counters.
AspectConeSite *cone_site(uint32_t address, uint32_t word) {
    address &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < ws_aspect_cone_n; ++i) {
        AspectConeSite &site = ws_aspect_cone_sites[i];
        if (site.address == address && (word == 0 || site.expected == word)) return &site;
    }
    return nullptr;
}

// The record of a structured list matching both the physical address and the instruction word.
template <typename Site>
const Site *structured_site(const Site *sites, int32_t n, uint32_t address, uint32_t word) {
    // Clearing the top three bits makes the cached and uncached aliases of an address equal:
    // 0x80012340 becomes 0x00012340. The lists must therefore hold physical addresses.
    address &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < n; ++i)
        if (sites[i].address == address && sites[i].expected == word) return &sites[i];
    return nullptr;
}

// Matches on the address alone, unlike structured_site, so whatever instruction stands there is
// accepted.
bool listed(const uint32_t *sites, int32_t n, uint32_t address) {
    address &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < n; ++i)
        if (sites[i] == address) return true;
    return false;
}

// Saturates instead of wrapping. The hooks compute in 64 bits first, so a widened bound that
// leaves the 32-bit range keeps its sign.
int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v)); }

// n / d rounded half away from zero, d > 0.
int64_t div_round(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((d / 2 - n) / d); }

bool in_list(const int32_t *list, int32_t n, int32_t value) {
    for (int32_t i = 0; i < n; ++i)
        if (list[i] == value) return true;
    return false;
}

// The margin of the screen-edge hooks compiled code calls at its cull sites. PSX_WS_CULL_SITES, read
// once: "0" leaves those sites at the 4:3 edges (the same image run without its widened culling).
int32_t compiled_site_margin(void) {
    // Only the first character is examined, and an unset variable leaves the widening on. The
    // result is fixed at the first call, so later changes to the environment have no effect.
    static const bool off = [] {
        const char *v = std::getenv("PSX_WS_CULL_SITES");
        return v && v[0] == '0';
    }();
    return off ? 0 : psx_ws_x_margin();
}

// SLTI or SLTIU against a screen-width immediate.
bool is_width_compare(uint32_t w) {
    const uint32_t op = w >> 26;
    return (op == 10 || op == 11) && in_list(ws_cull_w_imms, ws_cull_w_n, int32_t(w & 0xFFFF));
}

}  // namespace

// ---- screen-edge hooks ----

int psx_ws_cull_slti(int32_t value, int32_t imm) {
    // The immediate is taken as SLTI does, so the interpreter's zero-extended form agrees with compiled code.
    return int64_t(value) < int64_t(sext16(imm)) + compiled_site_margin();
}

// Moves the threshold outward to the left: with a margin of 53, a compare against -16 becomes one
// against -69.
int32_t psx_ws_cull_slti_lower(int32_t value, int32_t immediate) {
    return int64_t(value) < int64_t(sext16(immediate)) - psx_ws_x_margin();
}

// Widens the one-compare range test 0 <= x < immediate to both sides by shifting x up by the
// margin and growing the limit by twice as much. With margin 53 and immediate 320, x = -53 gives 0
// < 426 and x = 372 gives 425 < 426, while -54 wraps to a huge value and fails.
int32_t psx_ws_cull_sltiu(int32_t value, int32_t immediate) {
    const uint32_t m = uint32_t(psx_ws_x_margin());
    return uint32_t(sext16(value)) + m < uint32_t(immediate) + 2u * m;
}

// The same two-sided widening done modulo 65536, so bits above the halfword do not count. With
// margin 53, 0xFFCB (-53) becomes 0 and passes, while 0xFFCA becomes 0xFFFF and fails for a
// screen-sized limit.
int32_t psx_ws_cull_vxrange(int32_t value, int32_t immediate) {
    const uint32_t m = uint32_t(psx_ws_x_margin());
    return ((uint32_t(value) + m) & 0xFFFFu) < uint32_t(sext16(immediate)) + 2u * m;
}

// With margin 53, -53 is still kept and -54 counts as off the left edge. A margin of 0 gives the
// plain BLTZ condition.
int psx_ws_cull_bltz(int32_t value) { return int64_t(value) < -int64_t(compiled_site_margin()); }

int psx_ws_cull_bgez(int32_t value) {
    const int32_t m = compiled_site_margin();
    return int64_t(value) >= -int64_t(m > 0 ? m : 0);
}

// The coordinate sits in the upper halfword, so the margin is shifted there too: 53 gives the
// threshold 0xFFCB0000. Negating and shifting as unsigned avoids shifting a negative signed value.
int psx_ws_cull_bltz_hi(int32_t value) {
    const int32_t m = psx_ws_x_margin();
    return value < int32_t((0u - uint32_t(m > 0 ? m : 0)) << 16);
}

// ---- structured sites ----

int32_t psx_ws_cull_keep_site(uint32_t address, uint32_t word, uint32_t vanilla, uint32_t *out) {
    // A return of 0 means the site is not listed and `out` is untouched, so the caller must use
    // its own result. A listed site returns 1 even without a margin, with the vanilla value passed
    // through.
    const KeepSite *site = structured_site(ws_cull_keep_sites, ws_cull_keep_n, address, word);
    if (!site) return 0;
    if (out) *out = psx_ws_cull_keep_result(vanilla, site->result);
    return 1;
}

int32_t psx_ws_cull_scale_site(uint32_t address, uint32_t word, int32_t left, int32_t right, uint32_t *out) {
    const ScaleSite *site = structured_site(ws_cull_scale_sites, ws_cull_scale_n, address, word);
    if (!site) return 0;
    // A nonzero `operand` selects the right side of the compare. Both sides are by-value
    // parameters, so the scaling does not reach the caller's registers.
    int32_t &scaled = site->operand ? right : left;
    scaled = psx_ws_cull_scale(scaled, site->half_extent);
    // Function code 0x2A is SLT and compares signed. Other words at a listed site compare
    // unsigned.
    if (out) *out = (word & 63) == 0x2A ? left < right : uint32_t(left) < uint32_t(right);
    return 1;
}

int32_t psx_ws_masked_reject_site(uint32_t address, uint32_t word, uint32_t value, int32_t taken) {
    const MaskedRejectSite *site = structured_site(ws_masked_reject_sites, ws_masked_reject_n, address, word);
    // At a listed site the decision is recomputed from `value` and `taken` is ignored. Elsewhere
    // `taken` comes back as it was.
    return site ? psx_ws_masked_reject(value, site->mask) : taken;
}

int32_t psx_ws_angle_site(uint32_t address, uint32_t word, uint32_t *out) {
    if (!structured_site(ws_angle_sites, ws_angle_n, address, word)) return 0;
    // The angle is the immediate in the low half of the matched instruction word, so no register
    // value is needed.
    if (out) *out = uint32_t(psx_ws_angle_widen(sext16(int32_t(word))));
    return 1;
}

int32_t psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word) {
    address &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < ws_signed_bound_count; ++i)
        if (ws_signed_bound_addr[i] == address && ws_signed_bound_expected[i] == word) return 1;
    return 0;
}

int32_t psx_ws_is_local_viewport_width_site(uint32_t address) {
    return listed(ws_local_width_sites, ws_local_width_count, address);
}

int32_t psx_ws_is_backdrop_site(uint32_t address) { return listed(ws_backdrop_sites, ws_backdrop_site_n, address); }

int32_t psx_ws_nclip_branch(uint32_t address, uint32_t word, uint32_t value, int32_t taken) {
    if (psx_ws_x_margin() <= 0 || !ws_precise_nclip_cfg) return taken;
    const NclipSite *site = structured_site(ws_nclip_sites, ws_nclip_site_count, address, word);
    if (!site) return taken;
    int32_t s = 0;
    // When no precise sign is available for this value, the branch keeps the decision made from
    // the ordinary result.
    const bool precise = site->previous ? gte_nclip_native_wide_previous_sign(int32_t(value), &s)
                                        : gte_nclip_native_wide_sign(int32_t(value), &s);
    if (!precise) return taken;
    // The original condition is evaluated again on the precise sign, so a zero still follows the
    // rule of each branch: BLEZ and BGEZ take it, BGTZ and BLTZ do not.
    bool result;
    switch (word >> 26) {
    case 6: result = s <= 0; break;                            // BLEZ
    case 7: result = s > 0; break;                             // BGTZ
    default: result = (word & 0x10000u) ? s >= 0 : s < 0; break;  // BGEZ : BLTZ
    }
    if (result != (taken != 0)) ++ws_nclip_rescues;
    return result;
}

int32_t psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int32_t count) {
    if (count < 0 || count > k_nclip_site_cap || (count > 0 && (!addresses || !words))) return -1;
    // All words are checked before anything is stored, so a refused list leaves the previous one
    // in force. A count of 0 is valid and clears the list, even with null pointers.
    for (int32_t i = 0; i < count; ++i)
        if (!is_sign_branch(words[i])) return -1;
    // `previous` starts at 0 for each entry, so psx_mod_set_native_wide_nclip_previous_site must
    // be called after this, and again after each new registration.
    for (int32_t i = 0; i < count; ++i) ws_nclip_sites[i] = NclipSite{addresses[i] & 0x1FFFFFFFu, words[i], 0};
    ws_nclip_site_count = count;
    ws_nclip_rescues = 0;
    return count;
}

int32_t psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
    address &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < ws_nclip_site_count; ++i) {
        NclipSite &site = ws_nclip_sites[i];
        if (site.address != address || site.expected != word) continue;
        site.previous = 1;
        return 1;
    }
    return 0;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return ws_nclip_rescues; }

// ---- value hooks ----

uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t result) {
    // In wide mode the configured result replaces the compare, reduced to 0 or 1 as a compare
    // instruction would give.
    return psx_ws_x_margin() > 0 ? result != 0 : vanilla;
}

int32_t psx_ws_masked_reject(uint32_t value, uint32_t mask) {
    // In wide mode only the masked bits reject. With mask 0x10, a value of 0x12 rejects and 0x02
    // does not, though both would reject at 4:3.
    return psx_ws_x_margin() > 0 ? (value & mask) != 0 : value != 0;
}

int32_t psx_ws_cull_scale(int32_t value, int32_t half) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0 || half <= 0) return value;
    // Multiplying before dividing keeps the precision, and 64 bits hold the product. With half 160
    // and margin 53, 100 becomes 21300 / 160 = 133, truncated toward zero.
    return clamp32(int64_t(value) * (int64_t(half) + m) / half);
}

int32_t psx_ws_angle_widen(int32_t angle) {
    ++ws_angle_calls;
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) {
        ++ws_angle_43_identity;
        return angle;
    }
    const int32_t widened = psx_ws_widen_angle_q12(angle, m);
    if (uint32_t(angle) > ws_angle_max_vanilla) ws_angle_max_vanilla = uint32_t(angle);
    if (uint32_t(widened) > ws_angle_max_widened) ws_angle_max_widened = uint32_t(widened);
    return widened;
}

// In wide mode the bound becomes the largest 32-bit value, which no coordinate can exceed.
int32_t psx_ws_xclip_bound(int32_t bound) { return psx_ws_x_margin() > 0 ? INT32_MAX : bound; }

int32_t psx_ws_clip_edge_x(int32_t x, int32_t edge_width) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return x;
    // Only coordinates lying exactly on an edge move. With width 320 and margin 53, 0 becomes -53
    // and 320 becomes 373, while points between them stay put.
    if (x == 0) return -m;
    return x == edge_width ? clamp32(int64_t(x) + m) : x;
}

int32_t psx_ws_screen_x_bound(int32_t edge) {
    const int64_t m = psx_ws_x_margin();
    // Zero has no side to be pushed toward and stays zero. Other edges move away from the centre,
    // so -160 becomes -213 with a margin of 53.
    if (edge == 0) return 0;
    return clamp32(edge < 0 ? edge - m : edge + m);
}

int32_t psx_ws_player_x_bound(int32_t x) {
    const int32_t m = psx_ws_x_margin();
    // Scales about zero by the ratio of the wide width to 320: with margin 53, 160 becomes 160 *
    // 426 / 320 = 213.
    return m > 0 ? clamp32(int64_t(x) * (2 * int64_t(m) + 320) / 320) : x;
}

// Produces the whole register value of a LUI whose upper half is a screen bound. With margin 53,
// immediate 160 becomes 213 and the result is 0x00D50000.
int32_t psx_ws_cull_lui_hi(int32_t immediate) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return int32_t(uint32_t(immediate) << 16);
    const int32_t h = sext16(immediate);
    if (h == 0) return 0;
    return int32_t(uint32_t(h > 0 ? h + m : h - m) << 16);
}

int32_t psx_ws_depth_bound(int32_t bound) {
    if (psx_ws_x_margin() <= 0 || 4 * ws_cfg_den <= 0) return bound;
    // Multiplies by the configured aspect relative to 4:3. At 16:9 a bound of 1000 becomes 48000 /
    // 36, rounded to 1333.
    return clamp32(div_round(int64_t(bound) * 3 * ws_cfg_num, 4 * int64_t(ws_cfg_den)));
}

int32_t psx_ws_plane_nx(int32_t nx) {
    if (psx_ws_x_margin() <= 0) return nx;
    int32_t half = 0, lvw = 0;
    // A local viewport layout takes precedence over the configured aspect. Without one, the factor
    // below is the inverse of that in psx_ws_depth_bound: at 16:9, 4096 becomes 3072.
    if (ws_local_viewport_layout(nullptr, &half, &lvw, nullptr) && lvw > 0)
        return clamp32(div_round(int64_t(nx) * half, lvw));
    if (3 * ws_cfg_num <= 0) return nx;
    return clamp32(div_round(int64_t(nx) * 4 * ws_cfg_den, 3 * int64_t(ws_cfg_num)));
}

// ---- angles and cones ----

int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin) {
    if (margin <= 0 || angle == 0) return angle;
    // 1024 units are a quarter turn, where the tangent has no finite value, so results stop just
    // short of it.
    if (uint32_t(angle) > 1023) return 1023;
    const double turn = 2.0 * std::numbers::pi;
    // The tangent is scaled rather than the angle, because the offset on screen grows with the
    // tangent. With margin 160, 512 (45 degrees) has its tangent doubled to 2 and becomes 722.
    const double widened = std::atan(std::tan(angle * turn / 4096.0) * (margin + 160) / 160.0);
    const long r = std::lround(widened * 4096.0 / turn);
    return int32_t(r < 1 ? 1 : (r > 1023 ? 1023 : r));
}

int32_t psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fwd0, int32_t fwd1, int32_t fwd2,
                                    int32_t threshold, int32_t margin) {
    if (threshold < 1 || threshold > 1023 || margin < 0) return 0;
    const double a = x, b = z, c = y, d = fwd0, e = fwd1, f = fwd2;
    const double o = std::hypot(d, e);
    // A forward vector along the third axis leaves no lateral direction, and `o` is a divisor
    // below.
    if (o < 1.0) return 0;
    // Dividing by 4096 gives a true distance only if the forward vector is Q12 of unit length.
    // Points level with or behind the viewer are refused next.
    const double depth = (d * a + e * b + f * c) / 4096.0;
    if (depth <= 0.0) return 0;
    // The threshold is the cosine of the half-angle in 1024ths, and `t` is its tangent. A
    // threshold of 512 means 60 degrees and a `t` of about 1.732, so at depth 100 the limit across
    // is about 173, and the lateral one about 231 with margin 53.
    const double k = threshold / 1024.0;
    const double t = std::sqrt((1.0 - k * k) / (k * k));
    // Across the plane of the forward vector's first two components: the game's own half-angle.
    const double across = (d * f * a - c * o * o + f * e * b) / (4096.0 * o);
    if (std::fabs(across) > t * depth) return 0;
    // Within it: the half-angle widened as the picture is.
    const double lateral = std::fabs((e * a - d * b) / o);
    return lateral <= (margin + 160) / 160.0 * t * depth;
}

// Returns 0 to keep the object and 1 to reject it, and `vanilla` is read the same way. A vanilla
// keep is final, so the widening can add objects but not remove them.
uint32_t psx_ws_aspect_cone_result(uint32_t address, uint32_t vanilla, uint32_t object, int32_t x, int32_t z,
                                   int32_t y) {
    AspectConeSite *site = cone_site(address, 0);
    if (!site) return vanilla;
    cone_count(*site, k_cone_calls);

    const int32_t M = psx_ws_x_margin();
    if (M <= 0) {
        cone_count(*site, k_cone_43_identity);
        // The memory is wiped once on leaving wide mode, so stale visible flags cannot grant
        // hysteresis when it returns.
        if (ws_aspect_cone_wide_latched) {
            ws_aspect_cone_wide_latched = 0;
            std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
        }
        return vanilla;
    }
    ws_aspect_cone_wide_latched = 1;
    for (int q = 0; q < 3; ++q) {
        if (!ws_aspect_cone_queue_count_addrs[q]) continue;
        const uint32_t fill = psx_read_half(ws_aspect_cone_queue_count_addrs[q]);
        if (fill > ws_aspect_cone_queue_highwater[q]) ws_aspect_cone_queue_highwater[q] = fill;
    }

    // Looked up before the vanilla test so that objects the game keeps are remembered too. They
    // then have hysteresis as soon as they leave the original cone.
    AspectConeMemory &seen = cone_memory(site->address, object, uint32_t(s_frame_count));
    if (vanilla == 0) {
        cone_count(*site, k_cone_vanilla_keep);
        seen.visible = 1;
        return 0;
    }

    // Splits the widened area into bands. With margin 53 and a guard of 8, up to 45 is kept
    // outright, 45 to 53 is the guard band, and beyond that only objects seen last time are kept,
    // up to the hysteresis limit.
    const int32_t inner = M - ws_cull_guard_pixels > 0 ? M - ws_cull_guard_pixels : 0;
    const uint32_t fwd = ws_aspect_cone_forward_addr;
    const int32_t f0 = sext16(int32_t(psx_read_half(fwd)));
    const int32_t f1 = sext16(int32_t(psx_read_half(fwd + 2)));
    const int32_t f2 = sext16(int32_t(psx_read_half(fwd + 4)));
    auto inside = [&](int32_t margin) {
        return psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, site->threshold, margin) != 0;
    };

    AspectConeCounter keep;
    if (inside(inner)) {
        cone_count(*site, k_cone_visible_keep);
        seen.visible = 1;
        return 0;
    }
    if (inside(M)) {
        keep = k_cone_guard_keep;
    } else if (seen.visible && inside(M + ws_aspect_cone_hysteresis_pixels)) {
        keep = k_cone_hysteresis_keep;
    } else {
        cone_count(*site, k_cone_outside_reject);
        seen.visible = 0;
        return 1;
    }
    // The queue budget applies only to guard and hysteresis keeps. A refusal also clears the
    // visible flag, so the object must come back inside the margin before hysteresis helps it
    // again.
    if (site->queue_guard && cone_queue_full(object)) {
        cone_count(*site, k_cone_queue_reject);
        seen.visible = 0;
        return 1;
    }
    cone_count(*site, keep);
    seen.visible = 1;
    return 0;
}

int32_t psx_ws_aspect_cone_site(const CPUState *ctx, uint32_t address, uint32_t word, uint32_t vanilla,
                                uint32_t *out) {
    const AspectConeSite *site = cone_site(address, word);
    if (!site) return 0;
    // A null `out` makes this a pure query, leaving counters and cone memory untouched.
    // Coordinates are the signed low halves of their registers, while the object pointer is used
    // whole.
    if (out) {
        auto low = [ctx](uint8_t r) { return sext16(int32_t(ctx->gpr[r])); };
        *out = psx_ws_aspect_cone_result(address, vanilla, ctx->gpr[site->object_reg], low(site->x_reg),
                                         low(site->z_reg), low(site->y_reg));
    }
    return 1;
}

// ---- automatic screen-cull detection ----

int32_t psx_ws_auto_cull_on(void) { return ws_auto_cull_on_cfg; }

int32_t psx_ws_is_cull_w_imm(int32_t immediate) { return in_list(ws_cull_w_imms, ws_cull_w_n, immediate); }

// A function comparing against both a screen-width and a screen-height immediate culls in screen space.
int32_t psx_ws_func_has_screen_cull(const uint32_t *words, int32_t count) {
    // The two kinds may appear in either order, and the scan ends as soon as both are found. An
    // immediate in both lists counts as a width.
    bool width = false, height = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t op = words[i] >> 26;
        if (op != 10 && op != 11) continue;
        const int32_t imm = int32_t(words[i] & 0xFFFF);
        if (in_list(ws_cull_w_imms, ws_cull_w_n, imm)) {
            if (height) return 1;
            width = true;
        } else if (in_list(ws_cull_h_imms, ws_cull_h_n, imm)) {
            if (width) return 1;
            height = true;
        }
    }
    return 0;
}

// The left-edge branch of a two-sided screen test: BLTZ on x + w (an ADDU just before), with x - w (a SUBU
// of the same operands) compared against the screen width shortly after; or a width compare in its slot.
int32_t psx_ws_cull_bltz_at(const uint32_t *words, int32_t count, int32_t index) {
    if (index < 0 || index >= count) return 0;
    const uint32_t branch = words[index];
    if (branch >> 26 != 1 || ((branch >> 16) & 31) != 0) return 0;
    if (index + 1 < count && is_width_compare(words[index + 1])) return 1;
    if (index == 0) return 0;
    const uint32_t sum = words[index - 1];
    // The ADDU must write the very register the branch tests, otherwise the sum is unrelated to
    // the test.
    if (sum >> 26 != 0 || (sum & 63) != 0x21 || ((sum >> 11) & 31) != ((branch >> 21) & 31)) return 0;
    // The registers are compared by position, so a subtraction with swapped operands does not
    // match.
    const uint32_t operands = sum & 0x03FF0000u;  // rs and rt
    // The subtraction may be up to four words after the branch, its delay slot included, and the
    // width compare up to two words after that. A subtraction without such a compare does not end
    // the search.
    for (int32_t k = index + 1; k <= index + 4 && k < count; ++k) {
        const uint32_t w = words[k];
        if (w >> 26 != 0 || (w & 63) != 0x23 || (w & 0x03FF0000u) != operands) continue;
        for (int32_t j = k + 1; j <= k + 2 && j < count; ++j)
            if (is_width_compare(words[j])) return 1;
    }
    return 0;
}
