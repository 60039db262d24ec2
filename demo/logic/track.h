/* track.h: the circuit. A closed centre line through fixed control points, cut into segments; the
 * game's physics, the driver of the attract mode, lap timing and the track model all use it. World
 * units: x east, z north, y down (the road lies at y = 0). */
#ifndef VD_TRACK_H
#define VD_TRACK_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TRACK_MAX_SEGMENTS 200
#define TRACK_ROAD_HALF 380   /* road edge, from the centre line */
#define TRACK_KERB_HALF 460   /* outer edge of the kerb */
#define TRACK_GRASS_HALF 1200 /* barrier: the car cannot go further out */
#define TRACK_SCENERY_HALF 1500 /* outer edge of the grass verge drawn around the circuit */

typedef struct TrackSegment {
    int32_t x, z;         /* centre line at the start of the segment */
    int32_t dir_x, dir_z; /* unit direction to the next segment's start, Q12 */
    int32_t nx, nz;       /* unit normal to the right at this point (mean of both sides), Q12 */
    int32_t length;       /* to the next segment's start */
    int32_t distance;     /* along the centre line from the start line */
    int32_t heading;      /* of dir, 0..4095 */
    int32_t turn;         /* heading change to the next segment, -2048..2047 */
} TrackSegment;

typedef struct Track {
    int32_t count;
    int32_t length; /* whole lap along the centre line */
    TrackSegment seg[TRACK_MAX_SEGMENTS];
} Track;

/* Where a point lies on the track. Distances are Q8 world units. */
typedef struct TrackPos {
    int32_t seg;      /* segment index */
    int32_t along;    /* from the segment's start, along its direction */
    int32_t lateral;  /* from the centre line, positive to the right */
    int32_t progress; /* from the start line along the centre line */
} TrackPos;

/* Builds the circuit (needs fx_init). Deterministic: the same track every time. */
void track_build(Track *track);

/* Computes every field of the segments from their centre points (x, z) and the count: how
 * track_build finishes, and how tests make circuits of their own. */
void track_finish(Track *track);

/* Locates a point given in Q8 world units. With hint >= 0 only the segments near it are searched
 * (the car never moves more than a few segments a step); with hint < 0 all of them. */
void track_locate(const Track *track, int32_t x, int32_t z, int32_t hint, TrackPos *out);

/* A point at `offset` world units right of the centre line at the start of segment i (i wraps). */
void track_point(const Track *track, int32_t i, int32_t offset, int32_t *x, int32_t *z);

/* Wraps a segment index into 0..count-1. */
static inline int32_t track_wrap(const Track *track, int32_t i)
{
    i %= track->count;
    return i < 0 ? i + track->count : i;
}

#ifdef __cplusplus
}
#endif
#endif
