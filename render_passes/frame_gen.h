// render_passes/frame_gen.h — frame generation without GL: the filed triangles of a recorded real frame,
// the camera fit between two frames and the placement of a frame's vertices at an in-between phase.
#pragma once
#include <cstdint>

struct FgVec3 {
    float x, y, z;
};

// One filed triangle of a closed frame list; positions relative to the display origin.
struct FgPrim {
    uint32_t command;   // index of the triangle's command in its list
    uint32_t view_key;  // equal keys: one view (one camera)
    float area[4];      // draw area x1, y1, x2, y2
    uint32_t key[3];    // source key per vertex; 0 = no source
    float x[3], y[3];
    FgVec3 cam[3];  // camera-space positions
    float h[3];     // projection-plane distances
};

struct FgPrimList {
    FgPrim *items;
    uint32_t count, capacity;
};

void fg_prims_reset(FgPrimList *list);
void fg_prims_free(FgPrimList *list);
// Appends, growing from 1,024 entries by doubling; 0 when memory runs out.
int fg_prims_add(FgPrimList *list, const FgPrim *prim);
// 32-bit FNV-1a over the bytes of each word, lowest first.
uint32_t fg_hash(uint32_t seed, const uint32_t *words, uint32_t count);

struct FgFitParams {
    int32_t iterations;      // random-sample iterations per view
    float inlier_px;         // inlier tolerance, screen pixels
    float min_inlier_ratio;  // share of inliers among pairs
    int32_t min_pairs;       // also the size from which a failing view fails the fit
    float max_angle;         // radians
    float max_shift;         // share of the median depth
    float object_tol;        // object match tolerance, share of depth
};

struct FgViewFit {
    uint32_t key;
    uint32_t items;  // gathered items of the second list
    uint32_t pairs;
    uint32_t inliers;
    int32_t ok;
    float area_x1, area_y1, area_x2, area_y2;
    double q_w, q_x, q_y, q_z;  // rotation, w >= 0
    double t_x, t_y, t_z;
    const char *message;
};

struct FgCameraFit {
    int32_t ok;
    const char *message;
    uint32_t views;
    uint32_t prims;  // of the second list
    uint32_t place_camera, place_object, place_neighbour, place_unchanged;
    uint32_t clamped, guessed;  // written by the placement
    FgViewFit view[4];
};

enum : uint8_t {
    k_fg_vertex_unchanged = 0,
    k_fg_vertex_camera = 1,
    k_fg_vertex_object = 2,
    k_fg_vertex_neighbour = 3,
};
constexpr uint8_t k_fg_no_view = 255;

// One per vertex of the second list, three per prim in prim order.
struct FgVertexVerdict {
    uint8_t kind;
    uint8_t view;
    uint8_t paired;
    float x, y, z;  // kind 2: the position in the first list
};

struct FgViewMargins {
    float left, top, right, bottom;
};
struct FgMargins {
    FgViewMargins view[4];
};

void fg_cam_defaults(FgFitParams *p);
// Fits the camera motion b = R a + t from the first list's camera space onto the second's, view by view;
// verdicts index the second list's vertices. 1 when the fit is accepted.
int fg_cam_fit(const FgPrimList *first, const FgPrimList *second, const FgFitParams *p, FgCameraFit *fit,
               FgVertexVerdict *verdicts);
// What fits between the same lists share: each list's gathered vertices, kept for the fit in the other
// direction and for later fits of a list that has not changed. Forget a list whenever its prims change
// (null forgets all).
struct FgFitShare;
FgFitShare *fg_fit_share_new(void);
void fg_fit_share_free(FgFitShare *share);
void fg_fit_share_forget(FgFitShare *share, const FgPrimList *list);
// fg_cam_fit with a share (null: none).
int fg_cam_fit_shared(const FgPrimList *first, const FgPrimList *second, const FgFitParams *p, FgCameraFit *fit,
                      FgVertexVerdict *verdicts, FgFitShare *share);
// Row-major rotation of a unit quaternion.
void fg_q_to_m(double w, double x, double y, double z, double m[9]);
// Screen positions of the list's vertices at phase 0 (first list) .. 1 (as captured).
void fg_cam_place(const FgPrimList *list, FgCameraFit *fit, const FgVertexVerdict *verdicts, float *px, float *py,
                  FgMargins *margins, double phase);
