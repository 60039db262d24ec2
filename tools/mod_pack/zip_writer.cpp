// ZIP writing: one local header and payload per entry, then the central directory and its end record.
#include "tools/mod_pack/zip_writer.h"

#include <zlib.h>

namespace {

// ZIP numbers are little-endian, so the low byte goes first and bits above 16 are dropped. Through
// put32, 0x04034B50 becomes the bytes 50 4B 03 04.
void put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Midnight, 1 January 1980: the earliest valid DOS time stamp, so archives do not depend on the clock.
constexpr uint32_t k_dos_date = uint32_t(0x0021) << 16;

}  // namespace

// Negative window bits (-15) make zlib omit its own header and trailer, as ZIP method 8 requires.
// On false, out may hold an incomplete stream.
bool zip_deflate_raw(const std::vector<uint8_t> &data, int level, int strategy, std::vector<uint8_t> &out)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK)
        return false;
    // Room for the worst case lets one deflate call with Z_FINISH consume all the input; the
    // buffer is then cut to the bytes produced. Any result but Z_STREAM_END counts as failure.
    out.resize(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Replaces whatever archive held. On false it keeps the entries written before the failing one,
// without a directory, so the caller must discard it.
bool zip_write(const std::vector<ZipWriterEntry> &entries, std::vector<uint8_t> &archive)
{
    archive.clear();
    std::vector<uint8_t> directory;
    for (const ZipWriterEntry &e : entries) {
        const bool folder = !e.name.empty() && e.name.back() == '/';
        std::vector<uint8_t> payload;
        // Folder entries are stored even when deflate is set, which it is by default.
        const bool deflated = e.deflate && !folder;
        if (deflated) {
            if (!zip_deflate_raw(e.data, e.level, e.strategy, payload))
                return false;
        } else {
            payload = e.data;
        }
        // The checksum covers the uncompressed bytes, whichever method is used. For empty data it
        // is 0.
        const uint32_t crc = uint32_t(crc32(0, e.data.data(), uInt(e.data.size())));
        // Taken before the local header is appended, because the directory entry must point at
        // that header's first byte.
        const uint32_t offset = uint32_t(archive.size());
        // Flag bit 3 (value 8) tells readers that the CRC and sizes follow the payload; both
        // headers must carry the same flags.
        const uint16_t flags = e.descriptor ? 8 : 0;
        put32(archive, 0x04034B50);
        put16(archive, 20);
        put16(archive, flags);
        put16(archive, deflated ? 8 : 0);
        put32(archive, k_dos_date);
        put32(archive, e.descriptor ? 0 : crc);
        put32(archive, e.descriptor ? 0 : uint32_t(payload.size()));
        put32(archive, e.descriptor ? 0 : uint32_t(e.data.size()));
        put16(archive, uint32_t(e.name.size()));
        put16(archive, 0);
        archive.insert(archive.end(), e.name.begin(), e.name.end());
        archive.insert(archive.end(), payload.begin(), payload.end());
        if (e.descriptor) {
            put32(archive, 0x08074B50);
            put32(archive, crc);
            put32(archive, uint32_t(payload.size()));
            put32(archive, uint32_t(e.data.size()));
        }
        // Directory records collect in their own buffer because they must follow the last entry.
        // They carry the real CRC and sizes even when the local header has zeros.
        put32(directory, 0x02014B50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, flags);
        put16(directory, deflated ? 8 : 0);
        put32(directory, k_dos_date);
        put32(directory, crc);
        put32(directory, uint32_t(payload.size()));
        put32(directory, uint32_t(e.data.size()));
        put16(directory, uint32_t(e.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // 0x10 is the DOS directory attribute.
        put32(directory, folder ? 0x10 : 0);
        put32(directory, offset);
        directory.insert(directory.end(), e.name.begin(), e.name.end());
    }
    // Must be read before the directory is appended, as the end record stores where the directory
    // starts.
    const uint32_t directory_offset = uint32_t(archive.size());
    archive.insert(archive.end(), directory.begin(), directory.end());
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, uint32_t(entries.size()));
    put16(archive, uint32_t(entries.size()));
    put32(archive, uint32_t(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return true;
}
