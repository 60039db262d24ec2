// The virtual disc the drive reads: the image with the plan's disc writes and overlays applied, data
// extents and CD audio tracks appended by plug-ins, and ISO 9660 files of the patched image.
#include "mods/mod_runtime_detail.h"

#include "disc/iso_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace KorvalithV4 {

namespace {

// A raw sector is 12 sync bytes, a 3-byte address, the mode byte and a 2336-byte body, so 16 +
// 2336 = 2352. The 2048 user bytes sit at offset 16 in Mode 1 and at offset 24 in Mode 2 Form 1,
// where an 8-byte subheader comes first.
constexpr uint32_t k_raw_sector = 2352;
constexpr uint32_t k_user_sector = 2048;
constexpr uint32_t k_extent_body = 2336;
constexpr uint32_t k_max_file_bytes = 737280000;  // 80 minutes of 2048-byte sectors

// One pass over a sector: the plan's writes of the pass's target, guards first, then its overlays.
void patch_pass(RuntimeMods &mods, uint32_t lba, bool raw, uint8_t *buffer, uint32_t length)
{
    // Offsets of writes and overlays count bytes in sectors of this pass's size. In a user pass
    // LBA 16 starts at offset 32768, in a raw pass at 37632, so length must be the full sector
    // size of the target.
    const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    const SectorIndex &writes = raw ? mods.raw_write_index : mods.user_write_index;
    const SectorIndex &overlays = raw ? mods.raw_overlay_index : mods.user_overlay_index;
    const uint64_t start = uint64_t(lba) * length, end = start + length;
    const auto w = writes.find(lba);
    if (w != writes.end()) {
        const auto in_range = [&](const ModResolution::Write &write) {
            return write.target == target && write.offset >= start && write.offset + write.guard.size() <= end;
        };
        // All guards are compared before the first byte is stored, so a mismatch leaves the pass's
        // bytes as they came in. With one combined loop a failure could leave a half-patched
        // sector, and an earlier write could change bytes that a later guard expects.
        for (uint64_t i : w->second) {
            const ModResolution::Write &write = mods.installed.writes[i];
            if (!in_range(write))
                continue;
            const size_t at = size_t(write.offset - start);
            for (size_t j = 0; j < write.guard.size(); ++j)
                if (buffer[at + j] != write.guard[j]) {
                    std::fprintf(stderr,
                                 "korvalith: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; "
                                 "disc overlay disabled)\n",
                                 mods.installed.fingerprint.c_str(), lba, at + j);
                    // One mismatch turns the overlay off for the whole disc, not just this sector:
                    // patch_committed_disc_sector returns early from then on, and the file readers
                    // report failure.
                    mods.disc_overlay_disabled = true;
                    return;
                }
        }
        for (uint64_t i : w->second) {
            const ModResolution::Write &write = mods.installed.writes[i];
            if (!in_range(write))
                continue;
            const size_t at = size_t(write.offset - start);
            // Without owned fields the whole replacement is stored. With them, just the fields'
            // bytes are stored, each at its offset inside the write, and the guarded bytes around
            // them keep the image's values.
            if (write.owned.empty()) {
                if (at + write.replace.size() <= length)
                    std::memcpy(buffer + at, write.replace.data(), write.replace.size());
            }
            for (const ModResolution::Write::Field &f : write.owned)
                if (at + f.offset + f.bytes.size() <= length)
                    std::memcpy(buffer + at + f.offset, f.bytes.data(), f.bytes.size());
        }
    }
    const auto o = overlays.find(lba);
    if (o == overlays.end())
        return;
    // Overlays go on last, so they win over writes to the same byte. One overlay may span sectors
    // and is clipped to this one: in a user pass, 3000 bytes from offset 2000 give 48 bytes to
    // sector 0, 2048 to sector 1 and 904 to sector 2.
    for (uint64_t i : o->second) {
        const ModResolution::Overlay &overlay = mods.installed.overlays[i];
        const uint64_t from = std::max(start, overlay.offset);
        const uint64_t to = std::min(end, overlay.offset + overlay.data.size());
        if (from < to)
            std::memcpy(buffer + (from - start), overlay.data.data() + (from - overlay.offset), size_t(to - from));
    }
}

// Bit 0x20 of the submode byte at offset 18 marks Form 2, which has no 2048-byte user area to
// patch. The floor of 2072 is 24 header bytes plus 2048 user bytes, so a user pass at buffer + 24
// stays inside the buffer.
bool mode2_form1(const uint8_t *raw_sector, uint32_t length)
{
    return length >= 2072 && raw_sector[15] == 2 && (raw_sector[18] & 0x20) == 0;
}

void patch_committed_disc_sector(RuntimeMods &mods, uint32_t lba, bool raw, uint8_t *buffer, uint32_t length)
{
    if (!mods.initialized || mods.disc_overlay_disabled || !buffer || length == 0)
        return;
    // The form is read before the raw pass, which may rewrite the mode or submode byte. The choice
    // of a user pass thus follows the sector as it came in.
    const bool user_pass = raw && mode2_form1(buffer, length);
    patch_pass(mods, lba, raw, buffer, length);
    // User guards are compared with the result of the raw pass, and user changes land on top of
    // it. A raw guard that fails cancels the user pass as well.
    if (user_pass && !mods.disc_overlay_disabled)
        patch_pass(mods, lba, false, buffer + 24, k_user_sector);
}

// This gates the drive's sector patching. The file lookups below patch without asking it, so a
// file can be read with the plan's changes before the disc patches are armed.
bool drive_patches_active(const RuntimeMods &mods) { return mods.disc_patches_armed; }

// Gives the 2048 user bytes as the plan leaves them. It returns false when the sector cannot be
// read or has no such area, and also while the overlay is disabled, so a guard that failed on an
// earlier sector makes this read fail too.
bool read_effective_user_sector(RuntimeMods &mods, PS1::ISOReader &reader, uint32_t lba, uint8_t *out)
{
    uint8_t raw[k_raw_sector];
    if (!reader.ReadRawSector(lba, raw)) {
        // When no raw sector can be had, the reader may still give user data. Writes and overlays
        // of the raw target are then left out, and just the user pass runs.
        if (!reader.ReadSector(lba, out))
            return false;
        patch_committed_disc_sector(mods, lba, false, out, k_user_sector);
        return !mods.disc_overlay_disabled;
    }
    const uint8_t mode = raw[15];
    if (mode == 1) {
        // Mode 1 needs two calls because patch_committed_disc_sector adds a user pass by itself
        // for Mode 2 Form 1 alone. The second call works on the copied user bytes, after the raw
        // changes.
        patch_committed_disc_sector(mods, lba, true, raw, k_raw_sector);
        std::memcpy(out, raw + 16, k_user_sector);
        patch_committed_disc_sector(mods, lba, false, out, k_user_sector);
    } else if (mode == 2 && (raw[18] & 0x20) == 0) {
        // One call is enough here: it runs the raw pass and then the user pass in place at offset
        // 24, so the copy takes bytes with both applied.
        patch_committed_disc_sector(mods, lba, true, raw, k_raw_sector);
        std::memcpy(out, raw + 24, k_user_sector);
    } else {
        return false;
    }
    return !mods.disc_overlay_disabled;
}

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// Walks the ISO 9660 tree one path component at a time through patched sectors, so a file whose
// directory record the plan changes is found at its new place and size. Empty components are
// skipped: /DATA//A.BIN;1 looks up DATA, then A.BIN. An empty path gives the root directory.
bool find_effective_file(RuntimeMods &mods, PS1::ISOReader &reader, const std::string &path, uint32_t &lba,
                         uint32_t &size, bool &is_directory)
{
    uint8_t sector[k_user_sector];
    // Sector 16 holds the primary volume descriptor, type 1 with the identifier CD001. The root
    // directory's record is embedded at byte 156, with its little-endian extent at +2 and size at
    // +10, as in the records read further down.
    if (!read_effective_user_sector(mods, reader, 16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5))
        return false;
    lba = le32(sector + 156 + 2);
    size = le32(sector + 156 + 10);
    is_directory = true;
    size_t at = 0;
    while (at < path.size()) {
        const size_t end = path.find_first_of("/\\", at);
        const std::string component = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? path.size() : end + 1;
        if (component.empty())
            continue;
        // The cap keeps size + 2047 within 32 bits: 0xFFFFF800 + 2047 is 0xFFFFFFFF, and one more
        // would wrap the sector count to 0. A plain file in mid-path ends the lookup too.
        if (!is_directory || size == 0 || size > 0xFFFFF800u)
            return false;
        // Names match without case or version suffix, on either side.
        const std::string wanted = upper(component.substr(0, component.find(';')));
        const uint32_t sectors = (size + 2047) / 2048;
        bool found = false;
        for (uint32_t s = 0; s < sectors && !found; ++s) {
            if (!read_effective_user_sector(mods, reader, lba + s, sector))
                return false;
            for (uint32_t pos = 0; pos < k_user_sector && !found;) {
                const uint8_t record = sector[pos];
                // Directory records do not cross sectors. A zero length byte means the rest of
                // this sector is padding, and the search goes on with the next one.
                if (record == 0)
                    break;
                const uint8_t name_length = pos + 32 < k_user_sector ? sector[pos + 32] : 0;
                // A record has 33 fixed bytes and at least one name byte. Refusing shorter
                // records, and those that run past the sector, keeps the name read inside the
                // buffer and makes sure pos moves forward.
                if (record < 34 || pos + record > k_user_sector || record < 33u + name_length)
                    return false;
                std::string name(reinterpret_cast<const char *>(sector + pos + 33), name_length);
                // The one-byte names 0 and 1 are the directory's entries for itself and its
                // parent. They are cleared so that no path component matches them.
                if (name_length == 1 && (name[0] == 0 || name[0] == 1))
                    name.clear();
                name = upper(name.substr(0, name.find(';')));
                if (!name.empty() && name == wanted) {
                    lba = le32(sector + pos + 2);
                    size = le32(sector + pos + 10);
                    is_directory = (sector[pos + 25] & 2) != 0;
                    found = true;
                }
                pos += record;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// Opens the committed image afresh and finds a file (not a directory) of a sane size.
bool open_file(RuntimeMods &mods, PS1::ISOReader &reader, const char *path, uint32_t &lba, uint32_t &size)
{
    const std::filesystem::path image = committed_image(mods);
    if (image.empty() || !reader.Open(image.string()))
        return false;
    bool directory = false;
    return find_effective_file(mods, reader, path, lba, size, directory) && !directory && size >= 1 &&
           size <= k_max_file_bytes;
}

// Disc time runs 150 sectors ahead of the LBA, at 75 sectors a second, with two decimal digits in
// each byte. LBA 0 becomes 00:02:00, and LBA 449849 becomes 99:59:74, the last address that fits.
void bcd_time(uint32_t lba, uint8_t out[3])
{
    const uint32_t a = lba + 150;
    const uint32_t v[3] = {a / 4500, (a / 75) % 60, a % 75};
    for (int i = 0; i < 3; ++i)
        out[i] = uint8_t((v[i] / 10) << 4 | (v[i] % 10));
}

// Tracks follow each other without gaps from 150 on, so the list stays sorted: tracks of 1000 and
// 500 sectors start at 150 and 1150 and end at 1650. That end is reported as a position itself, so
// it may be at most 449849, or 99:59:74. With data track 1, 98 tracks fill a CD's 99.
bool append_audio_track(RuntimeMods &mods, uint32_t sectors, uint32_t source, const uint8_t *audio, uint32_t &start)
{
    if (mods.audio_tracks.size() >= 98)
        return false;
    start = mods.audio_tracks.empty() ? 150
                                      : mods.audio_tracks.back().first_lba + mods.audio_tracks.back().sectors;
    if (uint64_t(start) + sectors + 150 > 449999)
        return false;
    mods.audio_tracks.push_back({start, sectors, source, audio});
    return true;
}

bool append_disc_audio_track(RuntimeMods &mods, uint32_t track, uint32_t &start, uint32_t &sectors)
{
    PS1::ISOReader reader;
    const std::filesystem::path image = committed_image(mods);
    if (image.empty() || !reader.Open(image.string()) || track < 1 || int(track) > reader.TrackCount() ||
        !reader.TrackIsAudio(int(track)))
        return false;
    const uint32_t from = reader.TrackStartLBA(int(track));
    // The track ends where the next track's pregap begins, so the pregap is not taken along. The
    // last track has no successor and runs to the end of the image.
    const uint32_t to = int(track) < reader.TrackCount() ? reader.TrackPregapLBA(int(track) + 1)
                                                         : reader.GetSectorCount();
    if (to <= from)
        return false;
    sectors = to - from;
    return append_audio_track(mods, sectors, from, nullptr, start);
}

}  // namespace

// Whole sectors are read, so bytes is padded to a multiple of 2048 while size holds the true
// length: a 3000-byte file fills 4096 bytes. A max_bytes of 0 adds no limit of the caller's. On
// failure bytes is empty, and lba and size are 0.
bool mod_runtime_read_disc_file_sectors(const std::string &path, uint32_t max_bytes, std::vector<uint8_t> &bytes,
                                        uint32_t &lba, uint32_t &size, std::string *error)
{
    bytes.clear();
    lba = 0;
    size = 0;
    const auto fail = [&](const std::string &reason) {
        if (error)
            *error = path + ": " + reason;
        bytes.clear();
        return false;
    };
    try {
        RuntimeMods &mods = state();
        const std::filesystem::path image = committed_image(mods);
        if (image.empty())
            return fail("no disc mounted");
        PS1::ISOReader reader;
        if (!reader.Open(image.string()))
            return fail("cannot open disc");
        uint32_t first = 0, length = 0;
        bool directory = false;
        if (!find_effective_file(mods, reader, path, first, length, directory) || directory)
            return fail("not found on the disc");
        if (length == 0 || length > k_max_file_bytes || (max_bytes != 0 && length > max_bytes))
            return fail("unsupported size " + std::to_string(length));
        const uint32_t sectors = (length + 2047) / 2048;
        bytes.resize(size_t(sectors) * 2048);
        for (uint32_t s = 0; s < sectors; ++s)
            if (!read_effective_user_sector(mods, reader, first + s, bytes.data() + size_t(s) * 2048))
                return fail("unreadable sector " + std::to_string(first + s));
        lba = first;
        size = length;
        return true;
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

}  // namespace KorvalithV4

using namespace KorvalithV4;

extern "C" {

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length)
{
    RuntimeMods &mods = state();
    if (drive_patches_active(mods))
        patch_committed_disc_sector(mods, lba, raw != 0, buffer, length);
}

uint32_t mod_runtime_disc_extent_start(void)
{
    const RuntimeMods &mods = state();
    return mods.disc_patches_armed && !mods.extents.empty() ? mods.extent_start : 0;
}

// Extents are appended in rising order, so the end of the last one is the end of the virtual disc.
// Taking the larger value means the caller's count is not lowered.
uint32_t mod_runtime_disc_sector_count(uint32_t count)
{
    const RuntimeMods &mods = state();
    if (!mods.disc_patches_armed || mods.extents.empty() || mods.extent_start == 0)
        return count;
    return std::max(count, mods.extents.back().first_lba + mods.extents.back().sectors);
}

// A raw read puts a header built here, with sync, address and mode 2, before the stored body. Any
// other read skips the 8-byte subheader and copies 2048 bytes. The result is 0 when no extent
// covers the LBA, and the buffer is then untouched.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *buffer, uint32_t length)
{
    const RuntimeMods &mods = state();
    if (!buffer || length < (raw ? k_raw_sector : k_user_sector) || !mods.disc_patches_armed || mods.extents.empty() ||
        mods.extent_start == 0)
        return 0;
    for (const VirtualDiscExtent &e : mods.extents) {
        if (lba < e.first_lba || lba - e.first_lba >= e.sectors)
            continue;
        const uint8_t *body = e.bodies + size_t(lba - e.first_lba) * k_extent_body;
        if (!raw) {
            std::memcpy(buffer, body + 8, k_user_sector);
            return 1;
        }
        static const uint8_t k_sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        std::memcpy(buffer, k_sync, 12);
        bcd_time(lba, buffer + 12);
        buffer[15] = 2;
        std::memcpy(buffer + 16, body, k_extent_body);
        return 1;
    }
    return 0;
}

// The added one stands for track 1, which is not in the list, so two appended tracks report 3. A
// result of 0 means there is no appended track to play or the patches are not armed yet.
uint32_t mod_runtime_cdda_track_count(void)
{
    const RuntimeMods &mods = state();
    return mods.disc_patches_armed && !mods.audio_tracks.empty() ? uint32_t(mods.audio_tracks.size() + 1) : 0;
}

// Index 0 asks for the end of the last track. Index 2 is the first appended track, hence the shift
// by 2; index 1 and numbers past the last track give 0.
uint32_t mod_runtime_cdda_track_start(int index)
{
    const RuntimeMods &mods = state();
    if (!mods.disc_patches_armed || mods.audio_tracks.empty())
        return 0;
    if (index == 0)
        return mods.audio_tracks.back().first_lba + mods.audio_tracks.back().sectors;
    if (index >= 2 && size_t(index) <= mods.audio_tracks.size() + 1)
        return mods.audio_tracks[size_t(index) - 2].first_lba;
    return 0;
}

// A result of 1 means the sector was copied from a resource. With 2 the buffer is untouched and
// the caller has to read the returned LBA from the image: for a track at 150 with source_lba
// 20000, LBA 160 gives 20010.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *buffer, uint32_t length, uint32_t *source_lba_out)
{
    const RuntimeMods &mods = state();
    if (!buffer || !source_lba_out || length < k_raw_sector || !mods.disc_patches_armed || mods.audio_tracks.empty())
        return 0;
    for (const VirtualAudioTrack &t : mods.audio_tracks) {
        if (lba < t.first_lba || lba - t.first_lba >= t.sectors)
            continue;
        if (t.audio) {
            std::memcpy(buffer, t.audio + size_t(lba - t.first_lba) * k_raw_sector, k_raw_sector);
            return 1;
        }
        *source_lba_out = t.source_lba + (lba - t.first_lba);
        return 2;
    }
    return 0;
}

// Works while mod_runtime_activate_plugins holds the append window open. The extent is recorded
// after all checks have passed, so a refusal leaves the list as it was. Bodies are borrowed from
// the resource, which must outlive the extent.
int psx_mod_append_disc_extent(const char *resource, uint64_t offset, uint32_t sectors, uint32_t *lba_out)
{
    if (!lba_out)
        return 0;
    *lba_out = 0;
    try {
        RuntimeMods &mods = state();
        if (!mods.append_window || sectors == 0)
            return 0;
        uint64_t data = 0, size = 0;
        // Testing offset against size first keeps the subtraction from wrapping, and dividing the
        // remainder avoids a product that could overflow.
        if (!psx_mod_current_resource_bytes(resource, &data, &size) || offset > size ||
            (size - offset) / k_extent_body < sectors)
            return 0;
        uint32_t first;
        if (!mods.extents.empty()) {
            first = mods.extents.back().first_lba + mods.extents.back().sectors;
        } else {
            PS1::ISOReader reader;
            const std::filesystem::path image = committed_image(mods);
            if (image.empty() || !reader.Open(image.string()) || reader.TrackCount() > 98 ||
                reader.GetSectorCount() == 0)
                return 0;
            // The first extent begins right after the image's last sector, and later ones continue
            // at the previous end. With 300000 image sectors, extents of 100 and 50 sectors start
            // at 300000 and 300100.
            first = reader.GetSectorCount();
        }
        if (uint64_t(first) + sectors + 150 > 450000)
            return 0;
        const uint8_t *bodies = reinterpret_cast<const uint8_t *>(uintptr_t(data)) + offset;
        for (uint32_t s = 0; s < sectors; ++s) {
            const uint8_t *body = bodies + size_t(s) * k_extent_body;
            // Mode 2 stores its 4-byte subheader twice. One body whose copies differ refuses the
            // whole extent, before anything is recorded.
            if (std::memcmp(body, body + 4, 4) != 0)
                return 0;
        }
        if (mods.extents.empty())
            mods.extent_start = first;
        mods.extents.push_back({first, sectors, bodies});
        *lba_out = first;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Appends all the tracks or none. A spec without a resource names a track of the image and must
// leave offset and sectors at 0; one with a resource must give a sector count and leave disc_track
// at 0.
int psx_mod_append_cdda_tracks(const RazOveCddaTrackSpec *specs, uint32_t count, uint32_t *starts_out,
                               uint32_t *counts_out)
{
    if (count < 1 || count > 98 || !starts_out || !counts_out)
        return 0;
    std::fill(starts_out, starts_out + count, 0u);
    std::fill(counts_out, counts_out + count, 0u);
    RuntimeMods &mods = state();
    if (!mods.append_window || !specs || mods.audio_tracks.size() + count >= 99)
        return 0;
    const size_t before = mods.audio_tracks.size();
    bool ok = true;
    try {
        for (uint32_t i = 0; i < count && ok; ++i) {
            const RazOveCddaTrackSpec &spec = specs[i];
            uint32_t start = 0, sectors = 0;
            if (!spec.resource) {
                ok = spec.offset == 0 && spec.sectors == 0 && append_disc_audio_track(mods, spec.disc_track, start, sectors);
            } else {
                uint64_t data = 0, size = 0;
                ok = spec.disc_track == 0 && spec.sectors != 0 &&
                     psx_mod_current_resource_bytes(spec.resource, &data, &size) && spec.offset <= size &&
                     (size - spec.offset) / k_raw_sector >= spec.sectors;
                sectors = spec.sectors;
                if (ok)
                    ok = append_audio_track(mods, sectors, 0,
                                            reinterpret_cast<const uint8_t *>(uintptr_t(data)) + spec.offset, start);
            }
            starts_out[i] = start;
            counts_out[i] = sectors;
        }
    } catch (...) {
        ok = false;
    }
    if (ok)
        return 1;
    // Drops the tracks this call added and keeps those of earlier calls. The outputs are zeroed
    // again because the loop may already have stored starts of tracks that are now gone.
    mods.audio_tracks.resize(before);
    std::fill(starts_out, starts_out + count, 0u);
    std::fill(counts_out, counts_out + count, 0u);
    return 0;
}

// A null buffer with capacity 0 asks for the size alone. The size is stored after the last sector
// has been read, so it stays 0 on failure, even if part of the buffer has been filled by then.
int psx_mod_read_disc_file(const char *path, void *buffer, uint32_t capacity, uint32_t *size_out)
{
    if (!size_out)
        return 0;
    *size_out = 0;
    if (!path || !*path || (!buffer && capacity != 0))
        return 0;
    RuntimeMods &mods = state();
    PS1::ISOReader reader;
    uint32_t lba = 0, size = 0;
    if (!open_file(mods, reader, path, lba, size))
        return 0;
    if (buffer) {
        if (capacity < size)
            return 0;
        uint8_t sector[k_user_sector];
        for (uint32_t done = 0, s = 0; done < size; ++s) {
            if (!read_effective_user_sector(mods, reader, lba + s, sector))
                return 0;
            // The last sector is cut to the file's length: 3000 bytes are copied as 2048 and then
            // 952.
            const uint32_t n = std::min(k_user_sector, size - done);
            std::memcpy(static_cast<uint8_t *>(buffer) + done, sector, n);
            done += n;
        }
    }
    *size_out = size;
    return 1;
}

int psx_mod_disc_file_extent(const char *path, uint32_t *lba_out, uint32_t *size_out)
{
    if (lba_out)
        *lba_out = 0;
    if (size_out)
        *size_out = 0;
    if (!path || !*path || !lba_out || !size_out)
        return 0;
    PS1::ISOReader reader;
    uint32_t lba = 0, size = 0;
    if (!open_file(state(), reader, path, lba, size))
        return 0;
    *lba_out = lba;
    *size_out = size;
    return 1;
}

}  // extern "C"
