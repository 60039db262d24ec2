// launcher/launcher_gl.cpp — entry points through SDL's GetProcAddress.
#include "launcher/launcher_gl.h"

#include "host/sdl3/sdl3_gl.h"

// Resolves OpenGL functions by name through SDL into the one shared g_gl table; loading again
// overwrites every slot.
LauncherGl g_gl;

namespace {

template <class T>
bool load(T *slot, const char *name)
{
    *slot = reinterpret_cast<T>(sdl3::SDL_GL_GetProcAddress(name));
    return *slot != nullptr;
}

}  // namespace

bool launcher_gl_load(void)
{
    // load stands to the left of && so that a missing entry does not short-circuit the later ones:
    // each slot is tried, and one null is enough to make the result false.
    bool ok = load(&g_gl.Viewport, "glViewport");
    ok = load(&g_gl.ClearColor, "glClearColor") && ok;
    ok = load(&g_gl.Clear, "glClear") && ok;
    ok = load(&g_gl.GenTextures, "glGenTextures") && ok;
    ok = load(&g_gl.DeleteTextures, "glDeleteTextures") && ok;
    ok = load(&g_gl.BindTexture, "glBindTexture") && ok;
    ok = load(&g_gl.TexParameteri, "glTexParameteri") && ok;
    ok = load(&g_gl.TexImage2D, "glTexImage2D") && ok;
    ok = load(&g_gl.PixelStorei, "glPixelStorei") && ok;
    ok = load(&g_gl.ReadPixels, "glReadPixels") && ok;
    ok = load(&g_gl.ReadBuffer, "glReadBuffer") && ok;
    ok = load(&g_gl.Finish, "glFinish") && ok;
    return ok;
}
