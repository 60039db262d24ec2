/* race.c: countdown, checkpoints and lap timing. */
#include "race.h"
#include "vd_game.h"

/* Runs one race as a state machine stepped once per game frame: countdown, racing, then finished.
   race_start must fill the state before race_update, which compares the car's segment with the
   previous one to detect checkpoints and laps. The events it returns last for that frame only. */
void race_start(RaceState *race, int32_t laps, int32_t best_lap)
{
    race->laps_total = laps < 1 ? 1 : laps;
    race->laps_done = 0;
    race->countdown = RACE_COUNTDOWN_FRAMES;
    race->frame = 0;
    race->lap_start = 0;
    race->last_lap = 0;
    race->best_lap = best_lap > 0 ? best_lap : 0;
    race->next_checkpoint = 1;
    race->last_seg = 0;
    race->finished = 0;
    race->events = 0;
}

/* Segment at which checkpoint k (1..RACE_CHECKPOINTS-1) lies. */
static int32_t checkpoint_seg(const Track *track, int32_t k) { return track->count * k / RACE_CHECKPOINTS; }

int32_t race_update(RaceState *race, const Track *track, int32_t seg)
{
    int32_t events = 0;
    if (race->countdown > 0) {
        /* Tested before the decrement, so the first frame can already report a number; at 30
           frames per second, 90, 60 and 30 do. */
        if (race->countdown % VD_FPS == 0)
            events |= RACE_EV_COUNT;
        if (--race->countdown == 0)
            events |= RACE_EV_GO;
        race->last_seg = seg;
        race->events = events;
        return events;
    }
    if (race->finished) {
        race->events = 0;
        return 0;
    }
    race->frame++;
    /* The window lets a car that skips segments still register: with 80 segments, checkpoint 1
       accepts 20 to 29, and the line needs a step from 70..79 to 0..9. */
    int32_t n = track->count, window = n / 8;
    if (race->next_checkpoint < RACE_CHECKPOINTS) {
        int32_t at = checkpoint_seg(track, race->next_checkpoint);
        int32_t ahead = seg - at;
        if (ahead >= 0 && ahead < window) {
            race->next_checkpoint++;
            events |= RACE_EV_CHECKPOINT;
        }
    } else if (race->last_seg >= n - window && seg < window) {
        /* Crossed the start line forwards with every checkpoint behind. */
        int32_t time = race->frame - race->lap_start;
        race->last_lap = time;
        race->lap_start = race->frame;
        race->laps_done++;
        /* Requires all checkpoints again, so rocking across the line cannot add laps. */
        race->next_checkpoint = 1;
        events |= RACE_EV_LAP;
        /* A best_lap of 0 means no record, so the first time is taken. */
        if (!race->best_lap || time < race->best_lap) {
            race->best_lap = time;
            events |= RACE_EV_BEST;
        }
        if (race->laps_done >= race->laps_total) {
            race->finished = 1;
            events |= RACE_EV_FINISH;
        }
    }
    race->last_seg = seg;
    race->events = events;
    return events;
}

void race_format_time(int32_t frames, char *out)
{
    if (frames < 0)
        frames = 0;
    int32_t centis = frames * 100 / VD_FPS;
    /* The cap keeps minutes to one digit. 12345 centiseconds give 2 minutes, 123 % 60 = 3 seconds
       and 45, written as 2:03.45. */
    if (centis > 59999)
        centis = 59999;
    int32_t minutes = centis / 6000, seconds = centis / 100 % 60, cs = centis % 100;
    out[0] = (char)('0' + minutes);
    out[1] = ':';
    out[2] = (char)('0' + seconds / 10);
    out[3] = (char)('0' + seconds % 10);
    out[4] = '.';
    out[5] = (char)('0' + cs / 10);
    out[6] = (char)('0' + cs % 10);
    out[7] = 0;
}
