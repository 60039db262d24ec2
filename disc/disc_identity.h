// disc/disc_identity.h — what disc an image holds: ISO 9660 volume, boot serial and region, optional
// whole-image CRC-32, the table-of-contents fingerprint and the netplay disc checks.
#pragma once
#include "disc/disc_path_resolution.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KorvalithV4 {

struct NetplayDiscExpect {
    bool require_cue = false;
    int32_t required_tracks = 0;
    bool check_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;
};

struct DiscIdentity {
    bool opened = false;
    bool iso9660_found = false;
    std::string volume_id;
    std::string serial;
    std::string region;
    bool serial_expected = false;
    bool serial_match = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_expected = false;
    bool crc_match = false;
    bool mounted_via_cue = false;
    bool fell_back_from_cue = false;
    bool sibling_cue_used = false;
    bool toc_mounted = false;
    int32_t tracks = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;
};

DiscIdentity identify_disc(const std::filesystem::path &disc_path, const std::string &expected_serial,
                           uint32_t expected_crc, bool crc_expected, bool compute_crc,
                           const NetplayDiscExpect *netplay = nullptr);

void apply_netplay_disc_expect(DiscIdentity &identity, const NetplayDiscExpect &expect);

void fill_toc_from_mount(DiscIdentity &identity, const DiscPathResolution &resolution);
std::string scan_boot_serial(const uint8_t *bytes, size_t length);
std::string region_from_serial(const std::string &serial);

struct TocTrack {
    bool audio = false;
    uint32_t start_lba = 0;
    uint32_t pregap_lba = 0;
};

// The text the fingerprint is taken over: tracks 1 to tracks.size() and the lead-out.
std::string toc_text(uint32_t leadout, const std::vector<TocTrack> &tracks);
// SHA-256 of that text as 64 lower-case hexadecimal digits.
std::string toc_fingerprint(const std::string &text);

} // namespace KorvalithV4
