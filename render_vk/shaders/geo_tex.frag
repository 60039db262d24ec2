#version 450
#extension GL_GOOGLE_include_directive : require
// Textured geometry: texels fetched from the raw 16-bit mirror of VRAM through the texture window or the
// coordinate limits, 4/8-bit through the colour table; 0x0000 is transparent; bit 15 is the mask bit.
layout(push_constant) uniform Push {
    float bias; float shift; float half_width;
    int pass; int set_mask;
    layout(offset = 32) ivec4 window;
} pc;
// 1 in the pipelines of batches whose records apply; k_filtered 1 in those of filtered batches (lavapipe runs
// every branch, so each pipeline holds only its own sampling rule).
layout(constant_id = 0) const int k_rows = 0;
layout(constant_id = 1) const int k_filtered = 0;
layout(set = 0, binding = 0) uniform usampler2D raw_vram;
layout(set = 0, binding = 1) uniform isamplerBuffer u_rows;
#include "gpu/sw_rows.glsl"
layout(location = 0) in vec2 v_uv;
layout(location = 1) noperspective in vec3 v_colour;
layout(location = 2) flat in ivec2 v_page;
layout(location = 3) flat in ivec2 v_table;
layout(location = 4) flat in int v_depth;
layout(location = 5) flat in int v_raw;
layout(location = 6) flat in ivec4 v_limits;
layout(location = 9) flat in int v_tri;
layout(location = 0) out vec4 o_colour;

uint word_at(int x, int y)
{
    return texelFetch(raw_vram, ivec2(x & 1023, y & 511), 0).r;
}

// A coordinate within the page through the texture window.
ivec2 wrap(ivec2 uv)
{
    int u = uv.x & 255;
    int v = uv.y & 255;
    if (pc.window.x != 0 || pc.window.y != 0) {
        u = (u & ~(pc.window.x * 8)) | ((pc.window.z & pc.window.x) * 8);
        v = (v & ~(pc.window.y * 8)) | ((pc.window.w & pc.window.y) * 8);
    }
    return ivec2(u, v);
}

// One page word, then for 4- and 8-bit pages one colour-table entry: depth d packs 4 << d bits a texel.
uint fetch_at(ivec2 t)
{
    int shift = 2 - v_depth;
    uint w = word_at(v_page.x + (t.x >> shift), v_page.y + t.y);
    if (v_depth == 2)
        return w;
    int bits = 4 << v_depth;
    uint index = (w >> uint((t.x & ((1 << shift) - 1)) * bits)) & ((1u << uint(bits)) - 1u);
    return word_at(v_table.x + int(index), v_table.y);
}

// The interpolated coordinate's place in the page: through the window, else clamped to the coordinate limits.
ivec2 place(ivec2 uv)
{
    ivec2 t = wrap(uv);
    if (pc.window.x == 0 && pc.window.y == 0)
        t = clamp(t, v_limits.xy, v_limits.zw);
    return t;
}

uint texel(ivec2 uv) { return fetch_at(place(uv)); }

// Channels stored as c << 3, as uploads store them.
vec3 rgb_of(uint t)
{
    return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) * (8.0 / 255.0);
}

// The top five bits of the vertex colour.
ivec3 vertex_modulation()
{
    return ivec3(floor(v_colour * 255.0 + 0.5)) >> 3;
}

// Nearest texels keep the software copy's integer rule: each 5-bit channel times the modulation's five bits,
// shifted right by 4, at most 31.
vec3 modulated(uint t, ivec3 m)
{
    ivec3 c = ivec3(int(t & 31u), int((t >> 5) & 31u), int((t >> 10) & 31u));
    if (v_raw == 0)
        c = min((c * m) >> 4, ivec3(31));
    return vec3(c * 8) / 255.0;
}

// The place of this pixel's nearest texel and its modulation: for a record that asks for it (scale 1, drawn
// into VRAM) a triangle's by the software rasteriser's rows, a rectangle's by its column and row, unclamped as
// the software rasteriser samples; otherwise the interpolated coordinate's. One fetch follows for all three.
ivec2 nearest(out ivec3 m)
{
    m = vertex_modulation();
    vec2 uv = v_uv;
    if (k_rows == 0)
        return place(ivec2(floor(uv)));
    Tri tr = tri_record(v_tri);
    if ((tr.flags & 1) != 0) {
        ivec2 p = ivec2(gl_FragCoord.xy);
        Row r = row_at(tr, p);
        if (!row_covers(tr, r, p))
            discard;
        ivec3 shade;
        row_attributes(tr, r, p, uv, shade);
        if ((tr.flags & 4) != 0)
            m = shade;
        return wrap(ivec2(uv));
    }
    if ((tr.flags & 8) != 0) {
        ivec2 o = ivec2(gl_FragCoord.xy) - tr.top;
        if (any(lessThan(o, ivec2(0))) || any(greaterThanEqual(o, tr.mid)))
            discard;
        ivec2 d = tr.steps.zw - tr.steps.xy;
        return wrap(tr.steps.xy + sign(d) * ((abs(d) * o) / tr.mid));
    }
    return place(ivec2(floor(uv)));
}

void main()
{
    vec3 colour;
    bool mask;
    if (k_filtered == 0) {
        ivec3 m;
        uint t = fetch_at(nearest(m));
        if (t == 0u)
            discard;
        colour = modulated(t, m);
        mask = (t & 0x8000u) != 0u;
    } else {
        vec2 uv = v_uv;
        vec2 p = uv + pc.bias;
        vec2 i = floor(p);
        vec2 f = p - i - 0.5;
        ivec2 step = ivec2(f.x < 0.0 ? -1 : 1, f.y < 0.0 ? -1 : 1);
        vec2 wt = abs(f);
        ivec2 ii = ivec2(i);
        uint t00 = texel(ii);
        if (t00 == 0u)
            discard;
        uint t10 = texel(ii + ivec2(step.x, 0));
        uint t01 = texel(ii + ivec2(0, step.y));
        uint t11 = texel(ii + step);
        float w00 = (1.0 - wt.x) * (1.0 - wt.y);
        float w10 = t10 == 0u ? 0.0 : wt.x * (1.0 - wt.y);
        float w01 = t01 == 0u ? 0.0 : (1.0 - wt.x) * wt.y;
        float w11 = t11 == 0u ? 0.0 : wt.x * wt.y;
        float sum = w00 + w10 + w01 + w11;
        colour = (rgb_of(t00) * w00 + rgb_of(t10) * w10 + rgb_of(t01) * w01 + rgb_of(t11) * w11) / sum;
        float m = (float(t00 >> 15) * w00 + float(t10 >> 15) * w10 + float(t01 >> 15) * w01 + float(t11 >> 15) * w11) / sum;
        mask = m >= 0.5;
        if (v_raw == 0)
            colour = clamp(colour * v_colour * 2.0, 0.0, 1.0);
    }
    if ((pc.pass == 1 && mask) || (pc.pass == 2 && !mask))
        discard;
    // The written mask bit is the mask-set flag alone, as the software copy writes it.
    o_colour = vec4(colour, pc.set_mask == 1 ? 1.0 : 0.0);
}
