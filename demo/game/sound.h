/* sound.h: the SPU: the sample bank in sound RAM, the engine voice, effects, reverb, and the CD
 * audio input that carries the music. */
#ifndef VD_SOUND_H
#define VD_SOUND_H
#include <stdint.h>

int snd_init(void);
/* Uploads a checked sound bank to sound RAM. 0 or -1. */
int snd_load_bank(const void *file, uint32_t size);
/* The engine voice: on with rpm 0..4096 and throttle 0..255, or off (rpm < 0). */
void snd_engine(int32_t rpm, int32_t throttle);
/* The skid voice: loudness 0..255 (0 stops it). */
void snd_skid(int32_t amount);
/* A one-shot effect at a pitch (0x1000 = the sample's own rate). */
void snd_play(int sample, uint32_t pitch, int32_t volume);
/* Music volume through the CD input, 0..0x7FFF. */
void snd_music_volume(int32_t volume);
/* Keys every voice off. */
void snd_silence(void);

#endif
