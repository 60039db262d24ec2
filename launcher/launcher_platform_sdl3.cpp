// launcher/launcher_platform_sdl3.cpp — opening and fitting the launcher window, its metrics, the icon and
// pictures, through the SDL3-shaped layer.
#include "launcher/launcher_platform_sdl3.h"

#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_render.h"
#include "host/sdl3/sdl3_system.h"
#include "host/sdl3/sdl3_video.h"
#include "launcher/launcher_api.h"
#include "launcher/launcher_gl.h"

#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Nonzero lets a failed window or context creation, and launcher_platform_close, shut SDL down for
// the whole process.
int s_quit_sdl = 1;

void quit_if_asked()
{
    if (s_quit_sdl)
        sdl3::SDL_Quit();
}

// LNG_FORCE_USABLE_BOUNDS ("%dx%d"), else the display's usable bounds; false when neither gives a size.
bool usable_area(sdl3::SDL_DisplayID display, int *w, int *h)
{
    if (const char *forced = std::getenv("LNG_FORCE_USABLE_BOUNDS")) {
        int fw = 0, fh = 0;
        // Both numbers must parse and be at least 1: "1280x720" is taken, while "1280" or "0x720"
        // falls through to the display.
        if (std::sscanf(forced, "%dx%d", &fw, &fh) == 2 && fw >= 1 && fh >= 1) {
            *w = fw;
            *h = fh;
            return true;
        }
    }
    sdl3::SDL_Rect r{};
    if (display && sdl3::SDL_GetDisplayUsableBounds(display, &r) && r.w >= 1 && r.h >= 1) {
        *w = r.w;
        *h = r.h;
        return true;
    }
    return false;
}

// Adds a position to the size from usable_area. When the variable is set the area starts at 0,0;
// otherwise the display's own origin is kept, which matters beside a panel or on a second display.
bool usable_rect(sdl3::SDL_DisplayID display, sdl3::SDL_Rect *out)
{
    int w = 0, h = 0;
    if (!usable_area(display, &w, &h))
        return false;
    sdl3::SDL_Rect r{};
    if (display && sdl3::SDL_GetDisplayUsableBounds(display, &r) && !std::getenv("LNG_FORCE_USABLE_BOUNDS"))
        *out = r;
    else
        *out = sdl3::SDL_Rect{0, 0, w, h};
    return true;
}

// A 1280 wide window in an area 1920 wide at x 0 lands at 320. A window larger than the area would
// get a negative offset, so the minimums keep its top left corner in reach.
void centre_in(sdl3::SDL_Window *window, const sdl3::SDL_Rect &area, int w, int h, int min_x, int min_y)
{
    int x = area.x + (area.w - w) / 2;
    int y = area.y + (area.h - h) / 2;
    if (x < min_x)
        x = min_x;
    if (y < min_y)
        y = min_y;
    sdl3::SDL_SetWindowPosition(window, x, y);
}

// The second fit, in window units, once the scale of the display is known.
void second_fit(LauncherPlatform *p, int width, int height)
{
    // width and height are in logical units: at a factor of 1.5, 1280x800 becomes 1920x1200 window
    // units. The factor comes from launcher_platform_refresh_metrics, which must have run before.
    const float k = p->window_to_logical > 0.0f ? p->window_to_logical : 1.0f;
    const int tw = int(float(width) * k), th = int(float(height) * k);
    const sdl3::SDL_DisplayID display = sdl3::SDL_GetDisplayForWindow(p->window);
    sdl3::SDL_Rect area{};
    if (!usable_rect(display, &area)) {
        // Without a usable area the window is resized only if the scale calls for it, and centred
        // on the full display bounds if those are known.
        if (p->window_to_logical != 1.0f) {
            sdl3::SDL_SetWindowSize(p->window, tw, th);
            sdl3::SDL_Rect bounds{};
            if (sdl3::SDL_GetDisplayBounds(display, &bounds))
                centre_in(p->window, bounds, tw, th, bounds.x, bounds.y);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    sdl3::SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // 16 logical units on each side: at 1.5 that is 2 * 24 = 48, so a 1920 wide area without
    // borders leaves 1872.
    const int margin = 2 * int(16.0f * p->window_to_logical);
    const int room_w = area.w - left - right - margin, room_h = area.h - top - bottom - margin;
    // The borders and margin use up the whole area, so the wanted size is kept and the position is
    // held back by the borders to leave the title bar visible.
    if (room_w <= 0 || room_h <= 0) {
        sdl3::SDL_SetWindowSize(p->window, tw, th);
        centre_in(p->window, area, tw, th, area.x + left, area.y + top);
    } else if (tw > room_w || th > room_h) {
        // Each axis is cut on its own. The reduced, centred size is set before maximizing so that
        // the window has a fitting size to return to when restored.
        const int w = tw > room_w ? room_w : tw, h = th > room_h ? room_h : th;
        sdl3::SDL_SetWindowSize(p->window, w, h);
        centre_in(p->window, area, w, h, area.x, area.y);
        sdl3::SDL_MaximizeWindow(p->window);
    } else {
        sdl3::SDL_SetWindowSize(p->window, tw, th);
        centre_in(p->window, area, tw, th, area.x, area.y);
    }
    // The size may have changed, so the pixel and logical sizes are read again.
    launcher_platform_refresh_metrics(p);
}

uint32_t upload(uint8_t *pixels, int w, int h)
{
    // Without loaded GL functions there is no texture, and 0 tells the caller so.
    if (!g_gl.GenTextures)
        return 0;
    GLuint id = 0;
    g_gl.GenTextures(1, &id);
    g_gl.BindTexture(GL_TEXTURE_2D, id);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps the linear filter from blending in colour from the opposite edge.
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F /* GL_CLAMP_TO_EDGE */);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
    // GL copies the pixels during this call, so the caller still owns them and may free them right
    // after.
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    return id;
}

}  // namespace

// Shrinks a size to the usable area less 64 units per axis, keeping its proportions, and never
// enlarges it. A wanted 2000x1200 in 1064x864 has room for 1000x800; the factors are 0.5 and 0.67,
// the smaller wins, and the result is 1000x600.
void launcher_platform_fit_size(int usable_w, int usable_h, int *width, int *height)
{
    const int room_w = usable_w - 64, room_h = usable_h - 64;
    if (room_w <= 0 || room_h <= 0 || (*width <= room_w && *height <= room_h))
        return;
    const double fx = double(room_w) / double(*width), fy = double(room_h) / double(*height);
    const double f = fx < fy ? fx : fy;
    if (!(f > 0.0 && f < 1.0))
        return;
    const int req_w = *width, req_h = *height;
    int w = int(double(*width) * f), h = int(double(*height) * f);
    // The floor of 820 by 600 applies per axis and only where the room can hold it, at the cost of
    // the proportions: in the same room, 2000x1000 would scale to 1000x500 and ends as 1000x600.
    if (room_w > 819)
        w = w < 820 ? 820 : w;
    else if (w > room_w)
        w = room_w;
    if (room_h > 599)
        h = h < 600 ? 600 : h;
    else if (h > room_h)
        h = room_h;
    *width = w < 1 ? req_w : w;
    *height = h < 1 ? req_h : h;
}

// Call it before launcher_platform_open, whose failure paths already look at the flag.
void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit; }

// Returns 1 with a window, a current GL context and fresh metrics, or 0 after undoing what it had
// built.
int launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height)
{
    // Wipes the handles without releasing them, so p must not be a platform that is still open.
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("mui:platform_open:begin");
    sdl3::SDL_SetMainReady();
    // Hints for the gamepad drivers have to be set before SDL_Init starts them.
    sdl3::SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_GAMEPAD | sdl3::SDL_INIT_SENSOR)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", sdl3::SDL_GetError());
        return 0;
    }
    // SDL packs its version into one number: 3002010 prints as 3.2.10.
    const int v = sdl3::SDL_GetVersion();
    std::printf("[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, v / 1000 % 1000, v % 1000,
                sdl3::SDL_GetRevision());
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_CONTEXT_PROFILE_MASK, sdl3::SDL_GL_CONTEXT_PROFILE_CORE);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DOUBLEBUFFER, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DEPTH_SIZE, 0);
    sdl3::SDL_WindowFlags flags =
        sdl3::SDL_WINDOW_OPENGL | sdl3::SDL_WINDOW_RESIZABLE | sdl3::SDL_WINDOW_HIGH_PIXEL_DENSITY;
    // Both variables are needed, so a scripted run alone still shows its window.
    if (std::getenv("LNG_SCRIPT") && std::getenv("LNG_TEST_HIDDEN"))
        flags |= sdl3::SDL_WINDOW_HIDDEN;
    const int req_w = width, req_h = height;
    // A first fit, before the window exists, by the primary display; second_fit corrects it for
    // the display the window really lands on.
    if (width >= 1 && height >= 1) {
        int uw = 0, uh = 0;
        if (usable_area(sdl3::SDL_GetPrimaryDisplay(), &uw, &uh))
            launcher_platform_fit_size(uw, uh, &width, &height);
    }
    p->window = sdl3::SDL_CreateWindow(title ? title : "Launcher", width, height, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", sdl3::SDL_GetError());
        quit_if_asked();
        return 0;
    }
    p->gl_context = sdl3::SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", sdl3::SDL_GetError());
        sdl3::SDL_DestroyWindow(p->window);
        // Clearing the handle keeps a later launcher_platform_close from destroying the window
        // twice.
        p->window = nullptr;
        quit_if_asked();
        return 0;
    }
    sdl3::SDL_GL_MakeCurrent(p->window, p->gl_context);
    sdl3::SDL_GL_SetSwapInterval(1);
    // Looking up GL functions needs a current context, so this follows SDL_GL_MakeCurrent.
    launcher_gl_load();
    // second_fit reads window_to_logical, so the metrics must be filled in first.
    launcher_platform_refresh_metrics(p);
    (void)req_w;
    (void)req_h;
    second_fit(p, width, height);
    launcher_boot_timing_mark("mui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_refresh_metrics(LauncherPlatform *p)
{
    if (!p || !p->window)
        return;
    int w = 0, h = 0, pw = 0, ph = 0;
    sdl3::SDL_GetWindowSize(p->window, &w, &h);
    sdl3::SDL_GetWindowSizeInPixels(p->window, &pw, &ph);
    p->pixel_width = pw;
    p->pixel_height = ph;
    float s = sdl3::SDL_GetWindowDisplayScale(p->window);
    const char *forced = std::getenv("LNG_FORCE_SCALE");
    const bool have_forced = forced && *forced;
    // The display gives no scale and none is forced, so logical and window units are taken as
    // equal.
    if (s <= 0.0f && !have_forced) {
        p->ui_scale = p->window_to_logical = 1.0f;
        p->logical_width = w;
        p->logical_height = h;
        return;
    }
    if (s <= 0.0f)
        s = 1.0f;
    if (have_forced) {
        // Only values above 1 and up to 4 count. Text that is not a number reads as 0 and leaves
        // the display's scale in force.
        const float f = float(std::atof(forced));
        if (f > 1.0f && f <= 4.0f)
            s = f;
    }
    p->ui_scale = s;
    p->window_to_logical = 1.0f;
    p->logical_width = w;
    p->logical_height = h;
    // Equal window and pixel widths mean the system has not applied the scale itself, so it is
    // divided out here: 1920 at 1.5 gives 1280 logical units and a window_to_logical of 1.5. Where
    // pixels outnumber window units, the window size is already logical and the factor stays 1.
    if (s > 1.0f && w > 0 && w == pw) {
        p->logical_width = int(float(pw) / s);
        p->logical_height = int(float(ph) / s);
        if (p->logical_width > 0)
            p->window_to_logical = float(w) / float(p->logical_width);
    }
}

void launcher_platform_present(LauncherPlatform *p)
{
    if (p && p->window)
        sdl3::SDL_GL_SwapWindow(p->window);
}

// The context is released before the window it belongs to. Textures should be freed before this
// call, because the GL functions are cleared here and launcher_texture_free then only resets the
// id. The SDL shutdown applies even when p is null.
void launcher_platform_close(LauncherPlatform *p)
{
    if (p) {
        if (p->gl_context) {
            sdl3::SDL_GL_MakeCurrent(p->window, nullptr);
            sdl3::SDL_GL_DestroyContext(p->gl_context);
        }
        if (p->window)
            sdl3::SDL_DestroyWindow(p->window);
        p->gl_context = nullptr;
        p->window = nullptr;
    }
    g_gl = LauncherGl{};
    quit_if_asked();
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *path)
{
    if (!p || !p->window || !path || !*path)
        return;
    int w = 0, h = 0;
    uint8_t *pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels)
        return;
    // The surface only borrows the pixels, so they are freed after it is destroyed. The row length
    // is w * 4 because the loader always delivers four bytes per pixel.
    if (sdl3::SDL_Surface *icon = sdl3::SDL_CreateSurfaceFrom(w, h, sdl3::SDL_PIXELFORMAT_RGBA32, pixels, w * 4)) {
        sdl3::SDL_SetWindowIcon(p->window, icon);
        sdl3::SDL_DestroySurface(icon);
    }
    launcher_image_free(pixels);
}

// Asking for 4 channels gives RGBA whatever the file holds. On failure it returns null and leaves
// width and height untouched; on success the caller frees the result with launcher_image_free.
uint8_t *launcher_image_load_rgba(const char *path, int *width, int *height)
{
    if (!path || !*path)
        return nullptr;
    int w = 0, h = 0, channels = 0;
    uint8_t *pixels = stbi_load(path, &w, &h, &channels, 4);
    if (!pixels)
        return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return pixels;
}

void launcher_image_free(uint8_t *pixels)
{
    if (pixels)
        stbi_image_free(pixels);
}

namespace {

// tolerance -1: no colour key.
LauncherTexture load_keyed(const char *path, int tolerance)
{
    LauncherTexture t{};
    int w = 0, h = 0;
    uint8_t *px = launcher_image_load_rgba(path, &w, &h);
    if (!px)
        return t;
    if (tolerance >= 0) {
        // The top left pixel sets the key colour.
        const uint8_t kr = px[0], kg = px[1], kb = px[2];
        for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
            uint8_t *q = px + i * 4;
            const int dr = std::abs(q[0] - kr), dg = std::abs(q[1] - kg), db = std::abs(q[2] - kb);
            // The largest channel difference decides. With key 255,0,255 and tolerance 8, the
            // pixel 250,4,255 differs by 5 and turns transparent, while 240,0,255 differs by 15
            // and keeps its alpha.
            const int d = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
            if (d <= tolerance)
                q[3] = 0;
        }
    }
    t.id = upload(px, w, h);
    launcher_image_free(px);
    // When the upload fails the size stays 0 along with the id, so a nonzero id is the sign of a
    // usable texture.
    if (t.id) {
        t.width = w;
        t.height = h;
    }
    return t;
}

}  // namespace

// Negative tolerances are raised to 0, which keys out exact matches only; passed on as they are,
// they would switch the key off.
LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance)
{
    return load_keyed(path, tolerance < 0 ? 0 : tolerance);
}

LauncherTexture launcher_texture_load(const char *path) { return load_keyed(path, -1); }

// Needs the GL context current while the functions are loaded. Zeroing the id makes a second call
// harmless; width and height keep their old values.
void launcher_texture_free(LauncherTexture *t)
{
    if (t && t->id) {
        if (g_gl.DeleteTextures) {
            const GLuint id = t->id;
            g_gl.DeleteTextures(1, &id);
        }
        t->id = 0;
    }
}
