#version 450
// Copies texels one to one (or one to divisor x divisor); the two passes split masked from unmasked texels.
layout(push_constant) uniform Push {
    float bias; int pass; int force_mask; int divisor;
    ivec2 source_offset;
    layout(offset = 32) ivec4 rect;
} pc;
layout(set = 0, binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 o_colour;
void main()
{
    vec4 t = texelFetch(source, ivec2(gl_FragCoord.xy) / pc.divisor + pc.source_offset, 0);
    bool mask = t.a >= 0.5;
    if ((pc.pass == 1 && mask) || (pc.pass == 2 && !mask))
        discard;
    o_colour = vec4(t.rgb, (mask || pc.force_mask != 0) ? 1.0 : 0.0);
}
