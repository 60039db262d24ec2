/* hooks.h: what the game reports for test harnesses: a record in RAM and one console line per stage.
 * demo/README.md describes both. */
#ifndef VD_HOOKS_H
#define VD_HOOKS_H
#include <stdint.h>

#define VD_HOOK_ADDRESS 0x801FFF80u
#define VD_HOOK_MAGIC 0x46524456u /* "VDRF" */
#define VD_HOOK_VERSION 1u

/* Stages, each a bit of `stages`. */
enum {
    VD_STAGE_BOOT = 0,
    VD_STAGE_ASSETS,       /* every data file loaded and uploaded */
    VD_STAGE_CARD_LOAD,    /* the save file was read (or found missing) */
    VD_STAGE_CARD_SAVE,    /* the save file was written */
    VD_STAGE_MOVIE,        /* the intro movie played to its end */
    VD_STAGE_TITLE,
    VD_STAGE_RACE_START,   /* a race with the player driving went green */
    VD_STAGE_LAP,          /* a lap was completed (player or attract driver) */
    VD_STAGE_ATTRACT,      /* the attract mode started */
    VD_STAGE_FINISH,       /* a player's race was finished */
    VD_STAGE_PAUSE,
    VD_STAGE_XA,           /* the XA music started */
    VD_STAGE_CDDA,         /* the CD-DA track started */
    VD_STAGE_COUNT
};

/* Errors, kept in `error` (the first one) and counted in `errors`. */
enum {
    VD_ERR_NONE = 0,
    VD_ERR_FILE = 1,     /* a data file could not be read or did not pass its check */
    VD_ERR_CARD = 2,     /* the card could not be read or written */
    VD_ERR_MOVIE = 3,    /* the movie could not be streamed */
    VD_ERR_CD = 4,       /* a CD command failed */
    VD_ERR_GPU = 5,      /* the GPU did not become ready */
};

typedef struct VdHookBlock {
    uint32_t magic;
    uint32_t version;
    uint32_t stages;       /* bit per VD_STAGE_* reached */
    uint32_t last_stage;
    uint32_t frames;       /* game frames run */
    uint32_t vblanks;      /* vertical blanks counted by the game's handler */
    uint32_t laps;         /* laps completed, all drivers */
    uint32_t best_lap;     /* frames, 0 when none */
    uint32_t movie_frames; /* intro frames decoded */
    uint32_t polygons;     /* polygons drawn in the last frame */
    uint32_t card;         /* VD_CARD_* of the last card operation */
    uint32_t xa_loops;     /* times the XA music came back to its start */
    uint32_t pad;          /* pad status << 8 | pad id of the last read */
    int32_t car_x, car_z;  /* the car's position, world units */
    uint32_t mode;         /* the game's mode (VD_MODE_* of main.c) */
    uint32_t error;
    uint32_t errors;
    uint32_t spu_keys;     /* voices keyed on */
    uint32_t stage_vblank[VD_STAGE_COUNT]; /* vblank count when each stage was first reached */
} VdHookBlock;
_Static_assert(sizeof(VdHookBlock) == 128, "the record fills 0x801FFF80..0x801FFFFF");

enum { VD_CARD_NONE = 0, VD_CARD_LOADED = 1, VD_CARD_MISSING = 2, VD_CARD_SAVED = 3, VD_CARD_FAILED = 4 };

#define VD_HOOKS ((volatile VdHookBlock *)VD_HOOK_ADDRESS)

void hook_init(void);
/* Marks a stage and prints "vdrift: stage NAME" with an optional detail. */
void hook_stage(int stage, const char *detail);
void hook_error(int code, const char *what);

#endif
