/* card.h: the best lap on the memory card in slot 1. */
#ifndef VD_CARD_H
#define VD_CARD_H
#include "savegame.h"

void card_init(void);
/* VD_CARD_LOADED with the record filled, VD_CARD_MISSING (no file) or VD_CARD_FAILED. */
int card_load(SaveRecord *record);
/* Writes the record, creating the file when it is missing: VD_CARD_SAVED or VD_CARD_FAILED. */
int card_save(const SaveRecord *record);

#endif
