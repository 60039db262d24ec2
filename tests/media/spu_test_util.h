// Helpers shared by the SPU tests: register pokes, block building and rendering.
#pragma once
#include "fakes/fakes.h"
#include "media/spu.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace spu_test {

constexpr uint32_t k_main_l = 0x1F801D80, k_main_r = 0x1F801D82;
constexpr uint32_t k_rev_vol_l = 0x1F801D84, k_rev_vol_r = 0x1F801D86;
constexpr uint32_t k_kon_lo = 0x1F801D88, k_kon_hi = 0x1F801D8A, k_koff_lo = 0x1F801D8C, k_koff_hi = 0x1F801D8E;
constexpr uint32_t k_non_lo = 0x1F801D94, k_eon_lo = 0x1F801D98, k_endx_lo = 0x1F801D9C, k_endx_hi = 0x1F801D9E;
constexpr uint32_t k_mbase = 0x1F801DA2, k_irq_addr = 0x1F801DA4, k_transfer_addr = 0x1F801DA6;
constexpr uint32_t k_transfer_data = 0x1F801DA8, k_ctrl = 0x1F801DAA, k_status = 0x1F801DAE;
constexpr uint32_t k_cd_l = 0x1F801DB0, k_cd_r = 0x1F801DB2, k_cur_main_l = 0x1F801DB8;

inline uint32_t voice_reg(int voice, int offset)
{
    return 0x1F801C00 + uint32_t(voice) * 16 + uint32_t(offset);
}

inline void write(uint32_t address, uint32_t value)
{
    spu_write(address, value);
}

inline uint16_t read(uint32_t address)
{
    return uint16_t(spu_read(address));
}

// A fresh SPU, enabled, with full main volume and empty recordings.
inline void reset_enabled(uint16_t ctrl = 0x8000)
{
    fake_reset();
    spu_init();
    write(k_ctrl, ctrl);
    write(k_main_l, 0x3FFF);
    write(k_main_r, 0x3FFF);
}

// A 16-byte block: header (filter << 4 | shift), flags, and 28 nibbles.
inline void put_block(uint32_t address, uint8_t header, uint8_t flags, const int8_t nibbles[28])
{
    uint8_t *ram = spu_get_ram_ptr();
    ram[address] = header;
    ram[address + 1] = flags;
    for (int i = 0; i < 14; ++i)
        ram[address + 2 + i] = uint8_t((nibbles[2 * i] & 15) | ((nibbles[2 * i + 1] & 15) << 4));
}

inline void put_constant_block(uint32_t address, uint8_t header, uint8_t flags, int8_t nibble)
{
    int8_t n[28];
    std::memset(n, nibble, sizeof n);
    put_block(address, header, flags, n);
}

// Sets up voice v with its start address, pitch, full volume and a sustained maximum envelope
// (linear attack rate 0, slowest decay, sustain level max, sustain rate 127: the level settles at 0x7FF7).
inline void setup_voice(int v, uint32_t start_bytes, uint16_t pitch = 0x1000, uint16_t adsr_lo = 0x00FF,
                        uint16_t adsr_hi = 0x1FC0)
{
    write(voice_reg(v, 0), 0x3FFF);
    write(voice_reg(v, 2), 0x3FFF);
    write(voice_reg(v, 4), pitch);
    write(voice_reg(v, 6), start_bytes / 8);
    write(voice_reg(v, 8), adsr_lo);
    write(voice_reg(v, 10), adsr_hi);
}

inline void key_on(uint32_t mask)
{
    write(k_kon_lo, mask & 0xFFFF);
    if (mask >> 16)
        write(k_kon_hi, mask >> 16);
}

inline std::vector<int16_t> render(int frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    for (int done = 0; done < frames;) {
        const int n = frames - done < 2048 ? frames - done : 2048;
        spu_render(out.data() + size_t(done) * 2, n);
        done += n;
    }
    return out;
}

inline uint16_t env_of(int v)
{
    return read(voice_reg(v, 12));
}

} // namespace spu_test

namespace spu_test {

// One voice as the state section stores it.
struct VoiceSnap {
    int32_t active;
    uint32_t cur_addr, repeat_addr;
    int16_t block[28];
    int16_t prev[3];
    int32_t sample_idx;
    uint32_t phase;
    uint8_t flags;
    uint16_t env;
    uint8_t env_phase;
};

inline VoiceSnap snap_voice(int v)
{
    std::vector<uint8_t> s(spu_snapshot_bytes());
    spu_snapshot_write(s.data());
    const uint8_t *p = s.data() + 512 + size_t(v) * 106;
    auto u16 = [&](size_t o) { return uint16_t(p[o] | (p[o + 1] << 8)); };
    auto u32 = [&](size_t o) { return uint32_t(u16(o) | (uint32_t(u16(o + 2)) << 16)); };
    VoiceSnap out{};
    out.active = int32_t(u32(0));
    out.cur_addr = u32(4);
    out.repeat_addr = u32(8);
    for (int i = 0; i < 28; ++i)
        out.block[i] = int16_t(u16(12 + 2 * size_t(i)));
    for (int i = 0; i < 3; ++i)
        out.prev[i] = int16_t(u16(68 + 2 * size_t(i)));
    out.sample_idx = int32_t(u32(74));
    out.phase = u32(78);
    out.flags = p[86];
    out.env = u16(87);
    out.env_phase = p[93];
    return out;
}

// Voice 1's output before its volume, as captured at 0x800 (frame f of the first 512 after reset).
inline int16_t captured_voice1(int frame)
{
    const uint8_t *ram = spu_get_ram_ptr();
    const uint32_t a = 0x800 + uint32_t(frame % 512) * 2;
    return int16_t(ram[a] | (ram[a + 1] << 8));
}

} // namespace spu_test
