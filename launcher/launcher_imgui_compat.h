// launcher/launcher_imgui_compat.h — the few calls of later ImGui versions the launcher uses, over the
// packaged ImGui 1.86: children that take the height of their content, a hover delay, a link widget,
// opening a link, named keys, and an item that others may overlap.
#pragma once
#include <imgui.h>

namespace lng {

// A child region as wide as asked and as tall as its content was on the previous frame (the first frame
// takes min_height). End it with end_child_auto_height.
bool begin_child_auto_height(const char *id, float width, bool border, float min_height = 1.0f,
                             ImGuiWindowFlags flags = 0);
void end_child_auto_height();

// The last item has been hovered for at least `seconds`.
bool item_hovered_for(float seconds);
// A tooltip shown after the short hover delay.
void delayed_tooltip(const char *text);

// Text in the link colour, underlined while hovered; true when clicked.
bool text_link(const char *label, const float colour[4]);
// A link that opens its URL with the desktop's handler when clicked.
bool text_link_open_url(const char *label, const char *url, const float colour[4]);
// Opens a URL (a web page or a file:// folder) through the window layer; no shell.
bool open_url(const char *url);

enum Key { key_backspace, key_escape, key_enter, key_tab };
// The key went down this frame (keyboard focus inside the launcher window).
bool key_pressed(Key key);

// Lets later items overlap the last one (ImGui 1.86 asks for this after the item).
void allow_overlap();

}  // namespace lng
