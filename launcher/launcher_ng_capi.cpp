// launcher/launcher_ng_capi.cpp — the launcher's entry: the netplay launch hand-off without a window, or
// the launcher window with its model, run until the user chooses; the window-size file; the preserve-SDL
// switch and the relaunch path.
#include "launcher/launcher_ng_capi.h"

#include "launcher/launcher_api.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Path of the rebuilt executable from a run that returned 3. Each run clears it first, so an empty
// text means the latest run left no path.
char g_last_relaunch_exe[512];

// Largest launch record accepted, in bytes; the read buffer is one byte larger for the terminator.
constexpr long k_launch_record_max = 4194304;
constexpr int k_default_width = 1100, k_default_height = 880;

// "launcher-window.ini" in the folder of the descriptor's configuration file; "" when none is used.
std::string window_size_path(const MirselLauncherCHostDescriptor *d)
{
    if (!d || launcher_empty(d->config_ini_path))
        return {};
    const char *cfg = d->config_ini_path;
    const char *slash = std::strrchr(cfg, '/'), *back = std::strrchr(cfg, '\\');
    // The later of the two separators ends the folder part, so mixed paths work.
    // "saves/config.ini" gives a dir_len of 6 and "saves/launcher-window.ini"; with no separator
    // the file goes in the working folder.
    const char *cut = slash > back ? slash : back;
    const size_t dir_len = cut ? size_t(cut - cfg) + 1 : 0;
    // A folder part over 1003 characters yields an empty path, which turns off both reading and
    // writing of the size.
    if (dir_len + 21 > 1024)
        return {};
    return std::string(cfg, dir_len) + "launcher-window.ini";
}

void read_window_size(const std::string &path, int *width, int *height)
{
    // Zero stands for both a missing and a rejected value. A later line replaces an earlier one
    // even when it is rejected.
    int w = 0, h = 0;
    if (std::FILE *f = path.empty() ? nullptr : std::fopen(path.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "logical_width=", 14) == 0)
                w = launcher_window_dimension(line + 14);
            else if (std::strncmp(line, "logical_height=", 15) == 0)
                h = launcher_window_dimension(line + 15);
        }
        std::fclose(f);
    }
    // The two values are taken as a pair: a file with width 1280 and height 100 gives 1100x880,
    // because 100 is below the minimum and reads as 0.
    if (w && h) {
        *width = w;
        *height = h;
    } else {
        *width = k_default_width;
        *height = k_default_height;
    }
}

void write_window_size(const std::string &path, const LauncherPlatform &p)
{
    // These are the limits the reader applies, so a size outside them leaves the existing file as
    // it was.
    if (path.empty() || p.logical_width < 200 || p.logical_width > 16384 || p.logical_height < 200 ||
        p.logical_height > 16384)
        return;
    if (std::FILE *f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                     p.logical_width, p.logical_height);
        std::fclose(f);
    }
}

// Reports the hand-off's outcome as one line of JSON beside the record, in "<record>.status". If
// that file can't be opened the report is dropped and the hand-off's own result stands.
void write_status(const std::string &record_path, bool ok, const std::string &why)
{
    std::FILE *f = std::fopen((record_path + ".status").c_str(), "wb");
    if (!f)
        return;
    if (ok) {
        std::fputs("{\"ok\":true}\n", f);
    } else {
        std::string text = "{\"ok\":false,\"why\":\"";
        for (const char c : why) {
            // The unsigned value keeps bytes of 128 and above, as in UTF-8 text, from comparing as
            // negative and being blanked like control characters.
            const unsigned char u = static_cast<unsigned char>(c);
            if (u < 32)
                text += ' ';
            else if (c == '"' || c == '\\')
                (text += '\\') += c;
            else
                text += c;
        }
        text += "\"}\n";
        std::fwrite(text.data(), 1, text.size(), f);
    }
    std::fclose(f);
}

void put_out(char *out, size_t size, const char *text)
{
    if (out && size > 0)
        std::snprintf(out, size, "%s", text ? text : "");
}

// The netplay hand-off: a match negotiated by an earlier run starts without the launcher's window.
int netplay_handoff(const char *value, MirselLauncherCSettings *settings, const MirselLauncherCHostDescriptor *d,
                    const char *initial_game_path, char *out, size_t out_size)
{
    char record_path[1024];
    // The value points into the environment, so it must be copied before the variable is removed.
    // With the variable gone, a later run in this process opens the window instead of repeating
    // the hand-off.
    launcher_copy(record_path, value);
    ::unsetenv("MIRSEL_NETPLAY_LAUNCH");
    std::string why;
    std::unique_ptr<char[]> text;
    const MirselLauncherCNetplayCallbacks *np = d ? d->netplay : nullptr;
    char message[512] = {};
    MirselLauncherCLaunchSettings record;
    // Shared failure exit: logs the reason, writes the status file and returns 1, the same code as
    // quit. It does not close the record file, so callers do that first.
    auto fail = [&](const std::string &reason) {
        std::fprintf(stderr, "netplay handoff: %s\n", reason.c_str());
        write_status(record_path, false, reason);
        return 1;
    };
    if (!np || !np->accept_launch_record || !np->take_launch_settings)
        return fail("this build of the game cannot start a match it did not negotiate itself; update the game");
    std::FILE *f = std::fopen(record_path, "rb");
    if (!f)
        return fail(std::string("cannot read the launch record ") + record_path);
    // Stays -1 when seeking fails, so the range check below also covers files whose size can't be
    // found.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size <= 0 || size > k_launch_record_max) {
        std::fclose(f);
        return fail(std::string("the launch record ") + record_path + " is empty or too large");
    }
    std::rewind(f);
    // A failed allocation gives null instead of throwing and is reported as a read failure.
    text.reset(new (std::nothrow) char[size_t(size) + 1]);
    const bool read = text && std::fread(text.get(), 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!read)
        return fail(std::string("cannot read the launch record ") + record_path);
    text[size_t(size)] = 0;
    // Zero means accepted here, whereas take_launch_settings and commit_netplay below signal
    // failure with zero.
    if (np->accept_launch_record(np->user_data, text.get(), message, sizeof message) != 0) {
        message[sizeof message - 1] = 0;
        return fail(message[0] ? message : "the game refused the launch record");
    }
    // Zeroed first, so a callback that returns success without filling the record still fails the
    // valid check.
    std::memset(&record, 0, sizeof record);
    if (!np->take_launch_settings(np->user_data, &record) || record.valid == 0) {
        const char *error = np->last_error ? np->last_error(np->user_data) : nullptr;
        const bool has = !launcher_empty(error);
        return fail(std::string("the game could not settle the match") + (has ? ": " : "") + (has ? error : ""));
    }
    // Mods are committed before launch_started, so a failure here ends the hand-off without
    // announcing a start.
    if (d->mods && d->mods->commit_netplay &&
        !d->mods->commit_netplay(d->mods->user_data, initial_game_path ? initial_game_path : ""))
        return fail("the game's mods could not be cleared for the match");
    if (np->launch_started)
        np->launch_started(np->user_data);
    // Written only after the last step that can fail, so a failed hand-off does not store a match
    // in the caller's settings.
    if (settings)
        settings->netplay_launch_settings = record;
    put_out(out, out_size, initial_game_path);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, record.session, record.slot);
    write_status(record_path, true, "");
    return 0;
}

}  // namespace

// Parses one window dimension and returns 0 for anything unusable: no digits, overflow, a value
// outside 200..16384, or trailing text other than blanks and line ends. "1280\r\n" gives 1280,
// "1280px" gives 0.
int launcher_window_dimension(const char *value)
{
    if (!value)
        return 0;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // value.
    errno = 0;
    const long v = std::strtol(value, &end, 10);
    if (errno == ERANGE || end == value || v < 200 || v > 16384)
        return 0;
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            return 0;
    return int(v);
}

int launcher_settings_supported(const MirselLauncherCHostDescriptor *d)
{
    return d && d->platform_name && equal(d->platform_name, "SUPER NINTENDO") ? 1 : 0;
}

void mirsel_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

// Returns 1 and copies the stored path, cut to the buffer's size, or 0 when there is none. Reading
// does not clear it, so it can be asked again until the next run.
int mirsel_launcher_relaunch_exe(char *buf, size_t size)
{
    if (!buf || size == 0 || !g_last_relaunch_exe[0])
        return 0;
    std::snprintf(buf, size, "%s", g_last_relaunch_exe);
    return 1;
}

int mirsel_launcher_run_window(const char *title, MirselLauncherCSettings *settings,
                               const MirselLauncherCHostDescriptor *d, const char *reserved,
                               const char *initial_game_path, char *out_game_path, size_t out_game_path_size)
{
    (void)reserved;
    g_last_relaunch_exe[0] = 0;
    if (launcher_file_picker_selftest())
        return 2;
    // An empty variable counts as unset. The hand-off returns before the window or model exists.
    if (const char *launch = std::getenv("MIRSEL_NETPLAY_LAUNCH"); launch && *launch)
        return netplay_handoff(launch, settings, d, initial_game_path, out_game_path, out_game_path_size);

    launcher_boot_timing_mark("mui:run_window:enter");
    const std::string size_path = window_size_path(d);
    int width = 0, height = 0;
    read_window_size(size_path, &width, &height);
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title ? title : "Launcher", width, height))
        return 2;

    // The model is large (settings copies, binding names): it lives on the heap for the call.
    std::unique_ptr<LauncherModel> model(new LauncherModel);
    // Holds the settings as they stood before the user could edit them; the save at the end
    // receives it beside the final ones.
    std::unique_ptr<MirselLauncherCSettings> snapshot(new MirselLauncherCSettings);
    const LauncherTheme *theme = launcher_theme_for_platform(nullptr);
    if (d) {
        launcher_platform_set_icon(&platform, d->icon_path);
        // For an in-game launcher the settings file is not loaded, so the model starts from the
        // caller's current values. Loading has to precede the model's set-up, which takes its
        // settings from this block.
        if (!d->in_game)
            launcher_settings_load(settings, d);
        launcher_model_init(model.get(), settings, d, initial_game_path);
        model->settings_file_active = equal(d->platform_name, "SUPER NINTENDO") ? 1 : 0;
        launcher_binds_load(model.get(), d->config_ini_path, d->keybinds_path);
        *snapshot = model->settings;
        launcher_boot_timing_mark("mui:model+binds_ready");
        theme = launcher_theme_for_platform(d->platform_id);
    } else {
        launcher_model_init(model.get(), settings, nullptr, initial_game_path);
        launcher_binds_load(model.get(), nullptr, nullptr);
        *snapshot = model->settings;
        launcher_boot_timing_mark("mui:model+binds_ready");
    }

    const int action = launcher_backend_run(&platform, model.get(), theme);
    // Background jobs are joined before the platform closes and before the model is freed on
    // return.
    launcher_jobs_join();
    // Must run before the close, while the platform record still describes the open window.
    write_window_size(size_path, platform);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("mui:platform_closed");
    // Commit and save run whatever the action, so edits are kept on quit as well as on play.
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(&model->settings, snapshot.get(), d);

    if (action == 1 || action == 3) {
        if (out_game_path && out_game_path_size > 0) {
            // When the model has no effective path, the caller gets back the path it passed in, or
            // an empty text.
            const char *chosen = launcher_model_effective_rom_path(model.get());
            put_out(out_game_path, out_game_path_size,
                    *chosen ? chosen : (initial_game_path ? initial_game_path : ""));
        }
        if (action == 1)
            return 0;
        // Without a relaunch path the result is still 3, and mirsel_launcher_relaunch_exe then
        // returns 0.
        if (model->relaunch_path[0])
            launcher_copy(g_last_relaunch_exe, model->relaunch_path);
        return 3;
    }
    // On quit the match record is zeroed after the commit, so its valid field reads 0 and no
    // earlier match is carried on.
    if (settings)
        std::memset(&settings->netplay_launch_settings, 0, sizeof settings->netplay_launch_settings);
    return 1;
}
