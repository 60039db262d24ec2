// tools/gpu_replay/replay.h — replays a text list of GPU port words on a powered-on GPU and writes the
// VRAM and the displayed area as PNG images.
//
// Input: one hexadecimal word a line ("0x" optional) for GP0; a "gp1:" prefix sends the word to GP1;
// "#" starts a comment; blank lines are skipped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct GpuReplayWord {
    uint32_t word;
    bool     gp1;
};

// Parses the whole text; on a bad line fills error ("line N: ...") and returns -1.
int gpu_replay_parse(const char *text, std::vector<GpuReplayWord> *out, char *error, size_t error_size);

// Powers the GPU on with a renderer backend (0 software, 1 OpenGL: its context must be up) at the given
// internal scale and feeds the words.
void gpu_replay_run(const std::vector<GpuReplayWord> &words, int32_t scale, int32_t backend = 0);

// The whole VRAM (1024 x 512) and the displayed area as 0xFFRRGGBB pixels.
void gpu_replay_vram_image(std::vector<uint32_t> *pixels);
void gpu_replay_display_image(std::vector<uint32_t> *pixels, int32_t *width, int32_t *height);

// Writes 0xFFRRGGBB pixels as an RGB PNG; returns 0 or -1 with a message in error.
int gpu_replay_write_png(const char *path, const std::vector<uint32_t> &pixels, int32_t width, int32_t height,
                         char *error, size_t error_size);
