// launcher/launcher_footer.cpp — the bottom strip: the view's control on the left and PLAY, which asks the
// model whether disc and BIOS allow it, commits the mod selection and ends the launcher.
#include "launcher/launcher_imgui.h"

#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

namespace {

// Some results serve as printf formats, so a translation has to keep the %s of its source text.
const char *T(const char *text) { return launcher_i18n_text(text); }

// False without a system profile, in which case the disc verdict plays no part in the reason.
bool disc_profile(const LauncherModel *m) { return m->system_profile && m->system_profile->media_kind == 1; }

// Why PLAY is disabled, the first reason that applies.
void disabled_reason(const LauncherModel *m, char *out, size_t size)
{
    // Translated separately, as it is inserted into sentences that are themselves translated. The
    // order of the tests matters: BIOS problems come before the medium, and a running job is named
    // only when neither explains the refusal. The last branch catches whatever else made the model
    // refuse.
    const char *noun = T(launcher_model_media_noun(m));
    if (m->bios_display_name && launcher_model_bios_missing(m))
        std::snprintf(out, size, T("Select the %s first"), m->bios_display_name);
    else if (m->bios_applies && !m->bios_ok)
        std::snprintf(out, size, "%s", T("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    else if (!m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0)
        std::snprintf(out, size, T("Select a valid %s first"), noun);
    else if (disc_profile(m) && (m->disc_verdict == 0 || m->disc_verdict == 3))
        std::snprintf(out, size, T("Select a verified %s first"), noun);
    else if (m->job_running)
        std::snprintf(out, size, "%s", T("Wait for the current setup job to finish"));
    else
        std::snprintf(out, size, T("Select a valid %s first"), noun);
}

void press_play(LauncherModel *m, bool bios_blocks)
{
    // The prompt replaces the launch: nothing is prepared or committed on this press.
    if (bios_blocks) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    // Has to come before the commit, which is given the effective ROM path.
    if (launcher_model_prepare_rom_patch(m)) {
        const MirselLauncherCModProvider *p = m->mods;
        if (p && p->commit) {
            // The launcher ends only if the commit succeeds; otherwise it stays open and the error
            // is noted. Without a provider or a commit function there is nothing to wait for.
            if (p->commit(p->user_data, launcher_model_effective_rom_path(m)))
                m->exit_request = 1;
            else
                mod_note_error(m);
        } else {
            m->exit_request = 1;
        }
    } else if (m->rom_patch_offered && m->settings.rom_patch_enabled) {
        // Preparation failed with the patch switched on, so the view changes instead of launching.
        // With the patch off or not offered, the press does nothing more here.
        launcher_model_set_view(m, 4);
    }
}

}  // namespace

void draw_footer(LauncherModel *m, const LauncherTheme &th)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 1.5f), lng_u32(th.border, 0.2f),
                                                        lng_u32(th.accent_alt, 0.7f), lng_u32(th.accent_alt, 0.7f),
                                                        lng_u32(th.border, 0.2f));
    // Top edge of the 46-pixel buttons; lower controls are centred against it, so a 34-pixel
    // button sits (46 - 34) / 2 = 6 further down.
    const float row = p.y + 1.5f + 22.25f;

    if (m->view == 0) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row + (46.0f - ImGui::GetFrameHeight()) * 0.5f));
        // The checkbox edits a copy. A click only sends a request to the model, and the next frame
        // shows the stored setting again.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(T("Skip launcher on boot"), &skip))
            launcher_model_request_skip_toggle(m);
        launcher_layout_note("footer.skip");
    } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row + 6.0f));
        if (ImGui::Button(T("Restore Defaults"), ImVec2(150.0f, 34.0f)))
            launcher_model_request_restore_defaults(m);
        launcher_layout_note("footer.restore");
    } else if ((m->view == 3 || m->view == 7) && m->netplay_available) {
        ImGui::SetCursorScreenPos(ImVec2(p.x, row));
        if (m->view == 3)
            draw_netplay_footer(m, th);
        else
            draw_lobby_footer(m, th);
        return;  // the netplay pages draw footers of their own
    }

    // The gamepad's right face button or Start, or Backspace, moves the focus to the buttons below.
    const ImGuiIO &io = ImGui::GetIO();
    // Backspace must keep its meaning in text fields, and an open popup or active item must not
    // lose the focus to PLAY.
    const bool idle = !io.WantTextInput && !ImGui::IsAnyItemActive() &&
                      !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    bool focus_play = false;
    if (idle) {
        bool pad = false;
        for (int i = 0; i < g_pad_count; ++i) {
            const uint32_t mask = launcher_input_gamepad_button_mask(g_pads[i].id);
            pad = pad || (mask & ((1u << 1) | (1u << 6)));  // east, start
        }
        // Remembers the combined state of all pads, so a held button moves the focus once and not
        // in every frame. A second pad pressed meanwhile makes no new edge.
        static bool s_pad_was_down = false;
        focus_play = lng::key_pressed(lng::key_backspace) || (pad && !s_pad_was_down);
        s_pad_was_down = pad;
    }

    // PLAY is 210 wide and flush right; the button beside it starts 182 further left, which is its
    // width of 170 plus a gap of 12.
    const float x = p.x + w - 210.0f;
    if (m->in_game) {
        ImGui::SetCursorScreenPos(ImVec2(x - 182.0f, row));
        if (ImGui::Button(T("QUIT GAME"), ImVec2(170.0f, 46.0f)))
            m->exit_request = 2;
    } else if (m->netplay_available && (m->view == 0 || m->view == 1 || m->view == 2)) {
        ImGui::SetCursorScreenPos(ImVec2(x - 182.0f, row));
        if (ImGui::Button(T("NETPLAY"), ImVec2(170.0f, 46.0f)))
            launcher_model_set_view(m, 8);
    }
    if (m->view == 8)
        return;

    ImGui::SetCursorScreenPos(ImVec2(x, row));
    const bool bios_blocks = launcher_model_bios_blocks_play(m);
    // A blocking BIOS leaves the button enabled, because the press is what opens the BIOS prompt.
    const bool enabled = launcher_model_can_launch(m) || bios_blocks;
    // Applies to the next item submitted, so it has to stay directly before the button.
    if (focus_play)
        ImGui::SetKeyboardFocusHere();
    const bool pressed = neon_cta("##play", m->in_game ? "RESUME" : "PLAY", 210.0f, 46.0f, enabled, true);
    launcher_layout_note("footer.play");
    if (enabled)
        ImGui::SetItemDefaultFocus();
    if (pressed)
        press_play(m, bios_blocks);
    if (!enabled && lng::item_hovered_for(0.0f)) {
        char reason[160];
        // Text longer than the buffer is cut off, still terminated.
        disabled_reason(m, reason, sizeof reason);
        ImGui::SetTooltip("%s", reason);
    }
    // The flag lets the hover test succeed on a disabled item, so a click can open the setup
    // wizard even when PLAY cannot launch.
    if (m->setup_wizard_offered && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        m->setup_wizard_open = 1;
}
