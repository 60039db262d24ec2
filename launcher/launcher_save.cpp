// launcher/launcher_save.cpp — the dashboard's save panel: for memory cards, one slot per card with its
// Enabled switch, the card's name, its 15 blocks as a count and a strip, and Browse and New; the card data
// lives in the model, which also writes and inspects the card files.
#include "launcher/launcher_api.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// Draws the dashboard's save panel and turns its clicks into launcher_model_* calls.
// panel_save_draw chooses the form by the profile's save_kind: 2 gives the two memory-card slots,
// other kinds the password and battery-save rows. File choices go through a picker, and the model
// changes later, in the picker's callback. What stays here between frames is the error text per
// slot and the password being edited. g_save_fill_h asks for the tall layout and is cleared once
// the panel has been drawn, so it has to be set again before a frame that wants it.
const char *tr(const char *text) { return launcher_i18n_text(text); }

constexpr int k_card_slots = 2;       // the PlayStation's two memory-card slots
constexpr float k_slot_width = 300.0f;

// Guards the two-element slot arrays here and in the settings: 0 and 1 pass, -1 and 2 do not.
bool valid_slot(int slot) { return slot >= 0 && slot < k_card_slots; }

bool has_memory_cards(const LauncherModel *m) { return m->system_profile && m->system_profile->save_kind == 2; }

// Why the last New of a slot did not make a card; empty after a pick that worked.
char s_card_error[k_card_slots][160];

// The slot is not checked here; draw_memcard_slot has done that before it offers the button. The
// callback keeps the raw model pointer, so the model must outlive the pick.
void pick_card(LauncherModel *m, int slot)
{
    ui_pick_file(m, tr("Select memory card image"), {"*.mcd", "*.mcr", "*.mc"}, tr("PS1 memory card (.mcd .mcr .mc)"),
                 [m, slot](const char *path) {
                     // A null path leaves both the current card and an earlier error as they were.
                     if (!path)
                         return;
                     // The message belongs to an earlier New, so choosing an existing card removes
                     // it.
                     s_card_error[slot][0] = '\0';
                     launcher_model_set_memcard_path(m, slot, path);
                 });
}

// Unlike pick_card, the callback goes through launcher_save_new_card, because making a file can
// fail and the outcome has to be kept for the panel to show.
void new_card(LauncherModel *m, int slot)
{
    PickRequest r;
    r.kind = 1;
    r.title = tr("Create new memory card");
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.filter_name = tr("PS1 memory card (.mcd)");
    r.on_pick = [m, slot](const char *path) {
        if (path)
            launcher_save_new_card(m, slot, path);
    };
    ui_pick(m, std::move(r));
}

}  // namespace

bool launcher_save_new_card(LauncherModel *m, int slot, const char *path)
{
    if (!valid_slot(slot) || !path)
        return false;
    launcher_model_new_memcard(m, slot, path);
    // Success is read back from the model: the created flag must be set and the slot must now hold
    // exactly this path. The flag without the matching path counts as a failure and produces the
    // error text.
    const bool made = m->card_created[slot] && std::strcmp(m->settings.memcard_path[slot], path) == 0;
    if (made)
        s_card_error[slot][0] = '\0';
    else
        std::snprintf(s_card_error[slot], sizeof s_card_error[slot], tr("No card could be written to %s"), path);
    return made;
}

// A slot out of range gives an empty string, not null, so the result can be printed or tested at
// [0] directly.
const char *launcher_save_error(int slot) { return valid_slot(slot) ? s_card_error[slot] : ""; }

namespace {

// While this is true draw_password_row shows the text field; one edit at a time, whatever model is
// drawn.
bool s_pw_editing = false;
// Holds the edit apart from the model's password until Save; 127 bytes and the terminator.
char s_pw_buffer[128];

const char *file_part(const char *path)
{
    const char *slash = std::strrchr(path, '/'), *back = std::strrchr(path, '\\');
    // Both separators are accepted and the later one wins: "C:\saves/game.srm" gives "game.srm".
    // With neither, the whole path is the name.
    const char *sep = std::max(slash, back);
    return sep ? sep + 1 : path;
}

// The name cut from the right to the width, "…" appended.
void elide_right(const char *text, float width, char *out, size_t size)
{
    std::snprintf(out, size, "%s", text);
    if (ImGui::CalcTextSize(out).x <= width)
        return;
    static const char kDots[] = "\u2026";
    size_t n = std::strlen(text);
    // Drops one character per turn and measures again with the dots: "abcdef" is tried as
    // "abcde…", then "abcd…", until it fits. If nothing fits, the loop ends at n = 0 and leaves
    // the dots alone in out.
    while (n > 0) {
        --n;
        // Continuation bytes have the form 10xxxxxx. For "é" (C3 A9) n first lands on A9, then
        // steps back to C3, so both bytes go together.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;  // not inside a UTF-8 sequence
        std::snprintf(out, size, "%.*s%s", int(n), text, kDots);
        if (ImGui::CalcTextSize(out).x <= width)
            return;
    }
}

void draw_password_row(LauncherModel *m, const LauncherTheme &th)
{
    // The model's own label comes first, then its default label, then the translated word.
    const char *label = !launcher_empty(m->password_label)           ? m->password_label
                        : !launcher_empty(m->password_label_default) ? m->password_label_default
                                                                     : tr("Password");
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, label);
    ImGui::SameLine(0.0f, th.spacing_x);
    if (!s_pw_editing) {
        ImGui::AlignTextToFramePadding();
        if (m->password[0])
            ImGui::TextUnformatted(m->password);
        else
            lng_text(th.label, "(Not set)");
        ImGui::SameLine();
        // Pushes the 84-wide button to the right edge; the max keeps it from moving back over a
        // long password.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 84.0f));
        if (ImGui::Button(tr("Edit"), ImVec2(84.0f, 30.0f))) {
            // Editing starts from a copy, so Cancel has nothing to undo in the model.
            std::snprintf(s_pw_buffer, sizeof s_pw_buffer, "%s", m->password);
            s_pw_editing = true;
        }
        launcher_layout_note("save:password_edit");
        return;
    }
    // Leaves room for two 84-wide buttons (168) and their two gaps. With 400 available and a gap
    // of 8 the field is 400 - 168 - 16 = 216 wide; it does not go below 80.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * th.gap_small));
    ImGui::InputText("##pwedit", s_pw_buffer, sizeof s_pw_buffer);
    launcher_layout_note("save:password_field");
    ImGui::SameLine(0.0f, th.gap_small);
    if (ImGui::Button(tr("Save"), ImVec2(84.0f, 30.0f))) {
        launcher_model_password_commit(m, s_pw_buffer);
        s_pw_editing = false;
    }
    launcher_layout_note("save:password_save");
    ImGui::SameLine(0.0f, th.gap_small);
    if (ImGui::Button(tr("Cancel"), ImVec2(84.0f, 30.0f)))
        s_pw_editing = false;
    launcher_layout_note("save:password_cancel");
}

}  // namespace

// Password and battery rows are independent: either password path brings the first, the battery
// path brings the second, and with none of them nothing is drawn.
void draw_save_row(LauncherModel *m, const LauncherTheme &th)
{
    if (!m)
        return;
    if (!launcher_empty(m->password_text_path) || !launcher_empty(m->password_save_path)) {
        draw_password_row(m, th);
        if (launcher_empty(m->battery_save_path))
            return;
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    if (launcher_empty(m->battery_save_path))
        return;
    const char *save = m->battery_save_path;
    // Asked anew on each draw, so the row and its Clear button follow the file as it appears or
    // goes. shown is filled and read only when this is true.
    const bool present = launcher_file_readable(save);
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, "Save");
    ImGui::SameLine(76.0f);
    const float room = ImGui::GetContentRegionAvail().x - 168.0f - th.gap_small - th.spacing_x;
    char shown[512];
    if (present)
        elide_right(file_part(save), std::max(room, 0.0f), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    if (present)
        ImGui::TextUnformatted(shown);
    else
        lng_text(th.label, "no save yet");
    launcher_layout_note(present ? "save:file" : "save:none");
    ImGui::SameLine();
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 168.0f - th.gap_small));
    if (ImGui::Button(tr("Import"), ImVec2(84.0f, 30.0f)))
        ui_pick_file(m, tr("Import SRAM save"), {"*.srm", "*.sav"}, tr("Battery save (.srm .sav)"),
                     [m](const char *path) {
                         if (path)
                             launcher_model_import_sram(m, path);
                     });
    launcher_layout_note("save:import");
    ImGui::SameLine(0.0f, th.gap_small);
    // Clear is greyed out without a save to clear; EndDisabled has to run on both outcomes to keep
    // ImGui's stack balanced.
    ImGui::BeginDisabled(!present);
    if (ImGui::Button(tr("Clear"), ImVec2(84.0f, 30.0f)))
        launcher_model_clear_sram(m);
    ImGui::EndDisabled();
    launcher_layout_note(present ? "save:clear" : "save:clear_disabled");
}

bool avail_save(LauncherModel *m)
{
    if (!m || !m->system_profile)
        return false;
    if (has_memory_cards(m))
        return true;
    // Kind 1 also needs a battery path, or the panel would have no save to show.
    return m->system_profile->save_kind == 1 && !launcher_empty(m->battery_save_path);
}

void launcher_memcard_name(const LauncherModel *m, int slot, char *out, size_t size)
{
    const char *path = valid_slot(slot) ? m->settings.memcard_path[slot] : "";
    const char *slash = std::strrchr(path, '/'), *back = std::strrchr(path, '\\');
    const char *name = std::max(slash, back) ? std::max(slash, back) + 1 : path;
    // Without a file name the slot gets a numbered name counted from 1, so slot 0 reads "Memory
    // Card 1". Otherwise at most 39 bytes are copied, which fits the caller's 48-byte buffer.
    if (!*name)
        std::snprintf(out, size, "%s %d", tr("Memory Card"), slot + 1);
    else
        std::snprintf(out, size, "%.39s", name);
}

int launcher_memcard_used(const LauncherModel *m, int slot)
{
    // One bit per block. The mask drops bit 15, so the count stays within 0 to 15: 0x0007 gives 3
    // and 0x7FFF gives 15.
    return std::popcount(unsigned(launcher_model_memcard_blocks_used(m, slot) & 0x7FFFu));
}

void draw_memcard_slot(LauncherModel *m, const LauncherTheme &th, int slot)
{
    if (!valid_slot(slot))
        return;
    ImGui::PushID(slot);
    const bool enabled = m->settings.memcard_enabled[slot] != 0;
    const uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
    const ImVec2 left = ImGui::GetCursorPos();

    float h = 108.0f;
    if (g_save_fill_h) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The factor 1.1081082 is the inverse of the 0.902439 aspect used below, so the
        // placeholder fills half the width. With 272 by 400 available, 272 * 0.5 * 1.108 is about
        // 151 and 400 - 110 is 290, so h is 151. The 110 keeps room for the strip and buttons.
        h = std::clamp(std::min(avail.x * 0.5f * 1.1081082f, avail.y - 110.0f), 92.0f, 200.0f);
    }
    const LauncherTexture &picture = g_memcard;
    if (picture.id && picture.width > 0 && picture.height > 0)
        ImGui::Image(ImTextureID(uintptr_t(picture.id)),
                     ImVec2(h * float(picture.width) / float(picture.height), h));
    else
        ImGui::Dummy(ImVec2(h * 0.902439f, h));

    ImGui::SameLine(0.0f, 14.0f);
    const float text_x = ImGui::GetCursorPosX();
    ImGui::BeginGroup();
    // A local copy for the checkbox; the model does the toggling. enabled and mask were read
    // earlier, so a click shows in the colours on the next frame.
    bool on = enabled;
    if (ImGui::Checkbox(tr("Enabled"), &on))
        launcher_model_toggle_memcard(m, slot);
    launcher_layout_note(slot == 0 ? "save.enabled0" : "save.enabled1");
    ImGui::SetCursorPos(ImVec2(text_x, left.y + ImGui::GetFrameHeight() + 10.0f));
    char name[48];
    launcher_memcard_name(m, slot, name, sizeof name);
    ImGui::TextColored(lng_col(enabled ? th.accent : th.label), "%s", name);
    // Takes back the spacing ImGui added after the name and puts exactly 6 pixels there.
    ImGui::SetCursorPos(ImVec2(text_x, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 6.0f));
    ImGui::TextColored(lng_col(th.label), "%d / 15", launcher_memcard_used(m, slot));
    ImGui::EndGroup();

    ImGui::SetCursorPos(ImVec2(left.x, left.y + h + 14.0f));
    // Multiplies the current alpha, so an outer fade is kept. Fading does not disable: Browse and
    // New still work for a switched-off card.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    // 56 is the 14 gaps of 4 between 15 squares. A width of 326 or more gives the full 18 (15 * 18
    // + 56); 281 gives 15.
    const float c = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(at.x + float(i) * (c + 4.0f), at.y), b(a.x + c, a.y + c);
        dl->AddRectFilled(a, b, lng_u32((mask >> i) & 1u ? th.accent : th.panel), 3.0f);
        dl->AddRect(a, b, lng_u32(th.border), 3.0f, 0, 1.0f);
    }
    // Draw-list shapes do not move the cursor, so this reserves the strip's space for the layout.
    ImGui::Dummy(ImVec2(15.0f * c + 56.0f, std::max(c, 1.0f)));

    // In the tall layout the gap takes the remaining height except 32, the button height, which
    // puts the buttons at the bottom.
    ImGui::Dummy(ImVec2(1.0f, g_save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));
    const float bw = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
    if (ImGui::Button(tr("Browse"), ImVec2(bw, 32.0f)))
        pick_card(m, slot);
    launcher_layout_note(slot == 0 ? "save.browse0" : "save.browse1");
    ImGui::SameLine();
    if (ImGui::Button(tr("New"), ImVec2(bw, 32.0f)))
        new_card(m, slot);
    launcher_layout_note(slot == 0 ? "save.new0" : "save.new1");
    ImGui::PopStyleVar();
    // Drawn after the alpha is restored, so the error is not faded with a disabled card.
    if (s_card_error[slot][0])
        lng_text(th.warn, s_card_error[slot], true);
    ImGui::PopID();
}

void panel_save_draw(LauncherModel *m, const LauncherTheme &th)
{
    if (!m->system_profile)
        return;
    if (!has_memory_cards(m)) {
        lng::begin_child_auto_height("save", ImGui::GetContentRegionAvail().x, true);
        eyebrow_tracked(tr("SAVES"));
        draw_save_row(m, th);
        lng::end_child_auto_height();
        g_save_fill_h = false;
        return;
    }
    const float spacing = th.spacing_x;
    const float avail = ImGui::GetContentRegionAvail().x;
    const int columns = launcher_card_columns(avail, spacing, k_card_slots);
    const float width = columns > 1 || avail >= k_slot_width ? k_slot_width : avail;
    // The tall layout needs more than 180 pixels of height; below that both slots grow with their
    // content.
    if (ImGui::GetContentRegionAvail().y <= 180.0f)
        g_save_fill_h = false;
    for (int slot = 0; slot < k_card_slots; ++slot) {
        // With two columns slot 1 joins slot 0's line; with one column it starts below, after a
        // vertical gap.
        if (slot % columns)
            ImGui::SameLine(0.0f, spacing);
        else if (slot)
            ImGui::Dummy(ImVec2(0.0f, th.spacing_y));
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", slot);
        std::snprintf(inner, sizeof inner, "mcp%d", slot);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (g_save_fill_h) {
            // The outer child gets the remaining height explicitly and the inner, with height 0,
            // fills it. The other branch nests two growing children instead; each pair must be
            // closed by its own kind of end call.
            ImGui::BeginChild(outer, ImVec2(width, ImGui::GetContentRegionAvail().y), false);
            ImGui::BeginChild(inner, ImVec2(width, 0.0f), true, ImGuiWindowFlags_NoScrollbar);
            draw_memcard_slot(m, th, slot);
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            lng::begin_child_auto_height(outer, width, false);
            lng::begin_child_auto_height(inner, width, true);
            draw_memcard_slot(m, th, slot);
            lng::end_child_auto_height();
            lng::end_child_auto_height();
        }
        ImGui::PopStyleColor();
    }
    g_save_fill_h = false;
}
