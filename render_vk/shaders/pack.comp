#version 450
// The 16-bit pixels of VRAM from the top-left sample of each scaled block of the VRAM image.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant) uniform Push { int scale; int x0; int y0; } pc;
layout(set = 0, binding = 0) uniform sampler2D vram;
layout(set = 0, binding = 1, r16ui) uniform writeonly uimage2D raw_vram;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(pc.x0, pc.y0);
    if (p.x >= 1024 || p.y >= 512)
        return;
    vec4 c = texelFetch(vram, p * pc.scale, 0);
    uvec3 c5 = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    imageStore(raw_vram, p, uvec4(c5.r | (c5.g << 5) | (c5.b << 10) | (c.a >= 0.5 ? 0x8000u : 0u)));
}
