// media/spu.h — the SPU, as the guest machine core calls it.
#pragma once
#include <cstdint>

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint32_t spu_ctrl_read(void);
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);

// The SPU's CD audio input, fed by the CD-ROM drive.
// Appends `count` interleaved 16-bit stereo frames at 44100 Hz to the CD input ring.
void spu_cd_audio_push(const int16_t *frames, int count);
// Empties the CD input ring.
void spu_cd_audio_reset(void);
