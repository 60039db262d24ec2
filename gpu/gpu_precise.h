// gpu/gpu_precise.h — the per-triangle record of precise-vertex decisions kept by precision tracking.
#pragma once
#include <cstdint>

struct GpuTriangleDetail {
    uint64_t seq;  // written by precision tracking
    uint32_t frame;
    uint32_t source;
    uint8_t  opcode;
    uint8_t  pass;        // written by precision tracking
    uint8_t  results[3];  // per vertex: 0 none, 1 geometry correction cache, 2 the word's own shadow
    uint8_t  word_index[3];
    int16_t  x[3], y[3];  // decoded vertex positions
    uint32_t words[3];
    int32_t  px[3], py[3];  // positions handed to the backend, 16.16
};
