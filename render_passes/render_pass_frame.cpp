// render_passes/render_pass_frame.cpp
#include "render_passes/render_pass_frame.h"

#include <algorithm>
#include <cmath>

namespace {

// Picks generation slots, keeps a generation's images in phase order, and chooses the images to
// show. Everything works on arrays the caller owns, and no state is kept here. Insertion keeps the
// phases ascending, which the selection relies on as it walks to the two images around x and turns
// the distance between them into a weight. The public select functions share this one routine and
// differ in their limit on x and in hold.
int select(const uint32_t *phases, uint32_t count, int hold, uint32_t *first, uint32_t *second, float *weight,
           double x) {
    if (!phases || count == 0 || std::isnan(x)) return 0;
    const double p = x * 65536;
    uint32_t a = 0, b = 0;
    float w = 0;
    // At or before the first phase, image 0 is shown alone.
    if (p > phases[0]) {
        uint32_t n = 0;
        while (n + 1 < count && p >= phases[n + 1]) ++n;
        // Past the last phase, the last image is shown alone.
        if (n + 1 >= count) {
            a = b = count - 1;
        } else if (phases[n] >= phases[n + 1]) {
            a = b = n;
        } else {
            // With phases 0 and 32768, x = 0.125 gives p = 8192 and f = 0.25: images 0 and 1 at
            // weight 0.25.
            const double f = (p - phases[n]) / (double(phases[n + 1]) - phases[n]);
            // Within 1/256 of an image, that image alone.
            if (f <= 1.0 / 256)
                a = b = n;
            else if (f >= 255.0 / 256)
                a = b = n + 1;
            else
                a = n, b = n + 1, w = static_cast<float>(f);
        }
    }
    // Comes after the snapping, so within the last 1/256 hold shows the later image.
    if (hold) b = a, w = 0;
    if (first) *first = a;
    if (second) *second = b;
    if (weight) *weight = w;
    return 1;
}

}  // namespace

uint32_t render_pass_generation_capacity(uint32_t w, uint32_t h) {
    // 1920 x 1080 needs 24883200 bytes per image across the slots, which allows 10 images. Above
    // 256 MiB the result is 0.
    const uint64_t bytes = uint64_t{w} * h * 12;
    if (bytes == 0) return k_render_pass_generation_images;
    return static_cast<uint32_t>(std::min<uint64_t>(268435456ull / bytes, k_render_pass_generation_images));
}

int render_pass_generation_write(int current, uint32_t busy_mask, const uint64_t *orders, int n) {
    for (int i = 0; i < n; ++i)
        if (i != current && !(busy_mask >> i & 1)) return i;
    // This pass ignores busy_mask, so the slot returned may still be in use.
    int oldest = -1;
    for (int i = 0; i < n; ++i)
        if (i != current && (oldest < 0 || orders[i] < orders[oldest])) oldest = i;
    return oldest;
}

int render_pass_generation_oldest(uint32_t mask, const uint64_t *orders, int n) {
    int oldest = -1;
    for (int i = 0; i < n; ++i)
        if ((mask >> i & 1) && (oldest < 0 || orders[i] < orders[oldest])) oldest = i;
    return oldest;
}

uint32_t render_pass_generation_insert(uint32_t *phases, uint32_t *textures, uint32_t count, uint32_t phase,
                                       uint32_t texture) {
    uint32_t at = count;
    // Stopping at 1 keeps image 0 in front whatever its phase. Adding phase 100 to 0, 100, 300
    // gives 0, 100, 100, 300. Both arrays need room for one more entry.
    while (at > 1 && phase < phases[at - 1]) {
        phases[at] = phases[at - 1];
        textures[at] = textures[at - 1];
        --at;
    }
    phases[at] = phase;
    textures[at] = texture;
    return count + 1;
}

int render_pass_gen_flip_matches(int flip_shown, int32_t gx, int32_t gy, int32_t gpath, int32_t gw, int32_t gh,
                                 int32_t ox, int32_t oy, int32_t path, int32_t w, int32_t h) {
    if (gw != w || gh != h || gpath != path) return 0;
    const bool same_origin = gx == ox && gy == oy;
    // With flip_shown the frame must sit at another origin than the captured one, otherwise at the
    // same one.
    return flip_shown ? !same_origin : same_origin;
}

int render_pass_gen_select_mode(const uint32_t *phases, uint32_t count, int hold, uint32_t *first, uint32_t *second,
                                float *weight, double x) {
    // Written as a negation so that NaN is refused too.
    if (!(x <= 4)) return 0;
    return select(phases, count, hold, first, second, weight, x);
}

int render_pass_gen_select(const uint32_t *phases, uint32_t count, uint32_t *first, uint32_t *second, float *weight,
                           double x) {
    return render_pass_gen_select_mode(phases, count, 0, first, second, weight, x);
}

int render_pass_select(const uint32_t *phases, uint32_t count, uint32_t *first, uint32_t *second, float *weight,
                       double x) {
    return select(phases, count, 0, first, second, weight, x);
}

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t cycle, uint32_t cycles_per_vblank) {
    // The first test keeps the unsigned difference from wrapping, and 24ull makes the product 64
    // bits wide.
    return cycle >= pair_cycle && cycle - pair_cycle <= 24ull * cycles_per_vblank;
}
