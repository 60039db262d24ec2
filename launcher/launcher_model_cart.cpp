// launcher/launcher_model_cart.cpp — what the model keeps for cartridge consoles: the digest checks of a
// cartridge image, battery saves, the MSU-1 patch, the solar sensor, the Transfer Pak, a game's password
// store, the light gun and ROM patches. None of it is reachable with the PlayStation profile.
#include "launcher/launcher_model.h"

#include "launcher/launcher_digest.h"
#include "launcher/launcher_ips_patch.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_text.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Expects lo not to exceed hi. All three arguments share one type, so a mixed call does not
// compile.
template <class T>
T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// An empty file succeeds with an empty vector. After a read error the vector may hold the part
// read so far, so callers must go by the return value.
bool read_whole(const char *path, std::vector<uint8_t> *out)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    out->clear();
    uint8_t chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Opening with "wb" discards the old content at once, and a failure can leave a partial file
// behind, which is why the ROM patch writes to a temporary name first.
bool write_whole(const char *path, const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may reach the disk only at that point.
    return (std::fclose(f) == 0) && ok;
}

// Copies in blocks of 8192 bytes, stopping at the first short write.
bool copy_file(const char *from, const char *to)
{
    std::FILE *in = std::fopen(from, "rb");
    if (!in)
        return false;
    std::FILE *out = std::fopen(to, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char block[8192];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0)
        ok = std::fwrite(block, 1, n, out) == n;
    std::fclose(in);
    return (std::fclose(out) == 0) && ok;
}

// Keeps one generation: a later backup replaces the earlier one. Without an existing save there is
// nothing to keep, and an older backup stays.
void backup_save(const char *save)
{
    if (launcher_file_readable(save))
        copy_file(save, (std::string(save) + ".bak").c_str());
}

// Null gives an empty string. Only spaces and tabs at the two ends are removed, so " 12 34\t"
// becomes "12 34".
std::string trim_blanks(const char *text)
{
    std::string s = text ? text : "";
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// Eight characters without a terminator, so it must be compared and copied by length and not with
// string functions.
const char kPasswordTag[8] = {'K', 'V', 'P', 'A', 'S', 'S', 'W', 'D'};

// Works on the digit values 1 to 8, not on their characters. Multiplying before each addition
// makes the order count, and the sum wraps at 256: starting from 90, a first digit 1 gives 90 x 31
// + 1 = 2791, kept as 231.
uint8_t password_check(const uint8_t digits[12])
{
    uint8_t sum = 0x5A;
    for (int i = 0; i < 12; ++i)
        sum = uint8_t(sum * 31 + digits[i]);
    return sum;
}

// True when there is no patch to apply, because the host does not offer patching or the user has
// it off. The kind of medium is not examined.
bool is_disc_or_no_patch(const LauncherModel *m) { return !m->rom_patch_offered || !m->settings.rom_patch_enabled; }

}  // namespace

void lm_digest_cart_rom(LauncherModel *m)
{
    std::vector<uint8_t> data;
    if (!read_whole(m->rom_path, &data))
        return;
    size_t skip = 0;
    // The digests are taken over the image without its header. A file of 524800 bytes leaves 512
    // when divided by 1024, so its first 512 bytes are skipped. The NES test comes second, so a
    // file of 24592 bytes with the NES mark leaves 16 and loses just its 16-byte header.
    if (data.size() % 1024 == 512)
        skip = 512;  // a copier header
    else if (data.size() >= 17 && std::memcmp(data.data(), "NES\x1A", 4) == 0)
        skip = 16;
    const uint8_t *body = data.data() + skip;
    const uint64_t size = data.size() - skip;
    if (m->rom_crc32_known)
        m->rom_crc_ok = mirselui_crc32_compute(body, size) == m->rom_crc32;
    if (m->rom_sha256_list) {
        uint8_t digest[32];
        mirselui_sha256_compute(body, size, digest);
        // One match is enough, as the list may name several accepted images; the loop ends as soon
        // as the flag is set.
        for (uint64_t i = 0; i < m->rom_sha256_count && !m->rom_sha256_ok; ++i)
            m->rom_sha256_ok = std::memcmp(m->rom_sha256_list[i], digest, 32) == 0;
    }
    if (m->rom_sha1_list) {
        uint8_t digest[20];
        mirselui_sha1_compute(body, size, digest);
        // Written even when no list entry matches, since the text is needed for the comparison
        // itself.
        mirselui_sha1_hex(digest, m->rom_sha1_hex);
        for (uint64_t i = 0; i < m->rom_sha1_count && !m->rom_sha1_ok; ++i)
            m->rom_sha1_ok = m->rom_sha1_list[i] && equal(m->rom_sha1_list[i], m->rom_sha1_hex);
    }
}

// Every kind of reference the host supplied has to pass, while within a list one match suffices. A
// correct CRC with no matching SHA-256 is therefore still unverified, and having no reference at
// all counts as unverified too.
bool launcher_model_rom_verified(const LauncherModel *m)
{
    if (!m || !m->rom_selected)
        return false;
    if (!m->rom_crc32_known && !m->rom_sha256_list && !m->rom_sha1_list)
        return false;
    if ((m->rom_crc32_known && !m->rom_crc_ok) || (m->rom_sha256_list && !m->rom_sha256_ok))
        return false;
    return m->rom_sha1_list ? m->rom_sha1_ok : true;
}

void launcher_model_import_sram(LauncherModel *m, const char *path)
{
    if (!m || launcher_empty(m->battery_save_path) || launcher_empty(path))
        return;
    // Has to come before the copy, which truncates the current save as soon as it opens it.
    backup_save(m->battery_save_path);
    copy_file(path, m->battery_save_path);
}

void launcher_model_clear_sram(LauncherModel *m)
{
    if (!m || !launcher_file_readable(m->battery_save_path))
        return;
    backup_save(m->battery_save_path);
    std::remove(m->battery_save_path);
}

void launcher_model_toggle_msu1(LauncherModel *m)
{
    if (m->msu1_offered)
        m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *path) { launcher_copy(m->settings.msu1_dir, path); }

void launcher_model_apply_msu1_patch(LauncherModel *m)
{
    if (!m || !m->msu1_prompt)
        return;
    std::vector<uint8_t> rom, patch;
    if (!read_whole(m->rom_path, &rom) || !read_whole(m->msu1_patch_path, &patch)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", "cannot read the ROM or the patch");
        return;
    }
    // On success the buffer belongs to this function and must be released with std::free on each
    // path below; after a refusal there is nothing to release here.
    uint8_t *out = nullptr;
    uint64_t out_size = 0;
    if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", "the patch was refused");
        return;
    }
    // Builds the new name from three pieces: "roms/game.sfc" has folder length 5 and stem length
    // 4, giving "roms/game.msu1.sfc". The dot is searched for in the base name only, so a dot in a
    // folder name does no harm, and a name without one simply ends in ".msu1".
    const char *name = launcher_base_name(m->rom_path);
    const int folder = int(name - m->rom_path);
    const char *dot = std::strrchr(name, '.');
    const int stem = dot ? int(dot - name) : int(std::strlen(name));
    char target[1024];
    std::snprintf(target, sizeof target, "%.*s%.*s.msu1%s", folder, m->rom_path, stem, name, dot ? dot : "");
    std::FILE *f = std::fopen(target, "wb");
    if (!f) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target);
        std::free(out);
        return;
    }
    // The write and the close are both carried out before either is judged, so the file is closed
    // and the buffer freed once whatever happened.
    const bool whole = std::fwrite(out, 1, size_t(out_size), f) == out_size;
    const bool closed = std::fclose(f) == 0;
    std::free(out);
    if (!whole || !closed) {
        std::fprintf(stderr, "launcher: short write to %s\n", target);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    // The question is settled before the new ROM is selected, so launcher_model_set_rom already
    // sees it as answered.
    m->msu1_prompt = 0;
    m->msu1_done = 1;
    launcher_model_set_rom(m, target);
}

void launcher_model_skip_msu1_patch(LauncherModel *m)
{
    if (!m || !m->msu1_prompt)
        return;
    m->msu1_prompt = 0;
    m->msu1_done = 1;
}

void launcher_model_set_solar_zip(LauncherModel *m, const char *text)
{
    if (m->solar_offered)
        launcher_copy(m->settings.solar_zip, trim_blanks(text).c_str());
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text)
{
    if (m->solar_offered)
        launcher_copy(m->settings.solar_country, trim_blanks(text).c_str());
}

void launcher_model_set_solar_source(LauncherModel *m, int live)
{
    if (m->solar_offered)
        m->settings.solar_source = live ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *m, int step)
{
    if (m->solar_offered)
        m->settings.solar_manual_step = clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int value)
{
    if (m->solar_offered)
        m->settings.solar_full_sun = clamp(value, 300, 1200);
}

// With 5 visible players and a host limit of 2 the answer is 2; with own_paks set the limit is
// skipped and 5 is clamped to 4. A missing profile is treated as one without own_paks.
int launcher_model_pak_ports(const LauncherModel *m)
{
    if (!m)
        return 0;
    int ports = launcher_model_visible_player_count(m);
    if (!(m->system_profile && m->system_profile->own_paks))
        ports = ports < m->pak_ports ? ports : m->pak_ports;
    return clamp(ports, 0, 4);
}

void lm_inspect_tpak(LauncherModel *m, int port)
{
    if (!m || port < 0 || port > 3)
        return;
    // Cleared before any early return, so details of a previous cartridge do not survive when the
    // path is emptied or no callback exists.
    std::memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_inspected[port] = 0;
    const char *rom = m->settings.tpak_rom_path[port];
    if (!m->inspect_pak_save || !rom[0])
        return;
    // The host receives null and not an empty string when no save has been chosen.
    const char *save = m->settings.tpak_save_path[port];
    if (m->inspect_pak_save(rom, save[0] ? save : nullptr, &m->tpak_info[port], 0))
        m->tpak_inspected[port] = 1;
    else
        std::memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
}

void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path)
{
    if (port < 0 || port >= launcher_model_pak_ports(m))
        return;
    launcher_copy(m->settings.tpak_rom_path[port], path);
    if (!launcher_empty(path))
        m->settings.tpak_switch[port] = 1;
    // Comes last because the inspection reads the path just stored.
    lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path)
{
    if (port < 0 || port >= launcher_model_pak_ports(m))
        return;
    launcher_copy(m->settings.tpak_save_path[port], path);
    lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel *m, int port)
{
    // Checks against the four stored entries and not the available ports, so a port hidden by a
    // lower player count can still be cleared.
    if (port < 0 || port > 3)
        return;
    m->settings.tpak_rom_path[port][0] = 0;
    m->settings.tpak_save_path[port][0] = 0;
    m->settings.tpak_switch[port] = 0;
    lm_inspect_tpak(m, port);
}

bool launcher_model_tpak_enabled(const LauncherModel *m, int port)
{
    if (port < 0 || port >= launcher_model_pak_ports(m))
        return false;
    // The switch has three states: positive is on, negative is off, and 0 means never set, in
    // which case the port counts as on if it has a ROM path.
    const int sw = m->settings.tpak_switch[port];
    return sw > 0 || (sw == 0 && m->settings.tpak_rom_path[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel *m, int port)
{
    if (port < 0 || port > 3)
        return;
    int &sw = m->settings.tpak_switch[port];
    if (port >= launcher_model_pak_ports(m)) {
        sw = 1;
        return;
    }
    // Flips the state the user sees: from 0 a port with a ROM counts as on and goes to -1, while
    // one without goes to 1. It does not return to 0 here; clearing the port does that.
    if (sw > 0)
        sw = -1;
    else if (sw < 0)
        sw = 1;
    else
        sw = m->settings.tpak_rom_path[port][0] ? -1 : 1;
}

void launcher_model_password_reload(LauncherModel *m)
{
    if (!m)
        return;
    // Emptied first, so every failed check below leaves no password instead of an old one.
    m->password[0] = 0;
    if (!launcher_empty(m->password_text_path) && launcher_empty(m->password_save_path)) {
        std::FILE *f = std::fopen(m->password_text_path, "rb");
        if (!f)
            return;
        char line[128] = {};
        if (std::fgets(line, sizeof line, f))
            line[std::strcspn(line, "\r\n")] = 0;
        std::fclose(f);
        launcher_copy(m->password, line);
        return;
    }
    if (launcher_empty(m->password_save_path))
        return;
    std::FILE *f = std::fopen(m->password_save_path, "rb");
    if (!f)
        return;
    uint8_t rec[22];
    // The 22 bytes are the 8-byte tag, one byte that must be 1, twelve digits and the check byte.
    // A file too short to hold them all is treated as having no password.
    const bool read = std::fseek(f, m->password_offset, SEEK_SET) == 0 && std::fread(rec, 1, 22, f) == 22;
    std::fclose(f);
    if (!read || std::memcmp(rec, kPasswordTag, 8) != 0 || rec[8] != 1)
        return;
    // The range test keeps each value to one printed digit, which fixes the length of the
    // formatted text.
    for (int i = 0; i < 12; ++i)
        if (rec[9 + i] < 1 || rec[9 + i] > 8)
            return;
    if (password_check(rec + 9) != rec[21])
        return;
    const uint8_t *d = rec + 9;
    std::snprintf(m->password, sizeof m->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5],
                  d[6], d[7], d[8], d[9], d[10], d[11]);
}

void launcher_model_password_commit(LauncherModel *m, const char *text)
{
    if (!m)
        return;
    if (!launcher_empty(m->password_text_path) && launcher_empty(m->password_save_path)) {
        lm_write_sidecar_in_dir(nullptr, m->password_text_path, text);
        launcher_model_password_reload(m);
        return;
    }
    if (launcher_empty(m->password_save_path) || !text)
        return;
    uint8_t digits[12];
    int n = 0;
    for (const char *c = text; *c; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == '-')
            continue;
        // The whole text is checked before the file is opened, so a bad character or a thirteenth
        // digit leaves the save untouched.
        if (*c < '1' || *c > '8' || n == 12)
            return;
        digits[n++] = uint8_t(*c - '0');
    }
    if (n != 12)
        return;
    const long size = m->password_save_size > 0 ? m->password_save_size : 2048;
    const long need = long(m->password_offset) + 22;
    // "r+b" comes first because it preserves the other contents of the save; "w+b" creates the
    // file when that fails.
    std::FILE *f = std::fopen(m->password_save_path, "r+b");
    if (!f)
        f = std::fopen(m->password_save_path, "w+b");
    if (!f)
        return;
    std::fseek(f, 0, SEEK_END);
    const long have = std::ftell(f);
    // Appends zeros from the current end up to the larger of the wanted size and the record's end.
    // An empty file with size 2048 and offset 2030 grows to 2052 bytes; a file already long enough
    // is not changed.
    for (long i = have; i < (size > need ? size : need); ++i)
        std::fputc(0, f);
    uint8_t rec[22];
    std::memcpy(rec, kPasswordTag, 8);
    rec[8] = 1;
    std::memcpy(rec + 9, digits, 12);
    rec[21] = password_check(digits);
    if (std::fseek(f, m->password_offset, SEEK_SET) == 0)
        std::fwrite(rec, 1, 22, f);
    std::fclose(f);
    // Reads the password back from the file, so the model shows what was really stored.
    launcher_model_password_reload(m);
}

void launcher_model_toggle_zapper_mouse(LauncherModel *m)
{
    if (!m->zapper_offered)
        return;
    m->zapper_mouse = !m->zapper_mouse;
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m)
{
    if (!m->zapper_offered)
        return;
    m->zapper_crosshair = !m->zapper_crosshair;
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_set_rom_patch(LauncherModel *m, const char *path)
{
    launcher_copy(m->settings.rom_patch_path, path);
    m->settings.rom_patch_enabled = launcher_empty(path) ? 0 : 1;
    // The earlier result belonged to another patch; emptying it keeps the old patched file from
    // being taken for the new choice.
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->rom_patch_message[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel *m)
{
    MirselLauncherCSettings &s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc[0] = 0;
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->rom_patch_message[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel *m)
{
    if (m->settings.rom_patch_path[0]) {
        // The prepared file is forgotten on each switch, so turning the patch back on requires
        // preparing it again.
        m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0;
        m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
    } else {
        m->settings.rom_patch_enabled = 0;
        launcher_copy(m->rom_patch_message, "Select a patch file first.");
    }
}

int launcher_model_prepare_rom_patch(LauncherModel *m)
{
    if (!m)
        return 1;
    MirselLauncherCSettings &s = m->settings;
    if (is_disc_or_no_patch(m)) {
        // Without a patch the source recorded is the ROM itself, and the digests of an earlier
        // result are removed so that they cannot be read as belonging to it.
        m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0;
        s.rom_patch_sha1[0] = s.rom_patch_crc[0] = 0;
        launcher_copy(s.rom_patch_source, m->rom_path);
        return 1;
    }
    auto fail = [m](const char *message) {
        launcher_copy(m->rom_patch_message, message);
        return 0;
    };
    if (!launcher_model_rom_verified(m) || !m->rom_sha1_hex[0])
        return fail("The source ROM must verify before applying a patch.");
    const char *cache_dir = m->rom_patch_texts[1];
    if (!s.rom_patch_path[0] || launcher_empty(cache_dir))
        return fail("Patch file or cache directory is unavailable.");
    std::vector<uint8_t> rom, patch;
    if (!read_whole(m->rom_path, &rom) || !read_whole(s.rom_patch_path, &patch))
        return fail("Could not read the source ROM or patch file.");
    uint8_t *out = nullptr;
    uint64_t out_size = 0;
    if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_size))
        return fail("Patch rejected: wrong source, invalid data, or checksum failure.");
    // Copying the result into a vector lets the raw buffer be freed at once, so the error returns
    // below need no cleanup of it.
    std::vector<uint8_t> result(out, out + out_size);
    std::free(out);
    uint8_t digest[20];
    char patch_sha1[41], result_sha1[41];
    mirselui_sha1_compute(patch.data(), patch.size(), digest);
    // Has to run before the next digest is computed, because both use the same 20-byte buffer.
    mirselui_sha1_hex(digest, patch_sha1);
    mirselui_sha1_compute(result.data(), result.size(), digest);
    mirselui_sha1_hex(digest, result_sha1);
    std::snprintf(s.rom_patch_crc, sizeof s.rom_patch_crc, "%08x", mirselui_crc32_compute(result.data(), result.size()));
    const char *name = launcher_base_name(m->rom_path);
    const char *dot = std::strrchr(name, '.');
    // The limit of 12 includes the dot; a longer ending, or none, is replaced by ".rom".
    const char *ext = (dot && std::strlen(dot) <= 12) ? dot : ".rom";
    const size_t dir_len = std::strlen(cache_dir);
    const bool slash = dir_len && (cache_dir[dir_len - 1] == '/' || cache_dir[dir_len - 1] == '\\');
    char cache[1024];
    // Named after the digests of the source and the patch, so the same pair maps to the same file
    // and different pairs do not collide. With ".sfc" the name is 40 + 1 + 40 + 4 = 85 characters.
    const int n = std::snprintf(cache, sizeof cache, "%s%s%s-%s%s", cache_dir, slash ? "" : "/", m->rom_sha1_hex,
                                patch_sha1, ext);
    // The limit is the size of patched_rom_path. The local buffer is larger, so an overlong path
    // is caught here and not silently shortened.
    if (n < 0 || n >= 512)
        return fail("The patched-ROM cache path is too long.");
    // The data is written in full under a temporary name and then renamed, so an interrupted write
    // does not leave a partial ROM under the final one.
    const std::string tmp = std::string(cache) + ".tmp";
    if (!write_whole(tmp.c_str(), result.data(), result.size())) {
        std::remove(tmp.c_str());
        return fail("Could not write the patched-ROM cache.");
    }
    // Needed because renaming onto an existing file fails on Windows; when there is no old file,
    // the failed removal does not matter.
    std::remove(cache);
    if (std::rename(tmp.c_str(), cache) != 0)
        return fail("Could not publish the patched-ROM cache.");
    // Recorded only after the rename succeeded, so a path in the model refers to a finished file.
    launcher_copy(m->patched_rom_path, cache);
    launcher_copy(s.rom_patch_source, m->rom_path);
    launcher_copy(m->patched_rom_sha1, result_sha1);
    launcher_copy(s.rom_patch_sha1, result_sha1);
    launcher_copy(m->rom_patch_message, "Patch prepared and checksum-verified.");
    return 1;
}
