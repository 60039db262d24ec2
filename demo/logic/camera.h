/* camera.h: the chase camera and the world-to-view transform handed to the geometry coprocessor. */
#ifndef VD_CAMERA_H
#define VD_CAMERA_H
#include <stdint.h>

#include "car.h"
#include "fixmath.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAM_DISTANCE 640 /* behind the car, world units */
#define CAM_HEIGHT 230   /* above the road */
#define CAM_PITCH 80     /* looking down, angle units */
#define CAM_PROJECTION 256 /* projection plane distance (H) for a 320-pixel-wide screen */

typedef struct Camera {
    int32_t x, y, z; /* Q8 world units */
    int32_t yaw;     /* Q4 angle */
    int32_t pitch;   /* angle */
} Camera;

typedef struct CamView {
    FxMatrix rotation;   /* view = rotation * world + translation */
    int32_t translation[3];
} CamView;

void cam_reset(Camera *cam, const CarState *car);
/* Eases the camera behind the car; call once per frame after the car moved. */
void cam_follow(Camera *cam, const CarState *car);
/* Puts the camera behind the car as if the car faced `yaw` (Q4 angle): an orbit round a parked car. */
void cam_orbit(Camera *cam, const CarState *car, int32_t yaw);
void cam_view(const Camera *cam, CamView *view);

/* What the coprocessor's perspective transform makes of a world point (for tests and culling):
 * returns the view-space depth; sx, sy are screen coordinates when the depth is positive. */
int32_t cam_project(const CamView *view, const int32_t world[3], int32_t *sx, int32_t *sy);

#ifdef __cplusplus
}
#endif
#endif
