// launcher/launcher_frame_blend.h — averages each presented frame with the one before it, in place, in a
// 32-bit-per-pixel frame the host owns; keeps a copy of the last unblended frame so that a frame shown again
// without a new game frame can be blended against it. Bytes are averaged independently (channel order and
// alpha do not matter). Offered to hosts; this build's host does not call it.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
struct MirselFrameBlend {
    uint32_t *previous;     // the last frame before blending, rows packed
    size_t capacity;        // pixels `previous` holds
    int32_t width, height;  // size of the frame in `previous`
    uint32_t has_previous;  // 1 when `previous` holds a frame of this size
};

MirselFrameBlend *mirsel_frame_blend_create(void);  // null when memory runs out
void mirsel_frame_blend_destroy(MirselFrameBlend *filter);
void mirsel_frame_blend_reset(MirselFrameBlend *filter);  // the next frame is only recorded
// Blends the frame with the recorded one and records the unblended frame: 1 when it blended, 0 when it only
// recorded, or did nothing (null arguments, an empty size, a stride below 4 x width, no memory to grow).
int mirsel_frame_blend_apply(MirselFrameBlend *filter, uint32_t *pixels, int32_t width, int32_t height,
                             size_t stride);
// Blends against the recorded frame without recording: 1 when it blended. A new size empties the filter.
int mirsel_frame_blend_apply_holding(MirselFrameBlend *filter, uint32_t *pixels, int32_t width, int32_t height,
                                     size_t stride);
}
