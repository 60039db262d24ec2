// media/spu_shadow.h — the high-quality SPU: a floating-point re-synthesis of the voice mix with Catmull-Rom
// interpolation, engaged only while a verifier finds its loudness envelope close to the canonical mix.
#pragma once
#include <cstdint>

// What the render records per voice and frame for the shadow mix.
struct ShadowTapVoice {
    int16_t p0, p1, p2, p3;  // samples at sample_idx - 1, + 0, + 1, + 2 (limited to the block)
    float frac;              // phase / 4096
    uint16_t env;            // envelope level used for the frame
    int16_t vol_l_half, vol_r_half;
    uint8_t active;
};

struct ShadowTapFrame {
    ShadowTapVoice voice[24];
    int16_t main_l_half, main_r_half;
    uint32_t enabled;  // the SPU was enabled for this frame
};

struct ShadowVerifier {
    float envelope[4];  // canon left, canon right, shadow left, shadow right
    float canon_ring[1024 * 2];
    float shadow_ring[1024 * 2];
    int32_t ring_index;
    int32_t decimation;
    int32_t hysteresis;
    float gain;
    uint8_t calibrated;
    float ratio_history[3];
    uint32_t ratio_count;
    uint8_t engaged;
    uint32_t need_good;
    uint32_t good_count;
    uint64_t degrade_count;
    char message[160];
    float last_corr, last_ratio;
};

struct ShadowInfo {
    int32_t enabled;
    int32_t engaged;
    uint64_t degrade_count;
    float last_corr, last_ratio, gain;
    char message[160];
};

void spu_shadow_set_enabled(int on);
int  spu_shadow_enabled(void);
void spu_shadow_reset(void);
// Runs the shadow mix over the frames the render just tapped; replaces them while the shadow is engaged.
void spu_shadow_process(int16_t *frames, int count);
ShadowTapFrame *spu_shadow_tap_buffer(void);
int  spu_shadow_tap_count(void);
void spu_shadow_get_info(ShadowInfo *info);

void shadow_verifier_init(ShadowVerifier *verifier);
void shadow_verifier_judge(ShadowVerifier *verifier, float canon_l, float canon_r, float shadow_l, float shadow_r);

// Used by the render: starts a render's tap (true when the shadow is on) and records how many frames it filled.
bool spu_shadow_tap_prepare(void);
void spu_shadow_tap_commit(int frames);
