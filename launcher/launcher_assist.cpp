// launcher/launcher_assist.cpp — the Assist Tools view: the switch, the host's notice, the fast-forward
// speed and the host's shortcut table with its key and controller captures (routed by the event loop).
#include "launcher/launcher_api.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_ui_util.h"

#include "host/sdl3/sdl3_keyboard.h"

#include <cstdio>
#include <string>

namespace {

// Draws the Assist Tools page from the model with ImGui and writes the switch and the speed
// straight back into it. The speed slider and the shortcut table appear only when the model offers
// them. A click on a binding button merely starts a capture in the model; the event loop handles
// the input, and the table shows the capture state and bindings it finds there on each draw.
const char *tr(const char *text) { return launcher_i18n_text(text); }

// A 170-wide capture button, in the capture colour while it listens; `id` tells the rows' buttons apart.
bool capture_button(const char *text, bool listening, const LauncherTheme &th, int id)
{
    // The push here and the pop below test the same unchanged parameter, which keeps ImGui's style
    // stack balanced.
    if (listening)
        ImGui::PushStyleColor(ImGuiCol_Button, lng_col(th.focus));
    // ImGui identifies a button by its label, and several can read "(unbound)"; without the pushed
    // id they would clash.
    ImGui::PushID(id);
    const bool clicked = ImGui::Button(text, ImVec2(170.0f, 0.0f));
    ImGui::PopID();
    if (listening)
        ImGui::PopStyleColor();
    return clicked;
}

void draw_shortcut_table(LauncherModel *m, const LauncherTheme &th)
{
    const bool assist = m->assist_mode;
    lng_text(th.accent, assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    lng_text(th.label, assist ? "Global controls; they only operate while Assist Tools is enabled."
                              : "Press a controller button or chord.");
    // Read once for the whole function, because the column count, the column setup and the cells
    // of each row must agree.
    const bool pad_column = assist_pad_column_available(m);
    // A capture can be active for something other than this table; only with shortcut_capture set
    // is capture_button taken as a row number.
    const bool listening = m->capture_active && m->shortcut_capture;
    // EndTable may be called only when BeginTable returned true, so it stands inside this block.
    if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        if (pad_column)
            ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < m->shortcut_count; ++row) {
            const bool here = listening && m->capture_button == row;
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(m->shortcut_labels[row] ? m->shortcut_labels[row] : ""));
            ImGui::TableSetColumnIndex(1);
            const int key = m->settings.shortcut_key[row];
            // Codes below 1 are unbound and never reach SDL. A code for which SDL returns an empty
            // name also shows as "(unbound)".
            const char *name = key >= 1 ? sdl3::SDL_GetScancodeName(sdl3::SDL_Scancode(key)) : "";
            const char *text = here && !m->capture_pad ? tr("[ press a key... ]")
                               : name && name[0]       ? name
                                                       : tr("(unbound)");
            // The keyboard button takes the even id and the controller button the odd one: row 3
            // uses 6 and 7, so no two buttons in the table share an id.
            if (capture_button(text, here && !m->capture_pad, th, 2 * row))
                launcher_model_begin_assist_capture(m, row, false);
            launcher_layout_note("assist", std::to_string(row).c_str(), "key");
            if (pad_column) {
                ImGui::TableSetColumnIndex(2);
                char pad[112];
                assist_pad_label(m, m->settings.shortcut_pad[row], pad);
                if (capture_button(here && m->capture_pad ? tr("[ press a button... ]") : pad,
                                   here && m->capture_pad, th, 2 * row + 1))
                    launcher_model_begin_assist_capture(m, row, true);
                launcher_layout_note("assist", std::to_string(row).c_str(), "pad");
            }
        }
        ImGui::EndTable();
    }
    // Chooses only between the two explanations and layout notes for a hidden controller column;
    // whether it is hidden was decided above.
    const bool unplugged = m->settings.player_source[0] == 2;
    if (pad_column)
        draw_assist_pad_chord_hint(m, th);
    else
        lng_text(th.label,
                 unplugged ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                           : "Controller shortcuts hidden: set Player 1's input source to a gamepad.",
                 true);
    if (!pad_column)
        launcher_layout_note(unplugged ? "assist.pad_unplugged" : "assist.pad_keyboard");
    if (ImGui::Button(tr(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        launcher_model_reset_assist_bindings(m);
    launcher_layout_note("assist.reset");
    if (listening)
        lng_text(th.warn, "Listening... (Esc cancels, Backspace unbinds)");
}

}  // namespace

void draw_assist_tools(LauncherModel *m, const LauncherTheme &th)
{
    if (!m)
        return;
    // No return may be placed between this call and end_child_auto_height at the end, or the child
    // window would stay open.
    lng::begin_child_auto_height("assist_tools_page", ImGui::GetContentRegionAvail().x, true);
    eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
    // ImGui's checkbox needs a bool while the model holds a number, so a local copy is edited and
    // written back as 0 or 1 when clicked.
    bool enabled = m->assist_enabled != 0;
    if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &enabled))
        m->assist_enabled = enabled ? 1 : 0;
    launcher_layout_note("assist.enable");
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    const char *notice = m->assist_text && m->assist_text[0]
                             ? m->assist_text
                             : "This optional host mode enables game-specific convenience features. The game "
                               "window should disclose when it is active.";
    lng_text(th.label, notice, true);
    // Equal or reversed limits, such as 1 and 1, leave nothing to choose, so the whole speed block
    // is left out.
    if (m->fast_forward_min < m->fast_forward_max) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        lng_text(th.accent, "FAST-FORWARD SPEED");
        lng_text(th.label, "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360.0f);
        // The text after "##" serves only as ImGui's id and is not displayed; the format shows a
        // speed of 4 as "4x".
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, m->fast_forward_min,
                         m->fast_forward_max, "%dx");
        launcher_layout_note("assist.ff_speed");
    }
    if (m->shortcuts_offered) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        // draw_shortcut_table indexes shortcut_labels without checking the array itself, so this
        // test is its precondition; single null labels are handled there.
        if (m->shortcut_count > 0 && m->shortcut_labels)
            draw_shortcut_table(m, th);
    }
    lng::end_child_auto_height();
}
