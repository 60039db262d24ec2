// The register transfers compiled code makes in line, held to the runtime transfers: on a canonical block
// every write leaves the same 64 words, and every read returns the same value on any block.
#include <gtest/gtest.h>

#include <utility>

#include "gte/gte_compiled.h"
#include "tests/gte/gte_test_util.h"

namespace {

// Values with the edges the extension rules cut at: the sign of each half, the IRGB fields and the
// leading-bit count's all-ones and all-zeros.
constexpr uint32_t k_values[] = {0x00000000u, 0xFFFFFFFFu, 0x00007FFFu, 0x00008000u, 0x12348765u,
                                 0x80000001u, 0x00000F80u, 0x0000FF80u, 0x7FFF7FFFu, 0x00017C1Fu};

// A canonical block whose words hold varied values, IR1-IR3 among them (for the colour views).
CPUState canonical_block(uint32_t seed) {
    CPUState cpu = make_cpu();
    uint32_t x = seed * 0x9E3779B9u + 1;
    for (uint32_t i = 0; i < 32; ++i) {
        x = x * 1664525u + 1013904223u;
        cpu.gte_data[i] = x;
        x = x * 1664525u + 1013904223u;
        cpu.gte_ctrl[i] = x;
    }
    gte_canonicalize_cpu_state(&cpu);
    return cpu;
}

template <uint32_t Reg>
void check_register() {
    for (uint32_t seed = 0; seed < 4; ++seed)
        for (const uint32_t value : k_values) {
            CPUState want = canonical_block(seed), got = want;
            gte_write_data(&want, Reg, value);
            gte_compiled_write_data<Reg>(&got, value);
            EXPECT_EQ(std::memcmp(want.gte_data, got.gte_data, sizeof want.gte_data), 0) << "MTC2 " << Reg;
            EXPECT_EQ(std::memcmp(want.gte_ctrl, got.gte_ctrl, sizeof want.gte_ctrl), 0) << "MTC2 " << Reg;

            want = canonical_block(seed), got = want;
            gte_write_ctrl(&want, Reg, value);
            gte_compiled_write_ctrl<Reg>(&got, value);
            EXPECT_EQ(std::memcmp(want.gte_data, got.gte_data, sizeof want.gte_data), 0) << "CTC2 " << Reg;
            EXPECT_EQ(std::memcmp(want.gte_ctrl, got.gte_ctrl, sizeof want.gte_ctrl), 0) << "CTC2 " << Reg;

            // Reads on a raw block as well: a word left raw reads as the runtime read cuts it.
            CPUState raw = make_cpu();
            for (uint32_t i = 0; i < 32; ++i) raw.gte_data[i] = raw.gte_ctrl[i] = value ^ (i * 0x01010101u);
            for (const CPUState *cpu : {&raw, &want}) {
                EXPECT_EQ(gte_compiled_read_data<Reg>(cpu), gte_read_data(cpu, Reg)) << "MFC2 " << Reg;
                EXPECT_EQ(gte_compiled_read_ctrl<Reg>(cpu), gte_read_ctrl(cpu, Reg)) << "CFC2 " << Reg;
            }
        }
}

template <uint32_t... Reg>
void check_registers(std::integer_sequence<uint32_t, Reg...>) {
    (check_register<Reg>(), ...);
}

TEST(GteCompiled, TransfersMatchTheRuntimeTransfers) {
    check_registers(std::make_integer_sequence<uint32_t, 32>{});
}

}  // namespace
