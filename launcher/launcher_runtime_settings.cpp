// launcher/launcher_runtime_settings.cpp
#include "launcher/launcher_runtime_settings.h"

#include <bit>
#include <cstdlib>

namespace {
// Builds the item list for a settings overlay from a constant table and passes it to
// mirsel_runtime_ui_create. The mask picks table rows, the descriptor fills in the limits and view
// modes, and the host's extra items follow. The item array and the two view-mode arrays are
// allocated here and freed here on failure; after a successful create they pass to the overlay,
// whose destroy frees them.
const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Ties a mask bit to the item it selects. The table writes the bits as plain numbers, so they must
// stay equal to the MIRSEL_RUNTIME_UI_STD_ constants that the create function compares them with.
struct StandardItem {
    uint64_t bit;
    MirselRuntimeUiItem item;  // limits of 0 are filled from the descriptor where the table says so
};

constexpr uint32_t TOGGLE = MIRSEL_RUNTIME_UI_ITEM_TOGGLE, RANGE = MIRSEL_RUNTIME_UI_ITEM_RANGE,
                   CHOICE = MIRSEL_RUNTIME_UI_ITEM_CHOICE, ACTION = MIRSEL_RUNTIME_UI_ITEM_ACTION;

// The limits 0 and 1 are descriptive: next_value flips a toggle without reading min, max or step.
MirselRuntimeUiItem toggle(const char *id, const char *section, const char *label, const char *help) {
    return {id, section, label, help, TOGGLE, 0, 1, 1, nullptr, 0, nullptr};
}
MirselRuntimeUiItem action(const char *id, const char *label, const char *help) {
    return {id, "System", label, help, ACTION, 0, 0, 0, nullptr, 0, nullptr};
}

// In menu order; the window and resolution scales' maxima come from the descriptor.
const StandardItem k_standard[] = {
    {0x1, {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", CHOICE, 0, 2, 1,
           kFullscreenChoices, 3, nullptr}},
    {0x2, {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", RANGE, 1, 0,
           1, nullptr, 0, nullptr}},
    {0x4, {"display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", CHOICE,
           0, 2, 1, nullptr, 0, nullptr}},
    {0x8, toggle("display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.")},
    {0x10, toggle("graphics.integer_scale", "Graphics", "Integer scaling",
                  "Snap output to whole native-pixel multiples.")},
    {0x20, toggle("graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.")},
    {0x40, {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", CHOICE,
            0, 1, 1, kTextureFilterChoices, 2, nullptr}},
    {0x10000, {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
               CHOICE, 0, 3, 1, kFmvFilterChoices, 4, nullptr}},
    {0x80, {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.",
            RANGE, 1, 0, 1, nullptr, 0, nullptr}},
    {0x100, toggle("graphics.color_correction", "Graphics", "Color correction",
                   "Use display-aware handheld color correction.")},
    {0x200, toggle("graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.")},
    {0x400, toggle("audio.enabled", "Audio", "Audio", "Enable or mute game audio output.")},
    {0x800, {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", RANGE, 0, 100, 5, nullptr, 0,
             nullptr}},
    {0x1000, action("system.resume", "Resume game", "Close settings and return to the game.")},
    {0x2000, action("system.save_state", "Save state", "Save the current state.")},
    {0x4000, action("system.load_state", "Load state", "Load the current state slot.")},
    {0x8000, action("system.reset", "Reset game", "Reset the emulated machine.")},
};

// Keeps a range whose minimum is 1 from ending up with a maximum below it: 0 or -3 gives 8, while
// 3 stays 3.
int32_t or_eight(int32_t v) { return v > 0 ? v : 8; }
}  // namespace

MirselRuntimeUi *mirsel_runtime_ui_create_standard(const MirselRuntimeUiStandardDesc *desc) {
    if (!desc) return nullptr;
    // An upper bound, not the final count: mask bits without a table row and extras with a null
    // array are counted too. Mask 0x5 with two extras gives 2 + 2 = 4 slots.
    const size_t slots = size_t(std::popcount(desc->items_mask)) + desc->extra_item_count;
    if (slots == 0) return nullptr;
    auto *items = static_cast<MirselRuntimeUiItem *>(std::calloc(slots, sizeof(MirselRuntimeUiItem)));
    const char **labels = nullptr;
    int32_t *values = nullptr;
    const bool view_mode = desc->items_mask & MIRSEL_RUNTIME_UI_STD_VIEW_MODE;
    size_t modes = 0;
    if (items && view_mode) {
        // Must agree with the two conditions below, or the arrays would be too short. For
        // view_modes 0x4 the sum is 1 + 0 + 1 = 2.
        const size_t most = 1 + (desc->view_modes >> 1 & 1) + (desc->view_modes >> 2 & 1);
        labels = static_cast<const char **>(std::calloc(most, sizeof(const char *)));
        values = static_cast<int32_t *>(std::calloc(most, sizeof(int32_t)));
        if (labels && values) {
            labels[modes] = desc->native_label ? desc->native_label : "Native";
            // Label and value share an index, so the index advances after both are stored. The
            // values are fixed per mode, not positions: with view_modes 0x4 the arrays are
            // {"Native", "Adaptive"} and {0, 2}.
            values[modes++] = 0;
            if (desc->view_modes & 0x2) {
                labels[modes] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
                values[modes++] = 1;
            }
            if (desc->view_modes & 0x4) {
                labels[modes] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
                values[modes++] = 2;
            }
        }
    }
    // One exit for all three allocations; free accepts the null pointers of those that failed or
    // were not tried.
    if (!items || (view_mode && (!labels || !values))) {
        std::free(items);
        std::free(labels);
        std::free(values);
        return nullptr;
    }

    size_t filled = 0;
    for (const StandardItem &standard : k_standard) {
        if (!(desc->items_mask & standard.bit)) continue;
        MirselRuntimeUiItem &item = items[filled++];
        // Works on a copy, so the overrides below leave the constant table untouched for the next
        // overlay.
        item = standard.item;
        if (standard.bit == MIRSEL_RUNTIME_UI_STD_WINDOW_SCALE) item.max = or_eight(desc->max_window_scale);
        if (standard.bit == MIRSEL_RUNTIME_UI_STD_RESOLUTION_SCALE) item.max = or_eight(desc->max_resolution_scale);
        if (standard.bit == MIRSEL_RUNTIME_UI_STD_VIEW_MODE) {
            item.choice_labels = labels;
            item.choice_values = values;
            // A non-zero count takes precedence over the row's 0..2 limits, which would otherwise
            // yield three choices even when fewer modes are offered.
            item.choice_count = modes;
        }
    }
    // A shallow copy: the extras' texts and choice arrays must outlive the overlay.
    if (desc->extra_item_count && desc->extra_items)
        for (size_t i = 0; i < desc->extra_item_count; i++) items[filled++] = desc->extra_items[i];

    MirselRuntimeUiDesc base = desc->base;
    base.items = items;
    // The filled count, not the slot count, so that unused zeroed slots never show up as items. If
    // nothing was filled, create refuses the zero count and the cleanup below runs.
    base.item_count = filled;
    MirselRuntimeUi *ui = mirsel_runtime_ui_create(&base);
    // A failed create releases its own memory but knows nothing of these arrays.
    if (!ui) {
        std::free(items);
        std::free(labels);
        std::free(values);
        return nullptr;
    }
    // Set after create has succeeded, because it starts with these fields null; from here on the
    // caller frees nothing but the overlay itself.
    ui->owned_items = items;
    ui->owned_labels = labels;
    ui->owned_values = values;
    return ui;
}
