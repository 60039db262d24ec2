// tools/demo_assets/assets_models.cpp — the track model (built from the game's own circuit) and the car.
#include "tools/demo_assets/assets.h"

extern "C" {
#include "demo/logic/fixmath.h"
#include "demo/logic/formats.h"
#include "demo/logic/track.h"
#include "demo/logic/vd_game.h"
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace assets {
namespace {

// A fourth vertex of 0xFFFF means that the corner is absent, and the bounds code skips it. Fields
// a face does not use, such as texture data on a plain one, stay zero in the file.
struct Face {
    uint16_t v[4] = {0, 0, 0, 0xFFFF};
    uint8_t uv[4][2] = {};
    uint8_t rgb[4][3] = {};
    uint8_t kind = 0;
    uint16_t normal = 0;
    uint16_t clut = 0;
    uint16_t tpage = 0;
};

// A run of consecutive faces with a bounding sphere around them.
struct Group {
    uint16_t first_face = 0, face_count = 0;
    int16_t cx = 0, cy = 0, cz = 0, radius = 0;
};

// Collects the parts and hands out indices as they are added. Faces refer to vertices and normals
// by these indices, so entries must not be removed or reordered afterwards.
struct Model {
    std::vector<FmtVertex> vertices, normals;
    std::vector<Group> groups;
    std::vector<Face> faces;

    // Each call adds a new vertex, even at a position already present; callers share one by
    // reusing its index. Negative y is up.
    uint16_t vertex(int32_t x, int32_t y, int32_t z)
    {
        if (std::abs(x) > 32767 || std::abs(y) > 32767 || std::abs(z) > 32767)
            throw std::runtime_error("model vertex outside the 16-bit range");
        vertices.push_back({int16_t(x), int16_t(y), int16_t(z), 0});
        return uint16_t(vertices.size() - 1);
    }
    // Scales any non-zero vector to a length of 4096, so callers can pass rough directions. For
    // example, (0, -1, 0.15) becomes (0, -4051, 608).
    uint16_t normal(double x, double y, double z)
    {
        const double l = std::sqrt(x * x + y * y + z * z);
        normals.push_back({int16_t(std::lround(x / l * 4096)), int16_t(std::lround(y / l * 4096)),
                           int16_t(std::lround(z / l * 4096)), 0});
        return uint16_t(normals.size() - 1);
    }

    std::vector<uint8_t> serialise() const
    {
        Bytes out;
        // The size is worked out from the shared structs, while the data is written field by
        // field. The comparison at the end catches a struct that has changed without its writer.
        const size_t size = sizeof(FmtModelHeader) + (vertices.size() + normals.size()) * sizeof(FmtVertex) +
                            groups.size() * sizeof(FmtGroup) + faces.size() * sizeof(FmtFace);
        // With at most 0xFFFF vertices the highest index is 0xFFFE, so no real vertex can be taken
        // for the absent-corner mark.
        if (vertices.size() > 0xFFFF || faces.size() > 0xFFFF)
            throw std::runtime_error("model too large");
        out.u32(FMT_MODEL_MAGIC);
        out.u16(uint32_t(vertices.size()));
        out.u16(uint32_t(normals.size()));
        out.u16(uint32_t(groups.size()));
        out.u16(uint32_t(faces.size()));
        out.u32(uint32_t(size));
        for (const auto *list : {&vertices, &normals})
            for (const FmtVertex &v : *list) {
                out.i16(v.x);
                out.i16(v.y);
                out.i16(v.z);
                out.i16(0);
            }
        for (const Group &g : groups) {
            out.u16(g.first_face);
            out.u16(g.face_count);
            out.i16(g.cx);
            out.i16(g.cy);
            out.i16(g.cz);
            out.i16(g.radius);
        }
        for (const Face &f : faces) {
            for (uint16_t v : f.v)
                out.u16(v);
            for (const auto &uv : f.uv) {
                out.u8(uv[0]);
                out.u8(uv[1]);
            }
            for (const auto &c : f.rgb)
                for (uint8_t b : c)
                    out.u8(b);
            out.u8(f.kind);
            // A filler byte that puts the 16-bit fields after it on an even offset.
            out.u8(0);
            out.u16(f.normal);
            out.u16(f.clut);
            out.u16(f.tpage);
        }
        if (out.size() != size)
            throw std::runtime_error("model size mismatch");
        return out.data;
    }
};

// Each texture has its own table row, as make_textures lays them out.
uint16_t tex_clut(int i) { return uint16_t(VD_CLUT_ID(VD_CLUT_TEX_X, VD_CLUT_TEX_Y + i)); }
uint16_t tex_page() { return uint16_t(VD_TPAGE_ATTR(VD_TPAGE_TEX_X, 1)); }

void set_colour(Face &f, int corner, int r, int g, int b)
{
    f.rgb[corner][0] = uint8_t(std::clamp(r, 0, 255));
    f.rgb[corner][1] = uint8_t(std::clamp(g, 0, 255));
    f.rgb[corner][2] = uint8_t(std::clamp(b, 0, 255));
}

// A textured, shaded quad a0 a1 / b0 b1 (a = near edge, b = far edge, 0 = left, 1 = right), wound so
// that it faces up (-y) as seen from above.
Face ground_quad(uint16_t a0, uint16_t a1, uint16_t b0, uint16_t b1, int texture, int u0, int u1, int shade)
{
    Face f;
    f.kind = FMT_FACE_QUAD | FMT_FACE_TEXTURED | FMT_FACE_GOURAUD;
    // Corner order of a GPU quad: 0 1 / 2 3 (two triangles 0 1 2 and 1 2 3).
    f.v[0] = b0;
    f.v[1] = b1;
    f.v[2] = a0;
    f.v[3] = a1;
    const int tu = texture == 0   ? VD_TEX_ROAD_U
                   : texture == 1 ? VD_TEX_GRASS_U
                   : texture == 2 ? VD_TEX_KERB_U
                                  : VD_TEX_CAR_U;
    // The top row of the texture lies at the far edge and the bottom row at the near edge.
    const uint8_t v_far = 0, v_near = VD_TEX_SIZE - 1;
    f.uv[0][0] = uint8_t(tu + u0), f.uv[0][1] = v_far;
    f.uv[1][0] = uint8_t(tu + u1), f.uv[1][1] = v_far;
    f.uv[2][0] = uint8_t(tu + u0), f.uv[2][1] = v_near;
    f.uv[3][0] = uint8_t(tu + u1), f.uv[3][1] = v_near;
    for (int c = 0; c < 4; ++c)
        set_colour(f, c, shade, shade, shade);
    f.clut = tex_clut(texture);
    f.tpage = tex_page();
    return f;
}

} // namespace

// The first pass places six vertices across the track at each segment's start. The second joins
// each row to the next with quads, adds the start line and trees, and closes a culling group after
// each piece.
std::vector<uint8_t> make_track_model()
{
    fx_init();
    auto track = std::make_unique<Track>();
    track_build(track.get());
    Model m;
    // Cross-section offsets: verge, kerb, road edge, road edge, kerb, verge.
    const int32_t offsets[6] = {-TRACK_SCENERY_HALF, -TRACK_KERB_HALF, -TRACK_ROAD_HALF,
                                TRACK_ROAD_HALF,     TRACK_KERB_HALF,  TRACK_SCENERY_HALF};
    const int n = track->count;
    // Row i, column k is at i * 6 + k. Neighbouring quads use the same indices, so there are no
    // gaps between them.
    std::vector<uint16_t> ring(size_t(n) * 6);
    for (int i = 0; i < n; ++i) {
        // On the inside of a bend tighter than the verge is wide, the verge is narrowed so that its
        // quads do not fold over.
        const TrackSegment &prev = track->seg[(i + n - 1) % n], &here = track->seg[i];
        int32_t radius = 1 << 30;
        // The row at i is where the previous segment meets this one, so the tighter of the two
        // bends counts.
        for (const TrackSegment *s : {&prev, &here})
            if (s->turn)
                radius = std::min(radius, s->length * 652 / std::abs(s->turn)); // 652 units a radian
        // A positive total turn picks the verge at positive offsets, column 5; otherwise column 0
        // is picked.
        const int inside = prev.turn + here.turn > 0 ? 5 : 0;
        for (int k = 0; k < 6; ++k) {
            int32_t offset = offsets[k];
            if (k == inside && std::abs(offset) > radius * 3 / 4)
                offset = (offset > 0 ? 1 : -1) * std::max(radius * 3 / 4, TRACK_KERB_HALF + 120);
            int32_t x, z;
            track_point(track.get(), i, offset, &x, &z);
            ring[size_t(i) * 6 + k] = m.vertex(x, 0, z);
        }
    }
    // Culling groups: the road with its kerbs, each verge and each tree, so that the pieces towards the
    // sides are small enough to lie wholly beside the picture.
    const auto group = [&m](uint16_t first) {
        // A tree that was left out adds no faces, and this keeps an empty group out of the model.
        if (m.faces.size() == first)
            return;
        Group g;
        g.first_face = first;
        g.face_count = uint16_t(m.faces.size() - first);
        int32_t lo[3] = {32767, 32767, 32767}, hi[3] = {-32768, -32768, -32768};
        for (size_t f = first; f < m.faces.size(); ++f)
            for (uint16_t v : m.faces[f].v)
                if (v != 0xFFFF) {
                    const FmtVertex &p = m.vertices[v];
                    const int32_t c[3] = {p.x, p.y, p.z};
                    for (int a = 0; a < 3; ++a)
                        lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
                }
        g.cx = int16_t((lo[0] + hi[0]) / 2);
        g.cy = int16_t((lo[1] + hi[1]) / 2);
        g.cz = int16_t((lo[2] + hi[2]) / 2);
        // The centre is the middle of the bounding box, and the radius reaches the farthest vertex
        // from that rounded centre. Rounding up and adding 1 leaves a small margin: 1000.2 becomes
        // 1002.
        double r = 0;
        for (size_t f = first; f < m.faces.size(); ++f)
            for (uint16_t v : m.faces[f].v)
                if (v != 0xFFFF) {
                    const FmtVertex &p = m.vertices[v];
                    r = std::max(r, std::hypot(double(p.x - g.cx), double(p.y - g.cy), double(p.z - g.cz)));
                }
        g.radius = int16_t(std::ceil(r) + 1);
        m.groups.push_back(g);
    };
    uint32_t seed = 0x54524545; // "TREE"
    for (int i = 0; i < n; ++i) {
        // The modulo joins the last segment back to row 0, which closes the lap. Here a is the
        // near row and b the far one.
        const uint16_t *a = &ring[size_t(i) * 6], *b = &ring[size_t((i + 1) % n) * 6];
        // Alternate bands of light and shade along the circuit show the speed.
        const int band = (i & 1) ? 112 : 128;
        uint16_t first = uint16_t(m.faces.size());
        m.faces.push_back(ground_quad(a[1], a[2], b[1], b[2], 2, 0, 63, 128));
        // A brightness of 128 leaves a texture's colours as they are on the PlayStation GPU. The
        // road alternates between 136 and 120, just either side of that.
        m.faces.push_back(ground_quad(a[2], a[3], b[2], b[3], 0, 0, 63, band + 8));
        m.faces.push_back(ground_quad(a[3], a[4], b[3], b[4], 2, 0, 63, 128));
        // Start line: a band of kerb texture across the road at the first segment.
        if (i == 0) {
            int32_t lx, lz, rx, rz;
            track_point(track.get(), 0, -TRACK_ROAD_HALF, &lx, &lz);
            track_point(track.get(), 0, TRACK_ROAD_HALF, &rx, &rz);
            const TrackSegment &s = track->seg[0];
            // Directions are fixed point with 4096 as 1, so the band is 48 units deep along the
            // track.
            const int32_t fx = (s.dir_x * 48) >> 12, fz = (s.dir_z * 48) >> 12;
            // One unit above the road, which lies at y = 0. The band needs vertices of its own
            // because the row's vertices are on the ground.
            const uint16_t n0 = m.vertex(lx, -1, lz), n1 = m.vertex(rx, -1, rz);
            const uint16_t f0 = m.vertex(lx + fx, -1, lz + fz), f1 = m.vertex(rx + fx, -1, rz + fz);
            Face f = ground_quad(n0, n1, f0, f1, 2, 0, 63, 128);
            // Rows 24 to 40 straddle row 32, where the kerb texture changes colour, so the far
            // half of the band is red and the near half white.
            f.uv[0][1] = f.uv[1][1] = 24;
            f.uv[2][1] = f.uv[3][1] = 40;
            m.faces.push_back(f);
        }
        // Closes the group over both kerbs, the road and, at segment 0, the start line.
        group(first);
        // Columns 0 to 1 and 4 to 5 are the two verges, each in a group of its own.
        for (const int k : {0, 4}) {
            first = uint16_t(m.faces.size());
            m.faces.push_back(ground_quad(a[k], a[k + 1], b[k], b[k + 1], 1, 0, 63, band));
            group(first);
        }
        // Trees beside the verge every third segment, alternating sides: two crossed upright quads.
        if (i % 3 == 0) {
            const TrackSegment &s = track->seg[i];
            // Segment 0 gets its tree on the negative side, segment 3 on the positive, segment 6
            // on the negative again.
            const int side = (i / 3) & 1 ? 1 : -1;
            // The tree stands 150 to 349 units inside the verge's full width.
            const int32_t off = side * (TRACK_SCENERY_HALF - 150 - int32_t(fx_rand_next(&seed) % 200));
            int32_t cx, cz;
            track_point(track.get(), i, off, &cx, &cz);
            // Heights run from 380 to 599, and w is half the width. Both random numbers are drawn
            // before the clearance test, so leaving out one tree does not change the others.
            const int32_t h = 380 + int32_t(fx_rand_next(&seed) % 220), w = 160;
            // No tree where the circuit passes close by (the inside of a bend, another part of the lap).
            TrackPos near;
            // The position goes in with 8 fractional bits, and the lateral distance is shifted
            // back to whole units below.
            track_locate(track.get(), cx * 256, cz * 256, -1, &near);
            // The quads reach w from the trunk, so this keeps at least 100 units between foliage
            // and kerb, whichever part of the circuit is nearest.
            const bool clear = std::abs(near.lateral >> 8) >= TRACK_KERB_HALF + w + 100;
            first = uint16_t(m.faces.size());
            for (int k = 0; clear && k < 2; ++k) {
                // The first quad stands across the track, along the segment's normal; the second
                // runs along its direction.
                const int32_t dx = k ? (s.dir_x * w) >> 12 : (s.nx * w) >> 12;
                const int32_t dz = k ? (s.dir_z * w) >> 12 : (s.nz * w) >> 12;
                Face f;
                f.kind = FMT_FACE_QUAD | FMT_FACE_GOURAUD | FMT_FACE_DOUBLE;
                f.v[0] = m.vertex(cx - dx, -h, cz - dz);
                f.v[1] = m.vertex(cx + dx, -h, cz + dz);
                f.v[2] = m.vertex(cx - dx, 0, cz - dz);
                f.v[3] = m.vertex(cx + dx, 0, cz + dz);
                // Light green at the top fades to a dark foot, and slightly different left and
                // right corners keep the quad from looking flat.
                set_colour(f, 0, 70, 150, 60);
                set_colour(f, 1, 60, 140, 50);
                set_colour(f, 2, 20, 50, 16);
                set_colour(f, 3, 24, 60, 20);
                m.faces.push_back(f);
            }
            group(first);
        }
    }
    return m.serialise();
}

// The car is built around its own origin, with the ground at y = 0, and is a single group.
std::vector<uint8_t> make_car_model()
{
    Model m;
    Group g;
    // A box with its six faces, each lit with its own normal. Corners: x (left/right), y (top/bottom),
    // z (back/front); faces are wound so that their front side faces out.
    auto box = [&](int x0, int x1, int y0, int y1, int z0, int z1, int r, int gr, int b, bool paint_top, bool taper) {
        // A tapered box is narrower at the top: 10 units on each side and at the back, 20 at the
        // front. The cabin's top thus spans x -26 to 26 and z -36 to 10.
        const int inset = taper ? 10 : 0;
        uint16_t c[8];
        // Bit 0 of a corner's number means right, bit 1 top and bit 2 front, so corner 5 is bottom
        // front right. The side table below relies on this numbering.
        for (int i = 0; i < 8; ++i) {
            const bool right = i & 1, top = i & 2, front = i & 4;
            const int x = right ? x1 - (top ? inset : 0) : x0 + (top ? inset : 0);
            const int z = front ? z1 - (top ? inset * 2 : 0) : z0 + (top ? inset : 0);
            c[i] = m.vertex(x, top ? y0 : y1, z);
        }
        struct Side {
            int v[4];
            double nx, ny, nz;
        };
        // Quad corner order 0 1 / 2 3 as seen from outside.
        const Side sides[6] = {
            {{6, 7, 2, 3}, 0, -1, 0.15}, // top: front edge away from the viewer
            {{5, 4, 1, 0}, 0, 1, 0},     // bottom
            {{7, 6, 5, 4}, 0, 0, 1},     // front
            {{2, 3, 0, 1}, 0, 0, -1},    // back
            {{3, 7, 1, 5}, 1, -0.2, 0},  // right
            {{6, 2, 4, 0}, -1, -0.2, 0}, // left
        };
        for (const Side &s : sides) {
            Face f;
            f.kind = FMT_FACE_QUAD | FMT_FACE_LIT;
            for (int k = 0; k < 4; ++k)
                f.v[k] = c[s.v[k]];
            // Each side gets one normal for all four corners, so edges stay sharp and a side is
            // lit evenly.
            f.normal = m.normal(s.nx, s.ny, s.nz);
            for (int k = 0; k < 4; ++k)
                set_colour(f, k, r, gr, b);
            // The address test finds the top, the first entry in the table. It works because the
            // loop takes each side by reference; a copy would never match.
            if (paint_top && &s == &sides[0]) {
                f.kind |= FMT_FACE_TEXTURED;
                // U runs from left to right and V from front to back, so the paint's stripes run
                // along the length of the car.
                const uint8_t u0 = VD_TEX_CAR_U, u1 = VD_TEX_CAR_U + VD_TEX_SIZE - 1;
                f.uv[0][0] = u0, f.uv[0][1] = 0;
                f.uv[1][0] = u1, f.uv[1][1] = 0;
                f.uv[2][0] = u0, f.uv[2][1] = VD_TEX_SIZE - 1;
                f.uv[3][0] = u1, f.uv[3][1] = VD_TEX_SIZE - 1;
                f.clut = tex_clut(3);
                f.tpage = tex_page();
            }
            m.faces.push_back(f);
        }
    };
    // Shadow first, so that it sorts behind the body it shares a depth with.
    {
        Face f;
        f.kind = FMT_FACE_QUAD | FMT_FACE_SEMI;
        // The shadow lies one unit above the ground and reaches 4 units beyond the wheels at each
        // side.
        f.v[0] = m.vertex(-56, -1, 96);
        f.v[1] = m.vertex(56, -1, 96);
        f.v[2] = m.vertex(-56, -1, -92);
        f.v[3] = m.vertex(56, -1, -92);
        for (int k = 0; k < 4; ++k)
            set_colour(f, k, 90, 90, 90);
        m.faces.push_back(f);
    }
    box(-46, 46, -42, -12, -80, 84, 200, 30, 30, true, false);   // body
    box(-36, 36, -66, -42, -46, 30, 60, 70, 130, false, true);   // cabin with its windows
    box(-40, 40, -50, -42, -88, -70, 40, 40, 44, false, false);  // rear wing
    // The wheels are 18 wide, spanning x -52 to -34 and 34 to 52, so they stand out 6 units from
    // the body. They reach down to y = 0, while the body stops 12 above it.
    const int wx[2] = {-52, 34}, wz[2] = {-66, 44};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k)
            box(wx[i], wx[i] + 18, -30, 0, wz[k], wz[k] + 26, 30, 30, 34, false, false); // wheels
    g.first_face = 0;
    g.face_count = uint16_t(m.faces.size());
    // The centre stays at the origin. The farthest vertices are the front corners of the shadow,
    // about 111 units away, so 130 covers the whole car; a larger shape needs this value checked
    // again.
    g.radius = 130;
    m.groups.push_back(g);
    return m.serialise();
}

} // namespace assets
