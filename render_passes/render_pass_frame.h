// render_passes/render_pass_frame.h — the bookkeeping of pass image generations without GL: how many
// images a generation may hold, which slot a new generation takes, where an image goes by phase, whether a
// guest flip completes a generation, and which images a present shows.
#pragma once
#include <cstdint>

constexpr uint32_t k_render_pass_generation_images = 17;  // the real frame and up to 16 in-between images

// Images one generation may hold for w x h output pixels: three slots of RGBA8 images within 256 MiB,
// at most 17 (17 for a size of 0).
uint32_t render_pass_generation_capacity(uint32_t w, uint32_t h);
// The slot a new generation is written into: the first free slot other than the current one, else the
// oldest other one (lower index on ties); -1 when there is none.
int render_pass_generation_write(int current, uint32_t busy_mask, const uint64_t *orders, int n);
// The slot with the lowest order among the set bits (lower index on ties); -1 when none.
int render_pass_generation_oldest(uint32_t mask, const uint64_t *orders, int n);
// Inserts an image by phase after image 0 (the real frame), after any image of the same phase; the
// textures move with their phases. Returns the new count.
uint32_t render_pass_generation_insert(uint32_t *phases, uint32_t *textures, uint32_t count, uint32_t phase,
                                       uint32_t texture);
// 1 when a flip to a frame at (ox, oy) of that path and size completes the generation captured at (gx, gy).
int render_pass_gen_flip_matches(int flip_shown, int32_t gx, int32_t gy, int32_t gpath, int32_t gw, int32_t gh,
                                 int32_t ox, int32_t oy, int32_t path, int32_t w, int32_t h);
// The images to show at span fraction x (phases in 1/65536 of the span, ascending, image 0 at 0): one image,
// or two neighbours blended by weight; hold shows the earlier one unblended. 0 when x is beyond 4.
int render_pass_gen_select_mode(const uint32_t *phases, uint32_t count, int hold, uint32_t *first, uint32_t *second,
                                float *weight, double x);
int render_pass_gen_select(const uint32_t *phases, uint32_t count, uint32_t *first, uint32_t *second, float *weight,
                           double x);
// As render_pass_gen_select, for any x.
int render_pass_select(const uint32_t *phases, uint32_t count, uint32_t *first, uint32_t *second, float *weight,
                       double x);

// A stereo pair taken at pair_cycle is still shown at cycle: not before it and at most 24 vblanks after.
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t cycle, uint32_t cycles_per_vblank);
