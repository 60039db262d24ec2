// launcher/launcher_runtime_ui.h — the in-game settings overlay's model: a flat list of setting items
// grouped into named sections, driven by seven abstract inputs. It holds no setting values: every value is
// read and written through the host's callbacks; it keeps only the navigation state, a status text, a toast
// and a text-entry buffer. Every operation takes a null object and then does nothing (0 or null). One thread
// (the host's frame loop); nothing is locked. Offered to hosts; this build's host creates none.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
enum : uint32_t {
    MIRSEL_RUNTIME_UI_ITEM_TOGGLE = 0,  // "On" / "Off", flips between 0 and 1
    MIRSEL_RUNTIME_UI_ITEM_RANGE = 1,   // an integer stepping within min..max
    MIRSEL_RUNTIME_UI_ITEM_CHOICE = 2,  // a label, cycling through the choices
    MIRSEL_RUNTIME_UI_ITEM_ACTION = 3,  // runs the host's action
    MIRSEL_RUNTIME_UI_ITEM_TEXT = 4,    // the host's text, edited in place
};

enum : uint32_t {
    MIRSEL_RUNTIME_UI_INPUT_TOGGLE = 0,  // open the menu, or close it
    MIRSEL_RUNTIME_UI_INPUT_BACK = 1,    // leave the item list, or close the menu
    MIRSEL_RUNTIME_UI_INPUT_UP = 2,
    MIRSEL_RUNTIME_UI_INPUT_DOWN = 3,
    MIRSEL_RUNTIME_UI_INPUT_LEFT = 4,    // decrease / previous choice
    MIRSEL_RUNTIME_UI_INPUT_RIGHT = 5,   // increase / next choice
    MIRSEL_RUNTIME_UI_INPUT_ACCEPT = 6,  // enter the section, or activate the item
};

// One setting; the host owns the array and its texts for the overlay's whole life.
struct MirselRuntimeUiItem {
    const char *id;       // stable key, e.g. "display.fullscreen"
    const char *section;  // null or empty: "Settings"
    const char *label;
    const char *help;
    uint32_t kind;
    int32_t min, max;
    int32_t step;                     // range items; 0 or less counts as 1
    const char *const *choice_labels;
    size_t choice_count;              // 0: max - min + 1 choices
    const int32_t *choice_values;     // null: min, min + 1, ... in label order
};

struct MirselRuntimeUiDesc {
    const char *title;     // null: "Settings"
    const char *subtitle;
    const MirselRuntimeUiItem *items;  // not copied
    size_t item_count;                 // at least 1
    void *user;
    int (*get_value)(void *user, const MirselRuntimeUiItem *item, int32_t *out);  // 0: not available
    int (*set_value)(void *user, const MirselRuntimeUiItem *item, int32_t value);  // non-zero: stored
    int (*activate)(void *user, const MirselRuntimeUiItem *item);                  // non-zero: done
    int (*is_enabled)(void *user, const MirselRuntimeUiItem *item);  // missing: every item enabled
    void (*on_saved)(void *user);
    void (*on_open_changed)(void *user, int open);
    int (*get_text)(void *user, const MirselRuntimeUiItem *item, char *buffer, size_t capacity);
    int (*set_text)(void *user, const MirselRuntimeUiItem *item, const char *text);
    const char *theme_name;    // console name choosing the colours
    const char *select_label;  // null: "Select"
    const char *back_label;    // null: "Back"
    uint32_t flags;            // bit 0: touch layout
};

struct MirselRuntimeUi {
    MirselRuntimeUiDesc desc;
    const char **sections;  // names in order of first appearance
    size_t section_count;
    size_t section;         // current section
    size_t item;            // current item within the section
    uint32_t open;
    uint32_t in_section;    // 1: the item list has the focus; 0: the section list
    uint32_t status_frames;
    char status_text[48];
    MirselRuntimeUiItem *owned_items;  // arrays a standard overlay owns; null otherwise
    const char **owned_labels;
    int32_t *owned_values;
    uint32_t text_editing;
    char text_buffer[128];
    float backdrop_opacity;  // 0..1, initially 150/255
    float panel_opacity;     // 0..1, initially 1
    char toast_title[96];
    char toast_message[320];
};

MirselRuntimeUi *mirsel_runtime_ui_create(const MirselRuntimeUiDesc *desc);
void mirsel_runtime_ui_destroy(MirselRuntimeUi *ui);
int mirsel_runtime_ui_is_open(const MirselRuntimeUi *ui);
void mirsel_runtime_ui_open(MirselRuntimeUi *ui);
void mirsel_runtime_ui_close(MirselRuntimeUi *ui);
size_t mirsel_runtime_ui_section_item_count(const MirselRuntimeUi *ui, size_t section);
const MirselRuntimeUiItem *mirsel_runtime_ui_section_item(const MirselRuntimeUi *ui, size_t section, size_t index);
int mirsel_runtime_ui_item_enabled(const MirselRuntimeUi *ui, const MirselRuntimeUiItem *item);
int mirsel_runtime_ui_current_value(const MirselRuntimeUi *ui, const MirselRuntimeUiItem *item, int32_t *out);
void mirsel_runtime_ui_current_text(const MirselRuntimeUi *ui, const MirselRuntimeUiItem *item, char *buffer,
                                    size_t capacity);
void mirsel_runtime_ui_adjust_current(MirselRuntimeUi *ui, int32_t direction, int activate, int repeat);
int mirsel_runtime_ui_commit_text(MirselRuntimeUi *ui, const MirselRuntimeUiItem *item, const char *text);
int mirsel_runtime_ui_wants_text_input(const MirselRuntimeUi *ui);
void mirsel_runtime_ui_set_backdrop(MirselRuntimeUi *ui, float backdrop, float panel);
void mirsel_runtime_ui_set_status(MirselRuntimeUi *ui, const char *text);
void mirsel_runtime_ui_set_toast(MirselRuntimeUi *ui, const char *title, const char *message);
int mirsel_runtime_ui_toast_visible(const MirselRuntimeUi *ui);
void mirsel_runtime_ui_enter_section(MirselRuntimeUi *ui, size_t section);
void mirsel_runtime_ui_leave_section(MirselRuntimeUi *ui);
// One input event: 1 when the overlay took it (every event while open; only the opening press while closed).
int mirsel_runtime_ui_handle_input(MirselRuntimeUi *ui, uint32_t action, int pressed, int repeat);

// The look for a console name: letters compared without case, digits exactly, the first two or three
// characters counting: 1 "PS", 2 "GBA", 3 "GBC", 4 "GB" (then anything else), 5 "GE", 6 "NDS", 7 "N64",
// 8 "NES"; 0 (the default look) for anything else or null.
int mirsel_runtime_ui_theme_index(const char *name);

// Draws the overlay into a frame of 0xAARRGGBB words (stride in bytes) with the built-in 5x7 font, scaled
// with the frame height: the menu, its status and the toast while open, only the toast while closed. Every
// pixel written gets alpha 0xFF. Allocates nothing; counts the status down in each frame that shows it.
void mirsel_runtime_ui_render_argb8888(MirselRuntimeUi *ui, uint32_t *pixels, int32_t width, int32_t height,
                                       int32_t stride);
}
