/* render3d.h: the circuit and the car, transformed and lit by the geometry coprocessor and sorted
 * into the ordering table. */
#ifndef VD_RENDER3D_H
#define VD_RENDER3D_H
#include "camera.h"
#include "car.h"
#include "formats.h"

/* Sets the coprocessor's screen, depth and lighting registers. */
void r3d_init(void);
/* The sky and the ground behind everything, with the horizon where the camera's pitch puts it. */
void r3d_backdrop(const Camera *cam);
void r3d_draw_track(const FmtModel *track, const CamView *view);
void r3d_draw_car(const FmtModel *car, const CamView *view, const CarState *state);

#endif
