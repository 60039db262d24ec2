#version 450
// Two triangles over the destination rectangle (VRAM pixels, end exclusive).
layout(push_constant) uniform Push {
    float bias; int pass; int force_mask; int divisor;
    ivec2 source_offset;
    layout(offset = 32) ivec4 rect;
} pc;
const vec2 k_corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 1), vec2(1, 1));
void main()
{
    vec2 c = k_corners[gl_VertexIndex];
    float x = float(pc.rect.x) + float(pc.rect.z - pc.rect.x) * c.x;
    float y = float(pc.rect.y) + float(pc.rect.w - pc.rect.y) * c.y;
    gl_Position = vec4((x + pc.bias) / 512.0 - 1.0, (y + pc.bias) / 256.0 - 1.0, 0.0, 1.0);
}
