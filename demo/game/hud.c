/* hud.c: HUD, menus and title screen. */
#include "hud.h"

#include "gfx.h"
#include "vd_game.h"

/* Draws the flat text and boxes over the 3D picture from race, car and menu state that it only
   reads. Lines with values in them are put together in a local buffer by number and append, then
   go to gfx_text or centre with a colour from hud_colours. Depth decides what covers what: text
   sits at GFX_Z_HUD, and panels take a larger value so that they land behind it. */
enum { WHITE, YELLOW, RED, GREY, PANEL, PAUSE_PANEL, BAR_SLOW, BAR_FAST, HUD_COLOUR_COUNT };
/* Indexed by the enum above, so both must keep the same order. */
uint32_t hud_colours[HUD_COLOUR_COUNT] = {
    0x808080, /* WHITE */
    0x2090A0, /* YELLOW */
    0x2020A0, /* RED */
    0x505050, /* GREY */
    0x303030, /* PANEL */
    0x404040, /* PAUSE_PANEL */
    0x20C020, /* BAR_SLOW */
    0x2020C0, /* BAR_FAST */
};

static void centre(int32_t y, const char *text, uint32_t color, int32_t z)
{
    gfx_text(GFX_CENTRE, y, text, color, z);
}

/* A decimal number into a small buffer. */
static char *number(int32_t v, char *out)
{
    char tmp[12];
    int n = 0, neg = v < 0;
    uint32_t u = neg ? (uint32_t)-v : (uint32_t)v;
    /* Digits come out lowest first: 240 fills tmp with 0, 4, 2, and the last loop copies them back
       reversed. Zero still gives one digit because the body runs before the test. */
    do {
        tmp[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u && n < 11);
    int i = 0;
    if (neg)
        out[i++] = '-';
    while (n)
        out[i++] = tmp[--n];
    out[i] = 0;
    return out;
}

/* Writes from the NUL that ends dst, so a line has to start with line[0] = 0. No length is passed:
   the caller's buffer must hold the whole text. */
static void append(char *dst, const char *src)
{
    while (*dst)
        ++dst;
    while ((*dst++ = *src++)) {
    }
}

void hud_race(const RaceState *race, const CarState *car, int attract)
{
    /* n needs 12 bytes for a sign, ten digits and the NUL. It is reused, so append each number
       before making the next. */
    char line[32], t[8], n[12];
    /* Panel behind the timing. */
    gfx_rect(6, 6, 124, 38, hud_colours[PANEL], 1, GFX_Z_HUD + 1);
    race_format_time(race_lap_time(race), t);
    /* The current lap is one more than those done, capped for the end of the race: with 3 of 3
       done it stays at 3/3. */
    int32_t lap = race->laps_done + 1 > race->laps_total ? race->laps_total : race->laps_done + 1;
    line[0] = 0;
    append(line, "LAP ");
    append(line, number(lap, n));
    append(line, "/");
    append(line, number(race->laps_total, n));
    gfx_text(12, 10, line, hud_colours[WHITE], GFX_Z_HUD);
    line[0] = 0;
    append(line, "TIME ");
    append(line, t);
    gfx_text(12, 20, line, hud_colours[WHITE], GFX_Z_HUD);
    line[0] = 0;
    append(line, "BEST ");
    if (race->best_lap) {
        race_format_time(race->best_lap, t);
        append(line, t);
    } else {
        append(line, "-:--.--");
    }
    gfx_text(12, 30, line, hud_colours[YELLOW], GFX_Z_HUD);

    /* Speed: a bar and the figure. The box mirrors the timing panel's inset and lies wholly in the
       right third of the screen, so a wide picture that pins the corners moves all of it together. */
    int32_t kmh = car_speed_kmh(car);
    /* Scales 240 km/h to 90 pixels, so 120 gives 45. The cap keeps the bar inside its panel while
       the figure goes on rising. */
    int32_t bar = kmh * 90 / 240;
    if (bar > 90)
        bar = 90;
    gfx_rect(VD_SCREEN_W - 104, VD_SCREEN_H - 30, 98, 20, hud_colours[PANEL], 1, GFX_Z_HUD + 1);
    /* The colour changes above 72 pixels, first reached at 195 km/h (195 * 90 / 240 = 73). */
    gfx_rect(VD_SCREEN_W - 100, VD_SCREEN_H - 16, bar, 4, hud_colours[bar > 72 ? BAR_FAST : BAR_SLOW], 0, GFX_Z_HUD);
    line[0] = 0;
    append(line, number(kmh, n));
    append(line, " KM/H");
    gfx_text(VD_SCREEN_W - 100, VD_SCREEN_H - 27, line, hud_colours[WHITE], GFX_Z_HUD);

    if (race->countdown > 0) {
        /* Rounds up, so 0 is never shown: VD_FPS frames left gives 1, VD_FPS + 1 gives 2. */
        int32_t s = (race->countdown + VD_FPS - 1) / VD_FPS;
        centre(90, number(s, n), hud_colours[YELLOW], GFX_Z_HUD);
    } else if (race->frame < VD_FPS) {
        centre(90, "GO!", hud_colours[RED], GFX_Z_HUD);
    }
    if (attract) {
        if ((race->frame / 20) & 1)
            centre(VD_SCREEN_H - 44, "DEMO - PRESS START", hud_colours[WHITE], GFX_Z_HUD);
    }
}

void hud_pause(const MenuState *menu)
{
    /* The order must match the values of pause_item, which picks the white row by index. */
    static const char *const k_items[PAUSE_ITEM_COUNT] = {"RESUME", "RESTART", "QUIT"};
    gfx_rect(96, 70, 128, 84, hud_colours[PAUSE_PANEL], 1, GFX_Z_HUD + 1);
    centre(78, "PAUSED", hud_colours[YELLOW], GFX_Z_HUD);
    for (int i = 0; i < PAUSE_ITEM_COUNT; ++i)
        centre(100 + i * 14, k_items[i], hud_colours[i == menu->pause_item ? WHITE : GREY], GFX_Z_HUD);
}

/* The title menu's first item, a fixed-width label in the game's data. */
uint16_t g_race_label[VD_RACE_LABEL_LEN] = VD_RACE_LABEL_CODES;
/* The prompt as the game's message block holds its strings: each after the NUL of the one before. */
static const char k_messages[] = "\0" VD_TITLE_PROMPT_SJIS;

void hud_title(const MenuState *menu, uint32_t best_lap)
{
    const char *prompt = k_messages + 1;
    char line[32], t[8], n[12];
    gfx_sprite((VD_SCREEN_W - VD_LOGO_W) / 2, 36, VD_LOGO_U, VD_LOGO_V, VD_LOGO_W, VD_LOGO_H,
               VD_CLUT_ID(VD_CLUT_LOGO_X, VD_CLUT_LOGO_Y), hud_colours[WHITE], GFX_Z_HUD + 2);
    gfx_rect(80, 118, 160, 54, hud_colours[PANEL], 1, GFX_Z_HUD + 3);
    gfx_label(g_race_label, VD_RACE_LABEL_LEN, GFX_CENTRE, 126,
              hud_colours[menu->item == MENU_ITEM_RACE ? WHITE : GREY], GFX_Z_HUD);
    line[0] = 0;
    append(line, "LAPS < ");
    append(line, number(menu->laps, n));
    append(line, " >");
    centre(142, line, hud_colours[menu->item == MENU_ITEM_LAPS ? WHITE : GREY], GFX_Z_HUD);
    line[0] = 0;
    append(line, "BEST LAP ");
    if (best_lap) {
        race_format_time((int32_t)best_lap, t);
        append(line, t);
    } else {
        append(line, "-:--.--");
    }
    centre(158, line, hud_colours[YELLOW], GFX_Z_HUD);
    gfx_text_sjis(prompt, GFX_CENTRE, 196, hud_colours[WHITE], GFX_Z_HUD);
}

void hud_results(const RaceState *race, int new_record)
{
    char line[32], t[8];
    gfx_rect(70, 70, 180, 70, hud_colours[PANEL], 1, GFX_Z_HUD + 1);
    centre(80, "FINISHED", hud_colours[YELLOW], GFX_Z_HUD);
    line[0] = 0;
    append(line, "BEST ");
    /* Unlike the other screens this has no dashes for a zero time, so a best lap must be set by
       now. */
    race_format_time(race->best_lap, t);
    append(line, t);
    centre(100, line, hud_colours[WHITE], GFX_Z_HUD);
    if (new_record)
        centre(118, "NEW RECORD SAVED", hud_colours[RED], GFX_Z_HUD);
}
