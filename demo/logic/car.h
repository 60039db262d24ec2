/* car.h: the player's car: an arcade model stepped once per game frame. Positions are Q8 world
 * units, speeds Q8 world units per frame, headings Q4 angles (65536 per turn). */
#ifndef VD_CAR_H
#define VD_CAR_H
#include <stdint.h>

#include "track.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAR_TOP_SPEED (72 * 256)   /* on the road */
#define CAR_GRASS_SPEED (30 * 256) /* on the grass */
#define CAR_REVERSE_SPEED (12 * 256)

enum { CAR_SURFACE_ROAD = 0, CAR_SURFACE_KERB = 1, CAR_SURFACE_GRASS = 2 };

enum {
    CAR_EV_HIT = 1,       /* struck the barrier this step */
    CAR_EV_SKID = 2,      /* sliding enough to be heard */
    CAR_EV_GEAR = 4,      /* changed gear */
};

typedef struct CarControls {
    int32_t steer;    /* -128 (full left) .. 127 (full right) */
    int32_t throttle; /* 0..255 */
    int32_t brake;    /* 0..255 */
} CarControls;

typedef struct CarState {
    int32_t x, z;
    int32_t heading;
    int32_t slip;    /* direction of travel minus heading, Q4 angle */
    int32_t speed;   /* forward speed; negative when reversing */
    int32_t steer;   /* smoothed steering, -4096..4096 */
    int32_t gear;    /* 1..5 */
    int32_t rpm;     /* engine speed 0..4096, for the engine sound */
    int32_t surface;
    int32_t events;
    TrackPos pos;
} CarState;

/* Places the car on the centre line at the start of segment `seg`, facing along the track, at rest. */
void car_place(CarState *car, const Track *track, int32_t seg, int32_t lateral);

/* One game frame. */
void car_step(CarState *car, const CarControls *controls, const Track *track);

/* Speed in km/h for the display (the track's scale: 40 world units to the metre). */
int32_t car_speed_kmh(const CarState *car);

#ifdef __cplusplus
}
#endif
#endif
