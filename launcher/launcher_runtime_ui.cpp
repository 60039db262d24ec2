// launcher/launcher_runtime_ui.cpp
#include "launcher/launcher_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Keeps the navigation state of a settings menu and turns input events into cursor moves or calls
// to the host. Creation derives the section list from the items; later lookups scan the items
// again by section name. Input enters through mirsel_runtime_ui_handle_input, which moves between
// section list and item list and hands value changes to mirsel_runtime_ui_adjust_current. That
// function reads the value from the host, computes the next one and offers it back, reporting
// success in the status text.
constexpr const char *k_default_section = "Settings";
constexpr uint32_t k_builtin_status_frames = 90;  // "Saved" and "Done"
constexpr uint32_t k_host_status_frames = 180;

// Creation and lookup both go through this, so an item without a section and one that names
// "Settings" land in the same group.
const char *section_of(const MirselRuntimeUiItem &item) {
    return item.section && item.section[0] ? item.section : k_default_section;
}

// Cuts text that is too long and still terminates it: a 48-byte buffer keeps at most 47
// characters. Passing the text through "%s" keeps percent signs in it literal.
void copy_cut(char *dst, size_t capacity, const char *src) {
    std::snprintf(dst, capacity, "%s", src ? src : "");
}

void builtin_status(MirselRuntimeUi *ui, const char *text) {
    copy_cut(ui->status_text, sizeof ui->status_text, text);
    ui->status_frames = k_builtin_status_frames;
}

void notify_open(MirselRuntimeUi *ui, int open) {
    if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user, open);
}

// The value after v among a choice item's c choices, in the direction's sense, wrapping.
int64_t next_choice(const MirselRuntimeUiItem &item, int64_t c, int32_t v, int32_t direction) {
    // A direction of 0 counts as forward.
    const int64_t s = direction < 0 ? -1 : 1;
    if (item.choice_values) {
        // A value that is not in the list is treated as the first choice, so stepping forward from
        // it gives the second.
        int64_t k = 0;
        for (int64_t i = 0; i < c; i++)
            if (item.choice_values[i] == v) {
                k = i;
                break;
            }
        // Adding c keeps the left operand from going negative: from k = 0 backward among 3
        // choices, (0 - 1 + 3) % 3 = 2, the last one.
        return item.choice_values[(k + s + c) % c];
    }
    // The same wrap on the offset from min: with min 0 and 3 choices, value 2 forward gives (3 + 2
    // - 0 + 1) % 3 = 0.
    return int64_t(item.min) + (c + int64_t(v) - item.min + s) % c;
}

// Computes the new value without storing it. The skip flag is raised when a choice item has no
// choices, which would otherwise mean a modulo by zero.
int32_t next_value(const MirselRuntimeUiItem &item, int32_t v, int32_t direction, bool *skip) {
    switch (item.kind) {
    case MIRSEL_RUNTIME_UI_ITEM_TOGGLE:
        return v == 0 ? 1 : 0;
    case MIRSEL_RUNTIME_UI_ITEM_CHOICE: {
        const int64_t c = item.choice_count ? int64_t(item.choice_count) : int64_t(item.max) - item.min + 1;
        if (c < 1) {
            *skip = true;
            return v;
        }
        return int32_t(next_choice(item, c, v, direction));
    }
    default: {  // range, and any other kind
        const int64_t step = item.step > 0 ? item.step : 1;
        // Computed in 64 bits, so a step near the int32_t limits cannot overflow before the clamp.
        // Volume 98 with step 5 becomes 103 and is cut to 100; ranges stop at the ends instead of
        // wrapping.
        int64_t n = direction < 0 ? int64_t(v) - step : int64_t(v) + step;
        if (n > item.max) n = item.max;
        if (n < item.min) n = item.min;
        return int32_t(n);
    }
    }
}

// Text entry ends in any case, but the host is told only when an open menu really closes. The
// flags are cleared first, so the callback already sees a closed overlay. The current section is
// kept for the next opening.
void close_menu(MirselRuntimeUi *ui) {
    ui->text_editing = 0;
    if (!ui->open) return;
    ui->open = 0;
    ui->in_section = 0;
    notify_open(ui, 0);
}

void move_cursor(MirselRuntimeUi *ui, bool up) {
    // One wrapping rule serves both lists; the focus decides which cursor moves. With 3 entries,
    // up from 0 gives (0 + 3 - 1) % 3 = 2.
    size_t *cursor = ui->in_section ? &ui->item : &ui->section;
    const size_t count = ui->in_section ? mirsel_runtime_ui_section_item_count(ui, ui->section) : ui->section_count;
    if (count == 0) {
        *cursor = 0;
        return;
    }
    *cursor = up ? (*cursor + count - 1) % count : (*cursor + 1) % count;
}
}  // namespace

// Refusing an empty list guarantees at least one section in a created overlay.
MirselRuntimeUi *mirsel_runtime_ui_create(const MirselRuntimeUiDesc *desc) {
    if (!desc || !desc->items || desc->item_count == 0) return nullptr;
    auto *ui = static_cast<MirselRuntimeUi *>(std::calloc(1, sizeof(MirselRuntimeUi)));
    if (!ui) return nullptr;
    // Sized by the item count because an item adds at most one section.
    ui->sections = static_cast<const char **>(std::calloc(desc->item_count, sizeof(const char *)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    // Copies the descriptor but not what it points to, so the caller's descriptor may be temporary
    // while the items and texts may not.
    ui->desc = *desc;
    ui->backdrop_opacity = 150.0f / 255.0f;
    ui->panel_opacity = 1.0f;
    for (size_t i = 0; i < desc->item_count; i++) {
        const char *name = section_of(desc->items[i]);
        size_t s = 0;
        while (s < ui->section_count && std::strcmp(ui->sections[s], name) != 0) s++;
        // The search ran to the end, so the name is new. The pointer is stored, not the text.
        if (s == ui->section_count) ui->sections[ui->section_count++] = name;
    }
    return ui;
}

void mirsel_runtime_ui_destroy(MirselRuntimeUi *ui) {
    if (!ui) return;
    // Comes before the frees, so the callback can still use the overlay. The host's user data must
    // therefore outlive it.
    if (ui->open) notify_open(ui, 0);
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_labels);
    std::free(ui->owned_values);
    std::free(ui);
}

int mirsel_runtime_ui_is_open(const MirselRuntimeUi *ui) { return ui && ui->open ? 1 : 0; }

// On an open menu this just returns the focus to the section list, without a second notification.
void mirsel_runtime_ui_open(MirselRuntimeUi *ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->item = 0;
    if (ui->open) return;
    ui->open = 1;
    notify_open(ui, 1);
}

void mirsel_runtime_ui_close(MirselRuntimeUi *ui) {
    if (ui) close_menu(ui);
}

size_t mirsel_runtime_ui_section_item_count(const MirselRuntimeUi *ui, size_t section) {
    if (!ui || section >= ui->section_count) return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->desc.item_count; i++)
        n += std::strcmp(section_of(ui->desc.items[i]), ui->sections[section]) == 0;
    return n;
}

const MirselRuntimeUiItem *mirsel_runtime_ui_section_item(const MirselRuntimeUi *ui, size_t section, size_t index) {
    if (!ui || section >= ui->section_count) return nullptr;
    // The index counts down on matching items alone, because && skips the decrement for the
    // others. With sections Display, Audio, Display, index 1 in Display finds the third item.
    for (size_t i = 0; i < ui->desc.item_count; i++)
        if (std::strcmp(section_of(ui->desc.items[i]), ui->sections[section]) == 0 && index-- == 0)
            return &ui->desc.items[i];
    return nullptr;
}

int mirsel_runtime_ui_item_enabled(const MirselRuntimeUi *ui, const MirselRuntimeUiItem *item) {
    if (!ui) return 0;
    return !ui->desc.is_enabled || ui->desc.is_enabled(ui->desc.user, item) ? 1 : 0;
}

int mirsel_runtime_ui_current_value(const MirselRuntimeUi *ui, const MirselRuntimeUiItem *item, int32_t *out) {
    if (!ui || !out || !ui->desc.get_value) return 0;
    return ui->desc.get_value(ui->desc.user, item, out) ? 1 : 0;
}

void mirsel_runtime_ui_current_text(const MirselRuntimeUi *ui, const MirselRuntimeUiItem *item, char *buffer,
                                    size_t capacity) {
    if (!buffer || capacity == 0) return;
    // The buffer ends up as a valid string whatever the host does: emptied beforehand, emptied
    // again if the host reports 0, and terminated in its last byte in case the host filled it
    // completely.
    buffer[0] = '\0';
    if (ui && item && ui->desc.get_text && !ui->desc.get_text(ui->desc.user, item, buffer, capacity))
        buffer[0] = '\0';
    buffer[capacity - 1] = '\0';
}

// Acts on the item under the cursor. Actions and text items respond to a fresh activation and
// ignore left and right; the other kinds step in the given direction, whether activated or not.
void mirsel_runtime_ui_adjust_current(MirselRuntimeUi *ui, int32_t direction, int activate, int repeat) {
    if (!ui) return;
    const MirselRuntimeUiItem *item = mirsel_runtime_ui_section_item(ui, ui->section, ui->item);
    if (!item || !mirsel_runtime_ui_item_enabled(ui, item)) return;
    const MirselRuntimeUiDesc &d = ui->desc;
    if (item->kind == MIRSEL_RUNTIME_UI_ITEM_ACTION) {
        if (activate && !repeat && d.activate && d.activate(d.user, item)) builtin_status(ui, "Done");
        return;
    }
    if (item->kind == MIRSEL_RUNTIME_UI_ITEM_TEXT) {
        if (!activate || repeat) return;
        ui->text_buffer[0] = '\0';
        if (d.get_text && !d.get_text(d.user, item, ui->text_buffer, sizeof ui->text_buffer)) ui->text_buffer[0] = '\0';
        ui->text_buffer[sizeof ui->text_buffer - 1] = '\0';
        // This just opens the entry with the host's text in the buffer; storing a new text is left
        // to mirsel_runtime_ui_commit_text.
        ui->text_editing = 1;
        return;
    }
    // Both callbacks are needed, since the new value is derived from the current one.
    if (!d.set_value || !d.get_value) return;
    int32_t v = 0;
    if (!d.get_value(d.user, item, &v)) return;
    // A held key would otherwise flip the setting back and forth; ranges and choices do accept
    // repeats.
    if (item->kind == MIRSEL_RUNTIME_UI_ITEM_TOGGLE && repeat) return;
    bool skip = false;
    const int32_t n = next_value(*item, v, direction, &skip);
    // An unchanged value, such as a range already at its limit, is not written, and neither that
    // nor a refusal by the host shows "Saved" or triggers on_saved.
    if (skip || n == v || !d.set_value(d.user, item, n)) return;
    builtin_status(ui, "Saved");
    if (d.on_saved) d.on_saved(d.user);
}

// Stores the text passed in, not text_buffer; a refusal by the host leaves the status as it was.
int mirsel_runtime_ui_commit_text(MirselRuntimeUi *ui, const MirselRuntimeUiItem *item, const char *text) {
    if (!ui || !item || !text || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user, item, text)) return 0;
    builtin_status(ui, "Saved");
    if (ui->desc.on_saved) ui->desc.on_saved(ui->desc.user);
    return 1;
}

int mirsel_runtime_ui_wants_text_input(const MirselRuntimeUi *ui) { return ui && ui->open && ui->text_editing ? 1 : 0; }

void mirsel_runtime_ui_set_backdrop(MirselRuntimeUi *ui, float backdrop, float panel) {
    if (!ui) return;
    const auto unit = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    ui->backdrop_opacity = unit(backdrop);
    ui->panel_opacity = unit(panel);
}

void mirsel_runtime_ui_set_status(MirselRuntimeUi *ui, const char *text) {
    if (!ui) return;
    copy_cut(ui->status_text, sizeof ui->status_text, text);
    // A null or empty text clears the status at once.
    ui->status_frames = ui->status_text[0] ? k_host_status_frames : 0;
}

// Has no frame counter, unlike the status; passing null or empty for both texts hides the toast.
void mirsel_runtime_ui_set_toast(MirselRuntimeUi *ui, const char *title, const char *message) {
    if (!ui) return;
    copy_cut(ui->toast_title, sizeof ui->toast_title, title);
    copy_cut(ui->toast_message, sizeof ui->toast_message, message);
}

int mirsel_runtime_ui_toast_visible(const MirselRuntimeUi *ui) {
    return ui && (ui->toast_title[0] || ui->toast_message[0]) ? 1 : 0;
}

// Resets the item cursor because the old index may not exist in the new section. An invalid
// section leaves everything as it was.
void mirsel_runtime_ui_enter_section(MirselRuntimeUi *ui, size_t section) {
    if (!ui || section >= ui->section_count) return;
    ui->section = section;
    ui->item = 0;
    ui->in_section = 1;
}

void mirsel_runtime_ui_leave_section(MirselRuntimeUi *ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->item = 0;
}

int mirsel_runtime_ui_handle_input(MirselRuntimeUi *ui, uint32_t action, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        // While closed, releases, repeats and other inputs are left to the caller.
        if (action != MIRSEL_RUNTIME_UI_INPUT_TOGGLE || !pressed || repeat) return 0;
        mirsel_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed) return 1;  // while open, nothing reaches the game
    switch (action) {
    case MIRSEL_RUNTIME_UI_INPUT_TOGGLE:
        // Ignoring repeats keeps a held key that has just opened the menu from closing it again.
        if (!repeat) close_menu(ui);
        break;
    case MIRSEL_RUNTIME_UI_INPUT_BACK:
        // Without this, holding the key would leave the item list and then close the whole menu.
        if (repeat) break;
        if (ui->in_section)
            mirsel_runtime_ui_leave_section(ui);
        else
            close_menu(ui);
        break;
    case MIRSEL_RUNTIME_UI_INPUT_UP:
    case MIRSEL_RUNTIME_UI_INPUT_DOWN:
        // Repeats are allowed here, so a held key scrolls.
        move_cursor(ui, action == MIRSEL_RUNTIME_UI_INPUT_UP);
        break;
    case MIRSEL_RUNTIME_UI_INPUT_LEFT:
    case MIRSEL_RUNTIME_UI_INPUT_RIGHT:
        if (ui->in_section)
            mirsel_runtime_ui_adjust_current(ui, action == MIRSEL_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    // On an item this passes direction 1, so accepting a range raises it and accepting a choice
    // takes the next one. Entering a section needs a fresh press.
    case MIRSEL_RUNTIME_UI_INPUT_ACCEPT:
        if (ui->in_section)
            mirsel_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat)
            mirsel_runtime_ui_enter_section(ui, ui->section);
        break;
    default:
        break;
    }
    return 1;
}
