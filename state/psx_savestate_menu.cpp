// The save-state menu's image: a header, three slot cards around the selection with thumbnails and dates,
// and a footer with the buttons and keys.
#include "state/psx_savestate_menu.h"

#include "host/host_keymap.h"
#include "state/overlay_draw.h"
#include "state/savestate.h"

#include <cstdio>
#include <ctime>

namespace {

// Paints the menu into one static image, and only when something has marked it dirty. State
// changes and the notice about changed slots just set that mark; painting waits until the image is
// requested while the menu is open. draw then reads the thumbnails, picks three neighbouring slots
// and has draw_card paint each one from the arrays just filled. Nothing here saves, loads or
// handles input; the caller supplies the open flag and the slot.
constexpr int k_menu_action = 6;
constexpr uint32_t k_background = 0xFF0F1118;
constexpr uint32_t k_header = 0xFF171B25;
constexpr uint32_t k_gold = 0xFFFFD24D;
constexpr uint32_t k_thumb_pixels = k_savestate_thumb_width * k_savestate_thumb_height;

bool s_open = false;
int s_slot = 0;
bool s_dirty = true;
uint32_t s_image[k_savestate_menu_width * k_savestate_menu_height];
uint32_t s_thumbs[k_savestate_slots][k_thumb_pixels];
// Tells which rows of s_thumbs hold a picture. draw refreshes both before any card is painted, and
// draw_card relies on that order.
bool s_have_thumb[k_savestate_slots];

void draw_card(const OverlayImage &img, int slot, int y0)
{
    const bool selected = slot == s_slot;
    overlay_fill(img, 28, y0, 611, y0 + 107, selected ? 0xFF2B2830 : 0xFF191D27);
    overlay_outline(img, 28, y0, 611, y0 + 107, selected ? k_gold : 0xFF303746);
    char text[64];
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    overlay_text(img, 46, y0 + 18, text, selected ? k_gold : 0xFFE2E5EB);
    if (s_have_thumb[slot]) {
        overlay_thumbnail(img, 146, y0 + 3, 136, 102, s_thumbs[slot], true);
    } else {
        // Fills the same box as the 136 x 102 thumbnail, 146 to 281 across, so cards with and
        // without a picture line up.
        overlay_fill(img, 146, y0 + 3, 281, y0 + 104, 0xFF242A35);
        overlay_outline(img, 146, y0 + 3, 281, y0 + 104, 0xFF3A4352);
        overlay_text(img, 197, y0 + 46, "NEW", 0xFF707887);
    }
    time_t mtime = 0;
    // The date is looked up separately from the thumbnail, so a slot without a readable picture
    // can still show when it was saved.
    if (savestate_slot_mtime(slot, &mtime)) {
        struct tm local {};
        localtime_r(&mtime, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
        std::snprintf(text, sizeof text, "NEW SLOT");
    }
    overlay_text(img, 306, y0 + 42, text, selected ? 0xFFFFFFFF : 0xFFB2B8C2);
    if (selected)
        overlay_text(img, 524, y0 + 82, "SELECT", k_gold);
}

void draw(void)
{
    const OverlayImage img{s_image, k_savestate_menu_width, k_savestate_menu_height};
    overlay_fill(img, 0, 0, k_savestate_menu_width - 1, k_savestate_menu_height - 1, k_background);
    overlay_fill(img, 0, 0, k_savestate_menu_width - 1, 45, k_header);
    overlay_text(img, 24, 14, "SAVE STATES", k_gold, 2);
    char key[32], text[64];
    host_keymap_label(k_menu_action, key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F7");
    overlay_text(img, 432, 18, text, 0xFFB8BDC8);
    // Reads every slot, not just the three shown, on each redraw, including one caused only by
    // moving the selection.
    for (int slot = 0; slot < k_savestate_slots; ++slot)
        s_have_thumb[slot] =
            savestate_read_thumb(slot, s_thumbs[slot], k_savestate_thumb_width, k_savestate_thumb_height) != 0;
    // Keeps the selection in the middle except at the ends. Slot index 0 shows 01-03, 5 shows
    // 05-07, and 11 shows 10-12. The limit 9 fits twelve slots and has to change with their
    // number, or first + 2 runs past the arrays or leaves slots out of reach.
    const int first = s_slot - 1 < 0 ? 0 : s_slot - 1 > 9 ? 9 : s_slot - 1;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, k_savestate_slots);
    overlay_text(img, 24, 42, text, 0xFF7F8796);
    // Cards are 108 rows high at steps of 114, leaving 6 rows between them; the last ends at 393,
    // above the footer at 410.
    for (int i = 0; i < 3; ++i) draw_card(img, first + i, 58 + 114 * i);

    overlay_fill(img, 0, 410, k_savestate_menu_width - 1, k_savestate_menu_height - 1, k_header);
    constexpr int k_labels = 428, k_icons = 433;
    constexpr uint32_t k_label = 0xFFE2E5EB;
    overlay_icon_dpad(img, 32, k_icons);
    overlay_text(img, 56, k_labels, "SLOT", k_label);
    overlay_icon_cross(img, 132, k_icons);
    overlay_text(img, 156, k_labels, "LOAD", k_label);
    overlay_icon_square(img, 230, k_icons);
    overlay_text(img, 254, k_labels, "SAVE", k_label);
    overlay_icon_circle(img, 328, k_icons, k_header);
    overlay_text(img, 352, k_labels, "BACK", k_label);
    overlay_text(img, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8);
    s_dirty = false;
}

}  // namespace

void psx_savestate_menu_set_state(int open, int slot)
{
    const int clamped = slot < 0 ? 0 : slot >= k_savestate_slots ? k_savestate_slots - 1 : slot;
    // Compares the clamped slot, so going from 12 to 15, both 11 after clamping, causes no redraw.
    if ((open != 0) != s_open || clamped != s_slot)
        s_dirty = true;
    s_open = open != 0;
    s_slot = clamped;
}

void psx_savestate_menu_note_slots_changed(void) { s_dirty = true; }
int psx_savestate_menu_needs_present(void) { return s_open ? 1 : 0; }

int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    // A closed menu is not painted; the mark stays set until it opens. The caller gets the static
    // buffer itself, so a later redraw changes the pixels behind a pointer it kept.
    if (s_open && s_dirty)
        draw();
    if (pixels)
        *pixels = s_open ? s_image : nullptr;
    if (width)
        *width = s_open ? k_savestate_menu_width : 0;
    if (height)
        *height = s_open ? k_savestate_menu_height : 0;
    return s_open ? 1 : 0;
}
