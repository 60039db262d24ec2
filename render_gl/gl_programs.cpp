// render_gl/gl_programs.cpp — the GLSL 330 programs: six that draw into VRAM surfaces (geometry, textured,
// blit, window blit, pack, stencil) and the present program, with their vertex arrays and uniform locations.
#include <cstddef>
#include <initializer_list>
#include <string>

#include "render_gl/gl_internal.h"

#include "gl_rows_glsl.h"  // made from gpu/sw_rows.glsl

namespace glr {

// Builds the GLSL programs that fill and show the VRAM surfaces, keeps their uniform locations in
// globals, and releases the programs again. The geometry, textured and present programs exist in
// several compiled variants; the use functions bind one and copy its name and locations here, so
// these globals describe the variant last selected. Target shift, offset and stretch are held once
// in s_target, and a drawing variant receives them when it is next used. programs_build_drawing
// has to succeed before programs_lookup_drawing, which also makes the vertex arrays, while
// programs_build_present can run apart from both. programs_delete sets the program names back to
// 0.
GLuint s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_blit_hi_prog = 0, s_pack_prog = 0, s_stencil_prog = 0,
       s_present_prog = 0;
// s_empty_vao and s_present_vao never get attributes here: their programs derive positions from
// gl_VertexID, but a core profile still needs a vertex array bound to draw.
GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0, s_empty_vao = 0,
       s_present_vao = 0, s_rows_buf = 0, s_rows_tex = 0;
// Uniform locations start at -1, which glUniform calls silently ignore, so a value set before the
// lookup goes nowhere instead of into a wrong uniform.
GLint s_geo_uShift = -1, s_geo_uXoff = -1, s_geo_uXhalf = -1, s_geo_uXscale = -1, s_geo_uXcenter = -1;
// tex_program_use refreshes the semi-transparency, mask and position locations on each switch.
// s_uVram, s_uPalette and s_uHdTexture are looked up once, in variant 0, and need not be valid for
// another variant.
GLint s_uVram = -1, s_uPalette = -1, s_uHdTexture = -1, s_uSemipass = -1, s_uSemimode = -1, s_uMaskset = -1,
      s_tex_uShift = -1, s_tex_uXoff = -1, s_tex_uXhalf = -1, s_tex_uXscale = -1, s_tex_uXcenter = -1;
GLint s_uBlitSrc = -1, s_uBlitPass = -1, s_uBlitMaskset = -1, s_uBlitSrcDiv = -1, s_uBlitSrcOff = -1,
      s_uBlitShift = -1;
// The window blit shares its fragment shader with the plain blit, but locations belong to a linked
// program, so it needs its own set.
GLint s_uBhSrc = -1, s_uBhPass = -1, s_uBhMaskset = -1, s_uBhSrcDiv = -1, s_uBhSrcOff = -1, s_uBhShift = -1,
      s_uBhXoff = -1, s_uBhXhalf = -1;
GLint s_uPackHr = -1, s_uPackScale = -1, s_uStencilSrc = -1, s_uStencilOff = -1;
// s_present_uSharp stays -1: the sampling mode is compiled in through SHARP, and present_use picks
// the program for it.
GLint s_present_uTex = -1, s_present_uUvRect = -1, s_present_uClamp = -1, s_present_uTexSize = -1, s_present_uSharpScale = -1,
      s_present_uSharp = -1, s_present_uGamma = -1, s_present_uScanline = -1, s_present_uScanStrength = -1,
      s_present_uScanLines = -1, s_present_uScanScale = -1;

namespace {

// The horizontal stretch and the VRAM-pixel to clip-space mapping every drawing program shares.
#define KORVALITH_GLSL_POSITION                                                                                     \
    "uniform float u_shift, u_xoff, u_xhalf, u_xscale, u_xcenter;\n"                                                 \
    "float stretch_x(float x) {\n"                                                                                  \
    "    if (u_xscale < 0.0) {\n"                                                                                   \
    "        float s = -u_xscale, h = u_xhalf / s, l = u_xcenter - h, r = u_xcenter + h;\n"                         \
    "        if (x < l) return l + (x - l) * s;\n"                                                                  \
    "        if (x > r) return r + (x - r) * s;\n"                                                                  \
    "        return x;\n"                                                                                           \
    "    }\n"                                                                                                       \
    "    return (x - u_xcenter) * u_xscale + u_xcenter;\n"                                                          \
    "}\n"                                                                                                           \
    "const float k_row_bias = 1.0 / 256.0;\n"                                                                     \
    "vec2 clip_of(vec2 p) {\n"                                                                                      \
    "    return vec2((stretch_x(p.x) + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift + k_row_bias) / 256.0 - 1.0);\n" \
    "}\n"

// With shift 0, offset 0, half width 512 and stretch 1 about 0, x 256 becomes 256 / 512 - 1 =
// -0.5. The row bias moves y up by 1/256 of a row, so y 10 lands at about 10.004; the blit shaders
// have no such bias. w is 1 throughout, so the noperspective colour varies linearly over the
// screen.
const char *k_geo_vs = "layout(location = 0) in vec2 a_pos;\n"
                       "layout(location = 1) in vec4 a_col;\n"
                       "noperspective out vec4 v_col;\n" KORVALITH_GLSL_POSITION
                       "void main() { gl_Position = vec4(clip_of(a_pos), 0.0, 1.0); v_col = a_col; }\n";

// Position is multiplied by w = 1 / a_q and the GPU divides it out again, so a_q changes how v_uv
// is interpolated but not where the vertex lands. Integers travel as floats and are rounded by
// adding 0.5. The window word holds four 5-bit fields in units of 8 texels: 1025 gives x mask 8
// and x offset 8, hence AND 247 and OR 8, and texel 3 wraps to 11. Flat outputs come from a single
// vertex per triangle, so its vertices should agree on them.
const char *k_tex_vs =
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in float a_twin;\n"
    "layout(location = 11) in vec4 a_hd_source;\n"
    "layout(location = 12) in float a_hd_mode;\n"
    "layout(location = 13) in float a_filter;\n"
    // With q 0 every w is 1 and the perspective-correct coordinate is the affine one.
    "smooth out vec2 v_uv;\n"
    "noperspective out vec3 v_col;\n"
    "flat out int v_depth, v_raw, v_semi, v_hd_mode, v_filter;\n"
    "flat out ivec2 v_tpage, v_clut;\n"
    // The texture window as an AND and an OR per axis (255 and 0 without one), and the sampling clamp (the
    // whole page with a window).
    "flat out ivec4 v_window, v_limits;\n"
    "flat out vec4 v_hd_source;\n" KORVALITH_GLSL_POSITION
    "void main() {\n"
    "    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;\n"
    "    gl_Position = vec4(clip_of(a_pos) * w, 0.0, w);\n"
    "    v_uv = a_uv;\n"
    "    v_col = a_col.rgb;\n"
    "    v_tpage = ivec2(a_tpage + 0.5);\n"
    "    v_clut = ivec2(a_clut + 0.5);\n"
    "    v_depth = int(a_depth + 0.5);\n"
    "    v_raw = int(a_raw + 0.5);\n"
    "    int twin = int(a_twin + 0.5);\n"
    "    ivec2 mask = ivec2(twin & 31, (twin >> 5) & 31) * 8, offset = ivec2((twin >> 10) & 31, (twin >> 15) & 31) * 8;\n"
    "    v_window = ivec4(255 & ~mask.x, offset.x & mask.x, 255 & ~mask.y, offset.y & mask.y);\n"
    "    v_limits = (twin & 1023) != 0 ? ivec4(0, 0, 255, 255) : ivec4(floor(a_limits + 0.5));\n"
    "    v_semi = int(a_semi + 0.5);\n"
    "    v_hd_source = a_hd_source;\n"
    "    v_hd_mode = int(a_hd_mode + 0.5);\n"
    "    v_filter = int(a_filter + 0.5);\n"
    "}\n";

// Untextured: the interpolated colour, or (VARIANT 1, Gouraud triangles at scale 1) the software rasteriser's
// row rule: each edge's channels truncated, then truncated again along the row.
const char *k_geo_fs = "noperspective in vec4 v_col;\n"
                       "out vec4 frag;\n"
                       "#if VARIANT == 1\n"
                       "void main() {\n"
                       "    Tri t = tri_record(gl_PrimitiveID);\n"
                       "    if ((t.flags & 1) == 0) { frag = v_col; return; }\n"
                       "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
                       "    Row r = row_at(t, p);\n"
                       "    if (!row_covers(t, r, p)) discard;\n"
                       "    frag = vec4(vec3(row_shade(t, r, p) * 8) / 255.0, v_col.a);\n"
                       "}\n"
                       "#else\n"
                       "void main() { frag = v_col; }\n"
                       "#endif\n";

// The console's texel rules: windows, clamps, 4/8/15-bit pages and CLUTs, with 0 as the transparent texel.
// One variant per sampling rule (VARIANT): a software rasteriser such as llvmpipe runs every branch of a
// shader for every pixel, so each program holds only what its batches use.
const char *k_tex_fs =
    "smooth in vec2 v_uv;\n"
    "noperspective in vec3 v_col;\n"
    "flat in int v_depth, v_raw, v_semi, v_hd_mode, v_filter;\n"
    "flat in ivec2 v_tpage, v_clut;\n"
    "flat in ivec4 v_window, v_limits;\n"
    "flat in vec4 v_hd_source;\n"
    "uniform usampler2D u_vram;\n"
    "uniform usampler2D u_palette;\n"
    "uniform sampler2D u_hd_texture;\n"
    "uniform int u_semipass, u_semimode, u_maskset;\n"
    "uniform float u_shift;\n"
    "out vec4 frag;\n"
    "out vec4 blend_factor;\n"
    "uint vram_at(ivec2 p) {\n"
    "    p = ivec2(p.x & 1023, p.y & 511);\n"
    "    ivec2 size = textureSize(u_vram, 0);\n"
    "    if (p.x >= size.x || p.y >= size.y) return 0u;\n"
    "    return texelFetch(u_vram, p, 0).r;\n"
    "}\n"
    "uint palette_at(ivec2 p) {\n"
    "    p = ivec2(p.x & 1023, p.y & 511);\n"
    "    ivec2 size = textureSize(u_palette, 0);\n"
    "    if (p.x >= size.x || p.y >= size.y) return 0u;\n"
    "    return texelFetch(u_palette, p, 0).r;\n"
    "}\n"
    "bool windowed() { return v_window.x != 255 || v_window.z != 255; }\n"
    "ivec2 wrap(ivec2 t) { return (t & v_window.xz) | v_window.yw; }\n"
    "ivec2 place(ivec2 t) { return clamp(wrap(t), v_limits.xy, v_limits.zw); }\n"
    // The stable fetch clamps to the limits before wrapping when no window is set.
    "ivec2 place_stable(ivec2 t) { return windowed() ? wrap(t) : clamp(t, v_limits.xy, v_limits.zw) & 255; }\n"
    // One page word, then for 4- and 8-bit pages one CLUT entry: depth d packs 4 << d bits per texel.
    "uint fetch_at(ivec2 t) {\n"
    "    int shift = 2 - v_depth;\n"
    "    uint w = vram_at(v_tpage + ivec2(t.x >> shift, t.y));\n"
    "    if (v_depth == 2) return w;\n"
    "    int bits = 4 << v_depth;\n"
    "    uint index = (w >> uint((t.x & ((1 << shift) - 1)) * bits)) & ((1u << uint(bits)) - 1u);\n"
    "    return palette_at(v_clut + ivec2(int(index), 0));\n"
    "}\n"
    "uint fetch(ivec2 t) { return fetch_at(place(t)); }\n"
    "vec3 colour_of(uint t) { return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) / 31.0; }\n"
    // Nearest texels keep the software copy's integer rule: each 5-bit channel times the modulation's
    // top five bits (m), shifted right by 4, at most 31; stored as every GL write stores a channel (c << 3).
    "vec3 modulated(uint t, ivec3 m) {\n"
    "    ivec3 c = ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u));\n"
    "    if (v_raw == 0) c = min((c * m) >> 4, ivec3(31));\n"
    "    return vec3(c * 8) / 255.0;\n"
    "}\n"
    "ivec3 vertex_modulation() { return ivec3(floor(v_col * 255.0 + 0.5)) >> 3; }\n"
    "void main() {\n"
    "    vec2 uv = v_uv;\n"
    "    vec3 rgb;\n"
    "    bool stp;\n"
    "#if VARIANT == 4\n"
    "    ivec2 p = place(ivec2(floor(uv)));\n"
    "    vec2 t = (vec2(p) + fract(uv) - v_hd_source.xy) / v_hd_source.zw;\n"
    "    ivec2 size = textureSize(u_hd_texture, 0);\n"
    "    vec4 hd = texelFetch(u_hd_texture, clamp(ivec2(floor(t * vec2(size))), ivec2(0), size - 1), 0);\n"
    "    rgb = hd.rgb;\n"
    "    if (v_hd_mode == 1) {\n"
    "        uint native = fetch(ivec2(floor(uv)));\n"
    "        if (hd.a == 0.0 || native == 0u) discard;\n"
    "        stp = (native & 0x8000u) != 0u;\n"
    "    } else if (v_hd_mode == 2) {\n"
    "        if (hd.a < 128.0 / 255.0) discard;\n"
    "        stp = false;\n"
    "    } else if (v_hd_mode == 4) {\n"
    "        if (hd.a == 0.0) discard;\n"
    "        stp = hd.a < 1.0;\n"
    "    } else {\n"
    "        stp = hd.a <= 242.0 / 255.0;\n"
    "        if (hd == vec4(0.0) || (!stp && rgb == vec3(0.0))) discard;\n"
    "    }\n"
    "    if (v_raw == 0) rgb = clamp(rgb * v_col * 2.0, 0.0, 1.0);\n"
    "#elif VARIANT == 1\n"
    // Triangles whose record asks for it take the row rule and rectangles their column and row rule,
    // unclamped as the software rasteriser samples; the others (precise positions) the interpolated coordinate.
    "    Tri tr = tri_record(gl_PrimitiveID);\n"
    "    ivec3 m = vertex_modulation();\n"
    "    uint texel;\n"
    "    if ((tr.flags & 1) != 0) {\n"
    "        ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "        Row r = row_at(tr, p);\n"
    "        if (!row_covers(tr, r, p)) discard;\n"
    "        ivec3 shade;\n"
    "        row_attributes(tr, r, p, uv, shade);\n"
    "        if ((tr.flags & 4) != 0) m = shade;\n"
    "        ivec2 i = ivec2(uv);\n"
    "        texel = fetch_at(wrap(i));\n"
    "    } else if ((tr.flags & 8) != 0) {\n"
    "        ivec2 o = ivec2(gl_FragCoord.xy) - tr.top;\n"
    "        if (any(lessThan(o, ivec2(0))) || any(greaterThanEqual(o, tr.mid))) discard;\n"
    "        ivec2 d = tr.steps.zw - tr.steps.xy;\n"
    "        ivec2 i = tr.steps.xy + sign(d) * ((abs(d) * o) / tr.mid);\n"
    "        texel = fetch_at(wrap(i));\n"
    "    } else {\n"
    "        texel = fetch(ivec2(floor(uv)));\n"
    "    }\n"
    "    if (texel == 0u) discard;\n"
    "    stp = (texel & 0x8000u) != 0u;\n"
    "    rgb = modulated(texel, m);\n"
    "#elif VARIANT == 0\n"
    "    uint t = fetch(ivec2(floor(uv)));\n"
    "    if (t == 0u) discard;\n"
    "    stp = (t & 0x8000u) != 0u;\n"
    "    rgb = modulated(t, vertex_modulation());\n"
    "#else\n"
    "    vec2 dx = dFdx(uv), dy = dFdy(uv);\n"
    "    if (v_filter == 0) {\n"
    "        uint t = fetch(ivec2(floor(uv)));\n"
    "        if (t == 0u) discard;\n"
    "        stp = (t & 0x8000u) != 0u;\n"
    "        rgb = modulated(t, vertex_modulation());\n"
    "    } else {\n"
    "#if VARIANT == 2\n"
    "        vec2 s = uv + u_shift;\n"
    "        ivec2 i = ivec2(floor(s));\n"
    "        vec2 f = s - vec2(i) - 0.5;\n"
    "        ivec2 step = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);\n"
    "        f = abs(f);\n"
    "        uint c00 = fetch(i);\n"
    "        if (c00 == 0u) discard;\n"
    "        uint c10 = fetch(i + ivec2(step.x, 0)), c01 = fetch(i + ivec2(0, step.y)), c11 = fetch(i + step);\n"
    "        vec4 w = vec4((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);\n"
    "        w *= vec4(c00 != 0u, c10 != 0u, c01 != 0u, c11 != 0u);\n"
    "        float sum = w.x + w.y + w.z + w.w;\n"
    "        rgb = (colour_of(c00) * w.x + colour_of(c10) * w.y + colour_of(c01) * w.z + colour_of(c11) * w.w) / sum;\n"
    "        float s15 = (w.x * float((c00 >> 15) & 1u) + w.y * float((c10 >> 15) & 1u) + w.z * float((c01 >> 15) & 1u) +\n"
    "                     w.w * float((c11 >> 15) & 1u)) / sum;\n"
    "        stp = s15 >= 0.5;\n"
    "#else\n"
    "        vec2 s = uv + u_shift;\n"
    "        uint base = fetch_at(place_stable(ivec2(floor(s))));\n"
    "        if (base == 0u) discard;\n"
    "        stp = (base & 0x8000u) != 0u;\n"
    "        float lx = length(dx), ly = length(dy);\n"
    "        vec2 ddx = dx * min(1.0, 8.0 / max(lx, 0.001)), ddy = dy * min(1.0, 8.0 / max(ly, 0.001));\n"
    "        int nx = clamp(int(ceil(lx)), 1, 4), ny = clamp(int(ceil(ly)), 1, 4);\n"
    "        vec3 sum = vec3(0.0);\n"
    "        float weight = 0.0;\n"
    "        for (int j = 0; j < ny; ++j)\n"
    "            for (int k = 0; k < nx; ++k) {\n"
    "                vec2 p = s + ddx * ((float(k) + 0.5) / float(nx) - 0.5) + ddy * ((float(j) + 0.5) / float(ny) - 0.5) - 0.5;\n"
    "                ivec2 i = ivec2(floor(p));\n"
    "                vec2 f = p - vec2(i);\n"
    "                for (int b = 0; b < 4; ++b) {\n"
    "                    ivec2 o = ivec2(b & 1, b >> 1);\n"
    "                    uint c = fetch_at(place_stable(i + o));\n"
    "                    if (c == 0u || ((c & 0x8000u) != 0u) != stp) continue;\n"
    "                    float wt = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);\n"
    "                    sum += colour_of(c) * wt;\n"
    "                    weight += wt;\n"
    "                }\n"
    "            }\n"
    "        rgb = weight > 0.00001 ? sum / weight : colour_of(base);\n"
    "#endif\n"
    "        if (v_raw == 0) rgb = clamp(rgb * v_col * 2.0, 0.0, 1.0);\n"
    "    }\n"
    "#endif\n"
    "    if (u_semipass == 1 && stp) discard;\n"
    "    if (u_semipass == 2 && !stp) discard;\n"
    "    float factor = 0.0;\n"
    "    if (u_semimode == 4 && v_semi != 0 && stp) {\n"
    "        factor = v_semi == 1 ? 0.5 : 1.0;\n"
    "        if (v_semi == 1) rgb *= 0.5;\n"
    "        else if (v_semi == 4) rgb *= 0.25;\n"
    "    }\n"
    // The written mask bit is the mask-set flag alone, as the software copy writes it.
    "    frag = vec4(rgb, u_maskset != 0 ? 1.0 : 0.0);\n"
    "    blend_factor = vec4(0.0, 0.0, 0.0, factor);\n"
    "}\n";

// Maps 1024 by 512 VRAM pixels onto the whole of clip space: (0, 0) goes to (-1, -1) and (1024,
// 512) to (1, 1) when the shift is 0. The horizontal stretch is not applied to blits.
const char *k_blit_vs = "#version 330 core\n"
                        "layout(location = 0) in vec2 a_pos;\n"
                        "uniform float u_shift;\n"
                        "void main() { gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0); }\n";

// Same mapping as the plain blit, but the horizontal range is variable. With offset 32 and half
// width 544, x -32 goes to -1 and x 1056 to 1. u_xhalf is a divisor that programs_lookup_drawing
// does not fill in, so it has to be set before a draw.
const char *k_blit_hi_vs = "#version 330 core\n"
                           "layout(location = 0) in vec2 a_pos;\n"
                           "uniform float u_shift, u_xoff, u_xhalf;\n"
                           "void main() { gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0); }\n";

// Each fragment fetches exactly one source texel, without filtering. With u_src_div 4 and no
// offset, the fragment centred at 6.5 reads floor(1.625) = 1, a fourfold enlargement; the divisor
// must be set to a nonzero value before drawing. Alpha of at least 0.5 stands for the mask bit:
// pass 1 keeps texels without it, pass 2 those with it, and any other value keeps both. The
// written alpha is set if the source had the bit or u_maskset asks for it.
const char *k_blit_fs = "#version 330 core\n"
                        "uniform sampler2D u_src;\n"
                        "uniform int u_stp_pass, u_maskset;\n"
                        "uniform float u_src_div;\n"
                        "uniform vec2 u_src_off;\n"
                        "out vec4 frag;\n"
                        "void main() {\n"
                        "    vec4 c = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy / u_src_div + u_src_off)), 0);\n"
                        "    bool stp = c.a >= 0.5;\n"
                        "    if (u_stp_pass == 1 && stp) discard;\n"
                        "    if (u_stp_pass == 2 && !stp) discard;\n"
                        "    frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
                        "}\n";

// Vertex ids 0, 1 and 2 give the corners (-1, -1), (3, -1) and (-1, 3), one triangle that covers
// the whole viewport. It takes no vertex data and has to be drawn as three vertices starting at 0.
const char *k_fullscreen_vs = "#version 330 core\n"
                              "void main() {\n"
                              "    vec2 p = vec2((gl_VertexID * 2) & 2, gl_VertexID & 2);\n"
                              "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                              "}\n";

// Turns a scaled colour surface back into 16-bit words, reading one sample per u_scale by u_scale
// block, the one at its lowest coordinates, rather than an average. Channels stored as c * 8 come
// back exactly: 248 >> 3 is 31. Red 31, green 0, blue 1 with alpha 1 packs to 31 + 1024 + 32768 =
// 0x841F. The output is a uint, so the target needs an unsigned integer format.
const char *k_pack_fs = "#version 330 core\n"
                        "uniform sampler2D u_hr;\n"
                        "uniform int u_scale;\n"
                        "out uint frag;\n"
                        "void main() {\n"
                        "    vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);\n"
                        "    uvec3 v = (uvec3(c.rgb * 255.0 + 0.5)) >> 3u;\n"
                        "    frag = v.r | (v.g << 5u) | (v.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);\n"
                        "}\n";

// Fragments whose source alpha is below 0.5 are discarded, so a stencil write happens only where
// the mask bit is set. Survivors still output colour 0, which reaches the colour buffer unless
// colour writes are masked off. u_off is subtracted from the target position to find the source
// texel.
const char *k_stencil_fs = "#version 330 core\n"
                           "uniform sampler2D u_src;\n"
                           "uniform ivec2 u_off;\n"
                           "out vec4 frag;\n"
                           "void main() {\n"
                           "    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;\n"
                           "    frag = vec4(0.0);\n"
                           "}\n";

// The triangle reaches past the screen, so the texture coordinates are extrapolated with it: for a
// rectangle from 0 to 0.5 in u, the vertex at p.x 2 gets 1.0 and the right screen edge gets
// exactly 0.5. The vertical axis is flipped: the rectangle's y belongs to the top of the viewport
// and its w to the bottom.
const char *k_present_vs = "#version 330 core\n"
                           "uniform vec4 u_uv_rect;\n"
                           "out vec2 v_uv;\n"
                           "void main() {\n"
                           "    vec2 p = vec2((gl_VertexID * 2) & 2, gl_VertexID & 2);\n"
                           "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                           "    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
                           "}\n";

// After the version line of each variant: "#define SHARP n".
const char *k_present_fs =
    "in vec2 v_uv;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_uv_rect;\n"
    "uniform vec4 u_clamp;\n"  // the centres of the source rectangle's corner texels
    "uniform vec2 u_tex_size, u_sharp_scale;\n"
    "uniform int u_sharp, u_scanline;\n"
    "uniform float u_gamma, u_scanline_strength, u_scanline_lines, u_scanline_scale;\n"
    "out vec4 frag;\n"
    "vec2 clamp_uv(vec2 uv) { return clamp(uv, u_clamp.xy, u_clamp.zw); }\n"
    "vec4 sharp_bilinear() {\n"
    "    vec2 scale = max(u_sharp_scale, vec2(1.0));\n"
    "    vec2 t = v_uv * u_tex_size, tf = floor(t), cd = (t - tf) - 0.5, band = 0.5 - 0.5 / scale;\n"
    "    vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;\n"
    "    return texture(u_tex, clamp_uv((tf + f) / u_tex_size));\n"
    "}\n"
    "vec4 bicubic() {\n"
    "    vec2 sp = v_uv * u_tex_size, t1 = floor(sp - 0.5) + 0.5, f = sp - t1;\n"
    "    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f)), w1 = 1.0 + f * f * (-2.5 + 1.5 * f);\n"
    "    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f)), w3 = f * f * (-0.5 + 0.5 * f);\n"
    "    vec2 w12 = w1 + w2;\n"
    "    vec2 t0 = (t1 - 1.0) / u_tex_size, t12 = (t1 + w2 / w12) / u_tex_size, t3 = (t1 + 2.0) / u_tex_size;\n"
    "    vec4 c = texture(u_tex, vec2(t0.x, t0.y)) * w0.x * w0.y + texture(u_tex, vec2(t12.x, t0.y)) * w12.x * w0.y +\n"
    "             texture(u_tex, vec2(t3.x, t0.y)) * w3.x * w0.y;\n"
    "    c += texture(u_tex, vec2(t0.x, t12.y)) * w0.x * w12.y + texture(u_tex, vec2(t12.x, t12.y)) * w12.x * w12.y +\n"
    "         texture(u_tex, vec2(t3.x, t12.y)) * w3.x * w12.y;\n"
    "    c += texture(u_tex, vec2(t0.x, t3.y)) * w0.x * w3.y + texture(u_tex, vec2(t12.x, t3.y)) * w12.x * w3.y +\n"
    "         texture(u_tex, vec2(t3.x, t3.y)) * w3.x * w3.y;\n"
    "    return c;\n"
    "}\n"
    "vec4 area_resolve() {\n"
    "    vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));\n"
    "    ivec2 n = clamp(ivec2(ceil(fp / 2.0)), ivec2(1), ivec2(8));\n"
    "    vec2 st = fp / vec2(n), base = v_uv * u_tex_size - 0.5 * fp + 0.5 * st;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int j = 0; j < n.y; ++j)\n"
    "        for (int i = 0; i < n.x; ++i) sum += texture(u_tex, clamp_uv((base + vec2(i, j) * st) / u_tex_size));\n"
    "    return sum / float(n.x * n.y);\n"
    "}\n"
    "void main() {\n"
    "#if SHARP == 1\n"
    "    vec4 c = sharp_bilinear();\n"
    "#elif SHARP == 2\n"
    "    vec4 c = bicubic();\n"
    "#elif SHARP == 3\n"
    "    vec4 c = area_resolve();\n"
    "#else\n"
    "    vec4 c = texture(u_tex, clamp_uv(v_uv));\n"
    "#endif\n"
    "    vec3 rgb = c.rgb;\n"
    "    if (u_scanline != 0) {\n"
    "        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"
    "        if (gate > 0.0) {\n"
    "            float beam = sin(3.14159265 * fract(v_uv.y * u_scanline_lines));\n"
    "            rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);\n"
    "        }\n"
    "    }\n"
    "    if (u_gamma > 0.0 && u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"
    "    frag = vec4(rgb, c.a);\n"
    "}\n";

// Records the attribute in the vertex array bound now, reading from the GL_ARRAY_BUFFER bound now,
// so both have to be bound first. The offset is in bytes from the start of a vertex.
void attrib(GLuint index, int components, size_t stride, size_t offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<const void *>(offset));
}

// Makes new objects on each call, so it belongs once after each build. The vertex buffers get
// names and layouts here but no storage; that has to be supplied before drawing.
void make_vertex_arrays(void) {
    glGenVertexArrays(1, &s_geo_vao);
    glGenBuffers(1, &s_geo_vbo);
    glBindVertexArray(s_geo_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    attrib(0, 2, sizeof(GlGeoVertex), offsetof(GlGeoVertex, x));
    // Four floats are read starting at r, so the colour members of GlGeoVertex have to stay
    // adjacent and in order.
    attrib(1, 4, sizeof(GlGeoVertex), offsetof(GlGeoVertex, r));

    glGenVertexArrays(1, &s_tex_vao);
    glGenBuffers(1, &s_tex_vbo);
    glBindVertexArray(s_tex_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    constexpr size_t k = sizeof(GlTexVertex);
    // The indices must match the layout locations in k_tex_vs. Where several components are read,
    // only the first member is named, so the members that follow it in GlTexVertex must stay
    // adjacent.
    attrib(0, 2, k, offsetof(GlTexVertex, x));
    attrib(1, 2, k, offsetof(GlTexVertex, u));
    attrib(2, 4, k, offsetof(GlTexVertex, r));
    attrib(3, 2, k, offsetof(GlTexVertex, tpage_x));
    attrib(4, 2, k, offsetof(GlTexVertex, clut_x));
    attrib(5, 1, k, offsetof(GlTexVertex, depth));
    attrib(6, 1, k, offsetof(GlTexVertex, raw));
    // Reads the four sampling limits as one vector. The shader takes the first two as the lower
    // corner and the last two as the upper one.
    attrib(7, 4, k, offsetof(GlTexVertex, u_min));
    attrib(8, 1, k, offsetof(GlTexVertex, semi));
    attrib(9, 1, k, offsetof(GlTexVertex, q));
    attrib(10, 1, k, offsetof(GlTexVertex, twin));
    attrib(11, 4, k, offsetof(GlTexVertex, hd_x));
    attrib(12, 1, k, offsetof(GlTexVertex, hd_mode));
    attrib(13, 1, k, offsetof(GlTexVertex, filter));

    glGenVertexArrays(1, &s_blit_vao);
    glGenBuffers(1, &s_blit_vbo);
    glBindVertexArray(s_blit_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    // A blit vertex is just two packed floats, x and y, hence the stride of 8 bytes.
    attrib(0, 2, 8, 0);

    glGenVertexArrays(1, &s_empty_vao);
    // Unbinding keeps later attribute setup from altering the blit or empty array by accident.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glGenBuffers(1, &s_rows_buf);
    glGenTextures(1, &s_rows_tex);
    // The buffer texture is bound on unit 3 and left there, because lookup_variant points u_rows
    // at that unit. Binding something else as a buffer texture on unit 3 would take the records
    // away from the shaders.
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_BUFFER, s_rows_tex);
    glBindBuffer(GL_TEXTURE_BUFFER, s_rows_buf);
    // Room for one record gives the buffer a data store before it is attached. The texture refers
    // to the buffer object, so a later glBufferData on the same name is seen without attaching
    // again.
    glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(sizeof(GlRowRecord)), nullptr, GL_STREAM_DRAW);
    // GL_RGBA32I makes each texel four signed 32-bit integers, which is what an isamplerBuffer
    // fetch returns.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32I, s_rows_buf);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    // Unit 0 is made active again so that later texture binds do not land on unit 3.
    glActiveTexture(GL_TEXTURE0);
}

// Yields -1 for a name the linked program does not use. The variants rely on this: a uniform that
// a variant leaves out gets -1, and setting it does nothing.
GLint loc(GLuint program, const char *name) { return glGetUniformLocation(program, name); }


}  // namespace

// The present program in one variant per sampling mode: a software rasteriser (llvmpipe) runs every branch
// of one shader for every pixel, and the area resolve alone is up to 64 taps.
namespace {
// One compiled sampling mode with its own locations, since the same uniform can sit at a different
// location in each linked program. A prog of 0 means it is not built.
struct PresentVariant {
    GLuint prog;
    GLint  uTex, uUvRect, uClamp, uTexSize, uSharpScale, uGamma, uScanline, uScanStrength, uScanLines, uScanScale;
};
// Indexed by the SHARP value: 0 is one plain texture sample, 1 sharp bilinear, 2 bicubic, 3 the
// area resolve.
PresentVariant s_present_variant[4];
}  // namespace

// Returns 0 at the first variant that fails and leaves those already built in the table, where
// programs_delete finds them. On success variant 0 is the selected one and no program is bound.
int programs_build_present(void) {
    for (int mode = 0; mode < 4; ++mode) {
        // The version directive has to precede the define, which is why k_present_fs carries no
        // version line of its own. The area resolve takes ceil(fp / 2) taps per axis, at most 8,
        // where fp is the number of source texels per output pixel: at scale 0.25, fp is 4, giving
        // 2 taps per axis placed 1 texel either side of the centre.
        const std::string fs = "#version 330 core\n#define SHARP " + std::to_string(mode) + "\n" + k_present_fs;
        PresentVariant   &v = s_present_variant[mode];
        v.prog = build_program_ex(k_present_vs, fs.c_str(), 0);
        if (!v.prog) return 0;
        v.uTex = loc(v.prog, "u_tex");
        v.uUvRect = loc(v.prog, "u_uv_rect");
        v.uClamp = loc(v.prog, "u_clamp");
        v.uTexSize = loc(v.prog, "u_tex_size");
        v.uSharpScale = loc(v.prog, "u_sharp_scale");
        v.uGamma = loc(v.prog, "u_gamma");
        v.uScanline = loc(v.prog, "u_scanline");
        v.uScanStrength = loc(v.prog, "u_scanline_strength");
        v.uScanLines = loc(v.prog, "u_scanline_lines");
        v.uScanScale = loc(v.prog, "u_scanline_scale");
    }
    // Fills the s_present globals from variant 0 so they are usable straight away. It also binds
    // that program, which the next line undoes.
    present_use(0);
    glUseProgram(0);
    glGenVertexArrays(1, &s_present_vao);
    return 1;
}

// Switches the present program and leaves it bound. Uniform values are kept per program, so gamma,
// scanline and rectangle values set for one mode do not carry over and have to be set again after
// a switch.
void present_use(int sharp) {
    // Values outside 0 to 3 fall back to plain sampling: both -1 and 4 select variant 0.
    const PresentVariant &v = s_present_variant[sharp >= 0 && sharp < 4 ? sharp : 0];
    s_present_prog = v.prog;
    s_present_uTex = v.uTex, s_present_uUvRect = v.uUvRect, s_present_uClamp = v.uClamp, s_present_uTexSize = v.uTexSize;
    // Sharp bilinear uses this scale to narrow the blend between texels: at scale 4 the band is
    // 0.375, so positions within 0.375 of a texel centre show that texel alone and only the outer
    // eighth on each side blends.
    s_present_uSharpScale = v.uSharpScale, s_present_uSharp = -1, s_present_uGamma = v.uGamma;
    s_present_uScanline = v.uScanline, s_present_uScanStrength = v.uScanStrength;
    s_present_uScanLines = v.uScanLines, s_present_uScanScale = v.uScanScale;
    glUseProgram(v.prog);
}

namespace {

// Every drawing variant of the geometry and textured programs, with the locations its batches set.
struct DrawVariant {
    // 0 until built, which programs_delete uses to skip the entry.
    GLuint prog;
    // In the textured program u_shift is declared by the vertex stage and the fragment stage. They
    // are one uniform with one location, so a single upload moves the vertices and the filtered
    // sample point together.
    GLint  uShift, uXoff, uXhalf, uXscale, uXcenter;
    // These are -1 in the geometry variants, whose shaders declare none of them.
    GLint  uSemipass, uSemimode, uMaskset;
    // The position uniforms this program last received (target_generation's value then).
    uint64_t generation;
};
DrawVariant s_geo_variant[k_geo_variants], s_tex_variant[k_tex_variants];

// The position uniforms of the current target, shared by every drawing variant; a variant takes them when
// it is next used.
struct TargetUniforms {
    // The mapping is (stretched x + shift + xoff) / xhalf - 1. xhalf is a divisor and must not be
    // 0. A negative xscale selects the piecewise stretch.
    float shift, xoff, xhalf, xscale, xcenter;
};
// The starting values are the identity mapping over 1024 pixels: no shift, no offset, no stretch.
TargetUniforms s_target{0.0f, 0.0f, 512.0f, 1.0f, 0.0f};
// Starts at 1 because 0 in a variant's generation means it has received nothing yet. Code that
// changes s_target has to advance this, or variants that already took the old values keep them.
uint64_t       s_target_generation = 1;

// The version line must come first, and the define must come before the #if tests. Shared text
// goes ahead of the body because GLSL needs functions declared before they are called.
std::string variant_source(const char *body, int variant, const char *shared = "") {
    return "#version 330 core\n#define VARIANT " + std::to_string(variant) + "\n" + shared + body;
}

// Every fragment program may evaluate the rasteriser's rows from the records on unit 3.
GLuint build_variant(const char *vs, const char *fs, int variant, int dual_source) {
    // The buffer sampler is declared before the row functions so that their text can refer to it.
    const std::string rows = std::string("uniform isamplerBuffer u_rows;\n") + k_sw_rows_glsl;
    // Both stages see the same VARIANT number, but only the fragment stage receives the row
    // functions.
    const std::string v = variant_source(vs, variant), f = variant_source(fs, variant, rows.c_str());
    return build_program_ex(v.c_str(), f.c_str(), dual_source);
}

// Needs a linked program in v.prog. It leaves that program bound, so the caller has to bind what
// it wants next.
void lookup_variant(DrawVariant &v) {
    v.uShift = loc(v.prog, "u_shift");
    v.uXoff = loc(v.prog, "u_xoff");
    v.uXhalf = loc(v.prog, "u_xhalf");
    v.uXscale = loc(v.prog, "u_xscale");
    v.uXcenter = loc(v.prog, "u_xcenter");
    v.uSemipass = loc(v.prog, "u_semipass");
    v.uSemimode = loc(v.prog, "u_semimode");
    v.uMaskset = loc(v.prog, "u_maskset");
    // No generation counter value equals 0, so the first use_variant call uploads the position
    // uniforms.
    v.generation = 0;
    // glUniform1i writes to the bound program, so binding has to come before the sampler
    // assignments.
    glUseProgram(v.prog);
    // Sampler units are fixed once here and stay with the program: 0 for VRAM, 1 for the palette,
    // 2 for the replacement texture, 3 for the row records. Units a variant does not sample
    // resolve to -1 and are skipped.
    glUniform1i(loc(v.prog, "u_vram"), 0);
    glUniform1i(loc(v.prog, "u_palette"), 1);
    glUniform1i(loc(v.prog, "u_hd_texture"), 2);
    glUniform1i(loc(v.prog, "u_rows"), 3);
}

// Binds the program even when its uniforms are current, since another program may have been used
// in between.
void use_variant(DrawVariant &v) {
    glUseProgram(v.prog);
    // If the counter moves from 5 to 6, a variant last used at 5 uploads all five values on its
    // next use and then skips the work until the counter moves again. Variants not in use cost
    // nothing.
    if (v.generation == s_target_generation) return;
    glUniform1f(v.uShift, s_target.shift);
    glUniform1f(v.uXoff, s_target.xoff);
    glUniform1f(v.uXhalf, s_target.xhalf);
    glUniform1f(v.uXscale, s_target.xscale);
    glUniform1f(v.uXcenter, s_target.xcenter);
    v.generation = s_target_generation;
}

}  // namespace

// Returns nonzero only when all the drawing programs were built. After a failure the finished ones
// stay recorded for programs_delete.
int programs_build_drawing(void) {
    for (int i = 0; i < k_geo_variants; ++i)
        if (!(s_geo_variant[i].prog = build_variant(k_geo_vs, k_geo_fs, i, 0))) return 0;
    // The last argument is 1 because k_tex_fs has a second output, blend_factor, for dual-source
    // blending. Its alpha stays 0 unless u_semimode is 4 and the texel has its top bit set; then
    // it is 0.5 for semi 1, with the colour halved, and 1 for the other nonzero modes, with the
    // colour quartered for semi 4.
    for (int i = 0; i < k_tex_variants; ++i)
        if (!(s_tex_variant[i].prog = build_variant(k_tex_vs, k_tex_fs, i, 1))) return 0;
    // These names are borrowed from the variant tables, not separate programs, so they must not be
    // deleted on their own.
    s_geo_prog = s_geo_variant[0].prog;
    s_tex_prog = s_tex_variant[0].prog;
    s_blit_prog = build_program_ex(k_blit_vs, k_blit_fs, 0);
    // Each program is built only if the one before it succeeded, and a failure passes 0 down the
    // chain. The last name alone therefore tells whether all four exist.
    s_blit_hi_prog = s_blit_prog ? build_program_ex(k_blit_hi_vs, k_blit_fs, 0) : 0;
    s_pack_prog = s_blit_hi_prog ? build_program_ex(k_fullscreen_vs, k_pack_fs, 0) : 0;
    s_stencil_prog = s_pack_prog ? build_program_ex(k_fullscreen_vs, k_stencil_fs, 0) : 0;
    return s_stencil_prog != 0;
}

// The index is used directly, so it has to lie between 0 and k_geo_variants - 1. Updating the
// globals along with the binding keeps callers that set uniforms through them on the bound
// program.
void geo_program_use(int variant) {
    DrawVariant &v = s_geo_variant[variant];
    use_variant(v);
    s_geo_prog = v.prog;
    s_geo_uShift = v.uShift, s_geo_uXoff = v.uXoff, s_geo_uXhalf = v.uXhalf, s_geo_uXscale = v.uXscale,
    s_geo_uXcenter = v.uXcenter;
}

// Only the position uniforms are brought up to date. Semi-transparency pass, mode and mask flag
// keep whatever this variant last held, so callers have to set them after a switch. The index must
// be below k_tex_variants.
void tex_program_use(int variant) {
    DrawVariant &v = s_tex_variant[variant];
    use_variant(v);
    s_tex_prog = v.prog;
    // Through these a batch can be split by the texel's top bit: u_semipass 1 drops texels that
    // have it, 2 drops those that do not, and 0 draws both.
    s_uSemipass = v.uSemipass, s_uSemimode = v.uSemimode, s_uMaskset = v.uMaskset;
    s_tex_uShift = v.uShift, s_tex_uXoff = v.uXoff, s_tex_uXhalf = v.uXhalf, s_tex_uXscale = v.uXscale,
    s_tex_uXcenter = v.uXcenter;
}

// Only records the values. A drawing program that is already bound does not see them until
// geo_program_use or tex_program_use is called again.
void programs_set_target(float shift, float xoff, float xhalf) {
    // Repeating the same target leaves the generation alone, so no variant uploads again.
    if (s_target.shift == shift && s_target.xoff == xoff && s_target.xhalf == xhalf) return;
    s_target.shift = shift, s_target.xoff = xoff, s_target.xhalf = xhalf;
    ++s_target_generation;
}

// A positive scale acts on the whole line: 0.75 about centre 160 moves x 0 to 40 and x 320 to 280.
// A negative one leaves the middle alone and scales only what lies beyond xhalf / -xscale from the
// centre: with -0.75, centre 160 and half width 120 that distance is 160, so x 100 stays put and x
// -40 becomes -30. Like the target values, this takes effect at the next program use.
void programs_set_stretch(float xscale, float xcenter) {
    if (s_target.xscale == xscale && s_target.xcenter == xcenter) return;
    s_target.xscale = xscale, s_target.xcenter = xcenter;
    ++s_target_generation;
}

// Run this after programs_build_drawing has succeeded and with s_shift_hr already holding the
// wanted shift. It ends with no program bound.
void programs_lookup_drawing(void) {
    // Locations have to be found before the use calls below, which upload through them and copy
    // them into the globals.
    for (DrawVariant &v : s_geo_variant) lookup_variant(v);
    for (DrawVariant &v : s_tex_variant) lookup_variant(v);
    // Drops any earlier offset and stretch, so drawing starts out on a full-width target.
    s_target = TargetUniforms{s_shift_hr, 0.0f, 512.0f, 1.0f, 0.0f};
    ++s_target_generation;
    geo_program_use(0);
    tex_program_use(0);
    s_uVram = loc(s_tex_prog, "u_vram");
    s_uPalette = loc(s_tex_prog, "u_palette");
    s_uHdTexture = loc(s_tex_prog, "u_hd_texture");
    s_uBlitSrc = loc(s_blit_prog, "u_src");
    s_uBlitPass = loc(s_blit_prog, "u_stp_pass");
    s_uBlitMaskset = loc(s_blit_prog, "u_maskset");
    s_uBlitSrcDiv = loc(s_blit_prog, "u_src_div");
    s_uBlitSrcOff = loc(s_blit_prog, "u_src_off");
    s_uBlitShift = loc(s_blit_prog, "u_shift");
    s_uBhSrc = loc(s_blit_hi_prog, "u_src");
    s_uBhPass = loc(s_blit_hi_prog, "u_stp_pass");
    s_uBhMaskset = loc(s_blit_hi_prog, "u_maskset");
    s_uBhSrcDiv = loc(s_blit_hi_prog, "u_src_div");
    s_uBhSrcOff = loc(s_blit_hi_prog, "u_src_off");
    s_uBhShift = loc(s_blit_hi_prog, "u_shift");
    s_uBhXoff = loc(s_blit_hi_prog, "u_xoff");
    s_uBhXhalf = loc(s_blit_hi_prog, "u_xhalf");
    s_uPackHr = loc(s_pack_prog, "u_hr");
    s_uPackScale = loc(s_pack_prog, "u_scale");
    s_uStencilSrc = loc(s_stencil_prog, "u_src");
    s_uStencilOff = loc(s_stencil_prog, "u_off");

    // The blit programs are outside the generation scheme, so the shift is written straight into
    // the program here and again in programs_set_shift.
    glUseProgram(s_blit_prog);
    glUniform1f(s_uBlitShift, s_shift_hr);
    glUniform1i(s_uBlitSrc, 0);
    glUseProgram(s_blit_hi_prog);
    // Only the source unit is fixed for the window blit. Its shift, offset and half width are left
    // to whoever draws with it.
    glUniform1i(s_uBhSrc, 0);
    glUseProgram(s_pack_prog);
    glUniform1i(s_uPackHr, 0);
    glUseProgram(s_stencil_prog);
    glUniform1i(s_uStencilSrc, 0);
    // The source and target start out aligned; a caller with a shifted target changes this offset.
    glUniform2i(s_uStencilOff, 0, 0);
    glUseProgram(0);
    make_vertex_arrays();
}

// The drawing variants pick up the new shift at their next use, while the plain blit program gets
// it at once. The window blit is not touched. No program is bound afterwards, so one has to be
// selected again before drawing.
void programs_set_shift(float shift) {
    programs_set_target(shift, s_target.xoff, s_target.xhalf);
    glUseProgram(s_blit_prog);
    glUniform1f(s_uBlitShift, shift);
    glUseProgram(0);
}

void programs_delete(void) {
    // The GL entry points are function pointers here, and this one is null if they were never
    // loaded. The table resets below still run in that case.
    if (glDeleteProgram) {
        // s_geo_prog, s_tex_prog and s_present_prog are left out on purpose: they name programs
        // owned by the variant tables, which the loops below delete.
        for (GLuint *p : {&s_blit_prog, &s_blit_hi_prog, &s_pack_prog, &s_stencil_prog})
            if (*p) glDeleteProgram(*p);
        for (PresentVariant &v : s_present_variant)
            if (v.prog) glDeleteProgram(v.prog);
        for (DrawVariant &v : s_geo_variant)
            if (v.prog) glDeleteProgram(v.prog);
        for (DrawVariant &v : s_tex_variant)
            if (v.prog) glDeleteProgram(v.prog);
    }
    // Clearing the tables returns each prog to 0, so a second call finds nothing to delete, and
    // each generation to 0, so a rebuilt variant uploads its uniforms afresh.
    for (PresentVariant &v : s_present_variant) v = PresentVariant{};
    for (DrawVariant &v : s_geo_variant) v = DrawVariant{};
    for (DrawVariant &v : s_tex_variant) v = DrawVariant{};
    s_rows_buf = s_rows_tex = 0;
    s_geo_prog = s_tex_prog = s_blit_prog = s_blit_hi_prog = s_pack_prog = s_stencil_prog = s_present_prog = 0;
    s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = s_empty_vao = s_present_vao = 0;
}

}  // namespace glr
