// interp/interp_ws.cpp — the code-pattern searches behind the widescreen hooks of interpreted code:
// automatic screen-cull sites, cull branches and backdrop column computations, each cached per site.
#include "interp/interp_ws.h"

#include <cstring>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "widescreen/widescreen.h"

namespace {

// Decides for a guest instruction whether the widescreen layer should step in, by matching MIPS
// code patterns in the RAM around it. A query first goes through lookup into a direct-mapped
// cache; on a miss interp_ws_window copies the words around pc, and either the widescreen layer's
// cull tests or interp_ws_backdrop_search judge them. The backdrop search starts at a
// multiplication, walks register definitions backwards to prove both operands, then scans forward
// for two edge additions. interp_ws_backdrop_hook uses that verdict to replace the result of an
// addition. Cached verdicts hold only while the code generation and the site's own word stay the
// same.
struct CacheKey {
    uint32_t pc;
    uint32_t gen;
    uint32_t word;
    bool valid;
};
struct VerdictEntry {
    CacheKey key;
    // Valid only once the caller has filled it after a miss; lookup writes the key alone.
    int verdict;
};
struct BackdropEntry {
    CacheKey key;
    // Kind 0 is cached as well, so an ordinary addition is searched for once and not on each
    // execution.
    int8_t kind;
    int16_t magnitude;
};

// Must stay a power of two, because lookup masks with size - 1. The slots span 32 KB of code:
// 0x80010000 and 0x80018000 both land in slot 0 and evict each other.
constexpr uint32_t k_cache_size = 8192;
VerdictEntry s_cull_cache[k_cache_size];
VerdictEntry s_bltz_cache[k_cache_size];
BackdropEntry s_backdrop_cache[k_cache_size];

// The mask folds any address into RAM and the alignment drops the low two bits, so the read stays
// inside the buffer for whatever phys is passed.
uint32_t ram_word(uint32_t phys)
{
    uint32_t w;
    memcpy(&w, &g_psx_ram[phys & g_psx_ram_mask & ~3u], 4);
    return w;
}

// Finds the slot for pc and reports whether its verdict still applies. The word comparison notices
// a change of the site itself; a change elsewhere in the window is noticed only through the
// generation counter.
template <typename Entry>
Entry *lookup(Entry *cache, uint32_t pc, bool *hit)
{
    Entry &e = cache[(pc >> 2) & (k_cache_size - 1)];
    const uint32_t word = ram_word(pc & 0x1FFFFFFFu);
    *hit = e.key.valid && e.key.pc == pc && e.key.gen == g_dirty_ram_code_gen && e.key.word == word;
    // The slot is claimed before its verdict exists, so a caller that gets a miss must store a
    // verdict before returning, or the evicted site's answer would be served for this pc.
    if (!*hit)
        e.key = CacheKey{pc, g_dirty_ram_code_gen, word, true};
    return &e;
}

// ---- instruction fields ----
inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t fn_of(uint32_t w) { return w & 63; }
// Sign-extends the 16-bit immediate: 0xFFFE becomes 0xFFFFFFFE, so unsigned addition subtracts 2.
inline uint32_t simm_of(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

inline bool is_j(uint32_t w) { return op_of(w) == 2; }
inline bool is_call(uint32_t w) { return op_of(w) == 3 || (op_of(w) == 0 && fn_of(w) == 9); }
inline bool is_cond_branch(uint32_t w) { return op_of(w) == 1 || (op_of(w) >= 4 && op_of(w) <= 7); }

// The register an instruction defines, or 0.
uint32_t defined_reg(uint32_t w)
{
    const uint32_t op = op_of(w);
    // Immediate arithmetic including LUI, and the loads LB to LWR, write rt.
    if ((op >= 0x08 && op <= 0x0F) || (op >= 0x20 && op <= 0x26))
        return rt_of(w);
    // For COP0 and COP2 only the moves from the coprocessor (rs field 0 or 2) write a general
    // register.
    if ((op == 0x10 || op == 0x12) && (rs_of(w) == 0 || rs_of(w) == 2))
        return rt_of(w);
    if (op == 0) {
        const uint32_t f = fn_of(w);
        if (f == 0 || f == 2 || f == 3 || f == 4 || f == 6 || f == 7 || f == 0x10 || f == 0x12 ||
            (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B)
            return rd_of(w);
    }
    return 0;
}

// A move out of a register: ADDU or OR with one operand r0; the source, or 0.
uint32_t move_source(uint32_t w)
{
    if (op_of(w) != 0 || (fn_of(w) != 0x21 && fn_of(w) != 0x25))
        return 0;
    if (rt_of(w) == 0)
        return rs_of(w);
    if (rs_of(w) == 0)
        return rt_of(w);
    return 0;
}

// Steps back from "just before word c" to the word executed before it; -1 when the walk fails.
int step_back(const uint32_t *words, int count, int c, int base_index)
{
    (void)base_index;
    // Example: J at 10, its delay slot at 11, c at 12. Falling through from 11 is impossible, so
    // the predecessor has to be a branch that targets 12.
    if (c >= 2 && is_j(words[c - 2])) {
        // c follows a J and its delay slot: only a branch reaches it.
        int found = -1;
        for (int b = 0; b < count; ++b) {
            if (!is_cond_branch(words[b]))
                continue;
            // A branch offset counts from the delay slot: a branch at 5 with offset 6 reaches 5 +
            // 1 + 6 = 12. A second branch to the same word makes the predecessor ambiguous, and
            // the walk gives up.
            if (b + 1 + int32_t(simm_of(words[b])) == c) {
                if (found >= 0)
                    return -1;
                found = b;
            }
        }
        if (found < 0)
            return -1;
        return found + 2 - 1;  // continue from the branch's delay slot
    }
    // Elsewhere the preceding word is taken as the predecessor; for c = 0 this gives -1, the
    // failure value.
    return c - 1;
}

// The definition of register r reaching word c: its index, or -1.
int find_definition(const uint32_t *words, int count, int c, uint32_t r, int *looked)
{
    for (;;) {
        // The budget is shared through the pointer by a whole track_const chain. It also ends
        // walks that circle through a backward branch.
        if (++*looked > 48)
            return -1;
        const int d = step_back(words, count, c, 0);
        if (d < 0)
            return -1;
        const uint32_t w = words[d];
        if (is_call(w)) {
            // By the MIPS calling convention r16 to r23 survive a call, so the walk may continue
            // past it for them; the value of any other register is unknown. r must not be 0, since
            // defined_reg returns 0 for words that define nothing.
            if (r < 16 || r > 23)
                return -1;
        } else if (defined_reg(w) == r) {
            return d;
        }
        c = d;
    }
}

// Evaluates register r as it stands just before word c by following its definitions backwards, at
// most defs of them. Example: LUI r, 0x6666 then ORI r, r, 0x6667 recurses from the ORI to the LUI
// and yields 0x66666667.
bool track_const(const uint32_t *words, int count, int c, uint32_t r, int defs, int *looked, uint32_t *out)
{
    // Tested before the budget, so a load from r0 such as ORI r, r0, 5 needs one definition only.
    if (r == 0) {
        *out = 0;
        return true;
    }
    if (defs <= 0)
        return false;
    const int d = find_definition(words, count, c, r, looked);
    if (d < 0)
        return false;
    const uint32_t w = words[d];
    const uint32_t op = op_of(w);
    uint32_t v;
    switch (op) {
    case 0x0F: *out = (w & 0xFFFF) << 16; return true;
    case 0x0D:
        if (!track_const(words, count, d, rs_of(w), defs - 1, looked, &v))
            return false;
        *out = v | (w & 0xFFFF);
        return true;
    // Unlike ORI, ADDIU sign-extends, so LUI 0x1F81 with ADDIU -0x8000 gives 0x1F808000.
    case 0x09:
        if (!track_const(words, count, d, rs_of(w), defs - 1, looked, &v))
            return false;
        *out = v + simm_of(w);
        return true;
    default: break;
    }
    if (const uint32_t src = move_source(w))
        return track_const(words, count, d, src, defs - 1, looked, out);
    return false;
}

// True when r can be traced to a halfword load from 0x1F800176 through additions, subtractions and
// moves. Each level has a fresh look-back budget, so steps is what bounds the recursion.
bool camera_derived(const uint32_t *words, int count, int c, uint32_t r, int steps)
{
    if (r == 0 || steps <= 0)
        return false;
    int looked = 0;
    const int d = find_definition(words, count, c, r, &looked);
    if (d < 0)
        return false;
    const uint32_t w = words[d];
    const uint32_t op = op_of(w);
    // LH or LHU. The address must resolve to a constant, for example LUI 0x1F80 plus offset 0x176.
    if (op == 0x21 || op == 0x25) {
        uint32_t base;
        int l = 0;
        return track_const(words, count, d, rs_of(w), 3, &l, &base) && base + simm_of(w) == 0x1F800176u;
    }
    if (op == 0x08 || op == 0x09)
        return camera_derived(words, count, d, rs_of(w), steps - 1);
    if (op == 0) {
        // Either operand of a sum may carry the camera value; for SUBU below only the minuend
        // counts.
        if (fn_of(w) == 0x21)
            return camera_derived(words, count, d, rs_of(w), steps - 1) ||
                   camera_derived(words, count, d, rt_of(w), steps - 1);
        if (fn_of(w) == 0x23)
            return camera_derived(words, count, d, rs_of(w), steps - 1);
        if (fn_of(w) == 0x25 && move_source(w))
            return camera_derived(words, count, d, move_source(w), steps - 1);
    }
    return false;
}

void store_site(InterpWsBackdropSite *out, int *n, int max, uint32_t address, int8_t kind, int16_t magnitude)
{
    // The same addition can be reached from more than one multiplication. The first entry wins,
    // and sites beyond max are dropped.
    for (int i = 0; i < *n; ++i)
        if (out[i].address == address)
            return;
    if (*n < max)
        out[(*n)++] = InterpWsBackdropSite{address, kind, magnitude};
}

// The edge pattern after the SRA at s with column register W.
void edge_pattern(const uint32_t *words, int count, int s, uint32_t W, uint32_t base, InterpWsBackdropSite *out, int *n,
                  int max)
{
    // Looks at most 8 words past the SRA and never past the window.
    int limit = s + 8 < count - 1 ? s + 8 : count - 1;
    bool have_first = false;
    int32_t first_imm = 0;
    int first_index = 0;
    uint32_t first_dest = 0;
    for (int k = s + 1; k <= limit; ++k) {
        const uint32_t w = words[k];
        const uint32_t op = op_of(w);
        if (op == 2) {
            // A J still executes its delay slot, so the scan is cut to end there.
            if (k + 1 < limit)
                limit = k + 1;
            continue;
        }
        if (op == 1 || op == 3 || op == 4 || op == 5 || op == 6 || op == 7 || (op == 0 && (fn_of(w) == 8 || fn_of(w) == 9)))
            break;
        const uint32_t moved = move_source(w);
        if (!have_first && moved == W && k + 6 < count) {
            // A copy of W followed by SLL W, W, 16 and BGEZ W, +3 is a sign test, not an edge.
            // This check must precede the addition test, which would take the copy for the first
            // edge with immediate 0.
            const uint32_t sll = (W << 16) | (W << 11) | (16u << 6);  // SLL W, W, 16
            const uint32_t bgez = (1u << 26) | (W << 21) | (1u << 16) | 3u;
            if (words[k + 1] == sll && words[k + 2] == bgez) {
                const int move_index = k;
                // Resumes at the branch target: a copy at 20 puts the BGEZ at 22, whose target is
                // 22 + 1 + 3 = 26, and k = 25 becomes 26 through the loop increment.
                k += 5;
                limit = move_index + 14 < count - 1 ? move_index + 14 : count - 1;
                continue;
            }
        }
        int32_t imm = 0;
        uint32_t dest = 0;
        bool addition = false;
        if ((op == 0x08 || op == 0x09) && rs_of(w) == W) {
            imm = int32_t(simm_of(w));
            dest = rt_of(w);
            addition = true;
        } else if (moved == W && moved != 0) {
            // A plain copy counts as adding 0. The nonzero test is needed because W may have
            // become r0 below, and move_source also returns 0 for words that are not moves.
            dest = rd_of(w);
            addition = true;
        }
        if (addition) {
            if (!have_first) {
                have_first = true;
                first_imm = imm;
                first_index = k;
                first_dest = dest;
                continue;
            }
            // The smaller immediate is the left edge. First -2, then 20: d = 22, so the first site
            // is kind 1, the second kind 2, both with magnitude 22. In the opposite order d = -22
            // swaps the kinds. Equal immediates are passed over.
            if (imm != first_imm) {
                const int32_t d = imm - first_imm;
                const int16_t m = int16_t(d < 0 ? -d : d);
                const int8_t first_kind = d < 1 ? 2 : 1;
                store_site(out, n, max, base + 4u * uint32_t(first_index), first_kind, m);
                store_site(out, n, max, base + 4u * uint32_t(k), int8_t(3 - first_kind), m);
                return;
            }
            continue;
        }
        const bool addu_other = op == 0 && fn_of(w) == 0x21 && (rs_of(w) == W || rt_of(w) == W) && rs_of(w) != 0 &&
                                rt_of(w) != 0;
        const bool subu_w = op == 0 && fn_of(w) == 0x23 && (rs_of(w) == W || rt_of(w) == W);
        if (addu_other || subu_w) {
            // Before any edge is seen, the sum or difference becomes the new column register;
            // afterwards it breaks the pair.
            if (have_first)
                return;
            W = rd_of(w);
            continue;
        }
        const uint32_t def = defined_reg(w);
        // Overwriting the column or the first edge's result means later additions no longer belong
        // together.
        if (def != 0 && (def == W || (have_first && def == first_dest)))
            return;
    }
}

}  // namespace

int interp_ws_window(uint32_t pc, uint32_t words[258], int max_words, int *pc_index)
{
    const uint32_t phys = pc & 0x1FFFFFFFu & ~3u;
    // Clamps the start to 0 without unsigned wraparound: phys 0x100 gives lo = 0 and an index of
    // 64.
    const uint32_t lo = (phys < 512 ? 512 : phys) - 512;
    uint32_t hi = phys + 512;
    // Keeps the last word inside RAM. A pc beyond RAM can yield zero words while the index is
    // still set.
    if (hi + 4 > g_psx_ram_size)
        hi = g_psx_ram_size - 4;
    int n = 0;
    for (uint32_t a = lo; a <= hi && n < max_words; a += 4)
        words[n++] = ram_word(a);
    *pc_index = int((phys - lo) / 4);
    return n;
}

int interp_ws_auto_cull_site(uint32_t pc)
{
    bool hit;
    VerdictEntry *e = lookup(s_cull_cache, pc, &hit);
    if (!hit) {
        uint32_t words[258];
        int index;
        const int n = interp_ws_window(pc, words, 257, &index);
        e->verdict = psx_ws_func_has_screen_cull(words, n) != 0;
    }
    return e->verdict;
}

int interp_ws_auto_bltz_site(uint32_t pc)
{
    bool hit;
    VerdictEntry *e = lookup(s_bltz_cache, pc, &hit);
    if (!hit) {
        uint32_t words[258];
        int index;
        const int n = interp_ws_window(pc, words, 257, &index);
        // The branch test runs only if the window holds a screen cull at all, so a lone BLTZ is
        // not enough.
        e->verdict = psx_ws_func_has_screen_cull(words, n) != 0 && psx_ws_cull_bltz_at(words, n, index) != 0;
    }
    return e->verdict;
}

int interp_ws_backdrop_search(const uint32_t *words, int count, uint32_t base, InterpWsBackdropSite *out, int max)
{
    int n = 0;
    for (int m = 0; m < count; ++m) {
        const uint32_t w = words[m];
        // Only MULT qualifies, and a square cannot be constant times camera.
        if (op_of(w) != 0 || fn_of(w) != 0x18 || rs_of(w) == rt_of(w))
            continue;
        // The operands may come in either order, so both assignments are tried.
        const uint32_t pairs[2][2] = {{rs_of(w), rt_of(w)}, {rt_of(w), rs_of(w)}};
        for (const auto &pair : pairs) {
            const uint32_t constant = pair[0], camera = pair[1];
            if (camera == 0)
                continue;
            int looked = 0;
            uint32_t value;
            // 0x66666667 is about 0.4 * 2^32, so the high word is 0.4 times the input and a
            // further shift by 5 divides by 80: 800 gives 320, then 10.
            if (!track_const(words, count, m, constant, 3, &looked, &value) || value != 0x66666667u)
                continue;
            if (!camera_derived(words, count, m, camera, 8))
                continue;
            // MFHI U, then SRA W, U, 5: a division by 80.
            int sra = -1;
            uint32_t U = 0, W = 0;
            const int end = m + 16 < count - 1 ? m + 16 : count - 1;
            for (int k = m + 1; k <= end; ++k) {
                const uint32_t x = words[k];
                if (op_of(x) == 0 && (fn_of(x) == 8 || fn_of(x) == 9))
                    break;
                // A later MFHI replaces U, so the SRA must shift the most recent one.
                if (op_of(x) == 0 && fn_of(x) == 0x10 && rd_of(x) != 0) {
                    U = rd_of(x);
                } else if (U && op_of(x) == 0 && fn_of(x) == 3 && rt_of(x) == U && ((x >> 6) & 31) == 5) {
                    sra = k;
                    W = rd_of(x);
                    break;
                }
            }
            if (sra < 0 || W == 0)
                continue;
            edge_pattern(words, count, sra, W, base, out, &n, max);
        }
    }
    return n;
}

int interp_ws_backdrop_kind(uint32_t pc, int16_t *magnitude)
{
    bool hit;
    BackdropEntry *e = lookup(s_backdrop_cache, pc, &hit);
    if (!hit) {
        uint32_t words[258];
        int index;
        const int n = interp_ws_window(pc, words, 258, &index);
        // Physical address of words[0], so the site addresses compare directly with the masked pc.
        const uint32_t base = (pc & 0x1FFFFFFFu & ~3u) - 4u * uint32_t(index);
        InterpWsBackdropSite sites[32];
        const int found = interp_ws_backdrop_search(words, n, base, sites, 32);
        e->kind = 0;
        e->magnitude = 0;
        for (int i = 0; i < found; ++i) {
            if (sites[i].address == (pc & 0x1FFFFFFFu)) {
                e->kind = sites[i].kind;
                e->magnitude = sites[i].magnitude;
                break;
            }
        }
    }
    if (magnitude)
        *magnitude = e->magnitude;
    return e->kind;
}

int interp_ws_backdrop_hook(CPUState *ctx, uint32_t pc, uint32_t word)
{
    const uint32_t op = op_of(word);
    uint32_t dest, input;
    if (op == 0x08 || op == 0x09) {
        dest = rt_of(word);
        input = ctx->gpr[rs_of(word)] + simm_of(word);
    } else {
        // ADDU or OR of two real registers is not a copy, so it is left to normal execution.
        if (rs_of(word) != 0 && rt_of(word) != 0)
            return 0;
        dest = rd_of(word);
        // Taken before dest is written, because dest may be the same register.
        input = rt_of(word) != 0 ? ctx->gpr[rt_of(word)] : ctx->gpr[rs_of(word)];
    }
    int16_t magnitude = 0;
    const int kind = interp_ws_backdrop_kind(pc, &magnitude);
    if (kind == 0)
        return 0;
    g_ws_bd_from_interp = 1;
    const int32_t output = psx_ws_backdrop_value(int32_t(input), kind == 2, magnitude);
    if (dest != 0)
        ctx->gpr[dest] = uint32_t(output);
    // The hook replaces the whole instruction, so it also keeps r0 at zero.
    ctx->gpr[0] = 0;

    // The upper half of this word is the halfword at 0x1F800176, the one camera_derived looks for.
    const uint32_t camera = ctx->read32(0x1F800174u) >> 16;
    const uint32_t byte_address = ctx->gpr[16] + 3;
    // Picks one byte out of an aligned word: with r16 a multiple of 4 the shift is 24.
    const uint32_t byte = (ctx->read32(byte_address & ~3u) >> ((byte_address & 3) * 8)) & 0xFFu;
    const int32_t r23 = int16_t(ctx->gpr[23] & 0xFFFF);
    psx_ws_backdrop_ring_note(pc, kind, magnitude, int32_t(input), output, r23, camera, byte, ctx->gpr[20], ctx->gpr[16]);
    // Bounds the table index before the read; outside 1 to 256 the earlier range stays in force.
    if (r23 >= 1 && r23 <= 256) {
        const uint32_t w = ctx->read32(ctx->gpr[20] + 4u * uint32_t(r23));
        g_ws_backdrop_lo = ctx->gpr[20];
        g_ws_backdrop_hi = ctx->gpr[20] + w + 1024;
    }
    return 1;
}

void interp_ws_reset_caches(void)
{
    // Zero filling clears the valid flags, so every next lookup misses.
    memset(s_cull_cache, 0, sizeof s_cull_cache);
    memset(s_bltz_cache, 0, sizeof s_bltz_cache);
    memset(s_backdrop_cache, 0, sizeof s_backdrop_cache);
}
