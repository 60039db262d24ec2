// host/sdl3/sdl3_render.cpp — SDL3-shaped renderer, textures and surfaces over SDL2.
#include "host/sdl3/sdl3_render.h"

#include <SDL.h>

#include <cmath>
#include <new>

namespace sdl3 {

namespace {

::SDL_Window *raw(SDL_Window *w) { return reinterpret_cast<::SDL_Window *>(w); }
::SDL_Renderer *raw(SDL_Renderer *r) { return reinterpret_cast<::SDL_Renderer *>(r); }
::SDL_Texture *raw(SDL_Texture *t) { return reinterpret_cast<::SDL_Texture *>(t); }

// Wraps an SDL2 surface; the wrapper owns it.
SDL_Surface *wrap(::SDL_Surface *s)
{
    // A null input passes through as null, so callers can hand over the result of an SDL2 create
    // call unchecked and SDL2's own error text stays readable.
    if (!s)
        return nullptr;
    // The non-throwing new keeps exceptions out of these calls; since ownership of s has already
    // passed to this function, the failure branch must free it or it would leak.
    auto *out = new (std::nothrow) SDL_Surface;
    if (!out) {
        ::SDL_FreeSurface(s);
        ::SDL_OutOfMemory();
        return nullptr;
    }
    out->flags = 0;
    out->format = SDL_PixelFormat(s->format->format);
    out->w = s->w;
    out->h = s->h;
    out->pitch = s->pitch;
    // This aliases the SDL2 surface's memory rather than copying it, while the size and pitch are
    // a snapshot taken now.
    out->pixels = s->pixels;
    out->internal = s;
    return out;
}

// Rounds the four fields separately, halves away from zero: x 10.4 and w 20.4 give 10 and 20,
// although the right edge 30.8 alone would round to 31. For null it returns false and leaves out
// unset, so the caller must then pass null instead of out's address.
bool to_rect(const SDL_FRect *in, ::SDL_Rect *out)
{
    if (!in)
        return false;
    out->x = int(std::lround(in->x));
    out->y = int(std::lround(in->y));
    out->w = int(std::lround(in->w));
    out->h = int(std::lround(in->h));
    return true;
}

} // namespace

SDL_Renderer *SDL_CreateRenderer(SDL_Window *window, const char *name)
{
    // Minus one lets SDL2 choose a driver. It also stays when no driver has the given name, so an
    // unknown name ends in the default choice and not in a failure.
    int index = -1;
    if (name) {
        for (int i = 0, n = ::SDL_GetNumRenderDrivers(); i < n; ++i) {
            ::SDL_RendererInfo info;
            if (::SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcmp(info.name, name) == 0)
                index = i;
        }
    }
    // No flags are passed: vertical sync is left off here and is switched afterwards through
    // SDL_SetRenderVSync.
    return reinterpret_cast<SDL_Renderer *>(::SDL_CreateRenderer(raw(window), index, 0));
}

// SDL2 frees the renderer's remaining textures with it, so destroy textures first; their handles
// are dead after this call.
void SDL_DestroyRenderer(SDL_Renderer *renderer)
{
    if (renderer)
        ::SDL_DestroyRenderer(raw(renderer));
}

bool SDL_SetRenderVSync(SDL_Renderer *renderer, int vsync)
{
    // SDL2 knows only on and off here, so a nonzero value of any size or sign means on.
    return renderer && ::SDL_RenderSetVSync(raw(renderer), vsync != 0) == 0;
}

bool SDL_SetRenderLogicalPresentation(SDL_Renderer *renderer, int w, int h, SDL_RendererLogicalPresentation mode)
{
    if (!renderer)
        return false;
    // A logical size of 0 by 0 is how SDL2 turns logical presentation off; w and h are ignored in
    // this case.
    if (mode == SDL_LOGICAL_PRESENTATION_DISABLED)
        return ::SDL_RenderSetLogicalSize(raw(renderer), 0, 0) == 0;
    // Beyond this point the mode decides only integer scaling, which is set or cleared on each
    // call so that an earlier choice does not linger.
    if (::SDL_RenderSetLogicalSize(raw(renderer), w, h) != 0)
        return false;
    ::SDL_RenderSetIntegerScale(raw(renderer), mode == SDL_LOGICAL_PRESENTATION_INTEGER_SCALE ? SDL_TRUE : SDL_FALSE);
    return true;
}

bool SDL_GetRenderLogicalPresentation(SDL_Renderer *renderer, int *w, int *h, SDL_RendererLogicalPresentation *mode)
{
    int lw = 0, lh = 0;
    if (renderer)
        ::SDL_RenderGetLogicalSize(raw(renderer), &lw, &lh);
    if (w)
        *w = lw;
    if (h)
        *h = lh;
    // The mode is derived from the size alone: 320 by 240 reads back as letterbox whichever
    // enabled mode was set, and 0 by 0 as disabled.
    if (mode)
        *mode = (lw > 0 && lh > 0) ? SDL_LOGICAL_PRESENTATION_LETTERBOX : SDL_LOGICAL_PRESENTATION_DISABLED;
    return renderer != nullptr;
}

bool SDL_GetRenderOutputSize(SDL_Renderer *renderer, int *w, int *h)
{
    // The zeros reach the caller when the query fails or the renderer is null, so the outputs are
    // written in every case.
    int ow = 0, oh = 0;
    const bool ok = renderer && ::SDL_GetRendererOutputSize(raw(renderer), &ow, &oh) == 0;
    if (w)
        *w = ow;
    if (h)
        *h = oh;
    return ok;
}

bool SDL_SetRenderDrawColor(SDL_Renderer *renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return renderer && ::SDL_SetRenderDrawColor(raw(renderer), r, g, b, a) == 0;
}

// Fills with the colour last given to SDL_SetRenderDrawColor, so that call has to come first.
bool SDL_RenderClear(SDL_Renderer *renderer)
{
    return renderer && ::SDL_RenderClear(raw(renderer)) == 0;
}

bool SDL_RenderTexture(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_FRect *source, const SDL_FRect *destination)
{
    if (!renderer || !texture)
        return false;
    ::SDL_Rect src;
    // SDL2 takes the source in whole texels and only the destination in floats, so the source is
    // rounded while the destination keeps its fractions. A null source means the whole texture.
    const bool has_src = to_rect(source, &src);
    if (destination) {
        const ::SDL_FRect d{destination->x, destination->y, destination->w, destination->h};
        return ::SDL_RenderCopyF(raw(renderer), raw(texture), has_src ? &src : nullptr, &d) == 0;
    }
    // With no destination the texture is stretched over the whole rendering target.
    return ::SDL_RenderCopy(raw(renderer), raw(texture), has_src ? &src : nullptr, nullptr) == 0;
}

bool SDL_RenderPresent(SDL_Renderer *renderer)
{
    if (!renderer)
        return false;
    ::SDL_RenderPresent(raw(renderer));
    // SDL2's present returns nothing, so true says only that there was a renderer to present.
    return true;
}

// Call this before SDL_RenderPresent, because the back buffer's content is not guaranteed
// afterwards. The result belongs to the caller, who releases it with SDL_DestroySurface.
SDL_Surface *SDL_RenderReadPixels(SDL_Renderer *renderer, const SDL_Rect *rect)
{
    if (!renderer)
        return nullptr;
    ::SDL_Rect viewport;
    ::SDL_RenderGetViewport(raw(renderer), &viewport);
    int w = rect ? rect->w : viewport.w;
    int h = rect ? rect->h : viewport.h;
    // An empty size, from the rect or the viewport, is replaced by the full output size. Both
    // values are overwritten even if only one was zero or negative.
    if (w <= 0 || h <= 0) {
        if (::SDL_GetRendererOutputSize(raw(renderer), &w, &h) != 0 || w <= 0 || h <= 0)
            return nullptr;
    }
    ::SDL_Surface *s = ::SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s)
        return nullptr;
    ::SDL_Rect r{rect ? rect->x : 0, rect ? rect->y : 0, w, h};
    // The format must match the one the surface was created with, as SDL2 writes rows straight
    // into its memory using its pitch.
    if (::SDL_RenderReadPixels(raw(renderer), &r, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0) {
        ::SDL_FreeSurface(s);
        return nullptr;
    }
    return wrap(s);
}

SDL_Texture *SDL_CreateTexture(SDL_Renderer *renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h)
{
    if (!renderer)
        return nullptr;
    // The plain casts work because the access values 0, 1 and 2 are SDL2's own, as are the pixel
    // formats; a new enumerator must keep that match.
    return reinterpret_cast<SDL_Texture *>(::SDL_CreateTexture(raw(renderer), Uint32(format), int(access), w, h));
}

void SDL_DestroyTexture(SDL_Texture *texture)
{
    if (texture)
        ::SDL_DestroyTexture(raw(texture));
}

bool SDL_UpdateTexture(SDL_Texture *texture, const SDL_Rect *rect, const void *pixels, int pitch)
{
    if (!texture)
        return false;
    ::SDL_Rect r;
    if (rect)
        r = ::SDL_Rect{rect->x, rect->y, rect->w, rect->h};
    // r is filled only when a rect was given, so its address may be passed only then; null updates
    // the whole texture.
    return ::SDL_UpdateTexture(raw(texture), rect ? &r : nullptr, pixels, pitch) == 0;
}

// Works on textures created with streaming access. The memory is for writing only and may not hold
// the old pixels, so fill the whole locked area, then call SDL_UnlockTexture to make the changes
// take effect.
bool SDL_LockTexture(SDL_Texture *texture, const SDL_Rect *rect, void **pixels, int *pitch)
{
    if (!texture)
        return false;
    ::SDL_Rect r;
    if (rect)
        r = ::SDL_Rect{rect->x, rect->y, rect->w, rect->h};
    return ::SDL_LockTexture(raw(texture), rect ? &r : nullptr, pixels, pitch) == 0;
}

void SDL_UnlockTexture(SDL_Texture *texture)
{
    if (texture)
        ::SDL_UnlockTexture(raw(texture));
}

bool SDL_SetTextureScaleMode(SDL_Texture *texture, SDL_ScaleMode mode)
{
    // Linear is the only value tested for; anything else selects nearest.
    return texture &&
           ::SDL_SetTextureScaleMode(raw(texture), mode == SDL_SCALEMODE_LINEAR ? ::SDL_ScaleModeLinear
                                                                              : ::SDL_ScaleModeNearest) == 0;
}

bool SDL_SetTextureBlendMode(SDL_Texture *texture, SDL_BlendMode mode)
{
    // A mode other than BLEND switches blending off, so supporting a further mode needs its own
    // case here.
    return texture && ::SDL_SetTextureBlendMode(raw(texture), mode == SDL_BLENDMODE_BLEND ? ::SDL_BLENDMODE_BLEND
                                                                                          : ::SDL_BLENDMODE_NONE) == 0;
}

SDL_Surface *SDL_CreateSurfaceFrom(int w, int h, SDL_PixelFormat format, void *pixels, int pitch)
{
    // The depth is read from bits 8 to 15 of the format value: ARGB8888, 0x16362004, holds 0x20
    // there and gives 32, while RGB24, 0x17101803, holds 0x18 and gives 24.
    return wrap(::SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, SDL_BITSPERPIXEL(format), pitch, Uint32(format)));
}

SDL_Surface *SDL_ConvertSurface(SDL_Surface *surface, SDL_PixelFormat format)
{
    if (!surface)
        return nullptr;
    // The result is a new surface; the source stays with the caller, and both need
    // SDL_DestroySurface.
    return wrap(::SDL_ConvertSurfaceFormat(static_cast<::SDL_Surface *>(surface->internal), Uint32(format), 0));
}

void SDL_DestroySurface(SDL_Surface *surface)
{
    // The SDL2 surface goes first because its pointer is stored in the wrapper. Pixels handed to
    // SDL_CreateSurfaceFrom are not freed by this and remain the caller's.
    if (!surface)
        return;
    ::SDL_FreeSurface(static_cast<::SDL_Surface *>(surface->internal));
    delete surface;
}

bool SDL_SetWindowIcon(SDL_Window *window, SDL_Surface *icon)
{
    if (!window || !icon)
        return false;
    ::SDL_SetWindowIcon(raw(window), static_cast<::SDL_Surface *>(icon->internal));
    return true;
}

} // namespace sdl3
