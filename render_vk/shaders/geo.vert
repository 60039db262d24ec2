#version 450
// Untextured geometry: VRAM pixel positions to clip space, colour passed on unchanged.
layout(push_constant) uniform Push { float bias; float shift; float half_width; } pc;
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_colour;
layout(location = 0) noperspective out vec4 v_colour;
// Rows sample a 256th lower than columns, so the GPU's tie rule takes the rows the software rasteriser
// walks for a vertex on a row boundary.
const float k_row_bias = 1.0 / 256.0;
void main()
{
    gl_Position = vec4((in_pos.x + pc.bias + pc.shift) / pc.half_width - 1.0, (in_pos.y + pc.bias + k_row_bias) / 256.0 - 1.0, 0.0, 1.0);
    v_colour = in_colour;
}
