// The on-screen display drawn by the SDL presenter: text, volume bar, rewind and save-state overlays.
#include "host/host_osd.h"

#include "host/sdl3/sdl3_render.h"
#include "state/psx_rewind.h"
#include "state/psx_savestate_menu.h"
#include "state/savestate.h"

#include <cmath>
#include <cstring>

namespace {

// Paints the host's images over the frame, giving each of the four kinds its own texture that is
// kept between calls. The draw entry point derives a scale from the drawing height, fetches each
// image and passes it to draw_image, which uploads the pixels on each call and stretches them to
// the destination. Later draws cover earlier ones, so the save-state menu ends up on top.
struct CachedTexture {
    sdl3::SDL_Texture *texture;
    sdl3::SDL_Renderer *renderer;
    int w, h;
};

CachedTexture s_text, s_bar, s_rewind, s_menu;
sdl3::SDL_Renderer *s_last_renderer;

// Uploads the image through its cached texture and draws it; a destination size <= 0 is the image's own.
void draw_image(sdl3::SDL_Renderer *r, CachedTexture &c, const uint32_t *pixels, int w, int h, float x, float y,
                float dw, float dh)
{
    if (!pixels || w <= 0 || h <= 0)
        return;
    // A texture belongs to the renderer that made it, so a new renderer or size needs a new
    // texture. The old one is destroyed only under the current renderer, because SDL frees
    // textures along with their renderer and the pointer may be stale.
    if (!c.texture || c.renderer != r || c.w != w || c.h != h) {
        if (c.texture && c.renderer == r)
            sdl3::SDL_DestroyTexture(c.texture);
        c.texture = sdl3::SDL_CreateTexture(r, sdl3::SDL_PIXELFORMAT_ARGB8888, sdl3::SDL_TEXTUREACCESS_STREAMING, w, h);
        c.renderer = r;
        c.w = w;
        c.h = h;
        if (!c.texture)
            return;
        sdl3::SDL_SetTextureBlendMode(c.texture, sdl3::SDL_BLENDMODE_BLEND);
    }
    void *dst = nullptr;
    int pitch = 0;
    if (!sdl3::SDL_LockTexture(c.texture, nullptr, &dst, &pitch))
        return;
    // Copied row by row because the locked pitch is in bytes and may exceed w * 4.
    for (int row = 0; row < h; ++row)
        std::memcpy(static_cast<uint8_t *>(dst) + size_t(row) * size_t(pitch), pixels + size_t(row) * size_t(w),
                    size_t(w) * 4);
    sdl3::SDL_UnlockTexture(c.texture);
    const sdl3::SDL_FRect rect{x, y, dw > 0 ? dw : float(w), dh > 0 ? dh : float(h)};
    sdl3::SDL_RenderTexture(r, c.texture, nullptr, &rect);
}

void drawing_size(sdl3::SDL_Renderer *r, int *w, int *h)
{
    int lw = 0, lh = 0;
    sdl3::SDL_GetRenderLogicalPresentation(r, &lw, &lh, nullptr);
    // With a logical presentation set, draw coordinates are in its units, not output pixels.
    if (lw > 0 && lh > 0) {
        *w = lw;
        *h = lh;
        return;
    }
    sdl3::SDL_GetRenderOutputSize(r, &lw, &lh);
    *w = lw > 0 ? lw : 640;
    *h = lh;
}

}  // namespace

void host_osd_draw_sdl(sdl3::SDL_Renderer *renderer)
{
    if (!renderer)
        return;
    s_last_renderer = renderer;
    int W = 0, H = 0;
    drawing_size(renderer, &W, &H);
    int s = 1, m = 8;
    if (H <= 0) {
        H = 480;
    } else if (H >= 480) {
        // Whole steps keep the glyphs even: 1080 lines give scale 2 and margin 16.
        s = H / 480;
        if (s > 8)
            s = 8;
        m = 8 * s;
    }

    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&pixels, &w, &h))
        draw_image(renderer, s_text, pixels, w, h, float(m), float(m), float(s * w), float(s * h));
    if (host_osd_volume_image(&pixels, &w, &h)) {
        const int bw = s * 32, bh = s * 240;
        const int x = (m + bw < W) ? W - bw - m : m;
        const int y = (bh < H) ? (H - bh) / 2 : m;
        draw_image(renderer, s_bar, pixels, w, h, float(x), float(y), float(bw), float(bh));
    }
    host_osd_present_done();

    int OW = W > 0 ? W : 640, OH = H > 0 ? H : 480;
    if (psx_rewind_overlay_image(&pixels, &w, &h)) {
        // Scales from a 480-line base unless the result would be under 8 pixels: h 100 at OH 1080
        // gives 225.
        const int t = (h * OH >= 3840) ? h * OH / 480 : h;
        // Slide 0 puts the strip just below the bottom edge, 1 shows it whole.
        const float y = float(OH) - float(std::lround(double(t) * double(psx_rewind_slide())));
        draw_image(renderer, s_rewind, pixels, w, h, 0, y, float(OW), float(t));
    }
    if (psx_savestate_menu_overlay_image(&pixels, &w, &h))
        draw_image(renderer, s_menu, pixels, w, h, 0, 0, float(OW), float(OH));
}
