// Disc identification: the volume descriptor, the boot serial from SYSTEM.CNF or the early sectors,
// the region, an optional CRC-32, and the table-of-contents fingerprint.
#include "disc/disc_identity.h"

#include "disc/cue_sheet.h"
#include "disc/digest.h"
#include "disc/iso_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Identifies a disc image by its volume descriptor, boot serial, region, table of contents and, on
// request, CRC-32. identify_disc resolves the path and lets fill_toc_from_mount open the image for
// the track layout and the SYSTEM.CNF serial. It then branches: a .chd is read sector by sector
// through ISOReader, anything else as plain file bytes. Results and errors gather in one
// DiscIdentity, and each return of identify_disc passes through finish, so the netplay check
// judges whatever was collected, even after a failure.
constexpr size_t k_scan_bytes = 16u << 20;
// 8192 sectors of 2048 bytes make the same 16 MiB as k_scan_bytes, but of user data rather than
// file bytes.
constexpr uint32_t k_scan_sectors = 8192;
constexpr size_t k_crc_piece = 1u << 20;

bool is_volume_descriptor(const uint8_t *user)
{
    // Type 1, the identifier CD001 and version 1 mark an ISO 9660 primary volume descriptor; user
    // must hold at least 7 bytes.
    return user[0] == 1 && std::memcmp(user + 1, "CD001", 5) == 0 && user[6] == 1;
}

std::string volume_id_of(const uint8_t *user)
{
    // The volume identifier is a fixed 32-byte field padded with blanks, not a terminated string;
    // an all-blank field gives an empty id.
    std::string id(reinterpret_cast<const char *>(user + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
        id.pop_back();
    return id;
}

std::string upper_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

bool contains(const uint8_t *bytes, size_t length, const std::string &needle)
{
    // An empty needle would match anywhere, so it is refused before the search.
    if (needle.empty() || needle.size() > length)
        return false;
    return memmem(bytes, length, needle.data(), needle.size()) != nullptr;
}

void match_expected_serial(DiscIdentity &id, const std::string &expected, const uint8_t *bytes, size_t length)
{
    const std::string e = upper_ascii(expected);
    // With nothing expected, serial_match keeps the value it had.
    if (e.empty())
        return;
    std::string alt = e;
    // Boot files write the serial with other punctuation: SLUS-01234 becomes SLUS_012.34. Other
    // lengths or layouts are searched only as given.
    if (e.size() == 10 && e[4] == '-')
        alt = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    // The byte search is case-sensitive against the upper-cased forms. Comparing with id.serial
    // also accepts a serial found outside these bytes, so id.serial has to be filled in before
    // this call.
    id.serial_match = contains(bytes, length, e) || contains(bytes, length, alt) || (!id.serial.empty() && e == id.serial);
}

std::string hex_digest(const uint8_t digest[32])
{
    static const char k_digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        out += k_digits[digest[i] >> 4];
        out += k_digits[digest[i] & 15];
    }
    return out;
}

void finish(DiscIdentity &id, const NetplayDiscExpect *netplay)
{
    // Without expectations the netplay fields stay as they are.
    if (netplay)
        apply_netplay_disc_expect(id, *netplay);
}

} // namespace

std::string toc_text(uint32_t leadout, const std::vector<TocTrack> &tracks)
{
    // This text is what gets hashed, so a change to its wording, order or line ends changes every
    // fingerprint. One data track at 0 without pregap adds the line "t=1,a=0,start=0,pregap=0".
    std::string text = "korvalith-toc-v1\ntracks=" + std::to_string(tracks.size()) + "\nleadout=" +
                       std::to_string(leadout) + "\n";
    for (size_t i = 0; i < tracks.size(); ++i)
        text += "t=" + std::to_string(i + 1) + ",a=" + (tracks[i].audio ? "1" : "0") +
                ",start=" + std::to_string(tracks[i].start_lba) + ",pregap=" + std::to_string(tracks[i].pregap_lba) +
                "\n";
    return text;
}

std::string toc_fingerprint(const std::string &text)
{
    uint8_t digest[32];
    // The result is 64 lower-case hex digits; apply_netplay_disc_expect compares them exactly,
    // case included.
    psx_sha256_compute(text.data(), text.size(), digest);
    return hex_digest(digest);
}

namespace {

// The serial named by a "cdrom:" boot path whose prefix ends at p, if it has the serial's shape.
bool boot_serial_at(const uint8_t *bytes, size_t length, size_t p, std::string &out)
{
    static const char k_prefix[] = "cdrom:";
    bool hit = true;
    // Reads the six bytes before p, so the caller must pass p >= 6 and p <= length.
    for (size_t k = 0; k < 6 && hit; ++k) {
        const uint8_t c = bytes[p - 6 + k];
        const uint8_t lower = (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c;
        hit = lower == uint8_t(k_prefix[k]);
    }
    if (!hit)
        return false;
    // Skips any run of separators, as boot paths may have one, several or none after the colon.
    size_t q = p;
    while (q < length && (bytes[q] == '\\' || bytes[q] == '/'))
        ++q;
    std::string collected;
    // Stops at a blank, a zero byte or the ';' of a version suffix. The cap of 33 characters
    // bounds the work on binary data and includes folder names.
    while (q < length && collected.size() < 33) {
        const uint8_t c = bytes[q];
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';')
            break;
        collected += char(c);
        ++q;
    }
    // Only the last path component can be the serial, so folders are dropped.
    const size_t slash = collected.find_last_of("\\/");
    if (slash != std::string::npos)
        collected = collected.substr(slash + 1);
    // Punctuation is removed and letters are raised: SLUS_012.34 becomes SLUS01234, which passes
    // the shape test and is returned as SLUS-01234.
    std::string kept;
    for (char c : collected) {
        if (c >= 'a' && c <= 'z')
            kept += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            kept += c;
    }
    // Four letters and five digits are needed; characters after the ninth are ignored.
    if (kept.size() < 9)
        return false;
    bool shape = true;
    for (int i = 0; i < 4; ++i)
        shape = shape && kept[size_t(i)] >= 'A' && kept[size_t(i)] <= 'Z';
    for (int i = 4; i < 9; ++i)
        shape = shape && kept[size_t(i)] >= '0' && kept[size_t(i)] <= '9';
    if (!shape)
        return false;
    out = kept.substr(0, 4) + "-" + kept.substr(4, 5);
    return true;
}

} // namespace

std::string scan_boot_serial(const uint8_t *bytes, size_t length)
{
    // A prefix starts at i where the byte folds to 'c' ('C' or 'c'), with a byte after the six; sixteen
    // starts are tested at once, as nearly every byte fails there.
    if (length < 7)
        return {};
    // The last start that still has a byte after its six-byte prefix; a length of 7 leaves only
    // start 0.
    const size_t last = length - 7;
    std::string serial;
    size_t i = 0;
    const __m128i fold = _mm_set1_epi8(0x20), want = _mm_set1_epi8('c');
    // All sixteen starts must be at or before last, which also keeps the 16-byte load inside the
    // buffer.
    for (; i + 16 <= last + 1; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        // Setting bit 0x20 maps 'C' (0x43) to 'c' (0x63), and no other byte value reaches 0x63.
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, fold), want)));
        while (mask) {
            // Takes the lowest set bit first, so candidates are tried in buffer order and the
            // earliest valid serial wins. A prefix without a valid serial does not end the scan.
            const size_t at = i + size_t(__builtin_ctz(mask));
            mask &= mask - 1;
            if (boot_serial_at(bytes, length, at + 6, serial))
                return serial;
        }
    }
    // Tests the fewer than sixteen starts left over, or all of them in a small buffer.
    for (; i <= last; ++i)
        if ((bytes[i] | 0x20) == 'c' && boot_serial_at(bytes, length, i + 6, serial))
            return serial;
    return {};
}

std::string region_from_serial(const std::string &serial)
{
    if (serial.size() <= 3)
        return {};
    // Only the first four characters matter, so the punctuation after them has no effect; an
    // unknown prefix gives an empty region.
    const std::string prefix = upper_ascii(serial.substr(0, 4));
    if (prefix == "SCUS" || prefix == "SLUS" || prefix == "LSP9")
        return "NTSC-U";
    if (prefix == "SCES" || prefix == "SLES" || prefix == "SCED" || prefix == "SLED")
        return "PAL";
    if (prefix == "SCPS" || prefix == "SLPS" || prefix == "SLPM" || prefix == "SCPM" || prefix == "ESPM")
        return "NTSC-J";
    return {};
}

void fill_toc_from_mount(DiscIdentity &id, const DiscPathResolution &resolution)
{
    id.mounted_via_cue = resolution.mounted_via_cue;
    id.fell_back_from_cue = resolution.fell_back_from_cue;
    id.sibling_cue_used = resolution.sibling_cue_used;
    PS1::ISOReader reader;
    if (!reader.Open(resolution.mount_path.string())) {
        id.toc_mounted = false;
        // An error already recorded is kept.
        if (id.error.empty())
            id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        return;
    }
    id.toc_mounted = true;
    uint8_t user[2048];
    // The volume descriptor sits in sector 16; without it SYSTEM.CNF is not looked up and the
    // serial stays empty.
    if (reader.ReadSector(16, user) && is_volume_descriptor(user)) {
        std::vector<uint8_t> cnf(4096);
        const uint32_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), uint32_t(cnf.size()));
        // Only the n bytes reported as read are scanned; fewer than seven give an empty serial.
        id.serial = scan_boot_serial(cnf.data(), n);
    }
    // A count below 1 is treated as one track, so the list hashed below is never empty.
    id.tracks = reader.TrackCount() < 1 ? 1 : reader.TrackCount();
    id.leadout_lba = reader.GetSectorCount();
    std::vector<TocTrack> tracks;
    // The reader numbers tracks from 1, and so does toc_text.
    for (int32_t i = 1; i <= id.tracks; ++i)
        tracks.push_back(TocTrack{reader.TrackIsAudio(i), reader.TrackStartLBA(i), reader.TrackPregapLBA(i)});
    id.toc_fingerprint = toc_fingerprint(toc_text(id.leadout_lba, tracks));
}

void apply_netplay_disc_expect(DiscIdentity &id, const NetplayDiscExpect &expect)
{
    // Starts from success and clears an earlier message. The checks form one chain, so only the
    // first failure is reported, and a track minimum below 1, a cleared check_leadout or an empty
    // fingerprint switches its check off.
    id.netplay_ok = true;
    id.netplay_message.clear();
    char text[160];
    if (!id.toc_mounted) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && (id.fell_back_from_cue || !id.mounted_via_cue)) {
        // Applies when the mount did not go through a cue or had to fall back from one.
        id.netplay_ok = false;
        id.netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (expect.required_tracks >= 1 && expect.required_tracks != id.tracks) {
        id.netplay_ok = false;
        std::snprintf(text, sizeof text,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      id.tracks, expect.required_tracks);
        id.netplay_message = text;
    } else if (expect.check_leadout && id.leadout_lba != expect.required_leadout_lba) {
        id.netplay_ok = false;
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", id.leadout_lba,
                      expect.required_leadout_lba);
        id.netplay_message = text;
    } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
}

DiscIdentity identify_disc(const fs::path &disc_path, const std::string &expected_serial, uint32_t expected_crc,
                           bool crc_expected, bool compute_crc, const NetplayDiscExpect *netplay)
{
    DiscIdentity id;
    id.serial_expected = !expected_serial.empty();
    id.crc_expected = crc_expected;
    const DiscPathResolution resolution = resolve_disc_path(disc_path);
    // Runs before the image type is looked at, so the TOC fields and any SYSTEM.CNF serial are
    // already set in both branches.
    fill_toc_from_mount(id, resolution);

    // Tests the resolved path, not the one the caller gave, since that is what gets opened.
    if (path_has_extension_ci(resolution.mount_path, ".chd")) {
        PS1::ISOReader reader;
        if (!reader.Open(resolution.mount_path.string())) {
            id.error = "Could not open or decode the CHD disc image.";
            finish(id, netplay);
            return id;
        }
        id.opened = true;
        uint8_t user[2048];
        if (!reader.ReadSector(16, user) || !is_volume_descriptor(user)) {
            id.error = "No ISO9660 CD001 header was found in the CHD data track.";
            // No descriptor was read, so the region is derived from the serial the caller expects.
            id.region = region_from_serial(expected_serial);
            finish(id, netplay);
            return id;
        }
        id.iso9660_found = true;
        id.volume_id = volume_id_of(user);
        // A disc shorter than 8192 sectors is scanned whole.
        const uint32_t n = std::min(reader.GetSectorCount(), k_scan_sectors);
        std::vector<uint8_t> scan(size_t(n) * 2048);
        bool scanned = true;
        for (uint32_t lba = 0; lba < n && scanned; ++lba)
            scanned = reader.ReadSector(lba, scan.data() + size_t(lba) * 2048);
        // One unreadable sector discards the whole scan: serial_match is left alone, but a serial
        // from SYSTEM.CNF survives.
        if (!scanned) {
            id.error = "The CHD header is present, but its data track could not be scanned.";
        } else {
            // SYSTEM.CNF takes precedence; the sector scan only fills a gap.
            if (id.serial.empty())
                id.serial = scan_boot_serial(scan.data(), scan.size());
            match_expected_serial(id, expected_serial, scan.data(), scan.size());
        }
        id.region = region_from_serial(id.serial.empty() ? expected_serial : id.serial);
        if (compute_crc) {
            // One register runs over every 2352-byte raw sector, so the CRC describes the decoded
            // disc and not the compressed file.
            uint32_t crc = 0xFFFFFFFFu;
            uint8_t raw[2352];
            bool ok = true;
            for (uint32_t lba = 0; lba < reader.GetSectorCount() && ok; ++lba) {
                ok = reader.ReadRawSector(lba, raw);
                if (ok)
                    crc = crc32_update(crc, raw, sizeof raw);
            }
            if (!ok) {
                // A partial CRC is not published; crc32 and crc_match keep their earlier values.
                id.crc_computed = false;
                id.error = "The CHD opened, but a raw sector could not be decoded.";
            } else {
                id.crc32 = ~crc;
                id.crc_computed = true;
                if (crc_expected)
                    id.crc_match = id.crc32 == expected_crc;
            }
        }
        finish(id, netplay);
        return id;
    }

    // This branch reads data_path as a plain file, while the TOC came from mount_path.
    std::ifstream in(resolution.data_path, std::ios::binary);
    if (!in) {
        id.error = !resolution.message.empty() ? resolution.message
                                               : "Could not open the disc image or its CUE-referenced BIN file.";
        // Without netplay expectations finish does nothing, so the flag is cleared here when
        // neither the mount nor the file opened.
        if (!netplay && !id.toc_mounted)
            id.netplay_ok = false;
        finish(id, netplay);
        return id;
    }
    id.opened = true;
    in.seekg(0, std::ios::end);
    const std::streamoff file_size = in.tellg();
    // A failed tellg gives -1, which becomes size 0 and fails both descriptor checks below.
    const uint64_t size = file_size > 0 ? uint64_t(file_size) : 0;
    uint8_t user[2048];
    auto read_at = [&](uint64_t offset, uint8_t *out, size_t length) {
        // An earlier short read leaves failbit set, which would make the seek fail. Clearing again
        // after the read keeps the stream usable, and only a full-length read counts as success.
        in.clear();
        in.seekg(std::streamoff(offset));
        in.read(reinterpret_cast<char *>(out), std::streamsize(length));
        const bool ok = size_t(in.gcount()) == length;
        in.clear();
        return ok;
    };
    bool found = false;
    // Sector 16 of a raw image: 16 * 2352 + 24 = 37656, where 24 bytes of sync, header and
    // subheader precede the user data; adding 2048 gives the minimum size of 39704.
    if (size >= 39704 && read_at(37656, user, sizeof user) && is_volume_descriptor(user))
        found = true;
    // Sector 16 of an image holding only user data: 16 * 2048 = 32768, and 34816 with the sector
    // itself.
    if (!found && size >= 34816 && read_at(32768, user, sizeof user) && is_volume_descriptor(user))
        found = true;
    if (!found) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        finish(id, netplay);
        return id;
    }
    id.iso9660_found = true;
    id.volume_id = volume_id_of(user);
    // Scans the first 16 MiB or the whole file if that is smaller, counting raw sector headers
    // where present.
    const size_t want = size_t(std::min<uint64_t>(size, k_scan_bytes));
    std::vector<uint8_t> scan(want);
    if (!read_at(0, scan.data(), want)) {
        id.error = "The ISO header is present, but the image could not be scanned.";
    } else {
        // Must precede match_expected_serial, which also compares against id.serial.
        if (id.serial.empty())
            id.serial = scan_boot_serial(scan.data(), scan.size());
        match_expected_serial(id, expected_serial, scan.data(), scan.size());
    }
    // A serial found on the disc decides the region; the expected one only stands in when none was
    // found.
    id.region = region_from_serial(id.serial.empty() ? expected_serial : id.serial);
    if (compute_crc) {
        uint32_t crc = 0xFFFFFFFFu;
        std::vector<uint8_t> piece(k_crc_piece);
        // The CRC covers the whole file at data_path from byte 0, not just the scanned part, so
        // the position is reset first.
        in.clear();
        in.seekg(0);
        while (in) {
            in.read(reinterpret_cast<char *>(piece.data()), std::streamsize(piece.size()));
            // The last piece is usually short and sets failbit, yet its bytes still count; the
            // loop condition then ends the reading.
            const std::streamsize got = in.gcount();
            if (got <= 0)
                break;
            crc = crc32_update(crc, piece.data(), size_t(got));
        }
        id.crc32 = ~crc;
        id.crc_computed = true;
        // Without an expected CRC the value is still reported, but crc_match is not touched.
        if (crc_expected)
            id.crc_match = id.crc32 == expected_crc;
    }
    finish(id, netplay);
    return id;
}

} // namespace KorvalithV4
