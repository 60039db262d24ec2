// host/sdl3/sdl3_gl.cpp — OpenGL context attributes and context calls over SDL2.
#include "host/sdl3/sdl3_gl.h"

#include <SDL.h>

namespace sdl3 {

// Passes context attributes, context calls and the swap interval to SDL2, casting the opaque
// window and context pointers between namespaces. SDL2's zero-for-success results become bools,
// and some null arguments are turned away first. Attributes are process-wide SDL2 state read
// later, so set them before creating the window and its context.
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
    case SDL_GL_SHARE_WITH_CURRENT_CONTEXT: a = ::SDL_GL_SHARE_WITH_CURRENT_CONTEXT; break;
    // An attribute outside the subset fails here without setting an SDL error message.
    default: return false;
    }
    return ::SDL_GL_SetAttribute(a, value) == 0;
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window *window)
{
    if (!window) {
        ::SDL_SetError("no window");
        return nullptr;
    }
    return reinterpret_cast<SDL_GLContext>(::SDL_GL_CreateContext(reinterpret_cast<::SDL_Window *>(window)));
}

bool SDL_GL_MakeCurrent(SDL_Window *window, SDL_GLContext context)
{
    // Nulls go straight through: in SDL2 a null context releases the current one.
    return ::SDL_GL_MakeCurrent(reinterpret_cast<::SDL_Window *>(window), reinterpret_cast<::SDL_GLContext>(context)) ==
           0;
}

bool SDL_GL_SwapWindow(SDL_Window *window)
{
    if (!window)
        return false;
    ::SDL_GL_SwapWindow(reinterpret_cast<::SDL_Window *>(window));
    // SDL2's swap returns nothing, so true means only that the call was made.
    return true;
}

SDL_FunctionPointer SDL_GL_GetProcAddress(const char *name)
{
    return name ? reinterpret_cast<SDL_FunctionPointer>(::SDL_GL_GetProcAddress(name)) : nullptr;
}

bool SDL_GL_SetSwapInterval(int interval)
{
    return ::SDL_GL_SetSwapInterval(interval) == 0;
}

bool SDL_GL_GetSwapInterval(int *interval)
{
    // The interval pointer is optional; SDL2 is queried either way.
    const int v = ::SDL_GL_GetSwapInterval();
    if (interval)
        *interval = v;
    return true;
}

bool SDL_GL_DestroyContext(SDL_GLContext context)
{
    if (!context)
        return false;
    ::SDL_GL_DeleteContext(reinterpret_cast<::SDL_GLContext>(context));
    return true;
}

} // namespace sdl3
