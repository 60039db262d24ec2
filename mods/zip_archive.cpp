// ZIP central directory and entry reading; the central directory is authoritative, so local sizes,
// flags and data descriptors are never consulted.
#include "mods/zip_archive.h"

#include "disc/digest.h"
#include "mods/deflate.h"
#include "mods/mod_packages.h"

namespace {

// Reads ZIP archives held in memory in two steps: zip_read_directory lists and checks the entries,
// then zip_read_entry unpacks one of them from the same buffer. Sizes, method and checksum come
// from the listing, and the local header only helps to find where the payload starts.
uint32_t le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Built byte by byte, so alignment and host byte order don't matter: 50 4B 05 06 reads as
// 0x06054B50.
uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }

bool fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return false;
}

constexpr uint64_t k_expanded_limit = 0x10000000;

}  // namespace

bool zip_read_directory(const uint8_t *data, size_t size, std::vector<ZipEntry> &entries, std::string *error)
{
    entries.clear();
    if (size < 22)
        return fail(error, "not a ZIP archive");
    size_t end = size - 22;
    // The end record has 22 bytes and may be followed by a comment of up to 65535, so the backward
    // search stops 65557 bytes before the end.
    const size_t lowest = size > 65557 ? size - 65557 : 0;
    for (;; --end) {
        if (le32(data + end) == 0x06054B50)
            break;
        if (end == lowest)
            return fail(error, "ZIP end record is missing");
    }
    const uint32_t count = le16(data + end + 10);
    const uint64_t directory_size = le32(data + end + 12);
    const uint64_t directory_offset = le32(data + end + 16);
    if (count > 4096 || directory_offset + directory_size > size)
        return fail(error, "ZIP central directory is invalid");
    uint64_t pos = directory_offset, expanded = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // pos never passes size, because the start and each record are checked against it, so size
        // - pos can't wrap.
        if (size - pos < 46 || le32(data + pos) != 0x02014B50)
            return fail(error, "ZIP entry record is invalid");
        const uint8_t *record = data + pos;
        if (le16(record + 8) & 1)
            return fail(error, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = uint16_t(le16(record + 10));
        if (e.method != 0 && e.method != 8)
            return fail(error, "ZIP compression method is not supported");
        e.crc32 = le32(record + 16);
        e.compressed_size = le32(record + 20);
        e.uncompressed_size = le32(record + 24);
        e.local_offset = le32(record + 42);
        const uint64_t name_length = le16(record + 28);
        const uint64_t record_size = 46 + name_length + le16(record + 30) + le16(record + 32);
        if (record_size > size - pos)
            return fail(error, "ZIP entry name is truncated");
        e.name.assign(reinterpret_cast<const char *>(record + 46), name_length);
        // Separators are made uniform and one trailing slash is removed before the name check, so
        // that the check sees the form that is stored.
        for (char &c : e.name)
            if (c == '\\')
                c = '/';
        if (!e.name.empty() && e.name.back() == '/') {
            e.directory = true;
            e.name.pop_back();
        }
        if (!KorvalithV4::safe_archive_name(e.name))
            return fail(error, "unsafe ZIP path: " + e.name);
        // Adds up the declared sizes in 64 bits, so the limit applies to the archive as a whole
        // before anything is unpacked.
        expanded += e.uncompressed_size;
        if (expanded > k_expanded_limit)
            return fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        pos += record_size;
    }
    return true;
}

bool zip_read_entry(const uint8_t *data, size_t size, const ZipEntry &entry, std::vector<uint8_t> &out,
                    std::string *error)
{
    const uint64_t local = entry.local_offset;
    if (local > size || size - local < 30 || le32(data + local) != 0x04034B50)
        return fail(error, "ZIP local entry is invalid");
    // The name and extra lengths are taken from the local header, as its extra field may differ in
    // length from the one in the directory.
    const uint64_t start = local + 30 + le16(data + local + 26) + le16(data + local + 28);
    if (start > size || size - start < entry.compressed_size)
        return fail(error, "ZIP entry payload is invalid");
    const uint8_t *payload = data + start;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size)
            return fail(error, "stored ZIP entry has inconsistent size");
        out.assign(payload, payload + entry.compressed_size);
    } else if (!deflate_decode(payload, entry.compressed_size, entry.uncompressed_size, out)) {
        return fail(error, "cannot inflate ZIP entry: " + entry.name);
    }
    // Covers stored and inflated entries alike. On a mismatch out still holds the bytes, so
    // callers must go by the result.
    if (crc32_compute(out.data(), out.size()) != entry.crc32)
        return fail(error, "ZIP entry checksum failed: " + entry.name);
    return true;
}
