// Disc selection: sidecar files, normalising a chosen path to what is mounted, launch checks with
// their messages, and the launcher's disc check.
#include "disc/disc_select.h"

#include "config/config_loader.h"
#include "disc/bios_select.h"
#include "host/file_replace.h"
#include "host/runtime_paths.h"
#include "launcher/launcher_ng_capi.h"
#include "state/psx_lobby_client.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

// Decides which disc a run uses and checks it before launch. resolve_disc_for_runtime() tries its
// sources in turn, normalises each path to what is really mounted and passes it through
// validate_disc_for_launch(). The globals carry the game configuration in and the results of
// ae_disc_verify() out, so the configuration must be filled before a check runs. The per-disc
// tables are looked up by upper-cased file stem.
std::map<std::string, std::string> g_disc_serials;
std::map<std::string, std::string> g_disc_netplay_fps;
KorvalithV4::NetplayDiscExpect g_netplay_disc_expect;
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
bool g_lnch_netplay_available = false;
std::string g_launcher_disc_path;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;

namespace {

// "Game (Disc 1).cue" and "game (disc 1).bin" both give "GAME (DISC 1)", so a disc keeps its key
// when normalising swaps image and sheet. The folder plays no part.
std::string stem_key(const fs::path &path) { return uppercase_ascii(path.stem().string()); }

bool exists_any(const fs::path &p)
{
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// Text that does not fit is cut, and the result is still terminated; size must be the whole array,
// at least 1.
void copy_text(char *dst, size_t size, const std::string &text) { std::snprintf(dst, size, "%s", text.c_str()); }

} // namespace

fs::path sidecar_cfg_path(const char *argv0, const char *name) { return exe_dir_from_argv(argv0) / name; }

fs::path read_cached_path(const char *argv0, const char *name)
{
    const fs::path path = sidecar_cfg_path(argv0, name);
    file_replace_remove_stale(path.c_str());
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // A disc set writes one line per disc, and a disc not chosen yet leaves its line empty: the first
    // line that names an existing file wins, else the first line that names anything.
    fs::path first;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so a line saved with CR LF still ends in '\r', which
        // would otherwise become part of the path.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty())
            continue;
        const fs::path path = anchor_on_exe_dir(argv0, line);
        std::error_code ec;
        if (fs::exists(path, ec))
            return path;
        if (first.empty())
            first = path;
    }
    return first;
}

fs::path remembered_path(const char *argv0, const fs::path &path)
{
    if (path.empty())
        return path;
    const fs::path rel = KorvalithV4::relative_to_folder(path, exe_dir_from_argv(argv0));
    // A result that climbs out of the folder starts with "..": with the program in /opt/game,
    // /opt/game/discs/a.cue becomes discs/a.cue, while /opt/other/a.cue is kept as given.
    if (!rel.empty() && !rel.has_root_directory() && rel.begin() != rel.end() && *rel.begin() != "..")
        return rel;
    return path;
}

void write_cached_path(const char *argv0, const char *name, const fs::path &path)
{
    const fs::path target = exe_dir_from_argv(argv0) / name;
    // An empty path writes just a newline, which read_cached_path() skips, so this also forgets
    // the remembered file.
    const std::string text = remembered_path(argv0, path).string() + "\n";
    file_replace_write(target.c_str(), text.data(), text.size(), nullptr, 0);
}

fs::path normalize_disc_path_for_launch(const fs::path &path)
{
    return KorvalithV4::resolve_disc_path(path).mount_path;
}

fs::path resolve_persisted_disc_path(const fs::path &remembered, const fs::path &base)
{
    if (remembered.empty())
        return {};
    return normalize_disc_path_for_launch(KorvalithV4::host_resolve(base, remembered));
}

int roster_index_for_disc(const std::vector<fs::path> &roster, const fs::path &path)
{
    if (path.empty())
        return -1;
    const std::string key = stem_key(path);
    // The first roster entry with the same stem wins, so the stems within a roster should differ.
    for (size_t i = 0; i < roster.size(); ++i)
        if (stem_key(roster[i]) == key)
            return int(i);
    return -1;
}

std::string expected_serial_for_disc(const fs::path &path, const std::string &default_serial)
{
    // Without a table the default serial applies to whatever disc is given. Once a table exists, a
    // disc it does not list gets an empty serial, which switches the serial check off for it.
    if (g_disc_serials.empty())
        return default_serial;
    const auto it = g_disc_serials.find(stem_key(path));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

bool validate_disc_for_launch(const fs::path &path, const std::string &default_serial)
{
    const std::string expected = expected_serial_for_disc(path, default_serial);
    // No CRC is asked for here, so launching does not wait for the whole image to be read.
    KorvalithV4::DiscIdentity id = KorvalithV4::identify_disc(path, expected, 0, false, false);
    const bool serial_ok = expected.empty() || id.serial_match;
    std::string message = id.error;
    // An error already reported by the identification is kept, as it is closer to the cause than a
    // serial mismatch.
    if (id.opened && id.iso9660_found && !serial_ok && message.empty())
        message = "The disc header is readable, but it does not contain the expected game ID " +
                  uppercase_ascii(expected) + " in the early disc metadata.";
    // Only an image that cannot be opened stops the launch. A missing volume or a wrong serial
    // gives a warning and still returns true.
    if (id.opened) {
        if (!id.iso9660_found || !serial_ok) {
            const std::string text = message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try "
                                               "to run it anyway.";
            launcher_warning("Disc Image Warning", text.c_str());
        }
        return true;
    }
    const std::string text = message + "\n\nSelected path:\n" + path.string();
    launcher_warning("Disc Image Not Found", text.c_str());
    return false;
}

fs::path resolve_disc_for_runtime(const fs::path &configured, const char *command_line, const std::string &default_serial,
                                  const char *argv0)
{
    // An explicit command-line path is final: if it fails, the result is empty and no other disc
    // is started in its place.
    if (command_line && *command_line) {
        const fs::path p = normalize_disc_path_for_launch(command_line);
        return validate_disc_for_launch(p, default_serial) ? p : fs::path();
    }
    if (!configured.empty()) {
        fs::path c = configured;
        // A relative path that is not found keeps its relative form and goes through the same
        // checks below.
        if (c.is_relative()) {
            const fs::path found = resolve_existing_runtime_path(c.c_str(), argv0);
            if (!found.empty())
                c = found;
        }
        c = normalize_disc_path_for_launch(c);
        // Testing for existence first lets a configured disc that has gone missing fall through to
        // the remembered one without a warning box.
        if (exists_any(c) && validate_disc_for_launch(c, default_serial))
            return c;
    }
    const fs::path remembered = read_cached_path(argv0, "disc.cfg");
    if (!remembered.empty()) {
        const fs::path p = resolve_persisted_disc_path(remembered, exe_dir_from_argv(argv0));
        if (exists_any(p) && validate_disc_for_launch(p, default_serial))
            return p;
    }
    print_missing_file_prompt("Select " + bios_select_game_name() + " disc image (.cue / .bin / .img / .iso / .car / .chd)",
                              "--disc");
    return {};
}

KorvalithV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path &path)
{
    KorvalithV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    if (!g_disc_netplay_fps.empty()) {
        const auto it = g_disc_netplay_fps.find(stem_key(path));
        // Only the fingerprint is specific to a disc; the track and lead-out rules stay those of
        // the shared expectation.
        if (it != g_disc_netplay_fps.end())
            expect.required_disc_fp = it->second;
    }
    return expect;
}

int ae_disc_verify(const char *path, MirselLauncherCDiscVerify *out)
{
    if (!path || !*path || !out)
        return 0;
    // Stored before any check, so the path is remembered even when the verdict is bad.
    g_launcher_disc_path = path;
    std::memset(out, 0, sizeof *out);
    const std::string expected = expected_serial_for_disc(path, g_lnch_expected_serial);
    const KorvalithV4::NetplayDiscExpect expect = netplay_expect_for_disc(path);
    // The same flag is passed as "CRC expected" and "compute CRC": the whole image is read only
    // when there is a value to compare with. A null expectation leaves the netplay checks out.
    const KorvalithV4::DiscIdentity id =
        KorvalithV4::identify_disc(path, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc,
                                   g_lnch_netplay_available ? &expect : nullptr);
    copy_text(out->serial, sizeof out->serial, id.serial.empty() ? expected : id.serial);
    copy_text(out->region, sizeof out->region, id.region);
    out->identified = id.iso9660_found ? 1 : 0;
    if (g_lnch_netplay_available) {
        out->netplay_tracks = id.tracks;
        out->netplay_ok = id.netplay_ok ? 1 : 0;
        copy_text(out->fingerprint, sizeof out->fingerprint, id.toc_fingerprint);
        copy_text(out->message, sizeof out->message, id.netplay_message);
        g_session_disc_fp = id.toc_fingerprint;
        // A passing check without a fingerprint does not count, since there would be nothing to
        // compare with the other players.
        g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    } else {
        out->netplay_ok = 1;
        g_session_disc_fp.clear();
        g_session_netplay_disc_ok = false;
    }
    // The worst finding is tested first. 3 means unreadable, no volume or the wrong serial; 2
    // means the right disc with a differing CRC or failed netplay rules; 1 means it passed.
    if (!id.opened || !id.iso9660_found || (!expected.empty() && !id.serial_match))
        out->verdict = 3;
    else if (g_lnch_has_crc && id.crc_computed && !id.crc_match)
        out->verdict = 2;
    else if (!g_lnch_netplay_available)
        out->verdict = 1;
    else
        out->verdict = id.netplay_ok ? 1 : 2;
    return 1;
}
