// media/spu.h — the SPU's CD audio input.
#pragma once
#include <cstdint>

// Appends `count` interleaved 16-bit stereo frames at 44100 Hz to the CD input ring.
void spu_cd_audio_push(const int16_t *frames, int count);
// Empties the CD input ring.
void spu_cd_audio_reset(void);
