// launcher/launcher_settings.cpp — the Settings view: the profile's settings panels in one or two columns,
// and the display, audio and system panels. Every row reads the model and writes it back through the
// launcher_model_* operations; the page keeps nothing but this frame's column choice.
#include "launcher/launcher_api.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_ui_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Lays out the Settings view and draws its panels' rows. draw_settings measures the width, sets
// this flag and places the video and audio panels, then stacks the other listed panels under
// audio. Rows show a value taken from the model, and a click calls a launcher_model_* operation,
// so no copy of a setting lives here. panel_video_draw and panel_audio_draw read the flag to pick
// a box that matches the column around them; it therefore has to be set before they run.
// video_extras and audio_extras are the tests both sides share.
bool g_settings_two_col = false;

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Exact, case-sensitive match; a missing profile or id matches nothing.
bool is_profile(const LauncherModel *m, const char *id)
{
    return m->system_profile && m->system_profile->id && !std::strcmp(m->system_profile->id, id);
}

// value is the number kept in the settings, label the untranslated text; choice_combo translates
// it when drawing.
struct Choice {
    int value;
    const char *label;
};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The menu order is not the numeric order, so entries are found by value and not by position: the
// first line, Off, stands for 2.
constexpr Choice kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

template <size_t N>
const char *choice_label(const Choice (&choices)[N], int value)
{
    for (const Choice &c : choices)
        if (c.value == value)
            return c.label;
    // A value outside the table gives an empty preview, and the combo still opens to choose a
    // listed one.
    return "";
}

// A 150-wide combo over a choice table; the picked value, or `current` when nothing was picked.
template <size_t N>
int choice_combo(const char *id, const Choice (&choices)[N], int current, const char *preview)
{
    // Starts at current, so a closed or untouched combo returns what came in and the caller can
    // hand the result on without a test.
    int value = current;
    ImGui::SetNextItemWidth(150.0f);
    if (ImGui::BeginCombo(id, tr(preview))) {
        for (const Choice &c : choices)
            if (ImGui::Selectable(tr(c.label), c.value == current))
                value = c.value;
        // EndCombo belongs to an open popup and must not run when BeginCombo returned false.
        ImGui::EndCombo();
    }
    return value;
}

void tooltip_lines(std::initializer_list<const char *> lines)
{
    // Refers to the item submitted last, so a call has to follow its widget directly. The flag
    // lets greyed-out rows explain themselves too.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    ImGui::BeginTooltip();
    for (const char *line : lines)
        ImGui::TextUnformatted(tr(line));
    ImGui::EndTooltip();
}

// A button whose face is the current value; the click result goes back to the caller, which steps
// the model on.
bool value_button(const char *label, const char *caption, const LauncherTheme &th, const char *id)
{
    row_label_right(tr(label), th, 150.0f);
    char text[160];
    // ImGui hides what follows "##" but uses it for the id. A caption "2x" with id "supersampling"
    // shows "2x" and stays distinct from another row that also shows "2x".
    std::snprintf(text, sizeof text, "%s##%s", caption, id);
    const bool clicked = ImGui::Button(text, ImVec2(150.0f, 30.0f));
    launcher_layout_note("settings", id);
    return clicked;
}

bool check_row(const char *label, const char *id, bool on, const LauncherTheme &th)
{
    row_label_right(tr(label), th, ImGui::GetFrameHeight());
    // The checkbox flips this throwaway copy. True means it was clicked, and the caller must then
    // toggle the model, or the tick returns to its old state.
    bool value = on;
    return ImGui::Checkbox(id, &value);
}

// True when the display panel may outgrow the 240-high box. Everything full_display_form tests is
// tested here as well; a row added there must be added here, or the long form could be clipped in
// a fixed column.
bool video_extras(const LauncherModel *m)
{
    return m->window_size_offered || launcher_model_renderer_offered(m) || m->resolution_offered ||
           m->antialiasing_offered || m->texture_filter_offered || m->screen_model_offered || m->scanlines_offered ||
           m->fmv_filter_offered || m->frame_interpolation_offered || m->skip_fmv_offered || m->perspective_offered ||
           m->rewind_offered || m->shaders_offered || m->scaling_filter_offered || m->affine_smoothing_offered ||
           m->frame_blend_offered || m->vsync_offered || m->run_ahead_offered || m->integer_scale_offered ||
           m->hd_textures_offered || (m->aspect_labels && m->aspect_count > 0) || m->display_aspect_offered ||
           m->display_layout_count > 0;
}

bool audio_extras(const LauncherModel *m)
{
    return m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0;
}

// A column's child: the 240-high box of a panel without extras in two columns, else as tall as its content.
void begin_column(const char *id, float width, bool fixed)
{
    // Popped in end_column, so the two calls must be paired and given the same value of fixed.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (fixed)
        ImGui::BeginChild(id, ImVec2(width, 240.0f), false);
    else
        lng::begin_child_auto_height(id, width, false);
}

// draw_settings reads the last item's rectangle straight after this call to find the column's
// bottom, so no item may be submitted in between.
void end_column(bool fixed)
{
    if (fixed)
        ImGui::EndChild();
    else
        lng::end_child_auto_height();
    ImGui::PopStyleColor();
}

// The panel's own bordered box: as tall as its content, or filling its 240-high column.
void begin_panel_box(const char *id, bool auto_height)
{
    // The flag must reach end_panel_box unchanged, since the growing child and the plain one are
    // closed by different calls.
    if (auto_height)
        lng::begin_child_auto_height(id, ImGui::GetContentRegionAvail().x, true);
    else
        ImGui::BeginChild(id, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_panel_box(bool auto_height)
{
    if (auto_height)
        lng::end_child_auto_height();
    else
        ImGui::EndChild();
}

}  // namespace

// ---- shared rows ----

void row_fullscreen(LauncherModel *m, const LauncherTheme &th)
{
    row_label_right(tr("Fullscreen"), th, 150.0f);
    const int mode = m->settings.fullscreen;
    // Runs on each frame, picked or not; without a pick it hands the model the mode it already
    // has.
    launcher_model_set_fullscreen(m, choice_combo("##fullscreen", kFullscreenChoices, mode,
                                                  choice_label(kFullscreenChoices, mode)));
}

void row_window_scale(LauncherModel *m, const LauncherTheme &th)
{
    row_label_right(tr("Window scale"), th, 150.0f);
    // A stored scale below 1 is shown as "1x", and 1 is also what goes back to the model when
    // nothing is picked.
    const int scale = std::max(m->settings.window_scale, 1);
    launcher_model_set_scale(m, choice_combo("##window_scale", kScaleChoices, scale, choice_label(kScaleChoices, scale)));
}

void row_run_ahead(LauncherModel *m, const LauncherTheme &th)
{
    row_label_right(tr("Run-ahead"), th, 150.0f);
    const int frames = m->settings.run_ahead;
    const int picked = choice_combo("##run_ahead", kRunAheadChoices, frames, choice_label(kRunAheadChoices, frames));
    // Stands between the combo and the setter call so that the hover test still refers to the
    // combo.
    tooltip_lines({"Emulate ahead and show a frame from the future, so",
                   "the game's own input lag is hidden. Each frame of depth",
                   "costs one extra emulated frame -- start at 1.", "",
                   "Local only: the runtime turns it off during netplay,", "where a peer's input cannot be predicted."});
    launcher_model_set_run_ahead(m, picked);
}

void draw_aspect_row(LauncherModel *m, const LauncherTheme &th)
{
    // Either a list of aspect labels or the display-aspect offer is enough; with neither, or with
    // a null model, the row is left out.
    if (!m || !((m->aspect_labels && m->aspect_count > 0) || m->display_aspect_offered))
        return;
    const char *label = m->aspect_row_label && m->aspect_row_label[0] ? m->aspect_row_label : "Aspect ratio";
    const char *tag = tr("EXPERIMENTAL");
    // The row's right-hand part is the 180-wide button plus, for an experimental aspect, the tag
    // and its gap of 8. A tag 90 wide gives 180 + 98 = 278.
    const float width = 180.0f + (m->aspect_experimental ? ImGui::CalcTextSize(tag).x + 8.0f : 0.0f);
    row_label_right(tr(label), th, width);
    // The button's text is the current aspect and changes with each click; the pushed name keeps
    // its id apart from other buttons with the same text.
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180.0f, 30.0f)))
        launcher_model_cycle_aspect(m);
    if (m->aspect_experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        // The tag passes through "%s", so a translation containing a percent sign is printed as it
        // is.
        ImGui::TextColored(lng_col(th.warn), "%s", tag);
    }
    if (m->aspect_row_tooltip && m->aspect_row_tooltip[0] && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", m->aspect_row_tooltip);
    ImGui::PopID();
}

bool avail_system(LauncherModel *m) { return launcher_model_bios_applies(m); }

// ---- the page ----

void draw_settings(LauncherModel *m, const LauncherTheme &th)
{
    const float W = ImGui::GetContentRegionAvail().x;
    const float g = th.spacing_x;
    const float half = (W - g) * 0.5f;
    // The narrowest useful column: a long label, a 150-wide control and three gaps. With a label
    // of 200 and a gap of 12 that is 386, so a page 800 wide (half = 394) gets two columns and one
    // 780 wide (half = 384) gets one. Measuring the translated label makes the limit follow the
    // language and font.
    const float min_col = ImGui::CalcTextSize(tr("Affine background smoothing")).x + 150.0f + 3.0f * g;
    g_settings_two_col = half >= min_col;
    const float C = g_settings_two_col ? half : W;
    // Null without a profile; the loop below tests for that before it reads an entry.
    const char *const *ids = m->system_profile ? m->system_profile->settings_panels : nullptr;
    const LauncherPanel *video = find_composed(ids, "video", m);
    const LauncherPanel *audio = find_composed(ids, "audio", m);
    const LauncherPanel *hotkeys = find_composed(ids, "hotkeys", m);
    const bool psx = is_profile(m, "psx");
    const ImVec2 O = ImGui::GetCursorScreenPos();
    // L and B carry the bottom edges of the left and right columns. Both start at the top, so an
    // absent panel takes no height.
    float L = O.y;
    if (video) {
        // The exact opposite of auto_height in panel_video_draw. If the two tests differed, a
        // growing box could sit in a fixed column or a filling box in a growing one.
        const bool fixed = g_settings_two_col && !video_extras(m);
        begin_column("set_l", C, fixed);
        video->draw(m, th);
        end_column(fixed);
        L = ImGui::GetItemRectMax().y;
    }
    // R is where the audio column starts; the panels stacked below reuse its x.
    ImVec2 R = O;
    float B = O.y;
    if (audio) {
        // Beside video in two columns, one gap below it in a single column, and at the page origin
        // when there is no video panel.
        if (g_settings_two_col && video)
            ImGui::SameLine(0.0f, g);
        else if (video)
            ImGui::SetCursorScreenPos(ImVec2(O.x, L + g));
        R = ImGui::GetCursorScreenPos();
        const bool fixed = g_settings_two_col && !audio_extras(m);
        begin_column("set_r", C, fixed);
        audio->draw(m, th);
        end_column(fixed);
        B = ImGui::GetItemRectMax().y;
    }
    bool added = false, hotkeys_drawn = false;
    // The id list ends with a null pointer.
    for (int i = 0; ids && ids[i]; ++i) {
        const char *id = ids[i];
        // Video and audio are already placed, so their entries are passed over along with empty
        // ids.
        if (!id[0] || !std::strcmp(id, "video") || !std::strcmp(id, "audio"))
            continue;
        const bool is_hotkeys = !std::strcmp(id, "hotkeys");
        // In the loop, hotkeys join the column for the "psx" profile; for other profiles they wait
        // for the full-width draw at the end.
        if (is_hotkeys && !psx)
            continue;
        const LauncherPanel *panel = find_composed(ids, id, m);
        // Besides hotkeys, panels with slot 1 belong on this page; an id for which find_composed
        // returns null is skipped.
        if (!panel || (panel->slot != 1 && !is_hotkeys))
            continue;
        if (audio) {
            // Placed absolutely, because after a child ImGui's cursor returns to the left edge of
            // the page and not to this column. B then moves to the new panel's bottom, so the next
            // one stacks below it.
            ImGui::SetCursorScreenPos(ImVec2(R.x, B + g));
            char child[48];
            // The panel's id makes the child's name unique, as in "set_r_hotkeys".
            std::snprintf(child, sizeof child, "set_r_%s", id);
            begin_column(child, C, false);
            panel->draw(m, th);
            end_column(false);
            B = ImGui::GetItemRectMax().y;
        } else {
            // Without an audio panel there is no right column to continue, so the panel follows
            // the normal layout.
            panel->draw(m, th);
        }
        added = true;
        hotkeys_drawn = hotkeys_drawn || is_hotkeys;
    }
    // Continues below the taller column: with L = 600, B = 480 and a gap of 12 the next item
    // starts at 612. Without this it could land beside or over the left column.
    if (added && audio)
        ImGui::SetCursorScreenPos(ImVec2(O.x, std::max(L, B) + g));
    // hotkeys_drawn keeps the panel from being drawn a second time when the loop has already
    // stacked it.
    if (hotkeys && !hotkeys_drawn)
        hotkeys->draw(m, th);
}

// ---- the display panel ----

namespace {

// Used by both display forms. It has to stay a namespace-scope constant: the list merely refers to
// its array, which lives as long as this object.
constexpr std::initializer_list<const char *> kFrameBlendTip = {
    "Average each frame with the previous one.", "Steadies alternate-frame flicker transparency",
    "(thrusters, explosions) as a CRT would; costs a", "little motion ghosting."};

// Draws the long form row by row, each behind its own offer flag. Some rows stand in for one
// another: window size or window scale, internal resolution or supersampling, and one of three
// filter rows. Changes are written at once, so a later row in the same frame already reads the new
// setting.
void draw_full_display(LauncherModel *m, const LauncherTheme &th)
{
    if (m->window_size_offered) {
        if (value_button("Window size", launcher_model_window_size_label(m), th, "window_size"))
            launcher_model_cycle_window_size(m);
    } else {
        row_window_scale(m, th);
    }
    // The && does two jobs: the checkbox is drawn only when the option is offered, and the toggle
    // runs only when it was clicked. Swapping the operands would draw the row for every host.
    if (m->integer_scale_offered && check_row("Integer scaling", "##intscale", m->settings.integer_scale, th))
        launcher_model_toggle_integer_scale(m);
    if (launcher_model_renderer_offered(m)) {
        row_label_right(tr("Renderer"), th, 150.0f);
        ImGui::SetNextItemWidth(150.0f);
        if (ImGui::BeginCombo("##renderer", launcher_model_renderer_label(m))) {
            for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
                const char *label = launcher_model_renderer_label_at(m, i);
                // Entries without a label are hidden, yet i remains the model's index. If entry 1
                // of three is blank, picking the second visible line still selects renderer 2.
                if (label && label[0] && ImGui::Selectable(label, i == m->settings.renderer_index))
                    launcher_model_set_renderer(m, i);
            }
            ImGui::EndCombo();
        }
        // The 150-wide combo may cut a long renderer name; hovering shows it whole.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", launcher_model_renderer_label(m));
        const char *note = launcher_model_renderer_note(m);
        if (note && note[0])
            lng_text(th.label, note);
    }
    // The list of render heights takes precedence; the supersampling button appears only when the
    // list is not offered.
    if (launcher_model_internal_resolution_offered(m)) {
        row_label_right(tr("Internal resolution"), th, 150.0f);
        ImGui::SetNextItemWidth(150.0f);
        if (ImGui::BeginCombo("##internal_resolution", launcher_model_internal_resolution_label(m))) {
            for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i) {
                const char *label = launcher_model_internal_resolution_label_at(m, i);
                // Blank labels are skipped without renumbering, as in the renderer list.
                if (label && label[0] &&
                    ImGui::Selectable(label, i == launcher_model_internal_resolution_index(m)))
                    launcher_model_set_internal_resolution(m, i);
            }
            ImGui::EndCombo();
        }
        tooltip_lines({"Renders the game at this height, not an upscale.", "Cost grows with the square of the scale.",
                       "Match display uses your monitor's full resolution.", "Applies when the game starts.",
                       "Netplay: your view only; other players are unaffected."});
        const char *note = launcher_model_internal_resolution_note(m);
        if (note && note[0])
            lng_text(th.label, note, true);
    } else if (m->resolution_offered) {
        if (value_button("Supersampling", launcher_model_supersampling_label(m), th, "supersampling"))
            launcher_model_cycle_supersampling(m);
        tooltip_lines({"Internal-resolution SSAA.", "Offline: full software/GL supersampling.",
                       "Netplay (OpenGL): present quality via GPU FBO;",
                       "CPU VRAM authority stays at 1x for snaps/digests."});
    }
    row_fullscreen(m, th);
    if (m->display_layout_count > 0) {
        row_label_right(tr("Screen layout"), th, 180.0f);
        ImGui::PushID("screen_layout");
        if (ImGui::Button(launcher_model_display_layout_label(m), ImVec2(180.0f, 30.0f)))
            launcher_model_cycle_display_layout(m);
        ImGui::PopID();
    }
    draw_aspect_row(m, th);
    // One filter row at most: the scaling filter, else the texture filter, else the plain linear
    // checkbox. In the last branch the condition itself draws the checkbox, and the body runs only
    // on a click.
    if (m->scaling_filter_offered) {
        if (value_button("Scaling filter", launcher_model_scaling_filter_label(m), th, "scaling_filter"))
            launcher_model_cycle_scaling_filter(m);
    } else if (m->texture_filter_offered) {
        if (value_button("Texture filtering", launcher_model_texture_filter_label(m), th, "texture_filter"))
            launcher_model_toggle_texture_filter(m);
    } else if (check_row("Linear filtering", "##filter", m->settings.linear_filtering, th)) {
        launcher_model_toggle_filter(m);
    }
    if (m->frame_blend_offered) {
        if (check_row("Frame blending", "##frame_blend", m->settings.frame_blend, th))
            launcher_model_toggle_frame_blend(m);
        // Outside the click test, so the tip appears on hover and not just in the frame of a
        // click.
        tooltip_lines(kFrameBlendTip);
    }
    if (m->antialiasing_offered && value_button("Antialiasing", launcher_model_aa_label(m), th, "antialiasing"))
        launcher_model_cycle_aa(m);
    if (m->fmv_filter_offered) {
        // The choice is live when antialiasing is on, or when the host does not offer antialiasing
        // at all. Offered but set to 0, it is replaced by a greyed "Nearest" button that shows
        // what is in effect; the stored FMV filter is not touched.
        if (!m->antialiasing_offered || m->settings.anti_aliasing != 0) {
            if (value_button("FMV filtering", launcher_model_fmv_filter_label(m), th, "fmv_filter"))
                launcher_model_cycle_fmv_filter(m);
        } else {
            row_label_right(tr("FMV filtering"), th, 150.0f);
            ImGui::BeginDisabled();
            ImGui::Button(tr("Nearest"), ImVec2(150.0f, 30.0f));
            ImGui::EndDisabled();
            // A disabled item does not report hovering without this flag, and the tooltip is what
            // gives the reason.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", tr("Antialiasing is off, so video is presented with hard pixels."));
        }
    }
    if (m->affine_smoothing_offered &&
        check_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter, th))
        launcher_model_toggle_affine_filter(m);
    draw_shader_row(m, th);
    if (m->perspective_offered) {
        if (check_row("Perspective textures", "##persptex", m->settings.perspective_texturing, th))
            launcher_model_toggle_perspective_texturing(m);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(tr("Interpolates textures with perspective, which stops large floors and walls "
                                      "from warping as the camera moves."));
            ImGui::TextUnformatted("");
            ImGui::TextUnformatted(tr("Applied only to polygons the runtime can prove came from the 3D pipeline, so "
                                      "2D art and menus are left alone."));
            ImGui::EndTooltip();
        }
    }
    if (m->screen_model_offered) {
        row_label_right(tr("Screen model"), th, 220.0f);
        if (ImGui::Button(launcher_model_screen_kind_label(m), ImVec2(220.0f, 30.0f)))
            launcher_model_cycle_screen_kind(m);
    }
    if (m->scanlines_offered) {
        row_label(tr("Scanlines"), th);
        bool on = m->settings.scanlines;
        if (ImGui::Checkbox("##scanlines", &on))
            launcher_model_toggle_scanlines(m);
        tooltip_lines({"Darkens the gaps between display lines for a CRT look.",
                       "Applied at the console's own scanline pitch; cleanest when the",
                       "window is at least twice the console's line count tall."});
        // Tests the model's setting and not the local on, after any toggle above, so the strength
        // row follows what the model accepted.
        if (m->settings.scanlines) {
            row_label_right(tr("Scanline strength"), th, 150.0f);
            ImGui::PushID("scanline_strength");
            int pct = launcher_model_scanline_strength_pct(m);
            ImGui::SetNextItemWidth(150.0f);
            // The slider works on a local percentage, and the setter runs only in frames where the
            // value changed.
            if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
                launcher_model_set_scanline_strength_pct(m, pct);
            ImGui::PopID();
        }
    }
    // Renderer index 0 gets no interpolation rows, whatever the stored setting says.
    if (m->frame_interpolation_offered && m->settings.renderer_index != 0) {
        if (check_row("Frame interpolation", "##fi", m->settings.frame_interpolation, th))
            launcher_model_toggle_frame_interp(m);
        // The target rate is shown while interpolation is on; the first test stops the button from
        // being drawn otherwise.
        if (m->settings.frame_interpolation &&
            value_button("Presentation target", launcher_model_interp_fps_label(m), th, "interp_fps"))
            launcher_model_cycle_interp_fps(m);
    }
    if (m->vsync_offered) {
        row_label_right(tr("VSync"), th, 150.0f);
        const int mode = m->settings.vsync;
        // The closed combo shows the model's own label, while the open list comes from kVsync.
        const int picked = choice_combo("##vsync_mode", kVsync, mode, launcher_model_vsync_label(m));
        tooltip_lines({"On: the swap waits for the panel \u2014 no tearing.",
                       "Off: swap immediately \u2014 lowest display latency, may tear.",
                       "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.", "",
                       "The runtime still paces frames to the console's own rate either way, so Off does not run the "
                       "game fast."});
        // The setter is called on a real change only, so picking the current mode again does
        // nothing.
        if (picked != mode)
            launcher_model_set_vsync(m, picked);
    }
    if (m->skip_fmv_offered && check_row("Skip FMVs", "##skipfmv", m->settings.skip_fmv, th))
        launcher_model_toggle_skip_fmv(m);
    if (m->rewind_offered) {
        if (check_row("Rewind", "##rewind_enabled", m->settings.rewind_enabled, th))
            launcher_model_toggle_rewind_enabled(m);
        tooltip_lines({"Rewind the last few seconds of play (F8, or Select+R3).",
                       "Off by default: it keeps whole-machine snapshots in memory,",
                       "which costs hundreds of MB and a capture every few frames.",
                       "Turning it off frees that immediately."});
        // The buffer and interval rows stay visible but greyed while rewind is off. Their tooltips
        // still work, since tooltip_lines accepts disabled items, and EndDisabled closes the block
        // after both rows.
        ImGui::BeginDisabled(!m->settings.rewind_enabled);
        if (value_button("Rewind buffer", launcher_model_rewind_depth_label(m), th, "rewind_depth"))
            launcher_model_cycle_rewind_depth(m);
        tooltip_lines({"How many local rewind snapshots to keep (50 / 100 / 150 / 200).",
                       "Each one is a few MB of machine state.", "Takes effect on the next launch."});
        if (value_button("Rewind interval", launcher_model_rewind_interval_label(m), th, "rewind_interval"))
            launcher_model_cycle_rewind_interval(m);
        tooltip_lines({"Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).",
                       "FMV still densifies toward 4 when this is sparser.", "Takes effect on the next launch."});
        ImGui::EndDisabled();
    }
    if (m->run_ahead_offered)
        row_run_ahead(m, th);
    if (m->hd_textures_offered) {
        bool on = m->settings.hd_pack_enabled;
        if (ImGui::Checkbox(tr("HD textures"), &on))
            launcher_model_toggle_hdpack(m);
        ImGui::SameLine(0.0f, 14.0f);
        const char *dir = m->settings.hd_pack_dir;
        const size_t n = std::strlen(dir);
        const char *name = dir;
        // Finds the last separator that has something after it, so a trailing one is ignored:
        // "packs/hd/" gives "hd/" and "packs/hd" gives "hd". Without a separator the whole text is
        // the name.
        for (size_t i = 0; i + 1 < n; ++i)
            if (dir[i] == '/' || dir[i] == '\\')
                name = dir + i + 1;
        char shown[512];
        elide_left(n ? name : tr("(none selected)"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        lng_text(th.label, shown);
        // The row has just the last folder, so the full path is offered on hover, and only when
        // one is set.
        if (n && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", dir);
    }
}

// The short form, for hosts with none of the full form's rows.
void draw_compact_display(LauncherModel *m, const LauncherTheme &th)
{
    row_window_scale(m, th);
    row_fullscreen(m, th);
    if (m->display_layout_count > 0) {
        row_label_right(tr("Screen layout"), th, 180.0f);
        ImGui::PushID("screen_layout");
        if (ImGui::Button(launcher_model_display_layout_label(m), ImVec2(180.0f, 30.0f)))
            launcher_model_cycle_display_layout(m);
        ImGui::PopID();
    }
    draw_aspect_row(m, th);
    if (m->integer_scale_offered && check_row("Integer scaling", "##intscale", m->settings.integer_scale, th))
        launcher_model_toggle_integer_scale(m);
    if (m->scaling_filter_offered) {
        if (value_button("Scaling filter", launcher_model_scaling_filter_label(m), th, "scaling_filter"))
            launcher_model_cycle_scaling_filter(m);
    } else if (check_row("Linear filtering", "##filter", m->settings.linear_filtering, th)) {
        launcher_model_toggle_filter(m);
    }
    if (m->affine_smoothing_offered &&
        check_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter, th))
        launcher_model_toggle_affine_filter(m);
    if (m->frame_blend_offered) {
        if (check_row("Frame blending", "##frame_blend", m->settings.frame_blend, th))
            launcher_model_toggle_frame_blend(m);
        tooltip_lines(kFrameBlendTip);
    }
    if (m->run_ahead_offered)
        row_run_ahead(m, th);
    if (m->vsync_offered) {
        // Any mode but 2 counts as on, so both On (1) and Adaptive (3) show a tick. Which mode a
        // click leads to is up to the model's toggle.
        if (check_row("VSync", "##vsync", m->settings.vsync != 2, th))
            launcher_model_toggle_vsync(m);
        tooltip_lines({"On: the swap waits for the panel \u2014 no tearing.",
                       "Off: swap immediately \u2014 lowest display latency, may tear.", "",
                       "The runtime still paces frames to the console's own rate either way, so Off does not run the "
                       "game fast."});
    }
    draw_shader_row(m, th);
    if (m->hd_textures_offered) {
        bool on = m->settings.hd_pack_enabled;
        if (ImGui::Checkbox(tr("HD texture pack"), &on))
            launcher_model_toggle_hdpack(m);
        ImGui::SameLine(0.0f, 14.0f);
        const char *dir = m->settings.hd_pack_dir;
        char shown[512];
        // Reserves 78 for the Browse button and a gap, but gives the path at least 50 pixels in a
        // narrow panel.
        elide_left(dir[0] ? dir : tr("(not set)"),
                   std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th.gap_small), shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        lng_text(th.label, shown);
        ImGui::SameLine();
        // Right-aligns the 78-wide button unless the text already reaches further; then it follows
        // the text.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78.0f));
        if (ImGui::Button(tr("Browse"), ImVec2(78.0f, 30.0f)))
            ui_pick_folder(m, tr("Select HD pack folder (contains hires.txt)"), [m](const char *path) {
                // A null path from the folder picker keeps the current folder.
                if (path)
                    launcher_model_set_hdpack_dir(m, path);
            });
    }
}

// The full form's rows are offered (else the short form is drawn).
bool full_display_form(const LauncherModel *m)
{
    // Rows found in both forms, such as VSync, run-ahead or frame blending, are left out on
    // purpose of this test: alone they do not call for the long form.
    return m->window_size_offered || launcher_model_renderer_offered(m) || m->resolution_offered ||
           m->antialiasing_offered || m->texture_filter_offered || m->screen_model_offered || m->scanlines_offered ||
           m->fmv_filter_offered || m->frame_interpolation_offered || m->skip_fmv_offered || m->perspective_offered ||
           m->rewind_offered;
}

}  // namespace

void draw_display_controls(LauncherModel *m, const LauncherTheme &th)
{
    eyebrow_tracked("DISPLAY");
    if (full_display_form(m))
        draw_full_display(m, th);
    else
        draw_compact_display(m, th);
}

void panel_video_draw(LauncherModel *m, const LauncherTheme &th)
{
    // The box grows when there are extra rows or a single column; only a plain panel in two
    // columns fills the fixed 240-high child. This mirrors fixed in draw_settings.
    const bool auto_height = video_extras(m) || !g_settings_two_col;
    begin_panel_box("disp", auto_height);
    draw_display_controls(m, th);
    end_panel_box(auto_height);
}

// ---- the audio and system panels ----

void draw_audio_controls(LauncherModel *m, const LauncherTheme &th)
{
    eyebrow_tracked("AUDIO");
    // Without a profile the row is shown; a profile has to ask for it to be hidden.
    if (!(m->system_profile && m->system_profile->hide_sample_rate) &&
        value_button("Sample rate", launcher_model_freq_label(m), th, "freq"))
        launcher_model_cycle_freq(m);
    row_label_right(tr("Volume"), th, 150.0f);
    // Gives the bare "-" and "+" buttons ids of their own within the panel.
    ImGui::PushID("vol");
    // The click is remembered and applied after the row is complete, so the number drawn in this
    // frame is still the old one.
    const bool minus = ImGui::Button("-", ImVec2(32.0f, 30.0f));
    ImGui::SameLine(0.0f, 6.0f);
    char volume[16];
    std::snprintf(volume, sizeof volume, "%d%s", m->settings.volume, "%");
    const ImVec2 at = ImGui::GetCursorPos();
    const float text_w = ImGui::CalcTextSize(volume).x;
    // Centres the number in a 74-wide space: a text 30 wide moves right by 22. The whole control
    // is 32 + 6 + 74 + 6 + 32 = 150, the width given to row_label_right.
    ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (74.0f - text_w) * 0.5f), at.y));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(volume);
    ImGui::SameLine(0.0f, 0.0f);
    // A fixed position measured from the start of the number, so "+" does not shift when the
    // volume goes from "95%" to "100%".
    ImGui::SetCursorPosX(at.x + 74.0f + 6.0f);
    const bool plus = ImGui::Button("+", ImVec2(32.0f, 30.0f));
    ImGui::PopID();
    // One step of 5 per click, at most one direction per frame.
    if (plus)
        launcher_model_volume_delta(m, 5);
    else if (minus)
        launcher_model_volume_delta(m, -5);
    if (m->audio_devices && m->audio_device_count > 0) {
        row_label(tr("Output device"), th);
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
            // An empty stored name means the system default, and choosing this entry passes null
            // to the setter.
            if (ImGui::Selectable(tr("(system default)"), !m->settings.audio_device[0]))
                launcher_model_set_audio_device(m, nullptr);
            for (int i = 0; i < m->audio_device_count; ++i) {
                const char *name = m->audio_devices[i];
                // Devices are matched by name and not by position, so the mark stays right if the
                // list changes order. If the stored device is not in the list, no line is marked.
                if (name && name[0] && ImGui::Selectable(name, !std::strcmp(name, m->settings.audio_device)))
                    launcher_model_set_audio_device(m, name);
            }
            ImGui::EndCombo();
        }
    }
    if (m->spu_hq_offered && check_row("High-quality SPU", "##spuhq", m->settings.spu_high_quality, th))
        launcher_model_toggle_spu_hq(m);
    if (m->msu1_offered) {
        bool on = m->settings.msu1_enabled;
        if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on))
            launcher_model_toggle_msu1(m);
        launcher_layout_note("msu1:enable");
        // The "(?)" mark appears only when the host supplies a help text.
        if (m->msu1_text && m->msu1_text[0]) {
            ImGui::SameLine(0.0f, 6.0f);
            lng_text(th.accent, "(?)");
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                // Wraps the help 360 pixels from the tooltip's cursor; without a wrap position a
                // long text would run on one line.
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360.0f);
                ImGui::TextUnformatted(m->msu1_text);
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
            launcher_layout_note("msu1:help");
        }
        ImGui::SameLine(0.0f, 14.0f);
        char shown[512];
        const char *dir = m->settings.msu1_dir;
        elide_left(dir[0] ? dir : tr("(not set)"),
                   std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th.gap_small), shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        lng_text(th.label, shown);
        launcher_layout_note("msu1:folder");
        ImGui::SameLine();
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78.0f));
        // Separates this Browse button's id from others with the same label.
        ImGui::PushID("msu1");
        if (ImGui::Button(tr("Browse"), ImVec2(78.0f, 30.0f)))
            ui_pick_folder(m, tr("Select MSU-1 music folder"), [m](const char *path) {
                if (path)
                    launcher_model_set_msu1_dir(m, path);
            });
        ImGui::PopID();
        launcher_layout_note("msu1:browse");
    }
    // A single language is enough for the section to appear, and it then counts in audio_extras
    // too, so the box grows to hold it.
    if (m->language_count >= 1) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        eyebrow_tracked("LOCALIZATION");
        if (value_button("Language", launcher_model_language_label(m), th, "language"))
            launcher_model_cycle_language(m);
    }
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme &th)
{
    // The counterpart of fixed for the audio column in draw_settings; both must use audio_extras
    // with the same column flag.
    const bool auto_height = audio_extras(m) || !g_settings_two_col;
    begin_panel_box("audio", auto_height);
    draw_audio_controls(m, th);
    end_panel_box(auto_height);
}

namespace {

// The host names the BIOS it needs: where it is, the picker, the host's verdict and Clear.
void draw_host_bios(LauncherModel *m, const LauncherTheme &th)
{
    const char *label = m->bios_display_name;
    const bool has_path = m->settings.bios_path[0] != 0;
    row_label(tr("BIOS"), th);
    // Keeps 120 for the select button and one gap, and never less than 50 for the path.
    const float text_w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 120.0f - th.gap_small);
    ImGui::AlignTextToFramePadding();
    if (has_path) {
        char shown[512];
        elide_left(m->settings.bios_path, text_w, shown, sizeof shown);
        ImGui::TextColored(lng_col(th.text), "%s", shown);
    } else {
        // No path with bios_ok set means the host found a BIOS by itself.
        lng_text(th.label, m->bios_ok ? "Found automatically" : "Not selected");
    }
    launcher_layout_note("system:bios_text");
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120.0f));
    if (ImGui::Button(tr("Select BIOS..."), ImVec2(120.0f, 34.0f))) {
        char title[160];
        // The translated text is the format here, so a translation has to keep its single %s for
        // the name.
        std::snprintf(title, sizeof title, tr("Select %s"), label);
        request_bios_picker(m, title, false);
    }
    launcher_layout_note("system:select_bios");
    char status[320];
    // The host's message wins; otherwise the line is built from the name, for example "GBA BIOS
    // required" or "GBA BIOS OK".
    if (m->bios_message[0])
        std::snprintf(status, sizeof status, "%s", tr(m->bios_message));
    else
        std::snprintf(status, sizeof status, "%s %s", label, tr(m->bios_ok ? "OK" : "required"));
    // The ok colour needs bios_ok without bios_flag. A BIOS that is accepted but flagged is shown
    // in the warning colour, and the layout note below uses the same test.
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(m->bios_ok && !m->bios_flag ? th.ok : th.warn));
    ImGui::TextWrapped("%s", status);
    ImGui::PopStyleColor();
    launcher_layout_note(m->bios_ok && !m->bios_flag ? "system:status_ok" : "system:status_warn");
    if (has_path) {
        // Clearing is a request with an empty path, the same operation the OpenBIOS button uses.
        if (ImGui::Button(tr("Clear"), ImVec2(0.0f, 34.0f)))
            launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered()) {
            char tip[256];
            std::snprintf(tip, sizeof tip,
                          tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                          label);
            ImGui::SetTooltip("%s", tip);
        }
        launcher_layout_note("system:clear");
    }
}

// The profile-guided rebuild of the FMV player, when the host offers it.
void draw_pgo_rows(LauncherModel *m, const LauncherTheme &th)
{
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    lng_text(th.label,
             "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for rollback "
             "netplay \u2014 each peer may optimize independently.",
             true);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // A chosen disc counts once its size text is something other than the "--" placeholder.
    const bool identified = m->rom_selected && std::strcmp(m->rom_size_text, "--") != 0;
    // One job at a time: while another runs the button is greyed even for a known disc.
    const bool enabled = identified && !m->job_running;
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(tr("Optimize FMV Playback")))
        launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    // The three texts follow the reasons in order: ready, job running, no disc. With a job running
    // and no disc, the job is the reason given.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr(enabled ? "Instrument \u2192 play intro (~3 min) \u2192 rebuild with PGO. Uses "
                                             "existing generated C (no setup wizard)."
                                   : m->job_running ? "A build job is already running."
                                                    : "Select a disc image first."));
    launcher_layout_note(enabled ? "system:pgo" : "system:pgo_disabled");
}

}  // namespace

void draw_system_controls(LauncherModel *m, const LauncherTheme &th)
{
    eyebrow_tracked("SYSTEM");
    // Enlarges the buttons of the whole panel. There are two ways out of this function, and each
    // must pop it.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    // A host that names its BIOS gets its own form, which replaces everything below.
    if (m->bios_display_name && m->bios_display_name[0]) {
        draw_host_bios(m, th);
        ImGui::PopStyleVar();
        return;
    }
    const bool gba = is_profile(m, "gba");
    const bool has_path = m->settings.bios_path[0] != 0;
    row_label(tr("BIOS"), th);
    const float text_w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - th.gap_small);
    char shown[512];
    if (has_path) {
        elide_left(m->settings.bios_path, text_w, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(lng_col(th.text), "%s", shown);
    } else {
        ImGui::AlignTextToFramePadding();
        // With no path, "gba" is told that a BIOS is required, while other profiles are shown as
        // using OpenBIOS.
        lng_text(th.label, gba ? "Retail GBA BIOS required" : "OpenBIOS");
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 96.0f));
    if (ImGui::Button(tr("Browse"), ImVec2(96.0f, 34.0f)))
        request_bios_picker(m, gba ? tr("Select Game Boy Advance BIOS (gba_bios.bin)") : tr("Select BIOS file"), false);
    launcher_layout_note("system:browse");
    const bool psx = is_profile(m, "psx");
    // The second line is permanent for "psx", where it holds the OpenBIOS switch; elsewhere it
    // appears only when there is a path to clear.
    if (psx || has_path) {
        // Indents by the width of the "BIOS" label and a gap, to line up with the path above.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(tr("BIOS")).x + th.spacing_x);
        if (psx) {
            // Without a path OpenBIOS is already in use, so the button is greyed and its tooltip
            // says so.
            ImGui::BeginDisabled(!has_path);
            if (ImGui::Button(tr("Use OpenBIOS")))
                launcher_model_request_bios_path(m, "");
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", tr(has_path ? "Switch to bundled OpenBIOS (no rebuild)."
                                                    : "OpenBIOS is already selected."));
            launcher_layout_note(has_path ? "system:openbios" : "system:openbios_disabled");
            // The rebuild rows are reached only in the "psx" branch and when the host offers them.
            if (m->pgo_optimize)
                draw_pgo_rows(m, th);
        } else {
            if (ImGui::Button(tr("Clear")))
                launcher_model_request_bios_path(m, "");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr(gba ? "Remove this selection. A retail GBA BIOS is required before the "
                                                 "game can launch."
                                               : "Stop using this BIOS and go back to the one included with this "
                                                 "build."));
            launcher_layout_note("system:clear");
        }
    }
    ImGui::PopStyleVar();
}

void panel_system_draw(LauncherModel *m, const LauncherTheme &th)
{
    // Sizes itself to its content in either column mode, so it does not need g_settings_two_col.
    lng::begin_child_auto_height("system", ImGui::GetContentRegionAvail().x, true);
    draw_system_controls(m, th);
    lng::end_child_auto_height();
}

// ---- the input and hotkey panels ----

namespace {

// A checkbox showing `on` whose toggle runs only when the click changes it; its tooltip, after the hover
// delay, wrapped at 320 pixels.
void toggle_row(LauncherModel *m, const char *label, bool on, void (*toggle)(LauncherModel *), const char *tip)
{
    bool value = on;
    // The model is changed through the function pointer and not through value, which is only the
    // checkbox's copy.
    if (ImGui::Checkbox(tr(label), &value) && value != on)
        toggle(m);
    // A null tip means no tooltip, as for the stylus row; the delay of 0.15 keeps tips from
    // flashing while the mouse passes.
    if (tip && lng::item_hovered_for(0.15f)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(320.0f);
        ImGui::TextUnformatted(tr(tip));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

}  // namespace

// The same three tests guard the rows in panel_input_draw. A new row needs its test in both
// places, or the panel could stay hidden or come up empty.
bool avail_input(LauncherModel *m)
{
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

void panel_input_draw(LauncherModel *m, const LauncherTheme &th)
{
    lng::begin_child_auto_height("input", ImGui::GetContentRegionAvail().x, true);
    eyebrow_tracked("INPUT");
    bool first = true;
    // Called before each row: the first call only clears the flag, later ones add the space. Rows
    // are thus separated without a leading gap, whichever of them are present.
    auto gap = [&] {
        if (!first)
            ImGui::Dummy(ImVec2(0.0f, th.spacing_y));
        first = false;
    };
    if (launcher_model_multitap_available(m)) {
        gap();
        toggle_row(m, "Multitap", launcher_model_multitap_enabled(m), launcher_model_toggle_multitap,
                   "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                   "ports. Netplay lobbies with 3 or more players always use multitap.");
    }
    if (launcher_model_multitap_analog_available(m)) {
        gap();
        toggle_row(m, "Multitap analog (hack)", launcher_model_multitap_analog_enabled(m),
                   launcher_model_toggle_multitap_analog,
                   "Allow DualShock sticks on multitap tap seats (not faithful \u2014 many titles expect digital "
                   "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    }
    if (launcher_model_virtual_stylus_available(m)) {
        gap();
        toggle_row(m, "Virtual Stylus", launcher_model_virtual_stylus_enabled(m), launcher_model_toggle_virtual_stylus,
                   nullptr);
    }
    lng::end_child_auto_height();
}

// Builds a bit set in which bit i stands for hotkey i; panel_hotkeys_draw uses it for measuring
// and for drawing.
int launcher_hotkeys_shown(const LauncherModel *m)
{
    // Without a profile, hotkeys 0 to 10 are shown (0x7FF). Adding the solar keys makes that
    // 0x3FFF.
    int shown = m->system_profile ? m->system_profile->hotkey_mask : 0x7FF;
    if (m->solar_offered)
        shown |= 0x3800;  // 11-13: the solar sensor's level keys
    if (m->open_launcher_hotkey_offered)
        shown |= 1 << 16;
    return shown;
}

// One column per full 280 pixels, from 1 to 3: 200 gives 0 and is raised to 1, 600 gives 2, and
// 1200 gives 4 and is cut to 3.
int launcher_hotkey_columns(float width) { return std::clamp(int(width / 280.0f), 1, 3); }

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme &th)
{
    lng::begin_child_auto_height("hotkeys", ImGui::GetContentRegionAvail().x, true);
    eyebrow_tracked("HOTKEYS");
    const int shown = launcher_hotkeys_shown(m);
    // A first pass finds the widest visible name, so the buttons of a column line up at the same
    // offset. Hidden hotkeys do not widen the table.
    float name_w = 0.0f;
    for (int i = 0; i < k_launcher_hotkeys; ++i)
        if (shown & (1 << i))
            name_w = std::max(name_w, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
    name_w += 16.0f;
    const int columns = launcher_hotkey_columns(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginTable("hk", columns, ImGuiTableFlags_SizingFixedFit)) {
        int cell = 0;
        for (int i = 0; i < k_launcher_hotkeys; ++i) {
            if (!(shown & (1 << i)))
                continue;
            // cell counts visible hotkeys, not i, so hidden ones leave no holes. With two columns,
            // a new row starts at visible entries 0, 2, 4.
            if (cell++ % columns == 0)
                ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            lng_text(th.label, launcher_hotkey_name(i));
            ImGui::SameLine(0.0f, 0.0f);
            // Every button starts name_w after its cell's left edge, however short the name.
            ImGui::SetCursorPosX(x + name_w);
            // Fixed for the rest of the cell. The click below may start a capture and change the
            // model, yet the colour push and pop still agree because both test this copy.
            const bool listening = m->hotkey_capture_active && m->hotkey_capture_index == i;
            const char *text = m->hotkey_text[i][0] ? m->hotkey_text[i] : tr("(unbound)");
            if (listening)
                text = tr("[ press... ]");
            if (listening)
                ImGui::PushStyleColor(ImGuiCol_Button, lng_col(th.focus));
            // Several hotkeys can show the same text, such as "(unbound)"; the index keeps their
            // buttons apart.
            ImGui::PushID(i);
            // The text plus the button's padding on both sides: 140 wide with a padding of 8 needs
            // 156, more than the usual 130.
            const float fit = ImGui::CalcTextSize(text).x + 2.0f * ImGui::GetStyle().FramePadding.x;
            const float button_w = std::max(130.0f, fit);  // at least as wide as its words
            if (ImGui::Button(text, ImVec2(button_w, 0.0f)))
                launcher_model_begin_hk_capture(m, i);
            ImGui::PopID();
            if (listening)
                ImGui::PopStyleColor();
        }
        // Needed only when BeginTable returned true, as with the combos.
        ImGui::EndTable();
    }
    lng::end_child_auto_height();
}
