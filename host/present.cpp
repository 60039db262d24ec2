// Frame presentation: CPU frame building, 60 FPS smoothing, frame blend, the SDL presenter, rings,
// widescreen projection, fullscreen and internal-resolution helpers.
#include "host/present.h"

#include "debug/debug_server_io.h"
#include "debug/gpu_timeline.h"
#include "debug/latency_ring.h"
#include "debug/present_image_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gte/gte.h"
#include "host/frame_pacer.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/host_osd.h"
#include "host/screenshot.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_render.h"
#include "host/sdl3/sdl3_timer.h"
#include "interp/fntrace.h"
#include "media/mdec.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "widescreen/widescreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

// Turns the guest's display area into a picture in the window once per vblank. A frame goes out
// straight from the OpenGL or Vulkan renderer where possible; otherwise it is built in a shared
// pixel buffer, optionally smoothed or blended, and handed to OpenGL or to the SDL renderer. The
// SDL objects and the buffer are made on demand, grow but do not shrink, and are released together
// at shutdown. State kept between frames serves the movie cut-over, the smoothing, the blend and
// two record rings. The rest sets up widescreen projection, fullscreen and internal resolution.
sdl3::SDL_Window *sdl_window = nullptr;
sdl3::SDL_Renderer *sdl_renderer = nullptr;
sdl3::SDL_Texture *sdl_texture = nullptr;
// The allocated size of the texture, which can be larger than the picture in it.
int sdl_texture_width = 0;
int sdl_texture_height = 0;
// Allocated with new[] and owned here. Growing replaces the pointer, so a copy of it does not
// survive a call that may grow the buffer.
uint32_t *sdl_pixel_buf = nullptr;
size_t sdl_pixel_buf_capacity = 0;
int g_logical_w = 640, g_logical_h = 480;
bool s_force_present_after_load = false;
bool s_disabled_frame_presented = false;
uint32_t g_present_slow_count = 0;

namespace {

constexpr uint32_t k_present_ring_size = 4096;
constexpr uint32_t k_load_ring_size = 512;
constexpr size_t k_blend_max_pixels = 327680;

PresentRingRecord s_present_ring[k_present_ring_size];
// Counts records since the last reset. A record's place is this number modulo the ring size, so
// the newest 4096 stay readable.
uint64_t s_present_total = 0;
LoadTransitionRecord s_load_ring[k_load_ring_size];
uint64_t s_load_total = 0;
bool s_load_prev_valid = false;
bool s_load_prev_cd = false, s_load_prev_loading = false, s_load_prev_turbo = false;

// Holds the guest's last picture before any mixing, with its hash and size, and whether that
// picture has been shown again unchanged.
struct Smooth60State {
    std::vector<uint32_t> pixels;
    uint64_t hash = 0;
    uint32_t width = 0, height = 0;
    bool valid = false;
    bool repeat_seen = false;
    bool announced = false;
};
Smooth60State g_smooth_60_state;

std::vector<uint32_t> s_blend_previous;
size_t s_blend_count = 0;

bool s_sw_scale_nearest = true;
// False forces the next SDL present to set the texture's scale mode, whatever the remembered mode
// says.
bool s_sw_filter_known = false;
float s_sw_hold_src[4], s_sw_hold_dst[4];
bool s_sw_hold_valid = false;

int s_d24_cutover_blank = 0;
bool s_d24_saw_gap = true;
bool s_d24_prev_mdec = false;

// The window's look from before fullscreen, kept so that leaving it can restore the window. State
// 0 is windowed, 1 and 2 are the two fullscreen kinds.
struct PsxWindowFullscreen {
    int32_t state;
    int32_t x, y, w, h;
    bool maximized, bordered, resizable, cursor_visible;
};
PsxWindowFullscreen s_window_fullscreen{};

constexpr uint64_t k_fnv_prime = 0x100000001B3ull;

// Samples large pictures: 640x480 has 307200 pixels, so the step is 75 and 4096 pixels are read.
// Up to 8191 pixels all are read. Equal hashes therefore do not prove equal pictures, and the
// caller compares the pixels too.
uint64_t frame_hash(const uint32_t *p, size_t n)
{
    uint64_t h = 0x14650FB0739D0383ull;
    const size_t step = n > 8191 ? (n >> 12) : 1;
    for (size_t i = 0; i < n; i += step)
        h = (h ^ p[i]) * k_fnv_prime;
    return (uint64_t(n) ^ h) * k_fnv_prime;
}

// Halves each channel before adding, so no sum carries into the next channel; the mask drops the
// bit shifted in from its neighbour. The lowest bits are lost: 255 with 255 gives 254. Alpha is
// set to opaque.
uint32_t half_mix(uint32_t a, uint32_t b)
{
    return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

int scale_for_presenter()
{
    return g_video_scale < 1 ? 1 : g_video_scale;
}


void present_sdl_black()
{
    if (ensure_sw_sdl_present() != 0)
        return;
    sdl3::SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    sdl3::SDL_RenderClear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    sdl3::SDL_RenderPresent(sdl_renderer);
}

// The 24-bit movie cut-over: blank two staged frames when a movie starts after a gap.
void update_depth24_cutover(bool depth24)
{
    // Leaving 24-bit mode counts as a gap, so the next movie blanks again.
    if (!depth24) {
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = true;
        s_d24_prev_mdec = false;
        return;
    }
    const bool a3 = mdec_recently_active(3);
    bool started;
    // Within the longer window a start needs both recent decoding and a gap seen before. A short
    // pause inside a movie is thus no new start, because the gap flag was cleared when the movie
    // began; only a longer silence or leaving 24-bit mode sets it again.
    if (mdec_recently_active(30)) {
        started = a3 && s_d24_saw_gap;
    } else {
        s_d24_saw_gap = true;
        started = a3;
    }
    // The count is used up by depth24_stage_scanout, one per staged picture.
    if (started && !s_d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = false;
    }
    s_d24_prev_mdec = started;
}

// A CPU-built image that reached a presenter goes into the debug server's presented-image ring while the
// server runs (only then can a client read it; otherwise the ring is never allocated).
void note_presented_image(const uint32_t *pixels, int width, int height)
{
    if (debug_server_is_started())
        present_image_ring_push_argb(uint32_t(s_frame_count), pixels, width, height, width);
}

// The SDL path: upload, letterbox, OSD, screenshot, present, slow-present guard.
bool present_sdl(const uint32_t *frame, int width, int height, uint32_t out_height, bool keep43, bool depth24,
                 uint32_t display_x, uint32_t display_y)
{
    if (ensure_sw_sdl_present() != 0)
        return false;
    if (ensure_sdl_present_texture(std::max(width, 1), std::max(height, 1)) != 0)
        return false;
    const sdl3::SDL_Rect upload{0, 0, width, height};
    sdl3::SDL_UpdateTexture(sdl_texture, &upload, frame, width * 4);
    gpu_timeline_note(6, 3, (display_y << 16) | (display_x & 0xFFFF));
    const int sm = scale_for_presenter();
    // The texture can be taller than the picture. One black row below it keeps linear scaling from
    // drawing leftovers of an earlier, taller frame into the bottom edge.
    if (height < sm * 576 && height < sdl_texture_height) {
        static std::vector<uint32_t> black;
        if (black.size() < size_t(width))
            black.assign(size_t(width), 0xFF000000u);
        const sdl3::SDL_Rect row{0, height, width, 1};
        sdl3::SDL_UpdateTexture(sdl_texture, &row, black.data(), width * 4);
    }
    sdl3::SDL_FRect src{0, 0, float(width), float(height)};
    sdl3::SDL_FRect dst;
    // Without 4:3 the picture fills the logical area. Otherwise it is centred at 4/3 of the
    // height: a logical 853x480 gives 640 wide at x 106.5. Pictures under 240 lines keep their
    // share of the height, so 224 lines give 448 high at y 16.
    if (!keep43) {
        dst = sdl3::SDL_FRect{0, 0, float(g_logical_w), float(g_logical_h)};
    } else {
        const float w = float(g_logical_h) * 4 / 3;
        float h = float(g_logical_h);
        float y = 0;
        if (out_height >= 1 && out_height <= 239) {
            h = std::max(1.0f, float(int(out_height) * g_logical_h / 240));
            y = (float(g_logical_h) - h) / 2;
        }
        dst = sdl3::SDL_FRect{(float(g_logical_w) - w) / 2, y, w, h};
    }
    // 24-bit pictures are scaled without filtering even when smoothing of the image is on. The
    // mode is passed to SDL only when it changes or is unknown.
    const bool nearest = depth24 || !g_video_aa;
    if (!s_sw_filter_known || nearest != s_sw_scale_nearest) {
        sdl3::SDL_SetTextureScaleMode(sdl_texture, nearest ? sdl3::SDL_SCALEMODE_NEAREST : sdl3::SDL_SCALEMODE_LINEAR);
        s_sw_scale_nearest = nearest;
        s_sw_filter_known = true;
    }
    sdl3::SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    sdl3::SDL_RenderClear(sdl_renderer);
    sdl3::SDL_RenderTexture(sdl_renderer, sdl_texture, &src, &dst);
    host_osd_draw_sdl(sdl_renderer);
    // A pending screenshot takes the renderer's whole output, OSD included.
    char shot[512];
    // Read before SDL_RenderPresent, since the back buffer's content is not defined afterwards.
    // Whatever step fails, present_shot_done is still called, with 0.
    if (present_shot_take(shot, sizeof shot)) {
        int ok = 0;
        if (sdl3::SDL_Surface *read = sdl3::SDL_RenderReadPixels(sdl_renderer, nullptr)) {
            sdl3::SDL_Surface *rgb = sdl3::SDL_ConvertSurface(read, sdl3::SDL_PIXELFORMAT_RGB24);
            sdl3::SDL_DestroySurface(read);
            if (rgb) {
                std::vector<uint8_t> tight(size_t(rgb->w) * size_t(rgb->h) * 3);
                // Rows are copied one at a time because a surface's pitch can be larger than its
                // width times 3.
                for (int y = 0; y < rgb->h; ++y)
                    std::memcpy(&tight[size_t(y) * size_t(rgb->w) * 3],
                                static_cast<const uint8_t *>(rgb->pixels) + size_t(y) * size_t(rgb->pitch),
                                size_t(rgb->w) * 3);
                if (rgb->w > 0 && rgb->h > 0)
                    ok = png_write_channels_file(shot, tight.data(), rgb->w, rgb->h, 3);
                sdl3::SDL_DestroySurface(rgb);
            }
        }
        present_shot_done(ok);
    }
    // Remembers where this picture was drawn, for present_hold_rects.
    std::memcpy(s_sw_hold_src, &src, sizeof s_sw_hold_src);
    std::memcpy(s_sw_hold_dst, &dst, sizeof s_sw_hold_dst);
    s_sw_hold_valid = true;
    latency_ring_mark(2);
    const uint64_t before = sdl3::SDL_GetTicks();
    sdl3::SDL_RenderPresent(sdl_renderer);
    const uint64_t took = sdl3::SDL_GetTicks() - before;
    latency_ring_mark(3);
    // The third present that blocks for more than 250 ms turns vsync off. Quick presents in
    // between do not lower the count, and if SDL refuses the change, the next slow present tries
    // again.
    if (took > 250 && !g_present_vsync_disabled) {
        if (++g_present_slow_count >= 3 && sdl3::SDL_SetRenderVSync(sdl_renderer, 0))
            g_present_vsync_disabled = 1;
    }
    return true;
}

}  // namespace

void present_set_logical(int s)
{
    // Does nothing before a renderer exists; ensure_sw_sdl_present calls it right after creating
    // one.
    if (!sdl_renderer)
        return;
    s = std::max(s, 1);
    const int num = g_video_aspect_num > 0 ? g_video_aspect_num : 4, den = g_video_aspect_den > 0 ? g_video_aspect_den : 3;
    // Integer arithmetic: scale 1 at 16:9 gives a width of 853, and the height becomes the smaller
    // of 480 and 853 * 9 / 16 = 479. At 4:3 the result is 640x480.
    int w = s * num * 480 / den;
    if (w <= 0)
        w = 640;
    g_logical_w = w;
    g_logical_h = std::min(s * 480, std::max(1, w * den / num));
    sdl3::SDL_SetRenderLogicalPresentation(sdl_renderer, g_logical_w, g_logical_h,
                                           sdl3::SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

// ---- rings ----

void present_ring_commit(uint8_t path, uint32_t width, uint32_t out_height, uint32_t present_width)
{
    PresentRingRecord r{};
    r.ws_frame = uint32_t(s_frame_count);
    r.width = uint16_t(width);
    r.out_height = uint16_t(out_height);
    r.present_width = uint16_t(present_width);
    // Twice the configured offset, held to 0..65535 so that it fits the record's 16-bit field.
    const int32_t offset = ws_nw_configured_offset() * 2;
    r.nw_offset = uint16_t(offset < 0 ? 0 : std::min(offset, 65535));
    r.path = path;
    r.ws_game_mode = uint8_t(ws_game_mode());
    r.ws_native43 = uint8_t(gpu_ws_present_native_43() ? 1 : 0);
    s_present_ring[s_present_total % k_present_ring_size] = r;
    ++s_present_total;
}

uint64_t present_ring_total(void)
{
    return s_present_total;
}

int present_ring_get(uint64_t seq, PresentRingRecord *out)
{
    // Sequence numbers count from the last reset. With 5000 records written, 904 to 4999 can be
    // read; older ones have been overwritten and newer ones do not exist.
    if (!out || seq >= s_present_total || s_present_total - seq > k_present_ring_size)
        return 0;
    *out = s_present_ring[seq % k_present_ring_size];
    return 1;
}

void load_transition_note(bool cd_reading, bool loading, bool turbo, uint32_t load_run)
{
    // A record is written when one of the three flags changes, and at the first call after a
    // reset. The run length is stored but not compared, so its growth alone adds nothing.
    if (s_load_prev_valid && cd_reading == s_load_prev_cd && loading == s_load_prev_loading &&
        turbo == s_load_prev_turbo)
        return;
    s_load_prev_valid = true;
    s_load_prev_cd = cd_reading;
    s_load_prev_loading = loading;
    s_load_prev_turbo = turbo;
    LoadTransitionRecord r{};
    r.frame = uint32_t(s_frame_count);
    r.ms = uint32_t(sdl3::SDL_GetTicks());
    r.load_run = uint16_t(std::min<uint32_t>(load_run, 65535));
    r.cd_reading = cd_reading;
    r.loading = loading;
    r.turbo = turbo;
    s_load_ring[s_load_total % k_load_ring_size] = r;
    ++s_load_total;
}

uint64_t load_transition_total(void)
{
    return s_load_total;
}

int load_transition_get(uint64_t seq, LoadTransitionRecord *out)
{
    if (!out || seq >= s_load_total || s_load_total - seq > k_load_ring_size)
        return 0;
    *out = s_load_ring[seq % k_load_ring_size];
    return 1;
}

// ---- staging and presenter objects ----

int ensure_sdl_pixel_buf_capacity(size_t pixels)
{
    // Returns 1 when the buffer holds at least this many pixels. Growing copies the old contents,
    // and a failed allocation leaves the old buffer in use.
    if (pixels <= sdl_pixel_buf_capacity)
        return 1;
    uint32_t *p = new (std::nothrow) uint32_t[pixels];
    if (!p)
        return 0;
    if (sdl_pixel_buf)
        std::memcpy(p, sdl_pixel_buf, sdl_pixel_buf_capacity * sizeof(uint32_t));
    delete[] sdl_pixel_buf;
    sdl_pixel_buf = p;
    sdl_pixel_buf_capacity = pixels;
    return 1;
}

int ensure_sdl_present_texture(int width, int height)
{
    if (!sdl_renderer)
        return -1;
    if (sdl_texture && width <= sdl_texture_width && height <= sdl_texture_height)
        return 0;
    // Each side keeps its largest size so far: a 640x576 texture asked for 1280x240 becomes
    // 1280x576, and pictures that alternate in shape do not cause a new texture each time.
    const int w = std::max(width, sdl_texture_width);
    const int h = std::max(height, sdl_texture_height);
    sdl3::SDL_Texture *t = sdl3::SDL_CreateTexture(sdl_renderer, sdl3::SDL_PIXELFORMAT_ARGB8888,
                                                   sdl3::SDL_TEXTUREACCESS_STREAMING, w, h);
    // The old texture is destroyed only after the new one exists, so a failure leaves the
    // presenter with what it had.
    if (!t) {
        std::fprintf(stderr, "korvalith: SDL_CreateTexture %dx%d failed: %s\n", w, h, sdl3::SDL_GetError());
        return -1;
    }
    sdl3::SDL_SetTextureScaleMode(t, g_video_aa ? sdl3::SDL_SCALEMODE_LINEAR : sdl3::SDL_SCALEMODE_NEAREST);
    s_sw_scale_nearest = !g_video_aa;
    s_sw_filter_known = true;
    sdl3::SDL_DestroyTexture(sdl_texture);
    sdl_texture = t;
    sdl_texture_width = w;
    sdl_texture_height = h;
    return 0;
}

// Returns 0 when renderer, texture and pixel buffer are ready and -1 otherwise. It is called
// before each SDL present and does little once they exist. It can move the pixel buffer.
int ensure_sw_sdl_present(void)
{
    if (!sdl_window)
        return -1;
    if (!sdl_renderer) {
        sdl_renderer = sdl3::SDL_CreateRenderer(sdl_window, nullptr);
        if (!sdl_renderer)
            sdl_renderer = sdl3::SDL_CreateRenderer(sdl_window, nullptr);
        if (!sdl_renderer) {
            std::fprintf(stderr, "korvalith: netplay SW present: SDL_CreateRenderer failed: %s\n", sdl3::SDL_GetError());
            return -1;
        }
        if (present_vsync_owns_cadence())
            sdl3::SDL_SetRenderVSync(sdl_renderer, 1);
        // The pacer and the logical size depend on the renderer, so both are set whenever a new
        // one is made.
        frame_pacer_set_window(sdl_window, sdl_renderer);
        present_set_logical(scale_for_presenter());
    }
    const int sm = scale_for_presenter();
    if (!sdl_texture && ensure_sdl_present_texture(sm * 640, sm * 576) != 0)
        return -1;
    const int cap = std::min(sm, 4);
    if (!ensure_sdl_pixel_buf_capacity(size_t(368640) * size_t(cap * cap))) {
        std::fprintf(stderr, "korvalith: failed to allocate %zu present pixels\n", size_t(368640) * size_t(cap * cap));
        return -1;
    }
    return 0;
}

// ---- 24-bit staging, smoothing ----

void depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, int width)
{
    // The caller provides width * frame_height pixels. The whole frame starts black, and the
    // picture's rows are then placed at frame_top.
    const uint32_t f = info->frame_height;
    for (size_t i = 0; i < size_t(width) * f; ++i)
        pixels[i] = 0xFF000000u;
    // Clamping top first keeps the unsigned subtraction from wrapping. With 240 frame lines, top 8
    // and height 224, rows 8 to 231 are filled.
    const uint32_t top = info->frame_top < f ? info->frame_top : f;
    const uint32_t rows = std::min(info->height, f - top);
    for (uint32_t i = 0; i < rows; ++i)
        gpu_depth24_present_row(info, info->source_skip + i, pixels + size_t(top + i) * size_t(width), uint32_t(width));
    if (width < 8)
        return;
    // After a movie starts, this many staged pictures go out black, with the margin step left out.
    if (s_d24_cutover_blank > 0) {
        --s_d24_cutover_blank;
        for (uint32_t i = 0; i < rows; ++i)
            std::fill_n(pixels + size_t(top + i) * size_t(width), size_t(width), 0xFF000000u);
        return;
    }
    const uint32_t m = g_video_depth24_trailing_margin;
    if (m == 0 || m >= uint32_t(width))
        return;
    // The right-hand margin is blacked out. The reported limit counts when it cuts off more than
    // the margin does: at width 320 and margin 8 a limit of 300 blacks out from 300, while 0 or
    // 316 gives 312.
    uint32_t limit = gpu_depth24_rgb_limit(info->display_x, uint32_t(width));
    if (limit == 0 || limit >= uint32_t(width) || limit >= uint32_t(width) - m)
        limit = uint32_t(width) - m;
    for (uint32_t i = 0; i < rows; ++i)
        std::fill(pixels + size_t(top + i) * size_t(width) + limit, pixels + size_t(top + i + 1) * size_t(width),
                  0xFF000000u);
}

// The announced flag is left alone, so turning smoothing off and on does not print its message
// again; present_reset clears it.
void smooth_60_reset(void)
{
    g_smooth_60_state.pixels.clear();
    g_smooth_60_state.hash = 0;
    g_smooth_60_state.width = g_smooth_60_state.height = 0;
    g_smooth_60_state.valid = false;
    g_smooth_60_state.repeat_seen = false;
}

// Eases a guest that shows each picture twice: when a picture changes after a repeat, the first
// showing is replaced by the mean of old and new. The sequence A A B B comes out as A, A, the mix
// of A and B, then B. A guest that changes at each call has no repeats and passes unmixed.
void smooth_60_present(uint32_t *pixels, int width, int height, bool allowed)
{
    Smooth60State &st = g_smooth_60_state;
    if (!allowed || !g_smooth_60fps) {
        if (st.valid)
            smooth_60_reset();
        return;
    }
    const size_t n = size_t(width) * size_t(height);
    const uint64_t hash = frame_hash(pixels, n);
    auto store = [&]() {
        st.pixels.assign(pixels, pixels + n);
        st.hash = hash;
        st.width = uint32_t(width);
        st.height = uint32_t(height);
        st.valid = true;
    };
    // With no stored picture, or one of another size, there is nothing to mix with.
    if (!st.valid || st.width != uint32_t(width) || st.height != uint32_t(height)) {
        store();
        st.repeat_seen = false;
        return;
    }
    // The hash is a quick first test; the full comparison settles it, since the hash reads only
    // samples of a large picture.
    if (hash == st.hash && std::memcmp(st.pixels.data(), pixels, n * 4) == 0) {
        st.repeat_seen = true;
        return;
    }
    if (!st.repeat_seen) {
        store();
        return;
    }
    const size_t step = n > 8191 ? (n >> 12) : 1;
    uint64_t samples = 0, strong = 0, sum = 0;
    for (size_t i = 0; i < n; i += step) {
        const uint32_t a = pixels[i], b = st.pixels[i];
        // The sum of the three channel differences, from 0 to 765.
        const int d = std::abs(int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF)) +
                      std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)) + std::abs(int(a & 0xFF) - int(b & 0xFF));
        ++samples;
        if (d > 320)
            ++strong;
        sum += uint64_t(d);
    }
    st.repeat_seen = false;
    // Mixing is skipped when more than three quarters of the samples differ by over 320 and the
    // mean is also above 360. That looks like a cut to another scene, where the mean of both
    // pictures would show as a ghost. With 4096 samples this takes over 3072 strong ones and a sum
    // above 1474560.
    if (samples * 3 >= strong * 4 || samples * 360 >= sum) {
        if (!st.announced) {
            std::printf("korvalith: 60 FPS smoothing active (guest timing preserved)\n");
            st.announced = true;
        }
        // The untouched picture is kept aside because the mix overwrites the caller's pixels.
        // Storing the mix would make the guest's repeat look like another change.
        std::vector<uint32_t> next(pixels, pixels + n);
        for (size_t i = 0; i < n; ++i)
            pixels[i] = half_mix(next[i], st.pixels[i]);
        st.pixels.swap(next);
        st.hash = hash;
        return;
    }
    store();
}

// ---- the CPU frame ----

namespace {

// Size in pixels of the picture as built, internal scale included; keep43 asks the presenter for a
// 4:3 area instead of the full one.
struct CpuFrame {
    int width, height;
    bool keep43;
};

// How this vblank's picture is shown: the native 4:3 picture (no widescreen, 24-bit or a 4:3 scene), the
// native-wide picture with its side strips, and the width presented. The window and headless shots share it.
struct FrameShape {
    bool native43, wide, native_wide_flag;
    uint32_t present_w;
};

FrameShape frame_shape(const GpuDisplayInfo &info)
{
    // Native 4:3 rules out the wide picture, so a 24-bit frame is not wide. The extra width is not
    // allowed below zero: 320 pixels with 106 extra are presented as 426.
    FrameShape s;
    s.native43 = info.depth24 != 0 || !g_ws_engaged || gpu_ws_present_native_43();
    s.wide = !s.native43 && ws_native_wide_active() && gr_wide_supported();
    s.present_w = s.wide ? info.width + uint32_t(std::max<int32_t>(0, ws_nw_extra())) : info.width;
    // Stays set even when this frame is not wide. In that mode the GTE keeps its 4:3 aspect, so a
    // picture of ordinary width has to be shown at 4:3 and not stretched.
    s.native_wide_flag = g_ws_engaged && g_ws_native_wide;
    return s;
}

// Pixels the CPU frame may need: the backend or window scale squared (at most 16) times the largest picture.
size_t frame_capacity(const GpuDisplayInfo &info, uint32_t out_h, uint32_t present_w)
{
    const int s = std::max(int(gr_scale()), g_video_scale);
    const size_t k = s > 4 ? 16 : (s >= 2 ? size_t(s) * size_t(s) : 1);
    return k * std::max(info.height, out_h) * present_w;
}

// Builds the CPU frame of this vblank into sdl_pixel_buf (already large enough).
CpuFrame build_frame(const GpuDisplayInfo &info, bool native43, bool wide, uint32_t present_w, uint32_t out_h,
                     bool native_wide_flag, bool *fallback)
{
    const bool depth24 = info.depth24 != 0;
    uint32_t *px = sdl_pixel_buf;
    // The wide picture is tried first, at the backend's scale. If it does not fit the buffer or
    // the backend declines, fallback is set and the ordinary width is built below. The changed
    // present_w is local, so the caller has to correct its own record.
    if (wide) {
        const int b = std::max(1, int(gr_scale()));
        const size_t need = size_t(present_w) * size_t(b) * size_t(out_h) * size_t(b);
        if (need <= sdl_pixel_buf_capacity &&
            gr_render_wide_display(px, int32_t(present_w) * b * 4, int32_t(info.display_x), int32_t(info.display_y),
                                   int32_t(info.height)) >= 1)
            return CpuFrame{int(present_w) * b, int(out_h) * b, false};
        *fallback = true;
        present_w = info.width;
    }
    if (depth24) {
        depth24_stage_scanout(&info, px, int(present_w));
        return CpuFrame{int(present_w), int(out_h), true};
    }
    const int m = g_video_scale;
    // OpenGL reads its own surface back at the internal scale.
    if (m >= 2 && g_gl_active &&
        gl_renderer_capture_display_hires(px, int32_t(m) * int32_t(present_w) * 4, int32_t(info.display_x),
                                          int32_t(info.display_y), int32_t(present_w), int32_t(info.height)) > 0)
        return CpuFrame{m * int(present_w), m * int(out_h), native43 || native_wide_flag};
    if (m >= 2 && !g_gl_active && gr_backend() == 0) {
        gr_render_display_hires(px, int32_t(m) * int32_t(present_w) * 4, int32_t(info.display_x),
                                int32_t(info.display_y), int32_t(present_w), int32_t(info.height));
        return CpuFrame{m * int(present_w), m * int(out_h), native43 || native_wide_flag};
    }
    // The slowest path: it asks for one pixel at a time at guest resolution. It serves scale 1 and
    // cases no branch above could handle.
    for (uint32_t r = 0; r < info.height; ++r) {
        uint32_t *row = px + size_t(r) * present_w;
        for (uint32_t c = 0; c < present_w; ++c)
            row[c] = gpu_display_pixel_argb(&info, c, r);
    }
    return CpuFrame{int(present_w), int(out_h), native43 || native_wide_flag};
}

}  // namespace

// Returns the number of pixels copied to frame, or 0 with both sizes 0 when the display is off or
// empty or memory runs out. It builds in the presenter's own buffer and so overwrites it, but adds
// no ring record and applies neither smoothing nor blend.
size_t host_build_cpu_frame(std::vector<uint32_t> *frame, int *width, int *height)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    *width = *height = 0;
    if (info.disabled || info.width == 0 || info.height == 0)
        return 0;
    // The active GPU renderer brings the CPU's copy up to date first, because the frame may be
    // read from it.
    if (g_gl_active)
        gl_renderer_sync_cpu();
    else if (g_vk_active)
        vk_renderer_sync_cpu();
    const uint32_t out_h = (info.depth24 && info.frame_height) ? info.frame_height : info.height;
    const FrameShape shape = frame_shape(info);
    if (!ensure_sdl_pixel_buf_capacity(frame_capacity(info, out_h, shape.present_w)))
        return 0;
    bool fallback = false;
    const CpuFrame f = build_frame(info, shape.native43, shape.wide, shape.present_w, out_h, shape.native_wide_flag,
                                   &fallback);
    frame->assign(sdl_pixel_buf, sdl_pixel_buf + size_t(f.width) * size_t(f.height));
    *width = f.width;
    *height = f.height;
    return frame->size();
}

// Presents one vblank's picture. The order is hold, blank display, direct output by the active
// renderer, then the CPU-built frame; the first that applies returns.
PresentResult host_present_frame(void)
{
    if (gpu_depth24_present_hold_tick())
        return PresentResult{false, true};
    if (s_force_present_after_load && g_gl_active)
        gl_renderer_flush_cpu_uploads();

    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const bool depth24 = info.depth24 != 0;
    const uint32_t out_h = (depth24 && info.frame_height) ? info.frame_height : info.height;
    // Runs before the blank test, so a disabled display outside 24-bit mode also counts as a gap
    // between movies.
    update_depth24_cutover(depth24);

    if (info.disabled || info.width == 0 || info.height == 0) {
        // The picture after a blank must not be mixed with the one before it.
        smooth_60_reset();
        present_ring_commit(PRESENT_BLANK, info.width, out_h, info.width);
        // A blank display is drawn once and left standing, although the ring gets a record each
        // time. A state load forces one more, since the window may still show the picture from
        // before it.
        if (s_disabled_frame_presented && !s_force_present_after_load)
            return PresentResult{false, false};
        if (g_gl_active)
            gl_renderer_present_blank();
        else if (g_vk_active)
            vk_renderer_present_blank();
        else
            present_sdl_black();
        s_disabled_frame_presented = true;
        s_force_present_after_load = false;
        return PresentResult{true, false};
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;

    const FrameShape shape = frame_shape(info);
    const bool native43 = shape.native43, wide = shape.wide, native_wide_flag = shape.native_wide_flag;
    const uint32_t present_w = shape.present_w;
    if (g_gl_active)
        gl_renderer_set_interpolation_suspended(native43 || mdec_recently_active(2));
    const uint8_t path = wide ? PRESENT_WIDE : (native43 ? PRESENT_NATIVE43 : PRESENT_CANONICAL);

    const size_t need = frame_capacity(info, out_h, present_w);
    if (!ensure_sdl_pixel_buf_capacity(need)) {
        std::fprintf(stderr, "korvalith: failed to allocate %zu present pixels\n", need);
        return PresentResult{false, false};
    }
    // The SDL presenter's set-up may grow the pixel buffer: done before the frame is built into it, so the
    // frame handed to present_sdl is never in a buffer it freed.
    if (!g_gl_active && !g_vk_active)
        ensure_sw_sdl_present();
    // Taken before the commit raises the total, so the record can be found again if the wide
    // picture falls back.
    const uint64_t ring_index = s_present_total;
    present_ring_commit(path, info.width, out_h, present_w);

    if (g_gl_active && g_gl_fbo_present && !depth24) {
        // Only the wide call can report failure; the ordinary one counts as done through the comma
        // expression. After a failure the CPU copy is synchronised and the frame is built below.
        const bool ok = wide ? gl_renderer_present_wide_fbo(int32_t(info.display_x), int32_t(info.display_y),
                                                            int32_t(info.height), g_video_aa) != 0
                             : (gl_renderer_present_vram(int32_t(info.display_x), int32_t(info.display_y),
                                                         int32_t(present_w), int32_t(info.height), g_video_aa,
                                                         native_wide_flag || native43),
                                true);
        if (ok)
            return PresentResult{true, false};
        gl_renderer_sync_cpu();
    } else if (g_gl_active && !depth24) {
        gl_renderer_sync_cpu();
    }
    // Each path in this block returns, so the code after it serves OpenGL and the SDL presenter.
    if (g_vk_active) {
        if (depth24) {
            vk_renderer_sync_cpu();
            depth24_stage_scanout(&info, sdl_pixel_buf, int(present_w));
            vk_renderer_present_cpu(sdl_pixel_buf, int32_t(present_w), int32_t(out_h), 0, native43);
            note_presented_image(sdl_pixel_buf, int(present_w), int(out_h));
            return PresentResult{true, false};
        }
        if (!(wide && vk_renderer_present_wide(int32_t(info.display_x), int32_t(info.display_y),
                                               int32_t(info.height), g_video_aa)))
            vk_renderer_present_vram(int32_t(info.display_x), int32_t(info.display_y), int32_t(present_w),
                                     int32_t(info.height), g_video_aa, native_wide_flag || native43);
        return PresentResult{true, false};
    }

    bool fallback = false;
    const CpuFrame f = build_frame(info, native43, wide, present_w, out_h, native_wide_flag, &fallback);
    // Corrects the record written earlier, so that the ring shows what was really presented.
    if (fallback) {
        PresentRingRecord &r = s_present_ring[ring_index % k_present_ring_size];
        r.path = PRESENT_CANONICAL;
        r.fallback = 1;
        r.present_width = uint16_t(info.width);
    }
    smooth_60_present(sdl_pixel_buf, f.width, f.height, !g_gl_active && !g_vk_active && !depth24 && !native43);

    // The variable is read the first time a frame gets this far; later changes to it have no
    // effect.
    static const bool s_frame_blend = [] {
        const char *v = std::getenv("PSX_FRAME_BLEND");
        return v && v[0] == '1';
    }();
    const size_t count = size_t(f.width) * size_t(f.height);
    // Left out while 60 FPS smoothing is on, so that a picture is not averaged twice. The limit
    // admits 640x480 with 307200 pixels but not 640x576 with 368640.
    if (s_frame_blend && !g_gl_active && !g_vk_active && !depth24 && g_video_scale <= 1 && !g_smooth_60fps &&
        count <= k_blend_max_pixels) {
        if (s_blend_count == count) {
            for (size_t i = 0; i < count; ++i) {
                // The unmixed pixel is kept for the next frame. Keeping the mix would let old
                // pictures trail on over many frames.
                const uint32_t now = sdl_pixel_buf[i];
                sdl_pixel_buf[i] = half_mix(now, s_blend_previous[i]);
                s_blend_previous[i] = now;
            }
        } else {
            s_blend_previous.assign(sdl_pixel_buf, sdl_pixel_buf + count);
            s_blend_count = count;
        }
    }

    if (g_gl_active) {
        gl_renderer_set_fmv_filter(g_video_fmv_filter);
        gl_renderer_present(sdl_pixel_buf, f.width, f.height, g_video_aa, f.keep43, 0);
        note_presented_image(sdl_pixel_buf, f.width, f.height);
        return PresentResult{true, false};
    }
    const bool ok = present_sdl(sdl_pixel_buf, f.width, f.height, out_h, f.keep43, depth24, info.display_x,
                                info.display_y);
    if (ok)
        note_presented_image(sdl_pixel_buf, f.width, f.height);
    return PresentResult{ok, false};
}

bool present_hold_rects(float src[4], float dst[4])
{
    // False until the SDL presenter has shown a picture since the last reset; the caller's arrays
    // are then left untouched.
    if (!s_sw_hold_valid)
        return false;
    std::memcpy(src, s_sw_hold_src, sizeof s_sw_hold_src);
    std::memcpy(dst, s_sw_hold_dst, sizeof s_sw_hold_dst);
    return true;
}

void present_shutdown(void)
{
    // The texture goes before the renderer, because destroying a renderer frees its textures and
    // would leave this pointer dangling. The window stays open, and the pacer is told that it has
    // no renderer.
    sdl3::SDL_DestroyTexture(sdl_texture);
    sdl_texture = nullptr;
    sdl_texture_width = sdl_texture_height = 0;
    sdl3::SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    frame_pacer_set_window(sdl_window, nullptr);
    delete[] sdl_pixel_buf;
    sdl_pixel_buf = nullptr;
    sdl_pixel_buf_capacity = 0;
}

void present_reset(void)
{
    // The ring memory is not cleared: with the totals at 0 the readers refuse each old record. SDL
    // objects and the pixel buffer are kept.
    s_present_total = 0;
    s_load_total = 0;
    s_load_prev_valid = false;
    smooth_60_reset();
    g_smooth_60_state.announced = false;
    s_blend_previous.clear();
    s_blend_count = 0;
    s_sw_hold_valid = false;
    s_sw_filter_known = false;
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = true;
    s_d24_prev_mdec = false;
    s_force_present_after_load = false;
    s_disabled_frame_presented = false;
    g_present_slow_count = 0;
}

// ---- widescreen projection ----

void refresh_widescreen_projection(void)
{
    // Widescreen is dropped while no game is running. Mode -1 matches none of the modes below, so
    // engaging it again configures everything anew.
    if (g_ws_engaged && !fntrace_is_game_started()) {
        g_ws_engaged = false;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, g_ws_anchor_addr, 0, 0);
    }
    // The scale goes over as a fraction of 1000: 0.8 becomes 1000 and 800. Zero, negative values
    // and 1.0 give 1 and 1. This comes before the widescreen return, so it applies in 4:3 too.
    if (g_fov_scale > 0 && g_fov_scale != 1.0)
        gte_set_fov_scale(1000, std::max(1, int(std::lround(g_fov_scale * 1000))));
    else
        gte_set_fov_scale(1, 1);
    if (!g_ws_engaged)
        return;
    const int a = g_video_aspect_num, b = g_video_aspect_den;
    int mode;
    // Compared by cross-multiplication, so 16:12 also counts as 4:3. Native-wide is tested before
    // the local-view case and wins when both hold.
    if (a * 3 == b * 4)
        mode = 0;
    else if (g_ws_native_wide)
        mode = 2;
    else if (gpu_ws_local_view_only())
        mode = 0;
    else
        mode = 1;
    // Called again with the same mode and aspect, it leaves GTE and GPU settings alone.
    if (mode == g_ws_projection_mode && a == g_ws_projection_num && b == g_ws_projection_den)
        return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = a;
    g_ws_projection_den = b;
    // Only mode 1 gives the GTE the wide aspect; the other modes keep its projection at 4:3.
    if (mode == 1)
        gte_set_display_aspect(a, b);
    else
        gte_set_display_aspect(4, 3);
    gpu_ws_configure(a, b, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

// ---- fullscreen ----

int psx_window_fullscreen_state(void)
{
    return s_window_fullscreen.state;
}

// Kind 0 is windowed, 1 desktop fullscreen, 2 fullscreen with a display mode of its own. Returns 0
// when done or already there and -1 on failure. The state changes at the very end, so after a
// failure the old one still stands.
int32_t psx_window_fullscreen_set(sdl3::SDL_Window *window, uint32_t kind)
{
    if (!window || kind > 2)
        return -1;
    const int target = int(kind);
    PsxWindowFullscreen &fs = s_window_fullscreen;
    if (target == fs.state)
        return 0;
    // Saved only when leaving the windowed state. Going from one fullscreen kind to the other
    // keeps the first values, which are the ones to return to.
    if (fs.state == 0) {
        const uint64_t flags = sdl3::SDL_GetWindowFlags(window);
        fs.maximized = (flags & sdl3::SDL_WINDOW_MAXIMIZED) != 0;
        fs.bordered = (flags & sdl3::SDL_WINDOW_BORDERLESS) == 0;
        fs.resizable = (flags & sdl3::SDL_WINDOW_RESIZABLE) != 0;
        // A maximised window reports its maximised size, so it is restored first. SDL may carry
        // out window requests later, hence the sync before position and size are read.
        if (fs.maximized) {
            sdl3::SDL_RestoreWindow(window);
            sdl3::SDL_SyncWindow(window);
        }
        sdl3::SDL_GetWindowPosition(window, &fs.x, &fs.y);
        sdl3::SDL_GetWindowSize(window, &fs.w, &fs.h);
        fs.cursor_visible = sdl3::SDL_CursorVisible();
    }
    const sdl3::SDL_DisplayID display = sdl3::SDL_GetDisplayForWindow(window);
    if (target == 1) {
        sdl3::SDL_Rect bounds;
        if (!sdl3::SDL_GetDisplayBounds(display, &bounds))
            return -1;
        // A null mode selects desktop fullscreen. The window leaves fullscreen first, so a switch
        // from the other kind starts from a plain window.
        if (!sdl3::SDL_SetWindowFullscreen(window, false) || !sdl3::SDL_SetWindowFullscreenMode(window, nullptr))
            return -1;
        sdl3::SDL_RestoreWindow(window);
        sdl3::SDL_SyncWindow(window);
        if (!sdl3::SDL_SetWindowFullscreen(window, true))
            return -1;
    } else if (target == 2) {
        const sdl3::SDL_DisplayMode *desktop = sdl3::SDL_GetDesktopDisplayMode(display);
        sdl3::SDL_DisplayMode closest;
        // Looks for the mode nearest to the desktop's size and refresh rate; without one the call
        // fails before any fullscreen request.
        if (!desktop || !sdl3::SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h,
                                                                    desktop->refresh_rate, true, &closest))
            return -1;
        if (!sdl3::SDL_SetWindowFullscreen(window, false) || !sdl3::SDL_SetWindowFullscreenMode(window, &closest))
            return -1;
        sdl3::SDL_RestoreWindow(window);
        sdl3::SDL_SyncWindow(window);
        sdl3::SDL_SetWindowBordered(window, fs.bordered);
        sdl3::SDL_SetWindowResizable(window, fs.resizable);
        sdl3::SDL_SetWindowSize(window, fs.w, fs.h);
        sdl3::SDL_SetWindowPosition(window, fs.x, fs.y);
        if (!sdl3::SDL_SetWindowFullscreen(window, true))
            return -1;
    } else {
        if (!sdl3::SDL_SetWindowFullscreen(window, false) || !sdl3::SDL_SetWindowFullscreenMode(window, nullptr))
            return -1;
        sdl3::SDL_RestoreWindow(window);
        sdl3::SDL_SyncWindow(window);
        sdl3::SDL_SetWindowBordered(window, fs.bordered);
        sdl3::SDL_SetWindowResizable(window, fs.resizable);
        sdl3::SDL_SetWindowSize(window, fs.w, fs.h);
        sdl3::SDL_SetWindowPosition(window, fs.x, fs.y);
        // Maximised after the normal size and position are set, so that un-maximising later
        // returns to them.
        if (fs.maximized)
            sdl3::SDL_MaximizeWindow(window);
        // A cursor that was hidden before fullscreen stays hidden.
        if (fs.cursor_visible)
            sdl3::SDL_ShowCursor();
        fs.state = 0;
        return 0;
    }
    sdl3::SDL_HideCursor();
    fs.state = target;
    return 0;
}

// ---- internal resolution ----

int32_t psx_ir_from_supersampling(int32_t scale, int32_t reference_lines)
{
    // Gives the height in lines that belongs to a scale factor, with 1 for no scaling.
    if (scale < 2)
        return 1;
    const int32_t r = reference_lines > 0 ? reference_lines : 240;
    static const int32_t k_heights[] = {720, 1080, 1440, 2160, 2880, 4320};
    if (r < 4320) {
        for (int32_t t : k_heights) {
            if (t <= r)
                continue;
            // Picks the first preset whose rounded-up ratio to the reference equals the scale.
            // With 240 lines, scale 3 gives 720 and scale 5 gives 1080, as 1080 / 240 = 4.5 rounds
            // up. Scales 2 and 4 match none and give the plain products 480 and 960.
            if (scale == (t + r - 1) / r)
                return t;
        }
    }
    // Multiplied in 64 bits so a large scale cannot overflow, then capped: 40 times 240 is 9600
    // and becomes 8640.
    const int64_t lines = int64_t(scale) * r;
    return int32_t(std::min<int64_t>(lines, 8640));
}

int32_t internal_resolution_for_launcher(void)
{
    return psx_ir_from_supersampling(std::max(1, g_video_scale), g_video_ref_lines);
}

int32_t psx_sdl_display_pixel_height(sdl3::SDL_Window *window)
{
    // Without a window, or if its display is unknown, the primary display is used. The result is 0
    // when no mode can be read.
    sdl3::SDL_DisplayID display = window ? sdl3::SDL_GetDisplayForWindow(window) : 0;
    if (display == 0)
        display = sdl3::SDL_GetPrimaryDisplay();
    const sdl3::SDL_DisplayMode *mode = sdl3::SDL_GetCurrentDisplayMode(display);
    if (!mode)
        return 0;
    // Mode sizes are in screen units: 1080 high at a density of 2.0 gives 2160 pixels. A density
    // of zero or less counts as 1.
    const float density = mode->pixel_density > 0 ? mode->pixel_density : 1.0f;
    return int32_t(std::lround(float(mode->h) * density));
}

// Asks for an OpenGL 3.3 core context with double buffering and an 8-bit stencil. SDL applies
// these attributes to windows and contexts created afterwards, so this has to run before both.
void configure_core_gl_context_attributes(void)
{
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DOUBLEBUFFER, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
}
