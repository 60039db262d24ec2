// tests/render_gl/fakes/gl_host_env.h — doubles of what the OpenGL renderer takes from the host shell and
// the mod runtime (overlay images, the vsync cadence, the dynamic-resolution hook-up, texture banks) and the
// texture-replacement session, with the controls tests steer them by. Screenshots go through the host's own request slot and PNG writer.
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

// The HD texture session: while `hd_offer` is set every textured draw is offered `hd_image` (stride -1:
// width * 4).
struct HdImage {
    std::vector<uint8_t> rgba;
    int                  w = 0, h = 0, stride = -1;
    uint64_t             key = 0;
    int                  src_x = 0, src_y = 0, src_w = 0, src_h = 0, mode = 0;
};
extern bool    hd_offer;
extern HdImage hd_image;
extern int     hd_acquired, hd_released, hd_applied;
// Every textured draw the session is asked about, offered or not, and the first CLUT entry it saw in VRAM;
// the first destination pixel in VRAM when a copy ends.
extern int      hd_asked;
extern uint16_t hd_clut_seen, hd_copy_seen;

void reset(void);

// A hidden window of w x h pixels with a GL 3.3 core context request; the video driver is the environment's
// (SDL_VIDEODRIVER), the offscreen one when none is set. Null when SDL has no video.
sdl3::SDL_Window *open_window(int w, int h);
void              close_window(sdl3::SDL_Window *window);

}  // namespace glfake
