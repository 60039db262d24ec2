/* menu.c: title and pause menus. */
#include "menu.h"

/* Turns one frame of pad input into at most one menu action, which the caller carries out.
   MenuState holds both cursors, the lap choice and the idle count between frames; menu_init must
   fill it first, and menu_pause_open resets the pause cursor. When several buttons arrive
   together, the order of the tests decides. */
static const int32_t k_lap_choices[3] = {1, 3, 5};

void menu_init(MenuState *menu, int32_t laps)
{
    menu->item = MENU_ITEM_RACE;
    menu->laps = 3;
    /* A lap count outside the table leaves the default of 3. */
    for (int i = 0; i < 3; ++i)
        if (k_lap_choices[i] == laps)
            menu->laps = laps;
    menu->idle = 0;
    menu->pause_item = PAUSE_ITEM_RESUME;
}

static int32_t lap_index(int32_t laps)
{
    for (int32_t i = 0; i < 3; ++i)
        if (k_lap_choices[i] == laps)
            return i;
    return 1;
}

int32_t menu_title_update(MenuState *menu, const PadState *pad)
{
    if (pad_active(pad))
        menu->idle = 0;
    else if (++menu->idle >= MENU_ATTRACT_IDLE_FRAMES) {
        /* Restarting the count means another full idle period passes before the next attract
           request. */
        menu->idle = 0;
        return MENU_ACT_ATTRACT;
    }
    uint16_t p = pad->pressed;
    if (p & PAD_UP) {
        /* Adding the count less one steps back without a negative remainder: from 0, (0 + 1) % 2 =
           1. */
        menu->item = (menu->item + MENU_ITEM_COUNT - 1) % MENU_ITEM_COUNT;
        return MENU_ACT_MOVE;
    }
    if (p & PAD_DOWN) {
        menu->item = (menu->item + 1) % MENU_ITEM_COUNT;
        return MENU_ACT_MOVE;
    }
    if (menu->item == MENU_ITEM_LAPS && (p & (PAD_LEFT | PAD_RIGHT))) {
        /* Adding 2 modulo 3 steps left: from 1 lap, index 0 + 2 selects 5. */
        int32_t i = lap_index(menu->laps) + ((p & PAD_RIGHT) ? 1 : 2);
        menu->laps = k_lap_choices[i % 3];
        return MENU_ACT_MOVE;
    }
    if (p & (PAD_START | PAD_CROSS)) {
        /* Start begins the race from either row, while cross on the laps row moves to the next
           choice. */
        if (menu->item == MENU_ITEM_RACE || (p & PAD_START))
            return MENU_ACT_START;
        menu->laps = k_lap_choices[(lap_index(menu->laps) + 1) % 3];
        return MENU_ACT_MOVE;
    }
    return MENU_ACT_NONE;
}

void menu_pause_open(MenuState *menu) { menu->pause_item = PAUSE_ITEM_RESUME; }

int32_t menu_pause_update(MenuState *menu, const PadState *pad)
{
    uint16_t p = pad->pressed;
    if (p & PAD_TRIANGLE)
        return MENU_ACT_RESUME;
    if (p & PAD_UP) {
        menu->pause_item = (menu->pause_item + PAUSE_ITEM_COUNT - 1) % PAUSE_ITEM_COUNT;
        return MENU_ACT_MOVE;
    }
    if (p & PAD_DOWN) {
        menu->pause_item = (menu->pause_item + 1) % PAUSE_ITEM_COUNT;
        return MENU_ACT_MOVE;
    }
    if (p & (PAD_START | PAD_CROSS)) {
        switch (menu->pause_item) {
        case PAUSE_ITEM_RESTART: return MENU_ACT_RESTART;
        case PAUSE_ITEM_QUIT: return MENU_ACT_QUIT;
        default: return MENU_ACT_RESUME;
        }
    }
    return MENU_ACT_NONE;
}
