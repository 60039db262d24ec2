// launcher/launcher_model_select.cpp — which game file, disc and BIOS the game starts with, their checks
// through the host's callbacks, and whether Play may be pressed.
#include "launcher/launcher_model.h"

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_text.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns chosen paths into the flags that decide whether the game can start. launcher_model_set_rom
// clears the results of the earlier file, measures the new one, finds its place in the disc set,
// identifies a disc and repeats the BIOS check where that depends on the game. A BIOS choice goes
// through launcher_model_request_bios_path, which accepts it, rejects it or keeps it pending while
// the earlier path can still be restored. refresh_status rebuilds the BIOS flags from the stored
// path, and launcher_model_can_launch joins all this with the file checks and the running job.
bool is_disc_profile(const LauncherModel *m) { return m->system_profile && m->system_profile->media_kind == 1; }

// realpath of the path, or the path itself when that fails; NULL counts as empty.
void canonical_or_same(const char *path, char *out, size_t size)
{
    if (launcher_empty(path)) {
        launcher_copy(out, size, "");
        return;
    }
    // realpath may write up to PATH_MAX bytes into a caller's buffer. The resolved form lets
    // launcher_model_request_bios_path recognise two spellings of one file with a plain strcmp.
    char resolved[PATH_MAX];
    launcher_copy(out, size, ::realpath(path, resolved) ? resolved : path);
}

// The lower-cased base name without its last extension, at most 127 characters.
std::string stem_key(const char *path)
{
    std::string name = launcher_base_name(path);
    // Only the last dot counts: "Game.v1.bin" becomes "game.v1". "Game.cue" and "Game.bin" both
    // give "game" and so match each other.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    if (name.size() > 127)
        name.resize(127);
    // The cast matters, since tolower is undefined for a negative char, as in UTF-8 names where
    // char is signed.
    for (char &c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

void clear_identity(LauncherModel *m)
{
    m->disc_serial[0] = m->disc_region[0] = 0;
    m->disc_identified = 0;
    // Verdict 0 means not checked yet, and launcher_model_can_launch refuses a disc with it.
    m->disc_verdict = 0;
    m->disc_netplay_tracks = 0;
    m->netplay_disc_ok = 0;
    m->disc_fingerprint[0] = m->disc_message[0] = 0;
}

void identify_disc(LauncherModel *m)
{
    // Cleared before the test, so that deselecting a file also removes the serial and verdict of
    // the last disc.
    clear_identity(m);
    if (!m->rom_selected)
        return;
    MirselLauncherCDiscVerify v;
    std::memset(&v, 0, sizeof v);
    bool filled = m->disc_verify && m->disc_verify(m->rom_path, &v) != 0;
    // The profile is used without a test, so callers must know it is set, as
    // launcher_model_set_rom does.
    if (!filled && m->system_profile->identify_fallback) {
        // Cleared again, because a verifier that failed may have left part of its answer in the
        // record.
        std::memset(&v, 0, sizeof v);
        filled = m->system_profile->identify_fallback(m->rom_path, &v) != 0;
    }
    if (filled) {
        // The host fills these arrays and may use their last byte, so each is terminated before it
        // is copied as a string.
        v.serial[sizeof v.serial - 1] = 0;
        v.region[sizeof v.region - 1] = 0;
        v.fingerprint[sizeof v.fingerprint - 1] = 0;
        v.message[sizeof v.message - 1] = 0;
        launcher_copy(m->disc_serial, v.serial);
        launcher_copy(m->disc_region, v.region);
        m->disc_identified = v.identified ? 1 : 0;
        m->disc_verdict = v.verdict;
        m->disc_netplay_tracks = v.netplay_tracks;
        m->netplay_disc_ok = v.netplay_ok;
        launcher_copy(m->disc_fingerprint, v.fingerprint);
        launcher_copy(m->disc_message, v.message);
        return;
    }
    // Nobody could identify it: a fixed placeholder lets the disc be played.
    launcher_copy(m->disc_serial, "SLUS-00000");
    launcher_copy(m->disc_region, launcher_empty(m->region_label) ? "NTSC-U" : m->region_label);
    // netplay_disc_ok and the fingerprint stay cleared, so a disc accepted this way can be played
    // alone but fails launcher_model_netplay_disc_ok.
    m->disc_identified = 1;
    m->disc_verdict = 1;
}

void place_in_disc_set(LauncherModel *m)
{
    if (m->disc_count <= 0) {
        m->disc_selected = -1;
        return;
    }
    // Corrected first, because the index is used below to store an override and to read the disc
    // number.
    if (m->disc_selected < 0 || m->disc_selected >= m->disc_count)
        m->disc_selected = 0;
    if (m->rom_selected) {
        int hit = -1;
        const std::string key = stem_key(m->rom_path);
        for (int i = 0; i < m->disc_count && hit < 0; ++i) {
            const char *p = launcher_model_disc_path(m, i);
            // Either the same path or the same stem is a match, and the first one wins. "Game
            // (Disc 2).cue" in another folder therefore still selects the entry for "Game (Disc
            // 2).bin".
            if (std::strcmp(p, m->rom_path) == 0 || (*p && stem_key(p) == key))
                hit = i;
        }
        // A file that matches no entry becomes the path of the selected disc, which keeps the set
        // and the chosen file in agreement.
        if (hit >= 0)
            m->disc_selected = hit;
        else
            launcher_copy(m->disc_path_override[m->disc_selected], m->rom_path);
    }
    m->settings.disc_number = launcher_model_disc_number(m, m->disc_selected);
}

// -1 without a verifier, else the verifier's answer as 1/0 with the record filled.
int lm_bios_verify(LauncherModel *m, const char *path, MirselLauncherCBiosVerify *out)
{
    std::memset(out, 0, sizeof *out);
    int r = -1;
    // The verifier that knows the game is preferred. It gets an empty string when no game is
    // selected, so its answer can change with the game.
    if (m->bios_verify_for_game)
        r = m->bios_verify_for_game(m->bios_verify_user, path, m->rom_selected ? m->rom_path : "", out) ? 1 : 0;
    else if (m->bios_verify)
        r = m->bios_verify(path, out) ? 1 : 0;
    // The callback may have filled the whole array, and callers read the message as a string.
    out->message[sizeof out->message - 1] = 0;
    return r;
}

void refresh_status(LauncherModel *m)
{
    // All flags are reset first, so that every way out below leaves only what this check found.
    m->bios_ok = m->bios_flag = m->bios_needs_prepare = 0;
    m->bios_message[0] = 0;
    m->bios_fixed = m->bios_rejected = 0;
    if (!m->bios_applies) {
        m->bios_ok = 1;
        return;
    }
    const char *path = m->settings.bios_path;
    MirselLauncherCBiosVerify v;
    // The verifier is asked even for an empty path, because it may report a fixed BIOS.
    const int r = lm_bios_verify(m, path, &v);
    if (path[0]) {
        if (r < 0) {
            // With no verifier, a file that can be read is accepted without a look at its content.
            if (launcher_file_readable(path))
                m->bios_ok = 1;
            else
                launcher_copy(m->bios_message, "BIOS file not found.");
        } else if (r == 1) {
            m->bios_fixed = v.fixed_bios ? 1 : 0;
            // A fixed BIOS counts as usable whatever v.ok says. A checksum mismatch only raises
            // bios_flag and does not block by itself.
            m->bios_ok = (v.ok || v.fixed_bios) ? 1 : 0;
            m->bios_flag = v.crc_mismatch ? 1 : 0;
            m->bios_needs_prepare = v.needs_prepare ? 1 : 0;
            launcher_copy(m->bios_message, v.message);
        } else {
            launcher_copy(m->bios_message, "BIOS verification failed.");
        }
        return;
    }
    if (r < 0) {
        // No path and no verifier is a normal state: OpenBIOS is used and Play is not held back.
        m->bios_ok = 1;
        launcher_copy(m->bios_message, "Using OpenBIOS.");
    } else if (r == 1) {
        m->bios_fixed = v.fixed_bios ? 1 : 0;
        m->bios_ok = (v.ok || v.fixed_bios) ? 1 : 0;
        m->bios_flag = v.crc_mismatch ? 1 : 0;
        // The verifier's own text comes first; the OpenBIOS text is set only for a usable result
        // when the host names no BIOS of its own.
        if (v.message[0])
            launcher_copy(m->bios_message, v.message);
        else if (m->bios_ok && !m->bios_display_name)
            launcher_copy(m->bios_message, "Using OpenBIOS.");
    } else {
        launcher_copy(m->bios_message, "BIOS verification failed.");
    }
}

void restore_previous_bios(LauncherModel *m)
{
    // The path goes back before refresh_status, which reads it, and is saved last. An empty
    // previous path is a proper value, so callers must go by bios_previous_saved and not by the
    // text.
    launcher_copy(m->settings.bios_path, m->bios_previous_path);
    m->bios_pending_path[0] = 0;
    m->bios_previous_saved = 0;
    refresh_status(m);
    lm_persist_setup_sidecars(m);
}

// Case-insensitive "word + sep + n" at text[at], not followed by another digit; the matched length or 0.
size_t match_disc_word(const std::string &text, size_t at, const char *word, const char *sep, int n)
{
    const std::string needle = std::string(word) + sep + std::to_string(n);
    // This length test keeps the comparison below inside the text.
    if (at + needle.size() > text.size())
        return 0;
    for (size_t i = 0; i < needle.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(needle[i])))
            return 0;
    const size_t end = at + needle.size();
    // Without this, looking for disc 1 would also match the start of "Disc 12".
    if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        return 0;
    return needle.size();
}

// Every "word sep n" of the source replaced by the same text with m; empty when nothing was replaced.
std::string replace_disc_number(const std::string &source, const char *word, const char *sep, int n, int m)
{
    std::string out;
    bool replaced = false;
    const size_t keep = std::strlen(word) + std::strlen(sep);
    for (size_t i = 0; i < source.size();) {
        const size_t len = match_disc_word(source, i, word, sep, n);
        if (len) {
            // The word and separator are copied from the source, not from the pattern, so their
            // case survives: "DISC 1" with m = 2 becomes "DISC 2".
            out.append(source, i, keep);
            out += std::to_string(m);
            // Skips the whole match, so a number just written is never searched again.
            i += len;
            replaced = true;
        } else {
            out += source[i++];
        }
    }
    return replaced ? out : std::string();
}

}  // namespace

void launcher_model_set_rom(LauncherModel *m, const char *path)
{
    if (!m)
        return;
    m->job_error[0] = 0;
    // Selected means only that a path was given. Whether the file can be read shows later in
    // rom_size_text.
    m->rom_selected = launcher_empty(path) ? 0 : 1;
    launcher_copy(m->rom_path, m->rom_selected ? path : "");
    m->rom_sha1_hex[0] = 0;
    // Dropping the patched file makes launcher_model_effective_rom_path return the new path and
    // not a patch result of the last game.
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1[0] = 0;
    launcher_copy(m->rom_display_name, m->rom_selected ? launcher_base_name(m->rom_path) : "(none)");
    m->rom_size_text[0] = 0;
    m->rom_crc_ok = m->rom_sha256_ok = m->rom_sha1_ok = 0;
    if (m->rom_selected) {
        if (std::FILE *f = std::fopen(m->rom_path, "rb")) {
            if (std::fseek(f, 0, SEEK_END) == 0) {
                const long size = std::ftell(f);
                // A file of 1048576 bytes reads "1.00 MB (8 Mbit)". An empty or unreadable file
                // leaves the text empty; it then becomes "--", which launcher_model_can_launch
                // takes as no usable file.
                if (size > 0)
                    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)",
                                  double(size) / 1048576.0, size / 131072);
            }
            std::fclose(f);
        }
        // Discs are left out here; they are judged by identify_disc below.
        if (m->system_profile && m->system_profile->media_kind != 1 && m->rom_size_text[0])
            lm_digest_cart_rom(m);
    }
    if (!m->rom_size_text[0])
        launcher_copy(m->rom_size_text, "--");
    place_in_disc_set(m);
    if (m->system_profile && is_disc_profile(m))
        identify_disc(m);
    if (m->msu1_offered && m->msu1_patch_path && m->rom_selected && m->rom_crc_ok && !m->msu1_done)
        m->msu1_prompt = 1;
    // Needed only for the verifier that receives the game path; the plain one does not depend on
    // the game.
    if (m->bios_applies && m->bios_verify_for_game)
        launcher_model_refresh_bios_status(m);
}

const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->rom_path : ""; }

const char *launcher_model_effective_rom_path(const LauncherModel *m)
{
    if (!m)
        return "";
    return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel *m)
{
    if (!m || m->disc_count <= 0)
        return -1;
    // The stored selection is limited for the answer only and is not corrected here.
    return m->disc_selected < 0 ? 0 : m->disc_selected >= m->disc_count ? m->disc_count - 1 : m->disc_selected;
}

int launcher_model_disc_number(const LauncherModel *m, int i)
{
    if (!m || !m->discs || i < 0 || i >= m->disc_count)
        return 0;
    // The host's number counts when positive, otherwise the position: index 2 without a number is
    // disc 3.
    return m->discs[i].number > 0 ? m->discs[i].number : i + 1;
}

const char *launcher_model_disc_label(LauncherModel *m, int i)
{
    if (!m || !m->discs || i < 0 || i >= m->disc_count)
        return "";
    if (!launcher_empty(m->discs[i].label))
        return m->discs[i].label;
    // The text is built in the model's own buffer for this disc, so the pointer outlives the call;
    // that is why the model is not const.
    std::snprintf(m->disc_label[i], sizeof m->disc_label[i], "Disc %d", launcher_model_disc_number(m, i));
    return m->disc_label[i];
}

const char *launcher_model_disc_path(const LauncherModel *m, int i)
{
    if (!m || i < 0 || i >= m->disc_count)
        return "";
    // The user's path hides the host's; once the override is empty the host's path shows again.
    if (m->disc_path_override[i][0])
        return m->disc_path_override[i];
    return (m->discs && m->discs[i].path) ? m->discs[i].path : "";
}

const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i)
{
    // Taken from the host's path even when an override is set, so it names the expected file and
    // not the chosen one.
    if (!m || !m->discs || i < 0 || i >= m->disc_count || launcher_empty(m->discs[i].path))
        return "";
    return launcher_base_name(m->discs[i].path);
}

bool launcher_model_disc_ready(const LauncherModel *m, int i)
{
    return launcher_file_readable(launcher_model_disc_path(m, i));
}

int launcher_model_discs_ready_count(const LauncherModel *m)
{
    int n = 0;
    for (int i = 0; m && i < m->disc_count; ++i)
        n += launcher_model_disc_ready(m, i) ? 1 : 0;
    return n;
}

void launcher_model_select_disc(LauncherModel *m, int i)
{
    // Choosing the current disc again does nothing, which avoids a second read and identification.
    if (!m || i < 0 || i >= m->disc_count || i == m->disc_selected)
        return;
    // Set before launcher_model_set_rom, because place_in_disc_set stores an unmatched file under
    // the selected disc and would otherwise overwrite the entry of the old one.
    m->disc_selected = i;
    launcher_model_set_rom(m, launcher_model_disc_path(m, i));
}

void launcher_model_set_disc_path(LauncherModel *m, int i, const char *path)
{
    if (!m || i < 0 || i >= m->disc_count)
        return;
    launcher_copy(m->disc_path_override[i], path);
    // Only the selected disc is the loaded file; for the others storing the path is enough.
    if (i == m->disc_selected)
        launcher_model_set_rom(m, launcher_model_disc_path(m, i));
}

int launcher_model_autofill_sibling_discs(LauncherModel *m)
{
    if (!m || m->disc_count <= 1)
        return 0;
    int source = -1;
    // The first readable disc serves as the pattern for the names of the rest.
    for (int i = 0; i < m->disc_count && source < 0; ++i)
        if (launcher_model_disc_ready(m, i))
            source = i;
    if (source < 0)
        return 0;
    const std::string source_path = launcher_model_disc_path(m, source);
    const int n = launcher_model_disc_number(m, source);
    int filled = 0;
    for (int j = 0; j < m->disc_count; ++j) {
        // Discs that can already be read keep their path.
        if (j == source || launcher_model_disc_ready(m, j))
            continue;
        const int number = launcher_model_disc_number(m, j);
        bool done = false;
        for (const char *word : {"disc", "cd"}) {
            for (const char *sep : {" ", ""}) {
                // The patterns "disc 1", "disc1", "cd 1" and "cd1" are tried in turn. From
                // "/g/Disc 1/Game (Disc 1).cue" disc 2 gets "/g/Disc 2/Game (Disc 2).cue", since
                // folder names are replaced too.
                const std::string candidate = replace_disc_number(source_path, word, sep, n, number);
                // An empty candidate means the pattern does not occur in the source path.
                if (candidate.empty() || candidate.size() >= 512 || !launcher_file_readable(candidate.c_str()))
                    continue;
                launcher_model_set_disc_path(m, j, candidate.c_str());
                ++filled;
                done = true;
                break;
            }
            if (done)
                break;
        }
    }
    return filled;
}

void launcher_model_refresh_bios_status(LauncherModel *m)
{
    if (m)
        refresh_status(m);
}

void launcher_model_set_bios_path(LauncherModel *m, const char *path)
{
    if (!m)
        return;
    canonical_or_same(path, m->settings.bios_path, sizeof m->settings.bios_path);
    // A direct choice is final: the pending and previous paths are dropped, so there is nothing
    // left to restore.
    m->bios_pending_path[0] = 0;
    m->bios_previous_saved = 0;
    m->bios_previous_path[0] = 0;
    refresh_status(m);
    lm_persist_setup_sidecars(m);
}

void launcher_model_request_bios_path(LauncherModel *m, const char *path)
{
    if (!m)
        return;
    char candidate[512];
    canonical_or_same(path, candidate, sizeof candidate);
    if (std::strcmp(candidate, m->settings.bios_path) == 0)
        return;
    MirselLauncherCBiosVerify v;
    const int r = lm_bios_verify(m, candidate, &v);
    // With no verifier there is nothing to confirm, and the path is taken at once.
    if (r < 0) {
        launcher_model_set_bios_path(m, candidate);
        return;
    }
    // An empty path is taken whatever the record says; a file must be usable without preparation.
    if (r == 1 && (!candidate[0] || (v.ok && !v.needs_prepare))) {
        launcher_model_set_bios_path(m, candidate);
        return;
    }
    if (r == 0) {
        std::memset(&v, 0, sizeof v);
        launcher_copy(v.message, "BIOS verification failed.");
        // A failed check does not reject a file: it is marked as needing preparation and goes on
        // to the pending path below.
        v.needs_prepare = candidate[0] ? 1 : 0;
        if (!candidate[0]) {
            launcher_model_set_bios_path(m, candidate);
            return;
        }
    }
    // A rejected file leaves settings.bios_path as it was; only the message and bios_rejected
    // change.
    if (!v.ok && !v.needs_prepare) {
        launcher_copy(m->bios_message, v.message[0] ? v.message : "That file is not a usable BIOS.");
        m->bios_rejected = 1;
        return;
    }
    static const char kRebuildNote[] =
        "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
    launcher_copy(m->bios_pending_path, candidate);
    launcher_copy(m->bios_message, v.message[0] ? v.message : kRebuildNote);
    // Outside the wizard the stored path stays untouched until launcher_model_bios_confirm_accept.
    if (!m->setup_wizard_open) {
        m->bios_confirm_pending = 1;
        return;
    }
    // Saved once only: after trying B and then C in the wizard, a restore still returns to the
    // first path A.
    if (!m->bios_previous_saved)
        launcher_copy(m->bios_previous_path, m->settings.bios_path);
    launcher_copy(m->settings.bios_path, candidate);
    m->bios_previous_saved = 1;
    refresh_status(m);
    // refresh_status has replaced the message set above, so the note is put back if nothing took
    // its place.
    if (!m->bios_message[0])
        launcher_copy(m->bios_message, v.message[0] ? v.message : kRebuildNote);
}

void launcher_model_bios_confirm_accept(LauncherModel *m)
{
    if (!m || m->job_running)
        return;
    m->bios_confirm_pending = 0;
    // The old path must be saved before the next line overwrites it.
    launcher_copy(m->bios_previous_path, m->settings.bios_path);
    launcher_copy(m->settings.bios_path, m->bios_pending_path);
    m->bios_previous_saved = 1;
    refresh_status(m);
    if (!m->setup_wizard_offered) {
        // Preparing a BIOS is possible only from the wizard: the previous one stays.
        restore_previous_bios(m);
        m->bios_confirm_from_wizard = 0;
        return;
    }
    lm_setup_start_bios_step(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel *m)
{
    if (!m)
        return;
    m->bios_confirm_pending = 0;
    m->bios_pending_path[0] = 0;
    if (m->bios_confirm_from_wizard) {
        m->bios_confirm_from_wizard = 0;
        m->setup_wizard_open = 1;
    }
    // The stored path was not changed while the choice was pending, so a new check is enough to
    // replace the prompt's message and flags.
    refresh_status(m);
}

bool launcher_model_bios_applies(const LauncherModel *m) { return m && m->bios_applies && !m->bios_fixed; }

bool launcher_model_bios_missing(const LauncherModel *m)
{
    return m && m->bios_applies && !m->bios_fixed && !m->bios_ok;
}

bool launcher_model_bios_blocks_play(const LauncherModel *m)
{
    // Without a readable game, or during a job, the BIOS is not reported as the obstacle.
    if (!m || !m->bios_applies || m->job_running || !m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0)
        return false;
    if (is_disc_profile(m) && (m->disc_verdict == 0 || m->disc_verdict == 3))
        return false;
    // With no path chosen there is no file to prepare, so this never counts as blocking.
    if (!m->settings.bios_path[0])
        return false;
    // When the host names a BIOS of its own, only a needed preparation blocks; a BIOS that is
    // merely not ok does not.
    return m->bios_needs_prepare || (!m->bios_display_name && !m->bios_ok);
}

void launcher_model_bios_play_prompt(LauncherModel *m)
{
    if (m)
        m->bios_play_prompt = 1;
}

void launcher_model_bios_play_cancel(LauncherModel *m)
{
    if (m)
        m->bios_play_prompt = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel *m)
{
    if (!m)
        return;
    m->bios_play_prompt = 0;
    // The empty path asks for OpenBIOS and goes through the same checks as a file.
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel *m)
{
    if (!m || m->job_running)
        return;
    m->bios_play_prompt = 0;
    if (m->setup_wizard_offered) {
        lm_setup_start_bios_step(m);
        return;
    }
    // Nothing can be generated without the wizard, so an earlier saved path comes back instead.
    if (m->bios_previous_saved)
        restore_previous_bios(m);
}

bool launcher_model_can_launch(const LauncherModel *m)
{
    if (!m || !m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0)
        return false;
    // A patch that is switched on but has no file holds Play back.
    if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return false;
    if (is_disc_profile(m)) {
        if (m->disc_verdict == 0 || m->disc_verdict == 3)
            return false;
    } else if ((m->rom_crc32_known && !m->rom_crc_ok) || (m->rom_sha256_list && !m->rom_sha256_ok) ||
               (m->rom_sha1_list && !m->rom_sha1_ok)) {
        return false;
    }
    return (!m->bios_applies || m->bios_ok) && !m->job_running;
}

bool launcher_model_netplay_disc_ok(const LauncherModel *m)
{
    if (!m || !m->netplay_available)
        return false;
    if (!is_disc_profile(m))
        return true;
    // Stricter than launcher_model_can_launch, which lets through any verdict but 0 and 3: netplay
    // wants exactly 1, the verifier's consent and a fingerprint.
    return m->rom_selected && m->disc_verdict == 1 && m->netplay_disc_ok && m->disc_fingerprint[0];
}

void lm_restore_previous_bios(LauncherModel *m)
{
    // Without a saved path the restore would write an outdated or empty one over the current
    // setting.
    if (m && m->bios_previous_saved)
        restore_previous_bios(m);
}
