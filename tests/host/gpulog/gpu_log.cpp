// Linked into a copy of the executable: every word written to the GPU's two ports, in order, goes to the file
// named by KORVALITH_GPU_LOG (8 bytes each: the word, then 1 for GP1 or 0 for GP0, little-endian), until the
// vblank callback of the frame named by KORVALITH_GPU_LOG_FRAMES starts (the frame a --frames run ends on and
// takes its screenshot of). The test replays the words on the GPU alone and compares the picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void real_gpu_write_gp0(uint32_t word) __asm__("__real__Z13gpu_write_gp0j");
void real_gpu_write_gp1(uint32_t word) __asm__("__real__Z13gpu_write_gp1j");
void real_gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address)
    __asm__("__real__Z19gpu_write_gp0_blockPKjjj");
void real_sdl_vblank_present(void) __asm__("__real__Z18sdl_vblank_presentv");
void wrap_gpu_write_gp0(uint32_t word) __asm__("__wrap__Z13gpu_write_gp0j");
void wrap_gpu_write_gp1(uint32_t word) __asm__("__wrap__Z13gpu_write_gp1j");
void wrap_gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address)
    __asm__("__wrap__Z19gpu_write_gp0_blockPKjjj");
void wrap_sdl_vblank_present(void) __asm__("__wrap__Z18sdl_vblank_presentv");

namespace {

FILE *s_log = nullptr;
bool s_opened = false;
uint64_t s_frames = 0, s_last = 0;
int s_depth = 0;  // words the GPU writes to its own port from inside a write are not the guest's

FILE *log_file()
{
    if (!s_opened) {
        s_opened = true;
        const char *path = std::getenv("KORVALITH_GPU_LOG");
        const char *frames = std::getenv("KORVALITH_GPU_LOG_FRAMES");
        s_last = frames ? std::strtoull(frames, nullptr, 10) : 0;
        s_log = path ? std::fopen(path, "wb") : nullptr;
    }
    return s_log;
}

void note(uint32_t word, uint32_t gp1)
{
    if (FILE *f = log_file()) {
        const uint32_t pair[2] = {word, gp1};
        std::fwrite(pair, sizeof pair, 1, f);
    }
}

}  // namespace

void wrap_gpu_write_gp0(uint32_t word)
{
    if (!s_depth)
        note(word, 0);
    ++s_depth;
    real_gpu_write_gp0(word);
    --s_depth;
}

// A block is GP0 words in order: each is logged as a single write would be.
void wrap_gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address)
{
    if (!s_depth)
        for (uint32_t i = 0; i < count; ++i)
            note(words[i], 0);
    ++s_depth;
    real_gpu_write_gp0_block(words, count, first_address);
    --s_depth;
}

void wrap_gpu_write_gp1(uint32_t word)
{
    if (!s_depth)
        note(word, 1);
    ++s_depth;
    real_gpu_write_gp1(word);
    --s_depth;
}

void wrap_sdl_vblank_present(void)
{
    if (++s_frames == s_last && log_file()) {
        std::fclose(s_log);
        s_log = nullptr;
    }
    real_sdl_vblank_present();
}
