// render_passes/psx_openxr.cpp — built without an OpenXR runtime.
#include "render_passes/psx_openxr.h"

#include <cstring>

namespace {

// Answers the VR calls from static records, with no device behind them. Enabling clears the
// records and names the stage, input and hand queries hand out blank data, and the frame calls
// return 0. As compiled is not set anywhere here, the session test stays 0.
OpenXrStats s_stats;
OpenXrInput s_input;
OpenXrHands s_hands;
// Kept outside s_hands so that numbering continues when the record is cleared.
uint64_t s_hands_sequence;

void reset_hands(void) {
    s_hands = OpenXrHands{};
    s_hands.size = sizeof(OpenXrHands);
    s_hands.age_ms = UINT32_MAX;
    s_hands.sequence = ++s_hands_sequence;
}

}  // namespace

int psx_openxr_enable(int on) {
    s_input = OpenXrInput{};
    reset_hands();
    s_stats = OpenXrStats{};
    s_stats.stage = "not_compiled";
    // Turning off succeeds with 1; turning on answers 0.
    return on == 0;
}

void psx_openxr_shutdown(void) {
    // The other statistics, stage included, survive a shutdown.
    s_stats.enabled = 0;
    s_input = OpenXrInput{};
    reset_hands();
}

void psx_openxr_recenter(void) { reset_hands(); }

int psx_openxr_session_active(void) {
    return s_stats.compiled && s_stats.enabled && s_stats.initialized && s_stats.running;
}

void psx_openxr_stats(OpenXrStats *out) {
    if (out) std::memcpy(out, &s_stats, sizeof s_stats);
}

int psx_openxr_input(OpenXrInput *input) {
    // The caller fills in size beforehand; a mismatch returns 0 and leaves both records untouched.
    if (!input || input->size != sizeof(OpenXrInput)) return 0;
    // Carried over the clear so that each accepted call raises the sequence by one.
    const uint64_t sequence = s_input.sequence;
    s_input = OpenXrInput{};
    s_input.sequence = sequence + 1;
    s_input.size = sizeof(OpenXrInput);
    reset_hands();
    *input = s_input;
    return 1;
}

void psx_openxr_input_snapshot(OpenXrInput *input) {
    if (input) *input = s_input;
}

int psx_openxr_hands(OpenXrHands *hands) {
    if (!hands || hands->size != sizeof(OpenXrHands)) return 0;
    *hands = s_hands;
    hands->size = sizeof(OpenXrHands);
    hands->age_ms = UINT32_MAX;
    return 1;
}

int psx_openxr_begin(uint32_t, uint32_t, double) { return 0; }
int psx_openxr_view(uint32_t, void *) { return 0; }
int psx_openxr_quad(double, double, double) { return 0; }
int psx_openxr_end(int, OpenXrCopyCallback) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
void psx_openxr_native_metadata(uint64_t) {}

int psx_openxr_interp_gate(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a && b && c && d; }
