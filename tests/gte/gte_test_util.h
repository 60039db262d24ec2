// tests/gte/gte_test_util.h — a zeroed CPU context and command words for GTE tests.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/cpu_state.h"
#include "gte/gte.h"

// Builds the inputs that the GTE tests share: a CPU context with every byte zero, packed command
// and coordinate words, and an identity rotation written through the normal control path. A test
// starts from make_cpu(), so any register it does not set reads as derived from zero.
inline CPUState make_cpu() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    return cpu;
}

// op | sf | mx | v | cv | lm
inline uint32_t gte_command(uint32_t op, bool sf = true, bool lm = false, uint32_t mx = 0, uint32_t v = 0,
                            uint32_t cv = 0) {
    // For example, gte_command(0x01) is 0x80001: the opcode in bits 0-5 and sf in bit 19.
    return (op & 0x3F) | (sf ? 1u << 19 : 0) | ((mx & 3) << 17) | ((v & 3) << 15) | ((cv & 3) << 13) |
           (lm ? 1u << 10 : 0);
}

// x is masked so that a negative value does not spill into y: sxy(-30, 40) is 0x0028FFE2.
inline uint32_t sxy(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF);
}

enum : uint32_t {
    OP_RTPS = 0x01, OP_NCLIP = 0x06, OP_OP = 0x0C, OP_DPCS = 0x10, OP_INTPL = 0x11, OP_MVMVA = 0x12,
    OP_NCDS = 0x13, OP_CDP = 0x14, OP_NCDT = 0x16, OP_NCCS = 0x1B, OP_CC = 0x1C, OP_NCS = 0x1E, OP_NCT = 0x20,
    OP_SQR = 0x28, OP_DPCL = 0x29, OP_DPCT = 0x2A, OP_AVSZ3 = 0x2D, OP_AVSZ4 = 0x2E, OP_RTPT = 0x30,
    OP_GPF = 0x3D, OP_GPL = 0x3E, OP_NCCT = 0x3F,
};

// Control register numbers.
enum : uint32_t {
    C_RT11 = 0, C_RT22 = 2, C_RT33 = 4, C_TRX = 5, C_TRY = 6, C_TRZ = 7, C_L11 = 8, C_RBK = 13, C_GBK = 14,
    C_BBK = 15, C_LR = 16, C_RFC = 21, C_GFC = 22, C_BFC = 23, C_OFX = 24, C_OFY = 25, C_H = 26, C_DQA = 27,
    C_DQB = 28, C_ZSF3 = 29, C_ZSF4 = 30, C_FLAG = 31,
};

// 0x1000 is 1.0 in the matrix's 4.12 format, and it lands on RT11, RT22 and RT33.
inline void set_identity_rotation(CPUState &cpu) {
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 1, 0);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 3, 0);
    gte_write_ctrl(&cpu, 4, 0x1000);
}
