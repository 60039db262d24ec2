// gte/pgxp_vertex.h — what the GPU's triangle set-up asks of precision tracking: a vertex word's precise answer
// whole, its statistics counted again (so that a command's triangles that share a vertex word ask for it once),
// and the triangle ring's next record to write in place.
#pragma once
#include <cstdint>

struct GpuTriangleDetail;

// Which statistics a lookup moved; k_pgxp_moved_kept marks an answer that may stand for a second lookup of the
// same word with nothing changed between (one that asked the geometry cache may not: its counters are its own).
inline constexpr uint8_t k_pgxp_moved_kept = 1, k_pgxp_moved_value_mismatch = 2, k_pgxp_moved_native = 4,
                         k_pgxp_moved_trunc_reject = 8, k_pgxp_moved_tolerance_reject = 16,
                         k_pgxp_moved_dataflow_hit = 32, k_pgxp_moved_w_valid = 64;

struct PgxpVertexAnswer {
    int32_t  p, q;  // 16.16
    uint16_t depth;
    uint8_t  result;  // as pgxp_get_precise_vertex returns
    uint8_t  moved;   // the k_pgxp_moved_ bits; 0: not kept
};

// pgxp_get_precise_vertex's lookup.
PgxpVertexAnswer pgxp_precise_vertex_answer(uint32_t address, uint32_t word, int32_t x, int32_t y);
// The statistics a second lookup of a kept answer would move, moved.
void pgxp_count_precise_vertex_again(const PgxpVertexAnswer &answer);
// The triangle ring's next record with its sequence and pass written, counted in the ring's total; the
// caller writes the rest of it in place (as pgxp_note_triangle_detail would copy it there).
GpuTriangleDetail *pgxp_next_triangle_detail(void);
