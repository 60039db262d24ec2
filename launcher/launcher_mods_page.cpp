// launcher/launcher_mods_page.cpp — the Mods view's two pages over the host's mod provider: the package
// list (install, version switch, removal, details) and the feature list (grouped rows, Enable all, the
// detail pane with files, validation and options). Both ask the provider again every frame; the rules they
// draw over are in launcher_mods.cpp.
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// The English text is the only thing handed to the lookup, so it acts as the key: rewording a
// literal here also changes what a translation has to match.
const char *T(const char *text) { return launcher_i18n_text(text); }

// The integer fields' edit states, keyed by widget id; the one text buffer shared by all text fields.
struct ModIntegerEditState {
    // The number InputScalar edits in place. It has to outlive the frame, because the option
    // record is fetched from the provider again for the next one.
    int64_t value;
    // The provider text that value was last derived from. A difference from the option's current
    // text means the provider's value has moved and value must be parsed again.
    std::string value_text;
};
// Entries appear the first time a field is drawn, through operator[], and nothing in this file
// erases them.
std::unordered_map<ImGuiID, ModIntegerEditState> s_edits;
// Id of the text field that currently owns s_edit, or 0 when none is being edited.
ImGuiID s_owner = 0;
// Has the same 128 bytes as the value buffers it is copied to on commit.
char s_edit[128];

// Goes with kind 1. The detail pane and the tooltip of the row's EXP mark share this wording.
const char *kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
// Goes with kind 2, likewise shared by the detail pane and the DEV mark's tooltip.
const char *kDeveloperNote = "A work-in-progress instrument rather than a player feature. Released builds do not "
                             "include it -- you are seeing it because this is a local build.";

// A link whose target is shown when hovered; other targets stay plain text.
void draw_link(const char *text, const char *url, const LauncherTheme &th)
{
    // A refused target leaves before both the click handling and the tooltip, so its address is
    // neither opened nor shown.
    if (!mod_link_allowed(url)) {
        ImGui::TextUnformatted(text);
        return;
    }
    if (lng::text_link(text, th.accent)) {
        lng::open_url(url);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", url);
}

// Prints nothing without a URL, even when a source name is given. With a URL but no name, the link
// reads "Project page".
void draw_source_line(const char *name, const char *url, const LauncherTheme &th)
{
    if (!url[0])
        return;
    lng_text(th.label, "Source: ");
    ImGui::SameLine(0.0f, 0.0f);
    draw_link(name[0] ? name : T("Project page"), url, th);
}

void draw_install_button(LauncherModel *m)
{
    const MirselLauncherCModProvider *p = m->mods;
    char label[96];
    // Extension, file pattern and description are all derived from the provider, so the button and
    // the picker's filter describe the same kind of archive.
    std::snprintf(label, sizeof label, "%s %s", T("Install"), mod_archive_extension(p));
    // The click is kept in a variable so that the layout note comes directly after the button,
    // ahead of the picker call.
    const bool clicked = ImGui::Button(label);
    launcher_layout_note("mods.install");
    // The callback captures the model pointer and not a copy, so the model must still exist when
    // the picker delivers a path.
    if (clicked)
        ui_pick_file(m, T("Install Mod Package"), {mod_install_pattern(p)}, mod_archive_description(p),
                     [m](const char *path) { mod_install(m, path); });
}

void draw_search(LauncherModel *m, const char *hint)
{
    ImGui::SetNextItemWidth(300.0f);
    // Both pages edit the same mod_search buffer, so a filter typed on one page still applies
    // after switching to the other.
    ImGui::InputTextWithHint("##mod_search", T(hint), m->mod_search, sizeof m->mod_search);
}

// The choice combo of an option; true when a choice was picked (its value then in value_buffer).
template <typename ChoiceGet>
bool draw_choice_combo(const MirselLauncherCModOption &o, char (&value_buffer)[128], ChoiceGet choice_get)
{
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(230.0f);
    // Starts as the raw value, so a value that matches no choice is still visible. With value
    // "fast" and a choice labelled "Fast mode" for "fast", the preview becomes "Fast mode"; a
    // choice without a label shows its value.
    std::string preview = o.value;
    for (int k = 0; k < o.choice_count; ++k) {
        auto c = mod_zeroed<MirselLauncherCModChoice>();
        if (choice_get(k, &c) && std::strcmp(c.value, o.value) == 0) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    }
    bool changed = false;
    const bool open = ImGui::BeginCombo("##choice", preview.c_str());
    // Noted whether or not the list is open, and before the entries are drawn, so it stays tied to
    // the combo itself.
    launcher_layout_note("mods.option", o.id);
    if (open) {
        for (int k = 0; k < o.choice_count; ++k) {
            auto c = mod_zeroed<MirselLauncherCModChoice>();
            // A choice the provider does not deliver is skipped and the later ones are still
            // offered.
            if (!choice_get(k, &c))
                continue;
            // The index serves as id, so two choices with the same label remain separate entries.
            ImGui::PushID(k);
            const bool selected = std::strcmp(c.value, o.value) == 0;
            if (ImGui::Selectable(c.label[0] ? c.label : c.value, selected)) {
                // The choice's value is handed back, not its label, because the value is what the
                // provider's setter receives and what the comparison above tests.
                launcher_copy(value_buffer, c.value);
                changed = true;
            }
            launcher_layout_note("mods.choice", o.id, c.value);
            if (selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        // ImGui requires EndCombo only after a BeginCombo that returned true, hence its place
        // inside the branch.
        ImGui::EndCombo();
    }
    return changed;
}

// One option's widget by type; true when value_buffer holds a new value to commit.
template <typename ChoiceGet>
bool draw_option_widget(const MirselLauncherCModOption &o, char (&value_buffer)[128], ChoiceGet choice_get)
{
    bool changed = false;
    // Types 0, 1 and 3 have their own widgets. Every other number, including one this code does
    // not know, falls through to the integer field.
    switch (o.type) {
    case 0: {
        // Only the exact text "true" ticks the box; "1" or "True" shows it unticked. Toggling
        // writes back "true" or "false", so the comparison holds on the next frame.
        bool on = std::strcmp(o.value, "true") == 0;
        if (ImGui::Checkbox(o.label, &on)) {
            launcher_copy(value_buffer, on ? "true" : "false");
            changed = true;
        }
        break;
    }
    case 1:
        changed = draw_choice_combo(o, value_buffer, choice_get);
        break;
    case 3:
        changed = draw_mod_text_option(o, value_buffer);
        break;
    default:
        changed = draw_mod_integer_option(o, value_buffer);
        break;
    }
    // IsItemHovered refers to the item submitted last, so this test has to stay directly behind
    // the widget, with nothing drawn in between.
    if (ImGui::IsItemHovered() && o.description[0]) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    return changed;
}

// Adds a combo of the installed versions to the current row. It draws nothing unless the provider
// has all three callbacks and reports at least two versions, as a single version leaves nothing to
// switch to.
void draw_versions(LauncherModel *m, const MirselLauncherCModPackage &pkg)
{
    const MirselLauncherCModProvider *p = m->mods;
    if (!p->version_count || !p->version_get || !p->select)
        return;
    const int n = p->version_count(p->user_data, pkg.id);
    if (n <= 1)
        return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        for (int k = 0; k < n; ++k) {
            auto v = mod_zeroed<MirselLauncherCModVersion>();
            if (!p->version_get(p->user_data, pkg.id, k, &v))
                continue;
            ImGui::PushID(k);
            // A click acts at once through mod_select_version; there is no separate confirmation
            // step as there is for removal.
            if (ImGui::Selectable(v.version, v.selected != 0))
                mod_select_version(m, pkg.id, v.version);
            if (v.selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", T("Select an installed version (rollback)"));
}

// Two-step removal: the button opens a modal, and mod_remove runs only from the modal's own Remove
// button.
void draw_remove(LauncherModel *m, const MirselLauncherCModPackage &pkg)
{
    if (!pkg.removable)
        return;
    ImGui::SameLine();
    // OpenPopup and BeginPopupModal find each other through the same string at the same id level.
    // The title is therefore an untranslated literal in both places, and a PushID around just one
    // of them would break the link.
    if (ImGui::Button(T("Remove")))
        ImGui::OpenPopup("Remove mod package?");
    // Asked on every frame and not just after the click, because the modal stays open only while
    // it keeps being submitted.
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushTextWrapPos(420.0f);
        // The translated text serves as the format, so a translation has to keep two %s in this
        // order: name, then version.
        ImGui::Text(T("Remove %s %s from this installation?"), pkg.name, pkg.version);
        ImGui::PopTextWrapPos();
        if (ImGui::Button(T("Cancel"), ImVec2(110.0f, 0.0f)))
            ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        if (ImGui::Button(T("Remove"), ImVec2(110.0f, 0.0f))) {
            // Names the version together with the id, so the request concerns the version shown in
            // the question and not the package as a whole.
            mod_remove(m, pkg.id, pkg.version);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Package options, shown only when the provider has no feature operations. The record carries no count:
// the options are asked for until the provider has no more.
void draw_package_options(LauncherModel *m, const MirselLauncherCModPackage &pkg)
{
    const MirselLauncherCModProvider *p = m->mods;
    if (!p->option_get)
        return;
    // The loop has no upper bound of its own. It ends at the first index the provider refuses, so
    // a provider that accepted every index would hold up the frame.
    for (int j = 0;; ++j) {
        auto o = mod_zeroed<MirselLauncherCModOption>();
        if (!p->option_get(p->user_data, pkg.id, j, &o))
            break;
        // The search matcher works on packages, so a copy of this package gets the option's label
        // and description in place of its own. The copy is used for the match alone, and the real
        // record stays as it was.
        if (m->mod_search[0]) {
            MirselLauncherCModPackage probe = pkg;
            launcher_copy(probe.name, o.label);
            launcher_copy(probe.description, o.description);
            if (!mod_text_matches(m->mod_search, probe))
                continue;
        }
        // The widgets use fixed ids such as "##integer" and "##text". The option id on the stack
        // is what tells them apart, and s_edits and s_owner depend on that.
        ImGui::PushID(o.id);
        char value[128];
        launcher_copy(value, o.value);
        auto choice_get = [&](int k, MirselLauncherCModChoice *c) {
            return p->choice_get && p->choice_get(p->user_data, pkg.id, o.id, k, c);
        };
        // A missing setter counts as a failed one: the widget still reacts, but the change ends in
        // mod_note_error. Evaluation stops at draw_option_widget when nothing changed, so the
        // setter is not called on idle frames.
        if (draw_option_widget(o, value, choice_get) &&
            !(p->set_option && p->set_option(p->user_data, pkg.id, o.id, value)))
            mod_note_error(m);
        ImGui::PopID();
    }
}

void draw_package_detail(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCModProvider *p = m->mods;
    auto pkg = mod_zeroed<MirselLauncherCModPackage>();
    // The selection is a bare provider index that can outlive its package, for instance after a
    // removal. Both the fetch and the listed check must succeed before the record is shown.
    if (!p->package_get(p->user_data, m->mod_package_selected, &pkg) || !launcher_mod_package_listed(p, pkg.id)) {
        lng_text(th.label, "Install or select a package to configure it.");
        return;
    }
    // With feature operations, enabling and options belong to the features page, so this pane
    // leaves out the checkbox and the option list.
    const bool feature_mode = mod_feature_mode(p);
    lng_text(th.accent, pkg.name);
    ImGui::SameLine();
    lng_text(th.label, pkg.version);
    draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, th);
    if (pkg.description[0])
        ImGui::TextWrapped("%s", pkg.description);
    draw_source_line(pkg.source_name, pkg.source_url, th);
    if (pkg.license[0]) {
        char line[96];
        std::snprintf(line, sizeof line, T("License: %s"), pkg.license);
        lng_text(th.label, line);
    }
    ImGui::Spacing();
    if (!feature_mode) {
        // Read from the provider's record again each frame. If the provider refuses the change,
        // the box returns to the provider's state by itself.
        bool on = pkg.has_enabled_feature != 0;
        if (ImGui::Checkbox(T("Enabled"), &on) && !(p->enable && p->enable(p->user_data, pkg.id, on)))
            mod_note_error(m);
    }
    draw_versions(m, pkg);
    draw_remove(m, pkg);
    ImGui::Separator();
    if (!feature_mode)
        draw_package_options(m, pkg);
}

void draw_resource(LauncherModel *m, const MirselLauncherCModFeature &f, const MirselLauncherCModResource &r,
                   const LauncherTheme &th)
{
    const MirselLauncherCModProvider *p = m->mods;
    // Keeps the buttons of several resources apart, since their labels repeat from one resource to
    // the next.
    ImGui::PushID(r.id);
    std::string label = r.label;
    if (!r.required)
        label.append(" ").append(T("(optional)"));
    ImGui::TextUnformatted(label.c_str());
    if (r.description[0])
        ImGui::TextWrapped("%s", r.description);
    // A present resource gets the accent colour. An optional one with no path is neutral, as
    // nothing is wrong with it. The rest warns: a required resource that is absent, or an optional
    // one whose chosen path is not present.
    const float *colour = r.present ? th.accent : (!r.required && !r.path[0]) ? th.label : th.warn;
    lng_text(colour, r.status[0] ? r.status : "Not selected");
    const bool folder = mod_resource_is_folder(r);
    if (r.path[0]) {
        lng_text(th.label, launcher_base_name(r.path));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", r.path);
    }
    const char *button = r.path[0] ? (folder ? "Change folder" : "Change file") : (folder ? "Select folder" : "Select file");
    if (ImGui::Button(T(button))) {
        // The picker's callback may run after this frame, when f and r, which are locals of the
        // callers, no longer exist. The ids and the label are therefore copied into strings that
        // the callback owns.
        std::string pkg = f.package_id, feature = f.id, resource = r.id, name = r.label;
        auto done = [m, pkg, feature, resource, name](const char *path) {
            mod_resource_picked(m, pkg.c_str(), feature.c_str(), resource.c_str(), name.c_str(), path);
        };
        if (folder)
            ui_pick_folder(m, r.label, done);
        else
            ui_pick_file(m, r.label, mod_file_patterns(r.file_patterns), r.file_description[0] ? r.file_description : nullptr,
                         done);
    }
    // Clearing is offered only where doing without the resource is allowed and there is a path to
    // clear.
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(T("Clear selection"))) {
            if (p->feature_resource_set_path(p->user_data, f.package_id, f.id, r.id, ""))
                std::snprintf(m->mod_status, sizeof m->mod_status, T("%s selection cleared. Changes apply on PLAY."),
                              r.label);
            else
                mod_note_error(m);
        }
    }
    ImGui::Spacing();
    ImGui::PopID();
}

void draw_feature_files(LauncherModel *m, const MirselLauncherCModFeature &f, const LauncherTheme &th)
{
    const MirselLauncherCModProvider *p = m->mods;
    // All three callbacks are tested here because draw_resource calls feature_resource_set_path
    // without a test of its own.
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path)
        return;
    const int n = p->feature_resource_count(p->user_data, f.package_id, f.id);
    if (n < 1)
        return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    lng_text(th.text, "Files");
    for (int k = 0; k < n; ++k) {
        auto r = mod_zeroed<MirselLauncherCModResource>();
        if (p->feature_resource_get(p->user_data, f.package_id, f.id, k, &r))
            draw_resource(m, f, r, th);
    }
}

void draw_feature_validation(LauncherModel *m, const MirselLauncherCModFeature &f, const LauncherTheme &th)
{
    const MirselLauncherCModProvider *p = m->mods;
    if (!p->diagnostic_count || !p->diagnostic_get)
        return;
    const int n = p->diagnostic_count(p->user_data, f.package_id, f.id);
    if (n <= 0)
        return;
    ImGui::Spacing();
    lng_text(th.text, "Validation");
    ImGui::Separator();
    for (int k = 0; k < n; ++k) {
        auto d = mod_zeroed<MirselLauncherCModDiagnostic>();
        if (!p->diagnostic_get(p->user_data, f.package_id, f.id, k, &d))
            continue;
        ImGui::PushID(k);
        // Severity 2 is drawn as a warning; other severities use the neutral label colour.
        lng_text(d.severity == 2 ? th.warn : th.label, d.message, true);
        // One buffer serves both lines below. snprintf cuts a long text to fit it.
        char line[320];
        if (d.code[0]) {
            std::snprintf(line, sizeof line, T("Resource: %s"), d.code);
            lng_text(th.label, line, true);
        }
        if (d.feature_id[0]) {
            std::snprintf(line, sizeof line, T("Also involved: %s%s%s"), "", "", d.feature_id);
            lng_text(th.label, line, true);
        }
        ImGui::PopID();
    }
}

void draw_feature_detail(LauncherModel *m, const LauncherTheme &th, int listed)
{
    const MirselLauncherCModProvider *p = m->mods;
    auto f = mod_zeroed<MirselLauncherCModFeature>();
    // With no features listed, the provider is not asked at all. Otherwise the selected index may
    // be stale, so the record must be fetched and also pass the listed check. The search text
    // plays no part, so a selected feature stays visible here when the filter hides its row.
    if (listed == 0 || !p->feature_get(p->user_data, m->mod_feature_selected, &f) ||
        !launcher_mod_feature_listed(p, &f)) {
        lng_text(th.label, "Install or select a feature to configure it.");
        return;
    }
    lng_text(th.accent, f.name);
    if (f.kind == 1 || f.kind == 2) {
        ImGui::SameLine();
        lng_text(f.kind == 1 ? th.warn : th.accent, f.kind == 1 ? "EXPERIMENTAL" : "DEVELOPER");
    }
    if (f.group[0]) {
        ImGui::SameLine();
        lng_text(th.label, f.group);
    }
    // A package without a name is shown by its id, and the version is added only if there is one,
    // as in "From Pack 1.2".
    std::string from = std::string(T("From")) + " " + (f.package_name[0] ? f.package_name : f.package_id);
    if (f.package_version[0])
        from.append(" ").append(f.package_version);
    lng_text(th.label, from.c_str());
    draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, th);
    draw_source_line(f.source_name, f.source_url, th);
    if (f.kind == 1 || f.kind == 2) {
        lng_text(f.kind == 1 ? th.warn : th.accent, f.kind == 1 ? kExperimentalNote : kDeveloperNote, true);
        ImGui::Spacing();
    }
    if (f.description[0]) {
        ImGui::TextWrapped("%s", f.description);
        ImGui::Spacing();
    }
    draw_feature_files(m, f, th);
    // The text is shown even when has_diagnostic is not set; the flag merely decides between
    // warning and neutral colour.
    if (f.diagnostic[0]) {
        ImGui::Spacing();
        lng_text(f.has_diagnostic ? th.warn : th.label, f.diagnostic, true);
    }
    draw_feature_validation(m, f, th);
    // Here the feature record carries the count, unlike the package options, which are read until
    // the provider refuses.
    if (f.option_count > 0) {
        ImGui::Spacing();
        ImGui::Separator();
        for (int j = 0; j < f.option_count; ++j) {
            auto o = mod_zeroed<MirselLauncherCModOption>();
            if (p->feature_option_get(p->user_data, f.package_id, f.id, j, &o))
                draw_mod_feature_option(m, f, o);
        }
    }
}

void draw_feature_row(LauncherModel *m, const ModFeatureListItem &row, const LauncherTheme &th)
{
    const MirselLauncherCModProvider *p = m->mods;
    const MirselLauncherCModFeature &f = row.feature;
    // Both ids go on the stack, so features of different packages may share an id without their
    // widgets colliding.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // A copy of the provider's state for this frame. A refused feature_enable is reported, and the
    // box falls back when the row is next built from the provider.
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on) && !p->feature_enable(p->user_data, f.package_id, f.id, on))
        mod_note_error(m);
    launcher_layout_note("mods.enable", f.package_id, f.id);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s", T(f.enabled ? "Disable" : "Enable"), f.name);
    if (f.has_diagnostic) {
        ImGui::SameLine();
        lng_text(th.warn, "!");
        if (ImGui::IsItemHovered() && f.diagnostic[0])
            ImGui::SetTooltip("%s", f.diagnostic);
    }
    if (f.kind == 1 || f.kind == 2) {
        ImGui::SameLine();
        lng_text(f.kind == 1 ? th.warn : th.accent, f.kind == 1 ? "EXP" : "DEV");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", T(f.kind == 1 ? "EXPERIMENTAL" : "DEVELOPER"),
                              T(f.kind == 1 ? kExperimentalNote : kDeveloperNote));
    }
    ImGui::SameLine();
    char text[320];
    // Two lines in one selectable: the name above, the package below. Package "Pack" with version
    // "1.2" gives "Pack  1.2", and without a version the two separating spaces go as well.
    std::snprintf(text, sizeof text, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    // Stores the row's provider index and not its position on screen, so the selection survives
    // filtering, and draw_feature_detail can pass it straight to feature_get.
    if (ImGui::Selectable(text, m->mod_feature_selected == row.index, 0, ImVec2(0.0f, 44.0f)))
        m->mod_feature_selected = row.index;
    launcher_layout_note("mods.feature", f.package_id, f.id);
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace

// Writes the author line as a run of pieces joined without spacing, so linked and plain parts read
// as one text. A null or empty author draws nothing.
void draw_linkified_mod_author(const char *author, const MirselLauncherCModAuthorLink *links, int link_count,
                               const LauncherTheme &th)
{
    if (launcher_empty(author))
        return;
    lng_text(th.label, "by: ");
    for (const ModAuthorPiece &piece : mod_author_pieces(author, links, link_count)) {
        ImGui::SameLine(0.0f, 0.0f);
        if (piece.url.empty())
            lng_text(th.label, piece.text.c_str());
        else
            draw_link(piece.text.c_str(), piece.url.c_str(), th);
    }
}

// The field edits a number while the provider stores text, so a cached state bridges the two
// between frames. It returns true only on the frame an edit is finished, with the number as text
// in value_buffer.
bool draw_mod_integer_option(const MirselLauncherCModOption &o, char (&value_buffer)[128])
{
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(230.0f);
    // The id depends on the current id stack, so the caller must have pushed the option's id
    // first; otherwise several integer options would share one state.
    ModIntegerEditState &st = s_edits[ImGui::GetID("##integer")];
    // An edit in progress leaves value_text alone, so it is not overwritten while the provider's
    // text stays the same. After a refused commit value_text differs from the provider's text, and
    // the next frame brings the old number back.
    if (st.value_text != o.value) {
        st.value = mod_integer_clamp(o, mod_integer_parse(o));
        st.value_text = o.value;
    }
    const int64_t before = st.value, step = mod_integer_step(o);
    const bool edited = ImGui::InputScalar("##integer", ImGuiDataType_S64, &st.value, &step, &step);
    // Typing commits when the field is left after an edit. The second part commits a change that
    // arrives while the field is not active, provided the number really differs from the one
    // before the widget ran.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (edited && !ImGui::IsItemActive() && st.value != before);
    if (!commit)
        return false;
    st.value = mod_integer_commit(o, st.value);
    std::snprintf(value_buffer, sizeof value_buffer, "%lld", static_cast<long long>(st.value));
    // Remembers the text about to be sent. If the provider stores it unchanged, the next frame
    // finds both equal and does not parse again.
    st.value_text = value_buffer;
    return true;
}

// Text goes through the shared s_edit buffer and is handed over when the field is left after an
// edit, not on each keystroke.
bool draw_mod_text_option(const MirselLauncherCModOption &o, char (&value_buffer)[128])
{
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(230.0f);
    const ImGuiID id = ImGui::GetID("##text");
    // A field that is not the owner shows the provider's current value. For the owner this copy is
    // skipped, as it would write the old value over the text being typed.
    if (s_owner != id)
        launcher_copy(s_edit, o.value);
    ImGui::InputText("##text", s_edit, sizeof s_edit);
    if (ImGui::IsItemActivated())
        s_owner = id;
    const bool commit = ImGui::IsItemDeactivatedAfterEdit();
    if (commit)
        launcher_copy(value_buffer, s_edit);
    // Ownership is released on leaving with or without an edit, after the commit has copied s_edit
    // out. From the next frame the field shows the provider's value again.
    if (ImGui::IsItemDeactivated() && s_owner == id)
        s_owner = 0;
    return commit;
}

void draw_mod_feature_option(LauncherModel *m, const MirselLauncherCModFeature &f, const MirselLauncherCModOption &o)
{
    const MirselLauncherCModProvider *p = m->mods;
    ImGui::PushID(o.id);
    char value[128];
    launcher_copy(value, o.value);
    // BeginDisabled and EndDisabled must pair up. Both depend on o.disabled, which cannot change
    // in between because o is const here.
    if (o.disabled)
        ImGui::BeginDisabled();
    auto choice_get = [&](int k, MirselLauncherCModChoice *c) {
        return p->feature_choice_get && p->feature_choice_get(p->user_data, f.package_id, f.id, o.id, k, c);
    };
    const bool changed = draw_option_widget(o, value, choice_get);
    if (o.disabled)
        ImGui::EndDisabled();
    // A disabled option is not sent even if its widget were to report a change.
    if (!o.disabled && changed && !p->feature_set_option(p->user_data, f.package_id, f.id, o.id, value))
        mod_note_error(m);
    ImGui::PopID();
}

void draw_mod_packages(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCModProvider *p = m ? m->mods : nullptr;
    if (!p || !p->package_count || !p->package_get)
        return;
    const bool feature_mode = mod_feature_mode(p);
    draw_install_button(m);
    ImGui::SameLine();
    draw_search(m, "Search mods and options...");
    if (m->mod_status[0]) {
        ImGui::SameLine();
        lng_text(th.warn, m->mod_status);
    }
    const std::vector<int32_t> rows = mod_package_rows(m);
    ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true);
    for (int32_t i : rows) {
        // A row whose package can no longer be fetched is left out, and the others are still
        // drawn.
        auto pkg = mod_zeroed<MirselLauncherCModPackage>();
        if (!p->package_get(p->user_data, i, &pkg))
            continue;
        char text[196];
        if (feature_mode)
            std::snprintf(text, sizeof text, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(text, sizeof text, "%s\n%s  %s", pkg.name, pkg.version,
                          T(pkg.has_enabled_feature ? "[enabled]" : "[disabled]"));
        // The provider index is the id, so two packages with the same name and version remain
        // separately selectable.
        ImGui::PushID(i);
        if (ImGui::Selectable(text, m->mod_package_selected == i, 0, ImVec2(0.0f, 52.0f)))
            m->mod_package_selected = i;
        ImGui::PopID();
    }
    if (rows.empty())
        lng_text(th.label, "No matching packages.");
    ImGui::EndChild();
    launcher_layout_note("mods.package_list");
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
    // Drawn after the list, so a click there is already reflected in this same frame.
    draw_package_detail(m, th);
    ImGui::EndChild();
    launcher_layout_note("mods.package_detail");
}

void draw_mod_features(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCModProvider *p = m ? m->mods : nullptr;
    // The one gate in front of the feature callbacks that the rows and the detail pane call
    // without testing them, such as feature_enable and feature_get.
    if (!mod_feature_mode(p))
        return;
    draw_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button(T("Enable all")))
        set_all_mod_features(m, true);
    launcher_layout_note("mods.enable_all");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", T("Enable every installed mod feature"));
    ImGui::SameLine();
    if (ImGui::Button(T("Disable all")))
        set_all_mod_features(m, false);
    launcher_layout_note("mods.disable_all");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", T("Disable every installed mod feature"));
    ImGui::SameLine();
    draw_search(m, "Search features, groups, packages...");
    if (m->mod_status[0])
        lng_text(th.warn, m->mod_status, true);

    // Filled by mod_feature_rows next to the filtered rows. It lets the page tell "nothing
    // installed" from "nothing matches" when rows is empty.
    int listed = 0;
    const std::vector<ModFeatureListItem> rows = mod_feature_rows(m, &listed);
    ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true);
    // Walks the rows in runs of equal group. Groups A, A, B give the run 0 to 2 and then 2 to 3.
    // Rows of a group must be adjacent, or the group would get a second header.
    for (size_t r = 0; r < rows.size();) {
        size_t end = r;
        while (end < rows.size() && std::strcmp(rows[end].feature.group, rows[r].feature.group) == 0)
            ++end;
        const char *group = rows[r].feature.group;
        // The empty group needs an id of its own, independent of the translated "General" heading.
        ImGui::PushID(group[0] ? group : "##general");
        // While a search is active the headers are forced open on each frame, so a match cannot
        // sit hidden in a collapsed group.
        if (m->mod_search[0])
            ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(group[0] ? group : T("General"), ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t k = r; k < end; ++k)
                draw_feature_row(m, rows[k], th);
        ImGui::PopID();
        r = end;
    }
    if (rows.empty())
        lng_text(th.label, listed == 0 ? "No mod features installed." : "No matching features.");
    ImGui::EndChild();
    launcher_layout_note("mods.feature_list");
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
    draw_feature_detail(m, th, listed);
    ImGui::EndChild();
    launcher_layout_note("mods.feature_detail");
}
