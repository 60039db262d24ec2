// host/sdl3/sdl3_gl.cpp — OpenGL context attributes over SDL2.
#include "host/sdl3/sdl3_gl.h"

#include <SDL.h>

namespace sdl3 {

bool SDL_GL_SetAttribute(SDL_GLAttr attr, int value)
{
    ::SDL_GLattr a;
    switch (attr) {
    case SDL_GL_DOUBLEBUFFER: a = ::SDL_GL_DOUBLEBUFFER; break;
    case SDL_GL_DEPTH_SIZE: a = ::SDL_GL_DEPTH_SIZE; break;
    case SDL_GL_STENCIL_SIZE: a = ::SDL_GL_STENCIL_SIZE; break;
    case SDL_GL_CONTEXT_MAJOR_VERSION: a = ::SDL_GL_CONTEXT_MAJOR_VERSION; break;
    case SDL_GL_CONTEXT_MINOR_VERSION: a = ::SDL_GL_CONTEXT_MINOR_VERSION; break;
    case SDL_GL_CONTEXT_FLAGS: a = ::SDL_GL_CONTEXT_FLAGS; break;
    case SDL_GL_CONTEXT_PROFILE_MASK: a = ::SDL_GL_CONTEXT_PROFILE_MASK; break;
    default: return false;
    }
    return ::SDL_GL_SetAttribute(a, value) == 0;
}

} // namespace sdl3
