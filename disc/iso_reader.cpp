// The disc image reader: sector layout of cue sheets, CHD images and single image files, and the
// ISO 9660 directory walk.
#include "disc/iso_reader.h"

#include "disc/cd_sector.h"
#include "disc/cue_sheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace PS1 {

namespace {

// Presents cue sheets, CHD images and single image files as one run of sectors and finds files in
// the ISO 9660 volume on it. Opening builds a list of spans that map disc addresses to file
// sectors, CHD frames or silence, plus a track list. ReadSector() and ReadRawSector() look up the
// span and fetch the bytes, and the volume and directory code is built on ReadSector() alone.
// Open() must succeed before anything can be read, and Close() drops all of that state. Reads of a
// CHD share one cached hunk, so they change state too.
constexpr int64_t k_max_lba = 0x7FFFFFFF;
// Limits the memory that a damaged directory size can claim.
constexpr uint32_t k_max_directory_bytes = 8u << 20;

bool pread_all(int fd, uint64_t offset, void *buffer, size_t length)
{
    auto *p = static_cast<uint8_t *>(buffer);
    while (length > 0) {
        // pread takes its own offset and may deliver less than asked, so the loop goes on from
        // where it stopped. A return of 0 is the end of the file and counts as failure; the buffer
        // may then be partly filled.
        const ssize_t n = ::pread(fd, p, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

bool bytes_at(int fd, uint64_t size, uint64_t offset, const void *want, size_t length)
{
    // A file too short for the probe simply does not match. The local buffer limits length to 16
    // bytes.
    if (offset + length > size)
        return false;
    uint8_t have[16];
    return pread_all(fd, offset, have, length) && std::memcmp(have, want, length) == 0;
}

// Raw or cooked is decided by the data: a sync pattern at the start, or the volume descriptor's
// standard identifier where a 2048-byte or a 2352-byte layout puts it. Only when the data says
// nothing does the size decide (or, for a file that holds audio tracks only, the cue sheet).
bool detect_raw(int fd, uint64_t size, bool audio_only)
{
    if (bytes_at(fd, size, 0, k_cd_sync_pattern, sizeof k_cd_sync_pattern))
        return true;
    // Sector 16 holds the volume descriptor, and its identifier starts at byte 1: offset 32769 in
    // a 2048-byte layout. In the raw layout, 24 more bytes of sync, header and subheader come
    // first, which gives 37657.
    if (bytes_at(fd, size, 16 * 2048 + 1, "CD001", 5))
        return false;
    if (bytes_at(fd, size, 16 * 2352 + 24 + 1, "CD001", 5))
        return true;
    if (audio_only)
        return true;
    // A size that fits both layouts counts as raw: 301056 bytes could be 128 raw or 147 cooked
    // sectors.
    return size % k_cd_raw_sector_bytes == 0;
}

std::string upper_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

bool chd_mode_from_text(const char *type, CHDTrackMode *mode)
{
    // The position in this table is cast to CHDTrackMode, so both must keep the same order.
    static const char *const k_names[] = {"MODE1", "MODE1_RAW", "MODE2", "MODE2_FORM1",
                                          "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(type, k_names[i]) == 0) {
            *mode = CHDTrackMode(i);
            return true;
        }
    return false;
}

uint32_t user_data_offset(CHDTrackMode mode)
{
    return (mode == CHDTrackMode::MODE1 || mode == CHDTrackMode::MODE1_RAW) ? 16 : 24;
}

} // namespace

CHDState::~CHDState()
{
    // The handle is still null when chd_open() failed, and this destructor runs in that case too.
    if (chd)
        chd_close(chd);
}

// Fills 2352 bytes for one disc address. Frames are fetched a hunk at a time and the last hunk is
// kept, so sequential reads decompress each hunk once.
bool read_chd_raw(CHDState &state, uint32_t lba, uint8_t *buffer, CHDTrackMode *mode_out)
{
    const CHDSpan *span = nullptr;
    for (const CHDSpan &s : state.spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.count) {
            span = &s;
            break;
        }
    if (!span)
        return false;
    if (mode_out)
        *mode_out = span->mode;
    // A pregap that the CHD only describes has no frames behind it and reads as zeros.
    if (!span->has_data) {
        std::memset(buffer, 0, k_cd_raw_sector_bytes);
        return true;
    }
    const uint64_t frame = span->chd_frame + (lba - span->start_lba);
    // With 8 frames per hunk, frame 21 lies in hunk 2, slot 5, which starts at byte 5 * 2448 =
    // 12240 of the hunk.
    const uint64_t hunk = frame / state.frames_per_hunk;
    const uint64_t slot = frame % state.frames_per_hunk;
    if (hunk > 0xFFFFFFFFull || state.hunk_buffer.size() < slot * CHD_CD_FRAME_BYTES + k_cd_raw_sector_bytes)
        return false;
    if (int64_t(hunk) != int64_t(state.cached_hunk) || state.cached_hunk < 0) {
        if (chd_read(state.chd, uint32_t(hunk), state.hunk_buffer.data()) != CHDERR_NONE) {
            // A failed read may have overwritten part of the buffer, so the old hunk can no longer
            // be served from it.
            state.cached_hunk = -1;
            return false;
        }
        state.cached_hunk = hunk <= 0x7FFFFFFF ? int32_t(hunk) : -1;
    }
    std::memcpy(buffer, state.hunk_buffer.data() + slot * CHD_CD_FRAME_BYTES, k_cd_raw_sector_bytes);
    // CHD stores audio samples with the high byte first, while raw images hold them low byte
    // first; swapping each pair makes both sources look alike.
    if (span->mode == CHDTrackMode::AUDIO)
        for (uint32_t i = 0; i + 1 < k_cd_raw_sector_bytes; i += 2)
            std::swap(buffer[i], buffer[i + 1]);
    return true;
}

ISOReader::~ISOReader() { Close(); }

bool ISOReader::fail(const std::string &why)
{
    // Clears whatever a half-finished open has built up, so open functions can return fail() from
    // any point.
    Close();
    open_error = why;
    return false;
}

void ISOReader::Close()
{
    // The segments own their descriptors, so these are closed before the list is emptied.
    // open_error is left alone and the reason for a failure stays readable.
    for (BinSegment &s : segments)
        if (s.fd >= 0)
            ::close(s.fd);
    segments.clear();
    spans.clear();
    tracks.clear();
    chd_state.reset();
    total_sectors = 0;
    volume_id.clear();
    bin_path.clear();
    root_directory = 0;
    is_open = false;
}

bool ISOReader::Open(const std::string &path)
{
    Close();
    open_error.clear();
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::path(path), ec) || ec)
        return fail("the file does not exist");
    bool ok = false;
    try {
        // The extension alone picks the format; anything that is neither .chd nor .cue is treated
        // as a plain image.
        if (KorvalithV4::path_has_extension_ci(path, ".chd"))
            ok = open_chd(path);
        else if (KorvalithV4::path_has_extension_ci(path, ".cue"))
            ok = open_cue(path);
        else
            ok = open_single(path);
    } catch (const std::bad_alloc &) {
        return fail("out of memory");
    }
    if (!ok)
        return false;
    // Must be set before the volume is parsed, because ReadSector() refuses to work on a closed
    // reader.
    is_open = true;
    // A disc without a readable volume, such as a pure audio disc, still counts as open. Its root
    // stays 0, and directory listings come back empty.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_directory = 0;
    }
    return true;
}

bool ISOReader::open_chd(const std::string &path)
{
    // Held locally until the layout is complete: an early return destroys it and closes the CHD
    // file.
    auto state = std::make_unique<CHDState>();
    const chd_error err = chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &state->chd);
    if (err != CHDERR_NONE)
        return fail(std::string("CHD: ") + chd_error_string(err));
    const chd_header *header = chd_get_header(state->chd);
    // Each CD frame takes 2448 bytes, 2352 of sector and 96 of subcode, and a hunk must hold whole
    // frames.
    if (!header || header->hunkbytes == 0 || header->hunkbytes % CHD_CD_FRAME_BYTES != 0)
        return fail("CHD: not a CD image (hunk size is not a multiple of 2448)");
    state->hunk_bytes = header->hunkbytes;
    state->frames_per_hunk = header->hunkbytes / CHD_CD_FRAME_BYTES;
    state->hunk_buffer.assign(header->hunkbytes, 0);
    state->cached_hunk = -1;

    int64_t running_lba = 0;
    uint64_t running_frame = 0;
    // A CD has at most 99 tracks, and the metadata index counts from 0.
    for (int i = 0; i < 99; ++i) {
        char text[512] = {};
        uint32_t length = 0;
        // The newer CHT2 entry with gap details is preferred and the older CHTR is the substitute.
        // When neither exists at this index, the track list has ended.
        chd_error m = chd_get_metadata(state->chd, CHD_METADATA_TAG_CHT2, uint32_t(i), text, sizeof text - 1,
                                       &length, nullptr, nullptr);
        bool current_form = m == CHDERR_NONE;
        if (!current_form) {
            m = chd_get_metadata(state->chd, CHD_METADATA_TAG_CHTR, uint32_t(i), text, sizeof text - 1, &length,
                                 nullptr, nullptr);
            if (m == CHDERR_METADATA_NOT_FOUND)
                break;
            if (m != CHDERR_NONE)
                return fail(std::string("CHD: track metadata unreadable: ") + chd_error_string(m));
        }
        text[sizeof text - 1] = 0;
        int track = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        if (current_form) {
            // The width 63 leaves room for the terminator in the 64-byte fields. A count other
            // than 8 means that a field is missing, and later values could not be relied on.
            if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
                return fail("CHD: malformed track metadata");
        } else if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type, subtype, &frames) != 4) {
            return fail("CHD: malformed track metadata");
        }
        CHDTrackMode mode;
        // Entries must run 1, 2, 3 without gaps, because the addresses are summed up in this
        // order.
        if (track != i + 1 || frames < 1 || !chd_mode_from_text(type, &mode))
            return fail("CHD: unexpected track metadata");

        CDTrack t;
        t.number = track;
        t.is_audio = mode == CHDTrackMode::AUDIO;
        t.pregap_lba = uint32_t(running_lba);
        int64_t data_start = running_lba;
        // A type starting with V means that the pregap is stored and already counted in frames.
        // With a track at 1000, 500 frames and a pregap of 150, index 1 is at 1150 and the track
        // ends at 1500.
        if (pregap > 0 && (pgtype[0] == 'V' || pgtype[0] == 'v')) {
            t.start_lba = uint32_t(running_lba + std::min(frames, pregap));
        } else if (pregap > 0) {
            // Here the pregap is not stored, so it gets a span of its own without data. The same
            // numbers put the frames at 1150 to 1649, and the next track starts at 1650.
            state->spans.push_back(CHDSpan{uint32_t(running_lba), uint32_t(pregap), 0, mode, false});
            data_start = running_lba + pregap;
            t.start_lba = uint32_t(data_start);
        } else {
            t.start_lba = uint32_t(running_lba);
        }
        if (data_start + frames > k_max_lba)
            return fail("CHD: track layout too large");
        state->spans.push_back(CHDSpan{uint32_t(data_start), uint32_t(frames), running_frame, mode, true});
        tracks.push_back(t);
        running_lba = data_start + frames;
        // Tracks inside a CHD are padded to a multiple of 4 frames, but disc addresses are not:
        // after 1001 frames the next track's data begins at frame 1004 while its address is 1001.
        // This is why two counters are kept.
        running_frame = (running_frame + uint64_t(frames) + 3) & ~uint64_t(3);
    }
    if (tracks.empty())
        return fail("CHD: no CD track metadata");
    state->total_frames = uint32_t(running_lba);
    bin_path = path;
    chd_state = std::move(state);
    return true;
}

bool ISOReader::add_segment(const std::string &path, bool audio_only)
{
    BinSegment seg;
    seg.path = path;
    seg.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (seg.fd < 0)
        return fail("cannot open " + fs::path(path).filename().string());
    struct stat st {};
    // A folder, a device or an empty file is turned away here, as the size is needed for the
    // sector count.
    if (::fstat(seg.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(seg.fd);
        return fail(fs::path(path).filename().string() + " is empty or not a file");
    }
    const uint64_t size = uint64_t(st.st_size);
    seg.raw = detect_raw(seg.fd, size, audio_only);
    // Bytes after the last whole sector are dropped by the division.
    const uint64_t count = size / (seg.raw ? k_cd_raw_sector_bytes : k_cd_user_bytes);
    if (count == 0 || count > uint64_t(k_max_lba)) {
        ::close(seg.fd);
        return fail(fs::path(path).filename().string() + " holds no whole sector");
    }
    seg.sector_count = uint32_t(count);
    // From here Close() owns the descriptor. The failures above close it themselves because the
    // segment is not yet listed.
    segments.push_back(seg);
    return true;
}

bool ISOReader::open_cue(const std::string &path)
{
    const KorvalithV4::CueSheet sheet = KorvalithV4::parse_cue_sheet(path);
    if (!sheet.opened)
        return fail("the cue sheet cannot be read");
    if (sheet.files.empty())
        return fail("the cue sheet names no FILE");
    if (sheet.has_non_binary_file())
        return fail("the cue sheet names a file that is not BINARY");

    // Segments are opened in sheet order, one per FILE, so a track's file_index is also its
    // segment number.
    for (size_t f = 0; f < sheet.files.size(); ++f) {
        bool any_track = false, all_audio = true;
        for (const auto &t : sheet.tracks)
            if (t.file_index == f) {
                any_track = true;
                all_audio = all_audio && t.audio;
            }
        // A file that no track refers to is not treated as audio, so its size has the last word in
        // detect_raw().
        if (!add_segment(sheet.files[f].path.string(), any_track && all_audio))
            return false;
    }

    int64_t lba = 0;
    // Appends sectors at the current disc address and moves that address on. Segment -1 stands for
    // silence that no file holds; a count of 0 or less adds nothing.
    auto push_span = [&](int64_t count, int32_t segment, int64_t file_sector) {
        if (count <= 0)
            return true;
        if (lba + count > k_max_lba)
            return false;
        spans.push_back(BinSpan{uint32_t(lba), uint32_t(count), segment, uint32_t(file_sector)});
        lba += count;
        return true;
    };

    for (size_t f = 0; f < segments.size(); ++f) {
        segments[f].base_lba = uint32_t(lba);
        const int64_t n = segments[f].sector_count;
        // pos counts sectors within this file, while lba counts along the whole disc. The two
        // drift apart with each earlier file and each gap that is not stored.
        int64_t pos = 0;
        const auto area_of = [](const KorvalithV4::CueTrackRef &t) -> int64_t {
            return t.has_index0 ? t.index0 : t.index1;
        };
        for (size_t ti = 0; ti < sheet.tracks.size(); ++ti) {
            const KorvalithV4::CueTrackRef &t = sheet.tracks[ti];
            if (t.file_index != f)
                continue;
            const int64_t area = area_of(t);
            // The sectors before this track's area belong to the track before it and must be
            // placed first. With INDEX 00 at 1000 and INDEX 01 at 1150, sectors 0 to 999 are
            // placed now, pregap_lba becomes 1000 and start_lba 1150.
            if (area >= pos) {
                const int64_t end = std::min(area, n);
                if (pos < end && !push_span(end - pos, int32_t(f), pos))
                    return fail("the cue sheet's layout is too large");
                if (pos < end)
                    pos = end;
            } else {
                pos = std::min(pos, n);
            }
            CDTrack track;
            track.number = t.number;
            track.is_audio = t.audio;
            track.pregap_lba = uint32_t(lba);
            // A PREGAP is silence in front of the file data. With INDEX 01 at 1000 and a pregap of
            // 150, pregap_lba is 1000 and the track starts at 1150, while the file is still at
            // sector 1000.
            if (t.pregap > 0 && !push_span(t.pregap, -1, 0))
                return fail("the cue sheet's layout is too large");
            const int64_t start = t.index1 > pos ? lba + (int64_t(t.index1) - pos) : lba;
            if (start > k_max_lba)
                return fail("the cue sheet's layout is too large");
            track.start_lba = uint32_t(start);
            tracks.push_back(track);
            if (t.postgap > 0) {
                // A postgap must follow the track's last sector, so the rest of the track is
                // placed first: up to the next track in the same file, or to the file's end when
                // there is none.
                int64_t end = n;
                for (size_t tj = ti + 1; tj < sheet.tracks.size(); ++tj)
                    if (sheet.tracks[tj].file_index == f) {
                        end = std::min(area_of(sheet.tracks[tj]), n);
                        break;
                    }
                // Indexes that run backwards give an empty range instead of a negative one.
                if (end < pos)
                    end = pos > n ? n : pos;
                if (pos < end) {
                    if (!push_span(end - pos, int32_t(f), pos))
                        return fail("the cue sheet's layout is too large");
                    pos = end;
                }
                if (!push_span(t.postgap, -1, 0))
                    return fail("the cue sheet's layout is too large");
            }
        }
        // Whatever is left belongs to the last track of this file and must be placed before the
        // next file gets its base address.
        if (pos < n && !push_span(n - pos, int32_t(f), pos))
            return fail("the cue sheet's layout is too large");
    }
    total_sectors = uint32_t(lba);
    // A sheet with files but no tracks is still readable as one data track.
    if (tracks.empty())
        tracks.push_back(CDTrack{1, false, 0, 0});
    bin_path = segments.front().path;
    return true;
}

bool ISOReader::open_single(const std::string &path)
{
    if (!add_segment(path, false))
        return false;
    // The whole file is one span from address 0, so address and file sector are equal.
    spans.push_back(BinSpan{0, segments[0].sector_count, 0, 0});
    tracks.push_back(CDTrack{1, false, 0, 0});
    total_sectors = segments[0].sector_count;
    bin_path = path;
    return true;
}

uint32_t ISOReader::GetSectorCount() const
{
    if (!is_open)
        return 0;
    // A CHD leaves total_sectors at 0 and keeps its count, unstored pregaps included, in its own
    // state.
    return chd_state ? chd_state->total_frames : total_sectors;
}

uint32_t ISOReader::TrackStartLBA(int number) const
{
    for (const CDTrack &t : tracks)
        if (t.number == number)
            return t.start_lba;
    // An unknown number also gives 0, which is a real start address as well, so callers should
    // check it against the track count.
    return 0;
}

uint32_t ISOReader::TrackPregapLBA(int number) const
{
    for (const CDTrack &t : tracks)
        if (t.number == number)
            return t.pregap_lba;
    return 0;
}

bool ISOReader::TrackIsAudio(int number) const
{
    for (const CDTrack &t : tracks)
        if (t.number == number)
            return t.is_audio;
    return false;
}

const BinSpan *ISOReader::SpanForLBA(uint32_t lba) const
{
    // Spans are built in ascending order without overlaps, so at most one matches. The pointer is
    // valid until Close().
    for (const BinSpan &s : spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.count)
            return &s;
    return nullptr;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t *buffer)
{
    if (!is_open || !buffer)
        return false;
    if (chd_state)
        return read_chd_raw(*chd_state, lba, buffer, nullptr);
    const BinSpan *span = SpanForLBA(lba);
    if (!span)
        return false;
    if (span->segment < 0) {
        std::memset(buffer, 0, k_cd_raw_sector_bytes);
        return true;
    }
    const BinSegment &seg = segments[size_t(span->segment)];
    // A cooked file has no sync, header or error correction bytes to hand out, so a raw read fails
    // instead of making them up.
    if (!seg.raw)
        return false;
    // With a span that starts at address 1150 and file sector 1000, address 1200 is file sector
    // 1050. The 64-bit type keeps the byte offset from overflowing in large files.
    const uint64_t sector = uint64_t(span->file_sector) + (lba - span->start_lba);
    return pread_all(seg.fd, sector * k_cd_raw_sector_bytes, buffer, k_cd_raw_sector_bytes);
}

// The buffer must hold 2048 bytes. Unlike a raw read, this one also works on cooked files, and
// silence comes back as zeros.
bool ISOReader::ReadSector(uint32_t lba, uint8_t *buffer)
{
    if (!is_open || !buffer)
        return false;
    if (chd_state) {
        uint8_t raw[k_cd_raw_sector_bytes];
        CHDTrackMode mode = CHDTrackMode::MODE1;
        if (!read_chd_raw(*chd_state, lba, raw, &mode))
            return false;
        std::memcpy(buffer, raw + user_data_offset(mode), k_cd_user_bytes);
        return true;
    }
    const BinSpan *span = SpanForLBA(lba);
    if (!span)
        return false;
    if (span->segment < 0) {
        std::memset(buffer, 0, k_cd_user_bytes);
        return true;
    }
    const BinSegment &seg = segments[size_t(span->segment)];
    const uint64_t sector = uint64_t(span->file_sector) + (lba - span->start_lba);
    const uint64_t offset = seg.raw ? sector * k_cd_raw_sector_bytes + 24 : sector * k_cd_user_bytes;
    return pread_all(seg.fd, offset, buffer, k_cd_user_bytes);
}

uint32_t ISOReader::Read733(const uint8_t *p)
{
    // The field holds the number twice, low byte first and then high byte first; only the first
    // copy is read. Going byte by byte, it needs no alignment: 16 00 00 00 in hexadecimal gives
    // 22.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ISOReader::ParseVolumeDescriptor()
{
    uint8_t pvd[k_cd_user_bytes];
    if (!ReadSector(16, pvd))
        return false;
    // Type 1 marks the primary descriptor; other types carry the same identifier.
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return false;
    volume_id.clear();
    for (int i = 40; i < 72; ++i)
        if ((pvd[i] & 0xDF) != 0)
            volume_id += char(pvd[i]);
    // The root directory record starts at byte 156, with its address at +2 and its size at +10.
    // Both are packed into one value, address low and size high: sector 22 with 2048 bytes gives
    // 0x0000080000000016.
    root_directory = uint64_t(Read733(pvd + 158)) | uint64_t(Read733(pvd + 166)) << 32;
    return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t *record, size_t available, ISOFileEntry &entry)
{
    // 33 fixed bytes and at least one byte of name make the smallest record.
    if (available < 34)
        return false;
    const uint32_t length = record[0];
    const uint32_t id_length = record[32];
    if (length <= 32 || id_length == 0 || length > available || 33 + id_length > length)
        return false;
    entry.lba = Read733(record + 2);
    entry.size = Read733(record + 10);
    entry.is_directory = (record[25] & 0x02) != 0;
    // The single bytes 0 and 1 stand for the folder itself and its parent.
    if (id_length == 1 && record[33] == 0x00) {
        entry.name = ".";
    } else if (id_length == 1 && record[33] == 0x01) {
        entry.name = "..";
    } else {
        entry.name.clear();
        // The version is cut off, so "SYSTEM.CNF;1" is listed as "SYSTEM.CNF".
        for (uint32_t i = 0; i < id_length && record[33 + i] != ';'; ++i)
            entry.name += char(record[33 + i]);
    }
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size)
{
    std::vector<ISOFileEntry> out;
    if (!is_open || lba == 0 || size == 0)
        return out;
    const uint32_t capped = std::min(size, k_max_directory_bytes);
    const uint32_t sectors = (capped + k_cd_user_bytes - 1) / k_cd_user_bytes;
    // Checked before allocating and in 64 bits, so an extent that runs past the disc's end gives
    // an empty list.
    if (uint64_t(lba) + sectors > GetSectorCount())
        return out;
    std::vector<uint8_t> data(size_t(sectors) * k_cd_user_bytes);
    for (uint32_t i = 0; i < sectors; ++i)
        if (!ReadSector(lba + i, data.data() + size_t(i) * k_cd_user_bytes))
            return out;
    size_t pos = 0;
    const size_t end = std::min<size_t>(capped, data.size());
    while (pos < end) {
        const uint8_t length = data[pos];
        if (length == 0) {
            if (pos % k_cd_user_bytes == 0)
                break;
            // Records do not cross sectors, and a zero length means that the rest of this one is
            // padding: from 2010 the walk goes on at 2048. A zero at the very start of a sector
            // ends the directory.
            pos = (pos / k_cd_user_bytes + 1) * k_cd_user_bytes;
            continue;
        }
        if (pos + length > data.size())
            break;
        ISOFileEntry entry;
        if (ParseDirectoryRecord(data.data() + pos, length, entry) && entry.name != "." && entry.name != "..")
            out.push_back(std::move(entry));
        // The step is taken even when a record was rejected, so one malformed entry does not hide
        // those behind it.
        pos += length;
    }
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string &directory)
{
    if (!is_open)
        return {};
    const uint32_t root_lba = uint32_t(root_directory);
    const uint32_t root_size = uint32_t(root_directory >> 32);
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
    if (directory.empty())
        return root;
    const std::string want = upper_ascii(directory);
    // Only folders directly in the root are found. One that gives its size as 0 is read as a
    // single sector.
    for (const ISOFileEntry &e : root)
        if (e.is_directory && upper_ascii(e.name) == want)
            return ListFilesByLBA(e.lba, e.size == 0 ? k_cd_user_bytes : e.size);
    return {};
}

bool ISOReader::FindFile(const std::string &path, ISOFileEntry &entry)
{
    if (!is_open)
        return false;
    // The first '/' splits folder from name, and '\' is looked for only when there is none. A
    // leading separator leaves the folder empty, which means the root.
    size_t split = path.find('/');
    if (split == std::string::npos)
        split = path.find('\\');
    std::string directory, name = path;
    if (split != std::string::npos) {
        directory = path.substr(0, split);
        name = path.substr(split + 1);
    }
    // Listed names have lost their version, so a path that still ends in ";1" finds nothing.
    const std::string want = upper_ascii(name);
    for (const ISOFileEntry &e : ListFiles(directory))
        if (upper_ascii(e.name) == want) {
            entry = e;
            return true;
        }
    return false;
}

uint32_t ISOReader::ReadFile(const std::string &path, uint8_t *buffer, uint32_t capacity)
{
    ISOFileEntry entry;
    if (!buffer || !FindFile(path, entry))
        return 0;
    const uint32_t total = std::min(capacity, entry.size);
    uint32_t copied = 0;
    uint8_t sector[k_cd_user_bytes];
    // Files lie in consecutive sectors, so counting the address up is enough. An unreadable sector
    // ends the copy, and the result tells how much arrived.
    for (uint32_t lba = entry.lba; copied < total; ++lba) {
        if (!ReadSector(lba, sector))
            break;
        // Going through the local sector keeps the last piece within the caller's capacity: 3000
        // bytes are copied as 2048 and 952.
        const uint32_t n = std::min<uint32_t>(k_cd_user_bytes, total - copied);
        std::memcpy(buffer + copied, sector, n);
        copied += n;
    }
    return copied;
}

uint32_t ISOReader::GetFileSize(const std::string &path)
{
    ISOFileEntry entry;
    // 0 stands for a missing file as well as an empty one; FindFile() tells them apart.
    return FindFile(path, entry) ? entry.size : 0;
}

} // namespace PS1
