// gte/gte_compiled.h — the register transfers in line, for compiled guest code, and the word forms they share
// with the GTE's own sources. On a canonical register block (every writer of the GTE keeps it so) each
// write leaves the 64 words gte_write_data / gte_write_ctrl leave, those having nothing to bring to
// canonical form first; each read returns what gte_read_data / gte_read_ctrl return on any block.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "gte/gte.h"

namespace Korvalith::GTE {

inline uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF)));
}
inline uint32_t zext16(uint32_t v) {
    return v & 0xFFFF;
}
inline int16_t lo16(uint32_t v) {
    return static_cast<int16_t>(v & 0xFFFF);
}
inline int16_t hi16(uint32_t v) {
    return static_cast<int16_t>(v >> 16);
}

inline uint32_t leading_bit_count(uint32_t v) {
    const uint32_t x = v ^ static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
    return x == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(x));
}

inline uint32_t pack_irgb(int16_t ir1, int16_t ir2, int16_t ir3) {
    auto c = [](int16_t ir) -> uint32_t {
        const int v = ir >> 7;  // -256..255
        return static_cast<uint32_t>(v < 0 ? 0 : (v > 31 ? 31 : v));
    };
    return c(ir1) | (c(ir2) << 5) | (c(ir3) << 10);
}

// Control registers 4, 12, 20, 26, 27, 29 and 30 hold 16-bit values, kept sign-extended.
inline constexpr uint32_t k_ctrl16_mask = 0x6C101010u;

constexpr bool is_ctrl16(uint32_t reg) {
    return (k_ctrl16_mask >> reg) & 1u;
}

// FLAG as a write leaves it: bits 12-30 kept, bit 31 derived.
inline uint32_t store_flag(uint32_t v) {
    uint32_t f = v & 0x7FFFF000u;
    if (v & GTE_FLAG_ERROR_MASK) f |= GTE_FLAG_ERROR;
    return f;
}

}  // namespace Korvalith::GTE

// MFC2 / SWC2 of data register Reg.
template <uint32_t Reg>
inline uint32_t gte_compiled_read_data(const CPUState *cpu) {
    using namespace Korvalith::GTE;
    static_assert(Reg < 32);
    const uint32_t *d = cpu->gte_data;
    if constexpr (Reg == 1 || Reg == 3 || Reg == 5 || (Reg >= 8 && Reg <= 11)) return sext16(d[Reg]);
    else if constexpr (Reg == 7 || (Reg >= 16 && Reg <= 19)) return zext16(d[Reg]);
    else if constexpr (Reg == 15) return d[14];
    else if constexpr (Reg == 28 || Reg == 29) return pack_irgb(lo16(d[9]), lo16(d[10]), lo16(d[11]));
    else if constexpr (Reg == 31) return leading_bit_count(d[30]);
    else return d[Reg];
}

// CFC2 of control register Reg.
template <uint32_t Reg>
inline uint32_t gte_compiled_read_ctrl(const CPUState *cpu) {
    using namespace Korvalith::GTE;
    static_assert(Reg < 32);
    return is_ctrl16(Reg) ? sext16(cpu->gte_ctrl[Reg]) : cpu->gte_ctrl[Reg];
}

// Data register Reg's store on a canonical block, as MTC2 / LWC2 leave it (gte_write_data's own, after it
// brings the block to canonical form).
template <uint32_t Reg>
inline void gte_compiled_store_data(CPUState *cpu, uint32_t value) {
    using namespace Korvalith::GTE;
    static_assert(Reg < 32);
    uint32_t *d = cpu->gte_data;
    if constexpr (Reg == 14) {
        d[14] = d[15] = value;
    } else if constexpr (Reg == 15) {
        d[12] = d[13];
        d[13] = d[14];
        d[14] = d[15] = value;
    } else if constexpr (Reg == 1 || Reg == 3 || Reg == 5 || Reg == 8) {
        d[Reg] = sext16(value);
    } else if constexpr (Reg >= 9 && Reg <= 11) {
        d[Reg] = sext16(value);
        d[28] = d[29] = pack_irgb(lo16(d[9]), lo16(d[10]), lo16(d[11]));
    } else if constexpr (Reg == 7 || (Reg >= 16 && Reg <= 19)) {
        d[Reg] = zext16(value);
    } else if constexpr (Reg == 28) {
        d[9] = (value & 0x1F) << 7;
        d[10] = ((value >> 5) & 0x1F) << 7;
        d[11] = ((value >> 10) & 0x1F) << 7;
        d[28] = d[29] = value & 0x7FFF;
    } else if constexpr (Reg == 29 || Reg == 31) {
        // read-only views
    } else if constexpr (Reg == 30) {
        d[30] = value;
        d[31] = leading_bit_count(value);
    } else {
        d[Reg] = value;
    }
}

// MTC2 / LWC2 of data register Reg. The screen FIFO (12-15) is also reported to precision tracking, which
// gte_write_data does.
template <uint32_t Reg>
inline void gte_compiled_write_data(CPUState *cpu, uint32_t value) {
    if constexpr (Reg >= 12 && Reg <= 15) {
        gte_write_data(cpu, Reg, value);
    } else {
        gte_compiled_store_data<Reg>(cpu, value);
    }
}

// CTC2 of control register Reg.
template <uint32_t Reg>
inline void gte_compiled_write_ctrl(CPUState *cpu, uint32_t value) {
    using namespace Korvalith::GTE;
    static_assert(Reg < 32);
    cpu->gte_ctrl[Reg] = Reg == 31 ? store_flag(value) : (is_ctrl16(Reg) ? sext16(value) : value);
}
