// launcher/launcher_runtime_ui_imgui.cpp — the in-game overlay drawn with ImGui, and the overlay's themes.
#include "launcher/launcher_runtime_ui_imgui.h"

#include "launcher/launcher_imgui_compat.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Draws the menu and the toast as ImGui windows and builds the launcher's theme record from a
// table of colours. Each render call rebuilds the theme, derives the spacing from it, enlarges
// that spacing for touch, and lays out either two panes or a single one by window width. Clicks
// and hovering write the selection into the shared ui record before the adjust, enter, leave and
// close calls act on it. It has to run inside an ImGui frame, and its style pushes must be matched
// by the pops at the end.
struct Rgb {
    float r, g, b;
};
struct ThemeColours {
    // The table below fills these fields by position, so inserting or reordering one silently
    // shifts the colours of all nine themes.
    Rgb bg, bg_alt, panel, card, control, control_hover, border, primary, primary_active, on_primary, accent, value,
        label;
    int32_t scanlines;
};

// By mirsel_runtime_ui_theme_index: default, PS, GBA, GBC, GB, Genesis, NDS, N64, NES.
const ThemeColours k_themes[9] = {
    {{0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
     {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.0f},
     {0.431f, 0.247f, 0.812f}, {1.0f, 1.0f, 1.0f}, {0.604f, 0.361f, 1.0f}, {0.925f, 0.933f, 0.965f},
     {0.529f, 0.565f, 0.659f}, 1},
    {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1.0f},
     {0.102f, 0.353f, 0.839f}, {1.0f, 1.0f, 1.0f}, {0.18f, 0.49f, 1.0f}, {0.91f, 0.925f, 0.961f},
     {0.494f, 0.541f, 0.639f}, 0},
    {{0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
     {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
     {0.325f, 0.29f, 0.741f}, {1.0f, 1.0f, 1.0f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
     {0.525f, 0.51f, 0.647f}, 0},
    {{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
     {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f}, {1.0f, 1.0f, 1.0f}, {0.604f, 0.361f, 1.0f}, {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.62f}, 0},
    {{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f},
     {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.0f}, {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f}, 0},
    {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f}, {1.0f, 1.0f, 1.0f}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f}, 1},
    {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
     {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f}, 0},
    {{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f}, {1.0f, 1.0f, 1.0f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f}, 0},
    {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f},
     {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.09f}, {1.0f, 1.0f, 1.0f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f}, 1},
};

// The four floats are red, green, blue, alpha. The table holds no alpha, so colours are opaque
// unless the caller passes one, as the shadow does.
void set(float out[4], Rgb c, float alpha = 1.0f) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = alpha;
}

// The sizes the overlay reads, under its own names (the record's fields hold them in order).
struct Metrics {
    float gap_small, gap, gap_large, radius_small, radius, row_height;
};
// The names differ between the two records: gap_small comes from spacing_y, not from the theme's
// own gap_small. The theme built here gives 8, 16, 24, 6, 14 and 44, in field order.
Metrics metrics_of(const LauncherTheme &t) {
    return {t.spacing_y, t.spacing_x, t.window_pad, t.frame_round, t.window_round, t.row_tall};
}

// Scales only the alpha, so a panel opacity can be applied without changing the theme.
ImVec4 colour(const float c[4], float alpha_scale = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }

// The record's colours under the overlay's names.
const float *accent(const LauncherTheme &t) { return t.accent_alt; }
const float *value_colour(const LauncherTheme &t) { return t.text; }

void draw_toast(const MirselRuntimeUi *ui, const LauncherTheme &th, const Metrics &mt) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Nothing has been pushed yet at this point, so leaving early needs no pops.
    if (display.x <= 0 || display.y <= 0) return;
    // The pivot (0.5, 0) puts the middle of the window's top edge at this point, which keeps the
    // toast centred whatever width it sizes itself to.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, mt.gap_large), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // This replaces the alpha of the window background colour pushed below, so the panel colour
    // supplies only the hue.
    ImGui::SetNextWindowBgAlpha(0.92f * ui->panel_opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, mt.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(mt.gap_large, mt.gap));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(th.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(accent(th), 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(value_colour(th)));
    // The toast sizes itself to its text and takes neither mouse, focus nor navigation, so a toast
    // appearing over the open menu doesn't interrupt it.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin("##mirsel-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(colour(accent(th)), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_message[0]) ImGui::Separator();
        // The message is printed unformatted, so a percent sign in it is shown as it is.
        if (ui->toast_message[0]) ImGui::TextUnformatted(ui->toast_message);
    }
    // ImGui wants End after every Begin, even when Begin returned false, so it stands outside the
    // condition.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// Gives the text for the right side of a row, cut to 127 characters. Text items come before the
// numeric lookup because their value is a string.
void value_text(const MirselRuntimeUi *ui, const MirselRuntimeUiItem &item, char (&out)[128]) {
    if (item.kind == MIRSEL_RUNTIME_UI_ITEM_ACTION) {
        std::snprintf(out, sizeof out, "OPEN");
        return;
    }
    if (item.kind == MIRSEL_RUNTIME_UI_ITEM_TEXT) {
        mirsel_runtime_ui_current_text(ui, &item, out, sizeof out);
        if (!out[0]) std::snprintf(out, sizeof out, "(not set)");
        return;
    }
    int32_t v = 0;
    if (!mirsel_runtime_ui_current_value(ui, &item, &v)) {
        std::snprintf(out, sizeof out, "Unavailable");
    } else if (item.kind == MIRSEL_RUNTIME_UI_ITEM_TOGGLE) {
        std::snprintf(out, sizeof out, "%s", v ? "On" : "Off");
    } else if (item.kind == MIRSEL_RUNTIME_UI_ITEM_CHOICE && item.choice_labels) {
        // Set in advance and kept if no choice equals the current value. The index i pairs the
        // label with choice_values[i], or with min + i when there is no such list.
        std::snprintf(out, sizeof out, "Unavailable");
        const int32_t count = item.choice_count ? int32_t(item.choice_count) : item.max - item.min + 1;
        for (int32_t i = 0; i < count; i++)
            if ((item.choice_values ? item.choice_values[i] : item.min + i) == v) {
                std::snprintf(out, sizeof out, "%s", item.choice_labels[i] ? item.choice_labels[i] : "");
                break;
            }
    } else if (item.id && std::strcmp(item.id, "input.gyro_sensitivity") == 0) {
        // The stored integer is in hundredths: 150 is shown as "1.50x".
        std::snprintf(out, sizeof out, "%.2fx", double(v) / 100.0);
    } else {
        std::snprintf(out, sizeof out, "%d", int(v));
    }
}

// The adjust call is passed no item and works on the selection, so a row's handlers call this
// first. Otherwise the change would land on whichever item was selected before.
void focus_item(MirselRuntimeUi *ui, size_t index) {
    ui->item = index;
    ui->in_section = 1;
}

// The current section's rows.
void draw_items(MirselRuntimeUi *ui, const LauncherTheme &th, const Metrics &mt, bool touch) {
    const size_t count = mirsel_runtime_ui_section_item_count(ui, ui->section);
    const float frame_h = ImGui::GetFrameHeight();
    for (size_t i = 0; i < count; i++) {
        const MirselRuntimeUiItem &item = *mirsel_runtime_ui_section_item(ui, ui->section, i);
        // Read once per row and reused. A click handled further down may change the answer, and
        // asking again could leave BeginDisabled without its EndDisabled.
        const bool enabled = mirsel_runtime_ui_item_enabled(ui, &item) != 0;
        const bool range = item.kind == MIRSEL_RUNTIME_UI_ITEM_RANGE, text = item.kind == MIRSEL_RUNTIME_UI_ITEM_TEXT;
        const bool has_help = item.help && item.help[0];
        // The rows repeat the labels "##setting", "-", "+" and "##text", so the index has to be
        // part of their ids for ImGui to tell them apart.
        ImGui::PushID(int(i));
        if (!enabled) ImGui::BeginDisabled();
        char value[128];
        value_text(ui, item, value);
        const float h = mt.row_height + (has_help ? mt.gap_small : 0.0f);
        // On touch the buttons are at least 76 wide and otherwise follow the row height; with a
        // mouse they are a fixed 38 with 6 between them.
        const float b = touch ? std::max(0.9f * h, 76.0f) : 38.0f, button_gap = touch ? 12.0f : 6.0f;
        // Room kept free at the right for the two buttons, 2 * 38 + 6 + 8 = 90 with a mouse. A
        // disabled range gets no buttons but keeps the room, so its value stays in line with the
        // others.
        const float reserve = range ? 2 * b + button_gap + mt.gap_small : 0.0f;
        // Taken before the selectable moves the cursor. Everything else in the row is placed from
        // this corner.
        const ImVec2 row = ImGui::GetCursorScreenPos();
        const float row_w = ImGui::GetContentRegionAvail().x;
        const bool selected = ui->in_section && ui->item == i;

        // The selectable has no visible label and serves as highlight and click area; the texts
        // are painted over it. Its highlight uses the selection as it was before this row's input,
        // so a newly focused row lights up on the next frame.
        if (ImGui::Selectable("##setting", selected, 0, ImVec2(0, h))) {
            focus_item(ui, i);
            // A click steps a toggle or choice forward, or triggers an action or text item. A
            // range only takes the focus, since its direction comes from the buttons.
            if (!range) mirsel_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        // The buttons and the text field are laid over the row's selectable later, so the row must
        // let them have the mouse.
        if (range || text) lng::allow_overlap();
        // This asks about the last submitted item, so it must come before the text field and the
        // buttons are added.
        if (ImGui::IsItemHovered()) focus_item(ui, i);

        ImDrawList *draw = ImGui::GetWindowDrawList();
        // BeginDisabled lowers the style's alpha, and GetColorU32 applies that as well, so a
        // disabled label is fainter than the 0.65 alone.
        const ImU32 label_colour = ImGui::GetColorU32(enabled ? colour(value_colour(th)) : colour(th.label, 0.65f));
        draw->AddText(ImVec2(row.x + mt.gap, row.y + mt.gap_small), label_colour, item.label ? item.label : "");
        const bool editing = text && ui->text_editing && selected && enabled;
        if (!editing) {
            // Right-aligned by measured width: in a 500 wide range row with gap 16, reserve 90 and
            // a 40 wide value, the text starts at 354 and ends at 394, left of the "-" button at
            // 410.
            const float vw = ImGui::CalcTextSize(value).x;
            const ImVec4 vc = selected && enabled ? colour(accent(th)) : colour(th.label);
            draw->AddText(ImVec2(row.x + row_w - mt.gap - reserve - vw, row.y + mt.gap_small), ImGui::GetColorU32(vc),
                          value);
        }
        if (has_help)
            draw->AddText(ImVec2(row.x + mt.gap, row.y + mt.gap_small + ImGui::GetTextLineHeight() + 2),
                          ImGui::GetColorU32(colour(th.label)), item.help);
        if (editing) {
            const float w = touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
            const float ref_h = touch ? std::max(0.72f * h, frame_h) : frame_h;
            ImGui::SetCursorScreenPos(ImVec2(row.x + row_w - mt.gap - w, row.y + (h - ref_h) * 0.5f));
            ImGui::SetNextItemWidth(w);
            // Focus goes to the next widget, the text field. It is requested only while nothing is
            // active; asking on every frame would take the focus back from whatever the user
            // clicked.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // With EnterReturnsTrue the result is true only on Enter, not on every keystroke, so
            // the commit below runs once per edit.
            const bool entered = ImGui::InputText("##text", ui->text_buffer, sizeof ui->text_buffer,
                                                  ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
            if (entered) {
                mirsel_runtime_ui_commit_text(ui, &item, ui->text_buffer);
                ui->text_editing = 0;
            } else if (lng::key_pressed(lng::key_escape) || (!ImGui::IsItemActive() && ImGui::IsAnyItemActive())) {
                ui->text_editing = 0;
            }
        }
        if (range && enabled) {
            const float bh = touch ? std::max(0.72f * h, frame_h) : frame_h;
            // Placed from the right edge inwards. In a 500 wide row with a mouse, "+" starts at
            // 454 and "-" at 410.
            const float plus_x = row.x + row_w - mt.gap_small - b, y = row.y + (h - bh) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(plus_x - button_gap - b, y));
            if (ImGui::Button("-", ImVec2(b, bh))) {
                focus_item(ui, i);
                mirsel_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(plus_x, y));
            if (ImGui::Button("+", ImVec2(b, bh))) {
                focus_item(ui, i);
                mirsel_runtime_ui_adjust_current(ui, 1, 1, 0);
            }
        }
        // The overlaid widgets leave the cursor wherever the last one ended, so it is set below
        // the row by the row's own height.
        ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + h + ImGui::GetStyle().ItemSpacing.y));
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
    // Moving the cursor alone doesn't extend the content area. This empty item makes the last row
    // count towards the scroll range.
    ImGui::Dummy(ImVec2(0, 0));
}

// One selectable row per section; hovering makes it current, clicking also enters it where `enter`.
void draw_sections(MirselRuntimeUi *ui, const Metrics &mt, bool enter) {
    for (size_t s = 0; s < ui->section_count; s++) {
        // The index as id keeps two sections with the same name apart.
        ImGui::PushID(int(s));
        if (ImGui::Selectable(ui->sections[s], ui->section == s, 0, ImVec2(0, mt.row_height))) {
            ui->section = s;
            // The two-pane layout passes false because the section's items are already visible
            // beside the list.
            if (enter) mirsel_runtime_ui_enter_section(ui, s);
        }
        if (ImGui::IsItemHovered()) ui->section = s;
        ImGui::PopID();
    }
}
}  // namespace

LauncherTheme *launcher_theme_by_name(LauncherTheme *theme, const char *name) {
    // An absent or unrecognised name gives index 0, the default theme. The caller owns the record,
    // and the same pointer is returned for convenience.
    const ThemeColours &c = k_themes[mirsel_runtime_ui_theme_index(name)];
    LauncherTheme &t = *theme;
    set(t.bg, c.bg);
    set(t.bg_mid, c.bg_alt);
    set(t.panel, c.panel);
    set(t.surface, c.card);
    set(t.frame, c.control);
    set(t.frame_hover, c.control_hover);
    set(t.border, c.border);
    set(t.accent, c.primary);
    set(t.accent_deep, c.primary_active);
    set(t.on_accent, c.on_primary);
    set(t.accent_alt, c.accent);
    set(t.text, c.value);
    set(t.label, c.label);
    set(t.ok, {0.275f, 0.89f, 0.608f});
    set(t.warn, {0.961f, 0.698f, 0.235f});
    set(t.focus, {0.22f, 0.882f, 0.902f});
    set(t.shadow, {0.0f, 0.0f, 0.0f}, 0.18f);
    // The sizes are the same for every theme; only the colours and the scanlines value come from
    // the table.
    t.gap_small = 4;      // gap_tiny
    t.spacing_y = 8;      // gap_small
    t.spacing_x = 16;     // gap
    t.window_pad = 24;    // gap_large
    t.frame_round = 6;    // radius_small
    t.window_round = 14;  // radius
    t.row_tall = 44;      // row_height
    t.font_size = 18;
    t.focus_thickness = 34;  // the three extra sizes
    t.extra_size_1 = 13;
    t.extra_size_2 = 2.5f;
    t.scanlines = c.scanlines;
    return theme;
}

void mirsel_runtime_ui_render_imgui(MirselRuntimeUi *ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    LauncherTheme th;
    launcher_theme_by_name(&th, ui->desc.theme_name);
    // A copy, so the touch scaling below changes only this frame's layout and leaves the theme
    // record alone.
    Metrics mt = metrics_of(th);
    if (!ui->open) {
        if (mirsel_runtime_ui_toast_visible(ui)) draw_toast(ui, th, mt);
        return;
    }
    ImGuiIO &io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    if (display.x <= 0 || display.y <= 0) return;
    // Touch sizes follow the shorter side, so turning the screen doesn't change them.
    const float m = std::min(display.x, display.y);
    // The background list lies behind every window, so the dimming never covers the menu. Adding
    // 0.5 rounds to the nearest alpha.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display,
                                                  IM_COL32(0, 0, 0, int(255.0f * ui->backdrop_opacity + 0.5f)));

    const bool touch = ui->desc.flags & 1;
    ImVec2 size;
    float two_pane;
    if (touch) {
        // Brings a row to 8.5% of the shorter side, between 92 and 124, and scales the other sizes
        // by the same factor. For a side of 1200 the row becomes 102 and k is about 2.32, so a gap
        // of 16 becomes about 37.
        const float k = std::clamp(0.085f * m, 92.0f, 124.0f) / mt.row_height;
        for (float *v : {&mt.gap_small, &mt.gap, &mt.gap_large, &mt.radius_small, &mt.radius, &mt.row_height}) *v *= k;
        // The margin is the total for both edges, 5% of the shorter side but at least 40. A side
        // of 1080 gives 54, or 27 at each edge.
        const float margin = 0.025f * m > 20.0f ? 0.05f * m : 40.0f;
        size = ImVec2(display.x - margin, display.y - margin);
        two_pane = 900;
    } else {
        // With a mouse the window stops growing at 780 by 680. It reaches the 640 needed for two
        // panes once the display is 688 wide.
        size = ImVec2(std::min(display.x - 48, 780.0f), std::min(display.y - 48, 680.0f));
        two_pane = 640;
    }
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    const ImGuiStyle &style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, mt.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, mt.radius_small);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, mt.radius_small);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(mt.gap_large, mt.gap_large));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(mt.gap_small, mt.gap_small));
    const float touch_bar = std::max(30.0f, 1.5f * mt.gap_large);
    // Without touch the current value is pushed again unchanged. That keeps the number of pushes
    // at seven on both paths, as the fixed pop count requires.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, touch ? touch_bar : style.ScrollbarSize);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, touch ? touch_bar : style.GrabMinSize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(th.bg, 0.98f * ui->panel_opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(th.panel, 0.96f * ui->panel_opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(th.border));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(value_colour(th)));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(th.label));
    ImGui::PushStyleColor(ImGuiCol_Header, colour(th.frame_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(th.surface));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(th.accent_deep));
    ImGui::PushStyleColor(ImGuiCol_Button, colour(th.frame));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(th.frame_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(th.accent_deep));

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNavInputs;  // the host drives navigation
    if (ImGui::Begin("##mirsel-runtime-ui", nullptr, flags)) {
        if (touch) {
            const float wanted = std::clamp(0.036f * m, 34.0f, 48.0f);
            // The window scale multiplies the font's present size, so it is the wanted size
            // divided by that. A shorter side of 1080 wants 38.88; an 18 pixel font is scaled by
            // 2.16. Text is never made smaller than it was.
            const float current = ImGui::GetFont()->FontSize * ImGui::GetFont()->Scale * io.FontGlobalScale;
            ImGui::SetWindowFontScale(std::clamp(wanted / current, 1.0f, 4.0f));
        }
        const float pad_x = ImGui::GetStyle().WindowPadding.x, window_w = ImGui::GetWindowWidth();
        ImGui::TextColored(colour(accent(th)), "%s", ui->desc.title ? ui->desc.title : "Settings");
        if (const char *sub = ui->desc.subtitle; sub && sub[0]) {
            ImGui::SameLine(window_w - pad_x - ImGui::CalcTextSize(sub).x);
            ImGui::TextDisabled("%s", sub);
        }
        ImGui::Separator();

        // Measured after the font scale is set, because the frame height depends on the text size.
        const float button_h = std::max(0.82f * mt.row_height, ImGui::GetFrameHeight());
        const float reserve =
            touch ? 2 * mt.gap_small + button_h : ImGui::GetTextLineHeightWithSpacing() + mt.gap_large + 2;
        // The footer's height is taken off first. A long list then scrolls inside its child window
        // instead of pushing the Resume button out of the window.
        const float body_h = ImGui::GetContentRegionAvail().y - reserve;
        if (window_w >= two_pane) {
            const float list_w = touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
            ImGui::BeginChild("##sections", ImVec2(list_w, body_h), true);
            draw_sections(ui, mt, false);
            ImGui::EndChild();
            ImGui::SameLine();
            ImGui::BeginChild("##items", ImVec2(0, body_h), true);
            // Guards against an empty section list, or an index past its end, before the name is
            // read.
            if (ui->section < ui->section_count)
                ImGui::TextColored(colour(accent(th)), "%s", ui->sections[ui->section]);
            ImGui::Separator();
            draw_items(ui, th, mt, touch);
            ImGui::EndChild();
        } else {
            ImGui::BeginChild("##content", ImVec2(0, body_h), true);
            if (ui->in_section) {
                // Leaving takes effect on the next frame; the branch was already chosen, so the
                // items are still drawn once more.
                if (ImGui::SmallButton("< Back")) mirsel_runtime_ui_leave_section(ui);
                ImGui::SameLine();
                if (ui->section < ui->section_count) ImGui::TextUnformatted(ui->sections[ui->section]);
                ImGui::Separator();
                draw_items(ui, th, mt, touch);
            } else {
                draw_sections(ui, mt, true);
            }
            ImGui::EndChild();
        }

        ImGui::Separator();
        if (touch)
            ImGui::TextDisabled("Tap a section or setting");
        else
            ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                ui->desc.select_label ? ui->desc.select_label : "Select",
                                ui->desc.back_label ? ui->desc.back_label : "Back");
        if (ui->status_frames > 0) {
            ImGui::SameLine();
            ImGui::TextColored(colour(accent(th)), "%s", ui->status_text);
            // Counts frames in which the menu window is drawn, not time, so how long a status
            // stays depends on the frame rate.
            ui->status_frames--;
        }
        float resume_w = 2 * mt.gap_large + ImGui::CalcTextSize("Resume").x;
        if (touch) resume_w = std::max(resume_w, 320.0f);
        ImGui::SameLine(window_w - pad_x - resume_w);
        // Closing only changes the state. The rest of this frame still runs, so End and the pops
        // below match what was opened, and the next call takes the closed path.
        if (ImGui::Button("Resume", ImVec2(resume_w, touch ? button_h : 0.0f))) mirsel_runtime_ui_close(ui);
    }
    ImGui::End();
    // Eleven colours and seven style variables were pushed above. Adding or removing a push means
    // changing these counts too, or the style leaks into other windows.
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(7);
    // Drawn after the pops, so the toast starts from the host's style and sets its own.
    if (mirsel_runtime_ui_toast_visible(ui)) draw_toast(ui, th, mt);
}
