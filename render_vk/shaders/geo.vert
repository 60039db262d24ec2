#version 450
// Untextured geometry: VRAM pixel positions to clip space, colour passed on unchanged, and the triangle's
// index in the batch's row records (every batch is a triangle list; the index counts from the buffer's start).
layout(push_constant) uniform Push { float bias; float shift; float half_width; } pc;
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_colour;
layout(location = 0) noperspective out vec4 v_colour;
layout(location = 1) flat out int v_tri;
// Geometry moves down a 256th further than across (the OpenGL renderer's shift): with it the GPU covers the
// pixels of a flat triangle the software rasteriser's rows cover.
const float k_row_bias = 1.0 / 256.0;
void main()
{
    gl_Position = vec4((in_pos.x + pc.bias + pc.shift) / pc.half_width - 1.0, (in_pos.y + pc.bias + k_row_bias) / 256.0 - 1.0, 0.0, 1.0);
    v_colour = in_colour;
    v_tri = gl_VertexIndex / 3;
}
