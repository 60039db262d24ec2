// media/spu_internal.h — state shared by the SPU's own source files (registers, render, state, diagnostics).
// Not part of the SPU's interface: nothing outside media/spu*.cpp includes it.
#pragma once
#include <cstdint>

constexpr uint32_t SPU_RAM_BYTES = 0x80000;
constexpr uint32_t SPU_RAM_MASK = 0x7FFFF;
constexpr uint32_t SPU_VOICES = 24;
constexpr uint32_t SPU_CD_RING_FRAMES = 352800;

// Register indexes into g_spu.regs (address 0x1F801C00 + 2 * index).
enum SpuReg : uint32_t {
    SPU_VOICE_VOL_L = 0, SPU_VOICE_VOL_R = 1, SPU_VOICE_PITCH = 2, SPU_VOICE_START = 3,
    SPU_VOICE_ADSR_LO = 4, SPU_VOICE_ADSR_HI = 5, SPU_VOICE_ENV = 6, SPU_VOICE_LOOP = 7,
    SPU_MAIN_L = 0xC0, SPU_MAIN_R = 0xC1, SPU_REV_OUT_VOL_L = 0xC2, SPU_REV_OUT_VOL_R = 0xC3,
    SPU_KON_LO = 0xC4, SPU_KON_HI = 0xC5, SPU_KOFF_LO = 0xC6, SPU_KOFF_HI = 0xC7,
    SPU_PMON_LO = 0xC8, SPU_PMON_HI = 0xC9, SPU_NON_LO = 0xCA, SPU_NON_HI = 0xCB,
    SPU_EON_LO = 0xCC, SPU_EON_HI = 0xCD, SPU_ENDX_LO = 0xCE, SPU_ENDX_HI = 0xCF,
    SPU_REVERB_MBASE = 0xD1, SPU_IRQ_ADDR = 0xD2, SPU_TRANSFER_ADDR = 0xD3, SPU_TRANSFER_DATA = 0xD4,
    SPU_CTRL = 0xD5, SPU_TRANSFER_CTRL = 0xD6, SPU_STATUS = 0xD7, SPU_CD_L = 0xD8, SPU_CD_R = 0xD9,
    SPU_CUR_MAIN_L = 0xDC, SPU_CUR_MAIN_R = 0xDD,
    // Reverb
    SPU_REV_APF_OFF1 = 0xE0, SPU_REV_APF_OFF2 = 0xE1, SPU_REV_IIR_VOL = 0xE2, SPU_REV_COMB_VOL1 = 0xE3,
    SPU_REV_COMB_VOL2 = 0xE4, SPU_REV_COMB_VOL3 = 0xE5, SPU_REV_COMB_VOL4 = 0xE6, SPU_REV_WALL_VOL = 0xE7,
    SPU_REV_APF_VOL1 = 0xE8, SPU_REV_APF_VOL2 = 0xE9, SPU_REV_SAME_L = 0xEA, SPU_REV_SAME_R = 0xEB,
    SPU_REV_COMB1_L = 0xEC, SPU_REV_COMB1_R = 0xED, SPU_REV_COMB2_L = 0xEE, SPU_REV_COMB2_R = 0xEF,
    SPU_REV_SAME_SRC_L = 0xF0, SPU_REV_SAME_SRC_R = 0xF1, SPU_REV_DIFF_L = 0xF2, SPU_REV_DIFF_R = 0xF3,
    SPU_REV_COMB3_L = 0xF4, SPU_REV_COMB3_R = 0xF5, SPU_REV_COMB4_L = 0xF6, SPU_REV_COMB4_R = 0xF7,
    SPU_REV_DIFF_SRC_L = 0xF8, SPU_REV_DIFF_SRC_R = 0xF9, SPU_REV_APF1_L = 0xFA, SPU_REV_APF1_R = 0xFB,
    SPU_REV_APF2_L = 0xFC, SPU_REV_APF2_R = 0xFD, SPU_REV_IN_VOL_L = 0xFE, SPU_REV_IN_VOL_R = 0xFF,
};

enum SpuEnvPhase : uint8_t { SPU_ENV_ATTACK = 0, SPU_ENV_DECAY = 1, SPU_ENV_SUSTAIN = 2, SPU_ENV_RELEASE = 3 };

struct SweepEnv {
    int16_t level;
    uint32_t counter;
};

struct SpuVoice {
    int32_t active;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    // [0..2]: samples 25..27 of the previous block (prev); [3..30]: the 28 samples of the current block.
    int16_t samples[31];
    int32_t sample_idx;
    uint32_t phase;
    int16_t hist1, hist2;
    uint8_t flags;
    uint16_t env;
    int32_t env_counter;
    uint8_t env_phase;
};

struct SpuCore {
    uint16_t regs[256];
    uint32_t transfer_addr;
    uint8_t irq_flag;
    uint32_t kon_latch, koff_latch, endx_latch;
    uint32_t key_on_count;
    SpuVoice voices[SPU_VOICES];
    SweepEnv sweep_main[2];
    SweepEnv sweep_voice[SPU_VOICES][2];
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    uint32_t capture_pos;
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak;
    // CD audio input ring
    uint32_t cd_frame_count, cd_write_pos, cd_read_pos;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
};

extern SpuCore g_spu;
extern uint8_t g_spu_ram[SPU_RAM_BYTES];
extern int16_t g_spu_cd_ring[SPU_CD_RING_FRAMES * 2];

// Interrupt test on n bytes at byte address a; raises interrupt 9 on a match of the interrupt address.
void spu_irq_check_slow(uint32_t a, uint32_t n);
static inline void spu_irq_check(uint32_t a, uint32_t n)
{
    if (g_spu.regs[SPU_CTRL] & 0x40)
        spu_irq_check_slow(a, n);
}

void spu_event_record(uint8_t kind, uint32_t voice, uint32_t value);

// Key-on and key-off of the voices whose bits are set in mask (bits 0 to 23).
void spu_key_on(uint32_t mask);
void spu_key_off(uint32_t mask);

static inline int16_t spu_clamp16(int32_t v)
{
    return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

static inline uint16_t spu_ram_read16(uint32_t a)
{
    return uint16_t(g_spu_ram[a] | (g_spu_ram[a + 1] << 8));
}

// Sound RAM's 4 KiB pages written since spu_ram_written_take: every store to g_spu_ram notes its page.
extern uint32_t g_spu_ram_written[SPU_RAM_BYTES / 4096 / 32];

static inline void spu_ram_note(uint32_t a)
{
    g_spu_ram_written[(a >> 17) & 3] |= 1u << ((a >> 12) & 31);
}

// Notes the pages of bytes [a, a + n) (inside sound RAM).
void spu_ram_note_range(uint32_t a, uint32_t n);

static inline void spu_ram_write16(uint32_t a, uint16_t v)
{
    spu_ram_note(a);
    g_spu_ram[a] = uint8_t(v);
    g_spu_ram[a + 1] = uint8_t(v >> 8);
}

// A volume register's current value: the sweep level in sweep mode (bit 15), else the register x 2.
static inline int32_t spu_volume_of(uint16_t reg, const SweepEnv &sweep)
{
    return (reg & 0x8000) ? sweep.level : int16_t(uint16_t(reg << 1));
}
