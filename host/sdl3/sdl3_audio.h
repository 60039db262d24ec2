// host/sdl3/sdl3_audio.h — SDL3-shaped audio streams over SDL2. A stream opened on a device is bound to it:
// the device pulls from the stream, calling the stream's callback (under the stream's lock) when it needs
// more data; format conversion to the hardware happens behind the stream.
#pragma once
#include "host/sdl3/sdl3_layer.h"

#include <cstdint>

namespace sdl3 {

using SDL_AudioDeviceID = uint32_t;

enum SDL_AudioFormat : uint32_t {
    SDL_AUDIO_UNKNOWN = 0x0000u,
    SDL_AUDIO_U8 = 0x0008u,
    SDL_AUDIO_S8 = 0x8008u,
    SDL_AUDIO_S16LE = 0x8010u,
    SDL_AUDIO_S32LE = 0x8020u,
    SDL_AUDIO_F32LE = 0x8120u,
};

struct SDL_AudioSpec {
    SDL_AudioFormat format;
    int channels;
    int freq;
};

struct SDL_AudioStream;

// Called when the device wants more data: additional_amount bytes are needed now, total_amount is what
// the device asked for in all.
using SDL_AudioStreamCallback = void (*)(void *userdata, SDL_AudioStream *stream, int additional_amount,
                                         int total_amount);

constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;

// Opens the device (paused) with a stream whose input format is spec; null on failure.
SDL_AudioStream *SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid, const SDL_AudioSpec *spec,
                                           SDL_AudioStreamCallback callback, void *userdata);
SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream *stream);
bool SDL_GetAudioStreamFormat(SDL_AudioStream *stream, SDL_AudioSpec *src_spec, SDL_AudioSpec *dst_spec);
bool SDL_ResumeAudioStreamDevice(SDL_AudioStream *stream);
bool SDL_PauseAudioStreamDevice(SDL_AudioStream *stream);
// Closes the device and frees the stream.
void SDL_DestroyAudioStream(SDL_AudioStream *stream);
bool SDL_ClearAudioStream(SDL_AudioStream *stream);
// Bytes queued in the stream, -1 on error.
int  SDL_GetAudioStreamQueued(SDL_AudioStream *stream);
bool SDL_PutAudioStreamData(SDL_AudioStream *stream, const void *buf, int len);
bool SDL_LockAudioStream(SDL_AudioStream *stream);
bool SDL_UnlockAudioStream(SDL_AudioStream *stream);

} // namespace sdl3
