// render_passes/psx_openxr.h — the VR module of a build without an OpenXR runtime: every operation answers
// from static records, a session never starts, and the statistics report the stage "not_compiled".
#pragma once
#include <cstdint>

#include "gte/gte.h"

// Defines the records and calls through which the rest of the program talks to the VR module. The
// caller owns the records it passes in and gets them filled by copy. Input and hand records carry
// their own size, which the caller sets before the query, and their layouts are pinned by
// assertions.
struct OpenXrEyePose {
    float position_m[3];
    float orientation_xyzw[4];
};

struct OpenXrStats {
    // A session counts as active when the first four of these are all non-zero.
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    // The statistics are copied byte for byte, so the reader gets the pointer and not its text;
    // the text has to outlive the copy.
    const char *last_failure;
    uint64_t view_flags;
    const char *stage;  // printed as "off" while null
    uint64_t waits, submitted, empty, failures;
    uint64_t predicted_time;
    float ipd_m;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    char runtime[128];
    OpenXrEyePose eye_pose[2];
    float fov_lrud[2][4];
    GteRenderPose eye_view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted;
    uint64_t submitted_native_frame;
    uint64_t losses;
};

// The five leading members take 36 bytes, and four bytes of padding then align sequence at offset
// 40.
struct OpenXrInput {
    uint32_t size;  // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];  // hand, axis
    uint64_t sequence;
    float trigger[2];
    float squeeze[2];
    uint32_t trigger_active[2];
    uint32_t squeeze_active[2];
    uint32_t buttons[2];
    uint32_t buttons_active[2];
};
static_assert(sizeof(OpenXrInput) == 96);

struct OpenXrHandPose {
    uint32_t active, flags;
    float position_m[3];
    float orientation_xyzw[4];
};

struct OpenXrHands {
    uint32_t size;  // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence;
    uint64_t predicted_time;
    // Four bytes of padding follow, so that the doubles start at offset 40.
    uint32_t age_ms;  // 4294967295: no age
    double origin_position_m[3];
    double origin_orientation_xyzw[4];
    // Four poses of 36 bytes each fill offsets 96 to 240.
    OpenXrHandPose pose[2][2];
};
static_assert(sizeof(OpenXrHands) == 240);

// Copies one eye's (or the presented) image into a runtime's swapchain image; 1 on success.
typedef int (*OpenXrCopyCallback)(uint32_t eye, uint32_t texture, uint32_t width, uint32_t height);

int psx_openxr_enable(int on);
void psx_openxr_shutdown(void);
void psx_openxr_recenter(void);
int psx_openxr_session_active(void);
void psx_openxr_stats(OpenXrStats *out);
int psx_openxr_input(OpenXrInput *input);
// Unlike psx_openxr_input, this neither checks size nor advances the sequence.
void psx_openxr_input_snapshot(OpenXrInput *input);
// Reading the hands leaves their sequence alone; enable, shutdown, recenter and an accepted input
// query advance it.
int psx_openxr_hands(OpenXrHands *hands);
int psx_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_openxr_view(uint32_t eye, void *view);
int psx_openxr_quad(double distance_m, double width_m, double height_m);
int psx_openxr_end(int submit, OpenXrCopyCallback copy);
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_interp_gate(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
