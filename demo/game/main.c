/* main.c: the demo game: boot, intro movie, title screen, races and the attract mode. */
#include "ai.h"
#include "camera.h"
#include "car.h"
#include "card.h"
#include "cdaudio.h"
#include "controls.h"
#include "files.h"
#include "fixmath.h"
#include "formats.h"
#include "gfx.h"
#include "hooks.h"
#include "hud.h"
#include "menu.h"
#include "movie.h"
#include "openbios.h"
#include "race.h"
#include "render3d.h"
#include "savegame.h"
#include "sound.h"
#include "track.h"
#include "vd_game.h"
#include "vsync.h"

/* Runs the game as a set of modes, with one step function called per frame. main brings up the
   subsystems, loads the files and the save, plays the movie, then loops: read the pad, poll the CD
   audio, dispatch on s_mode, end the frame. The steps both update and draw, sharing the car, race,
   camera, menu and save through file statics. A mode change takes effect at the next dispatch, so
   the step that makes it still has to draw the current picture. */
enum { VD_MODE_BOOT, VD_MODE_MOVIE, VD_MODE_TITLE, VD_MODE_RACE, VD_MODE_ATTRACT, VD_MODE_PAUSE, VD_MODE_RESULTS,
       VD_MODE_ERROR };

#define RESULTS_FRAMES (5 * VD_FPS)
#define ATTRACT_LAPS 1

static Track s_track;
static uint32_t s_track_file[64 * 1024 / 4];
static uint32_t s_car_file[8 * 1024 / 4];
/* Shared in turn by the textures and the sound bank, so the second load overwrites the first. The
   track and car files have buffers of their own. */
static uint32_t s_scratch[64 * 1024 / 4];
static FmtModel s_track_model, s_car_model;

static SaveRecord s_save;
static CarState s_car;
static RaceState s_race;
static Camera s_cam;
static MenuState s_menu;
static PadState s_pad;
static int s_mode, s_paused_from;
static uint32_t s_frame, s_mode_frames;
static int s_new_record;

/* Restarts the per-mode frame count. main adds one after each step, so when a step switches mode,
   the new mode's first step sees s_mode_frames at 1. */
static void set_mode(int mode)
{
    s_mode = mode;
    s_mode_frames = 0;
    VD_HOOKS->mode = (uint32_t)mode;
}

/* Tries every file even after a failure, so that each bad one is reported. Returns 0 if the
   textures, track or car failed, which sends main to its error screen. */
static int load_assets(void)
{
    int ok = 1;
    int32_t n = file_load(VD_FILE_TEXTURES, s_scratch, sizeof s_scratch);
    if (n < 0 || gfx_upload_file(s_scratch, (uint32_t)n)) {
        hook_error(VD_ERR_FILE, VD_FILE_TEXTURES);
        ok = 0;
    }
    n = file_load(VD_FILE_TRACK, s_track_file, sizeof s_track_file);
    if (n < 0 || fmt_model_open(s_track_file, (uint32_t)n, &s_track_model)) {
        hook_error(VD_ERR_FILE, VD_FILE_TRACK);
        ok = 0;
    }
    n = file_load(VD_FILE_CAR, s_car_file, sizeof s_car_file);
    if (n < 0 || fmt_model_open(s_car_file, (uint32_t)n, &s_car_model)) {
        hook_error(VD_ERR_FILE, VD_FILE_CAR);
        ok = 0;
    }
    n = file_load(VD_FILE_SOUNDS, s_scratch, sizeof s_scratch);
    if (n < 0 || snd_load_bank(s_scratch, (uint32_t)n)) {
        hook_error(VD_ERR_FILE, VD_FILE_SOUNDS);
        /* The game plays on without sound effects. */
    }
    return ok;
}

static void load_save(void)
{
    char detail[24] = "best none";
    int r = card_load(&s_save);
    if (r == VD_CARD_LOADED) {
        if (s_save.best_lap) {
            race_format_time((int32_t)s_save.best_lap, detail + 5);
        }
        hook_stage(VD_STAGE_CARD_LOAD, detail);
        return;
    }
    s_save.best_lap = 0;
    s_save.races = 0;
    s_save.laps = 3;
    hook_stage(VD_STAGE_CARD_LOAD, r == VD_CARD_MISSING ? "missing" : "unreadable");
    /* A first run: make the file now, so that the next run finds it. */
    if (card_save(&s_save) == VD_CARD_SAVED)
        hook_stage(VD_STAGE_CARD_SAVE, "new");
}

static void enter_title(void)
{
    set_mode(VD_MODE_TITLE);
    menu_init(&s_menu, (int32_t)s_save.laps);
    car_place(&s_car, &s_track, 0, 0);
    snd_engine(-1, 0);
    snd_skid(0);
    cda_play_cdda(VD_CDDA_TITLE_TRACK);
    hook_stage(VD_STAGE_TITLE, 0);
}

/* Serves the player's race, the restart from the pause menu and the attract mode. The car is
   placed before cam_reset, which works from the car. */
static void start_race(int attract)
{
    set_mode(attract ? VD_MODE_ATTRACT : VD_MODE_RACE);
    car_place(&s_car, &s_track, 0, 0);
    race_start(&s_race, attract ? ATTRACT_LAPS : s_menu.laps, (int32_t)s_save.best_lap);
    cam_reset(&s_cam, &s_car);
    s_new_record = 0;
    cda_play_xa(attract ? VD_XA_ATTRACT_CHANNEL : VD_XA_RACE_CHANNEL);
    if (attract)
        hook_stage(VD_STAGE_ATTRACT, 0);
}

static void draw_world(void)
{
    CamView view;
    cam_view(&s_cam, &view);
    r3d_backdrop(&s_cam);
    r3d_draw_track(&s_track_model, &view);
    r3d_draw_car(&s_car_model, &view, &s_car);
}

static void race_sounds(int32_t events, const CarControls *c)
{
    if (events & RACE_EV_COUNT)
        snd_play(VD_SFX_BEEP, 0x1000, 0x2400);
    if (events & RACE_EV_GO)
        snd_play(VD_SFX_BEEP, 0x2000, 0x3000);
    if (events & RACE_EV_LAP)
        snd_play(VD_SFX_BEEP, 0x1800, 0x2C00);
    /* These event bits come from car_step, so this function has to run after it in the same frame. */
    if (s_car.events & CAR_EV_HIT)
        snd_play(VD_SFX_HIT, 0x1000, 0x3000);
    snd_engine(s_car.rpm, c->throttle);
    /* Maps slip to a level from 0 to 255: a raw slip of 800 becomes 50, then 200, and from 1024 up
       it stays at 255. */
    int32_t slip = fx_abs(s_car.slip) >> 4;
    snd_skid((s_car.events & CAR_EV_SKID) ? fx_clamp(slip * 4, 0, 255) : 0);
}

static void step_race(void)
{
    int attract = s_mode == VD_MODE_ATTRACT;
    /* Controls stay zero until race_running allows them, but the car is stepped all the same. */
    CarControls c = {0, 0, 0};
    if (attract) {
        if (s_pad.pressed) {
            enter_title();
            draw_world();
            return;
        }
        if (race_running(&s_race))
            ai_drive(&s_track, &s_car, &c);
    } else {
        if (s_pad.pressed & PAD_START) {
            s_paused_from = s_mode;
            menu_pause_open(&s_menu);
            set_mode(VD_MODE_PAUSE);
            snd_engine(-1, 0);
            snd_skid(0);
            hook_stage(VD_STAGE_PAUSE, 0);
            draw_world();
            hud_pause(&s_menu);
            return;
        }
        if (race_running(&s_race))
            controls_from_pad(&s_pad, &c);
    }
    /* The order matters: race_update takes the segment the car has just moved to, cam_follow the
       car's new state, and draw_world the updated camera. */
    car_step(&s_car, &c, &s_track);
    int32_t ev = race_update(&s_race, &s_track, s_car.pos.seg);
    cam_follow(&s_cam, &s_car);
    race_sounds(ev, &c);
    if ((ev & RACE_EV_GO) && !attract) {
        char d[8] = "laps ";
        d[5] = (char)('0' + s_race.laps_total);
        d[6] = 0;
        hook_stage(VD_STAGE_RACE_START, d);
    }
    if (ev & RACE_EV_LAP) {
        /* Needs at most 18 bytes: a digit and a space, 7 characters of time, 8 for " attract" and
           the NUL. */
        char d[24], t[8];
        race_format_time(s_race.last_lap, t);
        int i = 0;
        d[i++] = (char)('0' + s_race.laps_done % 10);
        d[i++] = ' ';
        for (int k = 0; t[k]; ++k)
            d[i++] = t[k];
        const char *who = attract ? " attract" : " player";
        for (int k = 0; who[k]; ++k)
            d[i++] = who[k];
        d[i] = 0;
        VD_HOOKS->laps++;
        hook_stage(VD_STAGE_LAP, d);
    }
    if (ev & RACE_EV_FINISH) {
        if (attract) {
            enter_title();
            draw_world();
            return;
        }
        char t[8];
        race_format_time(s_race.best_lap, t);
        hook_stage(VD_STAGE_FINISH, t);
        s_save.races++;
        s_save.laps = (uint32_t)s_race.laps_total;
        /* Must be worked out before best_lap is overwritten. Zero means no record yet, so a first
           time counts as one; after that only a strictly lower time does. */
        s_new_record = !s_save.best_lap || (uint32_t)s_race.best_lap < s_save.best_lap;
        if (s_new_record)
            s_save.best_lap = (uint32_t)s_race.best_lap;
        VD_HOOKS->best_lap = s_save.best_lap;
        /* Done after every finished player race, record or not, since the race count has changed. */
        if (card_save(&s_save) == VD_CARD_SAVED) {
            char d[16] = "best ";
            race_format_time((int32_t)s_save.best_lap, d + 5);
            hook_stage(VD_STAGE_CARD_SAVE, d);
        }
        snd_engine(-1, 0);
        snd_skid(0);
        set_mode(VD_MODE_RESULTS);
        draw_world();
        hud_results(&s_race, s_new_record);
        return;
    }
    draw_world();
    hud_race(&s_race, &s_car, attract);
}

static void step_title(void)
{
    /* The camera circles the car parked on the line. */
    cam_orbit(&s_cam, &s_car, (int32_t)(s_mode_frames * 48));
    draw_world();
    hud_title(&s_menu, s_save.best_lap);
    /* Read after drawing, so the frame in which a race is started still shows the title. */
    int32_t act = menu_title_update(&s_menu, &s_pad);
    if (act == MENU_ACT_MOVE)
        snd_play(VD_SFX_BEEP, 0x0C00, 0x1800);
    else if (act == MENU_ACT_START)
        start_race(0);
    else if (act == MENU_ACT_ATTRACT)
        start_race(1);
}

static void step_pause(void)
{
    /* Nothing here steps the car or the race, so both stand still. Resuming just switches the mode
       back, while a restart goes through start_race. */
    draw_world();
    hud_race(&s_race, &s_car, 0);
    hud_pause(&s_menu);
    int32_t act = menu_pause_update(&s_menu, &s_pad);
    if (act == MENU_ACT_MOVE)
        snd_play(VD_SFX_BEEP, 0x0C00, 0x1800);
    else if (act == MENU_ACT_RESUME)
        set_mode(s_paused_from);
    else if (act == MENU_ACT_RESTART)
        start_race(0);
    else if (act == MENU_ACT_QUIT)
        enter_title();
}

static void step_results(void)
{
    /* Turns on from the current yaw, so the circle begins where the race camera was left. */
    cam_orbit(&s_cam, &s_car, s_cam.yaw + 24);
    draw_world();
    hud_results(&s_race, s_new_record);
    /* Buttons count only after the first second, so a press made right at the finish does not skip
       the results. Without one, the title returns after RESULTS_FRAMES. */
    if (s_mode_frames > RESULTS_FRAMES || (s_mode_frames > VD_FPS && (s_pad.pressed & (PAD_START | PAD_CROSS))))
        enter_title();
}

int main(void)
{
    hook_init();
    set_mode(VD_MODE_BOOT);
    hook_stage(VD_STAGE_BOOT, 0);
    fx_init();
    track_build(&s_track);
    gfx_init();
    vsync_init();
    snd_init();
    r3d_init();
    int ok = load_assets();
    if (ok)
        hook_stage(VD_STAGE_ASSETS, 0);
    card_init();
    load_save();
    VD_HOOKS->best_lap = s_save.best_lap;
    cda_init();

    set_mode(VD_MODE_MOVIE);
    int32_t shown = mov_play();
    if (shown >= 0) {
        char d[16] = "frames ";
        int32_t v = shown, i = 7;
        char digits[8];
        int n = 0;
        /* Collects digits lowest first, then copies them reversed behind the 7 characters of
           "frames ": 450 gives "frames 450". Stopping at 7 digits keeps the text and its NUL to 15
           of the 16 bytes. */
        do {
            digits[n++] = (char)('0' + v % 10);
            v /= 10;
        } while (v && n < 7);
        while (n)
            d[i++] = digits[--n];
        d[i] = 0;
        hook_stage(VD_STAGE_MOVIE, d);
    }
    /* Tested only now, so the save is loaded and the movie tried even when the models failed. */
    if (!ok) {
        /* Without the models there is nothing to race: say so on screen and keep the record. */
        set_mode(VD_MODE_ERROR);
        for (;;) {
            gfx_begin();
            gfx_text(40, 112, "DISC DATA COULD NOT BE READ", 0x2020A0, GFX_Z_HUD);
            gfx_end(VD_VBLANKS_PER_FRAME);
            gfx_display(1);
        }
    }
    enter_title();
    for (;;) {
        gfx_begin();
        vsync_read_pad(&s_pad);
        cda_poll();
        switch (s_mode) {
        case VD_MODE_TITLE: step_title(); break;
        case VD_MODE_RACE:
        case VD_MODE_ATTRACT: step_race(); break;
        case VD_MODE_PAUSE: step_pause(); break;
        case VD_MODE_RESULTS: step_results(); break;
        default: enter_title(); break;
        }
        gfx_end(VD_VBLANKS_PER_FRAME);
        /* s_frame starts at zero, so this comes on the second pass, once two frames have gone
           through gfx_end. */
        if (++s_frame == 2)
            gfx_display(1);
        s_mode_frames++;
        VD_HOOKS->frames = s_frame;
        /* Drops the 8 fraction bits of the position, the same shift r3d_draw_car uses. */
        VD_HOOKS->car_x = s_car.x >> 8;
        VD_HOOKS->car_z = s_car.z >> 8;
    }
    return 0;
}
