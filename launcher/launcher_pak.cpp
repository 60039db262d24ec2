// launcher/launcher_pak.cpp — the accessory-pak pages: the pak kind picker of a controller port, the
// Transfer Pak body (a Game Boy cartridge and its battery save per port), the dashboard's "tpak" panel of
// those bodies, and the settings page's "solar" panel for a cartridge's light sensor.
#include "launcher/launcher_api.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Draws a port's accessory pak and the light-sensor settings as widgets that read the model every
// frame and write changes back through launcher_model_ calls. One small table ties each pak kind
// to its label and body function, and the kind picker, the availability test, the dashboard panel
// and the body dispatcher look ports up in it, so they agree on which ports have something to
// draw. File picks answer later through a callback, not through a return value. The edit flags and
// text buffers of the two solar text rows are the state kept here between frames.
const char *tr(const char *text) { return launcher_i18n_text(text); }

struct PakKind {
    int32_t kind;
    const char *label;
    void (*body)(LauncherModel *, const LauncherTheme &, int port);
};

// kind_of indexes this table with 0 or 1, so each entry must sit at the index equal to its kind. A
// null body means there is nothing to draw, which is also how avail_tpak and panel_tpak_draw
// decide to skip a port.
const PakKind kPakKinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

// Sizes the port array in panel_tpak_draw, so the loops clamp the model's port count to it.
constexpr int k_max_ports = 4;
constexpr float k_card_width = 300.0f;

const PakKind &kind_of(const LauncherModel *m, int port)
{
    return kPakKinds[launcher_model_tpak_enabled(m, port) ? 1 : 0];
}

// Fits the texture into the box with its proportions kept, enlarging small ones too: 176x112 in an
// 88x112 box takes the smaller scale, 0.5, and draws at 88x56. A missing texture still takes up
// the whole box.
void draw_texture(const LauncherTexture &t, float max_w, float max_h)
{
    if (t.id && t.width > 0 && t.height > 0) {
        const float scale = std::min(max_w / float(t.width), max_h / float(t.height));
        ImGui::Image(ImTextureID(uintptr_t(t.id)), ImVec2(float(t.width) * scale, float(t.height) * scale));
    } else {
        ImGui::Dummy(ImVec2(max_w, max_h));
    }
}

// A muted label at the left and the cursor moved right for a control of that width.
void row_start(const LauncherTheme &th, const char *label, float control_w)
{
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, label);
    ImGui::SameLine();
    // With 500 pixels left and a 200-wide control the cursor moves 300, so the control ends at the
    // right edge. When space is short it moves by the theme spacing instead, never backwards over
    // the label.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                         std::max(th.spacing_x, ImGui::GetContentRegionAvail().x - control_w));
}

// One of the solar panel's editable texts: the value (or the muted stand-in), then Edit; while editing, the
// field with Save and Cancel.
struct TextRow {
    const char *note;  // the layout's name of the row
    const char *label, *field, *save, *cancel, *edit;
    float min_field;
    void (*commit)(LauncherModel *, const char *);
    const char *(*value)(const LauncherModel *);
    const char *empty_text;  // shown muted while no value is set
};

// Indexed by the "which" that panel_solar_draw passes: 0 postal code, 1 country. Both rows can be
// open at once, and an open edit survives a switch to Fixed and back because nothing here resets
// it.
bool s_editing[2];
char s_zip_buffer[16], s_cc_buffer[8];

void draw_text_row(LauncherModel *m, const LauncherTheme &th, const TextRow &r, int which, char *buffer,
                   size_t size)
{
    const float gap = th.spacing_x;
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, tr(r.label));
    ImGui::SameLine();
    if (!s_editing[which]) {
        // The value must not be null; an empty string is what selects the muted text.
        const char *value = r.value(m);
        if (*value)
            ImGui::TextColored(lng_col(th.accent), "%s", value);
        else
            lng_text(th.label, tr(r.empty_text));
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(gap, ImGui::GetContentRegionAvail().x - 78.0f));
        if (ImGui::Button(tr(r.edit), ImVec2(78.0f, 28.0f))) {
            // The buffer is filled only on the click. Copying the value every frame would
            // overwrite what is being typed. The field itself appears on the next frame.
            launcher_copy(buffer, size, value);
            s_editing[which] = true;
        }
        launcher_layout_note("solar", r.note, "edit");
        return;
    }
    // 156 is the two 78-wide buttons: with 400 pixels left and a gap of 8, the field gets 400 -
    // 156 - 16 = 228.
    const float w = std::max(r.min_field, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * gap);
    ImGui::SetNextItemWidth(w);
    const bool entered = ImGui::InputText(r.field, buffer, size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    const bool saved = ImGui::Button(tr(r.save), ImVec2(78.0f, 28.0f));
    launcher_layout_note("solar", r.note, "save");
    ImGui::SameLine();
    // The model was never touched while typing, so dropping the flag is enough; the next Edit
    // refills the buffer.
    if (ImGui::Button(tr(r.cancel), ImVec2(78.0f, 28.0f)))
        s_editing[which] = false;
    // Enter and Save commit alike, and an empty text is committed too. Merely leaving the field
    // commits nothing.
    if (entered || saved) {
        r.commit(m, buffer);
        s_editing[which] = false;
    }
}

const char *zip_of(const LauncherModel *m) { return m->settings.solar_zip; }
const char *country_of(const LauncherModel *m) { return m->settings.solar_country; }

const TextRow kZipRow = {"zip", "Postal code", "##solarzip", "Save", "Cancel", "Edit", 80.0f,
                         launcher_model_set_solar_zip, zip_of, "(not set \xE2\x80\x94 sensor stays dark)"};
// The "##cc" suffixes give these buttons ImGui IDs different from the postal code row's, which
// sits in the same window. "us" is only displayed: with no country stored, Edit opens an empty
// field.
const TextRow kCountryRow = {"country", "Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", 60.0f,
                             launcher_model_set_solar_country, country_of, "us"};

} // namespace

// The ID scope is "pak" without the port, so a caller that draws several pickers in one window
// must push an ID of its own around each.
void pak_kind_picker(LauncherModel *m, int port, float width)
{
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    const PakKind &current = kind_of(m, port);
    const bool open = ImGui::BeginCombo("##pakkind", tr(current.label));
    launcher_layout_note("pak", "kind");
    if (open) {
        for (const PakKind &k : kPakKinds) {
            // A toggle can stand in for a set because there are just two kinds. The second test
            // keeps a click on the current kind from switching to the other one.
            if (ImGui::Selectable(tr(k.label), k.kind == current.kind) && k.kind != current.kind)
                launcher_model_toggle_tpak(m, port);
            const char kind_text[2] = {char('0' + k.kind), 0};
            launcher_layout_note("pak", "item", kind_text);
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

// Places its parts at fixed offsets from the starting cursor: the pak picture at the left, and the
// icon, texts and buttons from 100 pixels in.
void pak_body_transfer(LauncherModel *m, const LauncherTheme &th, int p)
{
    const ImVec2 top = ImGui::GetCursorPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float w = std::min(avail, 420.0f);
    const float text_x = top.x + 100.0f;
    // A width of 420 or more gives 320, 300 gives 200, and anything under 180 stays at 80.
    const float text_w = avail > 420.0f ? 320.0f : std::max(80.0f, avail - 100.0f);
    const char *rom = m->settings.tpak_rom_path[p];
    const bool has_cart = rom[0] != 0;
    const LauncherTpakInfo &info = m->tpak_info[p];
    // The inspected details count only with a cartridge path set and a finished, successful
    // identification; otherwise the file name and "No save data" are shown.
    const bool identified = has_cart && m->tpak_inspected[p] && info.identified;

    draw_texture(g_tpak, 88.0f, 112.0f);

    ImGui::SetCursorPos(ImVec2(text_x, top.y));
    // Kinds outside 1..4 fall back to icon 0, which also keeps the index into g_cart in range.
    const int icon = identified && info.cart_kind >= 1 && info.cart_kind <= 4 ? info.cart_kind : 0;
    draw_texture(g_cart[icon], 28.0f, 28.0f);
    char line[160], shown[160];
    if (has_cart)
        launcher_copy(line, identified && info.display_name[0] ? info.display_name : launcher_base_name(rom));
    else
        launcher_copy(line, tr("Empty"));
    elide_left(line, text_w - 32.0f, shown, sizeof shown);
    ImGui::SetCursorPos(ImVec2(text_x + 32.0f, top.y));
    ImGui::TextColored(lng_col(has_cart ? th.accent : th.label), "%s", shown);
    if (!has_cart)
        launcher_copy(line, tr("No cartridge"));
    else if (!identified || !info.save_title[0])
        launcher_copy(line, tr("No save data"));
    else if (info.save_id[0])
        std::snprintf(line, sizeof line, "%s  \xC2\xB7  ID %s", info.save_title, info.save_id);
    else
        launcher_copy(line, info.save_title);
    elide_left(line, text_w - 32.0f, shown, sizeof shown);
    ImGui::SetCursorPosX(text_x + 32.0f);
    lng_text(th.label, shown);

    ImGui::SetCursorPos(ImVec2(text_x, top.y + 48.0f));
    if (ImGui::Button(tr(has_cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(text_w, 28.0f)))
        ui_pick_file(m, tr("Select Game Boy cartridge"), {"*.gb", "*.gbc"}, tr("Game Boy cartridge (.gb .gbc)"),
                     [m, p](const char *path) {
                         if (path)
                             launcher_model_set_tpak_rom(m, p, path);
                     });
    const char port_text[2] = {char('0' + p), 0};
    launcher_layout_note("tpak", "insert", port_text);
    if (!has_cart) {
        // Ends below the 112-high picture, so whatever the caller draws next does not overlap it.
        ImGui::SetCursorPos(ImVec2(top.x, top.y + 122.0f));
        return;
    }
    ImGui::SetCursorPos(ImVec2(text_x, top.y + 80.0f));
    if (ImGui::Button(tr("Remove"), ImVec2(text_w, 26.0f))) {
        launcher_model_clear_tpak(m, p);
        // Toggling without this test would switch off a pak that is still enabled after the clear.
        if (!launcher_model_tpak_enabled(m, p))
            launcher_model_toggle_tpak(m, p);  // the port keeps an empty Transfer Pak
    }
    launcher_layout_note("tpak", "remove", port_text);
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 122.0f));
    lng_text(th.label, tr("Battery save"));
    const char *save = m->settings.tpak_save_path[p];
    // An empty save path stands for the default, which is what "Use default" stores below.
    elide_left(save[0] ? launcher_base_name(save) : tr("Default (runtime chooses)"), w, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    const float half = (w - th.spacing_x) / 2.0f;
    if (ImGui::Button(tr("Browse save..."), ImVec2(half, 26.0f)))
        ui_pick_file(m, tr("Select battery save"), {"*.srm"}, tr("Game Boy battery save (.srm)"),
                     [m, p](const char *path) {
                         if (path)
                             launcher_model_set_tpak_save(m, p, path);
                     });
    ImGui::SameLine(0.0f, th.spacing_x);
    if (ImGui::Button(tr("Use default"), ImVec2(half, 26.0f)))
        launcher_model_set_tpak_save(m, p, "");
}

void pak_body_draw(LauncherModel *m, const LauncherTheme &th, int port)
{
    if (const auto body = kind_of(m, port).body)
        body(m, th, port);
}

bool avail_tpak(LauncherModel *m)
{
    const int ports = std::min(launcher_model_pak_ports(m), k_max_ports);
    for (int p = 0; p < ports; ++p)
        if (kind_of(m, p).body)
            return true;
    return false;
}

void panel_tpak_draw(LauncherModel *m, const LauncherTheme &th)
{
    int ports[k_max_ports], count = 0;
    // Ports are collected first so that the column count depends on the cards really drawn.
    for (int p = 0; p < std::min(launcher_model_pak_ports(m), k_max_ports); ++p)
        if (kind_of(m, p).body)
            ports[count++] = p;
    // Besides having nothing to draw, a count of 0 would give std::clamp an upper bound below its
    // lower one, which is undefined.
    if (count == 0)
        return;
    const float spacing = th.spacing_x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // One spacing is added because n cards have n - 1 gaps: 920 wide with spacing 10 gives 930 /
    // 310 = 3 columns. With two ports that is clamped to 2, and each card widens to 455.
    const int columns = std::clamp(int((avail + spacing) / (k_card_width + spacing)), 1, count);
    float width = (avail - float(columns - 1) * spacing) / float(columns);
    if (width < 1.0f)
        width = avail;
    for (int i = 0; i < count; ++i) {
        const int port = ports[i];
        if (i % columns)
            ImGui::SameLine(0.0f, spacing);
        else if (i)
            ImGui::Dummy(ImVec2(0.0f, th.spacing_y));
        char outer[16], inner[16], eyebrow[48];
        // Named by port, not by position, so a card keeps its ImGui identity when another port's
        // pak is switched on or off.
        std::snprintf(outer, sizeof outer, "pk%d", port);
        std::snprintf(inner, sizeof inner, "pak%d", port);
        const PakKind &kind = kind_of(m, port);
        std::snprintf(eyebrow, sizeof eyebrow, "%s %d - %s", tr("PLAYER"), port + 1, tr(kind.label));
        for (char *c = eyebrow; *c; ++c)
            *c = char(std::toupper(static_cast<unsigned char>(*c)));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        lng::begin_child_auto_height(outer, width, false);
        lng::begin_child_auto_height(inner, width, true);
        eyebrow_tracked(eyebrow);
        ImGui::PushID(port);
        pak_body_draw(m, th, port);
        ImGui::PopID();
        lng::end_child_auto_height();
        lng::end_child_auto_height();
        ImGui::PopStyleColor();
    }
}

bool avail_solar(LauncherModel *m) { return m && m->solar_offered; }

void panel_solar_draw(LauncherModel *m, const LauncherTheme &th)
{
    lng::begin_child_auto_height("solar", ImGui::GetContentRegionAvail().x, true);
    eyebrow_tracked(tr("SOLAR SENSOR"));
    // Any source other than 1 shows as Live. It is read once here, so a click on either button
    // changes the rows from the next frame.
    const bool fixed = m->settings.solar_source == 1;
    row_start(th, tr("Light source"), 2.0f * 96.0f + ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button(tr(fixed ? "Live" : "Live \xE2\x9C\x93"), ImVec2(96.0f, 28.0f)))
        launcher_model_set_solar_source(m, 0);
    launcher_layout_note("solar", "live");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Read the current sunlight where you are."));
    ImGui::SameLine();
    if (ImGui::Button(tr(fixed ? "Fixed \xE2\x9C\x93" : "Fixed"), ImVec2(96.0f, 28.0f)))
        launcher_model_set_solar_source(m, 1);
    launcher_layout_note("solar", "fixed");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Hold a chosen level. Makes no network request."));
    if (fixed) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        row_start(th, tr("Level"), 200.0f);
        int step = m->settings.solar_manual_step;
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8"))
            launcher_model_set_solar_manual_step(m, step);
        launcher_layout_note("solar", "level");
    } else {
        draw_text_row(m, th, kZipRow, 0, s_zip_buffer, sizeof s_zip_buffer);
        draw_text_row(m, th, kCountryRow, 1, s_cc_buffer, sizeof s_cc_buffer);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        row_start(th, tr("Full sun"), 200.0f);
        // A stored 0 means no choice yet and shows as 900; that default is not written to the
        // model unless the slider is changed.
        int full = m->settings.solar_full_sun ? m->settings.solar_full_sun : 900;
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2"))
            launcher_model_set_solar_full_sun(m, full);
        launcher_layout_note("solar", "fullsun");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s",
                              tr("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
    }
    lng::end_child_auto_height();
}
