#version 450
// Textured geometry: texel addressing values go to the fragment stage flat, u/v perspective-correct (with w 1
// where the vertex carries none, which interpolates as the affine coordinate), and the triangle's index in the
// batch's row records (every batch is a triangle list; the index counts from the buffer's start).
layout(push_constant) uniform Push {
    float bias; float shift; float half_width;
    int pass; int set_mask; int filtered;
    layout(offset = 32) ivec4 window;
} pc;
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 3) in vec2 in_page;
layout(location = 4) in vec2 in_table;
layout(location = 5) in float in_depth;
layout(location = 6) in float in_raw;
layout(location = 7) in vec4 in_limits;
layout(location = 8) in float in_w;
layout(location = 0) out vec2 v_uv;
layout(location = 1) noperspective out vec3 v_colour;
layout(location = 2) flat out ivec2 v_page;
layout(location = 3) flat out ivec2 v_table;
layout(location = 4) flat out int v_depth;
layout(location = 5) flat out int v_raw;
layout(location = 6) flat out ivec4 v_limits;
layout(location = 9) flat out int v_tri;
// Geometry moves down a 256th further than across (the OpenGL renderer's shift): with it the GPU covers the
// pixels of a flat triangle the software rasteriser's rows cover.
const float k_row_bias = 1.0 / 256.0;
void main()
{
    vec2 p = vec2((in_pos.x + pc.bias + pc.shift) / pc.half_width - 1.0, (in_pos.y + pc.bias + k_row_bias) / 256.0 - 1.0);
    gl_Position = in_w > 0.0 ? vec4(p / in_w, 0.0, 1.0 / in_w) : vec4(p, 0.0, 1.0);
    v_uv = in_uv;
    v_colour = in_colour.rgb;
    v_page = ivec2(in_page + 0.5);
    v_table = ivec2(in_table + 0.5);
    v_depth = int(in_depth + 0.5);
    v_raw = int(in_raw + 0.5);
    v_limits = ivec4(floor(in_limits + 0.5));
    v_tri = gl_VertexIndex / 3;
}
