// render_passes/render_pass_projection.h — projection capture and replay: every perspective projection of
// a real frame is recorded with its rotation and translation, and the same projection issued again inside a
// render pass runs with the blend of the previous and current frame's matrices.
#pragma once
#include <cstdint>

#include "render_passes/render_pass_motion.h"

struct CPUState;
struct ProjectionHistory;

struct Projection {
    uint64_t key;          // site, command and input vectors
    uint32_t vectors[6];   // VXY0, VZ0, VXY1, VZ1, VXY2, VZ2 as the data registers hold them
    uint32_t site;         // return address, physical
    uint32_t command;
    MotionMatrix current;  // rotation and translation at the command
    MotionMatrix previous; // the matching projection's of the previous real frame
    uint8_t blend;         // the pair may be blended
};

struct ProjectionStats {
    uint32_t captured, kept, changed, unmatched, rejected, overflow, replayed;
};

// capacity: projections per frame, 1..262144; null outside that or when out of memory.
ProjectionHistory *psx_projection_create(uint32_t capacity);
void psx_projection_destroy(ProjectionHistory *history);
void psx_projection_invalidate(ProjectionHistory *history);
void psx_projection_capture_begin(ProjectionHistory *history);
// frames: guest frames since the previous capture; max_jump: allowed translation change per frame and axis.
void psx_projection_capture_end(ProjectionHistory *history, uint32_t frames, double max_jump);
// Inside a pass only; phase in 1/65536 of the guest frame interval.
void psx_projection_replay_begin(ProjectionHistory *history, uint32_t phase);
void psx_projection_replay_end(ProjectionHistory *history);
void psx_projection_stats(const ProjectionHistory *history, ProjectionStats *out);
void psx_projection_reset_session(void);
// The GTE's projection hook: 1 when it substituted the rotation and translation.
int psx_projection_command(CPUState *cpu, uint32_t command);
