// tests/render_gl/fakes/gl_host_env.cpp — doubles of the OpenGL renderer's host-side neighbours.
#include "tests/render_gl/fakes/gl_host_env.h"

#include <cstdlib>

#include "debug/latency_ring.h"
#include "host/dynres.h"
#include "host/frame_pacer.h"
#include "host/host_osd.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"
#include "mods/mod_texture_banks.h"
#include "render_passes/render_pass_mod.h"
#include "state/psx_rewind.h"
#include "state/savestate.h"
#include "texpacks/gpu_hd_textures.h"

// Mesa's driver leaks at exit, from a module it has unloaded by then (no frame to suppress by): leak
// checking is off in the programs that load it. This hook holds whatever ASAN_OPTIONS says, where a
// default option would not.
extern "C" int __lsan_is_turned_off(void) { return 1; }

namespace glfake {
Image osd, volume, rewind, savestate_menu;
float rewind_slide = 1.0f;
bool  osd_needs_present = false;
bool  vsync_owns_cadence = false;
int   osd_present_done_calls = 0;
bool  dynres_enabled = false;
int   dynres_controller_installs = 0;
// A bank needs an entry under the same id in both maps: the pixels decide whether it exists, and
// the size is looked up separately.
std::map<uint32_t, std::vector<uint16_t>> banks;
std::map<uint32_t, std::pair<int, int>>   bank_sizes;
int   bank_batchable = 0;
bool    hd_offer = false;
HdImage hd_image;
int     hd_acquired = 0, hd_released = 0, hd_applied = 0;
int      hd_asked = 0;
uint16_t hd_clut_seen = 0, hd_copy_seen = 0;

// These globals outlive a single test, so a test that needs the defaults calls this first. The
// VRAM pointer handed to the texture session and the last copy position are not touched.
void reset(void) {
    osd = volume = rewind = savestate_menu = Image{};
    rewind_slide = 1.0f;
    osd_needs_present = vsync_owns_cadence = false;
    osd_present_done_calls = 0;
    dynres_enabled = false;
    dynres_controller_installs = 0;
    banks.clear();
    bank_sizes.clear();
    bank_batchable = 0;
    hd_offer = false;
    hd_image = HdImage{};
    hd_acquired = hd_released = hd_applied = hd_asked = 0;
    hd_clut_seen = hd_copy_seen = 0;
}

sdl3::SDL_Window *open_window(int w, int h) {
    // The driver must be in the environment before the video subsystem starts, because SDL chooses
    // it there. A value already set wins.
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO)) return nullptr;
    // SDL reads the context and buffer attributes when it creates an OpenGL window, so they are
    // all set before that call.
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DOUBLEBUFFER, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    return sdl3::SDL_CreateWindow("korvalith GL test", w, h, sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_HIDDEN);
}

// The window goes before the subsystem that owns it. The quit balances the one init in
// open_window, as SDL counts them.
void close_window(sdl3::SDL_Window *window) {
    sdl3::SDL_DestroyWindow(window);
    sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_VIDEO);
}

}  // namespace glfake

namespace {
// Empty pixels mean nothing to show: the outputs become null and zero and the result is 0.
// Otherwise the pointer is borrowed from the vector, so it holds only until the test changes or
// resets that image.
int image_of(const glfake::Image &img, const uint32_t **pixels, int *w, int *h) {
    const bool shown = !img.pixels.empty();
    *pixels = shown ? img.pixels.data() : nullptr;
    *w = shown ? img.w : 0;
    *h = shown ? img.h : 0;
    return shown;
}
}  // namespace

int host_osd_needs_present(void) { return glfake::osd_needs_present; }
int host_osd_image(const uint32_t **p, int *w, int *h) { return image_of(glfake::osd, p, w, h); }
int host_osd_volume_image(const uint32_t **p, int *w, int *h) { return image_of(glfake::volume, p, w, h); }
int host_osd_present_done(void) {
    ++glfake::osd_present_done_calls;
    return 0;
}
int   psx_rewind_overlay_image(const uint32_t **p, int *w, int *h) { return image_of(glfake::rewind, p, w, h); }
float psx_rewind_slide(void) { return glfake::rewind_slide; }
int   psx_savestate_menu_overlay_image(const uint32_t **p, int *w, int *h) {
    return image_of(glfake::savestate_menu, p, w, h);
}
int    psx_present_vsync_owns_cadence(void) { return glfake::vsync_owns_cadence; }
// No headset in the GL tests.
int    psx_openxr_session_active(void) { return 0; }
// No guest clock runs here: a published stereo pair stays fresh.
int    render_stereo_pair_fresh_now(uint64_t) { return 1; }
void   latency_ring_mark(int) {}  // the presents' swap marks; no frame loop runs here
// About 16.68 ms a frame.
double g_frame_period_ms = 1000.0 / 59.94;
bool   g_gl_active = true;
bool   g_vk_active = false;
// Only the installation is counted; the controller's operations are dropped and never called from
// here.
void   dynres_set_controller(const DynresControllerOps *) { ++glfake::dynres_controller_installs; }
void   dynres_set_enabled(bool enabled) { glfake::dynres_enabled = enabled; }

// An unknown id returns null and leaves w and h unwritten. The returned pixels belong to the map
// entry and last only as long as it stays unchanged.
const uint16_t *mod_texture_bank_pixels(uint32_t id, int32_t *w, int32_t *h) {
    auto it = glfake::banks.find(id);
    if (it == glfake::banks.end()) return nullptr;
    *w = glfake::bank_sizes[id].first;
    *h = glfake::bank_sizes[id].second;
    return it->second.data();
}
// The test's switch alone is not enough: a bank must be selected, the mask check off and the mode
// other than 2.
int mod_texture_bank_batchable(int bank_selected, int mask_check, int mode) {
    return glfake::bank_batchable && bank_selected && !mask_check && mode != 2;
}

// The texture-replacement session: the empty session's answers, except the offered image.
bool gpu_hd_textures_active(void) { return glfake::hd_offer; }
bool gpu_hd_textures_dump_enabled(void) { return false; }
namespace {
const uint16_t *s_hd_vram = nullptr;  // the VRAM the session reads, as the real one
}  // namespace
void gpu_hd_textures_set_vram(uint16_t *vram) { s_hd_vram = vram; }
namespace {
// The destination is kept from the start of a copy because the end call carries no coordinates.
int32_t s_copy_x = 0, s_copy_y = 0;
}  // namespace
void gpu_hd_textures_begin_copy(int32_t, int32_t, int32_t dx, int32_t dy, int32_t, int32_t) {
    // The position wraps to the 1024 x 512 VRAM, so x = 1030 becomes 6 and the later read stays in
    // range.
    s_copy_x = dx & 1023, s_copy_y = dy & 511;
}
void gpu_hd_textures_end_copy(void) {
    // Read when the copy ends, so the value shows whether the copied pixel had reached this VRAM
    // array by then.
    if (s_hd_vram) glfake::hd_copy_seen = s_hd_vram[size_t(s_copy_y) * 1024 + size_t(s_copy_x)];
}
void gpu_hd_textures_begin_upload(uint32_t, uint32_t, int32_t, int32_t) {}
void gpu_hd_textures_invalidate(uint32_t, uint32_t, int32_t, int32_t) {}
void gpu_hd_textures_track_upload(uint32_t, uint32_t, int32_t, int32_t, const uint16_t *) {}
void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const uint32_t *, uint32_t, int32_t) {}
// The request count and the CLUT entry are recorded before the offer is checked, so refused draws
// leave a trace too; only an accepted one counts as acquired.
int  gpu_hd_textures_acquire_draw(uint16_t, uint16_t clut_x, uint16_t clut_y, const uint32_t *, uint32_t, int32_t,
                                  GpuHdImage *image) {
    ++glfake::hd_asked;
    // One row is 1024 entries, so CLUT (16, 480) is read at index 491536. Without a VRAM pointer
    // the recorded value is 0.
    glfake::hd_clut_seen = s_hd_vram ? s_hd_vram[size_t(clut_y & 511) * 1024 + (clut_x & 1023)] : 0;
    if (!glfake::hd_offer) return 0;
    ++glfake::hd_acquired;
    // The image handed out points into hd_image's bytes, so the test must leave those alone while
    // it is in use. A negative stride becomes tightly packed RGBA: width 64 gives 256 bytes. Empty
    // bytes still count as an offer, with null pixels.
    const glfake::HdImage &i = glfake::hd_image;
    *image = GpuHdImage{i.rgba.empty() ? nullptr : i.rgba.data(), i.w, i.h, i.stride < 0 ? i.w * 4 : i.stride,
                        {i.key, 0}, i.src_x, i.src_y, i.src_w, i.src_h, i.mode, nullptr};
    return 1;
}
// The release is counted even for a null image, so a test can compare it with hd_acquired.
// Clearing the struct drops the borrowed pointer; nothing is freed.
void gpu_hd_textures_release_image(GpuHdImage *image) {
    ++glfake::hd_released;
    if (image) *image = GpuHdImage{};
}
void gpu_hd_textures_note_applied(void) { ++glfake::hd_applied; }
void gpu_hd_textures_reset_tracking(void) {}
