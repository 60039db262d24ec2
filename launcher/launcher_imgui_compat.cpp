// launcher/launcher_imgui_compat.cpp — the compatibility calls over ImGui 1.86.
#include "launcher/launcher_imgui_compat.h"

#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_system.h"

#include <imgui_internal.h>

namespace lng {

namespace {

// Wraps a few ImGui 1.86 calls, reading ImGui's internal window and context data where needed. The
// auto-height child works across two frames: the begin call uses a stored height, and the end call
// measures the content and stores the height for the next frame. Both share this stack of storage
// keys, so their calls must be paired and properly nested. The hover, tooltip and overlap helpers
// act on the last submitted item, so they must directly follow it.
ImGuiID s_auto_child_id[8];
int s_auto_child_depth = 0;

}  // namespace

bool begin_child_auto_height(const char *id, float width, bool border, float min_height, ImGuiWindowFlags flags)
{
    ImGuiStorage *store = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    const float height = store->GetFloat(key, min_height);
    // Past eight nested levels no key is kept, but the depth still counts so that the matching end
    // calls stay in step.
    if (s_auto_child_depth < 8)
        s_auto_child_id[s_auto_child_depth] = key;
    ++s_auto_child_depth;
    return ImGui::BeginChild(id, ImVec2(width, height < min_height ? min_height : height), border,
                             flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_child_auto_height()
{
    // The content's height: the cursor's start-to-end extent plus the padding on both sides.
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    const float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
    // Content 100 high with padding 12 and a border gives 100 + 24 + 2 = 126.
    const float height = content + w->WindowPadding.y * 2.0f + (w->WindowBorderSize > 0.0f ? 2.0f : 0.0f);
    ImGui::EndChild();
    --s_auto_child_depth;
    // EndChild has made the parent current again, so this is the same storage the begin call read.
    if (s_auto_child_depth >= 0 && s_auto_child_depth < 8)
        ImGui::GetStateStorage()->SetFloat(s_auto_child_id[s_auto_child_depth], height);
}

bool item_hovered_for(float seconds)
{
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return false;
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    // Disabled items are never the hovered id: fall back to the time the mouse has rested.
    if (g.HoveredIdPreviousFrame == g.LastItemData.ID && g.LastItemData.ID)
        return g.HoveredIdTimer >= seconds;
    return g.IO.MouseDelta.x == 0.0f && g.IO.MouseDelta.y == 0.0f;
}

void delayed_tooltip(const char *text)
{
    if (text && *text && item_hovered_for(0.15f))
        ImGui::SetTooltip("%s", text);
}

bool text_link(const char *label, const float colour[4])
{
    const ImVec4 c(colour[0], colour[1], colour[2], colour[3]);
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(c), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Plain text has no ImGui id, so the click is tested through hover and counts on the press,
    // not the release.
    return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

bool text_link_open_url(const char *label, const char *url, const float colour[4])
{
    const bool clicked = text_link(label, colour);
    if (clicked)
        open_url(url);
    return clicked;
}

bool open_url(const char *url) { return sdl3::SDL_OpenURL(url); }

bool key_pressed(Key key)
{
    // Indexed by Key, so the order must follow that enum.
    static const ImGuiKey kKeys[] = {ImGuiKey_Backspace, ImGuiKey_Escape, ImGuiKey_Enter, ImGuiKey_Tab};
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(kKeys[key]), false);
}

void allow_overlap() { ImGui::SetItemAllowOverlap(); }

}  // namespace lng
