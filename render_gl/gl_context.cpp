// render_gl/gl_context.cpp — context set-up, the internal-scale choice, shutdown, entry-point loading and
// the small GL utilities the other files share.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_gl.h"
#include "host/sdl3/sdl3_layer.h"
#include "render_gl/gl_internal.h"
#include "texpacks/gpu_hd_textures.h"

namespace glr {

// Half a scaled pixel, less 1/256. At 1x that is 0.49609375 and at 4x 0.12109375. A scale below 1
// counts as 1, which also keeps the division away from zero.
float gl_vertex_shift(int scale) { return 0.5f / float(scale < 1 ? 1 : scale) - 1.0f / 256.0f; }

// Each entry point is a plain global pointer that stays null until gl_load_entry_points fills it,
// so no GL call may run before that.
#define KORVALITH_GL_DEFINE(type, name) type name = nullptr;
KORVALITH_GL_REQUIRED(KORVALITH_GL_DEFINE)
KORVALITH_GL_OPTIONAL(KORVALITH_GL_DEFINE)
#undef KORVALITH_GL_DEFINE
PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;

sdl3::SDL_Window         *s_win = nullptr;
// Non-null means a context exists. Init returns early on it and shutdown does its GL work only
// while it is set.
sdl3::SDL_GLContextState *s_ctx = nullptr;
int                       s_swap_interval = 1;
// 1 once init has built the whole pipeline. The entry points shared with the software renderer
// test it before touching GL, and scale_info reports no effective scale without it.
int                       s_raster_ok = 0;
uint16_t                 *s_vram = nullptr;
// Init sets s_hr_scale and s_out_scale to the same value, except in the high-resolution window
// mode (s_hiw), where full VRAM stays at 1x and s_out_scale is the scale of the displayed tiles.
// s_hr_alloc is the scale the surface was really allocated at, after any retries.
int      s_req_scale = 1, s_hr_scale = 1, s_out_scale = 1, s_hr_alloc = 0, s_alloc_scale = 0, s_hiw = 0;
// 0 means the limit is unknown, and the size checks are then skipped.
int      s_gl_max_dim = 0;
// In bytes; 0 means no budget limit.
uint64_t s_vram_budget = 0;
// The reason is a bit set: 1 for the texture limit, 2 for the memory budget, 4 for the 32x
// ceiling.
int      s_scale_clamp_reason = 0, s_scale_alloc_retries = 0;
float    s_shift_hr = 0.0f, s_shift_hi = 0.0f;
GLenum   s_last_fbo_status = 0;

GLuint   s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0, s_raw_tex = 0, s_raw_fbo = 0, s_up_tex = 0;
GLuint   s_scratch_tex = 0, s_scratch_fbo = 0;
int      s_scratch_w = 0, s_scratch_h = 0, s_scratch_refused_logged = 0;
GLuint   s_hiw_scratch_tex = 0, s_hiw_scratch_fbo = 0;
int      s_hiw_scratch_w = 0, s_hiw_scratch_h = 0, s_hiw_scratch_refused_logged = 0;
// Buffer of 1024 * 512 * 4 bytes from malloc, released with free on a failed init and at shutdown.
uint8_t *s_conv = nullptr;
GLuint   s_present_tex = 0;

namespace {

constexpr uint64_t k_mib = uint64_t(1) << 20;

// Stores whatever the lookup returns, null included; the caller decides whether a null matters.
template <class T>
void load_one(T *slot, const char *name) {
    *slot = reinterpret_cast<T>(sdl3::SDL_GL_GetProcAddress(name));
}


// This helper and the two below skip a zero name and zero it after deletion, so cleanup paths can
// call them on objects that were never made or are already gone.
void delete_texture(GLuint *t) {
    if (*t) glDeleteTextures(1, t);
    *t = 0;
}
void delete_fbo(GLuint *f) {
    if (*f) glDeleteFramebuffers(1, f);
    *f = 0;
}
void delete_rb(GLuint *r) {
    if (*r) glDeleteRenderbuffers(1, r);
    *r = 0;
}

void destroy_context(void) {
    if (s_ctx) {
        // The context is released from the thread before it is destroyed.
        sdl3::SDL_GL_MakeCurrent(s_win, nullptr);
        sdl3::SDL_GL_DestroyContext(s_ctx);
    }
    s_ctx = nullptr;
}

// Shared exit for every init failure after the context is current. It returns 0 so that callers
// can return its result directly, and with s_ctx back at null a later init starts again from the
// top.
int pipeline_failed(void) {
    std::printf("korvalith: GL pipeline init failed \u2014 falling back to software renderer\n");
    std::fflush(stdout);
    // Must come before destroy_context, because deleting programs needs the context they belong
    // to.
    programs_delete();
    std::free(s_conv);
    s_conv = nullptr;
    destroy_context();
    s_raster_ok = 0;
    return 0;
}

// The scaled surface and the copy scratch at s_hr_scale, retried one scale lower down to 2x.
int allocate_surfaces(void) {
    // With 4x chosen, failures walk through 3x and 2x, and the last attempt is at 1x; only when
    // that fails too does the function return 0.
    for (;;) {
        const int S = s_hr_scale;
        if (make_surface(1024 * S, 512 * S, &s_hr_tex, &s_hr_rb, &s_hr_fbo)) {
            // The scratch starts no larger than 2048 on a side: 1024x512 at 1x, 2048x1536 at 3x,
            // 2048x2048 at 4x. A copy that needs more grows it later through stage_tex_grow.
            s_scratch_w = 1024 * S < 2048 ? 1024 * S : 2048;
            s_scratch_h = 512 * S < 2048 ? 512 * S : 2048;
            s_scratch_tex = new_texture(GL_RGBA8, s_scratch_w, s_scratch_h, GL_RGBA, GL_UNSIGNED_BYTE);
            // A complete framebuffer is not enough: the error check also catches a scratch texture
            // whose storage was refused. make_surface drained older errors, so what shows up here
            // is recent.
            if (make_fbo(&s_scratch_fbo, s_scratch_tex, 0) && glGetError() == GL_NO_ERROR) return 1;
        }
        // Everything from this attempt goes before the next one, so two sizes are never held at
        // once. Framebuffers are deleted ahead of the images attached to them.
        delete_fbo(&s_hr_fbo);
        delete_fbo(&s_scratch_fbo);
        delete_texture(&s_hr_tex);
        delete_texture(&s_scratch_tex);
        delete_rb(&s_hr_rb);
        s_scratch_w = s_scratch_h = 0;
        // In window mode s_hr_scale is already 1, so a failure ends here and s_out_scale, which
        // then differs from it, is not overwritten below.
        if (S < 2) return 0;
        std::printf("korvalith: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * S, 512 * S, S,
                    S - 1);
        ++s_scale_alloc_retries;
        s_hr_scale = s_out_scale = S - 1;
    }
}

const char *env(const char *name) {
    const char *v = std::getenv(name);
    return v;
}

// Highest scale to report for these limits, from 1 to 32. For max_dim 16384 and a 2048 MiB budget,
// a stops at 16 because 1024 * 17 is too wide, b is 16384 / 512 = 32, and the result is 32.
int max_scale_for(int max_dim, uint64_t budget) {
    // A full surface takes 1024 * 512 * n * n pixels at 4 bytes of colour and 4 of depth-stencil,
    // which is 4 * n * n MiB: 16x needs 1024 MiB. The 64-bit casts keep the product from
    // overflowing.
    auto fits = [&](int n) { return budget == 0 || uint64_t(n) * uint64_t(n) * 4 * k_mib <= budget; };
    int a = 1;
    for (int n = 32; n >= 2; --n)
        if ((max_dim <= 0 || (1024 * n <= max_dim && 512 * n <= max_dim)) && fits(n)) {
            a = n;
            break;
        }
    if (max_dim <= 0) return budget == 0 ? 32 : a;
    // The window tiles span 512 rows but not the full 1024 columns, so their limit follows from
    // the height.
    const int b = max_dim / 512 < 32 ? max_dim / 512 : 32;
    return a > b ? a : b;
}

}  // namespace

// GL can hold several error flags and returns one per call. The cap of 64 keeps a context that
// reports errors without end from hanging the caller.
void gl_drain_errors(void) {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Returns 1 when all required entry points were found. Loading goes on after a miss, but *missing
// keeps the first missing name; it is left untouched on success and may be a null pointer.
int gl_load_entry_points(const char **missing) {
    bool ok = true;
#define KORVALITH_GL_LOAD_REQUIRED(type, name)                                                                      \
    load_one(&name, #name);                                                                                         \
    if (!name && ok) {                                                                                              \
        ok = false;                                                                                                 \
        if (missing) *missing = #name;                                                                              \
    }
// A missing optional entry point stays null and does not affect the result.
#define KORVALITH_GL_LOAD_OPTIONAL(type, name) load_one(&name, #name);
    KORVALITH_GL_REQUIRED(KORVALITH_GL_LOAD_REQUIRED)
    KORVALITH_GL_OPTIONAL(KORVALITH_GL_LOAD_OPTIONAL)
#undef KORVALITH_GL_LOAD_REQUIRED
#undef KORVALITH_GL_LOAD_OPTIONAL
    p_glBindFramebuffer_raw = glBindFramebuffer;
    // The real pointer is saved first, then calls to glBindFramebuffer go through the redirect. In
    // the other order the raw pointer would hold the redirect itself. A repeated load is fine,
    // since it fetches the real address again before this step.
    if (glBindFramebuffer) glBindFramebuffer = gl_bind_fb_redirect;
    return ok ? 1 : 0;
}

// Grows the rectangle to the bounding box of both, so it may cover pixels nobody touched:
// (0,0)-(9,9) joined with (100,100)-(109,109) gives (0,0)-(109,109).
void dirty_grow(GlDirtyRect *r, int x0, int y0, int x1, int y1) {
    // An invalid rectangle may hold old or zero corners, so it is replaced instead of merged;
    // merging with zeros would stretch it to the origin.
    if (!r->valid) {
        *r = GlDirtyRect{x0, y0, x1, y1, 1};
        return;
    }
    if (x0 < r->x0) r->x0 = x0;
    if (y0 < r->y0) r->y0 = y0;
    if (x1 > r->x1) r->x1 = x1;
    if (y1 > r->y1) r->y1 = y1;
}

// Corners are inclusive and are changed in place, even when the result is false. Columns
// 1000..1100 become 1000..1023 and pass; 1030..1040 become 1030..1023, which is empty.
bool vram_clip(int *x0, int *y0, int *x1, int *y1) {
    if (*x0 < 0) *x0 = 0;
    if (*y0 < 0) *y0 = 0;
    if (*x1 > 1023) *x1 = 1023;
    if (*y1 > 511) *y1 = 511;
    return *x0 <= *x1 && *y0 <= *y1;
}

// Leaves the new texture bound on the active unit. With a zero width or height it makes only the
// name and its parameters, and storage has to be given later.
GLuint new_texture(GLint internal_format, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // There is only level 0; saying so keeps the texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (w > 0 && h > 0) glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
    return t;
}

// Returns 0 on failure, after printing the log (cut to the buffer) and deleting the shader, so the
// caller has nothing to release.
GLuint compile_shader(GLenum kind, const char *source) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return s;
    char log[1024] = {0};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::printf("korvalith: GL shader compile failed: %s\n", log);
    glDeleteShader(s);
    return 0;
}

GLuint build_program_ex(const char *vertex_source, const char *fragment_source, int dual_source) {
    const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex_source);
    // The fragment shader is compiled only if the vertex shader succeeded, so on failure at most
    // the vertex shader is left to delete.
    const GLuint fs = vs ? compile_shader(GL_FRAGMENT_SHADER, fragment_source) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        return 0;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    if (dual_source) {
        // Output locations take effect at link time, so they must be set before glLinkProgram.
        // Both outputs share colour number 0; index 1 supplies the second blend source.
        glBindFragDataLocationIndexed(p, 0, 0, "frag");
        glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
    }
    glLinkProgram(p);
    // Attached shaders are only marked for deletion here and disappear with the program, so this
    // holds whether or not the link worked.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) return p;
    char log[1024] = {0};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::printf("korvalith: GL program link failed: %s\n", log);
    if (glDeleteProgram) glDeleteProgram(p);
    return 0;
}

// On failure the new name stays in *fbo and the caller has to delete it. Either way framebuffer 0
// is bound on return, so callers must bind their target again. A zero renderbuffer means colour
// only.
int make_fbo(GLuint *fbo, GLuint texture, GLuint renderbuffer) {
    glGenFramebuffers(1, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (renderbuffer)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    s_last_fbo_status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_last_fbo_status == GL_FRAMEBUFFER_COMPLETE) return 1;
    std::printf("korvalith: GL FBO incomplete (0x%X)\n", unsigned(s_last_fbo_status));
    return 0;
}

// Number of coming make_surface calls that fail on purpose, which drives the retry path. With 4x
// chosen and a value of 2, the attempts at 4x and 3x fail and 2x is used.
int s_surface_fail_next = 0;

// All or nothing: on success the three names are valid and colour and stencil are cleared to zero,
// on failure all three are 0.
int make_surface(int w, int h, GLuint *tex, GLuint *rb, GLuint *fbo) {
    if (s_surface_fail_next > 0) {
        --s_surface_fail_next;
        *tex = *rb = *fbo = 0;
        return 0;
    }
    // Old errors are cleared so that the check below judges just these allocations; a stale flag
    // would reject a good surface.
    gl_drain_errors();
    glActiveTexture(GL_TEXTURE0);
    *tex = new_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenRenderbuffers(1, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    *fbo = 0;
    if (glGetError() == GL_NO_ERROR && make_fbo(fbo, *tex, *rb)) {
        glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
        // glClear obeys the scissor box and the stencil write mask, so both are opened up first;
        // otherwise part of the new surface would keep undefined contents.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return 1;
    }
    delete_fbo(fbo);
    delete_texture(tex);
    delete_rb(rb);
    return 0;
}

// Makes the texture at least the wanted size and never shrinks it. Growing discards the contents,
// so call it before filling the texture. Returns 1 if the size is sufficient, 0 if the old size
// was kept.
int stage_tex_grow(GLuint texture, int *w, int *h, int want_w, int want_h, const char *label, int *refused_logged) {
    if (*w >= want_w && *h >= want_h) return 1;
    // Each side grows on its own: 2048x512 asked for 1024x1024 becomes 2048x1024, so earlier
    // requests still fit.
    const int nw = *w > want_w ? *w : want_w, nh = *h > want_h ? *h : want_h;
    const int larger = nw > nh ? nw : nh;
    if (nw > 0 && nh > 0 && (s_gl_max_dim <= 0 || larger <= s_gl_max_dim)) {
        gl_drain_errors();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (glGetError() == GL_NO_ERROR) {
            *w = nw;
            *h = nh;
            return 1;
        }
        // The refused call may have left the texture without usable storage, so the previous size
        // is specified again to match *w and *h.
        if (*w > 0 && *h > 0) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *w, *h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl_drain_errors();
    }
    // The caller's flag limits the message to once, as a refused size could otherwise be logged on
    // every copy.
    if (!*refused_logged) {
        std::printf("korvalith: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, want_w, want_h,
                    s_gl_max_dim, *w, *h);
        *refused_logged = 1;
    }
    return 0;
}

// Reads whole MiB and returns bytes. "512" gives 512 MiB and "0" gives 0, which means unlimited;
// null, empty text or any non-digit, as in "512M", gives the default of 2048 MiB. Accumulation
// stops once the value passes 16777216, so neither it nor the final product can overflow.
uint64_t gl_parse_budget(const char *value) {
    constexpr uint64_t k_default = 2048 * k_mib;
    if (!value || !*value) return k_default;
    uint64_t mib = 0;
    const char *p = value;
    while (*p >= '0' && *p <= '9' && mib <= 16777216u) mib = mib * 10 + uint64_t(*p++ - '0');
    while (*p >= '0' && *p <= '9') ++p;  // past the cap the rest of the string decides
    if (*p) return k_default;
    return mib * k_mib;
}

// The setting can lower a known limit but not raise it: with limit 16384, "8192" gives 8192 and
// "32768" gives 16384. If the limit is unknown the value is taken as is. Text after the number is
// ignored, unlike in the budget.
int gl_parse_max_dim(const char *value, int limit) {
    if (!value || !*value) return limit;
    char *end = nullptr;
    const long v = std::strtol(value, &end, 10);
    if (end == value || v <= 0) return limit;
    if (limit <= 0 || v < limit) return int(v);
    return limit;
}

// Picks the best full-VRAM scale, then the best window scale, then decides between them.
// window_switch is 1 to prefer the window, 0 to forbid it and -1 to use it when it beats the full
// surface. Request 16x with max_dim 8192 and 2048 MiB: full VRAM stops at 8x, the window reaches
// 16x, so -1 gives VRAM at 1x with output at 16x, while 0 gives 8x for both.
GlScaleChoice gl_choose_scale(int requested, int max_dim, uint64_t budget, int window_switch) {
    GlScaleChoice c{1, 1, 0, 0, 1, 0};
    const int R = requested;
    int start = R;
    if (R > 32) {
        start = 32;
        c.clamp_reason |= 4;
    }
    if (R > 1) {
        int found = 1;
        for (int n = start; n >= 2; --n) {
            const bool tex = max_dim <= 0 || 1024 * n <= max_dim;
            const bool mem = budget == 0 || uint64_t(n) * uint64_t(n) * 4 * k_mib <= budget;
            if (tex && mem) {
                found = n;
                break;
            }
            // Reasons add up over all rejected scales, so both bits can be set even if one limit
            // alone decided the final step.
            if (!tex) c.clamp_reason |= 1;
            if (!mem) c.clamp_reason |= 2;
        }
        c.full_scale = found;
    }
    c.hr_scale = c.out_scale = c.full_scale;
    const int O = R < 1 ? 1 : (R > 32 ? 32 : R);
    if (O <= 1) return c;
    int Q = 0;
    if (max_dim <= 0 && budget == 0) {
        Q = O;
    } else {
        for (int n = O; n >= 2; --n) {
            const bool tex = max_dim <= 0 || 512 * n <= max_dim;
            // The window is budgeted at 1.25 * n * n MiB, against 4 * n * n for full VRAM: 320 MiB
            // at 16x. Multiplying before dividing by 4 keeps the fraction.
            const bool mem = budget == 0 || uint64_t(n) * uint64_t(n) * 5 * k_mib / 4 <= budget;
            if (tex && mem) {
                Q = n;
                break;
            }
        }
    }
    c.window_scale = Q;
    // A window needs at least 2x. With switch 1 it wins even when the full surface could reach the
    // same scale.
    if (Q >= 2 && window_switch != 0 && (c.full_scale < Q || window_switch == 1)) {
        c.window = 1;
        c.out_scale = Q;
        c.hr_scale = 1;
        // The bits gathered for the full surface no longer apply, so they are replaced: 1 if the
        // window is also below the request, else 0.
        c.clamp_reason = Q < R ? 1 : 0;
    }
    return c;
}

}  // namespace glr

using namespace glr;

// Returns 1 when the GL pipeline is ready, 0 when the caller has to use software. With a context
// already present it changes nothing and repeats the earlier result.
int gl_renderer_init_context(sdl3::SDL_Window *window) {
    if (s_ctx) return s_raster_ok;
    s_win = window;
    present_reset_state();
    // These attributes apply to contexts created afterwards, so they have to precede the creation
    // call.
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_DOUBLEBUFFER, 1);
    sdl3::SDL_GL_SetAttribute(sdl3::SDL_GL_STENCIL_SIZE, 8);
    s_ctx = sdl3::SDL_GL_CreateContext(window);
    if (!s_ctx) {
        std::printf("korvalith: GL context creation failed (%s)\n", sdl3::SDL_GetError());
        return 0;
    }
    if (!sdl3::SDL_GL_MakeCurrent(window, s_ctx)) {
        std::printf("korvalith: MakeCurrent failed (%s)\n", sdl3::SDL_GetError());
        sdl3::SDL_GL_DestroyContext(s_ctx);
        s_ctx = nullptr;
        return 0;
    }
    // A negative interval asks for adaptive sync, which a driver may refuse; ordinary sync at 1
    // then replaces it. Refusal of other values is ignored.
    if (!sdl3::SDL_GL_SetSwapInterval(s_swap_interval) && s_swap_interval < 0) {
        sdl3::SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
    const char *missing = nullptr;
    const int   loaded = gl_load_entry_points(&missing);
    // Tested because a failed load is handled only below, so this pointer may still be null.
    if (glGetString) {
        const GLubyte *version = glGetString(GL_VERSION);
        std::printf("korvalith: OpenGL context created (%s)\n", version ? reinterpret_cast<const char *>(version) : "?");
    }
    if (!loaded) {
        std::printf("korvalith: GL entry point %s missing\n", missing ? missing : "?");
        return pipeline_failed();
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    // 6-7: presentation
    glActiveTexture(GL_TEXTURE0);
    // Created without storage; its size is not known yet.
    s_present_tex = new_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!programs_build_present()) return pipeline_failed();

    // 8-10: limits, budget and scale
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v[0]);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &v[1]);
    GLint vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    v[2] = vp[0];
    v[3] = vp[1];
    gl_drain_errors();
    // Takes the smallest positive answer, skipping queries that returned nothing. Answers of
    // 16384, 16384, 32768 and 32768 give 16384; four zeros leave the limit unknown.
    int limit = 0;
    for (GLint d : v)
        if (d > 0 && (limit == 0 || d < limit)) limit = d;
    s_gl_max_dim = gl_parse_max_dim(env("PSX_GL_MAX_DIM"), limit);
    s_vram_budget = gl_parse_budget(env("PSX_GL_VRAM_BUDGET_MB"));
    const char *w = env("PSX_GL_HIRES_WINDOW");
    // Only the first character counts; unset or anything but 0 or 1 leaves the choice automatic.
    const int   window_switch = (w && w[0] == '1') ? 1 : (w && w[0] == '0') ? 0 : -1;
    const GlScaleChoice c = gl_choose_scale(s_req_scale, s_gl_max_dim, s_vram_budget, window_switch);
    s_hr_scale = c.hr_scale;
    s_out_scale = c.out_scale;
    s_hiw = c.window;
    s_scale_clamp_reason = c.clamp_reason;
    s_scale_alloc_retries = 0;
    hiw_reset();
    const unsigned long long budget_mib = (unsigned long long)(s_vram_budget >> 20);
    if (c.window) {
        std::printf("korvalith: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                    "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                    s_req_scale, c.full_scale, s_gl_max_dim, budget_mib, c.window_scale);
    } else if (s_req_scale != c.full_scale && s_req_scale > 1) {
        std::printf("korvalith: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
                    s_req_scale, c.full_scale, (c.clamp_reason & 1) ? "texture limit " : "",
                    (c.clamp_reason & 2) ? "memory budget " : "", (c.clamp_reason & 4) ? "ceiling " : "",
                    s_gl_max_dim, budget_mib);
    }

    // 11-12: drawing programs and the 1x copies
    if (!programs_build_drawing()) return pipeline_failed();
    s_conv = static_cast<uint8_t *>(std::malloc(1024 * 512 * 4));
    if (!s_conv) return pipeline_failed();
    s_up_tex = new_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    s_raw_tex = new_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    const uint32_t zero = 0;
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
    // Waits until the one-texel uploads are done, so the 1x textures have been used before the
    // large surface is attempted.
    glFinish();

    // 13-14: the scaled surface
    if (!allocate_surfaces()) return pipeline_failed();
    // Read after allocate_surfaces, which may have lowered s_hr_scale. The vertex shifts below
    // depend on the final scales for the same reason.
    s_hr_alloc = s_hr_scale;
    if (!make_fbo(&s_raw_fbo, s_raw_tex, 0)) return pipeline_failed();
    if (s_hiw) {
        s_hiw_scratch_w = s_hiw_scratch_h = 64;
        s_hiw_scratch_tex = new_texture(GL_RGBA8, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE);
        // Not fatal: with the framebuffer name at 0, tile copies take their pixels from the 1x
        // scratch instead.
        if (!make_fbo(&s_hiw_scratch_fbo, s_hiw_scratch_tex, 0)) {
            delete_fbo(&s_hiw_scratch_fbo);
            delete_texture(&s_hiw_scratch_tex);
            s_hiw_scratch_w = s_hiw_scratch_h = 0;
        }
    }
    s_scratch_refused_logged = s_hiw_scratch_refused_logged = 0;

    // 15-16: uniforms, vertex arrays, a clean surface
    s_shift_hr = gl_vertex_shift(s_hr_scale);
    s_shift_hi = gl_vertex_shift(s_out_scale);
    programs_lookup_drawing();

    // 17: bookkeeping; the whole software copy goes up with the first flush
    s_pack_dirty = s_stencil_stale = s_cpu_dirty = GlDirtyRect{};
    s_up_nrects = 0;
    // Inclusive corners covering all of VRAM, so the blank surface receives the software copy's
    // contents.
    up_add(0, 0, 1023, 511);
    s_gpu_dirty = 0;
    s_stencil_valid = 1;
    present_tiles_mark_all();
    wide_reset();
    dyn_reset();
    s_alloc_scale = 0;
    s_raster_ok = 1;

    // 18: dynamic resolution
    if (s_dyn_on && !s_hiw && !s_cpu_auth_dual && s_hr_scale >= 2) {
        if (dyn_resources()) {
            s_alloc_scale = s_hr_scale;
            dyn_controller_install();
            std::printf("korvalith: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling "
                        "%dx)\n",
                        s_hr_scale, s_hr_scale);
        } else {
            std::printf("korvalith: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
                        s_hr_scale);
        }
    }

    // 19
    const char *suffix = s_hiw ? " windowed" : "";
    if (s_cpu_auth_dual)
        std::printf("korvalith: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO "
                    "readback)\n",
                    s_out_scale, suffix);
    else
        std::printf("korvalith: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    s_out_scale, suffix);
    std::fflush(stdout);
    return 1;
}

// Works with or without a context; the bookkeeping resets run in both cases. Order matters: the
// render thread stops first, then work that needs GL is done, then the context goes.
void gl_renderer_shutdown(void) {
    gl_renderer_render_thread_stop();
    gl_renderer_clear_hd_texture_cache();
    if (s_ctx) {
        // Must run while the context is alive, and only makes sense if the pipeline was built.
        if (s_raster_ok) gl_renderer_sync_cpu();
        if (s_bezel_tex) glDeleteTextures(1, &s_bezel_tex);
        s_bezel_tex = 0;
        gl_forget_texture_banks();
        destroy_context();
    }
    s_bezel_tex = 0;
    std::free(s_conv);
    s_conv = nullptr;
    hiw_reset();
    s_raster_ok = 0;
    s_depth24_skip_up = 0;
    present_reset_state();
    swap_reset_state();
    // Every GL name went with the context.
    s_hr_tex = s_hr_rb = s_hr_fbo = s_raw_tex = s_raw_fbo = s_up_tex = 0;
    s_scratch_tex = s_scratch_fbo = 0;
    s_scratch_w = s_scratch_h = 0;
    s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
    s_hiw_scratch_w = s_hiw_scratch_h = 0;
    s_present_tex = 0;
    s_hr_alloc = 0;
    s_alloc_scale = 0;
    wide_reset();
    pass_shutdown();
    dyn_reset();
}

// Returns s_raster_ok, or 0 for a null pointer. Fields that do not apply stay 0 from the memset.
int gl_renderer_scale_info(GlScaleInfo *info) {
    rth_take("scale_info");
    if (!info) return 0;
    std::memset(info, 0, sizeof *info);
    info->requested_scale = s_req_scale;
    info->effective_scale = s_raster_ok ? s_out_scale : 0;
    info->max_scale = max_scale_for(s_gl_max_dim, s_vram_budget);
    info->max_dim = s_gl_max_dim;
    info->clamp_reason = s_scale_clamp_reason;
    info->alloc_retries = s_scale_alloc_retries;
    info->budget_mib = int32_t(s_vram_budget >> 20);
    if (s_raster_ok) {
        info->fbo_w = 1024 * s_hr_alloc;
        info->fbo_h = 512 * s_hr_alloc;
        info->hr_scale = s_hr_scale;
        info->alloc_scale = s_alloc_scale;
    }
    if (s_ctx && s_win) window_size(&info->window_w, &info->window_h);
    info->windowed = s_hiw;
    if (s_hiw_n > 0) {
        // Reports the tile that fully contains the last displayed columns, or the first tile if
        // none does.
        const GlHiwTile *t = &s_hiw_t[0];
        for (int i = 0; i < s_hiw_n; ++i)
            if (s_hiw_t[i].x0 <= s_hiw_last_x0 && s_hiw_last_x1 <= s_hiw_t[i].x1) {
                t = &s_hiw_t[i];
                break;
            }
        info->hires_window_x = t->x0;
        info->hires_window_w = t->x1 - t->x0;
        info->hires_fbo_w = info->hires_window_w * s_out_scale;
        info->hires_fbo_h = 512 * s_out_scale;
        uint64_t bytes = 0;
        // Tile memory is width * 512 rows * 8 bytes * scale squared, hence 4096. A 320-column tile
        // at 8x takes 83886080 bytes, or 80 MiB. The sum covers all tiles, unlike the size fields
        // above.
        for (int i = 0; i < s_hiw_n; ++i)
            bytes += uint64_t(s_hiw_t[i].x1 - s_hiw_t[i].x0) * uint64_t(s_out_scale) * uint64_t(s_out_scale) * 4096;
        info->hires_window_mib = int32_t(bytes >> 20);
    }
    info->hires_window_grows = s_hiw_grows;
    info->hires_window_tiles = s_hiw_n;
    return s_raster_ok;
}
