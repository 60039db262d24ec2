/* savegame.h: the memory-card file: a title frame, an icon frame and one frame of game data. */
#ifndef VD_SAVEGAME_H
#define VD_SAVEGAME_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAVE_FRAME_BYTES 128
#define SAVE_FILE_BYTES (3 * SAVE_FRAME_BYTES) /* what is written and read back */
#define SAVE_MAGIC 0x56534456u                 /* "VDSV" */
#define SAVE_VERSION 1u

typedef struct SaveRecord {
    uint32_t best_lap;  /* frames; 0 when no lap has been completed */
    uint32_t races;     /* races finished */
    uint32_t laps;      /* the lap count chosen last */
} SaveRecord;

enum {
    SAVE_OK = 0,
    SAVE_ERR_HEADER = -1,   /* not a file of the card's format */
    SAVE_ERR_MAGIC = -2,    /* some other game's data */
    SAVE_ERR_VERSION = -3,
    SAVE_ERR_CHECKSUM = -4, /* damaged */
};

/* The title shown by the card manager, in ASCII (stored as full-width Shift-JIS). */
#define SAVE_TITLE "VELKO DRIFT BEST LAP"

void save_encode(const SaveRecord *record, uint8_t out[SAVE_FILE_BYTES]);
/* Fills record only when the data is good; returns SAVE_OK or a SAVE_ERR_*. */
int save_decode(const uint8_t in[SAVE_FILE_BYTES], SaveRecord *record);

#ifdef __cplusplus
}
#endif
#endif
