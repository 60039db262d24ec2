/* ai.c: the attract-mode driver. */
#include "ai.h"
#include "fixmath.h"

/* The point on the centre line `distance` world units ahead of the car's position. */
static void point_ahead(const Track *track, const CarState *car, int32_t distance, int32_t *x, int32_t *z)
{
    int32_t seg = car->pos.seg;
    int32_t left = distance + (car->pos.along >> 8);
    while (left > track->seg[seg].length) {
        left -= track->seg[seg].length;
        seg = track_wrap(track, seg + 1);
    }
    const TrackSegment *s = &track->seg[seg];
    *x = s->x + ((s->dir_x * left) >> 12);
    *z = s->z + ((s->dir_z * left) >> 12);
}

/* Total heading change of the track over the next `distance` world units. */
static int32_t bend_ahead(const Track *track, const CarState *car, int32_t distance)
{
    int32_t seg = car->pos.seg, bend = 0, covered = -(car->pos.along >> 8);
    while (covered < distance) {
        bend += fx_abs(track->seg[seg].turn);
        covered += track->seg[seg].length;
        seg = track_wrap(track, seg + 1);
    }
    return bend;
}

void ai_drive(const Track *track, const CarState *car, CarControls *out)
{
    int32_t v = car->speed > 0 ? car->speed : 0;
    int32_t look = 500 + (v >> 8) * 10;
    int32_t tx, tz;
    point_ahead(track, car, look, &tx, &tz);
    int32_t want = fx_atan2(tx - (car->x >> 8), tz - (car->z >> 8));
    int32_t diff = fx_angle_diff(want, car->heading >> 4);
    out->steer = fx_clamp(diff * 3, -128, 127);

    /* Corner speed: the more the track bends over the braking distance, the slower. */
    int32_t bend = bend_ahead(track, car, 900 + (v >> 8) * 24);
    int32_t target = CAR_TOP_SPEED - bend * 8;
    if (target < 32 * 256)
        target = 32 * 256;
    if (v > target + 3 * 256) {
        out->throttle = 0;
        out->brake = 255;
    } else if (v > target) {
        out->throttle = 0;
        out->brake = 0;
    } else {
        out->throttle = 255;
        out->brake = 0;
    }
}
