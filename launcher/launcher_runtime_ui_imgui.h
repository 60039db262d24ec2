// launcher/launcher_runtime_ui_imgui.h — the in-game overlay drawn with ImGui, for hosts that run an ImGui
// frame over the game: the same sections, items, status and toast as the software drawing, with hovering,
// clicks, "-" / "+" buttons for ranges, a text field for text items and a "Resume" button. Call it between
// the host's ImGui new-frame and render calls, on the host's frame thread.
#pragma once
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_runtime_ui.h"

// Fills every field of `theme` for a console name (letters without case, digits exactly: "ps...", "gba",
// "gbc", "gb...", "ge...", "nds", "n64", "nes", else the default look) and returns it. The record's fields
// in order are the overlay's bg, bg_alt, panel, card, control, control_hover, border, primary,
// primary_active, on_primary, accent, value, label, ok, warn, info and scanline colours, then gap_tiny,
// gap_small, gap, gap_large, radius_small, radius, row_height, font_size and three extra sizes, then the
// scanline flag.
LauncherTheme *launcher_theme_by_name(LauncherTheme *theme, const char *name);

// Nothing for a null overlay or without a current ImGui context.
void mirsel_runtime_ui_render_imgui(MirselRuntimeUi *ui);
