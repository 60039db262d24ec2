// Host-shell test program: sets up the display, plays a looping square-wave tone on SPU voice 0, then
// draws one frame of the shared scene per vblank into alternating buffers and shows it, moving a marker
// with the d-pad of the pad in port 1 (read through the serial port). It polls the interrupt status for
// vblank (interrupts stay disabled) and never ends; the result block counts frames.
#include "ktest.h"
#include "sio_exchange.h"
#include "host_scene.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))

#define GP0 REG32(0x1F801810u)
#define GP1 REG32(0x1F801814u)
#define SPU_VOICE0 0x1F801C00u
#define SPU_MAIN_VOL_L REG16(0x1F801D80u)
#define SPU_MAIN_VOL_R REG16(0x1F801D82u)
#define SPU_KEY_ON_LO REG16(0x1F801D88u)
#define SPU_TRANSFER_ADDR REG16(0x1F801DA6u)
#define SPU_FIFO REG16(0x1F801DA8u)
#define SPU_CNT REG16(0x1F801DAAu)
#define SPU_TRANSFER_CTRL REG16(0x1F801DACu)
#define SPU_STAT REG16(0x1F801DAEu)

// The buttons of the pad in port 1, active low (0xFFFF when none answers).
static uint16_t read_pad(void)
{
    JOY_MODE = 0x000Du;
    JOY_BAUD = 0x0088u;
    JOY_CTRL = 0x1003u;  // TX on, select port 1, acknowledge interrupts on
    for (volatile int spin = 0; spin < 100; ++spin) {
    }
    sio_exchange(0x01u, 1);
    const uint8_t id = sio_exchange(0x42u, 1);
    sio_exchange(0x00u, 1);
    const uint8_t lo = sio_exchange(0x00u, 1);
    const uint8_t hi = sio_exchange(0x00u, 0);
    JOY_CTRL = 0;
    I_STAT = ~0x80u;
    if (id == 0xFFu)
        return 0xFFFFu;
    return (uint16_t)(lo | (hi << 8));
}

static void spu_tone(void)
{
    // One ADPCM block, looping on itself: 14 samples high, 14 low (shift 0, filter 0).
    static const uint8_t block[16] = {0x00, 0x07, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
                                      0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
    SPU_CNT = 0x8000u;  // on, muted, no transfer
    SPU_TRANSFER_CTRL = 0x0004u;
    SPU_TRANSFER_ADDR = 0x1000u >> 3;
    for (int i = 0; i < 16; i += 2)
        SPU_FIFO = (uint16_t)(block[i] | (block[i + 1] << 8));
    SPU_CNT = 0x8010u;  // manual write
    for (int spin = 0; spin < 100000 && (SPU_STAT & 0x0400u); ++spin) {
    }
    SPU_CNT = 0xC000u;  // on, unmuted
    REG16(SPU_VOICE0 + 0x0) = 0x3FFFu;           // volume left
    REG16(SPU_VOICE0 + 0x2) = 0x3FFFu;           // volume right
    REG16(SPU_VOICE0 + 0x4) = 0x0800u;           // pitch: 22,050 Hz
    REG16(SPU_VOICE0 + 0x6) = 0x1000u >> 3;      // start address
    REG16(SPU_VOICE0 + 0x8) = 0x000Fu;           // fastest attack, sustain level full
    REG16(SPU_VOICE0 + 0xA) = 0x0000u;
    REG16(SPU_VOICE0 + 0xE) = 0x1000u >> 3;      // repeat address
    SPU_MAIN_VOL_L = 0x3FFFu;
    SPU_MAIN_VOL_R = 0x3FFFu;
    SPU_KEY_ON_LO = 0x0001u;
}

int main(void)
{
    uint32_t words[HOST_SCENE_MAX_WORDS];
    ktest_begin();
    host_scene_gp1_init(words);
    for (int i = 0; i < HOST_SCENE_GP1_INIT_COUNT; ++i)
        GP1 = words[i];
    spu_tone();
    I_STAT = ~1u;
    uint32_t marker_x = HOST_SCENE_MARKER_X0;
    for (uint32_t k = 0;; ++k) {
        const uint16_t buttons = read_pad();
        if (!(buttons & 0x0020u) && marker_x + HOST_SCENE_MARKER_STEP <= HOST_SCENE_MARKER_MAX)
            marker_x += HOST_SCENE_MARKER_STEP;  // right
        if (!(buttons & 0x0080u) && marker_x >= HOST_SCENE_MARKER_STEP)
            marker_x -= HOST_SCENE_MARKER_STEP;  // left
        const int n = host_scene_gp0(k, marker_x, words);
        for (int i = 0; i < n; ++i)
            GP0 = words[i];
        GP1 = host_scene_flip(k);
        KTEST_BLOCK->results[0] = k + 1;
        KTEST_BLOCK->results[1] = buttons;
        KTEST_BLOCK->results[2] = marker_x;
        KTEST_BLOCK->result_count = 3;
        // Poll now and then: every status read brings the devices up to date.
        while (!(I_STAT & 1u)) {
            for (volatile int spin = 0; spin < 64; ++spin) {
            }
        }
        I_STAT = ~1u;
    }
    return ktest_end();
}
