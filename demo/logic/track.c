/* track.c: the circuit's centre line and point location. */
#include "track.h"
#include "fixmath.h"

/* Control points of the circuit, clockwise seen from above; the start line is at the first. */
static const int32_t k_points[][2] = {
    {-8400, -4200}, {-8400, 1400}, {-7700, 5600}, {-4900, 7350}, {-1400, 6650}, {1050, 5000}, {3500, 6300},
    {7000, 7000}, {8750, 4200}, {7700, 700}, {4200, -700}, {3500, -3300}, {6300, -4900}, {8400, -6300},
    {7700, -8400}, {4200, -8750}, {-2800, -7700}, {-7000, -7350},
};
#define POINT_COUNT ((int32_t)(sizeof k_points / sizeof k_points[0]))
/* A target only: each curve is cut into a whole number of parts, so real lengths vary around it. */
#define SEGMENT_TARGET 460 /* preferred segment length */

/* Evaluates the curve from point i to the next at t, Q12 from 0 to 4096, with the outer neighbours
   shaping the tangents. i must be a valid index, since only the neighbours wrap. */
static void catmull_rom(int32_t i, int32_t t, int32_t *x, int32_t *z)
{
    const int32_t *p0 = k_points[(i + POINT_COUNT - 1) % POINT_COUNT];
    const int32_t *p1 = k_points[i];
    const int32_t *p2 = k_points[(i + 1) % POINT_COUNT];
    const int32_t *p3 = k_points[(i + 2) % POINT_COUNT];
    int64_t t1 = t, t2 = (t1 * t1) >> 12, t3 = (t2 * t1) >> 12;
    for (int k = 0; k < 2; ++k) {
        int64_t a = 2 * (int64_t)p1[k];
        int64_t b = (int64_t)p2[k] - p0[k];
        int64_t c = 2 * (int64_t)p0[k] - 5 * (int64_t)p1[k] + 4 * (int64_t)p2[k] - p3[k];
        int64_t d = -(int64_t)p0[k] + 3 * (int64_t)p1[k] - 3 * (int64_t)p2[k] + p3[k];
        /* The coefficients are twice the true ones, so the shift is 12 for Q12 plus 1 for the
           halving, and 4096 rounds. At t = 0 this gives p1 exactly. */
        int64_t v = (a * 4096 + b * t1 + c * t2 + d * t3 + 4096) >> 13;
        if (k == 0)
            *x = (int32_t)v;
        else
            *z = (int32_t)v;
    }
}

void track_build(Track *track)
{
    int32_t n = 0;
    for (int32_t i = 0; i < POINT_COUNT; ++i) {
        const int32_t *a = k_points[i], *b = k_points[(i + 1) % POINT_COUNT];
        int32_t chord = (int32_t)fx_length(b[0] - a[0], b[1] - a[1]);
        /* Rounds to the nearest count: the first chord is 5600 long, so (5600 + 230) / 460 gives
           12 parts. */
        int32_t parts = (chord + SEGMENT_TARGET / 2) / SEGMENT_TARGET;
        if (parts < 1)
            parts = 1;
        /* The end point is left out because the next curve produces it at t = 0. */
        for (int32_t k = 0; k < parts && n < TRACK_MAX_SEGMENTS; ++k, ++n)
            catmull_rom(i, k * 4096 / parts, &track->seg[n].x, &track->seg[n].z);
    }
    /* track_finish reads the count, so it is set first. */
    track->count = n;
    track_finish(track);
}

void track_finish(Track *track)
{
    int32_t n = track->count;
    int32_t distance = 0;
    for (int32_t i = 0; i < n; ++i) {
        TrackSegment *s = &track->seg[i];
        const TrackSegment *next = &track->seg[(i + 1) % n];
        int32_t dx = next->x - s->x, dz = next->z - s->z;
        /* The length in Q8 keeps the unit direction exact to a step; segments are far shorter than
         * the 2047 units that fit the products. */
        int32_t length8 = (int32_t)fx_length(dx * 256, dz * 256);
        /* Keeps the divisions below from dividing by zero when two points coincide. */
        if (length8 < 256)
            length8 = 256;
        s->length = (length8 + 128) >> 8;
        /* 1048576 is 256 * 4096, which cancels the Q8 length and leaves Q12. For dx = 300 and dz =
           400, length8 is 128000 and the direction is (2457, 3276), about 0.6 and 0.8. */
        s->dir_x = dx * 1048576 / length8;
        s->dir_z = dz * 1048576 / length8;
        s->heading = fx_atan2(dx, dz);
        s->distance = distance;
        distance += s->length;
    }
    track->length = distance;
    /* A second pass, because turn and the normals need the heading and direction of both
       neighbours, and those wrap around the ends. */
    for (int32_t i = 0; i < n; ++i) {
        TrackSegment *s = &track->seg[i];
        const TrackSegment *prev = &track->seg[(i + n - 1) % n];
        const TrackSegment *next = &track->seg[(i + 1) % n];
        s->turn = fx_angle_diff(next->heading, s->heading);
        /* Normal to the right of the mean direction of the two sides meeting here. */
        int32_t mx = prev->dir_x + s->dir_x, mz = prev->dir_z + s->dir_z;
        int32_t len = (int32_t)fx_length(mx, mz);
        /* Opposite directions cancel to a zero vector; the normal then becomes zero instead of
           dividing by zero. */
        if (len < 1)
            len = 1;
        s->nx = mz * 4096 / len;
        s->nz = -mx * 4096 / len;
    }
}

void track_point(const Track *track, int32_t i, int32_t offset, int32_t *x, int32_t *z)
{
    /* A positive offset lies to the right of travel, as the normal does. */
    const TrackSegment *s = &track->seg[track_wrap(track, i)];
    *x = s->x + ((s->nx * offset) >> 12);
    *z = s->z + ((s->nz * offset) >> 12);
}

/* Projects the point onto segment i: along its direction (clamped to the segment) and across it. */
static int64_t project(const TrackSegment *s, int32_t x, int32_t z, int32_t *along, int32_t *lateral)
{
    /* x and z are Q8 while segment points are whole units. The Q12 direction and the shift by 12
       leave along and lateral in Q8. */
    int32_t rx = x - s->x * 256, rz = z - s->z * 256;
    int32_t a = (int32_t)(((int64_t)rx * s->dir_x + (int64_t)rz * s->dir_z) >> 12);
    int32_t l = (int32_t)(((int64_t)rx * s->dir_z - (int64_t)rz * s->dir_x) >> 12);
    *along = a;
    *lateral = l;
    int32_t limit = s->length * 256;
    /* Only the overshoot past either end counts, so the result is the squared distance to the
       segment and not to its endless line. */
    int64_t outside = a < 0 ? -a : a > limit ? a - limit : 0;
    return outside * outside + (int64_t)l * l;
}

void track_locate(const Track *track, int32_t x, int32_t z, int32_t hint, TrackPos *out)
{
    int32_t first = 0, count = track->count;
    /* A hint limits the search to ten segments, from 3 behind to 6 ahead; a negative hint searches
       the whole track. */
    if (hint >= 0) {
        first = hint - 3;
        count = 10;
    }
    int64_t best = -1;
    int32_t best_seg = 0, best_along = 0, best_lateral = 0;
    for (int32_t k = 0; k < count; ++k) {
        int32_t i = track_wrap(track, first + k);
        int32_t along, lateral;
        int64_t d = project(&track->seg[i], x, z, &along, &lateral);
        /* The strict comparison keeps the earlier segment on a tie, as at a shared corner. */
        if (best < 0 || d < best) {
            best = d;
            best_seg = i;
            best_along = along;
            best_lateral = lateral;
        }
    }
    const TrackSegment *s = &track->seg[best_seg];
    /* Stopping one step short of the end keeps the position inside its segment: a length of 467
       allows at most 119551. The lateral value is not clamped. */
    int32_t along = fx_clamp(best_along, 0, s->length * 256 - 1);
    out->seg = best_seg;
    out->along = along;
    out->lateral = best_lateral;
    out->progress = s->distance * 256 + along;
}
