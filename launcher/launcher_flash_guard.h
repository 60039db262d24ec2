// launcher/launcher_flash_guard.h — limits sudden changes of a frame's overall brightness and colour, in
// place, in a 32-bit-per-pixel frame the host owns. Each frame's mean colour (one pixel in eight) is compared
// with the last frame let through; a larger change than `limit` pulls the frame back towards the last shown
// one. A single cut is eased over two frames and then passes; a swing back and forth (a flash) holds the
// guard for 44 frames, during which every large change is eased. Channels 0-2 are the first three bytes of a
// pixel; the fourth (alpha) is never measured and always kept. Offered to hosts; this build's host does not
// call it.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
struct MirselFlashGuard {
    uint32_t *history;      // the last frame let through (as shown), rows packed
    size_t capacity;        // pixels `history` holds
    int32_t width, height;  // size of the frame in `history`
    uint32_t has_history;   // 1 when `history` holds a frame of this size
    int32_t limit;          // largest allowed change of a channel mean, 0..255 (0: off); 12 at creation
    int32_t shown_mean[3];  // channel means of the frame last shown, after easing
    int32_t input_mean[3];  // channel means of the last incoming frame
    uint32_t limited_run;   // consecutive eased frames
    int32_t direction;      // sense of the last large change: +1 brighter, -1 darker, 0 none yet
    int32_t hold;           // frames left in which large changes are always eased
    uint64_t frames, limited_frames, flashes;
    uint32_t max_delta;     // largest change of a channel mean between two incoming frames
};

struct MirselFlashGuardStats {
    uint64_t frames, limited_frames, flashes;
    uint32_t max_delta;
    uint32_t holding;  // 1 while a hold runs
};

MirselFlashGuard *mirsel_flash_guard_create(void);  // null when memory runs out
void mirsel_flash_guard_destroy(MirselFlashGuard *guard);
void mirsel_flash_guard_set_limit(MirselFlashGuard *guard, int32_t limit);  // clamped to 0..255
int32_t mirsel_flash_guard_get_limit(const MirselFlashGuard *guard);       // 0 for a null guard
// Forgets the shown frame, the run, the direction and the hold; the counters stay.
void mirsel_flash_guard_reset(MirselFlashGuard *guard);
// Measures the frame and eases it when its change is too large: 1 when the frame was changed.
int mirsel_flash_guard_apply(MirselFlashGuard *guard, uint32_t *pixels, int32_t width, int32_t height,
                             size_t stride);
// Zeroes *out (when not null), then fills it from the guard (when not null).
void mirsel_flash_guard_get_stats(const MirselFlashGuard *guard, MirselFlashGuardStats *out);
}
