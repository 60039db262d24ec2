/* menu.h: the title menu, the attract-mode idle timer and the pause menu. */
#ifndef VD_MENU_H
#define VD_MENU_H
#include <stdint.h>

#include "controls.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MENU_ATTRACT_IDLE_FRAMES (8 * 30) /* no input this long on the title screen: attract mode */

enum { MENU_ITEM_RACE = 0, MENU_ITEM_LAPS = 1, MENU_ITEM_COUNT = 2 };
enum { PAUSE_ITEM_RESUME = 0, PAUSE_ITEM_RESTART = 1, PAUSE_ITEM_QUIT = 2, PAUSE_ITEM_COUNT = 3 };

enum {
    MENU_ACT_NONE = 0,
    MENU_ACT_MOVE,      /* the cursor or a value changed: a click sound */
    MENU_ACT_START,     /* start a race */
    MENU_ACT_ATTRACT,   /* nobody is playing: start the attract mode */
    MENU_ACT_RESUME,
    MENU_ACT_RESTART,
    MENU_ACT_QUIT,
};

typedef struct MenuState {
    int32_t item;
    int32_t laps;       /* 1, 3 or 5 */
    int32_t idle;       /* frames without input */
    int32_t pause_item;
} MenuState;

void menu_init(MenuState *menu, int32_t laps);
/* One frame on the title screen. */
int32_t menu_title_update(MenuState *menu, const PadState *pad);
/* The pause menu was opened. */
void menu_pause_open(MenuState *menu);
/* One frame in the pause menu; start or cross choose, triangle resumes. */
int32_t menu_pause_update(MenuState *menu, const PadState *pad);

#ifdef __cplusplus
}
#endif
#endif
