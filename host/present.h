// host/present.h — the last step of every presented vblank: the GPU's display area becomes a window image.
// OpenGL and Vulkan present VRAM themselves; otherwise the host builds a 32-bit frame on the CPU (from 15-
// or 24-bit VRAM, or rendered by the software backend at a higher scale or as a wide surface), optionally
// smooths or blends it, and shows it through an SDL renderer with letterboxing, the on-screen display and
// screenshots. Also the present and load-transition rings, the widescreen projection refresh, fullscreen
// switching and the internal-resolution helpers. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct GpuDisplayInfo;

namespace sdl3 {
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
}

extern sdl3::SDL_Window *sdl_window;
extern sdl3::SDL_Renderer *sdl_renderer;
extern sdl3::SDL_Texture *sdl_texture;
extern int sdl_texture_width;
extern int sdl_texture_height;
extern uint32_t *sdl_pixel_buf;
extern size_t sdl_pixel_buf_capacity;  // pixels
extern int g_logical_w, g_logical_h;
// The software presenter's logical size for a scale at the display aspect: 480 lines a scale step, or
// the lines the width holds at that aspect when fewer (853 x 479 at 16:9), so that the picture fills a
// window of that shape with no fraction of a pixel left to the letterbox.
void present_set_logical(int scale);
extern bool s_force_present_after_load;
extern bool s_disabled_frame_presented;
extern uint32_t g_present_slow_count;

// Present path codes of the present ring.
enum PresentPath : uint8_t { PRESENT_BLANK = 0, PRESENT_NATIVE43 = 1, PRESENT_WIDE = 2, PRESENT_CANONICAL = 3 };

struct PresentRingRecord {
    uint32_t ws_frame;
    uint16_t width;
    uint16_t out_height;
    uint16_t present_width;
    uint16_t nw_offset;
    uint8_t path;
    uint8_t fallback;
    uint8_t ws_game_mode;
    uint8_t ws_native43;
    int32_t frames_since_tag;
    uint16_t ws_counter_a;
    uint16_t ws_counter_b;
    uint8_t ws_flag;
};

struct LoadTransitionRecord {
    uint32_t frame;
    uint32_t ms;
    uint16_t load_run;
    uint8_t cd_reading;
    uint8_t loading;
    uint8_t turbo;
    uint8_t unused[3];
};

// Outcome of one present step.
struct PresentResult {
    bool presented;  // an image (or the one black frame of a disabled display) reached a presenter
    bool held;       // a 24-bit upload hold kept the frame back
};

// The present step of the vblank (after pacing).
PresentResult host_present_frame(void);
// Builds this vblank's CPU frame without presenting it (headless runs): the frame a software present would
// show at scale 1, or at the backend scale when it renders higher; a native-wide frame with its side strips,
// as the window shows it. Returns the pixel count (0 when the display is off); the frame is left in *frame.
size_t host_build_cpu_frame(std::vector<uint32_t> *frame, int *width, int *height);

void depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, int width);
// Shows a 60 FPS smoothed image in place of the frame when allowed and enabled.
void smooth_60_present(uint32_t *pixels, int width, int height, bool allowed);
void smooth_60_reset(void);
int ensure_sdl_pixel_buf_capacity(size_t pixels);
int ensure_sdl_present_texture(int width, int height);
int ensure_sw_sdl_present(void);

void present_ring_commit(uint8_t path, uint32_t width, uint32_t out_height, uint32_t present_width);
uint64_t present_ring_total(void);
int present_ring_get(uint64_t seq, PresentRingRecord *out);
void load_transition_note(bool cd_reading, bool loading, bool turbo, uint32_t load_run);
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, LoadTransitionRecord *out);

void refresh_widescreen_projection(void);
// kind 0 windowed, 1 desktop fullscreen, 2 exclusive; 0, or -1 on failure (also for a null window or a
// kind above 2). The windowed geometry is remembered and restored.
int32_t psx_window_fullscreen_set(sdl3::SDL_Window *window, uint32_t kind);
int psx_window_fullscreen_state(void);

// Internal-resolution lines for a supersampling scale (the first standard height that needs that scale).
int32_t psx_ir_from_supersampling(int32_t scale, int32_t reference_lines);
int32_t internal_resolution_for_launcher(void);
// The window's display height in pixels (primary display without a window); 0 when unknown.
int32_t psx_sdl_display_pixel_height(sdl3::SDL_Window *window);
void configure_core_gl_context_attributes(void);

// The last source and destination of the software present, for re-presenting it in pause loops.
bool present_hold_rects(float src[4], float dst[4]);
// Drops the presenter objects (shutdown).
void present_shutdown(void);
// Back to the state at process start (tests and the per-boot reset).
void present_reset(void);
