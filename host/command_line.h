// host/command_line.h — the executable's options: one left-to-right pass over the arguments, with path
// values re-joined when an unquoting shell split them at blanks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct HostCommandLine {
    std::string bios;  // --bios or the first positional argument
    bool bios_chosen = false;
    std::string game;
    bool has_game = false;
    std::string disc;
    bool has_disc = false;
    std::string memcard_dir;
    bool has_memcard_dir = false;
    int32_t renderer = -1;  // -1 none, 0 software, 1 OpenGL, 2 Vulkan
    std::string window_title;
    bool has_window_title = false;
    bool force_launcher = false;  // --launcher, --netplay-query
    bool no_launcher = false;     // --no-launcher, --headless, --headless-opengl, --hidden-window
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    // Netplay request (the transport is not part of this build).
    bool netplay = false;
    int32_t net_slot = 0;
    int32_t net_input_player = 0;
    int32_t net_delay = 0;
    uint32_t net_session_id = 0;
    char net_bind[64] = {};
    bool has_net_bind = false;  // --net-bind was given (an empty value included)
    char net_peer[64] = {};
    // Run control for unattended runs: end after this many host frames (0 = run until the guest ends),
    // and write a PNG of the last frame presented (or built, headless) to this path.
    uint64_t frames = 0;
    std::string screenshot;
    // The SPU's output as a WAV file, and the pad-1 input script of an unattended run (host/input_script.h).
    std::string wav;
    std::string input_script;
};

// Fills `out` from argv[1..]. Unknown arguments are ignored; a positional argument after the BIOS was
// chosen prints "korvalith: ignoring unexpected positional argument after BIOS selection: %s" to stderr.
void host_parse_command_line(int argc, char **argv, HostCommandLine *out);

// The plug-in audit mode: true when "--audit-mod-plugins" appears; the arguments after it, up to the
// first one beginning with "--", are the directories.
bool host_audit_arguments(int argc, char **argv, std::vector<std::string> *directories);

// Decimal reading of an option value: optional sign, then digits; no digits gives 0.
int64_t host_parse_decimal(const char *text);
// Unsigned number whose base follows its prefix (0x hexadecimal, leading 0 octal, else decimal).
bool host_parse_unsigned_prefixed(const char *text, uint32_t *out);
// A switch variable: on when its first character is present and not '0'.
bool host_env_switch(const char *name);
