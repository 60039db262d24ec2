// launcher/launcher_gl.h — the few OpenGL entry points the launcher itself calls (textures, the clear and
// the read-back of a frame), loaded through the window layer once a context is current. ImGui's OpenGL 3
// renderer loads its own.
#pragma once
#include <GL/gl.h>

struct LauncherGl {
    void(APIENTRY *Viewport)(GLint, GLint, GLsizei, GLsizei);
    void(APIENTRY *ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void(APIENTRY *Clear)(GLbitfield);
    void(APIENTRY *GenTextures)(GLsizei, GLuint *);
    void(APIENTRY *DeleteTextures)(GLsizei, const GLuint *);
    void(APIENTRY *BindTexture)(GLenum, GLuint);
    void(APIENTRY *TexParameteri)(GLenum, GLenum, GLint);
    void(APIENTRY *TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
    void(APIENTRY *PixelStorei)(GLenum, GLint);
    void(APIENTRY *ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *);
    void(APIENTRY *ReadBuffer)(GLenum);
    void(APIENTRY *Finish)(void);
};

// Filled by launcher_gl_load; every entry is null before (and when the driver lacks it).
extern LauncherGl g_gl;
// Loads the entry points from the current context; false when one is missing.
bool launcher_gl_load(void);
