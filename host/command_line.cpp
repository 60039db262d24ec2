// Command line of the executable.
#include "host/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Turns argv into a HostCommandLine and supplies small text readers for option and environment
// values. The main parser walks the arguments once, and an option that takes a value moves the
// index past whatever it consumed. Path options ask the file system how many arguments the path
// spans, so parsing depends on which files exist at that moment. When a valued option is repeated,
// the later one overwrites the earlier. The audit mode is a separate scan that leaves
// HostCommandLine alone.
bool entry_exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The value of a path option at argv[i + 1]: the longest run of following arguments (joined by one blank,
// stopping before an argument beginning with "--") that names an existing entry, else the single
// argument. Returns the index of the value's last argument.
int take_path_value(int argc, char **argv, int i, std::string *value)
{
    // Reads argv[i + 1] without a bounds check, so the caller must already know it exists. This
    // first argument is taken even when it begins with "--".
    std::string joined = argv[i + 1];
    int best_last = -1;
    std::string best;
    for (int j = i + 1;;) {
        // A hit does not end the loop, because a longer run may exist too. For "--disc My Game.cue
        // --launcher", "My" misses, "My Game.cue" hits at i + 2, and "--launcher" ends the run.
        if (entry_exists(joined)) {
            best = joined;
            best_last = j;
        }
        if (j + 1 >= argc || std::strncmp(argv[j + 1], "--", 2) == 0)
            break;
        ++j;
        joined += ' ';
        joined += argv[j];
    }
    if (best_last >= 0) {
        *value = best;
        return best_last;
    }
    *value = argv[i + 1];
    // No run named an existing entry, so one argument is consumed and the following ones are
    // parsed on their own.
    return i + 1;
}

// Taking the array by reference keeps sizeof at 64; longer text is cut to 63 characters plus the
// terminator.
void copy_bounded(char (&out)[64], const char *text)
{
    std::snprintf(out, sizeof out, "%s", text);
}

}  // namespace

// Null gives 0, and reading stops at the first non-digit, so "12abc" gives 12.
int64_t host_parse_decimal(const char *text)
{
    if (!text)
        return 0;
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // Once another digit could overflow, the remaining digits are consumed without changing
        // the value.
        if (value < (INT64_MAX - 9) / 10)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return negative ? -value : value;
}

bool host_parse_unsigned_prefixed(const char *text, uint32_t *out)
{
    if (!text || !*text)
        return false;
    // strtoul sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || errno == ERANGE)
        return false;
    *out = uint32_t(value);
    return true;
}

bool host_env_switch(const char *name)
{
    const char *value = std::getenv(name);
    return value && value[0] && value[0] != '0';
}

// The first occurrence of the flag decides. The list may be null when just the answer is wanted,
// and it stays untouched when the flag is absent.
bool host_audit_arguments(int argc, char **argv, std::vector<std::string> *directories)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--audit-mod-plugins") != 0)
            continue;
        if (directories) {
            directories->clear();
            for (int j = i + 1; j < argc && std::strncmp(argv[j], "--", 2) != 0; ++j)
                directories->push_back(argv[j]);
        }
        return true;
    }
    return false;
}

void host_parse_command_line(int argc, char **argv, HostCommandLine *out)
{
    HostCommandLine &c = *out;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // An option that needs a value but stands last fails its branch; its leading '-' then
        // keeps it from being taken as a positional argument.
        const bool has_value = i + 1 < argc;
        auto is = [a](const char *name) { return std::strcmp(a, name) == 0; };
        if (is("--bios") && has_value) {
            i = take_path_value(argc, argv, i, &c.bios);
            c.bios_chosen = true;
        } else if (is("--game") && has_value) {
            i = take_path_value(argc, argv, i, &c.game);
            c.has_game = true;
        } else if (is("--disc") && has_value) {
            i = take_path_value(argc, argv, i, &c.disc);
            c.has_disc = true;
        } else if (is("--memcard-dir") && has_value) {
            i = take_path_value(argc, argv, i, &c.memcard_dir);
            c.has_memcard_dir = true;
        } else if (is("--debug-port") && has_value) {
            (void)host_parse_decimal(argv[++i]);
        } else if (is("--renderer") && has_value) {
            const char *v = argv[++i];
            if (std::strcmp(v, "software") == 0)
                c.renderer = 0;
            else if (std::strcmp(v, "opengl") == 0)
                c.renderer = 1;
            else if (std::strcmp(v, "vulkan") == 0)
                c.renderer = 2;
        } else if (is("--window-title") && has_value) {
            c.window_title = argv[++i];
            c.has_window_title = true;
        } else if (is("--netplay-query") && has_value) {
            // The value is stepped over without being stored; left in place, it would be read as a
            // positional BIOS path.
            ++i;
            c.force_launcher = true;
        } else if (is("--launcher")) {
            c.force_launcher = true;
        } else if (is("--no-launcher")) {
            c.no_launcher = true;
        } else if (is("--headless-opengl")) {
            c.headless = c.headless_opengl = true;
            c.no_launcher = true;
        } else if (is("--headless")) {
            c.headless = true;
            c.no_launcher = true;
        } else if (is("--hidden-window")) {
            c.hidden_window = true;
            c.no_launcher = true;
        } else if (is("--netplay")) {
            c.netplay = true;
        } else if (is("--net-slot") && has_value) {
            // A --net- option that gets its value also turns netplay on, so --netplay is not
            // needed beside it.
            c.net_slot = int32_t(host_parse_decimal(argv[++i]));
            c.netplay = true;
        } else if (is("--net-input-player") && has_value) {
            c.net_input_player = int32_t(host_parse_decimal(argv[++i]));
            c.netplay = true;
        } else if (is("--net-bind") && has_value) {
            copy_bounded(c.net_bind, argv[++i]);
            c.has_net_bind = true;
            c.netplay = true;
        } else if (is("--net-peer") && has_value) {
            copy_bounded(c.net_peer, argv[++i]);
            c.netplay = true;
        } else if (is("--net-delay") && has_value) {
            c.net_delay = int32_t(host_parse_decimal(argv[++i]));
            c.netplay = true;
        } else if (is("--net-session-id") && has_value) {
            c.net_session_id = uint32_t(host_parse_decimal(argv[++i]));
            c.netplay = true;
        } else if (is("--frames") && has_value) {
            const int64_t n = host_parse_decimal(argv[++i]);
            // The sign is tested before the cast, since -1 would otherwise become a huge unsigned
            // count.
            c.frames = n > 0 ? uint64_t(n) : 0;
        } else if (is("--screenshot") && has_value) {
            c.screenshot = argv[++i];
        } else if (is("--wav") && has_value) {
            c.wav = argv[++i];
        } else if (is("--input") && has_value) {
            c.input_script = argv[++i];
        } else if (a[0] != '-') {
            if (c.bios_chosen) {
                std::fprintf(stderr, "korvalith: ignoring unexpected positional argument after BIOS selection: %s\n",
                             a);
            } else {
                c.bios = a;
                c.bios_chosen = true;
            }
        }
        // Anything else (an unknown option, or an option missing its value) is ignored.
    }
}
