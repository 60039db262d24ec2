// debug/present_image_ring.cpp — presented-image thumbnails.
#include "debug/present_image_ring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Two push calls store thumbnails: one takes an image already at size, the other averages a
// full-size image down. Both go through ready(), which settles the on/off decision and allocates
// one pixel store for all entries, then claim the next slot, replacing the oldest once the ring is
// full. Readers search the entries by frame tag or sequence and expand the pixels into a new RGB
// buffer. Freezing stops the pushes but not the reads.
struct Entry {
    uint32_t sequence;
    uint32_t frame;
    uint32_t width;
    bool valid;
    uint16_t *pixels;  // 720 x 120 slots, `width` used a row
};

// 86,400 pixels an entry, so the store for 600 entries takes 103,680,000 bytes.
constexpr uint32_t k_entry_pixels = k_present_image_ring_max_width * k_present_image_ring_height;

Entry s_entries[k_present_image_ring_capacity];
uint16_t *s_store;
int s_enabled = -1;  // -1 undecided
uint32_t s_head;
uint32_t s_sequence;
bool s_frozen;

bool ready(void) {
    // The environment is read once and the answer kept until a reset. Only a value starting with
    // '0' turns the ring off; an unset or empty one leaves it on.
    if (s_enabled < 0) {
        const char *value = getenv("PSX_PRESENT_IMAGE_RING");
        s_enabled = !value || value[0] != '0';
    }
    if (!s_enabled) return false;
    if (!s_store) {
        s_store = static_cast<uint16_t *>(calloc((size_t)k_present_image_ring_capacity * k_entry_pixels, sizeof(uint16_t)));
        if (!s_store) {
            // A failed allocation turns the ring off, so later pushes do not try again.
            s_enabled = 0;
            return false;
        }
        for (uint32_t i = 0; i < k_present_image_ring_capacity; ++i) s_entries[i].pixels = s_store + (size_t)i * k_entry_pixels;
    }
    return true;
}

Entry &next_entry(uint32_t frame, uint32_t width) {
    Entry &e = s_entries[s_head];
    s_head = (s_head + 1) % k_present_image_ring_capacity;
    // Incremented before use, so sequences start at 1 and 0 is free to mean "no entry".
    e.sequence = ++s_sequence;
    e.frame = frame;
    e.width = width;
    e.valid = true;
    return e;
}

// Keeps the top 5, 6 and 5 bits: (255, 128, 64) becomes 31, 32 and 8, packed as 0xFC08.
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

int to_rgb(const Entry &e, uint8_t **out, int *width, int *height) {
    if (!out) return 0;
    uint8_t *rgb = static_cast<uint8_t *>(malloc((size_t)e.width * k_present_image_ring_height * 3));
    if (!rgb) return 0;
    for (uint32_t y = 0; y < k_present_image_ring_height; ++y)
        for (uint32_t x = 0; x < e.width; ++x) {
            // Stored rows are 720 pixels apart whatever the width, while the output rows are
            // packed. The dropped low bits come back as zero, so white reads as (248, 252, 248).
            const uint16_t p = e.pixels[y * k_present_image_ring_max_width + x];
            uint8_t *to = rgb + ((size_t)y * e.width + x) * 3;
            to[0] = (uint8_t)((p >> 11) << 3);
            to[1] = (uint8_t)(((p >> 5) & 0x3F) << 2);
            to[2] = (uint8_t)((p & 0x1F) << 3);
        }
    *out = rgb;
    if (width) *width = (int)e.width;
    if (height) *height = (int)k_present_image_ring_height;
    return 1;
}

}  // namespace

int present_image_ring_thumb_w(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    // Adding h / 2 rounds to the nearest column: 1920 x 1080 gives 213. The clamp keeps one column
    // for a very narrow image and cuts 4000 x 240 from 2000 to 720.
    const long long tw = ((long long)w * k_present_image_ring_height + h / 2) / h;
    return (int)std::clamp<long long>(tw, 1, k_present_image_ring_max_width);
}

bool present_image_ring_accepting(void) { return !s_frozen && ready(); }

void present_image_ring_push(uint32_t frame, const uint8_t *rgba, int width, int stride_bytes, int flip) {
    // The arguments and the freeze are tested before ready(), so a refused image never causes the
    // allocation.
    if (!rgba || width < 1 || width > (int)k_present_image_ring_max_width || s_frozen || !ready()) return;
    Entry &e = next_entry(frame, (uint32_t)width);
    for (uint32_t r = 0; r < k_present_image_ring_height; ++r) {
        // With flip set, stored row 0 comes from source row 119.
        const uint8_t *row = rgba + (size_t)(flip ? k_present_image_ring_height - 1 - r : r) * stride_bytes;
        for (int x = 0; x < width; ++x)
            e.pixels[r * k_present_image_ring_max_width + x] = rgb565(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
    }
}

void present_image_ring_push_argb(uint32_t frame, const uint32_t *pixels, int width, int height, int stride_pixels) {
    if (!pixels || width <= 0 || height <= 0 || s_frozen || !ready()) return;
    const int tw = present_image_ring_thumb_w(width, height);
    Entry &e = next_entry(frame, (uint32_t)tw);
    constexpr int th = (int)k_present_image_ring_height;
    for (int r = 0; r < th; ++r) {
        // The source rows averaged into row r: 480 rows give four each. Below 120 rows the max
        // keeps one row in the box, so a source row repeats and n is never 0 in the division.
        const int y0 = (int)((long long)r * height / th);
        const int y1 = std::min(height, std::max(y0 + 1, (int)((long long)(r + 1) * height / th)));
        for (int k = 0; k < tw; ++k) {
            // The same split for the columns, which also repeats source columns when the thumbnail
            // is wider than the image.
            const int x0 = (int)((long long)k * width / tw);
            const int x1 = std::min(width, std::max(x0 + 1, (int)((long long)(k + 1) * width / tw)));
            uint64_t sr = 0, sg = 0, sb = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint32_t p = pixels[(size_t)y * stride_pixels + x];
                    sr += (p >> 16) & 0xFF;
                    sg += (p >> 8) & 0xFF;
                    sb += p & 0xFF;
                }
            const uint64_t n = (uint64_t)(y1 - y0) * (x1 - x0);
            e.pixels[r * k_present_image_ring_max_width + k] = rgb565((uint32_t)(sr / n), (uint32_t)(sg / n), (uint32_t)(sb / n));
        }
    }
}

void present_image_ring_set_frozen(bool frozen) { s_frozen = frozen; }
bool present_image_ring_frozen(void) { return s_frozen; }

void present_image_ring_span(uint32_t *oldest, uint32_t *newest, uint32_t *count) {
    uint32_t lo = UINT32_MAX, hi = 0, n = 0;
    for (const Entry &e : s_entries)
        if (e.valid) {
            lo = std::min(lo, e.frame);
            hi = std::max(hi, e.frame);
            ++n;
        }
    // lo still holds UINT32_MAX when no entry is valid, so it must not be passed on.
    if (oldest) *oldest = n ? lo : 0;
    if (newest) *newest = hi;
    if (count) *count = n;
}

void present_image_ring_sequence_span(uint32_t *oldest, uint32_t *newest) {
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const Entry &e : s_entries)
        if (e.valid) {
            lo = std::min(lo, e.sequence);
            hi = std::max(hi, e.sequence);
        }
    if (oldest) *oldest = hi ? lo : 0;
    if (newest) *newest = hi;
}

int present_image_ring_get_rgb(uint32_t frame, uint8_t **out, int *width, int *height) {
    if (!s_store) return 0;
    // The search runs in slot order, not by age: if two entries share a frame tag, the lower slot
    // wins, and after a wrap that can be the newer one.
    for (const Entry &e : s_entries)
        if (e.valid && e.frame == frame) return to_rgb(e, out, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **out, int *width, int *height, uint32_t *frame) {
    if (!s_store) return 0;
    for (const Entry &e : s_entries)
        if (e.valid && e.sequence == sequence) {
            if (frame) *frame = e.frame;
            return to_rgb(e, out, width, height);
        }
    return 0;
}

// The pixel store and the entries' pointers into it are kept, so the next push reads the
// environment again but does not allocate a second store.
void present_image_ring_reset(void) {
    for (Entry &e : s_entries) e.valid = false;
    s_head = 0;
    s_sequence = 0;
    s_frozen = false;
    s_enabled = -1;
}
