// launcher/launcher_frame_blend.cpp
#include "launcher/launcher_frame_blend.h"

#include <cstdlib>
#include <cstring>

namespace {
// The truncated mean of each of the four bytes, without carries between them.
inline uint32_t blend_pixel(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// The stride is in bytes and may include padding, but must cover a full row of 4-byte pixels. The
// positive sizes checked here make the later casts to size_t valid.
bool arguments_ok(const MirselFrameBlend *filter, const uint32_t *pixels, int32_t width, int32_t height,
                  size_t stride) {
    return filter && pixels && width > 0 && height > 0 && stride >= size_t(width) * 4;
}

// Makes `previous` hold a frame of this size (emptying the filter); false when it cannot grow.
bool prepare(MirselFrameBlend *filter, int32_t width, int32_t height) {
    const size_t pixels = size_t(width) * size_t(height);
    // Grows only. The old block is freed after the new one exists, so a failure leaves the
    // filter's buffer, size and stored frame intact.
    if (filter->capacity < pixels) {
        auto *grown = static_cast<uint32_t *>(std::malloc(pixels * sizeof(uint32_t)));
        if (!grown) return false;
        std::free(filter->previous);
        filter->previous = grown;
        filter->capacity = pixels;
    }
    filter->width = width;
    filter->height = height;
    filter->has_previous = 0;
    return true;
}

bool size_matches(const MirselFrameBlend *filter, int32_t width, int32_t height) {
    return filter->previous && filter->width == width && filter->height == height;
}

uint32_t *row_of(uint32_t *pixels, size_t stride, int32_t y) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(pixels) + size_t(y) * stride);
}
}  // namespace

MirselFrameBlend *mirsel_frame_blend_create(void) {
    // All zero is the empty state: no buffer, no size and no previous frame.
    return static_cast<MirselFrameBlend *>(std::calloc(1, sizeof(MirselFrameBlend)));
}

void mirsel_frame_blend_destroy(MirselFrameBlend *filter) {
    if (!filter) return;
    std::free(filter->previous);
    std::free(filter);
}

void mirsel_frame_blend_reset(MirselFrameBlend *filter) {
    // The buffer stays allocated, so the next frame of the same size is recorded without a new
    // allocation.
    if (filter) filter->has_previous = 0;
}

int mirsel_frame_blend_apply(MirselFrameBlend *filter, uint32_t *pixels, int32_t width, int32_t height,
                             size_t stride) {
    if (!arguments_ok(filter, pixels, width, height, stride)) return 0;
    if (!size_matches(filter, width, height) && !prepare(filter, width, height)) return 0;
    const bool blend = filter->has_previous != 0;
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = row_of(pixels, stride, y);
        uint32_t *kept = filter->previous + size_t(y) * size_t(width);
        if (blend) {
            for (int32_t x = 0; x < width; x++) {
                // The unblended pixel is saved before the row is overwritten, so each output mixes
                // exactly two frames. A channel arriving as 0, 200, 200 shows 0, 100, 200; storing
                // blended pixels would show 150 at the end and leave a trail.
                const uint32_t incoming = row[x];
                row[x] = blend_pixel(incoming, kept[x]);
                kept[x] = incoming;
            }
        } else {
            // The first frame after a reset or size change is only recorded and goes out
            // unchanged.
            std::memcpy(kept, row, size_t(width) * sizeof(uint32_t));
        }
    }
    filter->has_previous = 1;
    return blend ? 1 : 0;
}

int mirsel_frame_blend_apply_holding(MirselFrameBlend *filter, uint32_t *pixels, int32_t width, int32_t height,
                                     size_t stride) {
    if (!arguments_ok(filter, pixels, width, height, stride)) return 0;
    if (!size_matches(filter, width, height)) {
        // The result does not matter here, since there is nothing to blend with either way. After
        // a failure the size still differs, so the next call tries again.
        prepare(filter, width, height);
        return 0;
    }
    if (!filter->has_previous) return 0;
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = row_of(pixels, stride, y);
        // Read only: unlike apply, this leaves the stored frame as it is, so repeated calls blend
        // against the same one.
        const uint32_t *kept = filter->previous + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; x++) row[x] = blend_pixel(row[x], kept[x]);
    }
    return 1;
}
