// gpu_replay — feeds a text list of GP0/GP1 words to the GPU and writes the VRAM and the displayed area
// as PNG images, drawn by the software rasteriser or by the OpenGL renderer (read back at 1x).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gpu/gpu_render.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tools/gpu_replay/replay.h"

namespace {
void usage(void) {
    std::fprintf(stderr,
                 "usage: gpu_replay [--scale N] [--renderer software|opengl] COMMANDS.txt VRAM.png DISPLAY.png\n"
                 "  COMMANDS.txt: one hexadecimal word a line for GP0, \"gp1:\" before a GP1 word, # comments\n"
                 "  opengl: a hidden window of SDL's video driver (the offscreen one when none is set)\n");
}

// The OpenGL renderer on a hidden window; false with a message when it cannot start.
bool open_gl(int32_t scale) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "gpu_replay: SDL video: %s\n", sdl3::SDL_GetError());
        return false;
    }
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_Window *window =
        sdl3::SDL_CreateWindow("gpu_replay", 640, 480, sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_HIDDEN);
    if (!window) {
        std::fprintf(stderr, "gpu_replay: no window: %s\n", sdl3::SDL_GetError());
        return false;
    }
    gr_set_backend(1);
    gr_set_scale(scale);
    if (!gl_renderer_init_context(window)) {
        std::fprintf(stderr, "gpu_replay: the OpenGL renderer did not start\n");
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char **argv) {
    int32_t     scale = 1, backend = 0;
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
        } else if (std::strcmp(argv[i], "--renderer") == 0 && i + 1 < argc) {
            const char *r = argv[++i];
            if (std::strcmp(r, "software") == 0) {
                backend = 0;
            } else if (std::strcmp(r, "opengl") == 0) {
                backend = 1;
            } else {
                std::fprintf(stderr, "gpu_replay: --renderer takes software or opengl, not \"%s\"\n", r);
                return 2;
            }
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
    if (backend == 1 && !open_gl(scale)) return 1;
    gpu_replay_run(words, scale, backend);
    std::vector<uint32_t> vram, display;
    int32_t               w = 0, h = 0;
    gpu_replay_vram_image(&vram);
    gpu_replay_display_image(&display, &w, &h);
    if (backend == 1) gl_renderer_shutdown();
    if (gpu_replay_write_png(paths[1], vram, 1024, 512, error, sizeof error) != 0 ||
        gpu_replay_write_png(paths[2], display, w, h, error, sizeof error) != 0) {
        std::fprintf(stderr, "gpu_replay: %s\n", error);
        return 1;
    }
    std::printf("gpu_replay: %zu words, display %d x %d\n", words.size(), w, h);
    return 0;
}
