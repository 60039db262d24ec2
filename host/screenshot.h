// host/screenshot.h — screenshot requests (by path, from any thread) served by the next present, and PNG
// files of the host's own writer.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/png_writer.h"

// Queues a screenshot of the next presented frame; 0 for a null or empty path and with the Vulkan
// backend active, else 1. A newer request replaces one not yet taken. Headless runs serve requests from
// the frame they build on the CPU.
int present_shot_request(const char *path);
// For a presenter that encodes its own image: takes the pending path (cut to size - 1); 1 when one was
// pending.
int present_shot_take(char *buffer, int size);
// Stores the result (0 or 1) and then advances the completion sequence.
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_ok(void);
int present_shot_pending(void);

// The same as a file at `path`, written through a temporary file and renamed over it when whole; 1 on
// success.
int png_write_channels_file(const char *path, const uint8_t *pixels, int width, int height, int channels);
// Writes 0xAARRGGBB pixels (alpha dropped) to a PNG file; 1 on success.
int png_write_argb_file(const char *path, const uint32_t *pixels, int width, int height, int stride_pixels);
// Serves a pending request from a CPU frame of 0xAARRGGBB pixels; nothing when none is pending.
void present_shot_serve_argb(const uint32_t *pixels, int width, int height, int stride_pixels);
