// widescreen/ws_cull.h — the cull hooks beside the ones compiled game code already declares in
// widescreen/widescreen.h: the 16.16 left-edge branch, the Q12 angle widening, the aspect cones and the
// mod interface of the native-wide normal-clip sites.
#pragma once
#include <cstdint>

#include "widescreen/widescreen.h"

// Branch taken when value < -max(M, 0) in 16.16 fixed point; never narrows.
int psx_ws_cull_bltz_hi(int32_t value);

// Angles in 4096 units per turn: the half-angle whose tangent is widened by (160 + margin) / 160, clamped
// to 1..1023; the angle itself for a margin <= 0 or an angle of 0.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);

// The view-cone test: (x, z, y) against the forward vector (1/4096 units) with a half-angle of cosine
// threshold/1024, only its lateral extent widened by margin pixels; 1 inside.
int32_t psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fwd0, int32_t fwd1, int32_t fwd2,
                                    int32_t threshold, int32_t margin);

// The cone decision at site `address` for the object at guest address `object` and its camera-relative
// position: 0 keeps, non-zero rejects; `vanilla` is the game's own result.
uint32_t psx_ws_aspect_cone_result(uint32_t address, uint32_t vanilla, uint32_t object, int32_t x, int32_t z,
                                   int32_t y);

// The value hooks overlay modules reach through the runtime callback table, and generated code's LUI
// form of a screen bound. Each gives its input unchanged (or the game's own result) while M <= 0.
uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t result);  // the site's result while widened
int32_t  psx_ws_masked_reject(uint32_t value, uint32_t mask);         // widened: only the masked bits reject
int32_t  psx_ws_cull_scale(int32_t value, int32_t half);               // value * (half + M) / half
int32_t  psx_ws_angle_widen(int32_t angle);                            // counted, widened by M
int32_t  psx_ws_cull_lui_hi(int32_t immediate);                        // a 16.16 bound moved out by M

// Native-wide normal-clip sites (BLTZ, BGEZ, BLEZ or BGTZ words, at most 256), whose branches
// psx_ws_nclip_branch takes from the precise NCLIP sign. Setting the list clears every "previous" mark and
// the rescue count; returns the count, or -1 (list unchanged) for a count out of range or another word.
int32_t psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int32_t count);
// Makes the stored site (address, word) take the NCLIP result before the latest; 0 when it is not stored.
int32_t psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word);
// Normal-clip branches whose outcome the precise sign changed since the list was set.
uint64_t gpu_ws_native_wide_nclip_rescues(void);
