// media/psx_sdl_audio.cpp — the audio stream wrapper.
#include "media/psx_sdl_audio.h"

#include "host/sdl3/sdl3_audio.h"

#include <algorithm>

namespace {

// Keeps one playback stream and its callback in file-wide state and feeds the stream in one of two
// ways. With a callback, SDL runs the feed function, which has the callback fill pieces and puts
// them into the stream; without one, callers queue bytes themselves. A non-null stream pointer
// means open, and while it is null the other calls do nothing or report failure or zero. SDL opens
// the device paused, so nothing plays until resume is called.
sdl3::SDL_AudioStream *s_audio_stream = nullptr;
PsxAudioCallback s_audio_callback = nullptr;
void *s_audio_userdata = nullptr;

} // namespace

void psx_sdl3_audio_feed(void *, sdl3::SDL_AudioStream *stream, int additional, int)
{
    static uint8_t buffer[16384];
    while (s_audio_callback && additional > 0) {
        // A request for 40000 bytes goes out as 16384, 16384 and 7232.
        const int n = std::min(additional, int(sizeof buffer));
        s_audio_callback(s_audio_userdata, buffer, n);
        if (!sdl3::SDL_PutAudioStreamData(stream, buffer, n))
            break;
        additional -= n;
    }
}

uint32_t psx_sdl_audio_open(const PsxAudioSpec *desired, PsxAudioSpec *obtained)
{
    if (!desired || s_audio_stream)
        return 0;
    // Set before the stream exists, because the feed function reads both on the audio thread as
    // soon as SDL calls it; undone below if opening fails.
    s_audio_callback = desired->callback;
    s_audio_userdata = desired->userdata;
    const sdl3::SDL_AudioSpec spec{sdl3::SDL_AudioFormat(desired->format), desired->channels, desired->frequency};
    s_audio_stream = sdl3::SDL_OpenAudioDeviceStream(sdl3::SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                                     desired->callback ? psx_sdl3_audio_feed : nullptr, nullptr);
    if (!s_audio_stream) {
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    if (obtained) {
        *obtained = *desired;
    }
    return sdl3::SDL_GetAudioStreamDevice(s_audio_stream);
}

int psx_sdl_audio_resume(uint32_t)
{
    return s_audio_stream && sdl3::SDL_ResumeAudioStreamDevice(s_audio_stream) ? 0 : -1;
}

void psx_sdl_audio_close(uint32_t)
{
    // Destroying the stream also closes its device, so the callback is cleared only once the feed
    // can no longer run.
    if (s_audio_stream)
        sdl3::SDL_DestroyAudioStream(s_audio_stream);
    s_audio_stream = nullptr;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void)
{
    if (s_audio_stream)
        sdl3::SDL_ClearAudioStream(s_audio_stream);
}

uint32_t psx_sdl_audio_queued_size(void)
{
    if (!s_audio_stream)
        return 0;
    const int n = sdl3::SDL_GetAudioStreamQueued(s_audio_stream);
    // SDL reports failure as a negative count, which becomes 0 here.
    return n > 0 ? uint32_t(n) : 0;
}

int psx_sdl_audio_queue(uint32_t, const void *data, uint32_t bytes)
{
    // SDL takes the length as an int, so a larger count would turn negative.
    if (!s_audio_stream || bytes > 0x7FFFFFFFu)
        return -1;
    return sdl3::SDL_PutAudioStreamData(s_audio_stream, data, int(bytes)) ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t)
{
    if (s_audio_stream)
        sdl3::SDL_LockAudioStream(s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t)
{
    if (s_audio_stream)
        sdl3::SDL_UnlockAudioStream(s_audio_stream);
}
