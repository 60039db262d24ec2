// host/sdl3/sdl3_render.h — SDL3-shaped 2D renderer, streaming textures and surfaces over SDL2: what the
// software presenter, the on-screen display, screenshots and the window icon use.
#pragma once
#include <cstdint>

namespace sdl3 {

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct SDL_Rect {
    int x, y, w, h;
};
struct SDL_FRect {
    float x, y, w, h;
};

// The packed formats in use; SDL2 and SDL3 share these values.
enum SDL_PixelFormat : uint32_t {
    SDL_PIXELFORMAT_UNKNOWN = 0,
    SDL_PIXELFORMAT_RGB24 = 0x17101803u,
    SDL_PIXELFORMAT_ARGB8888 = 0x16362004u,
    SDL_PIXELFORMAT_ABGR8888 = 0x16762004u,
    SDL_PIXELFORMAT_RGBA32 = SDL_PIXELFORMAT_ABGR8888,  // bytes R, G, B, A in memory (little-endian)
};

enum SDL_TextureAccess { SDL_TEXTUREACCESS_STATIC = 0, SDL_TEXTUREACCESS_STREAMING = 1, SDL_TEXTUREACCESS_TARGET = 2 };
enum SDL_ScaleMode { SDL_SCALEMODE_NEAREST = 0, SDL_SCALEMODE_LINEAR = 1 };
using SDL_BlendMode = uint32_t;
constexpr SDL_BlendMode SDL_BLENDMODE_NONE = 0x00000000u;
constexpr SDL_BlendMode SDL_BLENDMODE_BLEND = 0x00000001u;

enum SDL_RendererLogicalPresentation {
    SDL_LOGICAL_PRESENTATION_DISABLED = 0,
    SDL_LOGICAL_PRESENTATION_STRETCH = 1,
    SDL_LOGICAL_PRESENTATION_LETTERBOX = 2,
    SDL_LOGICAL_PRESENTATION_OVERSCAN = 3,
    SDL_LOGICAL_PRESENTATION_INTEGER_SCALE = 4,
};

struct SDL_Surface {
    uint32_t flags;
    SDL_PixelFormat format;
    int w, h;
    int pitch;
    void *pixels;
    void *internal;  // the SDL2 surface behind it
};

// The window's renderer; `name` null picks the default driver.
SDL_Renderer *SDL_CreateRenderer(SDL_Window *window, const char *name);
void SDL_DestroyRenderer(SDL_Renderer *renderer);
bool SDL_SetRenderVSync(SDL_Renderer *renderer, int vsync);
bool SDL_SetRenderLogicalPresentation(SDL_Renderer *renderer, int w, int h, SDL_RendererLogicalPresentation mode);
bool SDL_GetRenderLogicalPresentation(SDL_Renderer *renderer, int *w, int *h, SDL_RendererLogicalPresentation *mode);
bool SDL_GetRenderOutputSize(SDL_Renderer *renderer, int *w, int *h);
bool SDL_SetRenderDrawColor(SDL_Renderer *renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
bool SDL_RenderClear(SDL_Renderer *renderer);
bool SDL_RenderTexture(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_FRect *source, const SDL_FRect *destination);
bool SDL_RenderPresent(SDL_Renderer *renderer);
// The whole output (the logical area when a logical presentation is set) as a new surface; null on failure.
SDL_Surface *SDL_RenderReadPixels(SDL_Renderer *renderer, const SDL_Rect *rect);

SDL_Texture *SDL_CreateTexture(SDL_Renderer *renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h);
void SDL_DestroyTexture(SDL_Texture *texture);
bool SDL_UpdateTexture(SDL_Texture *texture, const SDL_Rect *rect, const void *pixels, int pitch);
bool SDL_LockTexture(SDL_Texture *texture, const SDL_Rect *rect, void **pixels, int *pitch);
void SDL_UnlockTexture(SDL_Texture *texture);
bool SDL_SetTextureScaleMode(SDL_Texture *texture, SDL_ScaleMode mode);
bool SDL_SetTextureBlendMode(SDL_Texture *texture, SDL_BlendMode mode);

// A surface over caller-owned pixels; the pixels must outlive it.
SDL_Surface *SDL_CreateSurfaceFrom(int w, int h, SDL_PixelFormat format, void *pixels, int pitch);
SDL_Surface *SDL_ConvertSurface(SDL_Surface *surface, SDL_PixelFormat format);
void SDL_DestroySurface(SDL_Surface *surface);
bool SDL_SetWindowIcon(SDL_Window *window, SDL_Surface *icon);

} // namespace sdl3
