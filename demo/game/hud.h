/* hud.h: everything drawn flat over the 3D view: race information, menus and the title screen. */
#ifndef VD_HUD_H
#define VD_HUD_H
#include <stdint.h>

#include "car.h"
#include "menu.h"
#include "race.h"

/* Every colour the HUD draws with, in one table in RAM: the sample mod package finds it through the link
 * map and tints it. GPU words, 0xBBGGRR; 0x80 is unshaded. */
extern uint32_t hud_colours[];

void hud_race(const RaceState *race, const CarState *car, int attract);
void hud_pause(const MenuState *menu);
void hud_title(const MenuState *menu, uint32_t best_lap);
void hud_results(const RaceState *race, int new_record);

#endif
