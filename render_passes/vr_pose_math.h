// render_passes/vr_pose_math.h — two head-set poses turned into the GTE's render pose or into a plain
// rotation and translation. Quaternions are (x, y, z, w), positions in metres.
#pragma once
#include <cstdint>

struct GteRenderPose;

struct VrPose {
    double orientation[4];  // x, y, z, w
    double position[3];
};

struct VrFov {
    double left, right, up, down;  // radians
};

// Pose b seen from pose a, with the projection of the field of view on a width x height image.
// 1 with the pose written; 0 and nothing written when an input is out of range.
int vr_pose_to_view(const VrPose *a, const VrPose *b, const VrFov *fov, uint32_t width, uint32_t height,
                    double units_per_meter, GteRenderPose *out);
// Pose a seen from pose b: rotation row after row and translation in world units.
int vr_pose_to_transform(const VrPose *a, const VrPose *b, double rotation[9], double translation[3],
                         double units_per_meter);
