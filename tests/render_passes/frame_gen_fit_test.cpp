// Camera fit and placement over synthetic frame lists: a grid of keyed vertices seen by a camera that turns
// and moves between the two frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render_passes/frame_gen.h"

namespace {

constexpr float k_h = 200;  // projection-plane distance

struct Motion {
    double angle;  // about the y axis
    double t[3];
};

// Takes a first-frame camera-space point to the second frame: turn about y by an angle in radians,
// then shift. With no turn and t = {2, -1, 3}, (0, 0, 100) becomes (2, -1, 103).
FgVec3 moved(FgVec3 a, const Motion &m) {
    const double c = std::cos(m.angle), s = std::sin(m.angle);
    return FgVec3{static_cast<float>(c * a.x + s * a.z + m.t[0]), static_cast<float>(a.y + m.t[1]),
                  static_cast<float>(-s * a.x + c * a.z + m.t[2])};
}

// A frame list built vertex by vertex; screen positions follow the camera-space ones.
struct Lists {
    std::vector<FgPrim> first, second;
    // The list borrows the vector's storage, so the vector must not grow while the list is in use.
    FgPrimList list(std::vector<FgPrim> &prims) { return FgPrimList{prims.data(), uint32_t(prims.size()), 0}; }
};

// Projects each vertex as h * x / z plus the middle of a 320 by 240 area, so the depth must not be
// 0. The point (-48, -30, 100) lands on (64, 60).
FgPrim prim_of(uint32_t view_key, const uint32_t key[3], const FgVec3 cam[3]) {
    FgPrim p{};
    p.view_key = view_key;
    p.area[0] = 0, p.area[1] = 0, p.area[2] = 320, p.area[3] = 240;
    for (int k = 0; k < 3; ++k) {
        p.key[k] = key[k];
        p.cam[k] = cam[k];
        p.h[k] = k_h;
        p.x[k] = k_h * cam[k].x / cam[k].z + 160;
        p.y[k] = k_h * cam[k].y / cam[k].z + 120;
    }
    return p;
}

// n triangles of one view on a slanted grid at depths 100..200, each vertex its own key.
void add_view(Lists *l, uint32_t view_key, uint32_t n, const Motion &m, uint32_t first_key) {
    // The vertex number v sets the position: v = 10 gives x = 1 * 12 - 48 = -36, y = 1 * 10 - 30 =
    // -20 and z = 100 + 370 % 100 = 170. Depths stay within 100 to 199, in front of the camera.
    // Keys count up from first_key, which must be above 0 because key 0 marks a vertex without
    // one.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t key[3];
        FgVec3 a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = i * 3 + k;
            key[k] = first_key + v;
            a[k] = FgVec3{float(int(v % 9) * 12 - 48), float(int(v / 9 % 7) * 10 - 30), float(100 + (v * 37) % 100)};
            b[k] = moved(a[k], m);
        }
        l->first.push_back(prim_of(view_key, key, a));
        l->second.push_back(prim_of(view_key, key, b));
    }
}

struct Fitted {
    int result;
    FgCameraFit fit;
    std::vector<FgVertexVerdict> verdicts;
};

Fitted run_fit(Lists *l) {
    FgFitParams p;
    fg_cam_defaults(&p);
    FgPrimList a = l->list(l->first), b = l->list(l->second);
    Fitted f{};
    // One verdict for each vertex of the longer list. The extra element gives data() something to
    // point at when both lists are empty, as in the first failure case.
    f.verdicts.resize(std::max(a.count, b.count) * 3 + 1);
    f.result = fg_cam_fit(&a, &b, &p, &f.fit, f.verdicts.data());
    return f;
}

TEST(FgCameraFit, RecoversATurnAndAShift) {
    Lists l;
    add_view(&l, 11, 30, Motion{0.1, {2, -1, 3}}, 1);
    const Fitted f = run_fit(&l);
    ASSERT_EQ(f.result, 1) << f.fit.message;
    EXPECT_EQ(f.fit.views, 1u);
    EXPECT_EQ(f.fit.prims, 30u);
    const FgViewFit &v = f.fit.view[0];
    EXPECT_EQ(v.pairs, 90u);
    EXPECT_EQ(v.inliers, v.pairs);
    // The unit quaternion of a turn by angle a has w = cos(a / 2), so 2 * acos(w) gives back the
    // 0.1 rad.
    EXPECT_NEAR(2 * std::acos(v.q_w), 0.1, 1e-4);
    EXPECT_NEAR(v.t_x, 2, 0.05);
    EXPECT_NEAR(v.t_z, 3, 0.05);
    EXPECT_EQ(f.fit.place_camera, 90u);
    EXPECT_EQ(f.fit.place_unchanged, 0u);
}

// Fits through a share give what fresh fits give, in both directions and again after a list was refilled
// in place (same storage, same count) and forgotten.
TEST(FgCameraFit, ASharedFitIsAFreshFitUntilItsListChanges) {
    Lists l;
    add_view(&l, 11, 30, Motion{0.1, {2, -1, 3}}, 1);
    add_view(&l, 12, 30, Motion{0.05, {0, 0, 1}}, 500);
    FgFitParams p;
    fg_cam_defaults(&p);
    FgPrimList a = l.list(l.first), b = l.list(l.second);
    FgFitShare *share = fg_fit_share_new();
    ASSERT_NE(share, nullptr);
    // Runs the same pair of lists with and without the share and compares with EXPECT_EQ, not a
    // tolerance: a reused result must be identical, down to the floating-point pose. The ASSERT on
    // views leaves only this lambda, before the loop reads the views.
    const auto same_as_fresh = [&](const FgPrimList *first, const FgPrimList *second, const char *what) {
        std::vector<FgVertexVerdict> fresh(second->count * 3), shared(second->count * 3);
        FgCameraFit want{}, got{};
        const int r0 = fg_cam_fit(first, second, &p, &want, fresh.data());
        const int r1 = fg_cam_fit_shared(first, second, &p, &got, shared.data(), share);
        EXPECT_EQ(r1, r0) << what;
        ASSERT_EQ(got.views, want.views) << what;
        for (uint32_t v = 0; v < want.views; ++v) {
            EXPECT_EQ(got.view[v].items, want.view[v].items) << what;
            EXPECT_EQ(got.view[v].inliers, want.view[v].inliers) << what;
            EXPECT_EQ(got.view[v].q_w, want.view[v].q_w) << what;
            EXPECT_EQ(got.view[v].t_z, want.view[v].t_z) << what;
        }
        for (size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(shared[i].kind, fresh[i].kind) << what << " vertex " << i;
            EXPECT_EQ(shared[i].paired, fresh[i].paired) << what << " vertex " << i;
        }
    };
    same_as_fresh(&a, &b, "first onto second");
    same_as_fresh(&b, &a, "second onto first");
    // The second list drawn again from a wider turn, into the same storage.
    Lists again;
    add_view(&again, 11, 30, Motion{0.2, {2, -1, 3}}, 1);
    add_view(&again, 12, 30, Motion{0.05, {0, 0, 1}}, 500);
    // Copying keeps the address and count that b holds, so nothing in the list itself shows the
    // change; fg_fit_share_forget has to announce it before the next shared fit.
    std::copy(again.second.begin(), again.second.end(), l.second.begin());
    fg_fit_share_forget(share, &b);
    same_as_fresh(&a, &b, "after a refill");
    same_as_fresh(&b, &a, "after a refill, the other way");
    fg_fit_share_free(share);
}

TEST(FgCameraFit, Failures) {
    struct Case {
        const char *name;
        void (*build)(Lists *);
        const char *message;
    };
    const Case k_cases[] = {
        {"empty", [](Lists *) {}, "no projections"},
        {"keyless", [](Lists *l) {
             add_view(l, 1, 30, Motion{}, 1);
             for (FgPrim &p : l->second) std::memset(p.key, 0, sizeof p.key);
         }, "no projections"},
        {"turned 0.4 rad", [](Lists *l) { add_view(l, 1, 30, Motion{0.4, {}}, 1); }, "camera turned too far"},
        {"moved far", [](Lists *l) { add_view(l, 1, 30, Motion{0, {200, 0, 0}}, 1); }, "camera moved too far"},
        {"five views", [](Lists *l) {
             for (uint32_t v = 0; v < 5; ++v) add_view(l, 100 + v, 1, Motion{}, 1000 * (v + 1));
         }, "too many views"},
        {"23 pairs in a large view", [](Lists *l) {
             // Vertices 0 to 22 of the first frame keep their keys: all of prims 0 to 6 and two of
             // prim 7.
             add_view(l, 1, 30, Motion{}, 1);
             for (size_t i = 0; i < l->first.size(); ++i)
                 for (int k = 0; k < 3; ++k)
                     if (i * 3 + k >= 23) l->first[i].key[k] = 0;
         }, "few pairs"},
        {"most vertices moving alone", [](Lists *l) {
             // 18 of the 30 prims, so 54 of 90 vertices, are shifted by 10, 20 and so on up to
             // 540. Each has its own amount, so no common camera motion explains them, and only 36
             // vertices agree.
             add_view(l, 1, 30, Motion{0.05, {}}, 1);
             for (size_t i = 0; i < 18; ++i)
                 for (int k = 0; k < 3; ++k) l->second[i].cam[k].x += 10.0f * float(i * 3 + k + 1);
         }, "few inliers"},
    };
    for (const Case &c : k_cases) {
        Lists l;
        c.build(&l);
        const Fitted f = run_fit(&l);
        EXPECT_EQ(f.result, 0) << c.name;
        EXPECT_EQ(f.fit.ok, 0) << c.name;
        EXPECT_STREQ(f.fit.message ? f.fit.message : "", c.message) << c.name;
        // A failed fit must leave nothing to place: every verdict is unchanged, even for vertices
        // that had a partner, and both counts are 0.
        for (const FgVertexVerdict &v : f.verdicts) EXPECT_EQ(v.kind, k_fg_vertex_unchanged) << c.name;
        EXPECT_EQ(f.fit.place_camera + f.fit.place_unchanged, 0u) << c.name;
    }
}

TEST(FgCameraFit, ASmallFailingViewIsIgnored) {
    Lists l;
    add_view(&l, 1, 30, Motion{0.05, {}}, 1);
    // 23 triangles make 69 vertices, and clearing their first-frame keys leaves no pairs. In
    // Failures a view of 30 triangles with few pairs fails the whole fit; this smaller one fails
    // alone, and its 69 vertices stay unchanged while the other view's 90 follow the camera.
    add_view(&l, 2, 23, Motion{}, 5000);
    for (size_t i = 30; i < l.first.size(); ++i) std::memset(l.first[i].key, 0, sizeof l.first[i].key);
    const Fitted f = run_fit(&l);
    ASSERT_EQ(f.result, 1) << f.fit.message;
    EXPECT_EQ(f.fit.views, 2u);
    EXPECT_EQ(f.fit.view[0].ok, 1);
    EXPECT_EQ(f.fit.view[1].ok, 0);
    EXPECT_STREQ(f.fit.view[1].message, "few pairs");
    EXPECT_EQ(f.fit.place_camera, 90u);
    EXPECT_EQ(f.fit.place_unchanged, 69u);
}

TEST(FgCameraFit, ATwiceDrawnVertexPairsOnlyWithAClearlyNearerInstance) {
    struct Case {
        float offset;  // of the second instance in the first frame
        uint32_t pairs;
    };
    const Case k_cases[] = {{40, 90}, {1e-3f, 87}};
    for (const Case &c : k_cases) {
        Lists l;
        add_view(&l, 1, 30, Motion{0.05, {}}, 1);
        // The twin repeats the three keys of prim 0 in the first frame, giving each two
        // candidates. Set 40 units aside, the right one is clearly nearer and all 90 vertices
        // pair; at 0.001 the two are too alike, and the three drop out, leaving 87.
        FgPrim twin = l.first[0];
        for (FgVec3 &v : twin.cam) v.x += c.offset;
        l.first.push_back(twin);
        const Fitted f = run_fit(&l);
        ASSERT_EQ(f.result, 1) << f.fit.message;
        EXPECT_EQ(f.fit.view[0].pairs, c.pairs) << c.offset;
    }
}

TEST(FgCameraFit, AVertexDrawnTwiceIsGatheredOnceUnlessItHasNoPosition) {
    struct Case {
        const char *name;
        float x0, x1;  // x of the vertex in the first and the second triangle that draws it
        uint32_t items;
        uint8_t paired;
    };
    // Two triangles share one key, so 90 drawn vertices make 89 items when the two positions
    // compare equal. 0.0 and -0.0 are equal though their bits differ; NaN equals nothing, itself
    // included, so both copies stay as items and neither pairs.
    const Case k_cases[] = {
        {"same position", 4, 4, 89, 1},
        {"zero of either sign", 0.0f, -0.0f, 89, 1},
        {"NaN", NAN, NAN, 90, 0},
    };
    for (const Case &c : k_cases) {
        Lists l;
        add_view(&l, 1, 30, Motion{}, 1);
        for (std::vector<FgPrim> *frame : {&l.first, &l.second}) {
            FgPrim &a = (*frame)[0], &b = (*frame)[1];
            b.key[0] = a.key[0];
            b.cam[0] = a.cam[0];
            a.cam[0].x = c.x0, b.cam[0].x = c.x1;
        }
        const Fitted f = run_fit(&l);
        ASSERT_EQ(f.result, 1) << c.name << ": " << f.fit.message;
        EXPECT_EQ(f.fit.view[0].items, c.items) << c.name;
        // The verdict index is prim * 3 + vertex: 0 and 3 are the two copies, and 1 is an ordinary
        // vertex that must pair in each case.
        EXPECT_EQ(f.verdicts[0].paired, c.paired) << c.name;
        EXPECT_EQ(f.verdicts[3].paired, c.paired) << c.name;
        EXPECT_EQ(f.verdicts[1].paired, 1) << c.name;
    }
}

TEST(FgCameraFit, OutliersObjectsAndNeighbours) {
    struct Case {
        float moved_by;
        uint8_t kind;
    };
    // A vertex that strays from the camera motion by 3 units at depth 100 counts as an object with
    // its own motion. At 30 units it is not taken for one, though it is still paired, and it is
    // placed with the camera.
    const Case k_cases[] = {{3, k_fg_vertex_object}, {30, k_fg_vertex_camera}};
    for (const Case &c : k_cases) {
        Lists l;
        add_view(&l, 1, 30, Motion{}, 1);
        // Vertex 0 of prim 0 at depth 100 moves on its own.
        ASSERT_FLOAT_EQ(l.second[0].cam[0].z, 100);
        l.second[0].cam[0].x += c.moved_by;
        // Prim 1: one keyless vertex beside two camera vertices. Prim 2: no keys at all.
        l.second[1].key[2] = 0;
        std::memset(l.second[2].key, 0, sizeof l.second[2].key);
        const Fitted f = run_fit(&l);
        ASSERT_EQ(f.result, 1) << f.fit.message;
        EXPECT_EQ(f.verdicts[0].kind, c.kind) << c.moved_by;
        EXPECT_EQ(f.verdicts[0].paired, 1) << c.moved_by;
        if (c.kind == k_fg_vertex_object) {
            EXPECT_FLOAT_EQ(f.verdicts[0].x, l.first[0].cam[0].x);
        }
        // Index 5 is the keyless vertex 2 of prim 1, which takes view 0 from its keyed corners.
        // Prim 2 has no keyed corner to follow, so its three vertices stay unchanged.
        EXPECT_EQ(f.verdicts[5].kind, k_fg_vertex_neighbour);
        EXPECT_EQ(f.verdicts[5].view, 0);
        for (int k = 6; k < 9; ++k) EXPECT_EQ(f.verdicts[k].kind, k_fg_vertex_unchanged);
        EXPECT_EQ(f.fit.place_neighbour, 1u);
        EXPECT_EQ(f.fit.place_unchanged, 3u);
    }
}

// ---- Placement.

struct Placed {
    std::vector<float> px, py;
    FgMargins margins;
};

// prims is the second frame's list, with three verdicts for each prim. fit is not const because
// placement writes its clamped and guessed counts into it.
Placed place(std::vector<FgPrim> &prims, FgCameraFit *fit, const std::vector<FgVertexVerdict> &verdicts,
             double phase) {
    FgPrimList list{prims.data(), uint32_t(prims.size()), 0};
    Placed p;
    p.px.resize(prims.size() * 3);
    p.py.resize(prims.size() * 3);
    fg_cam_place(&list, fit, verdicts.data(), p.px.data(), p.py.data(), &p.margins, phase);
    return p;
}

TEST(FgCameraPlace, PhaseZeroIsTheFirstFrameAndPhaseOneAsCaptured) {
    Lists l;
    add_view(&l, 1, 30, Motion{0.1, {2, 0, 3}}, 1);
    Fitted f = run_fit(&l);
    ASSERT_EQ(f.result, 1);
    const Placed at0 = place(l.second, &f.fit, f.verdicts, 0);
    for (size_t i = 0; i < l.first.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(at0.px[i * 3 + k], l.first[i].x[k], 0.02) << i;
            EXPECT_NEAR(at0.py[i * 3 + k], l.first[i].y[k], 0.02) << i;
        }
    // Compared exactly, unlike the 0.02 pixel margin above: at phase 1 the captured positions must
    // come back as they were, without rounding from a projection.
    const Placed at1 = place(l.second, &f.fit, f.verdicts, 1);
    for (size_t i = 0; i < l.second.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(at1.px[i * 3 + k], l.second[i].x[k]);
    // Half way lies between the two.
    const Placed half = place(l.second, &f.fit, f.verdicts, 0.5);
    const float lo = std::min(l.first[0].x[0], l.second[0].x[0]), hi = std::max(l.first[0].x[0], l.second[0].x[0]);
    EXPECT_GT(half.px[0], lo);
    EXPECT_LT(half.px[0], hi);
    EXPECT_EQ(f.fit.clamped, 0u);
}

// A hand-made fit of one view with the identity rotation.
FgCameraFit one_view_fit(double tz = 0) {
    FgCameraFit fit{};
    fit.ok = 1;
    fit.views = 1;
    fit.view[0].ok = 1;
    fit.view[0].q_w = 1;
    fit.view[0].t_z = tz;
    fit.view[0].area_x1 = 0, fit.view[0].area_y1 = 0, fit.view[0].area_x2 = 320, fit.view[0].area_y2 = 240;
    return fit;
}

// An object vertex at screen (x, y) that moved right by `moves` pixels since the first frame (h = depth = 100):
// at phase 0 it is drawn `moves` pixels further left.
void object_vertex(FgPrim *p, FgVertexVerdict *v, int k, float x, float y, float moves) {
    p->x[k] = x, p->y[k] = y;
    // With h equal to the depth, one camera unit is one pixel, so x - moves in the verdict is also
    // the first-frame place on screen. A vertex at 100 with moves 2 is drawn at 98 at phase 0.
    p->cam[k] = FgVec3{x, y, 100};
    p->h[k] = 100;
    p->key[k] = 1;
    *v = FgVertexVerdict{k_fg_vertex_object, 0, 1, x - moves, y, 100};
}

void keyless_vertex(FgPrim *p, FgVertexVerdict *v, int k, float x, float y) {
    p->x[k] = x, p->y[k] = y;
    p->key[k] = 0;
    *v = FgVertexVerdict{k_fg_vertex_neighbour, 0, 0, 0, 0, 0};
}

TEST(FgCameraPlace, NearLimitClampsAVertexThePathWouldPass) {
    std::vector<FgPrim> prims(1);
    std::vector<FgVertexVerdict> verdicts(3);
    for (int k = 0; k < 3; ++k) {
        prims[0].cam[k] = FgVec3{float(k), 0, 40};
        prims[0].h[k] = 100;
        prims[0].key[k] = 1;
        verdicts[k] = FgVertexVerdict{k_fg_vertex_camera, 0, 1, 0, 0, 0};
    }
    prims[0].cam[1].z = prims[0].cam[2].z = 200;
    // The other two corners go from 130 to 200 and are at 165 half way, so only one vertex is
    // clamped.
    FgCameraFit fit = one_view_fit(70);  // depth 40 came from -30: half way it is at 5
    place(prims, &fit, verdicts, 0.5);
    EXPECT_EQ(fit.clamped, 1u);
}

TEST(FgCameraPlace, KeylessVerticesFollowTheirEdgeOrTheirTriangle) {
    struct Case {
        float off_edge;
        float want_dx;
    };
    // A quarter along an edge whose ends move by -2 and -4: -2.5 from the edge, -3 from the triangle average.
    const Case k_cases[] = {{0.5f, -2.5f}, {0.8f, -3.0f}};
    // x = 108 lies 8 of 32 pixels along the edge, and -2 - 2 / 4 = -2.5. A vertex 0.5 pixels off
    // the line still counts as on the edge; at 0.8 it does not.
    for (const Case &c : k_cases) {
        std::vector<FgPrim> prims(1);
        std::vector<FgVertexVerdict> verdicts(3);
        object_vertex(&prims[0], &verdicts[0], 0, 100, 100, 2);
        object_vertex(&prims[0], &verdicts[1], 1, 132, 100, 4);
        keyless_vertex(&prims[0], &verdicts[2], 2, 108, 100 + c.off_edge);
        FgCameraFit fit = one_view_fit();
        const Placed p = place(prims, &fit, verdicts, 0);
        EXPECT_NEAR(p.px[0], 98, 1e-4);
        EXPECT_NEAR(p.px[1], 128, 1e-4);
        EXPECT_NEAR(p.px[2] - 108, c.want_dx, 1e-4) << c.off_edge;
        EXPECT_NEAR(p.py[2], 100 + c.off_edge, 1e-4);
        EXPECT_EQ(fit.guessed, 0u);
    }
}

TEST(FgCameraPlace, WeldingMovesASharedKeylessVertexOnce) {
    std::vector<FgPrim> prims(2);
    std::vector<FgVertexVerdict> verdicts(6);
    object_vertex(&prims[0], &verdicts[0], 0, 50, 50, 2);
    object_vertex(&prims[0], &verdicts[1], 1, 50, 90, 2);
    keyless_vertex(&prims[0], &verdicts[2], 2, 80, 70);
    object_vertex(&prims[1], &verdicts[3], 0, 110, 50, 8);
    object_vertex(&prims[1], &verdicts[4], 1, 110, 90, 0);  // spread: a guessed average
    keyless_vertex(&prims[1], &verdicts[5], 2, 80, 70);
    FgCameraFit fit = one_view_fit();
    const Placed p = place(prims, &fit, verdicts, 0);
    EXPECT_EQ(p.px[2], p.px[5]);
    EXPECT_EQ(p.py[2], p.py[5]);
    // Triangle 0 moves by -2 and triangle 1 by (-8 + 0) / 2 = -4, so the shared vertex moves by
    // -3, to 77. Only triangle 1, whose corners differ by 8 pixels, counts as guessed.
    EXPECT_NEAR(p.px[2] - 80, (-2.0 - 4.0) / 2, 1e-4);  // the mean of the two triangles' averages
    EXPECT_EQ(fit.guessed, 1u);
}

TEST(FgCameraPlace, MarginsShowTheUncoveredStrip) {
    std::vector<FgPrim> prims(1);
    std::vector<FgVertexVerdict> verdicts(3);
    object_vertex(&prims[0], &verdicts[0], 0, 0.5f, 100, -3);  // at the left edge, moving right by 3
    object_vertex(&prims[0], &verdicts[1], 1, 160, 239.5f, 0);
    object_vertex(&prims[0], &verdicts[2], 2, 319.5f, 10, 0);
    FgCameraFit fit = one_view_fit();
    const Placed p = place(prims, &fit, verdicts, 0);
    // The vertex at 0.5 is drawn 3 pixels further right, at 3.5, which leaves that much uncovered
    // on the left. On the right, 320 - 319.5 = 0.5. The gap above the topmost vertex, at y = 10,
    // does not become a margin.
    EXPECT_NEAR(p.margins.view[0].left, 3.5f, 1e-4);
    EXPECT_NEAR(p.margins.view[0].bottom, 0.5f, 1e-4);
    EXPECT_NEAR(p.margins.view[0].right, 0.5f, 1e-4);
    EXPECT_EQ(p.margins.view[0].top, 0);
    EXPECT_EQ(p.margins.view[1].left, 0);
}

TEST(FgPrims, GrowAndHash) {
    FgPrimList list{};
    FgPrim prim{};
    for (uint32_t i = 0; i < 1500; ++i) {
        prim.command = i;
        ASSERT_EQ(fg_prims_add(&list, &prim), 1);
    }
    EXPECT_EQ(list.count, 1500u);
    EXPECT_EQ(list.capacity, 2048u);
    EXPECT_EQ(list.items[1499].command, 1499u);
    fg_prims_reset(&list);
    EXPECT_EQ(list.count, 0u);
    fg_prims_free(&list);
    EXPECT_EQ(list.items, nullptr);
    const uint32_t words[2] = {0x00000001u, 0x00000000u};
    // Hashing no words returns the seed unchanged. The next check compares {1, 0} with {0}, so the
    // leading word has to make a difference.
    EXPECT_EQ(fg_hash(2166136261u, nullptr, 0), 2166136261u);
    EXPECT_NE(fg_hash(2166136261u, words, 2), fg_hash(2166136261u, words + 1, 1));
}

}  // namespace
