/* camera.c: the chase camera. */
#include "camera.h"
#include "vd_game.h"

/* Dropping yaw's Q4 fraction gives the sine's angle units, and Q12 sine times world units over 16
   leaves Q8: at yaw 0, 4096 * 640 / 16 = 163840, or 640 units back along z. The height is
   absolute, and negative because y points down. */
static void place_behind(Camera *cam, const CarState *car)
{
    int32_t a = cam->yaw >> 4;
    cam->x = car->x - fx_sin(a) * CAM_DISTANCE / 16;
    cam->z = car->z - fx_cos(a) * CAM_DISTANCE / 16;
    cam->y = -CAM_HEIGHT * 256;
}

void cam_reset(Camera *cam, const CarState *car)
{
    cam->yaw = car->heading;
    cam->pitch = CAM_PITCH;
    place_behind(cam, car);
}

void cam_follow(Camera *cam, const CarState *car)
{
    /* Follow the direction of travel (heading plus slide), a quarter of the way each frame. */
    int32_t travel = (car->heading + car->slip) & 0xFFFF;
    int32_t d = travel - cam->yaw;
    /* Turn the short way across the wrap: from yaw 65500 to travel 100, d is -65400, becomes 136,
       and the camera moves by 34 to 65534. */
    if (d > 32768)
        d -= 65536;
    else if (d < -32768)
        d += 65536;
    cam->yaw = (cam->yaw + d / 4) & 0xFFFF;
    place_behind(cam, car);
}

void cam_orbit(Camera *cam, const CarState *car, int32_t yaw)
{
    cam->yaw = yaw & 0xFFFF;
    cam->pitch = CAM_PITCH;
    place_behind(cam, car);
}

void cam_view(const Camera *cam, CamView *view)
{
    FxMatrix yaw, pitch;
    fx_matrix_yaw(cam->yaw >> 4, &yaw);
    fx_matrix_pitch(cam->pitch, &pitch);
    /* Yaw acts first, then pitch. Rotating and negating the position below puts the camera at the
       view origin. */
    fx_matrix_mul(&pitch, &yaw, &view->rotation);
    int32_t pos[3] = {cam->x >> 8, cam->y >> 8, cam->z >> 8}, r[3];
    fx_matrix_apply(&view->rotation, pos, r);
    view->translation[0] = -r[0];
    view->translation[1] = -r[1];
    view->translation[2] = -r[2];
}

int32_t cam_project(const CamView *view, const int32_t world[3], int32_t *sx, int32_t *sy)
{
    int32_t v[3];
    fx_matrix_apply(&view->rotation, world, v);
    v[0] += view->translation[0];
    v[1] += view->translation[1];
    v[2] += view->translation[2];
    /* At zero or negative depth sx and sy stay unwritten, so callers must check the returned depth
       first. */
    if (v[2] > 0) {
        *sx = VD_SCREEN_W / 2 + v[0] * CAM_PROJECTION / v[2];
        *sy = VD_SCREEN_H / 2 + v[1] * CAM_PROJECTION / v[2];
    }
    return v[2];
}
