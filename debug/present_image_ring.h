// debug/present_image_ring.h — the last 600 presented images as 120-row RGB565 thumbnails. The pixel store
// is allocated on first use (PSX_PRESENT_IMAGE_RING=0 turns the ring off); nothing else allocates.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_present_image_ring_capacity = 600;
inline constexpr uint32_t k_present_image_ring_height = 120;
inline constexpr uint32_t k_present_image_ring_max_width = 720;

// Thumbnail width of a w x h image scaled to 120 rows: 0 for an empty image, else 1..720.
int present_image_ring_thumb_w(int w, int h);
bool present_image_ring_accepting(void);
// A 120-row image already thumbnail-sized, 1..720 pixels wide (else nothing is stored); rows bottom-up when
// flip is set.
void present_image_ring_push(uint32_t frame, const uint8_t *rgba, int width, int stride_bytes, int flip);
// A full-size image of 0x..RRGGBB pixels, top row first, box-filtered to a thumbnail.
void present_image_ring_push_argb(uint32_t frame, const uint32_t *pixels, int width, int height, int stride_pixels);
void present_image_ring_set_frozen(bool frozen);
bool present_image_ring_frozen(void);
// Smallest and largest frame tag of the valid entries and their count (oldest 0 when empty); nulls skipped.
void present_image_ring_span(uint32_t *oldest, uint32_t *newest, uint32_t *count);
void present_image_ring_sequence_span(uint32_t *oldest, uint32_t *newest);
// The first valid entry with that frame tag (or sequence) as w x 120 RGB triplets in a new buffer the caller
// frees; 1 on success, 0 when there is none.
int present_image_ring_get_rgb(uint32_t frame, uint8_t **out, int *width, int *height);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **out, int *width, int *height, uint32_t *frame);
// Forgets every entry and the enable decision (tests).
void present_image_ring_reset(void);
