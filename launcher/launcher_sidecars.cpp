// launcher/launcher_sidecars.cpp — the one-line sidecar files that remember the chosen game file, disc
// set and BIOS ("rom.cfg", "disc.cfg", "bios.cfg"), and the Super Nintendo host's launcher settings file.
#include "launcher/launcher_model.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_text.h"

#include "host/file_replace.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Remembers the player's choices between runs, in one-line files and, for the Super Nintendo host,
// in an ini file. Sidecar writes end in lm_write_sidecar_in_dir, which replaces a file or deletes
// it when there is no value; lookups go through read_sidecar, which ignores a path that no longer
// opens. Values are written to the working directory and the executable's directory, and lookups
// try them in that order. The ini half walks the kSettings table for both load and save, so a
// key's range and host guard are stated once. Save also needs the settings as they stood before
// editing, because it writes just the differences.
constexpr size_t k_disc_text_max = 4160;

// The first line of a file (at most 1023 characters) without trailing CR and LF; "" when unreadable.
std::string first_line(const char *path)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return {};
    char line[1024];
    std::string text;
    // Stops at the first line feed or after 1023 characters, so a file that lists several discs
    // yields its first path alone. An empty file leaves text empty.
    if (std::fgets(line, sizeof line, f))
        text = line;
    std::fclose(f);
    // A loop, not a single test, so that "\r\n" loses both characters; a leftover carriage return
    // would become part of the path.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool read_sidecar(const std::string &path, char *out, size_t size)
{
    const std::string line = first_line(path.c_str());
    // The remembered path is opened before it is handed out, so a game that was moved or deleted
    // counts as nothing remembered, and out stays untouched.
    if (line.empty() || !launcher_file_readable(line.c_str()))
        return false;
    launcher_copy(out, size, line.c_str());
    return true;
}

bool is_snes_host(const MirselLauncherCHostDescriptor *d) { return d && equal(d->platform_name, "SUPER NINTENDO"); }

// The disc text of a multi-disc set, or "" when rom is used instead.
std::string disc_set_text(LauncherModel *m)
{
    // A single disc, or a set with no disc located yet, gives "" and makes the caller fall back to
    // the rom path.
    if (m->disc_count <= 1 || launcher_model_discs_ready_count(m) == 0)
        return {};
    std::string text;
    for (int i = 0; i < m->disc_count; ++i) {
        if (i)
            text += '\n';
        text += launcher_model_disc_path(m, i);
        // A list that is too long is dropped whole, since cutting it would leave a broken path at
        // its end. The longest text accepted is 4159 characters.
        if (text.size() >= k_disc_text_max)
            return {};
    }
    return text;
}

// A null or empty value deletes its file, so a choice that was cleared does not come back from an
// earlier run.
void write_three(const char *dir, const char *rom, const char *disc, const char *bios)
{
    lm_write_sidecar_in_dir(dir, "rom.cfg", rom);
    lm_write_sidecar_in_dir(dir, "disc.cfg", disc);
    lm_write_sidecar_in_dir(dir, "bios.cfg", bios);
}

// Settings-file rows: {section, key, field offset, size, guard, type, min, max}.
enum RowType { k_int = 0, k_bool = 1, k_text = 2, k_output = 3, k_vsync = 4, k_aspect = 5 };
using Guard = int32_t MirselLauncherCHostDescriptor::*;
// Binds one ini key to one field of the settings struct. The field is reached by byte offset, so
// load and save need no code per key. A null guard means that the key applies whatever the
// descriptor offers; min and max are inclusive and play no part for k_text rows.
struct SettingRow {
    const char *section, *key;
    size_t offset, size;
    Guard guard;
    RowType type;
    int min, max;
};

// Expands to two initialisers, offset and size, which is why each row below seems one value short.
// LS_ELEM does the same for one array element.
#define LS_FIELD(f) offsetof(MirselLauncherCSettings, f), sizeof(MirselLauncherCSettings::f)
#define LS_ELEM(f, i) offsetof(MirselLauncherCSettings, f) + (i) * sizeof(MirselLauncherCSettings::f[0]), \
                      sizeof(MirselLauncherCSettings::f[0])
// Numeric rows are copied as a whole int, so their fields must be int-sized, while k_text rows
// need char arrays. Each section and key pair must be unique, because load stops at the first
// match. The array length has to grow with a new row.
const SettingRow kSettings[26] = {
    {"Graphics", "WindowScale", LS_FIELD(window_scale), nullptr, k_int, 1, 8},
    {"Graphics", "Fullscreen", LS_FIELD(fullscreen), nullptr, k_int, 0, 2},
    {"Graphics", "IgnoreAspectRatio", LS_FIELD(ignore_aspect_ratio), nullptr, k_bool, 0, 1},
    {"Graphics", "LinearFiltering", LS_FIELD(linear_filtering), nullptr, k_bool, 0, 1},
    {"Graphics", "OutputMethod", LS_FIELD(output_method), nullptr, k_output, 0, 2},
    {"Graphics", "Shader", LS_FIELD(shader_path), &MirselLauncherCHostDescriptor::shaders_offered, k_text, 0, 0},
    {"Graphics", "DisplayAspect", LS_FIELD(display_aspect), &MirselLauncherCHostDescriptor::display_aspect_offered,
     k_aspect, 0, 2},
    {"Graphics", "FrameBlend", LS_FIELD(frame_blend), &MirselLauncherCHostDescriptor::frame_blend_offered, k_bool, 0, 1},
    {"Graphics", "VSync", LS_FIELD(vsync), &MirselLauncherCHostDescriptor::vsync_offered, k_vsync, 1, 3},
    {"Graphics", "Renderer", LS_FIELD(renderer_name), &MirselLauncherCHostDescriptor::renderer_offered, k_text, 0, 0},
    {"Sound", "EnableAudio", LS_FIELD(enable_audio), nullptr, k_bool, 0, 1},
    {"Sound", "AudioFreq", LS_FIELD(audio_freq), nullptr, k_int, 8000, 96000},
    {"Sound", "Volume", LS_FIELD(volume), nullptr, k_int, 0, 100},
    {"Sound", "Msu1Enabled", LS_FIELD(msu1_enabled), &MirselLauncherCHostDescriptor::msu1_offered, k_bool, 0, 1},
    {"Sound", "Msu1Dir", LS_FIELD(msu1_dir), &MirselLauncherCHostDescriptor::msu1_offered, k_text, 0, 0},
    {"General", "SkipLauncher", LS_FIELD(skip_launcher), nullptr, k_bool, 0, 1},
    {"General", "RunAhead", LS_FIELD(run_ahead), &MirselLauncherCHostDescriptor::run_ahead_offered, k_int, 0, 4},
    {"Rewind", "Enabled", LS_FIELD(rewind_enabled), &MirselLauncherCHostDescriptor::rewind_offered, k_bool, 0, 1},
    {"Rewind", "Depth", LS_FIELD(rewind_depth), &MirselLauncherCHostDescriptor::rewind_offered, k_int, 1, 600},
    {"Rewind", "Interval", LS_FIELD(rewind_interval), &MirselLauncherCHostDescriptor::rewind_offered, k_int, 1, 60},
    {"Controller", "SourceP1", LS_ELEM(player_source, 0), nullptr, k_int, 0, 2},
    {"Controller", "SourceP2", LS_ELEM(player_source, 1), nullptr, k_int, 0, 2},
    {"GamepadMap", "Deadzone", LS_ELEM(deadzone, 0), nullptr, k_int, 0, 100},
    {"GamepadMap", "DeadzoneP2", LS_ELEM(deadzone, 1), nullptr, k_int, 0, 100},
    {"Controller", "GuidP1", LS_ELEM(pad_guid, 0), nullptr, k_text, 0, 0},
    {"Controller", "GuidP2", LS_ELEM(pad_guid, 1), nullptr, k_text, 0, 0},
};
#undef LS_FIELD
#undef LS_ELEM

// A zero flag hides the key from load and save alike, so a setting the host does not offer is
// neither read nor written.
bool guard_passes(const SettingRow &row, const MirselLauncherCHostDescriptor *d)
{
    return !row.guard || d->*row.guard != 0;
}

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    // The cast is needed because isspace is undefined for negative char values, which bytes of
    // UTF-8 text can be.
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool parse_int(const std::string &text, int *out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    // strtol signals overflow through errno and does not clear it on success, so a value left by
    // an earlier call would reject good input.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // *end rejects trailing characters: "60" passes and "60fps" fails. The limits matter where
    // long is wider than int.
    if (errno || *end || v < INT_MIN || v > INT_MAX)
        return false;
    *out = int(v);
    return true;
}

// The value of a numeric row, false when it does not convert or lies outside the range.
bool convert(const SettingRow &row, const std::string &text, int *out)
{
    int v = 0;
    switch (row.type) {
    case k_bool:
        // A plain number is accepted as well and left to the range check below: "1" passes, "2" is
        // refused because boolean rows run from 0 to 1.
        if (equal(text.c_str(), "true"))
            v = 1;
        else if (equal(text.c_str(), "false"))
            v = 0;
        else if (!parse_int(text, &v))
            return false;
        break;
    case k_output:
        if (equal(text.c_str(), "SDL"))
            v = 0;
        else if (equal(text.c_str(), "SDL-Software"))
            v = 1;
        else if (equal(text.c_str(), "OpenGL"))
            v = 2;
        else
            return false;
        break;
    case k_vsync:
        // The file's numbers differ from the field's: "0" is stored as 2 and "1" as 1. A field
        // value of 0 has no spelling and lies below the row's minimum, so save skips it.
        if (equal(text.c_str(), "adaptive"))
            v = 3;
        else if (text == "0" || equal(text.c_str(), "false"))
            v = 2;
        else if (text == "1" || equal(text.c_str(), "true"))
            v = 1;
        else
            return false;
        break;
    case k_aspect:
        if (text == "4:3" || equal(text.c_str(), "CRT") || text == "0")
            v = 0;
        else if (text == "8:7" || equal(text.c_str(), "SquarePixels") || text == "1")
            v = 1;
        else if (text == "1:1" || equal(text.c_str(), "SquareFrame") || text == "2")
            v = 2;
        else
            return false;
        break;
    default:
        if (!parse_int(text, &v))
            return false;
        break;
    }
    // out is written after this test, so a refused value leaves the caller's number alone.
    if (v < row.min || v > row.max)
        return false;
    *out = v;
    return true;
}

const char *settings_file(const MirselLauncherCHostDescriptor *d)
{
    return launcher_empty(d->config_ini_path) ? "config.ini" : d->config_ini_path;
}

}  // namespace

// The result keeps its trailing slash, so a file name can be appended directly. It points into a
// static buffer that the next successful call overwrites. Callers must test for "", since
// lm_write_sidecar_in_dir takes an empty directory to mean the working directory.
const char *lm_exe_dir(void)
{
    static char dir[PATH_MAX];
    char target[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the zero stored below.
    const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (n <= 0)
        return "";
    target[n] = 0;
    char *slash = std::strrchr(target, '/');
    if (!slash)
        return "";
    slash[1] = 0;
    launcher_copy(dir, target);
    return dir;
}

void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *value)
{
    if (launcher_empty(name))
        return;
    std::string path;
    if (!launcher_empty(dir)) {
        path = dir;
        if (path.back() != '/' && path.back() != '\\')
            path += '/';
    }
    path += name;
    if (path.size() >= 1100)
        return;
    if (launcher_empty(value)) {
        std::remove(path.c_str());
        return;
    }
    // Replaced whole, so a write killed midway leaves the old line; what a killed write left is swept.
    file_replace_remove_stale(path.c_str());
    const std::string text = std::string(value) + "\n";
    char why[512];
    if (file_replace_write(path.c_str(), text.data(), text.size(), why, sizeof why) != 0)
        std::fprintf(stderr, "launcher: cannot write %s: %s\n", path.c_str(), why);
}

int lm_try_cached_rom_name(const char *name, char *out, size_t size)
{
    if (launcher_empty(name) || !out || size == 0)
        return 0;
    if (read_sidecar(name, out, size))
        return 1;
    // A name that carries a directory already says where to look, so the executable's directory is
    // not tried.
    if (std::strchr(name, '/') || std::strchr(name, '\\'))
        return 0;
    const char *dir = lm_exe_dir();
    return dir[0] && read_sidecar(std::string(dir) + name, out, size) ? 1 : 0;
}

int lm_same_cache_name(const char *a, const char *b)
{
    if (launcher_empty(a) || launcher_empty(b))
        return 0;
    // Directories and letter case do not count: "/opt/game/rom.cfg" and "ROM.CFG" are the same
    // name.
    return equal(launcher_base_name(a), launcher_base_name(b)) ? 1 : 0;
}

void lm_persist_setup_sidecars(LauncherModel *m)
{
    if (!m)
        return;
    const char *rom = m->rom_path[0] ? m->rom_path : nullptr;
    const char *bios = launcher_model_bios_applies(m) && m->settings.bios_path[0] ? m->settings.bios_path : nullptr;
    const std::string set = disc_set_text(m);
    // Without a usable set, disc.cfg repeats the rom path.
    const char *disc = set.empty() ? rom : set.c_str();
    // A host that stores the selection itself gets no sidecars, but its callbacks below still run.
    if (!m->host_persists_selection) {
        write_three(nullptr, rom, disc, bios);
        const char *exe_dir = lm_exe_dir();
        if (exe_dir[0])
            write_three(exe_dir, rom, disc, bios);
        if (m->relaunch_path[0]) {
            const char *slash = std::strrchr(m->relaunch_path, '/');
            // The length includes the slash: "/g/run" gives 3 and the directory "/g/". A bare file
            // name gives 0 and is skipped, as the working directory has been written already.
            const size_t len = slash ? size_t(slash - m->relaunch_path) + 1 : 0;
            if (len && len < 1024)
                write_three(std::string(m->relaunch_path, len).c_str(), rom, disc, bios);
        }
    }
    if (m->disc_count > 1) {
        if (m->persist_disc_set) {
            const char *paths[k_launcher_max_discs];
            for (int i = 0; i < m->disc_count; ++i)
                paths[i] = launcher_model_disc_path(m, i);
            m->persist_disc_set(m->persist_user, paths, m->disc_count, bios ? bios : "");
        }
    } else if (m->persist_selection) {
        m->persist_selection(m->persist_user, rom ? rom : "", bios ? bios : "");
    }
}

void lm_persist_cart_rom(LauncherModel *m)
{
    if (!m || m->setup_wizard_offered || m->disc_count > 1 || !m->system_profile ||
        m->system_profile->media_kind == 1 || !launcher_file_readable(m->rom_path))
        return;
    // A digest that is known but did not match keeps the file from being remembered; a digest the
    // model does not have blocks nothing.
    if ((m->rom_crc32_known && !m->rom_crc_ok) || (m->rom_sha256_list && !m->rom_sha256_ok) ||
        (m->rom_sha1_list && !m->rom_sha1_ok))
        return;
    char resolved[PATH_MAX];
    // The resolved path is absolute, so it still works from another working directory. Its limit
    // of 1023 characters is what first_line can read back in one piece.
    if (!::realpath(m->rom_path, resolved) || std::strlen(resolved) >= 1024)
        return;
    lm_write_sidecar_in_dir(nullptr, m->rom_sidecar_name, resolved);
    const char *exe_dir = lm_exe_dir();
    if (exe_dir[0])
        lm_write_sidecar_in_dir(exe_dir, m->rom_sidecar_name, resolved);
}

void launcher_settings_load(MirselLauncherCSettings *settings, const MirselLauncherCHostDescriptor *d)
{
    if (!settings || !is_snes_host(d))
        return;
    std::FILE *f = std::fopen(settings_file(d), "rb");
    if (!f)
        return;
    std::string section;
    char buf[2048];
    while (std::fgets(buf, sizeof buf, f)) {
        const size_t len = std::strlen(buf);
        // The buffer filled up before a line feed came. The rest is drained so that the tail is
        // not parsed as a line of its own.
        if (len == sizeof buf - 1 && buf[len - 1] != '\n') {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;  // a line longer than 2047 characters is skipped
        }
        const std::string line = trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A missing bracket clears the section, so the keys that follow match no row instead
            // of landing in the previous section.
            section = close == std::string::npos ? "" : trim(line.substr(1, close - 1));
            if (section.size() > 63)
                section.resize(63);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        for (const SettingRow &row : kSettings) {
            if (!guard_passes(row, d) || !equal(row.section, section.c_str()) || !equal(row.key, key.c_str()))
                continue;
            char *field = reinterpret_cast<char *>(settings) + row.offset;
            if (row.type == k_text) {
                // Text that does not fit with its terminator is ignored, since a shortened path
                // would name another file.
                if (value.size() < row.size)
                    launcher_copy(field, row.size, value.c_str());
            } else {
                // Trailing comments are cut from non-text values alone, because '#' and ';' may
                // occur in a path: "60 ; frames" gives "60".
                const size_t cut = value.find_first_of("#;");
                int v = 0;
                // A refused value leaves the field as it was, and for a repeated key the last
                // accepted value wins.
                if (convert(row, trim(value.substr(0, cut)), &v))
                    std::memcpy(field, &v, sizeof v);
            }
            break;
        }
    }
    std::fclose(f);
}

void launcher_settings_save(const MirselLauncherCSettings *settings, const MirselLauncherCSettings *baseline,
                            const MirselLauncherCHostDescriptor *d)
{
    if (!settings || !baseline || !is_snes_host(d))
        return;
    const char *file = settings_file(d);
    for (const SettingRow &row : kSettings) {
        if (!guard_passes(row, d))
            continue;
        const char *now = reinterpret_cast<const char *>(settings) + row.offset;
        const char *before = reinterpret_cast<const char *>(baseline) + row.offset;
        if (row.type == k_text) {
            // strcmp needs a terminator inside both fields, and a line break in the value would
            // split the ini line.
            if (!std::memchr(now, 0, row.size) || !std::memchr(before, 0, row.size) || std::strcmp(now, before) == 0 ||
                std::strpbrk(now, "\r\n"))
                continue;
            launcher_ini_kv_write(file, row.section, row.key, now);
            continue;
        }
        int v, old;
        std::memcpy(&v, now, sizeof v);
        std::memcpy(&old, before, sizeof old);
        if (v == old || v < row.min || v > row.max)
            continue;
        // The longest text is "SDL-Software", 12 characters and a terminator.
        char text[16];
        if (row.type == k_output)
            std::snprintf(text, sizeof text, "%s", v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL");
        else if (row.type == k_aspect)
            std::snprintf(text, sizeof text, "%s", v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1");
        else if (row.type == k_vsync)
            std::snprintf(text, sizeof text, "%s", v == 1 ? "1" : v == 2 ? "0" : "adaptive");
        else
            std::snprintf(text, sizeof text, "%d", v);
        launcher_ini_kv_write(file, row.section, row.key, text);
    }
    // Mirrors the source as a switch per pad: 2 is written as "true", 0 and 1 as "false". Load has
    // no row for these keys.
    for (int p = 0; p < 2; ++p)
        if (settings->player_source[p] != baseline->player_source[p])
            launcher_ini_kv_write(file, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                                  settings->player_source[p] == 2 ? "true" : "false");
}
