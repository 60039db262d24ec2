// host/sdl3/sdl3_gl.h — SDL3-shaped OpenGL contexts over SDL2: the attributes set before a window is
// created, and the context calls (create, make current, swap, entry points, swap interval, destroy).
#pragma once

namespace sdl3 {

struct SDL_Window;
struct SDL_GLContextState;
using SDL_GLContext = SDL_GLContextState *;
using SDL_FunctionPointer = void (*)(void);

// A subset of SDL3's SDL_GLAttr; the layer maps each to SDL2's number.
enum SDL_GLAttr {
    SDL_GL_DOUBLEBUFFER,
    SDL_GL_DEPTH_SIZE,
    SDL_GL_STENCIL_SIZE,
    SDL_GL_CONTEXT_MAJOR_VERSION,
    SDL_GL_CONTEXT_MINOR_VERSION,
    SDL_GL_CONTEXT_FLAGS,
    SDL_GL_CONTEXT_PROFILE_MASK,
    SDL_GL_SHARE_WITH_CURRENT_CONTEXT,
};

constexpr int SDL_GL_CONTEXT_PROFILE_CORE = 0x0001;
constexpr int SDL_GL_CONTEXT_PROFILE_COMPATIBILITY = 0x0002;
constexpr int SDL_GL_CONTEXT_PROFILE_ES = 0x0004;

bool SDL_GL_SetAttribute(SDL_GLAttr attr, int value);

// A context for the window (made current on success); null on failure, with SDL_GetError's message.
SDL_GLContext SDL_GL_CreateContext(SDL_Window *window);
bool SDL_GL_MakeCurrent(SDL_Window *window, SDL_GLContext context);
bool SDL_GL_SwapWindow(SDL_Window *window);
// An entry point of the current driver, or null.
SDL_FunctionPointer SDL_GL_GetProcAddress(const char *name);
// 0 immediate, 1 vsync, -1 adaptive vsync; false when the driver refuses it.
bool SDL_GL_SetSwapInterval(int interval);
bool SDL_GL_GetSwapInterval(int *interval);
bool SDL_GL_DestroyContext(SDL_GLContext context);

} // namespace sdl3
