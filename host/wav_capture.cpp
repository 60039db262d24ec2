// The run's sound as a WAV file.
#include "host/wav_capture.h"

#include "host/file_replace.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr uint32_t k_rate = 44100;
FileReplace s_replace;
uint64_t s_frames = 0;
bool s_failed = false;

void put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void header(uint8_t out[44], uint64_t frames)
{
    const uint64_t bytes = frames * 4;
    const uint32_t data = bytes > 0xFFFFFFFFull - 36 ? uint32_t(0xFFFFFFFFull - 36) : uint32_t(bytes);
    std::memcpy(out, "RIFF", 4);
    put32(out + 4, 36 + data);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    out[20] = 1;  // PCM
    out[21] = 0;
    out[22] = 2;  // channels
    out[23] = 0;
    put32(out + 24, k_rate);
    put32(out + 28, k_rate * 4);
    out[32] = 4;  // block align
    out[33] = 0;
    out[34] = 16;  // bits
    out[35] = 0;
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data);
}

}  // namespace

int host_wav_capture_open(const char *path, char *error, size_t error_size)
{
    host_wav_capture_close();
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        std::snprintf(error, error_size, "%s", std::strerror(ELOOP));
        return -1;
    }
    // The capture grows in a temporary file and takes the path only when closed whole.
    file_replace_remove_stale(path);
    if (file_replace_begin(&s_replace, path, error, error_size) != 0)
        return -1;
    s_frames = 0;
    s_failed = false;
    uint8_t h[44];
    header(h, 0);
    if (std::fwrite(h, 1, sizeof h, s_replace.file) != sizeof h) {
        std::snprintf(error, error_size, "%s", std::strerror(errno));
        file_replace_abandon(&s_replace);
        return -1;
    }
    return 0;
}

bool host_wav_capture_active(void) { return s_replace.file != nullptr; }

void host_wav_capture_write(const int16_t *frames, int count)
{
    FILE *file = s_replace.file;
    if (!file || count <= 0 || s_failed)
        return;
    // Samples as little-endian 16-bit words: on a little-endian host the frames as they stand.
    const size_t total = size_t(count) * 2;
    if constexpr (std::endian::native == std::endian::little) {
        if (std::fwrite(frames, 2, total, file) != total)
            s_failed = true;
    } else {
        uint8_t buf[4096];
        for (size_t done = 0; done < total && !s_failed;) {
            const size_t samples = std::min(total - done, sizeof buf / 2);
            for (size_t i = 0; i < samples; ++i) {
                const uint16_t v = uint16_t(frames[done + i]);
                buf[2 * i] = uint8_t(v);
                buf[2 * i + 1] = uint8_t(v >> 8);
            }
            if (std::fwrite(buf, 1, samples * 2, file) != samples * 2)
                s_failed = true;
            done += samples;
        }
    }
    s_frames += uint64_t(count);
}

int host_wav_capture_close(void)
{
    FILE *file = s_replace.file;
    if (!file)
        return 0;
    uint8_t h[44];
    header(h, s_frames);
    const bool ok = !s_failed && std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0 &&
                    std::fwrite(h, 1, sizeof h, file) == sizeof h;
    if (!ok) {
        file_replace_abandon(&s_replace);
        return -1;
    }
    return file_replace_commit(&s_replace, false, nullptr, 0);
}

uint64_t host_wav_capture_frames(void) { return s_frames; }

// The mixer's output tap: executables linked with the runtime wrap audio_trace_pcm (the link option is in
// korvalith_link_runtime), so tap 0, the SPU's mixed frames, also reaches the capture before the trace
// gets it.
extern "C" void __real__Z15audio_trace_pcmiPKsi(int tap, const int16_t *frames, int count);
extern "C" void __wrap__Z15audio_trace_pcmiPKsi(int tap, const int16_t *frames, int count)
{
    if (tap == 0 && s_replace.file)
        host_wav_capture_write(frames, count);
    __real__Z15audio_trace_pcmiPKsi(tap, frames, count);
}
