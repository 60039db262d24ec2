// launcher/launcher_ui_util.h — what the launcher's ImGui files share: theme colours as ImGui values,
// text in a colour, and the names under which the layout dump records widgets.
#pragma once
#include "launcher/launcher_api.h"
#include "launcher/launcher_imgui.h"

#include <imgui.h>

inline ImVec4 lng_col(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }
inline ImU32 lng_u32(const float c[4], float alpha = 1.0f)
{
    return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * alpha));
}
// Translated text in a colour; wrapped at the window's edge when `wrap`.
void lng_text(const float colour[4], const char *text, bool wrap = false);
// A centred modal: opened while `open` is set, closed when it clears; true while it shows (EndPopup then).
bool lng_begin_modal(const char *title, bool open, float width = 0.0f);

// LNG_LAYOUT_DUMP: the rectangle of the last item under a name, written with the frame's other names
// (launcher_debug.h).
void launcher_layout_note(const char *name);
// The same under "prefix:key" or "prefix:key/sub" (rows named by their ids), joined only while dumping.
void launcher_layout_note(const char *prefix, const char *key, const char *sub = nullptr);
