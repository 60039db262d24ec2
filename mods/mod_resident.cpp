// Resident file packs: the in-memory pack and its ".pack" file (publish through a rename, load with every
// check, prune older packs of a format), the builder over the patched disc, the queries, the event ring
// and the JSON reports.
#include "mods/mod_resident.h"

#include "core/psx_cycles.h"
#include "disc/digest.h"
#include "host/host_frame.h"
#include "mods/mod_runtime_detail.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// All content sits in one data buffer. File and derived records refer to it through blob indexes,
// so records with identical content can share the same bytes.
struct PSXResidentPack {
    struct FileRec {
        // The size field is the file's length on the disc, and bytes is the stored length, a
        // multiple of 2048 that load checks. The stock field is 1 when the content matched the
        // digest given in the spec.
        uint32_t lba, size, bytes, stock, blob;
    };
    struct DerivedRec {
        uint32_t file, kind;
        uint8_t params[16];
        uint32_t blob;
    };
    struct Blob {
        uint64_t offset;
        uint32_t size;
        uint8_t sha256[32];
    };
    std::vector<uint8_t> data;
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    // Indexes into files, sorted by start sector. The files vector itself keeps the order of the
    // spec, because callers address files by that index.
    std::vector<uint32_t> lba_order;
    uint32_t modified = 0;
};

// Working state while a pack is built. It borrows the pack, maps each content digest to its blob
// index, and keeps the error text of a failed emit for build to report.
struct PSXResidentSink {
    PSXResidentPack *pack;
    std::map<std::array<uint8_t, 32>, uint32_t> blob_index;
    uint32_t file_count;
    std::string error;
};

namespace {

using Key = std::array<uint8_t, 32>;

// Upper bound for the data buffer while building, and for the size of a pack file accepted by
// load.
constexpr uint64_t k_data_limit = 0x80000000ull;
constexpr uint32_t k_default_file_limit = 737280000;
constexpr uint32_t k_event_capacity = 8192;
constexpr uint32_t k_header = 64;

// The last outcome for one pair of title and format. The record owns the pack that
// psx_resident_prepare returns as a raw pointer.
struct Record {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

struct Event {
    uint64_t seq, frame, cycle;
    char op[48];  // copied: the caller's text may not outlive the call
    int32_t file;
    uint32_t lba, bytes, served;
};

// Growing this vector moves the records, but each pack is held through a unique_ptr, so pack
// addresses handed out earlier remain valid.
std::vector<Record> &records()
{
    static std::vector<Record> list;
    return list;
}

Event s_events[k_event_capacity];
// Counts all events since start, not those still stored. The slot of event n is n % 8192, so event
// 8195 overwrites slot 3.
uint64_t s_event_total = 0;

Key sha256(const uint8_t *data, size_t length)
{
    Key k;
    psx_sha256_compute(data, length, k.data());
    return k;
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void put64(std::vector<uint8_t> &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t *p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Must run after files is complete, since it rebuilds the sector order for psx_resident_find_lba
// and recounts the modified files. A file without an expected digest has stock 0 and therefore
// counts as modified.
void index_lba(PSXResidentPack &pack)
{
    pack.lba_order.resize(pack.files.size());
    for (uint32_t i = 0; i < pack.lba_order.size(); ++i)
        pack.lba_order[i] = i;
    std::sort(pack.lba_order.begin(), pack.lba_order.end(),
              [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = uint32_t(std::count_if(pack.files.begin(), pack.files.end(),
                                           [](const PSXResidentPack::FileRec &f) { return f.stock == 0; }));
}

void json_string(std::string &out, const std::string &text)
{
    out += '"';
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
    }
    out += '"';
}

// A non-empty PSX_RESIDENT_CACHE is used directly with the title below it. Otherwise the user's
// cache folder is the base and "seamless" is added below the title. It throws when no base is
// found, which the caller treats as a cache error and not as a failed pack.
fs::path cache_dir(const std::string &title)
{
    const char *resident = std::getenv("PSX_RESIDENT_CACHE");
    if (resident && *resident)
        return fs::path(resident) / title;
    fs::path base;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"))
        base = xdg;
    else if (const char *home = std::getenv("HOME"))
        base = fs::path(home) / ".cache";
    if (base.empty())
        throw std::runtime_error("no cache directory");
    return base / title / "seamless";
}

// Writes the 64-byte header, the three tables and a SHA-256 over all of them, with integers in
// little-endian order. Header offsets are 8 for the version, 12, 16 and 20 for the counts, 24 for
// the key and 56 for the data size. load reads the same offsets, so both must change together.
std::vector<uint8_t> serialize_tables(const PSXResidentPack &pack, const Key &key)
{
    std::vector<uint8_t> out;
    out.insert(out.end(), {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'});
    put32(out, 1);
    put32(out, uint32_t(pack.files.size()));
    put32(out, uint32_t(pack.derived.size()));
    put32(out, uint32_t(pack.blobs.size()));
    out.insert(out.end(), key.begin(), key.end());
    put64(out, pack.data.size());
    for (const auto &f : pack.files)
        for (uint32_t v : {f.lba, f.size, f.bytes, f.stock, f.blob})
            put32(out, v);
    for (const auto &d : pack.derived) {
        put32(out, d.file);
        put32(out, d.kind);
        out.insert(out.end(), d.params, d.params + 16);
        put32(out, d.blob);
    }
    for (const auto &b : pack.blobs) {
        put64(out, b.offset);
        put32(out, b.size);
        // Padding that makes the blob record 48 bytes: 8 + 4 + 4 + 32. load skips it and takes the
        // digest at offset 16.
        put32(out, 0);
        out.insert(out.end(), b.sha256, b.sha256 + 32);
    }
    const Key digest = sha256(out.data(), out.size());
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

// Writes to a temporary file beside the target and renames it at the end, so a reader does not
// find a half-written pack under the final name. The process id keeps two processes from writing
// to the same temporary file.
void publish(const fs::path &path, const PSXResidentPack &pack, const Key &key)
{
    fs::create_directories(path.parent_path());
    const fs::path temporary = path.string() + "." + std::to_string(::getpid()) + ".tmp";
    const std::vector<uint8_t> head = serialize_tables(pack, key);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(head.data()), std::streamsize(head.size()));
        out.write(reinterpret_cast<const char *>(pack.data.data()), std::streamsize(pack.data.size()));
        // The stream is closed before it is tested, because buffered data may fail to reach the
        // disk only at this point.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, path);
}

// Returns null for anything missing, damaged or made for other input, and the caller then rebuilds
// the pack. The cheap checks on size, magic, version, file count and key come before the hashing.
std::unique_ptr<PSXResidentPack> load(const fs::path &path, const Key &key, uint32_t file_count)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size < 64 || size > k_data_limit)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    uint8_t header[k_header];
    if (!in.read(reinterpret_cast<char *>(header), k_header) || std::memcmp(header, "PSXRES01", 8) != 0 ||
        get32(header + 8) != 1 || get32(header + 12) != file_count || std::memcmp(header + 24, key.data(), 32) != 0)
        return nullptr;
    const uint64_t F = get32(header + 12), D = get32(header + 16), B = get32(header + 20);
    const uint64_t data_size = get64(header + 56);
    // Record sizes are 20, 28 and 48 bytes. The counts are 32-bit values widened to 64 bits, so
    // the sum cannot overflow. The extra 96 below is the 64-byte header plus the 32-byte table
    // digest.
    const uint64_t T = 20 * F + 28 * D + 48 * B;
    // The parts must add up to the exact file size. This also bounds the allocations below by the
    // size of the file, whatever the counts in the header say.
    if (size < T + 96 || T + 96 + data_size != size)
        return nullptr;
    std::vector<uint8_t> tables(k_header + T + 32);
    std::memcpy(tables.data(), header, k_header);
    if (!in.read(reinterpret_cast<char *>(tables.data() + k_header), std::streamsize(T + 32)) ||
        sha256(tables.data(), k_header + T) != [&] {
            Key k;
            std::memcpy(k.data(), tables.data() + k_header + T, 32);
            return k;
        }())
        return nullptr;
    auto pack = std::make_unique<PSXResidentPack>();
    const uint8_t *p = tables.data() + k_header;
    for (uint64_t i = 0; i < F; ++i, p += 20)
        pack->files.push_back({get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)});
    for (uint64_t i = 0; i < D; ++i, p += 28) {
        PSXResidentPack::DerivedRec d{get32(p), get32(p + 4), {}, get32(p + 24)};
        std::memcpy(d.params, p + 8, 16);
        pack->derived.push_back(d);
    }
    for (uint64_t i = 0; i < B; ++i, p += 48) {
        PSXResidentPack::Blob b{get64(p), get32(p + 8), {}};
        std::memcpy(b.sha256, p + 16, 32);
        // Written as a subtraction after the offset test, so that a large offset plus size cannot
        // wrap around and pass.
        if (b.offset > data_size || data_size - b.offset < b.size)
            return nullptr;
        pack->blobs.push_back(b);
    }
    // The stored length must be the file size rounded up to whole 2048-byte sectors: a size of
    // 5000 needs 6144 bytes, a difference of 1144. The query functions use these blob indexes
    // without testing them again.
    for (const auto &f : pack->files)
        if (f.blob >= B || pack->blobs[f.blob].size != f.bytes || f.bytes % 2048 != 0 || f.bytes < f.size ||
            f.bytes - f.size > 2047)
            return nullptr;
    for (const auto &d : pack->derived)
        if (d.blob >= B || d.file >= file_count)
            return nullptr;
    pack->data.resize(data_size);
    if (!in.read(reinterpret_cast<char *>(pack->data.data()), std::streamsize(data_size)))
        return nullptr;
    // The table digest does not cover the data, so each blob is hashed against its own entry.
    for (const auto &b : pack->blobs)
        if (std::memcmp(sha256(pack->data.data() + b.offset, b.size).data(), b.sha256, 32) != 0)
            return nullptr;
    index_lba(*pack);
    return pack;
}

// Deletes the oldest packs whose names start with the prefix. The current path is not counted, so
// with keep at 3 up to four packs remain. File system errors are ignored, since a leftover pack
// does no harm to the result.
void prune(const fs::path &path, const std::string &prefix, uint32_t keep)
{
    const std::string name_prefix = prefix + "-";
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (p == path || p.filename().string().rfind(name_prefix, 0) != 0 || p.extension() != ".pack")
            continue;
        std::error_code time_ec;
        fs::file_time_type t = fs::last_write_time(p, time_ec);
        // A file whose time cannot be read gets the smallest time, which sorts it last and makes
        // it the first to go.
        found.emplace_back(time_ec ? fs::file_time_type::min() : t, p);
    }
    if (found.size() <= keep)
        return;
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = keep; i < found.size(); ++i)
        fs::remove(found[i].second, ec);
}

// Stores the content once and returns its blob index; a repeated digest returns the existing
// index. The data must not point into pack.data, because the resize below may move that buffer.
// Throws when the pack would pass the size limit.
uint32_t add_blob(PSXResidentSink &sink, const uint8_t *data, uint32_t length)
{
    const Key digest = sha256(data, length);
    const auto it = sink.blob_index.find(digest);
    if (it != sink.blob_index.end())
        return it->second;
    PSXResidentPack &pack = *sink.pack;
    // Rounds the start up to a multiple of 16: with 20 bytes stored, the next blob begins at 32.
    // The resize fills the gap with zeros.
    const uint64_t offset = (pack.data.size() + 15) / 16 * 16;
    if (offset + length > k_data_limit)
        throw std::runtime_error("pack size limit");
    pack.data.resize(offset);
    pack.data.insert(pack.data.end(), data, data + length);
    PSXResidentPack::Blob b{offset, length, {}};
    std::memcpy(b.sha256, digest.data(), 32);
    pack.blobs.push_back(b);
    const uint32_t index = uint32_t(pack.blobs.size() - 1);
    sink.blob_index[digest] = index;
    return index;
}

// The struct size is tested before the other fields are read. Both title and format become parts
// of the cache path, hence the limits on their characters.
bool valid_spec(const PSXResidentSpec *spec)
{
    if (!spec || spec->struct_size < 72 || !spec->title || !*spec->title || !spec->format || !*spec->format ||
        !spec->files || spec->file_count == 0 || spec->strict > 1)
        return false;
    for (const char *c = spec->format; *c; ++c)
        if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_' || *c == '-' || *c == '.'))
            return false;
    if (std::strpbrk(spec->title, "./:\\"))
        return false;
    for (uint32_t i = 0; i < spec->file_count; ++i)
        if (!spec->files[i].path || !*spec->files[i].path ||
            (spec->files[i].sha256 && std::strlen(spec->files[i].sha256) != 64))
            return false;
    return true;
}

// Hashes everything that identifies a pack; a changed key leads to another file name and a
// rebuild. The derive callback and its user pointer are not hashed, so a caller whose derived data
// changes can use a new format text to get a new key.
Key pack_key(const PSXResidentSpec &spec, const std::string &fingerprint)
{
    std::string text;
    const auto add = [&](const std::string &part) {
        text += part;
        // The terminator keeps the field borders in the hash. Without it "ab" + "c" and "a" + "bc"
        // would give the same key.
        text += '\0';
    };
    add("PSXRES01");
    add(fingerprint);
    add(spec.title);
    add(spec.format);
    add(std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes));
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentFileSpec &f = spec.files[i];
        add(f.path);
        add(std::to_string(f.size));
        add(f.sha256 ? f.sha256 : "");
    }
    return sha256(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// Reads the files in spec order, stores each one and lets the derive callback add its blobs.
// Returns null with error set on a reported failure, while exceptions such as the size limit pass
// on to psx_resident_prepare.
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec &spec, std::string &error)
{
    auto pack = std::make_unique<PSXResidentPack>();
    PSXResidentSink sink{pack.get(), {}, spec.file_count, {}};
    const uint32_t limit = spec.max_file_bytes ? spec.max_file_bytes : k_default_file_limit;
    for (uint32_t j = 0; j < spec.file_count; ++j) {
        const PSXResidentFileSpec &f = spec.files[j];
        std::vector<uint8_t> bytes;
        uint32_t lba = 0, size = 0;
        if (!KorvalithV4::mod_runtime_read_disc_file_sectors(f.path, limit, bytes, lba, size, &error))
            return nullptr;
        uint32_t stock = 0;
        if (f.sha256) {
            // An expected size of 0 means that the size is not checked. The digest covers the
            // whole buffer as read, not just the first size bytes. A mismatch leaves stock at 0
            // and is an error only in strict mode.
            if ((f.size == 0 || f.size == size) &&
                KorvalithV4::digest_text(sha256(bytes.data(), bytes.size()).data()) == f.sha256)
                stock = 1;
            else if (spec.strict) {
                error = std::string(f.path) + ": differs from the original disc";
                return nullptr;
            }
        }
        const uint32_t blob = add_blob(sink, bytes.data(), uint32_t(bytes.size()));
        pack->files.push_back({lba, size, uint32_t(bytes.size()), stock, blob});
        if (!spec.derive)
            continue;
        const size_t before = pack->derived.size();
        // The callback gets the local buffer and not the copy in the pack, because its calls to
        // psx_resident_emit can grow and move pack->data.
        if (!spec.derive(&sink, j, bytes.data(), uint32_t(bytes.size()), stock, spec.user)) {
            error = !sink.error.empty() ? sink.error : std::string(f.path) + ": derive failed";
            return nullptr;
        }
        // Each derived blob must belong to the file being processed. psx_resident_emit checks only
        // that the index is in range, so the records added by this call are checked here.
        for (size_t d = before; d < pack->derived.size(); ++d)
            if (pack->derived[d].file != j) {
                error = std::string(f.path) + ": derived blob names another file";
                return nullptr;
            }
    }
    index_lba(*pack);
    return pack;
}

// The first 32 hex digits, which stand for 16 bytes of the key, go into the file name. load still
// compares the full key from the header.
std::string hex16(const Key &key)
{
    std::string text = KorvalithV4::digest_text(key.data());
    return text.substr(0, 32);
}

// Copies the text with its terminator, or writes nothing and returns false. A text of 10 bytes
// needs an out_size of at least 11.
bool copy_out(const std::string &text, char *out, uint32_t out_size)
{
    if (!out || text.size() >= out_size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

const PSXResidentPack::FileRec *file_at(const PSXResidentPack *pack, uint32_t index)
{
    return pack && index < pack->files.size() ? &pack->files[index] : nullptr;
}

}  // namespace

extern "C" {

// Returns a pack from the cache, or builds one and tries to store it. The record keeps ownership.
// Returns null on failure, with the reason in the record; an invalid spec just raises a counter
// and leaves the records as they are.
PSXResidentPack *psx_resident_prepare(const PSXResidentSpec *spec)
{
    if (!valid_spec(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    std::vector<Record> &list = records();
    Record *record = nullptr;
    for (Record &r : list)
        if (r.title == spec->title && r.format == spec->format)
            record = &r;
    if (!record) {
        list.push_back(Record{spec->title, spec->format, "", "", "", nullptr, 0});
        record = &list.back();
    }
    // Frees the previous pack of the same title and format. Pointers to that pack or into its data
    // are invalid from here on, even if this call fails.
    record->pack.reset();
    record->error.clear();
    record->path.clear();
    const auto start = std::chrono::steady_clock::now();
    const auto finish = [&](PSXResidentPack *pack) {
        record->ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                                 start)
                                .count()) /
                     1000000.0;
        return pack;
    };
    try {
        const std::string fingerprint = KorvalithV4::mod_runtime_fingerprint();
        const Key key = pack_key(*spec, fingerprint);
        const uint32_t keep = spec->keep ? spec->keep : 3;
        std::string cache_error;
        bool tried = false;
        fs::path path;
        // Without a fingerprint the key could not tell one set of mods from another, so the pack
        // is neither loaded from the cache nor written to it.
        if (!fingerprint.empty()) {
            try {
                path = cache_dir(spec->title) / (std::string(spec->format) + "-" + hex16(key) + ".pack");
                record->path = path.string();
            } catch (const std::exception &e) {
                cache_error = e.what();
            }
        }
        if (!path.empty()) {
            tried = true;
            std::unique_ptr<PSXResidentPack> loaded = load(path, key, spec->file_count);
            // The pack file being intact is not enough: each file must also have the same start
            // sector and size on the current disc. One difference drops the pack and ends the
            // loop.
            for (uint32_t i = 0; loaded && i < spec->file_count; ++i) {
                uint32_t lba = 0, size = 0;
                if (!psx_mod_disc_file_extent(spec->files[i].path, &lba, &size) || lba != loaded->files[i].lba ||
                    size != loaded->files[i].size)
                    loaded.reset();
            }
            if (loaded) {
                record->state = "verified";
                std::error_code ec;
                // Marks the pack as recently used, so that a later prune for another key sorts it
                // among the newest.
                fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
                prune(path, spec->format, keep);
                psx_mod_counter_add("resident.verified", 1);
                record->pack = std::move(loaded);
                return finish(record->pack.get());
            }
            std::error_code ec;
            // Counts a rejection only if something exists at the path, which separates a bad or
            // outdated pack from a plain first run.
            if (fs::exists(fs::symlink_status(path, ec)))
                psx_mod_counter_add("resident.cache_rejected", 1);
        }
        std::unique_ptr<PSXResidentPack> built = build(*spec, record->error);
        if (!built) {
            record->state = "failed";
            psx_mod_counter_add("resident.prepare_failed", 1);
            return finish(nullptr);
        }
        if (tried) {
            try {
                publish(path, *built, key);
                prune(path, spec->format, keep);
            } catch (const std::exception &e) {
                cache_error = e.what();
            }
        }
        // A cache failure does not fail the call. The built pack is served from memory and the
        // reason is put into the state text.
        if (!cache_error.empty()) {
            record->state = "prepared (memory only: " + cache_error + ")";
            psx_mod_counter_add("resident.cache_write_failed", 1);
        } else {
            record->state = fingerprint.empty() ? "prepared (uncached: no mod plan)" : "prepared";
        }
        psx_mod_counter_add("resident.prepared", 1);
        record->pack = std::move(built);
        return finish(record->pack.get());
    } catch (const std::exception &e) {
        record->pack.reset();
        record->state = "failed";
        if (record->error.empty())
            record->error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
        return finish(nullptr);
    }
}

// Called from the derive callback to attach one blob to a file. Returns 1 on success and 0 on
// failure. Exceptions are caught here so that they do not cross the C interface, and their text is
// left in the sink for build.
int psx_resident_emit(PSXResidentSink *sink, uint32_t file, uint32_t kind, const uint8_t params[16],
                      const uint8_t *data, uint32_t length)
{
    if (!sink || file >= sink->file_count || (!data && length != 0))
        return 0;
    try {
        // Gives add_blob a valid pointer when an empty blob comes with null data.
        static const uint8_t k_none[1] = {0};
        const uint32_t blob = add_blob(*sink, data ? data : k_none, length);
        PSXResidentPack::DerivedRec d{file, kind, {}, blob};
        if (params)
            std::memcpy(d.params, params, 16);
        sink->pack->derived.push_back(d);
        return 1;
    } catch (const std::exception &e) {
        sink->error = e.what();
        return 0;
    }
}

uint32_t psx_resident_file_count(const PSXResidentPack *pack) { return pack ? uint32_t(pack->files.size()) : 0; }

// Returns the stored bytes of a file, or null for a bad index. The stored length includes the rest
// of the last sector, while size is the real file length. The pointer lives as long as the pack.
const uint8_t *psx_resident_file(const PSXResidentPack *pack, uint32_t index, uint32_t *size_out, uint32_t *stored_out)
{
    const PSXResidentPack::FileRec *f = file_at(pack, index);
    if (!f)
        return nullptr;
    if (size_out)
        *size_out = f->size;
    if (stored_out)
        *stored_out = f->bytes;
    return pack->data.data() + pack->blobs[f->blob].offset;
}

uint32_t psx_resident_file_lba(const PSXResidentPack *pack, uint32_t index)
{
    const PSXResidentPack::FileRec *f = file_at(pack, index);
    return f ? f->lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack *pack, uint32_t index)
{
    const PSXResidentPack::FileRec *f = file_at(pack, index);
    return f ? f->stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack *pack) { return pack ? pack->modified : 0; }

// Finds the file that holds a sector and returns a pointer to it, provided that the whole length
// lies within that file. A read that runs past the file's end returns null and is not shortened.
const uint8_t *psx_resident_find_lba(const PSXResidentPack *pack, uint32_t lba, uint32_t length, uint32_t *file_out)
{
    if (!pack)
        return nullptr;
    // upper_bound finds the first file that starts after lba, so the entry before it is the one
    // with the greatest start not above lba. If there is none, the sector lies before all files.
    const auto after = std::upper_bound(pack->lba_order.begin(), pack->lba_order.end(), lba,
                                        [&](uint32_t l, uint32_t i) { return l < pack->files[i].lba; });
    if (after == pack->lba_order.begin())
        return nullptr;
    const uint32_t index = *(after - 1);
    const PSXResidentPack::FileRec &f = pack->files[index];
    // For a file at sector 100 with 4096 bytes, sector 101 gives offset 2048 and allows a length
    // of up to 2048. The offset is tested first so that the subtraction cannot wrap.
    const uint64_t offset = uint64_t(lba - f.lba) * 2048;
    if (offset > f.bytes || f.bytes - offset < length)
        return nullptr;
    if (file_out)
        *file_out = index;
    return pack->data.data() + pack->blobs[f.blob].offset + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack *pack) { return pack ? uint32_t(pack->derived.size()) : 0; }

// Each out pointer may be null. The file index says which source file the blob was derived from,
// and params_out must have room for 16 bytes.
const uint8_t *psx_resident_derived(const PSXResidentPack *pack, uint32_t index, uint32_t *file_out,
                                    uint32_t *kind_out, uint8_t params_out[16], uint32_t *size_out)
{
    if (!pack || index >= pack->derived.size())
        return nullptr;
    const PSXResidentPack::DerivedRec &d = pack->derived[index];
    const PSXResidentPack::Blob &b = pack->blobs[d.blob];
    if (file_out)
        *file_out = d.file;
    if (kind_out)
        *kind_out = d.kind;
    if (params_out)
        std::memcpy(params_out, d.params, 16);
    if (size_out)
        *size_out = b.size;
    return pack->data.data() + b.offset;
}

// Hashes several guest memory ranges as one stream and compares the result with the expected text.
// The end address is exclusive, and the order of the ranges affects the digest. An empty range
// adds nothing, while a reversed one returns 0.
int psx_resident_guest_ranges_match(const uint32_t (*ranges)[2], uint32_t count, const char *sha256_text)
{
    if (count == 0 || !ranges || !sha256_text)
        return 0;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t chunk[256];
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t start = ranges[r][0], end = ranges[r][1];
        if (end < start)
            return 0;
        for (uint32_t at = start; at < end;) {
            // Memory is read byte by byte into a 256-byte chunk: a range of 600 bytes is hashed as
            // 256, 256 and 88.
            const uint32_t n = std::min<uint32_t>(256, end - at);
            for (uint32_t i = 0; i < n; ++i)
                chunk[i] = uint8_t(psx_mod_read_byte(at + i));
            psx_sha256_update(&ctx, chunk, n);
            at += n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return KorvalithV4::digest_text(digest) == sha256_text ? 1 : 0;
}

// Adds an event to the ring, replacing the oldest one when it is full. It returns served as 0 or
// 1, so a caller can record and return the result in one statement.
int psx_resident_record(const char *op, int32_t file, uint32_t lba, uint32_t bytes, int served)
{
    const uint64_t n = s_event_total++;
    Event &e = s_events[n % k_event_capacity];
    e.seq = n;
    e.frame = s_frame_count;
    e.cycle = psx_get_cycle_count();
    KorvalithV4::copy_text(e.op, sizeof e.op, op && *op ? op : "?");
    e.file = file;
    e.lba = lba;
    e.bytes = bytes;
    e.served = served != 0;
    return served != 0;
}

// Writes one JSON object per record. A record without a pack, for example after a failed prepare,
// reports zeros for the counts. Returns 0 if the buffer is too small.
int psx_resident_status_json(char *out, uint32_t out_size)
{
    std::string text = "[";
    bool first = true;
    for (const Record &r : records()) {
        if (!first)
            text += ",";
        first = false;
        text += "{\"title\":";
        json_string(text, r.title);
        text += ",\"format\":";
        json_string(text, r.format);
        text += ",\"state\":";
        json_string(text, r.state);
        text += ",\"error\":";
        json_string(text, r.error);
        text += ",\"path\":";
        json_string(text, r.path);
        const PSXResidentPack *p = r.pack.get();
        char tail[256];
        std::snprintf(tail, sizeof tail,
                      ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
                      p ? unsigned(p->files.size()) : 0u, p ? p->modified : 0u, p ? unsigned(p->derived.size()) : 0u,
                      p ? unsigned(p->blobs.size()) : 0u, p ? (unsigned long long)p->data.size() : 0ull, r.ms);
        text += tail;
    }
    text += "]";
    return copy_out(text, out, out_size);
}

// Reports events whose frame lies between frame_lo and frame_hi, both included. When more than
// max_entries match, the newest ones are kept.
int psx_resident_events_json(char *out, uint32_t out_size, uint64_t frame_lo, uint64_t frame_hi, uint32_t max_entries)
{
    const uint64_t total = s_event_total;
    std::vector<const Event *> kept;
    const uint64_t span = std::min<uint64_t>(total, k_event_capacity);
    for (uint64_t i = 0; i < span && kept.size() < max_entries; ++i) {
        // Walks back from the newest event. With a total of 8195, the first slot read is 8194 %
        // 8192 = 2, and span stops the walk before a slot is read twice.
        const Event &e = s_events[(total - 1 - i) % k_event_capacity];
        if (e.frame >= frame_lo && e.frame <= frame_hi)
            kept.push_back(&e);
    }
    char head[96];
    std::snprintf(head, sizeof head, "{\"total\":%llu,\"capacity\":%u,\"entries\":[", (unsigned long long)total,
                  k_event_capacity);
    std::string text = head;
    // The kept list is newest first, so it is walked backwards to print the oldest event first.
    // Index 0 is printed last and gets no comma.
    for (size_t i = kept.size(); i-- > 0;) {
        const Event &e = *kept[i];
        text += "{\"seq\":" + std::to_string(e.seq) + ",\"frame\":" + std::to_string(e.frame) +
                ",\"cycle\":" + std::to_string(e.cycle) + ",\"op\":";
        json_string(text, e.op);
        char tail[128];
        std::snprintf(tail, sizeof tail, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s", e.file, e.lba,
                      e.bytes, e.served, i ? "," : "");
        text += tail;
    }
    text += "]}";
    return copy_out(text, out, out_size);
}

}  // extern "C"
