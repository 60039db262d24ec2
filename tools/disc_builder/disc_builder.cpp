// disc_builder: makes a CD image (cue sheet and raw 2352-byte tracks) from a folder.
//
// The folder becomes an ISO 9660 file system (through genisoimage), each of its 2048-byte sectors a
// Mode 2 Form 1 sector with sync, header, subheader, EDC and parity. Files named with --xa hold
// whole interleaved sectors (2336 bytes each: subheader and the rest) and are written sector by
// sector in the form their subheader asks for. WAV files given with --audio follow as CD-DA tracks.
#include "disc/cd_sector.h"
#include "disc/iso_reader.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Builds the disc in memory and writes it out at the end. The source folder, or a staged copy of
// it, goes through genisoimage; the resulting image gets fixed dates and is wrapped sector by
// sector into a raw data track, and WAV files become the audio tracks after it. Interleaved files
// take a detour: placeholders reserve their extents, the finished file system is read back to
// learn where they landed, and their real sectors are put there. The cue sheet is built from the
// sizes of the finished tracks, so it comes after them.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// A raw sector of 2352 bytes without its 12 sync bytes and 4 header bytes, which depend on the
// position on the disc and so can't be in the input file.
constexpr uint32_t k_xa_unit_bytes = 2336;
// Two seconds at 75 frames a second.
constexpr uint32_t k_gap_frames = 150;

enum class Layout { single, split };
// Either of the first two gives the audio track a gap; they differ in whether its silent sectors
// take up room in the track file, which shifts the INDEX times in the cue sheet.
enum class Pregap { stored, cue, none };

struct Options {
    fs::path source;
    fs::path output;
    std::string volume;
    std::vector<fs::path> audio;
    std::vector<std::string> xa;
    Layout layout = Layout::single;
    Pregap pregap = Pregap::stored;
    bool iso = false;
};

void usage(FILE *out)
{
    std::fputs(
        "usage: disc_builder [options] -o BASE SOURCE_DIR\n"
        "Builds BASE.cue and its track files from the files in SOURCE_DIR.\n"
        "  -o, --output BASE      output path without extension (required)\n"
        "  -V, --volume ID        volume identifier (default: the folder name, upper-cased)\n"
        "      --audio FILE.wav   append a CD-DA track (44.1 kHz, 16-bit, mono or stereo PCM); repeatable\n"
        "      --xa PATH          the file at SOURCE_DIR/PATH holds 2336-byte interleaved sectors\n"
        "                         (subheader, then data and EDC space), written as Form 1 or Form 2\n"
        "                         as each subheader says; repeatable\n"
        "      --layout single    one BASE.bin holding every track (default)\n"
        "      --layout split     one \"BASE (Track NN).bin\" per track\n"
        "      --pregap stored    2-second gap before each audio track, held in the file (default)\n"
        "      --pregap cue       the same gap as a PREGAP line, not held in the file\n"
        "      --pregap none      no gap\n"
        "      --iso              also write BASE.iso, the data track as 2048-byte sectors\n"
        "  -h, --help             this text\n",
        out);
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string &message)
{
    std::fprintf(stderr, "disc_builder: %s\n", message.c_str());
    return 1;
}

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Minutes, seconds and frames, with 4500 frames to the minute: 4725 gives 01:03:00. The count is
// an offset within a track file, so the disc's two-second lead is not added.
std::string msf(uint32_t frames)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
    return text;
}

// Replaces the contents of out. An empty file counts as a success, so callers that need data must
// test for it themselves.
bool read_file(const fs::path &path, std::vector<uint8_t> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Assembling from bytes works at any alignment and host byte order. The casts come before the
// shifts because a byte promoted to int could overflow when shifted left by 24.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// PCM WAV to 2352-byte CD-DA sectors (little-endian stereo), padded with silence to a whole sector.
bool wav_to_cdda(const fs::path &path, std::vector<uint8_t> &out, std::string &error)
{
    std::vector<uint8_t> wav;
    if (!read_file(path, wav)) {
        error = "cannot read " + path.string();
        return false;
    }
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
        error = path.string() + " is not a RIFF WAVE file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t *data = nullptr;
    size_t data_size = 0;
    // Walks the RIFF chunks. The loop condition guarantees a whole 8-byte chunk header, so body is
    // never past the end and the subtraction in the size test can't wrap around.
    for (size_t pos = 12; pos + 8 <= wav.size();) {
        const uint32_t size = le32(&wav[pos + 4]);
        const size_t body = pos + 8;
        if (size > wav.size() - body) {
            error = path.string() + " has a truncated chunk";
            return false;
        }
        // A format chunk shorter than 16 bytes is passed over, which leaves the zeros from above
        // in place and makes the format test after the loop fail.
        if (std::memcmp(&wav[pos], "fmt ", 4) == 0 && size >= 16) {
            format = le16(&wav[body]);
            channels = le16(&wav[body + 2]);
            rate = le32(&wav[body + 4]);
            bits = le16(&wav[body + 14]);
        } else if (std::memcmp(&wav[pos], "data", 4) == 0) {
            // Points into wav, which must therefore stay unchanged until the samples are copied.
            // If there are several data chunks, the last one wins.
            data = &wav[body];
            data_size = size;
        }
        // RIFF chunks start on even offsets: a body of 5 bytes is followed by a pad byte that its
        // size doesn't count, so the step is 6.
        pos = body + size + (size & 1);
    }
    // This also rules out zero channels before the division below.
    if (format != 1 || bits != 16 || rate != 44100 || (channels != 1 && channels != 2) || !data) {
        error = path.string() + " must be 16-bit PCM at 44100 Hz, mono or stereo";
        return false;
    }
    out.clear();
    // One frame is a sample for each channel. The division drops an incomplete frame at the end:
    // 10 bytes of stereo give 2 frames, and the last 2 bytes are ignored.
    const size_t frames = data_size / (2u * channels);
    out.reserve(frames * 4 + k_cd_raw_sector_bytes);
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t *s = data + f * 2u * channels;
        out.insert(out.end(), s, s + 2);
        // The right sample, or for mono the left one again, since CD-DA is always stereo here.
        out.insert(out.end(), s + (channels == 2 ? 2 : 0), s + (channels == 2 ? 4 : 2));
    }
    // Rounds up to whole sectors of 588 stereo frames: 600 frames are 2400 bytes and grow to 4704.
    out.resize((out.size() + k_cd_raw_sector_bytes - 1) / k_cd_raw_sector_bytes * k_cd_raw_sector_bytes, 0);
    // A WAV without samples still gives one silent sector, so that its track is not of zero
    // length.
    if (out.empty())
        out.resize(k_cd_raw_sector_bytes, 0);
    return true;
}

// Returns the exit status of genisoimage, or -1 when it can't be started or waited for, or when a
// signal ended it. No shell is involved, so spaces and quotes in paths need no escaping.
int run_genisoimage(const fs::path &source, const std::string &volume, const fs::path &iso)
{
    std::vector<std::string> args = {"genisoimage", "-quiet", "-input-charset", "iso8859-1", "-sysid",
                                     "PLAYSTATION", "-V", volume, "-o", iso.string(), source.string()};
    // These pointers refer to the strings in args, so args must not change from here until the
    // process has been spawned. The list has to end in a null pointer.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "genisoimage", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ISO 9660 stores many numbers twice, little-endian first and then big-endian; this reads the
// first half. The caller must make sure that four bytes exist at the offset.
uint32_t le32_at(const std::vector<uint8_t> &v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// The same folder gives the same image: every date genisoimage recorded (the volume descriptor's four
// and each directory record's) becomes the fixed build date.
void fix_dates(std::vector<uint8_t> &iso, const std::tm &date)
{
    // The primary volume descriptor sits in sector 16, after the 16 sectors of the system area. An
    // image without one there is left as it is.
    const size_t pvd = 16 * k_cd_user_bytes;
    if (iso.size() < pvd + k_cd_user_bytes || iso[pvd] != 1 || std::memcmp(&iso[pvd + 1], "CD001", 5) != 0)
        return;
    // A volume descriptor date is 16 digits, the last two being hundredths of a second, then one
    // binary byte for the time zone, where 0 is GMT. That makes 17 bytes, which is why the offsets
    // below lie 17 apart, with the expiration date at 847 handled separately.
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday,
                  date.tm_hour, date.tm_min, date.tm_sec);
    for (size_t field : {813u, 830u, 864u}) {
        std::memcpy(&iso[pvd + field], text, 16);
        iso[pvd + field + 16] = 0;
    }
    std::memcpy(&iso[pvd + 847], "0000000000000000", 16); // no expiration
    iso[pvd + 847 + 16] = 0;
    // Directory records use a shorter form of 7 binary bytes. Its year counts from 1900, just as
    // tm_year does, so no conversion is needed; the last byte is the time zone.
    const uint8_t record_date[7] = {uint8_t(date.tm_year), uint8_t(date.tm_mon + 1), uint8_t(date.tm_mday),
                                    uint8_t(date.tm_hour), uint8_t(date.tm_min), uint8_t(date.tm_sec), 0};
    // The root directory's record is embedded in the descriptor at offset 156. Within a record the
    // extent's LBA is at 2, its size at 10 and the date at 18, hence 158 and 166 on the next line.
    std::memcpy(&iso[pvd + 156 + 18], record_date, 7);
    // Folders still to be scanned, as pairs of first sector and size in bytes. The walk takes the
    // newest entry first; the order has no effect on the result.
    std::vector<std::pair<uint32_t, uint32_t>> folders = {{le32_at(iso, pvd + 158), le32_at(iso, pvd + 166)}};
    std::vector<uint32_t> seen;
    while (!folders.empty()) {
        const auto [lba, size] = folders.back();
        folders.pop_back();
        // Scanning an extent once is enough, and this test makes the walk end even if folder
        // records point back at each other.
        if (std::find(seen.begin(), seen.end(), lba) != seen.end())
            continue;
        seen.push_back(lba);
        const size_t begin = size_t(lba) * k_cd_user_bytes;
        const size_t end = std::min(iso.size(), begin + size);
        for (size_t pos = begin; pos < end;) {
            const uint8_t length = iso[pos];
            // A record never crosses a sector boundary, and the unused tail of a sector is zero. A
            // zero length therefore means going on at the next sector: from offset 2000 of a
            // sector, pos moves to 2048.
            if (length == 0) {
                pos = (pos / k_cd_user_bytes + 1) * k_cd_user_bytes;
                continue;
            }
            // The fixed part of a record is 33 bytes and the name has at least one, so this test
            // keeps the reads up to pos + 33 in range.
            if (length < 34 || pos + length > end)
                break;
            std::memcpy(&iso[pos + 18], record_date, 7);
            const uint8_t id = iso[pos + 33];
            // Bit 0x02 marks a folder. The one-byte names 0 and 1 are the folder itself and its
            // parent: their dates have just been set, but they are not entered again.
            if ((iso[pos + 25] & 0x02) && !(iso[pos + 32] == 1 && (id == 0 || id == 1)))
                folders.push_back({le32_at(iso, pos + 2), le32_at(iso, pos + 10)});
            pos += length;
        }
    }
}

// One track as it goes to disk. gap_frames and cue_pregap are never both set: the first describes
// silence already in bytes, the second a gap that only the cue sheet mentions.
struct Track {
    bool audio = false;
    std::vector<uint8_t> bytes; // raw sectors, gap included when it is stored
    uint32_t gap_frames = 0;    // stored gap at the start of `bytes`
    bool cue_pregap = false;
};

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop doesn't
        // see it again. The immediate exit is possible because no work folder exists yet.
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "disc_builder: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "-o" || a == "--output") {
            opt.output = value("--output");
        } else if (a == "-V" || a == "--volume") {
            opt.volume = value("--volume");
        } else if (a == "--audio") {
            opt.audio.emplace_back(value("--audio"));
        } else if (a == "--xa") {
            opt.xa.emplace_back(value("--xa"));
        } else if (a == "--iso") {
            opt.iso = true;
        } else if (a == "--layout") {
            const std::string v = value("--layout");
            if (v == "single")
                opt.layout = Layout::single;
            else if (v == "split")
                opt.layout = Layout::split;
            else
                return fail("--layout is single or split");
        } else if (a == "--pregap") {
            const std::string v = value("--pregap");
            if (v == "stored")
                opt.pregap = Pregap::stored;
            else if (v == "cue")
                opt.pregap = Pregap::cue;
            else if (v == "none")
                opt.pregap = Pregap::none;
            else
                return fail("--pregap is stored, cue or none");
        } else if (!a.empty() && a[0] == '-') {
            // Anything else with a leading dash is taken for an unknown option, so a source folder
            // named that way has to be given as ./-name.
            usage(stderr);
            return 2;
        } else if (opt.source.empty()) {
            opt.source = a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (opt.source.empty() || opt.output.empty()) {
        usage(stderr);
        return 2;
    }
    std::error_code ec;
    if (!fs::is_directory(opt.source, ec))
        return fail(opt.source.string() + " is not a folder");
    if (opt.volume.empty())
        opt.volume = upper(fs::absolute(opt.source).lexically_normal().filename().string());
    // The name can be empty, as it is for the root folder.
    if (opt.volume.empty())
        opt.volume = "DISC";

    const fs::path out_dir = opt.output.has_parent_path() ? opt.output.parent_path() : fs::path(".");
    fs::create_directories(out_dir, ec);
    const std::string base = opt.output.filename().string();
    // The process id keeps two runs with the same output folder apart. A folder left under this
    // name by an earlier process is removed first, so nothing stale gets into the image.
    const fs::path work = out_dir / (".disc_builder." + std::to_string(getpid()));
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    // Removes the work folder on each return from main below, failures included. The overload with
    // an error code is used because a destructor must not throw.
    struct Cleanup {
        fs::path p;
        ~Cleanup()
        {
            std::error_code e;
            fs::remove_all(p, e);
        }
    } cleanup{work};

    // Interleaved-sector files are replaced in a staging copy by placeholders of 2048 bytes per sector,
    // so the file system gives them the extent their sectors will fill.
    fs::path tree = opt.source;
    std::map<std::string, std::vector<uint8_t>> xa_units;
    if (!opt.xa.empty()) {
        tree = work / "tree";
        // The placeholders overwrite files, so they go into a copy and the source folder stays
        // untouched.
        fs::copy(opt.source, tree, fs::copy_options::recursive, ec);
        if (ec)
            return fail("cannot stage " + opt.source.string() + ": " + ec.message());
        for (const std::string &rel : opt.xa) {
            std::vector<uint8_t> units;
            if (!read_file(opt.source / rel, units) || units.empty() || units.size() % k_xa_unit_bytes != 0)
                return fail(rel + " must hold a whole number of 2336-byte sectors");
            const size_t sectors = units.size() / k_xa_unit_bytes;
            std::ofstream placeholder(tree / rel, std::ios::binary | std::ios::trunc);
            // Three units are 7008 bytes in the input, but the placeholder is 6144, three sectors
            // of 2048. With the original length the file system would reserve four sectors.
            const std::vector<char> zeros(sectors * k_cd_user_bytes, 0);
            placeholder.write(zeros.data(), std::streamsize(zeros.size()));
            if (!placeholder)
                return fail("cannot stage " + rel);
            // The key serves for the lookup in the finished file system, so it is brought to upper
            // case with forward slashes: music.xa becomes MUSIC.XA.
            std::string key = upper(rel);
            for (char &c : key)
                if (c == '\\')
                    c = '/';
            xa_units[key] = std::move(units);
        }
    }

    const fs::path iso_path = work / "data.iso";
    const int rc = run_genisoimage(tree, opt.volume, iso_path);
    if (rc != 0)
        return fail(rc < 0 ? "cannot run genisoimage" : "genisoimage failed");
    std::vector<uint8_t> iso;
    if (!read_file(iso_path, iso) || iso.empty() || iso.size() % k_cd_user_bytes != 0)
        return fail("genisoimage wrote no usable image");
    const uint32_t data_sectors = uint32_t(iso.size() / k_cd_user_bytes);
    {
        // SOURCE_DATE_EPOCH when set, else a fixed date.
        const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
        const std::time_t when = epoch && *epoch ? std::time_t(std::strtoll(epoch, nullptr, 10)) : std::time_t(946684800);
        std::tm date{};
        // UTC rather than local time, as otherwise the image would depend on the time zone of the
        // machine.
        gmtime_r(&when, &date);
        fix_dates(iso, date);
        // The corrected image also goes back to disk because the reader below opens it by path,
        // while the sectors are later taken from memory.
        std::ofstream rewrite(iso_path, std::ios::binary | std::ios::trunc);
        rewrite.write(reinterpret_cast<const char *>(iso.data()), std::streamsize(iso.size()));
    }

    // Where each interleaved-sector file landed.
    std::map<uint32_t, const uint8_t *> xa_at; // LBA -> 2336-byte unit
    if (!xa_units.empty()) {
        // genisoimage decides where files go, so their positions are known only after reading its
        // image.
        PS1::ISOReader reader;
        if (!reader.Open(iso_path.string()))
            return fail("cannot read back the file system");
        for (auto &[rel, units] : xa_units) {
            PS1::ISOFileEntry entry;
            if (!reader.FindFile(rel, entry))
                return fail(rel + " is not found in the file system (at most one folder deep, ISO 9660 names)");
            const size_t sectors = units.size() / k_xa_unit_bytes;
            // A file's sectors are consecutive. Unit 2 of a file that starts at LBA 500 belongs at
            // LBA 502.
            for (size_t s = 0; s < sectors; ++s)
                xa_at[entry.lba + uint32_t(s)] = units.data() + s * k_xa_unit_bytes;
        }
    }

    std::vector<Track> tracks(1);
    // This reference becomes invalid once push_back below makes the vector grow, so it must not be
    // used after the loop over the data sectors.
    Track &data = tracks[0];
    data.bytes.resize(size_t(data_sectors) * k_cd_raw_sector_bytes);
    for (uint32_t lba = 0; lba < data_sectors; ++lba) {
        uint8_t *sector = data.bytes.data() + size_t(lba) * k_cd_raw_sector_bytes;
        const auto xa = xa_at.find(lba);
        if (xa != xa_at.end()) {
            const uint8_t *unit = xa->second;
            // The 4 subheader bytes are file, channel, submode and coding information. They are
            // recorded twice, which is why the data in a unit starts at byte 8.
            const uint8_t sub[4] = {unit[0], unit[1], unit[2], unit[3]};
            // Submode bit 0x20 selects Form 2, which has more user data and no error correction
            // parity. User data starts at byte 24 of a raw sector, after sync, header and both
            // subheader copies, and has to be in place before encoding because the EDC covers it.
            if (sub[2] & 0x20) {
                std::memcpy(sector + 24, unit + 8, k_cd_form2_user_bytes);
                cd_sector_encode_mode2_form2(sector, lba, sub);
            } else {
                std::memcpy(sector + 24, unit + 8, k_cd_user_bytes);
                cd_sector_encode_mode2_form1(sector, lba, sub);
            }
            continue;
        }
        // Data sectors; the volume descriptors end a record, the last sector of the disc a file.
        uint8_t sub[4] = {0, 0, 0x08, 0};
        // End of file (0x80), data (0x08) and end of record (0x01).
        if (lba == data_sectors - 1)
            sub[2] = 0x89;
        std::memcpy(sector + 24, iso.data() + size_t(lba) * k_cd_user_bytes, k_cd_user_bytes);
        cd_sector_encode_mode2_form1(sector, lba, sub);
    }

    for (const fs::path &wav : opt.audio) {
        Track t;
        t.audio = true;
        std::vector<uint8_t> pcm;
        std::string error;
        if (!wav_to_cdda(wav, pcm, error))
            return fail(error);
        if (opt.pregap == Pregap::stored) {
            t.gap_frames = k_gap_frames;
            // Zero samples are silence. The gap goes in before the audio, so bytes holds 150
            // sectors and then the music.
            t.bytes.assign(size_t(k_gap_frames) * k_cd_raw_sector_bytes, 0);
        }
        t.cue_pregap = opt.pregap == Pregap::cue;
        t.bytes.insert(t.bytes.end(), pcm.begin(), pcm.end());
        tracks.push_back(std::move(t));
    }

    std::string cue;
    // Takes the index in tracks, which starts at 0, and pads to two digits: index 8 gives "Track
    // 09", index 9 gives "Track 10".
    auto track_file = [&](size_t n) {
        const std::string number = std::to_string(n + 1);
        return base + " (Track " + (n + 1 < 10 ? "0" : "") + number + ").bin";
    };
    // Takes pointers so that the tracks, which can be hundreds of megabytes, are not copied just
    // to be joined into one file.
    auto write_bytes = [&](const fs::path &path, const std::vector<const std::vector<uint8_t> *> &parts) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto *p : parts)
            out.write(reinterpret_cast<const char *>(p->data()), std::streamsize(p->size()));
        return bool(out);
    };

    if (opt.layout == Layout::single) {
        std::vector<const std::vector<uint8_t> *> parts;
        cue += "FILE \"" + base + ".bin\" BINARY\n";
        // Counts the sectors already placed in the one file. After a data track of 1000 sectors, a
        // stored gap puts INDEX 00 at 00:13:25 and INDEX 01 at 00:15:25, 150 frames later.
        uint32_t offset = 0;
        for (size_t n = 0; n < tracks.size(); ++n) {
            const Track &t = tracks[n];
            char line[64];
            std::snprintf(line, sizeof line, "  TRACK %02zu %s\n", n + 1, t.audio ? "AUDIO" : "MODE2/2352");
            cue += line;
            if (t.cue_pregap)
                cue += "    PREGAP " + msf(k_gap_frames) + "\n";
            if (t.gap_frames)
                cue += "    INDEX 00 " + msf(offset) + "\n";
            cue += "    INDEX 01 " + msf(offset + t.gap_frames) + "\n";
            // The size includes a stored gap but not a PREGAP one, which matches what the file
            // holds.
            offset += uint32_t(t.bytes.size() / k_cd_raw_sector_bytes);
            parts.push_back(&t.bytes);
        }
        if (!write_bytes(out_dir / (base + ".bin"), parts))
            return fail("cannot write " + (out_dir / (base + ".bin")).string());
    } else {
        for (size_t n = 0; n < tracks.size(); ++n) {
            const Track &t = tracks[n];
            const std::string name = track_file(n);
            cue += "FILE \"" + name + "\" BINARY\n";
            char line[64];
            std::snprintf(line, sizeof line, "  TRACK %02zu %s\n", n + 1, t.audio ? "AUDIO" : "MODE2/2352");
            cue += line;
            if (t.cue_pregap)
                cue += "    PREGAP " + msf(k_gap_frames) + "\n";
            // Times restart at zero in each file, so INDEX 01 is 00:02:00 with a stored gap and
            // 00:00:00 otherwise.
            if (t.gap_frames)
                cue += "    INDEX 00 00:00:00\n";
            cue += "    INDEX 01 " + msf(t.gap_frames) + "\n";
            if (!write_bytes(out_dir / name, {&t.bytes}))
                return fail("cannot write " + (out_dir / name).string());
        }
    }
    {
        std::ofstream out(out_dir / (base + ".cue"), std::ios::binary | std::ios::trunc);
        out << cue;
        if (!out)
            return fail("cannot write the cue sheet");
    }
    if (opt.iso) {
        std::ofstream out(out_dir / (base + ".iso"), std::ios::binary | std::ios::trunc);
        // This is the image with its fixed dates. Files named with --xa appear in it as their
        // zero-filled placeholders, since 2048-byte sectors have no room for whole units.
        out.write(reinterpret_cast<const char *>(iso.data()), std::streamsize(iso.size()));
        if (!out)
            return fail("cannot write the ISO image");
    }
    return 0;
}
