// The software rasteriser's row rule for the pixel a fragment covers at scale 1, for the hardware renderers'
// fragment shaders. A triangle's record (SwRowRecord, seven RGBA32I texels) holds its vertex order, its 32.32
// edge steps, and per vertex the texture coordinates, perspective weight and 5-bit colour. Every step repeats
// the software rasteriser's operations in the same order, so the results agree to the bit.
// The includer declares `u_rows`, the records as an isamplerBuffer.
struct Tri { ivec2 top, mid, bot; int flags; ivec4 steps, lower_step; vec2 uv[3]; float q[3]; ivec3 rgb[3]; };

Tri tri_record(int index)
{
    int b = index * 7;
    ivec4 r0 = texelFetch(u_rows, b), r1 = texelFetch(u_rows, b + 1), r4 = texelFetch(u_rows, b + 4);
    ivec4 r5 = texelFetch(u_rows, b + 5), r6 = texelFetch(u_rows, b + 6);
    Tri t;
    t.top = r0.xy; t.mid = r0.zw; t.bot = r1.xy; t.flags = r1.z;
    t.steps = texelFetch(u_rows, b + 2); t.lower_step = texelFetch(u_rows, b + 3);
    t.uv[0] = intBitsToFloat(r4.xy); t.uv[1] = intBitsToFloat(r4.zw); t.uv[2] = intBitsToFloat(r5.xy);
    t.q[0] = intBitsToFloat(r5.z); t.q[1] = intBitsToFloat(r5.w); t.q[2] = intBitsToFloat(r6.x);
    for (int i = 0; i < 3; ++i) { int c = r6[i + 1]; t.rgb[i] = ivec3(c & 31, (c >> 5) & 31, (c >> 10) & 31); }
    return t;
}

// (a.x * 2^32 + bias + step * k) >> 32 with step = hi * 2^32 + lo, in 32-bit pieces
int edge_x(int ax, int k, int hi, int lo)
{
    uint l = uint(lo), p = (l & 0xFFFFu) * uint(k), q = (l >> 16) * uint(k), qs = (q & 0xFFFFu) << 16;
    uint a = 0xFFFFF800u + p, c = a + qs;
    return ax + hi * k + int((q >> 16) + (a < p ? 1u : 0u) + (c < qs ? 1u : 0u));
}

// The row through pixel p: its left end and length, which edge is on the left, which half, the weights.
struct Row { int left, right; bool long_left, lower; float t_long, t_short; };

Row row_at(Tri t, ivec2 p)
{
    Row r;
    int k = p.y - t.top.y;
    r.lower = p.y >= t.mid.y;
    int xl = edge_x(t.top.x, k, t.steps.x, t.steps.y);
    int xs = r.lower ? edge_x(t.mid.x, p.y - t.mid.y, t.lower_step.x, t.lower_step.y)
                     : edge_x(t.top.x, k, t.steps.z, t.steps.w);
    r.t_long = float(k) / float(t.bot.y - t.top.y);
    r.t_short = r.lower ? float(p.y - t.mid.y) / float(t.bot.y - t.mid.y) : float(k) / float(t.mid.y - t.top.y);
    r.long_left = xl < xs;
    r.left = min(xl, xs); r.right = max(xl, xs);
    return r;
}

bool row_covers(Tri t, Row r, ivec2 p) { return p.y >= t.top.y && p.y < t.bot.y && p.x >= r.left && p.x < r.right; }

// The 5-bit Gouraud colour of pixel p: each edge's channels truncated, then truncated again along the row.
ivec3 row_shade(Tri t, Row r, ivec2 p)
{
    ivec3 a = r.lower ? t.rgb[1] : t.rgb[0], b = r.lower ? t.rgb[2] : t.rgb[1];
    ivec3 cl = t.rgb[0] + ivec3(vec3(t.rgb[2] - t.rgb[0]) * r.t_long);
    ivec3 cs = a + ivec3(vec3(b - a) * r.t_short);
    ivec3 c0 = r.long_left ? cl : cs, d = (r.long_left ? cs : cl) - c0;
    return c0 + ivec3(vec3(d) * (float(p.x - r.left) / float(r.right - r.left)));
}

// u, v and the shading of pixel p along the row, as the software rasteriser's textured spans compute them.
void row_attributes(Tri t, Row r, ivec2 p, out vec2 uv, out ivec3 shade)
{
    bool persp = (t.flags & 2) != 0;
    // The short edge's ends, chosen by value: an array indexed by a variable may go through memory.
    vec2 uva = r.lower ? t.uv[1] : t.uv[0], uvb = r.lower ? t.uv[2] : t.uv[1];
    float qa = r.lower ? t.q[1] : t.q[0], qb = r.lower ? t.q[2] : t.q[1];
    ivec3 ca = r.lower ? t.rgb[1] : t.rgb[0], cb = r.lower ? t.rgb[2] : t.rgb[1];
    vec4 el0 = vec4(t.uv[2] - t.uv[0], vec2(t.rgb[2].rg - t.rgb[0].rg)) * r.t_long + vec4(t.uv[0], vec2(t.rgb[0].rg));
    vec4 es0 = vec4(uvb - uva, vec2(cb.rg - ca.rg)) * r.t_short + vec4(uva, vec2(ca.rg));
    vec4 el1 = vec4(float(t.rgb[2].b - t.rgb[0].b), t.q[2] - t.q[0], t.uv[2] * t.q[2] - t.uv[0] * t.q[0]) * r.t_long +
               vec4(float(t.rgb[0].b), t.q[0], t.uv[0] * t.q[0]);
    vec4 es1 = vec4(float(cb.b - ca.b), qb - qa, uvb * qb - uva * qa) * r.t_short + vec4(float(ca.b), qa, uva * qa);
    vec4 l0 = r.long_left ? el0 : es0, l1 = r.long_left ? el1 : es1;
    vec4 d0 = (r.long_left ? es0 : el0) - l0, d1 = (r.long_left ? es1 : el1) - l1;
    int span = r.right - r.left == 0 ? 1 : r.right - r.left;
    float tt = float(p.x - r.left) / float(span);
    vec4 c0 = l0 + d0 * tt, c1 = l1 + d1 * tt;
    uv = c0.xy;
    if (persp && c1.y > 1e-12) uv = c1.zw / c1.y;
    shade = ivec3(c0.z, c0.w, c1.x);
}
