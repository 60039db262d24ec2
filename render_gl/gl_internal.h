// render_gl/gl_internal.h — what the OpenGL backend's files share: the GL entry points (loaded through
// SDL), the module's file-level state and the internal operations of each concern. Everything here runs
// on the thread that holds the GL context.
#pragma once
#include <GL/glcorearb.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/render_ring_ops.h"

namespace sdl3 {
struct SDL_Window;
struct SDL_GLContextState;
}  // namespace sdl3

namespace glr {

// ---- entry points ----

// Required: any one missing fails the pipeline.
#define KORVALITH_GL_REQUIRED(X)                                                                                    \
    X(PFNGLGETSTRINGPROC, glGetString)                                                                              \
    X(PFNGLGETERRORPROC, glGetError)                                                                                \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                          \
    X(PFNGLENABLEPROC, glEnable)                                                                                    \
    X(PFNGLDISABLEPROC, glDisable)                                                                                  \
    X(PFNGLVIEWPORTPROC, glViewport)                                                                                \
    X(PFNGLSCISSORPROC, glScissor)                                                                                  \
    X(PFNGLCLEARPROC, glClear)                                                                                      \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                                            \
    X(PFNGLCLEARSTENCILPROC, glClearStencil)                                                                        \
    X(PFNGLCLEARDEPTHPROC, glClearDepth)                                                                            \
    X(PFNGLCLEARBUFFERUIVPROC, glClearBufferuiv)                                                                    \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                                              \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                                                          \
    X(PFNGLSTENCILOPPROC, glStencilOp)                                                                              \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                                                                          \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                          \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                                            \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                                                                            \
    X(PFNGLFINISHPROC, glFinish)                                                                                    \
    X(PFNGLFLUSHPROC, glFlush)                                                                                      \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                          \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                                    \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                                          \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                            \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                                      \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                                      \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                            \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                        \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                        \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                      \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                          \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                                \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                        \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                      \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                        \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                          \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                        \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                              \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                            \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                            \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                              \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                              \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                                              \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                                              \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                              \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                              \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                            \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                              \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                                      \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                                  \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                  \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                      \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                            \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                            \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                            \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                          \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                  \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                                          \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                                  \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                  \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                            \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                        \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                                    \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                                  \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                                \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                          \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                                \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                          \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                                  \
    X(PFNGLTEXBUFFERPROC, glTexBuffer)

// Loaded when present and used only then.
#define KORVALITH_GL_OPTIONAL(X)                                                                                    \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                      \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                      \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                            \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                                                                      \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                                            \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                                                      \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                                            \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                                                \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                                        \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                          \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)                                                                \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                                                                    \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                                          \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                                              \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                                                \
    X(PFNGLDELETESYNCPROC, glDeleteSync)

#define KORVALITH_GL_DECLARE(type, name) extern type name;
KORVALITH_GL_REQUIRED(KORVALITH_GL_DECLARE)
KORVALITH_GL_OPTIONAL(KORVALITH_GL_DECLARE)
#undef KORVALITH_GL_DECLARE

// Loads every entry point; 0 when a required one is missing (its name in *missing).
int gl_load_entry_points(const char **missing);
// The driver's framebuffer binder; glBindFramebuffer is the module's own binder over it.
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fbo);
void gl_drain_errors(void);

// ---- records ----

// Inclusive VRAM rectangle; grown by union.
struct GlDirtyRect {
    int x0, y0, x1, y1, valid;
};
void dirty_grow(GlDirtyRect *r, int x0, int y0, int x1, int y1);
// Clips to VRAM; false when empty.
bool vram_clip(int *x0, int *y0, int *x1, int *y1);

// A VRAM colour's channel as every GL write stores a 5-bit channel: shifted left by 3, the low bits clear, so
// a blend over a clear gives what the software copy gives (channel 0 red, 1 green, 2 blue).
inline float vram_channel(uint16_t colour, int channel) {
    return float(((colour >> (5 * channel)) & 31) << 3) / 255.0f;
}

struct GlGeoVertex {
    float x, y, r, g, b, a;
};
struct GlTexVertex {
    float x, y, u, v, r, g, b, a;
    float tpage_x, tpage_y, clut_x, clut_y, depth, raw;
    float u_min, v_min, u_max, v_max;
    float semi, q, twin;
    float hd_x, hd_y, hd_w, hd_h, hd_mode, filter;
};
// What the row rule of the scale-1 programs reads of one triangle (seven RGBA32I texels, in the order
// of the shaders' tri_record).
using GlRowRecord = SwRowRecord;
static_assert(sizeof(GlGeoVertex) == 24);
static_assert(sizeof(GlTexVertex) == 108);

// ---- context and scale (gl_context.cpp) ----

extern sdl3::SDL_Window         *s_win;
extern sdl3::SDL_GLContextState *s_ctx;
extern int                       s_swap_interval;
extern int                       s_raster_ok;
extern uint16_t                 *s_vram;
extern int                       s_req_scale, s_hr_scale, s_out_scale, s_hr_alloc, s_alloc_scale, s_hiw;
extern int                       s_gl_max_dim;
extern uint64_t                  s_vram_budget;
extern int                       s_scale_clamp_reason, s_scale_alloc_retries;
extern float                     s_shift_hr, s_shift_hi;
extern GLenum                    s_last_fbo_status;

extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo, s_raw_tex, s_raw_fbo, s_up_tex;
extern GLuint s_scratch_tex, s_scratch_fbo;
extern int    s_scratch_w, s_scratch_h, s_scratch_refused_logged;
extern GLuint s_hiw_scratch_tex, s_hiw_scratch_fbo;
extern int    s_hiw_scratch_w, s_hiw_scratch_h, s_hiw_scratch_refused_logged;
extern uint8_t *s_conv;
extern GLuint   s_present_tex;

// The vertex shift of a target at a scale: pixel centres then sample 1/256 of a pixel right of the integer
// grid and (with the programs' row bias) on the row's top edge, the software rasteriser's span rule.
float  gl_vertex_shift(int scale);
GLuint compile_shader(GLenum kind, const char *source);
GLuint build_program_ex(const char *vertex_source, const char *fragment_source, int dual_source);
int    make_fbo(GLuint *fbo, GLuint texture, GLuint renderbuffer);
// A drawing target of w x h: RGBA8 colour texture, depth-24/stencil-8 renderbuffer and framebuffer, cleared
// to colour 0 (mask bit clear) and stencil 0; 0 with nothing left behind (the three names 0) when any fails.
int    make_surface(int w, int h, GLuint *tex, GLuint *rb, GLuint *fbo);
extern int s_surface_fail_next;  // tests: the next this many make_surface calls (and pass backups) fail
int    stage_tex_grow(GLuint texture, int *w, int *h, int want_w, int want_h, const char *label, int *refused_logged);
// A texture with nearest filtering and clamp-to-edge on unit 0 (left bound).
GLuint new_texture(GLint internal_format, int w, int h, GLenum format, GLenum type);

// Scale choice of context set-up, as pure functions of the request, the GPU limit and the budget.
struct GlScaleChoice {
    int hr_scale, out_scale, window, clamp_reason, full_scale, window_scale;
};
GlScaleChoice gl_choose_scale(int requested, int max_dim, uint64_t budget, int window_switch);
uint64_t      gl_parse_budget(const char *value);
int           gl_parse_max_dim(const char *value, int limit);

// ---- programs (gl_programs.cpp) ----

// s_geo_prog and s_tex_prog (and their location variables) are the variant last bound by geo_program_use
// and tex_program_use: a software GL runs every branch of a shader, so each sampling rule is its own program.
enum GlGeoVariant { k_geo_plain, k_geo_rows, k_geo_variants };
enum GlTexVariant { k_tex_nearest, k_tex_rows, k_tex_bilinear, k_tex_stable, k_tex_hd, k_tex_variants };
extern GLuint s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog, s_present_prog;
extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_empty_vao, s_present_vao;
extern GLuint s_rows_buf, s_rows_tex;  // the batch's row records, a buffer texture on unit 3
extern GLint  s_geo_uShift, s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter;
extern GLint  s_uVram, s_uPalette, s_uHdTexture, s_uSemipass, s_uSemimode, s_uMaskset, s_tex_uShift, s_tex_uXoff,
    s_tex_uXhalf, s_tex_uXscale, s_tex_uXcenter;
extern GLint s_uBlitSrc, s_uBlitPass, s_uBlitMaskset, s_uBlitSrcDiv, s_uBlitSrcOff, s_uBlitShift;
extern GLint s_uBhSrc, s_uBhPass, s_uBhMaskset, s_uBhSrcDiv, s_uBhSrcOff, s_uBhShift, s_uBhXoff, s_uBhXhalf;
extern GLint s_uPackHr, s_uPackScale, s_uStencilSrc, s_uStencilOff;
extern GLint s_present_uTex, s_present_uUvRect, s_present_uClamp, s_present_uTexSize, s_present_uSharpScale, s_present_uSharp,
    s_present_uGamma, s_present_uScanline, s_present_uScanStrength, s_present_uScanLines, s_present_uScanScale;

int  programs_build_present(void);  // 0 on failure
// Binds the present program's variant for a sampling mode (0 plain, 1 sharp bilinear, 2 bicubic, 3 area)
// and points s_present_prog and its uniform locations at it.
void present_use(int sharp);
// The texture rectangle a present samples: edges on the viewport, samples kept to the edge texels' centres.
void present_set_rect(float left, float top, float right, float bottom, float inset_u, float inset_v, int flip);
int  programs_build_drawing(void);  // 0 on failure
void programs_lookup_drawing(void);
void geo_program_use(int variant);
void tex_program_use(int variant);
// The position uniforms of every geometry and textured variant: the target's shift, x offset and half
// extent, and the backdrop stretch. Canonical: (s_shift_hr, 0, 512) and (1, 0).
void programs_set_target(float shift, float xoff, float xhalf);
void programs_set_stretch(float xscale, float xcenter);
void programs_set_shift(float shift);  // the target's shift and the blit program's
void programs_delete(void);

// ---- draw state (gl_state.cpp) ----

extern int   s_semi_en, s_semi_mode, s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int   s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int   s_mask_set, s_mask_check;
extern int   s_area_x1, s_area_y1, s_area_x2, s_area_y2, s_off_x, s_off_y;
extern int   s_tex_filter;
extern int   s_pc_valid, s_pq_valid, s_projected_uv_valid;
extern float s_pc_x[3], s_pc_y[3], s_pq[3], s_projected_u[3], s_projected_v[3];

extern int s_cpu_auth_dual, s_hd_native_authority, s_depth24_skip_up, s_pass_active, s_fg_drawing;
// 1 during the swap of a generated frame, so present shots can tell it from a real one.
extern int s_fg_presenting;
// HD-texture mode: the packs are asked about every textured draw. The software copy becomes authoritative
// (s_hd_native_authority) with the first replacement GL draws; until then GL's copy is, as without packs.
extern int s_hd_mode;

void apply_psx_blend(int mode);
void tex_draw_passes_ex(int count, int semi_key, int mask_set, int mask_check, int may_stp);
void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex);
void stencil_for_untextured(int mask_check, int mask_set);
void reset_draw_state(void);
void rebuild_mask_stencils(void);
void rebuild_target_stencil(GLuint fbo, int w, int h);
void rebuild_target_stencil_tiled(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h);
// Whether the software copy draws a primitive too (the authority rule).
bool software_draws(void);
// Held around a software draw: faithful authority while HD-native authority holds, restored after.
struct SwFaithful {
    int saved = -1;
    SwFaithful();
    ~SwFaithful();
};

// ---- batches (gl_batch.cpp) ----

constexpr int k_flat_batch_room = 10920, k_flat_batch_max = 8190, k_tex_batch_max = 8190;
extern GlGeoVertex s_fb[k_flat_batch_room];
extern int         s_fb_n, s_fb_semi, s_fb_mask, s_fb_gate;
extern GLenum      s_fb_mode;
extern GlTexVertex s_tb[k_tex_batch_max];
extern int         s_tb_n, s_tb_semi, s_tb_mask, s_tb_filter, s_tb_twin[4], s_tb_gate, s_tb_bank_live_clut;
extern GLuint      s_tb_bank_tex, s_tb_hd_tex;
extern int         s_twin_batching;
extern uint64_t    s_batch_total, s_batch_reason[7];
extern GlDirtyRect s_pack_dirty, s_stencil_stale, s_cpu_dirty;
extern int         s_gpu_dirty, s_stencil_valid;
extern uint64_t    s_scene_prims, s_scene_prims_tex, s_bdg_prims, s_cw_batches, s_cw_flush_depth;
extern int         s_ptrace_n;
extern double      s_cw_flush_ms;

void flush_flat_batch(void);
void flush_tex_batch(void);
void flush_batches(void);  // flat, then textured, each when it holds vertices
void mark_prim_dirty(const int *xs, const int *ys, int n);
void pack_flush(void);
void pack_if_dirty(void);  // pack when the rectangle is valid and frame generation is not drawing
void fill_segment(int x, int y, int w, int h, float r, float g, float b);
// Appends a textured triangle, with its batch key; see the batch-break reasons.
struct GlTexKey {
    int    semi_key, mask_set, filter, twin[4], gate, live_clut, batchable;
    GLuint bank_tex, hd_tex;
};
void tex_add_triangle(const GlTexVertex v[3], const GlTexKey &key, const GlRowRecord *rows = nullptr);
// Whether primitives are drawn by the software rasteriser's row rule (the VRAM surface at scale 1).
bool rows_mode(void);
int  tex_batch_variant(int filter_max, GLuint hd_tex, int rows_on);
void hr_begin(int clip);

// ---- primitives (gl_prims.cpp) ----

extern GLuint s_selected_bank_tex;
extern int    s_selected_bank_live_clut;
void gl_forget_texture_banks(void);
uint64_t hd_cache_bytes(void);  // bytes of HD replacement textures held
// Appends n vertices in a mode (triangles with their row records, null for none; lines; points).
void flat_append(GLenum mode, const GlGeoVertex *v, int n, int semi, int gate, const GlRowRecord *rows = nullptr);

// ---- coherence, uploads, copies, fills, 24-bit (gl_coherence.cpp, gl_upload.cpp, gl_copy.cpp) ----

extern GlDirtyRect s_up_rects[16];
extern int         s_up_nrects;
extern GlDirtyRect s_d24_skip_fb;

void ensure_cpu(void);
int  hr_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo);
void mark_written(int x0, int y0, int x1, int y1, bool primitive);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
void flush_uploads_if_any(void);  // with the pipeline ready and a non-empty queue
void depth24_upload_policy(void);
void depth24_mark_scanout_band(void);
bool depth24_transfer_is_frame(int x, int y, int w, int h);
void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gpu_fill_rect(int x, int y, int w, int h, uint16_t colour);
// 1 when a render pass refuses the write (nothing may be written then).
int  pass_refuse_write(const char *what, int x, int y, int w, int h);
void pass_shutdown(void);  // frees the pass backups and generations (context shutdown)
void pass_read_env(void);  // PSX_RENDER_PASS_REFUSE and PSX_RENDER_PASS_VERIFY, once
int  pass_refused_by_switch(void);
// The common begin of every pass kind (0 phase, 1 stereo eye, 2 local view) and its restore, which keeps the
// pass's colour on the hi-res surface when asked.
int  transaction_begin(int x, int y, int w, int h, int generation, uint32_t period, int reuse, int kind);
void transaction_restore_ex(int keep_colour);
void pass_flush_pending(void);  // batches and CPU uploads
void pass_rect_get(int rect[4]);
void pass_blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask);
// A new guest frame (origin, source path, capture size) was captured at clock tick now, one source interval
// lasting interval ticks: closes stale generations and promotes the oldest one the flip completes.
void pass_gen_on_flip(int origin_x, int origin_y, int path, int w, int h, double now, double interval);
void pass_gen_reset(void);  // closes every generation (interpolation starts over)
// 1 when the current generation presented the image (or blend) for the present at that tick.
int  pass_gen_present(double tick, int hold);
// Presents two captured images blended by weight, as interpolation's own presents do.
void interp_present_images(GLuint first, GLuint second, float weight);
// The presenter's grid as pass planning sees it: the next present, ticks between presents, the expected next
// guest frame (0 = none yet), ticks of one source interval, the clock's rate and the hold flag.
struct GlInterpGrid {
    double next_present, present_period, next_frame, interval, frequency;
    int hold;
};
GlInterpGrid interp_grid(void);
// 1 and its tick when a present of the grid is due now, no later than one source interval past the phase end;
// _consume takes it.
int  interp_present_due(uint64_t *at);
void interp_present_consume(void);
// Pass planning's tick accounts (gl_render_pass_plan.cpp), fed by the presenter: a source interval began,
// ticks it waited for present deadlines, ticks one present took.
void pass_plan_note_interval(void);
void pass_plan_note_idle(double ticks);
void pass_plan_note_present(double ticks);
// The cost estimate in microseconds and the re-measurements, for the generation diagnostics.
void pass_plan_cost_diag(uint64_t *cost_us, uint64_t *rewarms);
// 1 when the last pass begin had to allocate surfaces.
int  pass_allocated(void);
// Reads an RGBA8 texture as RGB rows (w * 3 bytes, VRAM's top row first); 0 when it cannot be read.
int  texture_read_rgb(GLuint texture, int w, int h, uint8_t *out);
// The published stereo pair's eye textures and eye size when a w x h display shows it side by side now.
bool stereo_front_shown(int w, int h, GLuint tex[2], int *eye_w, int *eye_h);
void stereo_note_present(void);
// Keeps a plain subfolder name for dumps (a name that is not plain, or count < 1, clears dir); the dumps armed,
// at most cap.
int  dump_arm(char (&dir)[256], const char *subfolder, int count, int cap);
// Writes RGB rows as a PNG into a plain-named subfolder of the diagnostics dump folder, never over a file.
int  dump_png(const char *subfolder, const char *name, const uint8_t *rgb, int w, int h);

// ---- coherence log (gl_coherence_log.cpp) ----

extern uint64_t s_present_dirty[32];
extern uint64_t s_probe_dirty_marks;
void coh_record(int kind, int x0, int y0, int x1, int y1);
void present_tiles_mark(int x0, int y0, int x1, int y1);
void present_tiles_mark_all(void);
bool present_tiles_dirty(int x0, int y0, int x1, int y1);
void present_tiles_clear(int x0, int y0, int x1, int y1);

// ---- high-resolution window and its queue (gl_hiw.cpp) ----

struct GlHiwTile {
    int    x0, x1;
    GLuint tex, fbo, rb;
};
extern GlHiwTile s_hiw_t[4];
extern int       s_hiw_n, s_hiw_refused_logged, s_hiw_grows, s_hiw_last_x0, s_hiw_last_x1;
extern int       s_hq_n;
extern uint64_t  s_hq_cmds, s_hq_flushes;

GlHiwTile *hiw_ensure(int x0, int x1);
void       hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
void       hiw_blit_begin(const GlHiwTile &tile, GLuint texture, int divisor, int off_x, int off_y, int mask_set);
void       hiw_capture_size(int w, int h, int four_three, int *out_w, int *out_h);
// A backdrop's horizontal stretch on a wide surface: x -> (x - centre) * scale + centre (a negative scale
// stretches only outside the central band).
struct GlStretch {
    float scale = 1.0f, centre = 0.0f;
};
// Queues a finished batch (kind 1 textured, 2 untextured) for the window tiles and, given a stretch, for the
// current wide surface with it; 0 when not queued.
int  hiw_enqueue_batch(int kind, const void *vertices, int count, int blend, int mask_set, const GLuint textures[3],
                       int variant, const GlStretch *wide);
void hiw_flush(void);  // the one flush rule: the queue into the tiles when there are any, else its tail
void hiw_reset(void);  // forgets tiles and queue (context set-up and shutdown)

// ---- presentation (gl_present.cpp) ----

extern int   s_aspect_num, s_aspect_den;
extern float s_present_gamma, s_scanline_strength;
extern int   s_scanline_on, s_fmv_filter_cfg;
extern GLuint s_bezel_tex;
extern int   s_last_present_path, s_force_present_remaining;
extern uint64_t s_probe_skip, s_probe_swap;

struct GlViewport {
    int x, y, w, h;
};
GlViewport fit_aspect(int ww, int wh, int num, int den);
GlViewport fit_4_3(int ww, int wh);
void present_target_quad(GLuint tex, float sx, float sy, float sw, float sh, int linear, float tex_w, float tex_h,
                         int vx, int vy, int vw, int vh, int vram_rows, int gamma_on, int scale);
void present_set_scanline(GLint loc_on, GLint loc_strength, GLint loc_lines, GLint loc_scale, int src_h, int view_h,
                          float lines);
void present_bezel(int win_w, int win_h);
void present_reset_state(void);  // context set-up and shutdown
void window_size(int *w, int *h);
// The present crop (offset from the display origin and size; w 0 = none) and the last present's rectangle.
void present_crop_get(int *dx, int *dy, int *w, int *h);
void present_last_rect_get(int rect[4]);
void present_last_rect_set(const int rect[4]);

// What the renderer's dirty tracking and presentation hold (gl_batch.cpp): saved around work that draws into
// surfaces other than the renderer's own, and put back after.
struct GlDirtyBook {
    GlDirtyRect cpu_dirty, pack_dirty;
    uint64_t present_dirty[32];
    GlDirtyRect up_rects[16];
    int up_nrects, gpu_dirty, stencil_valid, forced_presents, last_present_path;
    int last_present_rect[4];
};
void dirty_book_save(GlDirtyBook *b);
void dirty_book_restore(const GlDirtyBook &b);

// Overlays, shots and swap (gl_swap.cpp).
void gl_swap_with_osd(void);
void gl_swap_without_osd(void);  // an image that already holds its overlays
int  ov_needs_present(void);
void gl_draw_osd_image(const uint32_t *pixels, int w, int h, int dw, int dh, int x, int y, int win_w, int win_h);
struct GlOverlayPlace {
    int x, y, w, h;
};
GlOverlayPlace overlay_place_osd(int win_w, int win_h, int w, int h);
GlOverlayPlace overlay_place_volume(int win_w, int win_h, int w, int h);
GlOverlayPlace overlay_place_rewind(int win_w, int win_h, int w, int h, float slide);
void swap_reset_state(void);

// Presentation records (gl_present.cpp).
void pres_record(int kind, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh);
void gl_perf_present_enter(void);

// ---- dynamic resolution (gl_dynres.cpp) ----

extern int s_dyn_on, s_dyn_pending;
// The display geometry of a step made on the render thread, as the emulation thread saw it.
struct GlDisplaySnapshot {
    int disabled, x, y, w, h;
};
extern GlDisplaySnapshot s_dyn_rth_disp;
extern int               s_dyn_rth_disp_valid;
int  dyn_apply(int level);
int  dyn_resources(void);
// The host's controllers over the levels 1..s_alloc_scale (and a level forced by PSX_DYNRES_FORCE).
void dyn_controller_install(void);
void dyn_reset(void);
void dyn_note_swap(uint64_t ticks);
// Host time of interpolation and passes, kept while dynamic resolution is on.
void dyn_note_host(uint64_t sleep_ticks, uint64_t pass_ticks, uint64_t present_ticks, uint64_t presents);

// ---- wide surfaces (gl_wide.cpp) ----

// One native-wide surface: (g_wide_w * O) x (512 * O) at the scale it was made at, for the framebuffer at
// VRAM column base (-1 free); the rectangle whose stencil lags its alpha (surface columns and VRAM rows,
// upper bounds exclusive); the rows dynamic resolution carries over.
struct GlWideSlot {
    GLuint fbo = 0, tex = 0, rb = 0;
    int    base = -1, alloc_scale = 0, dyn_y0 = 0, dyn_y1 = 0;
    int    wst_x0 = 0, wst_y0 = 0, wst_x1 = 0, wst_y1 = 0;
};
// A finished batch, still bound in its vertex buffer, as the batch flush hands it over to be mirrored.
struct GlWideBatch {
    int         kind;  // 1 textured, 2 untextured
    const void *vertices;
    int         count;
    GLenum      mode;
    int         semi, mask_set, gate, variant;
    GLuint      textures[3];  // textured: texel source, palette source, HD texture
};

extern GLuint     g_wide_cur;  // framebuffer of the current target, 0 = none
extern int        g_wide_w, g_wide_off, g_wide_cur_base;
extern GlWideSlot s_wide[4];
extern int        s_view_enabled, s_view_shift, s_view_pad_left, s_view_pad_right, s_wide_suppress;
extern uint64_t   s_bdg_applied;
extern int32_t    s_bdg_clearx;
// Stencil rebuilds of the wide surfaces: calls, unscaled pixels, centre parts left for later.
extern uint64_t   s_wst_rebuilds, s_wst_px, s_wst_deferred;

void   wide_reset(void);  // forgets every surface (context set-up and shutdown)
void   wide_free_all(void);
GLuint wide_fbo_for(int base);  // finds or makes the surface of a framebuffer; 0 when refused
int    wide_slot_of(GLuint fbo);
int    wide_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo);
bool   wide_fast_applies(void);  // the fast path's conditions besides the batch's own
int    wide_xoff(void);          // surface column of VRAM column 0 for the current target
void   wide_bd_scale(int gate, float *scale, float *centre);  // counts each stretch but 1 in s_bdg_applied
int    bd_prim_gate(const int *xs, int n, bool textured);
void   wide_target_begin(float xoff);
void   wide_target_end(void);
void   wide_mirror_batch(const GlWideBatch &batch);
void   wst_add(int slot, int x0, int y0, int x1, int y1);
void   wst_rebuild(int slot, int margins_only);
void   wide_rebuild_stencils(void);  // the wide part of rebuild_mask_stencils
void   wide_stencil_ready(void);     // before a mask-checked draw
void   wide_blit_center(GLuint fbo, int base);
int    wide_rescale_all(int from_scale, int to_scale);  // the surfaces made again
void   dyn_rescale_rect(GLuint src_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x, int y, int w, int h,
                        int new_scale);

// ---- render thread (gl_render_thread.cpp) ----

extern int       s_rth_on;
extern int       s_rthm_scale, s_rthm_cur;
extern int       s_interp_enabled;  // frame interpolation (its owner sets it)
// Temporal interpolation (gl_interpolation.cpp): whether it paces the presents now, the capture of a guest
// frame from a framebuffer (1 when the present path is to present an interval), and one interval's presents.
bool interp_active(void);
int  interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path, int origin_x,
                    int origin_y, int rows_changed);
void interp_present_source_interval(void);
// What a render pass asks of interpolation: whether it runs from guest flips, and the capture it makes.
struct GlInterpState {
    int enabled, suspended, source, valid, source_path, capture_w, capture_h;
    double source_hz;
};
GlInterpState interp_state(void);
extern uint64_t  s_rth_ring_size;   // bytes of the ring the next start makes
// The overlays of the present record being replayed on the render thread; read instead of their owners
// while active. The pointers point into the record.
struct GlRthOverlay {
    int             active = 0, needs_present = 0;
    const uint32_t *pixels[4] = {};
    int             w[4] = {}, h[4] = {};
    float           slide = 0;
    int             display_x = 0, display_y = 0;  // the display origin when the VRAM present was recorded
};
extern GlRthOverlay s_rth_ov;
// Makes a present record's images (pixels by image, null for none) the current overlay set.
void rth_overlay_set(const RenderPresentPayload *head, const uint32_t *const pixels[4]);
// A present record is being replayed (on the render thread: s_rth_ov is its alone).
bool     rth_replaying(void);
// The frame number for diagnostics records: the host's, or on the render thread the frames it finished.
uint32_t gl_frame_number(void);
// Whether a call here would be recorded: the mode on, not the render thread, the context not held.
bool     rth_recording(void);
// Takes the context to the emulation thread (with the public VRAM copy) when recording applies.
void     rth_take(const char *reason);
// rth_recording and the display not 24-bit (then the context is taken, "depth24"); sends a changed
// widescreen mode first. 1: record.
int      rth_record_mode(void);
uint16_t rth_flags(void);  // the widescreen flags of a drawing record
int      rth_mirror_has_base(int base);  // the producer's mirror has a wide surface for the framebuffer
// 1 when a present was recorded; 0: the caller presents now (the context is its own then).
int      rth_present_recorded(uint16_t opcode, const int32_t *args, int count);
// Frame cost on the render thread: swap time (performance-counter ticks) is not charged to a frame.
void     rthf_note_swap(uint64_t ticks);
// GPU timer queries exist and PSX_DYNRES_GPU_TIMER does not turn them off (frame cost and generated frames).
int      gpu_timer_usable(void);
// A frame-cost window opens at the first record of a frame and closes at its tick record.
void     rthf_open(void);
void     rthf_close(void);
// Frame generation pauses the open window while it draws generated frames; the fifth segment of one window
// (four resumes) taints it.
void     rthf_pause(void);
void     rthf_resume(void);  // ends a pause of the open window
// The state frame generation pauses a window with (it draws generated frames meanwhile).
extern int      s_rthf_open, s_rthf_paused, s_rthf_has_q;
extern uint64_t s_rthf_pause_t0, s_rthf_pause_swap, s_rthf_swap_ns;
void     rthf_end_query(void);  // ends the open window's running time query
// Frame generation on the render thread (gl_frame_gen.cpp): the executor's hooks are installed when the
// render thread starts. A present record run as usual, with the stale rule already decided.
void     fg_gl_install(void);
// The swap stage while a real frame is held back: keeps the composed window instead of swapping; 0 when
// it cannot (the present thread runs, no surface): then the swap goes on.
int      fg_gl_keep_real(void);
// Generated frames' GPU time queries (four) and whether they are usable (-1 until first used).
extern GLuint s_fg_q[4];
extern int    s_fg_qok;
// The generated frame's copy of a native-wide surface: scale and wide width it was made for.
extern GLuint s_fg_w_fbo;
extern int    s_fg_w_S, s_fg_w_w;
void     rth_present_record(uint16_t opcode, const void *payload, uint32_t size, int stale);
extern uint64_t s_swaps_total;
// ---- present thread (gl_present_thread.cpp) ----

extern int    s_pt_want, s_pt_slots, s_pt_on;
extern GLenum s_pt_format;  // of the slot textures: GL_RGB8 when the window has no alpha
// The slot format for a back buffer whose alpha query answered (0: it failed) alpha_bits.
GLenum pt_slot_format(int answered, GLint alpha_bits);
// Per slot on the drawing context: surfaces, their size and a generation bumped at each re-creation.
extern GLuint s_pts_fbo[4], s_pts_rb[4], s_pts_tex[4];
extern int    s_pts_w[4], s_pts_h[4], s_pts_gen[4];
// The swap interval for the present context, and a generation bumped at every change.
extern std::atomic<int> s_pt_interval_gen, s_pt_interval;
extern int    s_ptp_gen[4];  // the generation each slot's texture was attached at on the present context
extern int    s_pt_slow_present_ms;  // tests: every present takes at least this long
// Starts the present thread when wanted (the drawing context current here); 1 when it runs.
int    pt_begin(void);
// Stops it and frees the slots, on the thread holding the drawing context; the window is bound after.
void   pt_end(void);
// Makes the drawing context current on the window on this thread, once no present is in flight: the
// software GLX driver shares one set of window buffers among the contexts bound to the window, and a
// context made current after a resize frees them under a present still drawing into them.
void   pt_make_drawing_current(void);
// The current slot's framebuffer, made at the window's size; 0 when the thread is off. An incomplete one
// ends the thread.
GLuint pt_target_fbo(void);
// The swap step with the thread on: fences the current slot, submits it and waits (on the GPU) for the next
// slot's last present. 0 when the thread is off: the caller swaps the window.
int    pt_swap(void);

// The render thread's copies of the widescreen mode (flat backdrop, local viewport width, full composite).
extern int s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;
// The widescreen values the drawing code reads: the render thread's copies while it draws.
int      ws_flat_backdrop(void);
int      ws_viewport_width(void);
int      ws_full_composite(void);
int      ws_in_backdrop(void);
int      ws_tagged(void);
// A record's primitive, tagged and backdrop flags become what the two above answer on the render thread
// (flags 0: none).
void     rthx_flags_set(uint16_t flags);

}  // namespace glr

const psx_gpu_backend *gl_backend_immediate(void);  // GL_BACKEND itself
const psx_gpu_backend *gl_rt_backend(void);
int gl_rth_eligible(void);
