// disc/iso_reader.h — disc image reader: cue sheets with BINARY files, CHD images and single image
// files, read as one run of 2048-byte or 2352-byte sectors, with the track table and ISO 9660 lookup.
// The flat iso_* functions at the end are the CD-ROM drive's view, with the mod runtime's disc
// extents, appended audio tracks and sector patches.
#pragma once
#include "disc/chd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool is_audio = false;
    uint32_t start_lba = 0;  // INDEX 01
    uint32_t pregap_lba = 0; // first LBA of the track's area
};

struct BinSegment {
    std::string path;
    int fd = -1;
    uint32_t base_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false;
};

struct BinSpan {
    uint32_t start_lba = 0;
    uint32_t count = 0;
    int32_t segment = -1; // -1: silence that no file holds
    uint32_t file_sector = 0;
};

enum class CHDTrackMode : int {
    MODE1 = 0,
    MODE1_RAW = 1,
    MODE2 = 2,
    MODE2_FORM1 = 3,
    MODE2_FORM2 = 4,
    MODE2_FORM_MIX = 5,
    MODE2_RAW = 6,
    AUDIO = 7,
};

struct CHDSpan {
    uint32_t start_lba = 0;
    uint32_t count = 0;
    uint64_t chd_frame = 0;
    CHDTrackMode mode = CHDTrackMode::MODE1;
    bool has_data = false;
};

struct CHDState {
    chd_file *chd = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint32_t total_frames = 0;
    std::vector<uint8_t> hunk_buffer;
    std::vector<CHDSpan> spans;
    ~CHDState();
};

struct ISOFileEntry {
    std::string name;
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

// The raw 2352-byte frame at an LBA of an open CHD (audio samples little-endian).
bool read_chd_raw(CHDState &state, uint32_t lba, uint8_t *buffer, CHDTrackMode *mode_out);

class ISOReader {
public:
    ISOReader() = default;
    ~ISOReader();
    ISOReader(const ISOReader &) = delete;
    ISOReader &operator=(const ISOReader &) = delete;

    bool Open(const std::string &path);
    void Close();
    bool IsOpen() const { return is_open; }

    bool ReadSector(uint32_t lba, uint8_t *buffer);    // 2048 bytes of user data
    bool ReadRawSector(uint32_t lba, uint8_t *buffer); // the whole 2352-byte sector

    uint32_t GetSectorCount() const;
    int TrackCount() const { return int(tracks.size()); }
    uint32_t TrackStartLBA(int number) const;
    uint32_t TrackPregapLBA(int number) const;
    bool TrackIsAudio(int number) const;
    const BinSpan *SpanForLBA(uint32_t lba) const;

    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }
    uint64_t GetRootDirectory() const { return root_directory; }
    // Why the last Open failed, in a few words; empty after a successful Open.
    std::string GetOpenError() const { return open_error; }

    static uint32_t Read733(const uint8_t *p);
    bool ParseVolumeDescriptor();
    // `available` bounds the bytes the record may occupy.
    static bool ParseDirectoryRecord(const uint8_t *record, size_t available, ISOFileEntry &entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string &directory);
    bool FindFile(const std::string &path, ISOFileEntry &entry);
    uint32_t ReadFile(const std::string &path, uint8_t *buffer, uint32_t capacity);
    uint32_t GetFileSize(const std::string &path);

private:
    bool open_chd(const std::string &path);
    bool open_cue(const std::string &path);
    bool open_single(const std::string &path);
    bool add_segment(const std::string &path, bool audio_only);
    bool fail(const std::string &why);

    bool is_open = false;
    std::string volume_id;
    std::string bin_path;
    uint64_t root_directory = 0;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::vector<BinSpan> spans;
    uint32_t total_sectors = 0;
    std::unique_ptr<CHDState> chd_state;
    std::string open_error;
};

} // namespace PS1

// Flat interface of the CD-ROM drive; every function accepts a null handle.
PS1::ISOReader *iso_open(const char *path);
void iso_close(PS1::ISOReader *handle);
int iso_read_sector(PS1::ISOReader *handle, uint32_t lba, uint8_t *buffer, uint32_t buffer_size);
int iso_read_raw_sector(PS1::ISOReader *handle, uint32_t lba, uint8_t *buffer, uint32_t buffer_size);
uint32_t iso_sector_count(PS1::ISOReader *handle);
int iso_track_count(PS1::ISOReader *handle);
uint32_t iso_track_start_lba(PS1::ISOReader *handle, int track);
uint32_t iso_track_pregap_lba(PS1::ISOReader *handle, int track);
bool iso_track_is_audio(PS1::ISOReader *handle, int track);
int iso_cdda_track_count(PS1::ISOReader *handle);
uint32_t iso_cdda_track_start_lba(PS1::ISOReader *handle, int track);
uint32_t iso_cdda_track_pregap_lba(PS1::ISOReader *handle, int track);
bool iso_cdda_track_is_audio(PS1::ISOReader *handle, int track);
uint32_t iso_cdda_sector_count(PS1::ISOReader *handle);
int iso_read_cdda_sector(PS1::ISOReader *handle, uint32_t lba, uint8_t *buffer, uint32_t buffer_size);
