// launcher/launcher_shaders.cpp — the video panel's shader row: the presets found under assets/shaders
// (listed afresh each frame the row is drawn), the stored path's match against them by file identity, Browse,
// the folder opened in the file manager as a file:// URL, and Clear.
#include "launcher/launcher_api.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_ui_util.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Shared by every frame of the shader row and refilled in place, so references and c_str()
// pointers into it last only until the next refresh.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Expects a path relative to the scanned folder, so a dot or underscore in the folder's own
// location doesn't count. One marked part at any depth is enough: "_lib/pass.glsl" and
// "crt/.old/a.glsl" are both hidden.
bool hidden_component(const fs::path &relative)
{
    for (const fs::path &part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.'))
            return true;
    }
    return false;
}

// "crt/crt-royale" reads "Crt Crt Royale".
std::string preset_name(std::string stem)
{
    for (char &c : stem)
        if (c == '-' || c == '_' || c == '/')
            c = ' ';
    // True at the beginning and after each space, so only the first letter of a word is raised and
    // the rest keep their case.
    bool start = true;
    for (char &c : stem) {
        if (start)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        start = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return stem;
}

// Asks the file system whether both paths lead to the same file, so different spellings or a link
// still match. An error, such as a missing file, counts as no match.
bool same_file(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

// The path is resolved on the first call and the same string is returned from then on.
const std::string &launcher_shader_folder(void)
{
    static const std::string folder = asset("assets/shaders");
    return folder;
}

void refresh_shader_presets_in(const std::string &folder, std::vector<ShaderPresetEntry> *out)
{
    // Cleared before the folder check, so a missing folder gives an empty list instead of stale
    // entries.
    out->clear();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    fs::recursive_directory_iterator it(folder, ec), end;
    // Stepping with an error code avoids an exception; a failed step ends the walk and keeps the
    // presets found so far.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry &entry = *it;
        // Separate from ec, so one entry whose type can't be read is skipped without ending the
        // loop.
        std::error_code kind;
        if (!entry.is_regular_file(kind))
            continue;
        std::string ext = entry.path().extension().string();
        for (char &c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".glsl" && ext != ".glslp")
            continue;
        const fs::path relative = entry.path().lexically_relative(folder);  // a linked file keeps its own name
        if (relative.empty() || hidden_component(relative))
            continue;
        fs::path stem = relative;
        stem.replace_extension();
        out->push_back({preset_name(stem.generic_string()), entry.path().generic_string()});
    }
    // Directory order is unspecified, so sorting keeps the list steady between refreshes. Names
    // compare byte by byte.
    std::sort(out->begin(), out->end(),
              [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.name < b.name; });
}

void refresh_shader_presets(void) { refresh_shader_presets_in(launcher_shader_folder(), &g_shader_presets); }

bool shader_path_matches(const char *preset_path, const char *stored)
{
    if (!preset_path || !stored || !stored[0])
        return false;
    // The stored text is tried first as it stands, where a relative path counts from the working
    // directory, then as resolved by asset().
    return same_file(preset_path, stored) || same_file(preset_path, asset(stored));
}

// Turns a preset's path into the text kept in the settings. For "SUPER NINTENDO" it is taken
// relative to the shader folder and prefixed again, so crt/a.glsl inside that folder becomes
// "assets/shaders/crt/a.glsl"; other platforms get it relative to the working directory. If no
// relative form can be made, the path comes back unchanged.
std::string launcher_shader_store_text(const LauncherModel *m, const std::string &preset_path)
{
    const bool snes = m && m->platform_name && !std::strcmp(m->platform_name, "SUPER NINTENDO");
    std::error_code ec;
    const fs::path base = snes ? fs::path(launcher_shader_folder()) : fs::current_path(ec);
    if (ec)
        return preset_path;
    const fs::path relative = fs::relative(preset_path, base, ec);
    if (ec || relative.empty())
        return preset_path;
    return snes ? (fs::path("assets/shaders") / relative).generic_string() : relative.generic_string();
}

std::string launcher_file_url(const std::string &path)
{
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    if (ec)
        full = path;
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Bytes are read as unsigned because isalnum needs a non-negative value and the shift below
    // must give an index from 0 to 15. A space, 0x20, becomes "%20".
    for (unsigned char c : full.generic_string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool launcher_open_shader_folder(void)
{
    const std::string &folder = launcher_shader_folder();
    std::error_code ec;
    // Created first so the file manager has a folder to show; a failure here is ignored and the
    // open is still attempted.
    fs::create_directories(folder, ec);
    return lng::open_url(launcher_file_url(folder).c_str());
}

void draw_shader_row(LauncherModel *m, const LauncherTheme &th)
{
    if (!m || !m->shaders_offered)
        return;
    const char *stored = m->settings.shader_path;
    const bool has_path = stored[0] != 0;
    row_label(tr("Shader"), th);
    const float buttons = 78.0f + 72.0f + 64.0f + 3.0f * th.gap_small;  // Browse, Folder, Clear
    // The combo takes what the three buttons and their gaps leave, but at least 120. With a gap of
    // 8 the buttons need 238, so a 600 wide row gives it 362.
    const float combo_w = std::max(120.0f, ImGui::GetContentRegionAvail().x - buttons);
    refresh_shader_presets();
    const char *preview = tr("None");
    if (has_path) {
        // Stays in place when a path is stored but no listed preset is the same file.
        preview = tr("Custom");
        for (const ShaderPresetEntry &e : g_shader_presets)
            if (shader_path_matches(e.path.c_str(), stored)) {
                preview = e.name.c_str();
                break;
            }
    }
    const std::string preview_text = preview;  // the list is rebuilt when the combo opens
    ImGui::SetNextItemWidth(combo_w);
    if (ImGui::BeginCombo("##shader_preset", preview_text.c_str())) {
        refresh_shader_presets();
        if (ImGui::Selectable(tr("None"), !has_path))
            launcher_model_clear_shader_path(m);
        launcher_layout_note("shader:item/none");
        for (size_t i = 0; i < g_shader_presets.size(); ++i) {
            const ShaderPresetEntry &e = g_shader_presets[i];
            // The index keeps ImGui IDs distinct when two presets share a name, as a.glsl and
            // a.glslp do.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(e.name.c_str(), shader_path_matches(e.path.c_str(), stored)))
                launcher_model_set_shader_path(m, launcher_shader_store_text(m, e.path).c_str());
            ImGui::PopID();
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", e.path.c_str());
            launcher_layout_note("shader:item", e.name.c_str());
        }
        // Shows the unlisted path as the current choice, disabled because there is no preset
        // behind it to pick.
        if (has_path && preview_text == tr("Custom")) {
            ImGui::BeginDisabled();
            ImGui::Selectable(tr("Custom"), true);
            ImGui::EndDisabled();
            launcher_layout_note("shader:item/custom");
        }
        ImGui::EndCombo();
    } else if (has_path && ImGui::IsItemHovered()) {
        // With the combo closed, hovering shows the full stored path, which the preview replaces
        // with a name. The "%s" keeps percent signs in the path from being read as formatting.
        ImGui::SetTooltip("%s", stored);
    }
    launcher_layout_note("shader:combo");
    ImGui::SameLine(0.0f, th.gap_small);
    if (ImGui::Button(tr("Browse"), ImVec2(78.0f, 30.0f)))
        ui_pick_file(m, tr("Select GLSL shader"), {"*.glsl", "*.glslp"}, tr("GLSL shader (.glsl .glslp)"),
                     [m](const char *path) {
                         // A null path leaves the setting alone. A picked path is stored as given,
                         // without launcher_shader_store_text. The callback holds the m pointer,
                         // so the model must live until it has run.
                         if (path)
                             launcher_model_set_shader_path(m, path);
                     });
    launcher_layout_note("shader:browse");
    ImGui::SameLine(0.0f, th.gap_small);
    if (ImGui::Button(tr("Folder"), ImVec2(72.0f, 30.0f)))
        launcher_open_shader_folder();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Open assets/shaders to add presets."));
    launcher_layout_note("shader:folder");
    ImGui::SameLine(0.0f, th.gap_small);
    // has_path was read at the top of the row, so a choice made this frame changes the button's
    // state on the next one.
    ImGui::BeginDisabled(!has_path);
    if (ImGui::Button(tr("Clear"), ImVec2(64.0f, 30.0f)))
        launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
    launcher_layout_note("shader:clear");
}
