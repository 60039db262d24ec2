// host/wav_capture.h — the run's sound as a WAV file: the SPU's mixed output (44,100 Hz, 16-bit stereo),
// taken where the mixer hands it on, so headless runs at any speed capture all of it.
#pragma once
#include <cstddef>
#include <cstdint>

// Starts the capture in a temporary file beside the path (a symbolic link at the path is refused) and
// writes a header; 0, or -1 with a message.
int host_wav_capture_open(const char *path, char *error, size_t error_size);
bool host_wav_capture_active(void);
// Appends interleaved stereo frames (left, right).
void host_wav_capture_write(const int16_t *frames, int count);
// Completes the header's sizes and renames the whole file over the path; 0, or -1 when a write failed
// (the path then keeps what it held).
int host_wav_capture_close(void);
uint64_t host_wav_capture_frames(void);
