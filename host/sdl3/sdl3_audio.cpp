// host/sdl3/sdl3_audio.cpp — SDL3-shaped audio streams over an SDL2 audio device: the stream is a byte
// queue in its input format; SDL2 converts that format to the hardware's.
#include "host/sdl3/sdl3_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace sdl3 {

// Shared by the threads that queue data and SDL2's device thread, which drains it in
// device_callback. The lock covers the ring fields; the format, callback and userdata are set
// before the device opens and do not change afterwards. The queued bytes run from head for size
// bytes and may wrap past the end of the buffer.
struct SDL_AudioStream {
    std::recursive_mutex lock;  // recursive: the callback runs under it and puts data back in
    ::SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    uint8_t silence = 0;
    SDL_AudioStreamCallback callback = nullptr;
    void *userdata = nullptr;
    // Queued bytes: a ring of capacity bytes starting at head.
    uint8_t *data = nullptr;
    // Stays 0 until the first data is queued, so code that takes a remainder by it must first know
    // that a buffer exists.
    size_t capacity = 0;
    size_t head = 0;
    size_t size = 0;
};

namespace {

// Makes room for need bytes in all, not need more bytes. The capacity doubles from 16384, so a
// need of 40000 allocates 65536. The caller holds the lock; when allocation fails, the old ring
// and its data are left as they were.
bool reserve(SDL_AudioStream *s, size_t need)
{
    if (need <= s->capacity)
        return true;
    size_t next = s->capacity ? s->capacity : 16384;
    while (next < need)
        next *= 2;
    uint8_t *p = new (std::nothrow) uint8_t[next];
    if (!p)
        return false;
    // Copies in queue order so that the oldest byte lands at index 0. A plain block copy would
    // keep the old wrap point, which is wrong for the new capacity.
    for (size_t i = 0; i < s->size; ++i)
        p[i] = s->data[(s->head + i) % s->capacity];
    delete[] s->data;
    s->data = p;
    s->capacity = next;
    s->head = 0;
    return true;
}

// The caller holds the lock and asks for no more than size bytes. The copy splits at the end of
// the buffer: with capacity 16384, head 16000 and n 1000, it copies 384 bytes, then 616 from the
// start, and head becomes 616.
void take(SDL_AudioStream *s, uint8_t *out, size_t n)
{
    const size_t first = std::min(n, s->capacity - s->head);
    std::memcpy(out, s->data + s->head, first);
    std::memcpy(out + first, s->data, n - first);
    s->head = (s->head + n) % s->capacity;
    s->size -= n;
}

void SDLCALL device_callback(void *userdata, Uint8 *out, int len)
{
    auto *s = static_cast<SDL_AudioStream *>(userdata);
    std::lock_guard<std::recursive_mutex> guard(s->lock);
    if (s->callback) {
        // The callback is told the shortfall: a device request of 4096 bytes with 1000 queued asks
        // for 3096 more. It runs even when the shortfall is 0.
        const int queued = int(std::min<size_t>(s->size, size_t(len)));
        s->callback(s->userdata, s, len - queued, len);
    }
    // Size is read again here because the callback may have queued data since the shortfall was
    // worked out.
    const size_t n = std::min(s->size, size_t(len));
    if (n)
        take(s, out, n);
    // SDL2 expects the callback to fill the whole buffer, so an underrun is padded with the
    // silence value of the format.
    if (n < size_t(len))
        std::memset(out + n, s->silence, size_t(len) - n);
}

::SDL_AudioFormat sdl2_format(SDL_AudioFormat f)
{
    switch (f) {
    case SDL_AUDIO_U8: return AUDIO_U8;
    case SDL_AUDIO_S8: return AUDIO_S8;
    case SDL_AUDIO_S16LE: return AUDIO_S16LSB;
    case SDL_AUDIO_S32LE: return AUDIO_S32LSB;
    case SDL_AUDIO_F32LE: return AUDIO_F32LSB;
    // 0 marks a format with no SDL2 counterpart here, and the open call rejects it.
    default: return 0;
    }
}

} // namespace

SDL_AudioStream *SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid, const SDL_AudioSpec *spec,
                                           SDL_AudioStreamCallback callback, void *userdata)
{
    if (!spec || devid != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK) {
        ::SDL_SetError(spec ? "only the default playback device can be opened" : "no audio spec");
        return nullptr;
    }
    const ::SDL_AudioFormat format = sdl2_format(spec->format);
    if (!format || spec->channels < 1 || spec->channels > 8 || spec->freq <= 0) {
        ::SDL_SetError("unsupported audio spec");
        return nullptr;
    }
    auto *s = new (std::nothrow) SDL_AudioStream;
    if (!s) {
        ::SDL_OutOfMemory();
        return nullptr;
    }
    s->spec = *spec;
    s->callback = callback;
    s->userdata = userdata;
    ::SDL_AudioSpec want{};
    want.freq = spec->freq;
    want.format = format;
    want.channels = Uint8(spec->channels);
    // Counted in sample frames: 1024 frames of 16-bit stereo are 4096 bytes for each device
    // request.
    want.samples = 1024;
    want.callback = device_callback;
    want.userdata = s;
    ::SDL_AudioSpec have{};
    // No allowed changes: SDL2 converts from this format to whatever the hardware takes.
    s->device = ::SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!s->device) {
        delete s;
        return nullptr;
    }
    // SDL2 opens the device paused and does not run the callback until it is resumed, so this
    // value is in place before its first use.
    s->silence = have.silence;
    return s;
}

SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream *stream)
{
    return stream ? stream->device : 0;
}

bool SDL_GetAudioStreamFormat(SDL_AudioStream *stream, SDL_AudioSpec *src_spec, SDL_AudioSpec *dst_spec)
{
    if (!stream)
        return false;
    // Both ends report the input format, because the conversion to the hardware's format happens
    // inside SDL2, out of the stream's sight.
    if (src_spec)
        *src_spec = stream->spec;
    if (dst_spec)
        *dst_spec = stream->spec;
    return true;
}

bool SDL_ResumeAudioStreamDevice(SDL_AudioStream *stream)
{
    if (!stream)
        return false;
    ::SDL_PauseAudioDevice(stream->device, 0);
    return true;
}

bool SDL_PauseAudioStreamDevice(SDL_AudioStream *stream)
{
    if (!stream)
        return false;
    ::SDL_PauseAudioDevice(stream->device, 1);
    return true;
}

void SDL_DestroyAudioStream(SDL_AudioStream *stream)
{
    if (!stream)
        return;
    // Closing waits for the device thread, which takes the stream lock: never close while holding it.
    ::SDL_CloseAudioDevice(stream->device);
    // With the device closed no callback can still be using the ring, so it is freed without the
    // lock.
    delete[] stream->data;
    delete stream;
}

bool SDL_ClearAudioStream(SDL_AudioStream *stream)
{
    if (!stream)
        return false;
    std::lock_guard<std::recursive_mutex> guard(stream->lock);
    // Forgets the queued bytes but keeps the buffer, so later puts need not allocate again.
    stream->head = stream->size = 0;
    return true;
}

int SDL_GetAudioStreamQueued(SDL_AudioStream *stream)
{
    if (!stream)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(stream->lock);
    // Capped so that a huge queue cannot turn negative in the cast and look like the -1 error
    // value.
    return int(std::min<size_t>(stream->size, 0x7FFFFFFF));
}

bool SDL_PutAudioStreamData(SDL_AudioStream *stream, const void *buf, int len)
{
    if (!stream || (!buf && len > 0) || len < 0)
        return false;
    std::lock_guard<std::recursive_mutex> guard(stream->lock);
    // Must come before the tail is computed, since growing moves head to 0 and changes the
    // capacity. On failure nothing has been queued.
    if (!reserve(stream, stream->size + size_t(len)))
        return false;
    const uint8_t *src = static_cast<const uint8_t *>(buf);
    size_t tail = (stream->head + stream->size) % stream->capacity;
    // Takes at most two passes, as the space was reserved: with capacity 16384, tail 16000 and len
    // 1000, it writes 384 bytes at the end and 616 at the start.
    for (size_t done = 0; done < size_t(len);) {
        const size_t run = std::min(size_t(len) - done, stream->capacity - tail);
        std::memcpy(stream->data + tail, src + done, run);
        done += run;
        tail = (tail + run) % stream->capacity;
    }
    stream->size += size_t(len);
    return true;
}

bool SDL_LockAudioStream(SDL_AudioStream *stream)
{
    if (!stream)
        return false;
    // Holds off the device thread until the matching unlock, so keep the span short or the sound
    // may stall. The same thread can still call the other stream functions, and it must be the one
    // that unlocks.
    stream->lock.lock();
    return true;
}

bool SDL_UnlockAudioStream(SDL_AudioStream *stream)
{
    if (!stream)
        return false;
    stream->lock.unlock();
    return true;
}

} // namespace sdl3
