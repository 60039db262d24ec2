// Resource preparation by compiled-in media preparers, and verified media loading.
#include "mods/mod_media.h"

#include "disc/digest.h"
#include "disc/iso_reader.h"
#include "host/launch_timing.h"
#include "mods/mod_packages_detail.h"

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Prefers the raw 2352-byte sector, whose byte 15 gives the mode. Mode 1 user data starts at 16,
// after sync and header; mode 2 has a further 8-byte subheader, so it starts at 24. Other modes
// are refused. The reader's 2048-byte form is used only when no raw sector can be read.
void read_disc_sector(PS1::ISOReader &reader, uint32_t sector, uint8_t *out)
{
    uint8_t raw[2352];
    if (reader.ReadRawSector(sector, raw)) {
        if (raw[15] == 1)
            std::memcpy(out, raw + 16, 2048);
        else if (raw[15] == 2)
            std::memcpy(out, raw + 24, 2048);
        else
            mod_fail("donor volume contains a non-data sector");
        return;
    }
    if (!reader.ReadSector(sector, out))
        mod_fail("cannot read donor volume sector");
}

// Returns the user data of track 1 as one block of 2048-byte sectors. The volume's own descriptor
// and the declared size are checked before the buffer is allocated.
std::vector<uint8_t> load_disc_track(const fs::path &file, size_t size)
{
    PS1::ISOReader reader;
    if (!reader.Open(file.string()))
        mod_fail("cannot open donor disc");
    uint8_t pvd[2048];
    // ISO9660 puts its first volume descriptor in sector 16.
    read_disc_sector(reader, 16, pvd);
    // Requires descriptor type 1, the "CD001" mark and version 1, then the block size, which is
    // stored in both byte orders: 00 08 followed by 08 00, each meaning 2048.
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1 || pvd[128] != 0x00 ||
        pvd[129] != 0x08 || pvd[130] != 0x08 || pvd[131] != 0x00)
        mod_fail("donor disc is not a 2048-byte ISO9660 volume");
    // With a single track the data runs to the end of the disc; otherwise it stops where the
    // pregap of track 2 begins, which keeps audio sectors out of the result.
    const uint64_t track_sectors = reader.TrackCount() < 2 ? reader.GetSectorCount() : reader.TrackPregapLBA(2);
    const uint32_t space = uint32_t(pvd[80]) | uint32_t(pvd[81]) << 8 | uint32_t(pvd[82]) << 16 |
                           uint32_t(pvd[83]) << 24;
    // The volume size is stored twice, little-endian at 80 and big-endian at 84; the two copies
    // must agree.
    const uint32_t space_be = uint32_t(pvd[87]) | uint32_t(pvd[86]) << 8 | uint32_t(pvd[85]) << 16 |
                              uint32_t(pvd[84]) << 24;
    // The volume may claim more sectors than the track holds but not fewer. The declared size must
    // match exactly: 1000 track sectors need 2048000 bytes.
    if (reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0 || space != space_be || space < track_sectors ||
        track_sectors <= 16 || uint64_t(size) != track_sectors * 2048)
        mod_fail("donor data-track size does not match");
    std::vector<uint8_t> bytes(size);
    for (uint64_t s = 0; s < track_sectors; ++s)
        read_disc_sector(reader, uint32_t(s), bytes.data() + s * 2048);
    return bytes;
}

// Returns a plain file unchanged, and an N64 ROM converted to big-endian order whatever order it
// was dumped in, so one SHA-256 serves all three layouts.
std::vector<uint8_t> load_file(const fs::path &file, const std::string &format, size_t size)
{
    const uintmax_t on_disk = fs::file_size(file);  // a missing file throws with the system's own text
    if (on_disk != size)
        mod_fail("donor file size does not match");
    const bool rom = format == "n64-rom";
    // The multiple of 4 also keeps the swap loops below inside the buffer.
    if (rom && (size < 64 || size > 0x4000000 || size % 4 != 0))
        mod_fail("invalid N64 ROM size");
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    // The peek after a full read catches a file that has grown since its size was taken.
    if (!in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(size)) || in.peek() != EOF)
        mod_fail("cannot read complete donor file");
    if (rom) {
        const uint8_t *b = bytes.data();
        // Already big-endian, so this branch has nothing to do.
        if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) {
        } else if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
            // Bytes are swapped within each 16-bit half: 37 80 40 12 becomes 80 37 12 40.
            for (size_t i = 0; i < size; i += 2)
                std::swap(bytes[i], bytes[i + 1]);
        } else if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
            // Whole words are reversed: 40 12 37 80 becomes 80 37 12 40.
            for (size_t i = 0; i < size; i += 4) {
                std::swap(bytes[i], bytes[i + 3]);
                std::swap(bytes[i + 1], bytes[i + 2]);
            }
        } else {
            mod_fail("unrecognized N64 ROM byte order");
        }
    }
    return bytes;
}

}  // namespace

// Every std::exception raised while loading, filesystem errors included, ends up as false plus its
// text, so callers need no handler for them.
bool load_mod_media(const fs::path &file, const std::string &format, size_t size, const std::string &sha256,
                    std::shared_ptr<const std::vector<uint8_t>> &out, std::string *error)
{
    out.reset();
    if (error)
        error->clear();
    try {
        // Rejects empty media and anything above 512 MiB before a file is opened or memory
        // reserved.
        if (size < 1 || size > 0x20000000 || !valid_sha256(sha256))
            mod_fail("invalid donor size or SHA-256");
        std::vector<uint8_t> bytes;
        if (format == "psx-disc")
            bytes = load_disc_track(file, size);
        else if (format == "file" || format == "n64-rom")
            bytes = load_file(file, format, size);
        else
            mod_fail("unsupported donor media format");
        uint8_t digest[32];
        psx_sha256_compute(bytes.data(), bytes.size(), digest);
        // The digest covers the bytes as handed out, after sector extraction or ROM reordering,
        // not the file as it lies on disk.
        if (hex_bytes(std::vector<uint8_t>(digest, digest + 32)) != sha256)
            mod_fail("donor SHA-256 does not match");
        // Published only after the digest matched. The block is const and reference-counted, so
        // copies of the pointer share one buffer.
        out = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
        return false;
    }
}

// Runs the media preparer of each targeted package once per enabled feature and records the files
// it returns as that feature's resources. Changes collect in a copy, so a failure midway leaves
// the selections as they were, although files a preparer has already written stay on disk.
bool ModPackageManager::prepare_resources(const std::string &game_id, const fs::path &disc_path,
                                          const fs::path &imports_dir, std::string *error, bool alternate)
{
    // Decides which features are on, including those enabled only because another needs them; the
    // three reports are not wanted here.
    const std::map<std::string, ModSelection> effective = effective_selections(nullptr, nullptr, nullptr);
    // Starts from the stored selections rather than the effective ones, so features that are on
    // only by implication are not saved as the user's own choice.
    std::map<std::string, ModSelection> working = selections;
    const auto fail = [&](const std::string &message) {
        if (error)
            *error = message;
        return false;
    };
    for (const auto &entry : packages) {
        const ModPackage *version = selected_package(entry.first);
        if (!version || version->prepare.empty())
            continue;
        bool targeted = false;
        for (const ModTarget &t : version->target)
            targeted = targeted || t.game_id == "*" || t.game_id == game_id;
        if (!targeted)
            continue;
        const auto sel = effective.find(entry.first);
        const ModSelection selection = sel != effective.end() ? sel->second : ModSelection();
        for (const ModFeature &feature : version->feature) {
            if (!feature_on(*version, selection, feature))
                continue;
            // Looked up only once an enabled feature needs it, so a package with every feature off
            // does not fail over an absent preparer.
            const auto preparer = media_preparers().find(version->prepare);
            if (preparer == media_preparers().end())
                return fail(version->name + ": media preparer is not installed");
            ModPrepareContext context;
            context.package = version;
            context.feature = feature.id;
            context.disc_path = disc_path;
            context.imports_dir = imports_dir;
            context.base_dir = root.parent_path();
            for (const ModResource &r : version->resource) {
                if (r.feature != feature.id || !r.input_only)
                    continue;
                // Reads the stored selections, not the working copy, so outputs recorded earlier
                // in this run are not seen as inputs.
                fs::path path = feature_resource_path(version->id, feature.id, r.id);
                if (path.empty() && r.required)
                    return fail(version->name + ": select " + r.label);
                // An optional input with nothing selected is still entered, with an empty path; a
                // preparer must test the path and not just the key.
                context.inputs[r.id] = path;
            }
            const ModMediaPrepareFunction &fn = alternate ? preparer->second.alternate : preparer->second.primary;
            std::map<std::string, fs::path> outputs;
            std::string message;
            bool prepared = false;
            {
                // The scope ends right after the call, so the launch timing covers the preparer
                // alone.
                HostLaunchTimingScope timing(HOST_LAUNCH_MEDIA_PROVIDER, version->id.c_str(), feature.id.c_str());
                // An empty function counts as failure instead of being called, in which case the
                // message is empty too.
                prepared = fn && fn(context, outputs, message);
            }
            if (!prepared)
                return fail(version->name + ": " + message);
            for (const auto &[id, path] : outputs) {
                // An output must be declared for this same feature, not be input-only, and carry a
                // SHA-256, so that no file is recorded whose content cannot be checked against the
                // manifest.
                const ModResource *r = find_resource(*version, feature.id, id);
                if (!r || r->input_only || r->sha256.empty())
                    return fail("preparer returned an undeclared or unverified output");
                // Entries are created as needed; a new one keeps enabled_set false, so the
                // feature's default still decides whether it is on.
                working[version->id].features[feature.id].resources[id] = path.string();
            }
            // The opposite check: each required output has to be among those returned, while
            // optional ones may be left out.
            for (const ModResource &r : version->resource)
                if (r.feature == feature.id && r.required && !r.input_only && !outputs.count(r.id))
                    return fail(version->name + ": preparer omitted " + r.label);
        }
    }
    // The single point where results take effect, reached only after every preparer has succeeded.
    selections = std::move(working);
    return true;
}

}  // namespace KorvalithV4
