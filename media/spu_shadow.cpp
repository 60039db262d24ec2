// media/spu_shadow.cpp — shadow voice mix and its verifier.
#include "media/spu_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Rebuilds the voice mix in floating point from tapped per-frame voice data and lets it replace
// the canonical output only while a verifier accepts it. A render calls the prepare function,
// fills the tap buffer and commits a frame count; processing then mixes those frames, judges them
// against the canonical ones and overwrites the canonical ones if engaged. The judge tracks
// loudness envelopes rather than waveforms, and full windows of them drive engagement, gain
// calibration and fallback. Everything lives in file-level statics, so calls must not overlap.
constexpr int k_tap_frames = 2048;
constexpr int k_window_points = 1024;
// One envelope point is kept per 64 judged frames, so a full window of 1024 points spans 65,536
// frames.
constexpr int k_decimation = 64;

ShadowTapFrame s_shadow_tap[k_tap_frames];
int s_shadow_tap_frame = 0;
bool s_shadow_tap_on = false;
float s_shadow_l[k_tap_frames];
float s_shadow_r[k_tap_frames];
ShadowVerifier s_verifier;
ShadowInfo s_info;
int s_cfg = 0;
// Negative means not resolved yet; the next query settles it to 0 or 1.
int s_enabled = -1;

struct Correlation {
    double value;
    bool counted;
};

// Correlates 968 canon points, starting at point 56, with as many shadow points starting at shift.
// Shift must stay within 0..56: at 56 the two are aligned and the last index read is 1023, while
// at 0 the shadow runs 56 points (3,584 frames) ahead of the canon.
Correlation pearson(const float *canon, const float *shadow, int channel, int shift)
{
    constexpr int first = 56;
    constexpr int pairs = k_window_points - first;
    double sx = 0, sy = 0;
    for (int i = 0; i < pairs; ++i) {
        sx += canon[(first + i) * 2 + channel];
        sy += shadow[(shift + i) * 2 + channel];
    }
    const double mx = sx / pairs, my = sy / pairs;
    double vx = 0, vy = 0, cov = 0;
    for (int i = 0; i < pairs; ++i) {
        const double dx = canon[(first + i) * 2 + channel] - mx;
        const double dy = shadow[(shift + i) * 2 + channel] - my;
        vx += dx * dx;
        vy += dy * dy;
        cov += dx * dy;
    }
    vx /= pairs;
    vy /= pairs;
    // A nearly constant channel has no meaningful correlation and would divide by almost zero, so
    // it is marked as not counted instead of scoring 0.
    if (vx <= 1e-12 || vy <= 1e-12)
        return {0.0, false};
    return {(cov / pairs) / std::sqrt(vx * vy), true};
}

// While disengaged, good windows add up until need_good is reached; once engaged, each one takes
// back a single earlier bad window.
void window_good(ShadowVerifier *v)
{
    if (!v->engaged) {
        if (++v->good_count >= v->need_good) {
            v->engaged = 1;
            v->hysteresis = 0;
        }
    } else if (v->hysteresis > 0) {
        --v->hysteresis;
    }
}

// Disengaged, one bad window restarts the count. Engaged, it takes a hysteresis of three to fall
// back: bad, bad, good, bad, bad gives 1, 2, 1, 2, 3 and degrades on the fifth window.
void window_bad(ShadowVerifier *v, float corr, float ratio)
{
    if (!v->engaged) {
        v->good_count = 0;
        return;
    }
    if (++v->hysteresis > 2) {
        std::snprintf(v->message, sizeof v->message,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                      double(corr), double(ratio));
        // Each fallback doubles the good windows needed to engage again: 1, 2, 4, 8, then 16 at
        // most.
        v->need_good = std::min<uint32_t>(v->need_good * 2, 16);
        v->engaged = 0;
        v->good_count = 0;
        v->hysteresis = 0;
        ++v->degrade_count;
    }
}

// Reads both rings from index 0 as one stretch of time, which holds because the judge calls it
// only when they have just been filled.
void evaluate_window(ShadowVerifier *v)
{
    double canon_sum = 0, shadow_sum = 0;
    for (int i = 0; i < k_window_points * 2; ++i) {
        canon_sum += v->canon_ring[i];
        shadow_sum += v->shadow_ring[i];
    }
    const double canon_level = canon_sum / (k_window_points * 2);
    const double shadow_level = shadow_sum / (k_window_points * 2);
    // Near silence says nothing about the match, so the window counts neither as good nor as bad;
    // leaving here also keeps the division below away from zero.
    if (canon_level < 0.002)
        return;
    const float ratio = float(shadow_level / canon_level);

    double canon_var = 0;
    for (int i = 0; i < k_window_points * 2; ++i) {
        const double d = v->canon_ring[i] - canon_level;
        canon_var += d * d;
    }
    canon_var /= k_window_points * 2;
    const bool flat = canon_var <= 1e-10;
    float corr;
    if (flat) {
        corr = 1.0f;
    } else {
        bool any = false;
        double best = 0;
        // Tries 29 alignments, 128 frames apart, and keeps the best channel average, so a canon
        // that lags the shadow is not taken for a mismatch.
        for (int shift = 56; shift >= 0; shift -= 2) {
            double total = 0;
            int counted = 0;
            for (int channel = 0; channel < 2; ++channel) {
                const Correlation c = pearson(v->canon_ring, v->shadow_ring, channel, shift);
                if (c.counted) {
                    total += c.value;
                    ++counted;
                }
            }
            if (!counted)
                continue;
            const double mean = total / counted;
            if (!any || mean > best)
                best = mean;
            any = true;
        }
        corr = any ? float(best) : 0.0f;
    }
    v->last_corr = corr;
    v->last_ratio = ratio;

    if (!v->calibrated && (flat || corr >= 0.7f)) {
        if (ratio >= 0.85f && ratio <= 1.15f) {
            window_good(v);
        } else if (ratio >= 0.2f && ratio <= 5.0f) {
            // A steady level offset is corrected rather than punished: up to six such ratios go
            // round three slots, and these windows count neither way. Once they are used up, the
            // wider 0.55 to 1.6 range decides.
            if (v->ratio_count < 6) {
                v->ratio_history[v->ratio_count % 3] = ratio;
                ++v->ratio_count;
                if (v->ratio_count >= 3) {
                    const float mean = (v->ratio_history[0] + v->ratio_history[1] + v->ratio_history[2]) / 3.0f;
                    bool close = true;
                    for (float r : v->ratio_history)
                        close = close && std::fabs(r - mean) <= 0.1f * mean;
                    if (close) {
                        // Three ratios of 0.5 turn a gain of 1 into 2, which brings later ratios
                        // close to 1. Calibration happens once until the next init.
                        v->gain = std::clamp(v->gain / mean, 0.25f, 4.0f);
                        v->calibrated = 1;
                        v->hysteresis = 0;
                    }
                }
            } else if (ratio >= 0.55f && ratio <= 1.6f) {
                window_good(v);
            } else {
                window_bad(v, corr, ratio);
            }
        } else {
            window_bad(v, corr, ratio);
        }
        return;
    }
    if (ratio < 0.55f || ratio > 1.6f)
        window_bad(v, corr, ratio);
    else if (flat || corr >= 0.5f)
        window_good(v);
    else
        window_bad(v, corr, ratio);
}

} // namespace

void shadow_verifier_init(ShadowVerifier *verifier)
{
    if (!verifier)
        return;
    std::memset(verifier, 0, sizeof *verifier);
    verifier->gain = 1.0f;
    verifier->need_good = 1;
}

// Expects samples scaled to about -1..1, one call per frame in playback order, because the
// smoothed envelopes carry over from call to call and from window to window.
void shadow_verifier_judge(ShadowVerifier *v, float canon_l, float canon_r, float shadow_l, float shadow_r)
{
    const float in[4] = {canon_l, canon_r, shadow_l, shadow_r};
    for (int i = 0; i < 4; ++i)
        v->envelope[i] += (std::fabs(in[i]) - v->envelope[i]) * 0.0075f;
    if (++v->decimation < k_decimation)
        return;
    v->decimation = 0;
    v->canon_ring[v->ring_index * 2] = v->envelope[0];
    v->canon_ring[v->ring_index * 2 + 1] = v->envelope[1];
    v->shadow_ring[v->ring_index * 2] = v->envelope[2];
    v->shadow_ring[v->ring_index * 2 + 1] = v->envelope[3];
    if (++v->ring_index >= k_window_points) {
        evaluate_window(v);
        v->ring_index = 0;
    }
}

// Dropping the cached answer makes the next query look at the environment again, which takes
// precedence over this setting.
void spu_shadow_set_enabled(int on)
{
    s_cfg = on ? 1 : 0;
    s_enabled = -1;
}

int spu_shadow_enabled(void)
{
    if (s_enabled < 0) {
        const char *env = std::getenv("PSX_AUDIO_SHADOW");
        // The first character decides. The env[0] test is needed because strchr also finds the
        // terminating zero, so an empty value would otherwise count as on.
        if (env)
            s_enabled = std::strchr("1OTYoty", env[0]) && env[0] ? 1 : 0;
        else
            s_enabled = s_cfg;
    }
    return s_enabled;
}

// Must run before the first mix: a verifier that is merely zeroed has a gain of 0, which would
// silence the shadow.
void spu_shadow_reset(void)
{
    shadow_verifier_init(&s_verifier);
    std::memset(&s_info, 0, sizeof s_info);
    s_info.enabled = spu_shadow_enabled();
    s_info.gain = 1.0f;
    s_shadow_tap_on = false;
    s_shadow_tap_frame = 0;
}

// Clearing the frame count keeps a previous render's tap from being mixed again before the new
// commit.
bool spu_shadow_tap_prepare(void)
{
    s_shadow_tap_on = spu_shadow_enabled() != 0;
    s_shadow_tap_frame = 0;
    return s_shadow_tap_on;
}

void spu_shadow_tap_commit(int frames)
{
    s_shadow_tap_frame = std::clamp(frames, 0, k_tap_frames);
}

// Holds 2048 frames; the writer must stay within that, since the commit only clamps the count
// afterwards.
ShadowTapFrame *spu_shadow_tap_buffer(void)
{
    return s_shadow_tap;
}

int spu_shadow_tap_count(void)
{
    return s_shadow_tap_frame;
}

void spu_shadow_get_info(ShadowInfo *info)
{
    if (info)
        *info = s_info;
}

void spu_shadow_process(int16_t *frames, int count)
{
    if (!s_shadow_tap_on || !frames || count <= 0 || s_shadow_tap_frame <= 0)
        return;
    const int n = std::min(s_shadow_tap_frame, count);
    // Read once per call, so a calibration reached while judging this block takes effect from the
    // next one.
    const float gain = s_verifier.gain;
    for (int i = 0; i < n; ++i) {
        const ShadowTapFrame &tap = s_shadow_tap[i];
        if (!tap.enabled) {
            s_shadow_l[i] = s_shadow_r[i] = 0.0f;
            continue;
        }
        float left = 0.0f, right = 0.0f;
        for (const ShadowTapVoice &voice : tap.voice) {
            if (!voice.active)
                continue;
            const float p0 = voice.p0 / 32768.0f, p1 = voice.p1 / 32768.0f;
            const float p2 = voice.p2 / 32768.0f, p3 = voice.p3 / 32768.0f;
            const float t = voice.frac;
            // Cubic through four neighbours: t = 0 gives exactly p1 and t = 1 gives exactly p2, so
            // consecutive segments join without a step.
            const float a = 1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3;
            const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
            const float c = 0.5f * p2 - 0.5f * p0;
            float v = ((a * t + b) * t + c) * t + p1;
            v = v * float(voice.env) / 32768.0f;
            // Volumes are stored halved, so 16384 is full scale and 8192 gives 0.5.
            left += v * float(voice.vol_l_half) / 16384.0f;
            right += v * float(voice.vol_r_half) / 16384.0f;
        }
        s_shadow_l[i] = float(tap.main_l_half) / 16384.0f * left * gain;
        s_shadow_r[i] = float(tap.main_r_half) / 16384.0f * right * gain;
    }

    // Judging has to finish before the frames are overwritten below, as it needs the canonical
    // samples. The earlier state is kept because a window may end anywhere in this block.
    const bool was_engaged = s_verifier.engaged;
    for (int i = 0; i < n; ++i)
        shadow_verifier_judge(&s_verifier, frames[i * 2] / 32768.0f, frames[i * 2 + 1] / 32768.0f, s_shadow_l[i],
                              s_shadow_r[i]);

    s_info.enabled = 1;
    s_info.engaged = s_verifier.engaged;
    s_info.degrade_count = s_verifier.degrade_count;
    s_info.last_corr = s_verifier.last_corr;
    s_info.last_ratio = s_verifier.last_ratio;
    s_info.gain = s_verifier.gain;

    if (was_engaged && !s_verifier.engaged && s_verifier.message[0]) {
        std::snprintf(s_info.message, sizeof s_info.message, "%s", s_verifier.message);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 %s\n", s_verifier.message);
        // Emptied after reporting so that each fallback is logged once; the copy in s_info stays
        // until a reset.
        s_verifier.message[0] = 0;
    }

    // The state after judging applies to all n frames, even if it changed halfway; frames past n
    // stay canonical.
    if (s_verifier.engaged) {
        for (int i = 0; i < n; ++i) {
            // The limits keep the conversion to int16_t in range when loud voices add up beyond
            // full scale.
            const float l = std::clamp(s_shadow_l[i] * 32768.0f, -32768.0f, 32767.0f);
            const float r = std::clamp(s_shadow_r[i] * 32768.0f, -32768.0f, 32767.0f);
            frames[i * 2] = int16_t(l);
            frames[i * 2 + 1] = int16_t(r);
        }
    }
}
