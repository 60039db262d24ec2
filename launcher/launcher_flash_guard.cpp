// launcher/launcher_flash_guard.cpp
#include "launcher/launcher_flash_guard.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

namespace {
// In steps of a channel mean, which runs 0..255.
constexpr int32_t k_default_limit = 12;
// Each reversal of direction restarts this count in full.
constexpr int32_t k_flash_hold_frames = 44;

// The stride is in bytes and may exceed width * 4, so rows are stepped through a byte pointer and
// not by pixels.
const unsigned char *row_bytes(const uint32_t *pixels, size_t stride, int32_t y) {
    return reinterpret_cast<const unsigned char *>(pixels) + size_t(y) * stride;
}
uint32_t *row_of(uint32_t *pixels, size_t stride, int32_t y) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(pixels) + size_t(y) * stride);
}

// Channel means over every second row and every fourth pixel of it.
void frame_mean(const uint32_t *pixels, int32_t width, int32_t height, size_t stride, int32_t mean[3]) {
    uint64_t sum[3] = {0, 0, 0};
    uint64_t count = 0;
    for (int32_t y = 0; y < height; y += 2) {
        const unsigned char *row = row_bytes(pixels, stride, y);
        for (int32_t x = 0; x < width; x += 4) {
            const unsigned char *p = row + size_t(x) * 4;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
        }
        // Matches the number of steps the inner loop takes: a width of 10 samples x = 0, 4 and 8,
        // and 9 / 4 + 1 is 3.
        count += uint64_t((width - 1) / 4 + 1);
    }
    if (count == 0) count = 1;
    // The division truncates, so a mean stays in 0..255.
    for (int c = 0; c < 3; c++) mean[c] = int32_t(sum[c] / count);
}

// Clearing has_history is enough to make the next apply record its frame without comparing, so the
// stale means may stay. The buffer, its size and the limit are kept too.
void forget(MirselFlashGuard *guard) {
    guard->has_history = 0;
    guard->limited_run = 0;
    guard->direction = 0;
    guard->hold = 0;
}

// The buffer only grows; a smaller frame reuses it. The new block is allocated before the old one
// is freed, so a failure leaves the guard exactly as it was. Old pixels are not copied, because
// they mean nothing at another size. Both dimensions must be positive, which apply checks.
bool prepare(MirselFlashGuard *guard, int32_t width, int32_t height) {
    const size_t pixels = size_t(width) * size_t(height);
    if (guard->capacity < pixels) {
        auto *grown = static_cast<uint32_t *>(std::malloc(pixels * sizeof(uint32_t)));
        if (!grown) return false;
        std::free(guard->history);
        guard->history = grown;
        guard->capacity = pixels;
    }
    guard->width = width;
    guard->height = height;
    forget(guard);
    return true;
}

// The history is read again only at the next frame: streaming stores skip reading its old lines in
// (1920 x 1080, a frame that passes: about 4 ms -> 1.4 ms on a loaded machine).
void keep_frame(MirselFlashGuard *guard, const uint32_t *pixels, size_t stride) {
    const size_t width = size_t(guard->width);
    for (int32_t y = 0; y < guard->height; y++) {
        const uint32_t *src = reinterpret_cast<const uint32_t *>(row_bytes(pixels, stride, y));
        uint32_t *dst = guard->history + size_t(y) * width;
        size_t x = 0;
        // Streaming stores need a 16-byte aligned target, and packed rows start at varying
        // alignments. With a width of 5, row 1 starts 20 bytes into the buffer; if that begins on
        // a 16-byte boundary, three single pixels bring dst to byte 32. The source may have any
        // alignment, hence loadu.
        for (; x < width && (reinterpret_cast<uintptr_t>(dst + x) & 15); x++) dst[x] = src[x];
        for (; x + 4 <= width; x += 4)
            _mm_stream_si128(reinterpret_cast<__m128i *>(dst + x),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)));
        for (; x < width; x++) dst[x] = src[x];
    }
    // Streaming stores are weakly ordered; the fence puts them before any later store, which
    // matters if another thread takes over the guard.
    _mm_sfence();
}

// One pixel's channels 0-2 pulled towards the shown pixel by w/256 of their difference; alpha is the
// incoming one.
inline uint32_t ease_pixel(uint32_t incoming, uint32_t shown, int32_t w) {
    uint32_t out = incoming & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t in = int32_t(incoming >> shift & 0xFF), s = int32_t(shown >> shift & 0xFF);
        // With w in 0..255 the result stays between s and in, so it needs no mask before the
        // shift. For in 200, s 100 and w 128 it is 100 + (12800 >> 8) = 150. Negative products
        // round down, so a darkening channel moves by at least 1 for a nonzero w.
        out |= uint32_t(s + (((in - s) * w) >> 8)) << shift;
    }
    return out;
}

// ease_pixel for four pixels at once. (in - s) * w needs 17 bits, so the product is formed from its two
// 16-bit halves; shifted right by 8 it fits in 16 bits again (-255..254).
inline __m128i ease_four(__m128i incoming, __m128i shown, __m128i w16) {
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i in8, __m128i s8) {
        const __m128i d = _mm_sub_epi16(in8, s8);
        const __m128i lo = _mm_mullo_epi16(d, w16), hi = _mm_mulhi_epi16(d, w16);
        // Joins bits 8 to 23 of the product. For d = -200 and w = 200 the product is -40000: hi is
        // 0xFFFF and lo 0x63C0, which gives 0xFF63 = -157, the same as the scalar -40000 >> 8.
        return _mm_add_epi16(s8, _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8)));
    };
    const __m128i low = half(_mm_unpacklo_epi8(incoming, zero), _mm_unpacklo_epi8(shown, zero));
    const __m128i high = half(_mm_unpackhi_epi8(incoming, zero), _mm_unpackhi_epi8(shown, zero));
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    // The fourth channel is eased along with the others, then masked out in favour of the incoming
    // alpha. The rest matches ease_pixel bit for bit, so the columns left over at a row's end show
    // no seam.
    return _mm_or_si128(_mm_andnot_si128(alpha, _mm_packus_epi16(low, high)), _mm_and_si128(alpha, incoming));
}

// Eases the whole frame; the result goes into the frame and into the history.
void ease_frame(MirselFlashGuard *guard, uint32_t *pixels, size_t stride, int32_t w) {
    const __m128i w16 = _mm_set1_epi16(int16_t(w));
    for (int32_t y = 0; y < guard->height; y++) {
        uint32_t *row = row_of(pixels, stride, y);
        // Since the history receives the eased pixels and not the incoming ones, the next eased
        // frame continues from what was shown.
        uint32_t *shown = guard->history + size_t(y) * size_t(guard->width);
        int32_t x = 0;
        for (; x + 4 <= guard->width; x += 4) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(shown + x));
            const __m128i out = ease_four(in, old, w16);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x), out);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(shown + x), out);
        }
        for (; x < guard->width; x++) shown[x] = row[x] = ease_pixel(row[x], shown[x], w);
    }
}

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }
}  // namespace

MirselFlashGuard *mirsel_flash_guard_create(void) {
    // Zeroed memory is a valid empty guard: no history, direction or hold, and all counters at 0.
    // Only the limit needs a value.
    auto *guard = static_cast<MirselFlashGuard *>(std::calloc(1, sizeof(MirselFlashGuard)));
    if (guard) guard->limit = k_default_limit;
    return guard;
}

void mirsel_flash_guard_destroy(MirselFlashGuard *guard) {
    if (!guard) return;
    std::free(guard->history);
    std::free(guard);
}

void mirsel_flash_guard_set_limit(MirselFlashGuard *guard, int32_t limit) {
    // A limit of 0 makes apply return before it measures or counts anything; 255 lets every frame
    // pass, since no mean can move further than that.
    if (guard) guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int32_t mirsel_flash_guard_get_limit(const MirselFlashGuard *guard) { return guard ? guard->limit : 0; }

void mirsel_flash_guard_reset(MirselFlashGuard *guard) {
    if (guard) forget(guard);
}

int mirsel_flash_guard_apply(MirselFlashGuard *guard, uint32_t *pixels, int32_t width, int32_t height,
                             size_t stride) {
    if (!guard || !pixels || width <= 0 || height <= 0 || stride < size_t(width) * 4 || guard->limit <= 0)
        return 0;
    const bool same_size = guard->history && guard->width == width && guard->height == height;
    // A new size drops the history, direction and hold. If the buffer cannot grow, the frame
    // passes unchanged and uncounted.
    if (!same_size && !prepare(guard, width, height)) return 0;

    guard->frames++;
    int32_t mean[3];
    frame_mean(pixels, width, height, stride, mean);
    const int32_t hold_before = guard->hold;

    if (!guard->has_history) {
        if (hold_before > 0) guard->hold--;
        // Both means start from the same frame; they part once a frame is eased.
        std::memcpy(guard->input_mean, mean, sizeof mean);
        std::memcpy(guard->shown_mean, mean, sizeof mean);
        keep_frame(guard, pixels, stride);
        guard->has_history = 1;
        guard->limited_run = 0;
        return 0;
    }

    // The change against the previous incoming frame decides direction, flashes and the hold.
    int32_t sum = 0, largest = 0;
    for (int c = 0; c < 3; c++) {
        // Measured between incoming frames, so the guard's own easing cannot hide or fake a swing.
        const int32_t d = mean[c] - guard->input_mean[c];
        sum += d;
        if (abs32(d) > largest) largest = abs32(d);
    }
    if (uint32_t(largest) > guard->max_delta) guard->max_delta = uint32_t(largest);
    // Changes that cancel out, such as +30 in one channel and -30 in another, have no sense and
    // leave the direction alone. A change of exactly the limit counts here, though the test
    // further down lets it pass uneased.
    if (sum != 0 && largest >= guard->limit) {
        const int32_t sense = sum > 0 ? 1 : -1;
        // Incoming means of 20, 200, 20 set the direction to +1 and then reverse it: one flash,
        // and the hold starts.
        if (guard->direction != 0 && guard->direction != sense) {
            // Reversals during a running hold extend it but belong to the same flash.
            if (hold_before == 0) guard->flashes++;
            guard->hold = k_flash_hold_frames;
        } else if (hold_before > 0) {
            guard->hold--;
        }
        // Quiet frames do not clear the sense, so a later large change the other way still counts
        // as a reversal.
        guard->direction = sense;
    } else if (hold_before > 0) {
        guard->hold--;
    }
    std::memcpy(guard->input_mean, mean, sizeof mean);

    // The change against the last shown frame decides whether this one is eased.
    int32_t from_shown = 0;
    for (int c = 0; c < 3; c++) {
        const int32_t d = abs32(mean[c] - guard->shown_mean[c]);
        if (d > from_shown) from_shown = d;
    }
    // Without a hold, a third large change in a row passes. For a uniform cut from 0 to 100 at
    // limit 12 the frames show 11, 22 and then 100. During a hold only the first condition lets a
    // frame through.
    if (from_shown <= guard->limit || (guard->limited_run >= 2 && guard->hold == 0)) {
        guard->limited_run = 0;
        keep_frame(guard, pixels, stride);
        std::memcpy(guard->shown_mean, mean, sizeof mean);
        return 0;
    }
    // The allowed share of the change in 256ths: 12 * 256 / 100 = 30. The divisor is above the
    // limit here, so it is not zero and the quotient stays below 256.
    int32_t w = guard->limit * 256 / from_shown;
    w = w < 1 ? 1 : w > 255 ? 255 : w;
    ease_frame(guard, pixels, stride, w);
    // Measured again after easing, because rounding in each pixel makes the real mean differ from
    // the computed share.
    frame_mean(pixels, width, height, stride, guard->shown_mean);
    guard->limited_run++;
    guard->limited_frames++;
    return 1;
}

void mirsel_flash_guard_get_stats(const MirselFlashGuard *guard, MirselFlashGuardStats *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!guard) return;
    out->frames = guard->frames;
    out->limited_frames = guard->limited_frames;
    out->flashes = guard->flashes;
    out->max_delta = guard->max_delta;
    out->holding = guard->hold > 0 ? 1 : 0;
}
