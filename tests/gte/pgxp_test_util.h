// tests/gte/pgxp_test_util.h — MIPS instruction words for driving the precision-tracking hooks.
#pragma once
#include <cstdint>

#include "gte/pgxp.h"
#include "gte/pgxp_vertex.h"

constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
inline uint32_t cop2_move(uint32_t rs_field, uint32_t rt, uint32_t rd) {
    return (18u << 26) | (rs_field << 21) | (rt << 16) | (rd << 11);
}

enum : uint32_t {
    I_ADDIU = 9, I_ANDI = 12, I_ORI = 13, I_LUI = 15, I_LB = 32, I_LH = 33, I_LWL = 34, I_LW = 35, I_LHU = 37,
    I_SB = 40, I_SH = 41, I_SW = 43, I_LWC2 = 50, I_SWC2 = 58,
    F_SLL = 0, F_SRL = 2, F_MULT = 24, F_MULTU = 25, F_DIV = 26, F_ADDU = 33, F_SUBU = 35, F_OR = 37,
    C_MFC2 = 0, C_MTC2 = 4,
};

// Precision tracking back to its start-up switches, whatever a test before left: no suppression window or
// checkpoint open, every setting at its default, and off (a real switch, so every shadow is stale). The
// counters and rings keep counting: tests compare them against what they held before.
inline void pgxp_test_restart() {
    while (pgxp_test_suppress_depth()) pgxp_suppress_end();
    while (pgxp_checkpoint_rollback()) {
    }
    pgxp_set_cpu_mode(0);
    pgxp_set_projection_tracking(0);
    pgxp_set_tolerance(0.5f);
    pgxp_set_position_fallback(1);
    pgxp_set_preserve_projection(0);
    pgxp_set_culling(0);
    pgxp_set_enabled(0);
}
