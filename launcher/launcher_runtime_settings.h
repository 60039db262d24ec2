// launcher/launcher_runtime_settings.h — an in-game settings overlay with the standard items: the host picks
// the ones it supports by bit, names the view modes and two limits, and may append items of its own. The
// overlay owns the arrays built here and frees them when it is destroyed.
#pragma once
#include "launcher/launcher_runtime_ui.h"

extern "C" {
// Bits of `items_mask`, in menu order (the FMV filter sits between texture filtering and resolution scale).
enum : uint64_t {
    MIRSEL_RUNTIME_UI_STD_FULLSCREEN = 0x1,
    MIRSEL_RUNTIME_UI_STD_WINDOW_SCALE = 0x2,
    MIRSEL_RUNTIME_UI_STD_VIEW_MODE = 0x4,
    MIRSEL_RUNTIME_UI_STD_WIDESCREEN_HUD = 0x8,
    MIRSEL_RUNTIME_UI_STD_INTEGER_SCALE = 0x10,
    MIRSEL_RUNTIME_UI_STD_LINEAR_FILTER = 0x20,
    MIRSEL_RUNTIME_UI_STD_TEXTURE_FILTER = 0x40,
    MIRSEL_RUNTIME_UI_STD_RESOLUTION_SCALE = 0x80,
    MIRSEL_RUNTIME_UI_STD_COLOR_CORRECTION = 0x100,
    MIRSEL_RUNTIME_UI_STD_LCD_GHOSTING = 0x200,
    MIRSEL_RUNTIME_UI_STD_AUDIO = 0x400,
    MIRSEL_RUNTIME_UI_STD_VOLUME = 0x800,
    MIRSEL_RUNTIME_UI_STD_RESUME = 0x1000,
    MIRSEL_RUNTIME_UI_STD_SAVE_STATE = 0x2000,
    MIRSEL_RUNTIME_UI_STD_LOAD_STATE = 0x4000,
    MIRSEL_RUNTIME_UI_STD_RESET = 0x8000,
    MIRSEL_RUNTIME_UI_STD_FMV_FILTER = 0x10000,
};

struct MirselRuntimeUiStandardDesc {
    MirselRuntimeUiDesc base;  // everything but `items` and `item_count`, which are ignored
    uint64_t items_mask;
    uint32_t view_modes;         // bit 1: the fixed-widescreen choice, bit 2: adaptive; native always
    const char *native_label;    // null: "Native"
    const char *fixed_label;     // null: "16:9 fixed"
    const char *adaptive_label;  // null: "Adaptive"
    int32_t max_window_scale;      // 0 or less: 8
    int32_t max_resolution_scale;  // 0 or less: 8
    const MirselRuntimeUiItem *extra_items;  // appended after the standard ones; texts stay the host's
    size_t extra_item_count;
};

// Null for a null descriptor, no item selected, or no memory.
MirselRuntimeUi *mirsel_runtime_ui_create_standard(const MirselRuntimeUiStandardDesc *desc);
}
