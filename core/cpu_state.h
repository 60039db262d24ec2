// core/cpu_state.h — the guest R3000A context that every compiled guest function receives.
#pragma once
#include <cstddef>
#include <cstdint>

// The first 131 words (gpr .. gte_ctrl) are the architectural block: copied as they stand, they are the
// 524-byte CPU section of a save state. Everything after them is rebuilt on load and never saved.
struct CPUState {
    uint32_t gpr[32];   // r0..r31; r0 is never written by compiled code
    uint32_t pc;        // continuation address after the running function returns; 0 = none
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];  // SR = 12, Cause = 13, EPC = 14
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];

    // Memory operations; reads return the value in the low bits of the result.
    uint32_t (*read32)(uint32_t address);
    void (*write32)(uint32_t address, uint32_t value);
    uint32_t (*read16)(uint32_t address);
    void (*write16)(uint32_t address, uint32_t value);
    uint32_t (*read8)(uint32_t address);
    void (*write8)(uint32_t address, uint32_t value);

    // Timing state of the cycle helpers.
    uint64_t muldiv_ready_cycle;   // cycle at which the last MULT/DIV result is readable
    uint64_t gte_ready_cycle;      // cycle at which the last GTE command's result is readable
    union {
        struct {
            uint8_t load_stall[33];  // per-register load-delay stall counters; 32 = no register
            uint8_t stall_reg;       // register whose stall counter the step consults first
            union {
                struct {
                    uint8_t prev_load_reg;     // load target of the previous step; 32 = none
                    uint8_t pending_load_reg;  // load target armed at the next step; 32 = none
                };
                uint16_t load_marks;  // both marks in one value, prev_load_reg in the low byte
            };
            int32_t pending_load_latency;  // stall the next step stores for the pending load
        };
        struct {
            uint8_t load_stall_regs[32];  // load_stall[0..31]
            // load_stall[32], stall_reg, the two marks and pending_load_latency as one value (little
            // endian, load_stall[32] in the low byte), so that a load stores them in one store.
            uint64_t load_tail;
        };
    };
};

enum : uint32_t {
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
};

inline constexpr size_t k_cpu_state_arch_bytes = 524;
inline constexpr uint8_t k_cpu_no_load_reg = 32;

static_assert(offsetof(CPUState, gpr) == 0);
static_assert(offsetof(CPUState, pc) == 128);
static_assert(offsetof(CPUState, hi) == 132);
static_assert(offsetof(CPUState, lo) == 136);
static_assert(offsetof(CPUState, cop0) == 140);
static_assert(offsetof(CPUState, cop0) + 4 * PSX_COP0_SR == 188);
static_assert(offsetof(CPUState, cop0) + 4 * PSX_COP0_CAUSE == 192);
static_assert(offsetof(CPUState, cop0) + 4 * PSX_COP0_EPC == 196);
static_assert(offsetof(CPUState, gte_data) == 268);
static_assert(offsetof(CPUState, gte_ctrl) == 396);
static_assert(offsetof(CPUState, gte_ctrl) + sizeof(uint32_t[32]) == k_cpu_state_arch_bytes);
static_assert(offsetof(CPUState, read32) >= k_cpu_state_arch_bytes);
static_assert(offsetof(CPUState, load_tail) == offsetof(CPUState, load_stall) + 32);
static_assert(offsetof(CPUState, stall_reg) == offsetof(CPUState, load_stall) + 33);
static_assert(offsetof(CPUState, prev_load_reg) == offsetof(CPUState, load_stall) + 34);
static_assert(offsetof(CPUState, pending_load_reg) == offsetof(CPUState, load_stall) + 35);
static_assert(offsetof(CPUState, pending_load_latency) == offsetof(CPUState, load_stall) + 36);
