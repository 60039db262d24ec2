/* race.h: the countdown, checkpoints, laps and lap times of one race. Times are game frames. */
#ifndef VD_RACE_H
#define VD_RACE_H
#include <stdint.h>

#include "track.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RACE_COUNTDOWN_FRAMES (3 * 30) /* "3", "2", "1", then go */
#define RACE_CHECKPOINTS 4             /* the start line and three more, evenly spaced */

enum {
    RACE_EV_COUNT = 1,       /* a countdown number appears */
    RACE_EV_GO = 2,
    RACE_EV_CHECKPOINT = 4,
    RACE_EV_LAP = 8,         /* a lap was completed; last_lap holds its time */
    RACE_EV_BEST = 16,       /* ... and it is the best so far */
    RACE_EV_FINISH = 32,     /* the last lap was completed */
};

typedef struct RaceState {
    int32_t laps_total;
    int32_t laps_done;
    int32_t countdown;   /* frames until the start; 0 once racing */
    int32_t frame;       /* frames since the start */
    int32_t lap_start;   /* frame at which the current lap began */
    int32_t last_lap;    /* time of the last completed lap, 0 before the first */
    int32_t best_lap;    /* best time so far (also from earlier races), 0 when none */
    int32_t next_checkpoint; /* 1..RACE_CHECKPOINTS-1, or RACE_CHECKPOINTS when the line is next */
    int32_t last_seg;
    int32_t finished;
    int32_t events;
} RaceState;

/* A race of `laps` laps; best_lap carries the record in (0 when none). The car starts on segment 0. */
void race_start(RaceState *race, int32_t laps, int32_t best_lap);

/* One game frame with the car's segment. Returns and stores the RACE_EV_* that happened. */
int32_t race_update(RaceState *race, const Track *track, int32_t seg);

/* Whether the car may move yet. */
static inline int race_running(const RaceState *race) { return race->countdown == 0 && !race->finished; }

/* The running lap's time. */
static inline int32_t race_lap_time(const RaceState *race) { return race->frame - race->lap_start; }

/* "M:SS.CC" from a time in frames (at most 9:59.99); out holds at least 8 bytes. */
void race_format_time(int32_t frames, char *out);

#ifdef __cplusplus
}
#endif
#endif
