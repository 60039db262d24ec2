// media/spu_render.cpp — the SPU's clock: voices (ADPCM blocks, pitch, interpolation, noise), envelopes and
// volume sweeps, the mixer with CD input and capture, and reverb. All of it runs inside spu_render.
#include "media/spu.h"

#include "debug/audio_trace.h"
#include "media/spu_internal.h"
#include "media/spu_shadow.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

constexpr int k_tap_frames = 2048;

// The rate rule's base step and increment per 7-bit rate, before the exponential adjustments.
struct RateTables {
    int32_t step_up[128];
    int32_t step_down[128];
    uint32_t inc[128];
};

constexpr RateTables make_rate_tables()
{
    RateTables t{};
    for (int r = 0; r < 128; ++r) {
        int32_t up = 7 - (r & 3);
        int32_t down = (r & 3) - 8;
        uint32_t inc = 0x8000;
        if (r < 44) {
            up *= 1 << (11 - (r >> 2));
            down *= 1 << (11 - (r >> 2));
        }
        if (r >= 48)
            inc = 0x8000u >> ((r >> 2) - 11);
        t.step_up[r] = up;
        t.step_down[r] = down;
        t.inc[r] = inc;
    }
    return t;
}

constexpr RateTables k_rates = make_rate_tables();

// floor(a / b) by a multiply: exact for a < 2^18 and 0 < b <= 2^14, and for a < 2^17 and b <= 2^15
// (the reciprocal's error stays below 1 / b).
struct Reciprocal {
    uint64_t m;
    explicit Reciprocal(uint32_t b) : m(b ? (0x100000000ull + b - 1) / b : 0) {}
    uint32_t divide(uint32_t a) const { return uint32_t((uint64_t(a) * m) >> 32); }
};

// Interpolation weights regrouped per phase: {g[255 - i], g[511 - i], g[256 + i], g[i]}.
// (Sixteen bytes an entry, so that phase & 0xFF0 is an entry's byte offset.)
struct alignas(16) Gauss4 {
    int16_t w[4];
    int16_t unused[4];
};

Gauss4 s_gauss4[256];

const bool s_gauss4_ready = [] {
    for (int i = 0; i < 256; ++i) {
        s_gauss4[i].w[0] = spu_gauss_table[255 - i];
        s_gauss4[i].w[1] = spu_gauss_table[511 - i];
        s_gauss4[i].w[2] = spu_gauss_table[256 + i];
        s_gauss4[i].w[3] = spu_gauss_table[i];
    }
    return true;
}();

// Voices-only sums of the current render (the diagnostics' tap 3).
alignas(16) int16_t s_voice_sums[k_tap_frames * 2];

// Applies the rate rule once to level L; returns the new level. applied tells whether the step happened.
__attribute__((always_inline)) inline int32_t rate_step(uint32_t rate, bool decrease, bool exponential, int32_t level, uint32_t &counter,
                         bool frozen, bool &applied)
{
    int32_t step = decrease ? k_rates.step_down[rate] : k_rates.step_up[rate];
    uint32_t inc = k_rates.inc[rate];
    if (exponential) {
        if (!decrease) {
            if (level > 0x5FFF) {
                if (rate < 40) {
                    step >>= 2;
                } else if (rate < 44) {
                    step >>= 1;
                    inc >>= 1;
                } else {
                    inc >>= 2;
                }
            }
        } else {
            step = (step * level) >> 15;
        }
    }
    if (inc == 0 && !frozen)
        inc = 1;
    counter += inc;
    if (!(counter & 0x8000)) {
        applied = false;
        return level;
    }
    counter = 0;
    applied = true;
    const int32_t next = level + step;
    return next < 0 ? 0 : (next > 0x7FFF ? 0x7FFF : next);
}

// One step of a volume register in sweep mode.
inline void sweep_env_step(SweepEnv &sweep, uint16_t reg)
{
    const uint32_t rate = reg & 0x7F;
    const bool exponential = reg & 0x4000;
    const bool decrease = reg & 0x2000;
    const bool negative = reg & 0x1000;
    int32_t magnitude;
    if (!negative)
        magnitude = std::max<int32_t>(sweep.level, 0);
    else
        magnitude = sweep.level <= 0 ? std::min<int32_t>(-int32_t(sweep.level), 0x7FFF) : 0;
    bool applied;
    const int32_t next = rate_step(rate, decrease, exponential, magnitude, sweep.counter, rate == 127, applied);
    if (applied)
        sweep.level = int16_t(negative ? -next : next);
}

// The rate, direction and mode of an envelope phase. frozen: the increment stays 0 (rate 127, or a release
// shift of 31), so the level never moves.
struct EnvRate {
    uint32_t rate;
    bool decrease;
    bool exponential;
    bool frozen;
};

__attribute__((always_inline)) inline EnvRate envelope_rate(uint32_t phase, uint32_t adsr)
{
    switch (phase) {
    case SPU_ENV_ATTACK: {
        const uint32_t r = (adsr >> 8) & 0x7F;
        return {r, false, (adsr & 0x8000) != 0, r == 127};
    }
    case SPU_ENV_DECAY:
        return {((adsr >> 4) & 15) * 4, true, true, false};
    case SPU_ENV_SUSTAIN: {
        const uint32_t r = (adsr >> 22) & 0x7F;
        return {r, (adsr & (1u << 30)) != 0, (adsr & (1u << 31)) != 0, r == 127};
    }
    default: {
        const uint32_t shift = (adsr >> 16) & 31;
        return {shift * 4, true, (adsr & (1u << 21)) != 0, shift == 31};
    }
    }
}

// One envelope step (after the frame's output sample is taken).
__attribute__((always_inline)) inline void envelope_advance(int32_t &env, uint32_t &counter, uint8_t &phase, int32_t &active, uint32_t adsr)
{
    if (phase == SPU_ENV_ATTACK && env == 0x7FFF)
        phase = SPU_ENV_DECAY;  // this frame performs the decay step instead
    const EnvRate e = envelope_rate(phase, adsr);
    bool applied;
    env = rate_step(e.rate, e.decrease, e.exponential, env, counter, e.frozen, applied);
    if (phase == SPU_ENV_DECAY) {
        if (applied && env < int32_t((adsr & 15) + 1) * 0x800)
            phase = SPU_ENV_SUSTAIN;
    } else if (phase == SPU_ENV_RELEASE && env == 0) {
        active = 0;
    }
}

inline void envelope_step(SpuVoice &vc, uint32_t adsr)
{
    int32_t env = vc.env;
    uint32_t counter = uint32_t(vc.env_counter);
    envelope_advance(env, counter, vc.env_phase, vc.active, adsr);
    vc.env = uint16_t(env);
    vc.env_counter = int32_t(counter);
}

// Block-end events of a voice-major render wait here and are recorded afterwards in frame order.
struct DeferredEvent {
    uint32_t frame;
    uint8_t kind;
    uint8_t voice;
    uint32_t value;
};
DeferredEvent s_deferred[SPU_VOICES * k_tap_frames];
int s_deferred_count = 0;
bool s_defer_events = false;
uint32_t s_defer_frame = 0;

void block_event(uint8_t kind, uint32_t v, uint32_t value)
{
    if (s_defer_events)
        s_deferred[s_deferred_count++] = {s_defer_frame, kind, uint8_t(v), value};
    else
        spu_event_record(kind, v, value);
}

// The 28 samples of a block's 14 data bytes with prediction filter (k0, k1): each nibble (low one first)
// shifted into the top of 16 bits and down by the block's shift, plus (k0 * h1 + k1 * h2 + 32) >> 6,
// clamped to 16 bits.
template <int K0, int K1>
inline void decode_samples(const uint8_t *data, int shift, int32_t &h1, int32_t &h2, int16_t *dst)
{
    const int down = 16 + shift;
    auto one = [&](int32_t top) __attribute__((always_inline)) {
        int32_t sample = top >> down;
        if (K0 != 0 || K1 != 0) {
            sample += (K0 * h1 + K1 * h2 + 32) >> 6;
            if (__builtin_expect(uint32_t(sample + 0x8000) > 0xFFFF, 0))
                sample = spu_clamp16(sample);
        }
        h2 = h1;
        h1 = sample;
        return int16_t(sample);
    };
    for (int i = 0; i < 14; ++i) {
        const uint32_t b = data[i];
        dst[2 * i] = one(int32_t(b << 28));
        dst[2 * i + 1] = one(int32_t((b & 0xF0) << 24));
    }
}

// Blocks decoded ahead for the voice-major render: while it runs, sound RAM that voices read does not
// change, so a voice's next blocks (from its pitch and the blocks' loop flags) can be decoded before the
// voice runs, eight voices side by side. The block change takes them in order as long as the addresses
// agree, and decodes on the spot otherwise.
constexpr int k_ahead_blocks = 96;
struct BlocksAhead {
    int count, next;
    uint32_t address[k_ahead_blocks];
    int16_t hist1[k_ahead_blocks], hist2[k_ahead_blocks];
    alignas(16) int16_t samples[k_ahead_blocks][32];
};
BlocksAhead s_ahead[SPU_VOICES];

// Decodes a block's 28 samples into vc.samples[3..30], advancing the voice's filter history.
void decode_block(SpuVoice &vc, const uint8_t *block)
{
    const uint8_t header = block[0];
    const int shift = std::min(header & 15, 12);
    int32_t h1 = vc.hist1, h2 = vc.hist2;
    int16_t *dst = &vc.samples[3];
    switch (header >> 4) {
    case 1:
        decode_samples<60, 0>(block + 2, shift, h1, h2, dst);
        break;
    case 2:
        decode_samples<115, -52>(block + 2, shift, h1, h2, dst);
        break;
    case 3:
        decode_samples<98, -55>(block + 2, shift, h1, h2, dst);
        break;
    case 4:
        decode_samples<122, -60>(block + 2, shift, h1, h2, dst);
        break;
    default:
        decode_samples<0, 0>(block + 2, shift, h1, h2, dst);
        break;
    }
    vc.hist1 = int16_t(h1);
    vc.hist2 = int16_t(h2);
}

// Takes the voice's next block from s_ahead when it was decoded at pos; false otherwise.
inline bool take_block_ahead(uint32_t v, SpuVoice &vc, uint32_t pos)
{
    BlocksAhead &a = s_ahead[v];
    if (a.next >= a.count)
        return false;
    if (a.address[a.next] != pos) {
        a.count = 0;
        return false;
    }
    std::memcpy(&vc.samples[3], a.samples[a.next], 28 * sizeof(int16_t));
    vc.hist1 = a.hist1[a.next];
    vc.hist2 = a.hist2[a.next];
    ++a.next;
    return true;
}

// Decodes the next 16-byte block of a voice (called when its sample index runs past 27).
__attribute__((noinline)) void voice_block_change(uint32_t v, SpuVoice &vc)
{
    if (vc.flags & 1) {
        vc.cur_addr = vc.repeat_addr & SPU_RAM_MASK;
        if (vc.flags & 2) {
            block_event(SPU_EVENT_END_LOOP, v, vc.repeat_addr);
        } else {
            block_event(SPU_EVENT_END_STOP, v, vc.cur_addr);
            vc.env_phase = SPU_ENV_RELEASE;
            vc.env = 0;
            vc.env_counter = 0;
        }
    }
    uint32_t pos = vc.cur_addr & SPU_RAM_MASK;
    uint32_t next;
    if (pos + 16 > SPU_RAM_BYTES) {
        pos = 0;
        next = 16;
    } else {
        next = (pos + 16) & SPU_RAM_MASK;
    }
    spu_irq_check(pos, 16);
    vc.samples[0] = vc.samples[3 + 25];
    vc.samples[1] = vc.samples[3 + 26];
    vc.samples[2] = vc.samples[3 + 27];

    const uint8_t *block = &g_spu_ram[pos];
    const uint8_t flag_byte = block[1];
    if (!take_block_ahead(v, vc, pos))
        decode_block(vc, block);
    if (flag_byte & 4) {
        vc.repeat_addr = pos;
        g_spu.regs[v * 8 + SPU_VOICE_LOOP] = uint16_t(pos >> 3);
    }
    vc.flags = flag_byte;
    vc.sample_idx = 0;
    vc.cur_addr = next;
    if (flag_byte & 1)
        g_spu.endx_latch |= 1u << v;
}

// One block for each of eight voices side by side (two independent sets of four lanes, so that their
// dependency chains overlap): lane i decodes block[i] with history (h1[i], h2[i]) into out[i][0..27] (room
// for 32) and leaves the history after it in h1[i], h2[i]. The same arithmetic as decode_samples; the 16-bit
// pack is its clamp.
void decode_blocks_x8(const uint8_t *const block[8], int16_t h1[8], int16_t h2[8], int16_t *const out[8])
{
    static constexpr int16_t k_k0[16] = {0, 60, 115, 98, 122};
    static constexpr int16_t k_k1[16] = {0, 0, -52, -55, -60};
    alignas(16) int16_t nib[8][32];
    alignas(16) int16_t k[16];
    const __m128i zero = _mm_setzero_si128(), low4 = _mm_set1_epi8(0x0F);
    for (int i = 0; i < 8; ++i) {
        const uint8_t header = block[i][0];
        const __m128i count = _mm_cvtsi32_si128(std::min(header & 15, 12));
        k[2 * i] = k_k0[header >> 4];
        k[2 * i + 1] = k_k1[header >> 4];
        // The 14 data bytes (two zero bytes after them), low nibble first.
        const __m128i raw = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block[i])), 2);
        const __m128i lo = _mm_and_si128(raw, low4), hi = _mm_and_si128(_mm_srli_epi16(raw, 4), low4);
        const __m128i first = _mm_unpacklo_epi8(lo, hi), second = _mm_unpackhi_epi8(lo, hi);
        auto top = [&](__m128i bytes16) { return _mm_sra_epi16(_mm_slli_epi16(bytes16, 12), count); };
        __m128i *dst = reinterpret_cast<__m128i *>(nib[i]);
        _mm_store_si128(dst, top(_mm_unpacklo_epi8(first, zero)));
        _mm_store_si128(dst + 1, top(_mm_unpackhi_epi8(first, zero)));
        _mm_store_si128(dst + 2, top(_mm_unpacklo_epi8(second, zero)));
        _mm_store_si128(dst + 3, top(_mm_unpackhi_epi8(second, zero)));
    }
    const __m128i round = _mm_set1_epi32(32);
    __m128i kk[2], prev[2], hist[2];
    for (int h = 0; h < 2; ++h) {
        const int16_t *a = h1 + 4 * h, *b = h2 + 4 * h;
        kk[h] = _mm_load_si128(reinterpret_cast<const __m128i *>(k + 8 * h));
        prev[h] = _mm_setr_epi16(a[0], a[1], a[2], a[3], 0, 0, 0, 0);
        hist[h] = _mm_unpacklo_epi16(prev[h], _mm_setr_epi16(b[0], b[1], b[2], b[3], 0, 0, 0, 0));
    }
    alignas(16) int16_t res[2][32][4];
    auto step = [&](int h, __m128i n, int j) __attribute__((always_inline)) {
        const __m128i pred = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hist[h], kk[h]), round), 6);
        const __m128i sample = _mm_packs_epi32(_mm_add_epi32(pred, n), zero);
        hist[h] = _mm_unpacklo_epi16(sample, prev[h]);
        prev[h] = sample;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(res[h][j]), sample);
    };
    auto even = [](__m128i u) { return _mm_srai_epi32(_mm_unpacklo_epi16(u, u), 16); };
    auto odd = [](__m128i u) { return _mm_srai_epi32(_mm_unpackhi_epi16(u, u), 16); };
    for (int j0 = 0; j0 < 32; j0 += 8) {
        // Samples j0..j0+7 of each set's four lanes side by side, two samples a register.
        __m128i u[2][4];
        for (int h = 0; h < 2; ++h) {
            const __m128i r0 = _mm_load_si128(reinterpret_cast<const __m128i *>(nib[4 * h] + j0));
            const __m128i r1 = _mm_load_si128(reinterpret_cast<const __m128i *>(nib[4 * h + 1] + j0));
            const __m128i r2 = _mm_load_si128(reinterpret_cast<const __m128i *>(nib[4 * h + 2] + j0));
            const __m128i r3 = _mm_load_si128(reinterpret_cast<const __m128i *>(nib[4 * h + 3] + j0));
            const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpacklo_epi16(r2, r3);
            const __m128i t2 = _mm_unpackhi_epi16(r0, r1), t3 = _mm_unpackhi_epi16(r2, r3);
            u[h][0] = _mm_unpacklo_epi32(t0, t1);
            u[h][1] = _mm_unpackhi_epi32(t0, t1);
            u[h][2] = _mm_unpacklo_epi32(t2, t3);
            u[h][3] = _mm_unpackhi_epi32(t2, t3);
        }
        const int pairs = j0 == 24 ? 2 : 4;  // 28 samples
        for (int q = 0; q < pairs; ++q) {
            step(0, even(u[0][q]), j0 + 2 * q);
            step(1, even(u[1][q]), j0 + 2 * q);
            step(0, odd(u[0][q]), j0 + 2 * q + 1);
            step(1, odd(u[1][q]), j0 + 2 * q + 1);
        }
    }
    for (int i = 0; i < 8; ++i) {
        h1[i] = res[i >> 2][27][i & 3];
        h2[i] = res[i >> 2][26][i & 3];
    }
    // Back to one run of samples per lane.
    for (int h = 0; h < 2; ++h) {
        for (int j0 = 0; j0 < 32; j0 += 8) {
            const __m128i *r = reinterpret_cast<const __m128i *>(res[h][j0]);
            const __m128i v0 = _mm_load_si128(r), v1 = _mm_load_si128(r + 1), v2 = _mm_load_si128(r + 2),
                          v3 = _mm_load_si128(r + 3);
            const __m128i a0 = _mm_unpacklo_epi16(v0, v1), a1 = _mm_unpackhi_epi16(v0, v1);
            const __m128i a2 = _mm_unpacklo_epi16(v2, v3), a3 = _mm_unpackhi_epi16(v2, v3);
            const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
            const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
            _mm_store_si128(reinterpret_cast<__m128i *>(out[4 * h] + j0), _mm_unpacklo_epi64(b0, b2));
            _mm_store_si128(reinterpret_cast<__m128i *>(out[4 * h + 1] + j0), _mm_unpackhi_epi64(b0, b2));
            _mm_store_si128(reinterpret_cast<__m128i *>(out[4 * h + 2] + j0), _mm_unpacklo_epi64(b1, b3));
            _mm_store_si128(reinterpret_cast<__m128i *>(out[4 * h + 3] + j0), _mm_unpackhi_epi64(b1, b3));
        }
    }
}

// Plans and decodes the blocks each voice in mask reaches during the next count frames: its block changes
// come at the frames where idx * 0x1000 + phase, advancing by the pitch every frame, has reached 28 samples
// (the change takes 28 off); the addresses follow the blocks' loop flags as voice_block_change does.
void decode_blocks_ahead(uint32_t mask, int count)
{
    constexpr uint32_t k_block_end = 28 * 0x1000;
    uint32_t voices[SPU_VOICES];
    int n = 0;
    for (uint32_t m = mask; m; m &= m - 1) {
        const uint32_t v = uint32_t(__builtin_ctz(m));
        const SpuVoice &vc = g_spu.voices[v];
        BlocksAhead &a = s_ahead[v];
        a.count = a.next = 0;
        const uint32_t pitch = g_spu.regs[v * 8 + SPU_VOICE_PITCH] & 0x3FFFu;
        uint32_t count_pos = uint32_t(vc.sample_idx) * 0x1000 + vc.phase;
        uint32_t cur = vc.cur_addr, repeat = vc.repeat_addr;
        uint8_t flags = vc.flags;
        const Reciprocal per_pitch(pitch);
        uint64_t f = 0;
        while (a.count < k_ahead_blocks) {
            if (count_pos >= k_block_end) {
                if (flags & 1)
                    cur = repeat & SPU_RAM_MASK;
                uint32_t pos = cur & SPU_RAM_MASK, next;
                if (pos + 16 > SPU_RAM_BYTES) {
                    pos = 0;
                    next = 16;
                } else {
                    next = (pos + 16) & SPU_RAM_MASK;
                }
                a.address[a.count++] = pos;
                flags = g_spu_ram[pos + 1];
                if (flags & 4)
                    repeat = pos;
                cur = next;
                count_pos -= k_block_end;
            }
            if (pitch == 0)
                break;
            const uint32_t frames = per_pitch.divide(k_block_end - count_pos + pitch - 1);
            f += frames;
            if (f >= uint64_t(count))
                break;
            count_pos += frames * pitch;
        }
        if (a.count)
            voices[n++] = v;
    }
    alignas(16) static int16_t scratch[32];
    static const uint8_t k_zero_block[16] = {};
    for (int g = 0; g < n; g += 8) {
        int16_t h1[8] = {}, h2[8] = {};
        int steps = 0;
        for (int i = 0; i < 8 && g + i < n; ++i) {
            const SpuVoice &vc = g_spu.voices[voices[g + i]];
            h1[i] = vc.hist1;
            h2[i] = vc.hist2;
            steps = std::max(steps, s_ahead[voices[g + i]].count);
        }
        for (int k = 0; k < steps; ++k) {
            const uint8_t *blocks[8];
            int16_t *out[8];
            for (int i = 0; i < 8; ++i) {
                BlocksAhead *a = g + i < n ? &s_ahead[voices[g + i]] : nullptr;
                const bool used = a && k < a->count;
                blocks[i] = used ? &g_spu_ram[a->address[k]] : k_zero_block;
                out[i] = used ? a->samples[k] : scratch;
            }
            decode_blocks_x8(blocks, h1, h2, out);
            for (int i = 0; i < 8 && g + i < n; ++i) {
                BlocksAhead &a = s_ahead[voices[g + i]];
                if (k < a.count) {
                    a.hist1[k] = h1[i];
                    a.hist2[k] = h2[i];
                }
            }
        }
    }
}

void drop_blocks_ahead(void)
{
    for (BlocksAhead &a : s_ahead)
        a.count = a.next = 0;
}

// The pitch counter: one sample per 0x1000, stopping as soon as the block is used up (sample index 28)
// with the rest of the count kept. Branch-free form of the subtract-and-count loop.
inline void advance_pitch(uint32_t &phase, int32_t &sample_idx, uint32_t pitch)
{
    phase += pitch;
    const uint32_t steps = phase >> 12;
    const uint32_t room = uint32_t(28 - sample_idx);
    const uint32_t take = steps < room ? steps : room;
    sample_idx += int32_t(take);
    phase -= take << 12;
}

// One frame of one voice: block change, sample, envelope, pitch. Returns the output before volume.
// change_block performs the block change on the record the caller works on.
template <bool Tap, typename ChangeBlock>
inline int32_t voice_frame(SpuVoice &vc, int32_t noise_value, bool noise_voice, uint32_t adsr, uint32_t pitch,
                           ShadowTapVoice *tap, ChangeBlock &&change_block)
{
    if (vc.sample_idx > 27)
        change_block();
    const int x = vc.sample_idx;
    int32_t value;
    if (noise_voice) {
        value = noise_value;
    } else {
        const int16_t *g = s_gauss4[(vc.phase >> 4) & 0xFF].w;
        const int16_t *s = &vc.samples[x];
        value = (g[0] * s[0] + g[1] * s[1] + g[2] * s[2] + g[3] * s[3]) >> 15;
    }
    if (Tap && tap) {
        const int16_t *block = &vc.samples[3];
        tap->p0 = block[x > 0 ? x - 1 : 0];
        tap->p1 = block[x];
        tap->p2 = block[std::min(x + 1, 27)];
        tap->p3 = block[std::min(x + 2, 27)];
        tap->frac = float(vc.phase) / 4096.0f;
        tap->env = vc.env;
        tap->active = 1;
    }
    const int32_t out = spu_clamp16((value * int32_t(vc.env)) >> 15);
    envelope_step(vc, adsr);
    advance_pitch(vc.phase, vc.sample_idx, pitch);
    return out;
}

inline uint32_t voice_adsr(uint32_t v)
{
    return (uint32_t(g_spu.regs[v * 8 + SPU_VOICE_ADSR_HI]) << 16) | g_spu.regs[v * 8 + SPU_VOICE_ADSR_LO];
}

template <bool Tap>
inline int32_t voice_step(uint32_t v, SpuVoice &vc, uint32_t noise_mask, ShadowTapVoice *tap)
{
    return voice_frame<Tap>(vc, int16_t(g_spu.noise_lfsr), noise_mask & (1u << v), voice_adsr(v),
                            g_spu.regs[v * 8 + SPU_VOICE_PITCH] & 0x3FFFu, tap,
                            [&] { voice_block_change(v, vc); });
}

inline void noise_step(uint32_t ctrl)
{
    g_spu.noise_timer -= int32_t((ctrl >> 8) & 3) + 4;
    if (g_spu.noise_timer < 0) {
        const uint32_t l = g_spu.noise_lfsr;
        const uint32_t bit = ~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1;
        g_spu.noise_lfsr = uint16_t((l << 1) | bit);
        const int32_t period = int32_t(0x20000u >> ((ctrl >> 10) & 15));
        g_spu.noise_timer += period;
        if (g_spu.noise_timer < 0)
            g_spu.noise_timer += period;
    }
}

// ---- Reverb ----

inline int32_t mul15(int32_t x, int32_t y)
{
    return int32_t((int64_t(x) * y) >> 15);
}

// The reverb's constants for one render call: the work area and, for each access, its register's offset
// × 8 plus the access's own displacement, taken modulo the area's size; and the volumes.
enum ReverbTap : uint32_t {
    RT_SAME_L_PREV, RT_SAME_L, RT_SAME_SRC_L, RT_SAME_R_PREV, RT_SAME_R, RT_SAME_SRC_R,
    RT_DIFF_L_PREV, RT_DIFF_L, RT_DIFF_SRC_R, RT_DIFF_R_PREV, RT_DIFF_R, RT_DIFF_SRC_L,
    RT_COMB1_L, RT_COMB2_L, RT_COMB3_L, RT_COMB4_L, RT_COMB1_R, RT_COMB2_R, RT_COMB3_R, RT_COMB4_R,
    RT_APF1_L_BACK, RT_APF1_L, RT_APF1_R_BACK, RT_APF1_R, RT_APF2_L_BACK, RT_APF2_L, RT_APF2_R_BACK, RT_APF2_R,
    RT_COUNT
};

struct ReverbSetup {
    uint32_t base;
    int32_t size;
    int32_t offset[RT_COUNT];
    int32_t in_l, in_r, out_l, out_r, iir, wall, apf1, apf2, comb[4];
};

inline int32_t vol(uint32_t reg)
{
    return int16_t(g_spu.regs[reg]);
}

// x modulo n in 0..n-1 (n > 0), the way the work area wraps an offset.
inline int32_t area_mod(int64_t x, int32_t n)
{
    int64_t m = x % n;
    return int32_t(m < 0 ? m + n : m);
}

ReverbSetup reverb_setup(void)
{
    ReverbSetup rs;
    rs.base = uint32_t(g_spu.regs[SPU_REVERB_MBASE]) * 8;
    rs.size = int32_t(SPU_RAM_BYTES - rs.base);
    const int32_t k1 = int32_t(g_spu.regs[SPU_REV_APF_OFF1]) * 8;
    const int32_t k2 = int32_t(g_spu.regs[SPU_REV_APF_OFF2]) * 8;
    struct Tap {
        ReverbTap tap;
        uint32_t reg;
        int32_t delta;
    };
    const Tap taps[RT_COUNT] = {
        {RT_SAME_L_PREV, SPU_REV_SAME_L, -2}, {RT_SAME_L, SPU_REV_SAME_L, 0},
        {RT_SAME_SRC_L, SPU_REV_SAME_SRC_L, 0}, {RT_SAME_R_PREV, SPU_REV_SAME_R, -2},
        {RT_SAME_R, SPU_REV_SAME_R, 0}, {RT_SAME_SRC_R, SPU_REV_SAME_SRC_R, 0},
        {RT_DIFF_L_PREV, SPU_REV_DIFF_L, -2}, {RT_DIFF_L, SPU_REV_DIFF_L, 0},
        {RT_DIFF_SRC_R, SPU_REV_DIFF_SRC_R, 0}, {RT_DIFF_R_PREV, SPU_REV_DIFF_R, -2},
        {RT_DIFF_R, SPU_REV_DIFF_R, 0}, {RT_DIFF_SRC_L, SPU_REV_DIFF_SRC_L, 0},
        {RT_COMB1_L, SPU_REV_COMB1_L, 0}, {RT_COMB2_L, SPU_REV_COMB2_L, 0},
        {RT_COMB3_L, SPU_REV_COMB3_L, 0}, {RT_COMB4_L, SPU_REV_COMB4_L, 0},
        {RT_COMB1_R, SPU_REV_COMB1_R, 0}, {RT_COMB2_R, SPU_REV_COMB2_R, 0},
        {RT_COMB3_R, SPU_REV_COMB3_R, 0}, {RT_COMB4_R, SPU_REV_COMB4_R, 0},
        {RT_APF1_L_BACK, SPU_REV_APF1_L, -k1}, {RT_APF1_L, SPU_REV_APF1_L, 0},
        {RT_APF1_R_BACK, SPU_REV_APF1_R, -k1}, {RT_APF1_R, SPU_REV_APF1_R, 0},
        {RT_APF2_L_BACK, SPU_REV_APF2_L, -k2}, {RT_APF2_L, SPU_REV_APF2_L, 0},
        {RT_APF2_R_BACK, SPU_REV_APF2_R, -k2}, {RT_APF2_R, SPU_REV_APF2_R, 0},
    };
    for (const Tap &t : taps)
        rs.offset[t.tap] = area_mod(int64_t(g_spu.regs[t.reg]) * 8 + t.delta, rs.size);
    rs.in_l = vol(SPU_REV_IN_VOL_L);
    rs.in_r = vol(SPU_REV_IN_VOL_R);
    rs.out_l = vol(SPU_REV_OUT_VOL_L);
    rs.out_r = vol(SPU_REV_OUT_VOL_R);
    rs.iir = vol(SPU_REV_IIR_VOL);
    rs.wall = vol(SPU_REV_WALL_VOL);
    rs.apf1 = vol(SPU_REV_APF_VOL1);
    rs.apf2 = vol(SPU_REV_APF_VOL2);
    rs.comb[0] = vol(SPU_REV_COMB_VOL1);
    rs.comb[1] = vol(SPU_REV_COMB_VOL2);
    rs.comb[2] = vol(SPU_REV_COMB_VOL3);
    rs.comb[3] = vol(SPU_REV_COMB_VOL4);
    return rs;
}

// The position of the reverb's work area, g_spu.rev_cur, as an offset into it.
inline int32_t reverb_cursor(const ReverbSetup &rs)
{
    const int32_t cur = int32_t(g_spu.rev_cur) - int32_t(rs.base);
    return uint32_t(cur) >= uint32_t(rs.size) ? area_mod(cur, rs.size) : cur;
}

// A reverb access to sound RAM at p; Irq: with its interrupt test.
template <bool Irq>
__attribute__((always_inline)) inline int32_t reverb_read(const uint8_t *p)
{
    if (Irq)
        spu_irq_check(uint32_t(p - g_spu_ram), 2);
    int16_t v;
    std::memcpy(&v, p, 2);
    return int32_t(v);
}

template <bool Irq>
__attribute__((always_inline)) inline void reverb_store(uint8_t *p, int32_t value)
{
    if (Irq)
        spu_irq_check(uint32_t(p - g_spu_ram), 2);
    const int16_t v = spu_clamp16(value);
    std::memcpy(p, &v, 2);
}

// The reverb's position after a step.
inline void reverb_advance(const ReverbSetup &rs)
{
    g_spu.rev_cur = std::max(rs.base, (g_spu.rev_cur + 2) & 0x7FFFE);
}

// The rest of a reverb step after the combs: L and R are their sums, L less its first all-pass term.
template <bool Irq, typename At>
inline void reverb_all_pass(const ReverbSetup &rs, At &&at, int32_t L, int32_t R, bool write)
{
    auto read = [&](ReverbTap t) __attribute__((always_inline)) { return reverb_read<Irq>(at(t)); };
    auto store = [&](ReverbTap t, int32_t value) __attribute__((always_inline)) { reverb_store<Irq>(at(t), value); };
    // One side of a stage on x, already less the stage's volume times its back tap: the stored value and
    // the stage's output.
    auto half = [&](int32_t x, ReverbTap dest, ReverbTap back, int32_t volume) __attribute__((always_inline)) {
        const int32_t y = mul15(volume, spu_clamp16(x));
        if (write)
            store(dest, x);
        return y + read(back);
    };
    // All-pass stage 1.
    const int32_t yl = half(L, RT_APF1_L, RT_APF1_L_BACK, rs.apf1);
    R -= mul15(rs.apf1, read(RT_APF1_R_BACK));
    const int32_t yr = half(R, RT_APF1_R, RT_APF1_R_BACK, rs.apf1);

    // All-pass stage 2.
    const int32_t xl = yl - mul15(rs.apf2, read(RT_APF2_L_BACK));
    const int32_t ol = half(xl, RT_APF2_L, RT_APF2_L_BACK, rs.apf2);
    const int32_t xr = yr - mul15(rs.apf2, read(RT_APF2_R_BACK));
    const int32_t or_ = spu_clamp16(half(xr, RT_APF2_R, RT_APF2_R_BACK, rs.apf2));

    g_spu.rev_out_l = mul15(spu_clamp16(ol), rs.out_l);
    g_spu.rev_out_r = mul15(or_, rs.out_r);
    reverb_advance(rs);
}

// One step of the reverb (every second frame) at the work-area position g_spu.rev_cur; at(t) gives the
// sound RAM byte of access t there. Irq: the interrupt test runs on every access (read or not, the value
// is used or not).
template <bool Irq, typename At>
inline void reverb_core(const ReverbSetup &rs, At &&at, int32_t in_l, int32_t in_r, bool write)
{
    auto read = [&](ReverbTap t) __attribute__((always_inline)) { return reverb_read<Irq>(at(t)); };
    auto store = [&](ReverbTap t, int32_t value) __attribute__((always_inline)) { reverb_store<Irq>(at(t), value); };

    const int32_t a = mul15(in_l, rs.in_l);
    const int32_t b = mul15(in_r, rs.in_r);
    const int32_t iir = rs.iir, wall = rs.wall;

    // Reflections: each source is read before its destination is written.
    if (write) {
        int32_t h = read(RT_SAME_L_PREV);
        int32_t src = read(RT_SAME_SRC_L);
        store(RT_SAME_L, h + mul15(iir, mul15(src, wall) + a - h));
        h = read(RT_SAME_R_PREV);
        src = read(RT_SAME_SRC_R);
        store(RT_SAME_R, h + mul15(iir, b + mul15(wall, src) - h));
        h = read(RT_DIFF_L_PREV);
        src = read(RT_DIFF_SRC_R);
        store(RT_DIFF_L, h + mul15(iir, a + mul15(wall, src) - h));
        h = read(RT_DIFF_R_PREV);
        src = read(RT_DIFF_SRC_L);
        store(RT_DIFF_R, h + mul15(iir, b + mul15(wall, src) - h));
    } else if (Irq) {
        for (ReverbTap t : {RT_SAME_L_PREV, RT_SAME_SRC_L, RT_SAME_R_PREV, RT_SAME_SRC_R, RT_DIFF_L_PREV,
                            RT_DIFF_SRC_R, RT_DIFF_R_PREV, RT_DIFF_SRC_L})
            read(t);
    }

    // Combs.
    int32_t L = mul15(rs.comb[0], read(RT_COMB1_L));
    L += mul15(rs.comb[1], read(RT_COMB2_L));
    L += mul15(rs.comb[2], read(RT_COMB3_L));
    L += mul15(rs.comb[3], read(RT_COMB4_L));
    L -= mul15(rs.apf1, read(RT_APF1_L_BACK));
    int32_t R = mul15(rs.comb[0], read(RT_COMB1_R));
    R += mul15(rs.comb[1], read(RT_COMB2_R));
    R += mul15(rs.comb[2], read(RT_COMB3_R));
    R += mul15(rs.comb[3], read(RT_COMB4_R));
    reverb_all_pass<Irq>(rs, at, L, R, write);
}

template <bool Irq>
void reverb_step(const ReverbSetup &rs, int32_t in_l, int32_t in_r, bool write)
{
    const int32_t cur = reverb_cursor(rs);
    auto at = [&](ReverbTap t) __attribute__((always_inline)) {
        int32_t off = rs.offset[t] + cur;
        if (off >= rs.size)
            off -= rs.size;
        return &g_spu_ram[(rs.base + uint32_t(off)) & 0x7FFFE];
    };
    reverb_core<Irq>(rs, at, in_l, in_r, write);
}

// The reverb's addresses for a stretch of steps in which no access wraps around the work area: each is
// its tap's fixed address plus the cursor, held as the host address of sound RAM byte 0 plus the tap's
// (a wrapped tap's is below the cursor's distance from the area's start: signed), so that a step adds
// only the cursor. valid_below: the cursor where the next access would wrap.
struct ReverbStretch {
    uintptr_t host[RT_COUNT];
    int32_t valid_below;

    uint8_t *at(ReverbTap t, int32_t cur) const { return reinterpret_cast<uint8_t *>(host[t] + uint32_t(cur)); }
};

ReverbStretch reverb_stretch(const ReverbSetup &rs, int32_t cur)
{
    ReverbStretch st;
    st.valid_below = rs.size;
    for (uint32_t t = 0; t < RT_COUNT; ++t) {
        const int32_t room = rs.size - rs.offset[t];
        uint32_t address = rs.base + uint32_t(rs.offset[t]);
        if (cur >= room)
            address -= uint32_t(rs.size);
        else
            st.valid_below = std::min(st.valid_below, room);
        st.host[t] = reinterpret_cast<uintptr_t>(g_spu_ram) + uintptr_t(intptr_t(int32_t(address)));
    }
    return st;
}

// A step without interrupt tests at cursor cur inside the stretch st. The work area's base and size, the
// taps' offsets and the reverb's position (it moves by 2; a state load takes only an even one) are all
// even, and inside the stretch no access passes the area's end: each address is its tap's plus cur, with
// no mask.
void reverb_step_in(const ReverbSetup &rs, const ReverbStretch &st, int32_t cur, int32_t in_l, int32_t in_r,
                    bool write)
{
    auto at = [&](ReverbTap t) __attribute__((always_inline)) { return st.at(t, cur); };
    reverb_core<false>(rs, at, in_l, in_r, write);
}

// A call's reverb volumes in the lanes the side-by-side step uses: wall and IIR in the low half of each
// 32-bit lane (the high half 0, so a multiply-add gives one exact product a lane), the combs as 16-bit
// lanes C1 C1 C2 C2 C3 C3 C4 C4 (left and right).
struct ReverbLanes {
    __m128i wall, iir, comb;
    // apf1, apf2 and the output volumes, left and right, in the low halves of lanes 0 and 1.
    __m128i apf1, apf2, out;
    // The input volumes, left and right, as 16-bit lanes 0 and 1.
    __m128i in;
    // The reflections' eight reads can all go before their four stores: no read of a later reflection is
    // the address an earlier one stores to (the taps move together, so this holds for the whole call).
    bool reflect_ahead;
    // Likewise the all-pass stages' reads before their stores: no back tap is an all-pass destination.
    bool all_pass_ahead;
};

ReverbLanes reverb_lanes(const ReverbSetup &rs)
{
    ReverbLanes v;
    v.wall = _mm_set1_epi32(int32_t(uint16_t(rs.wall)));
    v.iir = _mm_set1_epi32(int32_t(uint16_t(rs.iir)));
    v.comb = _mm_setr_epi16(int16_t(rs.comb[0]), int16_t(rs.comb[0]), int16_t(rs.comb[1]), int16_t(rs.comb[1]),
                            int16_t(rs.comb[2]), int16_t(rs.comb[2]), int16_t(rs.comb[3]), int16_t(rs.comb[3]));
    static constexpr ReverbTap k_store[4] = {RT_SAME_L, RT_SAME_R, RT_DIFF_L, RT_DIFF_R};
    static constexpr ReverbTap k_reads[4][2] = {{RT_SAME_L_PREV, RT_SAME_SRC_L}, {RT_SAME_R_PREV, RT_SAME_SRC_R},
                                                {RT_DIFF_L_PREV, RT_DIFF_SRC_R}, {RT_DIFF_R_PREV, RT_DIFF_SRC_L}};
    v.reflect_ahead = true;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            for (ReverbTap t : k_reads[j])
                if (rs.offset[t] == rs.offset[k_store[i]])
                    v.reflect_ahead = false;
    auto pair = [](int32_t l, int32_t r) { return _mm_setr_epi32(int32_t(uint16_t(l)), int32_t(uint16_t(r)), 0, 0); };
    v.apf1 = pair(rs.apf1, rs.apf1);
    v.apf2 = pair(rs.apf2, rs.apf2);
    v.out = pair(rs.out_l, rs.out_r);
    v.in = _mm_setr_epi16(int16_t(rs.in_l), int16_t(rs.in_r), 0, 0, 0, 0, 0, 0);
    v.all_pass_ahead = true;
    for (ReverbTap back : {RT_APF1_L_BACK, RT_APF1_R_BACK, RT_APF2_L_BACK, RT_APF2_R_BACK})
        for (ReverbTap store : {RT_APF1_L, RT_APF1_R, RT_APF2_L, RT_APF2_R})
            if (rs.offset[back] == rs.offset[store])
                v.all_pass_ahead = false;
    return v;
}

// The 16-bit samples at taps[0..n) as lanes 0, Stride, 2 * Stride, ... of a vector (the others 0).
template <int Stride, typename Word, int... I>
__attribute__((always_inline)) inline __m128i reverb_gather(Word &&word, const ReverbTap *taps,
                                                           std::integer_sequence<int, I...>)
{
    __m128i v = _mm_setzero_si128();
    ((v = _mm_insert_epi16(v, word(taps[I]), I * Stride)), ...);
    return v;
}

// reverb_step_in with the four reflections side by side, the eight comb products together and the
// all-pass stages' left and right side by side (in order when their reads may follow their own stores).
// The same values, stores and order of stores as reverb_core (the reflections need reflect_ahead).
// Plain: known for the call that reverb writes are on and no all-pass back tap is a destination.
// in: the step's inputs (the sends, clamped to 16 bits) times the input volumes, >> 15, as lanes L R L R.
template <bool Plain>
__attribute__((always_inline)) inline void reverb_step_lanes(const ReverbSetup &rs, const ReverbLanes &v,
                                                             const ReverbStretch &st, int32_t cur, __m128i in,
                                                             bool write_on)
{
    const bool write = Plain || write_on;
    auto at = [&](ReverbTap t) __attribute__((always_inline)) { return st.at(t, cur); };
    auto word = [&](ReverbTap t) __attribute__((always_inline)) {
        uint16_t x;
        std::memcpy(&x, at(t), 2);
        return int(x);
    };
    if (write) {
        // Lanes: SAME_L, SAME_R, DIFF_L, DIFF_R, one 32-bit lane each, the 16-bit sample in its low half.
        static constexpr ReverbTap k_held[4] = {RT_SAME_L_PREV, RT_SAME_R_PREV, RT_DIFF_L_PREV, RT_DIFF_R_PREV};
        static constexpr ReverbTap k_source[4] = {RT_SAME_SRC_L, RT_SAME_SRC_R, RT_DIFF_SRC_R, RT_DIFF_SRC_L};
        __m128i h = reverb_gather<2>(word, k_held, std::make_integer_sequence<int, 4>{});
        const __m128i src = reverb_gather<2>(word, k_source, std::make_integer_sequence<int, 4>{});
        h = _mm_srai_epi32(_mm_slli_epi32(h, 16), 16);
        const __m128i x = _mm_sub_epi32(_mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(src, v.wall), 15), in), h);
        // x needs 18 bits: (x * iir) >> 15 as (x >> 15) * iir plus ((x & 0x7FFF) * iir) >> 15, exactly.
        const __m128i high = _mm_madd_epi16(_mm_srai_epi32(x, 15), v.iir);
        const __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(x, _mm_set1_epi32(0x7FFF)), v.iir), 15);
        const __m128i out = _mm_packs_epi32(_mm_add_epi32(h, _mm_add_epi32(high, low)), _mm_setzero_si128());
        auto put = [&](ReverbTap t, int value) __attribute__((always_inline)) {
            const uint16_t y = uint16_t(value);
            std::memcpy(at(t), &y, 2);
        };
        put(RT_SAME_L, _mm_extract_epi16(out, 0));
        put(RT_SAME_R, _mm_extract_epi16(out, 1));
        put(RT_DIFF_L, _mm_extract_epi16(out, 2));
        put(RT_DIFF_R, _mm_extract_epi16(out, 3));
    }

    // Combs: the products C1L C1R C2L C2R C3L C3R C4L C4R, each >> 15, summed per side.
    static constexpr ReverbTap k_combs[8] = {RT_COMB1_L, RT_COMB1_R, RT_COMB2_L, RT_COMB2_R,
                                             RT_COMB3_L, RT_COMB3_R, RT_COMB4_L, RT_COMB4_R};
    const __m128i c = reverb_gather<1>(word, k_combs, std::make_integer_sequence<int, 8>{});
    const __m128i pl = _mm_mullo_epi16(c, v.comb), ph = _mm_mulhi_epi16(c, v.comb);
    const __m128i sum = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(pl, ph), 15),
                                      _mm_srai_epi32(_mm_unpackhi_epi16(pl, ph), 15));
    const __m128i both = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 2, 3, 2)));
    if (!Plain && !v.all_pass_ahead && write) {
        const int32_t comb_l = _mm_cvtsi128_si32(both), comb_r = _mm_cvtsi128_si32(_mm_shuffle_epi32(both, 1));
        reverb_all_pass<false>(rs, at, comb_l - mul15(rs.apf1, reverb_read<false>(at(RT_APF1_L_BACK))), comb_r,
                               write);
        return;
    }

    // The all-pass stages with left and right side by side in lanes 0 and 1 (the back taps APF1 in lanes
    // 0-1, APF2 in 2-3, as they are read).
    static constexpr ReverbTap k_back[4] = {RT_APF1_L_BACK, RT_APF1_R_BACK, RT_APF2_L_BACK, RT_APF2_R_BACK};
    __m128i back = reverb_gather<2>(word, k_back, std::make_integer_sequence<int, 4>{});
    back = _mm_srai_epi32(_mm_slli_epi32(back, 16), 16);
    const __m128i back2 = _mm_shuffle_epi32(back, _MM_SHUFFLE(3, 2, 3, 2));
    // (x * volume) >> 15 for x in 16 bits (its low half) and the volume in the low half of each lane.
    auto scale = [](__m128i x, __m128i volume) __attribute__((always_inline)) {
        return _mm_srai_epi32(_mm_madd_epi16(x, volume), 15);
    };
    // Clamped to 16 bits: the pack, then widened again with a high half of 0 (what scale reads).
    auto clamp = [](__m128i x) __attribute__((always_inline)) {
        const __m128i p = _mm_packs_epi32(x, x);
        return _mm_unpacklo_epi16(p, _mm_setzero_si128());
    };
    auto put = [&](ReverbTap t, int value) __attribute__((always_inline)) {
        const uint16_t y = uint16_t(value);
        std::memcpy(at(t), &y, 2);
    };
    const __m128i s1 = _mm_sub_epi32(both, scale(back, v.apf1));
    const __m128i c1 = clamp(s1);
    if (write) {
        put(RT_APF1_L, _mm_extract_epi16(c1, 0));
        put(RT_APF1_R, _mm_extract_epi16(c1, 2));
    }
    const __m128i s2 = _mm_sub_epi32(_mm_add_epi32(scale(c1, v.apf1), back), scale(back2, v.apf2));
    const __m128i c2 = clamp(s2);
    if (write) {
        put(RT_APF2_L, _mm_extract_epi16(c2, 0));
        put(RT_APF2_R, _mm_extract_epi16(c2, 2));
    }
    const __m128i out = scale(clamp(_mm_add_epi32(scale(c2, v.apf2), back2)), v.out);
    g_spu.rev_out_l = _mm_cvtsi128_si32(out);
    g_spu.rev_out_r = _mm_cvtsi128_si32(_mm_shuffle_epi32(out, 1));
    reverb_advance(rs);
}

inline void capture_store(uint32_t area, int32_t value)
{
    const uint32_t a = area + g_spu.capture_pos;
    spu_irq_check(a, 2);
    spu_ram_write16(a, uint16_t(value));
}

inline int32_t output_sample(int32_t sum, int32_t main_volume)
{
    return spu_clamp16((spu_clamp16(sum) * main_volume) >> 15);
}

template <bool Tap>
void render_frames(int16_t *frames, int count)
{
    const uint32_t ctrl = g_spu.regs[SPU_CTRL];
    const bool enabled = ctrl & 0x8000;
    const bool reverb_write = ctrl & 0x80;
    const bool cd_on = ctrl & 1;
    const bool cd_reverb = (ctrl & 5) == 5;
    const ReverbSetup reverb = reverb_setup();
    if (reverb_write)
        spu_ram_note_range(reverb.base, uint32_t(reverb.size));
    const bool irq_on = ctrl & 0x40;
    const int32_t cd_vol_l = int16_t(g_spu.regs[SPU_CD_L]);
    const int32_t cd_vol_r = int16_t(g_spu.regs[SPU_CD_R]);
    const uint32_t eon = (g_spu.regs[SPU_EON_LO] | (uint32_t(g_spu.regs[SPU_EON_HI]) << 16)) & 0xFFFFFF;
    const uint32_t non = (g_spu.regs[SPU_NON_LO] | (uint32_t(g_spu.regs[SPU_NON_HI]) << 16)) & 0xFFFFFF;

    ShadowTapFrame *tap = Tap ? spu_shadow_tap_buffer() : nullptr;
    const int tap_frames = Tap ? std::min(count, k_tap_frames) : 0;
    if constexpr (Tap)
        std::memset(static_cast<void *>(tap), 0, sizeof(ShadowTapFrame) * size_t(tap_frames));

    uint32_t active_mask = 0;
    for (uint32_t v = 0; v < SPU_VOICES; ++v)
        if (g_spu.voices[v].active)
            active_mask |= 1u << v;
    const bool live = enabled && active_mask != 0;

    // Per-call constants of the voice volumes: fixed volumes and the masks of the swept ones.
    int32_t fixed_vol[SPU_VOICES][2];
    uint32_t sweep_mask[2] = {0, 0};
    for (uint32_t v = 0; v < SPU_VOICES; ++v) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint16_t reg = g_spu.regs[v * 8 + side];
            fixed_vol[v][side] = int16_t(uint16_t(reg << 1));
            if (reg & 0x8000)
                sweep_mask[side] |= 1u << v;
        }
    }
    const uint32_t any_sweep = sweep_mask[0] | sweep_mask[1];

    int32_t call_peak = 0;
    for (int f = 0; f < count; ++f) {
        int16_t *out = &frames[size_t(f) * 2];
        ShadowTapFrame *tap_frame = (Tap && f < tap_frames) ? &tap[f] : nullptr;
        if (!enabled) {
            out[0] = out[1] = 0;
            if (f < k_tap_frames)
                s_voice_sums[f * 2] = s_voice_sums[f * 2 + 1] = 0;
            continue;
        }

        // Main volumes: the frame uses the level from before this frame's sweep step.
        int32_t main_vol[2];
        for (uint32_t side = 0; side < 2; ++side) {
            const uint16_t reg = g_spu.regs[SPU_MAIN_L + side];
            if (reg & 0x8000) {
                main_vol[side] = g_spu.sweep_main[side].level;
                sweep_env_step(g_spu.sweep_main[side], reg);
            } else {
                main_vol[side] = int16_t(uint16_t(reg << 1));
            }
        }

        int32_t sum_l = 0, sum_r = 0, send_l = 0, send_r = 0;
        int32_t out_voice1 = 0, out_voice3 = 0;
        if (live) {
            for (uint32_t m = any_sweep; m; m &= m - 1) {
                const uint32_t v = uint32_t(__builtin_ctz(m));
                if (sweep_mask[0] & (1u << v))
                    sweep_env_step(g_spu.sweep_voice[v][0], g_spu.regs[v * 8 + SPU_VOICE_VOL_L]);
                if (sweep_mask[1] & (1u << v))
                    sweep_env_step(g_spu.sweep_voice[v][1], g_spu.regs[v * 8 + SPU_VOICE_VOL_R]);
            }
            for (uint32_t m = active_mask; m; m &= m - 1) {
                const uint32_t v = uint32_t(__builtin_ctz(m));
                SpuVoice &vc = g_spu.voices[v];
                const int32_t o =
                    voice_step<Tap>(v, vc, non, tap_frame ? &tap_frame->voice[v] : nullptr);
                if (!vc.active)
                    active_mask &= ~(1u << v);
                if (v == 1)
                    out_voice1 = o;
                else if (v == 3)
                    out_voice3 = o;
                if (o == 0)
                    continue;
                const int32_t vl = (sweep_mask[0] & (1u << v)) ? g_spu.sweep_voice[v][0].level : fixed_vol[v][0];
                const int32_t vr = (sweep_mask[1] & (1u << v)) ? g_spu.sweep_voice[v][1].level : fixed_vol[v][1];
                const int32_t l = (o * vl) >> 15;
                const int32_t r = (o * vr) >> 15;
                sum_l += l;
                sum_r += r;
                if (eon & (1u << v)) {
                    send_l += l;
                    send_r += r;
                }
            }
            if constexpr (Tap) {
                if (tap_frame) {
                    for (uint32_t v = 0; v < SPU_VOICES; ++v) {
                        const int32_t vl = (sweep_mask[0] & (1u << v)) ? g_spu.sweep_voice[v][0].level : fixed_vol[v][0];
                        const int32_t vr = (sweep_mask[1] & (1u << v)) ? g_spu.sweep_voice[v][1].level : fixed_vol[v][1];
                        tap_frame->voice[v].vol_l_half = int16_t(vl >> 1);
                        tap_frame->voice[v].vol_r_half = int16_t(vr >> 1);
                    }
                }
            }
        }
        if (f < k_tap_frames) {
            s_voice_sums[f * 2] = spu_clamp16(sum_l);
            s_voice_sums[f * 2 + 1] = spu_clamp16(sum_r);
        }

        // CD input: drained whether or not it is heard.
        int32_t cd_left = 0, cd_right = 0;
        if (g_spu.cd_frame_count) {
            const int16_t *cd = &g_spu_cd_ring[size_t(g_spu.cd_read_pos) * 2];
            cd_left = cd[0];
            cd_right = cd[1];
            if (++g_spu.cd_read_pos == SPU_CD_RING_FRAMES)
                g_spu.cd_read_pos = 0;
            --g_spu.cd_frame_count;
            if (cd_on) {
                const int32_t l = (cd_left * cd_vol_l) >> 15;
                const int32_t r = (cd_right * cd_vol_r) >> 15;
                sum_l += l;
                sum_r += r;
                if (cd_reverb) {
                    send_l += l;
                    send_r += r;
                }
            }
        } else if (cd_on && g_spu.cd_push_frames) {
            ++g_spu.cd_underflow_frames;
        }

        capture_store(0x000, cd_left);
        capture_store(0x400, cd_right);
        capture_store(0x800, out_voice1);
        capture_store(0xC00, out_voice3);
        g_spu.capture_pos = (g_spu.capture_pos + 2) & 0x3FF;

        noise_step(ctrl);

        int32_t rev_l, rev_r;
        if (g_spu.rev_phase == 0) {
            g_spu.rev_in_hold_l = send_l;
            g_spu.rev_in_hold_r = send_r;
            rev_l = g_spu.rev_out_l;
            rev_r = g_spu.rev_out_r;
            g_spu.rev_phase = 1;
        } else {
            const int32_t old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
            const int32_t in_l = spu_clamp16((send_l + g_spu.rev_in_hold_l) >> 1);
            const int32_t in_r = spu_clamp16((send_r + g_spu.rev_in_hold_r) >> 1);
            if (irq_on)
                reverb_step<true>(reverb, in_l, in_r, reverb_write);
            else
                reverb_step<false>(reverb, in_l, in_r, reverb_write);
            rev_l = (old_l + g_spu.rev_out_l) >> 1;
            rev_r = (old_r + g_spu.rev_out_r) >> 1;
            g_spu.rev_phase = 0;
        }

        const int32_t left = output_sample(sum_l + rev_l, main_vol[0]);
        const int32_t right = output_sample(sum_r + rev_r, main_vol[1]);
        out[0] = int16_t(left);
        out[1] = int16_t(right);
        if (left | right) {
            ++g_spu.nonzero_frames;
            call_peak = std::max(call_peak, std::max(left < 0 ? -left : left, right < 0 ? -right : right));
        }
        if constexpr (Tap) {
            if (tap_frame) {
                tap_frame->main_l_half = int16_t(main_vol[0] >> 1);
                tap_frame->main_r_half = int16_t(main_vol[1] >> 1);
                tap_frame->enabled = 1;
            }
        }
    }
    if constexpr (Tap)
        spu_shadow_tap_commit(tap_frames);

    g_spu.render_frames += uint64_t(count);
    g_spu.last_peak = call_peak;
    g_spu.peak = std::max(g_spu.peak, call_peak);
    spu_shadow_process(frames, count);
    audio_trace_pcm(0, frames, count);
    if (enabled) {
        audio_trace_pcm(3, s_voice_sums, std::min(count, k_tap_frames));
        static const int16_t k_zeros[256 * 2] = {};
        for (int rest = count - k_tap_frames; rest > 0; rest -= 256)
            audio_trace_pcm(3, k_zeros, std::min(rest, 256));
    }
}


// ---- Voice-major render ----
// Each voice runs through all frames of the call before the next voice; then the frame-major rest (CD,
// capture, reverb, main volume) runs over the summed voices. The result equals the frame-major render as
// long as nothing in the call depends on the order across voices within a frame: no interrupt test
// (interrupts disabled), no shadow tap, and no voice reading sound RAM that this call writes (capture
// areas, and the reverb work area while reverb writes are on).

constexpr uint32_t k_max_read_span = 0x1300;  // bytes a voice can read in 2,048 frames, with a spare block

bool voice_reads_clear(uint32_t active_mask, uint32_t reverb_low)
{
    for (uint32_t m = active_mask; m; m &= m - 1) {
        const SpuVoice &vc = g_spu.voices[__builtin_ctz(m)];
        for (uint32_t a : {vc.cur_addr & SPU_RAM_MASK, vc.repeat_addr & SPU_RAM_MASK}) {
            if (a < 0x1000 || a + k_max_read_span > SPU_RAM_BYTES || a + k_max_read_span > reverb_low)
                return false;
        }
    }
    return true;
}

alignas(16) int32_t s_sum_l[k_tap_frames], s_sum_r[k_tap_frames], s_send_l[k_tap_frames], s_send_r[k_tap_frames];
int16_t s_noise_before[k_tap_frames];

// The envelope rule of one phase with its table values, refreshed when the phase changes.
struct EnvPhaseRule {
    int32_t step;
    uint32_t inc;
    uint32_t rate;
    bool decrease, exponential, frozen;
};

inline EnvPhaseRule phase_rule(uint32_t phase, uint32_t adsr)
{
    const EnvRate e = envelope_rate(phase, adsr);
    return {e.decrease ? k_rates.step_down[e.rate] : k_rates.step_up[e.rate], k_rates.inc[e.rate], e.rate,
            e.decrease, e.exponential, e.frozen};
}

// What rate_step adds to the counter and to the level for a rule at a level. Both stay the same from
// frame to frame until a step is applied or the phase changes.
struct EnvMove {
    uint32_t inc;
    int32_t step;
};

inline EnvMove env_move(const EnvPhaseRule &r, int32_t level)
{
    int32_t step = r.step;
    uint32_t inc = r.inc;
    if (r.exponential) {
        if (!r.decrease) {
            if (level > 0x5FFF) {
                if (r.rate < 40) {
                    step >>= 2;
                } else if (r.rate < 44) {
                    step >>= 1;
                    inc >>= 1;
                } else {
                    inc >>= 2;
                }
            }
        } else {
            step = (step * level) >> 15;
        }
    }
    if (inc == 0 && !r.frozen)
        inc = 1;
    return {inc, step};
}

// A voice's envelope while a call runs through it.
struct VoiceEnvelope {
    int32_t env;
    uint32_t counter;
    uint8_t phase;
    int32_t active;
    uint32_t adsr;
    int32_t sustain_level;
    EnvPhaseRule rule;
    EnvMove move;
    // The next frame must run the whole rule: an attack at its top turns into decay, a release at level 0
    // ends the voice even without a step.
    bool full_next;

    void load(const SpuVoice &vc, uint32_t voice_adsr)
    {
        env = vc.env;
        counter = uint32_t(vc.env_counter);
        phase = vc.env_phase;
        active = vc.active;
        adsr = voice_adsr;
        sustain_level = int32_t((adsr & 15) + 1) * 0x800;
        refresh();
    }

    void refresh()
    {
        rule = phase_rule(phase, adsr);
        move = env_move(rule, env);
        full_next = (phase == SPU_ENV_ATTACK && env == 0x7FFF) || (phase == SPU_ENV_RELEASE && env == 0);
    }

    // The rule of envelope_advance for one frame.
    void full_frame()
    {
        if (phase == SPU_ENV_ATTACK && env == 0x7FFF) {
            phase = SPU_ENV_DECAY;
            rule = phase_rule(phase, adsr);
            move = env_move(rule, env);
        }
        counter += move.inc;
        const bool applied = counter & 0x8000;
        if (applied) {
            counter = 0;
            env = std::clamp(env + move.step, 0, 0x7FFF);
        }
        if (phase == SPU_ENV_DECAY) {
            if (applied && env < sustain_level)
                phase = SPU_ENV_SUSTAIN;
        } else if (phase == SPU_ENV_RELEASE && env == 0) {
            active = 0;
        }
        refresh();
    }

    // The step of a frame whose counter has just reached bit 15 (the counter already advanced).
    void applied_step()
    {
        counter = 0;
        env = std::clamp(env + move.step, 0, 0x7FFF);
        if (phase == SPU_ENV_DECAY && env < sustain_level)
            phase = SPU_ENV_SUSTAIN;
        else if (phase == SPU_ENV_RELEASE && env == 0)
            active = 0;
        refresh();
    }
};

// The interpolated sample at pitch phase `phase` between samples s[0..3].
__attribute__((always_inline)) inline int32_t interpolate(const int16_t *s, uint32_t phase)
{
    const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s_gauss4[(phase >> 4) & 0xFF].w));
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
    const __m128i m = _mm_madd_epi16(g, x);
    return _mm_cvtsi128_si32(_mm_add_epi32(m, _mm_shuffle_epi32(m, 1))) >> 15;
}

// n frames of a voice inside one block at a steady envelope level env: out[j] is the sample at count
// pos + j * pitch (sample index count >> 12, phase count & 0xFFF) times env, >> 15. Four frames at a time.
void render_steady(const int16_t *samples, uint32_t pos, uint32_t pitch, int32_t env, int16_t *out, int n)
{
    const char *weights = reinterpret_cast<const char *>(s_gauss4);
    // The four samples and the four weights of the frames at counts p0 and p1, one frame a 64-bit half.
    auto pair = [&](uint32_t p0, uint32_t p1, __m128i *x, __m128i *g) __attribute__((always_inline)) {
        const __m128d xs = _mm_loadl_pd(_mm_setzero_pd(), reinterpret_cast<const double *>(samples + (p0 >> 12)));
        *x = _mm_castpd_si128(_mm_loadh_pd(xs, reinterpret_cast<const double *>(samples + (p1 >> 12))));
        const __m128d gs = _mm_loadl_pd(_mm_setzero_pd(), reinterpret_cast<const double *>(weights + (p0 & 0xFF0)));
        *g = _mm_castpd_si128(_mm_loadh_pd(gs, reinterpret_cast<const double *>(weights + (p1 & 0xFF0))));
    };
    const __m128i level = _mm_set1_epi16(int16_t(env));
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        __m128i x01, g01, x23, g23;
        pair(pos, pos + pitch, &x01, &g01);
        pair(pos + 2 * pitch, pos + 3 * pitch, &x23, &g23);
        pos += 4 * pitch;
        const __m128 m01 = _mm_castsi128_ps(_mm_madd_epi16(x01, g01));
        const __m128 m23 = _mm_castsi128_ps(_mm_madd_epi16(x23, g23));
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i value = _mm_srai_epi32(_mm_add_epi32(even, odd), 15);
        // The values fit 16 bits, so the pack keeps them; the product with the level needs 32.
        const __m128i v16 = _mm_packs_epi32(value, value);
        const __m128i lo = _mm_mullo_epi16(v16, level), hi = _mm_mulhi_epi16(v16, level);
        const __m128i product = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 15);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j), _mm_packs_epi32(product, product));
    }
    for (; j < n; ++j, pos += pitch)
        out[j] = int16_t((interpolate(samples + (pos >> 12), pos & 0xFFF) * env) >> 15);
}

// Each voice's output before volume for the current call (frames [0, s_voice_frames[v]), zero after
// that up to the next multiple of 8), and for swept volumes each frame's level.
constexpr int k_out_frames = k_tap_frames + 8;
alignas(16) int16_t s_voice_out[SPU_VOICES][k_out_frames];
alignas(16) int16_t s_voice_vol[SPU_VOICES][2][k_out_frames];
int s_voice_frames[SPU_VOICES];

// lo and hi (the low and high four lanes as 32 bits) plus (x * y) >> 15 of eight 16-bit lanes.
__attribute__((always_inline)) inline void add_product15(__m128i x, __m128i y, __m128i &lo, __m128i &hi)
{
    const __m128i pl = _mm_mullo_epi16(x, y), ph = _mm_mulhi_epi16(x, y);
    lo = _mm_add_epi32(lo, _mm_srai_epi32(_mm_unpacklo_epi16(pl, ph), 15));
    hi = _mm_add_epi32(hi, _mm_srai_epi32(_mm_unpackhi_epi16(pl, ph), 15));
}

// The sums over voices (and over reverb voices, the sends) of (o * volume) >> 15 for frames [0, count),
// eight frames at a time with the sums in registers; voices grouped by whether they send to the reverb and
// whether their volumes are fixed.
__attribute__((noinline)) void accumulate_voices(const uint32_t *voices, int voice_count, int count, uint32_t eon)
{
    struct Fixed {
        const int16_t *out;
        __m128i vol_l, vol_r;
    };
    struct Swept {
        const int16_t *out, *vol_l, *vol_r;
    };
    if (voice_count == 0) {
        // No voice: every sum and send of the frames the loop below covers is 0.
        const __m128i zero = _mm_setzero_si128();
        for (int f = 0; f < count; f += 8)
            for (int32_t *dst : {s_send_l, s_send_r, s_sum_l, s_sum_r}) {
                _mm_store_si128(reinterpret_cast<__m128i *>(dst + f), zero);
                _mm_store_si128(reinterpret_cast<__m128i *>(dst + f + 4), zero);
            }
        return;
    }
    Fixed fixed[2][SPU_VOICES];
    Swept swept[2][SPU_VOICES];
    int fixed_count[2] = {0, 0}, swept_count[2] = {0, 0};
    for (int i = 0; i < voice_count; ++i) {
        const uint32_t v = voices[i];
        const int send = (eon >> v) & 1;
        const uint16_t reg_l = g_spu.regs[v * 8 + SPU_VOICE_VOL_L], reg_r = g_spu.regs[v * 8 + SPU_VOICE_VOL_R];
        if ((reg_l | reg_r) & 0x8000) {
            // A voice with one swept side has both sides' levels per frame in s_voice_vol.
            swept[send][swept_count[send]++] = {s_voice_out[v], s_voice_vol[v][0], s_voice_vol[v][1]};
        } else {
            fixed[send][fixed_count[send]++] = {s_voice_out[v], _mm_set1_epi16(int16_t(uint16_t(reg_l << 1))),
                                                _mm_set1_epi16(int16_t(uint16_t(reg_r << 1)))};
        }
    }
    auto load = [](const int16_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); };
    auto put = [](int32_t *dst, __m128i lo, __m128i hi) {
        _mm_store_si128(reinterpret_cast<__m128i *>(dst), lo);
        _mm_store_si128(reinterpret_cast<__m128i *>(dst + 4), hi);
    };
    for (int f = 0; f < count; f += 8) {
        __m128i acc[2][4];  // [send][left lo, left hi, right lo, right hi]
        for (int send = 0; send < 2; ++send) {
            __m128i l0 = _mm_setzero_si128(), l1 = l0, r0 = l0, r1 = l0;
            for (int i = 0; i < fixed_count[send]; ++i) {
                const Fixed &x = fixed[send][i];
                const __m128i o = load(x.out + f);
                add_product15(o, x.vol_l, l0, l1);
                add_product15(o, x.vol_r, r0, r1);
            }
            for (int i = 0; i < swept_count[send]; ++i) {
                const Swept &x = swept[send][i];
                const __m128i o = load(x.out + f);
                add_product15(o, load(x.vol_l + f), l0, l1);
                add_product15(o, load(x.vol_r + f), r0, r1);
            }
            acc[send][0] = l0;
            acc[send][1] = l1;
            acc[send][2] = r0;
            acc[send][3] = r1;
        }
        put(s_send_l + f, acc[1][0], acc[1][1]);
        put(s_send_r + f, acc[1][2], acc[1][3]);
        put(s_sum_l + f, _mm_add_epi32(acc[0][0], acc[1][0]), _mm_add_epi32(acc[0][1], acc[1][1]));
        put(s_sum_r + f, _mm_add_epi32(acc[0][2], acc[1][2]), _mm_add_epi32(acc[0][3], acc[1][3]));
    }
}

// Runs voice v through the call into s_voice_out[v]. Sweeps: either volume is in sweep mode; Noise: the
// voice plays the noise generator.
template <bool Sweeps, bool Noise>
void run_voice(uint32_t v, int count)
{
    const uint16_t *regs = &g_spu.regs[v * 8];
    const uint16_t reg_l = regs[SPU_VOICE_VOL_L], reg_r = regs[SPU_VOICE_VOL_R];
    const bool sweep_l = Sweeps && (reg_l & 0x8000), sweep_r = Sweeps && (reg_r & 0x8000);
    const int16_t fixed_l = int16_t(uint16_t(reg_l << 1)), fixed_r = int16_t(uint16_t(reg_r << 1));
    SweepEnv sw_l = g_spu.sweep_voice[v][0], sw_r = g_spu.sweep_voice[v][1];
    // The output before volume goes straight into the capture ring's buffer for voices 1 and 3.
    int16_t *out = s_voice_out[v];
    SpuVoice &vc = g_spu.voices[v];
    const uint32_t pitch = regs[SPU_VOICE_PITCH] & 0x3FFFu;
    const Reciprocal per_pitch(pitch);
    Reciprocal per_inc(0);
    uint32_t per_inc_of = 0;
    VoiceEnvelope e;
    e.load(vc, voice_adsr(v));
    int32_t idx = vc.sample_idx;
    uint32_t phase = vc.phase;
    auto store = [&] {
        vc.active = e.active;
        vc.sample_idx = idx;
        vc.phase = phase;
        vc.env = uint16_t(e.env);
        vc.env_counter = int32_t(e.counter);
        vc.env_phase = e.phase;
    };
    // Sweeps and sample of frame f at sample index i and pitch phase p, before the envelope moves. The
    // product needs no clamp: the weights' magnitudes sum to less than 0x8000 and the level is at most 0x7FFF.
    auto sample = [&](int f, int32_t i, uint32_t p, int32_t env) __attribute__((always_inline)) {
        if (Sweeps) {
            if (sweep_l)
                sweep_env_step(sw_l, reg_l);
            if (sweep_r)
                sweep_env_step(sw_r, reg_r);
            s_voice_vol[v][0][f] = sweep_l ? sw_l.level : fixed_l;
            s_voice_vol[v][1][f] = sweep_r ? sw_r.level : fixed_r;
        }
        const int32_t value = Noise ? int32_t(s_noise_before[f]) : interpolate(&vc.samples[i], p);
        out[f] = int16_t((value * env) >> 15);
    };
    int f = 0;
    if (e.active) {
        while (f < count) {
            if (idx > 27) {
                store();
                s_defer_frame = uint32_t(f);
                voice_block_change(v, vc);
                idx = vc.sample_idx;
                // An end without repeat forces the release at level 0.
                if (vc.env != e.env || vc.env_phase != e.phase || uint32_t(vc.env_counter) != e.counter) {
                    e.env = vc.env;
                    e.counter = uint32_t(vc.env_counter);
                    e.phase = vc.env_phase;
                    e.refresh();
                }
            }
            if (phase > 0xFFF || e.full_next) {
                // A count carried over a block change (this frame still plays sample 0), or an envelope
                // turning: one frame by the plain rules.
                sample(f, idx, phase, e.env);
                e.full_frame();
                ++f;
                advance_pitch(phase, idx, pitch);
                if (!e.active)
                    break;
                continue;
            }
            // Within a block the sample index and phase run as one count, idx * 0x1000 + phase, that the
            // block change takes back by 28 samples.
            uint32_t pos = uint32_t(idx) * 0x1000 + phase;
            constexpr uint32_t k_block_end = 28 * 0x1000;
            int end = count;
            if (pitch) {
                const uint32_t frames_left = per_pitch.divide(k_block_end - pos + pitch - 1);
                end = int(std::min<uint32_t>(uint32_t(count), uint32_t(f) + frames_left));
            }
            int32_t env = e.env;
            uint32_t counter = e.counter, inc = e.move.inc;
            if constexpr (!Sweeps && !Noise) {
                // Runs of frames at one level: up to the frame whose counter reaches bit 15.
                while (f < end) {
                    uint32_t run = uint32_t(end - f);
                    if (inc != 0) {
                        if (inc != per_inc_of) {
                            per_inc = Reciprocal(inc);
                            per_inc_of = inc;
                        }
                        run = std::min(run, counter < 0x8000 ? per_inc.divide(0x8000 - counter + inc - 1) : 1u);
                    }
                    render_steady(vc.samples, pos, pitch, env, out + f, int(run));
                    f += int(run);
                    pos += run * pitch;
                    counter += run * inc;
                    if (counter & 0x8000) {
                        e.counter = counter;
                        e.applied_step();
                        env = e.env;
                        counter = e.counter;
                        inc = e.move.inc;
                        if (e.full_next || !e.active)
                            break;
                    }
                }
            } else {
                while (f < end) {
                    sample(f, int32_t(pos >> 12), pos & 0xFFF, env);
                    ++f;
                    pos += pitch;
                    counter += inc;
                    if (__builtin_expect(counter & 0x8000, 0)) {
                        e.counter = counter;
                        e.applied_step();
                        env = e.env;
                        counter = e.counter;
                        inc = e.move.inc;
                        if (e.full_next || !e.active)
                            break;
                    }
                }
            }
            e.counter = counter;
            idx = int32_t(std::min<uint32_t>(pos >> 12, 28));
            phase = pos - uint32_t(idx) * 0x1000;
            if (!e.active)
                break;
        }
        store();
    }
    s_voice_frames[v] = f;
    std::memset(out + f, 0, size_t((count + 7) / 8 * 8 - f) * sizeof(int16_t));
    // A voice that is silent (or fell silent) keeps its volume sweeps moving through the call.
    for (; Sweeps && f < count; ++f) {
        if (sweep_l)
            sweep_env_step(sw_l, reg_l);
        if (sweep_r)
            sweep_env_step(sw_r, reg_r);
    }
    g_spu.sweep_voice[v][0] = sw_l;
    g_spu.sweep_voice[v][1] = sw_r;
}

using RunVoice = void (*)(uint32_t, int);
constexpr RunVoice k_run_voice[4] = {run_voice<false, false>, run_voice<false, true>, run_voice<true, false>,
                                     run_voice<true, true>};

alignas(16) int32_t s_rev_l[k_tap_frames], s_rev_r[k_tap_frames];
int16_t s_cd_in[2][k_tap_frames];
alignas(16) const int16_t k_silence[k_out_frames] = {};

void render_voice_major(int16_t *frames, int count, uint32_t active_mask)
{
    const uint32_t ctrl = g_spu.regs[SPU_CTRL];
    const bool reverb_write = ctrl & 0x80;
    const bool cd_on = ctrl & 1;
    const bool cd_reverb = (ctrl & 5) == 5;
    const ReverbSetup reverb = reverb_setup();
    if (reverb_write)
        spu_ram_note_range(reverb.base, uint32_t(reverb.size));
    const int32_t cd_vol_l = int16_t(g_spu.regs[SPU_CD_L]);
    const int32_t cd_vol_r = int16_t(g_spu.regs[SPU_CD_R]);
    const uint32_t eon = (g_spu.regs[SPU_EON_LO] | (uint32_t(g_spu.regs[SPU_EON_HI]) << 16)) & 0xFFFFFF;
    const uint32_t non = (g_spu.regs[SPU_NON_LO] | (uint32_t(g_spu.regs[SPU_NON_HI]) << 16)) & 0xFFFFFF;

    // The noise generator steps after the voices in every frame: voices see the value from before.
    if (non & active_mask) {
        for (int f = 0; f < count; ++f) {
            s_noise_before[f] = int16_t(g_spu.noise_lfsr);
            noise_step(ctrl);
        }
    } else {
        // Nobody hears it: the frames that only count the timer down go by at once.
        const int32_t step = int32_t((ctrl >> 8) & 3) + 4;
        for (int f = 0; f < count; ++f) {
            if (g_spu.noise_timer >= step) {
                const int n = int(std::min<int32_t>(g_spu.noise_timer / step, count - f));
                g_spu.noise_timer -= n * step;
                f += n;
                if (f == count)
                    break;
            }
            noise_step(ctrl);
        }
    }

    // Voices, each through the whole call, then their sums.
    uint32_t ran[SPU_VOICES] = {};
    int ran_count = 0;
    bool ran_voice[SPU_VOICES] = {};
    if (active_mask) {
        decode_blocks_ahead(active_mask, count);
        s_defer_events = true;
        s_deferred_count = 0;
        for (uint32_t v = 0; v < SPU_VOICES; ++v) {
            const bool sweeps = (g_spu.regs[v * 8 + SPU_VOICE_VOL_L] | g_spu.regs[v * 8 + SPU_VOICE_VOL_R]) & 0x8000;
            if (!(active_mask & (1u << v)) && !sweeps)
                continue;
            k_run_voice[(sweeps ? 2 : 0) | ((non & (1u << v)) ? 1 : 0)](v, count);
            if (s_voice_frames[v] > 0) {
                ran[ran_count++] = v;
                ran_voice[v] = true;
            }
        }
        drop_blocks_ahead();
        s_defer_events = false;
        std::stable_sort(s_deferred, s_deferred + s_deferred_count,
                         [](const DeferredEvent &a, const DeferredEvent &b) { return a.frame < b.frame; });
        for (int i = 0; i < s_deferred_count; ++i)
            spu_event_record(s_deferred[i].kind, s_deferred[i].voice, s_deferred[i].value);
    }
    accumulate_voices(ran, ran_count, count, eon);
    // The voices' sums for the diagnostics, clamped to 16 bits (the pack), as left/right frames.
    for (int f = 0; f < count; f += 4) {
        const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i *>(s_sum_l + f));
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i *>(s_sum_r + f));
        const __m128i lr = _mm_packs_epi32(l, r);
        _mm_store_si128(reinterpret_cast<__m128i *>(s_voice_sums + f * 2), _mm_unpacklo_epi16(lr, _mm_srli_si128(lr, 8)));
    }

    // CD input: drained whether or not it is heard; its samples are captured either way.
    const int cd_frames = int(std::min<uint32_t>(g_spu.cd_frame_count, uint32_t(count)));
    for (int f = 0; f < cd_frames;) {
        // Up to the ring's end at a time: left and right apart, eight frames a step (the low and high
        // halves of each 32-bit pair, narrowed back by the packs).
        const int n = int(std::min<uint32_t>(uint32_t(cd_frames - f), SPU_CD_RING_FRAMES - g_spu.cd_read_pos));
        const int16_t *cd = &g_spu_cd_ring[size_t(g_spu.cd_read_pos) * 2];
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cd + 2 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cd + 2 * i + 8));
            const __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                              _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
            const __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(s_cd_in[0] + f + i), l);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(s_cd_in[1] + f + i), r);
        }
        for (; i < n; ++i) {
            s_cd_in[0][f + i] = cd[2 * i];
            s_cd_in[1][f + i] = cd[2 * i + 1];
        }
        f += n;
        g_spu.cd_read_pos += uint32_t(n);
        if (g_spu.cd_read_pos == SPU_CD_RING_FRAMES)
            g_spu.cd_read_pos = 0;
    }
    g_spu.cd_frame_count -= uint32_t(cd_frames);
    std::memset(s_cd_in[0] + cd_frames, 0, size_t(count - cd_frames) * sizeof(int16_t));
    std::memset(s_cd_in[1] + cd_frames, 0, size_t(count - cd_frames) * sizeof(int16_t));
    if (cd_on) {
        // (x * volume) >> 15 of 16-bit samples and volumes, eight frames a step, then the rest one by one.
        const __m128i vol_l = _mm_set1_epi16(int16_t(cd_vol_l)), vol_r = _mm_set1_epi16(int16_t(cd_vol_r));
        auto add = [](int32_t *dst, __m128i x, __m128i volume) __attribute__((always_inline)) {
            __m128i *d = reinterpret_cast<__m128i *>(dst);
            __m128i lo = _mm_load_si128(d), hi = _mm_load_si128(d + 1);
            add_product15(x, volume, lo, hi);
            _mm_store_si128(d, lo);
            _mm_store_si128(d + 1, hi);
        };
        int f = 0;
        for (; f + 8 <= cd_frames; f += 8) {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s_cd_in[0] + f));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s_cd_in[1] + f));
            add(s_sum_l + f, l, vol_l);
            add(s_sum_r + f, r, vol_r);
            if (cd_reverb) {
                add(s_send_l + f, l, vol_l);
                add(s_send_r + f, r, vol_r);
            }
        }
        for (; f < cd_frames; ++f) {
            const int32_t l = (s_cd_in[0][f] * cd_vol_l) >> 15;
            const int32_t r = (s_cd_in[1][f] * cd_vol_r) >> 15;
            s_sum_l[f] += l;
            s_sum_r[f] += r;
            if (cd_reverb) {
                s_send_l[f] += l;
                s_send_r[f] += r;
            }
        }
        if (g_spu.cd_push_frames)
            g_spu.cd_underflow_frames += uint64_t(count - cd_frames);
    }

    // Capture: CD left and right, voices 1 and 3, a ring of 512 samples each. The writes go in frame order
    // with the reverb's only where its work area reaches the capture areas.
    const int16_t *cap1 = ran_voice[1] ? s_voice_out[1] : k_silence;
    const int16_t *cap3 = ran_voice[3] ? s_voice_out[3] : k_silence;
    const bool capture_apart = reverb.base >= 0x1000;
    auto capture_frame = [&](int f) {
        const uint32_t pos = g_spu.capture_pos;
        spu_ram_write16(0x000 + pos, uint16_t(s_cd_in[0][f]));
        spu_ram_write16(0x400 + pos, uint16_t(s_cd_in[1][f]));
        spu_ram_write16(0x800 + pos, uint16_t(cap1[f]));
        spu_ram_write16(0xC00 + pos, uint16_t(cap3[f]));
        g_spu.capture_pos = (pos + 2) & 0x3FF;
    };
    if (capture_apart) {
        spu_ram_note_range(0, 0x1000);
        for (int f = 0; f < count;) {
            const int n = std::min(count - f, int((0x400 - g_spu.capture_pos) / 2));
            const uint32_t pos = g_spu.capture_pos;
            std::memcpy(&g_spu_ram[0x000 + pos], s_cd_in[0] + f, size_t(n) * 2);
            std::memcpy(&g_spu_ram[0x400 + pos], s_cd_in[1] + f, size_t(n) * 2);
            std::memcpy(&g_spu_ram[0x800 + pos], cap1 + f, size_t(n) * 2);
            std::memcpy(&g_spu_ram[0xC00 + pos], cap3 + f, size_t(n) * 2);
            g_spu.capture_pos = (pos + uint32_t(n) * 2) & 0x3FF;
            f += n;
        }
    }

    // Reverb: one step every second frame on the sends of the frame pair; in between the output is held.
    int32_t rev_cursor = reverb_cursor(reverb);
    ReverbStretch stretch = reverb_stretch(reverb, rev_cursor);
    const ReverbLanes lanes = reverb_lanes(reverb);
    // Frame sf steps on the sends held from frame sf - 1: the first is frame 0 when the last call ended on
    // a held frame, else frame 1.
    int32_t hold_l = g_spu.rev_in_hold_l, hold_r = g_spu.rev_in_hold_r;
    // Plain: the call's usual shape, with the tests on it out of the loop: capture areas apart from the
    // reverb's, the reflections side by side, reverb writes on and the all-pass reads ahead of its stores.
    const bool plain = capture_apart && lanes.reflect_ahead && reverb_write && lanes.all_pass_ahead;
    auto hold = [&](int f, auto plain_call) __attribute__((always_inline)) {
        if (!decltype(plain_call)::value && !capture_apart)
            capture_frame(f);
        hold_l = s_send_l[f];
        hold_r = s_send_r[f];
        s_rev_l[f] = g_spu.rev_out_l;
        s_rev_r[f] = g_spu.rev_out_r;
    };
    int sf = g_spu.rev_phase ? 0 : 1;
    auto steps = [&](auto plain_call) __attribute__((always_inline)) {
        constexpr bool Plain = decltype(plain_call)::value;
        for (; sf < count; sf += 2) {
            if (sf > 0)
                hold(sf - 1, plain_call);
            if (!Plain && !capture_apart)
                capture_frame(sf);
            const int32_t old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
            // Interrupts are off on this path.
            rev_cursor = reverb_cursor(reverb);
            if (rev_cursor >= stretch.valid_below || rev_cursor == 0)
                stretch = reverb_stretch(reverb, rev_cursor);
            if (Plain || lanes.reflect_ahead) {
                // The inputs clamped by the pack, their products with the volumes exact in 32 bits.
                const __m128i sums = _mm_unpacklo_epi32(_mm_cvtsi32_si128(s_send_l[sf] + hold_l),
                                                        _mm_cvtsi32_si128(s_send_r[sf] + hold_r));
                const __m128i in = _mm_packs_epi32(_mm_srai_epi32(sums, 1), _mm_setzero_si128());
                const __m128i pl = _mm_mullo_epi16(in, lanes.in), ph = _mm_mulhi_epi16(in, lanes.in);
                const __m128i ab = _mm_srai_epi32(_mm_unpacklo_epi16(pl, ph), 15);
                reverb_step_lanes<Plain>(reverb, lanes, stretch, rev_cursor, _mm_unpacklo_epi64(ab, ab),
                                         reverb_write);
            } else {
                const int32_t in_l = spu_clamp16((s_send_l[sf] + hold_l) >> 1);
                const int32_t in_r = spu_clamp16((s_send_r[sf] + hold_r) >> 1);
                reverb_step_in(reverb, stretch, rev_cursor, in_l, in_r, reverb_write);
            }
            s_rev_l[sf] = (old_l + g_spu.rev_out_l) >> 1;
            s_rev_r[sf] = (old_r + g_spu.rev_out_r) >> 1;
        }
    };
    if (plain)
        steps(std::true_type{});
    else
        steps(std::false_type{});
    // The call's last frame is held when the steps went one past it.
    g_spu.rev_phase = sf == count;
    if (sf == count)
        hold(count - 1, std::false_type{});
    g_spu.rev_in_hold_l = hold_l;
    g_spu.rev_in_hold_r = hold_r;

    // Main volume (a frame uses the sweep level from before its step) and the output.
    const uint16_t main_reg[2] = {g_spu.regs[SPU_MAIN_L], g_spu.regs[SPU_MAIN_R]};
    int32_t call_peak = 0;
    uint64_t nonzero = 0;
    int f = 0;
    if (!((main_reg[0] | main_reg[1]) & 0x8000)) {
        // Fixed main volumes: four frames at a time. clamp16(clamp16(sum + reverb) * volume >> 15), the
        // clamps being the packs; the peak from the largest and the smallest sample.
        const __m128i vol = _mm_unpacklo_epi16(_mm_set1_epi16(int16_t(uint16_t(main_reg[0] << 1))),
                                               _mm_set1_epi16(int16_t(uint16_t(main_reg[1] << 1))));
        static constexpr uint8_t k_loud_frames[16] = {4, 3, 3, 2, 3, 2, 2, 1, 3, 2, 2, 1, 2, 1, 1, 0};
        __m128i high = _mm_setzero_si128(), low = high;
        for (; f + 4 <= count; f += 4) {
            auto at = [&](const int32_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p + f)); };
            const __m128i l = _mm_add_epi32(at(s_sum_l), at(s_rev_l)), r = _mm_add_epi32(at(s_sum_r), at(s_rev_r));
            const __m128i lr = _mm_packs_epi32(l, r);
            const __m128i x = _mm_unpacklo_epi16(lr, _mm_srli_si128(lr, 8));  // L R L R ... of 4 frames
            const __m128i pl = _mm_mullo_epi16(x, vol), ph = _mm_mulhi_epi16(x, vol);
            const __m128i y = _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(pl, ph), 15),
                                              _mm_srai_epi32(_mm_unpackhi_epi16(pl, ph), 15));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(frames + f * 2), y);
            high = _mm_max_epi16(high, y);
            low = _mm_min_epi16(low, y);
            // A frame is heard when either of its two samples is not 0.
            const int silent = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(y, _mm_setzero_si128())));
            nonzero += uint64_t(k_loud_frames[silent]);
        }
        alignas(16) int16_t hi16[8], lo16[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(hi16), high);
        _mm_store_si128(reinterpret_cast<__m128i *>(lo16), low);
        for (int i = 0; i < 8; ++i)
            call_peak = std::max({call_peak, int32_t(hi16[i]), -int32_t(lo16[i])});
    }
    for (; f < count; ++f) {
        int32_t main_vol[2];
        for (uint32_t side = 0; side < 2; ++side) {
            if (main_reg[side] & 0x8000) {
                main_vol[side] = g_spu.sweep_main[side].level;
                sweep_env_step(g_spu.sweep_main[side], main_reg[side]);
            } else {
                main_vol[side] = int16_t(uint16_t(main_reg[side] << 1));
            }
        }
        const int32_t left = output_sample(s_sum_l[f] + s_rev_l[f], main_vol[0]);
        const int32_t right = output_sample(s_sum_r[f] + s_rev_r[f], main_vol[1]);
        frames[f * 2] = int16_t(left);
        frames[f * 2 + 1] = int16_t(right);
        nonzero += (left | right) != 0;
        call_peak = std::max(call_peak, std::max(left < 0 ? -left : left, right < 0 ? -right : right));
    }
    g_spu.nonzero_frames += nonzero;
    g_spu.render_frames += uint64_t(count);
    g_spu.last_peak = call_peak;
    g_spu.peak = std::max(g_spu.peak, call_peak);
    audio_trace_pcm(0, frames, count);
    audio_trace_pcm(3, s_voice_sums, count);
}

} // namespace

void spu_render(int16_t *frames, int count)
{
    if (!frames || count <= 0)
        return;
    (void)s_gauss4_ready;
    if (spu_shadow_tap_prepare()) {
        render_frames<true>(frames, count);
        return;
    }
    const uint32_t ctrl = g_spu.regs[SPU_CTRL];
    if ((ctrl & 0x8000) && !(ctrl & 0x40) && count <= k_tap_frames) {
        uint32_t active_mask = 0;
        for (uint32_t v = 0; v < SPU_VOICES; ++v)
            if (g_spu.voices[v].active)
                active_mask |= 1u << v;
        const uint32_t reverb_low = (ctrl & 0x80) ? uint32_t(g_spu.regs[SPU_REVERB_MBASE]) * 8 : SPU_RAM_BYTES;
        if (voice_reads_clear(active_mask, reverb_low)) {
            render_voice_major(frames, count, active_mask);
            return;
        }
    }
    render_frames<false>(frames, count);
}
