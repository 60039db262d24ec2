/* car.c: the car's motion. */
#include "car.h"
#include "fixmath.h"

#define ACCEL 300         /* Q8 units per frame per frame, from rest */
#define BRAKE 620
#define COAST 10          /* rolling resistance */
#define LATERAL_GRIP 760  /* largest lateral acceleration (Q8 units per frame per frame) */
#define MIN_RADIUS 850    /* full-lock turning radius at low speed, world units */
#define GEAR_SPAN (CAR_TOP_SPEED / 5)

void car_place(CarState *car, const Track *track, int32_t seg, int32_t lateral)
{
    int32_t x, z;
    const TrackSegment *s = &track->seg[track_wrap(track, seg)];
    track_point(track, seg, lateral, &x, &z);
    car->x = x * 256;
    car->z = z * 256;
    car->heading = s->heading << 4;
    car->slip = 0;
    car->speed = 0;
    car->steer = 0;
    car->gear = 1;
    car->rpm = 0;
    car->surface = CAR_SURFACE_ROAD;
    car->events = 0;
    track_locate(track, car->x, car->z, -1, &car->pos);
}

static int32_t surface_of(int32_t lateral)
{
    int32_t a = fx_abs(lateral) >> 8;
    if (a <= TRACK_ROAD_HALF)
        return CAR_SURFACE_ROAD;
    if (a <= TRACK_KERB_HALF)
        return CAR_SURFACE_KERB;
    return CAR_SURFACE_GRASS;
}

void car_step(CarState *car, const CarControls *controls, const Track *track)
{
    int32_t events = 0;
    int32_t throttle = fx_clamp(controls->throttle, 0, 255);
    int32_t brake = fx_clamp(controls->brake, 0, 255);
    int32_t target_steer = fx_clamp(controls->steer, -128, 127) * 32;
    car->steer += (target_steer - car->steer) / 3;

    int32_t top = car->surface == CAR_SURFACE_GRASS ? CAR_GRASS_SPEED : CAR_TOP_SPEED;
    int32_t v = car->speed;
    if (v >= 0) {
        if (throttle && v < top)
            v += ACCEL * throttle / 255 * (top - v) / top + 1;
        if (brake) {
            int32_t d = BRAKE * brake / 255;
            v = v > d ? v - d : (v > 0 ? 0 : -(d / 8));
        }
        if (v > top) /* off the road: slow down to the grass speed */
            v -= (v - top) / 12 + 16;
    } else {
        /* Reversing: the brake drives backwards, the throttle stops. */
        if (brake && v > -CAR_REVERSE_SPEED)
            v -= ACCEL * brake / 512;
        if (throttle)
            v += BRAKE * throttle / 255;
        if (v > 0)
            v = 0;
    }
    /* Rolling resistance and drag slow the car when it is not driven. */
    if (v > 0 && !throttle) {
        v -= COAST + v / 512;
        if (v < 0)
            v = 0;
    } else if (v < 0 && !brake) {
        v += COAST * 4 - v / 32;
        if (v > 0)
            v = 0;
    }
    car->speed = v;

    /* Turning: the radius is the larger of full lock and what the grip allows at this speed. */
    int32_t av = fx_abs(v);
    int32_t grip = car->surface == CAR_SURFACE_GRASS ? LATERAL_GRIP / 2 : LATERAL_GRIP;
    int32_t radius = av * av / grip; /* Q8 world units */
    if (radius < MIN_RADIUS * 256)
        radius = MIN_RADIUS * 256;
    /* Yaw per frame in Q4 angle: v / R radians, 65536 / (2 pi) = 10430 units per radian. */
    int32_t yaw = av * 10430 / radius;
    yaw = (int32_t)(((int64_t)yaw * car->steer) >> 12);
    if (v < 0)
        yaw = -yaw;
    car->heading = (car->heading + yaw) & 0xFFFF;

    /* The direction of travel lags the heading in fast corners: the car slides. */
    int32_t slide = yaw * av / (CAR_TOP_SPEED * 2);
    car->slip = (car->slip - slide) * 13 / 16;
    if (fx_abs(car->slip) > 600)
        events |= CAR_EV_SKID;

    int32_t dir = ((car->heading + car->slip) >> 4) & FX_ANGLE_MASK;
    car->x += (int32_t)(((int64_t)v * fx_sin(dir)) >> 12);
    car->z += (int32_t)(((int64_t)v * fx_cos(dir)) >> 12);

    track_locate(track, car->x, car->z, car->pos.seg, &car->pos);
    int32_t wall = TRACK_GRASS_HALF * 256;
    if (fx_abs(car->pos.lateral) > wall) {
        /* Back inside the barrier along the segment's normal, losing half the speed. */
        const TrackSegment *s = &track->seg[car->pos.seg];
        int32_t excess = car->pos.lateral > 0 ? car->pos.lateral - wall + 256 : car->pos.lateral + wall - 256;
        car->x -= (int32_t)(((int64_t)excess * s->dir_z) >> 12);
        car->z += (int32_t)(((int64_t)excess * s->dir_x) >> 12);
        car->speed /= 2;
        car->slip = 0;
        events |= CAR_EV_HIT;
        track_locate(track, car->x, car->z, car->pos.seg, &car->pos);
    }
    car->surface = surface_of(car->pos.lateral);

    /* Engine: five gears over the speed range. */
    int32_t gear = av / GEAR_SPAN + 1;
    if (gear > 5)
        gear = 5;
    if (gear != car->gear)
        events |= CAR_EV_GEAR;
    car->gear = gear;
    int32_t in_gear = av - (gear - 1) * GEAR_SPAN;
    int32_t rpm = 900 + in_gear * 3000 / GEAR_SPAN + (gear - 1) * 120;
    if (throttle && av < 256)
        rpm += throttle * 4; /* revving at a standstill */
    car->rpm = fx_clamp(rpm, 0, 4096);
    car->events = events;
}

int32_t car_speed_kmh(const CarState *car)
{
    /* Q8 units per frame -> metres per second: v / 256 * 30 / 40; km/h = m/s * 3.6. */
    return fx_abs(car->speed) * 30 * 36 / (256 * 40 * 10);
}
