// launcher/launcher_pickers.cpp — pick requests: the desktop dialog when one runs, else the launcher's own
// browser (one pick at a time, drawn inside the launcher window); and the BIOS, disc and game requests.
#include "launcher/launcher_model.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_ui_util.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Set when ui_pick tried a desktop dialog and got a negative result, so the request moved on to
// the built-in browser. It stays as it was when the browser was forced or no desktop dialog was
// available, because then nothing was tried.
bool g_native_picker_failed = false;

namespace {

// The one pick the built-in browser can hold. The listing, matching, drawing and finishing
// functions all work on it, and builtin_picker_finish puts it back to a fresh state.
BuiltinPickerState g_picker;
// Receives the path from a desktop dialog. The callback gets a pointer straight into it, so a
// callback that keeps the path must copy it before the next desktop pick overwrites it.
char g_pick_buf[512];

// Taking the array by reference lets N be deduced, so a bare pointer does not compile here. Text
// longer than N - 1 bytes is cut, and the field always ends in a zero byte.
template <size_t N> void put(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

bool is_file(const std::string &path)
{
    // The error_code overload turns a missing path or a failed lookup into false instead of an
    // exception. Links are followed, so a link to a regular file counts as a file.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool is_folder(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// Cuts at the last slash: "/roms/a.bin" gives "/roms", "/roms" gives "/", and "/" stays "/". A
// name without a slash gives an empty string, which callers have to handle.
std::string folder_part(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lower(std::string text)
{
    // tolower is undefined for negative values, hence the cast for bytes above 127. Folding goes
    // byte by byte.
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Without a slash, rfind returns npos and adding 1 wraps to 0, so the whole text comes back. A
// path that ends in a slash gives an empty name.
std::string file_name_of(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string working_folder()
{
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string(".") : p.string();
}

// CloseCurrentPopup acts on the popup being drawn, so in_popup must be true only between its begin
// and end. The state is reset before the callback sees path, so path must not point into g_picker.
void finish_from_popup(bool in_popup, const char *path)
{
    if (in_popup)
        ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

const char *kind_title(int32_t kind)
{
    return kind == 2 ? "Select folder" : kind == 1 ? "Save file" : "Select file";
}

}  // namespace

// Unset, empty, "0", "false" and "FALSE" mean no; other text, even "no" or "False", forces the
// built-in browser.
bool launcher_builtin_picker_forced(void)
{
    const char *v = std::getenv("MIRSEL_UI_BUILTIN_FILE_PICKER");
    return v && *v && std::strcmp(v, "0") && std::strcmp(v, "false") && std::strcmp(v, "FALSE");
}

// Tries the desktop dialog first and answers through on_pick before returning. If that cannot
// serve the request, it opens the built-in browser and returns at once, and on_pick runs in a
// later frame. Callers must therefore not expect an answer by the time this returns. start_path
// and embedded matter only to the built-in browser.
void ui_pick(LauncherModel *model, PickRequest request)
{
    if (!launcher_builtin_picker_forced() && launcher_native_file_picker_available()) {
        // These pointers borrow the strings in request, so request may be moved only after the
        // dialog call is over.
        std::vector<const char *> patterns;
        for (const std::string &p : request.patterns)
            patterns.push_back(p.c_str());
        const char *title = request.title.empty() ? nullptr : request.title.c_str();
        const char *filter = request.filter_name.empty() ? nullptr : request.filter_name.c_str();
        const int count = int(patterns.size());
        // Starting at -1 sends a kind outside 0 to 2 to the built-in browser too.
        int result = -1;
        if (request.kind == 0)
            result = launcher_try_pick_file(title, patterns.data(), count, filter, g_pick_buf, sizeof g_pick_buf);
        else if (request.kind == 1)
            result = launcher_try_pick_save_file(title, patterns.data(), count, filter, g_pick_buf, sizeof g_pick_buf);
        else if (request.kind == 2)
            result = launcher_try_pick_folder(title, g_pick_buf, sizeof g_pick_buf);
        // A result of 1 means g_pick_buf holds a path; 0 or another positive value is reported as
        // null, meaning nothing was chosen. Both end the request, so a cancelled dialog does not
        // bring up a second one.
        if (result >= 0) {
            if (request.on_pick)
                request.on_pick(result == 1 ? g_pick_buf : nullptr);
            return;
        }
        g_native_picker_failed = true;
    }
    open_builtin_picker(model, std::move(request));
}

// Null texts become empty strings; ui_pick turns those back into null for the desktop dialog, and
// the built-in browser puts its own title in place of an empty one.
void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns, const char *filter_name,
                  std::function<void(const char *)> on_pick)
{
    PickRequest r;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.filter_name = filter_name ? filter_name : "";
    r.on_pick = std::move(on_pick);
    ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel *model, const char *title, std::function<void(const char *)> on_pick)
{
    PickRequest r;
    r.kind = 2;
    r.title = title ? title : "";
    r.on_pick = std::move(on_pick);
    ui_pick(model, std::move(r));
}

void open_builtin_picker(LauncherModel *model, PickRequest request)
{
    // Starting from a fresh state drops the message, name and armed overwrite of an earlier pick.
    g_picker = BuiltinPickerState{};
    g_picker.patterns = std::move(request.patterns);
    g_picker.filter_name = std::move(request.filter_name);
    g_picker.on_pick = std::move(request.on_pick);
    g_picker.active = true;
    g_picker.embedded = request.embedded;
    g_picker.kind = request.kind;
    put(g_picker.title, request.title.empty() ? kind_title(request.kind) : request.title);

    std::error_code ec;
    std::string start;
    const char *rom = model ? launcher_model_rom_path(model) : nullptr;
    const char *appimage = std::getenv("MIRSEL_APPIMAGE_PATH");
    // First match wins: an existing start path, the current game file, the folder of the AppImage,
    // HOME, then the working folder. Once the AppImage variable is set HOME is not tried; if its
    // folder is gone, start stays empty and the check below picks the working folder.
    if (!request.start_path.empty() && (is_file(request.start_path) || is_folder(request.start_path)))
        start = request.start_path;
    else if (rom && is_file(rom))
        start = rom;
    else if (appimage)
        start = fs::exists(folder_part(appimage), ec) ? folder_part(appimage) : std::string();
    else if (const char *home = std::getenv("HOME"))
        start = home;
    else
        start = working_folder();
    // A file as start is preselected by its full path and the browser opens its parent:
    // "/roms/a.bin" fills name with "/roms/a.bin" and folder with "/roms".
    if (is_file(start)) {
        if (request.kind == 0 || request.kind == 1)
            put(g_picker.name, start);
        start = folder_part(start);
    }
    // Catches an empty or vanished start, including the empty parent of a file name without a
    // slash.
    if (!is_folder(start))
        start = working_folder();
    put(g_picker.folder, start);
    g_picker.focus_name = true;
}

// Compares only the file name, ignoring case. A star works as a wildcard only in first place:
// "*.bin" accepts "GAME.BIN", while "disc*.bin" is compared letter for letter. No patterns at all
// means every file fits.
bool builtin_picker_matches(const char *path)
{
    if (g_picker.patterns.empty())
        return true;
    const std::string name = lower(file_name_of(path ? path : ""));
    for (const std::string &raw : g_picker.patterns) {
        const std::string p = lower(raw);
        // "*.*" is taken as everything, so names without a dot pass as well.
        if (p.empty() || p == "*" || p == "*.*")
            return true;
        if (p[0] == '*') {
            const std::string rest = p.substr(1);
            // The size check keeps the subtraction from wrapping below zero. For "game.bin" and
            // "*.bin" the last 4 of 8 characters are compared, starting at position 4.
            if ((name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0) ||
                name == p)
                return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

// The callback is moved out and the state cleared before the call, so a callback may open another
// pick; clearing afterwards would wipe that new pick. A null path means cancelled.
void builtin_picker_finish(const char *path)
{
    std::function<void(const char *)> on_pick = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState{};
    if (on_pick)
        on_pick(path);
}

bool builtin_picker_active(void) { return g_picker.active; }
bool builtin_picker_embedded(void) { return g_picker.embedded; }
BuiltinPickerState &builtin_picker_state(void) { return g_picker; }

void builtin_picker_list(std::vector<PickerEntry> *rows)
{
    rows->clear();
    std::error_code ec;
    fs::directory_iterator it(g_picker.folder, ec);
    if (ec) {
        // A folder without read permission just lists as empty. A message already showing is kept,
        // so the reason for a refused action is not replaced.
        if (ec != std::errc::permission_denied && !g_picker.message[0])
            put(g_picker.message, "Unable to open this folder.");
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A read error midway ends the listing but keeps the rows gathered so far.
        if (ec)
            break;
        std::error_code type_ec;
        fs::file_status status = it->symlink_status(type_ec);
        // Only links and entries of unknown type are looked up again through the link, so a link
        // to a folder is listed as a folder. Entries whose type cannot be read are left out.
        if (!type_ec && (status.type() == fs::file_type::symlink || status.type() == fs::file_type::unknown))
            status = it->status(type_ec);
        if (type_ec)
            continue;
        const std::string path = it->path().string();
        const bool dir = status.type() == fs::file_type::directory;
        // Folders are listed whatever the patterns say, since they are needed to move around;
        // picking a folder (kind 2) hides the files.
        if (dir || (g_picker.kind != 2 && builtin_picker_matches(path.c_str())))
            rows->push_back({path, dir});
    }
    std::sort(rows->begin(), rows->end(), [](const PickerEntry &a, const PickerEntry &b) {
        if (a.is_dir != b.is_dir)
            return a.is_dir;
        return lower(file_name_of(a.path)) < lower(file_name_of(b.path));
    });
}

// True means the pick is over and g_picker has already been reset, so p no longer describes it.
// False leaves the browser open with the reason in message.
bool builtin_picker_act(bool in_popup)
{
    BuiltinPickerState &p = g_picker;
    if (p.kind == 2) {
        if (!is_folder(p.folder)) {
            put(p.message, "Open an existing folder first.");
            return false;
        }
        // A copy is needed because finishing clears g_picker before the callback reads the path;
        // the name in the other branches is copied for the same reason.
        const std::string folder = p.folder;
        finish_from_popup(in_popup, folder.c_str());
        return true;
    }
    if (p.kind == 0) {
        const std::string name = p.name;
        // The name can be typed by hand, so existence and pattern are checked here even though the
        // listing was filtered.
        if (!is_file(name) || !builtin_picker_matches(name.c_str())) {
            if (p.filter_name.empty())
                put(p.message, "Select an existing file of the right type.");
            else
                std::snprintf(p.message, sizeof p.message, "Select an existing file matching: %s",
                              p.filter_name.c_str());
            return false;
        }
        finish_from_popup(in_popup, name.c_str());
        return true;
    }
    const std::string name = p.name;
    if (name.empty() || name.back() == '/') {
        put(p.message, "Type a file name to save as.");
        return false;
    }
    // With "/home/u" open, "save.bin" becomes "/home/u/save.bin"; a name that starts with a slash
    // is taken as it is.
    const std::string target = name[0] == '/' ? name : std::string(p.folder) + "/" + name;
    const std::string parent = folder_part(target);
    if (!is_folder(parent.empty() ? std::string(p.folder) : parent)) {
        put(p.message, "That folder does not exist.");
        return false;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a link with a missing target also counts as
    // existing. The first press only arms the overwrite and asks; the next one goes through.
    if (fs::exists(fs::symlink_status(target, ec)) && !p.overwrite_armed) {
        p.overwrite_armed = true;
        put(p.message, "That file already exists. Press Overwrite to replace it.");
        return false;
    }
    finish_from_popup(in_popup, target.c_str());
    return true;
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &theme, bool in_popup)
{
    BuiltinPickerState &p = g_picker;
    lng_text(theme.accent, p.title);
    lng_text(theme.label, "Built-in browser (no desktop file-picker service required)");
    if (!p.filter_name.empty()) {
        char showing[320];
        std::snprintf(showing, sizeof showing, "%s %s", launcher_i18n_text("Showing:"), p.filter_name.c_str());
        lng_text(theme.label, showing);
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500.0f);
    if (ImGui::InputText("##builtin_picker_directory", p.folder, sizeof p.folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_folder(p.folder))
            p.message[0] = 0;
        else
            put(p.message, "That folder does not exist or cannot be opened.");
    }
    launcher_layout_note("picker.folder");
    if (ImGui::Button(launcher_i18n_text("Up"), ImVec2(82.0f, 30.0f))) {
        // At "/" the parent is "/" again; a relative folder without a slash has an empty parent
        // and the button does nothing.
        const std::string up = folder_part(p.folder);
        if (!up.empty()) {
            put(p.folder, up);
            // name may hold a full path from the folder just left, so it goes along with the old
            // message.
            p.name[0] = p.message[0] = 0;
        }
    }
    launcher_layout_note("picker.up");
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Home"), ImVec2(82.0f, 30.0f))) {
        if (const char *home = std::getenv("HOME")) {
            put(p.folder, home);
            p.name[0] = p.message[0] = 0;
        }
    }
    launcher_layout_note("picker.home");

    // Read from disk again in every frame, after the folder field and buttons, so their changes
    // show at once. rows is a separate copy, so a click may change p.folder while the loop runs.
    std::vector<PickerEntry> rows;
    builtin_picker_list(&rows);
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(-1.0f, 300.0f), true);
    for (const PickerEntry &row : rows) {
        const std::string name = file_name_of(row.path);
        // ImGui hides the text after "##" but uses it for the widget's identity, so the full path
        // keeps rows with equal labels apart.
        const std::string label = (row.is_dir ? "[Folder] " + name : name) + "##" + row.path;
        if (ImGui::Selectable(label.c_str(), !row.is_dir && row.path == p.name, ImGuiSelectableFlags_AllowDoubleClick)) {
            if (row.is_dir) {
                put(p.folder, row.path);
                p.name[0] = 0;
            } else {
                put(p.name, row.path);
            }
            p.message[0] = 0;
        }
        launcher_layout_note("picker.entry", name.c_str());
    }
    ImGui::EndChild();
    launcher_layout_note("picker.entries");

    if (p.kind == 0 || p.kind == 1) {
        ImGui::TextUnformatted(launcher_i18n_text(p.kind == 0 ? "File" : "Save as"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        // Focus goes to the next widget, so this must stand right before the input field. It is
        // asked for once per opening; doing it every frame would hold the keyboard there.
        if (p.focus_name) {
            ImGui::SetKeyboardFocusHere();
            p.focus_name = false;
        }
        // Typing changes the target, so an overwrite agreed for the earlier name no longer counts.
        if (ImGui::InputText("##builtin_picker_selected", p.name, sizeof p.name))
            p.overwrite_armed = false;
        launcher_layout_note("picker.file");
    }
    if (p.message[0])
        lng_text(theme.warn, p.message, true);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    const char *action = p.kind == 2 ? "Use this folder"
                         : p.kind == 0 ? "Use selected file"
                         : p.overwrite_armed ? "Overwrite"
                                             : "Save here";
    // After success the state is blank, so the rest of the frame is skipped.
    if (ImGui::Button(launcher_i18n_text(action), ImVec2(180.0f, 34.0f)) && builtin_picker_act(in_popup))
        return;
    launcher_layout_note("picker.action");
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 34.0f)))
        finish_from_popup(in_popup, nullptr);
    launcher_layout_note("picker.cancel");
}

// Builds the request without a callback; the game and disc requests add their own on_pick before
// handing it on.
PickRequest rom_pick_request(LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *filter_name, bool embedded)
{
    PickRequest r;
    r.title = title && *title ? title : "Select game file";
    // A null array or null entries are skipped. If nothing remains, the built-in browser accepts
    // every file.
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i])
            r.patterns.emplace_back(patterns[i]);
    r.filter_name = filter_name ? filter_name : "";
    const char *rom = model ? launcher_model_rom_path(model) : nullptr;
    const char *hint = std::getenv("MIRSEL_DISC_HINT");
    // The game already chosen comes before the disc hint. With neither, start_path stays unset and
    // open_builtin_picker goes through its own fallbacks.
    if (rom && is_file(rom))
        r.start_path = rom;
    else if (hint && is_file(hint))
        r.start_path = hint;
    r.embedded = embedded;
    return r;
}

void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_name, bool embedded)
{
    PickRequest r = rom_pick_request(model, title, patterns, count, filter_name, embedded);
    // Only the pointer is captured and the built-in browser may answer many frames later, so model
    // must outlive the pick. Cancelling leaves the current game in place.
    r.on_pick = [model](const char *path) {
        if (path)
            launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(r));
}

void request_disc_slot_picker(LauncherModel *model, int slot, const char *title, const char *const *patterns,
                              int count, const char *filter_name, bool embedded)
{
    PickRequest r = rom_pick_request(model, title, patterns, count, filter_name, embedded);
    // slot is captured by value, so the answer reaches the slot that asked even if other code has
    // moved on.
    r.on_pick = [model, slot](const char *path) {
        if (path)
            launcher_model_set_disc_path(model, slot, path);
    };
    ui_pick(model, std::move(r));
}

void request_bios_picker(LauncherModel *model, const char *title, bool embedded)
{
    PickRequest r;
    r.title = title && *title ? title : "Select BIOS file";
    // The model's patterns are used only when both the array and a positive count are there;
    // otherwise common BIOS file endings apply.
    if (model && model->bios_file_patterns && model->bios_file_pattern_count > 0) {
        for (int i = 0; i < model->bios_file_pattern_count; ++i)
            if (model->bios_file_patterns[i])
                r.patterns.emplace_back(model->bios_file_patterns[i]);
        r.filter_name = model->bios_filter_name ? model->bios_filter_name : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.filter_name = "BIOS image (.bin .rom)";
    }
    // The saved path may be out of date; open_builtin_picker ignores it when neither a file nor a
    // folder is there.
    if (model && model->settings.bios_path[0])
        r.start_path = model->settings.bios_path;
    r.embedded = embedded;
    r.on_pick = [model](const char *path) {
        if (path)
            launcher_model_request_bios_path(model, path);
    };
    ui_pick(model, std::move(r));
}
