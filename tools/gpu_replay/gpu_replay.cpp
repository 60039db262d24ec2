// gpu_replay — feeds a text list of GP0/GP1 words to the GPU and writes the VRAM and the displayed area
// as PNG images.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/gpu_replay/replay.h"

namespace {
void usage(void) {
    std::fprintf(stderr,
                 "usage: gpu_replay [--scale N] COMMANDS.txt VRAM.png DISPLAY.png\n"
                 "  COMMANDS.txt: one hexadecimal word a line for GP0, \"gp1:\" before a GP1 word, # comments\n");
}
}  // namespace

int main(int argc, char **argv) {
    int32_t     scale = 1;
    const char *paths[3] = {nullptr, nullptr, nullptr};
    int         n = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v < 1 || v > 4) {
                std::fprintf(stderr, "gpu_replay: --scale takes 1 to 4, not \"%s\"\n", argv[i]);
                return 2;
            }
            scale = int32_t(v);
        } else if (n < 3) {
            paths[n++] = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (n != 3) {
        usage();
        return 2;
    }
    std::ifstream in(paths[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gpu_replay: cannot open %s\n", paths[0]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<GpuReplayWord> words;
    char                       error[512];
    if (gpu_replay_parse(text.str().c_str(), &words, error, sizeof error) != 0) {
        std::fprintf(stderr, "gpu_replay: %s: %s\n", paths[0], error);
        return 1;
    }
    gpu_replay_run(words, scale);
    std::vector<uint32_t> vram, display;
    int32_t               w = 0, h = 0;
    gpu_replay_vram_image(&vram);
    gpu_replay_display_image(&display, &w, &h);
    if (gpu_replay_write_png(paths[1], vram, 1024, 512, error, sizeof error) != 0 ||
        gpu_replay_write_png(paths[2], display, w, h, error, sizeof error) != 0) {
        std::fprintf(stderr, "gpu_replay: %s\n", error);
        return 1;
    }
    std::printf("gpu_replay: %zu words, display %d x %d\n", words.size(), w, h);
    return 0;
}
