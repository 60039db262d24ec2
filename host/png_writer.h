// host/png_writer.h — the one PNG writer of the program: screenshots, and texture dumps (which link it
// without the rest of the host).
#pragma once
#include <cstdint>
#include <cstdio>

// Writes a PNG of 3 (RGB) or 4 (RGBA) channels, rows of width * channels bytes, top row first; 1 when no
// stream error occurred. Nothing is written when the image cannot be built.
int png_write_channels(FILE *file, const uint8_t *pixels, int width, int height, int channels);
