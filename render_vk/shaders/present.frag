#version 450
layout(push_constant) uniform Push { vec4 range; } pc;  // u start, v start, u end, v end
layout(set = 0, binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 v_t;
layout(location = 0) out vec4 o_colour;
void main()
{
    o_colour = vec4(texture(image, mix(pc.range.xy, pc.range.zw, v_t)).rgb, 1.0);
}
