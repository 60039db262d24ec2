// launcher/launcher_controller.cpp — the dashboard's player cards, the input-source list they share with the
// Controller view, and the Controller view itself: one player's source, deadzone, binding table and the
// host's shortcuts. The page reads the model and changes it only through model and binding-manager
// operations; captures are finished by the frame loop's event routing.
#include "launcher/launcher_api.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"
#include "launcher/snes_binds.h"

#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_keyboard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// A model with no system profile counts as not the PS1, so a false result does not mean that
// system_profile can be read.
bool is_psx(const LauncherModel *m) { return m->system_profile && std::strcmp(m->system_profile->id, "psx") == 0; }

// The values are those that draw_source_selectables stores: 0 for none, 1 for the keyboard (with
// or without the mouse) and 2 for a gamepad. The player index is 0-based here, while the
// launcher_binds calls that take a player get p + 1.
int source_of(const LauncherModel *m, int p) { return m->settings.player_source[p]; }

// A console other than the PS1 whose host keeps the bindings: they are the settings' own key and pad codes.
bool host_kept(const LauncherModel *m) { return !is_psx(m) && m->shortcuts_offered; }

// An empty name and the bare word "Gamepad" tell the user nothing about the device, so both read
// "Controller". The first character is read at once, so name must not be null.
const char *shown_pad_name(const char *name) { return (!name[0] || !std::strcmp(name, "Gamepad")) ? "Controller" : name; }

const LauncherPad *pad_with_guid(const LauncherPad *pads, int count, const char *guid)
{
    // An empty identifier finds nothing, so a player with no stored pad cannot match a listed pad
    // whose own identifier is empty too. When several pads carry the same identifier, the first in
    // the list is returned.
    if (!guid || !guid[0])
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (!std::strcmp(pads[i].guid, guid))
            return &pads[i];
    return nullptr;
}

// The pad the player's gamepad source names: by its open instance id, else by its identifier.
const LauncherPad *player_pad(const LauncherModel *m, int p, const LauncherPad *pads, int count)
{
    // A player who has gone back to the keyboard may still have a pad identifier in the settings;
    // only source 2 makes it count.
    if (source_of(m, p) != 2)
        return nullptr;
    // The instance id goes first because two pads of one model can share an identifier. 0 stands
    // for no open pad. An id that is no longer in the list falls through to the identifier, which
    // finds a pad that came back under a new instance id.
    if (m->pad_device_index[p] != 0)
        for (int i = 0; i < count; ++i)
            if (pads[i].id == m->pad_device_index[p])
                return &pads[i];
    return pad_with_guid(pads, count, m->settings.pad_guid[p]);
}

const char *button_label(const LauncherModel *m, int button)
{
    const LauncherSystemProfile *prof = m->system_profile;
    // Capture messages pass capture_button here unchecked by the profile, so a number outside its
    // button list, or a missing profile, gives "?" and not a read past the array.
    if (!prof || button < 0 || button >= prof->pad_button_count)
        return "?";
    return prof->pad_buttons[button].name;
}

float label_width(const LauncherModel *m, float at_least)
{
    // Measures the translated names, so a language with longer words widens the column; 20 pixels
    // are added as a gap. With no profile the loop does not run and the result is the larger of 20
    // and at_least.
    float w = 0.0f;
    const LauncherSystemProfile *prof = m->system_profile;
    for (int b = 0; prof && b < prof->pad_button_count; ++b)
        w = std::max(w, ImGui::CalcTextSize(tr(prof->pad_buttons[b].name)).x);
    return std::max(w + 20.0f, at_least);
}

// A button's width: the asked one, or more when its words need it.
float button_width(const char *text, float width)
{
    return std::max(width, ImGui::CalcTextSize(text).x + 2.0f * ImGui::GetStyle().FramePadding.x);
}

// Puts the next item of `width` at the content region's right edge, on the same line.
void right_align(float width)
{
    // SameLine comes first so that GetCursorPosX gives the end of the previous item. The cursor is
    // only ever moved to the right: with the edge at 600 and a width of 130 the target is 470, so
    // a cursor at 300 jumps there and one at 500 stays, which keeps the item from covering its
    // neighbour.
    ImGui::SameLine();
    const float x = ImGui::GetWindowContentRegionMax().x - width;
    if (x > ImGui::GetCursorPosX())
        ImGui::SetCursorPosX(x);
}

// A button at the right edge, at least `width` wide.
bool right_button(const char *text, float width)
{
    // The final width is worked out before the placement, since both need the same number; a long
    // translation placed by the asked width would run past the edge.
    const float w = button_width(text, width);
    right_align(w);
    return ImGui::Button(text, ImVec2(w, 0.0f));
}

// A heading with the 1-based player number, in the accent colour.
void player_heading(const LauncherTheme &th, const char *format, int player)
{
    char text[96];
    // The format is looked up in the translations first, so a translated heading has to keep its
    // single %d.
    std::snprintf(text, sizeof text, tr(format), player + 1);
    lng_text(th.accent, text);
}

// The notice of a Save Profile: "Input Profile Saved!" for 2.5 s after a save that reached its file, else
// the words of the failure until the next save.
struct SaveNotice {
    double until = 0.0;
    bool failed = false;
    void start(int status)
    {
        // Any status but 0 counts as a failure. The end time is set in both cases, but draw tests
        // the failure first, so the time limit matters only for a success.
        failed = status != 0;
        until = ImGui::GetTime() + 2.5;
    }
    void draw(const LauncherModel *m, const LauncherTheme &th) const
    {
        // SameLine is called only when there is something to show, so an idle notice leaves the
        // layout as it was. The words come from binds_error while it holds text, with a fixed
        // sentence in its place otherwise.
        if (failed) {
            ImGui::SameLine();
            lng_text(th.warn, m->binds_error[0] ? m->binds_error : "The profile could not be saved.");
        } else if (ImGui::GetTime() < until) {
            ImGui::SameLine();
            lng_text(th.accent, "Input Profile Saved!");
        }
    }
};

// One notice for gamepad saves and one for keyboard saves, so that the result of one does not turn
// up under the other's table. They are kept per kind of device, not per player.
SaveNotice s_pad_notice, s_key_notice;
// The page is rebuilt on each frame, so the text being typed and the popup's open state have to
// live outside the drawing functions. The buffer is filled when the Rename button is pressed.
char s_rename_buf[64];
bool s_rename_open;

}  // namespace

// ---- binding code text ----

const char *settings_pad_button_label(int button)
{
    const char *name = sdl3::SDL_GetGamepadStringForButton(sdl3::SDL_GamepadButton(button));
    if (!name || !name[0])
        return "button";
    // Only these five SDL names are replaced by PlayStation words; another name, such as "start",
    // is returned as SDL spells it. The result points to a constant or to SDL's own string, so the
    // caller must not free it.
    static const struct {
        const char *sdl, *ours;
    } kRenames[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    for (const auto &r : kRenames)
        if (!std::strcmp(name, r.sdl))
            return r.ours;
    return name;
}

// Turns a stored pad code into words. 1 to 99 is a button number plus one, 100 to 999 an axis
// direction, and 1000 upwards a set of buttons held together; 0 and negative codes read
// "(unbound)". launcher_capture_pad_step builds the same codes, so the two have to change
// together.
void settings_pad_label(int code, char *out, size_t size)
{
    if (!out || !size)
        return;
    char text[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        // Each axis takes two codes, the even one for minus and the odd one for plus. For 103,
        // (103 - 100) / 2 is axis 1 and the odd code gives '+', so the text is "lefty+"; 102 gives
        // "lefty-".
        const char *axis = sdl3::SDL_GetGamepadStringForAxis(sdl3::SDL_GamepadAxis((code - 100) / 2));
        std::snprintf(text, sizeof text, "%s%c", axis && axis[0] ? axis : "axis", (code & 1) ? '+' : '-');
    } else if (code >= 1000) {
        // What is left after taking off 1000 is a bit mask with one bit per SDL button. For 1017
        // the mask is 17, bits 0 and 4, which reads "a + select".
        const unsigned bits = unsigned(code - 1000);
        size_t n = 0;
        for (int b = 0; b < 32; ++b) {
            if (!(bits & (1u << b)))
                continue;
            const int w = std::snprintf(text + n, sizeof text - n, "%s%s", n ? " + " : "", settings_pad_button_label(b));
            // snprintf returns the length it wanted to write, not what fitted. Adding that to n on
            // a cut text would make the next `sizeof text - n` wrap round, so the loop ends here
            // with the text as far as it fitted.
            if (w < 0 || size_t(w) >= sizeof text - n)
                break;
            n += size_t(w);
        }
        if (!n)
            std::snprintf(text, sizeof text, "%s", "(unbound)");
    }
    std::snprintf(out, size, "%s", text);
}

// ---- shortcut controller codes ----

bool assist_pad_column_available(const LauncherModel *m)
{
    // Only the PS1 ties the controller column to a pad being present, and that pad is player 1's
    // (index 0), the one that a shortcut capture listens to. Other consoles, and a null model,
    // keep the column.
    if (!m || !is_psx(m))
        return true;
    return player_pad(m, 0, g_pads, g_pad_count) != nullptr;
}

void assist_pad_label(const LauncherModel *m, int code, char *out)
{
    // The caller's buffer must hold 112 bytes, as draw_shortcuts gives it. The text here has at
    // most 95 characters and the prefix 9, so 105 bytes with the terminator are enough for the
    // longest result.
    char text[96];
    settings_pad_label(code, text, sizeof text);
    // A single-button shortcut fires only with Select held.
    const bool single = code >= 1 && code <= 999;
    std::snprintf(out, 112, "%s%s", single && m && is_psx(m) ? "select + " : "", text);
}

void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherTheme &th)
{
    if (!m->shortcut_count || !is_psx(m))
        return;
    // The hint is about the list as a whole, so the first shortcut with a code from 1 to 999 draws
    // it once and ends the search. Chords, from 1000 up, and unbound rows do not call for it.
    for (int i = 0; i < m->shortcut_count; ++i)
        if (m->settings.shortcut_pad[i] >= 1 && m->settings.shortcut_pad[i] <= 999) {
            lng_text(th.label,
                     "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                     "without Select.",
                     true);
            return;
        }
}

// ---- the source list ----

int launcher_source_list(const LauncherModel *m, int player, const LauncherPad *pads, int count,
                         LauncherSourceEntry *out, int capacity)
{
    // Returns how many entries were written. The order of the groups below is also their priority:
    // for the PS1 the pads in its binding store, then the player's own choice, then the connected
    // pads. An identifier that is already listed is dropped, so the name and state from the
    // earliest group stay.
    if (!m || player < 0 || player >= k_launcher_max_players || !out || capacity <= 0)
        return 0;
    // At most eight pads are looked at whatever the caller passes, and a negative count becomes 0.
    count = std::clamp(count, 0, 8);
    int n = 0;
    // Entries are told apart by identifier alone, so two connected pads with the same identifier
    // share one row, with the instance id of the one added first.
    auto listed = [&](const char *id) {
        for (int i = 0; i < n; ++i)
            if (!std::strcmp(out[i].id, id))
                return true;
        return false;
    };
    auto add = [&](const char *id, const char *name, int32_t instance, bool connected) {
        // A full list, an empty identifier and a repeat are skipped without a sign to the caller,
        // so the groups below need no checks of their own.
        if (n >= capacity || !id[0] || listed(id))
            return;
        LauncherSourceEntry &e = out[n++];
        launcher_copy(e.id, id);
        launcher_copy(e.name, shown_pad_name(name));
        e.instance = instance;
        e.connected = connected;
        e.held = false;
        // A pad is held when another visible player has it as source 2. With two players and
        // player 1 on a pad, that pad is held in player 2's list but free in player 1's own.
        // Players beyond the visible count do not block a pad, since the user could not see who
        // has it.
        const int players = launcher_model_visible_player_count(m);
        for (int q = 0; q < players; ++q)
            if (q != player && source_of(m, q) == 2 && !std::strcmp(m->settings.pad_guid[q], id))
                e.held = true;
    };
    if (is_psx(m)) {
        for (int i = 0, known = launcher_binds_psx_known_count(); i < known; ++i) {
            char id[40], name[64];
            if (!launcher_binds_psx_known_at(i, id, sizeof id, name, sizeof name))
                continue;
            const LauncherPad *pad = pad_with_guid(pads, count, id);
            // A name the user gave wins. Without one, a connected pad shows the name SDL reports,
            // unless that is just "Gamepad"; in that case, or with the pad unplugged, the stored
            // name is used.
            const bool sdl_name = pad && !launcher_binds_psx_name_is_custom(id) && std::strcmp(pad->name, "Gamepad");
            add(id, sdl_name ? pad->name : name, pad ? pad->id : 0, pad != nullptr);
        }
        // The chosen pad may be unplugged and absent from the store. It is added so that the
        // current choice does not vanish from its own list; while it is away it keeps the instance
        // id and name held in the model.
        if (source_of(m, player) == 2 && m->settings.pad_guid[player][0]) {
            const LauncherPad *pad = pad_with_guid(pads, count, m->settings.pad_guid[player]);
            add(m->settings.pad_guid[player], m->pad_display_name[player], pad ? pad->id : m->pad_device_index[player],
                pad != nullptr);
        }
    }
    // For the PS1 this adds only pads that the store does not know yet. For the other consoles it
    // is the whole list, so they do not show disconnected pads.
    for (int i = 0; i < count; ++i)
        add(pads[i].guid, pads[i].name, pads[i].id, true);
    return n;
}

void draw_source_selectables(LauncherModel *m, int player)
{
    const bool psx = is_psx(m);
    const int source = source_of(m, player);
    // The model is changed first and the PS1 binding texts are refreshed after it. The other
    // consoles need no refresh here, because draw_generic_table asks for one on each draw.
    if (ImGui::Selectable(tr("None"), source == 0)) {
        launcher_model_set_source(m, player, 0, 0, nullptr, nullptr);
        if (psx)
            launcher_binds_refresh(m);
    }
    // Only player 1 can get the mouse. Both rows stand for source 1 and are told apart by
    // mouse_enabled, so they go through launcher_model_set_mouse_source and not the plain source
    // setter.
    if (player == 0 && m->mouse_offered) {
        if (ImGui::Selectable(tr("Keyboard + Mouse"), source == 1 && m->settings.mouse_enabled))
            launcher_model_set_mouse_source(m, true);
        if (ImGui::Selectable(tr("Keyboard"), source == 1 && !m->settings.mouse_enabled))
            launcher_model_set_mouse_source(m, false);
    } else if (ImGui::Selectable(tr("Keyboard"), source == 1)) {
        launcher_model_set_source(m, player, 1, 0, nullptr, nullptr);
        if (psx)
            launcher_binds_refresh(m);
    }
    LauncherSourceEntry entries[32];
    const int n = launcher_source_list(m, player, g_pads, g_pad_count, entries, 32);
    if (!n) {
        ImGui::BeginDisabled();
        ImGui::Selectable(tr("(no gamepad connected)"), false);
        ImGui::EndDisabled();
        return;
    }
    for (int i = 0; i < n; ++i) {
        const LauncherSourceEntry &e = entries[i];
        char text[128];
        // The "##src" suffix is not displayed but makes the ImGui id unique; without the index,
        // two pads with the same name would share one id.
        if (e.connected)
            std::snprintf(text, sizeof text, "%s##src%d", e.name, i);
        else
            std::snprintf(text, sizeof text, "%s %s##src%d", e.name, tr("(disconnected)"), i);
        // Compared by identifier and not by instance id, so the row stays marked while the pad is
        // unplugged or after it returns under another instance.
        const bool selected = source == 2 && !std::strcmp(m->settings.pad_guid[player], e.id);
        ImGui::BeginDisabled(e.held);
        const bool picked = ImGui::Selectable(text, selected);
        launcher_layout_note("source", e.name, e.held ? "held" : nullptr);
        if (picked && !e.held) {
            launcher_model_set_source(m, player, 2, e.instance, e.name, e.id);
            if (psx) {
                // This call gets only the model and the player, not the pad, so the source has to
                // be in the model before it. The refresh comes last so that the texts shown
                // include the applied profile.
                launcher_binds_apply_psx_pad_profile(m, player);
                launcher_binds_refresh(m);
            }
        }
        ImGui::EndDisabled();
    }
}

// ---- the dashboard's player cards ----

void draw_player_panel(LauncherModel *m, const LauncherTheme &th, int player, float width)
{
    char id[24], title[48];
    // The number in the child's id keeps the cards apart, since each card reuses widget names such
    // as "##src".
    std::snprintf(id, sizeof id, "player%d", player);
    lng::begin_child_auto_height(id, width, true);
    std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), player + 1);
    eyebrow_tracked(title);

    const LauncherSystemProfile *prof = m->system_profile;
    const int source = source_of(m, player);
    const int mode = m->settings.pad_mode[player];
    const bool own_modes = prof && prof->pad_modes && prof->pad_mode_count > 0;
    const LauncherTexture *picture = &g_pad;
    if (prof && prof->pad_image_analog) {
        // Mode 2 shows the digital pad. So does a keyboard player on a console without its own
        // mode list, even when the stored mode is 1, which fits the Analog button being disabled
        // for that player further down.
        const bool digital = mode == 2 || (source == 1 && !own_modes);
        picture = digital ? &g_pad_digital : &g_pad_analog;
    }
    const float inner = ImGui::GetContentRegionAvail().x;
    if (picture->id && picture->width > 0 && picture->height > 0) {
        // The smaller of the two ratios fits the picture into 120 by 78 without distorting it. A
        // 400 by 200 picture gives 0.3 and 0.39, so it is drawn at 120 by 60 and then centred in
        // the card.
        const float k = std::min(120.0f / float(picture->width), 78.0f / float(picture->height));
        const ImVec2 size(float(picture->width) * k, float(picture->height) * k);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (inner - size.x) * 0.5f));
        ImGui::Image(ImTextureID(uintptr_t(picture->id)), size);
    } else {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (inner - 120.0f) * 0.5f));
        // With no texture to draw, an empty box of the full picture area keeps the controls below
        // from moving up to the title.
        ImGui::Dummy(ImVec2(120.0f, 78.0f));
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    if (m->pad_type_offered && m->analog_pads_offered) {
        struct Mode {
            int id;
            const char *label;
        } modes[8] = {{1, "Analog"}, {2, "D-Pad"}};
        // The two entries filled in above serve consoles without their own modes. A profile's list
        // replaces them, cut at 8 because that is the size of the array.
        int count = 2;
        if (own_modes) {  // a profile's own modes carry no words: they read "Mode N"
            count = std::min(prof->pad_mode_count, 8);
            for (int i = 0; i < count; ++i)
                modes[i] = {prof->pad_modes[i].id, nullptr};
        }
        // The gaps come off before the division: 300 pixels and two modes give (300 - 4) / 2 = 148
        // each, three modes (300 - 8) / 3, about 97.
        const float bw = (inner - 4.0f * float(count - 1)) / float(count);
        for (int i = 0; i < count; ++i) {
            if (i)
                ImGui::SameLine(0.0f, 4.0f);
            // Taken once before the button, because the click may change the mode. Both the colour
            // push and the pop test this value, so the style stack stays balanced in the frame of
            // the click.
            const bool current = modes[i].id == mode;
            ImGui::BeginDisabled(modes[i].id == 1 && source == 1 && !own_modes);
            if (current) {
                ImGui::PushStyleColor(ImGuiCol_Button, lng_col(th.accent));
                ImGui::PushStyleColor(ImGuiCol_Text, lng_col(th.on_accent));
            }
            char label[48];
            if (modes[i].label)
                std::snprintf(label, sizeof label, "%s##mode%d", tr(modes[i].label), i);
            else
                std::snprintf(label, sizeof label, "%s %d##mode%d", tr("Mode"), modes[i].id, i);
            if (ImGui::Button(label, ImVec2(bw, 28.0f)))
                launcher_model_set_pad_mode(m, player, modes[i].id);
            if (current)
                ImGui::PopStyleColor(2);
            ImGui::EndDisabled();
        }
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
    }

    ImGui::SetNextItemWidth(inner);
    const bool open = ImGui::BeginCombo("##src", launcher_model_player_src_label(m, player));
    // One character and a terminator, which is enough for player indexes 0 to 9.
    const char player_text[2] = {char('0' + player), 0};
    launcher_layout_note("card", player_text, "source");
    if (open) {
        draw_source_selectables(m, player);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float bw = (inner - spacing) / 2.0f;
    if (ImGui::Button(tr("Configure"), ImVec2(bw, 32.0f)))
        launcher_model_open_config(m, player);
    launcher_layout_note(player == 0 ? "controller.configure0" : "controller.configure");
    ImGui::SameLine();
    // This follows the chosen source and not the hardware: the keyboard counts as connected, and
    // only None reads "not assigned".
    const bool on = source != 0;
    const char *word = tr(on ? "connected" : "not assigned");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float text_w = ImGui::CalcTextSize(word).x;
    // The dot (10), a gap (6) and the word are centred as one group in the half-card. With 140
    // pixels and a word 64 wide the group is 80, so it starts 30 pixels in.
    const float group = 10.0f + 6.0f + text_w;
    const float x0 = at.x + std::max(0.0f, (bw - group) * 0.5f);
    const float cy = at.y + 16.0f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float *colour = on ? th.ok : th.label;
    if (on)
        dl->AddCircleFilled(ImVec2(x0 + 5.0f, cy), 5.0f, lng_u32(colour));
    else
        dl->AddCircle(ImVec2(x0 + 5.0f, cy), 5.0f, lng_u32(colour), 0, 1.5f);
    dl->AddText(ImVec2(x0 + 16.0f, cy - ImGui::GetTextLineHeight() * 0.5f), lng_u32(colour), word);
    // Drawing through the draw list does not move the layout cursor, so this empty item claims the
    // area; without it the next widget would land on the status text.
    ImGui::Dummy(ImVec2(bw, 32.0f));
    if (player < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        pak_kind_picker(m, player, inner);
    }
    lng::end_child_auto_height();
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme &th)
{
    if (m->controller_panel_hidden)
        return;
    // The lower limit of 1 keeps one card on the page even when the model reports no visible
    // players.
    const int players = std::clamp(launcher_model_visible_player_count(m), 1, k_launcher_max_players);
    const float avail = ImGui::GetContentRegionAvail().x;
    const float spacing = th.spacing_x;
    const int columns = launcher_card_columns(avail, spacing, players);
    float card = (avail - float(columns - 1) * spacing) / float(columns);
    // A page narrower than its gaps would give a zero or negative card width; the card then takes
    // the whole available width.
    if (card < 1.0f)
        card = avail;
    for (int i = 0; i < players; ++i) {
        // Cards that do not start a row continue the line; a card that starts a later row first
        // gets a vertical gap of the same size. The very first card gets neither.
        if (i % columns)
            ImGui::SameLine(0.0f, spacing);
        else if (i)
            ImGui::Dummy(ImVec2(0.0f, spacing));
        char id[16];
        std::snprintf(id, sizeof id, "pc%d", i);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        lng::begin_child_auto_height(id, card, false);
        draw_player_panel(m, th, i, card);
        lng::end_child_auto_height();
        ImGui::PopStyleColor();
    }
}

int launcher_card_columns(float avail, float spacing, int players)
{
    // n cards at the minimum width of 300 need 300n + (n - 1) gaps. Adding one gap to both sides
    // turns that into a plain division: 940 pixels with a gap of 10 give 950 / 310, so 3 cards.
    // The clamp then avoids empty columns for fewer players and keeps the result at 1 or more,
    // since panel_controller_draw divides by it.
    const int fit = int((avail + spacing) / (300.0f + spacing));
    return std::clamp(fit, 1, std::max(players, 1));
}

// ---- the Controller view ----

namespace {

const char *map_all_suffix(const LauncherModel *m) { return m->map_all_active ? " \u2014 Map All" : ""; }

// A gamepad capture takes nothing until the player's pad has been let go.
void wait_for_release(LauncherModel *m, int p)
{
    // Without the wait, a click made with the pad itself would be stored as the binding. Callers
    // run this after the call that begins the capture, and launcher_capture_pad_step clears the
    // flag once the pad is at rest. With no open pad there is nothing to wait for.
    m->capture_wait_release =
        m->pad_device_index[p] != 0 && !launcher_input_gamepad_at_rest(m->pad_device_index[p]);
}

// The gamepad profile buttons of the consoles that keep profiles: Save Profile (not for the PS1, whose
// profiles are saved with the binding table), Rename and Delete.
struct ProfileButtons {
    // One row per console, matched on the profile id. A null save leaves out the Save button,
    // save_notice false drops the returned status, and a null delete_tip means no tooltip. The
    // three callbacks take the 1-based player number.
    const char *profile;
    int (*save)(LauncherModel *, int);
    bool save_notice;
    const char *rename_label, *rename_title, *rename_prompt, *rename_field;
    int (*rename)(LauncherModel *, int, const char *);
    const char *delete_label, *delete_tip;
    int (*remove)(LauncherModel *, int);
};

const ProfileButtons kProfileButtons[] = {
    {"psx", nullptr, false, "Rename Gamepad", "Rename Gamepad", "Display name for this gamepad:", "##rename_pad",
     launcher_binds_rename_psx_gamepad, "Delete Gamepad", nullptr, launcher_binds_delete_psx_gamepad},
    {"snes", launcher_binds_save_snes_gamepad, false, "Rename", "Rename Controller",
     "Display name for this controller:", "##snes_rename_pad", launcher_binds_rename_snes_gamepad, "Delete Profile",
     "Forget this controller's saved profile. The mapping in use is not changed.", launcher_binds_delete_snes_gamepad},
    {"n64", launcher_binds_save_n64_gamepad, true, "Rename Gamepad", "Rename Gamepad", "Display name for this gamepad:",
     "##n64_rename_pad", launcher_binds_rename_n64_gamepad, "Delete Gamepad",
     "Forget this controller's saved mapping, name and deadzone.", launcher_binds_delete_n64_gamepad},
};

const ProfileButtons *profile_buttons(const LauncherModel *m)
{
    // A console without a row gets null, and draw_source_section then leaves out the buttons
    // together with the rename popup.
    for (const ProfileButtons &b : kProfileButtons)
        if (m->system_profile && equal(m->system_profile->id, b.profile))
            return &b;
    return nullptr;
}

void draw_source_section(LauncherModel *m, const LauncherTheme &th, int p)
{
    // Source 2 alone is not enough: the profile operations act on an identified pad, so with an
    // empty identifier the buttons are drawn but disabled.
    const bool gamepad = source_of(m, p) == 2 && m->settings.pad_guid[p][0];
    if (is_psx(m) && gamepad && !m->pad_display_name[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    player_heading(th, "CONTROLLER - PLAYER %d", p);
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, "Input source");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    if (const ProfileButtons *b = profile_buttons(m)) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!gamepad);
        if (b->save) {
            if (ImGui::Button(tr("Save Profile"))) {
                const int status = b->save(m, p + 1);
                if (b->save_notice)
                    s_pad_notice.start(status);
            }
            launcher_layout_note("profile.save");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr("Store this controller's mapping, name and deadzone so it comes back "
                                           "next time it is selected"));
            if (b->save_notice)
                s_pad_notice.draw(m, th);
            ImGui::SameLine();
        }
        if (ImGui::Button(tr(b->rename_label))) {
            // The popup starts with the current name. The flag is kept apart from the button
            // because the popup has to be drawn on the following frames too, when the button is no
            // longer pressed.
            launcher_copy(s_rename_buf, m->pad_display_name[p]);
            s_rename_open = true;
        }
        launcher_layout_note("profile.rename");
        if (right_button(tr(b->delete_label), 130.0f))
            b->remove(m, p + 1);
        launcher_layout_note("profile.delete");
        if (b->delete_tip && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr(b->delete_tip));
        // The disabled block ends before the popup, so that losing the pad while the popup is open
        // does not grey out its field and its Cancel button.
        ImGui::EndDisabled();
        if (lng_begin_modal(tr(b->rename_title), s_rename_open)) {
            ImGui::TextUnformatted(tr(b->rename_prompt));
            ImGui::SetNextItemWidth(320.0f);
            const bool enter = ImGui::InputText(b->rename_field, s_rename_buf, sizeof s_rename_buf,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
            launcher_layout_note("profile.rename_field");
            if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f)))
                s_rename_open = false;
            ImGui::SameLine();
            ImGui::BeginDisabled(!s_rename_buf[0]);
            const bool ok = ImGui::Button(tr("OK"), ImVec2(120.0f, 0.0f));
            launcher_layout_note("profile.rename_ok");
            // The empty name is tested again here because Enter in the text field does not pass
            // through the OK button, which is the part that is disabled for it.
            if ((ok || enter) && s_rename_buf[0]) {
                b->rename(m, p + 1, s_rename_buf);
                s_rename_open = false;
            }
            ImGui::EndDisabled();
            ImGui::EndPopup();
        }
    }
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, "Deadzone");
    ImGui::SameLine();
    int dz = m->settings.deadzone[p];
    ImGui::SetNextItemWidth(240.0f);
    // The range normally ends at 50, but a stored value above that widens it to 100 so that it can
    // be shown in place. A stored 70 gets the range 0 to 100; once it is dragged to 40, the next
    // frame is back to 50. The slider edits the local copy, and the model changes only through its
    // setter.
    if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, p, dz);
}

// The cell's button in the capture colour while it listens.
// A binding cell: the button shows the binding's text; `id` tells apart cells that show the same text.
bool bind_button(const char *text, bool listening, const LauncherTheme &th, float width, int id,
                 const float *text_colour = nullptr)
{
    if (listening)
        ImGui::PushStyleColor(ImGuiCol_Button, lng_col(th.focus));
    if (text_colour)
        ImGui::PushStyleColor(ImGuiCol_Text, lng_col(text_colour));
    ImGui::PushID(id);
    const bool clicked = ImGui::Button(text, ImVec2(width, 0.0f));
    ImGui::PopID();
    // The two flags count as 0 or 1 each, so 0, 1 or 2 colours are popped, exactly as many as were
    // pushed above.
    ImGui::PopStyleColor(int(listening) + int(text_colour != nullptr));
    return clicked;
}

// The cell's label, padded to the column's label width.
void cell_label(const LauncherModel *m, const LauncherTheme &th, int button, float label_w)
{
    // The start is remembered before the text is drawn, so the buttons of a column line up
    // whatever the label's length. With label_w 90 a label of 60 puts the button at x + 90; one of
    // 100 overruns the column and puts it at x + 106.
    const float x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, button_label(m, button));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX() + 6.0f, x + label_w));
}

// Under a binding table: Map All, Reset to Defaults and the right-aligned Save Profile with its notice.
void draw_table_buttons(LauncherModel *m, const LauncherTheme &th, int p, bool pad)
{
    if (ImGui::Button(tr("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        if (pad)
            wait_for_release(m, p);
    }
    launcher_layout_note("binds.map_all");
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults")))
        launcher_binds_reset_player(m, p + 1);
    // The notice is drawn before the Save button is handled, so the result of a click is seen from
    // the next frame on.
    SaveNotice &notice = pad ? s_pad_notice : s_key_notice;
    notice.draw(m, th);
    if (right_button(tr("Save Profile"), 120.0f))
        notice.start(pad ? launcher_binds_save_psx_gamepad(m, p + 1) : launcher_binds_save_psx_keyboard(m, p + 1));
}

void draw_pad_table(LauncherModel *m, const LauncherTheme &th, int p)
{
    player_heading(th, "GAMEPAD BINDINGS - PLAYER %d", p);
    const float label_w = label_width(m, 90.0f);
    // In a shortcut capture capture_button is a row of the shortcut table, not a pad button.
    // Without the last test, capturing shortcut row 3 would also light up pad button 3 here.
    const bool pad_capture = m->capture_active && m->capture_pad && !m->shortcut_capture;
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, label_w + 140.0f + 16.0f);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableSetColumnIndex(c);
                // The order table is read column by column with 8 rows each: row 2 of the middle
                // column is entry 2 + 8 = 10. The indexes run from 0 to 23.
                const int b = kPsxGamepadBindOrder[r + 8 * c];
                cell_label(m, th, b, label_w);
                const bool listening = pad_capture && m->capture_button == b;
                const char *text = m->pad_text[p][b][0] ? m->pad_text[p][b] : tr("(unbound)");
                if (listening)
                    text = tr(m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]");
                if (bind_button(text, listening, th, 140.0f, b)) {
                    // A click on a single cell leaves Map All first; otherwise the finished
                    // capture would go on to another button and not stop after this one.
                    m->map_all_active = 0;
                    launcher_model_begin_pad_capture(m, b);
                    wait_for_release(m, p);
                }
                launcher_layout_note("pad", button_label(m, b));
            }
        }
        ImGui::EndTable();
    }
    draw_table_buttons(m, th, p, true);
    if (pad_capture) {
        char line[192];
        if (m->capture_wait_release)
            std::snprintf(line, sizeof line, tr("Release Button (Esc cancels, Backspace unbinds)%s"),
                          map_all_suffix(m));
        else
            std::snprintf(line, sizeof line, tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          m->capture_button <= 23 ? button_label(m, m->capture_button) : "?", map_all_suffix(m));
        lng_text(th.warn, line);
    }
}

// The labels of the buttons other than this slot that hold the same key name, joined by ", ".
void also_bound(const LauncherModel *m, int p, int button, int slot, const char *name, char *out, size_t size)
{
    size_t n = 0;
    out[0] = 0;
    for (int b = 0; b < k_launcher_pad_buttons; ++b) {
        // Only the slot asked about is left out, not its whole button. A key that sits in both
        // slots of one button is therefore reported with that button's own label, and a button
        // that matches in both slots is listed once.
        const bool same = (!(b == button && slot == 0) && !std::strcmp(m->key_text[p][b], name)) ||
                          (!(b == button && slot == 1) && !std::strcmp(m->key_alt_text[p][b], name));
        if (!same)
            continue;
        const char *label = button_label(m, b);
        // The separator is counted in before the label is written. When the label and its
        // terminator do not fit, the list ends with the previous one, so no label is cut in half.
        const size_t need = std::strlen(label) + (n ? 2 : 0);
        if (n + need >= size)
            break;
        n += size_t(std::snprintf(out + n, size - n, "%s%s", n ? ", " : "", label));
    }
}

// A slot can be empty in two ways: no text at all, or the literal "(unbound)" that the key text
// function writes.
bool bound(const char *text) { return text[0] && std::strcmp(text, "(unbound)") != 0; }

void draw_key_table(LauncherModel *m, const LauncherTheme &th, int p)
{
    player_heading(th, "KEYBOARD BINDINGS - PLAYER %d", p);
    ImGui::SameLine();
    lng_text(th.label, "  (click to rebind, right-click to clear; yellow = bound more than once)");
    const float label_w = label_width(m, 90.0f);
    // Two 112-wide slots per cell, narrower when three columns would not fit the page.
    const float fit = (ImGui::GetContentRegionAvail().x / 3.0f - label_w - 6.0f - 16.0f) / 2.0f;
    // With a label width of 90, a page of 900 gives (300 - 90 - 6 - 16) / 2 = 94 per slot; at 1200
    // the result is 144 and is cut to 112. Below 60 the slots stop shrinking.
    const float slot_w = std::clamp(fit, 60.0f, 112.0f);
    const bool key_capture = m->capture_active && !m->capture_pad && !m->shortcut_capture;
    // How often each name is bound among the player's 48 slots.
    auto uses = [&](const char *name) {
        int n = 0;
        for (int b = 0; b < k_launcher_pad_buttons; ++b)
            n += !std::strcmp(m->key_text[p][b], name) + !std::strcmp(m->key_alt_text[p][b], name);
        return n;
    };
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, label_w + 2.0f * slot_w + 6.0f + 16.0f);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableSetColumnIndex(c);
                const int b = kPsxGamepadBindOrder[r + 8 * c];
                cell_label(m, th, b, label_w);
                for (int slot = 0; slot < 2; ++slot) {
                    if (slot)
                        ImGui::SameLine(0.0f, 6.0f);
                    const char *name = slot ? m->key_alt_text[p][b] : m->key_text[p][b];
                    const bool has = bound(name);
                    const bool listening = key_capture && m->capture_button == b && m->capture_secondary == slot;
                    // An empty alternate slot shows only a dash, so that the many unused second
                    // slots do not fill the table with "(unbound)".
                    const char *text = has ? name : slot ? "-" : tr("(unbound)");
                    if (listening)
                        text = tr("[ press... ]");
                    // The count includes this slot itself, so 2 means that one more slot holds the
                    // same name. Empty slots are excluded first, or they would all match each
                    // other.
                    const bool twice = has && uses(name) >= 2;
                    if (bind_button(text, listening, th, slot_w, 2 * b + slot, twice ? th.warn : nullptr)) {
                        m->map_all_active = 0;
                        launcher_model_begin_capture_slot(m, b, slot);
                    }
                    launcher_layout_note("keys", button_label(m, b), slot ? "alternate" : "primary");
                    // Code 0 clears the slot. This waits until no capture runs, because during a
                    // key capture the right mouse button can itself be the input being bound.
                    if (has && !m->capture_active && ImGui::IsItemHovered() &&
                        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                        launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
                    if (ImGui::IsItemHovered() && !m->capture_active) {
                        const char *which = tr(slot ? "Alternate" : "Primary");
                        if (twice) {
                            char others[160];
                            also_bound(m, p, b, slot, name, others, sizeof others);
                            ImGui::SetTooltip(tr("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                                                 "button), right-click to clear"),
                                              which, text, others);
                        } else {
                            ImGui::SetTooltip(
                                tr("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), which,
                                text);
                        }
                    }
                }
            }
        }
        ImGui::EndTable();
    }
    draw_table_buttons(m, th, p, false);
    if (key_capture) {
        char line[192];
        std::snprintf(line, sizeof line, tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      tr(m->capture_secondary == 1 ? "an alternate key / mouse button" : "a key"),
                      m->capture_button <= 23 ? button_label(m, m->capture_button) : "?", map_all_suffix(m));
        lng_text(th.warn, line);
    }
}

// The generic table's auto-map sequence: the next step and its player, both -1 while idle.
int s_auto_step = -1, s_auto_player = -1;

// Stops the sequence only and leaves a running capture alone; the Cancel button and the Escape key
// end the capture with a call of their own.
void end_auto_map()
{
    s_auto_step = -1;
    s_auto_player = -1;
}

// The buttons of the generic table in the order its cells are laid out, and its columns and rows.
struct GenericLayout {
    int order[k_launcher_pad_buttons];
    int count, cols, rows;
    bool column_major;
};

GenericLayout generic_layout(const LauncherModel *m, int p, float column_w)
{
    GenericLayout l{};
    const LauncherSystemProfile *prof = m->system_profile;
    // The order array has a fixed size, so the count is capped to it before anything is copied.
    l.count = std::min(launcher_model_active_button_count(m, p), k_launcher_pad_buttons);
    // The profile's own arrangement is used only when its grid holds exactly the active buttons. A
    // 3 by 4 grid fits 12 of them; with 6 active for this player the buttons flow row by row
    // instead, in their natural order.
    if (prof->layout_order && prof->layout_cols * prof->layout_rows == l.count) {
        l.column_major = true;
        l.cols = prof->layout_cols;
        l.rows = prof->layout_rows;
        std::copy(prof->layout_order, prof->layout_order + l.count, l.order);
        return l;
    }
    // As many columns as fit, from 1 to 4, with the rows rounded up: 10 buttons in 4 columns give
    // (10 + 3) / 4 = 3 rows, the last one partly empty.
    l.cols = std::clamp(int(ImGui::GetContentRegionAvail().x / column_w), 1, 4);
    l.rows = (l.count + l.cols - 1) / l.cols;
    for (int b = 0; b < l.count; ++b)
        l.order[b] = b;
    return l;
}

// Starts the next auto-map capture once no capture runs (and a gamepad has been let go); ends after the last.
void step_auto_map(LauncherModel *m, int p, const GenericLayout &l, bool pad)
{
    // Called on each draw of the generic table. The sequence has no link to the capture code: it
    // just sees that the last capture is over, whether it was bound or cleared with Backspace, and
    // starts the next.
    if (s_auto_player != p || m->capture_active)
        return;
    // Escape during a capture is handled in launcher_capture_key, which also ends the sequence.
    // This test covers the moments between two captures, such as while the pad is still held.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || s_auto_step >= l.count) {
        end_auto_map();
        return;
    }
    // The button that answered the last step is usually still down. Starting at once would store
    // it for the next button too.
    if (pad && m->pad_device_index[p] != 0 && !launcher_input_gamepad_at_rest(m->pad_device_index[p]))
        return;
    // The step is moved on as the capture starts, so while it listens s_auto_step is already its
    // 1-based number and the progress line can print it as it is.
    const int b = l.order[s_auto_step++];
    if (pad)
        launcher_model_begin_pad_capture(m, b);
    else
        launcher_model_begin_capture(m, b);
}

// The binding table of every console but the PS1: one or two key slots, or a gamepad cell, per button.
void draw_generic_table(LauncherModel *m, const LauncherTheme &th, int p)
{
    launcher_binds_refresh(m);
    const LauncherSystemProfile *prof = m->system_profile;
    const bool kept = host_kept(m);
    // Bindings kept by the host have one key per button. For other consoles the profile decides,
    // and a count of 0 is read as 1.
    const int slots = kept ? 1 : std::max(prof->bind_slots, 1);
    const bool pad_column = kept || prof->pad_binds;
    const bool pad = pad_column && source_of(m, p) == 2;
    player_heading(th, pad_column ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p);
    const int active = launcher_model_active_button_count(m, p);
    float label_w = 0.0f;
    // Measures only the buttons active for this player, so a long name that is not in the table
    // does not widen its columns.
    for (int b = 0; b < active && b < prof->pad_button_count; ++b)
        label_w = std::max(label_w, ImGui::CalcTextSize(tr(prof->pad_buttons[b].name)).x);
    label_w = std::max(label_w + 20.0f, 70.0f);
    const bool two = slots == 2 && !pad;
    // With labels of 70, a two-slot column is 70 + 242 + 16 = 328 wide and a single cell column
    // 246. This width also decides how many columns generic_layout can place.
    const float column_w = label_w + (two ? 118.0f + 6.0f + 118.0f : 160.0f) + 16.0f;
    const GenericLayout l = generic_layout(m, p, column_w);
    // Runs before the capture state is read below, so a capture started here is already
    // highlighted in the same frame.
    step_auto_map(m, p, l, pad);
    const bool listening = m->capture_active && !m->shortcut_capture;
    if (ImGui::BeginTable("generic_binds", l.cols, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < l.cols; ++c)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
        for (int r = 0; r < l.rows; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < l.cols; ++c) {
                // In a grid of 3 rows and 4 columns, row 1 and column 2 is entry 1 + 3 * 2 = 7
                // when stored by columns and 1 * 4 + 2 = 6 when stored by rows.
                const int at = l.column_major ? r + l.rows * c : r * l.cols + c;
                if (at >= l.count)
                    continue;
                ImGui::TableSetColumnIndex(c);
                const int b = l.order[at];
                cell_label(m, th, b, label_w);
                const char *label = button_label(m, b);
                if (pad) {
                    char code_text[96];
                    const char *text = m->pad_text[p][b];
                    if (kept) {
                        // For host-kept bindings the settings hold the code itself, so the words
                        // are made from it on each draw and the model's pad_text is not used.
                        settings_pad_label(m->settings.pad_binding[p][b], code_text, sizeof code_text);
                        text = code_text;
                    }
                    const bool here = listening && m->capture_pad && m->capture_button == b;
                    if (bind_button(here ? tr("[ press a button... ]") : text[0] ? text : tr("(unbound)"), here, th,
                                    160.0f, b)) {
                        launcher_model_begin_pad_capture(m, b);
                        wait_for_release(m, p);
                    }
                    launcher_layout_note("binds", label, "pad");
                    continue;
                }
                for (int slot = 0; slot < (two ? 2 : 1); ++slot) {
                    if (slot)
                        ImGui::SameLine(0.0f, 6.0f);
                    const char *text = slot ? m->key_alt_text[p][b] : m->key_text[p][b];
                    if (kept) {
                        const int key = m->settings.key_binding[p][b];
                        // Codes below 1 mean no key. SDL returns an empty name for a scancode it
                        // cannot name, and that cell reads as unbound as well.
                        const char *name = key >= 1 ? sdl3::SDL_GetScancodeName(sdl3::SDL_Scancode(key)) : "";
                        text = name && name[0] ? name : "";
                    }
                    // With a single slot capture_secondary is ignored, since the capture was begun
                    // without naming a slot.
                    const bool here = listening && !m->capture_pad && m->capture_button == b &&
                                      (!two || m->capture_secondary == slot);
                    if (bind_button(here ? tr("[ press a key... ]") : text[0] ? text : tr("(unbound)"), here, th,
                                    two ? 118.0f : 160.0f, 2 * b + slot)) {
                        if (two)
                            launcher_model_begin_capture_slot(m, b, slot);
                        else
                            launcher_model_begin_capture(m, b);
                    }
                    launcher_layout_note("binds", label, slot ? "alternate" : "primary");
                }
            }
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(tr("Auto Map All"))) {
        // Only arms the sequence; the first capture starts in step_auto_map on the next draw.
        s_auto_step = 0;
        s_auto_player = p;
    }
    launcher_layout_note("binds.auto_map");
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) {
        // The model call takes the 0-based player and the binding manager the 1-based one.
        if (kept)
            launcher_model_reset_player_bindings(m, p);
        else
            launcher_binds_reset_player(m, p + 1);
    }
    launcher_layout_note("binds.reset");
    if (s_auto_player == p) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel Auto Map"))) {
            // Both calls are needed: ending only the capture would let step_auto_map start the
            // next one straight away.
            end_auto_map();
            launcher_model_cancel_capture(m);
        }
        launcher_layout_note("binds.cancel_auto_map");
    }
    if (s_auto_player == p && listening) {
        char line[192];
        std::snprintf(line, sizeof line, tr("Auto Map %d/%d - press %s%s"), s_auto_step, l.count,
                      button_label(m, m->capture_button), pad ? tr(" on the controller") : "");
        lng_text(th.warn, line);
    } else if (s_auto_player == p && pad) {
        lng_text(th.warn, "Auto Map - release the controller to continue");
    } else if (listening) {
        lng_text(th.warn, "Listening... (Esc cancels, Backspace unbinds)");
    }
}

// The light gun: the mouse aims and fires; its two switches live in the NES keybinds.ini.
void draw_zapper_section(LauncherModel *m, const LauncherTheme &th)
{
    lng_text(th.accent, "ZAPPER (LIGHT GUN)");
    lng_text(th.label, "The mouse is the Zapper: move to aim, left-click to fire.", true);
    // The checkboxes edit local copies that are thrown away. The model's toggle functions make the
    // change, and the next frame reads it back from the model.
    bool mouse = m->zapper_mouse != 0, crosshair = m->zapper_crosshair != 0;
    if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse))
        launcher_model_toggle_zapper_mouse(m);
    launcher_layout_note("zapper.mouse");
    if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &crosshair))
        launcher_model_toggle_zapper_crosshair(m);
    launcher_layout_note("zapper.crosshair");
}

void draw_shortcuts(LauncherModel *m, const LauncherTheme &th)
{
    const bool assist = m->assist_mode;
    lng_text(th.accent, assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    lng_text(th.label, assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    // Read once, because the column count, the header and the cells of each row have to agree
    // within the frame.
    const bool pad_column = assist_pad_column_available(m);
    if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column)
            ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        const bool listening = m->capture_active && m->shortcut_capture;
        for (int row = 0; row < m->shortcut_count; ++row) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted(tr(m->shortcut_labels[row]));
            ImGui::TableSetColumnIndex(1);
            // Shortcut captures keep the row number in capture_button, so it is compared with a
            // row only while shortcut_capture is set.
            const bool this_row = listening && m->capture_button == row;
            const int key = m->settings.shortcut_key[row];
            const char *name = key >= 1 ? sdl3::SDL_GetScancodeName(sdl3::SDL_Scancode(key)) : "";
            const char *text = this_row && !m->capture_pad ? tr("[ key... ]") : name && name[0] ? name : tr("(unbound)");
            // Even ids go to keyboard cells and odd ones to controller cells, so two "(unbound)"
            // cells in one row remain separate buttons.
            if (bind_button(text, this_row && !m->capture_pad, th, ImGui::GetContentRegionAvail().x, 2 * row))
                launcher_model_begin_assist_capture(m, row, false);
            if (pad_column) {
                ImGui::TableSetColumnIndex(2);
                char pad[112];
                assist_pad_label(m, m->settings.shortcut_pad[row], pad);
                if (bind_button(this_row && m->capture_pad ? tr("[ button... ]") : pad, this_row && m->capture_pad, th,
                                ImGui::GetContentRegionAvail().x, 2 * row + 1)) {
                    launcher_model_begin_assist_capture(m, row, true);
                    wait_for_release(m, 0);  // not the press that clicked, when a pad clicked
                }
            }
        }
        ImGui::EndTable();
    }
    if (pad_column)
        draw_assist_pad_chord_hint(m, th);
    else
        lng_text(th.label,
                 source_of(m, 0) == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                      : "Controller shortcuts hidden: set Player 1's input source to a gamepad.",
                 true);
    if (m->capture_active && m->shortcut_capture)
        lng_text(th.warn, "Listening... (Esc cancels, Backspace unbinds)");
}

}  // namespace

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &th)
{
    // config_player is used as an index into the per-player arrays further down, so it is forced
    // into range first.
    const int p = std::clamp(m->config_player, 0, k_launcher_max_players - 1);
    const float width = ImGui::GetContentRegionAvail().x;
    lng::begin_child_auto_height("cfg_src", width, true);
    draw_source_section(m, th, p);
    lng::end_child_auto_height();
    if (p < launcher_model_pak_ports(m)) {
        lng::begin_child_auto_height("cfg_pak", width, true);
        eyebrow_tracked(tr("CONTROLLER PAK"));
        pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        pak_body_draw(m, th, p);
        lng::end_child_auto_height();
    }
    // Returning here also leaves out the light gun and shortcut sections below, not just the
    // binding table.
    if (m->bindings_editor_hidden)
        return;
    lng::begin_child_auto_height("cfg_binds", width, true);
    // draw_generic_table reads system_profile without a test, so it is reached only when there is
    // one. With no profile the PS1 tables are used; a player set to None, or to a gamepad without
    // an identifier, gets the keyboard table.
    if (!is_psx(m) && m->system_profile)
        draw_generic_table(m, th, p);
    else if (source_of(m, p) == 2 && m->settings.pad_guid[p][0])
        draw_pad_table(m, th, p);
    else
        draw_key_table(m, th, p);
    lng::end_child_auto_height();
    if (m->zapper_offered) {
        lng::begin_child_auto_height("cfg_zapper", width, true);
        draw_zapper_section(m, th);
        lng::end_child_auto_height();
    }
    if (m->shortcut_count > 0 && m->shortcut_labels) {
        lng::begin_child_auto_height("cfg_assist_binds", width, true);
        draw_shortcuts(m, th);
        lng::end_child_auto_height();
    }
}

void panel_controller_config_draw(LauncherModel *m, const LauncherTheme &th) { draw_controller_config_view(m, th); }

namespace {

uint32_t s_shortcut_chord = 0;  // the buttons held so far in a shortcut capture

// A keyboard capture takes its code (a scancode, or 512 + a mouse button); Map All then moves on.
void store_key_capture(LauncherModel *m, int code)
{
    // Shortcuts and host-kept bindings are settings and go through the model; the rest belongs to
    // the binding manager, which needs the 1-based player and the slot.
    if (m->shortcut_capture || host_kept(m))
        launcher_model_set_captured_key(m, code);
    else
        launcher_binds_set_button_slot(m, m->config_player + 1, m->capture_button, m->capture_secondary, code);
    // Comes after the store, which still needs the current capture_button. The generic table's
    // auto-map takes the second branch, and its next step starts on a later draw.
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

}  // namespace

void launcher_capture_pad_step(LauncherModel *m)
{
    // Meant to be called again and again while a capture runs; each call looks at the pad once.
    // Dropping the gathered buttons when no pad capture is active keeps a cancelled chord from
    // leaking into the next shortcut.
    if (!m || !m->capture_active || !m->capture_pad) {
        s_shortcut_chord = 0;
        return;
    }
    // Shortcuts listen to player 1's pad whichever player's page is open.
    const int p = m->shortcut_capture ? 0 : std::clamp(m->config_player, 0, k_launcher_max_players - 1);
    const int id = m->pad_device_index[p];
    if (source_of(m, p) != 2 || id == 0)
        return;
    if (m->capture_wait_release) {
        s_shortcut_chord = 0;
        // Returns even in the call that finds the pad at rest, so input is first read in the next
        // one.
        if (launcher_input_gamepad_at_rest(id))
            m->capture_wait_release = 0;
        return;
    }
    const uint32_t mask = launcher_input_gamepad_button_mask(id);
    if (m->shortcut_capture && (mask || s_shortcut_chord)) {
        // A shortcut takes every button pressed together, once all are let go: one button, or a chord.
        s_shortcut_chord |= mask;
        // While anything is held, buttons are only gathered. Pressing Select and then Start, and
        // letting them go one after the other, still gives both, because bits are added and not
        // taken away until the mask is 0.
        if (mask)
            return;
        const uint32_t chord = s_shortcut_chord;
        s_shortcut_chord = 0;
        // `chord & (chord - 1)` removes the lowest set bit, so it is non-zero only for two or more
        // buttons. Buttons 0 and 4 make 17, and 17 & 16 is 16, so the code is 1017; button 4 alone
        // makes 16, which gives 0 and the code 1 + 4 = 5. The chord cannot be 0 here, which
        // __builtin_ctz requires.
        launcher_model_set_captured_pad(m, chord & (chord - 1) ? 1000 + int(chord) : 1 + __builtin_ctz(chord));
        launcher_model_cancel_capture(m);
        return;
    }
    int kind = 0, index = 0, direction = 0;
    // Buttons go before axes, and of several buttons the lowest numbered is taken.
    if (mask) {
        kind = 1;
        index = __builtin_ctz(mask);
    } else {
        for (int a = 0; a < 6 && !kind; ++a) {
            const int v = launcher_input_gamepad_axis(id, a);
            // The high threshold keeps a stick that rests slightly off centre from being bound:
            // 15000 is ignored. The first of the six axes beyond it wins, and its sign gives the
            // direction.
            if (v > 16000 || v < -16000) {
                kind = 2;
                index = a;
                direction = v > 0 ? 1 : -1;
            }
        }
    }
    if (!kind)
        return;
    if (m->shortcut_capture) {  // an axis direction
        // Axis 1 pushed to the negative side gives 100 + 2 + 0 = 102, to the positive side 103,
        // the form that settings_pad_label reads back.
        launcher_model_set_captured_pad(m, 100 + index * 2 + (direction > 0));
        launcher_model_cancel_capture(m);
        return;
    }
    // The settings take one packed code, with a button stored as its number plus one so that 0 can
    // mean unbound. The binding manager gets kind (1 button, 2 axis), index and direction
    // separately.
    if (host_kept(m))
        launcher_model_set_captured_pad(m, kind == 1 ? 1 + index : 100 + index * 2 + (direction > 0));
    else
        launcher_binds_set_pad_button(m, p + 1, m->capture_button, kind, index, direction);
    if (m->map_all_active) {
        launcher_model_map_all_advance(m);
        // Set after the advance, so that it applies to the capture of the next button. It needs no
        // look at the pad, because the input just taken is still held.
        m->capture_wait_release = 1;  // the next step waits for this input to be let go
    } else {
        launcher_model_cancel_capture(m);
    }
}

void launcher_capture_key(LauncherModel *m, int keycode, int scancode, int mod, bool repeat)
{
    if (!m)
        return;
    // Escape ends each kind of capture without asking which one is active, and the auto-map
    // sequence with them, so Escape cannot itself be bound here.
    if (keycode == 27) {  // Escape
        end_auto_map();
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (keycode == 8) {  // Backspace clears what is captured
        // A held Backspace repeats; in an auto-map sequence the repeats would go on to clear the
        // buttons of the following steps.
        if (repeat)
            return;
        // The order of the tests decides who gets the key: camera, then hotkey, then shortcut or
        // host-kept binding, then the binding manager's pad or key slot. Each branch stores an
        // empty value and ends its own capture, without moving Map All on.
        if (m->camera_capture_active) {
            launcher_binds_set_camera(m, m->camera_capture_index, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->hotkey_capture_active) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (m->shortcut_capture || (host_kept(m) && !m->capture_pad)) {
            launcher_model_set_captured_key(m, 0);
            launcher_model_cancel_capture(m);
        } else if (host_kept(m)) {
            launcher_model_set_captured_pad(m, 0);
            launcher_model_cancel_capture(m);
        } else if (m->capture_pad) {
            // Kind 0 is the empty binding, next to 1 for a button and 2 for an axis.
            launcher_binds_set_pad_button(m, m->config_player + 1, m->capture_button, 0, 0, 0);
            launcher_model_cancel_capture(m);
        } else {
            launcher_binds_set_button_slot(m, m->config_player + 1, m->capture_button, m->capture_secondary, 0);
            launcher_model_cancel_capture(m);
        }
        return;
    }
    if (m->camera_capture_active) {
        launcher_binds_set_camera(m, m->camera_capture_index, scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture_active) {
        // Scancodes 224 to 231 are the left and right Ctrl, Shift, Alt and GUI keys. Pressing Ctrl
        // and then K sends Ctrl first; it is passed over so that the capture waits for K, which is
        // stored with the modifiers held. Hotkeys keep the keycode, camera keys the scancode.
        if (scancode >= 224 && scancode <= 231)
            return;  // a modifier alone
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, int(keycode), mod);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    // A pad capture ignores ordinary keys, leaving it only Escape and Backspace. During Map All
    // repeats are dropped, or one held key would fill button after button. An ordinary key is
    // stored below without a test of capture_active, so the caller must send keys here only while
    // a capture runs.
    if (m->capture_pad || (m->map_all_active && repeat))
        return;
    store_key_capture(m, scancode);
}

void launcher_capture_mouse(LauncherModel *m, int button)
{
    // Mouse buttons 1 to 5 become codes 513 to 517, above the range of the scancodes. Shortcuts do
    // not take them, and capture_mouse_ok must be set for the running capture.
    if (m && m->capture_active && m->capture_mouse_ok && !m->capture_pad && !m->shortcut_capture && button >= 1 &&
        button <= 5)
        store_key_capture(m, 512 + button);
}
