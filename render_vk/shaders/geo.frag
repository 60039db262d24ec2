#version 450
#extension GL_GOOGLE_include_directive : require
// Untextured: the interpolated colour, or for a triangle whose record asks for it (Gouraud at scale 1, drawn
// into VRAM) the software rasteriser's row rule.
// 1 in the pipelines of batches whose records apply.
layout(constant_id = 0) const int k_rows = 0;
layout(set = 0, binding = 0) uniform isamplerBuffer u_rows;
#include "gpu/sw_rows.glsl"
layout(location = 0) noperspective in vec4 v_colour;
layout(location = 1) flat in int v_tri;
layout(location = 0) out vec4 o_colour;
void main()
{
    if (k_rows == 0) {
        o_colour = v_colour;
        return;
    }
    Tri t = tri_record(v_tri);
    if ((t.flags & 1) == 0) {
        o_colour = v_colour;
        return;
    }
    ivec2 p = ivec2(gl_FragCoord.xy);
    Row r = row_at(t, p);
    if (!row_covers(t, r, p))
        discard;
    o_colour = vec4(vec3(row_shade(t, r, p) * 8) / 255.0, v_colour.a);
}
