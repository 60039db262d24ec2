// disc_probe: tells what a disc image holds, as JSON on standard output: how the chosen path
// resolves, the mounted track table and the disc identity (serial, region, TOC fingerprint).
#include "disc/disc_identity.h"
#include "disc/disc_path_resolution.h"
#include "disc/iso_reader.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Collects everything about one image first and then prints it as a single JSON object. The path
// is resolved, the reader mounts the resolved path, and the identity is worked out separately from
// the path as given. A failed mount doesn't stop the report: the object is still printed, with the
// reader's error and an empty track list, and the exit status tells the difference.
void usage(FILE *out)
{
    std::fputs("usage: disc_probe [--crc] [--serial AAAA-NNNNN] IMAGE\n"
               "Prints the image's path resolution, tracks and identity as JSON.\n"
               "  --crc        also compute the CRC-32 of the image\n"
               "  --serial S   the serial the disc is expected to carry\n"
               "Exit status: 0 when the image mounts, 1 when it does not, 2 for a usage error.\n",
               out);
}

// Makes a JSON string, quotes included. The loop variable is unsigned because bytes from 0x80 up
// would be negative in a signed char and be taken for control characters; as it is, UTF-8 text
// passes through unchanged.
std::string quote(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

const char *boolean(bool b) { return b ? "true" : "false"; }

// Absolute disc time, which runs 150 frames ahead of the LBA: sector 0 is at 00:02:00.
std::string msf(uint32_t lba)
{
    const uint32_t abs = lba + 150;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", abs / 4500, (abs / 75) % 60, abs % 75);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    bool crc = false;
    std::string serial;
    const char *image = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--crc")) {
            crc = true;
        } else if (!std::strcmp(argv[i], "--serial") && i + 1 < argc) {
            serial = argv[++i];
        } else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage(stdout);
            // A second image path is refused here as well, rather than replacing the first.
            return 0;
        } else if (argv[i][0] == '-' || image) {
            usage(stderr);
            return 2;
        } else {
            image = argv[i];
        }
    }
    if (!image) {
        usage(stderr);
        return 2;
    }

    const KorvalithV4::DiscPathResolution r = KorvalithV4::resolve_disc_path(image);
    PS1::ISOReader reader;
    const bool mounted = reader.Open(r.mount_path.string());
    const KorvalithV4::DiscIdentity id = KorvalithV4::identify_disc(image, serial, 0, false, crc);

    std::string out = "{\n";
    out += "  \"image\": " + quote(r.requested_path.string()) + ",\n";
    out += "  \"resolution\": {\"mount_path\": " + quote(r.mount_path.string()) + ", \"data_path\": " +
           quote(r.data_path.string()) + ", \"mounted_via_cue\": " + boolean(r.mounted_via_cue) +
           ", \"sibling_cue_used\": " + boolean(r.sibling_cue_used) + ", \"fell_back_from_cue\": " +
           boolean(r.fell_back_from_cue) + ", \"message\": " + quote(r.message) + "},\n";
    // The explicit std::string is needed because two character pointers can't be added.
    out += "  \"mounted\": " + std::string(boolean(mounted)) + ",\n";
    out += "  \"open_error\": " + quote(mounted ? std::string() : reader.GetOpenError()) + ",\n";
    out += "  \"sector_count\": " + std::to_string(reader.GetSectorCount()) + ",\n";
    out += "  \"volume_id\": " + quote(reader.GetVolumeID()) + ",\n";
    out += "  \"tracks\": [";
    // Track numbers start at 1. Testing mounted first keeps the track calls away from a reader
    // that failed to open.
    for (int t = 1; mounted && t <= reader.TrackCount(); ++t) {
        // The comma goes before each entry but the first, as JSON allows none after the last.
        out += t > 1 ? ",\n    " : "\n    ";
        out += "{\"number\": " + std::to_string(t) + ", \"audio\": " + boolean(reader.TrackIsAudio(t)) +
               ", \"start_lba\": " + std::to_string(reader.TrackStartLBA(t)) + ", \"start_msf\": " +
               quote(msf(reader.TrackStartLBA(t))) + ", \"pregap_lba\": " + std::to_string(reader.TrackPregapLBA(t)) + "}";
    }
    // Without tracks the bracket closes on the same line, giving an empty array.
    out += mounted && reader.TrackCount() > 0 ? "\n  ],\n" : "],\n";
    char crc_text[16];
    // Leading zeros are kept, so 0x1a2b prints as 00001a2b. The text is used only if the checksum
    // was computed; otherwise the field is null, which can't be mistaken for a checksum of zero.
    std::snprintf(crc_text, sizeof crc_text, "%08x", id.crc32);
    out += "  \"identity\": {\"opened\": " + std::string(boolean(id.opened)) + ", \"iso9660_found\": " +
           boolean(id.iso9660_found) + ", \"volume_id\": " + quote(id.volume_id) + ", \"serial\": " + quote(id.serial) +
           ", \"region\": " + quote(id.region) + ", \"serial_expected\": " + boolean(id.serial_expected) +
           ", \"serial_match\": " + boolean(id.serial_match) + ", \"toc_mounted\": " + boolean(id.toc_mounted) +
           ", \"tracks\": " + std::to_string(id.tracks) + ", \"leadout_lba\": " + std::to_string(id.leadout_lba) +
           ", \"toc_fingerprint\": " + quote(id.toc_fingerprint) + ", \"crc32\": " +
           (id.crc_computed ? quote(crc_text) : std::string("null")) + ", \"error\": " + quote(id.error) + "}\n";
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return mounted ? 0 : 1;
}
