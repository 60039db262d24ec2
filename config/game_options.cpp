// In-game option values kept across runs: installed at start-up, written by an exit handler.
#include "config/game_options.h"

#include "host/file_replace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Carries option variables in guest memory from one run to the next through a text file of
// name=value lines. Configuring fills the parallel arrays, where index i means the same option in
// each, and then loads the file into them. Afterwards a store to an option's address can be
// answered with its loaded value, and saving reads the current guest bytes and replaces the file.
// Saving needs the byte reader to be set, and a file of a newer format blocks it until the next
// configuration.
int g_count;
uint32_t g_addr[k_game_options_max];
uint8_t g_size[k_game_options_max];
char g_name[k_game_options_max][32];
int32_t g_vmin[k_game_options_max];
int32_t g_vmax[k_game_options_max];
uint32_t g_loaded[k_game_options_max];
// Needed beside g_loaded because 0 is a legitimate saved value.
uint8_t g_loaded_valid[k_game_options_max];
char g_path[1024];
// Set when at least one saved value was accepted, not merely when the file exists; it gates the
// substitution of stores.
int g_have_file;
int g_dbg_fopen;
int g_dbg_matched;
int g_dbg_rejected;
int g_dbg_ver_bad;
GameOptionsByteReader s_read_byte;

constexpr int k_format_version = 1;

uint32_t current_value(int i)
{
    if (!s_read_byte)
        return 0;
    uint32_t value = 0;
    // Assembles the value in little-endian order: bytes 0x34, 0x12 give 0x1234.
    for (uint32_t b = 0; b < g_size[i]; ++b)
        value |= uint32_t(s_read_byte(g_addr[i] + b)) << (8 * b);
    return value;
}

std::string json_escape(const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative
        // control characters; they pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", unsigned(c));
            out += code;
        } else {
            out += char(c);
        }
    }
    return out;
}

void load_values_file()
{
    FILE *file = std::fopen(g_path, "r");
    if (!file)
        return;
    g_dbg_fopen = 1;
    int matched = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#')
            continue;
        char *equals = std::strchr(line, '=');
        if (!equals)
            continue;
        *equals = 0;
        // Base 0 accepts decimal, 0x-prefixed hexadecimal and octal with a leading 0, so "010"
        // reads as 8. The line end simply stops the conversion.
        const long value = std::strtol(equals + 1, nullptr, 0);
        if (std::strcmp(line, "format_version") == 0) {
            if (value <= k_format_version)
                continue;
            // Values accepted from earlier lines stay in the table but are not served, because
            // g_have_file is still 0 on this early return.
            g_dbg_ver_bad = 1;
            std::fclose(file);
            return;
        }
        for (int i = 0; i < g_count; ++i) {
            if (std::strcmp(line, g_name[i]) != 0)
                continue;
            // The check is made on the signed value, before the conversion to unsigned would turn
            // -1 into 0xFFFFFFFF.
            if (int64_t(value) >= g_vmin[i] && int64_t(value) <= g_vmax[i]) {
                g_loaded[i] = uint32_t(value);
                g_loaded_valid[i] = 1;
                // A name repeated in the file counts each time, and the last accepted value wins.
                ++matched;
            } else {
                ++g_dbg_rejected;
            }
            break;
        }
    }
    std::fclose(file);
    g_dbg_matched = matched;
    g_have_file = matched > 0 ? 1 : 0;
}

} // namespace

void game_options_set_byte_reader(GameOptionsByteReader reader) { s_read_byte = reader; }

void game_options_configure(const char *values_path, const uint32_t *addrs, const uint8_t *sizes,
                            const char *const *names, const int32_t *mins, const int32_t *maxs, int count)
{
    // A new configuration replaces everything, also when it installs nothing.
    g_count = 0;
    g_path[0] = 0;
    g_have_file = g_dbg_fopen = g_dbg_matched = g_dbg_rejected = g_dbg_ver_bad = 0;
    if (!values_path || !addrs || !sizes || count <= 0)
        return;
    // A cut path would name some other file.
    if (std::strlen(values_path) >= sizeof g_path)
        return;
    std::snprintf(g_path, sizeof g_path, "%s", values_path);
    const int n = count < k_game_options_max ? count : k_game_options_max;
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addrs[i];
        // Any size other than 2 is treated as one byte.
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        // Names are cut to 31 characters. Saving writes the cut form and loading compares against
        // it, so a long name still finds its own line.
        std::snprintf(g_name[i], sizeof g_name[i], "%s", (names && names[i]) ? names[i] : "f");
        g_vmin[i] = mins ? mins[i] : INT32_MIN;
        g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
        g_loaded[i] = 0;
        g_loaded_valid[i] = 0;
    }
    // Must precede the load, which matches names only among the first g_count entries.
    g_count = n;
    file_replace_remove_stale(g_path);
    load_values_file();
}

void game_options_save_now(void)
{
    // A values file of a newer format belongs to a newer build: leave it whole.
    if (g_count == 0 || g_dbg_ver_bad || !s_read_byte)
        return;
    // Each option is read once, so the zero test and the written lines see the same numbers.
    uint32_t values[k_game_options_max];
    bool any = false;
    for (int i = 0; i < g_count; ++i) {
        values[i] = current_value(i);
        any = any || values[i] != 0;
    }
    // Once a saved value was accepted, zeros are written too; otherwise an option turned back to 0
    // would return with its old value.
    if (!any && !g_have_file)
        return;
    // A run killed during the write leaves the old file whole.
    FileReplace replace;
    if (file_replace_begin(&replace, g_path, nullptr, 0) != 0)
        return;
    std::fprintf(replace.file, "# Persistent game options (issue #5). Written by the runtime on exit.\n");
    std::fprintf(replace.file, "format_version=%d\n", k_format_version);
    for (int i = 0; i < g_count; ++i)
        std::fprintf(replace.file, "%s=%u\n", g_name[i], values[i]);
    file_replace_commit(&replace, false, nullptr, 0);
}

uint32_t psx_game_option_store(uint32_t addr, uint32_t value)
{
    // The loaded value is not used up: every store to a matching address gets it again, so
    // limiting this to part of a run is the caller's job.
    if (!g_have_file)
        return value;
    // Masking drops the segment bits: 0x80012344 and 0xA0012344 both compare as 0x00012344.
    for (int i = 0; i < g_count; ++i)
        if ((g_addr[i] & 0x1FFFFFFFu) == (addr & 0x1FFFFFFFu))
            return g_loaded_valid[i] ? g_loaded[i] : value;
    return value;
}

int game_options_debug_json(char *buffer, size_t size)
{
    // Works on a copy, since g_path is still needed with its own separators for opening the file.
    char path[sizeof g_path];
    std::snprintf(path, sizeof path, "%s", g_path);
    for (char *p = path; *p; ++p)
        if (*p == '\\')
            *p = '/';
    const std::string escaped_path = json_escape(path);
    int len = std::snprintf(buffer, size,
                            "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                            "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"%s\",\"fields\":[",
                            g_count, g_have_file, g_dbg_fopen, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad,
                            k_format_version, escaped_path.c_str());
    if (len < 0)
        return len;
    // snprintf returns the full length even when it cuts the text, so len can pass size. The test
    // stops the loop before size - len would wrap around to a huge number.
    for (int i = 0; i < g_count && size_t(len) < size; ++i) {
        const std::string escaped_name = json_escape(g_name[i]);
        const int n = std::snprintf(buffer + len, size - size_t(len),
                                    "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,"
                                    "\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                                    i ? "," : "", escaped_name.c_str(), g_addr[i], int(g_size[i]), g_vmin[i],
                                    g_vmax[i], g_loaded[i], int(g_loaded_valid[i]), current_value(i));
        if (n < 0)
            return n;
        len += n;
    }
    if (size_t(len) < size)
        std::snprintf(buffer + len, size - size_t(len), "]}");
    return len + 2;
}
