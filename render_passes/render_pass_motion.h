// render_passes/render_pass_motion.h — motion sets: guest values that place things on screen, captured once
// per real frame, paired with the previous frame's and written back blended during a render pass.
#pragma once
#include <cstdint>

// Entry types.
enum : uint8_t {
    k_motion_matrix = 1,              // rotation slerp, translation linear
    k_motion_matrix_translation = 2,  // translation linear, rotation of the current frame
    k_motion_words3 = 3,
    k_motion_halves3 = 4,
    k_motion_angles3 = 5,  // 4096 = one turn, along the shortest way
    k_motion_word = 6,
    k_motion_rotation = 7,
};

// The guest's matrix record: rotation row after row (1.0 = 4096), padding, translation at offset 20.
struct MotionMatrix {
    int16_t m[9];
    int16_t pad;
    int32_t t[3];
};
static_assert(sizeof(MotionMatrix) == 32);

struct MotionEntry {
    uint32_t address;
    uint32_t tag;       // the caller's identity for the value
    uint32_t sequence;  // position when captured
    uint8_t type;
    int32_t value[9];        // rotation, or the vector in the first three, or the word in the first
    int32_t translation[3];  // types 1 and 2
};

struct MotionPair {
    uint32_t previous, current;
};

struct MotionSet {
    uint32_t capacity;
    MotionEntry *entries[2];
    uint32_t count[2];
    uint32_t frame[2];
    uint32_t valid[2];
    uint32_t sorted[2];
    uint32_t current;
    uint32_t previous_valid;
    MotionPair *pairs;
    uint32_t pair_count;
    uint32_t frame_distance;
};

struct MotionMatchLimits {
    double max_translation;  // per frame; not positive = no limit
    double max_angle;        // radians; not positive = pi
};

struct MotionPrepareStats {
    uint32_t entries, pairs, rejected, unmatched, frame_distance;
};

MotionSet *psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(MotionSet *set);
void psx_motion_invalidate(MotionSet *set);
void psx_motion_begin(MotionSet *set, uint32_t frame);
uint32_t psx_motion_track(MotionSet *set, uint32_t type, uint32_t address, uint32_t tag);
// Pairs the current capture with the previous one; the number of pairs.
uint32_t psx_motion_prepare(MotionSet *set, const MotionMatchLimits *limits, MotionPrepareStats *stats);
// Writes the blends at weight x into guest memory (inside a render pass, whose restore removes them).
void psx_motion_apply(MotionSet *set, double x);
// 1 blended, 0 the current value, 0xFFFFFFFF not found. out: a MotionMatrix for types 1, 2 and 7, one
// int32_t for type 6, three int32_t otherwise.
uint32_t psx_motion_blend_at(MotionSet *set, uint32_t type, uint32_t address, void *out, double x);
void psx_motion_read_matrix(uint32_t address, MotionMatrix *matrix);
void psx_motion_write_matrix(uint32_t address, const MotionMatrix *matrix, uint32_t rotation_flag);
// 1 when the rotations blended; otherwise out takes b.
uint32_t psx_motion_blend_matrix(const MotionMatrix *a, const MotionMatrix *b, MotionMatrix *out, double x,
                                 double max_angle);
// FNV-1a of the twelve little-endian bytes of a, b and c.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
