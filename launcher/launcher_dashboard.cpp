// launcher/launcher_dashboard.cpp — the dashboard's layout of panels, the disc verdict block and the game
// panel with its Browse button.
#include "launcher/launcher_imgui.h"

#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char *T(const char *text) { return launcher_i18n_text(text); }

// RGBA from 0 to 1, used for the failed verdict; the other verdict colours come from the theme.
const float kVerdictBad[4] = {0.945f, 0.322f, 0.322f, 1.0f};

// The height the dashboard had for its panels: a panel sized by its content shares this one out.
float s_dashboard_height = 0.0f;

// Opens a child with no background of its own. The colour is popped right after BeginChild, which
// has read it by then, so panels nested inside keep the normal child background. The caller must
// close it with ImGui::EndChild.
void transparent_child_begin(const char *id, ImVec2 size, ImGuiWindowFlags flags = 0)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(id, size, false, flags);
    ImGui::PopStyleColor();
}

void draw_panel(const LauncherPanel *p, LauncherModel *m, const LauncherTheme &th)
{
    // A null panel is skipped, so callers can pass a lookup result straight in.
    if (p)
        p->draw(m, th);
}

void spacer(float h) { ImGui::Dummy(ImVec2(1.0f, h)); }

// The patterns of the game-file picker: the host's, else the profile's.
void game_patterns(const LauncherModel *m, const char *const **patterns, int *count, const char **filter)
{
    // Patterns, count and filter name are taken together from one source, never mixed: a host list
    // with at least one entry wins even if its filter name is null. With neither source the result
    // is null, 0 and null.
    if (m->game_file_patterns && m->game_file_pattern_count > 0) {
        *patterns = m->game_file_patterns;
        *count = m->game_file_pattern_count;
        *filter = m->game_file_filter_name;
    } else if (m->system_profile && m->system_profile->media_patterns && m->system_profile->media_pattern_count > 0) {
        *patterns = m->system_profile->media_patterns;
        *count = m->system_profile->media_pattern_count;
        *filter = m->system_profile->picker_label;
    } else {
        *patterns = nullptr;
        *count = 0;
        *filter = nullptr;
    }
}

void draw_placeholder_case(const LauncherTheme &th, float w, float h)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 b(p.x + w, p.y + h);
    dl->AddRectFilled(p, b, lng_u32(th.surface), 6.0f);
    dl->AddRect(p, b, lng_u32(th.border), 6.0f, 0, 1.0f);
    // A label area and three bars.
    const float inset = w * 0.12f;
    dl->AddRectFilled(ImVec2(p.x + inset, p.y + h * 0.12f), ImVec2(b.x - inset, p.y + h * 0.42f), lng_u32(th.panel), 4.0f);
    // Each bar starts 0.1 h lower and ends 0.12 w shorter than the one before. With w = 200 and h
    // = 300 the bars are 152, 128 and 104 wide, at 165, 195 and 225 below the top, each 12 high.
    for (int i = 0; i < 3; ++i) {
        const float y = p.y + h * (0.55f + 0.1f * float(i));
        const float* c = i == 0 ? th.accent : i == 1 ? th.accent_deep : th.border;
        dl->AddRectFilled(ImVec2(p.x + inset, y), ImVec2(b.x - inset - float(i) * w * 0.12f, y + h * 0.04f),
                          lng_u32(c), 2.0f);
    }
    // Draw list calls don't move the layout cursor, so this reserves the area; without it the next
    // widget would land on top of the case.
    ImGui::Dummy(ImVec2(w, h));
}

}  // namespace

// Looks up the five panels by id and picks one of three layouts: a single stack for narrow widths,
// two columns with a save panel, or two columns without one. The fill flags are set just before a
// panel is drawn because the draw callbacks take only the model and the theme.
void draw_dashboard(LauncherModel *m, const LauncherTheme &th, float width)
{
    const char *const *ids = m->system_profile ? m->system_profile->dashboard_panels : nullptr;
    const LauncherPanel *game = find_composed(ids, "game", m);
    const LauncherPanel *controller = find_composed(ids, "controller", m);
    const LauncherPanel *save = find_composed(ids, "save", m);
    const LauncherPanel *tpak = find_composed(ids, "tpak", m);
    const LauncherPanel *identity = find_composed(ids, "identity", m);
    const float gap = th.spacing_x;
    // Measured before anything is drawn, since each panel uses up some of the available region.
    // draw_game_panel reads it when it sizes itself by content.
    s_dashboard_height = ImGui::GetContentRegionAvail().y;

    // 819 itself still gives the single stack. The save panel comes last here, after tpak and
    // identity.
    if (width <= 819.0f) {
        g_game_fill_h = false;
        draw_panel(game, m, th);
        if (controller) {
            draw_panel(controller, m, th);
        }
        for (const LauncherPanel *p : {tpak, identity, save})
            if (p) {
                ImGui::Spacing();
                draw_panel(p, m, th);
            }
        return;
    }
    // With a save panel the left column ends where the game panel's content ends instead of
    // running to the bottom.
    if (save) {
        if (game) {
            g_game_fill_h = false;
            lng::begin_child_auto_height("dash_l", 400.0f, false, 200.0f);
            draw_panel(game, m, th);
            lng::end_child_auto_height();
            if (!controller)
                return;
            ImGui::SameLine(0.0f, gap);
        } else if (!controller) {
            return;
        }
        // More than two visible players switches the right column from growing with its content to
        // a fixed height, in which the controller panel gets its own child.
        if (launcher_model_visible_player_count(m) > 2) {
            // Takes the height that is left, but at least 80. The column itself shows no
            // scrollbar; the inner controller child keeps the default flags and can scroll.
            transparent_child_begin("dash_r", ImVec2(0.0f, std::max(80.0f, ImGui::GetContentRegionAvail().y)),
                                    ImGuiWindowFlags_NoScrollbar);
            // Holds back 300 plus one gap for what follows the controllers. With 700 available and
            // a gap of 12 the controllers get 388; with 350 available the result would be 38, so
            // the minimum of 100 applies.
            const float h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
            transparent_child_begin("dash_ctrl", ImVec2(0.0f, h));
            draw_panel(controller, m, th);
            ImGui::EndChild();
            for (const LauncherPanel *p : {tpak, identity})
                if (p) {
                    spacer(gap);
                    draw_panel(p, m, th);
                }
            spacer(gap);
            // Raised only around this one draw and lowered again, so the other layouts don't
            // inherit it on a later frame.
            g_save_fill_h = true;
            draw_panel(save, m, th);
            g_save_fill_h = false;
            ImGui::EndChild();
        } else {
            // Same push and pop as in transparent_child_begin, written out because this child is
            // opened by the auto-height helper.
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
            lng::begin_child_auto_height("dash_r", 0.0f, false, 200.0f);
            ImGui::PopStyleColor();
            draw_panel(controller, m, th);
            for (const LauncherPanel *p : {tpak, identity})
                if (p) {
                    spacer(gap);
                    draw_panel(p, m, th);
                }
            spacer(gap);
            draw_panel(save, m, th);
            lng::end_child_auto_height();
        }
        return;
    }
    if (game) {
        // Without a save panel the game panel may use the whole column, so it fills the height
        // that the child below gives it.
        g_game_fill_h = true;
        // 400 wide; a height of 0 means the rest of the parent window in ImGui.
        transparent_child_begin("dash_l", ImVec2(400.0f, 0.0f));
        draw_panel(game, m, th);
        ImGui::EndChild();
        if (!controller)
            return;
        ImGui::SameLine(0.0f, gap);
    }
    transparent_child_begin("dash_r", ImVec2(0.0f, 0.0f));
    draw_panel(controller, m, th);
    for (const LauncherPanel *p : {tpak, identity})
        if (p) {
            spacer(gap);
            draw_panel(p, m, th);
        }
    ImGui::EndChild();
}

// Draws the centred headline with its picture, then a disc selector if there are several discs,
// then the checklist and finally a netplay warning. The width is the caller's available width and
// is used for centring, the combo, the table and text wrapping.
void draw_verdict_block(LauncherModel *m, const LauncherTheme &th, float width)
{
    const char *text;
    const float *colour;
    const LauncherTexture *picture;
    // Tested before the verdict, so a verdict value left in the model is not shown while no disc
    // is selected. Each branch sets text, colour and picture, which the code below relies on.
    if (!m->rom_selected) {
        text = "No disc selected", colour = th.label, picture = &g_verdict_none;
    } else if (m->disc_verdict == 1) {
        text = "Disc verified", colour = th.ok, picture = &g_verdict_ok;
    } else if (m->disc_verdict == 2) {
        text = "Disc verified (warnings)", colour = th.warn, picture = &g_verdict_warn;
    } else if (m->disc_verdict == 3) {
        text = "Disc verification failed", colour = kVerdictBad, picture = &g_verdict_bad;
    } else {
        text = "Disc not recognized", colour = th.warn, picture = &g_verdict_none;
    }
    text = T(text);
    const float ph = ImGui::GetTextLineHeight() * 1.35f;
    // Keeps the texture's aspect ratio: a 64 by 32 picture at a height of 27 becomes 54 wide. A
    // texture without a size falls back to a square, which also avoids dividing by zero.
    const float pw = picture->width > 0 && picture->height > 0 ? float(picture->width) / float(picture->height) * ph : ph;
    const float line_w = pw + 6.0f + ImGui::CalcTextSize(text).x;
    const float x0 = ImGui::GetCursorPosX();
    // With a width of 300 and a line of 180 the shift is 60. The lower limit of 0 keeps a line
    // wider than the panel from starting left of the margin.
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - line_w) * 0.5f));
    if (picture->id) {
        ImGui::Image(ImTextureID(uintptr_t(picture->id)), ImVec2(pw, ph));
    } else if (m->rom_selected) {
        // Without a texture only verdict 1 gets the positive mark; warnings, failure and an
        // unrecognized disc share the other one.
        state_mark(m->disc_verdict == 1, th);
    } else {
        // Empty space of the picture's size, so the text stays where the centring above placed it.
        ImGui::Dummy(ImVec2(pw, ph));
    }
    ImGui::SameLine(0.0f, 6.0f);
    const float text_y = ImGui::GetCursorPosY();
    // Centres the text on the picture's height: with ph 27 and a text line of 20 it moves down
    // 3.5.
    ImGui::SetCursorPosY(text_y + (ph - ImGui::GetTextLineHeight()) * 0.5f);
    lng_text(colour, text);
    launcher_layout_note("verdict.headline");
    ImGui::Dummy(ImVec2(1.0f, 8.0f));

    if (launcher_model_disc_count(m) > 1) {
        lng_text(th.label, "Disc Selection");
        ImGui::Dummy(ImVec2(1.0f, 4.0f));
        const int sel = launcher_model_disc_selected(m);
        ImGui::SetNextItemWidth(width);
        // A negative selection shows an empty preview instead of asking for a label with an
        // invalid index.
        if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
            for (int i = 0; i < launcher_model_disc_count(m); ++i) {
                char label[64];
                // ImGui hides the text after ## but uses it for the widget's ID, so two discs both
                // labelled "Disc" become Disc##disc0 and Disc##disc1 and stay separate entries.
                std::snprintf(label, sizeof label, "%s##disc%d", launcher_model_disc_label(m, i), i);
                if (ImGui::Selectable(label, i == sel))
                    launcher_model_select_disc(m, i);
                if (i == sel)
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        launcher_layout_note("verdict.disc_selection");
        ImGui::Dummy(ImVec2(1.0f, 10.0f));
    }

    // Measures the translated text so a longer translation widens the key column: a text of 100
    // gives 118, while one of 70 gives the minimum of 96.
    const float key_w = std::max(96.0f, ImGui::CalcTextSize(T("ISO header")).x + 18.0f);
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_None, ImVec2(width, 0.0f))) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        const bool disc = m->rom_selected != 0;
        // Adds one line of label, value and mark. Without a disc the mark cell stays empty, so the
        // ok argument has no effect then.
        auto row = [&](const char *label, const char *value, bool ok) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            lng_text(th.label, label);
            ImGui::TableSetColumnIndex(1);
            lng_text(th.text, value);
            ImGui::TableSetColumnIndex(2);
            if (disc)
                state_mark(ok, th);
        };
        // Disc is tested first, so a serial still held in the model shows as a dash once nothing
        // is selected.
        row("Serial", disc && m->disc_serial[0] ? m->disc_serial : "—", m->disc_serial[0] != 0);
        row("Region", disc && m->disc_region[0] ? m->disc_region : "—", m->disc_region[0] != 0);
        row("ISO header", disc ? (m->disc_identified ? "OK" : "Mismatch") : "—", m->disc_identified != 0);
        // Only for netplay with a disc. A count of at least 1 is printed, a count below 1 with a
        // message gives a dash, and with neither there is no row at all.
        if (m->netplay_available && disc) {
            char tracks[16];
            if (m->disc_netplay_tracks >= 1) {
                std::snprintf(tracks, sizeof tracks, "%d", m->disc_netplay_tracks);
                row("Tracks", tracks, m->netplay_disc_ok != 0);
            } else if (m->disc_message[0]) {
                row("Tracks", "—", m->netplay_disc_ok != 0);
            }
        }
        ImGui::EndTable();
    }
    if (m->netplay_available && m->rom_selected && m->disc_message[0] && !m->netplay_disc_ok) {
        ImGui::Dummy(ImVec2(1.0f, 4.0f));
        // The wrap position is an x coordinate inside the window, not a width, hence the cursor
        // position is added.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        lng_text(th.warn, m->disc_message);
        ImGui::PopTextWrapPos();
    }
}

// Reads the flag at draw time, so the layout code has to set it before this runs.
void panel_game_draw(LauncherModel *m, const LauncherTheme &th) { draw_game_panel(m, th, g_game_fill_h); }

// With fill the panel takes the height of its parent; otherwise it grows with its content. Either
// way the picture is sized first from an estimate of everything below it, then the verdict, file,
// Browse button and optional blocks follow.
void draw_game_panel(LauncherModel *m, const LauncherTheme &th, bool fill)
{
    const bool auto_height = !fill;
    // An auto-height panel shares out the dashboard height measured at the start of
    // draw_dashboard, so that must have run earlier in the frame.
    const float outer_h = fill ? ImGui::GetContentRegionAvail().y : s_dashboard_height;
    const bool visible = auto_height ? lng::begin_child_auto_height("game", 0.0f, true, 300.0f)
                                     : ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), true);
    if (!visible) {
        // ImGui requires EndChild even when BeginChild returned false, so the early return has to
        // close the child too.
        auto_height ? lng::end_child_auto_height() : ImGui::EndChild();
        return;
    }
    const bool disc_profile = m->system_profile && m->system_profile->media_kind == 1;
    const char *noun = T(launcher_model_media_noun(m));
    // The name is tested first because it is printed through %s further down and must not be null
    // there.
    const bool host_bios_missing = m->bios_display_name && launcher_model_bios_missing(m);

    // 2. the picture's height: what is left after the rest of the panel, within 248..368.
    float reserved = disc_profile ? 318.0f : 198.0f;
    if (launcher_model_disc_count(m) > 1)
        reserved += 62.0f;
    if (!launcher_empty(m->battery_save_path))
        reserved += 96.0f;
    if (!launcher_empty(m->password_text_path) || !launcher_empty(m->password_save_path))
        reserved += 96.0f;
    if (host_bios_missing)
        reserved += 110.0f;
    if (m->msu1_prompt)
        reserved += 198.0f;
    const float avail_w = ImGui::GetContentRegionAvail().x;
    // Example: a height of 700, padding of 10 and a single disc with no extras give 700 - 20 - 318
    // = 362. A second disc takes off 62 and leaves 300. Under 248 the picture stops shrinking and
    // the content gets taller than the panel's share.
    const float ph = std::clamp(outer_h - 2.0f * ImGui::GetStyle().WindowPadding.y - reserved, 248.0f, 368.0f);

    // 3. box art, or a placeholder case
    if (g_boxart.id && g_boxart.width > 0 && g_boxart.height > 0) {
        // Fits the art into avail_w by ph. At ph 320 and 376 available, art of 600 by 800 is drawn
        // 240 by 320; art of 800 by 600 would need 427, so it is capped at 376 and its height
        // becomes 282.
        float w = std::min(avail_w, ph * float(g_boxart.width) / float(g_boxart.height));
        float h = ph;
        if (w >= avail_w)
            h = avail_w / float(g_boxart.width) * float(g_boxart.height);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - w) * 0.5f);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddImageRounded(ImTextureID(uintptr_t(g_boxart.id)), p, ImVec2(p.x + w, p.y + h),
                                                    ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + w, p.y + h), lng_u32(th.border), 4.0f, 0, 1.0f);
        // The image and its border went through the draw list, so this claims their space in the
        // layout.
        ImGui::Dummy(ImVec2(w, h));
    } else {
        // Normally 0.72 of the height, so 230 wide at 320. In a narrow panel only the width is
        // reduced.
        const float w = std::min(avail_w, 0.72f * ph);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - w) * 0.5f);
        draw_placeholder_case(th, w, ph);
    }
    launcher_layout_note("game.picture");
    ImGui::Dummy(ImVec2(1.0f, 8.0f));

    // 4. verdict and file
    if (disc_profile) {
        draw_verdict_block(m, th, avail_w);
        ImGui::Dummy(ImVec2(1.0f, 6.0f));
    } else {
        char line[160];
        const bool verified = launcher_model_rom_verified(m);
        // The whole pattern is translated before the noun is filled in, so a translation can move
        // the noun but must keep exactly one %s.
        std::snprintf(line, sizeof line,
                      T(verified ? "%s verified" : m->rom_selected ? "%s not recognized" : "No %s loaded"), noun);
        // The state mark's width is counted as one text line height, plus the gap of 6 used below.
        const float w = ImGui::GetTextLineHeight() + ImGui::CalcTextSize(line).x + 6.0f;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail_w - w) * 0.5f));
        state_mark(verified, th);
        ImGui::SameLine(0.0f, 6.0f);
        lng_text(verified ? th.ok : th.warn, line);
    }
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_None)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        // Disc profiles already show the region in the verdict checklist.
        if (!disc_profile && !launcher_empty(m->region_label)) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            lng_text(th.label, "Region");
            ImGui::TableSetColumnIndex(1);
            lng_text(th.text, m->region_label);
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        lng_text(th.label, "File");
        ImGui::TableSetColumnIndex(1);
        lng_text(th.text, m->rom_display_name);
        launcher_layout_note("game.file");
        ImGui::EndTable();
    }

    // 5. Browse
    const int sel = launcher_model_disc_selected(m);
    const int number = sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
    // The number appears only when there are at least two discs and the selected one has a
    // positive number, for example "Browse For Disc 2". Otherwise the label is just the noun.
    const bool numbered = launcher_model_disc_count(m) >= 2 && number > 0;
    char label[64], title[96];
    if (numbered) {
        std::snprintf(label, sizeof label, "%s %s %d", T("Browse For"), noun, number);
        std::snprintf(title, sizeof title, "%s %s %d", T("Select"), noun, number);
    } else {
        std::snprintf(label, sizeof label, "%s %s", T("Browse For"), noun);
        std::snprintf(title, sizeof title, "%s %s", T("Select"), noun);
    }
    const char *const *patterns;
    int count;
    const char *filter;
    game_patterns(m, &patterns, &count, &filter);
    // A width of -1 stretches the button to the right edge.
    if (ImGui::Button(label, ImVec2(-1.0f, 34.0f)))
        request_rom_picker(m, title, patterns, count, filter, false);
    launcher_layout_note("game.browse");

    // 6. the built-in browser when the desktop picker is missing or failed
    if (!launcher_builtin_picker_forced()) {
        const char *why = nullptr;
        if (g_native_picker_failed)
            why = "The desktop file picker could not run.";
        else if (!launcher_native_file_picker_available())
            why = "No desktop file picker (zenity/kdialog) found.";
        if (why) {
            lng_text(th.label, why, true);
            char builtin[64];
            std::snprintf(builtin, sizeof builtin, "%s%s", label, T(" (built-in)"));
            if (ImGui::Button(builtin, ImVec2(-1.0f, 28.0f))) {
                char plain_title[96];
                // No disc number here, because the callback below passes on just the path, without
                // a disc index.
                std::snprintf(plain_title, sizeof plain_title, "%s %s", T("Select"), noun);
                PickRequest request = rom_pick_request(m, plain_title, patterns, count, filter, false);
                // Replaces the request's callback. A null path leaves the model unchanged. The
                // lambda holds m as a plain pointer and can run after this function returns, so
                // the model must outlive the request.
                request.on_pick = [m](const char *path) {
                    if (path)
                        launcher_model_set_rom(m, path);
                };
                open_builtin_picker(m, std::move(request));
            }
            launcher_layout_note("game.browse_builtin");
        }
    }

    // 7. the host's own BIOS missing
    if (host_bios_missing) {
        ImGui::Dummy(ImVec2(1.0f, 8.0f));
        char line[160];
        std::snprintf(line, sizeof line, "%s %s", m->bios_display_name, T("required"));
        lng_text(th.warn, line, true);
        if (m->bios_message[0])
            lng_text(th.label, m->bios_message, true);
        lng_text(th.label, "Select it in Settings > System.", true);
    }
    if (m->job_error[0])
        lng_text(th.warn, m->job_error, true);

    // 9. cartridge-only parts
    if (m->msu1_prompt) {
        // The fixed height of 190 fits in the 198 reserved above. EndChild stands outside the if
        // because it has to run whatever BeginChild returns.
        if (ImGui::BeginChild("msu1_patch_block", ImVec2(0.0f, 190.0f), true)) {
            lng_text(th.warn, "MSU-1 patch available");
            lng_text(th.label,
                     launcher_empty(m->msu1_text) ? "An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                                                    "(the original is never modified)?"
                                                  : m->msu1_text,
                     true);
            if (ImGui::Button(T("Patch ROM"), ImVec2(-1.0f, 32.0f)))
                launcher_model_apply_msu1_patch(m);
            if (ImGui::Button(T("Skip (Play Unpatched)"), ImVec2(-1.0f, 32.0f)))
                launcher_model_skip_msu1_patch(m);
        }
        ImGui::EndChild();
    }
    // One row serves all three paths, so any of them brings it up, under a single separator.
    if (!launcher_empty(m->battery_save_path) || !launcher_empty(m->password_text_path) ||
        !launcher_empty(m->password_save_path)) {
        ImGui::PushStyleColor(ImGuiCol_Separator, lng_col(th.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        draw_save_row(m, th);
    }
    // Must match the begin call chosen at the top: each kind of child has its own end function.
    auto_height ? lng::end_child_auto_height() : ImGui::EndChild();
}
