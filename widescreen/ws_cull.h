// widescreen/ws_cull.h — the cull hooks beside the ones compiled game code already declares in
// widescreen/widescreen.h: the 16.16 left-edge branch, the Q12 angle widening and the aspect cones.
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
