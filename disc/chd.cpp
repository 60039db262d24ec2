// CHD version 5 container: header, compressed hunk map, metadata chain and hunk reads.
#include "disc/chd.h"

#include "disc/chd_codecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t k_header_v5_bytes = 124;
// This cap is 8388608 bytes, so a hunk length that passes parse_header also fits the 24-bit length
// field that read_compressed_map packs into its checksum records.
constexpr uint32_t k_max_hunk_bytes = 8u << 20;
constexpr uint32_t k_max_metadata_items = 256; // a CD has at most 99 tracks; also ends a looping chain

// Values 0 to 6 are what a stored MapEntry can hold. Values 7 to 13 exist just in the packed map:
// the two run codes repeat the previous type, and the others are shorthands that
// read_compressed_map rewrites to k_map_self or k_map_parent.
enum : uint8_t {
    k_map_type0 = 0, // codecs 0 to 3
    k_map_none = 4,
    k_map_self = 5,
    k_map_parent = 6,
    k_map_rle_small = 7,
    k_map_rle_large = 8,
    k_map_self0 = 9,
    k_map_self1 = 10,
    k_map_parent_self = 11,
    k_map_parent0 = 12,
    k_map_parent1 = 13,
};

struct MapEntry {
    uint8_t type;
    uint32_t length;
    // The unit depends on type: a byte position in the file for codec and uncompressed entries, a
    // hunk number for k_map_self, and a count of units in the parent for k_map_parent.
    uint64_t offset;
    // Checksum of the unpacked hunk, not of the stored bytes. It stays 0 for self and parent
    // entries and for files without compression, where it is not compared.
    uint16_t crc;
};

uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
// Each byte is widened before the shift because a byte of 0x80 or more shifted left by 24 would
// not fit a signed int.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t be48(const uint8_t *p) { return uint64_t(be16(p)) << 32 | be32(p + 2); }
uint64_t be64(const uint8_t *p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

} // namespace

// State of one open image. chd_open fills it in order: descriptor, file size, header, map,
// decoders. Hunk reads share compressed_buffer and the decoders, so two chd_read calls on the same
// object must not overlap.
struct chd_file {
    int fd = -1;
    // Upper limit for read_at. While it is still 0, any read of one or more bytes fails, so it has
    // to be set before the header is parsed.
    uint64_t file_size = 0;
    chd_header header{};
    bool compressed = false;
    std::vector<MapEntry> map;
    std::unique_ptr<ChdDecoders, void (*)(ChdDecoders *)> decoders{nullptr, nullptr};
    std::vector<uint8_t> compressed_buffer;

    ~chd_file()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads exactly length bytes or returns false, in which case buffer may be partly filled. It
    // uses pread, so no file position is shared between callers.
    bool read_at(uint64_t offset, void *buffer, size_t length) const
    {
        // Subtracting instead of adding keeps the test right for huge offsets taken from the file,
        // where offset + length could wrap past zero.
        if (offset > file_size || length > file_size - offset)
            return false;
        auto *p = static_cast<uint8_t *>(buffer);
        while (length > 0) {
            const ssize_t n = ::pread(fd, p, length, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 means the file ended early, for instance because it was truncated
            // after its size was taken. Treating it as failure also keeps the loop from spinning.
            if (n <= 0)
                return false;
            p += n;
            offset += uint64_t(n);
            length -= size_t(n);
        }
        return true;
    }
};

namespace {

chd_error parse_header(chd_file *chd)
{
    uint8_t raw[k_header_v5_bytes];
    // The first 16 bytes are read alone so that an image of another version is reported as
    // unsupported, even if it is shorter than a version 5 header.
    if (!chd->read_at(0, raw, 16))
        return CHDERR_INVALID_FILE;
    if (std::memcmp(raw, "MComprHD", 8) != 0)
        return CHDERR_INVALID_FILE;
    chd_header &h = chd->header;
    h.length = be32(raw + 8);
    h.version = be32(raw + 12);
    if (h.version != 5)
        return CHDERR_UNSUPPORTED_VERSION;
    if (h.length != k_header_v5_bytes || !chd->read_at(0, raw, k_header_v5_bytes))
        return CHDERR_INVALID_FILE;
    for (int i = 0; i < 4; ++i)
        h.compression[i] = be32(raw + 16 + 4 * i);
    h.logicalbytes = be64(raw + 32);
    h.mapoffset = be64(raw + 40);
    h.metaoffset = be64(raw + 48);
    h.hunkbytes = be32(raw + 56);
    h.unitbytes = be32(raw + 60);
    std::memcpy(h.rawsha1, raw + 64, 20);
    std::memcpy(h.sha1, raw + 84, 20);
    std::memcpy(h.parentsha1, raw + 104, 20);

    // Both sizes are used as divisors below, so zero is refused. Keeping a unit no larger than a
    // hunk makes units_per_hunk at least 1 in read_compressed_map.
    if (h.hunkbytes == 0 || h.hunkbytes > k_max_hunk_bytes || h.unitbytes == 0 || h.unitbytes > h.hunkbytes)
        return CHDERR_INVALID_DATA;
    // Rounds up so a partial last hunk counts: 50000 logical bytes with 19584-byte hunks give
    // 69583 / 19584 = 3 hunks.
    const uint64_t hunks = (h.logicalbytes + h.hunkbytes - 1) / h.hunkbytes;
    if (hunks > 0xFFFFFFFFull)
        return CHDERR_INVALID_DATA;
    h.totalhunks = uint32_t(hunks);
    h.unitcount = (h.logicalbytes + h.unitbytes - 1) / h.unitbytes;
    // A zero slot is simply empty. One unknown codec in any slot rejects the image at open, even
    // if no hunk uses it.
    for (int i = 0; i < 4; ++i)
        if (h.compression[i] != 0 && !chd_codec_supported(h.compression[i]))
            return CHDERR_UNSUPPORTED_FORMAT;
    // Any nonzero byte in the parent hash marks an image that depends on another one.
    for (uint8_t b : h.parentsha1)
        if (b != 0)
            return CHDERR_REQUIRES_PARENT;
    // The first slot alone decides which map format follows and how read_hunk treats the entries.
    chd->compressed = h.compression[0] != 0;
    return CHDERR_NONE;
}

chd_error read_uncompressed_map(chd_file *chd)
{
    const chd_header &h = chd->header;
    std::vector<uint8_t> raw;
    // The map holds one 4-byte block number per hunk. Comparing its size with the file first stops
    // a false hunk count from causing a huge allocation.
    const uint64_t bytes = uint64_t(h.totalhunks) * 4;
    if (bytes > chd->file_size)
        return CHDERR_INVALID_FILE;
    raw.resize(size_t(bytes));
    if (!chd->read_at(h.mapoffset, raw.data(), raw.size()))
        return CHDERR_READ_ERROR;
    chd->map.resize(h.totalhunks);
    for (uint32_t i = 0; i < h.totalhunks; ++i) {
        const uint32_t block = be32(&raw[size_t(i) * 4]);
        // Block numbers count in whole hunks from the start of the file: block 3 with 19584-byte
        // hunks lies at byte 58752.
        chd->map[i] = MapEntry{k_map_none, h.hunkbytes, uint64_t(block) * h.hunkbytes, 0};
        if (block == 0)
            chd->map[i].length = 0; // never written: reads as zeros
    }
    return CHDERR_NONE;
}

// Expands the packed map in two passes over one bit stream: first the type of every hunk, then the
// lengths, offsets and checksums those types call for. The result is accepted only if its checksum
// matches the one in the map header.
chd_error read_compressed_map(chd_file *chd)
{
    const chd_header &h = chd->header;
    uint8_t head[16];
    if (!chd->read_at(h.mapoffset, head, sizeof head))
        return CHDERR_READ_ERROR;
    const uint32_t map_bytes = be32(head);
    const uint64_t first_offset = be48(head + 4);
    const uint16_t map_crc = be16(head + 10);
    const int length_bits = head[12], self_bits = head[13], parent_bits = head[14];
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32)
        return CHDERR_INVALID_DATA;
    if (map_bytes > chd->file_size)
        return CHDERR_INVALID_FILE;
    // Each Huffman code covers at most 273 hunks (a long run), so the map bounds the hunk count.
    if (uint64_t(h.totalhunks) > (uint64_t(map_bytes) * 8 + 1) * 273)
        return CHDERR_INVALID_DATA;
    std::vector<uint8_t> packed(map_bytes);
    if (!chd->read_at(h.mapoffset + 16, packed.data(), packed.size()))
        return CHDERR_READ_ERROR;

    // The code tree, the type codes and the per-hunk fields follow each other in this stream, so
    // they must be consumed in exactly this order.
    ChdBitReader bits(packed.data(), map_bytes);
    ChdHuffman decoder(16, 8);
    if (!decoder.import_tree_rle(bits))
        return CHDERR_DECOMPRESSION_ERROR;

    std::vector<uint8_t> types(h.totalhunks);
    // A run code that comes before any plain type repeats type 0, the first codec.
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t hunk = 0; hunk < h.totalhunks; ++hunk) {
        if (repeat > 0) {
            types[hunk] = last;
            --repeat;
            continue;
        }
        const uint32_t v = decoder.decode_one(bits);
        // The current hunk takes the previous type too, so a following value of 4 sets repeat to 6
        // and covers 7 hunks in total.
        if (v == k_map_rle_small) {
            types[hunk] = last;
            repeat = 2 + decoder.decode_one(bits);
        } else if (v == k_map_rle_large) {
            types[hunk] = last;
            // Two more codes give the high and low four bits of the count. Values 1 and 3 yield 18
            // + 16 + 3 = 37 repeats, 38 hunks with this one.
            repeat = 2 + 16 + (decoder.decode_one(bits) << 4);
            repeat += decoder.decode_one(bits);
        } else {
            types[hunk] = last = uint8_t(v);
        }
        if (bits.overflow())
            return CHDERR_DECOMPRESSION_ERROR;
    }

    chd->map.resize(h.totalhunks);
    std::vector<uint8_t> raw(size_t(h.totalhunks) * 12);
    // Stored hunks lie back to back from first_offset, so their positions are not in the map but
    // are summed from the lengths. Self and parent entries occupy no space and leave the cursor
    // alone.
    uint64_t offset_cursor = first_offset;
    uint64_t last_self = 0;
    uint64_t last_parent = 0;
    const uint64_t units_per_hunk = h.hunkbytes / h.unitbytes;
    for (uint32_t hunk = 0; hunk < h.totalhunks; ++hunk) {
        uint8_t type = types[hunk];
        uint64_t offset = offset_cursor;
        uint32_t length = 0;
        uint16_t crc = 0;
        switch (type) {
        case k_map_type0: case k_map_type0 + 1: case k_map_type0 + 2: case k_map_type0 + 3:
            length = bits.read(length_bits);
            offset_cursor += length;
            crc = uint16_t(bits.read(16));
            break;
        case k_map_none:
            length = h.hunkbytes;
            offset_cursor += length;
            crc = uint16_t(bits.read(16));
            break;
        case k_map_self:
            last_self = offset = bits.read(self_bits);
            break;
        case k_map_parent:
            last_parent = offset = bits.read(parent_bits);
            break;
        // Moves on to the hunk after the last one referenced, then shares the code below. After a
        // reference to hunk 10, self1 means 11, and a self0 after that means 11 again.
        case k_map_self1:
            ++last_self;
            [[fallthrough]];
        case k_map_self0:
            type = k_map_self;
            offset = last_self;
            break;
        case k_map_parent_self:
            type = k_map_parent;
            // Refers to the same position in the parent, in units: with 8 units per hunk, hunk 5
            // becomes unit 40.
            last_parent = offset = uint64_t(hunk) * units_per_hunk;
            break;
        case k_map_parent1:
            last_parent += units_per_hunk;
            [[fallthrough]];
        case k_map_parent0:
            type = k_map_parent;
            offset = last_parent;
            break;
        default:
            return CHDERR_DECOMPRESSION_ERROR;
        }
        chd->map[hunk] = MapEntry{type, length, offset, crc};
        // Rebuilds the 12-byte big-endian record that the map checksum covers: type, 24-bit
        // length, 48-bit offset, crc. The type must already be rewritten to its plain form here,
        // or the checksum would differ.
        uint8_t *r = &raw[size_t(hunk) * 12];
        r[0] = type;
        r[1] = uint8_t(length >> 16);
        r[2] = uint8_t(length >> 8);
        r[3] = uint8_t(length);
        for (int i = 0; i < 6; ++i)
            r[4 + i] = uint8_t(offset >> (40 - 8 * i));
        r[10] = uint8_t(crc >> 8);
        r[11] = uint8_t(crc);
    }
    // One check after the loop is enough, since the loop is bounded by the hunk count and no entry
    // is used before this point.
    if (bits.overflow())
        return CHDERR_DECOMPRESSION_ERROR;
    if (chd_crc16(raw.data(), uint32_t(raw.size())) != map_crc)
        return CHDERR_DECOMPRESSION_ERROR;
    return CHDERR_NONE;
}

// Fills dst with one whole hunk of hunkbytes bytes. On failure dst may already hold partial or
// mismatched data. depth counts the self references followed so far and starts at 0.
chd_error read_hunk(chd_file *chd, uint32_t hunk, uint8_t *dst, int depth)
{
    const chd_header &h = chd->header;
    if (hunk >= h.totalhunks)
        return CHDERR_HUNK_OUT_OF_RANGE;
    const MapEntry &e = chd->map[hunk];
    // Without compression the entry type is not consulted: length 0 stands for a hunk of zeros,
    // and no checksum is compared.
    if (!chd->compressed) {
        if (e.length == 0) {
            std::memset(dst, 0, h.hunkbytes);
            return CHDERR_NONE;
        }
        return chd->read_at(e.offset, dst, h.hunkbytes) ? CHDERR_NONE : CHDERR_READ_ERROR;
    }
    switch (e.type) {
    case k_map_type0: case k_map_type0 + 1: case k_map_type0 + 2: case k_map_type0 + 3: {
        const uint32_t codec = h.compression[e.type];
        if (codec == 0)
            return CHDERR_INVALID_DATA;
        // Checked before the resize so that a bad length in the map cannot ask for more memory
        // than the file is long.
        if (e.length > chd->file_size)
            return CHDERR_READ_ERROR;
        chd->compressed_buffer.resize(e.length);
        if (!chd->read_at(e.offset, chd->compressed_buffer.data(), e.length))
            return CHDERR_READ_ERROR;
        if (!chd_codec_decompress(chd->decoders.get(), codec, chd->compressed_buffer.data(), e.length, dst,
                                  h.hunkbytes))
            return CHDERR_DECOMPRESSION_ERROR;
        return chd_crc16(dst, h.hunkbytes) == e.crc ? CHDERR_NONE : CHDERR_DECOMPRESSION_ERROR;
    }
    case k_map_none:
        if (!chd->read_at(e.offset, dst, h.hunkbytes))
            return CHDERR_READ_ERROR;
        return chd_crc16(dst, h.hunkbytes) == e.crc ? CHDERR_NONE : CHDERR_DECOMPRESSION_ERROR;
    case k_map_self:
        // The encoder only refers back to earlier hunks; anything else would be a loop.
        if (e.offset >= hunk || depth > 64)
            return CHDERR_INVALID_DATA;
        // The target is below hunk, so it fits 32 bits and the hunk number falls with each step.
        // The depth limit bounds stack use on long chains.
        return read_hunk(chd, uint32_t(e.offset), dst, depth + 1);
    case k_map_parent:
        return CHDERR_REQUIRES_PARENT;
    default:
        return CHDERR_INVALID_DATA;
    }
}

} // namespace

// On success the caller owns *out and releases it with chd_close. On failure *out is null whenever
// out itself is valid, and deleting the object also closes the descriptor.
chd_error chd_open(const char *path, int mode, chd_file *parent, chd_file **out)
{
    if (!out)
        return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    if (!path || mode != CHD_OPEN_READ)
        return CHDERR_INVALID_PARAMETER;
    if (parent)
        return CHDERR_UNSUPPORTED_FORMAT;
    chd_file *chd = new (std::nothrow) chd_file;
    if (!chd)
        return CHDERR_OUT_OF_MEMORY;
    chd->fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (chd->fd < 0) {
        delete chd;
        return CHDERR_FILE_NOT_FOUND;
    }
    struct stat st {};
    // Only a regular file passes, because st_size serves as the bound for every later read.
    if (::fstat(chd->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        delete chd;
        return CHDERR_INVALID_FILE;
    }
    chd->file_size = uint64_t(st.st_size);
    chd_error err;
    // The header comes first, since the map readers need its hunk count and map offset. Vectors
    // sized from the file may throw, and the catch turns that into an error code.
    try {
        err = parse_header(chd);
        if (err == CHDERR_NONE)
            err = chd->compressed ? read_compressed_map(chd) : read_uncompressed_map(chd);
        if (err == CHDERR_NONE)
            chd->decoders = chd_decoders_create(chd->header.hunkbytes);
    } catch (const std::bad_alloc &) {
        err = CHDERR_OUT_OF_MEMORY;
    }
    if (err != CHDERR_NONE) {
        delete chd;
        return err;
    }
    *out = chd;
    return CHDERR_NONE;
}

// Null is accepted. Pointers obtained from chd_get_header point into the object and end with it.
void chd_close(chd_file *chd) { delete chd; }

const chd_header *chd_get_header(const chd_file *chd) { return chd ? &chd->header : nullptr; }

// Walks the linked list of metadata items and copies the search_index-th match, counting from 0.
// Only items with the wanted tag are counted, so index 1 is the second item of that tag; with the
// wildcard tag it is the second item of the list.
chd_error chd_get_metadata(chd_file *chd, uint32_t search_tag, uint32_t search_index, void *output,
                           uint32_t output_length, uint32_t *result_length, uint32_t *result_tag,
                           uint8_t *result_flags)
{
    if (!chd)
        return CHDERR_INVALID_PARAMETER;
    uint64_t offset = chd->header.metaoffset;
    uint32_t matches = 0;
    for (uint32_t items = 0; offset != 0 && items < k_max_metadata_items; ++items) {
        uint8_t raw[16];
        if (!chd->read_at(offset, raw, sizeof raw))
            return CHDERR_INVALID_DATA;
        // Item header: 4-byte tag, 1 flag byte, 3-byte length, then the 8-byte file offset of the
        // next item, where 0 ends the list. The data follows at offset + 16.
        const uint32_t tag = be32(raw);
        const uint32_t length = be24(raw + 5);
        const uint64_t next = be64(raw + 8);
        if (search_tag == CHD_METADATA_ANY_TAG || tag == search_tag) {
            if (matches++ == search_index) {
                // Data longer than the buffer is cut short without an error, and no terminating
                // zero is added. *result_length still gets the full length, so a caller can detect
                // the cut, or pass output_length 0 to ask for the size first.
                const uint32_t n = length < output_length ? length : output_length;
                if (n > 0 && (!output || !chd->read_at(offset + 16, output, n)))
                    return output ? CHDERR_READ_ERROR : CHDERR_INVALID_PARAMETER;
                if (result_length)
                    *result_length = length;
                if (result_tag)
                    *result_tag = tag;
                if (result_flags)
                    *result_flags = raw[4];
                return CHDERR_NONE;
            }
        }
        offset = next;
    }
    return CHDERR_METADATA_NOT_FOUND;
}

// buffer must have room for header.hunkbytes bytes, as no size is passed to check against. The
// last hunk is also written in full, even where logicalbytes ends inside it.
chd_error chd_read(chd_file *chd, uint32_t hunk, void *buffer)
{
    if (!chd || !buffer)
        return CHDERR_INVALID_PARAMETER;
    try {
        return read_hunk(chd, hunk, static_cast<uint8_t *>(buffer), 0);
    } catch (const std::bad_alloc &) {
        return CHDERR_OUT_OF_MEMORY;
    }
}

// Returns string literals, which the caller must not free. Values outside the listed ones reach
// the final return.
const char *chd_error_string(chd_error error)
{
    switch (error) {
    case CHDERR_NONE: return "no error";
    case CHDERR_OUT_OF_MEMORY: return "out of memory";
    case CHDERR_INVALID_FILE: return "not a CHD file";
    case CHDERR_INVALID_PARAMETER: return "invalid parameter";
    case CHDERR_INVALID_DATA: return "invalid data";
    case CHDERR_FILE_NOT_FOUND: return "file not found";
    case CHDERR_REQUIRES_PARENT: return "requires a parent image";
    case CHDERR_READ_ERROR: return "read error";
    case CHDERR_CODEC_ERROR: return "codec error";
    case CHDERR_HUNK_OUT_OF_RANGE: return "hunk out of range";
    case CHDERR_DECOMPRESSION_ERROR: return "decompression error";
    case CHDERR_UNSUPPORTED_VERSION: return "unsupported CHD version";
    case CHDERR_METADATA_NOT_FOUND: return "metadata not found";
    case CHDERR_UNSUPPORTED_FORMAT: return "unsupported format";
    }
    return "unknown error";
}
