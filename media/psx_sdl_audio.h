// media/psx_sdl_audio.h — the program's one audio stream: a thin wrapper over the SDL3-shaped stream, with
// an optional pull callback run on the audio thread. The device arguments are ignored: there is one stream.
#pragma once
#include <cstdint>

using PsxAudioCallback = void (*)(void *userdata, uint8_t *buffer, int bytes);

struct PsxAudioSpec {
    int32_t frequency;
    uint32_t format;  // 0x8010: signed 16-bit little-endian
    uint8_t channels;
    uint16_t samples;  // informational
    PsxAudioCallback callback;  // null: push mode
    void *userdata;
};

// Opens the default playback device; the device id, or 0 on failure (also when a stream is open already).
uint32_t psx_sdl_audio_open(const PsxAudioSpec *desired, PsxAudioSpec *obtained);
int      psx_sdl_audio_resume(uint32_t device);
void     psx_sdl_audio_close(uint32_t device);
void     psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(void);
int      psx_sdl_audio_queue(uint32_t device, const void *data, uint32_t bytes);
void     psx_sdl_audio_lock(uint32_t device);
void     psx_sdl_audio_unlock(uint32_t device);

namespace sdl3 {
struct SDL_AudioStream;
}
// The stream callback: asks the pull callback for what the device wants, in pieces of at most 16 KiB.
void psx_sdl3_audio_feed(void *userdata, sdl3::SDL_AudioStream *stream, int additional, int total);
