// tests/render_gl/fakes/gl_host_env.h — doubles of what the OpenGL renderer takes from the host shell and
// the mod runtime (overlay images, the vsync cadence, the dynamic-resolution hook-up, texture banks), with
// the controls tests steer them by. Screenshots go through the host's own request slot and PNG writer.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

namespace sdl3 {
struct SDL_Window;
}

namespace glfake {

struct Image {
    std::vector<uint32_t> pixels;  // B, G, R, A bytes
    int                   w = 0, h = 0;
};

extern Image osd, volume, rewind, savestate_menu;
extern float rewind_slide;
extern bool  osd_needs_present;
extern bool  vsync_owns_cadence;
extern int   osd_present_done_calls;
extern bool  dynres_enabled;
extern int   dynres_controller_installs;
extern std::map<uint32_t, std::vector<uint16_t>> banks;  // id -> pixels
extern std::map<uint32_t, std::pair<int, int>>   bank_sizes;
extern int   bank_batchable;

void reset(void);

// A hidden window of w x h pixels with a GL 3.3 core context request; the video driver is the environment's
// (SDL_VIDEODRIVER), the offscreen one when none is set. Null when SDL has no video.
sdl3::SDL_Window *open_window(int w, int h);
void              close_window(sdl3::SDL_Window *window);

}  // namespace glfake
