// host/sdl3/sdl3_gl.h — SDL3-shaped OpenGL context attributes over SDL2 (the attributes the host sets
// before creating an OpenGL window).
#pragma once

namespace sdl3 {

// A subset of SDL3's SDL_GLAttr; the layer maps each to SDL2's number.
enum SDL_GLAttr {
    SDL_GL_DOUBLEBUFFER,
    SDL_GL_DEPTH_SIZE,
    SDL_GL_STENCIL_SIZE,
    SDL_GL_CONTEXT_MAJOR_VERSION,
    SDL_GL_CONTEXT_MINOR_VERSION,
    SDL_GL_CONTEXT_FLAGS,
    SDL_GL_CONTEXT_PROFILE_MASK,
};

constexpr int SDL_GL_CONTEXT_PROFILE_CORE = 0x0001;
constexpr int SDL_GL_CONTEXT_PROFILE_COMPATIBILITY = 0x0002;
constexpr int SDL_GL_CONTEXT_PROFILE_ES = 0x0004;

bool SDL_GL_SetAttribute(SDL_GLAttr attr, int value);

} // namespace sdl3
